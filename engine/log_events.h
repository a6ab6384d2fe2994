// The activity log's vocabulary: the seven events the door records and the
// text each writes after the date and time. The log writer builds its lines
// from this table and the statistics count lines by words taken from it, so
// the two cannot drift apart. Nothing here depends on the kit or the door.
#pragma once

#include <cstdint>
#include <string_view>

namespace engine {

// The event codes (the first argument of LogData).
enum class LogEvent : int16_t {
    kEntered = 1,     // the caller entered the door
    kNotFound = 2,    // a document's file failed to open
    kDownloaded = 3,  // a document was downloaded
    kExited = 4,      // the caller left the door
    kViewed = 5,      // a document was viewed
    kSearched = 6,    // a search text was entered
    kFindAll = 7,     // a Find All search was started
};
constexpr int kLogEvents = 7;

struct LogEventText {
    LogEvent event;
    // What follows the date and time: {caller} stands for the caller's name,
    // {document} for the document's title, {search} for the search text.
    std::string_view text;
    // The words the statistics count the line by; empty when not counted.
    std::string_view counted;
};

inline constexpr LogEventText kLogEventTexts[kLogEvents] = {
    {LogEvent::kEntered, "{caller} entered door", "entered door"},
    {LogEvent::kNotFound, "Error: {document} not found", ""},
    {LogEvent::kDownloaded, "{caller} downloaded {document}", "downloaded"},
    {LogEvent::kExited, "{caller} exited door", ""},
    {LogEvent::kViewed, "{caller} viewed {document}", "viewed"},
    {LogEvent::kSearched, "{caller} searched for {search}", "searched for"},
    {LogEvent::kFindAll, "{caller} searched all files via Find All", "Find All"},
};

constexpr const LogEventText& TextOf(LogEvent event) {
    return kLogEventTexts[static_cast<int>(event) - 1];
}

constexpr bool LogEventTableIsSound() {
    for (int k = 0; k < kLogEvents; ++k) {
        const LogEventText& e = kLogEventTexts[k];
        if (static_cast<int>(e.event) != k + 1) return false;  // in code order
        if (e.text.find(e.counted) == std::string_view::npos) return false;
        for (size_t open = e.text.find('{'); open != std::string_view::npos;
             open = e.text.find('{', open + 1)) {
            const size_t close = e.text.find('}', open);
            if (close == std::string_view::npos) return false;
            const std::string_view slot = e.text.substr(open + 1, close - open - 1);
            if (slot != "caller" && slot != "document" && slot != "search") return false;
        }
    }
    return true;
}
static_assert(
    LogEventTableIsSound(),
    "every event in code order, its counted words a part of its text, its slots known ones");

}  // namespace engine
