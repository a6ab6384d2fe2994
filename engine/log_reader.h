// Reading the activity log back: its lines counted by the words the log
// writer puts in them, and the dates of its first line and of its last
// entry into the door. The log is read as a text stream would read it
// (carriage returns dropped, ending at a Ctrl-Z), in fixed blocks, so the
// cost is that of reading the file and the memory is the same for a log of
// any size.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/log_events.h"
#include "platform/dosfs.h"

namespace engine {

// What is counted, in the order the statistics screen shows them.
enum LogText : int { kEnteredDoor, kViewed, kSearchedFor, kFindAll, kDownloaded, kLogTexts };

// The words each count looks for, compared case-sensitively anywhere in a
// line: those the log writer puts in the line of each event.
inline constexpr std::string_view kLogTextWords[kLogTexts] = {
    TextOf(LogEvent::kEntered).counted, TextOf(LogEvent::kViewed).counted,
    TextOf(LogEvent::kSearched).counted, TextOf(LogEvent::kFindAll).counted,
    TextOf(LogEvent::kDownloaded).counted};

struct LogTally {
    // Lines holding each text: a line counts once per text, however often
    // the text occurs in it and however long the line is.
    int64_t counts[kLogTexts] = {};
    int64_t lines = 0;
    // Date fields: the characters of a line before its first blank (at most
    // the 149 characters a line buffer held).
    std::string first_date;       // of the first line
    std::string last_entry_date;  // of the last line holding "entered door"; else the first line's
};

// Tallies the first length bytes of the open log, reading from its start.
// per_block runs after each block read (to service the call).
LogTally TallyLog(const dosfs::ExclusiveFile& log, int64_t length,
                  const std::function<void()>& per_block = {});

// For tests: the portable inner loop even where a wider one would run.
void UseBaselineLogLoops(bool baseline);

}  // namespace engine
