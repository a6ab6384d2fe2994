// Every termios, poll, signal and fork call of the kit lives here.
#include "kit/real_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kit/telnet.h"
#include "platform/search_path.h"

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

constexpr size_t kRelayBuffer = 64 * 1024;
constexpr int kGraceMs = 2000;        // between asking a program to end and killing it
constexpr int kEndingStallMs = 1000;  // output's wait once the call is ending

int PidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

int ExitStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// In the child: a session of its own (no terminal, its own process group so
// that it can be ended whole), killed should the door die, pipes for the
// caller's line, stderr away from it, nothing else inherited.
[[noreturn]] void RunChild(const std::vector<std::string>& argv, int in, int out, pid_t parent) {
    setsid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGPIPE, SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
        sigaction(sig, &dfl, nullptr);  // an ignored signal would stay ignored in the program
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDERR_FILENO);
    close_range(3, ~0U, 0);
    // The program and what it starts in turn search the same path.
    setenv("PATH", platform::SearchPath(getenv("PATH")), 1);
    const std::string program = argv[0].find('/') != std::string::npos
                                    ? argv[0]
                                    : platform::FindOnSearchPath(argv[0], getenv("PATH"));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(program.c_str(), args.data());
    _exit(127);
}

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
            raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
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
            if (deadline >= 0) wait = static_cast<int>(std::max<int64_t>(deadline - MonotonicNow(), 0));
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
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0) {
        result.error = errno;
        return result;
    }
    if (pipe2(from_child, O_CLOEXEC) != 0) {
        result.error = errno;
        close(to_child[0]);
        close(to_child[1]);
        return result;
    }
    const pid_t parent = getpid();
    // A SIGTERM sent to the program before it has put back the default
    // actions would run the door's handler in it and be lost, and the
    // program would live on to its SIGKILL: the signals wait until the child
    // has reset them (it unblocks them itself).
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) sigaddset(&ending, sig);
    sigprocmask(SIG_BLOCK, &ending, &before);
    const pid_t pid = fork();
    if (pid == 0) RunChild(argv, to_child[0], from_child[1], parent);
    const int fork_error = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    close(to_child[0]);
    close(from_child[1]);
    if (pid < 0) {
        result.error = fork_error;
        close(to_child[1]);
        close(from_child[0]);
        return result;
    }
    int child_in = to_child[1];
    int child_out = from_child[0];
    fcntl(child_in, F_SETFL, fcntl(child_in, F_GETFL) | O_NONBLOCK);
    fcntl(child_out, F_SETFL, fcntl(child_out, F_GETFL) | O_NONBLOCK);
    const int in_flags = fcntl(in_, F_GETFL);
    const int out_flags = fcntl(out_, F_GETFL);
    fcntl(in_, F_SETFL, in_flags | O_NONBLOCK);
    fcntl(out_, F_SETFL, out_flags | O_NONBLOCK);
    const int pidfd = PidFd(pid);

    TelnetDecoder telnet;
    std::string to_program, to_caller;
    auto from_caller = [&](const char* data, size_t n) {
        if (child_in < 0) return;  // the program reads no more
        if (!watch.telnet_in) {
            to_program.append(data, n);
            return;
        }
        for (size_t i = 0; i < n; ++i) {
            const int b = telnet.Feed(static_cast<uint8_t>(data[i]));
            if (b >= 0) to_program += static_cast<char>(b);
        }
    };
    // Bytes already read from the line belong to the program.
    from_caller(in_buf_ + in_pos_, in_len_ - in_pos_);
    in_pos_ = in_len_ = 0;

    std::vector<char> buf(kRelayBuffer);
    int status = 0;
    bool exited = false;
    // The program has ended but is not reaped yet, so that its process
    // group id cannot have gone to another program.
    auto ended = [pid] {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid;
    };
    // Anything the program left behind in its group goes with it.
    auto reap = [&] {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        exited = true;
    };
    bool line_failed = false;
    int64_t last_traffic = MonotonicNow();
    int64_t last_taken = last_traffic;  // the caller took a byte, or output began to wait
    for (;;) {
        const int64_t now = MonotonicNow();
        // A caller who takes nothing of what waits for them is gone.
        if (watch.stall_ms > 0 && !to_caller.empty() && now - last_taken >= watch.stall_ms)
            line_failed = true;
        if (g_hangup || line_failed) {
            result.end = SpawnEnd::kCallerGone;
            break;
        }
        if (watch.deadline_ms >= 0 && now >= watch.deadline_ms) {
            result.end = SpawnEnd::kTimeUp;
            break;
        }
        // Once the program has ended, only its last bytes are still to go.
        if (watch.idle_ms > 0 && now - last_traffic >= watch.idle_ms) {
            if (!exited) result.end = SpawnEnd::kIdle;
            break;
        }
        if (!exited && pidfd < 0 && ended()) reap();
        if (exited && child_out < 0 && to_caller.empty()) break;

        int64_t wait = pidfd < 0 && !exited ? 100 : 1000;
        if (watch.deadline_ms >= 0) wait = std::min(wait, watch.deadline_ms - now);
        if (watch.idle_ms > 0) wait = std::min(wait, last_traffic + watch.idle_ms - now);
        if (watch.stall_ms > 0 && !to_caller.empty())
            wait = std::min(wait, last_taken + watch.stall_ms - now);
        const bool take = child_in < 0 || to_program.size() < kRelayBuffer;
        pollfd p[6] = {
            {g_wake_pipe[0], POLLIN, 0},
            {in_, static_cast<short>(take ? POLLIN : 0), 0},
            {out_, static_cast<short>(to_caller.empty() ? 0 : POLLOUT), 0},
            {child_out, static_cast<short>(to_caller.size() < kRelayBuffer ? POLLIN : 0), 0},
            {child_in, static_cast<short>(to_program.empty() ? 0 : POLLOUT), 0},
            {exited ? -1 : pidfd, POLLIN, 0},
        };
        const int r = poll(p, 6, static_cast<int>(std::max<int64_t>(wait, 0)));
        if (r < 0) {
            if (errno == EINTR) continue;
            line_failed = true;
            continue;
        }
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            const ssize_t n = read(in_, buf.data(), buf.size());
            if (n > 0) {
                from_caller(buf.data(), static_cast<size_t>(n));
                last_traffic = MonotonicNow();
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                line_failed = true;  // EOF or EIO: the caller is gone
            }
        }
        if (p[3].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = read(child_out, buf.data(), buf.size());
            if (n > 0) {
                if (to_caller.empty()) last_taken = MonotonicNow();
                if (watch.telnet_out) {
                    to_caller += TelnetEscape(std::string_view(buf.data(), static_cast<size_t>(n)));
                } else {
                    to_caller.append(buf.data(), static_cast<size_t>(n));
                }
                last_traffic = MonotonicNow();
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                close(child_out);
                child_out = -1;
            }
        }
        // Bytes just read go on at once rather than after another poll: a
        // protocol that waits for each block's answer pays every delay.
        if (!to_caller.empty()) {
            const ssize_t n = write(out_, to_caller.data(), to_caller.size());
            if (n > 0) {
                to_caller.erase(0, static_cast<size_t>(n));
                last_traffic = last_taken = MonotonicNow();
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                line_failed = true;  // EPIPE, EIO, ECONNRESET ...
            }
        } else if (p[2].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            line_failed = true;
        }
        if (child_in >= 0 && !to_program.empty()) {
            const ssize_t n = write(child_in, to_program.data(), to_program.size());
            if (n > 0) {
                to_program.erase(0, static_cast<size_t>(n));
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                close(child_in);  // EPIPE: the program reads no more
                child_in = -1;
                to_program.clear();
            }
        }
        if (p[5].revents & POLLIN) reap();
    }

    if (!exited) {
        // What the program still sends can go nowhere now: with its pipes
        // closed, a program that writes ends at once rather than after the
        // grace (lrzsz's senders block writing their cancel on a full pipe).
        if (child_in >= 0) close(child_in);
        if (child_out >= 0) close(child_out);
        child_in = child_out = -1;
        kill(-pid, SIGTERM);
        kill(pid, SIGTERM);
        const int64_t give_up = MonotonicNow() + kGraceMs;
        while (!ended() && MonotonicNow() < give_up) {
            pollfd p{pidfd, POLLIN, 0};
            poll(&p, pidfd >= 0 ? 1 : 0, 50);
        }
        reap();
    }
    if (pidfd >= 0) close(pidfd);
    if (child_in >= 0) close(child_in);
    if (child_out >= 0) close(child_out);
    fcntl(in_, F_SETFL, in_flags);
    fcntl(out_, F_SETFL, out_flags);
    if (line_failed) dead_ = true;
    result.status = ExitStatus(status);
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

CallerLine MakeLine(const DropInfo& info, Connection connection) {
    if (connection == Connection::kStdio) return {MakeRealLine(STDIN_FILENO, STDOUT_FILENO), false};
    const int fd = info.socket;
    int type = 0;
    socklen_t len = sizeof(type);
    // The drop file's comm type cannot be trusted alone: use the handle only
    // when it really is an open socket.
    if (fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0)
        return {MakeRealLine(fd, fd), true};
    if (connection == Connection::kSocket) {
        throw std::runtime_error("Connection Socket, but " + info.format + " names no open socket (handle " +
                                 std::to_string(fd) + ")");
    }
    return {MakeRealLine(STDIN_FILENO, STDOUT_FILENO), false};
}

}  // namespace kit
