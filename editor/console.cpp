/*
 * Builds DOS-style text output and line input on the console's primitives. Printf formats its text
 * and hands it to Print, which splits it into cursor moves and single characters; ReadLine loops
 * over GetKey and echoes through PutChar. EndProgram throws instead of exiting, so the stack
 * unwinds to whoever catches ProgramExit.
 */
#include "editor/console.h"

#include <cstdarg>
#include <cstdio>

namespace editor {

void EndProgram(int code) { throw ProgramExit{code}; }

void Console::Print(std::string_view text) {
    for (char ch : text) {
        if (ch == '\n') {
            LineFeed();
        } else if (ch == '\r') {
            GotoXY(1, WhereY());
        } else {
            PutChar(static_cast<unsigned char>(ch));
        }
    }
}

void Console::Printf(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) {
        Print(std::string_view(small, static_cast<size_t>(n)));
        return;
    }
    // vsnprintf also writes a terminator: a text of 300 characters needs 301 bytes, and resize
    // then drops the extra one.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    // The first vsnprintf used up args, so the list is started again for the second pass.
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    big.resize(static_cast<size_t>(n));
    Print(big);
}

void Console::NewLine() {
    GotoXY(1, WhereY());
    LineFeed();
}

std::string Console::ReadLine(size_t max_chars) {
    std::string line;
    for (;;) {
        int key = GetKey();
        if (key == 0) {
            GetKey();  // the scan code of a function or arrow key
            continue;
        }
        if (key == kKeyEnter) {
            NewLine();
            return line;
        }
        if (key == kKeyBackspace) {
            if (line.empty()) continue;
            line.pop_back();
            // Step back over the echoed character, also across a row wrap.
            int x = WhereX(), y = WhereY();
            if (x > 1) {
                --x;
            } else if (y > 1) {
                x = kColumns;
                --y;
            }
            GotoXY(x, y);
            PutChar(' ');
            GotoXY(x, y);
            continue;
        }
        // Enter and Backspace are handled above, so they still work when the line is full.
        if (key < 0x20 || line.size() >= max_chars) continue;
        line += static_cast<char>(key);
        PutChar(static_cast<unsigned char>(key));
    }
}

void Console::WaitAnyKey() {
    if (GetKey() == 0) GetKey();
}

}  // namespace editor
