// Terminal keys arrive in several dialects: xterm and vt100 (ESC O x and
// ESC [ n ~ with optional modifiers), the Linux console (ESC [ [ A for F1),
// rxvt (ESC [ 11 ~, shifted forms ending in $ or ^) and ANSI-BBS terminals
// (ESC [ H Home, ESC [ K End, ESC [ V / ESC [ U page keys, ESC [ @ Insert).
// Modifiers are ignored: a menu only cares which key it was.
#include "kit/keys.h"

#include <array>
#include <cstddef>

#include "platform/cp437.h"

namespace kit {
namespace {

constexpr uint8_t kNul = 0x00;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kDel = 0x7F;

// Longest sequence kept; anything longer is garbage or hostile.
constexpr size_t kMaxSequence = 32;

// Largest parameter value worth telling apart; bigger ones just saturate.
constexpr int kMaxParam = 9999;

bool IsParamOrIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x3F && b != '$'; }

// '$' is an intermediate byte by the book, but rxvt ends its shifted
// function keys with it, and terminals send no sequence that uses it so.
bool IsFinal(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || b == '$'; }

// The first numeric parameter of a sequence body ("11;2" -> 11), or -1.
int FirstParam(const std::vector<uint8_t>& body, size_t from) {
    int value = -1;
    for (size_t i = from; i < body.size(); ++i) {
        uint8_t b = body[i];
        if (b < '0' || b > '9') break;
        value = (value < 0 ? 0 : value) * 10 + (b - '0');
        if (value > kMaxParam) value = kMaxParam;
    }
    return value;
}

// ESC [ n ~ (and rxvt's n ^, n $, n @).
int TildeKey(int n) {
    // 1-8: vt220 editing keys, with rxvt's 7 and 8 for Home and End.
    static constexpr std::array<int, 9> kEditing = {kKeyUnknown,  kKeyHome, kKeyInsert,
                                                    kKeyDelete,   kKeyEnd,  kKeyPageUp,
                                                    kKeyPageDown, kKeyHome, kKeyEnd};
    if (n >= 0 && n < static_cast<int>(kEditing.size())) return kEditing[n];
    // The function keys skip 16 and 22.
    if (n >= 11 && n <= 15) return kKeyF1 + (n - 11);
    if (n >= 17 && n <= 21) return kKeyF1 + 5 + (n - 17);
    if (n == 23 || n == 24) return kKeyF1 + 10 + (n - 23);
    return kKeyUnknown;
}

// Final letters shared by CSI and SS3 forms.
int LetterKey(uint8_t final_byte) {
    switch (final_byte) {
        case 'A':
            return kKeyUp;
        case 'B':
            return kKeyDown;
        case 'C':
            return kKeyRight;
        case 'D':
            return kKeyLeft;
        case 'H':
            return kKeyHome;
        case 'F':
            return kKeyEnd;
        case 'P':
            return kKeyF1;
        case 'Q':
            return kKeyF1 + 1;
        case 'R':
            return kKeyF1 + 2;
        case 'S':
            return kKeyF1 + 3;
        default:
            return kKeyUnknown;
    }
}

// body: the bytes after ESC [, final byte last.
int DecodeCsi(const std::vector<uint8_t>& body) {
    uint8_t final_byte = body.back();
    // Linux console F1-F5: ESC [ [ A .. ESC [ [ E.
    if (body.size() == 2 && body[0] == '[') {
        if (final_byte >= 'A' && final_byte <= 'E') return kKeyF1 + (final_byte - 'A');
        return kKeyUnknown;
    }
    for (size_t i = 0; i + 1 < body.size(); ++i) {
        // A private-mode marker or intermediate byte means a report or a
        // key of no interest, never one of ours.
        uint8_t b = body[i];
        if (!((b >= '0' && b <= '9') || b == ';')) return kKeyUnknown;
    }
    int n = FirstParam(body, 0);
    switch (final_byte) {
        case '~':
        case '^':
        case '$':
            return TildeKey(n);
        case '@':
            return n < 0 ? kKeyInsert : TildeKey(n);
        case 'L':
            return n < 0 ? kKeyInsert : kKeyUnknown;
        case 'K':
            return n < 0 ? kKeyEnd : kKeyUnknown;
        case 'V':
            return n < 0 ? kKeyPageUp : kKeyUnknown;
        case 'U':
            return n < 0 ? kKeyPageDown : kKeyUnknown;
        default:
            // Modified forms carry 1 as the first parameter (ESC [ 1 ; 5 C);
            // anything else with a letter is a report, not a key.
            if (n > 1) return kKeyUnknown;
            return LetterKey(final_byte);
    }
}

// body: the bytes after ESC O, final byte last.
int DecodeSs3(const std::vector<uint8_t>& body) {
    switch (body.back()) {
        case 'M':
            return kKeyEnter;  // keypad Enter
        // vt100 F5-F10 share the application keypad codes.
        case 't':
            return kKeyF1 + 4;
        case 'u':
            return kKeyF1 + 5;
        case 'v':
            return kKeyF1 + 6;
        case 'l':
            return kKeyF1 + 7;
        case 'w':
            return kKeyF1 + 8;
        case 'x':
            return kKeyF1 + 9;
        default:
            return LetterKey(body.back());
    }
}

// Whether b may follow the bytes of seq in a well-formed sequence.
bool Continues(const std::vector<uint8_t>& seq, uint8_t b) {
    if (seq.size() == 1) return cp437::Utf8SecondByte(seq[0], b);
    return b >= 0x80 && b <= 0xBF;
}

}  // namespace

void KeyDecoder::FlushUtf8(std::vector<int>& out) {
    for (uint8_t b : seq_) out.push_back(b);
    seq_.clear();
    state_ = State::kGround;
}

void KeyDecoder::Feed(uint8_t byte, std::vector<int>& out) {
    switch (state_) {
        case State::kUtf8:
            if (Continues(seq_, byte)) {
                seq_.push_back(byte);
                if (seq_.size() < static_cast<size_t>(cp437::Utf8Length(seq_[0]))) return;
                char32_t cp = seq_[0] & (0x7F >> seq_.size());
                for (size_t i = 1; i < seq_.size(); ++i) cp = (cp << 6) | (seq_[i] & 0x3F);
                if (const auto key = cp437::UnicodeToCp437(cp)) out.push_back(*key);
                seq_.clear();
                state_ = State::kGround;
                return;
            }
            // Not UTF-8 after all: code page 437 bytes, each its own key.
            FlushUtf8(out);
            break;
        case State::kAfterCr:
            state_ = State::kGround;
            if (byte == kLf || byte == kNul) return;  // second half of one Enter
            break;
        case State::kGround:
            break;
        case State::kEsc:
            if (byte == '[') {
                state_ = State::kCsi;
                seq_.clear();
                return;
            }
            if (byte == 'O') {
                state_ = State::kSs3;
                seq_.clear();
                return;
            }
            // Nothing can follow: the ESC was a key of its own.
            out.push_back(kKeyEscape);
            state_ = State::kGround;
            break;
        case State::kCsi:
        case State::kSs3: {
            bool overflowed = seq_.size() > kMaxSequence;
            bool linux_f_key = state_ == State::kCsi && seq_.empty() && byte == '[';
            if (IsFinal(byte) && !linux_f_key) {
                if (!overflowed) {
                    seq_.push_back(byte);
                    out.push_back(state_ == State::kCsi ? DecodeCsi(seq_) : DecodeSs3(seq_));
                }
                state_ = State::kGround;
                seq_.clear();
                return;
            }
            if (IsParamOrIntermediate(byte) || linux_f_key) {
                if (seq_.size() == kMaxSequence) {
                    // Report once, then swallow the rest up to its final byte
                    // without storing it.
                    out.push_back(kKeyUnknown);
                    seq_.push_back(byte);
                } else if (!overflowed) {
                    seq_.push_back(byte);
                }
                return;
            }
            // A control or high byte cannot be inside a sequence: the
            // sequence was cut short, and the byte is a key of its own.
            if (!overflowed) out.push_back(kKeyUnknown);
            state_ = State::kGround;
            seq_.clear();
            break;
        }
    }

    // Ground.
    switch (byte) {
        case kNul:
            return;
        case kCr:
            out.push_back(kKeyEnter);
            state_ = State::kAfterCr;
            return;
        case kLf:
            out.push_back(kKeyEnter);
            return;
        case kBs:
        case kDel:
            out.push_back(kKeyBackspace);
            return;
        case kEsc:
            state_ = State::kEsc;
            seq_.clear();
            return;
        default:
            if (cp437::Utf8Length(byte)) {
                state_ = State::kUtf8;
                seq_.assign(1, byte);
                return;
            }
            out.push_back(byte);
            return;
    }
}

void KeyDecoder::Timeout(int elapsed_ms, std::vector<int>& out) {
    // A CR LF split across two packets must still be one Enter, so the wait
    // for the LF lasts as long as the wait for an escape sequence.
    if (elapsed_ms < kEscapeDelayMs) return;
    switch (state_) {
        case State::kGround:
        case State::kAfterCr:
            break;
        case State::kUtf8:
            FlushUtf8(out);
            return;
        case State::kEsc:
            out.push_back(kKeyEscape);
            break;
        case State::kCsi:
        case State::kSs3:
            // An unfinished sequence is still not typing: never leak it.
            if (seq_.size() <= kMaxSequence) out.push_back(kKeyUnknown);
            break;
    }
    state_ = State::kGround;
    seq_.clear();
}

bool KeyDecoder::Pending() const {
    return state_ == State::kEsc || state_ == State::kCsi || state_ == State::kSs3 ||
           state_ == State::kUtf8;
}

void KeyDecoder::Reset() {
    state_ = State::kGround;
    seq_.clear();
}

}  // namespace kit
