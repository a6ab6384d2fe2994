#include "platform/dosfs.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/test_dir.h"

namespace dosfs {
namespace {

void SetDate(const std::string& path, int year, int month, int day) {
    ASSERT_TRUE(SetFileDate(path, year, month, day));
}

TEST(FindFirst, MatchesDosPathsCaseInsensitively) {
    TestDir dir;
    dir.Write("Docs/Tax.txt", "12345");
    dir.Write("Docs/.hidden", "x");
    std::filesystem::create_directory(dir / "Docs/sub.txt");
    SetDate(dir / "Docs/Tax.txt", 1994, 3, 7);

    auto info = FindFirst(dir.path() + "\\DOCS\\TAX.TXT");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->real_path, dir / "Docs/Tax.txt");
    EXPECT_EQ(info->size, 5);
    EXPECT_EQ(info->dos_date, PackDate(1994, 3, 7));

    // Spelled as stored, with a doubled separator, and through a file.
    for (const char* path : {"Docs/Tax.txt", "Docs//Tax.txt", "DOCS/Tax.txt", "Docs/TAX.txt"}) {
        info = FindFirst(dir / path);
        ASSERT_TRUE(info) << path;
        EXPECT_EQ(info->real_path, dir / "Docs/Tax.txt") << path;
        EXPECT_EQ(info->size, 5) << path;
    }
    EXPECT_FALSE(FindFirst(dir / "Docs/Tax.txt/x"));

    EXPECT_TRUE(FindFirst(dir / "docs/t?x.*"));
    EXPECT_TRUE(FindFirst(dir / "docs/*.TXT"));
    EXPECT_FALSE(FindFirst(dir / "docs/sub.txt"));  // nor are directories
    EXPECT_FALSE(FindFirst(dir / "docs/missing.txt"));
    EXPECT_FALSE(FindFirst(""));
}

// Linux has no hidden attribute: a name that starts with a dot is found,
// sized and opened like any other.
TEST(FindFirst, DotFilesAreOrdinaryFiles) {
    TestDir dir;
    dir.Write("Docs/.notes.txt", "12345");
    std::filesystem::create_directory(dir / "Docs/.sub");
    for (const char* path : {"docs/.notes.txt", "DOCS\\.NOTES.TXT", "docs/.n*", "docs/*.txt"}) {
        SCOPED_TRACE(path);
        auto info = FindFirst(dir / path);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->real_path, dir / "Docs/.notes.txt");
        EXPECT_EQ(info->size, 5);
        TextFile f;
        EXPECT_TRUE(f.Open(dir / path));
    }
    EXPECT_FALSE(FindFirst(dir / "docs/.sub"));  // still no directories
}

TEST(WildcardMatch, StarsAndQuestionMarksAgainstAnyName) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "*star", true},  // a star in the name is no reason to stop
        {"*.txt", "*.TXT", true},    {"a*", "a*b", true},
        {"*x", "**x", true},         {"?", "*", true},
        {"t?x.*", "TAX.TXT", true},  {"tax.*", "TAX", true},
        {"*.txt", "tax.doc", false}, {"a?", "a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(PackDate, Fields) {
    EXPECT_EQ(PackDate(1999, 12, 31), (19 << 9) | (12 << 5) | 31);
    EXPECT_EQ(PackDate(2000, 1, 1), (20 << 9) | (1 << 5) | 1);
    EXPECT_EQ(PackDate(1970, 1, 1), 0);
}

TEST(TextFile, DropsCarriageReturnsAndEndsAtCtrlZ) {
    TestDir dir;
    dir.Write("a.txt", std::string("one\r\ntwo\n\x1Ahidden\n"));
    TextFile f;
    ASSERT_TRUE(f.Open(dir / "a.txt"));
    char line[80];
    EXPECT_EQ(std::string(line, f.ReadLine(line, 79)), "one\n");
    EXPECT_EQ(f.Tell(), 5);
    EXPECT_EQ(std::string(line, f.ReadLine(line, 79)), "two\n");
    EXPECT_FALSE(f.Eof());  // set only by a read that finds nothing
    EXPECT_EQ(f.ReadLine(line, 79), 0u);
    EXPECT_TRUE(f.Eof());
    f.Seek(0);
    EXPECT_FALSE(f.Eof());
    EXPECT_EQ(f.Get(), 'o');
}

TEST(TextFile, LongLinesComeInPiecesOf79) {
    TestDir dir;
    dir.Write("long.txt", std::string(100, 'x') + "\n");
    TextFile f;
    ASSERT_TRUE(f.Open(dir / "long.txt"));
    LineReader r(f);
    EXPECT_EQ(r.Next()->size(), 79u);
    EXPECT_EQ(r.Next()->size(), 21u);
    EXPECT_FALSE(r.Next());
}

// Jumps back after reading to the end, into every kind of held block: the
// bytes read must be the file's, wherever the reads were aligned.
TEST(TextFile, SeeksAfterTheEndReadTheRightBytes) {
    TestDir dir;
    for (size_t size :
         {size_t{100}, size_t{8192}, size_t{8200}, size_t{20000}, size_t{65536}, size_t{70001}}) {
        std::string bytes;
        for (size_t i = 0; i < size; ++i) bytes += static_cast<char>('a' + i % 23);
        dir.Write("f.txt", bytes);
        TextFile f;
        ASSERT_TRUE(f.Open(dir / "f.txt"));
        for (size_t at :
             {size / 3, size - 1, size / 2, size_t{0}, size > 8200 ? size_t{8197} : size_t{1}}) {
            while (f.Get() >= 0) {
            }
            f.Seek(static_cast<int64_t>(at));
            std::string got;
            for (int c; got.size() < 40 && (c = f.Get()) >= 0;) got += static_cast<char>(c);
            EXPECT_EQ(got, bytes.substr(at, 40)) << size << " at " << at;
        }
    }
}

TEST(ExclusiveFile, SecondOpenerIsToldTheFileIsInUse) {
    TestDir dir;
    ExclusiveFile a, b;
    EXPECT_EQ(a.Open(dir / "LOG", true), OpenError::kNone);
    EXPECT_EQ(b.Open(dir / "LOG", true), OpenError::kInUse);
    a.Close();
    EXPECT_EQ(b.Open(dir / "LOG", true), OpenError::kNone);
    ExclusiveFile c;
    EXPECT_EQ(c.Open(dir / "NONE", false), OpenError::kMissing);
}

TEST(ExclusiveFile, AppendAddsAtTheEndOnlyWhenOpenedForIt) {
    TestDir dir;
    dir.Write("LOG", "old\r\n");
    {
        ExclusiveFile log;
        ASSERT_EQ(log.Open(dir / "LOG", true), OpenError::kNone);
        EXPECT_TRUE(log.Append("one\r\n"));
        EXPECT_TRUE(log.Append(""));
        EXPECT_TRUE(log.Append("two\r\n"));
    }
    EXPECT_EQ(dir.Read("LOG"), "old\r\none\r\ntwo\r\n");

    ExclusiveFile reader, closed;
    ASSERT_EQ(reader.Open(dir / "LOG", false), OpenError::kNone);
    EXPECT_FALSE(reader.Append("three\r\n"));
    EXPECT_FALSE(closed.Append("four\r\n"));
    reader.Close();
    EXPECT_EQ(dir.Read("LOG"), "old\r\none\r\ntwo\r\n");
}

// --- ReplaceFile ---

constexpr uid_t kNobody = 65534;  // an owner other than the one who saves

size_t EntriesIn(const std::string& dir) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                             std::filesystem::directory_iterator()));
}

// Root saving a file of the door's user must hand it back to that user, or
// the door run as that user can no longer read its catalogue.
TEST(ReplaceFile, KeepsOwnerGroupAndMode) {
    TestDir dir;
    dir.Write("FILE", "old");
    const std::string path = dir / "FILE";
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    }
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    EXPECT_EQ(ReplaceFile(path, "new bytes"), "");
    EXPECT_EQ(dir.Read("FILE"), "new bytes");
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not rewritten in place
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
    if (!root) GTEST_SKIP() << "a change of owner needs root";
}

// Someone who cannot give the new file the old one's owner keeps the old
// file whole and is told why.
TEST(ReplaceFile, OwnerThatCannotBeKeptLeavesTheOldFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to save as another user";
    TestDir dir;
    dir.Write("FILE", "old");
    const std::string path = dir / "FILE";
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);                    // the other user may write it
    ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);  // and the directory
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipe_fds[0]);
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
        std::string error = ReplaceFile(path, "new bytes");
        if (write(pipe_fds[1], error.data(), error.size()) < 0) _exit(3);
        _exit(0);
    }
    close(pipe_fds[1]);
    std::string error;
    char buf[256];
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;)
        error.append(buf, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(error, "cannot keep its owner and group 0:0");
    EXPECT_EQ(dir.Read("FILE"), "old");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

// A link is saved through: its target gets the bytes, in the target's own
// directory, and the link stays as it was.
TEST(ReplaceFile, SavesThroughSymbolicLinks) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // name, target
        std::string target;                                      // the file that must get the bytes
        bool target_exists;
    } cases[] = {
        {"relative", {{"FILE", "real/data.cfg"}}, "real/data.cfg", true},
        {"absolute", {{"FILE", "@/real/data.cfg"}}, "real/data.cfg", true},
        {"chain", {{"FILE", "hop"}, {"hop", "real/data.cfg"}}, "real/data.cfg", true},
        {"from a directory", {{"real/FILE", "../other/data.cfg"}}, "other/data.cfg", true},
        {"dangling", {{"FILE", "real/new.cfg"}}, "real/new.cfg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        std::filesystem::create_directories(dir / "real");
        std::filesystem::create_directories(dir / "other");
        if (c.target_exists) dir.Write(c.target, "old");
        for (const auto& [name, to] : c.links) {
            std::string target = to[0] == '@' ? dir.path() + to.substr(1) : to;
            ASSERT_EQ(symlink(target.c_str(), (dir / name).c_str()), 0);
        }
        const std::string link = dir / c.links[0].first;
        EXPECT_EQ(ReplaceFile(link, "new bytes"), "");
        EXPECT_EQ(dir.Read(c.target), "new bytes");
        for (const auto& [name, to] : c.links) {
            EXPECT_TRUE(std::filesystem::is_symlink(dir / name)) << name;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    }

    TestDir dir;  // a loop of links is refused, nothing is written
    ASSERT_EQ(symlink("b", (dir / "a").c_str()), 0);
    ASSERT_EQ(symlink("a", (dir / "b").c_str()), 0);
    EXPECT_NE(ReplaceFile(dir / "a", "x"), "");
    EXPECT_EQ(EntriesIn(dir.path()), 2u);
}

// A file size limit stands in for a full disk: the write stops a few bytes
// short, then fails. The line must not be kept in part, or the next one is
// glued onto it.
TEST(ExclusiveFile, ALineThatCannotBeWrittenWholeIsNotKeptInPart) {
    TestDir dir;
    dir.Write("LOG", "old\r\n");
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        ExclusiveFile log;
        if (log.Open(dir / "LOG", true) != OpenError::kNone) _exit(10);
        rlimit lim{};
        getrlimit(RLIMIT_FSIZE, &lim);
        const rlim_t before = lim.rlim_cur;
        lim.rlim_cur = 5 + 4;  // room for four bytes of the line
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(11);
        if (log.Append("torn line\r\n")) _exit(12);
        if (errno != EFBIG) _exit(13);
        lim.rlim_cur = before;
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(14);
        _exit(log.Append("next line\r\n") ? 0 : 15);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir.Read("LOG"), "old\r\nnext line\r\n");
}

}  // namespace
}  // namespace dosfs
