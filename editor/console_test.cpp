/*
 * Runs the shared console helpers against FakeConsole, where keys are queued with Type and Press
 * and the screen is read back row by row. The tests cover cursor movement in Print, wrapping and
 * scrolling, editing in ReadLine and function keys read whole; the last one checks the code page
 * 437 conversion in both directions.
 */
#include "editor/console.h"

#include <gtest/gtest.h>

#include "editor/fake_console.h"
#include "platform/cp437.h"

namespace editor {
namespace {

TEST(ConsolePrint, LineFeedKeepsTheColumnAndCarriageReturnGoesBack) {
    FakeConsole con;
    // The first "\n" keeps column 3, so "cd" lands after two blanks; "\r\n" puts "ef" in column 1.
    con.Print("ab\ncd\r\nef");
    EXPECT_EQ(con.Row(1), "ab");
    EXPECT_EQ(con.Row(2), "  cd");
    EXPECT_EQ(con.Row(3), "ef");
    con.NewLine();
    EXPECT_EQ(con.WhereX(), 1);
    EXPECT_EQ(con.WhereY(), 4);
}

TEST(ConsolePrint, WrapsAfterColumn80AndScrollsAtTheBottom) {
    FakeConsole con(24);
    // x and y fill columns 79 and 80 of the bottom row; the wrap scrolls them up to row 23, and z
    // starts row 24.
    con.GotoXY(79, 24);
    con.TextColor(12);
    con.Printf("%s", "xyz");
    EXPECT_EQ(con.Row(23), std::string(78, ' ') + "xy");
    EXPECT_EQ(con.Row(24), "z");
    EXPECT_EQ(con.ColourAt(1, 24), 12);
    EXPECT_EQ(con.WhereY(), 24);
}

TEST(ConsoleReadLine, EditsAndEndsOnEnter) {
    struct Case {
        const char* keys;
        size_t max;
        const char* line;
        const char* echo;
    } cases[] = {
        {"abc\r", 80, "abc", "abc"},
        {"\r", 80, "", ""},
        {"ab\bc\r", 80, "ac", "ac"},
        {"\b\ba\r", 80, "a", "a"},  // Backspace on an empty line does nothing
        {"1234\r", 3, "123", "123"},
        {"a\tb\x1b\r", 80, "ab", "ab"},  // control keys are not taken
        {"\x82t\xe9\r", 80, "\x82t\xe9", "\x82t\xe9"},
    };
    for (const Case& c : cases) {
        FakeConsole con;
        con.GotoXY(5, 2);
        con.Type(c.keys);
        EXPECT_EQ(con.ReadLine(c.max), c.line) << c.keys;
        EXPECT_EQ(con.Row(2), *c.echo ? std::string(4, ' ') + c.echo : "") << c.keys;
        EXPECT_EQ(con.WhereX(), 1) << c.keys;
        EXPECT_EQ(con.WhereY(), 3) << c.keys;
    }
}

TEST(ConsoleReadLine, IgnoresFunctionKeysAndBacksUpAcrossAWrap) {
    FakeConsole con;
    con.GotoXY(80, 1);
    con.Type("xy");
    // Taken for plain keys, the scan codes 0x3B and 0x48 would be ';' and 'H' and would spoil the
    // line.
    con.Press(kScanF1);
    con.Press(0x48);  // up arrow
    // y stands at (1, 2) and x at (80, 1), so the second Backspace steps from column 1 back to
    // column 80 of the row above.
    con.Type("\b\bz\r");
    EXPECT_EQ(con.ReadLine(80), "z");
    EXPECT_EQ(con.Row(1), std::string(79, ' ') + "z");
    EXPECT_EQ(con.Row(2), "");
    EXPECT_EQ(con.KeysLeft(), 0u);
}

TEST(ConsoleKeys, HitAnyKeyTakesAFunctionKeyWhole) {
    FakeConsole con;
    con.Press(kScanF2);
    con.Type("7");
    con.WaitAnyKey();
    EXPECT_EQ(con.GetKey(), '7');
}

TEST(Cp437, GlyphsBothWays) {
    EXPECT_EQ(cp437::Cp437ToUnicode(0x82), U'é');
    EXPECT_EQ(cp437::Cp437ToUnicode(0xC9), U'╔');
    EXPECT_EQ(cp437::Cp437ToUnicode(0x04), U'♦');
    EXPECT_EQ(cp437::Cp437ToUnicode('A'), U'A');
    for (int b = 0x20; b < 0x100; ++b) {
        if (b == 0x7F) continue;
        EXPECT_EQ(cp437::UnicodeToCp437(cp437::Cp437ToUnicode(static_cast<unsigned char>(b))), b)
            << b;
    }
    EXPECT_FALSE(cp437::UnicodeToCp437(U'€').has_value());
    EXPECT_FALSE(cp437::UnicodeToCp437(U'→').has_value());  // the glyph of a control byte
}

}  // namespace
}  // namespace editor
