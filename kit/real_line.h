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
    bool socket = false;  // the drop file's handle, on which telnet may be spoken
};

// kAuto: the drop file's socket handle when it really is an open socket,
// otherwise standard input and output. kSocket and kStdio force one; a
// forced socket that is not one is an error. Throws std::runtime_error when
// the line cannot be set up.
CallerLine MakeLine(const DropInfo& info, Connection connection = Connection::kAuto);

// Takes the connection on in_fd/out_fd: a terminal is put into raw, 8-bit
// clean mode and restored when the line goes away; SIGHUP and SIGTERM end
// the call; a write to a dropped connection is a carrier loss.
std::unique_ptr<Line> MakeRealLine(int in_fd, int out_fd);

}  // namespace kit
