// door.cfg is written by hand by a sysop: every line that cannot be
// understood becomes a warning naming the file and line, never a refusal.
#include "kit/config.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "kit/text.h"

namespace kit {
namespace {

// A settings file is a few lines; anything bigger is not one.
constexpr size_t kMaxConfigBytes = 64 * 1024;
// Caps all three time settings, not just the inactivity one, at a full day: 86400.
constexpr int kMaxInactivitySeconds = 24 * 60 * 60;

// Whole non-negative or negative integer, saturated instead of overflowing.
bool ParseSeconds(const std::string& text, int64_t& value) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Nothing follows the optional sign: an empty text or a lone "-" is no number, and value keeps
    // what it held.
    if (i == text.size()) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        // Once v has reached 10^12, further digits are checked but no longer added, so v stays
        // below 10^13 and cannot overflow, while a stray letter late in a long number still fails
        // the whole text.
        if (v < INT64_C(1000000000000)) v = v * 10 + (text[i] - '0');
    }
    value = negative ? -v : v;
    return true;
}

// Expects text already in upper case. The result is written only when a word matches, so a false
// return leaves the caller's variable alone.
bool ParseOnOff(const std::string& upper, bool& on) {
    if (upper == "ON" || upper == "YES" || upper == "TRUE" || upper == "1") {
        on = true;
    } else if (upper == "OFF" || upper == "NO" || upper == "FALSE" || upper == "0") {
        on = false;
    } else {
        return false;
    }
    return true;
}

// Writes charset only on a match. ApplyLine and ApplyCharsetOverride rely on this: they pass the
// live config.charset, which a bad value must leave as it was.
bool ParseCharset(const std::string& upper, Charset& charset) {
    if (upper == "CP437") {
        charset = Charset::kCp437;
    } else if (upper == "UTF8" || upper == "UTF-8") {
        charset = Charset::kUtf8;
    } else {
        return false;
    }
    return true;
}

// Takes the first word as the destination and the rest of the value as the file name. Only the
// first word is put in upper case, so the name keeps its case and inner spaces: "File node
// errors.txt" gives "node errors.txt".
template <typename Warn>
void ApplyMessages(const std::string& value, KitConfig& config, Warn warn) {
    size_t gap = 0;
    while (gap < value.size() && !IsBlank(value[gap])) ++gap;
    const std::string how = Upper(value.substr(0, gap));
    const std::string name = Trim(value.substr(gap));
    // Words after Stderr or Syslog are not dropped: "Syslog now" matches no branch and ends in the
    // last warning.
    if (how == "STDERR" && name.empty()) {
        config.messages = Messages::kStderr;
    } else if (how == "SYSLOG" && name.empty()) {
        config.messages = Messages::kSyslog;
    } else if (how == "FILE") {
        // In the door's directory: a name, never a path to somewhere else.
        if (name.find('/') != std::string::npos || name == "." || name == "..") {
            warn("Messages File \"" + name + "\" is not a file name in the door's directory; " +
                 "line ignored");
            return;
        }
        // Set only once the name has passed, so a refused line leaves the earlier destination in
        // force.
        config.messages = Messages::kFile;
        config.messages_file = name.empty() ? kDefaultMessagesFile : name;
    } else {
        warn("Messages \"" + value + "\" is not Stderr, Syslog or File [NAME]; line ignored");
    }
}

// Letters in any order, case and spacing; the menu keeps its own order.
template <typename Warn>
void ApplyProtocols(const std::string& value, KitConfig& config, Warn warn) {
    std::string keys;
    for (char c : Upper(value)) {
        if (IsBlank(c) || c == ',') continue;
        // One unknown letter discards the whole line: "ZQ" does not offer Z alone but leaves the
        // protocols as they were.
        if (!std::strchr(kAllProtocols, c)) {
            warn(std::string("Protocols \"") + value + "\": \"" + c +
                 "\" is not one of X, C, K, Y, Z; line ignored");
            return;
        }
        keys += c;
    }
    // Walking kAllProtocols rather than keys gives the menu's order and drops repeats: "z, k  x"
    // collects "ZKX" and offers "XKZ".
    std::string offered;
    for (const char* p = kAllProtocols; *p; ++p)
        if (keys.find(*p) != std::string::npos) offered += *p;
    config.protocols = offered;
}

// Applies one line already split into keyword and value. Earlier lines are not remembered, so when
// a keyword is repeated the last valid line wins.
void ApplyLine(const std::string& where, const std::string& keyword, const std::string& value,
               KitConfig& config) {
    std::string key = Upper(keyword);
    std::string upper = Upper(value);
    auto warn = [&](const std::string& what) { config.warnings.push_back(where + ": " + what); };
    // A new keyword needs an entry here and a branch below: listed here alone, it would reach the
    // last branch and be stored as the output stall limit. Names are checked before the empty
    // value, so an unknown keyword without a value is reported as unknown.
    if (key != "CHARSET" && key != "DOCUMENTS" && key != "TELNET" && key != "CONNECTION" &&
        key != "DOOR32TIME" && key != "INACTIVITYTIMEOUT" && key != "TRANSFERIDLETIMEOUT" &&
        key != "OUTPUTSTALLTIMEOUT" && key != "MESSAGES" && key != "PROTOCOLS" &&
        key != "CONTROLGLYPHS") {
        warn("unknown keyword \"" + keyword + "\" ignored");
        return;
    }
    if (value.empty()) {
        warn(keyword + " needs a value; line ignored");
        return;
    }
    if (key == "CHARSET") {
        if (!ParseCharset(upper, config.charset))
            warn("Charset \"" + value + "\" is not CP437 or UTF8; line ignored");
    } else if (key == "DOCUMENTS") {
        // Only a place for ParseCharset to write: it is read after a match, so the starting value
        // has no effect.
        Charset forced = Charset::kCp437;
        if (upper == "AUTO") {
            config.documents = Documents::kAuto;
        } else if (ParseCharset(upper, forced)) {
            config.documents = forced == Charset::kUtf8 ? Documents::kUtf8 : Documents::kCp437;
        } else {
            warn("Documents \"" + value + "\" is not Auto, CP437 or UTF8; line ignored");
        }
    } else if (key == "TELNET") {
        bool on = false;
        if (upper == "OUTPUT") {
            config.telnet = Telnet::kOutput;
        } else if (ParseOnOff(upper, on)) {
            config.telnet = on ? Telnet::kOn : Telnet::kOff;
        } else {
            warn("Telnet \"" + value + "\" is not On, Off or Output; line ignored");
        }
    } else if (key == "CONNECTION") {
        if (upper == "AUTO") {
            config.connection = Connection::kAuto;
        } else if (upper == "SOCKET") {
            config.connection = Connection::kSocket;
        } else if (upper == "STDIO") {
            config.connection = Connection::kStdio;
        } else {
            warn("Connection \"" + value + "\" is not Auto, Socket or Stdio; line ignored");
        }
    } else if (key == "DOOR32TIME") {
        if (upper == "AUTO") {
            config.door32_time = Door32Time::kAuto;
        } else if (upper == "MINUTES") {
            config.door32_time = Door32Time::kMinutes;
        } else if (upper == "SECONDS") {
            config.door32_time = Door32Time::kSeconds;
        } else {
            warn("Door32Time \"" + value + "\" is not Auto, Minutes or Seconds; line ignored");
        }
    } else if (key == "MESSAGES") {
        ApplyMessages(value, config, warn);
    } else if (key == "PROTOCOLS") {
        ApplyProtocols(value, config, warn);
    } else if (key == "CONTROLGLYPHS") {
        if (upper == "BYTES") {
            config.control_glyphs = ControlGlyphs::kBytes;
        } else if (upper == "NEAREST") {
            config.control_glyphs = ControlGlyphs::kNearest;
        } else {
            warn("ControlGlyphs \"" + value + "\" is not Bytes or Nearest; line ignored");
        }
    } else {
        int64_t seconds = 0;
        if (!ParseSeconds(value, seconds)) {
            warn(keyword + " \"" + value + "\" is not a number of seconds; line ignored");
            return;
        }
        // Clamped while still 64 bits wide, since ParseSeconds can return far more than an int
        // holds. A negative number becomes 0, which means no limit.
        if (seconds < 0) seconds = 0;
        if (seconds > kMaxInactivitySeconds) seconds = kMaxInactivitySeconds;
        int& setting = key == "INACTIVITYTIMEOUT"     ? config.inactivity_seconds
                       : key == "TRANSFERIDLETIMEOUT" ? config.transfer_idle_seconds
                                                      : config.output_stall_seconds;
        setting = static_cast<int>(seconds);
    }
}

}  // namespace

// Starts from the defaults and lets each understood line change them. Trouble is told through
// config.warnings alone, beside settings the caller can use either way.
KitConfig ReadKitConfig(const std::string& path) {
    KitConfig config;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        // Having no door.cfg is an ordinary setup and passes in silence; any other stat error
        // means a file may be there that the sysop expects to count.
        if (errno != ENOENT) {
            config.warnings.push_back(path + ": cannot read (" + std::strerror(errno) +
                                      "); using the defaults");
        }
        return config;
    }
    // Checked before opening, since opening a FIFO for reading would wait for a writer.
    if (!S_ISREG(st.st_mode)) {
        config.warnings.push_back(path + ": not a regular file; using the defaults");
        return config;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        config.warnings.push_back(path + ": cannot read (" + std::strerror(errno) +
                                  "); using the defaults");
        return config;
    }
    // A file shorter than the buffer makes read stop early; that is no error here, and gcount
    // tells how many bytes to keep.
    std::string bytes(kMaxConfigBytes, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    // A full buffer alone does not mean more follows: a file of exactly 65536 bytes meets its end
    // at peek and gets no warning.
    if (in.gcount() == static_cast<std::streamsize>(kMaxConfigBytes) && in.peek() != EOF) {
        config.warnings.push_back(path + ": larger than 64 KiB; the rest is ignored");
    }
    // A UTF-8 byte order mark left in place would become part of the first keyword and make it
    // unknown.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);

    size_t start = 0;
    // Blank and comment lines count too, because continue still runs the increment, so a warning
    // gives the number an editor shows. A last line without a newline ends at bytes.size(), which
    // puts start past the end and stops the loop.
    for (int line_no = 1; start < bytes.size(); ++line_no) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        start = end + 1;

        // Comments are cut before the line is split, so no value, a Messages file name included,
        // can hold '#' or ';'.
        size_t comment = line.find_first_of("#;");
        if (comment != std::string::npos) line.erase(comment);
        line = Trim(line);
        if (line.empty()) continue;
        // The keyword ends at a blank or at '='. In "outputSTALLtimeout = 5" the rest is "= 5"
        // once trimmed; dropping one '=' and trimming again leaves "5".
        size_t gap = 0;
        while (gap < line.size() && !IsBlank(line[gap]) && line[gap] != '=') ++gap;
        std::string keyword = line.substr(0, gap);
        std::string value = Trim(line.substr(gap));
        if (!value.empty() && value[0] == '=') value = Trim(value.substr(1));
        ApplyLine(path + " line " + std::to_string(line_no), keyword, value, config);
    }
    return config;
}

// Has to run after ReadKitConfig, which returns a config begun afresh from the defaults and so
// would lose an earlier override.
std::string ApplyCharsetOverride(const char* value, KitConfig& config) {
    if (!value || !*value) return "";
    const std::string text = Trim(value);
    if (ParseCharset(Upper(text), config.charset)) return "";
    return std::string(kCharsetVariable) + " \"" + text + "\" is not CP437 or UTF8; ignored";
}

}  // namespace kit
