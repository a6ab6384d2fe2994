// A scripted caller for tests: typed input at given times, a fake clock, a
// log of pauses and spawned programs, and a small model of the caller's
// 80x24 screen. When the script is used up the caller has hung up.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "kit/line.h"

namespace kit {

// The caller's screen as an ANSI-BBS terminal shows it: CP437 bytes and PC
// text attributes per cell.
class ScreenModel {
  public:
    static constexpr int kRows = 24;
    static constexpr int kColumns = 80;
    ScreenModel() { Clear(); }
    void Feed(const std::string& bytes);
    // Row 1-24 as CP437 text, trailing blanks removed.
    std::string Row(int row) const;
    int AttrAt(int row, int column) const;  // PC attribute of a cell
    int CursorRow() const { return row_ + 1; }
    int CursorColumn() const { return col_ + 1; }

  private:
    void Clear();
    void Put(unsigned char c);
    void Sgr(const std::vector<int>& params);
    void Csi(char final, const std::vector<int>& params);
    struct Cell {
        unsigned char ch = ' ';
        unsigned char attr = 7;
    };
    std::array<std::array<Cell, kColumns>, kRows> cells_;
    int row_ = 0, col_ = 0;
    int attr_ = 7;
    enum class State { kText, kEsc, kCsi } state_ = State::kText;
    std::string params_;
};

class FakeLine final : public Line {
  public:
    // Bytes the caller types, after_ms after the previous input.
    FakeLine& Type(const std::string& bytes, int after_ms = 0);
    // The caller hangs up at this point of the script (any later input is
    // never read).
    FakeLine& HangUp(int after_ms = 0);

    void Write(const char* data, size_t len) override;
    void Flush() override;
    void WatchOutput(const OutputWatch& watch) override { output_watch = watch; }
    int ReadByte(int timeout_ms) override;
    bool CarrierLost() override {
        NoteIdle();
        return lost_;
    }
    int64_t MonotonicMs() override { return now_; }
    std::tm LocalTime() override { return local_time; }
    void Pause(int ms) override;
    void Wait(int ms) override;
    // Records the program; the run takes spawn_ms of the clock and ends as
    // spawn_end says. Input scripted during it stays for the kit to discard.
    SpawnResult Spawn(const std::vector<std::string>& argv, const SpawnWatch& watch) override;

    std::string output;  // every byte sent to the caller
    ScreenModel screen;
    std::vector<int> pauses;                        // every pause, in milliseconds
    std::vector<int> waits;                         // every wait that ignores the caller
    std::vector<std::vector<std::string>> spawned;  // every program run, with its arguments
    int spawn_result = 0;                           // -1: the program could not be started
    int spawn_error = 0;                            // and the errno it failed with
    int spawn_ms = 0;
    SpawnEnd spawn_end = SpawnEnd::kExited;
    std::vector<SpawnWatch> watches;  // what each run was watched for
    OutputWatch output_watch;         // what the kit limited output's waits to
    std::tm local_time{};
    int64_t now_ = 0;
    // For tests of several processes: what every pause and wait does instead
    // of moving the clock. A process that waits for another must let it run,
    // for however long that takes on the machine, and no time of the call
    // passes meanwhile, so that how busy the machine is cannot change what
    // the door does.
    std::function<void()> real_wait;

  private:
    // A door that keeps asking a dropped line for bytes or its carrier
    // without any time passing is spinning: the fake says so (it throws)
    // instead of letting the test hang.
    void NoteIdle();
    int64_t idle_at_ = -1;
    long idle_calls_ = 0;

    struct Input {
        int64_t at;
        int byte;  // kHangup for a hang-up
    };
    std::deque<Input> script_;
    int64_t script_end_ = 0;
    std::string pending_;
    bool lost_ = false;
};

}  // namespace kit
