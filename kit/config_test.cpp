/*
 * Checks how the text of door.cfg turns into settings and warnings, and how the charset variable's
 * value is laid over them. The tests of the reader work on a real path in a TestDir, where
 * door.cfg is written, left out or made a directory, and then compare the returned fields and the
 * warnings. Table tests make a new directory on each pass, so no setting carries over from one row
 * to the next. The override test needs no file: it sets the charset in a KitConfig by hand.
 */
#include "kit/config.h"

#include <gtest/gtest.h>

#include "platform/test_dir.h"

namespace kit {
namespace {

// The empty warnings matter as much as the values: ENOENT is the one stat error that ReadKitConfig
// passes over in silence.
TEST(ReadKitConfig, MissingFileGivesDefaults) {
    TestDir dir;
    KitConfig config = ReadKitConfig(dir / "door.cfg");
    EXPECT_EQ(config.charset, Charset::kCp437);
    EXPECT_EQ(config.documents, Documents::kAuto);
    EXPECT_EQ(config.telnet, Telnet::kOff);
    EXPECT_EQ(config.inactivity_seconds, 300);
    EXPECT_EQ(config.transfer_idle_seconds, 60);
    EXPECT_EQ(config.output_stall_seconds, 60);
    EXPECT_TRUE(config.warnings.empty());
}

TEST(ReadKitConfig, ReadsKeywordsInAnyCase) {
    TestDir dir;
    // Mixes the forms a hand-written file may take: a byte order mark, CRLF and LF endings, a
    // blank line, leading blanks, a trailing comment and an '='. If the mark were not removed, it
    // would be left over when the first line's comment is cut and be reported as an unknown
    // keyword, which the check for no warnings would catch.
    dir.Write("door.cfg",
              "\xEF\xBB\xBF# kit settings\r\n"
              "  charset   utf8   ; the host converts nothing\r\n"
              "\n"
              "TELNET On\n"
              "Documents utf8\n"
              "inactivitytimeout 0\n"
              "TransferIdleTimeout 20\n"
              "outputSTALLtimeout = 5\n");
    KitConfig config = ReadKitConfig(dir / "door.cfg");
    EXPECT_EQ(config.charset, Charset::kUtf8);
    EXPECT_EQ(config.telnet, Telnet::kOn);
    EXPECT_EQ(config.documents, Documents::kUtf8);
    EXPECT_EQ(config.inactivity_seconds, 0);
    EXPECT_EQ(config.transfer_idle_seconds, 20);
    EXPECT_EQ(config.output_stall_seconds, 5);
    EXPECT_TRUE(config.warnings.empty());
}

// A number out of range is adjusted without a warning. 86401 is one second over the cap. The last
// value has more digits than int64_t can hold: ParseSeconds stops adding at 9999999999999, and the
// cap then brings that down to 86400.
TEST(ReadKitConfig, ClampsTimeout) {
    const struct {
        const char* value;
        int seconds;
    } kCases[] = {{"90", 90}, {"-5", 0}, {"86401", 86400}, {"99999999999999999999999", 86400}};
    for (const auto& c : kCases) {
        TestDir dir;
        dir.Write("door.cfg", std::string("InactivityTimeout ") + c.value + "\n");
        KitConfig config = ReadKitConfig(dir / "door.cfg");
        EXPECT_EQ(config.inactivity_seconds, c.seconds) << c.value;
        EXPECT_TRUE(config.warnings.empty()) << c.value;
    }
}

TEST(ReadKitConfig, BadLinesWarnAndKeepDefaults) {
    TestDir dir;
    // The six bad lines come first, so that warning i belongs to line i + 1, as the loop below
    // expects; a good line put among them would break that. The good line stands last to show that
    // reading goes on after bad ones.
    dir.Write("door.cfg",
              "Colour red\n"
              "Charset latin1\n"
              "Telnet maybe\n"
              "InactivityTimeout soon\n"
              "Charset\n"
              "Documents latin1\n"
              "Telnet On\n");
    KitConfig config = ReadKitConfig(dir / "door.cfg");
    EXPECT_EQ(config.charset, Charset::kCp437);
    EXPECT_EQ(config.documents, Documents::kAuto);
    EXPECT_EQ(config.telnet, Telnet::kOn);  // good lines still count
    EXPECT_EQ(config.inactivity_seconds, 300);
    // An ASSERT, because the next line indexes the first warning and must not run on an empty
    // list.
    ASSERT_EQ(config.warnings.size(), 6u);
    EXPECT_EQ(config.warnings[0], dir / "door.cfg" + " line 1: unknown keyword \"Colour\" ignored");
    for (size_t i = 0; i < config.warnings.size(); ++i) {
        EXPECT_NE(config.warnings[i].find("line " + std::to_string(i + 1) + ":"), std::string::npos)
            << config.warnings[i];
        // Each warning has to stay a single line, even though it quotes text from the file.
        EXPECT_EQ(config.warnings[i].find('\n'), std::string::npos);
    }
}

// Where the door's messages go, the protocols offered and the low glyphs.
TEST(ReadKitConfig, MessagesProtocolsAndGlyphs) {
    // The rows build on each other's rules. "z, k  x" comes back in menu order as "XKZ", and
    // "Messages File" without a name takes the default one. A later "Messages stderr" changes the
    // destination but leaves the file name stored. In the last row each of the seven lines gives
    // one warning, and "ZQ" must not leave Z alone on offer.
    const struct {
        const char* text;
        Messages messages;
        const char* file;
        const char* protocols;
        ControlGlyphs glyphs;
        size_t warnings;
    } kCases[] = {
        {"", Messages::kStderr, "", "XCKYZ", ControlGlyphs::kBytes, 0},
        {"Messages Syslog\nProtocols Z\nControlGlyphs Nearest\n", Messages::kSyslog, "", "Z",
         ControlGlyphs::kNearest, 0},
        {"messages file\nprotocols z, k  x\ncontrolglyphs bytes\n", Messages::kFile, "folivox.err",
         "XKZ", ControlGlyphs::kBytes, 0},
        {"Messages File node errors.txt\nMessages stderr\n", Messages::kStderr, "node errors.txt",
         "XCKYZ", ControlGlyphs::kBytes, 0},
        {"Messages File doors.log\n", Messages::kFile, "doors.log", "XCKYZ", ControlGlyphs::kBytes,
         0},
        // What is not understood changes nothing and says so.
        {"Messages File ../elsewhere.log\nMessages File /var/log/x\nMessages Screen\n"
         "Messages Syslog now\nProtocols ZQ\nProtocols\nControlGlyphs Ascii\n",
         Messages::kStderr, "", "XCKYZ", ControlGlyphs::kBytes, 7},
    };
    for (const auto& c : kCases) {
        // Names the row's text in a failure, since the checks below do not print it themselves.
        SCOPED_TRACE(c.text);
        TestDir dir;
        dir.Write("door.cfg", c.text);
        KitConfig config = ReadKitConfig(dir / "door.cfg");
        EXPECT_EQ(config.messages, c.messages);
        EXPECT_EQ(config.messages_file, c.file);
        EXPECT_EQ(config.protocols, c.protocols);
        EXPECT_EQ(config.control_glyphs, c.glyphs);
        EXPECT_EQ(config.warnings.size(), c.warnings);
    }
}

TEST(ReadKitConfig, LineAndTimeSettings) {
    // The row that sets Stdio and Seconds and then Auto shows that a later line wins and that Auto
    // can be chosen again, not only left as the default. "Outputs" in the last row shows that a
    // word must match whole, and "Connection" that a keyword alone is a fourth warning.
    const struct {
        const char* text;
        Telnet telnet;
        Connection connection;
        Door32Time door32_time;
        size_t warnings;
    } kCases[] = {
        {"Telnet Output\n", Telnet::kOutput, Connection::kAuto, Door32Time::kAuto, 0},
        {"telnet = output ; a host that passes output raw\n", Telnet::kOutput, Connection::kAuto,
         Door32Time::kAuto, 0},
        {"Connection Stdio\nDoor32Time Seconds\n", Telnet::kOff, Connection::kStdio,
         Door32Time::kSeconds, 0},
        {"CONNECTION socket\ndoor32time MINUTES\n", Telnet::kOff, Connection::kSocket,
         Door32Time::kMinutes, 0},
        {"Connection Stdio\nConnection Auto\nDoor32Time Seconds\nDoor32Time auto\n", Telnet::kOff,
         Connection::kAuto, Door32Time::kAuto, 0},
        // What is not understood changes nothing and says so.
        {"Telnet Outputs\nConnection serial\nDoor32Time hours\nConnection\n", Telnet::kOff,
         Connection::kAuto, Door32Time::kAuto, 4},
    };
    for (const auto& c : kCases) {
        TestDir dir;
        dir.Write("door.cfg", c.text);
        KitConfig config = ReadKitConfig(dir / "door.cfg");
        EXPECT_EQ(config.telnet, c.telnet) << c.text;
        EXPECT_EQ(config.connection, c.connection) << c.text;
        EXPECT_EQ(config.door32_time, c.door32_time) << c.text;
        EXPECT_EQ(config.warnings.size(), c.warnings) << c.text;
    }
}

// stat succeeds on a directory, so the error branch for a failed stat is not taken; the check for
// a regular file has to catch it, with one warning and the defaults kept.
TEST(ReadKitConfig, DirectoryInsteadOfFileWarns) {
    TestDir dir;
    std::filesystem::create_directory(dir / "door.cfg");
    KitConfig config = ReadKitConfig(dir / "door.cfg");
    EXPECT_EQ(config.inactivity_seconds, 300);
    EXPECT_EQ(config.warnings.size(), 1u);
}

TEST(ApplyCharsetOverride, EnvironmentValueWinsOverTheFile) {
    // Here file is the charset the settings already hold. The empty and "latin1" rows start from
    // UTF-8, not from the default, so that a reset to CP437 would show up as a failure.
    const struct {
        const char* value;
        Charset file;
        Charset result;
        bool warns;
    } kCases[] = {
        {nullptr, Charset::kCp437, Charset::kCp437, false},
        {"", Charset::kUtf8, Charset::kUtf8, false},
        {"UTF8", Charset::kCp437, Charset::kUtf8, false},
        {" utf-8 ", Charset::kCp437, Charset::kUtf8, false},
        {"cp437", Charset::kUtf8, Charset::kCp437, false},
        {"latin1", Charset::kUtf8, Charset::kUtf8, true},
    };
    for (const auto& c : kCases) {
        KitConfig config;
        config.charset = c.file;
        std::string warning = ApplyCharsetOverride(c.value, config);
        // Gives the null row a name of its own, so that its failure reads differently from that of
        // the empty string.
        const char* shown = c.value ? c.value : "(unset)";
        EXPECT_EQ(config.charset, c.result) << shown;
        EXPECT_EQ(!warning.empty(), c.warns) << shown;
        if (c.warns) {
            // The expected text can be fixed because "latin1" is the only row that warns.
            EXPECT_NE(warning.find("FOLIVOX_CHARSET \"latin1\""), std::string::npos) << warning;
        }
    }
}

}  // namespace
}  // namespace kit
