// Find All against a scripted caller, and its answers against reading every
// document page by page.
#include "door/find_all.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "door/door_test_support.h"
#include "door/loader.h"
#include "door/state.h"
#include "engine/scan.h"
#include "engine/search.h"
#include "platform/dosfs.h"

namespace door {

using engine::FoldLetter;
using engine::SearchTerms;
using engine::SplitSearch;
using engine::TermsMatch;

namespace {

const char kFinalPrompt[] = "Operation complete!  [Q]uit to BBS, [M]enu :";
const char kPagePrompt[] = "[M]enu, [Enter] to continue... :";

std::string Lines(int count, const std::string& word = "line", const std::string& eol = "\r\n") {
    std::string s;
    for (int i = 1; i <= count; ++i) s += word + " " + std::to_string(i) + eol;
    return s;
}

// docs[k-1] is document k's content ("missing": no file). The caller types
// keys one a second, then stays on the line.
int RunFindAll(DoorFixture& door, const std::vector<std::string>& docs, const std::string& keys,
               const std::function<void()>& setup = {}) {
    door.dir().Write("FOLIVOX.CFG", SmallCatalogue(static_cast<int>(docs.size())));
    for (size_t k = 0; k < docs.size(); ++k)
        if (docs[k] != "missing") door.dir().Write("doc" + std::to_string(k + 1) + ".txt", docs[k]);
    for (char c : keys) door.line().Type(std::string(1, c), 1000);
    door.line().Type("x", 600'000);
    return door.RunScreen([&] {
        ReadConfig();
        S.session.logging = true;
        if (setup) setup();
        FindAll();
    });
}

std::string Found(int n) {
    char s[64];
    std::snprintf(s, sizeof s, "Found in %3d)Document %d", n, n);
    return s;
}

const std::string kHeading = " Searching ALL available files for ";

TEST(FindAll, OnlyTheSecondOfThreeMatches) {
    DoorFixture door;
    EXPECT_EQ(RunFindAll(door, {Lines(30), Lines(30, "tax"), Lines(5)}, "ytax\rm"), -1);
    const kit::ScreenModel& s = door.screen();
    EXPECT_EQ(s.Row(1), kHeading + "TAX");
    EXPECT_EQ(s.AttrAt(1, 2), 0x1A);
    EXPECT_EQ(s.AttrAt(1, 37), 0x1F);
    EXPECT_EQ(s.Row(2), Found(2));
    EXPECT_EQ(s.AttrAt(2, 1), 0x0A);
    EXPECT_EQ(s.AttrAt(2, 12), 0x0C);
    EXPECT_EQ(s.AttrAt(2, 14), 0x0F);
    EXPECT_EQ(s.Row(3), "");
    EXPECT_EQ(s.Row(23), kFinalPrompt);
    EXPECT_EQ(s.CursorRow(), 23);
    EXPECT_EQ(s.CursorColumn(), 45);
    EXPECT_EQ(door.Count("The search failed"), 0);
    EXPECT_EQ(door.dir().Read("FOLIVOX.LOG"),
              "3\\7\\1996  9:05 Ada Lovelace searched all files via Find All\r\n"
              "3\\7\\1996  9:05 Ada Lovelace searched for TAX\r\n");
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(S.sel.filenum[k], k);
    EXPECT_EQ(S.sel.filenum[4], kEndOfList);
    EXPECT_EQ(S.sel.filenum[kTableSize - 1], kEndOfList);
}

TEST(FindAll, ConfirmationAndSearchTextEntry) {
    DoorFixture door;
    door.line().Type("n", 1000).Type("x", 600'000);
    door.dir().Write("FOLIVOX.CFG", SmallCatalogue(2));
    door.RunScreen([] {
        ReadConfig();
        S.session.logging = true;
        FindAll();
    });
    const kit::ScreenModel& s = door.screen();
    EXPECT_EQ(s.Row(1), std::string(11, ' ') + "\xDA" + std::string(56, '\xC4') + "\xBF");
    EXPECT_EQ(s.Row(2), std::string(11, ' ') +
                            "\xB3You are about perform a search across every listed file.\xB3");
    EXPECT_EQ(s.Row(3), std::string(11, ' ') +
                            "\xB3This will take a while.  Still want to do it? [Y/N]:    \xB3");
    EXPECT_EQ(s.Row(4), std::string(11, ' ') + "\xC0" + std::string(56, '\xC4') + "\xD9");
    EXPECT_EQ(s.AttrAt(2, 13), 0x4E);
    EXPECT_EQ(s.CursorRow(), 3);
    EXPECT_EQ(s.CursorColumn(), 65);
    EXPECT_EQ(door.dir().Read("FOLIVOX.LOG"), "");  // N: nothing logged, nothing searched

    DoorFixture refused;
    EXPECT_EQ(RunFindAll(refused, {Lines(3, "tax")}, "ytax&x|y\r"), -1);
    EXPECT_EQ(refused.Count("Input text to find below... \n\r"), 1);
    EXPECT_EQ(refused.Count("You cannot mix Boolean operators & and |."), 1);
    EXPECT_EQ(refused.line().pauses, std::vector<int>{2000});
    EXPECT_EQ(refused.Count("Searching ALL"), 0);
    EXPECT_EQ(refused.dir().Read("FOLIVOX.LOG"),
              "3\\7\\1996  9:05 Ada Lovelace searched all files via Find All\r\n");
}

// The spinner turns at the foot of the screen while another node holds the
// log; the search text is still asked for under the confirmation box.
TEST(FindAll, AHeldLogLeavesTheTextEntryInPlace) {
    DoorFixture door;
    dosfs::ExclusiveFile other;
    ASSERT_EQ(other.Open(door.dir() / "FOLIVOX.LOG", true), dosfs::OpenError::kNone);
    RunFindAll(door, {Lines(3, "tax")}, "y");
    const kit::ScreenModel s = ScreenAt(door.line().output, "Input text to find below");
    EXPECT_EQ(s.Row(6).substr(0, 24), "Input text to find below");
    EXPECT_EQ(s.Row(23).size(), 75u);  // the spinner turned meanwhile
}

TEST(FindAll, NothingMatchesGivesTheFailureBox) {
    DoorFixture door;
    RunFindAll(door, {Lines(30), Lines(5)}, "yzebra\rm");
    const kit::ScreenModel& s = door.screen();
    EXPECT_EQ(s.Row(9), std::string(8, ' ') + "\xDA" + std::string(62, '\xC4') + "\xBF");
    EXPECT_EQ(s.Row(10), std::string(8, ' ') + "\xB3 The search failed to find ZEBRA" +
                             std::string(30, ' ') + "\xB3");
    EXPECT_EQ(s.Row(11), std::string(8, ' ') + "\xC0" + std::string(62, '\xC4') + "\xD9");
    EXPECT_EQ(s.Row(1), "");
    EXPECT_EQ(s.Row(23), kFinalPrompt);
    EXPECT_EQ(door.Count("Searching ALL"), 1);
}

TEST(FindAll, RefusalsAndTheEmptyText) {
    // An empty document, one above the caller's level that would match, and
    // a missing one; the empty text finds every document that opens.
    DoorFixture door;
    RunFindAll(door, {"", Lines(3, "tax"), "missing", Lines(2, "tax")}, "y\rm",
               [] { S.cat.d[2].security = 51; });
    const kit::ScreenModel& s = door.screen();
    EXPECT_EQ(s.Row(1), " Searching ALL available files for");
    EXPECT_EQ(s.Row(2), Found(1));
    EXPECT_EQ(s.Row(3), "*** Security level is too low to access Document 2 ***");
    EXPECT_EQ(s.AttrAt(3, 1), 0x0C);
    EXPECT_EQ(s.AttrAt(3, 42), 0x0F);
    EXPECT_EQ(s.Row(4), "*** Cannot access Document 3 ***");
    EXPECT_EQ(s.AttrAt(4, 1), 0x0E);
    EXPECT_EQ(s.Row(5), "Notify Sysop!");
    EXPECT_EQ(s.AttrAt(5, 1), 0x0C);
    EXPECT_EQ(s.Row(6), Found(4));
    EXPECT_EQ(s.Row(23), kFinalPrompt);

    // Levels compare as unsigned 16-bit numbers: 40000 is above 50.
    DoorFixture high;
    RunFindAll(high, {Lines(3, "tax")}, "ytax\rm", [] { S.cat.d[1].security = 40000; });
    EXPECT_EQ(high.Count("*** Security level is too low to access "), 1);
    EXPECT_EQ(high.Count("The search failed"), 1);  // not counted as found
    // At exactly the caller's level the document opens.
    DoorFixture level;
    RunFindAll(level, {Lines(3, "tax")}, "ytax\rm", [] { S.cat.d[1].security = 50; });
    EXPECT_EQ(level.screen().Row(2), Found(1));
}

TEST(FindAll, ScreensOfResults) {
    {
        SCOPED_TRACE("25 matches: 20, then 5");
        DoorFixture door;
        RunFindAll(door, std::vector<std::string>(25, Lines(3, "tax")), "ytax\r\rm");
        const kit::ScreenModel first = ScreenAt(door.line().output, "to continue... : ");
        EXPECT_EQ(first.Row(2), Found(1));
        EXPECT_EQ(first.Row(21), Found(20));
        EXPECT_EQ(first.Row(22), "");
        EXPECT_EQ(first.Row(23), kPagePrompt);
        const kit::ScreenModel& s = door.screen();
        EXPECT_EQ(s.Row(1), kHeading + "TAX");
        EXPECT_EQ(s.Row(2), Found(21));
        EXPECT_EQ(s.Row(6), Found(25));
        EXPECT_EQ(s.Row(7), "");
        EXPECT_EQ(s.Row(23), kFinalPrompt);
    }
    {
        SCOPED_TRACE("M at the page prompt");
        DoorFixture door;
        EXPECT_EQ(RunFindAll(door, std::vector<std::string>(25, Lines(3, "tax")), "ytax\rm"), -1);
        EXPECT_EQ(door.Count("Operation "), 0);
        EXPECT_EQ(door.screen().Row(23), kPagePrompt);
    }
    {
        SCOPED_TRACE("20 matches: the full screen is paged before the end");
        DoorFixture door;
        RunFindAll(door, std::vector<std::string>(20, Lines(3, "tax")), "ytax\r\rm");
        EXPECT_EQ(door.Count("to continue... : "), 1);
        EXPECT_EQ(door.screen().Row(2), "");
        EXPECT_EQ(door.screen().Row(23), kFinalPrompt);
    }
    {
        SCOPED_TRACE("a missing document starting on the last result row");
        std::vector<std::string> docs(19, Lines(3, "tax"));
        docs.push_back("missing");
        docs.push_back(Lines(3, "tax"));
        DoorFixture door;
        RunFindAll(door, docs, "ytax\r\rm");
        const kit::ScreenModel first = ScreenAt(door.line().output, "to continue... : ");
        EXPECT_EQ(first.Row(20), Found(19));
        EXPECT_EQ(first.Row(21), "*** Cannot access Document 20 ***");
        EXPECT_EQ(first.Row(22), "Notify Sysop!");
        EXPECT_EQ(first.Row(23), kPagePrompt);
        EXPECT_EQ(door.screen().Row(2), Found(21));
        EXPECT_EQ(door.Count("to continue... : "), 1);
    }
}

TEST(FindAll, QuitEndsTheCall) {
    DoorFixture door;
    EXPECT_EQ(RunFindAll(door, {Lines(3, "tax")}, "ytax\rq"), 0);
    const std::string log = door.dir().Read("FOLIVOX.LOG");
    EXPECT_NE(log.find("Ada Lovelace exited door\r\n"), std::string::npos);
    EXPECT_EQ(door.Count("Returning to BBS..."), 1);
}

TEST(FindAll, PlainCaller) {
    DoorFixture door(false);
    RunFindAll(door, {Lines(3), Lines(3, "tax"), "missing"}, "ytax\rm");
    const std::string& out = door.line().output;
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    const size_t confirm = out.find(
        "You are about perform a search across every listed file.\n\r"
        "This will take a while.  Still want to do it? [Y/N]: ");
    const size_t found = out.find("Found in   2)Document 2\n\r");
    const size_t missing = out.find("*** Cannot access Document 3 ***\n\rNotify Sysop!\n\r");
    const size_t end = out.find("Operation complete!  [Q]uit to BBS, [M]enu : ");
    EXPECT_NE(confirm, std::string::npos);
    EXPECT_NE(found, std::string::npos);
    EXPECT_NE(missing, std::string::npos);
    EXPECT_LT(confirm, found);
    EXPECT_LT(found, missing);
    EXPECT_LT(missing, end);
    EXPECT_NE(end, std::string::npos);

    DoorFixture none(false);
    RunFindAll(none, {Lines(3)}, "yzebra\rm");
    EXPECT_NE(none.line().output.find("\n\r\n\r        \xDA" + std::string(62, '\xC4') +
                                      "\xBF\n\r"
                                      "        \xB3 The search failed to find ZEBRA" +
                                      std::string(29, ' ') + " \xB3\n\r        \xC0" +
                                      std::string(62, '\xC4') + "\xD9\n\r\n\r\n\r"),
              std::string::npos);
}

TEST(FindAll, TypedControlCharactersShowAsBlanks) {
    DoorFixture door;
    RunFindAll(door, {Lines(3)},
               std::string("ya\x0c"
                           "b\rm"));
    EXPECT_EQ(door.screen().Row(10).substr(8, 31), "\xB3 The search failed to find A B");
    EXPECT_EQ(door.line().output.find("A\x0c"
                                      "B"),
              std::string::npos);
}

TEST(FindAll, LongDocumentsTurnTheSpinnerAndNoticeAHangUp) {
    std::string big;
    while (big.size() < (3u << 20)) big += "a line of plain words that never holds the term\r\n";
    {
        DoorFixture door;
        RunFindAll(door, {big}, "yzebra\rm");
        EXPECT_GE(door.Count("\x1b[23;75H"), 10);  // about a turn for each block read
        EXPECT_EQ(door.screen().Row(23), kFinalPrompt);
    }
    {
        DoorFixture door;
        door.dir().Write("FOLIVOX.CFG", SmallCatalogue(3));
        for (int k = 1; k <= 3; ++k) door.dir().Write("doc" + std::to_string(k) + ".txt", big);
        door.line().Type("y", 1000).Type("zebra\r", 1000).HangUp(0);
        EXPECT_EQ(door.RunScreen([] {
            ReadConfig();
            FindAll();
        }),
                  kExitCarrierLost);
        EXPECT_EQ(door.Count("Operation "), 0);
    }
}

// A document that is one line of 3 MiB, with a carriage return inside it
// early on: the line is read piece by piece to be tested, and that reading
// turns the spinner and notices a hang-up as a bulk read does.
TEST(FindAll, OneEnormousLineIsServicedAsItIsRead) {
    std::string line = std::string(2000, 'w') + "\rw";
    while (line.size() < (3u << 20)) line += "words without a line end ";
    {
        DoorFixture door;
        RunFindAll(door, {line}, "yzebra\rm");
        EXPECT_GE(door.Count("\x1b[23;75H"), 20);  // about a turn for each block's worth
        EXPECT_EQ(door.screen().Row(23), kFinalPrompt);
    }
    {
        DoorFixture door;
        door.dir().Write("FOLIVOX.CFG", SmallCatalogue(1));
        door.dir().Write("doc1.txt", line);
        door.line().Type("y", 1000).Type("zebra\r", 1000).HangUp(0);
        EXPECT_EQ(door.RunScreen([] {
            ReadConfig();
            FindAll();
        }),
                  kExitCarrierLost);
        EXPECT_LT(door.Count("\x1b[23;75H"), 20);  // ended inside the line
    }
}

// --- the answers of the page walk ---

// Which documents reading page by page through the text stream finds: the
// first page's buffer lines start as empty-line markers, each read takes up
// to 79 characters and ends at a NUL as a C string, and every line of a page
// is tested, read or not.
bool WalkFinds(const std::string& path, const std::string& search) {
    dosfs::TextFile f;
    if (!f.Open(path)) return false;
    const SearchTerms terms = SplitSearch(search);
    for (;;) {
        std::vector<std::string> page(20, "\n\r");
        for (std::string& line : page) {
            char piece[79];
            const size_t n = f.ReadLine(piece, sizeof piece);
            if (n == 0) break;
            line.assign(piece, n);
            line = line.substr(0, line.find('\0'));
            if (line.find('\n') == std::string::npos) line += '\n';
        }
        for (std::string line : page) {
            for (char& c : line) c = FoldLetter(c);
            if (TermsMatch(terms, line)) return true;
        }
        if (f.Eof()) return false;
    }
}

std::string RandomDocument(std::mt19937& rng) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz TAXRATE.,";
    static const int kLengths[] = {0, 1, 5, 30, 60, 77, 78, 79, 80, 100, 157, 158, 159, 240, 2000};
    const int lines = rng() % 8 == 0 ? 1500 : static_cast<int>(rng() % 200);
    std::string doc;
    for (int i = 0; i < lines; ++i) {
        std::string line;
        const int len = kLengths[rng() % std::size(kLengths)];
        for (int j = 0; j < len; ++j) line += kChars[rng() % (sizeof kChars - 1)];
        if (!line.empty() && rng() % 10 == 0) line[rng() % line.size()] = "\r\0\f"[rng() % 3];
        // Terms placed across a line end or a piece end.
        if (rng() % 15 == 0) line.insert(std::min<size_t>(line.size(), 77), "tax rate");
        doc += line;
        doc += rng() % 3 == 0 ? "\n" : "\r\n";
    }
    if (rng() % 4 == 0) doc += "ta";  // ends without a line end
    if (rng() % 6 == 0) doc.insert(rng() % (doc.size() + 1), "\x1a");
    return doc;
}

// Past the first page, where the bulk scan answers.
TEST(FindAll, LineEndsPiecesAndTheEndOfTheDocument) {
    const std::string filler = Lines(30);
    const std::string far = Lines(5000);  // past the first block
    struct Case {
        const char* what;
        std::string doc;
        bool found;
    } cases[] = {
        {"plain", filler + "the tax\r\n", true},
        {"far on", far + "the tax\r\n" + filler, true},
        {"a carriage return inside the term is dropped", filler + "the ta\rx\r\n", true},
        {"across a line end", filler + "the ta\r\nx\r\n", false},
        {"across the end of a 79-character piece", filler + std::string(77, 'a') + "tax\r\n",
         false},
        {"inside the second piece", filler + std::string(80, 'a') + "tax\r\n", true},
        {"after a Ctrl-Z",
         filler + "\x1a"
                  "tax\r\n",
         false},
        {"after a Ctrl-Z, far on", far + "\x1a\r\nthe tax\r\n", false},
        {"after a NUL in its piece", filler + "a\0tax\r\n", false},
        {"after a NUL, in the next piece",
         filler + "a" + std::string(1, '\0') + std::string(80, 'b') + "tax\n", true},
        {"the last line without a line end", filler + "tax", true},
    };
    for (const Case& c : cases) {
        DoorFixture door;
        RunFindAll(door, {c.doc}, "ytax\rm");
        EXPECT_EQ(door.screen().Row(2) == Found(1), c.found) << c.what;
        EXPECT_EQ(WalkFinds(door.dir() / "doc1.txt", "TAX"), c.found) << c.what;
    }
}

TEST(FindAll, AnswersAsThePageWalkDoes) {
    const char* kSearches[] = {"tax", "tax&rate", "rate|zebra", "ax r",  "x&&t",
                               "zq",  "tax rate", "&&",         "e&e&e", "a."};
    std::mt19937 rng(17);
    for (int round = 0; round < 12; ++round) {
        std::vector<std::string> docs;
        for (int k = 0; k < 8; ++k) docs.push_back(RandomDocument(rng));
        for (const char* search : kSearches) {
            DoorFixture door;
            RunFindAll(door, docs, std::string("y") + search + "\rm");
            std::string want, got;
            for (int k = 1; k <= 8; ++k)
                if (WalkFinds(door.dir() / ("doc" + std::to_string(k) + ".txt"),
                              S.sel.search.text()))
                    want += Found(k) + "|";
            for (int r = 2; r <= 21; ++r)
                if (door.screen().Row(r).rfind("Found in", 0) == 0)
                    got += door.screen().Row(r) + "|";
            ASSERT_EQ(got, want) << "round " << round << ", search " << search;
        }
    }
}

}  // namespace
}  // namespace door
