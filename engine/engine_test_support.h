// For tests and fuzz targets only: the log tally worked out the plain way,
// to hold the bulk tally against.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/log_reader.h"

namespace engine {

// The words each count is for, in the screen's order, as the statistics
// promise them: written out here, so that a wrong word in the door's own
// table is caught rather than copied.
inline const std::string kPromisedWords[kLogTexts] = {"entered door", "viewed", "searched for",
                                                      "Find All", "downloaded"};

// The plain way: carriage returns dropped, the text ending at a Ctrl-Z,
// split into lines at line ends, each line tested for each text.
inline LogTally ReadLineByLine(std::string_view raw) {
    std::string text;
    for (char c : raw) {
        if (c == '\x1a') break;
        if (c != '\r') text += c;
    }
    LogTally t;
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    auto date = [](const std::string& line) {
        return line.substr(0, std::min<size_t>(line.find(' '), 149));
    };
    for (const std::string& line : lines) {
        for (int k = 0; k < kLogTexts; ++k) {
            if (line.find(kPromisedWords[k]) == std::string::npos) continue;
            ++t.counts[k];
            if (k == kEnteredDoor) t.last_entry_date = date(line);
        }
    }
    t.lines = static_cast<int64_t>(lines.size());
    if (!lines.empty()) t.first_date = date(lines[0]);
    if (t.counts[kEnteredDoor] == 0) t.last_entry_date = t.first_date;
    return t;
}

}  // namespace engine
