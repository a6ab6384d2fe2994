// The kit's settings file, door.cfg, as a sysop may write it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/scratch.h"
#include "kit/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::InScratch("door.cfg");
    fuzz::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
    const kit::KitConfig c = kit::ReadKitConfig(path);
    FUZZ_CHECK(c.inactivity_seconds >= 0);
    return 0;
}
