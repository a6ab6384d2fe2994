// The escape sequences of ANSI-BBS output, one byte at a time: ESC '['
// parameters and a final byte (a control sequence), or ESC and one other
// byte. The kit follows the caller's cursor with it and strips screen files
// with it for plain callers, so both read the same language.
#pragma once

#include <algorithm>

namespace kit {

class EscapeParser {
  public:
    enum Step {
        kText,        // the byte is text or a control character
        kInside,      // the byte belongs to a sequence that goes on
        kControlSeq,  // the byte ends a control sequence: see Final() and Param()
        kOtherSeq,    // the byte ends an ESC and one byte
    };

    Step Feed(unsigned char c) {
        switch (state_) {
            case State::kText:
                if (c != 0x1B) return kText;
                state_ = State::kEsc;
                return kInside;
            case State::kEsc:
                if (c != '[') {
                    state_ = State::kText;
                    return kOtherSeq;
                }
                state_ = State::kCsi;
                count_ = 0;
                params_[0] = params_[1] = 0;
                return kInside;
            case State::kCsi:
                if (c >= '0' && c <= '9') {
                    if (count_ == 0) count_ = 1;
                    params_[count_ - 1] = std::min(params_[count_ - 1] * 10 + (c - '0'), 1000);
                } else if (c == ';') {
                    if (count_ == 0) count_ = 1;
                    if (count_ < kMaxParams) params_[count_++] = 0;
                } else if (c >= 0x40) {
                    final_ = static_cast<char>(c);
                    state_ = State::kText;
                    return kControlSeq;
                }
                return kInside;  // other bytes inside a sequence change nothing
        }
        return kText;
    }

    bool InSequence() const { return state_ != State::kText; }
    char Final() const { return final_; }
    // How many parameters the sequence gave, and each (at most 1000).
    int Count() const { return count_; }
    int Param(int i) const { return i < count_ ? params_[i] : 0; }

  private:
    static constexpr int kMaxParams = 4;
    enum class State { kText, kEsc, kCsi };
    State state_ = State::kText;
    int params_[kMaxParams] = {0, 0, 0, 0};
    int count_ = 0;
    char final_ = 0;
};

}  // namespace kit
