// FOLIVOX.CFG as the bytes it holds, for the shell commands that change a
// few lines and must leave every other line, and every line end, as it was.
// The lines are split by the readers' own rule (LF, CR LF, a run of CRs
// before an LF, or a lone CR; a Ctrl-Z ends the text), so line k here is
// line k for the door and for the full-screen editor.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace catalogue {

struct RawLine {
    std::string text;  // whole, not cut to kMaxLineChars
    std::string end;   // as stored; empty for a last line without one
};

// The lines of a text file; bytes from a Ctrl-Z on go to *after_end.
std::vector<RawLine> SplitLines(std::string_view bytes, std::string* after_end);

// A line's value as both readers take it: cut to what a line carries.
std::string FieldText(const RawLine& line);
int16_t FieldNumber(const RawLine& line);

constexpr int kHeaderLines = 5;
constexpr int kEntryLines = 4;
enum EntryField { kPathLine = 0, kDescriptionLine = 1, kSecurityLine = 2, kCategoryLine = 3 };
enum HeaderField {
    kReservedLine = 0,
    kNumberLine = 1,
    kCountLine = 2,
    kPageLine = 3,
    kDriverLine = 4
};

struct CatalogueFile {
    // Parses bytes as the readers do: five header lines (a short file has
    // fewer; the rest read as empty), the complete four-line entries, then
    // whatever lines are left over (a half entry) and the bytes after a
    // Ctrl-Z, both kept as they are.
    static CatalogueFile Parse(std::string_view bytes);
    // A new file: the editor's header for an empty configuration.
    static CatalogueFile New();

    std::vector<RawLine> header;  // always kHeaderLines
    int header_present = 0;       // how many of them the file held
    std::vector<std::array<RawLine, kEntryLines>> entries;
    std::vector<RawLine> leftover;
    std::string after_end;
    std::string eol = "\r\n";  // for new lines: the first line end the file holds

    // The file again: unchanged lines as they were; a line that had no end
    // gets eol when lines follow it now.
    std::string Bytes() const;
    // Sets a line's text, keeping its line end.
    void SetText(RawLine& line, std::string text) const;
    // A new entry in the file's own line ends.
    std::array<RawLine, kEntryLines> NewEntry(const std::string& path,
                                              const std::string& description, int security,
                                              int category) const;
    // The count line made to say how many entries there are, touched only
    // when it says otherwise.
    void FixCount();
    // The file held bytes but not one entry, nor the header of an empty
    // catalogue: not a catalogue this reader makes out.
    bool Unreadable(size_t file_bytes) const;
};

}  // namespace catalogue
