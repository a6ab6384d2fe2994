// The page buffer: reading pages and lines into it, drawing it, and the
// forward commands [F]wrd and [A]dv line.
#include "door/pages.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "door/long_read.h"
#include "door/screen.h"
#include "door/state.h"
#include "engine/utf8_scan.h"
#include "kit/kit.h"

namespace door {

using engine::kPieceChars;
using engine::LineFinder;
using engine::SkipResult;

using engine::SkipPages;

namespace {

// Keeps one screenful of a document in S.view.data and moves it forward by a page or by a line.
// The position of S.view.DiskFile is the state the reads share: a read goes on where the last one
// stopped, and its text passes through ReadBufferLine into the buffer and through DrawPage to the
// caller. A failed read leaves the rest of the buffer as it was, so PageDown runs ClearArray
// first. The viewer's encoding picks the reader, the matcher and the output form.
bool Utf8Document() { return S.view.encoding == engine::DocumentEncoding::kUtf8; }

}  // namespace

engine::DocumentEncoding DocumentEncodingOf(dosfs::TextFile& file) {
    using engine::DocumentEncoding;
    switch (od_control.config.documents) {
        case kit::Documents::kCp437:
            return DocumentEncoding::kCp437;
        case kit::Documents::kUtf8:
            return DocumentEncoding::kUtf8;
        case kit::Documents::kAuto:
            break;
    }
    return engine::SniffEncoding(file);
}

void ChooseDocumentEncoding() { S.view.encoding = DocumentEncodingOf(S.view.DiskFile); }

bool BufferLineMatches(const PageLine& line, engine::DocumentEncoding encoding) {
    if (encoding != engine::DocumentEncoding::kUtf8)
        return engine::StringSearch(S.sel.search, line.data());
    return engine::Utf8LineMatches(S.sel.search, line.data());
}

bool BufferLineMatches(const PageLine& line) { return BufferLineMatches(line, S.view.encoding); }

void ShowLineText(const PageLine& line) {
    // Tested before the encoding, so it holds for both kinds of document; text before and after
    // the form feed is dropped too.
    if (std::strchr(line.data(), '\f')) return od_disp_str("\n\r");
    if (!Utf8Document()) return od_disp_str(line.data());
    std::string cp437, utf8;
    engine::AppendCp437Form(line.data(), cp437);
    if (od_control.config.charset == kit::Charset::kUtf8) engine::AppendUtf8Form(line.data(), utf8);
    od_disp_text(cp437, utf8);
}

bool ReadBufferLine(PageLine& out, bool* ended_line) {
    return ReadBufferLine(S.view.DiskFile, S.view.encoding, out, ended_line);
}

bool ReadBufferLine(dosfs::TextFile& file, engine::DocumentEncoding encoding, PageLine& out,
                    bool* ended_line) {
    static_assert(kLineSize >= engine::kUtf8LineSize + 1);
    char piece[engine::kUtf8LineSize];
    const size_t n = encoding == engine::DocumentEncoding::kUtf8
                         ? engine::ReadUtf8Line(file, piece)
                         : file.ReadLine(piece, kPieceChars);
    if (n == 0) return false;
    // Taken from the raw piece, before a line end is added below: the first 79 characters of a
    // 100-character CP437 line give false, although out then ends in a line end.
    if (ended_line) *ended_line = piece[n - 1] == '\n';
    std::memcpy(out.data(), piece, n);
    out[n] = '\0';
    // As a C string: a NUL read from the document ends the line there.
    const size_t len = std::strlen(out.data());
    // For ab, NUL, cd, LF, n is 6 but len is 2; no LF lies in those two bytes, so out becomes ab
    // and LF, and cd is dropped.
    if (!std::memchr(out.data(), '\n', len)) {
        out[len] = '\n';
        out[len + 1] = '\0';
    }
    return true;
}

bool ReadPageLines() {
    ViewerState& v = S.view;
    // A short last page gives false too: with 20 lines to a page, page 3 of a 45-line document
    // stores five lines and fails on the sixth. GoToPage stops on that result.
    for (int i = 0; i < v.dsplines; ++i)
        if (!ReadBufferLine(v.data[i])) return false;
    return true;
}

void ClearArray() {
    ViewerState& v = S.view;
    for (int i = 0; i < v.dsplines; ++i) std::memcpy(v.data[i].data(), "\n\r", 3);
}

void GetNewData() { ReadPageLines(); }

namespace {

// Every buffer line one up; the last keeps its text.
void MoveDataUp() {
    ViewerState& v = S.view;
    for (int i = 0; i + 1 < v.dsplines; ++i) v.data[i] = v.data[i + 1];
}

}  // namespace

void WriteBufferLine(const PageLine& line) {
    od_clr_line();
    ShowLineText(line);
    // A line that was read ends in a bare LF, so this return brings the cursor back to column 1.
    od_printf("\r");
}

void PageHeader() {
    const ViewerState& v = S.view;
    const std::string& name = S.cat.d[v.currentfile].name;
    if (S.sel.ViewAll == ViewMode::kView) {
        // An empty document shows no size; a long one takes the blanks before it.
        const std::string size =
            S.cat.filesize == 0 ? std::string(11, ' ') : SizeText(S.cat.filesize, 11);
        od_printf(
            "`BRIGHT GREEN BLUE` Viewing `BRIGHT WHITE BLUE`%-45.45s  `BRIGHT YELLOW BLUE`"
            "%s  %8.8s \n\r",
            name.c_str(), size.c_str(), S.cat.filedate.c_str());
    } else {
        od_printf(
            "`BRIGHT GREEN BLUE` Searching `BRIGHT WHITE BLUE`%-35.35s `BRIGHT WHITE BLUE`for "
            "`BRIGHT GREEN BLUE`%-28.28s\n\r",
            name.c_str(), Printable(S.sel.search.text()).c_str());
    }
}

void DrawPage() {
    ViewerState& v = S.view;
    od_set_cursor(1, 1);
    PageHeader();
    od_set_attrib(10);
    for (int i = 0; i < v.dsplines; ++i) WriteBufferLine(v.data[i]);
}

void ShowPage() {
    if (!kit::Ansi()) {
        od_printf("`BRIGHT CYAN`[`BRIGHT YELLOW`Page %-4.0d`BRIGHT CYAN`]", S.view.pagenum);
        return;
    }
    // Past page 9999 the indicator grows to the left and still ends in
    // column 79, so the cursor stays on the screen; the blanks before it
    // take away what a wider one left there.
    constexpr int kWidest = 10;  // digits of the largest page number
    // Page 12345 has 5 digits, so 5 blanks from column 63 put the brackets in columns 68 and 79.
    // Page 7 counts as 4 wide, since the format pads it, and gets 6 blanks.
    const int digits =
        std::max(4, static_cast<int>(std::to_string(std::max(S.view.pagenum, 0)).size()));
    od_set_cursor(S.view.dsplines + 3, 69 - (kWidest - 4));
    od_printf("`BRIGHT CYAN`%*s[`BRIGHT YELLOW`Page %-4.0d`BRIGHT CYAN`]", kWidest - digits, "",
              S.view.pagenum);
}

void PageDown() {
    ClearArray();
    GetNewData();
    DrawPage();
    ++S.view.pagenum;
}

void AdvanceLine() {
    ViewerState& v = S.view;
    // Read into a local line first, so that at the end of the document neither the buffer nor the
    // counters move.
    PageLine line;
    if (!ReadBufferLine(line)) return;
    MoveDataUp();
    v.data[v.dsplines - 1] = line;
    DrawPage();
    // advnum runs from 1 to dsplines. With 20 lines to a page, the first advance raises pagenum,
    // the 20th brings advnum back to 1 and the 21st raises pagenum again.
    if (v.advnum == 1) ++v.pagenum;
    if (++v.advnum > v.dsplines) v.advnum = 1;
}

void AnimatePages(int64_t pages) {
    if (pages <= 0) return;
    // Animate draws when its counter is a multiple of 5, then counts 1 to 5.
    ViewerState& v = S.view;
    const int64_t to_first = v.animate_calls % 5 == 0 ? 1 : 6 - v.animate_calls;
    if (pages < to_first) {
        v.animate_calls = static_cast<uint16_t>(v.animate_calls + pages);
        return;
    }
    // With animate_calls 2 and 12 pages, to_first is 4: calls 4 and 9 would draw, so draws is 2
    // and after_last is 3. The glyph skips one, Animate draws the next, and the counter ends at 1
    // + 3 = 4.
    const int64_t draws = 1 + (pages - to_first) / 5;
    const int64_t after_last = pages - (to_first + 5 * (draws - 1));
    v.animate_glyph = static_cast<uint16_t>((v.animate_glyph + draws - 1) % 4);
    v.animate_calls = 0;
    Animate();  // the last drawing call draws
    v.animate_calls = static_cast<uint16_t>(v.animate_calls + after_last);
}

SkipResult PassPages(int64_t max_pages, const LineFinder* finder, bool spin) {
    ViewerState& v = S.view;
    LongRead read(spin);
    auto progress = [&read](int64_t pages) { read.Block(pages); };
    // The UTF-8 skip searches with the search text itself; finder then merely tells whether to
    // search.
    SkipResult r = Utf8Document() ? engine::SkipUtf8Pages(
                                        v.DiskFile, v.scan, v.DiskFile.Tell(), v.dsplines,
                                        max_pages, finder ? &S.sel.search : nullptr, progress)
                                  : SkipPages(v.DiskFile, v.scan, v.DiskFile.Tell(), v.dsplines,
                                              max_pages, finder, progress);
    if (r.pages > 0) v.DiskFile.Seek(r.position);
    return r;
}

}  // namespace door
