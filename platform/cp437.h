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
// For a host that converts code page 437 but passes the low bytes on as
// control characters: a glyph byte (0x01-0x1F but those above that stay
// controls, and 0x7F) becomes the character above 0x7F that looks most like
// it, or the ASCII one; every other byte is itself.
unsigned char NearestDrawable(unsigned char byte);

// The UTF-8 rules that documents and typed keys share.
// The bytes of the sequence that lead starts, or 0 for a byte that starts none.
int Utf8Length(unsigned char lead);
// Whether b may follow lead as its second byte in a well-formed sequence
// (which rules out overlong forms, surrogates and code points past U+10FFFF).
bool Utf8SecondByte(unsigned char lead, unsigned char b);
// Appends the UTF-8 form of a code point.
void AppendUtf8(char32_t cp, std::string& out);

}  // namespace cp437
