// BBS drop files: DOOR32.SYS, DOOR.SYS (31- and 52-line forms) and
// DORINFO1.DEF / DORINFOn.DEF, read tolerantly (any name case, LF, CR LF or
// mixed line ends, a byte-order mark, missing lines, padded numbers).
#pragma once

#include <cstdint>
#include <string>

namespace kit {

struct DropInfo {
    std::string format;     // "DOOR32.SYS", "DOOR.SYS" or "DORINFO"
    std::string path;       // the file that was read
    std::string user_name;  // the caller's full name (alias when no name)
    uint16_t security = 0;
    bool ansi = false;
    int32_t baud = 0;  // 0 = local call
    int port = -1;     // serial port counted from 0 for COM1; -1 local
    int node = 1;
    int32_t seconds_left = 0;  // clamped to 0 .. 24 hours
    int comm_type = 0;         // DOOR32.SYS line 1 (0 local, 1 serial, 2 telnet)
    int socket = -1;           // DOOR32.SYS line 2 handle, -1 = none
};

// How DOOR32.SYS line 9 (time left) is read. The format says minutes, but a
// host known to write seconds is recognised by line 4 (its name).
// kAuto: seconds for such a host; minutes otherwise, except that a value
// too big for minutes yet a sane number of seconds is taken as seconds.
enum class Door32Time { kAuto, kMinutes, kSeconds };

struct DropResult {
    bool ok = false;
    std::string error;  // a clear message for the sysop when !ok
    DropInfo info;
};

// location: a drop file, or a directory holding one (DOOR32.SYS is
// preferred, then DOOR.SYS, then DORINFO1.DEF / DORINFOn.DEF).
DropResult ReadDropFile(const std::string& location, Door32Time door32_time = Door32Time::kAuto);

}  // namespace kit
