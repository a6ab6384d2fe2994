// The viewer commands that move anywhere but forward: [B]ack, [E]nd and
// [G]o to pg, with the working indicator they show while they read.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "door/pages.h"
#include "door/state.h"
#include "kit/kit.h"

namespace door {

using engine::BackScan;
using engine::BackScanResult;
using engine::kNoPageLimit;
using engine::SkipResult;

namespace {

constexpr int kBoxColumn = 22;
constexpr int kBoxWidth = 34;

void BoxEdges(int top, int bottom) {
    const std::string bar(kBoxWidth, '\xC4');
    od_set_cursor(top, kBoxColumn);
    od_printf("`WHITE BLUE`\xDA%s`BRIGHT BLACK BLUE`\xBF", bar.c_str());
    od_set_cursor(bottom, kBoxColumn);
    od_printf("`WHITE BLUE`\xC0`BRIGHT BLACK BLUE`%s\xD9", bar.c_str());
}

// Reading after a back-scan: from just after the line end it stopped on
// (or from the start), up to a page of lines; the buffer is not cleared.
void ReadAfterBackScan(const BackScanResult& scan) {
    ViewerState& v = S.view;
    if (scan.at_start) {
        v.pagenum = 1;
        v.advnum = 1;
    }
    v.DiskFile.Seek(scan.resume);
    ReadPageLines();
    DrawPage();
    if (--v.pagenum < 1) {
        v.pagenum = 1;
        v.advnum = 1;
    }
}

}  // namespace

void Working() {
    if (kit::Ansi()) {
        BoxEdges(10, 12);
        od_set_cursor(11, kBoxColumn);
        od_printf(
            "`WHITE BLUE`\xB3`FLASHING BRIGHT YELLOW BLUE`       ..... WORKING! .....       "
            "`BRIGHT BLACK BLUE`\xB3");
    } else {
        od_printf("Working...\n\r");
    }
}

void PageUp() {
    ViewerState& v = S.view;
    // The lines on the screen, the page before them, and the line end before that.
    ReadAfterBackScan(BackScan(v.DiskFile, v.DiskFile.Tell(), 2 * v.dsplines));
}

void FindEnd() {
    ViewerState& v = S.view;
    Working();
    v.DiskFile.Seek(0);
    v.pagenum = 1;
    // Count the pages that forward paging would read: whole pages in bulk,
    // the last one or two as the page loop reads them.
    const SkipResult passed = PassPages(kNoPageLimit, nullptr, false);
    v.pagenum += static_cast<int32_t>(passed.pages);
    while (!v.DiskFile.Eof()) {
        ReadPageLines();
        ++v.pagenum;
    }
    // The document ends at a Ctrl-Z: whatever follows it is no part of it.
    const int64_t end = passed.stream_end >= 0 ? passed.stream_end : v.DiskFile.Size();
    ReadAfterBackScan(BackScan(v.DiskFile, end, v.dsplines));
}

void GoToPage() {
    ViewerState& v = S.view;
    std::string text;
    if (kit::Ansi()) {
        BoxEdges(10, 12);
        od_set_cursor(11, kBoxColumn);
        od_printf(
            "`WHITE BLUE`\xB3`BRIGHT WHITE BLUE`Enter page number to find:        "
            "`BRIGHT BLACK BLUE`\xB3");
        od_set_cursor(11, 51);
        od_set_attrib(30);
        od_input_str(text, 5, 0, 255);
        Working();
        od_set_attrib(10);
    } else {
        od_printf("Enter page number to find: ");
        od_input_str(text, 5, 0, 255);
    }
    // Read whole, not in 16 bits: 40000 and 99999 are pages past the end of
    // most documents, not negative numbers or page 1.
    int32_t gotopage = static_cast<int32_t>(
        std::clamp<long>(std::strtol(text.c_str(), nullptr, 10), INT32_MIN, INT32_MAX));
    if (gotopage == 0) gotopage = v.pagenum;
    // Below the first page (a negative answer, or no page shown yet): the first.
    if (gotopage < 1) gotopage = 1;

    v.pagenum = 1;
    v.DiskFile.Seek(0);
    if (gotopage > 1)
        v.pagenum += static_cast<int32_t>(PassPages(gotopage - 1, nullptr, false).pages);
    bool ended = false;
    while (v.pagenum <= gotopage) {
        ClearArray();
        if (!ReadPageLines()) {
            ended = true;
            break;
        }
        ++v.pagenum;
    }
    if (!ended) --v.pagenum;
    v.advnum = 1;
    DrawPage();
}

}  // namespace door
