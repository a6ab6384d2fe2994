#include <gtest/gtest.h>

#include <cstring>

#include "door/door_test_support.h"
#include "engine/search.h"

namespace door {
namespace {

int Match(const std::string& search, const std::string& line) {
    S.sel.search = search;
    PageLine buf{};
    std::memcpy(buf.data(), line.c_str(), std::min(line.size() + 1, buf.size() - 1));
    return StringSearch(buf.data());
}

TEST(StringSearch, Table) {
    ResetDoor();
    const std::string nine = "A&B&C&D&E&F&G&H&I";
    const std::string long_term(60, 'Q');
    struct Case {
        std::string search, line;
        int want;
    } cases[] = {
        {"TAX", "Taxes are due", 1},
        {"TAX", "syntax", 1},
        {"TAX", "rates", 0},
        {"TAX&RATE", "the rate of tax", 1},
        {"TAX&RATE", "tax only", 0},
        {"TAX&RATE", "rate only", 0},
        {"TAX|RATE", "a RATE here", 1},
        {"TAX|RATE", "taxing", 1},
        {"TAX|RATE", "neither", 0},
        {"TAX & RATE", "tax rate", 1},
        {"TAX & RATE", "taxrate", 0},
        {"A&&B", "ba", 1},
        {"&A&B&", "ab", 1},
        {"&A&B&", "a", 0},
        {"||X||", "x", 1},
        {nine + "&J", "abcdefghi", 1},  // the tenth term is ignored
        {nine + "&J", "j", 0},
        {"A|B|C|D|E|F|G|H|I|J", "j", 0},
        {"", "", 1},
        {"", "anything", 1},
        {"X&Y|Z", "x y|z", 1},
        {"X&Y|Z", "x y z", 0},
        {"\x82T\x90", "\x82t\x90", 1},  // characters above 127 compare as stored
        {"\x90", "\x82", 0},
        {"&&&", "&&&", 0},  // separators without a term match no line
        {"|", "|", 0},
        {long_term + "&B", long_term + " b", 1},  // long terms are matched whole
        {long_term + "&B", std::string(49, 'Q') + " b", 0},
        {std::string(77, 'W'), std::string(77, 'w'), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(Match(c.search, c.line), c.want) << c.search << " / " << c.line;
}

TEST(StringSearch, FoldsTheLineAndLeavesTheSearch) {
    ResetDoor();
    S.sel.search = "TAX&RATE";
    PageLine line{};
    std::strcpy(line.data(), "tax \x82 rate\n");
    EXPECT_EQ(StringSearch(line.data()), 1);
    EXPECT_STREQ(line.data(), "TAX \x82 RATE\n");
    EXPECT_EQ(S.sel.search, "TAX&RATE");
}

struct Entry {
    std::string typed;
    int search_all;
    bool ansi;
    int result;
    std::string stored;
};

class SearchEntry : public ::testing::Test {
protected:
    int Enter(DoorFixture& door, const Entry& e) {
        door.line().Type(e.typed + "\r").Type("x", 60'000);
        int result = -1;
        door.RunScreen([&] {
            S.session.logging = 1;
            S.sel.search_all = static_cast<int16_t>(e.search_all);
            od_set_cursor(12, 1);
            od_printf("list line above");
            od_set_cursor(13, 1);
            result = GetSearchString();
            od_kernel();
        });
        return result;
    }
};

TEST_F(SearchEntry, StoresCapitalsAndLogsAcceptedTexts) {
    const Entry cases[] = {
        {"", 2, true, 0, ""},
        {"tax&Rate", 2, true, 0, "TAX&RATE"},
        {"A & b", 2, true, 0, "A & B"},
        {"|||", 2, true, 0, "|||"},
        {"&&", 2, true, 0, "&&"},
        {"x|y&z", 2, true, 1, "X|Y&Z"},
        {"x|y&z", 2, false, 1, "X|Y&Z"},
    };
    for (const Entry& e : cases) {
        DoorFixture door(e.ansi);
        EXPECT_EQ(Enter(door, e), e.result) << e.typed;
        EXPECT_EQ(S.sel.search, e.stored);
        const std::string log = door.dir().Read("FOLIVOX.LOG");
        if (e.result == 0 && !e.stored.empty())
            EXPECT_EQ(log, "3\\7\\1996  9:05 Ada Lovelace searched for " + e.stored + "\r\n");
        else
            EXPECT_EQ(log, "") << e.typed;
        if (e.result == 1) {
            EXPECT_EQ(door.line().pauses, std::vector<int>{2000});
            if (e.ansi)
                EXPECT_EQ(door.screen().Row(11), std::string(11, ' ') +
                                                     "\xB3       You cannot mix Boolean operators & and |."
                                                     "       \xB3");
            else
                EXPECT_EQ(door.line().output.substr(door.line().output.size() - 41),
                          "You cannot mix Boolean operators & and |.");
        }
    }
}

TEST_F(SearchEntry, PromptReplacesTheLineAboveTheCursor) {
    DoorFixture door;
    Enter(door, {"tax", 2, true, 0, "TAX"});
    EXPECT_EQ(door.screen().Row(12),
              "Input text to find below (Hit [Enter] to view whole document)...");
    EXPECT_EQ(door.screen().Row(13), "\xAF" "tax");
    EXPECT_EQ(door.screen().AttrAt(13, 1), 0x0E);
    EXPECT_EQ(door.screen().AttrAt(13, 2), 0x0A);

    DoorFixture find_all;
    Enter(find_all, {"tax", 1, true, 0, "TAX"});
    EXPECT_EQ(find_all.screen().Row(12), "Input text to find below...");
}

TEST_F(SearchEntry, ControlCharactersAreKeptForTheSearchButBlankedInTheLog) {
    DoorFixture door;
    Enter(door, {"ab\x01\x1d" "cd", 2, true, 0, "AB\x01\x1d" "CD"});
    EXPECT_EQ(door.dir().Read("FOLIVOX.LOG"), "3\\7\\1996  9:05 Ada Lovelace searched for AB  CD\r\n");
}

}  // namespace
}  // namespace door
