#include "door/lifecycle.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "door/door_test_support.h"
#include "door/screen.h"
#include "door/state.h"
#include "platform/dosfs.h"

namespace door {
namespace {

TEST(StartUp, MissingCatalogueEndsWithItsMessageAndNoFarewell) {
    DoorFixture door;
    EXPECT_EQ(door.RunDoorWith("/L"), 0);
    EXPECT_NE(door.line().output.find("Could not locate FOLIVOX.CFG.  Shutting down door."),
              std::string::npos);
    EXPECT_EQ(door.line().pauses, std::vector<int>{2000});
    EXPECT_EQ(door.Count("Thanks!"), 0);
    EXPECT_FALSE(dosfs::FindFirst(door.dir() / "FOLIVOX.LOG"));
}

TEST(StartUp, MissingCatalogueMessageFollowsTheKitSettings) {
    DoorFixture door;
    door.dir().Write("door.cfg", "Charset UTF8\n");
    EXPECT_EQ(door.RunDoorWith(), 0);
    EXPECT_EQ(od_control.config.charset, kit::Charset::kUtf8);
    EXPECT_NE(door.line().output.find("Could not locate FOLIVOX.CFG."), std::string::npos);
}

TEST(StartUp, AnsiCallerGoesStraightToTheTitle) {
    DoorFixture door;
    door.dir().Write("FOLIVOX.CFG", SmallCatalogue(3));
    door.dir().Write("title.ans", "\x1b[1;33mTITLE\x1b[0m");
    door.line().Type(" ");  // past the title; then the caller hangs up
    EXPECT_EQ(door.RunDoorWith(), kExitCarrierLost);
    EXPECT_EQ(door.line().output.find("Does your system support ANSI"), std::string::npos);
    EXPECT_NE(door.line().output.find("TITLE"), std::string::npos);
    EXPECT_NE(door.line().output.find("Hit any key to enter door...."), std::string::npos);
    EXPECT_EQ(door.Count("Thanks!"), 1);
    EXPECT_EQ(door.screen().Row(3), std::string(20, ' ') + "for using Quillorvane Text Door V1.1!");
    EXPECT_EQ(door.screen().Row(8), "Returning to BBS...");
}

TEST(StartUp, PlainCallerAnsweringYesGetsGraphics) {
    DoorFixture door(/*ansi=*/false);
    door.dir().Write("FOLIVOX.CFG", SmallCatalogue(3));
    door.line().Type("xy");
    door.RunDoorWith();
    const std::string& out = door.line().output;
    const size_t question = out.find("Does your system support ANSI graphics? [Y/N]: ");
    ASSERT_NE(question, std::string::npos);
    // Other keys are not echoed, and the answer is already in bright yellow.
    EXPECT_EQ(out.substr(question + 47, 21), "\x1b[0;1;33m Graphics ON");
    EXPECT_EQ(out.find('\x1b'), question + 47);
    EXPECT_NE(out.find("Current User: Ada Lovelace"), std::string::npos);
}

TEST(StartUp, PlainCallerAnsweringNoStaysPlain) {
    DoorFixture door(/*ansi=*/false);
    door.dir().Write("FOLIVOX.CFG", SmallCatalogue(3));
    door.dir().Write("title.asc", "Plain title\n");
    door.line().Type("n ");
    door.RunDoorWith();
    EXPECT_EQ(door.line().output.find('\x1b'), std::string::npos);
    EXPECT_NE(door.line().output.find(" Graphics OFF"), std::string::npos);
    EXPECT_NE(door.line().output.find("Plain title\r\n"), std::string::npos);
}

TEST(StartUp, LoggingSwitch) {
    struct Case {
        std::vector<std::string> args;
        bool logging;
    } cases[] = {
        {{"/L"}, true}, {{"X/LY"}, true}, {{"/l"}, false}, {{"-L"}, false}, {{"", "/L"}, false},
    };
    for (const Case& c : cases) {
        DoorFixture door;
        door.dir().Write("FOLIVOX.CFG", SmallCatalogue(1));
        std::vector<std::string> args = {"folivox", door.dir() / "DOOR32.SYS"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        RunDoor(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(S.session.logging, c.logging) << c.args[0];
    }
}

TEST(Ending, HangUpDuringTheTitleLogsOneExit) {
    DoorFixture door;
    door.dir().Write("FOLIVOX.CFG", SmallCatalogue(3));
    door.line().HangUp();
    EXPECT_EQ(door.RunDoorWith("/L"), kExitCarrierLost);
    EXPECT_EQ(door.Count("Thanks!"), 1);
    EXPECT_EQ(door.dir().Read("FOLIVOX.LOG"), "3\\7\\1996  9:05 Ada Lovelace exited door\r\n");
}

// A caller's line on which something other than the end of the call goes
// wrong: the first key read throws, and with every_call_after so does
// everything after it (the farewell cannot be sent either).
class FailingLine final : public kit::Line {
  public:
    FailingLine(bool throw_std, bool every_call_after)
        : std_(throw_std), every_(every_call_after) {}
    void Write(const char* data, size_t len) override {
        MaybeFail();
        inner.Write(data, len);
    }
    void Flush() override { inner.Flush(); }
    int ReadByte(int) override {
        failed_ = true;
        if (std_) throw std::runtime_error("disk on fire");
        throw 42;
    }
    bool CarrierLost() override { return false; }
    int64_t MonotonicMs() override { return inner.MonotonicMs(); }
    std::tm LocalTime() override { return inner.LocalTime(); }
    void Pause(int ms) override {
        MaybeFail();
        inner.Pause(ms);
    }
    kit::SpawnResult Spawn(const std::vector<std::string>&, const kit::SpawnWatch&) override {
        return {};
    }
    void Restore() override { ++restored; }

    kit::FakeLine inner;
    int restored = 0;

  private:
    void MaybeFail() {
        if (failed_ && every_) throw std::bad_alloc();
    }
    bool std_, every_;
    bool failed_ = false;
};

TEST(Ending, AnUnexpectedErrorRestoresTheLineAndSaysSoInOneLine) {
    struct Case {
        bool throw_std;
        bool every_call_after;
        const char* message;
        int farewells;
    } cases[] = {
        {true, false, "folivox: unexpected error: disk on fire\n", 1},
        {false, false, "folivox: unexpected error\n", 1},
        {true, true, "folivox: unexpected error: disk on fire\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        DoorFixture door;
        door.dir().Write("FOLIVOX.CFG", SmallCatalogue(3));
        auto owned = std::make_unique<FailingLine>(c.throw_std, c.every_call_after);
        FailingLine& line = *owned;
        kit::UseLine(std::move(owned));
        testing::internal::CaptureStderr();
        int code = -1;
        EXPECT_NO_THROW(code = door.RunDoorWith("/L"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(code, kExitUnexpectedError);
        EXPECT_GE(line.restored, 1);
        int farewells = 0;
        for (size_t at = line.inner.output.find("Thanks!"); at != std::string::npos;
             at = line.inner.output.find("Thanks!", at + 1))
            ++farewells;
        EXPECT_EQ(farewells, c.farewells);
    }
}

// When the kit ends the call, the farewell says why; a caller with no time
// left at all is told so at once. Every drop file reads 0 and less alike.
TEST(Ending, TheFarewellSaysWhyTheKitEndedTheCall) {
    const std::string door_sys_zero =
        "COM1:\r\n38400\r\n8\r\n2\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nGrace Hopper\r\n"
        "Arlington\r\n555\r\n555\r\nx\r\n50\r\n12\r\n01/01/99\r\n0\r\n0\r\nGR\r\n24\r\n";
    const std::string dorinfo_zero =
        "BBS\nSys\nOp\nCOM1\n38400 BAUD,N,8,1\n0\nAlan\nTuring\nTown\n1\n50\n0\n";
    const struct {
        const char* how;
        const char* dropfile;
        std::string text;
        int key_at_ms;  // a key then, so that the line stays up until it
        int exit_code;
        int64_t ended_ms;
        const char* why;
    } kCases[] = {
        {"DOOR32.SYS 0", "DOOR32.SYS", kit::Door32(true, 0), 1'000'000, kExitTimeUp, 0,
         "You have no time left for this call."},
        {"DOOR32.SYS -5", "DOOR32.SYS", kit::Door32(true, -5), 1'000'000, kExitTimeUp, 0,
         "You have no time left for this call."},
        {"DOOR.SYS 0", "DOOR.SYS", door_sys_zero, 1'000'000, kExitTimeUp, 0,
         "You have no time left for this call."},
        {"DORINFO1.DEF 0", "DORINFO1.DEF", dorinfo_zero, 1'000'000, kExitTimeUp, 0,
         "You have no time left for this call."},
        {"time up", "DOOR32.SYS", kit::Door32(true, 4), 1'000'000, kExitTimeUp, 240'000,
         "Your time for this call is up."},
        {"no key", "DOOR32.SYS", kit::Door32(true, 60), 1'000'000, kExitInactivity, 300'000,
         "You pressed no key for 5 minutes."},
        {"the caller quits", "DOOR32.SYS", kit::Door32(true, 60), 0, 0, 0, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.how);
        DoorFixture door;
        door.dir().Write("FOLIVOX.CFG", SmallCatalogue(3));
        door.dir().Write(c.dropfile, c.text);
        door.UseDropFile(c.dropfile);
        if (c.key_at_ms == 0) {
            door.line().Type(" q");
        } else {
            door.line().Type("x", c.key_at_ms);
        }
        std::vector<std::string> args = {"folivox", door.dir() / c.dropfile};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        EXPECT_EQ(RunDoor(static_cast<int>(argv.size()), argv.data()), c.exit_code);
        EXPECT_EQ(door.Count("Thanks!"), 1);
        EXPECT_EQ(door.screen().Row(6), c.why);
        if (*c.why) {
            EXPECT_EQ(door.screen().AttrAt(6, 1), 0x0C);
        }
        EXPECT_EQ(door.screen().Row(8), "Returning to BBS...");
        if (c.key_at_ms != 0) {
            EXPECT_NEAR(static_cast<double>(door.line().now_), c.ended_ms + 2500, 100);
        }
    }
}

TEST(Ending, FarewellPausesOnlyWhileTheCallerIsThere) {
    // The farewell stays on screen for two and a half seconds before the
    // caller goes back to the BBS; after a hang-up nobody sees it, so the
    // door leaves at once.
    struct Case {
        const char* how;
        bool categories;
        std::string typed;  // then the line drops
        int exit_code;
        std::vector<int> pauses;
    } cases[] = {
        {"quit at the list", false, " q", 0, {2500}},
        {"quit at the categories", true, " q", 0, {2500}},
        {"hang-up during the title", false, "", kExitCarrierLost, {}},
        {"hang-up at the list", false, " ", kExitCarrierLost, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        DoorFixture door;
        door.dir().Write("FOLIVOX.CFG", SmallCatalogue(3));
        if (c.categories) door.dir().Write("MAIN.CFG", "1\r\nAll\r\n");
        if (!c.typed.empty()) door.line().Type(c.typed);
        EXPECT_EQ(door.RunDoorWith(), c.exit_code);
        EXPECT_EQ(door.line().pauses, c.pauses);
        EXPECT_EQ(door.Count("Returning to BBS..."), 1);
        // Nothing follows the farewell.
        const std::string& out = door.line().output;
        EXPECT_EQ(out.substr(out.rfind("Returning to BBS...")), "Returning to BBS...");
    }
}

TEST(Screens, WipeScreenClearsEveryRow) {
    DoorFixture door;
    door.line().Type("x", 60'000);
    door.RunScreen([] {
        od_set_cursor(7, 3);
        od_printf("junk");
        WipeScreen();
        od_kernel();
    });
    for (int r = 1; r <= 24; ++r) EXPECT_EQ(door.screen().Row(r), "") << r;
    EXPECT_EQ(door.screen().CursorRow(), 1);
}

TEST(Screens, ErrorBoxFrames) {
    DoorFixture door;
    door.line().Type("x", 60'000);
    door.RunScreen([] {
        ShowErrorBox(BoxFrame::kNarrow,
                     "`BRIGHT RED ON RED`\xB3`BRIGHT YELLOW ON RED`Invalid choice.  Be sure "
                     "file number is in list.`BRIGHT BLACK RED`\xB3",
                     "plain");
        od_kernel();
    });
    const kit::ScreenModel& s = door.screen();
    EXPECT_EQ(s.Row(10), std::string(15, ' ') + "\xDA" + std::string(48, '\xC4') + "\xBF");
    EXPECT_EQ(s.Row(11),
              std::string(15, ' ') + "\xB3Invalid choice.  Be sure file number is in list.\xB3");
    EXPECT_EQ(s.Row(12), std::string(15, ' ') + "\xC0" + std::string(48, '\xC4') + "\xD9");
    EXPECT_EQ(s.AttrAt(10, 16), 0x4C);  // bright red on red
    EXPECT_EQ(s.AttrAt(11, 17), 0x4E);  // bright yellow on red
    EXPECT_EQ(s.AttrAt(12, 17), 0x48);  // bright black on red
    EXPECT_EQ(door.line().pauses, std::vector<int>{2000});
}

TEST(Screens, SizeTextHoldsTheByteCountWhileItFits) {
    const struct {
        int64_t size;
        int width;
        const char* text;
    } cases[] = {
        {0, 9, "        0"},
        {1234, 9, "     1234"},
        {3221225477, 11, " 3221225477"},
        {99999999999, 11, "99999999999"},
        {100000000000, 11, "  97656250K"},
        {100LL << 40, 11, " 104857600M"},
        {INT64_MAX, 18, " 9007199254740991K"},
        {INT64_MAX, 19, "9223372036854775807"},
        {INT64_MAX, 2, "7E"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(SizeText(c.size, c.width), c.text);
    }
}

TEST(Screens, SpinnerDrawsEveryFifthCall) {
    DoorFixture door;
    door.RunScreen([] {
        for (int i = 0; i < 11; ++i) Animate();
        od_kernel();
    });
    EXPECT_EQ(door.Count("\xDD"), 1);
    EXPECT_EQ(door.Count("\xDF"), 1);
    EXPECT_EQ(door.Count("\xDE"), 1);
    EXPECT_EQ(door.Count("\xDC"), 0);
}

}  // namespace
}  // namespace door
