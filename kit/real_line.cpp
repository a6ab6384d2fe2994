// Every termios, poll, signal and fork call of the kit lives here.
#include "kit/real_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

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

class RealLine final : public Line {
public:
    RealLine(int in_fd, int out_fd) : in_(in_fd), out_(out_fd) {
        if (g_wake_pipe[0] < 0 && pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error(std::strerror(errno));
        struct sigaction sa {};
        sa.sa_handler = OnHangup;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGHUP, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        signal(SIGPIPE, SIG_IGN);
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
        if (have_saved_) tcsetattr(in_, TCSADRAIN, &saved_);
        have_saved_ = false;
    }

    void Write(const char* data, size_t len) override {
        if (dead_) return;
        buf_.append(data, len);
        if (buf_.size() >= 16 * 1024) Flush();
    }

    void Flush() override {
        size_t done = 0;
        // After a hang-up signal the line may still carry a farewell, but
        // nobody may be reading: do not wait long for it.
        const int stall_ms = g_hangup ? 1000 : 60'000;
        while (done < buf_.size() && !dead_) {
            ssize_t n = write(out_, buf_.data() + done, buf_.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p{out_, POLLOUT, 0};
                // A caller who stops reading for a minute is as good as gone.
                if (poll(&p, 1, stall_ms) <= 0 || (p.revents & (POLLERR | POLLHUP))) dead_ = true;
            } else {
                dead_ = true;  // EPIPE, EIO, ECONNRESET ...
            }
        }
        buf_.clear();
    }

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

    int Spawn(const std::string& command) override {
        Flush();
        if (have_saved_) tcsetattr(in_, TCSADRAIN, &saved_);
        pid_t pid = fork();
        if (pid < 0) {
            if (have_saved_) tcsetattr(in_, TCSADRAIN, &raw_);
            return -1;
        }
        if (pid == 0) {
            signal(SIGPIPE, SIG_DFL);
            signal(SIGHUP, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
            dup2(in_, STDIN_FILENO);
            dup2(out_, STDOUT_FILENO);
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, STDERR_FILENO);
            for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
                int fl = fcntl(fd, F_GETFL);
                if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
            }
            if (!getenv("PATH")) setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        for (;;) {
            pid_t r = waitpid(pid, &status, 0);
            if (r == pid) break;
            if (r < 0 && errno != EINTR) break;
            if (g_hangup) kill(pid, SIGTERM);
        }
        if (have_saved_) tcsetattr(in_, TCSADRAIN, &raw_);
        in_pos_ = in_len_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }

private:
    int Lost() {
        dead_ = true;
        return kHangup;
    }

    int in_;
    int out_;
    bool dead_ = false;  // a read or write failed: nothing more gets through
    bool have_saved_ = false;
    termios saved_{};
    termios raw_{};
    std::string buf_;
    char in_buf_[4096];
    size_t in_pos_ = 0;
    size_t in_len_ = 0;
};

}  // namespace

std::unique_ptr<Line> MakeRealLine(int in_fd, int out_fd) {
    return std::make_unique<RealLine>(in_fd, out_fd);
}

CallerLine MakeLine(const DropInfo& info) {
    const int fd = info.socket;
    int type = 0;
    socklen_t len = sizeof(type);
    // The drop file's comm type cannot be trusted alone: use the handle only
    // when it really is an open socket.
    if (fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0)
        return {MakeRealLine(fd, fd), true};
    return {MakeRealLine(STDIN_FILENO, STDOUT_FILENO), false};
}

}  // namespace kit
