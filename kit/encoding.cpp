// Output encoding: the one place where the kit's bytes become the caller's,
// in code page 437 or UTF-8, 0xFF doubled when the caller's end speaks telnet.
#include <string>
#include <string_view>

#include "kit/kit_state.h"
#include "platform/cp437.h"

namespace kit {

void Send(const char* data, size_t len) {
    if (!S.line) return;
    if (od_control.config.charset == Charset::kUtf8) {
        std::string utf8;
        utf8.reserve(len + len / 2);
        for (size_t i = 0; i < len; ++i)
            cp437::AppendCp437AsUtf8(static_cast<unsigned char>(data[i]), utf8);
        if (S.telnet_out) utf8 = TelnetEscape(utf8);
        S.line->Write(utf8.data(), utf8.size());
    } else if (S.telnet_out) {
        std::string esc = TelnetEscape(std::string_view(data, len));
        S.line->Write(esc.data(), esc.size());
    } else {
        S.line->Write(data, len);
    }
}

void SendUtf8(const char* data, size_t len) {
    if (!S.line) return;
    if (S.telnet_out) {
        std::string esc = TelnetEscape(std::string_view(data, len));
        S.line->Write(esc.data(), esc.size());
    } else {
        S.line->Write(data, len);
    }
}

void Flush() {
    if (S.line) S.line->Flush();
}

}  // namespace kit
