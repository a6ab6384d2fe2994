// The relay between the caller's line and a program's pipes: two queues,
// telnet spoken for the program, one step per poll result. It knows nothing
// of the program's process or of signals, so that a test can drive it on
// socket pairs with a clock of its own.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/telnet.h"

namespace kit {

struct RelayEnds {
    int caller_in = -1;    // the caller's line, read (not closed by the relay)
    int caller_out = -1;   // ... and written (not closed by the relay)
    int program_in = -1;   // the program's standard input (the relay closes it)
    int program_out = -1;  // the program's standard output (the relay closes it)
};

struct RelayOptions {
    bool telnet_in = false;   // telnet commands consumed from the caller's bytes
    bool telnet_out = false;  // every 0xFF the program sends doubled
    int idle_ms = 0;          // Idle() after this long with no sign of the receiver; 0 never
    int stall_ms = 0;         // Stalled() after the caller takes no waiting byte this long; 0 never
    // The program's output goes to the caller in writes of at most this many
    // bytes, as many as the line takes in one step; 0: one write of all that
    // waits.
    size_t write_piece = 0;
};

// The piece for a terminal line when other processors can run the caller's
// side meanwhile: a terminal hands its reader what each write brought, so
// that small writes let it read on while the rest comes (as with a driver
// writing the terminal itself), where after one large write it reads in
// small steps with a wake-up each. 256 is the terminal's own smallest buffer.
inline constexpr size_t kTerminalWritePiece = 256;

class Relay {
  public:
    // Each queue holds up to this much before its source is no longer read.
    static constexpr size_t kQueueLimit = 64 * 1024;
    // The entries of the poll array the relay fills and reads.
    static constexpr int kPollCount = 4;

    // All descriptors non-blocking. now: the clock the watchdogs count on.
    Relay(const RelayEnds& ends, const RelayOptions& options, int64_t now);
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;
    ~Relay() { CloseProgram(); }

    // Bytes the line had already read from the caller: the program's.
    void FromCaller(const char* data, size_t len);

    // What this step waits for, in p[0] to p[kPollCount - 1].
    void Prepare(pollfd* p) const;
    // One step over Prepare's entries as poll left them: reads what is ready,
    // then writes at once what waits (a protocol that waits for each block's
    // answer would otherwise pay one more poll per block).
    void Step(const pollfd* p, int64_t now);

    // The program's pipes are closed: what it still sends goes nowhere, and
    // a program that writes ends at once rather than block on a full pipe.
    void CloseProgram();

    // The caller's line failed or ended (EOF, EIO, EPIPE ...).
    bool CallerFailed() const { return caller_failed_; }
    void SetCallerFailed() { caller_failed_ = true; }
    // Output waits and the caller has taken none of it for stall_ms.
    bool Stalled(int64_t now) const;
    // No byte came from the caller for idle_ms, nor did the caller take any
    // output that had to wait for room: the receiver has gone, however often
    // the program sends again (a sender retries into a gone receiver).
    bool Idle(int64_t now) const;
    // The program's output has ended and all of it has reached the caller.
    bool Drained() const { return program_out_ < 0 && to_caller_.empty(); }
    // How long the next poll may wait before a watchdog is due, at most limit_ms.
    int64_t WaitMs(int64_t now, int64_t limit_ms) const;

    size_t QueuedForProgram() const { return to_program_.size(); }
    size_t QueuedForCaller() const { return to_caller_.size() - caller_head_; }

  private:
    void ReadCaller(int64_t now);
    void ReadProgram(int64_t now);
    void WriteCaller(const pollfd& p, int64_t now);
    ssize_t WriteToCaller();
    void WriteProgram();

    int caller_in_;
    int caller_out_;
    int program_in_;
    int program_out_;
    RelayOptions options_;
    TelnetDecoder telnet_;
    std::string to_program_;
    // Sent from caller_head_ on; empty whenever all of it has been sent.
    std::string to_caller_;
    size_t caller_head_ = 0;
    std::vector<char> buf_ = std::vector<char>(kQueueLimit);  // one read's bytes
    bool caller_failed_ = false;
    int64_t last_traffic_;        // a byte from the caller, or output taken after it waited
    bool output_waited_ = false;  // the line had no room for all of the output
    int64_t last_taken_;          // the caller took a byte, or output began to wait
};

}  // namespace kit
