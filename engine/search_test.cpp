#include "engine/search.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

int Match(const std::string& search, const std::string& line) {
    return StringSearch(SearchText(search), line) ? 1 : 0;
}

TEST(StringSearch, Table) {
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
    for (const Case& c : cases)
        EXPECT_EQ(Match(c.search, c.line), c.want) << c.search << " / " << c.line;
}

// The value is matched as a const and the line is read, not folded in
// place; a copy keeps its terms when the value it was made from changes.
TEST(StringSearch, LeavesTheLineAndACopyOwnsItsTerms) {
    const std::string line = "tax \x82 rate\n";
    SearchText original("tax&rate");
    SearchText copy = original;
    SearchText assigned;
    assigned = original;
    original = SearchText("zzz|zzzz");  // a copy's terms must not see this
    for (const SearchText* s : {&copy, &assigned}) {
        EXPECT_EQ(s->text(), "TAX&RATE");
        EXPECT_EQ(s->terms().count, 2);
        EXPECT_TRUE(StringSearch(*s, line));
        EXPECT_FALSE(StringSearch(*s, "tax only"));
    }
    EXPECT_EQ(line, "tax \x82 rate\n");
}

// Parsed once at entry: the text is folded, only & and | together are mixed,
// and a NUL ends the line as it ends a buffer line.
TEST(SearchText, FoldsTheTextAndReadsTheLineToItsNul) {
    EXPECT_EQ(SearchText("tax&Rate").text(), "TAX&RATE");
    EXPECT_TRUE(SearchText("x|y&z").mixed());
    EXPECT_FALSE(SearchText("x|y").mixed());
    EXPECT_FALSE(SearchText("x&y").mixed());
    EXPECT_TRUE(SearchText().empty());
    EXPECT_FALSE(StringSearch(SearchText("tax"), std::string_view("a\0tax", 5)));
    const std::string long_line = std::string(300, 'a') + "tax";  // longer than any buffer line
    EXPECT_TRUE(StringSearch(SearchText("TAX"), long_line));
}

}  // namespace
}  // namespace engine
