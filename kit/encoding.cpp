// Output encoding: the one place where the kit's bytes become the caller's,
// in code page 437 or UTF-8, 0xFF doubled when the caller's end speaks telnet.
// Screens and documents only: a program's transfer goes through the relay.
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
        return;
    }
    const bool host_between = od_control.config.telnet == Telnet::kOutput;
    const bool nearest = od_control.config.control_glyphs == ControlGlyphs::kNearest;
    if (!host_between && !nearest && !S.telnet_out) {
        S.line->Write(data, len);
        return;
    }
    std::string out(data, len);
    if (host_between || nearest) {
        for (char& c : out) {
            const auto b = static_cast<unsigned char>(c);
            // 0xFF is CP437's no-break space; doubled, a host that converts
            // for its caller shows two. A space is the same glyph, and one.
            if (b == 0xFF && host_between) {
                c = ' ';
            } else if (nearest) {
                c = static_cast<char>(cp437::NearestDrawable(b));
            }
        }
    }
    if (S.telnet_out) out = TelnetEscape(out);
    S.line->Write(out.data(), out.size());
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
