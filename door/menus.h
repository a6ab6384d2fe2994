// Texts and helpers shared by the category menu, the document list and the
// document number entry.
#pragma once

#include <cstdint>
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

// Reads a typed number into entry, which starts with the digit key first
// (the menu key just pressed, echoed here) and takes up to 44 more
// characters of any code; Backspace (0x08 or 0x7F) rubs out the last one,
// the digit key included, on screen and in the entry.
void ReadNumberEntry(char first, std::string& entry);

// The error box for a rejected document number entry (ChooseFile's
// result 2, 5 or 999); any other result shows nothing.
void ShowEntryError(int16_t result);

}  // namespace door
