// The page buffer: reading pages and lines into it, drawing it, and the
// forward commands [F]wrd and [A]dv line.
#include "door/pages.h"

#include <cstring>
#include <string>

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

bool Utf8Document() { return S.view.encoding == engine::DocumentEncoding::kUtf8; }

}  // namespace

void ChooseDocumentEncoding() {
    using engine::DocumentEncoding;
    switch (od_control.config.documents) {
        case kit::Documents::kCp437:
            S.view.encoding = DocumentEncoding::kCp437;
            break;
        case kit::Documents::kUtf8:
            S.view.encoding = DocumentEncoding::kUtf8;
            break;
        case kit::Documents::kAuto:
            S.view.encoding = engine::SniffEncoding(S.view.DiskFile);
            break;
    }
}

bool BufferLineMatches(const PageLine& line) {
    if (!Utf8Document()) return engine::StringSearch(S.sel.search, line.data());
    return engine::Utf8LineMatches(S.sel.search, line.data());
}

void ShowLineText(const PageLine& line) {
    if (std::strchr(line.data(), '\f')) return od_disp_str("\n\r");
    if (!Utf8Document()) return od_disp_str(line.data());
    std::string cp437, utf8;
    engine::AppendCp437Form(line.data(), cp437);
    if (od_control.config.charset == kit::Charset::kUtf8) engine::AppendUtf8Form(line.data(), utf8);
    od_disp_text(cp437, utf8);
}

bool ReadBufferLine(PageLine& out, bool* ended_line) {
    static_assert(kLineSize >= engine::kUtf8LineSize + 1);
    char piece[engine::kUtf8LineSize];
    const size_t n = Utf8Document() ? engine::ReadUtf8Line(S.view.DiskFile, piece)
                                    : S.view.DiskFile.ReadLine(piece, kPieceChars);
    if (n == 0) return false;
    if (ended_line) *ended_line = piece[n - 1] == '\n';
    std::memcpy(out.data(), piece, n);
    out[n] = '\0';
    // As a C string: a NUL read from the document ends the line there.
    const size_t len = std::strlen(out.data());
    if (!std::memchr(out.data(), '\n', len)) {
        out[len] = '\n';
        out[len + 1] = '\0';
    }
    return true;
}

bool ReadPageLines() {
    ViewerState& v = S.view;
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
    od_printf("\r");
}

void PageHeader() {
    const ViewerState& v = S.view;
    const std::string& name = S.cat.d[v.currentfile].name;
    if (S.sel.ViewAll == 1) {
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
    od_set_cursor(S.view.dsplines + 3, 69);
    od_printf("`BRIGHT CYAN`[`BRIGHT YELLOW`Page %-4.0d`BRIGHT CYAN`]", S.view.pagenum);
}

void PageDown() {
    ClearArray();
    GetNewData();
    DrawPage();
    ++S.view.pagenum;
}

void AdvanceLine() {
    ViewerState& v = S.view;
    PageLine line;
    if (!ReadBufferLine(line)) return;
    MoveDataUp();
    v.data[v.dsplines - 1] = line;
    DrawPage();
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
    const int64_t draws = 1 + (pages - to_first) / 5;
    const int64_t after_last = pages - (to_first + 5 * (draws - 1));
    v.animate_glyph = static_cast<uint16_t>((v.animate_glyph + draws - 1) % 4);
    v.animate_calls = 0;
    Animate();  // the last drawing call draws
    v.animate_calls = static_cast<uint16_t>(v.animate_calls + after_last);
}

SkipResult PassPages(int64_t max_pages, const LineFinder* finder, bool spin) {
    ViewerState& v = S.view;
    const bool ansi = od_control.user_ansi == 1;
    // Called for every block read: the spinner turns, and every few blocks
    // the call is serviced (and the spinner sent), not once per page.
    int blocks = 0;
    auto progress = [spin, ansi, &blocks](int64_t pages) {
        if (spin && ansi) AnimatePages(pages);
        if (++blocks % 8 == 0) od_kernel();
    };
    SkipResult r = Utf8Document() ? engine::SkipUtf8Pages(
                                        v.DiskFile, v.scan, v.DiskFile.Tell(), v.dsplines,
                                        max_pages, finder ? &S.sel.search : nullptr, progress)
                                  : SkipPages(v.DiskFile, v.scan, v.DiskFile.Tell(), v.dsplines,
                                              max_pages, finder, progress);
    if (r.pages > 0) v.DiskFile.Seek(r.position);
    return r;
}

}  // namespace door
