// The line to a real caller: a terminal, pipe pair or socket.
#pragma once

#include <memory>

#include "kit/dropfile.h"
#include "kit/line.h"

namespace kit {

// The caller's connection as the host hands it over.
struct CallerLine {
    std::unique_ptr<Line> line;
    bool socket = false;  // the drop file's handle, on which telnet may be spoken
};

// The drop file's socket handle when it really is an open socket, otherwise
// standard input and output. Throws std::runtime_error when the line cannot
// be set up.
CallerLine MakeLine(const DropInfo& info);

// Takes the connection on in_fd/out_fd: a terminal is put into raw, 8-bit
// clean mode and restored when the line goes away; SIGHUP and SIGTERM end
// the call; a write to a dropped connection is a carrier loss.
std::unique_ptr<Line> MakeRealLine(int in_fd, int out_fd);

}  // namespace kit
