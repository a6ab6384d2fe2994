/*
 * Runs the foliedit subcommands, which list, extend, edit, reorder and check a document catalogue
 * in the current directory. RunCommand finds the handler in kCommands; the handler reads its
 * arguments through Parse and returns an exit code. Commands that change the catalogue check their
 * values first, then pass a callback to WriteChange, which locks, reads and parses the file, lets
 * the callback edit it in memory and replaces it only when no reason to refuse came back. The
 * checking helpers share one convention: an empty string means the value is good, other text is
 * the message for the user. Two pieces of process-wide state matter: the LC_CTYPE locale set by
 * Utf8Locale, and getopt's globals, which Parse resets.
 */
#include "editor/commands.h"

#include <getopt.h>
#include <langinfo.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_file.h"
#include "editor/editor.h"
#include "platform/cp437.h"
#include "platform/dosfs.h"

namespace editor {
namespace {

using catalogue::CatalogueFile;
using catalogue::FieldNumber;
using catalogue::FieldText;
using catalogue::kMaxDocuments;
using catalogue::kMaxLineChars;

// --- Text between the terminal's character set and code page 437 ---

bool Utf8Locale() {
    // The first call sets LC_CTYPE for the whole process and the answer is kept for later calls.
    // mbrtowc decodes by that locale, so code that steps through typed text has to come after a
    // call to this function.
    static const bool utf8 = [] {
        std::setlocale(LC_CTYPE, "");
        return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    }();
    return utf8;
}

// Catalogue text for the sysop: UTF-8 glyphs in a UTF-8 locale (as the
// full-screen editor shows them), the bytes as they are otherwise.
std::string Shown(const std::string& cp437_text, bool utf8) {
    if (!utf8) return cp437_text;
    std::string out;
    for (unsigned char c : cp437_text) cp437::AppendCp437AsUtf8(c, out);
    return out;
}

bool ValidUtf8(const std::string& s) {
    std::mbstate_t state{};
    const char* p = s.data();
    size_t left = s.size();
    while (left > 0) {
        wchar_t wc;
        size_t n = std::mbrtowc(&wc, p, left, &state);
        // The two values mean an invalid sequence and one cut short. The whole rest of the string
        // is passed each time, so a cut-short sequence can only be the end of the text, such as a
        // lone lead byte.
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) return false;
        // mbrtowc returns 0 for a NUL character; without counting it as one byte the loop would
        // never advance.
        if (n == 0) n = 1;
        p += n;
        left -= n;
    }
    return true;
}

// Typed text into code page 437; nothing when a character has no glyph
// there (its name in *bad).
std::optional<std::string> ToCatalogue(const std::string& typed, std::string* bad) {
    // In other locales the typed bytes are stored unchanged, so this path cannot fail and *bad
    // stays as it was. The call also sets the locale that mbrtowc needs below.
    if (!Utf8Locale()) return typed;
    std::string out;
    std::mbstate_t state{};
    const char* p = typed.data();
    size_t left = typed.size();
    while (left > 0) {
        wchar_t wc;
        size_t n = std::mbrtowc(&wc, p, left, &state);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            *bad = "a byte that is not UTF-8";
            return std::nullopt;
        }
        // A NUL is reported as length 0 but takes up one byte, so it is stepped over here to keep
        // the loop moving.
        if (n == 0) n = 1;
        // One typed character becomes exactly one byte, so the result may be shorter than the
        // input: a two-byte UTF-8 letter shrinks to one. Length limits must therefore be tested on
        // the converted text.
        std::optional<unsigned char> b = cp437::UnicodeToCp437(static_cast<char32_t>(wc));
        if (!b) {
            *bad = std::string(p, n);
            return std::nullopt;
        }
        out += static_cast<char>(*b);
        p += n;
        left -= n;
    }
    return out;
}

// --- Messages ---

void Say(const std::string& message) { std::fprintf(stderr, "foliedit: %s\n", message.c_str()); }

// For command lines that cannot be understood. It returns the exit code so that a handler can
// report and leave in one statement; command is the handler's argv[0], which completes the help
// hint.
int Usage(const char* command, const std::string& message) {
    Say(message);
    std::fprintf(stderr, "Try 'foliedit %s --help'.\n", command);
    return kExitUsage;
}

// For requests that are understood but cannot be carried out. The message promises that nothing
// was written, so call it only before the file is replaced or when the replacement failed.
// Commands that only print use Say with kExitRefused instead.
int Refuse(const std::string& message) {
    Say(message + "; nothing was written");
    return kExitRefused;
}

// --- The library in the current directory ---

// FOLIVOX.CFG under the case it has here, so that a write replaces it.
std::string CataloguePath() {
    if (auto found = dosfs::FindFirst(catalogue::kCatalogueFile)) return found->real_path;
    return catalogue::kCatalogueFile;
}

// The whole file; false with *error when it exists but cannot be read.
bool ReadBytes(const std::string& path, bool* exists, std::string* bytes, std::string* error) {
    struct stat st;
    *exists = stat(path.c_str(), &st) == 0;
    // Cleared before the first return, so a missing file yields empty bytes whatever the caller
    // passed in.
    bytes->clear();
    if (!*exists) {
        // A file that is not there counts as success with *exists false, which lets WriteChange
        // start a new catalogue. Other stat failures, such as a directory that may not be
        // searched, are errors. errno still comes from stat, so no call that could change it
        // belongs in between.
        if (errno == ENOENT) return true;
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    // Checked before opening, because opening a FIFO for reading would wait for a writer.
    if (!S_ISREG(st.st_mode)) {
        *error = path + ": not an ordinary file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream all;
    // Copying from an empty file sets the fail bit on all, not on in, so an empty file is returned
    // as empty bytes and not as an error.
    all << in.rdbuf();
    if (in.bad()) {
        *error = path + ": cannot be read";
        return false;
    }
    *bytes = all.str();
    return true;
}

// MAIN.CFG and the settings as the full-screen editor reads them.
catalogue::EditorCatalogue ReadAsEditor() {
    catalogue::EditorCatalogue c;
    catalogue::ZeroRecords(c);
    // After a failed load the count is forced to 0, so the loops over entries 1 to DocumentCount
    // do not run on half-filled records.
    if (!catalogue::LoadForEditor(".", c)) c.DocumentCount = 0;
    return c;
}

// A change made to the file under the writers' lock: read, changed, checked
// and replaced in one step, or left byte for byte as it was. change returns
// "" or why it is refused.
int WriteChange(const std::function<std::string(CatalogueFile&)>& change) {
    const std::string path = CataloguePath();
    // The lock is taken before the read and stays in scope until the function returns. If the read
    // came first, two commands running together could both start from the same old contents and
    // the later one would drop the other's change.
    dosfs::WriteLock lock;
    std::string error = lock.Take(path, kLockWaitSeconds);
    if (!error.empty()) return Refuse(path + ": " + error);
    bool exists = false;
    std::string bytes;
    if (!ReadBytes(path, &exists, &bytes, &error)) return Refuse(error);
    // Empty bytes stand for a missing file as well as for one of zero length; both begin as a new
    // catalogue.
    CatalogueFile file = bytes.empty() ? CatalogueFile::New() : CatalogueFile::Parse(bytes);
    // This has to stop the command before the change: writing would replace contents that the
    // parser could make nothing of.
    if (file.Unreadable(bytes.size()))
        return Refuse("no entry could be read from " + path + " (" + std::to_string(bytes.size()) +
                      " bytes)");
    // The limit is tested before the change as well as after it. A file already over the limit is
    // refused for every kind of change, including a removal that would bring it back under.
    if (file.entries.size() > static_cast<size_t>(kMaxDocuments))
        return Refuse(path + " holds " + std::to_string(file.entries.size()) +
                      " entries, more than the " + std::to_string(kMaxDocuments) +
                      " the door reads");
    // The callback edits only the parsed copy. If it returns a reason halfway through, its partial
    // edits are dropped along with file, which is how a command taking several items stays all or
    // nothing.
    error = change(file);
    if (!error.empty()) return Refuse(error);
    // Catches growth from the change itself: with a limit of 225, adding 3 files to 224 entries
    // makes 227 and is refused.
    if (file.entries.size() > static_cast<size_t>(kMaxDocuments))
        return Refuse("that makes " + std::to_string(file.entries.size()) + " entries, more than " +
                      std::to_string(kMaxDocuments));
    // The callbacks add, drop and reorder entries without maintaining a count, so this must come
    // after them and before the bytes are produced.
    file.FixCount();
    const std::string out = file.Bytes();
    // A change that leads to the same bytes succeeds without replacing the file. The exists test
    // makes sure a new catalogue is still written.
    if (exists && out == bytes) return kExitOk;
    error = dosfs::ReplaceFile(path, out);
    if (!error.empty()) return Refuse(path + " was not saved: " + error);
    return kExitOk;
}

// --- Values given on the command line ---

std::optional<long> Number(const char* text, long low, long high) {
    // Accepts plain decimal digits only: no sign, blank, or trailing text, all of which strtol
    // alone would let through. Leading zeros are fine, so "007" gives 7. Null, empty and
    // out-of-range text all give nothing, and low and high are both allowed values.
    if (!text || !*text) return std::nullopt;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return std::nullopt;
    // Nine digits make at most 999999999, which fits even a 32-bit long, so strtol cannot
    // overflow. The length counts leading zeros too: ten digits are refused even when their value
    // is small.
    if (std::strlen(text) > 9) return std::nullopt;
    long v = std::strtol(text, nullptr, 10);
    if (v < low || v > high) return std::nullopt;
    return v;
}

// Covers 0x00 to 0x1F and 0x7F, which include the line breaks that would split one catalogue line
// into two. The unsigned cast matters where char is signed: a byte such as 0x82 would otherwise be
// negative and pass as below 0x20.
bool HasControl(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

// What a catalogue line can hold: "" or why not.
std::string LineProblem(const std::string& what, const std::string& value) {
    // The limit counts bytes as they will be stored, so callers pass the text already converted to
    // the catalogue's character set. A value of exactly kMaxLineChars is accepted.
    if (value.size() > static_cast<size_t>(kMaxLineChars))
        return what + " is " + std::to_string(value.size()) +
               " characters long; a catalogue line holds at most " + std::to_string(kMaxLineChars);
    if (HasControl(value)) return what + " holds a control character";
    return {};
}

// A title given or made from a file name, in code page 437.
std::string TitleProblem(const std::string& typed, std::string* title) {
    // Tested on the typed text and again, through LineProblem, on the converted text, because only
    // the second holds the bytes that reach the file. *title is filled before that last test, so
    // use it only when the returned message is empty.
    if (HasControl(typed)) return "the title '" + typed + "' holds a control character";
    std::string bad;
    std::optional<std::string> cp = ToCatalogue(typed, &bad);
    if (!cp) return "the title '" + typed + "' holds " + bad + ", which code page 437 has not";
    *title = *cp;
    return LineProblem("the title '" + typed + "'", *title);
}

// A category by number or by its name in MAIN.CFG.
std::string CategoryProblem(const char* given, const catalogue::EditorCatalogue& c, int* out) {
    // Without category data from MAIN.CFG there is just category 1, so that number is still
    // accepted.
    const int count = c.categories ? c.CategoryCount : 1;
    // Digits are taken as a number before names are tried. With 5 categories "3" selects the
    // third, and "7" is refused here even if some category were named "7". Only text that Number
    // rejects goes on to the name search.
    if (auto n = Number(given, 0, 65535)) {
        if (*n >= 1 && *n <= count) {
            *out = static_cast<int>(*n);
            return {};
        }
        if (!c.categories)
            return "category " + std::string(given) +
                   ": there is no MAIN.CFG, so every entry is in category 1";
        return "category " + std::string(given) + " is outside MAIN.CFG's 1 to " +
               std::to_string(count);
    }
    std::string bad;
    std::optional<std::string> name = ToCatalogue(given, &bad);
    // Text that has no form in code page 437 cannot equal a stored name, so it falls through to
    // the "not named" message and the detail in bad is not used.
    if (name && c.categories) {
        // Category numbers, and the slots of cat_name used here, start at 1. When two categories
        // share a name, the lower number wins.
        for (int i = 1; i <= count; ++i) {
            // The lengths must agree as well, so a name that CompareTitles calls equal but that is
            // longer or shorter than the one given is not taken for it.
            if (catalogue::CompareTitles(*name, c.cat_name[static_cast<size_t>(i)]) == 0 &&
                name->size() == c.cat_name[static_cast<size_t>(i)].size()) {
                *out = i;
                return {};
            }
        }
    }
    if (!c.categories) return "category '" + std::string(given) + "': there is no MAIN.CFG";
    return "category '" + std::string(given) + "' is not named in MAIN.CFG";
}

std::string SecurityProblem(const char* given, int* out) {
    auto n = Number(given, 0, 65535);
    if (!n) return "security '" + std::string(given) + "' is not a number from 0 to 65535";
    *out = static_cast<int>(*n);
    return {};
}

// The real directory of the door ("" when unknown).
std::string DoorDirectory() {
    char buf[PATH_MAX];
    return realpath(".", buf) ? std::string(buf) : std::string();
}

// The path the door will open for a file named on the command line:
// relative to the door's directory when the file lies inside it, as written
// otherwise.
std::string StoredPath(const std::string& given, std::string* path) {
    struct stat st;
    if (stat(given.c_str(), &st) != 0) return given + ": " + std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return given + ": is a directory";
    if (!S_ISREG(st.st_mode)) return given + ": not an ordinary file";
    std::string stored = given;
    // Only the directory part is resolved below; the last component keeps the name it was given,
    // even if it is a symbolic link. "docs/a.txt" splits into "docs" and "a.txt", "a.txt" has the
    // parent ".", and "/a.txt" keeps its slash so that the parent is the root and not an empty
    // string.
    const size_t slash = given.rfind('/');
    const std::string parent =
        slash == std::string::npos ? "." : given.substr(0, slash + (slash == 0));
    const std::string base = slash == std::string::npos ? given : given.substr(slash + 1);
    char buf[PATH_MAX];
    const std::string door = DoorDirectory();
    // Example: with the door in /bbs/door, "../door/docs/A.TXT" has the real parent /bbs/door/docs
    // and is stored as "docs/A.TXT". The prefix test includes the slash, so a file under
    // /bbs/door2 is not taken to lie inside. If either directory cannot be resolved, the path
    // stays as written.
    if (realpath(parent.c_str(), buf) && !door.empty()) {
        std::string real_parent = buf;
        if (real_parent == door) {
            stored = base;
        } else if (real_parent.compare(0, door.size() + 1, door + "/") == 0) {
            stored = real_parent.substr(door.size() + 1) + "/" + base;
        }
    }
    // The limit applies to the path as stored, so a long path typed for a file inside the door's
    // directory can still fit once it is made relative.
    std::string problem = LineProblem(given + ": its path", stored);
    if (!problem.empty()) return problem;
    // The door looks the path up the DOS way (any case, wildcards): it must
    // come to this very file.
    auto found = dosfs::FindFirst(stored);
    struct stat door_st;
    // Device and inode together identify the file. A mismatch arises, for example, when two names
    // differ only in case and the lookup comes to the other one.
    if (!found || stat(found->real_path.c_str(), &door_st) != 0 || door_st.st_ino != st.st_ino ||
        door_st.st_dev != st.st_dev)
        return given + ": the door would not open this file by the path " + stored;
    *path = stored;
    return {};
}

// The file a stored path names, for telling one document from another.
std::string Identity(const std::string& stored) {
    // Builds "device:inode" from the file that the lookup finds, so different spellings, symbolic
    // links and hard links to one file compare equal. The result is empty when nothing is found;
    // callers must treat empty as matching nothing, or two entries with missing files would look
    // like duplicates.
    auto found = dosfs::FindFirst(stored);
    if (!found) return "";
    struct stat st;
    if (stat(found->real_path.c_str(), &st) != 0) return "";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// --- Option parsing, one table per command ---

struct Parsed {
    // Each pair holds the option's val from the table and its argument, in command-line order.
    // Handlers go through them in that order, so a repeated option ends with its last value,
    // though a bad earlier one still stops the command.
    std::vector<std::pair<int, std::string>> options;
    std::vector<std::string> operands;
    bool help = false;
};

// Parses the command's options; returns nothing after a usage message.
std::optional<Parsed> Parse(int argc, char** argv, const option* longs) {
    Parsed p;
    std::string shorts = "h";
    // Derives the short options from the long table, so the two cannot drift apart. The table of
    // add, for instance, gives "ht:c:s:", where a colon marks an option that takes a value. The
    // table must end with a row whose name is null.
    for (const option* o = longs; o->name; ++o)
        if (o->val > 0 && o->val < 128 && o->val != 'h') {
            shorts += static_cast<char>(o->val);
            if (o->has_arg) shorts += ':';
        }
    optind = 0;  // a fresh scan for this command
    // Silences getopt's own messages, since Usage prints one in foliedit's style.
    opterr = 0;
    for (;;) {
        int c = getopt_long(argc, argv, shorts.c_str(), longs, nullptr);
        if (c == -1) break;
        // Scanning goes on after the help flag, so a later unknown option is still reported as an
        // error. Handlers look at help before they count operands, which lets "add --help" work
        // without a file.
        if (c == 'h') {
            p.help = true;
            continue;
        }
        if (c == '?') {
            Usage(argv[0],
                  std::string(argv[optind - 1]) + ": unknown option, or its value is missing");
            return std::nullopt;
        }
        p.options.emplace_back(c, optarg ? optarg : "");
    }
    // getopt_long by default moves operands behind the options as it scans, so "add a.txt --title
    // X" works and optind ends at the first operand.
    for (int i = optind; i < argc; ++i) p.operands.emplace_back(argv[i]);
    return p;
}

const option kHelpOnly[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};

int Help(const char* text) {
    std::fputs(text, stdout);
    return kExitOk;
}

// --- list ---

const char kListHelp[] =
    "Usage: foliedit list [--json]\n"
    "\n"
    "Prints the catalogue, one entry a line in catalogue order, fields parted\n"
    "by tabs: number, category number, category name (from MAIN.CFG), security,\n"
    "path, title. Titles are shown in UTF-8 when the locale is UTF-8.\n"
    "\n"
    "  --json   one JSON object a line: first the settings (page_size, driver),\n"
    "           then each entry (number, path, title, name: the title without\n"
    "           colour names, security, category, category_name)\n";

// JSON must be UTF-8 whatever the locale, so titles and names are always converted from code page
// 437. A path that is already UTF-8 stays unchanged so that it still names the same file; other
// path bytes are converted like titles.
std::string JsonText(const std::string& bytes, bool as_path) {
    // Paths are bytes that name files: kept when they are UTF-8 already.
    if (as_path && ValidUtf8(bytes)) return bytes;
    return Shown(bytes, true);
}

int List(int argc, char** argv) {
    static const option longs[] = {{"json", no_argument, nullptr, 'j'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    auto p = Parse(argc, argv, longs);
    if (!p) return kExitUsage;
    if (p->help) return Help(kListHelp);
    if (!p->operands.empty()) return Usage(argv[0], "list takes no operands");
    // With help handled above, --json is the only option that can be in the list.
    const bool json = !p->options.empty();
    const std::string path = CataloguePath();
    bool exists = false;
    std::string bytes, error;
    // The bytes are not used for the listing. This read only tells a missing or unreadable file
    // from an empty listing, since ReadAsEditor reports both as zero entries.
    if (!ReadBytes(path, &exists, &bytes, &error)) {
        Say(error);
        return kExitRefused;
    }
    if (!exists) {
        Say(path + ": no such file (foliedit add creates it)");
        return kExitRefused;
    }
    const catalogue::EditorCatalogue c = ReadAsEditor();
    const bool utf8 = Utf8Locale();
    // Gives an empty name when there is no category data or the number is out of range, so an odd
    // entry is still listed and cat_name is not read outside its categories.
    auto category_name = [&c](int category) -> std::string {
        if (!c.categories || category < 1 || category > c.CategoryCount) return "";
        return c.cat_name[static_cast<size_t>(category)];
    };
    if (json) {
        // An indent of -1 keeps each object on one line, and ordered_json keeps the keys in the
        // order written here. The replace handler substitutes a marker for invalid UTF-8, where
        // the default would throw and end the listing midway.
        const auto dump = [](const nlohmann::ordered_json& j) {
            std::string s =
                j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
            std::fputs(s.c_str(), stdout);
            std::fputc('\n', stdout);
        };
        dump({{"page_size", c.pagesize}, {"driver", catalogue::DriverWord(c.dsztype)}});
        for (int k = 1; k <= c.DocumentCount; ++k) {
            const catalogue::EditorEntry& e = c.d[static_cast<size_t>(k)];
            dump({{"number", k},
                  {"path", JsonText(e.path, true)},
                  {"title", JsonText(e.description, false)},
                  {"name", JsonText(catalogue::ExtractName(e.description), false)},
                  {"security", static_cast<uint16_t>(e.security)},
                  {"category", e.category},
                  {"category_name", JsonText(category_name(e.category), false)}});
        }
        // Output is buffered, so a failure such as a full disk may show up only at the flush;
        // testing it turns that into an exit code.
        return std::fflush(stdout) == 0 ? kExitOk : kExitRefused;
    }
    for (int k = 1; k <= c.DocumentCount; ++k) {
        const catalogue::EditorEntry& e = c.d[static_cast<size_t>(k)];
        // The path is printed as its raw bytes, so that it can be handed to other programs, while
        // title and category name go through Shown. The uint16_t cast keeps security in 0 to
        // 65535: a stored -1 would print as 65535.
        std::printf("%d\t%d\t%s\t%u\t%s\t%s\n", k, e.category,
                    Shown(category_name(e.category), utf8).c_str(),
                    static_cast<unsigned>(static_cast<uint16_t>(e.security)), e.path.c_str(),
                    Shown(e.description, utf8).c_str());
    }
    return std::fflush(stdout) == 0 ? kExitOk : kExitRefused;
}

// --- add ---

const char kAddHelp[] =
    "Usage: foliedit add FILE... [--title T] [--category N|NAME] [--security N]\n"
    "\n"
    "Adds one entry per file, at the end of the catalogue, in the order given.\n"
    "The path stored is the one the door opens: relative to the door's\n"
    "directory when the file is inside it, as written otherwise. The title is\n"
    "the file's name without its extension unless --title gives one (only with\n"
    "one file). The category is 1 unless --category gives its number or its\n"
    "name in MAIN.CFG; the security level is 0 unless --security gives one\n"
    "(0 to 65535).\n"
    "\n"
    "All or nothing: a file that does not exist, is a directory or is listed\n"
    "already, a path or title longer than 78 characters or holding a control\n"
    "character, a category MAIN.CFG does not have, or more than 225 entries in\n"
    "all writes nothing and says why.\n";

int Add(int argc, char** argv) {
    static const option longs[] = {{"title", required_argument, nullptr, 't'},
                                   {"category", required_argument, nullptr, 'c'},
                                   {"security", required_argument, nullptr, 's'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    auto p = Parse(argc, argv, longs);
    if (!p) return kExitUsage;
    if (p->help) return Help(kAddHelp);
    if (p->operands.empty()) return Usage(argv[0], "add needs at least one FILE");
    const catalogue::EditorCatalogue c = ReadAsEditor();
    std::optional<std::string> title;
    int category = 1, security = 0;
    for (const auto& [opt, value] : p->options) {
        std::string problem;
        if (opt == 't') {
            // More than one file with --title is a usage error, found before the title itself is
            // looked at.
            if (p->operands.size() > 1)
                return Usage(
                    argv[0],
                    "--title would give every file the same title: add them one at a time");
            std::string t;
            problem = TitleProblem(value, &t);
            title = t;
        } else if (opt == 'c') {
            problem = CategoryProblem(value.c_str(), c, &category);
        } else if (opt == 's') {
            problem = SecurityProblem(value.c_str(), &security);
        }
        if (!problem.empty()) return Refuse(problem);
    }
    struct NewEntry {
        std::string path, title;
    };
    // Paths and titles are worked out for the whole command before the lock is taken, so a bad
    // file anywhere in the list stops it early and the lock is not held during these checks.
    std::vector<NewEntry> adding;
    for (const std::string& given : p->operands) {
        NewEntry n;
        std::string problem = StoredPath(given, &n.path);
        if (problem.empty()) {
            if (title) {
                n.title = *title;
            } else {
                const size_t slash = given.rfind('/');
                std::string base = slash == std::string::npos ? given : given.substr(slash + 1);
                const size_t dot = base.rfind('.');
                // Only the last extension goes: "GUIDE.TXT" becomes "GUIDE" and "a.tar.gz" becomes
                // "a.tar". A dot in first place is kept, as ".notes" would otherwise leave an
                // empty title.
                if (dot != std::string::npos && dot > 0) base.erase(dot);
                problem = TitleProblem(base, &n.title);
                if (!problem.empty()) problem = given + ": " + problem + " (give one with --title)";
            }
        }
        if (!problem.empty()) return Refuse(problem);
        adding.push_back(std::move(n));
    }
    return WriteChange([&](CatalogueFile& file) -> std::string {
        // Runs parallel to file.entries: the identity at index k belongs to entry k + 1. Empty
        // identities are kept in place, since skipping them would shift the entry numbers in the
        // message.
        std::vector<std::string> listed;
        for (const auto& entry : file.entries)
            listed.push_back(Identity(FieldText(entry[catalogue::kPathLine])));
        for (size_t i = 0; i < adding.size(); ++i) {
            const std::string id = Identity(adding[i].path);
            for (size_t k = 0; k < listed.size(); ++k)
                if (!id.empty() && listed[k] == id)
                    return p->operands[i] + ": listed already, as entry " + std::to_string(k + 1);
            // Recording the new file too catches one named twice in the same command. With 3
            // entries present, "add A B A" fails on the last A as already listed as entry 4, and
            // nothing is saved.
            listed.push_back(id);
            file.entries.push_back(
                file.NewEntry(adding[i].path, adding[i].title, security, category));
        }
        return {};
    });
}

// --- set ---

const char kSetHelp[] =
    "Usage: foliedit set N [--title T] [--category N|NAME] [--security N]\n"
    "                      [--path P]\n"
    "\n"
    "Changes entry N (as foliedit list numbers it). Only the lines of what is\n"
    "given change; the path must name a file the door can open, as for add.\n";

int Set(int argc, char** argv) {
    static const option longs[] = {{"title", required_argument, nullptr, 't'},
                                   {"category", required_argument, nullptr, 'c'},
                                   {"security", required_argument, nullptr, 's'},
                                   {"path", required_argument, nullptr, 'p'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    auto p = Parse(argc, argv, longs);
    if (!p) return kExitUsage;
    if (p->help) return Help(kSetHelp);
    if (p->operands.size() != 1) return Usage(argv[0], "set needs one entry number N");
    if (p->options.empty()) return Usage(argv[0], "set needs something to change");
    // A number that cannot be valid is not refused yet. The test waits for the callback, where the
    // actual entry count is known and can be put in the message; "abc", "0" and "12" in a
    // catalogue of 5 all end there.
    auto n = Number(p->operands[0].c_str(), 1, kMaxDocuments);
    const catalogue::EditorCatalogue c = ReadAsEditor();
    std::vector<std::pair<int, std::string>> lines;  // field, new text
    for (const auto& [opt, value] : p->options) {
        std::string problem, text;
        int number = 0;
        if (opt == 't') {
            problem = TitleProblem(value, &text);
            lines.emplace_back(catalogue::kDescriptionLine, text);
        } else if (opt == 'c') {
            problem = CategoryProblem(value.c_str(), c, &number);
            lines.emplace_back(catalogue::kCategoryLine, std::to_string(number));
        } else if (opt == 's') {
            problem = SecurityProblem(value.c_str(), &number);
            lines.emplace_back(catalogue::kSecurityLine, std::to_string(number));
        } else if (opt == 'p') {
            problem = StoredPath(value, &text);
            lines.emplace_back(catalogue::kPathLine, text);
        }
        // Values are added to lines before this test, including the placeholder from a failed
        // check, but returning here means such a value never reaches WriteChange.
        if (!problem.empty()) return Refuse(problem);
    }
    const std::string given = p->operands[0];
    return WriteChange([&](CatalogueFile& file) -> std::string {
        if (!n || *n > static_cast<long>(file.entries.size()))
            return "there is no entry " + given + " (the catalogue has 1 to " +
                   std::to_string(file.entries.size()) + ")";
        auto& entry = file.entries[static_cast<size_t>(*n - 1)];
        for (const auto& [field, text] : lines) {
            if (field == catalogue::kPathLine) {
                // Compared under the lock against the current entries. The entry being changed is
                // skipped, so giving it a path to the file it already names, perhaps spelled
                // differently, is allowed.
                const std::string id = Identity(text);
                for (size_t k = 0; k < file.entries.size(); ++k)
                    if (static_cast<long>(k) + 1 != *n && !id.empty() &&
                        Identity(FieldText(file.entries[k][catalogue::kPathLine])) == id)
                        return text + ": listed already, as entry " + std::to_string(k + 1);
            }
            // Lines whose text already matches are left alone, so they keep their exact bytes.
            if (entry[static_cast<size_t>(field)].text != text)
                file.SetText(entry[static_cast<size_t>(field)], text);
        }
        return {};
    });
}

// --- remove ---

const char kRemoveHelp[] =
    "Usage: foliedit remove N...\n"
    "\n"
    "Removes entries N... (as foliedit list numbers them, all at once); the\n"
    "others keep their order. A catalogue keeps at least one entry.\n";

int Remove(int argc, char** argv) {
    auto p = Parse(argc, argv, kHelpOnly);
    if (!p) return kExitUsage;
    if (p->help) return Help(kRemoveHelp);
    if (p->operands.empty()) return Usage(argv[0], "remove needs at least one entry number");
    // A set makes repeats harmless, as "remove 3 3" removes one entry, and keeps the numbers
    // sorted for the erasing order below.
    std::set<long> numbers;
    for (const std::string& s : p->operands) {
        // The upper bound is far above what a catalogue holds on purpose of the messages: 500 goes
        // on to "there is no entry", which states the real count, while 0 or a word is a usage
        // error.
        auto n = Number(s.c_str(), 1, 99999);
        if (!n) return Usage(argv[0], "'" + s + "' is not an entry number");
        numbers.insert(*n);
    }
    return WriteChange([&](CatalogueFile& file) -> std::string {
        const long count = static_cast<long>(file.entries.size());
        for (long n : numbers)
            if (n > count)
                return "there is no entry " + std::to_string(n) + " (the catalogue has 1 to " +
                       std::to_string(count) + ")";
        // Compares distinct numbers, all known by now to be within the catalogue, so equality
        // means that every entry would go.
        if (static_cast<long>(numbers.size()) >= count)
            return "a catalogue keeps at least one entry";
        // Erasing from the highest number down keeps the lower positions valid. Removing 2 and 5
        // erases index 4, then index 1; in rising order entry 5 would have moved to position 4
        // before its turn.
        for (auto it = numbers.rbegin(); it != numbers.rend(); ++it)
            file.entries.erase(file.entries.begin() + (*it - 1));
        return {};
    });
}

// --- sort ---

const char kSortHelp[] =
    "Usage: foliedit sort name|category\n"
    "\n"
    "Sorts the entries as the full-screen editor's [8] and [9] do: by title\n"
    "(colour names and letter case do not count), or by category and then by\n"
    "title. Each entry's lines move as they are.\n";

int SortCommand(int argc, char** argv) {
    auto p = Parse(argc, argv, kHelpOnly);
    if (!p) return kExitUsage;
    if (p->help) return Help(kSortHelp);
    if (p->operands.size() != 1 || (p->operands[0] != "name" && p->operands[0] != "category"))
        return Usage(argv[0], "sort needs one order: name or category");
    const bool by_category = p->operands[0] == "category";
    return WriteChange([&](CatalogueFile& file) -> std::string {
        // One key per entry, in entry order, so that the positions SortOrder returns can be used
        // as indexes into file.entries.
        std::vector<catalogue::SortKey> keys;
        for (const auto& entry : file.entries)
            keys.push_back({catalogue::ExtractName(FieldText(entry[catalogue::kDescriptionLine])),
                            FieldNumber(entry[catalogue::kCategoryLine])});
        const std::vector<int> order = catalogue::SortOrder(keys, by_category);
        std::vector<std::array<catalogue::RawLine, catalogue::kEntryLines>> sorted;
        // order lists old positions in their new sequence: 2, 0, 1 puts the third entry first.
        // Entries are moved out rather than copied, so each position must appear exactly once; a
        // repeated one would pick up an entry already emptied.
        for (int old : order) sorted.push_back(std::move(file.entries[static_cast<size_t>(old)]));
        file.entries = std::move(sorted);
        return {};
    });
}

// --- settings ---

const char kSettingsHelp[] =
    "Usage: foliedit settings [--page-size N] [--driver NO|DSZ|GSZ|FDSZ]\n"
    "\n"
    "Without options prints the settings, one a line: page-size N (documents\n"
    "per page of the door's list) and driver WORD (NO: downloads disabled).\n"
    "  --page-size N   1 to 28\n"
    "  --driver WORD   NO, DSZ, GSZ or FDSZ (the protocol driver the door runs)\n";

int Settings(int argc, char** argv) {
    static const option longs[] = {{"page-size", required_argument, nullptr, 'p'},
                                   {"driver", required_argument, nullptr, 'd'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    auto p = Parse(argc, argv, longs);
    if (!p) return kExitUsage;
    if (p->help) return Help(kSettingsHelp);
    if (!p->operands.empty()) return Usage(argv[0], "settings takes no operands");
    // Without options this only reads, so it takes no lock and uses Say for errors. The file is
    // tested first because ReadAsEditor does not tell its caller that loading failed.
    if (p->options.empty()) {
        bool exists = false;
        std::string bytes, error;
        if (!ReadBytes(CataloguePath(), &exists, &bytes, &error)) {
            Say(error);
            return kExitRefused;
        }
        if (!exists) {
            Say(CataloguePath() + ": no such file (foliedit add creates it)");
            return kExitRefused;
        }
        const catalogue::EditorCatalogue c = ReadAsEditor();
        std::printf("page-size %d\ndriver %s\n", c.pagesize, catalogue::DriverWord(c.dsztype));
        return std::fflush(stdout) == 0 ? kExitOk : kExitRefused;
    }
    std::vector<std::pair<int, std::string>> lines;
    for (const auto& [opt, value] : p->options) {
        if (opt == 'p') {
            auto n = Number(value.c_str(), 1, catalogue::kMaxPageSize);
            if (!n) return Refuse("page size '" + value + "' is not a number from 1 to 28");
            lines.emplace_back(catalogue::kPageLine, std::to_string(*n));
        } else {
            // The driver word is stored in capitals whatever was typed, so "gsz" becomes "GSZ";
            // the message below still quotes the original.
            std::string word = value;
            for (char& ch : word)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (word != "NO" && word != "DSZ" && word != "GSZ" && word != "FDSZ")
                return Refuse("driver '" + value + "' is not NO, DSZ, GSZ or FDSZ");
            lines.emplace_back(catalogue::kDriverLine, word);
        }
    }
    return WriteChange([&](CatalogueFile& file) -> std::string {
        // Settings live in header lines, not in entries. A line that already has the wanted text
        // is not touched.
        for (const auto& [field, text] : lines)
            if (file.header[static_cast<size_t>(field)].text != text)
                file.SetText(file.header[static_cast<size_t>(field)], text);
        return {};
    });
}

// --- check ---

const char kCheckHelp[] =
    "Usage: foliedit check\n"
    "\n"
    "Reads FOLIVOX.CFG, MAIN.CFG, DSZ.CFG and the documents as the door would\n"
    "and prints one line per problem callers would meet, as\n"
    "  FOLIVOX.CFG:LINE: error: message     (callers find something broken)\n"
    "  FOLIVOX.CFG:LINE: warning: message   (the door copes, maybe not as meant)\n"
    "or FILE: error: message for a file as a whole. Nothing is written.\n"
    "\n"
    "Exit codes: 0 nothing found, 1 something found, 2 the check could not run.\n";

int Check(int argc, char** argv) {
    auto p = Parse(argc, argv, kHelpOnly);
    if (!p) return kExitUsage;
    if (p->help) return Help(kCheckHelp);
    if (!p->operands.empty()) return Usage(argv[0], "check takes no operands");
    // The result of RunCheck is the command's exit code, unchanged.
    return RunCheck();
}

struct Command {
    const char* name;
    int (*run)(int, char**);
};
// IsCommand and RunCommand both search this table, so a new subcommand needs only its handler and
// a row here. Names must match exactly, including case.
const Command kCommands[] = {{"list", List},     {"add", Add},          {"set", Set},
                             {"remove", Remove}, {"sort", SortCommand}, {"settings", Settings},
                             {"check", Check}};

}  // namespace

bool IsCommand(const char* name) {
    for (const Command& c : kCommands)
        if (std::strcmp(c.name, name) == 0) return true;
    return false;
}

// argv must start at the subcommand, not at the program name: argv[0] selects the handler and
// getopt starts scanning after it. The unknown-command message is reached only when the caller has
// not asked IsCommand first.
int RunCommand(int argc, char** argv) {
    for (const Command& c : kCommands)
        if (std::strcmp(c.name, argv[0]) == 0) return c.run(argc, argv);
    Say(std::string("unknown command ") + argv[0] + " (foliedit --help)");
    return kExitUsage;
}

}  // namespace editor
