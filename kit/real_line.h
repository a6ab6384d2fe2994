// The line to a real caller: a terminal, pipe pair or socket.
#pragma once

#include <memory>

#include "kit/line.h"

namespace kit {

// Takes the connection on in_fd/out_fd: a terminal is put into raw, 8-bit
// clean mode and restored when the line goes away; SIGHUP and SIGTERM end
// the call; a write to a dropped connection is a carrier loss.
std::unique_ptr<Line> MakeRealLine(int in_fd, int out_fd);

}  // namespace kit
