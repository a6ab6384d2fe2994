// Code page 437 to UTF-8, for callers on modern terminals.
#pragma once

#include <cstdint>
#include <string>

namespace kit {

// Appends the UTF-8 form of one CP437 byte. Bytes that act as terminal
// controls (BEL, BS, HT, LF, FF, CR, ESC, NUL, Ctrl-Z) stay as they are;
// the other low bytes become the glyphs BBS terminals draw for them.
void AppendCp437AsUtf8(uint8_t byte, std::string& out);

}  // namespace kit
