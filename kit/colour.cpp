// Colours: inline colour names ("`BRIGHT YELLOW ON RED`", "`bright cyan`",
// "`FLASHING BRIGHT RED`", "`BRIGHT BLACK RED`" ...) and the SGR codes that
// put the caller's terminal into an attribute.
#include <cctype>
#include <cstdio>
#include <string>

#include "kit/kit_state.h"

namespace kit {
namespace {

constexpr int kAnsiIndex[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour -> SGR colour

// Screens repeat the same few colour names on every line.
int CachedColour(const std::string& words) {
    auto it = S.colour_names.find(words);
    if (it != S.colour_names.end()) return it->second;
    int attr = ParseColourName(words);
    if (S.colour_names.size() < 256) S.colour_names.emplace(words, attr);
    return attr;
}

// Output with `colour names` turned into colours.
void ColourText(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        size_t tick = s.find('`', i);
        if (tick == std::string::npos) {
            Text(s.data() + i, s.size() - i);
            return;
        }
        if (tick > i) Text(s.data() + i, tick - i);
        size_t close = s.find('`', tick + 1);
        if (close == std::string::npos) {  // no partner: shown as written
            Text(s.data() + tick, s.size() - tick);
            return;
        }
        if (close == tick + 1) {
            Text("`", 1);  // `` is a backquote
        } else {
            int attr = CachedColour(s.substr(tick + 1, close - tick - 1));
            if (attr >= 0)
                SetAttr(attr);
            else
                Text(s.data() + tick, close - tick + 1);  // not a colour: shown as written
        }
        i = close + 1;
    }
}

}  // namespace

int ParseColourName(const std::string& words) {
    static const struct {
        const char* word;
        int colour;
    } kColours[] = {{"BLACK", 0},  {"BLUE", 1},    {"GREEN", 2},  {"CYAN", 3},
                    {"RED", 4},    {"MAGENTA", 5}, {"PURPLE", 5}, {"BROWN", 6},
                    {"YELLOW", 6}, {"WHITE", 7},   {"GREY", 7},   {"GRAY", 7}};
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

void SetAttr(int attr) {
    if (Ansi()) S.pending_attr = attr;
}

void ApplyAttr() {
    const int attr = S.pending_attr;
    S.pending_attr = -1;
    if (attr < 0 || attr == S.attr) return;
    const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    const bool bright = attr & 0x08, flash = attr & 0x80;
    std::string sgr = "\x1b[";
    auto add = [&sgr](int p) {
        if (sgr.size() > 2) sgr += ';';
        sgr += std::to_string(p);
    };
    const int old = S.attr;
    const bool reset = old < 0 || ((old & 0x08) && !bright) || ((old & 0x80) && !flash);
    if (reset) {
        add(0);
        if (bright) add(1);
        if (flash) add(5);
        if ((fg & 7) != 7) add(30 + kAnsiIndex[fg & 7]);
        if (bg != 0) add(40 + kAnsiIndex[bg]);
    } else {
        if (bright && !(old & 0x08)) add(1);
        if (flash && !(old & 0x80)) add(5);
        if ((fg & 7) != (old & 7)) add(30 + kAnsiIndex[fg & 7]);
        if (bg != ((old >> 4) & 7)) add(40 + kAnsiIndex[bg]);
    }
    sgr += 'm';
    SendControl(sgr);
    S.attr = attr;
}

}  // namespace kit

void od_printf(const char* format, ...) {
    kit::RequireStarted("od_printf");
    kit::Service();
    char small[512];
    va_list ap;
    va_start(ap, format);
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    std::string text;
    if (n < 0) {
        va_end(copy);
        return;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, copy);
        text.resize(static_cast<size_t>(n));
    }
    va_end(copy);
    kit::ColourText(text);
}

void od_set_attrib(int attribute) {
    kit::RequireStarted("od_set_attrib");
    kit::SetAttr(attribute & 0xFF);
}
