// What every screen uses: the wipe, the error box, the spinner, and typed
// text and sizes made ready to show.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace door {

void WipeScreen();
enum class BoxFrame { kNarrow, kWide };
void ShowErrorBox(BoxFrame frame, const char* box_line, const char* plain_text);
// Turns the spinner in the bottom corner (ANSI callers), a step every fifth
// call; its counters live in the viewer's state.
void Animate();
// Text the caller typed, as it may be shown or logged: every control
// character a blank, so that it can neither move the caller's cursor, clear
// an ANSI-BBS screen nor forge a log line. Searches use the text as typed.
std::string Printable(std::string_view typed);
// A file size for a column of width characters, right-aligned: the byte
// count whenever it fits (every size a document can have in the columns the
// door uses), else whole units of 1024 with K, M, G, T, P or E after them.
std::string SizeText(int64_t size, int width);

}  // namespace door
