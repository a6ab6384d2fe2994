// Every fork, exec and process-group signal of the kit lives here.
#include "kit/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/search_path.h"

namespace kit {
namespace {

// Where, in the child, the report of a failed start is written: the lowest
// descriptor above the standard three, kept open only until exec succeeds.
constexpr int kReportFd = 3;

int PidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

struct Pipe {
    int read = -1;
    int write = -1;
    ~Pipe() {
        CloseFd(read);
        CloseFd(write);
    }
    int Open() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return errno;
        read = fds[0];
        write = fds[1];
        return 0;
    }
};

// The start failed in the child: the parent learns why through the report
// pipe (a 127 exit alone would look like a program that returned 127).
[[noreturn]] void Fail(int report) {
    const int err = errno;
    [[maybe_unused]] ssize_t n = write(report, &err, sizeof err);
    _exit(127);
}

// In the child: a session of its own (no terminal, its own process group so
// that it can be ended whole), killed should the door die, pipes for the
// caller's line, stderr away from it, nothing else inherited.
[[noreturn]] void RunChild(const std::string& program, char* const* args, const char* search_path,
                           int in, int out, int report, pid_t parent, bool keep_stderr) {
    setsid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the door is gone: nobody to report to
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGPIPE, SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
        sigaction(sig, &dfl, nullptr);  // an ignored signal would stay ignored in the program
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Out of the way of the descriptors they are moved to, whatever the host
    // left closed among 0 to 2.
    const int moved = fcntl(report, F_DUPFD_CLOEXEC, kReportFd + 1);
    if (moved < 0) Fail(report);
    report = moved;
    in = fcntl(in, F_DUPFD_CLOEXEC, kReportFd + 1);
    if (in < 0) Fail(report);
    out = fcntl(out, F_DUPFD_CLOEXEC, kReportFd + 1);
    if (out < 0) Fail(report);
    if (dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) Fail(report);
    if (!keep_stderr) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0 && null != STDERR_FILENO) dup2(null, STDERR_FILENO);
    }
    if (dup3(report, kReportFd, O_CLOEXEC) < 0) Fail(report);
    close_range(kReportFd + 1, ~0U, 0);
    // The program and what it starts in turn search the same path.
    setenv("PATH", search_path, 1);
    execv(program.c_str(), args);
    Fail(kReportFd);
}

// A descriptor moved above the standard three, which a host may have left
// closed and the message process fills with /dev/null.
int AboveStandard(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

// One message line as the sysop reads it: a file shared by every node gets
// the time and the door's process id; the system log keeps its own time.
void PutMessage(std::string_view line, int file, pid_t door) {
    constexpr std::string_view kPrefix = "folivox: ";
    if (line.substr(0, kPrefix.size()) == kPrefix) line.remove_prefix(kPrefix.size());
    if (file < 0) {
        syslog(LOG_NOTICE, "%.*s", static_cast<int>(line.size()), line.data());
        return;
    }
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    const size_t n = strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string out(stamp, n);
    out += " folivox[" + std::to_string(door) + "]: ";
    out += line;
    out += '\n';
    // One write per line: with O_APPEND the nodes' lines never mix.
    [[maybe_unused]] ssize_t w = write(file, out.data(), out.size());
}

// In the message process: lines from the pipe until every writer is gone.
[[noreturn]] void ForwardMessages(int from, int file, pid_t door) {
    constexpr size_t kLongestLine = 4096;
    std::string ident = "folivox[" + std::to_string(door) + "]";
    if (file < 0) openlog(ident.c_str(), LOG_NDELAY, LOG_USER);
    std::string pending;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
        size_t start = 0;
        for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
            PutMessage(std::string_view(pending).substr(start, end - start), file, door);
        pending.erase(0, start);
        if (pending.size() >= kLongestLine) {
            PutMessage(pending, file, door);
            pending.clear();
        }
    }
    if (!pending.empty()) PutMessage(pending, file, door);
    _exit(0);
}

}  // namespace

bool SameFile(int a, int b) {
    struct stat sa {
    }, sb{};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string RouteMessages(Messages how, const std::string& file) {
    if (how == Messages::kStderr) return "";
    int out = -1;
    if (how == Messages::kFile) {
        // Appended to, never truncated; a FIFO or device would not hold the door.
        out = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                   0644);
        if (out < 0) return file + ": " + std::strerror(errno);
        fcntl(out, F_SETFL, O_APPEND);
        out = AboveStandard(out);
    }
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) == 0) {
        fds[0] = AboveStandard(fds[0]);
        fds[1] = AboveStandard(fds[1]);
    }
    if (fds[0] < 0 || fds[1] < 0) {
        const int err = errno;
        if (out >= 0) close(out);
        return std::string("no pipe for the messages: ") + std::strerror(err);
    }
    const pid_t door = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_NAME, kMessagesProcessName);  // told from the driver in ps and in tests
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        // The host's signals to the door's group must not cost the last lines.
        for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM})
            sigaction(sig, &ignore, nullptr);
        // Nothing of the caller's line is kept open: the call ends with the door.
        const int null = open("/dev/null", O_RDWR);
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            if (null >= 0 && null != fd) dup2(null, fd);
        // Every other descriptor closed, between and around the two kept.
        const unsigned lo = static_cast<unsigned>(out >= 0 ? std::min(fds[0], out) : fds[0]);
        const unsigned hi = static_cast<unsigned>(std::max(fds[0], out));
        if (lo > 3) close_range(3, lo - 1, 0);
        if (hi > lo + 1) close_range(lo + 1, hi - 1, 0);
        close_range(hi + 1, ~0U, 0);
        ForwardMessages(fds[0], out, door);
    }
    const int err = errno;
    close(fds[0]);
    if (out >= 0) close(out);
    if (pid < 0) {
        close(fds[1]);
        return std::string("cannot start the messages' process: ") + std::strerror(err);
    }
    dup2(fds[1], STDERR_FILENO);  // without close-on-exec: the programs' standard error too
    close(fds[1]);
    return "";
}

ChildProcess::~ChildProcess() {
    CloseFd(input_);
    CloseFd(output_);
    if (pid_ > 0 && !reaped_) Reap();
    CloseFd(pidfd_);
}

int ChildProcess::TakeInput() {
    const int fd = input_;
    input_ = -1;
    return fd;
}

int ChildProcess::TakeOutput() {
    const int fd = output_;
    output_ = -1;
    return fd;
}

int ChildProcess::Start(const std::vector<std::string>& argv, bool keep_stderr) {
    if (argv.empty() || pid_ > 0) return EINVAL;
    Pipe to_child, from_child, report;
    if (int err = to_child.Open()) return err;
    if (int err = from_child.Open()) return err;
    if (int err = report.Open()) return err;
    // Looked up before the fork, so that the child only moves descriptors.
    const char* search_path = platform::SearchPath(std::getenv("PATH"));
    const std::string program = argv[0].find('/') != std::string::npos
                                    ? argv[0]
                                    : platform::FindOnSearchPath(argv[0], search_path);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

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
    if (pid == 0)
        RunChild(program, args.data(), search_path, to_child.read, from_child.write, report.write,
                 parent, keep_stderr);
    const int fork_error = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) return fork_error;
    CloseFd(report.write);

    // Nothing to read: the exec closed the report pipe. An errno: no program runs.
    int err = 0;
    ssize_t n;
    while ((n = read(report.read, &err, sizeof err)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof err)) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return err != 0 ? err : ECHILD;
    }
    pid_ = pid;
    pidfd_ = PidFd(pid);
    input_ = to_child.write;
    output_ = from_child.read;
    to_child.write = from_child.read = -1;
    fcntl(input_, F_SETFL, fcntl(input_, F_GETFL) | O_NONBLOCK);
    fcntl(output_, F_SETFL, fcntl(output_, F_GETFL) | O_NONBLOCK);
    return 0;
}

bool ChildProcess::Ended() const {
    if (pid_ <= 0 || reaped_) return reaped_;
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid_;
}

void ChildProcess::Reap() {
    if (pid_ <= 0 || reaped_) return;
    // Anything the program left behind in its group goes with it.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

void ChildProcess::Terminate(int grace_ms) {
    if (pid_ <= 0 || reaped_) return;
    kill(-pid_, SIGTERM);
    kill(pid_, SIGTERM);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point give_up = Clock::now() + std::chrono::milliseconds(grace_ms);
    while (!Ended() && Clock::now() < give_up) {
        pollfd p{pidfd_, POLLIN, 0};
        poll(&p, pidfd_ >= 0 ? 1 : 0, 50);
    }
    Reap();
}

int ChildProcess::Status() const {
    if (!reaped_) return -1;
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    return WIFSIGNALED(status_) ? 128 + WTERMSIG(status_) : -1;
}

}  // namespace kit
