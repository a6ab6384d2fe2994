// The bulk scans of UTF-8 documents must agree with reading them buffer line
// by buffer line, on documents that mix every awkward shape: characters cut
// by a block's end, wide characters at column 78, combining marks, bytes
// that are not UTF-8, a byte-order mark, CR LF, lone CR, Ctrl-Z.
#include "engine/utf8_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/utf8_text.h"
#include "platform/test_dir.h"

namespace engine {
namespace {

constexpr int kLines = 20;

std::string Text(std::mt19937& rng, int n) {
    static const char* const kChars[] = {"a",
                                         "b",
                                         "e",
                                         "x",
                                         " ",
                                         "T",
                                         "A",
                                         "X",
                                         "\xC3\xA9",
                                         "\xC3\x89",  // é É
                                         "\xD0\x96",
                                         "\xE4\xB8\xAD",
                                         "\xCC\x81",
                                         "\xE2\x80\x94",
                                         "\xE2\x80\x9C",
                                         "\x82",
                                         "\xF0\x9F\x98\x80",
                                         "\xE2\x80",
                                         "\r",
                                         "\t",
                                         "\xEF\xBB\xBF",
                                         "\xEF\xBC\xA1"};
    std::string s;
    for (int i = 0; i < n; ++i) {
        // Mostly plain letters, as text is.
        const size_t k = rng() % 3 ? rng() % 8 : rng() % std::size(kChars);
        s += kChars[k];
    }
    return s;
}

std::string RandomDocument(std::mt19937& rng, int lines) {
    static const int kLengths[] = {0, 1, 5, 30, 60, 76, 77, 78, 79, 80, 100, 156, 157, 240};
    std::string doc = rng() % 4 == 0 ? "\xEF\xBB\xBF" : "";
    for (int i = 0; i < lines; ++i) {
        doc += Text(rng, kLengths[rng() % std::size(kLengths)]);
        doc += rng() % 3 ? "\r\n" : "\n";
    }
    if (rng() % 3 == 0) doc += Text(rng, static_cast<int>(rng() % 90));  // no line end
    if (rng() % 5 == 0)
        doc +=
            "\x1a"
            "after the end \xC3\xA9\r\n";
    return doc;
}

struct Reference {
    int64_t pages = 0;
    int64_t position = 0;
};

Reference PassByReading(dosfs::TextFile& f, int64_t from, int64_t max_pages,
                        const SearchText* search) {
    Reference r{0, from};
    f.Seek(from);
    char line[kUtf8LineSize];
    while (r.pages < max_pages) {
        for (int i = 0; i < kLines; ++i) {
            const size_t n = ReadUtf8Line(f, line);
            if (n == 0 || f.Eof()) return r;
            if (search && Utf8LineMatches(*search, std::string_view(line, n))) return r;
        }
        ++r.pages;
        r.position = f.Tell();
    }
    return r;
}

bool AnyByReading(dosfs::TextFile& f, int64_t from, const SearchText& search) {
    f.Seek(from);
    char line[kUtf8LineSize];
    while (const size_t n = ReadUtf8Line(f, line))
        if (Utf8LineMatches(search, std::string_view(line, n))) return true;
    return false;
}

std::vector<int64_t> LinePositions(dosfs::TextFile& f) {
    std::vector<int64_t> at{0};
    f.Seek(0);
    char line[kUtf8LineSize];
    while (ReadUtf8Line(f, line) > 0 && !f.Eof()) at.push_back(f.Tell());
    return at;
}

TEST(Utf8BulkScan, PassesAndFindsWhatReadingDoes) {
    std::mt19937 rng(23);
    TestDir dir;
    const SearchText searches[] = {SearchText("caf\x82"),      SearchText("\x82|zz"),
                                   SearchText("ab&x"),         SearchText("\"-"),
                                   SearchText("??"),           SearchText("tax"),
                                   SearchText("a \x90|e\x82"), SearchText("zq&xx")};
    for (int round = 0; round < 40; ++round) {
        // Some past a block, so that characters and lines are cut by it.
        const int lines = round % 8 == 7 ? 4000 : 30 + static_cast<int>(rng() % 300);
        dir.Write("doc.txt", RandomDocument(rng, lines));
        dosfs::TextFile f;
        ASSERT_TRUE(f.Open(dir / "doc.txt"));
        const std::vector<int64_t> starts = LinePositions(f);
        // Blocks of the door's size, and small ones that cut lines often.
        ScanCache cache(round % 2 ? 128 * 1024 : 61 + rng() % 500);
        for (int k = 0; k < 4; ++k) {
            const int64_t from = k == 0 ? 0 : starts[rng() % starts.size()];
            for (int64_t max_pages : {int64_t{1}, int64_t{3}, kNoPageLimit}) {
                const Reference want = PassByReading(f, from, max_pages, nullptr);
                const SkipResult got =
                    SkipUtf8Pages(f, cache, from, kLines, max_pages, nullptr, nullptr);
                ASSERT_EQ(got.pages, want.pages) << "round " << round << " from " << from;
                ASSERT_EQ(got.position, want.position) << "round " << round << " from " << from;
            }
            const SearchText& search = searches[rng() % std::size(searches)];
            const Reference want = PassByReading(f, from, kNoPageLimit, &search);
            const SkipResult got =
                SkipUtf8Pages(f, cache, from, kLines, kNoPageLimit, &search, nullptr);
            ASSERT_EQ(got.pages, want.pages) << "round " << round << " " << search.text();
            ASSERT_EQ(got.position, want.position) << "round " << round;
            ASSERT_EQ(AnyUtf8LineMatches(f, cache, from, search, nullptr),
                      AnyByReading(f, from, search))
                << "round " << round << " " << search.text();
        }
    }
}

TEST(Utf8BulkScan, FindsTheDocumentsEndAndReportsProgress) {
    TestDir dir;
    std::string doc;
    for (int i = 0; i < 45; ++i) doc += "\xD0\x96 line\r\n";
    doc +=
        "\x1a"
        "gone\n";
    dir.Write("doc.txt", doc);
    dosfs::TextFile f;
    ASSERT_TRUE(f.Open(dir / "doc.txt"));
    ScanCache cache;
    int64_t told = 0;
    const SkipResult r = SkipUtf8Pages(f, cache, 0, kLines, kNoPageLimit, nullptr,
                                       [&told](int64_t pages) { told += pages; });
    EXPECT_EQ(r.pages, 2);
    EXPECT_EQ(told, 2);
    EXPECT_EQ(r.stream_end, static_cast<int64_t>(doc.find('\x1a')));
}

// A line that needs more than a block of raw bytes: a long run of carriage
// returns inside it.
TEST(Utf8BulkScan, ALineLongerThanABlockIsCutAsReadingCutsIt) {
    TestDir dir;
    std::string doc = "\xC3\xA9" + std::string(300 * 1024, '\r') + "x\n";
    for (int i = 0; i < 30; ++i) doc += "line\n";
    dir.Write("doc.txt", doc);
    dosfs::TextFile f;
    ASSERT_TRUE(f.Open(dir / "doc.txt"));
    ScanCache cache;
    const Reference want = PassByReading(f, 0, kNoPageLimit, nullptr);
    const SkipResult got = SkipUtf8Pages(f, cache, 0, kLines, kNoPageLimit, nullptr, nullptr);
    EXPECT_EQ(got.pages, want.pages);
    EXPECT_EQ(got.position, want.position);
}

}  // namespace
}  // namespace engine
