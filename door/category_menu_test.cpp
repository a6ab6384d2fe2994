#include "door/category_menu.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/door_test_support.h"
#include "door/loader.h"
#include "door/menus.h"
#include "door/state.h"

namespace door {
namespace {

const char kCategories[] =
    "5\r\nGetting Started\r\nAmateur Radio\r\nHome & Garden\r\nComputing History\r\nPictures\r\n";

// Documents in categories 1, 1, 3, 5, 3.
std::string Catalogue() {
    const int categories[] = {1, 1, 3, 5, 3};
    std::string s = "FOLIVOX\r\n0\r\n5\r\n28\r\nNO\r\n";
    for (int k = 1; k <= 5; ++k)
        s += "doc" + std::to_string(k) + ".txt\r\nDocument " + std::to_string(k) + "\r\n10\r\n" +
             std::to_string(categories[k - 1]) + "\r\n";
    return s;
}

void WriteLibrary(DoorFixture& door) {
    door.dir().Write("MAIN.CFG", kCategories);
    door.dir().Write("FOLIVOX.CFG", Catalogue());
}

// Runs the category menu until it returns or the script is used up, with no
// farewell drawn over the caller's screen.
int RunMenu(DoorFixture& door, const std::function<void()>& before = {}) {
    return door.RunScreen([&before] {
        od_control.od_before_exit = nullptr;
        ReadConfig();
        if (before) before();
        DisplayCategories();
        kit::CurrentLine()->Flush();
    });
}

// One half of an ANSI row: the name on its dotted leader, then the count;
// the right half's leader is one longer.
std::string Half(const std::string& name, int count, size_t leader = 35) {
    std::string s = name;
    s.resize(leader, '.');
    char number[8];
    std::snprintf(number, sizeof number, "%3d", count);
    return s + number;
}

TEST(CategoryMenu, AnsiTwoHalvesWithCounts) {
    DoorFixture door;
    WriteLibrary(door);
    door.line().Type("dm");  // the statistics, then the menu again
    RunMenu(door);
    const kit::ScreenModel& s = door.screen();
    EXPECT_EQ(s.Row(2).find("Document Category List"), 28u);
    EXPECT_EQ(s.Row(4), std::string(33, ' ') + "Files" + std::string(35, ' ') + "Files");
    EXPECT_EQ(s.Row(5), Half(" 1) Getting Started", 2) + " " + Half(" 2) Amateur Radio", 0, 36));
    EXPECT_EQ(s.Row(6), Half(" 3) Home & Garden", 2) + " " + Half(" 4) Computing History", 0, 36));
    EXPECT_EQ(s.Row(7), Half(" 5) Pictures", 1));
    EXPECT_TRUE(s.Row(8).rfind(HorizontalLine(29) + "---==", 0) == 0) << s.Row(8);
    EXPECT_EQ(s.Row(9), "[Q]uit to BBS" + std::string(17, ' ') + "[A]ll documents" +
                            std::string(17, ' ') + "[D]oor Statistics");
    EXPECT_EQ(s.Row(10), "Enter category number or menu option:");
    EXPECT_EQ(door.Count("Document Category List"), 2);
    EXPECT_EQ(s.AttrAt(4, 34), 0x03);
    EXPECT_EQ(s.AttrAt(5, 2), 0x0C);   // number
    EXPECT_EQ(s.AttrAt(5, 3), 0x04);   // bracket
    EXPECT_EQ(s.AttrAt(5, 5), 0x0E);   // name
    EXPECT_EQ(s.AttrAt(5, 30), 0x03);  // leader
    EXPECT_EQ(s.AttrAt(5, 38), 0x03);  // count
    EXPECT_EQ(s.AttrAt(9, 2), 0x0C);
    EXPECT_EQ(s.AttrAt(9, 3), 0x0B);
    EXPECT_EQ(s.AttrAt(10, 1), 0x0E);
}

TEST(CategoryMenu, PlainOneCategoryPerLine) {
    DoorFixture door(false);
    WriteLibrary(door);
    RunMenu(door);
    const kit::ScreenModel& s = door.screen();
    EXPECT_EQ(s.Row(4), " 1) Getting Started");
    EXPECT_EQ(s.Row(5), " 2) Amateur Radio");
    EXPECT_EQ(s.Row(8), " 5) Pictures");
    EXPECT_TRUE(s.Row(9).rfind(HorizontalLine(29) + "---==", 0) == 0) << s.Row(9);
    EXPECT_EQ(s.Row(11), "Enter category number or menu option:");
    EXPECT_EQ(door.line().output.find('\x1b'), std::string::npos);
}

TEST(ChooseCategory, Entries) {
    struct Case {
        int categories;
        std::string typed;
        int16_t result;
        int16_t selected;
    } cases[] = {
        {5, "3", 0, 3},   {5, "3x", 0, 3},    {5, "3,4", 0, 3},  {5, "3-4", 0, 3},
        {5, "3 4", 0, 3}, {5, "003", 0, 3},   {5, "0", 0, 0},    {5, "5", 0, 5},
        {5, "6", 999, 1}, {5, "65539", 0, 3}, {20, "20", 0, 20}, {20, "21", 999, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.categories) + " categories, entry " + c.typed);
        DoorFixture door;
        door.line().Type(c.typed.substr(1) + "\r");
        int16_t result = -1;
        door.RunScreen([&] {
            S.cat.CategoryCount = static_cast<uint8_t>(c.categories);
            for (DocumentEntry& e : S.cat.d) e.listed = e.selected = true;
            S.sel.response = static_cast<unsigned char>(c.typed[0]);
            result = ChooseCategory();
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(S.sel.SelectedCategory, c.selected);
        for (int r = 1; r < kTableSize; ++r) {
            EXPECT_FALSE(S.cat.d[r].listed);
            EXPECT_FALSE(S.cat.d[r].selected);
        }
    }
}

TEST(CategoryMenu, Keys) {
    struct Case {
        std::string keys;
        bool all_available;
        int16_t selected;
        int screens;
        std::vector<int> pauses;
    } cases[] = {
        {"a", true, 1, 1, {}},            // all documents
        {"A", true, 1, 1, {}},            // in either case
        {"x2\r", false, 2, 1, {}},        // other keys are ignored
        {"6\r4\r", false, 4, 2, {2000}},  // the error box, then the menu again
        {"dm3\r", false, 3, 2, {}},       // the statistics, then the menu again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        DoorFixture door;
        WriteLibrary(door);
        door.line().Type(c.keys);
        auto last_visit = [] {
            S.sel.AllAvailable = true;
            S.sel.relist = false;
        };
        EXPECT_EQ(RunMenu(door, last_visit), -1);
        EXPECT_EQ(S.sel.AllAvailable, c.all_available);
        EXPECT_EQ(S.sel.SelectedCategory, c.selected);
        EXPECT_FALSE(S.sel.relist);  // the list's own: it sets it before it comes here
        EXPECT_EQ(door.Count("Document Category List"), c.screens);
        EXPECT_EQ(door.line().pauses, c.pauses);
        EXPECT_EQ(door.screen().Row(5), "");  // wiped
    }
}

TEST(CategoryMenu, NumberOutsideTheListGivesTheErrorBox) {
    {
        DoorFixture door;
        WriteLibrary(door);
        door.line().Type("6\r").HangUp(1000);  // noticed at the end of the pause
        RunMenu(door);
        const kit::ScreenModel& s = door.screen();
        EXPECT_EQ(s.Row(10).substr(15, 50), "\xDA" + HorizontalLine(48) + "\xBF");
        EXPECT_EQ(s.Row(11).substr(15),
                  "\xB3"
                  "Invalid choice.  Be sure category is in list.   \xB3");
        EXPECT_EQ(s.Row(12).substr(15), "\xC0" + HorizontalLine(48) + "\xD9");
        EXPECT_EQ(s.AttrAt(11, 17), 0x4E);
    }
    {
        DoorFixture door(false);
        WriteLibrary(door);
        door.line().Type("6\r").HangUp(1000);
        RunMenu(door);
        EXPECT_EQ(door.screen().Row(door.screen().CursorRow()),
                  "Invalid choice.  Be sure category number is in list.");
    }
}

TEST(CategoryMenu, QuitEndsTheCallWithOneFarewell) {
    DoorFixture door;
    WriteLibrary(door);
    door.line().Type("q");
    const int code = door.RunScreen([] {
        ReadConfig();
        DisplayCategories();
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(door.Count("Thanks!"), 1);
}

// Through the main loop: a category, back to the categories, all documents.
TEST(CategoryMenu, ChoiceRestrictsTheDocumentList) {
    struct Case {
        std::string keys;
        int16_t count;
        std::string listed;
        int menus;
    } cases[] = {
        {"3\r", 2, "--1-1", 1},
        {"3\rca", 5, "11111", 2},
        {"a"
         "c"
         "5\r",
         1, "---1-", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        DoorFixture door;
        WriteLibrary(door);
        door.line().Type(" ").Type(c.keys);
        EXPECT_EQ(door.RunDoorWith(), kExitCarrierLost);
        EXPECT_EQ(S.cat.DocumentCount, c.count);
        std::string listed;
        for (int r = 1; r <= 5; ++r) listed += S.cat.d[r].listed ? '1' : '-';
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(door.Count("Document Category List"), c.menus);
        EXPECT_EQ(door.Count("List of Available Files"), c.menus);
    }
}

// The list remembers the page it showed last; a list chosen anew starts
// from its first page, whether the caller picks a category or all documents.
TEST(CategoryMenu, ANewChoiceIsListedFromItsFirstPage) {
    std::string catalogue = "FOLIVOX\r\n0\r\n40\r\n28\r\nNO\r\n";
    for (int k = 1; k <= 40; ++k)
        catalogue +=
            "doc" + std::to_string(k) + ".txt\r\nDocument " + std::to_string(k) + "\r\n10\r\n1\r\n";
    for (const char* choice : {"a", "1\r"}) {
        SCOPED_TRACE(choice);
        DoorFixture door;
        door.dir().Write("MAIN.CFG", kCategories);
        door.dir().Write("FOLIVOX.CFG", catalogue);
        // The title, category 1 to its second page, back, the choice: its
        // first page stops for a key as the first list did.
        door.line().Type(" ").Type("1\r").Type(" ").Type("c").Type(choice);
        EXPECT_EQ(door.RunDoorWith(), kExitCarrierLost);
        EXPECT_EQ(door.Count("Hit any key for more..."), 2);
    }
}

}  // namespace
}  // namespace door
