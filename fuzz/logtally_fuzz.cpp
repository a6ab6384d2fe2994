// FOLIVOX.LOG as the statistics screen reads it: nodes write it, and so do
// sysops with an editor. The bulk tally (widest and portable loops) must
// agree with reading the log line by line as a text stream does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/log_reader.h"
#include "fuzz/scratch.h"
#include "platform/dosfs.h"

namespace {

// Written out here rather than taken from the engine, so that a wrong word in
// its table is caught rather than copied.
const char* const kWords[engine::kLogTexts] = {"entered door", "viewed", "searched for", "Find All",
                                               "downloaded"};

engine::LogTally ReadLineByLine(std::string_view raw) {
    std::string text;
    for (char c : raw) {
        if (c == '\x1a') break;
        if (c != '\r') text += c;
    }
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
    engine::LogTally t;
    for (const std::string& line : lines) {
        for (int k = 0; k < engine::kLogTexts; ++k) {
            if (line.find(kWords[k]) == std::string::npos) continue;
            ++t.counts[k];
            if (k == engine::kEnteredDoor) t.last_entry_date = date(line);
        }
    }
    t.lines = static_cast<int64_t>(lines.size());
    if (!lines.empty()) t.first_date = date(lines[0]);
    if (t.counts[engine::kEnteredDoor] == 0) t.last_entry_date = t.first_date;
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz::InScratch("FOLIVOX.LOG");
    fuzz::WriteFile(path, raw);
    const engine::LogTally want = ReadLineByLine(raw);
    for (bool baseline : {false, true}) {
        engine::UseBaselineLogLoops(baseline);
        dosfs::ExclusiveFile log;
        FUZZ_CHECK(log.Open(path, false) == dosfs::OpenError::kNone);
        const engine::LogTally got = engine::TallyLog(log, static_cast<int64_t>(size));
        for (int k = 0; k < engine::kLogTexts; ++k) FUZZ_CHECK(got.counts[k] == want.counts[k]);
        FUZZ_CHECK(got.lines == want.lines);
        FUZZ_CHECK(got.first_date == want.first_date);
        FUZZ_CHECK(got.last_entry_date == want.last_entry_date);
    }
    engine::UseBaselineLogLoops(false);
    return 0;
}
