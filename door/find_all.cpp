// Find All: every catalogue document searched for the caller's text, one
// result line per document that holds a matching line, screen by screen.
#include <string>

#include "door/door.h"
#include "door/pages.h"
#include "door/search.h"
#include "kit/kit.h"

namespace door {
namespace {

constexpr int kFirstResultRow = 2;

bool Ansi() { return od_control.user_ansi == 1; }

// Text the caller typed, as it may be shown: control characters would move
// the cursor or clear the screen, so they show as blanks.
std::string Shown(const std::string& typed) {
    std::string s = typed;
    for (char& c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    return s;
}

void Heading() {
    od_printf("`BRIGHT GREEN BLUE` Searching ALL available files for `BRIGHT WHITE BLUE`%-43.43s`BRIGHT GREEN`\n\r",
              Shown(S.sel.search).c_str());
    od_set_attrib(0x0A);
}

bool Confirmed() {
    WipeScreen();
    if (Ansi()) {
        const std::string bar(56, '\xC4');
        od_set_cursor(1, 12);
        od_printf("`WHITE RED`\xDA%s`BRIGHT BLACK RED`\xBF", bar.c_str());
        od_set_cursor(2, 12);
        od_printf("`WHITE RED`\xB3`BRIGHT YELLOW RED`You are about perform a search across every listed "
                  "file.`BRIGHT BLACK RED`\xB3");
        od_set_cursor(3, 12);
        od_printf("`WHITE RED`\xB3`BRIGHT YELLOW RED`This will take a while.  Still want to do it? [Y/N]:    "
                  "`BRIGHT BLACK RED`\xB3");
        od_set_cursor(4, 12);
        od_printf("`WHITE RED`\xC0`BRIGHT BLACK RED`%s\xD9", bar.c_str());
        od_set_cursor(3, 65);
        od_set_attrib(0x0E);
    } else {
        od_printf("You are about perform a search across every listed file.\n\r");
        od_printf("This will take a while.  Still want to do it? [Y/N]: ");
    }
    return od_get_answer("YN") == 'Y';
}

// Whether reading the open document page by page would meet a matching
// line. Pages in which no line can match pass in bulk (only the spinner
// turns); the page that may hold one is read and tested line by line, as
// the viewer does, so the answer is the page walk's.
bool DocumentMatches() {
    ViewerState& v = S.view;
    v.scan.Forget();  // blocks of the previous document
    const LineFinder finder(SplitSearch(S.sel.search));
    const LineFinder* quick = finder.usable() ? &finder : nullptr;
    for (;;) {
        if (quick) PassPages(kNoPageLimit, quick, true);
        ClearArray();
        if (Ansi()) Animate();
        GetNewData();
        for (int i = 0; i < v.dsplines; ++i) {
            v.instring = v.data[i];
            if (StringSearch(v.instring.data())) return true;
        }
        if (v.DiskFile.Eof()) return false;
    }
}

// The outcome of one document, on its result rows; returns the rows used.
int Report(int16_t n, int row, bool& found) {
    const DocumentEntry& e = S.cat.d[n];
    ViewerState& v = S.view;
    if (e.security > od_control.user_security) {
        od_set_attrib(0x0C);
        od_set_cursor(row, 1);
        od_printf("*** Security level is too low to access `BRIGHT WHITE`%.30s `BRIGHT RED`***\n\r", e.name.c_str());
        return 1;
    }
    if (!v.DiskFile.Open(e.path)) {
        od_set_attrib(0x0C);
        od_set_cursor(row, 1);
        od_printf("`BRIGHT YELLOW`*** `BRIGHT RED`Cannot access `BRIGHT WHITE`%.35s `BRIGHT YELLOW`***\n\r",
                  e.name.c_str());
        od_printf("`BRIGHT RED`Notify Sysop!\n\r");
        return 2;
    }
    const bool matches = DocumentMatches();
    v.DiskFile.Close();
    if (!matches) return 0;
    od_set_cursor(row, 1);
    od_printf("`BRIGHT GREEN`Found in `BRIGHT RED`%3.1d`RED`)`BRIGHT WHITE`%s\n\r", n, e.name.c_str());
    found = true;
    return 1;
}

void FailureBox() {
    WipeScreen();
    const std::string bar(62, '\xC4');
    const std::string text = Shown(S.sel.search);
    if (Ansi()) {
        od_set_cursor(9, 9);
        od_printf("`BRIGHT GREEN ON GREEN`\xDA%s`BRIGHT BLACK GREEN`\xBF", bar.c_str());
        od_set_cursor(10, 9);
        od_printf("`BRIGHT GREEN ON GREEN`\xB3 `BRIGHT YELLOW GREEN`The search failed to find "
                  "`BRIGHT WHITE GREEN`%-34.34s `BRIGHT BLACK GREEN`\xB3",
                  text.c_str());
        od_set_cursor(11, 9);
        od_printf("`BRIGHT GREEN ON GREEN`\xC0`BRIGHT BLACK GREEN`%s\xD9", bar.c_str());
        od_set_attrib(0x0C);
    } else {
        od_printf("\n\r\n\r");
        od_printf("        \xDA%s\xBF\n\r", bar.c_str());
        od_printf("        \xB3 The search failed to find %-34.34s \xB3\n\r", text.c_str());
        od_printf("        \xC0%s\xD9\n\r", bar.c_str());
        od_printf("\n\r\n\r");
    }
}

}  // namespace

void FindAll() {
    SelectionState& sel = S.sel;
    const int16_t count = S.cat.SavedDocumentCount;
    for (int k = 1; k < kTableSize; ++k) sel.filenum[k] = kEndOfList;
    for (int k = 1; k <= count && k < kTableSize - 1; ++k) sel.filenum[k] = static_cast<int16_t>(k);

    if (!Confirmed()) return;
    od_printf("\n\r");
    od_set_cursor(7, 1);
    if (S.session.logging == 1) LogData(7, 0);
    if (GetSearchString() != 0) return;

    const int full = S.view.dsplines + 2;  // the first row past a screen of results
    WipeScreen();
    int row = kFirstResultRow;
    Heading();
    bool found = false;
    for (int k = 1; k < kTableSize && sel.filenum[k] != kEndOfList; ++k) {
        row += Report(sel.filenum[k], row, found);
        od_kernel();  // a hang-up between documents ends the call here
        if (row >= full) {
            od_set_cursor(full + 1, 1);
            od_clr_line();
            od_printf("`bright cyan`[`BRIGHT RED`M`bright cyan`]enu, [`BRIGHT RED`Enter`BRIGHT CYAN`] to "
                      "continue... : ");
            od_set_cursor(full + 1, 45);
            const int key = od_get_key(true);
            if (key == 'm' || key == 'M') return;
            WipeScreen();
            row = kFirstResultRow;
            Heading();
        }
    }

    if (!found) FailureBox();
    od_clear_keybuffer();
    od_set_cursor(full, 1);
    od_clr_line();
    od_set_cursor(full + 1, 1);
    od_clr_line();
    od_set_cursor(full + 1, 1);
    od_printf("`bright cyan`Operation `FLASHING BRIGHT RED`complete`bright cyan`!  [`BRIGHT RED`Q`bright cyan`]uit "
              "to BBS, [`BRIGHT RED`M`bright cyan`]enu : ");
    od_set_cursor(full + 1, 45);
    if (od_get_answer("MQ") == 'Q') od_exit(0, false);
}

}  // namespace door
