// The protocol driver's command line: the DSZ-style form the door (or a
// sysop's script) writes, and the lrzsz sender that carries it out on a
// line that is our standard input and output.
#pragma once

#include <string>
#include <vector>

namespace driver {

// What the caller asked for: "s" with a protocol letter, an optional "-k",
// then the files. Words before the send command (the port and handshake
// part, or whatever the sysop's DSZ.CFG puts there) name a serial port that
// a line on stdin/stdout does not have; they are accepted and ignored.
struct SendRequest {
    char protocol = 0;  // 'x', 'c', 'b' or 'z'
    bool one_k = false;
    std::vector<std::string> files;
};

// Parses the words after the program name. Returns an empty string and
// fills request, or says what is wrong.
std::string ParseSendCommand(const std::vector<std::string>& words, SendRequest& request);

// The lrzsz command that sends the request: program name first, then its
// arguments, the files after "--" so that no file name is taken for an
// option. ZModem escapes every control character, since hosts that turn LF
// into CR LF on the way out break unescaped frames.
std::vector<std::string> LrzszCommand(const SendRequest& request);

}  // namespace driver
