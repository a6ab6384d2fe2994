// DOS-style file services on Linux: path lookup with DOS semantics, packed
// dates, text streams that drop carriage returns and end at Ctrl-Z, and
// exclusive opening with an "in use" error of its own. Shared by the door
// and the editor, so that catalogue paths written on DOS work on both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dosfs {

// A file found by FindFirst.
struct FileInfo {
    std::string real_path;  // the path as it exists on this system
    int64_t size = 0;
    uint16_t dos_date = 0;  // bits 15-9 year-1980, 8-5 month, 4-0 day
};

// Looks up the first ordinary file matching a DOS or Unix path: backslashes
// and slashes both separate, each component is matched case-insensitively,
// and the last component may hold the wildcards * and ?. Directories never
// match; names that start with a dot are ordinary names (Linux has no
// hidden attribute). A drive prefix such as "C:" is dropped.
std::optional<FileInfo> FindFirst(std::string_view path);

// Packs a calendar date into the DOS date format (years before 1980 give 0).
uint16_t PackDate(int year, int month, int day);

// DOS wildcard match of one name, case-insensitive.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// What tells one state of a file from another: which file it is, its size
// and when it last changed.
struct FileStamp {
    uint64_t device = 0, inode = 0;
    int64_t size = -1, changed_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// A read-only DOS text stream: every CR is dropped and a Ctrl-Z byte ends the
// stream. Positions are raw byte offsets into the file. Reads are buffered in
// page-aligned blocks.
class TextFile {
  public:
    TextFile() = default;
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    TextFile(TextFile&& other) noexcept;
    TextFile& operator=(TextFile&& other) noexcept;

    // Opens with sharing that denies nothing to others. Resolves DOS paths.
    bool Open(std::string_view path);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

    // The next character (CR dropped), or -1 at the end; a failed read sets
    // the end-of-file state.
    int Get();
    // The next byte as stored, CR included (for readers that take a lone CR
    // as a line end), or -1 at the end or at a Ctrl-Z.
    int GetRaw();
    // Reads one line by the 79-character rule into out (without appending a
    // line end): returns the number of characters stored, including a '\n'
    // when one was read; 0 when nothing could be read.
    size_t ReadLine(char* out, size_t max_chars);
    bool Eof() const { return eof_; }
    int64_t Tell() const { return block_start_ + static_cast<int64_t>(pos_); }
    // Repositions and clears the end-of-file state.
    void Seek(int64_t offset);
    int64_t Size() const;
    FileStamp Stamp() const;  // of the open file; the default when none is open
    // Raw bytes around the position, for tools that scan the file in bulk.
    // Reads up to len bytes at offset; returns the count (CRs included).
    int64_t ReadRaw(int64_t offset, char* out, int64_t len) const;

  private:
    bool Fill();

    int fd_ = -1;
    bool eof_ = false;
    bool hit_ctrl_z_ = false;
    bool jumped_ = false;  // repositioned outside the held block since the last read
    int64_t block_start_ = 0;
    size_t pos_ = 0;
    size_t len_ = 0;
    char* buf_ = nullptr;
};

// Reads the lines of a configuration file by the 80-character buffer rule:
// at most 79 characters per read, the line end not included in the value.
class LineReader {
  public:
    explicit LineReader(TextFile& file) : file_(file) {}
    // The next line, or nothing at the end of the file.
    std::optional<std::string> Next(size_t buffer = 80);

  private:
    TextFile& file_;
};

// Replaces a file's bytes in one step: they go to a new file in the same
// directory, which takes the old file's owner, group and mode and is flushed
// to disk before it is renamed over the old one, so a reader finds the old
// file or the new one, never a part of either. A symbolic link is followed
// and its target replaced, in the target's own directory; the link stays.
// Returns an empty string on success, otherwise what went wrong, with the
// old file untouched (also when its owner or group cannot be kept).
std::string ReplaceFile(const std::string& path, std::string_view bytes);

// Result of an exclusive open.
enum class OpenError { kNone, kInUse, kMissing, kOther };

// An exclusively held file (an advisory lock that every copy of the door
// honours). The lock is released when the object goes away.
class ExclusiveFile {
  public:
    ExclusiveFile() = default;
    ~ExclusiveFile();
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;

    // append: create if missing and write at the end; otherwise read only.
    // Only an ordinary file opens. On failure errno tells why.
    OpenError Open(const std::string& path, bool append);
    // Adds bytes at the end of a file opened for appending, in one write
    // where the system allows, so that a line lands whole. False, with
    // errno telling why, when not all of them could be written: then none
    // of them is kept.
    bool Append(std::string_view bytes);
    // The file's length now, 0 when it cannot be told.
    int64_t Size() const;
    // Lets other openers in while this one keeps the file open: a reader
    // that noted the length under the lock reads that much afterwards.
    void Unlock();
    // Reads up to len bytes at offset; returns the count.
    int64_t ReadRaw(int64_t offset, char* out, int64_t len) const;
    void Close();

  private:
    int fd_ = -1;
};

// --- Writers of one file, one at a time ---

// The state of the file at path now, links followed; the default when there
// is none.
FileStamp StampOf(const std::string& path);

// An exclusive lock that every program writing a file takes around its
// read and its write, so that two writers never lose each other's change.
// It is held on the directory that holds the file once links are followed,
// since the file itself is replaced by each write (and may not exist yet).
class WriteLock {
  public:
    WriteLock() = default;
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    // Waits up to seconds for the lock (0: takes it only when it is free).
    // Returns an empty string when held, otherwise what went wrong.
    std::string Take(const std::string& path, int seconds);
    void Release();

  private:
    int fd_ = -1;
};

// Why a file could not be opened for appending as ExclusiveFile::Open does
// (an ordinary file, read and write, created when missing), found without
// creating or changing it; an empty string when it could.
std::string AppendProblem(const std::string& path);

}  // namespace dosfs
