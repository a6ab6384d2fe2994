#include "platform/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace dosfs {
namespace {

constexpr size_t kBlock = 64 * 1024;
constexpr size_t kFirstBlock = 8 * 1024;  // after a jump: a page of text rarely needs more

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

std::vector<std::string> SortedEntries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

bool IsDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsOrdinaryFile(const std::string& p, struct stat* st) {
    return stat(p.c_str(), st) == 0 && S_ISREG(st->st_mode);
}

// Finds a directory component: the exact name first, then any case.
std::optional<std::string> FindDir(const std::string& dir, const std::string& comp) {
    if (comp == "." || comp == "..") return Join(dir, comp);
    std::string exact = Join(dir, comp);
    if (IsDir(exact)) return exact;
    for (const std::string& n : SortedEntries(dir)) {
        if (SameName(n, comp) && IsDir(Join(dir, n))) return Join(dir, n);
    }
    return std::nullopt;
}

// Reads len bytes at offset, or as many as there are; 0 on a closed file.
int64_t ReadAllAt(int fd, int64_t offset, char* out, int64_t len) {
    if (fd < 0 || offset < 0 || len <= 0) return 0;
    int64_t total = 0;
    while (total < len) {
        ssize_t n = pread(fd, out + total, static_cast<size_t>(len - total), offset + total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += n;
    }
    return total;
}

}  // namespace

uint16_t PackDate(int year, int month, int day) {
    if (year < 1980) return 0;
    return static_cast<uint16_t>(((year - 1980) & 0x7F) << 9 | (month & 0x0F) << 5 | (day & 0x1F));
}

bool WildcardMatch(std::string_view pat, std::string_view name) {
    size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        // A star is a wildcard even where the name holds one too.
        if (p < pat.size() && pat[p] == '*') {
            star = p++;
            mark = n;
        } else if (p < pat.size() && (pat[p] == '?' || Fold(pat[p]) == Fold(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    // DOS lets "NAME.*" match a name without an extension.
    if (p + 2 == pat.size() && pat[p] == '.' && pat[p + 1] == '*') return true;
    return p == pat.size();
}

std::optional<FileInfo> FindFirst(std::string_view path_in) {
    std::string path(path_in);
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        path.erase(0, 2);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty()) return std::nullopt;

    std::vector<std::string> comps;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) comps.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    if (comps.empty() || path.back() == '/') return std::nullopt;

    const std::string root = path[0] == '/' ? "/" : "";
    const std::string& last = comps.back();
    const bool wild = last.find_first_of("*?") != std::string::npos;
    struct stat st;
    std::optional<std::string> found;
    // Most paths are spelled as stored: the whole of one is looked up at
    // once, where each component's case would cost a lookup of its own.
    std::string exact = root;
    for (size_t i = 0; i < comps.size(); ++i) exact = Join(exact, comps[i]);
    if (!wild && IsOrdinaryFile(exact, &st)) found = exact;

    std::string dir = root;
    for (size_t i = 0; !found && i + 1 < comps.size(); ++i) {
        auto next = FindDir(dir, comps[i]);
        if (!next) return std::nullopt;
        dir = *next;
    }
    // Linux has no hidden attribute: a name that starts with a dot is an
    // ordinary file like any other ("." and ".." are directories).
    if (!found && !wild && IsOrdinaryFile(Join(dir, last), &st)) {
        found = Join(dir, last);
    } else if (!found) {
        for (const std::string& n : SortedEntries(dir)) {
            if (wild ? !WildcardMatch(last, n) : !SameName(n, last)) continue;
            if (IsOrdinaryFile(Join(dir, n), &st)) {
                found = Join(dir, n);
                break;
            }
        }
    }
    if (!found) return std::nullopt;
    FileInfo info;
    info.real_path = *found;
    info.size = st.st_size;
    std::tm tm{};
    time_t t = st.st_mtime;
    localtime_r(&t, &tm);
    info.dos_date = PackDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return info;
}

// --- TextFile ---

TextFile::~TextFile() { Close(); }

TextFile::TextFile(TextFile&& o) noexcept { *this = std::move(o); }

TextFile& TextFile::operator=(TextFile&& o) noexcept {
    if (this != &o) {
        Close();
        fd_ = o.fd_;
        eof_ = o.eof_;
        hit_ctrl_z_ = o.hit_ctrl_z_;
        jumped_ = o.jumped_;
        block_start_ = o.block_start_;
        pos_ = o.pos_;
        len_ = o.len_;
        buf_ = o.buf_;
        o.fd_ = -1;
        o.buf_ = nullptr;
    }
    return *this;
}

bool TextFile::Open(std::string_view path) {
    Close();
    auto info = FindFirst(path);
    if (!info) return false;
    fd_ = open(info->real_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    // Page-aligned, as the reads are: the kernel copies into a misaligned
    // buffer several times slower.
    buf_ = static_cast<char*>(std::aligned_alloc(4096, kBlock));
    if (!buf_) {
        Close();
        return false;
    }
    Seek(0);
    return true;
}

void TextFile::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    std::free(buf_);
    buf_ = nullptr;
    pos_ = len_ = 0;
    block_start_ = 0;
    eof_ = false;
    hit_ctrl_z_ = false;
}

void TextFile::Seek(int64_t offset) {
    if (offset < 0) offset = 0;
    eof_ = false;
    hit_ctrl_z_ = false;
    // Keep the block when the new position lies inside it.
    if (len_ > 0 && offset >= block_start_ && offset <= block_start_ + static_cast<int64_t>(len_)) {
        pos_ = static_cast<size_t>(offset - block_start_);
        return;
    }
    block_start_ = offset;
    pos_ = len_ = 0;
    jumped_ = true;
}

bool TextFile::Fill() {
    if (fd_ < 0 || hit_ctrl_z_) return false;
    // Page-aligned reads; a small one right after a jump, so that paging
    // back or jumping into a large file reads no more than it shows.
    int64_t at = block_start_ + static_cast<int64_t>(pos_);
    int64_t aligned = at - (at % static_cast<int64_t>(kFirstBlock));
    const size_t size = jumped_ ? kFirstBlock : kBlock;
    jumped_ = false;
    ssize_t n;
    do {
        n = pread(fd_, buf_, size, aligned);
    } while (n < 0 && errno == EINTR);
    if (n <= 0 || aligned + n <= at) {
        // Nothing new: the buffer may hold other bytes now, so hold nothing.
        block_start_ = at;
        pos_ = len_ = 0;
        return false;
    }
    block_start_ = aligned;
    len_ = static_cast<size_t>(n);
    pos_ = static_cast<size_t>(at - aligned);
    return true;
}

int TextFile::GetRaw() {
    if (pos_ >= len_ && !Fill()) {
        eof_ = true;
        return -1;
    }
    char c = buf_[pos_];
    if (c == 0x1A) {
        hit_ctrl_z_ = true;
        eof_ = true;
        return -1;
    }
    ++pos_;
    return static_cast<unsigned char>(c);
}

int TextFile::Get() {
    for (;;) {
        int c = GetRaw();
        if (c != '\r') return c;
    }
}

size_t TextFile::ReadLine(char* out, size_t max_chars) {
    size_t n = 0;
    while (n < max_chars) {
        int c = Get();
        if (c < 0) break;
        out[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    return n;
}

int64_t TextFile::Size() const {
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) return 0;
    return st.st_size;
}

FileStamp TextFile::Stamp() const {
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) return {};
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), st.st_size,
            static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

int64_t TextFile::ReadRaw(int64_t offset, char* out, int64_t len) const {
    return ReadAllAt(fd_, offset, out, len);
}

std::optional<std::string> LineReader::Next(size_t buffer) {
    std::string line;
    line.resize(buffer > 1 ? buffer - 1 : 1);
    size_t n = file_.ReadLine(line.data(), line.size());
    if (n == 0) return std::nullopt;
    line.resize(n);
    if (line.back() == '\n') line.pop_back();
    return line;
}

// --- ReplaceFile ---

namespace {

std::string DirOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Failure(const std::string& what) { return what + ": " + std::strerror(errno); }

// The file a path names once symbolic links in its last part are followed
// (the directories on the way are followed by the system). A link whose
// target does not exist yet names that target, to be created.
bool FollowLinks(std::string path, std::string* out, std::string* error) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                *error = Failure("cannot look at " + path);
                return false;
            }
            break;
        }
        if (!S_ISLNK(st.st_mode)) break;
        std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
        ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size()) {
            *error = Failure("cannot read the link " + path);
            return false;
        }
        std::string next(target.data(), static_cast<size_t>(n));
        path = next[0] == '/' ? next : DirOf(path) + "/" + next;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        *error = Failure("cannot follow the links to " + path);
        return false;
    }
    *out = path;
    return true;
}

}  // namespace

std::string ReplaceFile(const std::string& path_in, std::string_view bytes) {
    std::string path, error;
    if (!FollowLinks(path_in, &path, &error)) return error;
    const std::string dir = DirOf(path);

    struct stat old;
    const bool exists = stat(path.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return Failure("cannot look at " + path);
    mode_t mode;
    if (exists) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }

    std::string tmp = path + ".tmpXXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) return Failure("cannot create a file in " + dir);
    auto fail = [&](const std::string& what) {
        std::string msg = Failure(what);
        close(fd);
        unlink(tmp.c_str());
        return msg;
    };
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("cannot write the new file");
        done += static_cast<size_t>(n);
    }
    // Owner before mode: a change of owner clears the set-id bits. A file
    // that passed to another owner could lock its own user out (the door
    // run as that user could no longer read it), so not keeping the owner
    // is a failure like any other.
    struct stat now;
    if (exists && (fstat(fd, &now) != 0 || now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        fchown(fd, old.st_uid, old.st_gid) != 0) {
        close(fd);
        unlink(tmp.c_str());
        return "cannot keep its owner and group " + std::to_string(old.st_uid) + ":" +
               std::to_string(old.st_gid);
    }
    if (fchmod(fd, mode) != 0) return fail("cannot set its permissions");
    if (fsync(fd) != 0) return fail("cannot flush the new file to disk");
    if (close(fd) != 0) {
        std::string msg = Failure("cannot close the new file");
        unlink(tmp.c_str());
        return msg;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        std::string msg = Failure("cannot replace " + path);
        unlink(tmp.c_str());
        return msg;
    }
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return {};
}

// --- ExclusiveFile ---

ExclusiveFile::~ExclusiveFile() { Close(); }

OpenError ExclusiveFile::Open(const std::string& path, bool append) {
    Close();
    int flags = append ? (O_RDWR | O_CREAT | O_APPEND) : O_RDONLY;
    // Not blocking: a pipe in the file's place would hold the open until
    // someone wrote to it. It is refused below; ordinary files ignore it.
    int fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return errno == ENOENT ? OpenError::kMissing : OpenError::kOther;
    struct stat st;
    int err = fstat(fd, &st) != 0 ? errno : 0;
    if (err == 0 && !S_ISREG(st.st_mode)) err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (err != 0) {
        close(fd);
        errno = err;
        return OpenError::kOther;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        err = errno;
        close(fd);
        errno = err;
        return err == EWOULDBLOCK ? OpenError::kInUse : OpenError::kOther;
    }
    fd_ = fd;
    return OpenError::kNone;
}

int64_t ExclusiveFile::Size() const {
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) return 0;
    return st.st_size;
}

void ExclusiveFile::Unlock() {
    if (fd_ >= 0) flock(fd_, LOCK_UN);
}

int64_t ExclusiveFile::ReadRaw(int64_t offset, char* out, int64_t len) const {
    return ReadAllAt(fd_, offset, out, len);
}

bool ExclusiveFile::Append(std::string_view bytes) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    // Under the lock the end does not move but for this write: a part
    // written before the disk filled is cut off again, so that the next
    // line does not run on from a torn one.
    struct stat st;
    if (fstat(fd_, &st) != 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            // When the cut fails as well nothing more can be done here.
            [[maybe_unused]] const int cut = done > 0 ? ftruncate(fd_, st.st_size) : 0;
            errno = err;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void ExclusiveFile::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

// --- Writers of one file ---

FileStamp StampOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return {};
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), st.st_size,
            static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

namespace {
extern "C" void OnLockAlarm(int) {}
}  // namespace

WriteLock::~WriteLock() { Release(); }

std::string WriteLock::Take(const std::string& path_in, int seconds) {
    Release();
    std::string path, error;
    if (!FollowLinks(path_in, &path, &error)) return error;
    const std::string dir = DirOf(path);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Failure("cannot open " + dir);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            std::string msg = Failure("cannot lock " + dir);
            close(fd);
            return msg;
        }
        if (seconds <= 0) {
            close(fd);
            return "another program is writing it";
        }
        // Another writer holds it: a blocking wait, cut short by an alarm.
        struct sigaction quiet {
        }, old{};
        quiet.sa_handler = OnLockAlarm;
        sigemptyset(&quiet.sa_mask);
        sigaction(SIGALRM, &quiet, &old);
        struct itimerval limit {
        }, old_limit{};
        limit.it_value.tv_sec = seconds;
        setitimer(ITIMER_REAL, &limit, &old_limit);
        const int got = flock(fd, LOCK_EX);
        const int err = errno;
        struct itimerval off {};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &old, nullptr);
        if (got != 0) {
            close(fd);
            if (err == EINTR)
                return "another program has been writing it for more than " +
                       std::to_string(seconds) + " seconds";
            errno = err;
            return Failure("cannot lock " + dir);
        }
    }
    fd_ = fd;
    return {};
}

void WriteLock::Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

std::string AppendProblem(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
        if (!S_ISREG(st.st_mode)) return "not an ordinary file";
        if (access(path.c_str(), R_OK | W_OK) != 0) return std::strerror(errno);
        return {};
    }
    if (errno != ENOENT) return std::strerror(errno);
    const std::string dir = DirOf(path);
    if (access(dir.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return {};
}

}  // namespace dosfs
