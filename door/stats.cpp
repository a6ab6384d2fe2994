// The door statistics, counted from the activity log, and the file
// properties list of every catalogue document.
#include "door/stats.h"

#include <string>

#include "door/loader.h"
#include "door/long_read.h"
#include "door/screen.h"
#include "door/state.h"
#include "engine/log_reader.h"
#include "kit/kit.h"
#include "platform/dosfs.h"

namespace door {

using engine::kDownloaded;
using engine::kEnteredDoor;
using engine::kFindAll;
using engine::kSearchedFor;
using engine::kViewed;
using engine::LogTally;
using engine::LogText;
using engine::TallyLog;

namespace {

constexpr int64_t kGiveUpMs = 5000;  // another node writing for longer: no figures
constexpr int kRetryPauseMs = 100;

}  // namespace

// Waits for the lock, notes the length, lets the lock go and counts through the same open file.
// tally and length_out are written only on the way to kCounted; after any other result they hold
// what the caller put there.
LogState CountLog(LogTally& tally, int64_t* length_out) {
    const int64_t start = od_elapsed_ms();
    // Noted before the wait, since the spinner draws elsewhere on the screen and the cursor must
    // come back here.
    const int row = od_cursor_row();
    dosfs::ExclusiveFile log;
    for (;;) {
        const dosfs::OpenError err = log.Open("FOLIVOX.LOG", false);
        if (err == dosfs::OpenError::kNone) break;
        // A missing or unreadable log is reported at once; a log in use is the one case worth
        // trying again.
        if (err == dosfs::OpenError::kMissing) return LogState::kMissing;
        if (err != dosfs::OpenError::kInUse) return LogState::kUnreadable;
        // Checked after a failed attempt, so the log is tried at least once. With pauses of 100 ms
        // this comes to about 50 attempts.
        if (od_elapsed_ms() - start > kGiveUpMs) {
            od_set_cursor(row, 1);
            return LogState::kHeld;
        }
        if (kit::Ansi()) {
            Animate();
            od_set_cursor(row, 1);  // the figures go where they would have gone
        }
        // Keeps the call serviced during the wait, which may last seconds.
        od_kernel();
        od_sleep(kRetryPauseMs);  // writers hold it for one line only
    }
    // Must come before Unlock: once the lock is gone a writer may be partway through a line, and
    // the length could end inside it.
    const int64_t length = log.Size();
    log.Unlock();  // writers wait for no more than this moment
    if (length_out) *length_out = length;
    LongRead read(false);
    // Lines appended from here on lie beyond length and are left out, so the figures all describe
    // the same moment.
    tally = TallyLog(log, length, [&read] { read.Block(0); });
    return LogState::kCounted;
}

namespace {

// Prints nothing at all when the log is held, one red line when it is missing or unreadable, and
// the figures otherwise. An empty log is still counted and shows zeros.
void ShowFigures() {
    LogTally t;
    switch (CountLog(t)) {
        case LogState::kHeld:
            return;
        case LogState::kMissing:
            od_printf("`BRIGHT RED`There is no current log file!\n\r");
            return;
        case LogState::kUnreadable:
            od_printf("`BRIGHT RED`The log file cannot be read!\n\r");
            return;
        case LogState::kCounted:
            break;
    }
    // Widened to long long to match the %lld in the lines below.
    auto count = [&t](LogText text) { return static_cast<long long>(t.counts[text]); };
    // The dates are whatever the log holds: a hand-edited or damaged one
    // must not drive the caller's terminal.
    od_printf("`BRIGHT YELLOW`First logged entry into door`CYAN`.....`BRIGHT CYAN`%s\n\r",
              Printable(t.first_date).c_str());
    od_printf("`BRIGHT YELLOW`Last logged entry into door`CYAN`......`BRIGHT CYAN`%s\n\r\n\r",
              Printable(t.last_entry_date).c_str());
    od_printf("`BRIGHT YELLOW`Logged entries into door`CYAN`.........`BRIGHT CYAN`%lld\n\r",
              count(kEnteredDoor));
    od_printf("`BRIGHT YELLOW`Number of files viewed`CYAN`...........`BRIGHT CYAN`%lld\n\r",
              count(kViewed));
    od_printf("`BRIGHT YELLOW`Searches performed`CYAN`...............`BRIGHT CYAN`%lld\n\r",
              count(kSearchedFor));
    od_printf("`BRIGHT YELLOW`Find All searches performed`CYAN`......`BRIGHT CYAN`%lld\n\r",
              count(kFindAll));
    od_printf("`BRIGHT YELLOW`Files downloaded`CYAN`.................`BRIGHT CYAN`%lld\n\r",
              count(kDownloaded));
}

void FileProperties() {
    CatalogueState& cat = S.cat;
    WipeScreen();
    od_printf(
        "`BRIGHT YELLOW BLUE`                             *** File Properties ***                  "
        "         \n\r");
    od_printf(
        "`CYAN`    File Description               \xB3"
        "Cat. #\xB3Security\xB3 File Date  \xB3    File Size\n\r");
    // Counts the rows used. The first screen starts at 2 for title and headings, so document 18
    // brings it to 20 and the pause; later screens have a title only, start at 1 and hold 19
    // documents.
    int lines = 2;
    for (int n = 1; n <= cat.SavedDocumentCount; ++n) {
        const DocumentEntry& e = cat.d[n];
        // Leaves its findings in cat.filesize and cat.filedate, so it has to run before they are
        // read for this row.
        Filestats(n);
        // Security is shown as a signed 16-bit number: 40000 appears as -25536.
        const int security = static_cast<int16_t>(e.security);
        // Size 0 stands for a missing file, and an empty file gets the same row.
        if (cat.filesize != 0) {
            od_printf(
                "`BRIGHT RED`%3.1d`RED`)`BRIGHT YELLOW`%-30.30s \xB3  %2.1d  \xB3  %4.1d  \xB3  "
                "%8.8s  \xB3%s \n\r",
                n, e.name.c_str(), e.category, security, cat.filedate.c_str(),
                SizeText(cat.filesize, 11).c_str());
        } else {
            od_printf(
                "`BRIGHT RED`%3.1d`RED`)`BRIGHT YELLOW`%-30.30s \xB3  %2.1d  \xB3  %4.1d  \xB3  "
                "`BRIGHT RED`File not "
                "found!\n\r",
                n, e.name.c_str(), e.category, security);
        }
        // Tested after the row is printed, so a last document that fills the screen still pauses,
        // and the return prompt then stands under a title alone.
        if (++lines > 19) {
            od_printf("\n\r`bright cyan`Hit any key to continue...");
            od_get_key(true);
            WipeScreen();
            od_printf(
                "`BRIGHT YELLOW BLUE`                           *** File Properties ***            "
                "                 \n\r");
            lines = 1;
        }
    }
    od_printf("\n\r`bright cyan`Hit any key to return to menu...");
    od_get_key(true);
}

}  // namespace

void Doorstats() {
    WipeScreen();
    od_printf(
        "`BRIGHT YELLOW BLUE`                      *** Quillorvane Text Door Stats ***             "
        "         \n\r");
    od_printf("`BRIGHT YELLOW`Logging is currently`CYAN`.............`BRIGHT CYAN`%s\n\r",
              S.session.logging ? "ON" : "OFF");
    // Runs whether logging is on or off: an existing log is counted either way.
    ShowFigures();
    od_printf(
        "\n\r`bright cyan`[`bright red`F`bright cyan`]ile Properties,  [`bright red`M`bright "
        "cyan`]ain category "
        "menu...");
    // The answer stays in S.sel.response after the return. M goes straight back; F shows the list
    // first.
    S.sel.response = static_cast<unsigned char>(od_get_answer("FM"));
    if (S.sel.response == 'F') FileProperties();
}

}  // namespace door
