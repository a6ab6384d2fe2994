// UTF-8 documents: telling them from code page 437 ones, cutting their
// lines into buffer lines by columns, and the two forms a line is sent in
// (as it is for a UTF-8 caller, in code page 437 for every other caller).
// Searching matches the code page 437 form, which is what such a caller sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dosfs.h"

namespace engine {

enum class DocumentEncoding : uint8_t { kCp437, kUtf8 };

// How much of a document's start decides how it is read.
constexpr size_t kSniffBytes = 64 * 1024;

// How the bytes that start a document read: UTF-8 after a byte-order mark,
// or when they hold a multi-byte sequence and nothing that is not UTF-8 (a
// sequence cut where they stop is taken as whole); code page 437 otherwise.
DocumentEncoding SniffEncoding(std::string_view head);
// The same for an open document, from its first kSniffBytes bytes.
DocumentEncoding SniffEncoding(const dosfs::TextFile& file);
// For tests: whether SniffEncoding may pass plain runs 64 bytes at a time
// where the processor has AVX-512 (the default), or only 16.
void UseWideSniff(bool wide);

// A UTF-8 buffer line: at most 78 columns of text before its line end, and
// at most kUtf8PieceBytes bytes of it (a run of combining marks is cut
// there), plus the line end and a NUL.
constexpr int kUtf8Columns = 78;
constexpr size_t kUtf8PieceBytes = 318;
constexpr size_t kUtf8LineSize = kUtf8PieceBytes + 2;

// One character of a UTF-8 text: a valid sequence, or one byte that is not
// part of one (shown as its code page 437 glyph, one column).
struct Utf8Char {
    char32_t cp = 0;
    uint8_t len = 1;    // bytes
    uint8_t width = 1;  // columns
    bool invalid = false;
};

// The character at p, which has n > 0 bytes after it; a sequence that n cuts
// is invalid only when at_end (else len is 0: more bytes are needed).
Utf8Char DecodeUtf8(const unsigned char* p, size_t n, bool at_end = true);
// Columns of a code point: East Asian wide and fullwidth two, combining and
// zero-width none, the rest one (controls one, as code page 437 counts them).
int Utf8Columns(char32_t cp);

// One buffer line cut from raw document bytes: carriage returns are
// dropped, a Ctrl-Z ends the document, and the line ends after its line end
// or before a character that would pass column 78 or the byte limit.
struct Utf8Piece {
    size_t used = 0;          // raw bytes taken (carriage returns included)
    size_t len = 0;           // text bytes of the buffer line, its line end included
    bool more = false;        // the bytes stopped before the line could be cut: give more
    bool at_doc_end = false;  // nothing followed: a Ctrl-Z or the end of the bytes with at_end
};
// Cuts the buffer line at the start of raw[0, n); at_end when nothing
// follows those bytes. out, when given, gets its text (kUtf8PieceBytes + 1
// bytes at most). A piece with len 0 is the end of the document.
Utf8Piece CutUtf8Piece(const char* raw, size_t n, bool at_end, char* out);

// Reads the next buffer line of a UTF-8 document by that rule into out
// (kUtf8LineSize bytes): its text and a NUL, without appending a line end.
// Returns the text's length, 0 at the end of the document (the file's
// end-of-file state then set, as reading a code page 437 line sets it).
size_t ReadUtf8Line(dosfs::TextFile& file, char* out);

// The text of a buffer line (no carriage returns) as a code page 437 caller
// is sent it: each character's code page 437 byte, or a close form of the
// same columns, or "?" ("??" for a wide one); combining marks dropped, bytes
// that are not UTF-8 as they are.
void AppendCp437Form(std::string_view line, std::string& out);
// The same for one character that DecodeUtf8 read as valid and not ASCII:
// its form's bytes into out (none for a combining mark, two for a wide
// character); returns how many.
int Cp437FormOf(const Utf8Char& c, char out[2]);
// As a UTF-8 caller is sent it: characters as they are, bytes that are not
// UTF-8 (and C1 controls) as code page 437 would show them.
void AppendUtf8Form(std::string_view line, std::string& out);

}  // namespace engine
