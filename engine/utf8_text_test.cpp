// UTF-8 documents: which documents read so, how their lines are cut into
// buffer lines by columns, and what each kind of caller is sent.
#include "engine/utf8_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/test_dir.h"

namespace engine {
namespace {

TEST(Utf8Sniff, TellsUtf8FromCodePage437) {
    const std::string long_ascii(kSniffBytes - 3, 'a');
    struct Case {
        std::string head;
        DocumentEncoding want;
    };
    const Case cases[] = {
        {"plain ASCII\r\n", DocumentEncoding::kCp437},
        {"", DocumentEncoding::kCp437},
        {"\xEF\xBB\xBFplain after a mark", DocumentEncoding::kUtf8},
        {"Caf\xC3\xA9 na\xC3\xAFve\n", DocumentEncoding::kUtf8},
        {"\xC9\xCD\xCD\xBB box of code page 437\n", DocumentEncoding::kCp437},
        {"caf\xC3\xA9 then \x82 a code page 437 byte", DocumentEncoding::kCp437},
        {"\xC0\xAF overlong", DocumentEncoding::kCp437},
        {"\xED\xA0\x80 surrogate", DocumentEncoding::kCp437},
        {"caf\xC3\xA9 cut at the end \xE2\x80", DocumentEncoding::kCp437},
        // Cut by the 64 KiB that are looked at, not by the document's end.
        {"\xC3\xA9" + long_ascii + "\xE2\x80", DocumentEncoding::kUtf8},
        // What follows a Ctrl-Z is no part of the document.
        {"caf\xC3\xA9\x1a\x82\x82", DocumentEncoding::kUtf8},
        {"plain\x1a\xC3\xA9", DocumentEncoding::kCp437},
    };
    // 64 bytes at a time where the processor can, and 16.
    for (bool wide : {true, false}) {
        UseWideSniff(wide);
        for (const Case& c : cases)
            EXPECT_EQ(SniffEncoding(c.head), c.want) << c.head.substr(0, 40) << ", wide " << wide;
        // Only the first 64 KiB decide.
        EXPECT_EQ(SniffEncoding("\xC3\xA9" + std::string(kSniffBytes, 'a') + "\x82"),
                  DocumentEncoding::kUtf8);
    }
    UseWideSniff(true);
}

// The rule itself, a character at a time, for the fast check to agree with.
DocumentEncoding SniffByDecoding(std::string_view head) {
    if (head.substr(0, 3) == "\xEF\xBB\xBF") return DocumentEncoding::kUtf8;
    if (head.size() > kSniffBytes) head = head.substr(0, kSniffBytes);
    const bool cut_ok = head.size() == kSniffBytes;
    head = head.substr(0, head.find('\x1a'));
    const auto* p = reinterpret_cast<const unsigned char*>(head.data());
    bool multi = false;
    for (size_t i = 0; i < head.size();) {
        const Utf8Char c = DecodeUtf8(p + i, head.size() - i, !cut_ok);
        if (c.len == 0) break;
        if (c.invalid) return DocumentEncoding::kCp437;
        multi = multi || c.len > 1;
        i += c.len;
    }
    return multi ? DocumentEncoding::kUtf8 : DocumentEncoding::kCp437;
}

// Long starts of every kind, the sequences that allow fewer second bytes
// and the wrong ones among them, at every place in 16 and 64 bytes and cut
// by the 64 KiB looked at.
TEST(Utf8Sniff, TellsLongStartsAsTheRuleDoes) {
    static const char* const kPieces[] = {"a",
                                          "text ",
                                          "\xC3\xA9",
                                          "\xD0\x96",
                                          "\xE2\x80\x94",
                                          "\xE4\xB8\xAD",
                                          "\xF0\x9F\x98\x80",
                                          "\xE0\xA4\x85",
                                          "\xED\x9F\xBF",
                                          "\xF4\x8F\xBF\xBF",
                                          "\xF3\xA0\x80\x81",
                                          "\xEF\xBB\xBF",
                                          "\r\n",
                                          "\t"};
    static const char* const kWrong[] = {
        "\x82", "\xC0\xAF", "\xE0\x80\x80", "\xED\xA0\x80", "\xF0\x80\x80\x80", "\xF4\x90\x80\x80",
        "\xF5", "\xC3",     "\xE2\x80",     "\x1a\x82",     "\xF2\x80\x80"};
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        std::string head;
        const size_t size = round % 3 == 0 ? kSniffBytes + 8 : rng() % (kSniffBytes + 100);
        const bool plain = rng() % 2;
        while (head.size() < size) head += kPieces[plain ? rng() % 2 : rng() % std::size(kPieces)];
        if (rng() % 2) head.insert(rng() % head.size(), kWrong[rng() % std::size(kWrong)]);
        if (round % 5 == 0) head.resize(kSniffBytes - rng() % 3);  // a character cut at 64 KiB
        const DocumentEncoding want = SniffByDecoding(head);
        for (bool wide : {true, false}) {
            UseWideSniff(wide);
            EXPECT_EQ(SniffEncoding(head), want) << "round " << round << ", wide " << wide;
        }
        UseWideSniff(true);
    }
}

// The buffer lines that reading a whole document gives, each as its text.
std::vector<std::string> Pieces(const std::string& doc) {
    TestDir dir;
    dir.Write("doc.txt", doc);
    dosfs::TextFile f;
    EXPECT_TRUE(f.Open(dir / "doc.txt"));
    std::vector<std::string> out;
    char line[kUtf8LineSize];
    while (const size_t n = ReadUtf8Line(f, line)) {
        out.emplace_back(line, n);
        if (out.size() > 1000) break;
    }
    EXPECT_TRUE(f.Eof());
    return out;
}

std::string Rep(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

TEST(Utf8Cutting, CutsByColumnsNeverInsideACharacter) {
    const std::string e = "\xC3\xA9";         // é, one column
    const std::string wide = "\xE4\xB8\xAD";  // 中, two columns
    const std::string acute = "\xCC\x81";     // a combining mark, none
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* what;
        std::string doc;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"78 columns and the line end: one line", Rep(e, 78) + "\n", {Rep(e, 78) + "\n"}},
        {"79 columns: 78, then one", Rep(e, 79) + "\n", {Rep(e, 78), e + "\n"}},
        {"156 columns: two lines, no empty one",
         Rep(e, 156) + "\r\n",
         {Rep(e, 78), Rep(e, 78) + "\n"}},
        {"a wide character that would pass column 78 starts the next line",
         Rep("a", 77) + wide + "b\n",
         {Rep("a", 77), wide + "b\n"}},
        {"a wide character ending at column 78 stays",
         Rep("a", 76) + wide + "\n",
         {Rep("a", 76) + wide + "\n"}},
        {"combining marks stay with the character before them, past column 78",
         Rep("a", 78) + acute + acute + "\n",
         {Rep("a", 78) + acute + acute + "\n"}},
        {"the byte-order mark takes no column",
         bom + Rep("a", 78) + "\n",
         {bom + Rep("a", 78) + "\n"}},
        {"a byte that is not UTF-8 is one column",
         Rep("a", 77) + "\x82\x82" + "\n",
         {Rep("a", 77) + "\x82", "\x82\n"}},
        {"a cut sequence is bytes of their own",
         "\xE2\x80"
         "a\n",
         {"\xE2\x80"
          "a\n"}},
        {"carriage returns dropped, inside a character too",
         "caf\xC3\r\xA9\r\r\nx\r",
         {"caf\xC3\xA9\n", "x"}},
        {"lone CR is no line end", "a\rb\n", {"ab\n"}},
        {"Ctrl-Z ends the document", e + "\n" + e + "\x1a" + "after\n", {e + "\n", e}},
        {"the last line without a line end", "\xD0\x96\xD0\xB8", {"\xD0\x96\xD0\xB8"}},
        {"80 columns of ASCII: 78 then 2", Rep("x", 80) + "\n", {Rep("x", 78), "xx\n"}},
        {"control bytes are one column as in code page 437",
         Rep("\t", 79) + "\n",
         {Rep("\t", 78), "\t\n"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Pieces(c.doc), c.want) << c.what;
}

TEST(Utf8Cutting, ARunOfCombiningMarksIsCutAtTheByteLimit) {
    const std::string doc = "a" + Rep("\xCC\x81", 400) + "\n";
    const std::vector<std::string> got = Pieces(doc);
    ASSERT_GE(got.size(), 2u);
    for (const std::string& p : got) EXPECT_LE(p.size(), kUtf8PieceBytes + 1);
    std::string joined;
    for (const std::string& p : got) joined += p;
    EXPECT_EQ(joined, doc);
}

TEST(Utf8Forms, EachCallerGetsTheSameColumns) {
    struct Case {
        std::string line, cp437, utf8;
    };
    const Case cases[] = {
        {"Caf\xC3\xA9 \xC3\xBC"
         "ber stra\xC3\x9F"
         "e \xC2\xBD",
         "Caf\x82 \x81"
         "ber stra\xE1"
         "e \xAB",
         "Caf\xC3\xA9 \xC3\xBC"
         "ber stra\xC3\x9F"
         "e \xC2\xBD"},
        {"\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x98s\xE2\x80\x99 a\xE2\x80\x94"
         "b \xE2\x80\x93 x\xC2\xA0y",
         "\"q\" 's' a-b - x y",
         "\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x98s\xE2\x80\x99 a\xE2\x80\x94"
         "b \xE2\x80\x93 x\xC2\xA0y"},
        {"\xE2\x95\x94\xE2\x95\x90\xE2\x96\x91\xCE\xB1\xCE\xA3", "\xC9\xCD\xB0\xE0\xE4",
         "\xE2\x95\x94\xE2\x95\x90\xE2\x96\x91\xCE\xB1\xCE\xA3"},
        {"\xC4\x81\xC5\x91\xC5\x82", "ao?", "\xC4\x81\xC5\x91\xC5\x82"},   // accents 437 lacks
        {"\xD0\x9F\xD1\x80\xD0\xB8", "???", "\xD0\x9F\xD1\x80\xD0\xB8"},   // Cyrillic
        {"\xE4\xB8\xAD\xE6\x96\x87", "????", "\xE4\xB8\xAD\xE6\x96\x87"},  // wide
        {"\xEF\xBC\xA1", "A ", "\xEF\xBC\xA1"},                            // fullwidth A
        {"e\xCC\x81!", "e!", "e\xCC\x81!"},                                // combining
        {"\xEF\xBB\xBFtext", "text", "text"},                              // the mark
        {"bad \x82 byte\n", "bad \x82 byte\n", "bad \xC3\xA9 byte\n"},
        {"\xC2\x9B"
         "c1",
         "?c1", "?c1"},                                  // a C1 control is no terminal control
        {"\xF0\x9F\x98\x80", "??", "\xF0\x9F\x98\x80"},  // emoji: wide
    };
    for (const Case& c : cases) {
        std::string cp437, utf8;
        AppendCp437Form(c.line, cp437);
        AppendUtf8Form(c.line, utf8);
        EXPECT_EQ(cp437, c.cp437) << c.line;
        EXPECT_EQ(utf8, c.utf8) << c.line;
    }
}

TEST(Utf8Forms, ColumnsOfCharacters) {
    EXPECT_EQ(Utf8Columns(U'a'), 1);
    EXPECT_EQ(Utf8Columns(U'\u00E9'), 1);
    EXPECT_EQ(Utf8Columns(U'\u4E2D'), 2);
    EXPECT_EQ(Utf8Columns(U'\uFF21'), 2);
    EXPECT_EQ(Utf8Columns(U'\u0301'), 0);
    EXPECT_EQ(Utf8Columns(U'\u200B'), 0);
    EXPECT_EQ(Utf8Columns(U'\uFEFF'), 0);
    EXPECT_EQ(Utf8Columns(U'\U00020000'), 2);
}

}  // namespace
}  // namespace engine
