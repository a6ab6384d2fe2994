#include "door/document_list.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "door/door_test_support.h"
#include "door/loader.h"
#include "door/menus.h"
#include "door/state.h"

namespace door {
namespace {

struct Doc {
    std::string description;
    int security = 10;
    int category = 1;
};

std::vector<Doc> Numbered(int count) {
    std::vector<Doc> docs;
    for (int k = 1; k <= count; ++k) docs.push_back({"Document " + std::to_string(k)});
    return docs;
}

std::string Catalogue(const std::vector<Doc>& docs, int pagesize = 28) {
    std::string s = "FOLIVOX\r\n0\r\n" + std::to_string(docs.size()) + "\r\n" +
                    std::to_string(pagesize) + "\r\nNO\r\n";
    for (size_t k = 0; k < docs.size(); ++k)
        s += "doc" + std::to_string(k + 1) + ".txt\r\n" + docs[k].description + "\r\n" +
             std::to_string(docs[k].security) + "\r\n" + std::to_string(docs[k].category) + "\r\n";
    return s;
}

// An entry of the ANSI list as the caller sees it.
std::string Entry(int r, const std::string& text = "") {
    char number[8];
    std::snprintf(number, sizeof number, "%3d)", r);
    return number + std::string("\x04") + (text.empty() ? "Document " + std::to_string(r) : text);
}

// left, padded with blanks so that right starts at column.
std::string At(std::string left, int column, const std::string& right) {
    left.resize(static_cast<size_t>(column - 1), ' ');
    return left + right;
}

const std::string kSeparatorStart = HorizontalLine(29) + "---==";

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// Runs the document list until it returns or the script is used up. No
// farewell is drawn, so the screen stays as the caller last saw the list.
int RunList(DoorFixture& door, const std::function<void()>& before = {}) {
    return door.RunScreen([&before] {
        od_control.od_before_exit = nullptr;
        ReadConfig();
        if (before) before();
        GetText();
        kit::CurrentLine()->Flush();  // what the caller sees when the list returns
    });
}

TEST(DocumentList, FortyDocumentsFillTwoPages) {
    {
        SCOPED_TRACE("at the page stop");
        DoorFixture door;
        door.dir().Write("FOLIVOX.CFG", Catalogue(Numbered(40)));
        RunList(door);
        const kit::ScreenModel& s = door.screen();
        EXPECT_EQ(s.Row(4), At(Entry(1), 40, Entry(15)));
        EXPECT_EQ(s.Row(17), At(Entry(14), 40, Entry(28)));
        EXPECT_EQ(s.Row(18), "");
        EXPECT_EQ(s.Row(19), "Hit any key for more...");
        EXPECT_EQ(s.AttrAt(19, 1), 0x0B);
    }
    {
        SCOPED_TRACE("second page");
        DoorFixture door;
        door.dir().Write("FOLIVOX.CFG", Catalogue(Numbered(40)));
        door.line().Type(" ");
        RunList(door);
        const kit::ScreenModel& s = door.screen();
        EXPECT_EQ(s.Row(2).find("List of Available Files"), 29u);
        EXPECT_EQ(s.Row(4), Entry(29));
        EXPECT_EQ(s.Row(15), Entry(40));
        EXPECT_TRUE(StartsWith(s.Row(16), kSeparatorStart)) << s.Row(16);
        EXPECT_EQ(s.Row(20), "Enter file #(s) or menu option:");
        EXPECT_EQ(S.sel.SavedPosition, 29);
        EXPECT_FALSE(S.sel.relist);
    }
    {
        SCOPED_TRACE("redrawn after an action");
        DoorFixture door;
        door.dir().Write("FOLIVOX.CFG", Catalogue(Numbered(40)));
        door.line().Type(" ").Type("fn");  // Find All, declined
        RunList(door);
        EXPECT_EQ(door.Count("Hit any key for more..."), 1);
        EXPECT_EQ(door.Count("List of Available Files"), 3);
        EXPECT_EQ(door.screen().Row(4), Entry(29));
        EXPECT_EQ(door.screen().Row(5), Entry(30));
        EXPECT_TRUE(StartsWith(door.screen().Row(16), kSeparatorStart));
    }
}

TEST(DocumentList, ReListShowsEveryPageAgain) {
    DoorFixture door;
    door.dir().Write("FOLIVOX.CFG", Catalogue(Numbered(40)));
    door.line().Type(" ").Type("r").Type(" ");
    RunList(door);
    EXPECT_EQ(door.Count("Hit any key for more..."), 2);
    EXPECT_EQ(door.screen().Row(4), Entry(29));
}

void SetDate(const std::string& path, int year, int month, int day) {
    ASSERT_TRUE(SetFileDate(path, year, month, day));
}

TEST(DocumentList, HalfAPageOrLessShowsSizesAndDates) {
    const std::string none =
        std::string(9, ' ') + std::string(8, ' ') + "0" + std::string(8, ' ') + "00\\00\\00";
    {
        SCOPED_TRACE("14 documents: one column");
        DoorFixture door;
        door.dir().Write("FOLIVOX.CFG", Catalogue(Numbered(14)));
        door.dir().Write("doc1.txt", std::string(1234, 'x'));
        SetDate(door.dir() / "doc1.txt", 1996, 3, 7);
        RunList(door);
        const kit::ScreenModel& s = door.screen();
        EXPECT_EQ(s.Row(4),
                  At(Entry(1), 45,
                     std::string(9, ' ') + "     1234" + std::string(8, ' ') + "03\\07\\96"));
        EXPECT_EQ(s.Row(5), At(Entry(2), 45, none));  // no such file
        EXPECT_EQ(s.AttrAt(4, 62), 0x0A);
        EXPECT_EQ(s.AttrAt(4, 78), 0x0A);
        EXPECT_EQ(s.Row(17), At(Entry(14), 45, none));
        EXPECT_TRUE(StartsWith(s.Row(18), kSeparatorStart));
    }
    {
        SCOPED_TRACE("15 documents: two columns, no sizes");
        DoorFixture door;
        door.dir().Write("FOLIVOX.CFG", Catalogue(Numbered(15)));
        RunList(door);
        const kit::ScreenModel& s = door.screen();
        EXPECT_EQ(s.Row(4), At(Entry(1), 40, Entry(15)));
        EXPECT_EQ(s.Row(5), Entry(2));
        EXPECT_EQ(s.Row(17), Entry(14));
        EXPECT_TRUE(StartsWith(s.Row(18), kSeparatorStart));
        EXPECT_EQ(door.Count("Hit any key for more..."), 0);
    }
}

TEST(DocumentList, OddPageSizeCountsAsTheNextEvenOne) {
    DoorFixture door;
    door.dir().Write("FOLIVOX.CFG", Catalogue(Numbered(29), 27));
    RunList(door);  // the caller hangs up at the stop
    EXPECT_EQ(door.screen().Row(17), At(Entry(14), 40, Entry(28)));
    EXPECT_EQ(door.screen().Row(19), "Hit any key for more...");
    EXPECT_EQ(S.cat.pagesize, 28);
}

TEST(DocumentList, SmallPageSizes) {
    DoorFixture door;
    door.dir().Write("FOLIVOX.CFG", Catalogue(Numbered(5), 1));
    door.line().Type(" ").Type(" ");
    RunList(door);
    EXPECT_EQ(door.Count("Hit any key for more..."), 2);
    EXPECT_EQ(door.screen().Row(4), Entry(5));
    EXPECT_TRUE(StartsWith(door.screen().Row(5), kSeparatorStart));
    EXPECT_EQ(S.cat.pagesize, 2);
}

TEST(DocumentList, EmptyCategoryShowsTheMenuUnderTheHeader) {
    for (bool ansi : {true, false}) {
        SCOPED_TRACE(ansi ? "ANSI" : "plain");
        DoorFixture door(ansi);
        door.dir().Write("MAIN.CFG", "2\r\nOne\r\nTwo\r\n");
        door.dir().Write("FOLIVOX.CFG", Catalogue(Numbered(3)));
        RunList(door, [] { S.sel.SelectedCategory = 2; });
        const int menu = ansi ? 5 : 4;
        if (ansi) {
            EXPECT_EQ(door.screen().Row(4), "");
        }
        EXPECT_TRUE(StartsWith(door.screen().Row(menu), kSeparatorStart));
        EXPECT_EQ(door.screen().Row(menu + 4), "Enter file #(s) or menu option:");
        EXPECT_EQ(S.cat.DocumentCount, 0);
    }
}

TEST(DocumentList, DiamondsWarnOfDocumentsAboveTheCallersLevel) {
    struct Case {
        int caller;
        int document;
        int diamond;
    } cases[] = {
        {50, 49, 0x0A},       {50, 50, 0x0A},       {50, 51, 0x0C},
        {60000, 50000, 0x0A}, {60000, 65535, 0x0C},  // compared unsigned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.caller) + " vs " + std::to_string(c.document));
        DoorFixture door(true, c.caller);
        door.dir().Write("FOLIVOX.CFG", Catalogue({{"`BRIGHT CYAN`Alpha", c.document}}));
        RunList(door);
        const kit::ScreenModel& s = door.screen();
        EXPECT_EQ(s.Row(4).substr(0, 10),
                  "  1)\x04"
                  "Alpha");
        EXPECT_EQ(s.AttrAt(4, 3), 0x0C);  // number
        EXPECT_EQ(s.AttrAt(4, 4), 0x04);  // bracket
        EXPECT_EQ(s.AttrAt(4, 5), c.diamond);
        EXPECT_EQ(s.AttrAt(4, 6), 0x0B);  // the description's own colour
    }
}

TEST(DocumentList, LongDescriptionsAreOverwritten) {
    {
        SCOPED_TRACE("by the right-hand column");
        std::vector<Doc> docs = Numbered(15);
        docs[0].description = std::string(60, 'A');
        DoorFixture door;
        door.dir().Write("FOLIVOX.CFG", Catalogue(docs));
        RunList(door);
        // Only what the right-hand entry covers is overwritten.
        EXPECT_EQ(door.screen().Row(4),
                  "  1)\x04" + std::string(34, 'A') + Entry(15) + std::string(10, 'A'));
        EXPECT_EQ(door.screen().AttrAt(4, 39), 0x0E);
    }
    {
        SCOPED_TRACE("by the size and date");
        std::vector<Doc> docs = Numbered(3);
        docs[0].description = std::string(60, 'B');
        DoorFixture door;
        door.dir().Write("FOLIVOX.CFG", Catalogue(docs));
        RunList(door);
        EXPECT_EQ(door.screen().Row(4), "  1)\x04" + std::string(39, 'B') + std::string(17, ' ') +
                                            "0" + std::string(8, ' ') + "00\\00\\00");
    }
}

TEST(DocumentList, PlainListOfThirteenAPage) {
    {
        SCOPED_TRACE("at the page stop");
        DoorFixture door(false);
        door.dir().Write("FOLIVOX.CFG", Catalogue(Numbered(14)));
        RunList(door);
        const kit::ScreenModel& s = door.screen();
        EXPECT_EQ(s.Row(2).find("List of Available Files"), 29u);
        for (int r = 1; r <= 13; ++r) {
            char line[32];
            std::snprintf(line, sizeof line, "%3d) Document %d", r, r);
            EXPECT_EQ(s.Row(3 + r), line);
        }
        EXPECT_EQ(s.Row(17), "");
        EXPECT_EQ(s.Row(18), "Hit any key for more...");
    }
    {
        SCOPED_TRACE("last page, then redrawn");
        DoorFixture door(false);
        door.dir().Write("FOLIVOX.CFG", Catalogue(Numbered(14)));
        door.line().Type(" ").Type("fn");  // Find All, declined
        RunList(door);
        const kit::ScreenModel& s = door.screen();
        EXPECT_EQ(s.Row(4), " 14) Document 14");
        EXPECT_TRUE(StartsWith(s.Row(5), kSeparatorStart));
        EXPECT_EQ(s.Row(6), "[R]e-list Files" + std::string(24, ' ') +
                                "[T]oggle single line (Currently OFF)");
        EXPECT_EQ(s.Row(9), "Enter file #(s) or menu option:");
        EXPECT_EQ(door.Count("Hit any key for more..."), 1);
        EXPECT_EQ(door.line().output.find('\x1b'), std::string::npos);
    }
}

TEST(DocumentList, MenuLines) {
    struct Case {
        bool categories;
        bool single_line;
        std::string toggle;
        std::string third;
    } cases[] = {
        {false, false, "(Currently OFF)", "[F]ind all files containing"},
        {true, false, "(Currently OFF)",
         "[C]ategory List" + std::string(24, ' ') + "[F]ind all files containing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.third);
        DoorFixture door;
        if (c.categories) door.dir().Write("MAIN.CFG", "1\r\nAll\r\n");
        door.dir().Write("FOLIVOX.CFG", Catalogue(Numbered(3)));
        EXPECT_EQ(RunList(door, [&] { S.sel.Single_Line = c.single_line; }), kExitCarrierLost);
        const kit::ScreenModel& s = door.screen();
        EXPECT_EQ(s.Row(8),
                  "[R]e-list Files" + std::string(24, ' ') + "[T]oggle single line " + c.toggle);
        EXPECT_EQ(s.Row(9), "[Q]uit to BBS" + std::string(26, ' ') + "[H]elp");
        EXPECT_EQ(s.Row(10), c.third);
        EXPECT_EQ(s.Row(11), "Enter file #(s) or menu option:");
        EXPECT_EQ(s.AttrAt(7, 1), 0x19);  // the separator
        EXPECT_EQ(s.AttrAt(7, 38), 0x1E);
        EXPECT_EQ(s.AttrAt(8, 1), 0x0B);
        EXPECT_EQ(s.AttrAt(8, 2), 0x0C);
        EXPECT_EQ(s.AttrAt(8, 3), 0x0B);
        EXPECT_EQ(s.AttrAt(8, 72), 0x0C);  // OFF
        EXPECT_EQ(s.AttrAt(11, 1), 0x0E);
    }
}

TEST(DocumentList, CategoryKeyOnlyInCategoryMode) {
    for (bool categories : {true, false}) {
        SCOPED_TRACE(categories ? "categories" : "none");
        DoorFixture door;
        if (categories) door.dir().Write("MAIN.CFG", "1\r\nAll\r\n");
        door.dir().Write("FOLIVOX.CFG", Catalogue(Numbered(3)));
        door.line().Type("c");
        EXPECT_EQ(RunList(door, [] { S.sel.relist = false; }), categories ? -1 : kExitCarrierLost);
        EXPECT_EQ(S.session.ans, categories ? NextStep::kBack : NextStep::kOn);
        EXPECT_EQ(S.sel.relist, categories);
        if (categories) {
            EXPECT_EQ(door.screen().Row(8), "");  // wiped
        }
        EXPECT_EQ(door.Count("List of Available Files"), 1);
    }
}

TEST(DocumentList, SingleLineOnFlashes) {
    DoorFixture door;
    door.dir().Write("FOLIVOX.CFG", Catalogue(Numbered(3)));
    door.dir().Write("s_on.asc", "SINGLE LINE ON\r\n");
    door.line().Type("t").Type(" ");
    RunList(door);
    EXPECT_EQ(door.Count("SINGLE LINE ON"), 1);
    EXPECT_EQ(door.Count("Hit any key..."), 1);
    const kit::ScreenModel& s = door.screen();
    EXPECT_EQ(s.Row(8).substr(39), "[T]oggle single line (Currently ON)");
    EXPECT_EQ(s.AttrAt(8, 72), 0x8C);
    EXPECT_EQ(s.AttrAt(8, 73), 0x8C);
    EXPECT_EQ(s.AttrAt(8, 74), 0x0B);
    EXPECT_TRUE(S.sel.Single_Line);
}

TEST(DocumentList, ToggleScreens) {
    struct Case {
        std::string keys;
        bool with_files;
        std::string first_row;
        int prompt_row;
        bool single_line;
    } cases[] = {
        {"t", true, "SINGLE LINE ON", 3, true},
        {"t t", true, "SINGLE LINE OFF", 3, false},
        {"t", false, "", 2, true},  // no screen file: only the prompt
    };
    for (const Case& c : cases) {
        for (bool ansi : {true, false}) {
            SCOPED_TRACE(c.keys + (ansi ? " ANSI" : " plain"));
            DoorFixture door(ansi);
            door.dir().Write("FOLIVOX.CFG", Catalogue(Numbered(3)));
            if (c.with_files) {
                door.dir().Write("s_on.ans", "\x1b[1mSINGLE LINE ON\r\n");
                door.dir().Write("s_on.asc", "SINGLE LINE ON\r\n");
                door.dir().Write("s_off.asc", "SINGLE LINE OFF\r\n");
            }
            door.line().Type(c.keys);
            RunList(door);  // hangs up on the information screen
            EXPECT_EQ(door.screen().Row(1), c.first_row);
            EXPECT_EQ(door.screen().Row(c.prompt_row), "Hit any key...");
            EXPECT_EQ(S.sel.Single_Line, c.single_line);
        }
    }
}

TEST(DocumentList, HandOver) {
    struct Case {
        std::string keys;
        std::vector<int16_t> filenum;
    } cases[] = {
        // Numbers are followed by the search text question: Enter views them whole.
        {"3\r\r", {3}}, {"3,1\r\r", {1, 3}}, {"2-4\r\r", {2, 3, 4}},
        {"0,\r\r", {}}, {"h", {6}},  // the help entry
        {"H", {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        DoorFixture door;
        door.dir().Write("FOLIVOX.CFG", Catalogue(Numbered(5)));
        door.line().Type(c.keys);
        EXPECT_EQ(RunList(door, [] { S.sel.search = engine::SearchText("TAX"); }), -1);
        std::vector<int16_t> got;
        for (int k = 1; S.sel.filenum[k] != kEndOfList; ++k) got.push_back(S.sel.filenum[k]);
        EXPECT_EQ(got, c.filenum);
        EXPECT_EQ(S.sel.filenum[0], kEndOfList);
        EXPECT_EQ(S.sel.ViewAll, ViewMode::kView);  // no search text reached the viewer
        EXPECT_EQ(S.sel.search.text(), "");
        EXPECT_EQ(S.session.ans, NextStep::kOn);
        EXPECT_EQ(door.screen().Row(4), "");  // wiped
    }
}

TEST(DocumentList, QuitEndsTheCallWithOneFarewell) {
    DoorFixture door;
    door.dir().Write("FOLIVOX.CFG", Catalogue(Numbered(3)));
    door.line().Type("q");
    const int code = door.RunScreen([] {
        ReadConfig();
        GetText();
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(door.Count("Thanks!"), 1);
    EXPECT_EQ(door.screen().Row(8), "Returning to BBS...");
}

TEST(DocumentList, ErrorBoxes) {
    struct Case {
        std::string typed;
        int column;
        std::string box;
        std::string plain;
    } cases[] = {
        {"99", 16, "Invalid choice.  Be sure file number is in list.",
         "Invalid choice.  Be sure file number is in list."},
        {"1 2", 12, "Do not include spaces.  Separate choices by comma only.",
         "Do not include spaces.  Separate choices by a comma only."},
        {"1,2-3", 12, "Do not mix hypens and commas in search list.           ",
         "Do not mix hypens and commas in search list."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const size_t inner = c.box.size();
        {
            DoorFixture door;
            door.dir().Write("FOLIVOX.CFG", Catalogue(Numbered(5)));
            door.line().Type(c.typed + "\r").HangUp(1000);  // noticed after the pause
            RunList(door);
            const kit::ScreenModel& s = door.screen();
            const std::string pad(static_cast<size_t>(c.column - 1), ' ');
            EXPECT_EQ(s.Row(10).substr(c.column - 1, inner + 2),
                      "\xDA" + HorizontalLine(static_cast<int>(inner)) + "\xBF");
            EXPECT_EQ(s.Row(11).substr(c.column - 1, inner + 2), "\xB3" + c.box + "\xB3");
            EXPECT_EQ(s.Row(12).substr(c.column - 1, inner + 2),
                      "\xC0" + HorizontalLine(static_cast<int>(inner)) + "\xD9");
            EXPECT_EQ(s.AttrAt(10, c.column), 0x4C);
            EXPECT_EQ(s.AttrAt(11, c.column + 1), 0x4E);
            EXPECT_EQ(s.AttrAt(11, c.column + static_cast<int>(inner) + 1), 0x48);
            EXPECT_EQ(door.line().pauses, std::vector<int>{2000});
        }
        {
            DoorFixture door(false);
            door.dir().Write("FOLIVOX.CFG", Catalogue(Numbered(5)));
            door.line().Type(c.typed + "\r").HangUp(1000);
            RunList(door);
            const kit::ScreenModel& s = door.screen();
            EXPECT_EQ(s.Row(s.CursorRow() - 1), "Enter file #(s) or menu option: " + c.typed);
            EXPECT_EQ(s.Row(s.CursorRow()), c.plain);
            EXPECT_EQ(door.line().output.find('\x1b'), std::string::npos);
        }
    }
}

TEST(DocumentList, RejectedEntrySelectsNothingOnceRedrawn) {
    DoorFixture door;
    door.dir().Write("FOLIVOX.CFG", Catalogue(Numbered(5)));
    door.line().Type("1,2,99\r").Type("x", 5000);
    RunList(door);
    EXPECT_EQ(door.Count("List of Available Files"), 2);
    for (int r = 1; r <= 5; ++r) EXPECT_FALSE(S.cat.d[r].selected) << r;
    EXPECT_EQ(door.screen().Row(12), "[F]ind all files containing");  // the box is gone
}

TEST(NewDocumentCount, MarksTheCurrentList) {
    struct Case {
        bool categories;
        int16_t selected_category;
        bool all_available;
        int16_t count;
        std::vector<uint8_t> listed;  // records 1..5
    } cases[] = {
        {true, 2, false, 2, {0, 1, 1, 1, 0}},  // record 4 keeps its old mark
        {true, 3, false, 1, {0, 0, 0, 1, 0}}, {true, 0, false, 0, {0, 0, 0, 1, 0}},
        {true, 2, true, 5, {1, 1, 1, 1, 1}},  {false, 2, false, 5, {1, 1, 1, 1, 1}},
    };
    const int categories[] = {1, 2, 2, 3, 1};
    for (const Case& c : cases) {
        ResetDoor();
        S.cat.SavedDocumentCount = 5;
        for (int r = 1; r <= 5; ++r) {
            S.cat.d[r].category = static_cast<uint8_t>(categories[r - 1]);
            S.cat.d[r].selected = true;
        }
        S.cat.d[4].listed = true;
        S.cat.d[6].selected = true;
        S.cat.categories = c.categories;
        S.sel.SelectedCategory = c.selected_category;
        S.sel.AllAvailable = c.all_available;
        NewDocumentCount();
        EXPECT_EQ(S.cat.DocumentCount, c.count);
        std::vector<uint8_t> listed;
        for (int r = 1; r <= 5; ++r) {
            listed.push_back(S.cat.d[r].listed);
            EXPECT_FALSE(S.cat.d[r].selected);
        }
        EXPECT_EQ(listed, c.listed);
        EXPECT_TRUE(S.cat.d[6].selected);  // the help entry is left alone
    }
    ResetDoor();
}

}  // namespace
}  // namespace door
