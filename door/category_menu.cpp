// The "Document Category List": every category with its number (and, for
// ANSI callers, its document count), and the choice of one category, of all
// documents, of the door statistics or of leaving.
#include "door/category_menu.h"

#include <string>

#include "catalogue/catalogue.h"
#include "door/menus.h"
#include "door/screen.h"
#include "door/selection.h"
#include "door/state.h"
#include "door/stats.h"
#include "kit/kit.h"

namespace door {
namespace {

const std::string kCategoryHeader =
    MenuHeader(std::string(7, ' ') + "Document Category List" + std::string(8, ' '));
const std::string kLeader = "`CYAN`" + std::string(36, '.');

void CountCategories() {
    CatalogueState& cat = S.cat;
    cat.catcnt.fill(0);
    for (int i = 1; i <= cat.SavedDocumentCount; ++i) {
        const uint8_t c = cat.d[i].category;
        if (c < cat.catcnt.size()) ++cat.catcnt[c];
    }
}

void DrawPlainCategories() {
    for (int i = 1; i <= S.cat.CategoryCount; ++i) {
        if (i > 1) od_printf("\n\r");
        od_printf("%2.0d) %s ", i, S.cat.cat_name[i].c_str());
    }
}

// Two halves: odd positions on the left, even ones on the right, each name
// on a dotted leader that runs up to its count.
void DrawAnsiCategories() {
    od_set_cursor(4, 1);
    od_printf("`cyan`%33sFiles%35sFiles\n\r", "", "");
    od_set_attrib(14);
    int currentline = 5;  // the row of the next category
    for (int i = 1; i <= S.cat.CategoryCount; ++i) {
        const bool left = i % 2 == 1;
        const int name_column = left ? 1 : 40;
        const int count_column = left ? 36 : 76;
        od_set_cursor(currentline, name_column);
        od_printf("%s", kLeader.c_str());
        od_set_cursor(currentline, name_column);
        od_printf("`bright red`%2.0d`red`) `BRIGHT YELLOW`%s", i, S.cat.cat_name[i].c_str());
        od_set_cursor(currentline, count_column);
        od_printf("`CYAN`%3.1d", S.cat.catcnt[i]);
        if (!left) ++currentline;
    }
}

}  // namespace

void DisplayCategories() {
    SelectionState& sel = S.sel;
    sel.AllAvailable = false;
    for (;;) {
        CountCategories();
        WipeScreen();
        od_set_attrib(10);
        od_printf("%s", kCategoryHeader.c_str());
        od_set_attrib(10);
        if (kit::Ansi())
            DrawAnsiCategories();
        else
            DrawPlainCategories();
        od_printf("\n\r");
        od_set_attrib(10);
        od_printf("%s", kMenuSeparator.c_str());
        od_set_attrib(11);
        od_printf(
            "\n\r[`bright red`Q`bright cyan`]uit to BBS%17s"
            "[`bright red`A`bright cyan`]ll documents%17s"
            "`bright cyan`[`bright red`D`bright cyan`]oor Statistics",
            "", "");
        od_printf("\n\r`BRIGHT YELLOW`Enter category number or menu option: ");

        sel.response = static_cast<unsigned char>(od_get_answer("AQD0123456789"));
        switch (sel.response) {
            case 'Q':
                od_exit(0);
            case 'A':
                sel.AllAvailable = true;
                WipeScreen();
                return;
            case 'D':
                Doorstats();
                continue;
            default:
                break;
        }
        if (ChooseCategory() == kEndOfList) {
            ShowErrorBox(BoxFrame::kNarrow,
                         "`BRIGHT RED ON RED`\xB3`BRIGHT YELLOW ON RED`Invalid choice.  Be sure "
                         "category is in list.   `BRIGHT BLACK RED`\xB3",
                         "Invalid choice.  Be sure category number is in list.");
            continue;
        }
        WipeScreen();
        return;
    }
}

int16_t ChooseCategory() {
    std::string entry;
    ReadNumberEntry(static_cast<char>(S.sel.response), entry);
    ClearFilenumArray();
    const int16_t n = catalogue::atoi(entry);
    if (n > S.cat.CategoryCount || n < 0 || n > catalogue::kMaxCategories) return kEndOfList;
    S.sel.SelectedCategory = n;
    return 0;
}

}  // namespace door
