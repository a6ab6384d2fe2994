// The search text entry and the Boolean line matcher.
#include "door/search.h"

#include <cstring>
#include <string>

#include "door/door.h"
#include "kit/kit.h"

namespace door {

SearchTerms SplitSearch(std::string_view search) {
    search = search.substr(0, std::min(search.size(), search.find('\0')));
    SearchTerms t;
    char separator;
    if (search.find('&') != std::string_view::npos) {
        t.mode = SearchTerms::Mode::kAll;
        separator = '&';
    } else if (search.find('|') != std::string_view::npos) {
        t.mode = SearchTerms::Mode::kAny;
        separator = '|';
    } else {
        t.terms[0] = search;
        t.count = 1;
        return t;
    }
    size_t at = 0;
    while (t.count < kMaxTerms) {
        at = search.find_first_not_of(separator, at);
        if (at == std::string_view::npos) break;
        size_t end = search.find(separator, at);
        if (end == std::string_view::npos) end = search.size();
        t.terms[t.count++] = search.substr(at, end - at);
        at = end;
    }
    return t;
}

bool TermsMatch(const SearchTerms& t, std::string_view line) {
    auto occurs = [line](std::string_view term) { return line.find(term) != std::string_view::npos; };
    switch (t.mode) {
        case SearchTerms::Mode::kPlain:
            return occurs(t.terms[0]);
        case SearchTerms::Mode::kAll:
            if (t.count == 0) return false;
            for (int i = 0; i < t.count; ++i)
                if (!occurs(t.terms[i])) return false;
            return true;
        case SearchTerms::Mode::kAny:
            for (int i = 0; i < t.count; ++i)
                if (occurs(t.terms[i])) return true;
            return false;
    }
    return false;
}

int16_t StringSearch(char* line) {
    for (char* p = line; *p; ++p) *p = FoldLetter(*p);
    return TermsMatch(SplitSearch(S.sel.search), std::string_view(line)) ? 1 : 0;
}

int16_t GetSearchString() {
    SelectionState& sel = S.sel;
    od_set_cursor(od_cursor_row() - 1, 1);
    od_clr_line();
    if (sel.search_all == 2) {
        od_printf("`BRIGHT YELLOW`Input text to find below `CYAN`(Hit `BRIGHT CYAN`[`BRIGHT RED`"
                  "Enter`BRIGHT CYAN`] `CYAN`to view whole document)`BRIGHT YELLOW`... \n\r");
    } else {
        od_printf("`BRIGHT YELLOW`Input text to find below... \n\r");
    }
    od_clr_line();
    od_printf("`BRIGHT YELLOW`\xAF`BRIGHT GREEN`");
    od_input_str(sel.temp, kSearchChars, 0, 255);

    sel.search = sel.temp;
    for (char& c : sel.search) c = FoldLetter(c);
    if (sel.search.find('&') != std::string::npos && sel.search.find('|') != std::string::npos) {
        ShowErrorBox(BoxFrame::kWide,
                     "`BRIGHT RED ON RED`\xB3`BRIGHT YELLOW ON RED`       You cannot mix Boolean "
                     "operators & and |.`BRIGHT BLACK RED`       \xB3",
                     "You cannot mix Boolean operators & and |.");
        return 1;
    }
    if (S.session.logging == 1 && !sel.search.empty()) LogData(LogEvent::kSearched, 0);
    return 0;
}

void SearchFailedBox() {
    WipeScreen();
    const std::string bar(62, '\xC4');
    const std::string text = Printable(S.sel.search);
    if (od_control.user_ansi == 1) {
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

}  // namespace door
