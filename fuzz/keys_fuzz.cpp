// The key decoder fed whatever a caller's terminal sends. The input is read
// in pairs: an even first byte feeds the second one, an odd first byte lets
// second * 4 milliseconds pass without input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/scratch.h"
#include "kit/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kit::KeyDecoder decoder;
    std::vector<int> keys;
    for (size_t i = 0; i + 1 < size; i += 2) {
        if (data[i] % 2 == 0) {
            decoder.Feed(data[i + 1], keys);
        } else {
            const int elapsed = data[i + 1] * 4;
            decoder.Timeout(elapsed, keys);
            if (elapsed >= kit::KeyDecoder::kEscapeDelayMs) FUZZ_CHECK(!decoder.Pending());
        }
    }
    // A menu gets characters 1-255 (NUL is dropped) or a named key; nothing
    // of an escape sequence ever arrives as characters.
    for (int k : keys)
        FUZZ_CHECK((k >= 1 && k <= 0xFF) || (k >= kit::kKeyUp && k <= kit::kKeyUnknown));
    decoder.Timeout(kit::KeyDecoder::kEscapeDelayMs, keys);
    FUZZ_CHECK(!decoder.Pending());
    return 0;
}
