#include "editor/fake_console.h"

#include <algorithm>

namespace editor {

FakeConsole::FakeConsole(int rows) : rows_(rows), grid_(static_cast<size_t>(rows)) {}

void FakeConsole::Type(std::string_view keys) {
    for (char ch : keys) keys_.push_back(static_cast<unsigned char>(ch));
}

void FakeConsole::Press(int scan) {
    keys_.push_back(0);
    keys_.push_back(scan);
}

std::string FakeConsole::Row(int row) const {
    std::string text;
    for (const Cell& cell : grid_[static_cast<size_t>(row - 1)]) text += static_cast<char>(cell.ch);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

int FakeConsole::ColourAt(int column, int row) const {
    return grid_[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1)].colour;
}

std::string FakeConsole::Text() const {
    std::string text;
    for (int row = 1; row <= rows_; ++row) text += Row(row) + "\n";
    return text;
}

void FakeConsole::ClearScreen() {
    std::fill(grid_.begin(), grid_.end(), Line{});
    x_ = y_ = 1;
}

void FakeConsole::GotoXY(int column, int row) {
    x_ = std::clamp(column, 1, kColumns);
    y_ = std::clamp(row, 1, rows_);
}

void FakeConsole::PutChar(unsigned char c) {
    grid_[static_cast<size_t>(y_ - 1)][static_cast<size_t>(x_ - 1)] = Cell{c, colour_};
    if (++x_ > kColumns) {
        x_ = 1;
        LineFeed();
    }
}

void FakeConsole::LineFeed() {
    if (y_ < rows_) {
        ++y_;
        return;
    }
    grid_.erase(grid_.begin());
    grid_.push_back(Line{});
}

void FakeConsole::ClearEol() {
    auto& line = grid_[static_cast<size_t>(y_ - 1)];
    std::fill(line.begin() + (x_ - 1), line.end(), Cell{' ', colour_});
}

void FakeConsole::WaitKey() {
    if (keys_.empty()) throw ScriptEnded{};
}

int FakeConsole::GetKey() {
    if (keys_.empty()) throw ScriptEnded{};
    if (!in_function_key_) shown.push_back(Text());
    int key = keys_.front();
    keys_.pop_front();
    in_function_key_ = key == 0 && !in_function_key_;
    return key;
}

}  // namespace editor
