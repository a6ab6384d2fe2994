#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/dosfs.h"
#include "door/door_test_support.h"

namespace door {
namespace {

TEST(ActivityLog, EventLinesAndPrefix) {
    DoorFixture door;
    door.dir().Write("FOLIVOX.CFG", SmallCatalogue(2));
    door.RunScreen([&] {
        ReadConfig();
        S.cat.d[2].name = "Tax\x1b[2Jrules\r\nfake line";
        door.line().local_time.tm_hour = 14;
        LogData(1, 0);
        LogData(2, 1);
        LogData(5, 2);
        S.sel.search = "TAX&RATE";
        LogData(6, 0);
        LogData(7, 0);
        LogData(3, 1);
    });
    EXPECT_EQ(door.dir().Read("FOLIVOX.LOG"),
              "3\\7\\1996 14:05 Ada Lovelace entered door\r\n"
              "3\\7\\1996 14:05 Error: Document 1 not found\r\n"
              "3\\7\\1996 14:05 Ada Lovelace viewed Tax [2Jrules  fake line\r\n"
              "3\\7\\1996 14:05 Ada Lovelace searched for TAX&RATE\r\n"
              "3\\7\\1996 14:05 Ada Lovelace searched all files via Find All\r\n"
              "3\\7\\1996 14:05 Ada Lovelace downloaded Document 1\r\n");
}

TEST(ActivityLog, HeldLogIsGivenUpAfterTwentyOneSeconds) {
    DoorFixture door;
    dosfs::ExclusiveFile other;
    ASSERT_EQ(other.Open(door.dir() / "FOLIVOX.LOG", true), dosfs::OpenError::kNone);
    door.line().Type("x", 60'000);  // the caller stays on the line meanwhile
    door.RunScreen([] { LogData(1, 0); });
    EXPECT_GE(door.line().now_, 21'000);
    EXPECT_LT(door.line().now_, 22'000);
    other.Close();
    EXPECT_EQ(door.dir().Read("FOLIVOX.LOG"), "");
    EXPECT_NE(door.Count("\xDD"), 0);  // the spinner turned meanwhile
}

// A hang-up while another node holds the log: the exit line waits a short
// while, then is given up, and every retry waits (the fake line fails a
// door that polls a dropped line without waiting). While the caller is there
// it waits as long as ever.
TEST(ActivityLog, HeldLogAtTheEndOfTheCall) {
    struct Case {
        const char* how;
        bool quit;         // the caller quits (od_exit 0) instead of hanging up
        int hang_up_at;    // ms into the exit wait; -1: the caller stays
        int exit_code;
        int64_t min_ms, max_ms;  // the fake clock when the door is gone
        std::vector<int> farewell_pause;
    } cases[] = {
        {"hang-up at a menu", false, -1, kExitCarrierLost, 1000, 1100, {}},
        {"quit, caller stays", true, -1, kExitNormal, 23'500, 24'600, {2500}},
        {"quit, then hang-up after five seconds", true, 5000, kExitNormal, 6000, 6200, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        DoorFixture door;
        dosfs::ExclusiveFile other;
        ASSERT_EQ(other.Open(door.dir() / "FOLIVOX.LOG", true), dosfs::OpenError::kNone);
        if (!c.quit) door.line().HangUp();
        else if (c.hang_up_at >= 0) door.line().HangUp(c.hang_up_at);
        else door.line().Type("x", 60'000);
        const int code = door.RunScreen([&] {
            S.session.logging = 1;
            if (c.quit) od_exit(0);
            od_get_key(true);
        });
        EXPECT_EQ(code, c.exit_code);
        EXPECT_GE(door.line().now_, c.min_ms);
        EXPECT_LE(door.line().now_, c.max_ms);
        EXPECT_EQ(door.Count("Thanks!"), 1);
        const std::vector<int>& pauses = door.line().pauses;
        EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 2500), static_cast<long>(c.farewell_pause.size()));
        other.Close();
        EXPECT_EQ(door.dir().Read("FOLIVOX.LOG"), "");
    }
}

TEST(ActivityLog, NodesAppendingAtOnceLoseNothing) {
    DoorFixture door;
    constexpr int kNodes = 4, kLines = 200;
    door.line().Type("x", 60'000);
    // A node that finds the log held waits until its holder lets go, however
    // long a busy machine makes that, and the call's clock stands still
    // meanwhile: no node gives up.
    const std::string log_path = door.dir() / "FOLIVOX.LOG";
    door.line().real_wait = [&log_path] {
        const int fd = open(log_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        flock(fd, LOCK_EX);
        close(fd);
    };
    std::vector<pid_t> pids;
    for (int n = 0; n < kNodes; ++n) {
        pid_t pid = fork();
        if (pid == 0) {
            alarm(60);  // a node left waiting on a log nobody lets go fails, not hangs
            int code = door.RunScreen([&] {
                od_control.user_name = "Node" + std::to_string(n);
                for (int i = 0; i < kLines; ++i) LogData(1, 0);
            });
            _exit(code == -1 ? 0 : 1);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string log = door.dir().Read("FOLIVOX.LOG");
    int lines = 0;
    for (size_t at = 0; (at = log.find("entered door\r\n", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, kNodes * kLines);
    EXPECT_EQ(log.size(), static_cast<size_t>(kNodes * kLines) *
                              std::string("3\\7\\1996  9:05 NodeX entered door\r\n").size());
}

}  // namespace
}  // namespace door
