// Key decoding: a pure state machine fed the caller's bytes and the time
// that passes without input, so that terminal sequences never reach a menu
// or a typed line as stray characters. A whole UTF-8 sequence is one key:
// its code page 437 character, or none where code page 437 lacks it.
#pragma once

#include <cstdint>
#include <vector>

namespace kit {

enum Key : int {
    kKeyBackspace = 8,  // 0x08 and 0x7F
    kKeyEnter = 13,     // CR, LF, CR LF, CR NUL
    kKeyEscape = 27,    // a lone ESC, once the escape delay has passed
    kKeyUp = 0x100,
    kKeyDown,
    kKeyRight,
    kKeyLeft,
    kKeyHome,
    kKeyEnd,
    kKeyInsert,
    kKeyDelete,
    kKeyPageUp,
    kKeyPageDown,
    kKeyF1,  // F1..F12 follow in order
    kKeyF12 = kKeyF1 + 11,
    kKeyUnknown,  // any other complete escape sequence
};

// True for the keys above 0xFF (no character to give a menu or a line).
inline bool IsSpecialKey(int key) { return key >= 0x100; }

class KeyDecoder {
  public:
    // How long a lone ESC waits for the rest of a sequence.
    static constexpr int kEscapeDelayMs = 250;

    // Feeds one byte from the caller; appends every key it completes.
    void Feed(uint8_t byte, std::vector<int>& out);
    // Reports that elapsed_ms passed without input since the last byte;
    // completes a lone ESC once kEscapeDelayMs have passed, and ends the
    // wait for an LF or NUL after a CR.
    void Timeout(int elapsed_ms, std::vector<int>& out);
    // True while the decoder holds an unfinished sequence.
    bool Pending() const;
    void Reset();

  private:
    enum class State { kGround, kAfterCr, kEsc, kCsi, kSs3, kUtf8 };
    // The bytes of an unfinished UTF-8 sequence as their own keys.
    void FlushUtf8(std::vector<int>& out);
    State state_ = State::kGround;
    std::vector<uint8_t> seq_;
};

}  // namespace kit
