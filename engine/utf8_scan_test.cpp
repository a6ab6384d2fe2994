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

// Random and hand-made documents are written to a test directory, read once by the slow reference
// functions and once by the bulk scans, and the two answers compared. Both sides must count pages
// of this same height, since a page count or stop position means nothing otherwise. The fixed
// expectations rest on it too: 45 lines hold 2 whole pages, 3000 lines hold 150. The whole suite
// runs once for each set of loops, which the fixture selects before a test and resets after it.
constexpr int kLines = 20;

// Text whose every character takes one column (what the wide pass counts
// from the bytes alone), now and then with a character of three bytes
// (dashes, quotes) or one that does not take one column.
std::string CleanText(std::mt19937& rng, int n) {
    // The order matters: the first seven entries are the one-byte and two-byte characters, and
    // CleanText picks from just those when it wants a plain string. A new entry of three bytes, or
    // one that is not one column wide, belongs after them.
    static const char* const kChars[] = {"a",
                                         "e",
                                         "x",
                                         " ",
                                         "Q",
                                         "\xC3\xA9",
                                         "\xD0\x96",
                                         "\xE2\x80\x94",
                                         "\xE2\x80\x9C",
                                         "\xE4\xB8\xAD",
                                         "\xCC\x81",
                                         "\xE2\x80\x8B"};
    std::string s;
    // Decided once for the whole string, not for each character, so that about half the strings
    // have no three-byte, wide or zero-width character at all. Deciding it per character would
    // leave hardly any long string plain.
    const bool plain = rng() % 2;
    for (int i = 0; i < n; ++i) s += kChars[plain ? rng() % 7 : rng() % std::size(kChars)];
    return s;
}

// Builds n random pieces, which is not n bytes or n columns: a piece has one to four bytes, and
// some are broken or take no column. Neither a line feed nor a Ctrl-Z is among them, so
// RandomDocument alone decides where raw lines and the document end.
std::string Text(std::mt19937& rng, int n) {
    // The first eight entries are the plain characters that the loop below favours, so keep them
    // in front. Neighbouring pieces can join into something new: the cut-off E2 80 followed by the
    // lone 82 makes one valid three-byte character, and a final CR before a line feed makes a CR
    // LF.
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
    // Lengths gather around the 78 columns of a buffer line and around twice that, 156, where an
    // error of one column changes the number of buffer lines. Zero gives blank lines, and the last
    // two give raw lines that fill many buffer lines.
    static const int kLengths[] = {0,  1,   5,   30,  60,  76,  77,   78,  79,
                                   80, 100, 156, 157, 158, 240, 1500, 3000};
    std::string doc = rng() % 4 == 0 ? "\xEF\xBB\xBF" : "";
    for (int i = 0; i < lines; ++i) {
        const int n = kLengths[rng() % std::size(kLengths)];
        // The full 1500 and 3000 are reached by clean text alone; mixed text of those lengths is
        // cut to 150 and 300 pieces.
        doc += rng() % 2 ? CleanText(rng, n) : Text(rng, n > 300 ? n / 10 : n);
        doc += rng() % 3 ? "\r\n" : "\n";
    }
    if (rng() % 3 == 0) doc += Text(rng, static_cast<int>(rng() % 90));  // no line end
    // What follows the Ctrl-Z is there to be ignored: a scan that ran past it would count a line
    // too many. The literal is in two parts because a hex escape takes in every hex digit after
    // it, and the a of "after" is one.
    if (rng() % 5 == 0)
        doc +=
            "\x1a"
            "after the end \xC3\xA9\r\n";
    return doc;
}

// What reading line by line finds: the whole pages passed and the raw offset at which the first
// page not passed begins. It is compared with the fields of the same names in SkipResult.
struct Reference {
    int64_t pages = 0;
    int64_t position = 0;
};

// Reads pages of kLines buffer lines until one cannot be passed. The position moves only once a
// page is complete, so a return from inside a page still gives that page's start, or from itself
// when no page was passed. It leaves the file's read position wherever it stopped.
Reference PassByReading(dosfs::TextFile& f, int64_t from, int64_t max_pages,
                        const SearchText* search) {
    Reference r{0, from};
    f.Seek(from);
    char line[kUtf8LineSize];
    while (r.pages < max_pages) {
        for (int i = 0; i < kLines; ++i) {
            const size_t n = ReadUtf8Line(f, line);
            // A line that reaches the end of the file does not count, even when it has text and is
            // the twentieth of its page. The page in which the document ends is therefore never
            // passed.
            if (n == 0 || f.Eof()) return r;
            // The reference asks the same Utf8LineMatches that the header offers, so comparing
            // with it tests how lines are cut and found. What ought to match is pinned down
            // separately, by the match column in FindAllMatchesTheTermsFormWhereverItComesFrom.
            if (search && Utf8LineMatches(*search, std::string_view(line, n))) return r;
        }
        ++r.pages;
        r.position = f.Tell();
    }
    return r;
}

// Goes on until a read gives nothing and does not ask for Eof, unlike PassByReading, so a last
// line without a line end is still tested against the search.
bool AnyByReading(dosfs::TextFile& f, int64_t from, const SearchText& search) {
    f.Seek(from);
    char line[kUtf8LineSize];
    while (const size_t n = ReadUtf8Line(f, line))
        if (Utf8LineMatches(search, std::string_view(line, n))) return true;
    return false;
}

// Lists the raw offsets at which buffer lines start. One long raw line gives several, so scans can
// also start in the middle of it. The list begins with 0 and so is never empty, which the random
// pick by remainder relies on. The offset at the end of the file is left out.
std::vector<int64_t> LinePositions(dosfs::TextFile& f) {
    std::vector<int64_t> at{0};
    f.Seek(0);
    char line[kUtf8LineSize];
    while (ReadUtf8Line(f, line) > 0 && !f.Eof()) at.push_back(f.Tell());
    return at;
}

// On every copy of the loops (those this processor lacks run the next
// narrower).
class Utf8BulkScan : public ::testing::TestWithParam<ScanLoopSet> {
  protected:
    void SetUp() override { UseUtf8ScanLoops(GetParam()); }
    // The choice of loops outlasts the test, so it is set back to the widest set, which falls back
    // to a narrower one where the processor lacks it.
    void TearDown() override { UseUtf8ScanLoops(ScanLoopSet::kAvx512); }
};

TEST_P(Utf8BulkScan, PassesAndFindsWhatReadingDoes) {
    // The fixed seed gives each set of loops the same documents, and the round number in a failure
    // message is enough to find the document again.
    std::mt19937 rng(23);
    TestDir dir;
    // The terms are in code page 437, where 82 is é and 90 is É. They cover alternatives with |,
    // terms that must both be there with &, and the plain quote and hyphen that curly quotes and
    // long dashes turn into.
    const SearchText searches[] = {SearchText("caf\x82"),      SearchText("\x82|zz"),
                                   SearchText("ab&x"),         SearchText("\"-"),
                                   SearchText("??"),           SearchText("tax"),
                                   SearchText("a \x90|e\x82"), SearchText("zq&xx"),
                                   SearchText("QAX"),          SearchText("-\"")};
    for (int round = 0; round < 40; ++round) {
        // Some past a block, so that characters and lines are cut by it.
        const int lines = round % 8 == 7 ? 4000 : 30 + static_cast<int>(rng() % 300);
        dir.Write("doc.txt", RandomDocument(rng, lines));
        dosfs::TextFile f;
        ASSERT_TRUE(f.Open(dir / "doc.txt"));
        const std::vector<int64_t> starts = LinePositions(f);
        // Blocks of the door's size, and small ones that cut lines often.
        ScanCache cache(round % 2 ? 128 * 1024 : 61 + rng() % 500);
        // The four starts share one cache, so what an earlier scan left in it must not change a
        // later answer from another offset.
        for (int k = 0; k < 4; ++k) {
            // The first start is always 0, because the checks after a separately read head,
            // further down, are made for that offset alone. The others are taken from real buffer
            // line starts.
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
            const bool any = AnyByReading(f, from, search);
            ASSERT_EQ(AnyUtf8LineMatches(f, cache, from, search, nullptr), any)
                << "round " << round << " " << search.text();
            if (from != 0) continue;
            // After the head of the first block was read on its own (as
            // Find All tells the encoding), only the rest of it is read.
            for (size_t head : {size_t{1}, cache.block() / 2 + 1, cache.block()}) {
                // Without this the block would still be held from the scans above, and reading the
                // head would not be the first read of it.
                cache.Forget();
                DocumentHead(f, cache, head);
                ASSERT_EQ(AnyUtf8LineMatches(f, cache, 0, search, nullptr), any)
                    << "round " << round << " head " << head;
                // The scan just made has read on past the head, so the cache is emptied and the
                // head read again to give the page scan the same starting state.
                cache.Forget();
                DocumentHead(f, cache, head);
                // The result is held against the reference made above for this search, which
                // applies here because from is 0.
                const SkipResult again =
                    SkipUtf8Pages(f, cache, 0, kLines, kNoPageLimit, &search, nullptr);
                ASSERT_EQ(again.pages, want.pages) << "round " << round << " head " << head;
                ASSERT_EQ(again.position, want.position) << "round " << round << " head " << head;
            }
        }
    }
}

TEST_P(Utf8BulkScan, FindsTheDocumentsEndAndReportsProgress) {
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
    // Two pages take 40 of the 45 lines. The third page has only 5 before the Ctrl-Z, so it is not
    // passed.
    EXPECT_EQ(r.pages, 2);
    // The callback adds up what it is told, so this holds only if each call reports the pages
    // passed since the one before, not a running total.
    EXPECT_EQ(told, 2);
    // The stream ends at the Ctrl-Z, not at the end of the file: 45 lines of 9 bytes each put it
    // at offset 405, with "gone" after it.
    EXPECT_EQ(r.stream_end, static_cast<int64_t>(doc.find('\x1a')));
}

// The door turns its spinner once a block: a document that ends on a block's
// end must not count the empty read after it as one more.
TEST_P(Utf8BulkScan, CallsBackOnceForEachBlockThatHeldBytes) {
    constexpr size_t kBlock = 4096;
    TestDir dir;
    // 32 bytes, so that every block ends on a line's end.
    const std::string line = "\xD0\x96 a plain line of prose text..\n";
    ASSERT_EQ(line.size(), 32u);
    // The sizes lie just under, on and just over a block's end. With 32 bytes a line, a block
    // holds exactly 128 lines.
    for (const size_t size : {kBlock - 32, kBlock, 2 * kBlock, 2 * kBlock + 32, 3 * kBlock}) {
        std::string doc;
        while (doc.size() < size) doc += line;
        dir.Write("doc.txt", doc);
        dosfs::TextFile f;
        ASSERT_TRUE(f.Open(dir / "doc.txt"));
        // Rounds up to whole blocks: 4064 and 4096 bytes make 1, 8192 make 2, and 8224 and 12288
        // both make 3.
        const int64_t want = static_cast<int64_t>((size + kBlock - 1) / kBlock);
        // Neither term is in the text, so the whole document is scanned. The letters of "tenets"
        // all occur in the line, while most of "zqxjv" do not, and the count of blocks must not
        // depend on that.
        for (const char* term : {"zqxjv", "tenets"}) {
            // A new cache for each term, so that the second scan has to read the blocks for itself
            // and its callbacks can be counted afresh.
            ScanCache cache(kBlock);
            const SearchText search(term);
            int64_t blocks = 0;
            EXPECT_FALSE(AnyUtf8LineMatches(f, cache, 0, search, [&blocks] { ++blocks; }));
            EXPECT_EQ(blocks, want) << size << " bytes, " << term;
        }
    }
}

// A line that needs more than a block of raw bytes: a long run of carriage
// returns inside it.
TEST_P(Utf8BulkScan, ALineLongerThanABlockIsCutAsReadingCutsIt) {
    TestDir dir;
    // Carriage returns are left out of a line's text, so the é and the x can be close neighbours
    // in the text while 300 KiB apart in the file. The short lines added next give the scan pages
    // to pass after the long run.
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

// Where the characters a search looks for first are everywhere, the lines
// that hold the rarer ones still match: one near the end, past many blocks.
TEST_P(Utf8BulkScan, FindsAMatchPastLinesFullOfItsCommonerLetters) {
    TestDir dir;
    std::string doc;
    // Every letter of "zqxjv" but the z is in each of these lines, so a scan that looks for one of
    // the others is stopped at line after line.
    for (int i = 0; i < 3000; ++i) doc += "\xE2\x80\x9Cquoted\xE2\x80\x9D tax \xD0\x96 jv\n";
    // Each line above has 23 bytes, so this is 69000: some 67 blocks in when they are 1024 bytes,
    // but still in the first when they are 128 KiB.
    const size_t at = doc.size();
    doc += "here: ZQXJV\n";
    for (int i = 0; i < 50; ++i) doc += "quoted tax\n";
    dir.Write("doc.txt", doc);
    dosfs::TextFile f;
    ASSERT_TRUE(f.Open(dir / "doc.txt"));
    for (size_t block : {size_t{1024}, size_t{128 * 1024}}) {
        ScanCache cache(block);
        const SearchText search("zqxjv");
        EXPECT_TRUE(AnyUtf8LineMatches(f, cache, 0, search, nullptr));
        // Eight bytes into "here: ZQXJV" is the X, so only "XJV" is left of the term and nothing
        // from there on matches.
        EXPECT_FALSE(AnyUtf8LineMatches(f, cache, static_cast<int64_t>(at) + 8, search, nullptr));
        const Reference want = PassByReading(f, 0, kNoPageLimit, &search);
        const SkipResult got = SkipUtf8Pages(f, cache, 0, kLines, kNoPageLimit, &search, nullptr);
        EXPECT_EQ(got.pages, want.pages);
        EXPECT_EQ(got.position, want.position);
        // The 3000 lines before the match fill exactly 150 pages, so the match is on the first
        // line of the next page and that page must not be passed.
        EXPECT_EQ(got.pages, 150);
    }
}

// Lines whose buffer lines the wide pass may count from their bytes, and
// those it must leave to the cutting, each repeated past a few pages and
// read in blocks that cut them too.
TEST_P(Utf8BulkScan, LongLinesMakeTheBufferLinesThatReadingMakes) {
    auto times = [](const std::string& s, int n) {
        std::string r;
        for (int i = 0; i < n; ++i) r += s;
        return r;
    };
    // All three take one column, but the letters have two bytes and the dash three, so a line's
    // bytes and its columns differ by an amount that depends on the mix.
    const std::string e = "\xC3\xA9", zhe = "\xD0\x96", dash = "\xE2\x80\x94";
    // These break the rule of one column for a character: the first takes two columns, the second
    // none.
    const std::string wide = "\xE4\xB8\xAD", mark = "\xCC\x81";
    // The lengths are chosen against 78 columns. For example, 100 letters and 56 é are 156 columns
    // in 212 bytes, exactly two full lines, while 157 é are one column more than two lines hold.
    // The what text serves to name the case when it fails.
    const struct {
        const char* what;
        std::string line;
    } kCases[] = {
        {"78 two-byte characters", times(zhe, 78)},
        {"79 two-byte characters", times(e, 79)},
        {"156 and 157 characters", times("a", 100) + times(e, 56) + "\n" + times(e, 157)},
        {"1,500 and 3,000 characters", times(e, 1500) + "\n" + times("ab", 1500)},
        {"a wide character at column 78", times("a", 77) + wide + "b"},
        {"wide characters only", times(wide, 100)},
        {"a wide symbol among the punctuation", times(dash, 77) + "\xE2\x8C\x9A"},
        {"a combining mark after column 78", times(e, 78) + mark + "x"},
        {"combining marks throughout", times("e" + mark, 200)},
        {"dashes", times(dash, 90) + times("a", 70)},
        {"a character cut by the line end", times(e, 77) + "\xE2\x80"},
        {"a byte that is not UTF-8", times(e, 60) + "\xC3x" + times("y", 30)},
        {"a stray continuation byte", times(e, 60) + "\xA9" + times("y", 30)},
        {"a lone CR inside", times(e, 60) + "\r" + times("y", 30)},
        {"a four-byte character", times(e, 60) + "\xF0\x9F\x98\x80" + times(e, 30)},
        {"dashes and quotes among letters, past page ends",
         times("ab" + dash + "cd\xE2\x80\x9C", 300)},
        {"exactly 78 dashes", times(dash, 78)},
        {"a mark before column 78", times(e, 77) + mark + "x"},
        {"a soft hyphen in a line of 100", times("a", 90) + "\xC2\xAD" + times("b", 10)},
        {"a two-byte character at column 78", times("a", 77) + e + "b"},
        {"1,500 Cyrillic letters", times(zhe, 1500)},
        {"a few marks in a long line", times("abc" + mark, 60)},
        {"a zero-width space among dashes", times(dash, 80) + "\xE2\x80\x8B" + times("a", 100)},
        {"a lone CR far along", times("a", 200) + "\r" + times("b", 100)},
        {"a byte that is not UTF-8 far along", times("a", 300) + "\xC3x" + times("b", 300)},
        {"a byte that is never UTF-8 far along", times("a", 300) + "\xC0\x80" + times("b", 300)},
        {"a stray continuation byte far along", times(zhe, 300) + "\x80" + times("b", 300)},
    };
    TestDir dir;
    for (const auto& c : kCases) {
        for (const char* end : {"\n", "\r\n"}) {
            std::string doc = "\xEF\xBB\xBF";
            // Each repeat gives at least two buffer lines, so there are 90 or more, over four
            // pages, and the limit of 3 pages is reached before the document's end. A miscount in
            // the long line also moves the start of every page after it.
            for (int i = 0; i < 45; ++i) doc += c.line + end + "short\n";
            // The first 78 é fill one buffer line, and the Ctrl-Z comes after 12 more in the next.
            // The end has to be found in a continued line, not just at the start of a raw one.
            doc += times(e, 90) + "\x1a" + times(e, 90) + "\n";  // a Ctrl-Z inside a long line
            dir.Write("doc.txt", doc);
            dosfs::TextFile f;
            ASSERT_TRUE(f.Open(dir / "doc.txt"));
            // The two small sizes are odd, so in a run of two-byte characters a block's end can
            // fall between the bytes of one. At 61 bytes, a block is also shorter than a full line
            // of 78 columns.
            for (size_t block : {size_t{61}, size_t{333}, size_t{128 * 1024}}) {
                ScanCache cache(block);
                for (int64_t max_pages : {int64_t{1}, int64_t{3}, kNoPageLimit}) {
                    const Reference want = PassByReading(f, 0, max_pages, nullptr);
                    const SkipResult got =
                        SkipUtf8Pages(f, cache, 0, kLines, max_pages, nullptr, nullptr);
                    EXPECT_EQ(got.pages, want.pages) << c.what << ", block " << block;
                    EXPECT_EQ(got.position, want.position) << c.what << ", block " << block;
                }
            }
        }
    }
}

// A term of letters that fill the text finds its line as reading does
// wherever its form comes from other characters than its own bytes, and
// only the lines that could hold it are cut and tested.
TEST_P(Utf8BulkScan, FindAllMatchesTheTermsFormWhereverItComesFrom) {
    // Made of the letters of "tenets" in near misses such as "tenet nets", so single letters and
    // short pieces of the term turn up everywhere. It is well under 78 columns, so each copy is
    // one buffer line.
    const std::string filler =
        "the tenet nets sent ten tests to \xC3\xA9t\xC3\xA9 \xE2\x80\x94 "
        "\xE2\x80\x9Cnest\xE2\x80\x9D";
    const struct {
        // In code page 437 bytes, while the line is UTF-8. A letter that the code page has keeps
        // its own byte, so é does not match a plain e; one that it lacks, such as ē or È, becomes
        // its base letter and does.
        const char* search;
        // Position counts as well as spelling. After 75 x only "ten" fits before column 78, so the
        // term is split and not found; after 72 it ends exactly on column 78. After 300 y it
        // stands in columns 67 to 72 of the fourth buffer line.
        std::string line;
        // The answer written by hand. The wide t shows why it can depend on the term: it becomes a
        // t and a space, so "t enets" is found in that line and "tenets" is not.
        bool match;
    } kCases[] = {
        {"tenets", "the TeNeTs of it", true},
        {"tenets", "t\xC4\x93nets: a letter with a mark code page 437 lacks", true},
        {"tenets", "t\xC3\x88nets", true},
        {"tenets", "t\xC3\xA9nets (its own code page 437 letter)", false},
        {"t\x82nets", "t\xC3\xA9nets", true},
        {"tenets", "te\xCC\x81nets, a combining mark", true},
        {"tenets", "te\xE2\x80\x8Bnets, a zero-width space", true},
        {"tenets", "tenet\xC5\x9B", true},
        {"tenets", "tene\rts, a lone CR", true},
        {"tenets",
         "\xEF\xBD\x94"
         "enets, a wide letter",
         false},
        {"t enets",
         "\xEF\xBD\x94"
         "enets",
         true},
        {"ten-ets",
         "ten\xE2\x80\x94"
         "ets",
         true},
        {"ten\"ets",
         "ten\xE2\x80\x9C"
         "ets",
         true},
        {"tenets",
         "ten\xC3"
         "ets, a byte that is not UTF-8",
         false},
        {"tenets", std::string(75, 'x') + "tenets cut at column 78", false},
        {"tenets", std::string(72, 'x') + "tenets", true},
        {"tenets", std::string(300, 'y') + "tenets far along a long line", true},
        {"zz|tenets", "a tenets", true},
        {"zz|qq|tenets", "tenet", false},
        {"ets&ten", "ets ten", true},
        {"tenets&zz", "tenets", false},
        {"tenets",
         "ten\x1a"
         "ets",
         false},
        {"tenets",
         "the end\x1a\r\n"
         "tenets on a line past it",
         false},
    };
    TestDir dir;
    for (const auto& c : kCases) {
        std::string doc;
        for (int i = 0; i < 120; ++i) doc += filler + (i % 2 ? "\r\n" : "\n");
        doc += c.line + "\r\n";
        for (int i = 0; i < 5; ++i) doc += filler + "\n";
        dir.Write("doc.txt", doc);
        dosfs::TextFile f;
        ASSERT_TRUE(f.Open(dir / "doc.txt"));
        const SearchText search(c.search);
        // Settles first that reading gives the answer in the table, so that a failure below it
        // points at the bulk scan and not at the case.
        ASSERT_EQ(AnyByReading(f, 0, search), c.match) << c.line;
        for (size_t block : {size_t{61}, size_t{333}, size_t{128 * 1024}}) {
            ScanCache cache(block);
            // Called for its side effect: it sets the count back to zero, so that the check below
            // sees the next scan's lines alone.
            TakeUtf8LinesTested();
            EXPECT_EQ(AnyUtf8LineMatches(f, cache, 0, search, nullptr), c.match)
                << c.search << " in " << c.line << ", block " << block;
            // The filler's dashes, quotes and letters with accents may be
            // part of a term that holds such characters.
            if (std::string_view(c.search).find_first_of("-\"\x82") == std::string_view::npos) {
                // Some 120 lines of filler come before the case's own line, so a scan that cut and
                // tested each line would go far past this bound. It shows that lines unable to
                // hold the term are skipped, which the right answer alone would not.
                EXPECT_LT(TakeUtf8LinesTested(), 12) << c.search << " in " << c.line;
            }
        }
    }
}

// Gives each run a readable ending in place of a number. GoogleTest accepts only letters, digits
// and underscores here, and the names must differ from each other.
std::string LoopSetName(const ::testing::TestParamInfo<ScanLoopSet>& info) {
    switch (info.param) {
        case ScanLoopSet::kPortable:
            return "Portable";
        case ScanLoopSet::kAvx2:
            return "Avx2";
        case ScanLoopSet::kAvx512:
            return "Avx512";
    }
    // Reached only by a value outside the cases above; a new set of loops needs its own case, or
    // its runs would carry this name.
    return "Unknown";
}

// Runs every test of the fixture three times. On a processor without the wider instructions the
// Avx2 and Avx512 runs still appear under those names, though they use narrower loops.
INSTANTIATE_TEST_SUITE_P(Loops, Utf8BulkScan,
                         ::testing::Values(ScanLoopSet::kPortable, ScanLoopSet::kAvx2,
                                           ScanLoopSet::kAvx512),
                         LoopSetName);

}  // namespace
}  // namespace engine
