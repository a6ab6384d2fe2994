/*
 * Checks ReadDropFile through real files: a test takes the lines of a valid drop file from one of
 * three builders, changes the lines it cares about, joins them with a chosen line end and writes
 * them into a scratch directory. It then reads the file back and compares the resulting fields, or
 * the error text for files that must be refused. Tables drive the variations, with a new directory
 * for each case so that no file of one case can be found by the next. The last tests cover
 * directory lookup, recognition by content, size limits and paths that are not plain readable
 * files.
 */
#include "kit/dropfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/test_dir.h"

namespace kit {
namespace {

using Lines = std::vector<std::string>;

// The line end follows the last line too, so joined text never stops in the middle of a line, and
// an empty list gives an empty string.
std::string Join(const Lines& lines, const std::string& eol = "\r\n") {
    std::string out;
    for (const std::string& line : lines) out += line + eol;
    return out;
}

// Tests overwrite these by position, so the order must stay: 1 line type, 2 handle, 3 baud, 4 host
// name, 6 real name, 7 alias, 8 security, 9 time left, 10 emulation, 11 node.
Lines Door32() {
    return {"2",  "5", "38400", "Mystery BBS 1.0", "42", "John Smith", "Jsmith", "100",
            "60", "1", "3"};
}

// The 31-line form.
Lines DoorSys() {
    // clang-format off
    return {"COM1:", "19200", "8", "2", "Y", "Y", "Y", "Y", "Y",        // 1-9
            "Jane Doe", "Townsville", "555-1234", "555-4321", "SECRET",  // 10-14
            "110", "7", "01/02/24", "1800", "30", "GR", "24",            // 15-21
            "Y", "", "", "12/31/99", "1", "X", "0", "0", "0", "9999"};   // 22-31
    // clang-format on
}

// Position matters here as well: 4 port, 5 baud, 7 and 8 first and last name, 10 graphics, 11
// security, 12 minutes left. There is no line for the node; the tests expect it from the file
// name.
Lines Dorinfo() {
    return {"Mystery BBS", "Sys",  "Op",    "COM2",       "2400 BAUD,N,8,1",
            "0",           "JOHN", "SMITH", "Townsville", "1",
            "50",          "45",   "-1"};
}

// Uses EXPECT because ASSERT can only return from a void function. After a failed read the caller
// therefore goes on and compares whatever the info holds, and the error text printed here tells
// the real cause.
DropInfo ReadOk(const std::string& path) {
    DropResult r = ReadDropFile(path);
    EXPECT_TRUE(r.ok) << r.error;
    return r.info;
}

TEST(ReadDropFile, Door32Sys) {
    TestDir dir;
    dir.Write("DOOR32.SYS", Join(Door32()));
    DropInfo info = ReadOk(dir / "DOOR32.SYS");
    EXPECT_EQ(info.format, "DOOR32.SYS");
    EXPECT_EQ(info.path, dir / "DOOR32.SYS");
    EXPECT_EQ(info.comm_type, 2);
    EXPECT_EQ(info.socket, 5);
    EXPECT_EQ(info.baud, 38400);
    EXPECT_EQ(info.user_name, "John Smith");
    EXPECT_EQ(info.security, 100);
    EXPECT_EQ(info.seconds_left, 3600);
    EXPECT_TRUE(info.ansi);
    EXPECT_EQ(info.node, 3);
    // Line type 2 is telnet, so there is no serial port to report and -1 stays.
    EXPECT_EQ(info.port, -1);
}

TEST(ReadDropFile, Door32SysQuirks) {
    const struct {
        const char* name;
        size_t line;  // from 1
        std::string value;
        int32_t seconds;
        uint16_t security;
        bool ansi;
        std::string user;
        int socket;
    } kCases[] = {
        {"padded minutes with fraction", 9, " 45.00 ", 2700, 100, true, "John Smith", 5},
        {"a day of minutes", 9, "1440", 86400, 100, true, "John Smith", 5},
        {"seconds written instead of minutes", 9, "5400", 5400, 100, true, "John Smith", 5},
        {"unlimited minutes", 9, "546", 32760, 100, true, "John Smith", 5},
        {"huge minutes", 9, "99999999999999999999", 86400, 100, true, "John Smith", 5},
        {"negative minutes", 9, "-3", 0, 100, true, "John Smith", 5},
        {"security above range", 8, "70000", 3600, 65535, true, "John Smith", 5},
        {"negative security", 8, "-5", 3600, 0, true, "John Smith", 5},
        {"ASCII emulation", 10, "0", 3600, 100, false, "John Smith", 5},
        {"max graphics emulation", 10, "4", 3600, 100, true, "John Smith", 5},
        {"no real name uses the alias", 6, "", 3600, 100, true, "Jsmith", 5},
        {"name with trailing blanks", 6, "John Smith  \t", 3600, 100, true, "John Smith", 5},
        {"no handle", 2, "-1", 3600, 100, true, "John Smith", -1},
    };
    for (const auto& c : kCases) {
        TestDir dir;
        Lines lines = Door32();
        lines[c.line - 1] = c.value;
        // The lower-case name and bare LF ends differ from the test above on purpose of coverage:
        // every row also passes through the tolerant name and line-end handling.
        dir.Write("door32.sys", Join(lines, "\n"));
        DropInfo info = ReadOk(dir / "door32.sys");
        // All five fields are compared in every row, so a quirk in one line that disturbs the
        // reading of another shows up as well.
        EXPECT_EQ(info.seconds_left, c.seconds) << c.name;
        EXPECT_EQ(info.security, c.security) << c.name;
        EXPECT_EQ(info.ansi, c.ansi) << c.name;
        EXPECT_EQ(info.user_name, c.user) << c.name;
        EXPECT_EQ(info.socket, c.socket) << c.name;
    }
}

// Line 9 by the host on line 4 and the door.cfg setting.
TEST(ReadDropFile, Door32TimeInMinutesOrSeconds) {
    // The host name must match as a whole word: case, outer blanks and a following slash do not
    // matter, but a longer word that merely starts the same keeps minutes, so its 60 becomes 3600.
    // An explicit setting overrules both the name and the size guess: 5400 read as minutes is
    // 324000 seconds, cut to 86400, where kAuto gives 5400.
    const struct {
        const char* software;
        const char* left;
        Door32Time setting;
        int32_t seconds;
    } kCases[] = {
        // WWIV writes seconds: 8 minutes left is 480, not 8 hours.
        {"WWIV 5.9.0.3922", "480", Door32Time::kAuto, 480},
        {"WWIV 5.9.0.3922", "60", Door32Time::kAuto, 60},
        {"wwiv", "60", Door32Time::kAuto, 60},
        {"  WWIV/5.9  ", "90.00", Door32Time::kAuto, 90},
        {"WWIV 5.9.0.3922", "200000", Door32Time::kAuto, 86400},
        {"WWIV 5.9.0.3922", "60", Door32Time::kMinutes, 3600},
        // Other hosts keep minutes (a big value that is a sane number of
        // seconds is still taken as seconds).
        {"Mystery BBS 1.0", "60", Door32Time::kAuto, 3600},
        {"WWIVNET Bridge", "60", Door32Time::kAuto, 3600},
        {"Synchronet 3.22a", "546", Door32Time::kAuto, 32760},
        {"Mystery BBS 1.0", "5400", Door32Time::kAuto, 5400},
        {"", "60", Door32Time::kAuto, 3600},
        {"Mystery BBS 1.0", "60", Door32Time::kSeconds, 60},
        {"Mystery BBS 1.0", "5400", Door32Time::kMinutes, 86400},
        {"Mystery BBS 1.0", "-3", Door32Time::kSeconds, 0},
    };
    for (const auto& c : kCases) {
        TestDir dir;
        Lines lines = Door32();
        lines[3] = c.software;
        lines[8] = c.left;
        dir.Write("door32.sys", Join(lines, "\n"));
        DropResult r = ReadDropFile(dir / "door32.sys", c.setting);
        // ASSERT leaves the whole test at the first failed read, so later rows are not run then.
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.info.seconds_left, c.seconds) << c.software << " " << c.left;
    }
    // The setting is for DOOR32.SYS alone.
    TestDir dir;
    dir.Write("DOOR.SYS", Join(DoorSys()));
    EXPECT_EQ(ReadOk(dir / "DOOR.SYS").seconds_left, 1800);
    DropResult r = ReadDropFile(dir / "DOOR.SYS", Door32Time::kSeconds);
    EXPECT_EQ(r.info.seconds_left, 1800);
}

TEST(ReadDropFile, Door32SysWithBomAndMissingTrailingLines) {
    TestDir dir;
    Lines lines = Door32();
    lines.resize(9);
    lines[0] = "0";
    dir.Write("Door32.Sys", "\xEF\xBB\xBF" + Join(lines, "\n") + "\n\n  \n");
    DropInfo info = ReadOk(dir / "Door32.Sys");
    EXPECT_EQ(info.comm_type, 0);
    EXPECT_EQ(info.socket, 5);  // kept: the kit checks later whether it is a socket
    EXPECT_FALSE(info.ansi);
    EXPECT_EQ(info.node, 1);
}

TEST(ReadDropFile, DoorSys) {
    TestDir dir;
    dir.Write("DOOR.SYS", Join(DoorSys()));
    DropInfo info = ReadOk(dir / "DOOR.SYS");
    EXPECT_EQ(info.format, "DOOR.SYS");
    // COM1: is port 0, because ports are counted from 0.
    EXPECT_EQ(info.port, 0);
    EXPECT_EQ(info.baud, 19200);
    EXPECT_EQ(info.node, 2);
    EXPECT_EQ(info.user_name, "Jane Doe");
    EXPECT_EQ(info.security, 110);
    EXPECT_EQ(info.seconds_left, 1800);
    EXPECT_TRUE(info.ansi);
    // This format has no line for a socket handle, so the default -1 must remain.
    EXPECT_EQ(info.socket, -1);
}

TEST(ReadDropFile, DoorSysQuirks) {
    const struct {
        const char* name;
        // A list, because some rows must change two lines together, such as both time lines.
        std::vector<std::pair<size_t, std::string>> set;  // line from 1, value
        int port;
        int32_t seconds;
        bool ansi;
    } kCases[] = {
        {"local COM0:", {{1, "COM0:"}, {2, "0"}}, -1, 1800, true},
        {"local COM0 without colon", {{1, "COM0"}}, -1, 1800, true},
        {"local 0", {{1, "0"}}, -1, 1800, true},
        {"second port, lower case", {{1, "com2"}}, 1, 1800, true},
        {"seconds that agree with minutes win", {{18, "1795"}, {19, "30"}}, 0, 1795, true},
        {"stale seconds lose to minutes", {{18, "0"}, {19, "45"}}, 0, 2700, true},
        {"unreadable seconds", {{18, "n/a"}, {19, "10"}}, 0, 600, true},
        {"unreadable minutes", {{18, "500"}, {19, ""}}, 0, 500, true},
        {"unlimited time", {{18, "1966020"}, {19, "32767"}}, 0, 86400, true},
        {"padded numbers", {{15, " 110 "}, {18, "1800.00"}, {19, " 30 "}}, 0, 1800, true},
        {"graphics in lower case", {{20, "gr"}}, 0, 1800, true},
        {"no graphics", {{20, "NG"}}, 0, 1800, false},
        {"7-bit", {{20, "7E"}}, 0, 1800, false},
        {"RIP terminals do ANSI", {{20, "RIP"}}, 0, 1800, true},
    };
    for (const auto& c : kCases) {
        TestDir dir;
        Lines lines = DoorSys();
        for (const auto& [line, value] : c.set) lines[line - 1] = value;
        dir.Write("door.sys", Join(lines));
        DropInfo info = ReadOk(dir / "door.sys");
        EXPECT_EQ(info.port, c.port) << c.name;
        EXPECT_EQ(info.seconds_left, c.seconds) << c.name;
        EXPECT_EQ(info.ansi, c.ansi) << c.name;
        EXPECT_EQ(info.security, 110) << c.name;
    }
}

TEST(ReadDropFile, DoorSysMixedLineEnds) {
    TestDir dir;
    Lines lines = DoorSys();
    std::string bytes;
    for (size_t i = 0; i < lines.size(); ++i) bytes += lines[i] + (i % 3 ? "\n" : "\r\n");
    dir.Write("DOOR.SYS", bytes);
    DropInfo info = ReadOk(dir / "DOOR.SYS");
    EXPECT_EQ(info.user_name, "Jane Doe");
    EXPECT_EQ(info.seconds_left, 1800);
    EXPECT_TRUE(info.ansi);
}

TEST(ReadDropFile, DoorSysAliasOnlyWhenNameMissing) {
    TestDir dir;
    Lines lines = DoorSys();
    lines.resize(52, "0");
    lines[35] = "JD";
    dir.Write("DOOR.SYS", Join(lines));
    EXPECT_EQ(ReadOk(dir / "DOOR.SYS").user_name, "Jane Doe");
    // A name of blanks counts as missing, so the alias takes over.
    lines[9] = "  ";
    dir.Write("DOOR.SYS", Join(lines));
    EXPECT_EQ(ReadOk(dir / "DOOR.SYS").user_name, "JD");
}

TEST(ReadDropFile, Dorinfo) {
    TestDir dir;
    dir.Write("DORINFO1.DEF", Join(Dorinfo()));
    DropInfo info = ReadOk(dir / "DORINFO1.DEF");
    EXPECT_EQ(info.format, "DORINFO");
    EXPECT_EQ(info.port, 1);
    EXPECT_EQ(info.baud, 2400);
    EXPECT_EQ(info.user_name, "JOHN SMITH");
    EXPECT_TRUE(info.ansi);
    EXPECT_EQ(info.security, 50);
    EXPECT_EQ(info.seconds_left, 2700);
    EXPECT_EQ(info.node, 1);
}

TEST(ReadDropFile, DorinfoQuirks) {
    // A last name that is blank or just "." is left out, with no trailing space after the first
    // name. The node is the character before the extension, read as a hex digit, so A gives 10; 0
    // also gives 10, as there is no node 0.
    const struct {
        const char* name;
        std::string file;
        std::vector<std::pair<size_t, std::string>> set;
        std::string user;
        int port;
        int32_t baud;
        bool ansi;
        int node;
    } kCases[] = {
        {"local", "DORINFO1.DEF", {{4, "COM0"}, {5, "0 BAUD,N,8,1"}}, "JOHN SMITH", -1, 0, true, 1},
        {"bare baud", "DORINFO1.DEF", {{5, "9600"}}, "JOHN SMITH", 1, 9600, true, 1},
        {"blank last name", "DORINFO1.DEF", {{8, ""}}, "JOHN", 1, 2400, true, 1},
        {"filler last name", "DORINFO1.DEF", {{8, "."}}, "JOHN", 1, 2400, true, 1},
        {"graphics 2", "DORINFO1.DEF", {{10, "2"}}, "JOHN SMITH", 1, 2400, true, 1},
        {"no graphics", "DORINFO1.DEF", {{10, "0"}}, "JOHN SMITH", 1, 2400, false, 1},
        {"node in the name", "dorinfo3.def", {}, "JOHN SMITH", 1, 2400, true, 3},
        {"hex node", "DorinfoA.Def", {}, "JOHN SMITH", 1, 2400, true, 10},
        {"node 0 is 10", "DORINFO0.DEF", {}, "JOHN SMITH", 1, 2400, true, 10},
    };
    for (const auto& c : kCases) {
        TestDir dir;
        Lines lines = Dorinfo();
        lines.pop_back();  // line 13 is often missing
        for (const auto& [line, value] : c.set) lines[line - 1] = value;
        dir.Write(c.file, Join(lines, "\n"));
        DropInfo info = ReadOk(dir / c.file);
        EXPECT_EQ(info.user_name, c.user) << c.name;
        EXPECT_EQ(info.port, c.port) << c.name;
        EXPECT_EQ(info.baud, c.baud) << c.name;
        EXPECT_EQ(info.ansi, c.ansi) << c.name;
        EXPECT_EQ(info.node, c.node) << c.name;
    }
}

TEST(ReadDropFile, DirectoryLookupPrefersDoor32ThenDoorSysThenDorinfo) {
    // The files are written in the order listed, with the expected one not first in any row, so
    // taking the first file created would fail. Among DORINFO files number 1 wins, and without it
    // the lowest number: 3 before 5.
    const struct {
        std::vector<std::string> files;
        std::string chosen;
    } kCases[] = {
        {{"door.sys", "dorinfo1.def", "door32.sys"}, "door32.sys"},
        {{"dorinfo1.def", "door.sys"}, "door.sys"},
        {{"DORINFO2.DEF", "Dorinfo1.Def"}, "Dorinfo1.Def"},
        {{"dorinfo5.def", "dorinfo3.def", "readme.txt"}, "dorinfo3.def"},
    };
    for (const auto& c : kCases) {
        TestDir dir;
        for (const std::string& f : c.files) {
            std::string upper = f;
            // The cast to unsigned char is needed because toupper is undefined for negative values
            // other than EOF.
            for (char& ch : upper)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            Lines content = upper == "DOOR32.SYS" ? Door32()
                            : upper == "DOOR.SYS" ? DoorSys()
                                                  : Dorinfo();
            dir.Write(f, Join(content));
        }
        // Comparing the path also shows that the name is reported in the case it has on disk.
        EXPECT_EQ(ReadOk(dir.path()).path, dir / c.chosen);
        // A trailing slash on the directory must not end up doubled in the reported path.
        EXPECT_EQ(ReadOk(dir.path() + "/").path, dir / c.chosen);
    }
}

TEST(ReadDropFile, DirectoryLookupSkipsWhatIsNotAFile) {
    TestDir dir;
    // By name this entry would win, so the lookup has to check what it is and move on to the next
    // format.
    std::filesystem::create_directory(dir / "DOOR32.SYS");
    dir.Write("Door.Sys", Join(DoorSys()));
    EXPECT_EQ(ReadOk(dir.path()).format, "DOOR.SYS");
}

TEST(ReadDropFile, UnknownNameRecognisedByContent) {
    TestDir dir;
    // None of the three names used here tells the format, so only the lines themselves can decide
    // it.
    dir.Write("node1.drop", Join(DoorSys(), "\n"));
    EXPECT_EQ(ReadOk(dir / "node1.drop").format, "DOOR.SYS");
    dir.Write("d32", Join(Door32()));
    EXPECT_EQ(ReadOk(dir / "d32").format, "DOOR32.SYS");
    dir.Write("info", Join(Dorinfo()));
    EXPECT_EQ(ReadOk(dir / "info").format, "DORINFO");
}

TEST(ReadDropFile, OverlongLinesAreCut) {
    TestDir dir;
    Lines lines = DoorSys();
    // The file stays well below the size that is refused as too large, so only the line limit
    // applies: the name is cut to 1024 characters and the other 18976 are dropped.
    lines[9] = std::string(20000, 'N');
    dir.Write("DOOR.SYS", Join(lines));
    DropInfo info = ReadOk(dir / "DOOR.SYS");
    EXPECT_EQ(info.user_name.size(), 1024u);
    EXPECT_EQ(info.seconds_left, 1800);  // the lines after it are still found
}

TEST(ReadDropFile, BrokenFilesAreRefusedWithAMessage) {
    Lines short32 = Door32();
    // Eight lines end just before the time left, one short of the minimum.
    short32.resize(8);
    Lines nameless32 = Door32();
    // Both the real name and the alias must go, as either one alone would be accepted.
    nameless32[5] = nameless32[6] = " ";
    Lines timeless32 = Door32();
    timeless32[8] = "lots";
    Lines short_door = DoorSys();
    short_door.resize(12);
    Lines nameless_door = DoorSys();
    nameless_door[9] = "";
    Lines nameless_dorinfo = Dorinfo();
    nameless_dorinfo[6] = nameless_dorinfo[7] = "";
    Lines short_dorinfo = Dorinfo();
    short_dorinfo.resize(10);

    // The oversized row starts with a valid file and adds only blanks, so its size is the sole
    // reason to refuse it.
    const struct {
        const char* name;
        std::string file;  // written in the scratch dir; empty = none
        std::string bytes;
        std::string read;  // what is passed, relative to the scratch dir
        std::string says;  // part of the message
    } kCases[] = {
        {"missing file", "", "", "DOOR32.SYS", "no such file"},
        {"empty file", "DOOR32.SYS", "", "DOOR32.SYS", "empty"},
        {"only blanks", "DOOR.SYS", "\xEF\xBB\xBF\r\n  \r\n\n", "DOOR.SYS", "empty"},
        {"short DOOR32.SYS", "DOOR32.SYS", Join(short32), "DOOR32.SYS", "only 8 lines"},
        {"DOOR32.SYS without a name", "DOOR32.SYS", Join(nameless32), "DOOR32.SYS", "no user name"},
        {"DOOR32.SYS time not a number", "DOOR32.SYS", Join(timeless32), "DOOR32.SYS", "line 9"},
        {"short DOOR.SYS", "DOOR.SYS", Join(short_door), "DOOR.SYS", "only 12 lines"},
        {"DOOR.SYS without a name", "DOOR.SYS", Join(nameless_door), "DOOR.SYS", "no user name"},
        {"DORINFO without a name", "DORINFO1.DEF", Join(nameless_dorinfo), "DORINFO1.DEF",
         "no user name"},
        {"short DORINFO", "DORINFO1.DEF", Join(short_dorinfo), "DORINFO1.DEF", "only 10 lines"},
        {"directory without a drop file", "notes.txt", "hello\n", "", "no drop file"},
        {"unknown name and content", "drop.txt", "hello\nworld\n", "drop.txt", "not a DOOR32.SYS"},
        {"oversized file", "DOOR.SYS", Join(DoorSys()) + std::string(70000, ' '), "DOOR.SYS",
         "too large"},
    };
    for (const auto& c : kCases) {
        TestDir dir;
        if (!c.file.empty()) dir.Write(c.file, c.bytes);
        // An empty read field passes the directory itself, which tests the failed lookup.
        std::string location = c.read.empty() ? dir.path() : dir / c.read;
        DropResult r = ReadDropFile(location);
        EXPECT_FALSE(r.ok) << c.name;
        // rfind with position 0 matches only at the start, so the message must begin with the
        // location as it was passed in.
        EXPECT_EQ(r.error.rfind(location, 0), 0u) << c.name << ": " << r.error;
        EXPECT_NE(r.error.find(c.says), std::string::npos) << c.name << ": " << r.error;
        // The message has to fit on one line, without line ends from the file or the system.
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << c.name;
    }
}

TEST(ReadDropFile, SpecialFilesAreRefusedWithoutBlocking) {
    TestDir dir;
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so a reader that does not guard against it would hang the test.
    ASSERT_EQ(mkfifo((dir / "DOOR.SYS").c_str(), 0600), 0);
    DropResult r = ReadDropFile(dir / "DOOR.SYS");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("not a regular file"), std::string::npos) << r.error;

    // A link whose target does not exist is expected to be reported like a missing file.
    ASSERT_EQ(symlink("nowhere", (dir / "door32.sys").c_str()), 0);
    r = ReadDropFile(dir / "door32.sys");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("no such file"), std::string::npos) << r.error;

    EXPECT_FALSE(ReadDropFile("").ok);
}

TEST(ReadDropFile, UnreadableFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TestDir dir;
    dir.Write("DOOR32.SYS", Join(Door32()));
    // Done after the write, since mode 0 would bar writing as well.
    chmod((dir / "DOOR32.SYS").c_str(), 0);
    DropResult r = ReadDropFile(dir / "DOOR32.SYS");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("cannot read"), std::string::npos) << r.error;
}

}  // namespace
}  // namespace kit
