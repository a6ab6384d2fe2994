// Only the data matters to the door: every command and negotiation is
// consumed without reply, which a client treats as "option refused".
#include "kit/telnet.h"

namespace kit {
namespace {

constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;

}  // namespace

int TelnetDecoder::Feed(uint8_t byte) {
    switch (state_) {
        case State::kData:
            if (byte == kIac) {
                state_ = State::kIac;
                return -1;
            }
            return byte;
        case State::kIac:
            if (byte == kIac) {
                state_ = State::kData;
                return kIac;
            }
            if (byte >= kWill && byte <= kDont) {
                state_ = State::kOption;
            } else if (byte == kSb) {
                state_ = State::kSub;
            } else {
                state_ = State::kData;  // NOP, GA, AYT, a stray SE ...
            }
            return -1;
        case State::kOption:
            state_ = State::kData;
            return -1;
        case State::kSub:
            if (byte == kIac) state_ = State::kSubIac;
            return -1;
        case State::kSubIac:
            if (byte == kSe || byte == kIac) {
                state_ = byte == kSe ? State::kData : State::kSub;
                return -1;
            }
            // A client that never closed its subnegotiation: take this as a
            // new command rather than eat the rest of the call.
            state_ = State::kIac;
            return Feed(byte);
    }
    return -1;
}

std::string TelnetEscape(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Whole runs between 0xFF at a time: a driver's output is mostly runs.
    for (size_t at = 0;;) {
        const size_t iac = bytes.find(static_cast<char>(kIac), at);
        if (iac == std::string_view::npos) {
            out.append(bytes.substr(at));
            return out;
        }
        out.append(bytes.substr(at, iac + 1 - at));
        out.push_back(static_cast<char>(kIac));
        at = iac + 1;
    }
}

}  // namespace kit
