#include "catalogue/catalogue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/dosfs.h"

namespace catalogue {
namespace {

std::string InDir(const std::string& dir, const char* name) {
    if (dir.empty() || dir == ".") return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Lines of one file, each read whole and cut to what a line carries, so a
// hand-edited long line costs its own tail and never shifts the lines after
// it. A line ends at LF, CR LF or a lone CR (files from old editors); CRs
// before an LF are one line end, as a text stream drops them. A file that
// ends early yields empty lines.
class Lines {
  public:
    explicit Lines(dosfs::TextFile& f) : file_(f) {}
    std::optional<std::string> Next();
    std::string Text() { return Next().value_or(std::string()); }
    int16_t Number() { return catalogue::atoi(Text()); }
    int cut() const { return cut_; }

  private:
    int Take() {
        if (held_ != kNone) return std::exchange(held_, kNone);
        return file_.GetRaw();
    }

    static constexpr int kNone = -2;
    dosfs::TextFile& file_;
    int held_ = kNone;     // a byte read ahead past a run of CRs
    int blank_lines_ = 0;  // still owed by a run of lone CRs
    int cut_ = 0;          // lines that were longer than kMaxLineChars
};

std::optional<std::string> Lines::Next() {
    if (blank_lines_ > 0) {
        --blank_lines_;
        return std::string();
    }
    std::string line;
    bool long_line = false;
    int c = Take();
    if (c < 0) return std::nullopt;
    for (; c >= 0; c = Take()) {
        if (c == '\n') break;
        if (c == '\r') {
            int crs = 1;
            while ((c = Take()) == '\r') ++crs;
            if (c != '\n') {
                held_ = c;
                blank_lines_ = crs - 1;
            }
            break;
        }
        if (line.size() < static_cast<size_t>(kMaxLineChars))
            line += static_cast<char>(c);
        else
            long_line = true;
    }
    if (long_line) ++cut_;
    return line;
}

// The document lines after the header, by the rule both programs share: the
// count line is believed only when the file holds exactly that many complete
// entries. A corrupt count (negative, or 40000 read as 16 bits) must not make
// the editor write away entries it never loaded. store(k, path, description,
// security, category) receives entries 1..225. Counts the complete entries
// into present: all of them with count_all (the editor names what a save
// would drop), otherwise just enough to tell whether the count is right.
// Returns how many were stored.
template <typename Store>
int16_t ReadEntries(Lines& lines, int16_t count, bool count_all, int& present, bool& corrected,
                    Store store) {
    const int enough = count_all ? INT_MAX : std::max<int>(count, kMaxDocuments) + 1;
    present = 0;
    while (present < enough) {
        std::optional<std::string> field[4];
        for (auto& f : field) {
            f = lines.Next();
            if (!f) break;
        }
        if (!field[3]) break;
        ++present;
        if (present <= kMaxDocuments)
            store(present, *field[0], *field[1], catalogue::atoi(*field[2]),
                  catalogue::atoi(*field[3]));
    }
    corrected = present != count;
    return static_cast<int16_t>(
        std::min(corrected ? present : count, static_cast<int>(kMaxDocuments)));
}

bool OpenShared(dosfs::TextFile& f, const std::string& path) {
    // The files are named in upper case; a sysop on Linux may have written
    // them in any case, which the DOS lookup accepts.
    return f.Open(path);
}

// MAIN.CFG: the count in the reader's own 8-bit type (the door's unsigned,
// the editor's signed), at most 20, then that many names. Returns the
// categories setting: whether the file was found; when not, count and
// names stay as they were.
template <typename Count>
bool ReadCategories(const std::string& dir, Count& count,
                    std::array<std::string, kMaxCategories + 1>& names) {
    dosfs::TextFile f;
    if (!OpenShared(f, InDir(dir, kCategoryFile))) return false;
    Lines lines(f);
    Count n = static_cast<Count>(lines.Number());
    if (n > kMaxCategories) n = kMaxCategories;
    count = n;
    for (int i = 1; i <= n; ++i) names[i] = lines.Text();
    return true;
}

}  // namespace

int16_t atoi(std::string_view text) {
    std::string copy(text);
    long v = std::strtol(copy.c_str(), nullptr, 10);
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned long>(v) & 0xFFFFu));
}

std::string ExtractName(std::string_view description) {
    std::string name;
    for (size_t i = 0; i < description.size(); ++i) {
        if (description[i] != '`') {
            name += description[i];
            continue;
        }
        size_t close = description.find('`', i + 1);
        if (close == std::string_view::npos) break;
        i = close;
    }
    return name;
}

int CompareTitles(std::string_view a, std::string_view b) {
    auto fold = [](char c) -> int {
        unsigned char u = static_cast<unsigned char>(c);
        return (u >= 'a' && u <= 'z') ? u - 'a' + 'A' : u;
    };
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int d = fold(a[i]) - fold(b[i]);
        if (d != 0) return d;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::vector<int> SortOrder(const std::vector<SortKey>& keys, bool by_category) {
    std::vector<int> at(keys.size());
    for (size_t i = 0; i < at.size(); ++i) at[i] = static_cast<int>(i);
    const size_t n = at.size();
    auto key = [&](size_t i) -> const SortKey& { return keys[static_cast<size_t>(at[i])]; };
    auto title_greater = [&](size_t i, size_t j) {
        return CompareTitles(key(i).name, key(j).name) > 0;
    };
    if (!by_category) {
        for (size_t i = 0; i + 1 < n; ++i)
            for (size_t j = i + 1; j < n; ++j)
                if (title_greater(i, j)) std::swap(at[i], at[j]);
        return at;
    }
    for (size_t i = 0; i + 1 < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (key(i).category > key(j).category) std::swap(at[i], at[j]);
    for (int category = 1; category <= kMaxCategories; ++category)
        for (size_t i = 0; i + 1 < n; ++i)
            for (size_t j = i + 1; j < n; ++j)
                if (key(i).category == category && key(j).category == category &&
                    title_greater(i, j))
                    std::swap(at[i], at[j]);
    return at;
}

bool IsAnsiPicture(std::string_view path) {
    for (size_t i = 0; i + 4 <= path.size(); ++i) {
        if (path[i] != '.') continue;
        auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
        if (up(path[i + 1]) == 'A' && up(path[i + 2]) == 'N' && up(path[i + 3]) == 'S') return true;
    }
    return false;
}

const char* DriverWord(int16_t dsztype) {
    switch (dsztype) {
        case kDriverDsz:
            return "DSZ";
        case kDriverGsz:
            return "GSZ";
        case kDriverFdsz:
            return "FDSZ";
        default:
            return "NO";
    }
}

LoadResult LoadForDoor(const std::string& dir, DoorCatalogue& out) {
    out.categories = ReadCategories(dir, out.CategoryCount, out.cat_name);
    dosfs::TextFile f;

    if (!OpenShared(f, InDir(dir, kCatalogueFile))) return LoadResult::kCatalogueMissing;
    Lines lines(f);
    lines.Text();
    lines.Text();
    const int16_t count_line = lines.Number();
    int16_t pagesize = lines.Number();
    if (pagesize > kMaxPageSize) pagesize = kMaxPageSize;
    if (pagesize < 1) pagesize = kMaxPageSize;  // a list page needs at least one row
    out.pagesize = pagesize;

    std::string word = lines.Text();
    out.dsztype = kDriverNone;
    out.permit_download = false;
    if (word.find("FDSZ") != std::string::npos) {
        out.dsztype = kDriverFdsz;
    } else if (word.find("DSZ") != std::string::npos) {
        out.dsztype = kDriverDsz;
    } else if (word.find("GSZ") != std::string::npos) {
        out.dsztype = kDriverGsz;
    }
    if (out.dsztype != kDriverNone) out.permit_download = true;

    int present = 0;
    out.DocumentCount = ReadEntries(lines, count_line, false, present, out.count_corrected,
                                    [&out](int k, std::string& path, std::string& description,
                                           int16_t security, int16_t category) {
                                        DocumentEntry& doc = out.d[k];
                                        doc.path = std::move(path);
                                        doc.description = std::move(description);
                                        doc.security = static_cast<uint16_t>(security);
                                        const uint8_t cat = static_cast<uint8_t>(category);
                                        doc.category = (cat == 0 || cat > kMaxCategories) ? 1 : cat;
                                    });
    return LoadResult::kLoaded;
}

void ZeroRecords(EditorCatalogue& c) {
    c.reserved_text = kPlaceholderWord;
    c.reserved_number = 0;
    c.DocumentCount = 1;
    c.pagesize = kMaxPageSize;
    c.dsztype = kDriverNone;
    for (int k = 1; k <= kMaxDocuments; ++k) {
        c.d[k].path = "Unknown";
        c.d[k].description = "Unknown";
        c.d[k].security = 0;
        c.d[k].category = 1;
    }
}

bool LoadForEditor(const std::string& dir, EditorCatalogue& c) {
    c.categories = ReadCategories(dir, c.CategoryCount, c.cat_name);
    dosfs::TextFile f;

    if (!OpenShared(f, InDir(dir, kCatalogueFile))) return false;
    c.file_bytes = f.Size();
    c.stamp = f.Stamp();
    Lines lines(f);
    c.reserved_text = lines.Text();
    c.reserved_number = lines.Number();
    const int16_t count_line = lines.Number();
    c.pagesize = lines.Number();
    if (c.pagesize > kMaxPageSize) c.pagesize = kMaxPageSize;

    std::string word = lines.Text();
    static constexpr const char* kWords[] = {"NO", "DSZ", "GSZ", "FDSZ"};
    for (int i = 0; i < 4; ++i)
        if (word.find(kWords[i]) != std::string::npos) c.dsztype = static_cast<int16_t>(i + 1);
    if (word.find("DSZ") == std::string::npos && word.find("GSZ") == std::string::npos)
        c.dsztype = kDriverNone;  // "FDSZ" holds "DSZ", so this covers all three

    c.DocumentCount = ReadEntries(lines, count_line, true, c.entries_in_file, c.count_corrected,
                                  [&c](int k, std::string& path, std::string& description,
                                       int16_t security, int16_t category) {
                                      EditorEntry& e = c.d[k];
                                      e.path = std::move(path);
                                      e.description = std::move(description);
                                      e.security = security;
                                      e.category = category;
                                  });
    c.lines_cut = lines.cut();
    return true;
}

std::string FormatCatalogue(const EditorCatalogue& c) {
    std::string out;
    auto line = [&out](const std::string& s) {
        out += s;
        out += "\r\n";
    };
    line(c.reserved_text);
    line(std::to_string(c.reserved_number));
    line(std::to_string(c.DocumentCount));
    line(std::to_string(c.pagesize > kMaxPageSize ? kMaxPageSize : c.pagesize));
    line(DriverWord(c.dsztype));
    for (int k = 1; k <= c.DocumentCount && k <= kMaxDocuments; ++k) {
        line(c.d[k].path);
        line(c.d[k].description);
        line(std::to_string(c.d[k].security));
        line(std::to_string(c.d[k].category));
    }
    return out;
}

std::string SaveCatalogue(const std::string& path, const EditorCatalogue& c) {
    return dosfs::ReplaceFile(path, FormatCatalogue(c));
}

}  // namespace catalogue
