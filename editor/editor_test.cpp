#include "editor/editor.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <vector>

#include "editor/fake_console.h"
#include "platform/dosfs.h"
#include "platform/test_dir.h"

namespace editor {
namespace {

struct Doc {
    std::string path;
    std::string description;
    int security = 0;
    int category = 1;
};

std::string Cfg(const std::vector<Doc>& docs, const std::string& head = "FOLIVOX\r\n0\r\n",
                const std::string& pagesize = "28", const std::string& word = "NO") {
    std::string text =
        head + std::to_string(docs.size()) + "\r\n" + pagesize + "\r\n" + word + "\r\n";
    for (const Doc& d : docs)
        text += d.path + "\r\n" + d.description + "\r\n" + std::to_string(d.security) + "\r\n" +
                std::to_string(d.category) + "\r\n";
    return text;
}

std::vector<Doc> Lettered(int count) {
    std::vector<Doc> docs;
    for (int k = 1; k <= count; ++k)
        docs.push_back({"doc" + std::to_string(k) + ".txt", "Title " + std::to_string(k)});
    return docs;
}

// Runs a screen; false when the script ran out first (the screen waits).
bool Returns(const std::function<void()>& screen) {
    try {
        screen();
        return true;
    } catch (const ScriptEnded&) {
        return false;
    }
}

// The exit code when the screen ends the program, -1 when it returns.
int ExitCode(const std::function<void()>& screen) {
    try {
        screen();
        return -1;
    } catch (const ProgramExit& done) {
        return done.code;
    }
}

// Row n (1-based) of a screen text.
std::string RowOf(const std::string& screen, int row) {
    size_t start = 0;
    for (int r = 1; r < row; ++r) start = screen.find('\n', start) + 1;
    return screen.substr(start, screen.find('\n', start) - start);
}

class EditorTest : public ::testing::Test {
  protected:
    void SetUp() override { e.dir = dir.path(); }

    // Starts the editor on these files, as main does before the menu.
    void Load(const std::vector<Doc>& docs, const std::string& main_cfg = "") {
        dir.Write("FOLIVOX.CFG", Cfg(docs));
        if (!main_cfg.empty()) dir.Write("MAIN.CFG", main_cfg);
        Start();
    }
    void Start() {
        ZeroRecords(e);
        ReadConfig(e);
        ExtractFilenames(e);
    }
    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        for (int k = 1; k <= e.cfg.DocumentCount; ++k) paths.push_back(e.cfg.d[k].path);
        return paths;
    }

    TestDir dir;
    FakeConsole con;
    Editor e{con};
};

// --- sorting ---

TEST_F(EditorTest, SortIgnoresColourNamesAndCaseAndMayReorderEqualTitles) {
    struct Case {
        std::vector<Doc> docs;
        std::vector<std::string> order;
    } cases[] = {
        {{{"z", "`BRIGHT RED`Zebra"}, {"a", "apple"}, {"m", "Mango"}}, {"a", "m", "z"}},
        {{{"u", "tax_b"}, {"c", "TAXA"}}, {"c", "u"}},  // '_' sorts after the capitals
        {{{"b1", "B"}, {"b2", "B"}, {"a", "A"}}, {"a", "b2", "b1"}},
        {{{"only", "One"}}, {"only"}},
    };
    for (const Case& c : cases) {
        Load(c.docs);
        Sort(e);
        EXPECT_EQ(Paths(), c.order) << c.docs[0].description;
    }
}

TEST_F(EditorTest, Sort2OrdersByCategoryThenTitle) {
    Load({{"q", "q", 0, 3}, {"z", "z", 0, 1}, {"a", "a", 0, 3}, {"b", "b", 0, 2}});
    Sort2(e);
    EXPECT_EQ(Paths(), (std::vector<std::string>{"z", "b", "a", "q"}));

    // Categories outside 1 to 20 are ordered by number only.
    Load({{"z25", "z", 0, 25}, {"b0", "b", 0, 0}, {"a25", "a", 0, 25}, {"a0", "a", 0, 0}});
    Sort2(e);
    EXPECT_EQ(Paths(), (std::vector<std::string>{"b0", "a0", "a25", "z25"}));
}

TEST_F(EditorTest, SortsFollowEditedDescriptions) {
    Load({{"x", "Apple"}, {"y", "Banana"}});
    e.cfg.d[1].description = "Zucchini";
    Sort(e);
    EXPECT_EQ(Paths(), (std::vector<std::string>{"y", "x"}));
}

// --- main menu ---

TEST_F(EditorTest, MenuRowsAndColours) {
    for (bool with_categories : {false, true}) {
        TestDir d2;
        e.dir = d2.path();
        d2.Write("FOLIVOX.CFG", Cfg(Lettered(3)));
        if (with_categories) d2.Write("MAIN.CFG", "1\r\nTax\r\n");
        Start();
        EXPECT_FALSE(Returns([&] { Menu(e); }));
        SCOPED_TRACE(with_categories);
        EXPECT_EQ(con.Row(1),
                  "          *****  Quillorvane Text Door Configuration Edit Menu *****");
        if (with_categories) {
            EXPECT_EQ(con.Row(3), "MAIN.CFG has been found.  (Configured for category usage)");
            EXPECT_EQ(con.Row(4), "");
        } else {
            EXPECT_EQ(con.Row(3), "MAIN.CFG has not been found.  (No category usage)");
            EXPECT_EQ(con.Row(4), "New entries will be added to category 1.");
        }
        EXPECT_EQ(con.Row(5), "You have configured 3 entries.");
        EXPECT_EQ(con.Row(6), "You may configure 222 more entries.");
        EXPECT_EQ(con.Row(9), "[2]  Documents per page");
        EXPECT_EQ(con.Row(16), "[9]  Sort entries by category, then alphabetically");
        EXPECT_EQ(con.Row(18), "[F1] Save changes and exit");
        EXPECT_EQ(con.Row(19), "[F2] Abort changes and exit");
        EXPECT_EQ(con.Row(21), "Choose:");
        EXPECT_EQ(con.WhereX(), 9);
        struct Colour {
            int column, row, colour;
        } colours[] = {{11, 1, 11}, {1, 3, 14}, {1, 5, 14}, {21, 5, 12}, {23, 5, 14},
                       {19, 6, 12}, {1, 9, 10}, {6, 9, 2},  {1, 16, 10}, {1, 18, 11},
                       {6, 18, 3},  {6, 19, 3}, {1, 21, 10}};
        for (const Colour& c : colours)
            EXPECT_EQ(con.ColourAt(c.column, c.row), c.colour) << c.column << "," << c.row;
    }
}

TEST(EditorCount, CorruptCountIsCorrectedSaidAndNothingIsLost) {
    const std::string entries = Cfg(Lettered(15));
    const std::string reserved = "FOLIVOX\r\n0\r\n";
    const std::string rest = entries.substr(reserved.size() + 4);  // after "15\r\n"
    for (const char* count : {"15", "40000", "99999"}) {
        SCOPED_TRACE(count);
        TestDir dir;
        FakeConsole con;
        Editor e{con};
        e.dir = dir.path();
        dir.Write("FOLIVOX.CFG", reserved + count + "\r\n" + rest);
        ZeroRecords(e);
        ReadConfig(e);
        con.Press(kScanF1);
        EXPECT_EQ(ExitCode([&] { Menu(e); }), 0);
        EXPECT_EQ(RowOf(con.shown[0], 5), "You have configured 15 entries.");
        EXPECT_EQ(
            RowOf(con.shown[0], 7),
            std::string(count) == "15"
                ? ""
                : "The entry count in FOLIVOX.CFG was wrong; corrected to the entries found.");
        EXPECT_EQ(dir.Read("FOLIVOX.CFG"), entries);
    }
}

// A save that would lose what the file holds is asked first, and "No" leaves
// the file as it was, byte for byte.
TEST(EditorSave, AsksBeforeDroppingEntriesOrWritingOverAnUnreadFile) {
    const std::string over = Cfg(Lettered(300));
    const std::string unread = "This is no catalogue at all.\r\n";
    struct Case {
        const char* name;
        std::string file;
        const char* notice;    // row 7 of the menu
        const char* question;  // row 22 after [F1]
        std::string after_yes;
    } cases[] = {
        {"300 entries", over, "FOLIVOX.CFG holds 300 entries; only 225 can be kept.",
         "Saving keeps entries 1 to 225 of FOLIVOX.CFG and drops the other 75.",
         Cfg(Lettered(225))},
        {"no entry", unread, "No entry could be read from FOLIVOX.CFG (30 bytes).",
         "No entry could be read from FOLIVOX.CFG: saving writes over its 30 bytes.",
         unread + "0\r\n0\r\n0\r\nNO\r\n"},
        {"header only", Cfg({}), "No entry could be read from FOLIVOX.CFG (23 bytes).",
         "No entry could be read from FOLIVOX.CFG: saving writes over its 23 bytes.", Cfg({})},
    };
    for (const Case& c : cases) {
        for (const char* answer : {"N", "\r", "Y"}) {
            SCOPED_TRACE(std::string(c.name) + " answered " + answer);
            TestDir dir;
            FakeConsole con;
            Editor e{con};
            e.dir = dir.path();
            dir.Write("FOLIVOX.CFG", c.file);
            ZeroRecords(e);
            ReadConfig(e);
            con.Press(kScanF1);
            con.Type(answer);
            const bool yes = *answer == 'Y';
            EXPECT_EQ(ExitCode([&] { Menu(e); }), yes ? 0 : -1);
            EXPECT_EQ(RowOf(con.shown[0], 7), c.notice);
            EXPECT_EQ(con.Row(22), c.question);
            EXPECT_EQ(con.Row(23), "Save anyway ? [Y/N]:");
            EXPECT_EQ(con.ColourAt(1, 22), 12);
            EXPECT_EQ(dir.Read("FOLIVOX.CFG"), yes ? c.after_yes : c.file);
        }
    }

    // 225 entries, or a file that is missing or empty, save without a question.
    for (const char* file : {"225", "missing", "empty"}) {
        SCOPED_TRACE(file);
        TestDir dir;
        FakeConsole con;
        Editor e{con};
        e.dir = dir.path();
        if (std::string(file) == "225") dir.Write("FOLIVOX.CFG", Cfg(Lettered(225)));
        if (std::string(file) == "empty") dir.Write("FOLIVOX.CFG", "");
        ZeroRecords(e);
        ReadConfig(e);
        con.Press(kScanF1);
        EXPECT_EQ(ExitCode([&] { Menu(e); }), 0);
        EXPECT_EQ(RowOf(con.shown[0], 7), "");
    }
}

TEST_F(EditorTest, LinesCutOnReadingAreSaidOnTheMenu) {
    dir.Write("FOLIVOX.CFG", Cfg({{std::string(90, 'p'), std::string(79, 'd')}, {"b", "B"}}));
    Start();
    EXPECT_FALSE(Returns([&] { Menu(e); }));
    EXPECT_EQ(con.Row(5), "You have configured 2 entries.");
    EXPECT_EQ(con.Row(7), "");
    EXPECT_EQ(con.Row(8), "Lines of FOLIVOX.CFG longer than 78 characters were cut to 78: 2.");
    EXPECT_EQ(con.ColourAt(1, 8), 12);
    EXPECT_EQ(Paths(), (std::vector<std::string>{std::string(78, 'p'), "b"}));
}

TEST_F(EditorTest, StartWithoutCatalogueUsesDefaultsAndF1CreatesIt) {
    Start();
    EXPECT_EQ(con.Row(1), "Config file not found.  Creating one with defaults.");
    EXPECT_EQ(con.ColourAt(1, 1), 12);
    EXPECT_EQ(con.pauses, std::vector<int>{2000});
    con.Press(kScanF1);
    EXPECT_EQ(ExitCode([&] { Menu(e); }), 0);
    EXPECT_NE(con.shown[0].find("You may configure 224 more entries."), std::string::npos);
    EXPECT_EQ(dir.Read("FOLIVOX.CFG"),
              "FOLIVOX\r\n0\r\n1\r\n28\r\nNO\r\nUnknown\r\nUnknown\r\n0\r\n1\r\n");
}

TEST_F(EditorTest, OnlyF1AndF2LeaveAndOnlyYConfirmsTheAbort) {
    struct Case {
        const char* keys;
        int function_key;  // pressed after the plain keys, 0 for none
        const char* answer;
        int menus_returned;  // menus that came back before the program ended
        bool ends;
    } cases[] = {
        {";<", 0, "", 2, false},     {"", kScanF2, "N", 1, false}, {"", kScanF2, "\r", 1, false},
        {"", kScanF2, "y", 0, true}, {"", kScanF2, "Y", 0, true},  {"", kScanF1, "", 0, true},
    };
    for (const Case& c : cases) {
        Load(Lettered(2));
        dir.Write("FOLIVOX.CFG", "untouched");
        FakeConsole fresh;
        Editor ed(fresh);
        ed.dir = dir.path();
        ed.cfg = e.cfg;
        // The marker is this test's own: the save is not to ask about it.
        ed.cfg.stamp = dosfs::StampOf(dir.path() + "/FOLIVOX.CFG");
        fresh.Type(c.keys);
        if (c.function_key) fresh.Press(c.function_key);
        fresh.Type(c.answer);
        int returned = 0, code = -1;
        try {
            for (;;) {
                Menu(ed);
                ++returned;
            }
        } catch (const ProgramExit& done) {
            code = done.code;
        } catch (const ScriptEnded&) {
        }
        EXPECT_EQ(returned, c.menus_returned) << c.keys << c.function_key << c.answer;
        EXPECT_EQ(code, c.ends ? 0 : -1) << c.keys << c.function_key << c.answer;
        bool saved = c.function_key == kScanF1;
        EXPECT_EQ(dir.Read("FOLIVOX.CFG") == "untouched", !saved);
    }
}

TEST_F(EditorTest, SaveWritesKeptLinesAndNormalisedNumbers) {
    dir.Write("FOLIVOX.CFG",
              "MYWORD\r\n007\r\n2\r\n40\r\nGSZ\r\n"
              "a.txt\r\n`RED`Alpha\r\n+12\r\n0\r\n"
              "b.txt\r\nBeta\r\n-1\r\n21\r\n");
    Start();
    con.Type(
        "2"
        "99\r");  // a page size above 28 is written as 28
    con.Press(kScanF1);
    EXPECT_EQ(ExitCode([&] {
                  Menu(e);
                  Menu(e);
              }),
              0);
    EXPECT_EQ(e.cfg.pagesize, 99);
    EXPECT_EQ(dir.Read("FOLIVOX.CFG"),
              "MYWORD\r\n7\r\n2\r\n28\r\nGSZ\r\n"
              "a.txt\r\n`RED`Alpha\r\n12\r\n0\r\n"
              "b.txt\r\nBeta\r\n-1\r\n21\r\n");
}

TEST_F(EditorTest, SaveReplacesTheCatalogueUnderTheNameItWasFound) {
    dir.Write("folivox.cfg", Cfg(Lettered(1)));
    Start();
    con.Type("4\r\r\r");
    con.Press(kScanF1);
    EXPECT_EQ(ExitCode([&] {
                  Menu(e);
                  Menu(e);
              }),
              0);
    EXPECT_EQ(dir.Read("folivox.cfg"), Cfg({Lettered(1)[0], {"Unknown", "Unknown"}}));
    EXPECT_FALSE(std::filesystem::exists(dir / "FOLIVOX.CFG"));
}

TEST_F(EditorTest, FailedSaveKeepsOldFileAndChangesAndStaysInMenu) {
    Load(Lettered(2));
    const std::string old = dir.Read("FOLIVOX.CFG");
    con.Type("4\r\r\r");  // add an entry
    con.Press(kScanF1);
    con.Type(" ");
    rlimit saved_limit;
    getrlimit(RLIMIT_FSIZE, &saved_limit);
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved_limit;
    tiny.rlim_cur = 10;  // a full disk, even for root
    setrlimit(RLIMIT_FSIZE, &tiny);
    bool returned = Returns([&] {
        Menu(e);
        Menu(e);
    });
    setrlimit(RLIMIT_FSIZE, &saved_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_TRUE(returned);
    EXPECT_EQ(con.KeysLeft(), 0u);
    EXPECT_EQ(dir.Read("FOLIVOX.CFG"), old);
    EXPECT_EQ(e.cfg.DocumentCount, 3);
    const std::string& at_wait = con.shown.back();
    EXPECT_EQ(RowOf(at_wait, 22).rfind("FOLIVOX.CFG was not saved: ", 0), 0u) << at_wait;
    EXPECT_EQ(con.ColourAt(1, 22), 12);
    EXPECT_NE(at_wait.find("your changes are still in memory.  Hit any key..."), std::string::npos);
}

// Another writer (a shell command, another copy of the editor) saved the
// file after this editor read it: F1 says so and asks; N keeps the other's
// file, Y writes over it.
TEST_F(EditorTest, F1AsksBeforeWritingOverAFileChangedSinceItWasRead) {
    for (const char* answer : {"N", "Y"}) {
        SCOPED_TRACE(answer);
        Load(Lettered(2));
        con.Type(
            "2"
            "11\r");
        Returns([&] { Menu(e); });
        const std::string theirs = Cfg(Lettered(3));
        ASSERT_EQ(dosfs::ReplaceFile(dir.path() + "/FOLIVOX.CFG", theirs), "");
        con.Press(kScanF1);
        con.Type(answer);
        const int code = ExitCode([&] {
            try {
                Menu(e);
            } catch (const ScriptEnded&) {
            }
        });
        EXPECT_EQ(RowOf(con.shown.back(), 22),
                  "FOLIVOX.CFG was changed by another program since it was read.");
        EXPECT_EQ(RowOf(con.shown.back(), 23), "Write over it, losing that change ? [Y/N]:");
        if (answer[0] == 'N') {
            EXPECT_EQ(code, -1);
            EXPECT_EQ(dir.Read("FOLIVOX.CFG"), theirs);
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(dir.Read("FOLIVOX.CFG"), Cfg(Lettered(2), "FOLIVOX\r\n0\r\n", "11"));
        }
    }
}

// An unchanged file is saved without a question, and a save waits for the
// writers' lock rather than writing while another writer holds it.
TEST_F(EditorTest, F1SavesUnderTheWritersLock) {
    Load(Lettered(2));
    con.Press(kScanF1);
    con.Type(" ");
    {
        dosfs::WriteLock other;
        ASSERT_EQ(other.Take(dir.path() + "/FOLIVOX.CFG", 1), "");
        e.lock_wait_seconds = 0;  // no real wait in a test
        EXPECT_TRUE(Returns([&] { Menu(e); }));
        EXPECT_NE(RowOf(con.shown.back(), 22).find("was not saved: another program is writing it"),
                  std::string::npos)
            << con.shown.back();
    }
    con.Press(kScanF1);
    EXPECT_EQ(ExitCode([&] { Menu(e); }), 0);
}

// --- page size and driver ---

TEST_F(EditorTest, EditPageSizeTakesAnyNumberAndEnterKeeps) {
    struct Case {
        const char* keys;
        int pagesize;
    } cases[] = {{"12\r", 12}, {"abc\r", 0}, {"\r", 20}, {"40\r", 40}};
    for (const Case& c : cases) {
        e.cfg.pagesize = 20;
        con.Type(c.keys);
        Edit_Page_Size(e);
        EXPECT_EQ(e.cfg.pagesize, c.pagesize) << c.keys;
    }
    const std::string& asked = con.shown[con.shown.size() - 3];  // before "40" was typed
    EXPECT_EQ(RowOf(asked, 1), "Documents Displayed in Menu per Page");
    EXPECT_EQ(RowOf(asked, 3), "Current Page Size:  20");
    EXPECT_EQ(RowOf(asked, 4), "Enter new size:");
}

TEST_F(EditorTest, AllowDownloadAcceptsOneToFourOnly) {
    struct Case {
        const char* keys;
        int dsztype;
        std::vector<int> pauses;
    } cases[] = {
        {"0\r\r", 3, {1500}}, {"5\r2\r", 2, {1500}}, {"\r", 3, {}},
        {"4\r", 4, {}},       {"1\r", 1, {}},        {"x\r-2\r\r", 3, {1500, 1500}},
    };
    for (const Case& c : cases) {
        FakeConsole fresh;
        Editor ed(fresh);
        ed.cfg.dsztype = 3;
        fresh.Type(c.keys);
        allowdownload(ed);
        EXPECT_EQ(ed.cfg.dsztype, c.dsztype) << c.keys;
        EXPECT_EQ(fresh.pauses, c.pauses) << c.keys;
        const std::string& first = fresh.shown[0];
        EXPECT_EQ(RowOf(first, 3), "Download capability is currently ENABLED.");
        EXPECT_EQ(RowOf(first, 4), "GSZ is selected.");
        EXPECT_EQ(RowOf(first, 6), "[1] Disable Downloads");
        EXPECT_EQ(RowOf(first, 9), "[4] FDSZ (Fossil version of DSZ)");
        EXPECT_EQ(RowOf(first, 11), "Enter choice:");
        if (!c.pauses.empty()) {
            EXPECT_NE(fresh.at_pause[0].find("You must enter a number from 1 to 4."),
                      std::string::npos);
        }
    }
}

// --- adding ---

TEST_F(EditorTest, AddEntryWithEnterEverywhere) {
    for (bool with_categories : {false, true}) {
        SCOPED_TRACE(with_categories);
        TestDir d2;
        e.dir = d2.path();
        d2.Write("FOLIVOX.CFG", Cfg({{"a.txt", "`RED`Alpha", 5, 1}}));
        if (with_categories) d2.Write("MAIN.CFG", "2\r\nTax\r\nLaw\r\n");
        Start();
        e.cfg.d[2].path = "stale";  // left over from an earlier delete
        con.pauses.clear();
        con.Type(with_categories ? "\r\r\r\r" : "\r\r\r");
        AddEntry(e);
        ASSERT_EQ(e.cfg.DocumentCount, 2);
        const auto& entry = e.cfg.d[2];
        EXPECT_EQ(entry.path, "Unknown");
        EXPECT_EQ(entry.description, "Unknown");
        EXPECT_EQ(entry.security, 0);
        EXPECT_EQ(entry.category, 1);
        EXPECT_EQ(con.Row(1), "*** Entry 2 has been added. ***");
        EXPECT_EQ(con.ColourAt(1, 1), with_categories ? 14 : 2);
        EXPECT_EQ(con.pauses, std::vector<int>{1500});
        const std::string& first = con.shown[con.shown.size() - (with_categories ? 4 : 3)];
        EXPECT_EQ(RowOf(first, 1), "Entry number 2");
        EXPECT_EQ(RowOf(first, 3), "Path:     Unknown");
        EXPECT_EQ(RowOf(first, 5), "Desc:     Unknown");
        EXPECT_EQ(RowOf(first, 7), "Security: 0");
        EXPECT_EQ(RowOf(first, 9), with_categories ? "Category: 1" : "");
        if (with_categories) {
            const std::string& choose = con.shown.back();
            EXPECT_EQ(RowOf(choose, 9), "*** Current Categories ***");
            EXPECT_EQ(RowOf(choose, 10), "1) Tax");
            EXPECT_EQ(RowOf(choose, 11), "2) Law");
            EXPECT_EQ(RowOf(choose, 13), "Choose:");
        }
    }
}

TEST_F(EditorTest, AddEntryChecksThePathAndTheLengths) {
    dir.Write("docs/Tax Rules.TXT", "text");
    Load(Lettered(1), "2\r\nTax\r\nLaw\r\n");
    const std::string wild = dir.path() + "/DOCS/tax*.txt";
    const std::string long_text(79, 'x');
    con.Type("/no/such/file\r");                 // not found: asked again
    con.Type(wild + "\r");                       // wildcards are kept as typed
    con.Type(long_text + "\r" + "Tax rules\r");  // too long: asked again
    con.Type(
        "20\r"
        "9\r");  // security, category out of range
    AddEntry(e);
    ASSERT_EQ(e.cfg.DocumentCount, 2);
    const auto& entry = e.cfg.d[2];
    EXPECT_EQ(entry.path, wild);
    EXPECT_EQ(entry.description, "Tax rules");
    EXPECT_EQ(entry.security, 20);
    EXPECT_EQ(entry.category, 1);
    EXPECT_EQ(con.pauses, (std::vector<int>{2000, 2000, 1000, 1500}));
    EXPECT_EQ(RowOf(con.at_pause[0], 4),
              "** This file was not found.  Be sure path and filename are correct. **");
    EXPECT_EQ(RowOf(con.at_pause[1], 6),
              "** Too long: a catalogue line holds at most 78 characters. **");
    EXPECT_EQ(RowOf(con.at_pause[2], 1),
              "Your category number is outside the allowable range.  It has been");
    EXPECT_EQ(RowOf(con.at_pause[2], 2), "set to 1.");
}

TEST_F(EditorTest, AddEntryRefusesThe226th) {
    Load(Lettered(225));
    con.Type("x");
    AddEntry(e);
    EXPECT_EQ(e.cfg.DocumentCount, 225);
    EXPECT_EQ(RowOf(con.shown.back(), 1), "Maximum number of documents reached.  Hit any key...");
    EXPECT_EQ(con.KeysLeft(), 0u);
}

TEST_F(EditorTest, EntryNumbersTakeThreeCharacters) {
    Load(Lettered(120));
    con.Type(
        "6"
        "      ");  // six screens of the short list
    con.Type(
        "1201\r"
        "\r\r\r");  // the fourth digit is not taken
    Menu(e);
    EXPECT_EQ(con.KeysLeft(), 0u);
    EXPECT_EQ(RowOf(con.shown[con.shown.size() - 3], 1), "Editing entry number 120");
}

// --- deleting ---

TEST_F(EditorTest, DeleteEntryCases) {
    struct Case {
        const char* keys;
        std::vector<std::string> paths;
        bool illegal;
    } cases[] = {
        {"2\rY", {"doc1.txt", "doc3.txt", "doc4.txt"}, false},
        {"2\rN", {"doc1.txt", "doc2.txt", "doc3.txt", "doc4.txt"}, false},
        {"4\ry", {"doc1.txt", "doc2.txt", "doc3.txt"}, false},
        {"5\r", {"doc1.txt", "doc2.txt", "doc3.txt", "doc4.txt"}, true},
        {"0\r", {"doc1.txt", "doc2.txt", "doc3.txt", "doc4.txt"}, true},
    };
    for (const Case& c : cases) {
        Load(Lettered(4));
        FakeConsole fresh;
        Editor ed(fresh);
        ed.cfg = e.cfg;
        fresh.Type(std::string("5") + c.keys + (c.illegal ? " " : ""));
        Menu(ed);
        e.cfg = ed.cfg;
        EXPECT_EQ(Paths(), c.paths) << c.keys;
        EXPECT_EQ(fresh.KeysLeft(), 0u) << c.keys;
        const std::string& last = fresh.shown.back();
        if (c.illegal) {
            EXPECT_EQ(RowOf(last, 12),
                      std::string(19, ' ') + "Illegal document number.  Hit any key...");
        } else {
            EXPECT_EQ(RowOf(last, 8), "Enter number of entry to delete: " + std::string(c.keys, 1));
            EXPECT_EQ(RowOf(last, 11),
                      "Sure you want to remove entry " + std::string(c.keys, 1) + " ? [Y/N]:");
        }
    }
}

TEST_F(EditorTest, DeleteEntryKeepsTheLastOne) {
    Load(Lettered(1));
    con.Type(
        "5"
        " ");
    Menu(e);
    EXPECT_EQ(e.cfg.DocumentCount, 1);
    EXPECT_EQ(RowOf(con.shown.back(), 1),
              "You must have at least one document defined.  Hit any key...");
}

// --- changing ---

TEST_F(EditorTest, EditEntryChangesFieldsAndChecksThePath) {
    dir.Write("new.txt", "text");
    Load(Lettered(2));
    con.Type(
        "6"
        "2\r");
    con.Type("/missing.txt\r");  // not found: the screen again
    con.Type(dir /
             "new.txt"
             "\r"
             "New title\r"
             "15\r");
    Menu(e);
    EXPECT_EQ(con.KeysLeft(), 0u);
    const auto& entry = e.cfg.d[2];
    EXPECT_EQ(entry.path, dir / "new.txt");
    EXPECT_EQ(entry.description, "New title");
    EXPECT_EQ(entry.security, 15);
    EXPECT_EQ(con.pauses, std::vector<int>{2000});
    EXPECT_EQ(RowOf(con.shown[3], 1), "Editing entry number 2");
    EXPECT_EQ(RowOf(con.shown[3], 3), "Path:     doc2.txt");
    EXPECT_EQ(RowOf(con.shown[3], 5), "Desc:     Title 2");
}

TEST_F(EditorTest, EditEntryResetsACategoryBeyondTheList) {
    Load({{"a.txt", "Alpha", 0, 7}}, "5\r\nA\r\nB\r\nC\r\nD\r\nE\r\n");
    con.Type(
        "6"
        "1\r"
        "\r\r\r"
        "\r");
    Menu(e);
    EXPECT_EQ(e.cfg.d[1].category, 1);
    EXPECT_EQ(con.pauses, std::vector<int>{1000});
    const std::string& at_pause = con.at_pause[0];
    EXPECT_EQ(RowOf(at_pause, 9), "*** Current Categories ***");  // under the last answer
    EXPECT_EQ(RowOf(at_pause, 14), "5) E");
    EXPECT_EQ(RowOf(at_pause, 16), "Choose:");
    EXPECT_EQ(RowOf(at_pause, 18),
              "Your category number is outside the allowable range.  It has been");
    EXPECT_EQ(RowOf(at_pause, 19), "set to 1.");
    EXPECT_EQ(con.ColourAt(1, 18), 14);
}

TEST_F(EditorTest, EditEntryRefusesAnIllegalNumber) {
    Load(Lettered(2));
    con.Type(
        "6"
        "3\r"
        " ");
    Menu(e);
    EXPECT_EQ(RowOf(con.shown.back(), 12),
              std::string(19, ' ') + "Illegal document number.  Hit any key...");
    EXPECT_EQ(con.ColourAt(20, 12), 12);
}

// --- lists ---

TEST_F(EditorTest, ShowFilesWaitsAfterEvery19) {
    Load(Lettered(20));
    con.Type(" ");
    ShowFiles(e);
    ASSERT_EQ(con.shown.size(), 1u);
    EXPECT_EQ(RowOf(con.shown[0], 3), "1) Title 1");
    EXPECT_EQ(RowOf(con.shown[0], 21), "19) Title 19");
    EXPECT_EQ(RowOf(con.shown[0], 23), "Hit a key to continue...");
    EXPECT_EQ(con.Row(1), "# Document Title");
    EXPECT_EQ(con.Row(3), "20) Title 20");
    EXPECT_EQ(con.Row(4), "");

    Load(Lettered(19));
    con.shown.clear();
    con.Type(" ");
    ShowFiles(e);
    EXPECT_EQ(con.shown.size(), 1u);
    EXPECT_EQ(con.Row(1), "# Document Title");
    EXPECT_EQ(con.Row(3), "");
}

TEST_F(EditorTest, ListFilesShowsSevenAScreenAndAlwaysWaitsAtTheEnd) {
    std::vector<Doc> docs = Lettered(8);
    docs[0].description = std::string(74, 'd') + "CUT";
    Load(docs);
    con.Type("  ");
    ListFiles(e);
    ASSERT_EQ(con.shown.size(), 2u);
    const std::string& first = con.shown[0];
    EXPECT_EQ(RowOf(first, 1), "                    *** Current Document Information ***");
    EXPECT_EQ(RowOf(first, 2), "1) " + std::string(74, 'd'));
    EXPECT_EQ(RowOf(first, 3), "    doc1.txt");
    EXPECT_EQ(RowOf(first, 4), "    Security: 0  Category: 1");
    EXPECT_EQ(RowOf(first, 20), "7) Title 7");
    EXPECT_EQ(RowOf(first, 23), "Hit a key to continue...");
    EXPECT_EQ(RowOf(con.shown[1], 2), "8) Title 8");
    EXPECT_EQ(RowOf(con.shown[1], 5), "Hit a key to continue...");
    EXPECT_EQ(con.ColourAt(1, 5), 15);
}

}  // namespace
}  // namespace editor
