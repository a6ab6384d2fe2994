// The kit's own optional settings file, "door.cfg" in the door's directory:
// one "Keyword value" per line, '#' or ';' starts a comment, keywords in any
// case. Unknown keywords are ignored.
#pragma once

#include <string>
#include <vector>

namespace kit {

enum class Charset { kCp437, kUtf8 };
enum class Telnet { kOn, kOff };

struct KitConfig {
    Charset charset = Charset::kCp437;  // Charset CP437 | UTF8
    Telnet telnet = Telnet::kOff;       // Telnet On | Off : on a handed-over socket
    int inactivity_seconds = 300;       // InactivityTimeout N (0 = none)
    // TransferIdleTimeout N: a protocol driver that moves no byte either way
    // this long is ended (0 = never); its receiver has gone.
    int transfer_idle_seconds = 60;
    std::vector<std::string> warnings;  // lines that could not be understood
};

// Reads the file; a missing file gives the defaults.
KitConfig ReadKitConfig(const std::string& path);

}  // namespace kit
