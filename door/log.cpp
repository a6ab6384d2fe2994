// The activity log, FOLIVOX.LOG: one line per event, appended under an
// exclusive lock that every copy of the door honours.
#include <cstdio>
#include <string>

#include "platform/dosfs.h"
#include "door/door.h"
#include "kit/kit.h"

namespace door {
namespace {

constexpr int kGiveUpSeconds = 20;
constexpr int kRetryPauseMs = 100;
// Once the caller has gone, a line still waits this long for a node that
// holds the log (they hold it for one write), then is given up: the door must
// be gone well within its farewell pause, and before a host that follows
// SIGTERM with SIGKILL a few seconds later.
constexpr int kAfterHangUpMs = 1000;

// Names and search texts go in blanked as the screen shows them (Printable).
std::string EventText(int16_t type, int16_t document) {
    const std::string caller = Printable(od_control.user_name);
    auto title = [document]() {
        if (document < 0 || document >= kTableSize) return std::string();
        return Printable(S.cat.d[document].name);
    };
    switch (type) {
        case 1: return caller + " entered door";
        case 2: return "Error: " + title() + " not found";
        case 3: return caller + " downloaded " + title();
        case 4: return caller + " exited door";
        case 5: return caller + " viewed " + title();
        case 6: return caller + " searched for " + Printable(S.sel.search.text());
        case 7: return caller + " searched all files via Find All";
        default: return {};
    }
}

}  // namespace

void LogData(int16_t type, int16_t document) {
    const std::tm now = od_local_time();
    const int64_t start_s = od_elapsed_ms() / 1000;
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%d\\%d\\%d %2d:%02d ", now.tm_mon + 1, now.tm_mday,
                  now.tm_year + 1900, now.tm_hour, now.tm_min);
    const std::string line = prefix + EventText(type, document) + "\r\n";

    dosfs::ExclusiveFile log;
    int64_t gone_at = -1;  // when the caller was found gone
    for (;;) {
        dosfs::OpenError err = log.Open("FOLIVOX.LOG", true);
        if (err == dosfs::OpenError::kNone) break;
        if (err != dosfs::OpenError::kInUse) return;
        const int64_t waited_until = od_elapsed_ms();
        if (waited_until / 1000 - start_s > kGiveUpSeconds) return;
        if (gone_at < 0 && !od_carrier()) gone_at = waited_until;
        if (gone_at >= 0) {
            if (waited_until - gone_at >= kAfterHangUpMs) return;
        } else {
            if (od_control.user_ansi == 1) Animate();
            od_kernel();
        }
        od_sleep(kRetryPauseMs);  // another node holds the log; a real wait, even after a hang-up
    }
    log.Append(line);
}

}  // namespace door
