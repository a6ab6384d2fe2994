// FOLIVOX.LOG as the statistics screen reads it: nodes write it, and so do
// sysops with an editor. The bulk tally (widest and portable loops) must
// agree with reading the log line by line as a text stream does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/log_reader.h"
#include "fuzz/scratch.h"
#include "platform/dosfs.h"

using engine::ReadLineByLine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz::InScratch("FOLIVOX.LOG");
    fuzz::WriteFile(path, raw);
    const engine::LogTally want = ReadLineByLine(raw);
    for (int run = 0; run < 2; ++run) {
        engine::UseBaselineLogLoops(run == 1);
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
