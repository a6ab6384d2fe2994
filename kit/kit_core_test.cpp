#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/kit_test_support.h"

namespace kit {
namespace {

// The first colour named is the foreground and the second the background, with or without ON;
// BRIGHT adds 8 to the foreground and FLASHING adds 0x80. BRIGHT BLACK RED is therefore 0 + 8 on
// 4, or 0x48, and FLASHING BRIGHT RED is 0x80 + 8 + 4 = 0x8C. Without BRIGHT, YELLOW stays at 6.
TEST(ColourNames, Parse) {
    struct Case {
        const char* words;
        int attr;
    } cases[] = {
        {"BRIGHT YELLOW ON RED", 0x4E},
        {"bright cyan", 0x0B},
        {"BRIGHT BLACK RED", 0x48},
        {"FLASHING BRIGHT RED", 0x8C},
        {"BRIGHT BLUE BLUE", 0x19},
        {"cyan", 0x03},
        {"YELLOW", 0x06},
        {"WHITE RED", 0x47},
        {"NONSENSE", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseColourName(c.words), c.attr) << c.words;
}

// Changes are judged by the attribute, not by the wording: the first three names all give 0x0C, so
// A, B and C share one sequence. The first sequence starts from a reset (0); the step to bright
// green sends just 32, because bold and the black background carry over. Attribute 10 is bright
// green again, so E costs nothing.
TEST(Output, ColourCodesOnlyWhenTheAttributeChanges) {
    KitFixture kit;
    kit.Run([] {
        od_printf("`bright red`A`BRIGHT RED`B`bright red on black`C`BRIGHT GREEN`D");
        od_set_attrib(10);
        od_printf("E");
        od_kernel();
    });
    EXPECT_EQ(kit.line().output, "\x1b[0;1;31mABC\x1b[32mDE");
}

// A colour reaches the caller only when something is drawn in it: a colour
// replaced before any text costs nothing, and whatever paints (text, clears)
// gets the colour asked for last.
TEST(Output, ColourSentOnlyWhenSomethingIsDrawnInIt) {
    struct Case {
        const char* name;
        std::function<void()> body;
        const char* output;
    } cases[] = {
        {"colour after colour", [] { od_printf("`BRIGHT YELLOW``BRIGHT CYAN`Title"); },
         "\x1b[0;1;36mTitle"},
        {"over a cursor move",
         [] {
             // Moving the cursor paints nothing, so red is still unsent when 0x0E replaces it, and
             // the colour sequence follows the move instead of preceding it.
             od_printf("`RED`");
             od_set_cursor(2, 1);
             od_set_attrib(0x0E);
             od_printf("x");
         },
         "\x1b[2H\x1b[0;1;33mx"},
        {"before a clear of the line",
         [] {
             // Erasing fills with the current background, so 0x1F has to go out before the erase.
             // White is what the reset leaves as foreground, which is why the sequence has 1 and
             // 44 but no 37. The 0x1E set afterwards paints nothing and stays unsent.
             od_set_attrib(0x1F);
             od_clr_line();
             od_set_attrib(0x1E);
         },
         "\x1b[0;1;44m\x1b[K"},
        {"before a clear of the screen",
         [] {
             // The two adjoining backquotes of the first case and the single name here are both
             // read from left to right: a quote that closes a name is used up before the next one
             // opens.
             od_printf("`WHITE ON BLUE`");
             od_clr_scr();
         },
         "\x1b[0;44m\x1b[2J"},
        {"never drawn", [] { od_printf("ab`RED``GREEN`"); }, "ab"},
    };
    for (const Case& c : cases) {
        KitFixture kit;
        kit.Run(c.body);
        // Pushes out what the line still holds, since these bodies end without a call that
        // services the line.
        kit.line().Flush();
        EXPECT_EQ(kit.line().output, c.output) << c.name;
    }
}

// The box starts at column 16, so Box fills 16 to 18, the flashing mark stands at 19 and the x at
// 20. Plain cyan after a flashing bright colour must switch both off again, giving 0x03.
TEST(Output, ReadsBackAsColouredCells) {
    KitFixture kit;
    kit.Run([] {
        od_set_cursor(11, 16);
        od_printf("`BRIGHT YELLOW ON RED`Box`FLASHING BRIGHT RED`!`cyan`x");
        od_kernel();
    });
    EXPECT_EQ(kit.line().screen.Row(11), std::string(15, ' ') + "Box!x");
    EXPECT_EQ(kit.line().screen.AttrAt(11, 16), 0x4E);
    EXPECT_EQ(kit.line().screen.AttrAt(11, 19), 0x8C);
    EXPECT_EQ(kit.line().screen.AttrAt(11, 20), 0x03);
}

// Covers each way an escape could slip through: colour names, cursor moves, clears, attributes,
// and a screen file that has sequences of its own. Naming the extension bypasses the choice of
// variant, so the plain caller does get the .ans file, with its sequences removed and its bare
// line feeds sent as CR LF.
TEST(Output, PlainCallerGetsNoEscapeSequences) {
    KitFixture kit(/*ansi=*/false);
    kit.dir().Write("pic.ans", "\x1b[1;31mRed\x1b[0m\nnext\n");
    const std::string file = kit.dir() / "pic.ans";
    kit.Run([&] {
        od_printf("`BRIGHT YELLOW ON RED`Hello %s`RED`", "there");
        od_set_cursor(5, 5);
        od_clr_line();
        od_set_attrib(0x4E);
        od_clr_scr();
        od_send_file(file.c_str());
        od_kernel();
    });
    EXPECT_EQ(kit.line().output.find('\x1b'), std::string::npos) << kit.line().output;
    EXPECT_NE(kit.line().output.find("Hello there"), std::string::npos);
    EXPECT_NE(kit.line().output.find("Red\r\nnext\r\n"), std::string::npos);
}

TEST(Output, Utf8SettingTranslatesCodePage437) {
    KitFixture kit;
    kit.Run([] {
        // Set inside the body because od_init has dealt with the settings by then. Control codes
        // that have a picture are translated too (0x04 becomes the diamond), while Escape has to
        // pass unchanged or the sequence after it would show as text.
        od_control.config.charset = Charset::kUtf8;
        od_printf("\xC4\x04\xDB\x1b[1mA\r\n");
        od_kernel();
    });
    EXPECT_EQ(kit.line().output, "\u2500\u2666\u2588\x1b[1mA\r\n");
}

// A doubled backquote stands for one. A quoted text without any colour word, and a quote that is
// not closed, are sent as written with their backquotes, so ordinary text is not lost.
TEST(Output, BackquotesThatAreNotColours) {
    KitFixture kit;
    kit.Run([] {
        od_printf("a``b `not a colour` c `open");
        od_disp_str("`RED`");
        od_kernel();
    });
    EXPECT_EQ(kit.line().output, "a`b `not a colour` c `open`RED`");
}

// The mixed-case names check that files are found whatever their case. With four variants side by
// side, an ANSI caller must get the .ANS file and a plain one the .ASC file.
TEST(Output, SendFileChoosesTheVariantForTheCaller) {
    for (bool ansi : {true, false}) {
        KitFixture kit(ansi);
        kit.dir().Write("Title.Ans", "ANSI title");
        kit.dir().Write("TITLE.ASC", "plain title");
        kit.dir().Write("title.rip", "RIP title");  // no caller has these
        kit.dir().Write("TITLE.AVT", "AVATAR title");
        const std::string name = kit.dir() / "title";
        kit.Run([&] { od_send_file(name.c_str()); });
        EXPECT_EQ(kit.line().output, ansi ? "ANSI title" : "plain title");
    }
}

TEST(Input, AnswersAndLines) {
    KitFixture kit;
    // For the answer, x and q are not among the choices and the arrow key is dropped as a whole,
    // so its A does not count as a letter. In the line, DEL rubs out the 2 and the left arrow is
    // ignored, leaving 13. The literal is split after \x7f because the 3 would otherwise be read
    // as part of the hex code.
    kit.line()
        .Type("xq\x1b[AY")
        .Type(
            "12\x7f"
            "3\x1b[D\r\n")
        .Type("\r");
    char answer = 0;
    // Starts with old text to show that od_input_str empties its target even when the caller just
    // presses Enter. It would also catch the line feed after the previous Enter being taken as a
    // typed character.
    std::string line, empty = "stale";
    kit.Run([&] {
        answer = od_get_answer("YN");
        od_input_str(line, 44, 0, 255);
        od_input_str(empty, 44, 0, 255);
    });
    EXPECT_EQ(answer, 'Y');
    EXPECT_EQ(line, "13");
    EXPECT_EQ(empty, "");
}

// The letters f, g and h find the line full at five and are dropped, and the two codes after them
// lie outside a to z as well. Enter still ends the line although its code is not in the range.
TEST(Input, LineKeepsItsLimitAndRange) {
    KitFixture kit;
    kit.line().Type(std::string("abcdefgh\x01\xff\r"));
    std::string line;
    kit.Run([&] { od_input_str(line, 5, 'a', 'z'); });
    EXPECT_EQ(line, "abcde");
}

// The 0x01 is kept in the line but takes no cell on the screen. Backspace must then remove it from
// the text and send nothing; an erase here would wipe out the visible 3.
TEST(Input, BackspaceOverAnUnshownControlLeavesTheScreenAlone) {
    KitFixture kit;
    kit.line().Type("13\x01\b\r");
    std::string line;
    kit.Run([&] { od_input_str(line, 44, 0, 255); });
    EXPECT_EQ(line, "13");
    EXPECT_EQ(kit.line().output, "13\r\n");
}

// Code 8 lies within 0 to 255, so with an empty line it is stored in front of the 1.
TEST(Input, BackspaceWithNothingTypedIsACharacterWhenInRange) {
    KitFixture kit;
    kit.line().Type("\b1\r");
    std::string line;
    kit.Run([&] { od_input_str(line, 44, 0, 255); });
    EXPECT_EQ(line, "\b1");
    EXPECT_EQ(kit.line().output.find('\b'), std::string::npos);  // not echoed
}

// The line the caller edits may start with a text; the screen shows it and
// Backspace reaches into it.
TEST(Input, EditLineStartsFromItsText) {
    const struct {
        const char* start;
        std::string typed;
        EmptyBackspace empty_backspace;
        std::string line, screen;
    } cases[] = {
        {"7", "3\r", EmptyBackspace::kIgnored, "73", "73"},
        {"7", "\b5\r", EmptyBackspace::kIgnored, "5", "5"},
        {"7", "\b\b5\r", EmptyBackspace::kIgnored, "5", "5"},
        {"7", "\b\b5\r", EmptyBackspace::kTyped, "\b5", "5"},
        {"\x01"
         "7",
         "\b\b9\r", EmptyBackspace::kIgnored, "9", "9"},
        {"12", "345\r", EmptyBackspace::kIgnored, "123", "123"},  // at most 3
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " then " + c.typed);
        KitFixture kit;
        kit.line().Type(c.typed);
        std::string line = c.start;
        kit.Run([&] { EditLine(line, 3, 1, 255, c.empty_backspace); });
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(kit.line().screen.Row(1), c.screen);
        // Enter has moved the caller to the next line.
        EXPECT_EQ(kit.line().screen.CursorRow(), 2);
    }
}

// A global because od_before_exit is a bare function pointer, so a callback cannot capture a
// counter of the test's own.
int exits = 0;
void CountExit() { ++exits; }

// The first wait gets the a; the second is still waiting when the line drops, and it ends the call
// from inside od_get_key.
TEST(Watchdogs, HangUpRunsTheFarewellOnceAndEndsTheCall) {
    KitFixture kit;
    exits = 0;
    kit.line().Type("a").HangUp(5);
    int code = kit.Run([] {
        od_control.od_before_exit = CountExit;
        od_get_key(true);
        od_get_key(true);
    });
    EXPECT_EQ(code, kExitCarrierLost);
    EXPECT_EQ(exits, 1);
}

TEST(Watchdogs, FarewellOutputAfterHangUpDoesNotRecurse) {
    KitFixture kit;
    exits = 0;
    kit.line().HangUp();
    int code = kit.Run([] {
        // The line is already down while the farewell runs, so each of these calls meets the lost
        // carrier again. They have to return to the farewell instead of ending the call a second
        // time, and the wait for a key must not hang.
        od_control.od_before_exit = [] {
            ++exits;
            od_printf("bye");
            od_sleep(2500);
            od_get_key(true);
        };
        od_get_key(true);
    });
    EXPECT_EQ(code, kExitCarrierLost);
    EXPECT_EQ(exits, 1);
}

// The key would come at 180 s, after the limit of 120 s, so a wait for a key has to watch the
// clock itself. The clock may pass the limit by at most 100 ms.
TEST(Watchdogs, TimeLimitEndsTheCall) {
    KitFixture kit(true, /*minutes=*/2);
    kit.line().Type("a", 3 * 60 * 1000);
    int code = kit.Run([] { od_get_key(true); });
    EXPECT_EQ(code, kExitTimeUp);
    EXPECT_LE(kit.line().now_, 2 * 60 * 1000 + 100);
}

// WWIV writes DOOR32.SYS line 9 in seconds.
TEST(Watchdogs, TimeLeftInSecondsFromWwivEndsTheCallOnTime) {
    KitFixture kit;
    kit.dir().Write("DOOR32.SYS",
                    "0\n5\n38400\nWWIV 5.9.0.3922\n1\nAda Lovelace\nada\n50\n60\n1\n1\n");
    kit.line().Type("a", 3 * 60 * 1000);
    int code = kit.Run([] { od_get_key(true); });
    EXPECT_EQ(code, kExitTimeUp);
    EXPECT_GE(kit.line().now_, 60 * 1000);
    EXPECT_LE(kit.line().now_, 60 * 1000 + 100);
}

// A few minutes before the end the caller is told, once, on the bottom
// row; a call that begins with less is told at its first wait.
TEST(Watchdogs, FewMinutesLeftAreToldOnce) {
    const struct {
        bool ansi;
        int minutes;
        std::string told;  // at each key: at 1 min, 6.5 min, 7.5 min
        const char* text;
    } kCases[] = {
        {true, 10, "nny", "Only 3 minutes left in this call."},
        {false, 10, "nny", "Only 3 minutes left in this call."},
        {true, 2, "y", "Only 2 minutes left in this call."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.minutes);
        KitFixture kit(c.ansi, c.minutes);
        kit.dir().Write("door.cfg", "InactivityTimeout 0\n");
        od_control.config_path = kit.dir() / "door.cfg";
        kit.line().Type("a", 60'000).Type("b", 330'000).Type("c", 60'000).Type("d", 600'000);
        std::string told;
        const int code = kit.Run([&] {
            od_set_cursor(5, 3);
            od_printf("`BRIGHT CYAN`Choose: ");
            for (;;) {
                od_get_key(true);
                told +=
                    kit.line().output.find("left in this call") != std::string::npos ? 'y' : 'n';
            }
        });
        EXPECT_EQ(code, kExitTimeUp);
        EXPECT_EQ(told, c.told);
        const std::string& out = kit.line().output;
        const size_t at = out.find(c.text);
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_EQ(out.find("left in this call", at + std::strlen(c.text)),
                  std::string::npos);  // once
        if (c.ansi) {
            ScreenModel screen;
            screen.Feed(out);
            EXPECT_EQ(screen.Row(24), std::string(" ") + c.text);
            EXPECT_EQ(screen.AttrAt(24, 2), 0x0E);
            EXPECT_EQ(screen.Row(5), "  Choose:");
        }
    }
}

// The 600 minutes keep the time limit out of the way. With no key until 20 minutes, the call must
// end at 300 s, after the warning has been shown.
TEST(Watchdogs, InactivityWarnsThenEnds) {
    KitFixture kit(true, 600);
    kit.line().Type("a", 20 * 60 * 1000);
    int code = kit.Run([] { od_get_key(true); });
    EXPECT_EQ(code, kExitInactivity);
    EXPECT_NE(kit.line().output.find("Are you still there?"), std::string::npos);
    EXPECT_NEAR(static_cast<double>(kit.line().now_), 300'000.0, 100.0);
}

TEST(Watchdogs, InactivityWarningIsClearedWhenTheCallerAnswers) {
    KitFixture kit(true, 600);
    // A key the menu ignores answers the warning as well as one it takes.
    kit.line().Type("x", 250 * 1000).Type("b", 1000);
    char got = 0;
    kit.Run([&] {
        od_set_cursor(10, 5);
        od_printf("`BRIGHT CYAN ON BLUE`Choose: ");
        got = od_get_answer("AB");
        od_printf("done");
        od_kernel();
    });
    EXPECT_EQ(got, 'B');
    EXPECT_NE(kit.line().output.find("Are you still there?"), std::string::npos);
    const ScreenModel& screen = kit.line().screen;
    // The warning stood on the bottom row, away from the prompt. Once it is cleared, the cursor
    // and colour must be back where the door left them: the prompt fills columns 5 to 12 of row
    // 10, so done continues at column 13 in 0x1B. Clearing must not use the door's blue
    // background.
    EXPECT_EQ(screen.Row(24), "");
    EXPECT_EQ(screen.AttrAt(24, 1) & 0x70, 0);  // cleared in black
    EXPECT_EQ(screen.Row(10), "    Choose: done");
    EXPECT_EQ(screen.AttrAt(10, 13), 0x1B);
}

// Without cursor control the warning cannot go elsewhere and come back. It takes a line of its own
// below the prompt and is blanked there, so the door's next text lands on row 3 instead of
// following the prompt.
TEST(Watchdogs, PlainCallersWarningIsClearedWhenTheCallerAnswers) {
    KitFixture kit(/*ansi=*/false, 600);
    kit.line().Type("x", 250 * 1000).Type("b", 1000);
    char got = 0;
    kit.Run([&] {
        od_printf("Pick one\r\nChoose: ");
        got = od_get_answer("AB");
        od_printf("done");
        od_kernel();
    });
    EXPECT_EQ(got, 'B');
    EXPECT_NE(kit.line().output.find("Are you still there?"), std::string::npos);
    const ScreenModel& screen = kit.line().screen;
    EXPECT_EQ(screen.Row(1), "Pick one");
    EXPECT_EQ(screen.Row(2), "Choose:");
    EXPECT_EQ(screen.Row(3), "done");  // the warning's line, blanked
    for (int row = 1; row <= ScreenModel::kRows; ++row)
        EXPECT_EQ(screen.Row(row).find("still there"), std::string::npos) << row;
}

// The host stops the door (SIGSTOP) for longer than the inactivity timeout
// and lets it go on: the clock has moved past the end at once, but the
// caller is warned first and has the warning's lead to answer.
TEST(Watchdogs, AStopLongerThanTheTimeoutWarnsFirst) {
    const struct {
        int key_after_ms;  // after the stop
        int code;
    } cases[] = {{30'000, -1}, {90'000, kExitInactivity}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key_after_ms);
        KitFixture kit(true, 600);
        kit.line().Type("k", 400'000 + c.key_after_ms);
        int key = 0;
        const int code = kit.Run([&] {
            od_printf("Choose: ");
            od_kernel();
            // The jump goes past the 300 s timeout in one step. The warning then appears at 400 s
            // and its 60 s lead is counted from there: a key at 430 s keeps the call, while one at
            // 490 s is too late because the call ended at 460 s.
            kit.line().now_ += 400'000;  // stopped: no kit call meanwhile
            key = od_get_key(true);
        });
        EXPECT_EQ(code, c.code);
        EXPECT_NE(kit.line().output.find("Are you still there?"), std::string::npos);
        if (c.code == kExitInactivity) {
            EXPECT_NEAR(static_cast<double>(kit.line().now_), 460'000.0, 100.0);
        } else {
            EXPECT_EQ(key, 'k');
        }
    }
}

// The keys come at 250 s and 500 s. The second is past 300 s from the start but within 300 s of
// the first, so it arrives only if a key restarts the inactivity count.
TEST(Watchdogs, KeyBeforeTheTimeoutKeepsTheCall) {
    KitFixture kit(true, 600);
    kit.line().Type("a", 250 * 1000).Type("b", 250 * 1000);
    int got = 0;
    kit.Run([&] {
        got = od_get_key(true);
        got = od_get_key(true);
    });
    EXPECT_EQ(got, 'b');
}

// A pause looks at the caller's time before it starts and never outlasts
// it.
TEST(Watchdogs, PauseEndsWithTheCallersTime) {
    const struct {
        int64_t now_ms;  // when the pause is asked for; the limit is at 60 s
        int pause_ms;
        std::vector<int> paused;
    } cases[] = {
        {61'000, 1000, {}},
        {60'000, 1000, {}},
        {59'500, 2000, {500}},
        {10'000, 2000, {2000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now_ms);
        KitFixture kit(true, /*minutes=*/1);
        kit.line().Type("x", 120'000);
        exits = 0;
        const int code = kit.Run([&] {
            od_control.od_before_exit = CountExit;
            kit.line().now_ = c.now_ms;
            od_sleep(c.pause_ms);
        });
        EXPECT_EQ(kit.line().pauses, c.paused);
        EXPECT_EQ(code, c.paused == std::vector<int>{2000} ? -1 : kExitTimeUp);
        EXPECT_EQ(kit.line().now_,
                  std::max<int64_t>(c.now_ms, code == -1 ? c.now_ms + 2000 : 60'000));
    }
}

// A host that writes the door's output raw into the caller's telnet
// connection: 0xFF doubled in all the door sends and in what its programs
// send, nothing decoded from the caller (the host has done that).
TEST(Output, TelnetOutputDoublesIacOnAnyLineAndDecodesNothing) {
    const struct {
        const char* cfg;
        bool doubled;
    } kCases[] = {{"Telnet Output\n", true},
                  {"Telnet Output\nCharset UTF8\n", true},
                  {"Telnet Off\n", false},
                  {"Telnet On\n", false}};  // On needs a socket
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.cfg);
        KitFixture kit;
        kit.dir().Write("door.cfg", c.cfg);
        od_control.config_path = kit.dir() / "door.cfg";
        kit.line().Type("\xff\xfb\x01x").Type("q", 60000);
        std::string got;
        kit.Run([&] {
            for (int k; (k = od_get_key(false)) != 0;) got += static_cast<char>(k);
            od_disp_str(
                "A\xff"
                "B");
            od_spawn({"dsz", "sz", "a"});
        });
        EXPECT_EQ(got, "\xff\xfb\x01x");
        kit.line().Flush();
        const bool utf8 = od_control.config.charset == Charset::kUtf8;
        // Doubled, a host that converts shows two no-break spaces: a space
        // is the same glyph, and one. (On a raw socket, Telnet On, the
        // caller's own terminal reads the doubled byte: it stays.)
        const std::string nbsp = utf8 ? "\xc2\xa0" : c.doubled ? " " : "\xff";
        EXPECT_NE(kit.line().output.find("A" + nbsp + "B"), std::string::npos) << kit.line().output;
        ASSERT_EQ(kit.line().watches.size(), 1u);
        EXPECT_EQ(kit.line().watches[0].telnet_out, c.doubled);
        EXPECT_FALSE(kit.line().watches[0].telnet_in);
    }
}

// The glyphs of the low bytes behind a host that converts code page 437 but
// passes those bytes on as control characters.
TEST(Output, ControlGlyphsNearestSendsDrawableCharacters) {
    const struct {
        const char* cfg;
        const char* sent;
    } kCases[] = {
        {"", "\x04Title\x10\x1e\x7f\x1b[0m\a\r\n"},
        {"ControlGlyphs Bytes\n", "\x04Title\x10\x1e\x7f\x1b[0m\a\r\n"},
        {"ControlGlyphs Nearest\n", "\xfeTitle>^^\x1b[0m\a\r\n"},
        // The door converts itself: the glyphs are there already.
        {"ControlGlyphs Nearest\nCharset UTF8\n", "\u2666Title\u25ba\u25b2\u2302\x1b[0m\a\r\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.cfg);
        KitFixture kit;
        kit.dir().Write("door.cfg", c.cfg);
        od_control.config_path = kit.dir() / "door.cfg";
        kit.Run([&] { od_disp_str("\x04Title\x10\x1e\x7f\x1b[0m\a\r\n"); });
        kit.line().Flush();
        EXPECT_EQ(kit.line().output, c.sent);
    }
}

// A program run with the caller's connection: what it is watched for, and
// the call afterwards.
TEST(Spawn, WatchedForTheCallersTimeAndAStalledTransfer) {
    KitFixture kit(true, /*minutes=*/10);
    kit.dir().Write("door.cfg",
                    "TransferIdleTimeout 45\nInactivityTimeout 300\nOutputStallTimeout 7\n");
    od_control.config_path = kit.dir() / "door.cfg";
    // The run has to outlast the 240 s after which a silent caller would be warned, so that a run
    // counted as silence would show up as a warning in the output. The key typed at 100 s falls
    // within the run and must be discarded; k at 300 s comes 20 s after it.
    kit.line().spawn_ms = 280'000;  // longer than the warning's lead before the inactivity end
    kit.line().spawn_result = 128;
    kit.line().Type("during", 100'000).Type("k", 200'000).Type("x", 600'000);
    int status = 0;
    int key = 0;
    const int code = kit.Run([&] {
        od_printf("`BRIGHT YELLOW`a");
        status = od_spawn({"dsz", "port 1", "sz", "a b.txt"});
        key = od_get_key(true);
        od_printf("`BRIGHT YELLOW`b");  // sent again: the program may have changed the colour
        od_kernel();
    });
    EXPECT_EQ(code, -1);
    EXPECT_EQ(status, 128);
    ASSERT_EQ(kit.line().spawned.size(), 1u);
    // Arguments with spaces arrive as single arguments, as no shell splits them.
    EXPECT_EQ(kit.line().spawned[0], (std::vector<std::string>{"dsz", "port 1", "sz", "a b.txt"}));
    const SpawnWatch& watch = kit.line().watches[0];
    EXPECT_FALSE(watch.telnet_in);
    EXPECT_FALSE(watch.telnet_out);
    // The deadline is a point on the kit's clock, here ten minutes from 0, whereas the idle and
    // stall limits are lengths of time, turned from the seconds of the settings into milliseconds.
    // The door's own output is watched with the same deadline and stall limit.
    EXPECT_EQ(watch.deadline_ms, 10 * 60 * 1000);
    EXPECT_EQ(watch.idle_ms, 45'000);
    EXPECT_EQ(watch.stall_ms, 7'000);
    EXPECT_EQ(kit.line().output_watch.deadline_ms, 10 * 60 * 1000);
    EXPECT_EQ(kit.line().output_watch.stall_ms, 7'000);
    EXPECT_EQ(key, 'k');  // what was typed during the run is gone
    EXPECT_EQ(kit.line().output.find("Are you still there?"), std::string::npos);
    // The full sequence goes out a second time although the attribute is the same; what the kit
    // remembers of the terminal's colour no longer holds after a program has run.
    EXPECT_EQ(kit.line().output, "\x1b[0;1;33ma\x1b[0;1;33mb");
}

// od_spawn comes back normally however the program ended, and the next call, here od_sleep, is the
// one that ends the call and runs the farewell. A program stopped for idling leaves the call up.
// The run of two minutes uses up the whole limit, so the clock agrees with the reported end.
TEST(Spawn, CallerGoneOrTimeUpEndsTheCallAtTheNextKitCall) {
    const struct {
        SpawnEnd end;
        int spawn_ms;
        int code;
    } cases[] = {
        {SpawnEnd::kCallerGone, 1000, kExitCarrierLost},
        {SpawnEnd::kTimeUp, 2 * 60 * 1000, kExitTimeUp},
        {SpawnEnd::kIdle, 1000, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        KitFixture kit(true, /*minutes=*/2);
        kit.line().spawn_end = c.end;
        kit.line().spawn_ms = c.spawn_ms;
        kit.line().Type("x", 60'000);
        exits = 0;
        bool returned = false;
        const int code = kit.Run([&] {
            od_control.od_before_exit = CountExit;
            od_spawn({"dsz", "sz", "a"});
            returned = true;
            od_sleep(1000);
        });
        EXPECT_TRUE(returned);  // the door finishes its step
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(exits, c.code == -1 ? 0 : 1);
    }
}

// A program that could not be started says why on standard error, once;
// a caller gone before the start is no fault of the program's.
TEST(Spawn, AStartThatFailsIsReportedOnStandardError) {
    const struct {
        SpawnEnd end;
        int error;
        std::string said;
    } cases[] = {
        {SpawnEnd::kExited, EMFILE,
         "folivox: cannot start /bin/dsz: " + std::string(std::strerror(EMFILE)) + "\n"},
        {SpawnEnd::kExited, 0, "folivox: cannot start /bin/dsz: unknown error\n"},
        {SpawnEnd::kCallerGone, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        KitFixture kit(true);
        kit.line().spawn_result = -1;
        kit.line().spawn_error = c.error;
        kit.line().spawn_end = c.end;
        kit.line().Type("x", 60'000);
        int status = 0;
        testing::internal::CaptureStderr();
        kit.Run([&] { status = od_spawn({"/bin/dsz", "sz", "a"}); });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        EXPECT_EQ(status, -1);
    }
}

TEST(Start, MissingDropFileFailsWithAMessage) {
    // Works without the fixture, which would supply a line, so the state is reset before and after
    // to keep this test and its neighbours apart.
    Reset();
    TestDir empty;
    od_control.info_path = empty.path();
    testing::internal::CaptureStderr();
    int code = -1;
    try {
        od_init();
    } catch (const CallEnded& e) {
        code = e.exit_code;
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, kExitStartFailed);
    // The message must name the place that was searched, so that whoever set up the door can see
    // which path was wrong.
    EXPECT_NE(err.find(empty.path()), std::string::npos) << err;
    Reset();
}

// The door starts the kit itself, in its own order; an operation that ran
// before would read no settings and no drop file.
TEST(Start, OperationsBeforeTheStartAreRefused) {
    // The fixture puts its line in place but leaves the kit unstarted until Run, which is the
    // state needed here.
    KitFixture kit;
    std::string text;
    const std::function<void()> operations[] = {
        [] { od_printf("x"); },        [] { od_disp_str("x"); },
        [] { od_set_cursor(1, 1); },   [] { od_clr_line(); },
        [] { od_clr_scr(); },          [] { od_set_attrib(7); },
        [] { od_send_file("title"); }, [] { od_get_key(false); },
        [] { od_get_answer("YN"); },   [&] { od_input_str(text, 5, 32, 126); },
        [] { od_clear_keybuffer(); },  [] { od_kernel(); },
        [] { od_spawn({"true"}); },    [] { od_sleep(10); },
    };
    for (size_t i = 0; i < std::size(operations); ++i)
        EXPECT_THROW(operations[i](), std::logic_error) << i;
    // A refused operation must leave no trace: neither text held back for later nor a started
    // program. The x sent after the start then stands alone in the output.
    EXPECT_EQ(kit.line().output, "");
    EXPECT_TRUE(kit.line().spawned.empty());
    EXPECT_EQ(kit.Run([] { od_printf("x"); }), -1);  // once started, all is well
    kit.line().Flush();
    EXPECT_EQ(kit.line().output, "x");
}

// A line feed moves down without returning to column 1, and a carriage return after it leaves the
// row alone, so two such pairs lead from row 5 to row 7.
TEST(Cursor, TrackedThroughOutput) {
    KitFixture kit;
    int row = 0;
    kit.Run([&] {
        od_set_cursor(5, 1);
        od_printf("line\n\rnext\n\r");
        row = od_cursor_row();
    });
    EXPECT_EQ(row, 7);
}

// The caller's terminal reads a sequence split between two writes whole.
TEST(Cursor, SequenceSplitBetweenWrites) {
    KitFixture kit;
    int row = 0;
    kit.Run([&] {
        // The two halves form a move to row 10, column 5. Read separately, the second half would
        // count as text and the row would be wrong. After a and b the cursor stands at column 7,
        // and the kit and the modelled terminal must agree.
        od_disp_str("\x1b[1");
        od_disp_str("0;5Hab");
        row = od_cursor_row();
    });
    EXPECT_EQ(row, 10);
    kit.line().Flush();
    EXPECT_EQ(kit.line().screen.CursorColumn(), 7);
}

}  // namespace
}  // namespace kit
