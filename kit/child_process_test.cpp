#include "kit/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/test_dir.h"

namespace kit {
namespace {

constexpr int kPatienceMs = 10000;  // for what happens at once on an idle machine

// Everything the program writes, up to its end of output.
std::string ReadToEnd(int fd) {
    std::string got;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kPatienceMs) <= 0) return got + "<no end of output>";
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return got;
        got.append(buf, static_cast<size_t>(n));
    }
}

// Waits for the program's end as a relay does, without reaping it.
bool AwaitEnd(const ChildProcess& child) {
    pollfd p{child.pidfd(), POLLIN, 0};
    return poll(&p, 1, kPatienceMs) == 1 && child.Ended();
}

TEST(ChildProcess, RunsOnItsPipesAndGivesItsStatus) {
    const struct {
        const char* script;
        std::string output;
        int status;
    } kCases[] = {
        {"read x; echo \"got $x\"", "got hello\n", 0},
        {"cat; exit 3", "hello\n", 3},
        // The door's ignored signals are back to their defaults.
        {"kill -USR1 $$", "", 128 + SIGUSR1},
        // 0 to 2 and ls's own: nothing else of the door's is inherited.
        {"echo \"$(ls /proc/self/fd | wc -l)\"", "4\n", 0},
    };
    // A script that reads nothing may be gone before the line is written:
    // the write then fails rather than killing the test with SIGPIPE, and
    // the output says whether the line arrived where it was read.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.script);
        ChildProcess child;
        ASSERT_EQ(child.Start({"sh", "-c", c.script}), 0);
        const int in = child.TakeInput();
        const int out = child.TakeOutput();
        (void)!write(in, "hello\n", 6);
        close(in);
        EXPECT_EQ(ReadToEnd(out), c.output);
        close(out);
        ASSERT_TRUE(AwaitEnd(child));
        EXPECT_FALSE(child.Reaped());
        EXPECT_EQ(child.Status(), -1);
        child.Reap();
        EXPECT_EQ(child.Status(), c.status);
    }
    sigaction(SIGPIPE, &old, nullptr);
}

// A start that fails anywhere, exec included, is told by its errno, and no
// program is left running or unreaped: a 127 exit alone would look like a
// program that returned 127.
TEST(ChildProcess, AStartThatFailsSaysWhy) {
    TestDir dir;
    auto file = [&](const char* name, const char* text, mode_t mode) {
        dir.Write(name, text);
        chmod((dir / name).c_str(), mode);
        return dir / name;
    };
    const struct {
        const char* name;
        std::string program;
        int error;
    } kCases[] = {
        {"no such file", dir / "missing", ENOENT},
        {"not on the search path", "folivox-no-such-program", ENOENT},
        {"not executable", file("plain", "#!/bin/sh\nexit 0\n", 0644), EACCES},
        {"a directory", dir.path(), EACCES},
        {"bad interpreter line", file("bad", "#!/nonexistent/interpreter\n", 0755), ENOENT},
        {"not a program at all", file("text", "\177ELF nonsense", 0755), ENOEXEC},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ChildProcess child;
        EXPECT_EQ(child.Start({c.program, "arg"}), c.error);
        EXPECT_EQ(child.TakeInput(), -1);
        EXPECT_EQ(child.TakeOutput(), -1);
        EXPECT_EQ(child.Status(), -1);
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
}

// A sysop's wrapper that ends and leaves a helper behind in its group: the
// helper goes when the wrapper is reaped.
TEST(ChildProcess, WhatTheProgramLeftInItsGroupEndsWithIt) {
    // The helper becomes this process's child when the wrapper ends, so that
    // its end can be seen and its id cannot go to another process meanwhile.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ChildProcess child;
    ASSERT_EQ(child.Start({"sh", "-c", "sleep 300 </dev/null >/dev/null 2>&1 & echo $!"}), 0);
    const int out = child.TakeOutput();
    const pid_t helper = std::atoi(ReadToEnd(out).c_str());
    close(out);
    ASSERT_GT(helper, 0);
    ASSERT_TRUE(AwaitEnd(child));
    child.Reap();
    EXPECT_EQ(child.Status(), 0);
    const int helper_fd = static_cast<int>(syscall(SYS_pidfd_open, helper, 0));
    ASSERT_GE(helper_fd, 0);
    pollfd p{helper_fd, POLLIN, 0};
    const bool ended = poll(&p, 1, kPatienceMs) == 1;
    if (!ended) kill(helper, SIGKILL);
    int status = 0;
    waitpid(helper, &status, 0);
    close(helper_fd);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_TRUE(ended) << "the helper outlived its wrapper";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(ChildProcess, TerminateAsksTheGroupThenKillsAfterTheGrace) {
    const struct {
        const char* script;
        int grace_ms;
        int status;
    } kCases[] = {
        {"echo ready; exec sleep 300", 60000,
         128 + SIGTERM},  // ends when asked: no grace waited out
        {"trap '' TERM; echo ready; sleep 300 & wait", 200, 128 + SIGKILL},  // ignores it: killed
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.script);
        ChildProcess child;
        ASSERT_EQ(child.Start({"sh", "-c", c.script}), 0);
        // Asked once it is ready to be asked.
        const int out = child.TakeOutput();
        pollfd p{out, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, kPatienceMs), 1);
        close(out);
        const auto start = std::chrono::steady_clock::now();
        child.Terminate(c.grace_ms);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kPatienceMs));
        EXPECT_TRUE(child.Reaped());
        EXPECT_EQ(child.Status(), c.status);
    }
}

TEST(ChildProcess, OneStillRunningIsEndedWithIt) {
    int helper_fd;
    {
        ChildProcess child;
        ASSERT_EQ(child.Start({"sleep", "300"}), 0);
        helper_fd = child.pidfd();
        ASSERT_GE(helper_fd, 0);
        helper_fd = fcntl(helper_fd, F_DUPFD_CLOEXEC, 0);
    }
    pollfd p{helper_fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 1);  // ended, and reaped: no child is left
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    close(helper_fd);
}

}  // namespace
}  // namespace kit
