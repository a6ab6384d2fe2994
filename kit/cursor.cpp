// Cursor tracking and cursor control: where the caller's cursor stands,
// followed through everything the kit writes.
#include <algorithm>
#include <string>
#include <string_view>

#include "kit/kit_state.h"

namespace kit {

// Moves S.row and S.col as the caller's terminal would, and sends nothing itself. The parser lives
// in S, so an escape sequence split over two calls is still followed. The column runs from 1 to
// kColumns + 1, where the extra value means the last cell is filled and the wrap is still to come.
void Track(const char* data, size_t len) {
    EscapeParser& p = S.tracker;
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        const EscapeParser::Step step = p.Feed(c);
        if (step == EscapeParser::kControlSeq) {
            // A parameter that reads 0 counts as 1, so ESC[H goes to the top left corner and ESC[C
            // moves one column.
            const int p1 = p.Param(0) ? p.Param(0) : 1;
            const int p2 = p.Param(1) ? p.Param(1) : 1;
            switch (p.Final()) {
                case 'H':
                case 'f':
                    S.row = p1;
                    S.col = p2;
                    break;
                case 'A':
                    S.row -= p1;
                    break;
                case 'B':
                    S.row += p1;
                    break;
                case 'C':
                    S.col += p1;
                    break;
                case 'D':
                    S.col -= p1;
                    break;
                case 'J':
                    if (p.Param(0) == 2) S.row = S.col = 1;
                    break;
                default:
                    break;
            }
            S.row = std::clamp(S.row, 1, kRows);
            S.col = std::clamp(S.col, 1, kColumns + 1);
            continue;
        }
        if (step != EscapeParser::kText) continue;
        switch (c) {
            case '\r':
                S.col = 1;
                break;
            case '\n':
                // On the bottom row the screen scrolls instead, so the row stays.
                if (S.row < kRows) ++S.row;
                break;
            case '\b':
                if (S.col > 1) --S.col;
                break;
            case '\f':
                S.row = S.col = 1;
                break;
            case '\t':
                // Tab stops are at columns 1, 9, 17 and so on: from column 8, (7 / 8 + 1) * 8 + 1
                // gives 9.
                S.col = std::min(kColumns, ((S.col - 1) / 8 + 1) * 8 + 1);
                break;
            case 0x07:
            case 0x00:
                break;
            default:
                // The wrap waits for the next character: one printed at kColumns + 1 lands in
                // column 1 of the next row and leaves the cursor at 2.
                if (S.col > kColumns) {
                    S.col = 1;
                    if (S.row < kRows) ++S.row;
                }
                ++S.col;
        }
    }
}

void Text(const char* data, size_t len) {
    if (len == 0) return;
    // Comes before the text is sent, so that the text appears in the current attribute.
    ApplyAttr();
    Track(data, len);
    Send(data, len);
}

}  // namespace kit

using kit::S;

void od_disp_str(const char* text) {
    kit::RequireStarted("od_disp_str");
    kit::Service();
    std::string_view s(text);
    kit::Text(s.data(), s.size());
}

void od_disp_text(std::string_view cp437, std::string_view utf8) {
    kit::RequireStarted("od_disp_text");
    kit::Service();
    if (od_control.config.charset != kit::Charset::kUtf8)
        return kit::Text(cp437.data(), cp437.size());
    // The CP437 form drives the tracker, one byte to a cell; the UTF-8 form may use several bytes
    // for one glyph and would push the column too far. Both must therefore spell the same text.
    if (cp437.empty()) return;
    kit::ApplyAttr();
    kit::Track(cp437.data(), cp437.size());
    kit::SendUtf8(utf8.data(), utf8.size());
}

void od_set_cursor(int row, int column) {
    kit::RequireStarted("od_set_cursor");
    if (!kit::Ansi()) return;
    row = std::clamp(row, 1, kit::kRows);
    column = std::clamp(column, 1, kit::kColumns);
    // A pending wrap at kColumns + 1 never equals the clamped column, so that move is still sent.
    if (row == S.row && column == S.col) return;
    std::string seq = "\x1b[";
    // Parameters equal to 1 are left out where possible: (1, 1) gives ESC[H, (5, 1) gives ESC[5H
    // and (1, 10) gives ESC[1;10H.
    if (row != 1 || column != 1) seq += std::to_string(row);
    if (column != 1) seq += ";" + std::to_string(column);
    seq += 'H';
    kit::SendControl(seq);
    S.row = row;
    S.col = column;
}

void od_clr_line() {
    kit::RequireStarted("od_clr_line");
    if (!kit::Ansi()) return;
    kit::ApplyAttr();  // the cleared cells take the background
    // Clears from the cursor to the end of the line without moving it, so the tracked position
    // stands.
    kit::SendControl("\x1b[K");
}

void od_clr_scr() {
    kit::RequireStarted("od_clr_scr");
    kit::Service();
    if (kit::Ansi()) {
        kit::ApplyAttr();
        // Terminals differ on whether ESC[2J also homes the cursor, so ESC[H is added unless it is
        // there already.
        kit::SendControl(S.row == 1 && S.col == 1 ? "\x1b[2J" : "\x1b[2J\x1b[H");
    } else {
        kit::SendControl("\f");
    }
    S.row = S.col = 1;
}

int od_cursor_row() { return S.row; }
// Can return kColumns + 1 just after the last column has been filled.
int od_cursor_column() { return S.col; }
