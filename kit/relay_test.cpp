#include "kit/relay.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

namespace kit {
namespace {

using namespace std::string_literals;

// The relay between socket pairs: the test holds the caller's end of the
// line and the program's ends of its two pipes, and gives the clock.
class RelayTest : public testing::Test {
  protected:
    void SetUp() override {
        // As in the door, a write to a closed end is an error, not a signal.
        old_pipe_ = signal(SIGPIPE, SIG_IGN);
    }

    void TearDown() override {
        relay.reset();
        for (int* fd : {&line, &line_relay, &program_reads, &program_writes}) {
            if (*fd >= 0) close(*fd);
            *fd = -1;
        }
        signal(SIGPIPE, old_pipe_);
    }

    void Make(const RelayOptions& options, int64_t now = 0) {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
        line = fds[0];
        line_relay = fds[1];
        MakeProgram(options, now);
    }

    // The caller's line a terminal: the test holds its master side.
    void MakeOnTerminal(const RelayOptions& options) {
        line = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(line, 0);
        ASSERT_EQ(grantpt(line), 0);
        ASSERT_EQ(unlockpt(line), 0);
        line_relay = open(ptsname(line), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(line_relay, 0);
        termios raw{};
        ASSERT_EQ(tcgetattr(line_relay, &raw), 0);
        cfmakeraw(&raw);
        ASSERT_EQ(tcsetattr(line_relay, TCSANOW, &raw), 0);
        MakeProgram(options, 0);
    }

    void MakeProgram(const RelayOptions& options, int64_t now) {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
        program_reads = fds[0];
        const int program_in = fds[1];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
        program_writes = fds[0];
        const int program_out = fds[1];
        relay = std::make_unique<Relay>(RelayEnds{line_relay, line_relay, program_in, program_out},
                                        options, now);
    }

    // Steps for as long as poll finds anything ready (a bounded number of
    // times: an end that has hung up stays ready).
    void Pump(int64_t now = 0) {
        for (int i = 0; i < 100; ++i) {
            pollfd p[Relay::kPollCount];
            relay->Prepare(p);
            if (poll(p, Relay::kPollCount, 0) <= 0) return;
            relay->Step(p, now);
        }
    }

    static void Send(int fd, std::string_view bytes) {
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Whatever has arrived at fd.
    static std::string Take(int fd) {
        std::string got;
        char buf[16384];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
        return got;
    }

    // Fills the line towards the caller until nothing more goes in: output
    // then waits in the relay's queue.
    void FillTowardsCaller(int64_t now) {
        // A small line, so that what the caller takes frees room at once.
        const int small = 8192;
        ASSERT_EQ(setsockopt(line_relay, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
        const std::string block(16384, 'x');
        for (int i = 0; i < 1000 && relay->QueuedForCaller() < Relay::kQueueLimit; ++i) {
            [[maybe_unused]] ssize_t n = write(program_writes, block.data(), block.size());
            Pump(now);
        }
        ASSERT_GE(relay->QueuedForCaller(), Relay::kQueueLimit);
    }

    int line = -1;
    int line_relay = -1;
    int program_reads = -1;
    int program_writes = -1;
    std::unique_ptr<Relay> relay;

  private:
    void (*old_pipe_)(int) = SIG_DFL;
};

TEST_F(RelayTest, BytesGoBothWaysAsTelnetAsks) {
    // "a IAC WILL ECHO b IAC IAC c" from the caller, "x 0xFF y" from the program.
    const std::string from_caller = "a\377\373\001b\377\377c";
    const std::string from_program = "x\377y";
    const struct {
        const char* mode;
        RelayOptions options;
        std::string to_program, to_caller;
    } kCases[] = {
        {"Off", {false, false, 0, 0}, from_caller, from_program},
        {"Output", {false, true, 0, 0}, from_caller, "x\377\377y"},
        {"On", {true, true, 0, 0}, "ab\377c", "x\377\377y"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mode);
        Make(c.options);
        Send(line, from_caller);
        Send(program_writes, from_program);
        Pump();
        EXPECT_EQ(Take(program_reads), c.to_program);
        EXPECT_EQ(Take(line), c.to_caller);
        EXPECT_FALSE(relay->CallerFailed());
        TearDown();
        SetUp();
    }
}

TEST_F(RelayTest, TelnetCommandsSplitAcrossReadsAndBytesReadBefore) {
    Make({true, true, 0, 0});
    // What the line had read before the program started, then the rest.
    relay->FromCaller("k\xff", 2);
    Pump();
    Send(line, "\xfd");
    Pump();
    Send(line, "\x18z\x00"s);
    Pump();
    EXPECT_EQ(Take(program_reads), "kz\x00"s);
}

TEST_F(RelayTest, AFullQueueLeavesItsSourceUnreadAndLosesNothing) {
    std::string data(2 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + i / 4093) % 251);
    const struct {
        const char* way;
        bool towards_caller;
        size_t write_piece;
    } kCases[] = {
        {"caller to program", false, 0},
        {"program to caller", true, 0},
        {"program to caller in pieces", true, kTerminalWritePiece},
        {"program to caller in odd pieces", true, 1000},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.way);
        const bool towards_caller = c.towards_caller;
        RelayOptions options;
        options.write_piece = c.write_piece;
        Make(options);
        const int source = towards_caller ? program_writes : line;
        const int sink = towards_caller ? line : program_reads;
        size_t sent = 0;
        std::string got;
        auto round = [&](bool sink_reads) {
            const size_t len = std::min<size_t>(65536, data.size() - sent);
            const ssize_t n = len ? write(source, data.data() + sent, len) : 0;
            if (n > 0) sent += static_cast<size_t>(n);
            Pump();
            if (sink_reads) got += Take(sink);
            return n > 0;
        };
        // Nothing is taken at the far end: soon the source can send no more.
        for (int i = 0, stuck = 0; i < 10000 && stuck < 3; ++i)
            stuck = round(false) ? 0 : stuck + 1;
        EXPECT_LT(sent, data.size());
        const size_t queued = towards_caller ? relay->QueuedForCaller() : relay->QueuedForProgram();
        EXPECT_GE(queued, Relay::kQueueLimit);
        EXPECT_LT(queued, 2 * Relay::kQueueLimit);
        // Once the far end reads, all of it arrives, in order.
        for (int i = 0; i < 100000 && got.size() < data.size(); ++i) round(true);
        EXPECT_EQ(got.size(), data.size());
        EXPECT_TRUE(got == data);
        EXPECT_FALSE(relay->CallerFailed());
        TearDown();
        SetUp();
    }
}

// A terminal takes what room it has: often part of a piece.
TEST_F(RelayTest, ATerminalLineTakesPiecesInPartsAndLosesNothing) {
    std::string data(1 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 13 + i / 1021) % 256);
    for (const size_t piece : {size_t{0}, kTerminalWritePiece, size_t{1000}}) {
        SCOPED_TRACE(piece);
        RelayOptions options;
        options.write_piece = piece;
        MakeOnTerminal(options);
        size_t sent = 0;
        std::string got;
        for (int i = 0; i < 100000 && got.size() < data.size(); ++i) {
            const size_t len = std::min<size_t>(65536, data.size() - sent);
            const ssize_t n = len ? write(program_writes, data.data() + sent, len) : 0;
            if (n > 0) sent += static_cast<size_t>(n);
            Pump();
            // Now and then the caller falls behind and the terminal fills.
            if (i % 3 != 0) continue;
            // What the relay wrote reaches the master side a moment later.
            pollfd p{line, POLLIN, 0};
            if (got.size() < sent && poll(&p, 1, 5000) == 0) break;  // lost on the way
            got += Take(line);
        }
        EXPECT_EQ(got.size(), data.size());
        EXPECT_TRUE(got == data);
        EXPECT_FALSE(relay->CallerFailed());
        TearDown();
        SetUp();
    }
}

TEST_F(RelayTest, TheCallersLineEnding) {
    Make({});
    Pump();
    EXPECT_FALSE(relay->CallerFailed());
    close(line);
    line = -1;
    Pump();
    EXPECT_TRUE(relay->CallerFailed());
}

TEST_F(RelayTest, TheProgramsOutputEndingDrainsToTheCaller) {
    Make({false, true, 0, 0});
    Send(program_writes, "bye\xff");
    close(program_writes);
    program_writes = -1;
    EXPECT_FALSE(relay->Drained());
    Pump();
    EXPECT_EQ(Take(line), "bye\xff\xff");
    EXPECT_TRUE(relay->Drained());
    EXPECT_FALSE(relay->CallerFailed());
}

TEST_F(RelayTest, AProgramThatReadsNoMoreNeitherHoldsNorEndsTheCaller) {
    Make({});
    close(program_reads);
    program_reads = -1;
    const std::string block(65536, 'k');
    for (int i = 0; i < 64; ++i) {
        Send(line, block);  // never held up: the relay drops what the program would not take
        Pump();
    }
    EXPECT_EQ(relay->QueuedForProgram(), 0u);
    EXPECT_FALSE(relay->CallerFailed());
    // Its output still reaches the caller.
    Send(program_writes, "done");
    Pump();
    EXPECT_EQ(Take(line), "done");
}

TEST_F(RelayTest, ClosingTheProgramsPipesEndsBothForIt) {
    Make({});
    relay->CloseProgram();
    char c;
    EXPECT_EQ(read(program_reads, &c, 1), 0);  // end of its input
    EXPECT_EQ(write(program_writes, "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    EXPECT_TRUE(relay->Drained());
}

// A caller who takes none of the output waiting for them is gone after the
// stall limit, counted from when they last took a byte or, after a quiet
// time, from when output began to wait.
TEST_F(RelayTest, StallCountsFromTheLastByteTheCallerTook) {
    Make({false, false, 60000, 5000});
    FillTowardsCaller(10000);  // quiet until then: that time is no stall
    EXPECT_FALSE(relay->Stalled(14999));
    EXPECT_TRUE(relay->Stalled(15000));
    EXPECT_EQ(relay->WaitMs(12000, 60000), 3000);
    // The caller takes some: the count starts again.
    EXPECT_FALSE(Take(line).empty());
    Pump(13000);
    ASSERT_GT(relay->QueuedForCaller(), 0u);
    EXPECT_FALSE(relay->Stalled(17999));
    EXPECT_TRUE(relay->Stalled(18000));
    // Nothing waits once the caller has taken it all: no stall however long.
    for (int i = 0; i < 100 && relay->QueuedForCaller() > 0; ++i) {
        Take(line);
        Pump(14000);
    }
    Take(line);
    ASSERT_EQ(relay->QueuedForCaller(), 0u);
    EXPECT_FALSE(relay->Stalled(1'000'000));
    EXPECT_FALSE(relay->Idle(14000 + 59999));
    EXPECT_TRUE(relay->Idle(14000 + 60000));
    EXPECT_EQ(relay->WaitMs(14000, 100000), 60000);
}

TEST_F(RelayTest, StallCountsFromWhenOutputBeganToWait) {
    Make({false, false, 0, 5000});
    // The caller has left earlier output unread: the line is full.
    const std::string block(4096, 'e');
    while (write(line_relay, block.data(), block.size()) > 0) {
    }
    Send(program_writes, "late");
    Pump(20000);
    ASSERT_EQ(relay->QueuedForCaller(), 4u);
    EXPECT_FALSE(relay->Stalled(24999));
    EXPECT_TRUE(relay->Stalled(25000));
}

// A sender that retries into a receiver that has gone: the caller's end
// still takes the retries (a terminal shows them) but sends nothing back.
TEST_F(RelayTest, IdleCountsOnlyWhatTheReceiverDoes) {
    Make({false, false, 60000, 0});
    Send(line, "C");  // the receiver asks for the file, then goes
    Pump(1000);
    EXPECT_EQ(Take(program_reads), "C");
    const std::string block(134, 'b');
    for (int64_t t = 11000; t <= 61000; t += 10000) {
        Send(program_writes, block);
        Pump(t);
        EXPECT_EQ(Take(line), block);
        EXPECT_EQ(relay->Idle(t), t >= 61000) << t;
    }
    EXPECT_EQ(relay->WaitMs(51000, 100000), 10000);
}

// A receiver that streams in silence drains a full line: that is no idling.
TEST_F(RelayTest, ACallerDrainingWaitingOutputIsNoIdler) {
    Make({false, false, 5000, 0});
    FillTowardsCaller(0);
    EXPECT_FALSE(Take(line).empty());
    Pump(4000);
    EXPECT_FALSE(relay->Idle(8999));
    EXPECT_TRUE(relay->Idle(9000));
}

TEST_F(RelayTest, NoLimitsNoWatchdogs) {
    Make({});
    FillTowardsCaller(0);
    EXPECT_FALSE(relay->Stalled(1'000'000'000));
    EXPECT_FALSE(relay->Idle(1'000'000'000));
    EXPECT_EQ(relay->WaitMs(0, 1000), 1000);
}

}  // namespace
}  // namespace kit
