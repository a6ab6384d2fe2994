// The local text console as a DOS program sees it: a grid of 80 columns in
// 16 text colours, a cursor counted from column 1 and row 1, keys read
// without echo with function keys as a zero code followed by a scan code.
// Screens talk only to this interface; the real terminal (ncurses) and the
// test fake implement its primitives, and the DOS-style helpers above them
// (formatted output, line input) are shared so tests exercise them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace editor {

// Ends the program from anywhere; caught once in main, so destructors (the
// terminal's among them) run on the way out.
struct ProgramExit {
    int code;
};
[[noreturn]] void EndProgram(int code);

constexpr int kColumns = 80;
constexpr int kMinRows = 24;  // what the screens need
constexpr int kDosRows = 25;  // the most rows the editor uses

// Key codes as a DOS keyboard read delivers them.
constexpr int kKeyBackspace = 0x08;
constexpr int kKeyEnter = 0x0D;
constexpr int kKeyEscape = 0x1B;
constexpr int kScanF1 = 0x3B;
constexpr int kScanF2 = 0x3C;

class Console {
  public:
    virtual ~Console() = default;

    // --- primitives ---
    virtual void ClearScreen() = 0;  // blank, cursor to (1, 1)
    // Out-of-range positions are clamped to the screen.
    virtual void GotoXY(int column, int row) = 0;
    virtual int WhereX() const = 0;
    virtual int WhereY() const = 0;
    virtual void TextColor(int colour) = 0;  // 0-15, the background is never changed
    // One code page 437 character at the cursor in the current colour; the
    // cursor advances, wrapping after column 80 and scrolling at the bottom.
    virtual void PutChar(unsigned char c) = 0;
    // One row down in the same column, scrolling at the bottom.
    virtual void LineFeed() = 0;
    virtual void ClearEol() = 0;
    // Blocks until a key can be read, without taking it.
    virtual void WaitKey() = 0;
    // The next key code, no echo: 1-255 for plain keys (code page 437), or 0
    // followed on the next call by a scan code.
    virtual int GetKey() = 0;
    // Drops keys typed ahead; a key that WaitKey already reported stays, as
    // it would in the keyboard buffer.
    virtual void FlushInput() = 0;
    virtual void Pause(int milliseconds) = 0;

    // --- DOS-style helpers ---

    // Formatted output at the cursor: "\n" moves one row down without going
    // back to column 1, "\r" goes back to column 1.
    void Print(std::string_view text);
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A line break: column 1 of the next row.
    void NewLine();
    // A typed line with echo, ended by Enter (not part of the result):
    // Backspace removes the last character, input beyond max_chars and
    // function or arrow keys are ignored. The cursor ends on the next row.
    std::string ReadLine(size_t max_chars);
    // "Hit any key": waits for and takes one whole key.
    void WaitAnyKey();
};

// The sysop's terminal through ncurses (terminal.cpp, the only file that
// includes it): TERM decides key forms, colours and screen handling.
// Returns nothing, with the reason in *error, when the terminal cannot be
// used or is smaller than 80x24. SIGHUP, SIGTERM and SIGINT end the program
// (ProgramExit, 128 + signal) at the next key wait or pause; the terminal is
// restored when the console is destroyed.
std::unique_ptr<Console> OpenTerminal(std::string* error);

}  // namespace editor
