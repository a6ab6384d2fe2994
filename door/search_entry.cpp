// The search text entry, which parses the text once into the value the
// viewer and Find All match lines against, and the search-failed box.
#include "door/search_entry.h"

#include <string>

#include "door/log.h"
#include "door/screen.h"
#include "door/state.h"
#include "engine/search.h"
#include "kit/kit.h"

namespace door {

int16_t GetSearchString(bool search_all) {
    SelectionState& sel = S.sel;
    od_set_cursor(od_cursor_row() - 1, 1);
    od_clr_line();
    if (!search_all) {
        od_printf(
            "`BRIGHT YELLOW`Input text to find below `CYAN`(Hit `BRIGHT CYAN`[`BRIGHT RED`"
            "Enter`BRIGHT CYAN`] `CYAN`to view whole document)`BRIGHT YELLOW`... \n\r");
    } else {
        od_printf("`BRIGHT YELLOW`Input text to find below... \n\r");
    }
    od_clr_line();
    od_printf("`BRIGHT YELLOW`\xAF`BRIGHT GREEN`");
    std::string temp;  // the line as typed
    od_input_str(temp, engine::kSearchChars, 0, 255);

    sel.search = engine::SearchText(temp);
    if (sel.search.mixed()) {
        ShowErrorBox(BoxFrame::kWide,
                     "`BRIGHT RED ON RED`\xB3`BRIGHT YELLOW ON RED`       You cannot mix Boolean "
                     "operators & and |.`BRIGHT BLACK RED`       \xB3",
                     "You cannot mix Boolean operators & and |.");
        return 1;
    }
    if (S.session.logging && !sel.search.empty()) LogData(LogEvent::kSearched, 0);
    return 0;
}

void SearchFailedBox() {
    WipeScreen();
    const std::string bar(62, '\xC4');
    const std::string text = Printable(S.sel.search.text());
    if (kit::Ansi()) {
        od_set_cursor(9, 9);
        od_printf("`BRIGHT GREEN ON GREEN`\xDA%s`BRIGHT BLACK GREEN`\xBF", bar.c_str());
        od_set_cursor(10, 9);
        od_printf(
            "`BRIGHT GREEN ON GREEN`\xB3 `BRIGHT YELLOW GREEN`The search failed to find "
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

}  // namespace door
