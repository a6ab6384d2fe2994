#include <gtest/gtest.h>

#include "door/door_test_support.h"
#include "door/search_entry.h"
#include "door/state.h"

namespace door {
namespace {

struct Entry {
    std::string typed;
    bool search_all;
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
            S.session.logging = true;
            od_set_cursor(12, 1);
            od_printf("list line above");
            od_set_cursor(13, 1);
            result = GetSearchString(e.search_all);
            od_kernel();
        });
        return result;
    }
};

TEST_F(SearchEntry, StoresCapitalsAndLogsAcceptedTexts) {
    const Entry cases[] = {
        {"", false, true, 0, ""},
        {"tax&Rate", false, true, 0, "TAX&RATE"},
        {"A & b", false, true, 0, "A & B"},
        {"|||", false, true, 0, "|||"},
        {"&&", false, true, 0, "&&"},
        {"x|y&z", false, true, 1, "X|Y&Z"},
        {"x|y&z", false, false, 1, "X|Y&Z"},
    };
    for (const Entry& e : cases) {
        DoorFixture door(e.ansi);
        EXPECT_EQ(Enter(door, e), e.result) << e.typed;
        EXPECT_EQ(S.sel.search.text(), e.stored);
        const std::string log = door.dir().Read("FOLIVOX.LOG");
        if (e.result == 0 && !e.stored.empty())
            EXPECT_EQ(log, "3\\7\\1996  9:05 Ada Lovelace searched for " + e.stored + "\r\n");
        else
            EXPECT_EQ(log, "") << e.typed;
        if (e.result == 1) {
            EXPECT_EQ(door.line().pauses, std::vector<int>{2000});
            if (e.ansi)
                EXPECT_EQ(door.screen().Row(11),
                          std::string(11, ' ') +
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
    Enter(door, {"tax", false, true, 0, "TAX"});
    EXPECT_EQ(door.screen().Row(12),
              "Input text to find below (Hit [Enter] to view whole document)...");
    EXPECT_EQ(door.screen().Row(13),
              "\xAF"
              "tax");
    EXPECT_EQ(door.screen().AttrAt(13, 1), 0x0E);
    EXPECT_EQ(door.screen().AttrAt(13, 2), 0x0A);

    DoorFixture find_all;
    Enter(find_all, {"tax", true, true, 0, "TAX"});
    EXPECT_EQ(find_all.screen().Row(12), "Input text to find below...");
}

TEST_F(SearchEntry, ControlCharactersAreKeptForTheSearchButBlankedInTheLog) {
    DoorFixture door;
    Enter(door, {"ab\x01\x1d"
                 "cd",
                 false, true, 0,
                 "AB\x01\x1d"
                 "CD"});
    EXPECT_EQ(door.dir().Read("FOLIVOX.LOG"),
              "3\\7\\1996  9:05 Ada Lovelace searched for AB  CD\r\n");
}

}  // namespace
}  // namespace door
