// The narrow seam between the kit and the outside world: bytes, time and
// child programs. The real line talks to a terminal or socket; the fake one
// (fake_line.h) runs scripted calls in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace kit {

constexpr int kNoByte = -1;  // the wait ran out
constexpr int kHangup = -2;  // the caller is gone (EOF, EIO, POLLHUP, a hang-up signal)

// What a program started with the caller's connection is watched for.
struct SpawnWatch {
    bool telnet_in = false;    // telnet commands consumed from the caller's bytes
    bool telnet_out = false;   // every 0xFF the program sends doubled
    int64_t deadline_ms = -1;  // MonotonicMs() at which the caller's time runs out; -1 none
    int idle_ms = 0;           // no byte either way for this long ends the program; 0 never
    int stall_ms = 0;  // the caller takes no byte of waiting output this long: gone; 0 never
};

// How long output may wait for the caller to take it. The caller's time
// running out ends the wait (the call is then over, whatever is left
// unsent); a caller who takes no byte for stall_ms is gone.
struct OutputWatch {
    int64_t deadline_ms = -1;  // MonotonicMs() at which the caller's time runs out; -1 none
    int stall_ms = 0;          // 0: wait for as long as the time limit allows
};

enum class SpawnEnd { kExited, kCallerGone, kTimeUp, kIdle };

struct SpawnResult {
    int status = -1;  // exit status, 128+N killed by signal N; -1 not started (not even exec'd)
    SpawnEnd end = SpawnEnd::kExited;
    int error = 0;  // not started: the errno of the step that failed (0 when none is known)
};

class Line {
  public:
    virtual ~Line() = default;
    // Queues bytes for the caller; Flush sends them. A write to a dropped
    // connection makes CarrierLost() true instead of failing loudly. A
    // caller who does not read never holds the door: Flush waits only
    // within the limits of WatchOutput and never past a hang-up signal.
    virtual void Write(const char* data, size_t len) = 0;
    virtual void Flush() = 0;
    virtual void WatchOutput(const OutputWatch& /*watch*/) {}
    // Waits up to timeout_ms (<0: for ever) for one byte from the caller.
    virtual int ReadByte(int timeout_ms) = 0;
    // True once the connection is known to be gone, or the host signalled
    // the end of the call (SIGHUP, SIGTERM). Sticky.
    virtual bool CarrierLost() = 0;
    virtual int64_t MonotonicMs() = 0;
    virtual std::tm LocalTime() = 0;
    virtual void Pause(int ms) = 0;
    // Waits ms whether or not the caller is still there (Pause ends early
    // on a hang-up): what a retry after the call is over waits on. A line
    // whose Pause never ends early may keep this.
    virtual void Wait(int ms) { Pause(ms); }
    // Runs a program (argv[0] with its arguments, no shell) that has the
    // caller's connection, and nothing else writes to the line meanwhile.
    // The program is ended early when the caller hangs up, the caller's time
    // runs out or no byte moves for the idle limit; keys typed meanwhile are
    // the program's.
    virtual SpawnResult Spawn(const std::vector<std::string>& argv, const SpawnWatch& watch) = 0;
    // The call is over: give the terminal back as it was found.
    virtual void Restore() {}
};

}  // namespace kit
