// Input: bytes from the line through telnet and key decoding into the key
// queue, and the od_ operations that read keys and lines.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "kit/kit_state.h"

namespace kit {
namespace {

void TakeByte(int b) {
    if (S.telnet_in) {
        b = S.telnet.Feed(static_cast<uint8_t>(b));
        if (b < 0) return;
    }
    std::vector<int> keys;
    S.decoder.Feed(static_cast<uint8_t>(b), keys);
    S.last_byte_ms = Now();
    if (!keys.empty()) KeyArrived();
    for (int k : keys) S.keys.push_back(k);
}

// Control characters are kept but not echoed: they would move the caller's
// cursor or start sequences on the caller's screen.
bool Shown(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x20 && u != 0x7F;
}

void Echo(char c) {
    if (Shown(c)) Text(&c, 1);
}

}  // namespace

void EditLine(std::string& text, int max_len, int min_char, int max_char,
              EmptyBackspace empty_backspace) {
    RequireStarted("EditLine");
    Service();
    for (char c : text) Echo(c);
    for (;;) {
        const int k = NextKey(-1);
        if (k < 0) {
            if (S.exiting) return;
            continue;
        }
        if (IsSpecialKey(k) || k == kKeyEscape) continue;
        if (k == kKeyEnter) {
            Text("\r\n", 2);
            Flush();
            return;
        }
        if (k == kKeyBackspace && !text.empty()) {
            const char gone = text.back();
            text.pop_back();
            if (Shown(gone)) Text("\b \b", 3);  // only what was shown
            continue;
        }
        if (k == kKeyBackspace && empty_backspace == EmptyBackspace::kIgnored) continue;
        if (k < min_char || k > max_char || static_cast<int>(text.size()) >= max_len) continue;
        text += static_cast<char>(k);
        Echo(text.back());
    }
}

int NextKey(int timeout_ms) {
    const int64_t deadline = timeout_ms < 0 ? -1 : Now() + timeout_ms;
    for (;;) {
        Service();
        if (!S.keys.empty()) {
            int k = S.keys.front();
            S.keys.pop_front();
            return k;
        }
        if (!S.line) return -1;
        int wait = WatchdogWaitMs();
        if (deadline >= 0)
            wait =
                static_cast<int>(std::min<int64_t>(wait, std::max<int64_t>(deadline - Now(), 0)));
        if (S.decoder.Pending()) wait = std::min(wait, KeyDecoder::kEscapeDelayMs);
        Flush();
        int b = S.line->ReadByte(wait);
        if (b == kHangup) {
            if (S.exiting) return -1;
            EndCall(kExitCarrierLost);
        }
        if (b >= 0) {
            TakeByte(b);
            continue;
        }
        if (S.decoder.Pending()) {
            std::vector<int> keys;
            S.decoder.Timeout(static_cast<int>(Now() - S.last_byte_ms), keys);
            for (int k : keys) S.keys.push_back(k);
            if (!keys.empty()) KeyArrived();
        }
        if (deadline >= 0 && Now() >= deadline && S.keys.empty()) return -1;
    }
}

void Poll() {
    if (!S.line || S.exiting) return;
    for (int n = 0; n < 4096; ++n) {
        int b = S.line->ReadByte(0);
        if (b == kHangup) EndCall(kExitCarrierLost);
        if (b < 0) break;
        TakeByte(b);
    }
}

}  // namespace kit

using kit::S;

int od_get_key(bool wait) {
    kit::RequireStarted("od_get_key");
    int k;
    if (wait) {
        do {
            k = kit::NextKey(-1);
        } while (k < 0 && !S.exiting);
    } else {
        kit::Poll();
        k = kit::NextKey(0);
    }
    if (k < 0) return 0;
    return kit::IsSpecialKey(k) ? 0 : k;
}

char od_get_answer(const char* keys) {
    kit::RequireStarted("od_get_answer");
    for (;;) {
        int k = kit::NextKey(-1);
        if (k < 0) {
            if (S.exiting) return keys[0];
            continue;
        }
        if (kit::IsSpecialKey(k)) continue;
        for (const char* p = keys; *p; ++p) {
            if (std::toupper(static_cast<unsigned char>(*p)) == std::toupper(k)) return *p;
        }
    }
}

void od_input_str(std::string& out, int max_len, int min_char, int max_char) {
    kit::RequireStarted("od_input_str");
    out.clear();
    kit::EditLine(out, max_len, min_char, max_char, kit::EmptyBackspace::kTyped);
}

void od_clear_keybuffer() {
    kit::RequireStarted("od_clear_keybuffer");
    kit::Poll();
    S.keys.clear();
    S.decoder.Reset();
}
