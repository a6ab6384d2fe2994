// A program the door starts on the caller's behalf (a protocol driver): its
// start, its end and the end of everything it left behind.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "kit/config.h"

namespace kit {

// Sends the door's standard error, and with it its programs', where door.cfg's
// Messages says: each line, with the time and the door's process id, to the
// system log or appended to a file. A small process of the door's own carries
// the lines; it ignores the host's signals and ends once the door and its
// programs have closed the pipe, so that a last line is never lost. Returns
// "" or why the messages stay on standard error.
std::string RouteMessages(Messages how, const std::string& file);
constexpr const char* kMessagesProcessName = "folivox-msgs";

// True when both descriptors are the same open file (a door's standard
// error may be the caller's terminal itself).
bool SameFile(int a, int b);

// The program runs in a session and process group of its own, with its
// standard input and output on pipes and its standard error the door's
// (keep_stderr) or /dev/null.
// Whatever it started in its group ends with it: reaping kills the group.
class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A program still running is ended at once (no grace).
    ~ChildProcess();

    // Starts argv (argv[0] found on PATH unless it holds a slash). Returns 0,
    // or the errno of the step that failed, exec included: then nothing runs.
    int Start(const std::vector<std::string>& argv, bool keep_stderr = false);

    // The door's ends of the program's pipes, non-blocking, handed over once
    // (then the taker closes them; those never taken close with this).
    int TakeInput();   // the program's standard input
    int TakeOutput();  // the program's standard output
    // Readable once the program has ended; -1 where the kernel has none
    // (then Ended() is to be asked now and then).
    int pidfd() const { return pidfd_; }

    // The program has ended. It is not reaped yet, so that its process
    // group id cannot have gone to another program.
    bool Ended() const;
    bool Reaped() const { return reaped_; }
    // Kills what is left in the group and the program, and collects its
    // exit status.
    void Reap();
    // Asks the group to end (SIGTERM), waits up to grace_ms for the program
    // to end, then reaps.
    void Terminate(int grace_ms);
    // 0-255 as exited, 128+N killed by signal N, -1 not started or not reaped.
    int Status() const;

  private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int input_ = -1;
    int output_ = -1;
    int status_ = 0;
    bool reaped_ = false;
};

}  // namespace kit
