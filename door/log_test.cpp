#include "door/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <vector>

#include "door/door_test_support.h"
#include "door/loader.h"
#include "door/state.h"
#include "platform/dosfs.h"

namespace door {
namespace {

TEST(ActivityLog, EventLinesAndPrefix) {
    DoorFixture door;
    door.dir().Write("FOLIVOX.CFG", SmallCatalogue(2));
    door.RunScreen([&] {
        ReadConfig();
        S.cat.d[2].name = "Tax\x1b[2Jrules\r\nfake line";
        door.line().local_time.tm_hour = 14;
        LogData(LogEvent::kEntered, 0);
        LogData(LogEvent::kNotFound, 1);
        LogData(LogEvent::kViewed, 2);
        S.sel.search = engine::SearchText("TAX&RATE");
        LogData(LogEvent::kSearched, 0);
        LogData(LogEvent::kFindAll, 0);
        LogData(LogEvent::kDownloaded, 1);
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
    door.RunScreen([] {
        od_set_cursor(7, 12);
        LogData(LogEvent::kEntered, 0);
        od_printf("after");  // where the screen left the cursor
    });
    door.line().Flush();
    EXPECT_GE(door.line().now_, 21'000);
    EXPECT_LT(door.line().now_, 22'000);
    other.Close();
    EXPECT_EQ(door.dir().Read("FOLIVOX.LOG"), "");
    EXPECT_NE(door.Count("\xDD"), 0);  // the spinner turned meanwhile
    EXPECT_EQ(door.screen().Row(7), std::string(11, ' ') + "after");
}

// A hang-up while another node holds the log: the exit line waits a short
// while, then is given up, and every retry waits (the fake line fails a
// door that polls a dropped line without waiting). While the caller is there
// it waits as long as ever.
TEST(ActivityLog, HeldLogAtTheEndOfTheCall) {
    struct Case {
        const char* how;
        bool quit;       // the caller quits (od_exit 0) instead of hanging up
        int hang_up_at;  // ms into the exit wait; -1: the caller stays
        int exit_code;
        int64_t min_ms, max_ms;  // the fake clock when the door is gone
        std::vector<int> farewell_pause;
        const char* why;  // on standard error
    } cases[] = {
        {"hang-up at a menu", false, -1, kExitCarrierLost, 1000, 1100, {}, "when the call ended"},
        {"quit, caller stays",
         true,
         -1,
         kExitNormal,
         23'500,
         24'600,
         {2500},
         "for more than 20 seconds"},
        {"quit, then hang-up after five seconds",
         true,
         5000,
         kExitNormal,
         6000,
         6200,
         {},
         "when the call ended"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        DoorFixture door;
        dosfs::ExclusiveFile other;
        ASSERT_EQ(other.Open(door.dir() / "FOLIVOX.LOG", true), dosfs::OpenError::kNone);
        if (!c.quit)
            door.line().HangUp();
        else if (c.hang_up_at >= 0)
            door.line().HangUp(c.hang_up_at);
        else
            door.line().Type("x", 60'000);
        testing::internal::CaptureStderr();
        const int code = door.RunScreen([&] {
            S.session.logging = true;
            if (c.quit) od_exit(0);
            od_get_key(true);
        });
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("folivox: FOLIVOX.LOG: held by another node ") + c.why +
                      "; not logged: 3\\7\\1996  9:05 Ada Lovelace "
                      "exited door\n");
        EXPECT_EQ(code, c.exit_code);
        EXPECT_GE(door.line().now_, c.min_ms);
        EXPECT_LE(door.line().now_, c.max_ms);
        EXPECT_EQ(door.Count("Thanks!"), 1);
        const std::vector<int>& pauses = door.line().pauses;
        EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 2500),
                  static_cast<long>(c.farewell_pause.size()));
        other.Close();
        EXPECT_EQ(door.dir().Read("FOLIVOX.LOG"), "");
    }
}

// What a child process of the test wrote on standard error and how it
// ended: the faults below are made with process limits and mounts that must
// not reach the test itself.
struct ChildRun {
    int status = -1;
    std::string err;
};

ChildRun InChild(const std::function<int()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        _exit(body());
    }
    close(fds[1]);
    ChildRun run;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        run.err.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

constexpr int kCannotSetUp = 77;

// The directory seen read-only through a private mount (as root, file modes
// do not stop a writer).
bool MakeReadOnly(const std::string& dir) {
    if (geteuid() != 0)
        return chmod((dir + "/FOLIVOX.LOG").c_str(), 0444) == 0 && chmod(dir.c_str(), 0555) == 0;
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0 &&
           chdir(dir.c_str()) == 0;
}

// Every line the log cannot take is told once on standard error, with the
// reason, and the log keeps nothing of it.
TEST(ActivityLog, ALineThatCannotBeLoggedIsToldOnStandardError) {
    struct Case {
        const char* how;
        std::string why;                           // empty: the line is logged
        std::function<bool(DoorFixture&)> before;  // in the child, before the call starts
        std::function<bool()> at;                  // in the child, just before the line
        bool hold = false;                         // another node holds the log
        bool hang_up = false;
    } cases[] = {
        {"the log takes the line", "", {}, {}},
        {"a full disk (a file size limit in its place)",
         "File too large",
         {},
         [] {
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit lim{};
             getrlimit(RLIMIT_FSIZE, &lim);
             lim.rlim_cur = 5 + 4;
             return setrlimit(RLIMIT_FSIZE, &lim) == 0;
         }},
        {"no descriptor left",
         "Too many open files",
         {},
         [] {
             rlimit lim{};
             getrlimit(RLIMIT_NOFILE, &lim);
             lim.rlim_cur = 64;
             if (setrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
             while (dup(0) >= 0) {
             }
             return true;
         }},
        {"a read-only filesystem",
         "Read-only file system",
         [](DoorFixture& door) { return MakeReadOnly(door.dir().path()); },
         {}},
        {"held for more than 20 seconds",
         "held by another node for more than 20 seconds",
         {},
         {},
         true},
        {"held when the caller hangs up",
         "held by another node when the call ended",
         {},
         {},
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        DoorFixture door;
        door.dir().Write("FOLIVOX.LOG", "old\r\n");
        dosfs::ExclusiveFile other;
        if (c.hold) {
            ASSERT_EQ(other.Open(door.dir() / "FOLIVOX.LOG", true), dosfs::OpenError::kNone);
        }
        if (c.hang_up)
            door.line().HangUp();
        else
            door.line().Type("x", 60'000);
        const ChildRun run = InChild([&] {
            if (c.before && !c.before(door)) return kCannotSetUp;
            bool set_up = true;
            door.RunScreen([&] {
                if (c.at && !c.at())
                    set_up = false;
                else
                    LogData(LogEvent::kEntered, 0);
            });
            return set_up ? 0 : kCannotSetUp;
        });
        if (run.status == kCannotSetUp) {
            std::printf("[ NOTE     ] %s: could not be set up here, not tried\n", c.how);
            continue;
        }
        EXPECT_EQ(run.status, 0);
        const std::string line = "3\\7\\1996  9:05 Ada Lovelace entered door";
        other.Close();
        if (c.why.empty()) {
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(door.dir().Read("FOLIVOX.LOG"), "old\r\n" + line + "\r\n");
        } else {
            EXPECT_EQ(run.err, "folivox: FOLIVOX.LOG: " + c.why + "; not logged: " + line + "\n");
            EXPECT_EQ(door.dir().Read("FOLIVOX.LOG"), "old\r\n");
        }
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
                for (int i = 0; i < kLines; ++i) LogData(LogEvent::kEntered, 0);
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
