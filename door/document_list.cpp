// "List of Available Files": the documents of the current category (or all
// of them) page by page, and the menu from which the caller chooses what to
// view, asks for help, re-lists, toggles single-line mode, runs Find All,
// goes back to the categories or leaves.
#include "door/document_list.h"

#include <string>

#include "door/find_all.h"
#include "door/loader.h"
#include "door/menus.h"
#include "door/screen.h"
#include "door/search_entry.h"
#include "door/selection.h"
#include "door/state.h"
#include "kit/kit.h"

namespace door {
namespace {

constexpr int kPlainPage = 13;    // documents per page for plain callers
constexpr int kFirstListRow = 4;  // under the header
constexpr int kRightColumn = 40;
constexpr int kStatsColumn = 45;  // size and date when one column suffices

const std::string kListHeader =
    MenuHeader(std::string(8, ' ') + "List of Available Files" + std::string(6, ' '));

void SendHeader() {
    od_set_attrib(10);
    od_printf("%s", kListHeader.c_str());
    od_set_attrib(10);
}

// The wait between two pages of a full listing; the next page starts on a
// fresh screen under the header.
void PageStop(const char* lead) {
    od_printf("%s`bright cyan`Hit any key for more...", lead);
    od_get_key(true);
    WipeScreen();
    SendHeader();
}

// The diamond tells the caller in advance whether the viewer will open the
// document (green) or refuse it (red).
void SendEntry(int r) {
    const DocumentEntry& e = S.cat.d[r];
    const bool refused = e.security > od_control.user_security;
    od_printf("`bright red`%3.1d`red`)%s\x04`BRIGHT YELLOW`%s", r,
              refused ? "`BRIGHT RED`" : "`BRIGHT GREEN`", e.description.c_str());
}

void DrawPlainList() {
    SelectionState& sel = S.sel;
    CatalogueState& cat = S.cat;
    int start = 1;
    if (cat.DocumentCount > kPlainPage && !sel.relist)
        start = sel.SavedPosition;
    else
        sel.SavedPosition = 1;
    int shown = 0, page = 0;
    for (int r = start; r <= cat.SavedDocumentCount + 1; ++r) {
        const DocumentEntry& e = cat.d[r];
        if (e.listed) {
            ++shown;
            ++page;
            if (page == 1 && sel.relist) sel.SavedPosition = static_cast<int16_t>(r);
            od_printf("`bright red`%3.1d) %s\n\r", r, e.description.c_str());
        }
        if (page == kPlainPage && shown != cat.DocumentCount && sel.relist) {
            PageStop("\n\r");
            page = 0;
        }
    }
}

// Two columns of pagesize / 2 rows; a list that fits into one column shows
// each document's size and date instead. Returns the row for the menu.
int DrawAnsiList() {
    SelectionState& sel = S.sel;
    CatalogueState& cat = S.cat;
    od_set_attrib(14);
    int currentline = kFirstListRow;  // the row of the next entry
    int menu_row = kFirstListRow + 1;
    if (cat.pagesize % 2 != 0) ++cat.pagesize;  // for the rest of the call
    const int half = cat.pagesize / 2;
    int start = 1;
    if (cat.DocumentCount >= cat.pagesize && !sel.relist)
        start = sel.SavedPosition;
    else
        sel.SavedPosition = 1;
    int shown = 0, p = 0;
    for (int r = start; r <= cat.SavedDocumentCount + 1; ++r) {
        if (cat.d[r].listed) {
            ++shown;
            ++p;
            if (p == 1 && sel.relist) sel.SavedPosition = static_cast<int16_t>(r);
            if (p == half + 1) currentline = kFirstListRow;
            if (p <= half) {
                od_set_cursor(currentline, 1);
                SendEntry(r);
                if (cat.DocumentCount <= half) {
                    od_set_cursor(currentline, kStatsColumn);
                    Filestats(r);
                    // A long size takes the blanks before its column.
                    od_printf("`BRIGHT GREEN`%s%8s%8.8s", SizeText(cat.filesize, 18).c_str(), "",
                              cat.filedate.c_str());
                }
                ++currentline;
                menu_row = currentline;
            } else {
                od_set_cursor(currentline, kRightColumn);
                SendEntry(r);
                ++currentline;
            }
        }
        if (p == cat.pagesize && shown != cat.DocumentCount && sel.relist) {
            PageStop("\n\r\n\r");
            currentline = kFirstListRow;
            p = 0;
        }
    }
    od_printf("\n\r");
    return menu_row;
}

void DrawMenu(int menu_row) {
    if (kit::Ansi()) od_set_cursor(menu_row, 1);
    od_set_attrib(10);
    od_printf("%s", kMenuSeparator.c_str());
    od_set_attrib(11);
    od_printf(
        "\n\r[`bright red`R`bright cyan`]e-list Files%24s"
        "[`bright red`T`bright cyan`]oggle single line (Currently %s`BRIGHT CYAN`)",
        "", S.sel.Single_Line ? "`FLASHING BRIGHT RED`ON" : "`BRIGHT RED`OFF");
    od_printf("\n\r[`bright red`Q`bright cyan`]uit to BBS%26s[`bright red`H`bright cyan`]elp", "");
    if (S.cat.categories)
        od_printf(
            "\n\r[`bright red`C`bright cyan`]ategory List%24s"
            "[`bright red`F`bright cyan`]ind all files containing",
            "");
    else
        od_printf("\n\r[`bright red`F`bright cyan`]ind all files containing");
    od_printf("\n\r`BRIGHT YELLOW`Enter file #(s) or menu option: ");
}

// The screens that say single-line display is now on or off: the
// sysop's files s_on and s_off.
void ShowSingleLineScreen(const char* file) {
    WipeScreen();
    od_send_file(file);
    od_printf("\n\r");
    od_printf("Hit any key...");
    od_get_key(true);
}

void ShowSingleLineOn() { ShowSingleLineScreen("s_on"); }

void ShowSingleLineOff() { ShowSingleLineScreen("s_off"); }

// The selection goes to the viewer: whole documents without a search
// text, search mode with one.
void HandOver() {
    S.sel.ViewAll = S.sel.search.empty() ? ViewMode::kView : ViewMode::kSearch;
    FillFilenumArray();
    WipeScreen();
}

}  // namespace

void GetText() {
    SelectionState& sel = S.sel;
    for (;;) {
        NewDocumentCount();
        WipeScreen();
        SendHeader();
        int menu_row = 0;
        if (kit::Ansi())
            menu_row = DrawAnsiList();
        else
            DrawPlainList();
        sel.relist = false;
        DrawMenu(menu_row);

        const char* keys = S.cat.categories ? "CFHQTR0123456789" : "HFQTR0123456789";
        sel.response = static_cast<unsigned char>(od_get_answer(keys));
        switch (sel.response) {
            case 'C':
                S.session.ans = NextStep::kBack;
                sel.relist = true;
                WipeScreen();
                return;
            case 'F':
                FindAll();
                break;
            case 'Q':
                od_exit(0);
            case 'R':
                sel.relist = true;
                break;
            case 'T':
                if (!sel.Single_Line) {
                    sel.Single_Line = true;
                    ShowSingleLineOn();
                } else {
                    sel.Single_Line = false;
                    ShowSingleLineOff();
                }
                break;
            case 'H':
                sel.search = {};
                ClearFilenumArray();
                S.cat.d[S.cat.SavedDocumentCount + 1].selected = true;
                HandOver();
                return;
            default:  // a digit: the start of document numbers
                if (const int16_t function_result = ChooseFile(); function_result != 0) {
                    ShowEntryError(function_result);
                    break;
                }
                if (GetSearchString(/*search_all=*/false) != 0) break;
                HandOver();
                return;
        }
    }
}

void NewDocumentCount() {
    CatalogueState& cat = S.cat;
    cat.DocumentCount = 0;
    for (int i = 1; i <= cat.SavedDocumentCount; ++i) {
        DocumentEntry& e = cat.d[i];
        e.selected = false;
        if (e.category == S.sel.SelectedCategory || S.sel.AllAvailable || !cat.categories) {
            ++cat.DocumentCount;
            e.listed = true;
        }
    }
}

}  // namespace door
