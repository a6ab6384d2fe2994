// The kit's own optional settings file, "door.cfg" in the door's directory:
// one "Keyword value" per line, '#' or ';' starts a comment, keywords in any
// case. Unknown keywords are ignored.
#pragma once

#include <string>
#include <vector>

#include "kit/dropfile.h"

namespace kit {

enum class Charset { kCp437, kUtf8 };
// How documents are read: each as its bytes show (Auto), or all alike.
enum class Documents { kAuto, kCp437, kUtf8 };
// On: the handed-over socket carries raw telnet (decoded on input, 0xFF
// doubled on output). Output: the host writes the door's bytes raw into the
// caller's telnet connection but has decoded the caller's side already, so
// only 0xFF is doubled, on any line.
enum class Telnet { kOn, kOff, kOutput };
// Which connection is the caller's: a live socket on DOOR32.SYS line 2
// wins by default, since a host may leave its own console on standard input.
enum class Connection { kAuto, kSocket, kStdio };
// Where the door's messages for the sysop go (and its protocol driver's
// standard error): some hosts copy a door's standard error into the
// caller's stream.
enum class Messages { kStderr, kSyslog, kFile };
// How the glyphs code page 437 draws for the bytes 0x01-0x1F are sent. A
// host that converts code page 437 for its callers passes those bytes on as
// control characters, which the caller's terminal does not draw.
enum class ControlGlyphs { kBytes, kNearest };

// The protocols the File Download Menu offers, by their keys.
constexpr const char* kAllProtocols = "XCKYZ";
constexpr const char* kDefaultMessagesFile = "folivox.err";

struct KitConfig {
    Charset charset = Charset::kCp437;           // Charset CP437 | UTF8
    Documents documents = Documents::kAuto;      // Documents Auto | CP437 | UTF8
    Telnet telnet = Telnet::kOff;                // Telnet On | Off | Output
    Connection connection = Connection::kAuto;   // Connection Auto | Socket | Stdio
    Door32Time door32_time = Door32Time::kAuto;  // Door32Time Auto | Minutes | Seconds
    int inactivity_seconds = 300;                // InactivityTimeout N (0 = none)
    // TransferIdleTimeout N: a protocol driver that moves no byte either way
    // this long is ended (0 = never); its receiver has gone.
    int transfer_idle_seconds = 60;
    // OutputStallTimeout N: a caller who takes no byte of the door's output
    // this long while it waits to be sent is gone (0 = never); the caller's
    // time limit and the host's hang-up still end such a wait.
    int output_stall_seconds = 60;
    Messages messages = Messages::kStderr;  // Messages Stderr | Syslog | File [NAME]
    std::string messages_file;              // with File: a name in the door's directory
    std::string protocols = kAllProtocols;  // Protocols X C K Y Z (any of them, in that order)
    ControlGlyphs control_glyphs = ControlGlyphs::kBytes;  // ControlGlyphs Bytes | Nearest
    std::vector<std::string> warnings;                     // lines that could not be understood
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
