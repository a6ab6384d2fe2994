/*
 * Copies printable ASCII and terminal controls unchanged and sends the remaining bytes through a
 * Unicode lookup and a small UTF-8 encoder.
 */
#include "kit/cp437.h"

#include "catalogue/cp437.h"

namespace kit {
namespace {

bool StaysControl(uint8_t b) {
    return b == 0 || b == 0x07 || b == 0x08 || b == 0x09 || b == 0x0A || b == 0x0C ||
           b == 0x0D || b == 0x1A || b == 0x1B;
}

// Covers code points up to 0xFFFF in at most three bytes: U+2592 becomes E2 96 92.
void AppendUtf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

void AppendCp437AsUtf8(uint8_t b, std::string& out) {
    // 0x7F is left out because CP437 draws a glyph there.
    if (b < 0x80 && (b >= 0x20 || StaysControl(b)) && b != 0x7F) {
        out += static_cast<char>(b);
    } else {
        AppendUtf8(cp437::Cp437ToUnicode(b), out);
    }
}

}  // namespace kit
