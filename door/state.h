// The door's program-wide state: one instance, made of one struct per
// subsystem, with the names the rest of the door knows them by.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "catalogue/catalogue.h"
#include "engine/scan.h"
#include "engine/search.h"
#include "engine/utf8_text.h"
#include "platform/dosfs.h"

namespace door {

constexpr int kTableSize = catalogue::kTableSize;  // records 0..226
constexpr int16_t kEndOfList = 999;                // ends filenum; never a record
constexpr int kPageLines = 20;
// A buffer line: 79 characters (its line end included), an appended line
// end, the terminating NUL and one spare; a UTF-8 document's line of 78
// columns takes up to engine::kUtf8LineSize bytes.
constexpr int kLineSize = static_cast<int>(engine::kUtf8LineSize) + 2;
using PageLine = std::array<char, kLineSize>;

using DocumentEntry = catalogue::DocumentEntry;

// How the viewer shows the selection: the documents whole, or only what
// matches the search text.
enum class ViewMode { kView, kSearch };

// The loaded catalogue, and what Filestats last found.
struct CatalogueState : catalogue::DoorCatalogue {
    int64_t filesize = 0;  // of the document last passed to Filestats
    std::string filedate = "00\\00\\00";
};

struct SelectionState {
    std::array<int16_t, kTableSize> filenum{};
    int16_t SelectedCategory = 1;
    bool AllAvailable = false;  // every document listed, whatever its category
    bool relist = true;         // the whole list from its first page, not the saved page
    int16_t SavedPosition = 1;
    bool Single_Line = false;  // search mode shows the matching lines only
    ViewMode ViewAll = ViewMode::kSearch;
    int16_t response = 0;
    engine::SearchText search;  // the search text, upper-cased and parsed; at most 77 characters
};

struct ViewerState {
    int16_t dsplines = kPageLines;
    std::array<PageLine, kPageLines + 1> data{};  // the page buffer, NUL-terminated lines
    int32_t pagenum = 0;
    int16_t advnum = 1;
    dosfs::TextFile DiskFile;
    int16_t currentfile = 0;
    // The spinner carries over between documents and callers' screens.
    uint16_t animate_calls = 0;
    uint16_t animate_glyph = 0;
    engine::ScanCache scan;  // raw blocks of the open document for bulk scans
    // How the open document is read, chosen when it is opened.
    engine::DocumentEncoding encoding = engine::DocumentEncoding::kCp437;
};

// Where the main loop goes when a menu or the viewer returns: on (from the
// list to the viewer, from the viewer out of the door) or back to the menu
// before.
enum class NextStep { kOn, kBack };

struct SessionState {
    NextStep ans = NextStep::kOn;
    bool logging = false;  // the activity log is kept
};

struct DoorState {
    CatalogueState cat;
    SelectionState sel;
    ViewerState view;
    SessionState session;
};

extern DoorState S;

// Back to the state of a fresh start (for tests).
void ResetDoor();

}  // namespace door
