// The real line: termios, the hang-up signals and every wait on the
// caller's connection. The driver's process (child_process.cpp) and the
// relay to it (relay.cpp) have files of their own.
#include "kit/real_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/child_process.h"
#include "kit/relay.h"

namespace kit {
namespace {

volatile sig_atomic_t g_hangup = 0;
int g_wake_pipe[2] = {-1, -1};

void OnHangup(int) {
    g_hangup = 1;
    if (g_wake_pipe[1] >= 0) {
        int saved = errno;
        char c = 1;
        [[maybe_unused]] ssize_t n = write(g_wake_pipe[1], &c, 1);
        errno = saved;
    }
}

int64_t MonotonicNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1'000'000;
}

// Small writes to a terminal pay only where another processor runs its
// reader meanwhile; on one they are only more system calls.
size_t CallerWritePiece(int fd, bool socket) {
    if (socket || !isatty(fd)) return 0;
    cpu_set_t cpus;
    const bool alone = sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) < 2;
    return alone ? 0 : kTerminalWritePiece;
}

constexpr int kGraceMs = 2000;        // between asking a program to end and killing it
constexpr int kEndingStallMs = 1000;  // output's wait once the call is ending

class RealLine final : public Line {
  public:
    RealLine(int in_fd, int out_fd) : in_(in_fd), out_(out_fd) {
        if (g_wake_pipe[0] < 0 && pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error(std::strerror(errno));
        TakeSignals();
        int type = 0;
        socklen_t len = sizeof(type);
        socket_ = getsockopt(out_, SOL_SOCKET, SO_TYPE, &type, &len) == 0;
        if (isatty(in_) && tcgetattr(in_, &saved_) == 0) {
            have_saved_ = true;
            termios raw = saved_;
            raw.c_iflag &=
                ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
            raw.c_oflag &= ~OPOST;
            raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
            raw.c_cflag &= ~(CSIZE | PARENB);
            raw.c_cflag |= CS8;
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            tcsetattr(in_, TCSAFLUSH, &raw);
            raw_ = raw;
        }
    }

    ~RealLine() override { Restore(); }

    void Restore() override {
        Flush();
        // Output still queued for a caller who is gone need not be waited for.
        if (have_saved_) tcsetattr(in_, dead_ || muted_ || g_hangup ? TCSANOW : TCSADRAIN, &saved_);
        have_saved_ = false;
    }

    void Write(const char* data, size_t len) override {
        if (dead_ || muted_) return;
        buf_.append(data, len);
        if (buf_.size() >= 16 * 1024) Flush();
    }

    void Flush() override {
        size_t done = 0;
        int64_t last_taken = MonotonicNow();
        while (done < buf_.size() && !dead_ && !muted_) {
            const ssize_t n = WriteNow(buf_.data() + done, buf_.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                last_taken = MonotonicNow();
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!AwaitRoom(last_taken)) break;
            } else {
                dead_ = true;  // EPIPE, EIO, ECONNRESET ...
            }
        }
        buf_.clear();
    }

    void WatchOutput(const OutputWatch& watch) override { watch_ = watch; }

    int ReadByte(int timeout_ms) override {
        if (CarrierLost()) return kHangup;
        if (in_pos_ < in_len_) return static_cast<unsigned char>(in_buf_[in_pos_++]);
        const int64_t deadline = timeout_ms < 0 ? -1 : MonotonicNow() + timeout_ms;
        for (;;) {
            int wait = -1;
            if (deadline >= 0)
                wait = static_cast<int>(std::max<int64_t>(deadline - MonotonicNow(), 0));
            pollfd p[2] = {{in_, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
            int r = poll(p, 2, wait);
            if (r < 0 && errno == EINTR) {
                if (g_hangup) return kHangup;
                continue;
            }
            if (r < 0) return Lost();
            if (g_hangup || (p[1].revents & POLLIN)) return kHangup;
            if (r == 0) return kNoByte;
            if (p[0].revents & POLLIN) {
                ssize_t n = read(in_, in_buf_, sizeof in_buf_);
                if (n > 0) {
                    in_len_ = static_cast<size_t>(n);
                    in_pos_ = 1;
                    return static_cast<unsigned char>(in_buf_[0]);
                }
                if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                return Lost();  // EOF or EIO: the caller is gone
            }
            if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return Lost();
        }
    }

    bool CarrierLost() override { return dead_ || g_hangup; }

    int64_t MonotonicMs() override { return MonotonicNow(); }

    std::tm LocalTime() override {
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        return tm;
    }

    void Pause(int ms) override {
        Flush();
        const int64_t deadline = MonotonicNow() + ms;
        for (;;) {
            int64_t left = deadline - MonotonicNow();
            if (left <= 0 || CarrierLost()) return;
            // Only hang-ups wake the pause; typed keys wait in the buffer.
            pollfd p[2] = {{in_, 0, 0}, {g_wake_pipe[0], POLLIN, 0}};
            int r = poll(p, 2, static_cast<int>(left));
            if (r > 0) {
                if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) dead_ = true;
                if (CarrierLost()) return;
            }
        }
    }

    void Wait(int ms) override {
        timespec until;
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_sec += ms / 1000;
        until.tv_nsec += static_cast<long>(ms % 1000) * 1'000'000;
        if (until.tv_nsec >= 1'000'000'000) {
            ++until.tv_sec;
            until.tv_nsec -= 1'000'000'000;
        }
        // Signals (a second SIGTERM) do not shorten it: a retry waits out its pause.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    }

    SpawnResult Spawn(const std::vector<std::string>& argv, const SpawnWatch& watch) override;

  private:
    int Lost() {
        dead_ = true;
        return kHangup;
    }

    // The descriptor is shared with the host, so it stays blocking but for
    // the moment of one write: no write ever waits for the caller.
    ssize_t WriteNow(const char* data, size_t len) {
        if (socket_) return send(out_, data, len, MSG_DONTWAIT | MSG_NOSIGNAL);
        const int flags = fcntl(out_, F_GETFL);
        const bool toggle = flags >= 0 && !(flags & O_NONBLOCK);
        if (toggle) fcntl(out_, F_SETFL, flags | O_NONBLOCK);
        const ssize_t n = write(out_, data, len);
        const int saved = errno;
        if (toggle) fcntl(out_, F_SETFL, flags);
        errno = saved;
        return n;
    }

    // Output waits for the caller to take it, and so does nothing else: a
    // hang-up signal, the end of the caller's time and the stall limit all
    // end the wait. Returns true when the line can take more; false when the
    // rest is given up: the caller is gone, or (past the caller's time, when
    // the call is over anyway) the line takes nothing more.
    bool AwaitRoom(int64_t last_taken) {
        for (;;) {
            const int64_t now = MonotonicNow();
            if (watch_.deadline_ms >= 0 && now >= watch_.deadline_ms) overtime_ = true;
            // After a hang-up or past the caller's time the line may still
            // carry a farewell, but nobody may be reading: not for long.
            const bool ending = g_hangup || overtime_;
            const int stall_ms = ending ? kEndingStallMs : watch_.stall_ms;
            int64_t wait = -1;
            if (stall_ms > 0) {
                if (now - last_taken >= stall_ms) {
                    // Past the caller's time the call ends for that, not as a hang-up.
                    if (overtime_ && !g_hangup) {
                        muted_ = true;
                    } else {
                        dead_ = true;
                    }
                    return false;
                }
                wait = last_taken + stall_ms - now;
            }
            if (!ending && watch_.deadline_ms >= 0)
                wait =
                    wait < 0 ? watch_.deadline_ms - now : std::min(wait, watch_.deadline_ms - now);
            // The wake pipe stays readable once a hang-up signal has come.
            pollfd p[2] = {{out_, POLLOUT, 0}, {g_hangup ? -1 : g_wake_pipe[0], POLLIN, 0}};
            const int r = poll(p, 2, static_cast<int>(wait));
            if (r < 0 && errno != EINTR) {
                dead_ = true;
                return false;
            }
            if (r > 0 && (p[0].revents & (POLLERR | POLLHUP | POLLNVAL))) {
                dead_ = true;
                return false;
            }
            if (r > 0 && (p[0].revents & POLLOUT)) return true;
        }
    }

    int in_;
    int out_;
    bool socket_ = false;
    OutputWatch watch_;
    bool dead_ = false;      // a read or write failed: nothing more gets through
    bool overtime_ = false;  // output waited past the caller's time
    bool muted_ = false;     // ... and then stalled: the rest of the call is not sent
    bool have_saved_ = false;
    termios saved_{};
    termios raw_{};
    std::string buf_;
    char in_buf_[4096];
    size_t in_pos_ = 0;
    size_t in_len_ = 0;
};

// Relays until the program has ended and its last bytes have reached the
// caller, or until a hang-up, the caller's time or a watchdog ends it first.
SpawnEnd RelayUntilEnd(Relay& relay, ChildProcess& child, int64_t deadline_ms) {
    for (;;) {
        const int64_t now = MonotonicNow();
        // A caller who takes nothing of what waits for them is gone.
        if (relay.Stalled(now)) relay.SetCallerFailed();
        if (g_hangup || relay.CallerFailed()) return SpawnEnd::kCallerGone;
        if (deadline_ms >= 0 && now >= deadline_ms) return SpawnEnd::kTimeUp;
        // Once the program has ended, only its last bytes are still to go.
        if (relay.Idle(now)) return child.Reaped() ? SpawnEnd::kExited : SpawnEnd::kIdle;
        if (!child.Reaped() && child.pidfd() < 0 && child.Ended()) child.Reap();
        if (child.Reaped() && relay.Drained()) return SpawnEnd::kExited;

        int64_t limit = child.pidfd() < 0 && !child.Reaped() ? 100 : 1000;
        if (deadline_ms >= 0) limit = std::min(limit, deadline_ms - now);
        constexpr int kPidFd = 1 + Relay::kPollCount;
        pollfd p[kPidFd + 1];
        p[0] = {g_wake_pipe[0], POLLIN, 0};
        relay.Prepare(p + 1);
        p[kPidFd] = {child.Reaped() ? -1 : child.pidfd(), POLLIN, 0};
        const int r = poll(p, kPidFd + 1, static_cast<int>(relay.WaitMs(now, limit)));
        if (r < 0) {
            if (errno != EINTR) relay.SetCallerFailed();
            continue;
        }
        relay.Step(p + 1, MonotonicNow());
        if (p[kPidFd].revents & POLLIN) child.Reap();
    }
}

// The program runs on pipes and the door relays between them and the line:
// the door stays in the middle, so that it sees a hang-up, the end of the
// caller's time and a transfer that has stalled, and speaks telnet for the
// program when the line needs it.
SpawnResult RealLine::Spawn(const std::vector<std::string>& argv, const SpawnWatch& watch) {
    SpawnResult result;
    if (argv.empty()) return result;
    Flush();
    if (CarrierLost()) {
        result.end = SpawnEnd::kCallerGone;
        return result;
    }
    ChildProcess child;
    // The program's messages go where the door's do, but never into the line.
    const bool keep_stderr = !SameFile(STDERR_FILENO, in_) && !SameFile(STDERR_FILENO, out_);
    result.error = child.Start(argv, keep_stderr);
    if (result.error != 0) return result;
    const int in_flags = fcntl(in_, F_GETFL);
    const int out_flags = fcntl(out_, F_GETFL);
    fcntl(in_, F_SETFL, in_flags | O_NONBLOCK);
    fcntl(out_, F_SETFL, out_flags | O_NONBLOCK);
    {
        Relay relay({in_, out_, child.TakeInput(), child.TakeOutput()},
                    {watch.telnet_in, watch.telnet_out, watch.idle_ms, watch.stall_ms,
                     CallerWritePiece(out_, socket_)},
                    MonotonicNow());
        // Bytes already read from the line belong to the program.
        relay.FromCaller(in_buf_ + in_pos_, in_len_ - in_pos_);
        in_pos_ = in_len_ = 0;
        result.end = RelayUntilEnd(relay, child, watch.deadline_ms);
        if (!child.Reaped()) {
            // What the program still sends can go nowhere now: with its pipes
            // closed, a program that writes ends at once rather than after the
            // grace (lrzsz's senders block writing their cancel on a full pipe).
            relay.CloseProgram();
            child.Terminate(kGraceMs);
        }
        if (relay.CallerFailed()) dead_ = true;
    }
    fcntl(in_, F_SETFL, in_flags);
    fcntl(out_, F_SETFL, out_flags);
    result.status = child.Status();
    return result;
}

}  // namespace

void TakeSignals() {
    struct sigaction sa {};
    sa.sa_handler = OnHangup;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) sigaction(sig, &sa, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int sig : {SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM}) sigaction(sig, &ignore, nullptr);
}

std::unique_ptr<Line> MakeRealLine(int in_fd, int out_fd) {
    return std::make_unique<RealLine>(in_fd, out_fd);
}

namespace {

CallerLine Caller(int in_fd, int out_fd, bool socket) {
    // A host that hands the door one terminal for all three descriptors
    // would show the door's messages to its caller.
    const bool holds_stderr = SameFile(STDERR_FILENO, in_fd) || SameFile(STDERR_FILENO, out_fd);
    return {MakeRealLine(in_fd, out_fd), socket, holds_stderr};
}

}  // namespace

CallerLine MakeLine(const DropInfo& info, Connection connection) {
    if (connection == Connection::kStdio) return Caller(STDIN_FILENO, STDOUT_FILENO, false);
    const int fd = info.socket;
    int type = 0;
    socklen_t len = sizeof(type);
    // The drop file's comm type cannot be trusted alone: use the handle only
    // when it really is an open socket.
    if (fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0)
        return Caller(fd, fd, true);
    if (connection == Connection::kSocket) {
        throw std::runtime_error("Connection Socket, but " + info.format +
                                 " names no open socket (handle " + std::to_string(fd) + ")");
    }
    return Caller(STDIN_FILENO, STDOUT_FILENO, false);
}

}  // namespace kit
