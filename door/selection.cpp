// The caller's document numbers: reading and checking the entry, marking the
// chosen records, and turning the marks into the selection list filenum.
#include "door/selection.h"

#include <optional>
#include <string>
#include <string_view>

#include "catalogue/catalogue.h"
#include "door/screen.h"
#include "door/state.h"
#include "kit/kit.h"

namespace door {
namespace {

constexpr int16_t kAccepted = 0;
constexpr int16_t kHasSpace = 2;
constexpr int16_t kMixedSeparators = 5;

// The next item of text between separators; runs of separators count as
// one, so empty items never come back. Nothing once the text is used up.
std::optional<std::string_view> NextItem(std::string_view& rest, char separator) {
    const size_t start = rest.find_first_not_of(separator);
    if (start == std::string_view::npos) {
        rest = {};
        return std::nullopt;
    }
    rest.remove_prefix(start);
    const size_t end = rest.find(separator);
    std::string_view item = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return item;
}

bool InCatalogue(int16_t n, int16_t lowest) { return n >= lowest && n <= S.cat.SavedDocumentCount; }

void Select(int16_t n) { S.cat.d[static_cast<size_t>(n)].selected = true; }

int16_t ChooseList(std::string_view entry) {
    std::optional<std::string_view> item = NextItem(entry, ',');
    // A first item of 0 marks record 0, which never reaches filenum.
    const int16_t first = item ? catalogue::atoi(*item) : 0;
    if (!InCatalogue(first, 0)) return kEndOfList;
    Select(first);
    for (int k = 2;; ++k) {
        item = NextItem(entry, ',');
        if (!item) return kAccepted;
        // No entry can name more documents than the catalogue holds: the
        // items beyond that are not read.
        if (k > S.cat.SavedDocumentCount) return kAccepted;
        const int16_t n = catalogue::atoi(*item);
        if (!InCatalogue(n, 1)) return kEndOfList;
        Select(n);
    }
}

int16_t ChooseRange(std::string_view entry) {
    std::optional<std::string_view> part = NextItem(entry, '-');
    int16_t a = part ? catalogue::atoi(*part) : 0;
    if (!InCatalogue(a, 0)) return kEndOfList;
    part = NextItem(entry, '-');
    if (!part) return kEndOfList;
    int16_t b = catalogue::atoi(*part);
    if (!InCatalogue(b, 1)) return kEndOfList;
    if (a > b) std::swap(a, b);
    for (int16_t n = a; n <= b; ++n) Select(n);
    return kAccepted;
}

}  // namespace

void ReadNumberEntry(char first, std::string& entry) {
    constexpr int kEntryChars = 45;  // the digit key and 44 more
    // The digit key is part of the entry, so Backspace can rub it out too;
    // rubbing past it does nothing. A NUL byte is taken for no character.
    entry.assign(1, first);
    kit::EditLine(entry, kEntryChars, 1, 255, kit::EmptyBackspace::kIgnored);
}

int16_t ChooseFile() {
    std::string entry;
    ReadNumberEntry(static_cast<char>(S.sel.response), entry);
    ClearFilenumArray();
    const bool comma = entry.find(',') != std::string::npos;
    const bool hyphen = entry.find('-') != std::string::npos;
    if (entry.find(' ') != std::string::npos) return kHasSpace;
    if (comma && hyphen) return kMixedSeparators;
    if (comma) return ChooseList(entry);
    if (hyphen) return ChooseRange(entry);
    const int16_t n = catalogue::atoi(entry);
    if (!InCatalogue(n, 1)) return kEndOfList;
    Select(n);
    return kAccepted;
}

void ClearFilenumArray() {
    for (int r = 1; r < kTableSize; ++r) {
        S.cat.d[r].listed = false;
        S.cat.d[r].selected = false;
    }
}

void FillFilenumArray() {
    const int last = S.cat.SavedDocumentCount + 1;  // the help entry
    for (int k = 0; k <= last; ++k) S.sel.filenum[k] = kEndOfList;
    int k = 1;
    for (int r = 1; r <= last; ++r)
        if (S.cat.d[r].selected) S.sel.filenum[k++] = static_cast<int16_t>(r);
}

void ShowEntryError(int16_t result) {
    switch (result) {
        case kEndOfList:
            ShowErrorBox(BoxFrame::kNarrow,
                         "`BRIGHT RED ON RED`\xB3`BRIGHT YELLOW ON RED`Invalid choice.  Be sure "
                         "file number is in list.`BRIGHT BLACK RED`\xB3",
                         "Invalid choice.  Be sure file number is in list.");
            break;
        case kHasSpace:
            ShowErrorBox(BoxFrame::kWide,
                         "`BRIGHT RED ON RED`\xB3`BRIGHT YELLOW ON RED`Do not include spaces.  "
                         "Separate choices by comma only.`BRIGHT BLACK RED`\xB3",
                         "Do not include spaces.  Separate choices by a comma only.");
            break;
        case kMixedSeparators:
            ShowErrorBox(BoxFrame::kWide,
                         "`BRIGHT RED ON RED`\xB3`BRIGHT YELLOW ON RED`Do not mix hypens and "
                         "commas in search list.           `BRIGHT BLACK RED`\xB3",
                         "Do not mix hypens and commas in search list.");
            break;
        default:
            break;
    }
}

}  // namespace door
