// Where long reads are cut into parts, and how much finding that reads.
#include "engine/side_by_side.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace engine {
namespace {

// A file of zeros but for line ends at lfs, counting the bytes read.
struct FakeFile {
    int64_t length;
    std::vector<int64_t> lfs;
    mutable int64_t read = 0;
    int64_t ReadRaw(int64_t at, char* out, int64_t len) const {
        const int64_t n = std::max<int64_t>(0, std::min(len, length - at));
        std::memset(out, 0, static_cast<size_t>(n));
        for (int64_t lf : lfs)
            if (lf >= at && lf < at + n) out[lf - at] = '\n';
        read += n;
        return n;
    }
};

TEST(LineStarts, CutsMoveOnToJustAfterALineEnd) {
    const struct {
        const char* what;
        std::vector<int64_t> lfs;
        std::vector<int64_t> starts;
    } cases[] = {
        {"a line end at each cut", {249, 499, 749}, {0, 250, 500, 750}},
        {"line ends after the cuts", {300, 610, 990}, {0, 301, 611, 991}},
        {"no line end near two cuts", {260}, {0, 261}},
        {"none at all", {}, {0}},
    };
    for (const auto& c : cases) {
        const FakeFile f{1000, c.lfs};
        EXPECT_EQ(LineStarts(f, 0, f.length, 4), c.starts) << c.what;
    }
    // From a place other than the start, with the last part where asked.
    const FakeFile g{1000, {120, 549, 899}};
    EXPECT_EQ(LineStarts(g, 100, g.length, 3, 880), (std::vector<int64_t>{100, 550, 900}));
}

// The cuts are found before the call is next serviced: a document without
// line ends is not read through to find them.
TEST(LineStarts, ADocumentWithoutLineEndsIsNotReadThrough) {
    const FakeFile f{int64_t{1} << 30, {}};
    EXPECT_EQ(LineStarts(f, 0, f.length, 4), std::vector<int64_t>{0});
    EXPECT_LE(f.read, 3 * (kCutReach + 4096));
}

}  // namespace
}  // namespace engine
