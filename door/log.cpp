// The activity log, FOLIVOX.LOG: one line per event, appended under an
// exclusive lock that every copy of the door honours.
#include "door/log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "door/screen.h"
#include "door/state.h"
#include "engine/log_events.h"
#include "kit/kit.h"
#include "platform/dosfs.h"

namespace door {

using engine::kLogEvents;
using engine::TextOf;
namespace {

constexpr int kGiveUpSeconds = 20;
constexpr int kRetryPauseMs = 100;
// Once the caller has gone, a line still waits this long for a node that
// holds the log (they hold it for one write), then is given up: the door must
// be gone well within its farewell pause, and before a host that follows
// SIGTERM with SIGKILL a few seconds later.
constexpr int kAfterHangUpMs = 1000;

// The event's text from the log's vocabulary. Names and search texts go in
// blanked as the screen shows them (Printable).
std::string EventText(LogEvent event, int16_t document) {
    const int code = static_cast<int>(event);
    if (code < 1 || code > kLogEvents) return {};
    std::string out;
    std::string_view text = TextOf(event).text;
    for (size_t open; (open = text.find('{')) != std::string_view::npos;) {
        const size_t close = text.find('}', open);
        const std::string_view slot = text.substr(open + 1, close - open - 1);
        out += text.substr(0, open);
        if (slot == "caller")
            out += Printable(od_control.user_name);
        else if (slot == "search")
            out += Printable(S.sel.search.text());
        else if (document >= 0 && document < kTableSize)
            out += Printable(S.cat.d[document].name);
        text.remove_prefix(close + 1);
    }
    return out += text;
}

// Hosts keep a door's standard error in their own log: a line the activity
// log could not take is kept there, once, with the reason.
void NotLogged(const std::string& line, const char* why) {
    std::fprintf(stderr, "folivox: FOLIVOX.LOG: %s; not logged: %.*s\n", why,
                 static_cast<int>(line.size() - 2), line.c_str());
    std::fflush(stderr);
}

constexpr char kHeldAtTheEnd[] = "held by another node when the call ended";

// Opens the log for one line, waiting while another node holds it; the
// spinner turns meanwhile and the cursor is put back where the screen left
// it. Returns why the line cannot be written, or nothing.
std::optional<std::string> OpenLog(dosfs::ExclusiveFile& log) {
    const int64_t start_s = od_elapsed_ms() / 1000;
    const int row = od_cursor_row(), column = od_cursor_column();
    bool spun = false;
    int64_t gone_at = -1;  // when the caller was found gone
    std::optional<std::string> why;
    for (;;) {
        const dosfs::OpenError err = log.Open("FOLIVOX.LOG", true);
        if (err == dosfs::OpenError::kNone) break;
        if (err != dosfs::OpenError::kInUse) {
            why = std::strerror(errno);
            break;
        }
        const int64_t waited_until = od_elapsed_ms();
        if (waited_until / 1000 - start_s > kGiveUpSeconds) {
            why = "held by another node for more than 20 seconds";
            break;
        }
        if (gone_at < 0 && !od_carrier()) gone_at = waited_until;
        if (gone_at >= 0) {
            if (waited_until - gone_at >= kAfterHangUpMs) {
                why = kHeldAtTheEnd;
                break;
            }
        } else {
            if (kit::Ansi()) {
                Animate();
                spun = true;
            }
            od_kernel();
        }
        od_sleep(kRetryPauseMs);  // another node holds the log; a real wait, even after a hang-up
    }
    if (spun && od_carrier()) od_set_cursor(row, column);
    return why;
}

}  // namespace

void LogData(LogEvent event, int16_t document) {
    const std::tm now = od_local_time();
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%d\\%d\\%d %2d:%02d ", now.tm_mon + 1, now.tm_mday,
                  now.tm_year + 1900, now.tm_hour, now.tm_min);
    const std::string line = prefix + EventText(event, document) + "\r\n";

    dosfs::ExclusiveFile log;
    std::optional<std::string> why;
    try {
        why = OpenLog(log);
    } catch (const CallEnded&) {  // the caller hung up meanwhile
        NotLogged(line, kHeldAtTheEnd);
        throw;
    }
    if (!why && !log.Append(line)) why = std::strerror(errno);
    if (why) NotLogged(line, why->c_str());
}

}  // namespace door
