// What every door screen shares: the screen wipe, the error box, the
// spinner that turns while the door waits, typed text made safe to show and
// a document's size set in its column.
#include "door/screen.h"

#include <cstdint>
#include <string>

#include "door/state.h"
#include "kit/kit.h"

namespace door {

std::string Printable(std::string_view typed) {
    std::string out(typed);
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    return out;
}

std::string SizeText(int64_t size, int width) {
    std::string digits = std::to_string(size);
    for (const char* unit = "KMGTPE"; static_cast<int>(digits.size()) > width && *unit; ++unit) {
        size /= 1024;
        digits = std::to_string(size) + *unit;
    }
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<size_t>(width) - digits.size(), ' ');
    return digits;
}

void WipeScreen() {
    if (kit::Ansi()) {
        for (int r = 0; r <= 23; ++r) {
            od_set_cursor(r, 1);
            od_clr_line();
        }
        od_set_cursor(1, 1);
    } else {
        od_printf("\n\r");
    }
    od_clr_scr();
}

void ShowErrorBox(BoxFrame frame, const char* box_line, const char* plain_text) {
    if (kit::Ansi()) {
        const bool narrow = frame == BoxFrame::kNarrow;
        const int column = narrow ? 16 : 12;
        const std::string bar(narrow ? 48 : 55, '\xC4');
        od_set_attrib(12);
        od_set_cursor(10, column);
        od_printf("`BRIGHT RED ON RED`\xDA%s`BRIGHT BLACK RED`\xBF", bar.c_str());
        od_set_cursor(11, column);
        od_printf("%s", box_line);
        od_set_cursor(12, column);
        od_printf("`BRIGHT RED ON RED`\xC0`BRIGHT BLACK RED`%s\xD9", bar.c_str());
        od_set_attrib(12);
    } else {
        od_set_attrib(12);
        od_printf("%s", plain_text);
    }
    od_sleep(2000);
}

void Animate() {
    static const char kGlyphs[] = "\xDD\xDF\xDE\xDC";
    ViewerState& v = S.view;
    if (v.animate_calls % 5 != 0) {
        ++v.animate_calls;
        return;
    }
    od_set_cursor(v.dsplines + 3, 75);
    od_printf("`BRIGHT MAGENTA`%c", kGlyphs[v.animate_glyph]);
    v.animate_glyph = static_cast<uint16_t>((v.animate_glyph + 1) % 4);
    od_set_attrib(10);
    v.animate_calls = 1;
}

}  // namespace door
