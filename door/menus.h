// Texts shared by the category menu, the document list and the document
// number entry.
#pragma once

#include <string>

namespace door {

// n horizontal line characters.
inline std::string HorizontalLine(int n) { return std::string(static_cast<size_t>(n), '\xC4'); }

// The three-line blue box at the top of a menu screen; title is the
// 37-column field between the triple bars, blanks included.
inline std::string MenuHeader(const std::string& title) {
    return "`BRIGHT BLUE BLUE`\xDA" + HorizontalLine(77) +
           "`BRIGHT BLACK BLUE`\xBF\n\r"
           "`BRIGHT BLUE BLUE`\xB3`BRIGHT GREEN BLUE`" +
           HorizontalLine(13) + "---==\xF0\xF0`BRIGHT YELLOW BLUE`" + title +
           "`BRIGHT GREEN BLUE`\xF0\xF0==--" + HorizontalLine(14) +
           "`BRIGHT BLACK BLUE`\xB3\n\r"
           "`BRIGHT BLUE BLUE`\xC0`BRIGHT BLACK BLUE`" +
           HorizontalLine(77) + "\xD9\n\r";
}

// The rule between a list and its menu lines.
inline const std::string kMenuSeparator =
    "`BRIGHT BLUE ON BLUE`" + HorizontalLine(29) +
    "---==\xF0\xF0 `BRIGHT YELLOW ON BLUE`Menu `BRIGHT BLUE ON BLUE`\xF0\xF0==--" +
    HorizontalLine(31);

}  // namespace door
