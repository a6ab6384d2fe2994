/*
 * Stands in for a caller during tests: it plays scripted keys and hang-ups against a simulated
 * clock and records what the door sends. Output gathers in a buffer until a flush, which appends
 * it to the full record and feeds it to a small ANSI terminal model that tests can query by row
 * and column. Reading, pausing, waiting and spawning all flush first, so the screen is up to date
 * whenever the door gives up control. The clock moves only through these calls, so long timeouts
 * cost no real time unless a real wait is installed.
 */
#include "kit/fake_line.h"

#include <algorithm>
#include <stdexcept>

namespace kit {

void ScreenModel::Clear() {
    for (auto& r : cells_) r.fill(Cell{' ', static_cast<unsigned char>(attr_ & 0x70)});
    for (auto& r : cells_)
        for (auto& c : r) c.attr = 7;
}

// The wrap is delayed: a character in the last column leaves col_ at kColumns, and only the next
// one moves to a new row. A full bottom row therefore does not scroll by itself.
void ScreenModel::Put(unsigned char c) {
    if (col_ >= kColumns) {
        col_ = 0;
        if (++row_ >= kRows) {
            // Rotating moves the top row to the end, where it is blanked and becomes the new
            // bottom row.
            std::rotate(cells_.begin(), cells_.begin() + 1, cells_.end());
            cells_.back().fill(Cell{});
            row_ = kRows - 1;
        }
    }
    cells_[row_][col_] = Cell{c, static_cast<unsigned char>(attr_)};
    ++col_;
}

void ScreenModel::Sgr(const std::vector<int>& params) {
    // ANSI and PC attributes swap the red and blue bits. From attribute 7, the parameters 1, 33,
    // 44 give 0x0F, then 0x0E, then 0x1E: bright yellow on blue.
    static const int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    std::vector<int> p = params.empty() ? std::vector<int>{0} : params;
    for (int v : p) {
        if (v == 0)
            attr_ = 7;
        else if (v == 1)
            attr_ |= 0x08;
        else if (v == 5)
            attr_ |= 0x80;
        else if (v == 22)
            attr_ &= ~0x08;
        else if (v == 25)
            attr_ &= ~0x80;
        else if (v >= 30 && v <= 37)
            attr_ = (attr_ & ~0x07) | kPc[v - 30];
        else if (v >= 40 && v <= 47)
            attr_ = (attr_ & ~0x70) | (kPc[v - 40] << 4);
    }
}

void ScreenModel::Csi(char final, const std::vector<int>& p) {
    // A missing or zero parameter takes the default, so a cursor move to row 0 goes to row 1.
    auto arg = [&p](size_t i, int def) { return i < p.size() && p[i] > 0 ? p[i] : def; };
    switch (final) {
        case 'H':
        case 'f':
            row_ = std::clamp(arg(0, 1), 1, kRows) - 1;
            col_ = std::clamp(arg(1, 1), 1, kColumns) - 1;
            break;
        case 'J':
            if (arg(0, 0) == 2) {
                for (auto& r : cells_) r.fill(Cell{});
                row_ = col_ = 0;
            }
            break;
        case 'K':
            // After a full row col_ equals kColumns, one past the last cell, so it is pulled back
            // before indexing.
            for (int c = std::min(col_, kColumns - 1); c < kColumns; ++c)
                cells_[row_][c] = Cell{' ', static_cast<unsigned char>(attr_ & 0x70)};
            break;
        case 'm':
            Sgr(p);
            break;
        case 'A':
            row_ = std::max(0, row_ - arg(0, 1));
            break;
        case 'B':
            row_ = std::min(kRows - 1, row_ + arg(0, 1));
            break;
        case 'C':
            col_ = std::min(kColumns - 1, col_ + arg(0, 1));
            break;
        case 'D':
            col_ = std::max(0, col_ - arg(0, 1));
            break;
        default:
            break;
    }
}

// The parser state lives in the object, so a sequence split between two flushes is still
// understood.
void ScreenModel::Feed(const std::string& bytes) {
    for (unsigned char c : bytes) {
        if (state_ == State::kEsc) {
            if (c == '[') {
                state_ = State::kCsi;
                params_.clear();
            } else {
                state_ = State::kText;
            }
            continue;
        }
        if (state_ == State::kCsi) {
            if ((c >= '0' && c <= '9') || c == ';') {
                params_ += static_cast<char>(c);
                continue;
            }
            std::vector<int> p;
            int v = 0;
            bool any = false;
            // Empty places count as 0: "1;;5" gives 1, 0, 5 and "5;" gives 5, 0. No text at all
            // gives an empty list, which Sgr takes as a reset.
            for (char ch : params_) {
                if (ch == ';') {
                    p.push_back(any ? v : 0);
                    v = 0;
                    any = false;
                } else {
                    // The cap keeps a long run of digits from overflowing int.
                    v = std::min(v * 10 + (ch - '0'), 10000);
                    any = true;
                }
            }
            if (!params_.empty()) p.push_back(any ? v : 0);
            Csi(static_cast<char>(c), p);
            state_ = State::kText;
            continue;
        }
        switch (c) {
            case 0x1B:
                state_ = State::kEsc;
                break;
            case '\r':
                col_ = 0;
                break;
            case '\n':
                // Moves down only and keeps the column; returning to the left edge takes a
                // separate CR.
                if (++row_ >= kRows) {
                    std::rotate(cells_.begin(), cells_.begin() + 1, cells_.end());
                    cells_.back().fill(Cell{});
                    row_ = kRows - 1;
                }
                break;
            case '\b':
                if (col_ > 0) --col_;
                break;
            case '\f':
                for (auto& r : cells_) r.fill(Cell{});
                row_ = col_ = 0;
                break;
            case 0x07:
            case 0x00:
                break;
            default:
                Put(c);
        }
    }
}

std::string ScreenModel::Row(int row) const {
    std::string s;
    if (row < 1 || row > kRows) return s;
    for (const Cell& c : cells_[row - 1]) s += static_cast<char>(c.ch);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

int ScreenModel::AttrAt(int row, int column) const {
    if (row < 1 || row > kRows || column < 1 || column > kColumns) return -1;
    return cells_[row - 1][column - 1].attr;
}

// The delay counts from the end of the script so far, not from the current time, and all the bytes
// of one call fall due together.
FakeLine& FakeLine::Type(const std::string& bytes, int after_ms) {
    script_end_ += after_ms;
    for (unsigned char c : bytes) script_.push_back({script_end_, c});
    return *this;
}

FakeLine& FakeLine::HangUp(int after_ms) {
    script_end_ += after_ms;
    script_.push_back({script_end_, kHangup});
    return *this;
}

void FakeLine::Write(const char* data, size_t len) {
    // Kept even after a hang-up: tests look at what the door attempted.
    pending_.append(data, len);
}

void FakeLine::Flush() {
    output += pending_;
    screen.Feed(pending_);
    pending_.clear();
}

int FakeLine::ReadByte(int timeout_ms) {
    Flush();
    NoteIdle();
    if (lost_) return kHangup;
    if (script_.empty()) {  // the script is used up: the caller has gone
        lost_ = true;
        return kHangup;
    }
    const Input next = script_.front();
    // A negative timeout waits for the next input however late it is. With the clock at 0, input
    // due at 250 and a timeout of 100, two reads return kNoByte and move the clock to 100 and 200;
    // the third returns the byte at 250.
    if (next.at > now_ && timeout_ms >= 0 && next.at > now_ + timeout_ms) {
        now_ += timeout_ms;
        return kNoByte;
    }
    // Input already overdue must not turn the clock back.
    now_ = std::max(now_, next.at);
    script_.pop_front();
    if (next.byte == kHangup) lost_ = true;
    return next.byte;
}

void FakeLine::Pause(int ms) {
    Flush();
    pauses.push_back(ms);
    if (real_wait)
        real_wait();
    else
        now_ += ms;
    // A hang-up scripted during the pause is noticed at its end.
    if (!script_.empty() && script_.front().byte == kHangup && script_.front().at <= now_) {
        // Only a hang-up at the front of the script is noticed; keys typed before it have to be
        // read first.
        script_.pop_front();
        lost_ = true;
    }
}

// Unlike Pause, this does not look for a hang-up, which is left for the next read or pause to
// find.
void FakeLine::Wait(int ms) {
    Flush();
    waits.push_back(ms);
    if (real_wait)
        real_wait();
    else
        now_ += ms;
}

void FakeLine::NoteIdle() {
    constexpr long kSpinning = 100'000;
    if (!lost_) return;
    // A moved clock means the door waited since the last read, so the count starts again. Reads on
    // a lost line do not move the clock themselves, so a loop that only reads ends in the
    // exception instead of hanging the test.
    if (now_ != idle_at_) {
        idle_at_ = now_;
        idle_calls_ = 0;
        return;
    }
    if (++idle_calls_ > kSpinning)
        throw std::runtime_error("the door keeps polling a dropped line without waiting");
}

// Starts no process: it records the request, moves the clock by spawn_ms and returns the result
// the test has set. If that result is a lost caller, later reads report the hang-up.
SpawnResult FakeLine::Spawn(const std::vector<std::string>& argv, const SpawnWatch& watch) {
    Flush();
    spawned.push_back(argv);
    watches.push_back(watch);
    now_ += spawn_ms;
    if (spawn_end == SpawnEnd::kCallerGone) lost_ = true;
    return {spawn_result, spawn_end, spawn_error};
}

}  // namespace kit
