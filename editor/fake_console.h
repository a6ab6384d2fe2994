// A console for tests: a grid of characters and colours, scripted keys and
// recorded pauses. A script that runs out throws ScriptEnded, so a short
// script ends a test where it should look at the screen instead of hanging.
#pragma once

#include <array>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "editor/console.h"

namespace editor {

struct ScriptEnded {};

class FakeConsole final : public Console {
  public:
    explicit FakeConsole(int rows = kDosRows);

    // Plain keys: '\r' is Enter, '\b' Backspace.
    void Type(std::string_view keys);
    // A function key as its zero code and scan code.
    void Press(int scan);
    size_t KeysLeft() const { return keys_.size(); }

    // Row as text, trailing blanks removed.
    std::string Row(int row) const;
    int ColourAt(int column, int row) const;
    // The whole screen, rows joined by '\n'.
    std::string Text() const;

    std::vector<int> pauses;            // milliseconds, in order
    std::vector<std::string> shown;     // the screen each time a key was read
    std::vector<std::string> at_pause;  // the screen at each pause

    void ClearScreen() override;
    void GotoXY(int column, int row) override;
    int WhereX() const override { return x_; }
    int WhereY() const override { return y_; }
    void TextColor(int colour) override { colour_ = colour & 15; }
    void PutChar(unsigned char c) override;
    void LineFeed() override;
    void ClearEol() override;
    void WaitKey() override;
    int GetKey() override;
    void FlushInput() override {}  // scripted keys answer prompts, none are typed ahead
    void Pause(int milliseconds) override {
        pauses.push_back(milliseconds);
        at_pause.push_back(Text());
    }

  private:
    struct Cell {
        unsigned char ch = ' ';
        int colour = 7;
    };
    using Line = std::array<Cell, kColumns>;

    int rows_;
    int x_ = 1, y_ = 1;
    int colour_ = 7;
    std::vector<Line> grid_;
    std::deque<int> keys_;
    bool in_function_key_ = false;  // between a zero code and its scan code
};

}  // namespace editor
