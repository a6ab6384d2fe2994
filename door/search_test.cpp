#include <gtest/gtest.h>

#include "door/door_test_support.h"
#include "door/search_entry.h"
#include "door/state.h"

namespace door {
namespace {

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
            S.session.logging = true;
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
    Enter(door, {"tax", 2, true, 0, "TAX"});
    EXPECT_EQ(door.screen().Row(12),
              "Input text to find below (Hit [Enter] to view whole document)...");
    EXPECT_EQ(door.screen().Row(13),
              "\xAF"
              "tax");
    EXPECT_EQ(door.screen().AttrAt(13, 1), 0x0E);
    EXPECT_EQ(door.screen().AttrAt(13, 2), 0x0A);

    DoorFixture find_all;
    Enter(find_all, {"tax", 1, true, 0, "TAX"});
    EXPECT_EQ(find_all.screen().Row(12), "Input text to find below...");
}

TEST_F(SearchEntry, ControlCharactersAreKeptForTheSearchButBlankedInTheLog) {
    DoorFixture door;
    Enter(door, {"ab\x01\x1d"
                 "cd",
                 2, true, 0,
                 "AB\x01\x1d"
                 "CD"});
    EXPECT_EQ(door.dir().Read("FOLIVOX.LOG"),
              "3\\7\\1996  9:05 Ada Lovelace searched for AB  CD\r\n");
}

}  // namespace
}  // namespace door
