// The telnet decoder on a raw stream from the host, and the escaping of the
// door's output: whatever the door sends must reach the caller unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/scratch.h"
#include "kit/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    kit::TelnetDecoder stream;
    for (unsigned char b : bytes) {
        const int out = stream.Feed(b);
        FUZZ_CHECK(out >= -1 && out <= 0xFF);
    }
    kit::TelnetDecoder fresh;
    std::string back;
    for (unsigned char b : kit::TelnetEscape(bytes)) {
        const int out = fresh.Feed(b);
        if (out >= 0) back += static_cast<char>(out);
    }
    FUZZ_CHECK(back == bytes);
    return 0;
}
