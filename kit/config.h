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
    // OutputStallTimeout N: a caller who takes no byte of the door's output
    // this long while it waits to be sent is gone (0 = never); the caller's
    // time limit and the host's hang-up still end such a wait.
    int output_stall_seconds = 60;
    std::vector<std::string> warnings;  // lines that could not be understood
};

// Reads the file; a missing file gives the defaults.
KitConfig ReadKitConfig(const std::string& path);

// The environment variable that overrides Charset, so a library set up for a
// host (CP437) can be tried in a local UTF-8 terminal without editing its
// door.cfg.
constexpr const char* kCharsetVariable = "FOLIVOX_CHARSET";

// Applies that variable's value (nullptr or empty: unset). Returns a warning
// for a value that is not CP437 or UTF8, which changes nothing; else "".
std::string ApplyCharsetOverride(const char* value, KitConfig& config);

}  // namespace kit
