// Downloads: the driver's command as a table, DSZ.CFG, finding the driver,
// and the File Download Menu against a scripted caller.
#include "door/download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "door/door_test_support.h"
#include "door/state.h"

namespace door {
namespace {

std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& w : v) s += (s.empty() ? "" : "|") + w;
    return s;
}

PortTable Table(std::initializer_list<std::pair<int, const char*>> entries) {
    PortTable t;
    t.present = true;
    for (const auto& [n, text] : entries) t.entry[n] = text;
    return t;
}

TEST(DriverCommand, Forms) {
    const PortTable none;
    const PortTable com2 = Table({{2, "port 2 handshake both"}});
    const struct {
        int16_t dsztype;
        int port;
        char key;
        const PortTable& table;
        const char* file;
        const char* command;  // arguments joined with |
    } cases[] = {
        {2, 1, 'X', none, "DOCS/TAX.TXT", "dsz|port|1|handshake|on|sx|DOCS/TAX.TXT"},
        {2, 1, 'k', none, "a", "dsz|port|1|handshake|on|sx|-k|a"},
        {2, 1, 'y', none, "a", "dsz|port|1|handshake|on|sb|a"},
        {2, 1, 'C', none, "a", "dsz|port|1|handshake|on|sc|a"},
        {2, 1, 'z', none, "a", "dsz|port|1|handshake|on|sz|a"},
        {3, 2, 'Z', none, "DOCS/TAX.TXT", "gsz|port|2|handshake|on|sz|DOCS/TAX.TXT"},
        {4, 1, 'K', none, "a", "fdsz|1|sx|-k|a"},
        {4, 3, 'Z', none, "a", "fdsz|3|sz|a"},
        {2, 2, 'Z', com2, "a", "dsz|port|2|handshake|both|sz|a"},
        {4, 2, 'X', com2, "a", "fdsz|port|2|handshake|both|sx|a"},
        {3, 2, 'K', com2, "a", "gsz|port|2|handshake|both|sx|-k|a"},
        // No entry for the caller's port, or a port past the table: built in.
        {2, 1, 'Z', com2, "a", "dsz|port|1|handshake|on|sz|a"},
        {4, 30, 'Z', com2, "a", "fdsz|30|sz|a"},
        // A DOOR32.SYS caller has no COM port: port 0.
        {2, 0, 'Z', none, "a", "dsz|port|0|handshake|on|sz|a"},
        {2, 1, 'Z', Table({{1, "  pB19200\t pF  "}}), "a", "dsz|pB19200|pF|sz|a"},
        {2, 1, 'Z', Table({{1, ""}}), "a", "dsz|sz|a"},
        // File names arrive whole, whatever they hold.
        {2, 1, 'Z', none, "my docs/a b;rm -rf ~ `x` $(y) |z&.txt",
         "dsz|port|1|handshake|on|sz|my docs/a b;rm -rf ~ `x` $(y) |z&.txt"},
        {2, 1, 'Z', none, "-k.txt", "dsz|port|1|handshake|on|sz|./-k.txt"},
        {2, 1, 'Q', none, "a", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Join(DriverCommand(c.dsztype, c.port, c.key, c.table, c.file)), c.command);
    }
}

TEST(PortTableFile, Pairs) {
    const struct {
        const char* name;
        std::string content;
        std::vector<std::pair<int, std::string>> entries;  // the ones set
    } cases[] = {
        {"DSZ.CFG",
         "2\r\nport 2 handshake both\r\n1\r\nport 1\r\n",
         {{1, "port 1"}, {2, "port 2 handshake both"}}},
        {"dsz.cfg", "3\nport 3\n", {{3, "port 3"}}},     // found in any case, LF ends lines too
        {"DSZ.CFG", "1\nport 1\n2\n", {{1, "port 1"}}},  // a pair cut off stores nothing
        {"DSZ.CFG", "25\nnone\n-1\nnone\n24\nlast\n0\nzero\n", {{0, "zero"}, {24, "last"}}},
        {"DSZ.CFG", "4\nfirst\n4\nsecond\n", {{4, "second"}}},
        {"DSZ.CFG", "5\n" + std::string(90, 'p') + "\n", {{5, std::string(79, 'p')}}},
        {"DSZ.CFG", "x\nword\n", {{0, "word"}}},  // atoi of no digits is 0
        {"DSZ.CFG",
         "1\nport 1\n\x1a"
         "2\nport 2\n",
         {{1, "port 1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        TestDir dir;
        dir.Write(c.name, c.content);
        const PortTable t = ReadPortTable((dir / "DSZ.CFG").c_str());
        EXPECT_TRUE(t.present);
        PortTable want;
        for (const auto& [n, text] : c.entries) want.entry[n] = text;
        for (int n = 0; n < kPortTableSize; ++n) EXPECT_EQ(t.entry[n], want.entry[n]) << n;
    }
    TestDir dir;
    EXPECT_FALSE(ReadPortTable((dir / "DSZ.CFG").c_str()).present);
}

TEST(PortTableFile, AtMostTwentyFivePairs) {
    std::string content;
    for (int i = 0; i < 25; ++i) content += "99\nskipped\n";
    content += "1\nport 1\n";
    TestDir dir;
    dir.Write("DSZ.CFG", content);
    EXPECT_FALSE(ReadPortTable((dir / "DSZ.CFG").c_str()).entry[1]);
}

TEST(FindDriverTest, DoorDirectoryThenSearchPathThenBesideTheDoor) {
    TestDir dir;
    auto program = [&dir](const std::string& name) {
        dir.Write(name, "#!/bin/sh\n");
        chmod((dir / name).c_str(), 0755);
    };
    program("door/dsz");
    program("door/gsz");
    program("path1/gsz");
    program("path2/fdsz");
    program("path2/gsz");
    dir.Write("door/fdsz", "not executable");
    program("own/fdsz");
    program("own/sz");
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir((dir / "door").c_str()), 0);
    const std::string path = dir / "path1" + ":" + dir / "path2";
    const std::string own = dir / "own";
    EXPECT_EQ(FindDriver("dsz", path.c_str(), own), "./dsz");
    EXPECT_EQ(FindDriver("gsz", path.c_str(), own), "./gsz");
    EXPECT_EQ(FindDriver("fdsz", path.c_str(), own), dir / "path2/fdsz");
    EXPECT_EQ(FindDriver("sz", path.c_str(), own), own + "/sz");
    EXPECT_EQ(FindDriver("nothing", path.c_str(), own), "nothing");
    // No search path at all: the usual system directories, in their order
    // (which of them holds a shell is the machine's affair).
    std::string shell;
    for (const char* d : {"/usr/local/bin/sh", "/usr/bin/sh", "/bin/sh"})
        if (shell.empty() && access(d, X_OK) == 0) shell = d;
    ASSERT_FALSE(shell.empty());
    EXPECT_EQ(FindDriver("sh", nullptr, ""), shell);
    EXPECT_EQ(FindDriver("sh", "", ""), shell);
    ASSERT_EQ(chdir(cwd), 0);
}

// The driver is looked up on PATH, and a machine may have one installed
// there: the menu's tests search a directory that holds nothing.
class NoDriverOnPath {
  public:
    NoDriverOnPath() {
        if (const char* p = std::getenv("PATH")) saved_ = p;
        setenv("PATH", "/nonexistent-search-path", 1);
    }
    ~NoDriverOnPath() {
        if (saved_)
            setenv("PATH", saved_->c_str(), 1);
        else
            unsetenv("PATH");
    }
    NoDriverOnPath(const NoDriverOnPath&) = delete;
    NoDriverOnPath& operator=(const NoDriverOnPath&) = delete;

  private:
    std::optional<std::string> saved_;
};

// The File Download Menu against a scripted caller.
class DownloadCall {
  public:
    explicit DownloadCall(bool ansi = true) : door_(ansi) {
        door_.dir().Write("docs/tax.txt", std::string(1234, 't'));
        S.cat.d[3].path = "DOCS\\TAX.TXT";
        S.cat.d[3].name = "Tax guide";
        S.cat.dsztype = catalogue::kDriverDsz;
        S.cat.permit_download = true;
    }
    int Press(const std::string& keys, bool logging = true) {
        for (char c : keys) door_.line().Type(std::string(1, c), 1000);
        door_.line().Type("x", 600'000);
        return door_.RunScreen([logging] {
            S.session.logging = logging;
            Download(3);
            od_printf("<returned>");
            od_kernel();
        });
    }
    const std::string& Out() { return door_.line().output; }
    std::string Log() const { return door_.dir().Read("FOLIVOX.LOG"); }

    NoDriverOnPath no_driver_;
    DoorFixture door_;
};

class DownloadTest : public ::testing::Test, public DownloadCall {};

TEST_F(DownloadTest, MenuThenTransferThenEndOfOperation) {
    Press("q\x1bz");
    const kit::ScreenModel menu = [this] {
        kit::ScreenModel s;
        s.Feed(Out().substr(0, Out().find("to abort: ") + 10));
        return s;
    }();
    EXPECT_EQ(menu.Row(1), "\xDA" + std::string(77, '\xC4') + "\xBF");
    EXPECT_EQ(menu.Row(2), "\xB3" + std::string(9, '\xC4') + "---==\xF0\xF0" +
                               std::string(14, ' ') + "File Download Menu" + std::string(13, ' ') +
                               "\xF0\xF0==--" + std::string(10, '\xC4') + "\xB3");
    EXPECT_EQ(menu.Row(3), "\xC0" + std::string(77, '\xC4') + "\xD9");
    EXPECT_EQ(menu.AttrAt(2, 30), 0x1E);  // bright yellow on blue
    EXPECT_EQ(menu.Row(5), "Size of \xAETax guide\xAF: 1234 bytes");
    EXPECT_EQ(menu.AttrAt(5, 10), 0x0F);
    EXPECT_EQ(menu.Row(7), " [X] XModem");
    EXPECT_EQ(menu.Row(8), " [C] XModem CRC");
    EXPECT_EQ(menu.Row(9), " [K] XModem 1K");
    EXPECT_EQ(menu.Row(10), " [Y] YModem");
    EXPECT_EQ(menu.Row(11), " [Z] ZModem");
    EXPECT_EQ(menu.Row(13), "Please select a protocol or hit [A] to abort:");

    ASSERT_EQ(door_.line().spawned.size(), 1u);
    const std::vector<std::string>& cmd = door_.line().spawned[0];
    // Not in the door's directory and not on the path here: the bare name.
    EXPECT_EQ(Join(cmd), "dsz|port|0|handshake|on|sz|docs/tax.txt");
    EXPECT_NE(Out().find("\n\r\n\rBegin receiving file now or press [CTRL]-[X] to abort\n\r\n\r"),
              std::string::npos);
    EXPECT_EQ(Log(), "3\\7\\1996  9:05 Ada Lovelace downloaded Tax guide\r\n");
    EXPECT_EQ(door_.line().pauses, (std::vector<int>{1000, 2000}));
    EXPECT_EQ(door_.screen().Row(1), "End of operation...  Returning to Tax guide.<returned>");
}

TEST_F(DownloadTest, AbortRunsNothingAndLogsNothing) {
    Press("qa");
    EXPECT_TRUE(door_.line().spawned.empty());
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(door_.screen().Row(13), "Please select a protocol or hit [A] to abort: <returned>");
}

TEST_F(DownloadTest, DriverInTheDoorDirectoryAndEveryKey) {
    door_.dir().Write("dsz", "#!/bin/sh\n");
    chmod((door_.dir() / "dsz").c_str(), 0755);
    Press("X", /*logging=*/false);
    ASSERT_EQ(door_.line().spawned.size(), 1u);
    EXPECT_EQ(door_.line().spawned[0][0], "./dsz");
    EXPECT_EQ(door_.line().spawned[0][5], "sx");
    EXPECT_EQ(Log(), "");
}

// Only a driver that ends with status 0 has delivered the file; every
// other end is told to the caller under the menu and logs nothing.
TEST(DownloadOutcome, OnlyACompletedTransferIsLogged) {
    const struct {
        int status;
        bool logged;
    } cases[] = {{0, true}, {1, false}, {127, false}, {128, false}, {128 + 15, false}};
    for (const bool ansi : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.status << (ansi ? " ANSI" : " plain"));
            DownloadCall fresh(ansi);
            fresh.door_.line().spawn_result = c.status;
            fresh.Press("k");
            EXPECT_EQ(Join(fresh.door_.line().spawned.at(0)).find("|sx|-k|"), 23u);
            EXPECT_EQ(fresh.Log(),
                      c.logged ? "3\\7\\1996  9:05 Ada Lovelace downloaded Tax guide\r\n" : "");
            const std::vector<int> pauses =
                c.logged ? std::vector<int>{1000, 2000} : std::vector<int>{1500, 1000, 2000};
            EXPECT_EQ(fresh.door_.line().pauses, pauses);
            EXPECT_EQ(fresh.Out().find("The transfer failed.") != std::string::npos, !c.logged);
            if (ansi && !c.logged) {
                const kit::ScreenModel told = ScreenAt(fresh.Out(), "failed.");
                EXPECT_EQ(told.Row(17), "The transfer failed.");
                EXPECT_EQ(told.AttrAt(17, 1), 0x0C);
            }
            if (ansi) {
                EXPECT_EQ(fresh.door_.screen().Row(1),
                          "End of operation...  Returning to Tax guide.<returned>");
            }
        }
    }
}

// A host that carries only some protocols: the menu offers those, and the
// key of another does nothing, like any key the menu does not take.
TEST_F(DownloadTest, OnlyTheProtocolsOfDoorCfgAreOffered) {
    od_control.config.protocols = "KZ";
    Press("xcyKaz");
    const kit::ScreenModel menu = ScreenAt(Out(), "to abort: ");
    EXPECT_EQ(menu.Row(7), " [K] XModem 1K");
    EXPECT_EQ(menu.Row(8), " [Z] ZModem");
    EXPECT_EQ(menu.Row(10), "Please select a protocol or hit [A] to abort:");
    ASSERT_EQ(door_.line().spawned.size(), 1u);
    EXPECT_EQ(Join(door_.line().spawned[0]), "dsz|port|0|handshake|on|sx|-k|docs/tax.txt");
}

TEST_F(DownloadTest, ADriverThatCannotStartIsToldAndNotLogged) {
    door_.line().spawn_result = -1;
    door_.line().spawn_error = EMFILE;
    testing::internal::CaptureStderr();
    Press("z");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "folivox: cannot start dsz: " + std::string(std::strerror(EMFILE)) + "\n");
    EXPECT_EQ(Log(), "");
    const kit::ScreenModel told = ScreenAt(Out(), "Notify Sysop!");
    EXPECT_EQ(told.Row(15), "Begin receiving file now or press [CTRL]-[X] to abort");
    EXPECT_EQ(told.Row(17), "The transfer could not be started.  Notify Sysop!");
    EXPECT_EQ(told.AttrAt(17, 1), 0x0C);
    EXPECT_EQ(door_.line().pauses, (std::vector<int>{1500, 1000, 2000}));
    EXPECT_EQ(door_.screen().Row(1), "End of operation...  Returning to Tax guide.<returned>");
}

TEST_F(DownloadTest, MissingFileShowsNoSize) {
    S.cat.d[3].path = "gone.txt";
    Press("a");
    EXPECT_NE(Out().find("\xAF: file not found\n\r"), std::string::npos);
}

// Each drop-file kind gives the caller's port, and DSZ.CFG is read at
// every download.
TEST(DownloadPort, FromEachDropFile) {
    const struct {
        const char* name;
        const char* dropfile;
        const char* port_part;
    } cases[] = {
        {"DOOR.SYS",
         "COM2:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nGrace "
         "Hopper\r\nA\r\n1\r\n1\r\nx\r\n"
         "50\r\n12\r\n01/01/99\r\n3600\r\n60\r\nGR\r\n24\r\n",
         "dsz|port|2|handshake|both"},
        {"DORINFO1.DEF",
         "Test BBS\nSys\nOp\nCOM3\n38400 BAUD,N,8,1\n0\nAlan\nTuring\nW\n1\n50\n60\n",
         "dsz|port|3|handshake|on"},
        {"DOOR32.SYS", "2\n-1\n38400\nTest BBS\n1\nAda\nada\n50\n60\n1\n1\n",
         "dsz|port|0|handshake|on"},
    };
    const NoDriverOnPath no_driver;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dropfile);
        DoorFixture door;
        door.dir().Write(c.name, c.dropfile);
        door.UseDropFile(c.name);
        door.dir().Write("DSZ.CFG", "2\nport 2 handshake both\n");
        door.dir().Write("a.txt", "abc");
        S.cat.d[1].path = "a.txt";
        S.cat.dsztype = catalogue::kDriverDsz;
        door.line().Type("z", 1000).Type("x", 600'000);
        EXPECT_EQ(door.RunScreen([] { Download(1); }), -1);
        ASSERT_EQ(door.line().spawned.size(), 1u);
        EXPECT_EQ(Join(door.line().spawned[0]).substr(0, std::string(c.port_part).size()),
                  c.port_part);
    }
}

TEST(DownloadLocal, MessageAndOneKey) {
    for (bool ansi : {true, false}) {
        SCOPED_TRACE(ansi);
        DoorFixture door(ansi);
        door.dir().Write("DOOR32.SYS", "0\n-1\n0\nTest BBS\n1\nAda\nada\n50\n60\n" +
                                           std::string(ansi ? "1" : "0") + "\n1\n");
        S.cat.d[1].path = "a.txt";
        S.cat.dsztype = catalogue::kDriverDsz;
        door.line().Type("z", 1000).Type("y", 1000).Type("x", 600'000);
        door.RunScreen([] {
            S.session.logging = true;
            od_printf("before");
            Download(1);
            od_printf("<%c>", od_get_key(true));
            od_kernel();
        });
        EXPECT_TRUE(door.line().spawned.empty());
        const std::string& out = door.line().output;
        const std::string msg = "Operating in local mode; file transfer not possible. Hit a key...";
        const size_t at = out.find(msg);
        ASSERT_NE(at, std::string::npos);
        if (ansi) {
            EXPECT_EQ(out.substr(out.find("before") + 6, 4), "\x1b[23");
        } else {
            EXPECT_EQ(out.substr(out.find("before") + 6, 2), "\n\r");
        }
        EXPECT_EQ(door.screen().Row(1), "<y>");  // the key was taken and the screen wiped
        EXPECT_EQ(door.dir().Read("FOLIVOX.LOG"), "");
    }
}

}  // namespace
}  // namespace door
