#include "door/selection.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "door/door_test_support.h"
#include "door/state.h"

namespace door {
namespace {

struct Outcome {
    int16_t result = -1;
    std::set<int> marked;        // records 0..226 whose selected flag is 1
    std::vector<int> filenum;    // entries 1.. up to the first 999
    std::string echo;            // the caller's row after the entry
    std::vector<int> untouched;  // records 1..226 not cleared by the entry
};

// The caller pressed typed[0] at the menu and typed the rest, then Enter.
// Every mark starts set, so that a missed clearing shows.
Outcome Enter(int documents, const std::string& typed, const std::string& tail = "\r") {
    DoorFixture door;
    door.line().Type(typed.substr(1) + tail);
    Outcome o;
    door.RunScreen([&] {
        S.cat.SavedDocumentCount = static_cast<int16_t>(documents);
        for (DocumentEntry& e : S.cat.d) e.listed = e.selected = true;
        S.cat.d[0].selected = false;
        S.sel.response = static_cast<unsigned char>(typed[0]);
        o.result = ChooseFile();
    });
    for (int r = 0; r < kTableSize; ++r) {
        if (S.cat.d[r].selected) o.marked.insert(r);
        if (r > 0 && S.cat.d[r].listed) o.untouched.push_back(r);
    }
    FillFilenumArray();
    EXPECT_EQ(S.sel.filenum[0], kEndOfList);
    for (int k = 1; k < kTableSize && S.sel.filenum[k] != kEndOfList; ++k)
        o.filenum.push_back(S.sel.filenum[k]);
    o.echo = door.screen().Row(1);
    return o;
}

TEST(ChooseFile, EntriesAgainstTheCatalogue) {
    struct Case {
        int documents;
        std::string typed;
        int16_t result;
        std::set<int> marked;
        std::vector<int> filenum;
    } cases[] = {
        {10, "7", 0, {7}, {7}},
        {10, "07", 0, {7}, {7}},
        {10, "7x", 0, {7}, {7}},
        {10, "10", 0, {10}, {10}},
        {10, "0", 999, {}, {}},
        {10, "11", 999, {}, {}},
        {10, "65537", 0, {1}, {1}},  // numbers are 16-bit
        {10, "3,1,2", 0, {1, 2, 3}, {1, 2, 3}},
        {10, "3,3", 0, {3}, {3}},
        {10, "5,", 0, {5}, {5}},
        {10, "5,,6", 0, {5, 6}, {5, 6}},
        {10, "0,4", 0, {0, 4}, {4}},
        {10, "4,0", 999, {4}, {4}},  // the menu's redraw clears the 4
        {10, "0,", 0, {0}, {}},
        {10, "5,x", 999, {5}, {5}},
        {10, "2-5", 0, {2, 3, 4, 5}, {2, 3, 4, 5}},
        {10, "5-2", 0, {2, 3, 4, 5}, {2, 3, 4, 5}},
        {10, "0-3", 0, {0, 1, 2, 3}, {1, 2, 3}},
        {10, "3-0", 999, {}, {}},
        {10, "5-", 999, {}, {}},
        {10, "2--5", 0, {2, 3, 4, 5}, {2, 3, 4, 5}},
        {10, "2-5-9", 0, {2, 3, 4, 5}, {2, 3, 4, 5}},
        {10, "1-11", 999, {}, {}},
        {10, "1, 2", 2, {}, {}},
        {10, "1 ", 2, {}, {}},
        {10, "1,2-3", 5, {}, {}},
        {10, "1-2,3", 5, {}, {}},
        {10, "1,2,99", 999, {1, 2}, {1, 2}},
        {2, "1,2,9", 0, {1, 2}, {1, 2}},  // the third item is never read
        {2, "2,1,1", 0, {1, 2}, {1, 2}},
        {2, "1,3", 999, {1}, {1}},
        {2, "3", 999, {}, {}},
        {2, "1-2", 0, {1, 2}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.documents) + " documents, entry " + c.typed);
        Outcome o = Enter(c.documents, c.typed);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.marked, c.marked);
        EXPECT_EQ(o.filenum, c.filenum);
        EXPECT_EQ(o.echo, c.typed.substr(0, c.typed.find_last_not_of(' ') + 1));
        EXPECT_EQ(o.untouched, std::vector<int>{});
    }
}

// Whatever bytes a caller sends, the entry stays within its 45 characters,
// is judged by the same rules, and only printable characters reach the
// screen.
TEST(ChooseFile, EveryByteACallerCanSend) {
    const std::string fifty_zeros(50, '0');
    struct Case {
        std::string typed;
        int16_t result;
        std::set<int> marked;
        std::string echo;
    } cases[] = {
        {"1\x1b[A,2", 0, {1, 2}, "1,2"},  // arrow key: no character
        {"5\x1b[31m6", 999, {}, "56"},    // a colour sequence is no text either
        {"1\x1b[" + std::string(40, '9') + "~,3", 0, {1, 3}, "1,3"},  // overlong sequence
        {"3\xff\xfe", 0, {3}, "3\xff\xfe"},  // IAC and other high bytes are characters
        {"2\x01\x02\x1a", 0, {2}, "2"},      // controls are kept, not echoed
        {"1\b", 999, {}, ""},                // Backspace rubs out the first digit too
        {"1\b2", 0, {2}, "2"},
        {"1,2\x7f"
         "3",
         0,
         {1, 3},
         "1,3"},  // DEL is Backspace as well
        {"1\b\b\b"
         "4",
         0,
         {4},
         "4"},                            // nothing left to rub out
        {"1\x01\b,5", 0, {1, 5}, "1,5"},  // an unshown control goes without a trace
        {"4\t,2", 0, {2, 4}, "4,2"},      // a tab is not a space
        {"1" + fifty_zeros, 999, {}, "1" + std::string(44, '0')},
        {"1" + std::string(60, ','), 0, {1}, "1" + std::string(44, ',')},
        {"9-" + std::string(60, '-'), 999, {}, "9" + std::string(44, '-')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("entry " + c.typed);
        Outcome o = Enter(10, c.typed);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.marked, c.marked);
        EXPECT_EQ(o.echo, c.echo);
    }
}

TEST(ChooseFile, LoneEscapeIsNoCharacter) {
    DoorFixture door;
    door.line().Type("\x1b").Type("2\r", 1000);
    int16_t result = -1;
    door.RunScreen([&] {
        S.cat.SavedDocumentCount = 30;
        S.sel.response = '1';
        result = ChooseFile();
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(S.cat.d[12].selected);
}

TEST(FillFilenumArray, AscendingWithTheHelpEntryAndEndMarks) {
    ResetDoor();
    S.cat.SavedDocumentCount = 5;
    S.sel.filenum.fill(7);
    S.cat.d[5].selected = true;
    S.cat.d[2].selected = true;
    S.cat.d[6].selected = true;  // the help entry
    S.cat.d[3].selected = false;
    FillFilenumArray();
    EXPECT_EQ(std::vector<int16_t>(S.sel.filenum.begin(), S.sel.filenum.begin() + 8),
              (std::vector<int16_t>{999, 2, 5, 6, 999, 999, 999, 7}));
    ResetDoor();
}

TEST(FillFilenumArray, FullCatalogueStaysInTheTable) {
    ResetDoor();
    S.cat.SavedDocumentCount = 225;
    for (DocumentEntry& e : S.cat.d) e.selected = true;
    FillFilenumArray();
    EXPECT_EQ(S.sel.filenum[1], 1);
    EXPECT_EQ(S.sel.filenum[226], 226);
    ResetDoor();
}

}  // namespace
}  // namespace door
