// The line to a real caller: a terminal, pipe pair or socket.
#pragma once

#include <memory>

#include "kit/config.h"
#include "kit/dropfile.h"
#include "kit/line.h"

namespace kit {

// The caller's connection as the host hands it over.
struct CallerLine {
    std::unique_ptr<Line> line;
    bool socket = false;        // the drop file's handle, on which telnet may be spoken
    bool holds_stderr = false;  // standard error is the caller's line too
};

// kAuto: the drop file's socket handle when it really is an open socket,
// otherwise standard input and output. kSocket and kStdio force one; a
// forced socket that is not one is an error. Throws std::runtime_error when
// the line cannot be set up.
CallerLine MakeLine(const DropInfo& info, Connection connection = Connection::kAuto);

// The signals a host ends a door with (SIGHUP, SIGTERM, SIGINT, SIGQUIT)
// end the call as a hang-up does, with the farewell and the exit code 2;
// SIGUSR1, SIGUSR2, SIGALRM and SIGPIPE are ignored. The real line takes
// them itself; a program calls this first to have them from its start.
void TakeSignals();

// Takes the connection on in_fd/out_fd: a terminal is put into raw, 8-bit
// clean mode and restored when the line goes away; the signals as
// TakeSignals; a write to a dropped connection is a carrier loss.
std::unique_ptr<Line> MakeRealLine(int in_fd, int out_fd);

}  // namespace kit
