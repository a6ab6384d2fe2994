// foliedit check: the library read as the door reads it, and every problem
// a caller would meet said with the file and line it comes from.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_file.h"
#include "editor/commands.h"
#include "platform/dosfs.h"
#include "platform/search_path.h"

namespace editor {
namespace {

using catalogue::FieldNumber;
using catalogue::FieldText;
using catalogue::kMaxCategories;
using catalogue::kMaxDocuments;
using catalogue::kMaxLineChars;
using catalogue::RawLine;

// Collects nothing but a count: each problem is printed at once, and RunCheck turns the count into
// its exit code. Warnings count as much as errors, so a library with only warnings does not pass
// either.
struct Report {
    int found = 0;
    // Lines count from 1, and a line of 0 means the problem belongs to the file as a whole; the
    // number is then left out of the message.
    void Say(const std::string& where, int line, bool error, const std::string& message) {
        ++found;
        if (line > 0)
            std::printf("%s:%d: %s: %s\n", where.c_str(), line, error ? "error" : "warning",
                        message.c_str());
        else
            std::printf("%s: %s: %s\n", where.c_str(), error ? "error" : "warning",
                        message.c_str());
    }
};

bool ReadAll(const std::string& path, std::string* bytes, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    // The reason is taken from errno directly after the failed open, before another call can
    // change it.
    if (!in) {
        *error = std::strerror(errno);
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    *bytes = all.str();
    return true;
}

// Why a file the door opens for reading could not be (empty when it can).
std::string ReadProblem(const std::string& path) {
    // Opening the file is the real test, as it takes permissions on the whole path into account.
    // O_NONBLOCK keeps the check from hanging on a named pipe, where a plain open for reading
    // waits for a writer.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::strerror(errno);
    close(fd);
    return {};
}

void LongLines(Report& r, const std::string& name, const std::vector<RawLine>& lines) {
    // A line of exactly kMaxLineChars is still whole; only longer ones are reported. The index
    // counts from 0, the reported line from 1.
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].text.size() > static_cast<size_t>(kMaxLineChars))
            r.Say(name, static_cast<int>(i + 1), false,
                  "line of " + std::to_string(lines[i].text.size()) +
                      " characters; the door cuts it to " + std::to_string(kMaxLineChars));
}

// Accepts blanks or tabs around the number and one leading plus, and nothing else: " +50 " passes,
// while "-1", "50a", "+" and an empty text fail.
bool PlainNumber(const std::string& text, long high) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    const size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == digits) return false;
    const std::string number = text.substr(digits, i - digits);
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i != text.size()) return false;
    // At most six digits reach strtol, so its result cannot overflow. With a limit of 65535,
    // "065535" passes and "65536" fails; a longer row of digits fails whatever its value.
    return number.size() <= 6 && std::strtol(number.c_str(), nullptr, 10) <= high;
}

// MAIN.CFG: what the door makes of it. Returns the door's category count,
// -1 without the file.
int CheckCategories(Report& r) {
    auto found = dosfs::FindFirst(catalogue::kCategoryFile);
    // A result of -1 makes RunCheck skip the category checks for every document. It differs from
    // 0, a file that is there but counts no categories, against which every document is reported.
    if (!found) return -1;
    const std::string name = found->real_path;
    std::string bytes, error;
    if (!ReadAll(name, &bytes, &error)) {
        r.Say(name, 0, true, "cannot be read: " + error + "; the door works without categories");
        return -1;
    }
    std::vector<RawLine> lines = catalogue::SplitLines(bytes, nullptr);
    LongLines(r, name, lines);
    const int said = lines.empty() ? 0 : FieldNumber(lines[0]);
    // The count is kept in one byte, so a first line of 257 counts as 1. The checks below work on
    // that value and not on the number as written.
    int count = static_cast<uint8_t>(said);
    if (count > kMaxCategories) {
        r.Say(name, 1, false,
              "a count of " + std::to_string(count) + "; the door reads only " +
                  std::to_string(kMaxCategories) + " categories");
        // Cut before the names are counted, so that categories over the limit are not reported a
        // second time as lacking a name.
        count = kMaxCategories;
    }
    const int names = static_cast<int>(lines.size()) - 1;
    if (names < count)
        r.Say(name, 1, false,
              "says " + std::to_string(count) + " categories but names only " +
                  std::to_string(names < 0 ? 0 : names) +
                  "; callers see the others without a name");
    return count;
}

// Names of different length are never the same, whatever CompareTitles makes of them.
bool SameLetters(const std::string& a, const std::string& b) {
    return a.size() == b.size() && catalogue::CompareTitles(a, b) == 0;
}

// Whether a catalogue path names a directory, looked up the DOS way (any
// case, either slash), which the door's lookup of files passes over.
bool IsDosDirectory(std::string path) {
    // A drive letter means nothing here and is dropped, so "C:\TEXTS" is looked up as "/TEXTS". A
    // bare "C:" leaves an empty path and ends up as the current directory.
    if (path.size() >= 2 && path[1] == ':') path.erase(0, 2);
    for (char& c : path)
        if (c == '\\') c = '/';
    std::string at = path[0] == '/' ? "/" : ".";
    size_t start = path[0] == '/' ? 1 : 0;
    // Goes down the path one part at a time, with at holding the real name of the part found so
    // far. For "TEXTS\Old" it settles ./TEXTS, or ./texts if that is what exists, before it looks
    // for Old inside it.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string part = path.substr(start, slash - start);
        start = slash + 1;
        // Doubled and trailing slashes give empty parts, which do not change the directory.
        if (part.empty() || part == ".") continue;
        std::string next = at + "/" + part;
        struct stat st;
        // The name as written is tried first. Only if it does not exist is the directory read
        // through for one that differs in case, so an exact match wins over its look-alikes.
        if (stat(next.c_str(), &st) != 0) {
            next.clear();
            if (DIR* d = opendir(at.c_str())) {
                while (dirent* entry = readdir(d)) {
                    if (SameLetters(entry->d_name, part)) {
                        // The name is copied out before closedir, which ends the life of the
                        // entry.
                        next = at + "/" + entry->d_name;
                        break;
                    }
                }
                closedir(d);
            }
            if (next.empty()) return false;
        }
        at = next;
    }
    struct stat st;
    // The walk also succeeds for a path that ends in a file, so the kind of the last part is what
    // decides.
    return stat(at.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct Entry {
    int line;  // of its path
    std::string path;
};

// Stops at the first error for an entry, since the later checks need a file that can be found and
// read. An empty file or a repeated one is only a warning. The map seen is shared by all calls and
// gives the line where each file first appeared.
void CheckDocument(Report& r, const std::string& cfg, const Entry& e,
                   std::map<std::string, int>& seen) {
    const bool picture = catalogue::IsAnsiPicture(e.path);
    const std::string what = (picture ? "ANSI picture " : "") + e.path;
    if (e.path.empty()) {
        r.Say(cfg, e.line, true, "no document path");
        return;
    }
    auto found = dosfs::FindFirst(e.path);
    if (!found) {
        // The lookup passes over directories, so a path that names one arrives here as not found;
        // the second look only serves to give the true reason.
        r.Say(cfg, e.line, true,
              what + (IsDosDirectory(e.path) ? ": is a directory" : ": no such file"));
        return;
    }
    const std::string problem = ReadProblem(found->real_path);
    if (!problem.empty()) {
        r.Say(cfg, e.line, true, what + ": cannot be read: " + problem);
        return;
    }
    if (found->size == 0) r.Say(cfg, e.line, false, what + ": is empty");
    struct stat st;
    if (stat(found->real_path.c_str(), &st) == 0) {
        // Device and inode name the file itself, so two spellings of a path, a hard link or a
        // symbolic link all count as the same document.
        const std::string id = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
        // Does nothing if the file is already known, so a third entry is reported against the
        // first one's line and not the second's.
        auto [at, fresh] = seen.emplace(id, e.line);
        if (!fresh)
            r.Say(cfg, e.line, false,
                  what + ": the same document as line " + std::to_string(at->second));
    }
}

// The door's screen pictures and help: found as the kit finds them, and
// readable when found.
void CheckScreens(Report& r) {
    for (const char* screen : {"title", "s_on", "s_off"}) {
        for (const char* ext : {".ANS", ".ASC"}) {
            auto found = dosfs::FindFirst(std::string(screen) + ext);
            // A picture that is not there is no problem; only one that exists and cannot be read
            // is reported.
            if (!found) continue;
            const std::string problem = ReadProblem(found->real_path);
            if (!problem.empty()) r.Say(found->real_path, 0, true, "cannot be read: " + problem);
        }
    }
    auto help = dosfs::FindFirst(catalogue::kHelpFile);
    if (!help) {
        r.Say(catalogue::kHelpFile, 0, false, "missing; callers who ask for help cannot open it");
    } else if (std::string problem = ReadProblem(help->real_path); !problem.empty()) {
        r.Say(help->real_path, 0, true, "cannot be read: " + problem);
    }
}

void CheckLog(Report& r) {
    const std::string problem = dosfs::AppendProblem(catalogue::kLogFile);
    if (problem.empty()) return;
    struct stat st;
    // An existing log that cannot be written is an error. One that could not be created is only a
    // warning, because it matters only when the door is started with /L.
    if (stat(catalogue::kLogFile, &st) == 0)
        r.Say(catalogue::kLogFile, 0, true, "the door could not append to it: " + problem);
    else
        r.Say(catalogue::kLogFile, 0, false,
              "the door could not create it when started with /L: " + problem);
}

// DSZ.CFG as the door reads it at a download: pairs of lines, up to 25.
void CheckPorts(Report& r) {
    auto found = dosfs::FindFirst(catalogue::kPortFile);
    if (!found) return;
    std::string bytes, error;
    if (!ReadAll(found->real_path, &bytes, &error)) {
        r.Say(found->real_path, 0, false,
              "cannot be read: " + error + "; the door does without it");
        return;
    }
    // Its reader takes lines up to an LF and drops every CR.
    std::vector<std::string> lines;
    std::string line;
    // Reading ends at the first Ctrl-Z, the DOS end-of-file mark; without one, find returns npos
    // and substr takes all the bytes.
    for (char c : bytes.substr(0, bytes.find('\x1a'))) {
        if (c == '\r') continue;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // A last line without a line end still counts.
    if (!line.empty()) lines.push_back(line);
    const std::string name = found->real_path;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].size() > static_cast<size_t>(kMaxLineChars)) {
            r.Say(name, static_cast<int>(i + 1), true,
                  "line of " + std::to_string(lines[i].size()) +
                      " characters; the door reads the rest as the next line");
            // Nothing after an overlong line can be judged: its rest is read as a line of its own,
            // so port numbers and texts change places from there on.
            return;
        }
    }
    for (size_t i = 0; i < lines.size() && i < 50; i += 2) {
        const int port = catalogue::atoi(lines[i]);
        if (i + 1 >= lines.size())
            r.Say(name, static_cast<int>(i + 1), false, "a port number without its text; ignored");
        else if (port < 0 || port > 24)
            r.Say(name, static_cast<int>(i + 1), false,
                  "port " + std::to_string(port) + " is outside 0 to 24; the door ignores it");
    }
}

}  // namespace

// Exits with 0 when nothing was found, 1 when anything was reported, warnings included, and 2 when
// the catalogue is missing or cannot be read. Those last messages go to stderr, while the report
// goes to stdout.
int RunCheck() {
    Report r;
    auto found = dosfs::FindFirst(catalogue::kCatalogueFile);
    if (!found) {
        std::fprintf(stderr, "foliedit: %s: no such file; nothing to check\n",
                     catalogue::kCatalogueFile);
        return 2;
    }
    const std::string cfg = found->real_path;
    std::string bytes, error;
    if (!ReadAll(cfg, &bytes, &error)) {
        std::fprintf(stderr, "foliedit: %s: %s\n", cfg.c_str(), error.c_str());
        return 2;
    }
    std::string after_end;
    // The file is taken apart twice: as raw lines, whose full length LongLines needs, and as
    // entries for everything else.
    const std::vector<RawLine> lines = catalogue::SplitLines(bytes, &after_end);
    const catalogue::CatalogueFile file = catalogue::CatalogueFile::Parse(bytes);
    const int categories = CheckCategories(r);

    LongLines(r, cfg, lines);
    // Without entries the checks below have nothing to work on, so the run ends here, after the
    // categories and line lengths have been reported.
    if (file.Unreadable(bytes.size())) {
        r.Say(cfg, 0, true, "no entry could be read from it");
        std::fflush(stdout);
        return 1;
    }
    // What decides is how many complete entries are there, not the count written in the header; a
    // wrong count is only a warning.
    const int present = static_cast<int>(file.entries.size());
    const int count_line = FieldNumber(file.header[catalogue::kCountLine]);
    if (count_line != present)
        r.Say(cfg, catalogue::kCountLine + 1, false,
              "the count says " + std::to_string(count_line) + " but " + std::to_string(present) +
                  " entries follow; the door takes those");
    // Points at the first line of the first entry over the limit: the header and kMaxDocuments
    // full entries come before it.
    if (present > kMaxDocuments)
        r.Say(cfg, catalogue::kHeaderLines + catalogue::kEntryLines * kMaxDocuments + 1, false,
              std::to_string(present - kMaxDocuments) + " entries after the " +
                  std::to_string(kMaxDocuments) + "th; the door does not read them");
    if (!file.leftover.empty())
        r.Say(cfg, catalogue::kHeaderLines + catalogue::kEntryLines * present + 1, false,
              "a part of an entry (" + std::to_string(file.leftover.size()) +
                  " lines) at the end; the door does not read it");

    // The driver, where the door looks for it.
    const std::string word = FieldText(file.header[catalogue::kDriverLine]);
    // FDSZ has to be tried before DSZ, because it contains DSZ and would otherwise be taken for
    // it.
    const char* driver = word.find("FDSZ") != std::string::npos  ? "fdsz"
                         : word.find("DSZ") != std::string::npos ? "dsz"
                         : word.find("GSZ") != std::string::npos ? "gsz"
                                                                 : nullptr;
    // Without a known driver word neither the program nor DSZ.CFG is looked at.
    if (driver) {
        const std::string search = platform::SearchPath(std::getenv("PATH"));
        if (platform::FindDriverProgram(driver, search, platform::ProgramDirectory()).empty())
            r.Say(cfg, catalogue::kDriverLine + 1, true,
                  "downloads use " + std::string(driver) +
                      ", which is not in the door's directory, on PATH or beside the door");
        CheckPorts(r);
    }

    std::map<std::string, int> seen;
    for (int k = 0; k < present && k < kMaxDocuments; ++k) {
        const auto& entry = file.entries[static_cast<size_t>(k)];
        // Line number of the entry's first line, counted from 1; the constants for the fields are
        // added to it to point at the line in question.
        const int first = catalogue::kHeaderLines + catalogue::kEntryLines * k + 1;
        CheckDocument(r, cfg, {first, FieldText(entry[catalogue::kPathLine])}, seen);
        const std::string security = FieldText(entry[catalogue::kSecurityLine]);
        // The message shows what a cast to 16 bits leaves of the value: 70000 would come out as
        // 70000 - 65536 = 4464.
        if (!PlainNumber(security, 65535))
            r.Say(cfg, first + catalogue::kSecurityLine, true,
                  "security '" + security + "' is not a number from 0 to 65535; the door reads " +
                      std::to_string(static_cast<uint16_t>(catalogue::atoi(security))));
        if (categories < 0) continue;
        const int said = FieldNumber(entry[catalogue::kCategoryLine]);
        const uint8_t low = static_cast<uint8_t>(said);
        // Only the low byte of the category counts, and 0 or anything over the limit falls back to
        // category 1. So 256 becomes 0 and then 1, and 257 becomes 1; both are reported, because
        // the result differs from what is written.
        const int door = (low == 0 || low > kMaxCategories) ? 1 : low;
        if (said != door)
            r.Say(cfg, first + catalogue::kCategoryLine, false,
                  "category " + FieldText(entry[catalogue::kCategoryLine]) + " is read as " +
                      std::to_string(door) + " by the door");
        // Compares the category after that fallback, since it is the one callers would have to
        // open. If MAIN.CFG counts 0 categories, even category 1 is beyond it.
        if (door > categories)
            r.Say(cfg, first + catalogue::kCategoryLine, true,
                  "category " + std::to_string(door) + " is beyond the " +
                      std::to_string(categories) + " of MAIN.CFG; callers never see this document");
    }
    CheckScreens(r);
    CheckLog(r);
    std::fflush(stdout);
    return r.found == 0 ? 0 : 1;
}

}  // namespace editor
