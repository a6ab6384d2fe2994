// Drop files as hosts write them, and worse: the first byte picks the file
// name (and so the format the name suggests), the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/scratch.h"
#include "kit/dropfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kNames[] = {"DOOR32.SYS", "DOOR.SYS", "DORINFO1.DEF", "dorinfo3.def",
                                         "door.sys"};
    if (size == 0) return 0;
    const std::string dir = fuzz::InScratch("node");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    const std::string name = kNames[data[0] % std::size(kNames)];
    fuzz::WriteFile(dir + "/" + name,
                    std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    for (const std::string& location : {dir, dir + "/" + name}) {
        const kit::DropResult r = kit::ReadDropFile(location);
        if (!r.ok) {
            FUZZ_CHECK(!r.error.empty());
            continue;
        }
        FUZZ_CHECK(r.info.seconds_left >= 0 && r.info.seconds_left <= 24 * 60 * 60);
        FUZZ_CHECK(r.info.baud >= 0);
        FUZZ_CHECK(r.info.port >= -1);
    }
    return 0;
}
