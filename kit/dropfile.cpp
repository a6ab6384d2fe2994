// Hosts write drop files in every way the formats allow and some they do
// not; the reader accepts all of them and explains, in one line, why a file
// it cannot use was refused, since the sysop only sees that line.
#include "kit/dropfile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "kit/text.h"

namespace kit {
namespace {

// Drop files are well under 2 KiB; these keep a hostile one harmless.
constexpr off_t kMaxFileBytes = 64 * 1024;
constexpr size_t kMaxLineBytes = 1024;
constexpr int64_t kMaxSeconds = 24 * 60 * 60;
// DOOR32.SYS time is minutes, but one host writes seconds: no call has
// more than a day left, so a bigger "minutes" value that is a sane number
// of seconds is taken as seconds.
constexpr int64_t kMaxPlausibleMinutes = 24 * 60;

using Lines = std::vector<std::string>;

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Line n (from 1), trimmed; empty when the file is shorter.
std::string LineAt(const Lines& lines, size_t n) {
    return n >= 1 && n <= lines.size() ? lines[n - 1] : std::string();
}

// A number as hosts write it: padded, signed, perhaps with a ".00"
// fraction (dropped). Saturates far above any sane value instead of
// overflowing. rest_ok allows text after it ("2400 BAUD,N,8,1").
std::optional<int64_t> ParseNumber(const std::string& text, bool rest_ok = false) {
    std::string s = Trim(text);
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    size_t digits_from = i;
    int64_t v = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        if (v < INT64_C(1000000000000)) v = v * 10 + (s[i] - '0');
    }
    if (i == digits_from) return std::nullopt;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    }
    if (i != s.size() && !rest_ok) return std::nullopt;
    return negative ? -v : v;
}

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

uint16_t Security(const std::string& text) {
    return static_cast<uint16_t>(Clamp(ParseNumber(text).value_or(0), 0, 65535));
}

int32_t Baud(const std::string& text) {
    return static_cast<int32_t>(Clamp(ParseNumber(text, true).value_or(0), 0, INT32_MAX));
}

int Node(const std::string& text) {
    std::optional<int64_t> n = ParseNumber(text);
    return n && *n >= 0 && *n <= 65535 ? static_cast<int>(*n) : 1;
}

int32_t Seconds(int64_t seconds) { return static_cast<int32_t>(Clamp(seconds, 0, kMaxSeconds)); }

// "COM1:", "com2", "COM0" or "0" (local) -> 0, 1, -1, -1.
int Port(const std::string& text) {
    std::string s = Upper(Trim(text));
    if (!s.empty() && s.back() == ':') s.pop_back();
    if (s.compare(0, 3, "COM") == 0) s.erase(0, 3);
    std::optional<int64_t> n = ParseNumber(s);
    return n && *n >= 1 && *n <= 256 ? static_cast<int>(*n - 1) : -1;
}

bool IsComPort(const std::string& text) {
    std::string s = Upper(Trim(text));
    if (!s.empty() && s.back() == ':') s.pop_back();
    if (s.size() < 4 || s.compare(0, 3, "COM") != 0) return false;
    return std::all_of(s.begin() + 3, s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsFiller(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
    });
}

// Splits into lines at LF, CR LF, or CR where a file has no LF at all;
// stops at a DOS end-of-file mark. Trailing blank lines are dropped so that
// padding never counts as content.
Lines SplitLines(std::string bytes) {
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    size_t eof = bytes.find('\x1A');
    if (eof != std::string::npos) bytes.erase(eof);
    char end_char = bytes.find('\n') == std::string::npos ? '\r' : '\n';
    Lines lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find(end_char, start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, std::min(end - start, kMaxLineBytes));
        // A stray CR inside a line is a line end gone wrong, never content.
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        lines.push_back(Trim(line));
        start = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

enum class Format { kUnknown, kDoor32, kDoorSys, kDorinfo };

// DORINFO1.DEF, dorinfoA.def, DORINFO.DEF ...
bool IsDorinfoName(const std::string& upper) {
    return upper.size() >= 11 && upper.compare(0, 7, "DORINFO") == 0 &&
           upper.compare(upper.size() - 4, 4, ".DEF") == 0;
}

Format FormatFromName(const std::string& name) {
    std::string upper = Upper(name);
    if (upper == "DOOR32.SYS") return Format::kDoor32;
    if (upper == "DOOR.SYS") return Format::kDoorSys;
    if (IsDorinfoName(upper)) return Format::kDorinfo;
    return Format::kUnknown;
}

// For a file under a name of the sysop's choosing: recognise only what is
// unmistakable.
Format FormatFromContent(const Lines& lines) {
    std::string first = LineAt(lines, 1);
    if (IsComPort(first)) return Format::kDoorSys;
    std::string graphics = Upper(LineAt(lines, 20));
    if (first == "0" && lines.size() >= 20 &&
        (graphics == "GR" || graphics == "NG" || graphics == "7E" || graphics == "RIP")) {
        return Format::kDoorSys;
    }
    if (IsComPort(LineAt(lines, 4)) && ParseNumber(LineAt(lines, 5), true) &&
        (lines.size() == 12 || lines.size() == 13)) {
        return Format::kDorinfo;
    }
    std::optional<int64_t> comm = ParseNumber(first);
    std::optional<int64_t> emulation = ParseNumber(LineAt(lines, 10));
    if (comm && *comm >= 0 && *comm <= 2 && ParseNumber(LineAt(lines, 2)) &&
        ParseNumber(LineAt(lines, 3)) && emulation && *emulation >= 0 && *emulation <= 4 &&
        lines.size() <= 11) {
        return Format::kDoor32;
    }
    return Format::kUnknown;
}

// Fills info or returns what is wrong with the file.
using Parser = std::string (*)(const Lines&, Door32Time, DropInfo&);

// Hosts that write DOOR32.SYS line 9 in seconds, by the name on line 4
// ("WWIV 5.9.0").
bool WritesSeconds(const std::string& software) {
    const std::string upper = Upper(Trim(software));
    for (const char* name : {"WWIV"}) {
        const size_t n = std::strlen(name);
        if (upper.compare(0, n, name) == 0 &&
            (upper.size() == n || !std::isalnum(static_cast<unsigned char>(upper[n]))))
            return true;
    }
    return false;
}

std::string ParseDoor32(const Lines& lines, Door32Time door32_time, DropInfo& info) {
    if (lines.size() < 9) {
        return "DOOR32.SYS has only " + std::to_string(lines.size()) +
               " lines; at least 9 are needed";
    }
    info.format = "DOOR32.SYS";
    info.comm_type = static_cast<int>(Clamp(ParseNumber(LineAt(lines, 1)).value_or(0), -1, 99));
    std::optional<int64_t> handle = ParseNumber(LineAt(lines, 2));
    info.socket = handle && *handle >= 0 && *handle <= INT32_MAX ? static_cast<int>(*handle) : -1;
    info.baud = Baud(LineAt(lines, 3));
    info.port = -1;  // a handle, not a COM number
    info.user_name = LineAt(lines, 6);
    if (info.user_name.empty()) info.user_name = LineAt(lines, 7);
    info.security = Security(LineAt(lines, 8));
    std::optional<int64_t> minutes = ParseNumber(LineAt(lines, 9));
    if (!minutes) return "line 9 (minutes left) is not a number: \"" + LineAt(lines, 9) + "\"";
    if (door32_time == Door32Time::kAuto && WritesSeconds(LineAt(lines, 4)))
        door32_time = Door32Time::kSeconds;
    const bool big = *minutes > kMaxPlausibleMinutes && *minutes <= kMaxSeconds;
    const bool seconds =
        door32_time == Door32Time::kSeconds || (door32_time == Door32Time::kAuto && big);
    info.seconds_left = Seconds(seconds ? *minutes : *minutes * 60);
    std::optional<int64_t> emulation = ParseNumber(LineAt(lines, 10));
    info.ansi = emulation && *emulation >= 1 && *emulation <= 4;
    if (lines.size() >= 11) info.node = Node(LineAt(lines, 11));
    return "";
}

std::string ParseDoorSys(const Lines& lines, Door32Time, DropInfo& info) {
    info.format = "DOOR.SYS";
    info.port = Port(LineAt(lines, 1));
    info.baud = Baud(LineAt(lines, 2));
    if (lines.size() >= 4) info.node = Node(LineAt(lines, 4));
    info.user_name = LineAt(lines, 10);
    if (info.user_name.empty()) info.user_name = LineAt(lines, 36);
    info.security = Security(LineAt(lines, 15));

    // Line 18 is exact but some hosts leave it stale or zero; line 19 is
    // what every host keeps right. Seconds win only when they agree.
    std::optional<int64_t> seconds = ParseNumber(LineAt(lines, 18));
    std::optional<int64_t> minutes = ParseNumber(LineAt(lines, 19));
    if (seconds &&
        (!minutes || (*seconds >= *minutes * 60 - 60 && *seconds <= *minutes * 60 + 60))) {
        info.seconds_left = Seconds(*seconds);
    } else if (minutes) {
        info.seconds_left = Seconds(*minutes * 60);
    } else if (lines.size() < 19) {
        return "DOOR.SYS has only " + std::to_string(lines.size()) +
               " lines; the time left is on lines 18 and 19";
    } else {
        return "lines 18 and 19 (time left) are not numbers: \"" + LineAt(lines, 18) + "\", \"" +
               LineAt(lines, 19) + "\"";
    }
    std::string graphics = Upper(LineAt(lines, 20));
    info.ansi = graphics == "GR" || graphics == "RIP";
    return "";
}

std::string ParseDorinfo(const Lines& lines, Door32Time, DropInfo& info) {
    info.format = "DORINFO";
    info.port = Port(LineAt(lines, 4));
    info.baud = Baud(LineAt(lines, 5));
    std::string first = LineAt(lines, 7);
    std::string last = LineAt(lines, 8);
    if (IsFiller(last)) last.clear();
    info.user_name = first.empty() ? last : last.empty() ? first : first + " " + last;
    std::optional<int64_t> graphics = ParseNumber(LineAt(lines, 10));
    info.ansi = graphics && *graphics != 0;
    info.security = Security(LineAt(lines, 11));
    std::optional<int64_t> minutes = ParseNumber(LineAt(lines, 12));
    if (!minutes) {
        if (lines.size() < 12) {
            return "DORINFO has only " + std::to_string(lines.size()) +
                   " lines; the minutes left are on line 12";
        }
        return "line 12 (minutes left) is not a number: \"" + LineAt(lines, 12) + "\"";
    }
    info.seconds_left = Seconds(*minutes * 60);
    return "";
}

// The node from DORINFOn.DEF: 1-9, then A for 10 and on; hosts that use 0
// for node 10 agree on that one too.
int DorinfoNode(const std::string& name) {
    std::string upper = Upper(name);
    if (upper.size() != 12 || !IsDorinfoName(upper)) return 1;
    char c = upper[7];
    if (c >= '1' && c <= '9') return c - '0';
    if (c == '0') return 10;
    if (c >= 'A' && c <= 'Z') return 10 + (c - 'A');
    return 1;
}

// Picks the drop file in a directory, in order of preference.
std::optional<std::string> FindInDirectory(const std::string& dir, std::string& error) {
    DIR* d = opendir(dir.c_str());
    if (!d) {
        error = "cannot open directory (" + std::string(std::strerror(errno)) + ")";
        return std::nullopt;
    }
    // Lower rank is preferred; among equal ranks the smallest name wins, so
    // the choice never depends on directory order.
    int best_rank = 99;
    std::string best;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        std::string upper = Upper(name);
        int rank = upper == "DOOR32.SYS"                          ? 0
                   : upper == "DOOR.SYS"                          ? 1
                   : upper == "DORINFO1.DEF"                      ? 2
                   : (upper.size() == 12 && IsDorinfoName(upper)) ? 3
                                                                  : 99;
        if (rank == 99 || rank > best_rank || (rank == best_rank && name > best)) continue;
        struct stat st {};
        std::string path = dir + "/" + name;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        best_rank = rank;
        best = name;
    }
    closedir(d);
    if (best.empty()) {
        error = "no drop file (DOOR32.SYS, DOOR.SYS or DORINFOn.DEF) in this directory";
        return std::nullopt;
    }
    return dir + "/" + best;
}

// Reads at most kMaxFileBytes; refuses anything that is not a plain file,
// so a FIFO or device cannot block or flood the door.
std::optional<std::string> ReadSmallFile(const std::string& path, std::string& error) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        error = errno == ENOENT ? "no such file" : std::string(std::strerror(errno));
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return std::nullopt;
    }
    if (st.st_size > kMaxFileBytes) {
        error = "too large for a drop file (" + std::to_string(st.st_size) + " bytes)";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read (" + std::string(std::strerror(errno)) + ")";
        return std::nullopt;
    }
    std::string bytes(static_cast<size_t>(kMaxFileBytes), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) {
        error = "cannot read (" + std::string(std::strerror(errno)) + ")";
        return std::nullopt;
    }
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

}  // namespace

DropResult ReadDropFile(const std::string& location, Door32Time door32_time) {
    DropResult result;
    auto fail = [&](const std::string& where, const std::string& what) {
        result.ok = false;
        result.error = (where.empty() ? std::string("(no drop file given)") : where) + ": " + what;
        return result;
    };
    if (location.empty()) return fail("", "no drop file or directory named");

    std::string path = location;
    std::string error;
    struct stat st {};
    if (stat(location.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::string dir = location;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        std::optional<std::string> found = FindInDirectory(dir, error);
        if (!found) return fail(location, error);
        path = *found;
    }

    std::optional<std::string> bytes = ReadSmallFile(path, error);
    if (!bytes) return fail(path, error);
    Lines lines = SplitLines(*bytes);
    if (lines.empty()) return fail(path, "the file is empty");

    std::string name = BaseName(path);
    Format format = FormatFromName(name);
    if (format == Format::kUnknown) format = FormatFromContent(lines);
    Parser parse = format == Format::kDoor32    ? ParseDoor32
                   : format == Format::kDoorSys ? ParseDoorSys
                   : format == Format::kDorinfo ? ParseDorinfo
                                                : nullptr;
    if (!parse) {
        return fail(path,
                    "not a DOOR32.SYS, DOOR.SYS or DORINFOn.DEF file (name a drop file by its "
                    "usual name)");
    }

    DropInfo info;
    info.path = path;
    if (format == Format::kDorinfo) info.node = DorinfoNode(name);
    error = parse(lines, door32_time, info);
    if (!error.empty()) return fail(path, error);
    if (info.user_name.empty()) return fail(path, "no user name in " + info.format);

    result.ok = true;
    result.info = info;
    return result;
}

}  // namespace kit
