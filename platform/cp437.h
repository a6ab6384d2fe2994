// Code page 437, the character set of the catalogue files and of the
// door's screens, against Unicode for terminals that show and send it.
#pragma once

#include <optional>
#include <string>

namespace cp437 {

// The glyph of a byte; the control bytes are shown as the PC drew them.
char32_t Cp437ToUnicode(unsigned char byte);
// The byte for a typed character, if code page 437 has it.
std::optional<unsigned char> UnicodeToCp437(char32_t ch);
// Appends the UTF-8 form of one byte, for callers on modern terminals. Bytes
// that act as terminal controls (BEL, BS, HT, LF, FF, CR, ESC, NUL, Ctrl-Z)
// stay as they are; the other low bytes become the glyphs BBS terminals draw
// for them.
void AppendCp437AsUtf8(unsigned char byte, std::string& out);

}  // namespace cp437
