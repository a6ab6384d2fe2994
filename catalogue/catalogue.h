// The catalogue files shared by the door and the editor: FOLIVOX.CFG
// (settings and documents) and MAIN.CFG (category names), with the number
// conversion, the reading rules of both programs and the editor's writing
// rules. No globals: plain functions over catalogue values. Both readers
// take every line whole, ended by LF, CR LF or a lone CR, and cut it to
// kMaxLineChars.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dosfs.h"

namespace catalogue {

constexpr int kMaxDocuments = 225;
constexpr int kMaxCategories = 20;
constexpr int kMaxPageSize = 28;
constexpr int kTableSize = kMaxDocuments + 2;  // record 0 and the help entry
constexpr int kMaxLineChars = 78;              // what one file line carries
constexpr const char* kCatalogueFile = "FOLIVOX.CFG";
constexpr const char* kCategoryFile = "MAIN.CFG";
constexpr const char* kPlaceholderWord = "FOLIVOX";
// The door's other files in its directory.
constexpr const char* kPortFile = "DSZ.CFG";
constexpr const char* kLogFile = "FOLIVOX.LOG";
constexpr const char* kHelpFile = "folivox.hlp";

// Text to 16-bit number: blanks, optional sign, decimal digits up to the
// first other character (no digits give 0); the long value is truncated to
// 16 bits.
int16_t atoi(std::string_view text);

// Plain title of a description: every `colour name` removed; an unmatched
// backquote drops the rest.
std::string ExtractName(std::string_view description);

// Title order of the editor's sorts: a-z folded to capitals, everything
// else by its unsigned code; a prefix sorts first. <0, 0 or >0.
int CompareTitles(std::string_view a, std::string_view b);

// The editor's two orders, as its exchange sorts leave them (equal titles
// may change places, as they do there): by title, or by category and then
// by title within each category 1 to 20. keys[i] is entry i + 1's plain
// title and category; returns the entries' old positions (0-based) in
// their new order.
struct SortKey {
    std::string name;
    int16_t category = 1;
};
std::vector<int> SortOrder(const std::vector<SortKey>& keys, bool by_category);

// What the door takes for an ANSI picture, sent whole instead of paged: a
// path that holds ".ANS" in any case.
bool IsAnsiPicture(std::string_view path);

// Driver words and kinds.
enum DriverKind : int16_t { kDriverNone = 1, kDriverDsz = 2, kDriverGsz = 3, kDriverFdsz = 4 };
const char* DriverWord(int16_t dsztype);

// --- The door's view of the catalogue ---

// One catalogue record as the door holds it.
struct DocumentEntry {
    std::string path;
    std::string description;  // may hold `colour names`
    std::string name;         // the description without them
    bool listed = false;      // in the current list
    bool selected = false;    // chosen for viewing
    uint16_t security = 0;
    uint8_t category = 0;
};

// The door's catalogue: record 0 holds no document, records 1 to
// SavedDocumentCount the catalogue, the next one the help entry.
struct DoorCatalogue {
    std::array<DocumentEntry, kTableSize> d{};
    int16_t DocumentCount = 1;
    int16_t SavedDocumentCount = 1;
    uint8_t CategoryCount = 1;
    bool categories = false;  // MAIN.CFG found
    std::array<std::string, kMaxCategories + 1> cat_name{};
    std::array<uint8_t, kMaxCategories + 1> catcnt{};
    int16_t pagesize = kMaxPageSize;
    int16_t dsztype = kDriverNone;
    bool permit_download = false;
    bool count_corrected = false;  // see LoadForDoor
};

enum class LoadResult { kLoaded, kCatalogueMissing };

// Loads MAIN.CFG and FOLIVOX.CFG from dir by the door's rules into records
// 1 to DocumentCount (path, description, security, category) and the
// settings. On kCatalogueMissing the category part is still filled in. A
// count line that is negative or disagrees with the complete entries (four
// lines each) in the file is not trusted: those entries are loaded instead,
// up to 225, and count_corrected is set. A half entry at the end is not
// loaded.
LoadResult LoadForDoor(const std::string& dir, DoorCatalogue& out);

// --- The editor's view ---

struct EditorEntry {
    std::string path;
    std::string description;
    std::string name;  // sort key only, never saved
    int16_t security = 0;
    int16_t category = 1;
};

struct EditorCatalogue {
    std::string reserved_text;
    int16_t reserved_number = 0;
    int16_t DocumentCount = 1;
    int16_t pagesize = kMaxPageSize;
    int16_t dsztype = kDriverNone;
    bool categories = false;
    int8_t CategoryCount = 1;
    std::array<std::string, kMaxCategories + 1> cat_name{};
    // Entries 1..DocumentCount, and one spare.
    std::array<EditorEntry, kMaxDocuments + 2> d{};
    // The file's count line was wrong and DocumentCount was taken from the
    // entries present (the same rule as the door's).
    bool count_corrected = false;
    // What the file held when it was read: its size in bytes, its complete
    // entries (beyond 225 too: a save drops those), and the lines longer
    // than a line carries, which were cut to kMaxLineChars.
    int64_t file_bytes = 0;
    int entries_in_file = 0;
    int lines_cut = 0;
    // The file as it was read, to tell at a save whether another program
    // has written it since.
    dosfs::FileStamp stamp;
};

// The state of a new, empty configuration (categories left alone).
void ZeroRecords(EditorCatalogue& c);

// Reads both files from dir by the editor's rules; returns false (defaults
// kept for the settings) when FOLIVOX.CFG cannot be opened.
bool LoadForEditor(const std::string& dir, EditorCatalogue& c);

// FOLIVOX.CFG as the editor writes it, CR LF line ends.
std::string FormatCatalogue(const EditorCatalogue& c);

// Writes the file safely (dosfs::ReplaceFile): the old file's owner, group
// and mode are kept, a link is saved through, and a failure leaves the old
// file as it was. Returns an empty string on success, otherwise what went
// wrong.
std::string SaveCatalogue(const std::string& path, const EditorCatalogue& c);

}  // namespace catalogue
