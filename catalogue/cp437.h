// Code page 437, the character set of the catalogue files and of the
// door's screens, against Unicode for terminals that show and send it.
#pragma once

#include <optional>

namespace cp437 {

// The glyph of a byte; the control bytes are shown as the PC drew them.
char32_t Cp437ToUnicode(unsigned char byte);
// The byte for a typed character, if code page 437 has it.
std::optional<unsigned char> UnicodeToCp437(char32_t ch);

}  // namespace cp437
