// The kit above the line: colours, cursor control, key and line input, the
// watchdogs (carrier, time limit, inactivity) and the end of the call.
#include "kit/kit.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <unordered_map>
#include <cstdio>
#include <deque>
#include <fstream>
#include <vector>

#include "platform/dosfs.h"
#include "platform/cp437.h"
#include "kit/dropfile.h"
#include "kit/keys.h"
#include "kit/real_line.h"
#include "kit/telnet.h"

OdControl od_control;

namespace kit {
namespace {

constexpr int kRows = 24;
constexpr int kColumns = 80;
constexpr int kInactivityWarningSeconds = 60;

struct KitState {
    std::unique_ptr<Line> line;
    bool started = false;
    bool exiting = false;
    bool callback_ran = false;
    int attr = -1;  // unknown until the first colour is sent
    int row = 1;
    int col = 1;
    KeyDecoder decoder;
    TelnetDecoder telnet;
    bool telnet_on = false;
    std::deque<int> keys;
    int64_t start_ms = 0;
    int64_t time_limit_ms = -1;  // -1: no limit known
    int64_t last_input_ms = 0;
    int64_t last_byte_ms = 0;
    bool inactivity_warned = false;
    std::string out;  // bytes for the line, after charset translation
};

KitState S;

constexpr int kAnsiIndex[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour -> SGR colour

bool Ansi() { return od_control.user_ansi != 0; }

[[noreturn]] void EndCall(int code) { od_exit(code, false); }

void AutoStart() {
    if (!S.started && !S.exiting) od_init();
}

// Bytes for the caller, in the caller's character set; telnet escaping
// when the line speaks telnet.
void Send(const char* data, size_t len) {
    if (!S.line) return;
    if (od_control.config.charset == Charset::kUtf8) {
        std::string utf8;
        utf8.reserve(len + len / 2);
        for (size_t i = 0; i < len; ++i) cp437::AppendCp437AsUtf8(static_cast<unsigned char>(data[i]), utf8);
        if (S.telnet_on) utf8 = TelnetEscape(utf8);
        S.line->Write(utf8.data(), utf8.size());
    } else if (S.telnet_on) {
        std::string esc = TelnetEscape(std::string_view(data, len));
        S.line->Write(esc.data(), esc.size());
    } else {
        S.line->Write(data, len);
    }
}

void SendControl(const std::string& seq) { Send(seq.data(), seq.size()); }

// Follows the caller's cursor through text written as it is.
void Track(const char* data, size_t len) {
    enum { kText, kEsc, kCsi } state = kText;
    int params[4] = {0, 0, 0, 0};
    int nparams = 0;
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (state == kEsc) {
            state = c == '[' ? kCsi : kText;
            nparams = 0;
            params[0] = params[1] = 0;
            continue;
        }
        if (state == kCsi) {
            if (c >= '0' && c <= '9') {
                if (nparams == 0) nparams = 1;
                params[nparams - 1] = std::min(params[nparams - 1] * 10 + (c - '0'), 1000);
            } else if (c == ';') {
                if (nparams == 0) nparams = 1;
                if (nparams < 4) params[nparams++] = 0;
            } else if (c >= 0x40) {
                int p1 = nparams >= 1 && params[0] ? params[0] : 1;
                int p2 = nparams >= 2 && params[1] ? params[1] : 1;
                switch (c) {
                    case 'H': case 'f': S.row = p1; S.col = p2; break;
                    case 'A': S.row -= p1; break;
                    case 'B': S.row += p1; break;
                    case 'C': S.col += p1; break;
                    case 'D': S.col -= p1; break;
                    case 'J': if (nparams >= 1 && params[0] == 2) S.row = S.col = 1; break;
                    default: break;
                }
                S.row = std::clamp(S.row, 1, kRows);
                S.col = std::clamp(S.col, 1, kColumns + 1);
                state = kText;
            }
            continue;
        }
        switch (c) {
            case 0x1B: state = kEsc; break;
            case '\r': S.col = 1; break;
            case '\n': if (S.row < kRows) ++S.row; break;
            case '\b': if (S.col > 1) --S.col; break;
            case '\f': S.row = S.col = 1; break;
            case '\t': S.col = std::min(kColumns, ((S.col - 1) / 8 + 1) * 8 + 1); break;
            case 0x07: case 0x00: break;
            default:
                if (S.col > kColumns) {
                    S.col = 1;
                    if (S.row < kRows) ++S.row;
                }
                ++S.col;
        }
    }
}

void Text(const char* data, size_t len) {
    Track(data, len);
    Send(data, len);
}

void SetAttr(int attr) {
    if (!Ansi() || attr == S.attr) return;
    const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    const bool bright = attr & 0x08, flash = attr & 0x80;
    std::string sgr = "\x1b[";
    auto add = [&sgr](int p) {
        if (sgr.size() > 2) sgr += ';';
        sgr += std::to_string(p);
    };
    const int old = S.attr;
    const bool reset = old < 0 || ((old & 0x08) && !bright) || ((old & 0x80) && !flash);
    if (reset) {
        add(0);
        if (bright) add(1);
        if (flash) add(5);
        if ((fg & 7) != 7) add(30 + kAnsiIndex[fg & 7]);
        if (bg != 0) add(40 + kAnsiIndex[bg]);
    } else {
        if (bright && !(old & 0x08)) add(1);
        if (flash && !(old & 0x80)) add(5);
        if ((fg & 7) != (old & 7)) add(30 + kAnsiIndex[fg & 7]);
        if (bg != ((old >> 4) & 7)) add(40 + kAnsiIndex[bg]);
    }
    sgr += 'm';
    SendControl(sgr);
    S.attr = attr;
}

// Screens repeat the same few colour names on every line.
int CachedColour(const std::string& words) {
    static std::unordered_map<std::string, int> cache;
    auto it = cache.find(words);
    if (it != cache.end()) return it->second;
    int attr = ParseColourName(words);
    if (cache.size() < 256) cache.emplace(words, attr);
    return attr;
}

// Output with `colour names` turned into colours.
void ColourText(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        size_t tick = s.find('`', i);
        if (tick == std::string::npos) {
            Text(s.data() + i, s.size() - i);
            return;
        }
        if (tick > i) Text(s.data() + i, tick - i);
        size_t close = s.find('`', tick + 1);
        if (close == std::string::npos) {  // no partner: shown as written
            Text(s.data() + tick, s.size() - tick);
            return;
        }
        if (close == tick + 1) {
            Text("`", 1);  // `` is a backquote
        } else {
            int attr = CachedColour(s.substr(tick + 1, close - tick - 1));
            if (attr >= 0)
                SetAttr(attr);
            else
                Text(s.data() + tick, close - tick + 1);  // not a colour: shown as written
        }
        i = close + 1;
    }
}

int64_t Now() { return S.line ? S.line->MonotonicMs() : 0; }

void Flush() {
    if (S.line) S.line->Flush();
}

void InactivityWarning() {
    static const char kMsg[] = "\a\a Are you still there? Press a key, or you will be returned to the BBS. ";
    if (Ansi()) {
        const int row = S.row, col = S.col, attr = S.attr;
        SendControl("\x1b[24H");
        SetAttr(0x0C);
        Send(kMsg, sizeof(kMsg) - 1);
        SendControl("\x1b[K\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H");
        if (attr >= 0) SetAttr(attr);
    } else {
        Text("\n\r", 2);
        Text(kMsg, sizeof(kMsg) - 1);
        Text("\n\r", 2);
    }
    Flush();
}

// The watchdogs: every wait and every kit call passes through here.
void Service() {
    if (S.exiting || !S.line) return;
    if (S.line->CarrierLost()) EndCall(kExitCarrierLost);
    const int64_t now = Now();
    if (S.time_limit_ms >= 0 && now - S.start_ms >= S.time_limit_ms) EndCall(kExitTimeUp);
    const int inactivity = od_control.config.inactivity_seconds;
    if (inactivity > 0) {
        const int64_t idle = now - S.last_input_ms;
        if (idle >= int64_t{inactivity} * 1000) EndCall(kExitInactivity);
        const int warn_at = std::max(inactivity - kInactivityWarningSeconds, inactivity / 2);
        if (!S.inactivity_warned && idle >= int64_t{warn_at} * 1000) {
            S.inactivity_warned = true;
            InactivityWarning();
        }
    }
}

// How long a wait may last before a watchdog needs to look again.
int WatchdogWaitMs() {
    int64_t wait = 60'000;
    const int64_t now = Now();
    if (S.time_limit_ms >= 0) wait = std::min(wait, S.start_ms + S.time_limit_ms - now);
    const int inactivity = od_control.config.inactivity_seconds;
    if (inactivity > 0) {
        const int warn_at = std::max(inactivity - kInactivityWarningSeconds, inactivity / 2);
        const int64_t next = S.inactivity_warned ? int64_t{inactivity} * 1000
                                                 : int64_t{warn_at} * 1000;
        wait = std::min(wait, S.last_input_ms + next - now);
    }
    return static_cast<int>(std::max<int64_t>(wait, 1));
}

void TakeByte(int b) {
    if (S.telnet_on) {
        b = S.telnet.Feed(static_cast<uint8_t>(b));
        if (b < 0) return;
    }
    std::vector<int> keys;
    S.decoder.Feed(static_cast<uint8_t>(b), keys);
    S.last_byte_ms = Now();
    if (!keys.empty()) {
        S.last_input_ms = S.last_byte_ms;
        S.inactivity_warned = false;
    }
    for (int k : keys) S.keys.push_back(k);
}

// Reads what is there or waits up to timeout_ms (<0: until a key or a
// watchdog fires) for the next key; -1 when none came.
int NextKey(int timeout_ms) {
    const int64_t deadline = timeout_ms < 0 ? -1 : Now() + timeout_ms;
    for (;;) {
        Service();
        if (!S.keys.empty()) {
            int k = S.keys.front();
            S.keys.pop_front();
            return k;
        }
        if (!S.line) return -1;
        int wait = WatchdogWaitMs();
        if (deadline >= 0) wait = static_cast<int>(std::min<int64_t>(wait, std::max<int64_t>(deadline - Now(), 0)));
        if (S.decoder.Pending()) wait = std::min(wait, KeyDecoder::kEscapeDelayMs);
        Flush();
        int b = S.line->ReadByte(wait);
        if (b == kHangup) {
            if (S.exiting) return -1;
            EndCall(kExitCarrierLost);
        }
        if (b >= 0) {
            TakeByte(b);
            continue;
        }
        if (S.decoder.Pending()) {
            std::vector<int> keys;
            S.decoder.Timeout(static_cast<int>(Now() - S.last_byte_ms), keys);
            for (int k : keys) S.keys.push_back(k);
            if (!keys.empty()) {
                S.last_input_ms = Now();
                S.inactivity_warned = false;
            }
        }
        if (deadline >= 0 && Now() >= deadline && S.keys.empty()) return -1;
    }
}

// Takes in whatever the caller has already sent, without waiting.
void Poll() {
    if (!S.line || S.exiting) return;
    for (int n = 0; n < 4096; ++n) {
        int b = S.line->ReadByte(0);
        if (b == kHangup) EndCall(kExitCarrierLost);
        if (b < 0) break;
        TakeByte(b);
    }
}

bool HasExtension(const std::string& name) {
    size_t slash = name.find_last_of("/\\");
    size_t dot = name.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

void StartLine(const DropInfo& info) {
    if (S.line) return;
    int fd = info.socket;
    int type = 0;
    socklen_t len = sizeof(type);
    // The drop file's comm type cannot be trusted alone: use the handle only
    // when it really is an open socket.
    if (fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0) {
        S.line = MakeRealLine(fd, fd);
        S.telnet_on = od_control.config.telnet == Telnet::kOn;
    } else {
        S.line = MakeRealLine(STDIN_FILENO, STDOUT_FILENO);
    }
}

}  // namespace

void UseLine(std::unique_ptr<Line> line) { S.line = std::move(line); }
Line* CurrentLine() { return S.line.get(); }

void Reset() {
    S = KitState{};
    od_control = OdControl{};
}

}  // namespace kit

using kit::S;

void od_init() {
    if (S.started) return;
    if (!od_control.config_path.empty()) {
        od_control.config = kit::ReadKitConfig(od_control.config_path);
        for (const std::string& w : od_control.config.warnings)
            std::fprintf(stderr, "folivox: %s: %s\n", od_control.config_path.c_str(), w.c_str());
    }
    std::string location = od_control.info_path.empty() ? "." : od_control.info_path;
    kit::DropResult drop = kit::ReadDropFile(location);
    if (!drop.ok) {
        std::fprintf(stderr, "folivox: %s\n", drop.error.c_str());
        throw CallEnded{kExitStartFailed};
    }
    const kit::DropInfo& info = drop.info;
    od_control.user_name = info.user_name;
    od_control.user_security = info.security;
    od_control.user_ansi = info.ansi ? 1 : 0;
    od_control.baud = info.baud;
    od_control.port = info.port;
    od_control.node = info.node;
    od_control.seconds_left = info.seconds_left;
    try {
        kit::StartLine(info);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "folivox: cannot take the caller's connection: %s\n", e.what());
        throw CallEnded{kExitStartFailed};
    }
    S.started = true;
    S.start_ms = S.last_input_ms = S.last_byte_ms = kit::Now();
    // A drop file without time left gives no limit rather than an instant end.
    S.time_limit_ms = info.seconds_left > 0 ? int64_t{info.seconds_left} * 1000 : -1;
}

void od_exit(int exit_code, bool /*hangup*/) {
    if (!S.exiting) {
        S.exiting = true;
        if (od_control.od_before_exit && !S.callback_ran) {
            S.callback_ran = true;
            try {
                od_control.od_before_exit();
            } catch (const CallEnded&) {
                // The farewell itself cannot end the call twice.
            }
        }
        kit::Flush();
    }
    if (S.line) S.line->Restore();
    throw CallEnded{exit_code};
}

void od_printf(const char* format, ...) {
    kit::AutoStart();
    kit::Service();
    char small[512];
    va_list ap;
    va_start(ap, format);
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    std::string text;
    if (n < 0) {
        va_end(copy);
        return;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, copy);
        text.resize(static_cast<size_t>(n));
    }
    va_end(copy);
    kit::ColourText(text);
}

void od_disp_str(const char* text) {
    kit::AutoStart();
    kit::Service();
    std::string_view s(text);
    kit::Text(s.data(), s.size());
}

void od_set_cursor(int row, int column) {
    kit::AutoStart();
    if (!kit::Ansi()) return;
    row = std::clamp(row, 1, kit::kRows);
    column = std::clamp(column, 1, kit::kColumns);
    if (row == S.row && column == S.col) return;
    std::string seq = "\x1b[";
    if (row != 1 || column != 1) seq += std::to_string(row);
    if (column != 1) seq += ";" + std::to_string(column);
    seq += 'H';
    kit::SendControl(seq);
    S.row = row;
    S.col = column;
}

void od_clr_line() {
    kit::AutoStart();
    if (kit::Ansi()) kit::SendControl("\x1b[K");
}

void od_clr_scr() {
    kit::AutoStart();
    kit::Service();
    if (kit::Ansi()) {
        kit::SendControl(S.row == 1 && S.col == 1 ? "\x1b[2J" : "\x1b[2J\x1b[H");
    } else {
        kit::SendControl("\f");
    }
    S.row = S.col = 1;
}

void od_set_attrib(int attribute) {
    kit::AutoStart();
    kit::SetAttr(attribute & 0xFF);
}

bool od_send_file(const char* name_in) {
    kit::AutoStart();
    kit::Service();
    std::string name(name_in);
    std::optional<dosfs::FileInfo> found;
    if (kit::HasExtension(name)) {
        found = dosfs::FindFirst(name);
    } else {
        if (kit::Ansi()) found = dosfs::FindFirst(name + ".ANS");
        if (!found) found = dosfs::FindFirst(name + ".ASC");
    }
    if (!found) return false;
    std::ifstream in(found->real_path, std::ios::binary);
    if (!in) return false;
    // Streamed in blocks, so a large picture costs no more memory than a
    // small one.
    const bool strip_escapes = !kit::Ansi();
    enum { kText, kEsc, kCsi } state = kText;
    char prev = 0;
    std::vector<char> block(64 * 1024);
    std::string out;
    bool done = false;
    while (!done && in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const size_t n = static_cast<size_t>(in.gcount());
        if (n == 0) break;
        out.clear();
        for (size_t i = 0; i < n; ++i) {
            const char c = block[i];
            if (c == '\x1a') {  // DOS end of file; a SAUCE record may follow
                done = true;
                break;
            }
            if (strip_escapes && state != kText) {
                // A plain caller never gets an escape sequence.
                if (state == kEsc) {
                    state = c == '[' ? kCsi : kText;
                } else if (static_cast<unsigned char>(c) >= 0x40) {
                    state = kText;
                }
                continue;
            }
            if (strip_escapes && c == '\x1b') {
                state = kEsc;
                continue;
            }
            // A screen file written on Linux has bare LFs; the caller's
            // terminal needs CR LF.
            if (c == '\n' && prev != '\r') out += '\r';
            out += c;
            prev = c;
        }
        kit::Text(out.data(), out.size());
        kit::Service();
    }
    if (kit::Ansi()) S.attr = -1;  // the file may have left any colour
    kit::Flush();
    return true;
}

int od_get_key(bool wait) {
    kit::AutoStart();
    int k;
    if (wait) {
        do {
            k = kit::NextKey(-1);
        } while (k < 0 && !S.exiting);
    } else {
        kit::Poll();
        k = kit::NextKey(0);
    }
    if (k < 0) return 0;
    return kit::IsSpecialKey(k) ? 0 : k;
}

char od_get_answer(const char* keys) {
    kit::AutoStart();
    for (;;) {
        int k = kit::NextKey(-1);
        if (k < 0) {
            if (S.exiting) return keys[0];
            continue;
        }
        if (kit::IsSpecialKey(k)) continue;
        for (const char* p = keys; *p; ++p) {
            if (std::toupper(static_cast<unsigned char>(*p)) == std::toupper(k)) return *p;
        }
    }
}

void od_input_str(std::string& out, int max_len, int min_char, int max_char) {
    kit::AutoStart();
    out.clear();
    for (;;) {
        int k = kit::NextKey(-1);
        if (k < 0) {
            if (S.exiting) return;
            continue;
        }
        if (kit::IsSpecialKey(k) || k == kit::kKeyEscape) continue;
        if (k == kit::kKeyEnter) {
            kit::Text("\r\n", 2);
            kit::Flush();
            return;
        }
        if (k == kit::kKeyBackspace && !out.empty()) {
            const unsigned char gone = static_cast<unsigned char>(out.back());
            out.pop_back();
            if (gone >= 0x20 && gone != 0x7F) kit::Text("\b \b", 3);  // only what was shown
            continue;
        }
        if (k < min_char || k > max_char || static_cast<int>(out.size()) >= max_len) continue;
        out += static_cast<char>(k);
        // Control characters are kept but not echoed: they would move the
        // caller's cursor or start sequences on the caller's screen.
        if (k >= 0x20 && k != 0x7F) {
            char c = static_cast<char>(k);
            kit::Text(&c, 1);
        }
    }
}

void od_clear_keybuffer() {
    kit::AutoStart();
    kit::Poll();
    S.keys.clear();
    S.decoder.Reset();
}

void od_kernel() {
    kit::AutoStart();
    kit::Poll();
    kit::Service();
    kit::Flush();
}

int od_spawn(const char* command) {
    kit::AutoStart();
    kit::Service();
    kit::Flush();
    int status = S.line ? S.line->Spawn(command) : -1;
    S.attr = -1;
    kit::Service();
    return status;
}

void od_sleep(int milliseconds) {
    kit::AutoStart();
    kit::Flush();
    if (!S.line || milliseconds <= 0) return;
    if (S.line->CarrierLost()) {
        if (!S.exiting) kit::EndCall(kExitCarrierLost);
        return;  // nobody is watching the farewell
    }
    S.line->Pause(milliseconds);
    if (!S.exiting) kit::Service();
}

std::tm od_local_time() {
    if (S.line) return S.line->LocalTime();
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

int64_t od_elapsed_ms() { return kit::Now(); }

int od_cursor_row() { return S.row; }
