// Inline colour names: "`BRIGHT YELLOW ON RED`", "`bright cyan`",
// "`FLASHING BRIGHT RED`", "`BRIGHT BLACK RED`" ...
#include <cctype>
#include <string>

#include "kit/kit.h"

namespace kit {

int ParseColourName(const std::string& words) {
    static const struct {
        const char* word;
        int colour;
    } kColours[] = {{"BLACK", 0}, {"BLUE", 1},    {"GREEN", 2},  {"CYAN", 3},
                    {"RED", 4},   {"MAGENTA", 5}, {"PURPLE", 5}, {"BROWN", 6},
                    {"YELLOW", 6}, {"WHITE", 7},  {"GREY", 7},   {"GRAY", 7}};
    int fg = -1, bg = -1;
    bool bright = false, flashing = false, any = false;
    // Split by hand: a string stream per colour name costs more than the
    // rest of a list page's output.
    std::string w;
    for (size_t i = 0; i < words.size();) {
        while (i < words.size() && std::isspace(static_cast<unsigned char>(words[i]))) ++i;
        w.clear();
        while (i < words.size() && !std::isspace(static_cast<unsigned char>(words[i])))
            w += static_cast<char>(std::toupper(static_cast<unsigned char>(words[i++])));
        if (w.empty()) break;
        if (w == "BRIGHT" || w == "BOLD" || w == "HIGH") {
            bright = any = true;
        } else if (w == "FLASHING" || w == "FLASH" || w == "BLINKING" || w == "BLINK") {
            flashing = any = true;
        } else if (w == "ON") {
            continue;
        } else {
            for (const auto& c : kColours) {
                if (w == c.word) {
                    (fg < 0 ? fg : bg) = c.colour;
                    any = true;
                    break;
                }
            }
        }
    }
    if (!any) return -1;
    int attr = (fg < 0 ? 7 : fg) | ((bg < 0 ? 0 : bg) << 4);
    if (bright) attr |= 0x08;
    if (flashing) attr |= 0x80;
    return attr;
}

}  // namespace kit
