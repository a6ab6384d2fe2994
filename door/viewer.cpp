// The viewer: walks the selection list and shows each document page by
// page, whole (view mode) or where it matches the search text (search
// mode, full pages or single matching lines), with a command prompt under
// every page, and asks at the end whether to go back to the menu.
#include "door/viewer.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "door/ansi.h"
#include "door/download.h"
#include "door/loader.h"
#include "door/log.h"
#include "door/pages.h"
#include "door/screen.h"
#include "door/search_entry.h"
#include "door/state.h"
#include "engine/search.h"
#include "kit/kit.h"

namespace door {

using engine::kNoPageLimit;
using engine::LineFinder;

namespace {

constexpr int kRefusalPauseMs = 1500;

const char kPromptWithDownload[] =
    "[`bright red`M`bright cyan`]enu, [`bright red`D`bright cyan`]nld, [`bright red`E`bright "
    "cyan`]nd, [`bright red`F`bright cyan`]wrd, [`bright red`B`bright cyan`]ack, [`bright "
    "red`A`bright cyan`]dv line, [`bright red`G`bright cyan`]o to pg, [`bright red`Enter`bright "
    "cyan`] for More\n\r";
const char kPromptWithoutDownload[] =
    "[`bright red`M`bright cyan`]enu, [`bright red`E`bright cyan`]nd, [`bright red`F`bright "
    "cyan`]wrd, [`bright red`B`bright cyan`]ack, [`bright red`A`bright cyan`]dv line, [`bright "
    "red`G`bright cyan`]o to pg, [`bright red`Enter`bright cyan`] for More...\n\r";

using kit::Ansi;
bool SearchMode() { return S.sel.ViewAll == ViewMode::kSearch; }
bool SingleLine() { return SearchMode() && S.sel.Single_Line; }

// A caller without cursor placement needs a fresh line instead.
void PlainNewLine() {
    if (!Ansi()) od_printf("\n\r");
}

const std::string& NameOf(int16_t n) {
    static const std::string kNone;
    return n >= 0 && n < kTableSize ? S.cat.d[n].name : kNone;
}

enum class Outcome { kNext, kMenu };

// The paging commands at the prompt: each draws its own page.
struct PagingKey {
    int key;
    void (*run)();
};
constexpr std::array<PagingKey, 5> kPagingKeys{{
    {'G', GoToPage},
    {'A', AdvanceLine},
    {'E', FindEnd},
    {'F', PageDown},
    {'B', PageUp},
}};

// What the caller chose at the prompt under a page.
enum class Answer { kMore, kPaged, kDownloaded, kMenu };

// One document being taken up.
struct Document {
    int16_t n = 0;
    int position = 0;        // in filenum
    bool shown = false;      // something of it has been shown
    bool loggable = true;    // an ANSI document refused to a plain caller is not "viewed"
    bool first_page = true;  // its header, written when it was opened, stands on row 1
};

// Single-line display: the rows written since the screen was last wiped
// (rows 1 to 21 hold what is shown), and whether the caller has had the
// prompt under them.
class LineRows {
  public:
    int next_row() const { return rows_ + 1; }
    bool fits(int rows) const { return rows_ + rows <= kPageLines + 1; }
    bool full() const { return rows_ >= kPageLines + 1; }
    bool prompted() const { return prompted_; }
    void Wrote(int rows) {
        rows_ += rows;
        prompted_ = false;
    }
    void Prompted() { prompted_ = true; }
    void Wipe() {
        rows_ = 0;
        prompted_ = false;
        WipeScreen();
        od_set_cursor(1, 1);
    }

  private:
    int rows_ = 0;
    bool prompted_ = false;
};

class Viewer {
  public:
    void Run();

  private:
    Outcome TakeUp(Document& doc);
    Outcome RefuseSecurity(Document& doc);
    Outcome CannotAccess(Document& doc);
    void AnsiDocument(Document& doc);
    Outcome TextDocument(Document& doc);
    Outcome PageView(Document& doc, const LineFinder* quick);
    Outcome LineView(Document& doc, const LineFinder* quick);
    void EndDocument(const Document& doc);
    void EndList();

    void RedBox(const char* notice, const char* message);
    void ReadPage(const LineFinder* quick);
    bool PageMatches() const;
    void DrawFound(Document& doc);
    Outcome ShowMatchingLine(Document& doc, int line);
    Outcome MakeRoom(int rows, const Document* doc);
    int Prompt();
    Answer Ask(const Document& doc);
    Outcome Menu(const Document* doc);

    LineRows lines_;
    bool anything_shown_ = false;
    int position_ = 1;
};

void Viewer::Run() {
    const auto& filenum = S.sel.filenum;
    while (position_ < kTableSize && filenum[position_] != kEndOfList) {
        Document doc;
        doc.n = filenum[position_];
        doc.position = position_;
        if (TakeUp(doc) == Outcome::kMenu) return;
        EndDocument(doc);
    }
    EndList();
}

Outcome Viewer::TakeUp(Document& doc) {
    const bool known = doc.n >= 0 && doc.n < kTableSize;
    if (known && S.cat.d[doc.n].security > od_control.user_security) return RefuseSecurity(doc);
    ViewerState& v = S.view;
    if (!known || !v.DiskFile.Open(S.cat.d[doc.n].path)) return CannotAccess(doc);
    v.DiskFile.Seek(0);
    ChooseDocumentEncoding();
    if (catalogue::IsAnsiPicture(S.cat.d[doc.n].path)) {
        AnsiDocument(doc);
        return Outcome::kNext;
    }
    return TextDocument(doc);
}

void Viewer::RedBox(const char* notice, const char* message) {
    const std::string bar(62, '\xC4');
    od_set_attrib(12);
    od_set_cursor(9, 9);
    od_printf("`BRIGHT RED ON RED`\xDA%s`BRIGHT BLACK RED`\xBF", bar.c_str());
    od_set_cursor(10, 9);
    od_printf("`BRIGHT RED ON RED`\xB3`FLASHING BRIGHT WHITE ON RED`%s`BRIGHT BLACK RED`\xB3",
              notice);
    od_set_cursor(11, 9);
    od_printf("`BRIGHT RED ON RED`\xB3`BRIGHT YELLOW ON RED`%s`BRIGHT BLACK RED`\xB3", message);
    od_set_cursor(12, 9);
    od_printf("`BRIGHT RED ON RED`\xC0`BRIGHT BLACK RED`%s\xD9", bar.c_str());
    od_set_attrib(12);
}

Outcome Viewer::RefuseSecurity(Document& doc) {
    const char* name = NameOf(doc.n).c_str();
    od_set_attrib(12);
    if (SingleLine()) {
        if (MakeRoom(1, nullptr) == Outcome::kMenu) return Outcome::kMenu;
        od_set_attrib(12);
        od_set_cursor(lines_.next_row(), 1);
        od_printf("*** Security level is too low to access `BRIGHT WHITE`%.30s `BRIGHT RED`***\n\r",
                  name);
        lines_.Wrote(1);
    } else {
        WipeScreen();
        if (Ansi()) {
            char message[80];
            std::snprintf(message, sizeof message, " Security level is too low to access %-25.25s",
                          name);
            RedBox("                    ***** PLEASE NOTE *****                   ", message);
        } else {
            od_set_attrib(12);
            od_printf("*** Security level is too low to access %.30s ***\n\r", name);
        }
    }
    od_sleep(kRefusalPauseMs);
    return Outcome::kNext;
}

Outcome Viewer::CannotAccess(Document& doc) {
    const char* name = NameOf(doc.n).c_str();
    od_set_attrib(12);
    if (S.session.logging) LogData(LogEvent::kNotFound, doc.n);
    if (SingleLine()) {
        if (MakeRoom(2, nullptr) == Outcome::kMenu) return Outcome::kMenu;
        od_set_attrib(12);
        od_set_cursor(lines_.next_row(), 1);
        od_printf(
            "`BRIGHT YELLOW`*** `BRIGHT RED`Cannot access `BRIGHT WHITE`%.35s `BRIGHT "
            "YELLOW`***\n\r",
            name);
        od_printf("`BRIGHT RED`Notify Sysop!\n\r");
        lines_.Wrote(2);
    } else {
        WipeScreen();
        if (Ansi()) {
            char message[80];
            std::snprintf(message, sizeof message, " Cannot access %-47.47s", name);
            RedBox("                   ***** NOTIFY SYSOP *****                   ", message);
        } else {
            od_set_attrib(12);
            od_printf("*** Cannot access `BRIGHT WHITE`%.35s `BRIGHT RED`***\n\r", name);
            od_printf("Notify Sysop!\n\r");
        }
    }
    od_sleep(kRefusalPauseMs);
    return Outcome::kNext;
}

void Viewer::AnsiDocument(Document& doc) {
    S.view.DiskFile.Close();
    S.view.pagenum = 0;
    doc.shown = true;
    anything_shown_ = true;
    if (Ansi()) {
        ShowAnsi(static_cast<int16_t>(doc.position));
    } else {
        od_printf("\n\rYou must have ANSI graphics to view %s.\n\r", NameOf(doc.n).c_str());
        od_printf("Hit any key...");
        od_get_key(true);
        doc.loggable = false;
    }
}

// The next page into the buffer. Pages without a possible match pass in
// bulk first: only the spinner moves.
void Viewer::ReadPage(const LineFinder* quick) {
    ViewerState& v = S.view;
    if (quick) v.pagenum += static_cast<int32_t>(PassPages(kNoPageLimit, quick, true).pages);
    ClearArray();
    ++v.pagenum;
    if (Ansi()) {
        if (SearchMode())
            Animate();
        else
            ShowPage();
    }
    GetNewData();
}

bool Viewer::PageMatches() const {
    const ViewerState& v = S.view;
    for (int i = 0; i < v.dsplines; ++i)
        if (BufferLineMatches(v.data[i])) return true;
    return false;
}

// Full-page modes: the page in the buffer, matching lines in bright white.
void Viewer::DrawFound(Document& doc) {
    ViewerState& v = S.view;
    doc.shown = true;
    anything_shown_ = true;
    od_set_attrib(10);
    if (doc.first_page) {
        od_set_cursor(2, 1);
    } else {
        od_set_cursor(1, 1);
        PageHeader();
        od_set_attrib(10);
    }
    doc.first_page = false;
    for (int i = 0; i < v.dsplines; ++i) {
        const bool hit = SearchMode() && BufferLineMatches(v.data[i]);
        od_clr_line();
        od_set_attrib(hit ? 15 : 10);
        ShowLineText(v.data[i]);
        od_printf("\r");
        if (hit) od_set_attrib(10);
    }
}

// Single-line display: rows 1 to 21 hold what is shown; before rows that
// would not fit, the caller gets the prompt under the full screen (unless
// already had) and the screen is wiped.
Outcome Viewer::MakeRoom(int rows, const Document* doc) {
    if (lines_.fits(rows)) return Outcome::kNext;
    if (!lines_.prompted()) {
        const int key = std::toupper(Prompt());
        PlainNewLine();
        if (key == 'M') return Menu(doc);
    }
    lines_.Wipe();
    return Outcome::kNext;
}

// Buffer line number line on the next row.
Outcome Viewer::ShowMatchingLine(Document& doc, int line) {
    if (MakeRoom(1, &doc) == Outcome::kMenu) return Outcome::kMenu;
    doc.shown = true;
    anything_shown_ = true;
    od_set_attrib(10);
    od_set_cursor(lines_.next_row(), 1);
    WriteBufferLine(S.view.data[line]);
    lines_.Wrote(1);
    return Outcome::kNext;
}

int Viewer::Prompt() {
    od_clear_keybuffer();
    od_set_attrib(11);
    od_set_cursor(S.view.dsplines + 2, 1);
    od_printf("%s", S.cat.permit_download ? kPromptWithDownload : kPromptWithoutDownload);
    ShowPage();
    if (SingleLine()) lines_.Prompted();
    return od_get_key(true);
}

// The prompt, and a paging command or a download run at once; [M]enu is
// left to the view, and [Enter] or any other key is More.
Answer Viewer::Ask(const Document& doc) {
    const int key = std::toupper(Prompt());
    for (const PagingKey& paging : kPagingKeys) {
        if (key != paging.key) continue;
        PlainNewLine();
        paging.run();
        return Answer::kPaged;
    }
    if (key == 'M') return Answer::kMenu;
    if (key == 'D' && S.cat.permit_download) {
        od_clear_keybuffer();
        Download(doc.n);
        // The menu's prompt or its last words end without a line end.
        PlainNewLine();
        return Answer::kDownloaded;
    }
    PlainNewLine();
    return Answer::kMore;
}

Outcome Viewer::Menu(const Document* doc) {
    S.view.DiskFile.Close();
    od_clear_keybuffer();
    S.session.ans = NextStep::kBack;
    if (doc && S.session.logging && doc->shown) LogData(LogEvent::kViewed, doc->n);
    return Outcome::kMenu;
}

Outcome Viewer::TextDocument(Document& doc) {
    ViewerState& v = S.view;
    v.currentfile = doc.n;
    v.pagenum = 0;
    v.advnum = 1;
    // Until its first page is read, the buffer holds nothing of another document.
    ClearArray();
    v.scan.Forget();
    const LineFinder finder(S.sel.search.terms());
    const LineFinder* quick = SearchMode() && finder.usable() ? &finder : nullptr;
    return SingleLine() ? LineView(doc, quick) : PageView(doc, quick);
}

// View mode, and search mode with full pages: every page (in search mode
// every page holding a match) drawn whole, with the prompt under it.
Outcome Viewer::PageView(Document& doc, const LineFinder* quick) {
    ViewerState& v = S.view;
    WipeScreen();
    if (!SearchMode()) Filestats(doc.n);
    PageHeader();
    od_set_attrib(10);
    doc.first_page = true;
    bool read = true;  // false: the page in the buffer is shown again, after a download
    for (;;) {
        if (read) ReadPage(quick);
        read = true;
        if (SearchMode() && !PageMatches()) {
            if (v.DiskFile.Eof()) return Outcome::kNext;
            continue;
        }
        DrawFound(doc);
        Answer answer;
        while ((answer = Ask(doc)) == Answer::kPaged) {
        }
        if (answer == Answer::kMenu) return Menu(&doc);
        if (answer == Answer::kDownloaded) {
            read = false;
            continue;
        }
        if (v.DiskFile.Eof()) return Outcome::kNext;
    }
}

// Search mode with single lines: the document's header, then each matching
// line on the next row, with the prompt whenever the rows are full.
Outcome Viewer::LineView(Document& doc, const LineFinder* quick) {
    ViewerState& v = S.view;
    const std::string& name = NameOf(doc.n);
    const std::string shown = Printable(S.sel.search.text());
    // A long name and search text wrap onto more rows.
    const int visible = 25 + static_cast<int>(name.size() + shown.size());
    const int rows = (visible + 79) / 80;
    if (MakeRoom(rows, &doc) == Outcome::kMenu) return Outcome::kMenu;
    od_set_cursor(lines_.next_row(), 1);
    od_printf(
        "`bright red`*** Searching `bright white`%s `bright red`for `bright white`\"%s\" "
        "`bright red`***\n\r",
        name.c_str(), shown.c_str());
    lines_.Wrote(rows);
    doc.first_page = true;

    // With the rows full already, the prompt comes before any page is read.
    bool unread = lines_.full();
    if (!unread) ReadPage(quick);
    int scan = 0;  // the buffer line tested next
    for (;;) {
        if (!unread) {
            bool full = false;
            for (; scan < v.dsplines && !full; ++scan) {
                if (!BufferLineMatches(v.data[scan])) continue;
                if (ShowMatchingLine(doc, scan) == Outcome::kMenu) return Outcome::kMenu;
                full = lines_.full();
            }
            if (!full) {
                if (v.DiskFile.Eof()) return Outcome::kNext;
                ReadPage(quick);
                scan = 0;
                continue;
            }
        }
        Answer answer;
        while ((answer = Ask(doc)) == Answer::kPaged) {
            // The buffer is now this document's: it is scanned from the top.
            if (unread) scan = 0;
            unread = false;
        }
        if (answer == Answer::kMenu) return Menu(&doc);
        if (answer == Answer::kMore) {
            lines_.Wipe();
            if (unread) ReadPage(quick);
        }
        // A download, or a first page just read: the buffer from the top.
        if (answer == Answer::kDownloaded || unread) scan = 0;
        unread = false;
    }
}

void Viewer::EndDocument(const Document& doc) {
    S.view.DiskFile.Close();
    if (S.session.logging && doc.shown && doc.loggable) LogData(LogEvent::kViewed, doc.n);
    ++position_;
    if (position_ >= kTableSize || S.sel.filenum[position_] == kEndOfList) return;
    if (!SearchMode() || (!SingleLine() && doc.shown)) {
        PlainNewLine();
        od_set_cursor(S.view.dsplines + 2, 1);
        od_clr_line();
        od_set_cursor(S.view.dsplines + 3, 1);
        od_printf("`YELLOW`File complete. Hit any key for next file...");
        ShowPage();
        od_get_key(true);
    }
}

void Viewer::EndList() {
    if (!anything_shown_ && SearchMode()) SearchFailedBox();
    S.view.DiskFile.Close();
    od_clear_keybuffer();
    od_set_cursor(S.view.dsplines + 2, 1);
    od_clr_line();
    od_set_cursor(S.view.dsplines + 3, 1);
    od_printf(
        "`bright cyan`Operation `FLASHING BRIGHT RED`complete`bright cyan`!  [`BRIGHT RED`Q"
        "`bright cyan`]uit to BBS, [`BRIGHT RED`M`bright cyan`]enu : ");
    if (Ansi()) ShowPage();
    od_set_cursor(S.view.dsplines + 3, 45);
    S.session.ans = od_get_answer("MQ") == 'M' ? NextStep::kBack : NextStep::kOn;
}

}  // namespace

void GetData() {
    Viewer viewer;
    viewer.Run();
}

}  // namespace door
