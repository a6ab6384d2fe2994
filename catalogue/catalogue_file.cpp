/*
 * Turns the bytes of FOLIVOX.CFG into lines that remember their own line ends, and joins them into
 * bytes again, so that changing one line leaves the others alone. Parse cuts the text with
 * SplitLines and deals the lines out as header, entries and leftover, and Bytes writes those parts
 * back in that order. The count line does not follow the entries by itself: FixCount has to run
 * after entries are added or removed and before Bytes. Values are read through FieldText and
 * FieldNumber, which cut a copy, so the stored line stays whole.
 */
#include "catalogue/catalogue_file.h"

#include "catalogue/catalogue.h"

namespace catalogue {

std::vector<RawLine> SplitLines(std::string_view bytes, std::string* after_end) {
    std::vector<RawLine> lines;
    size_t stop = bytes.find('\x1a');
    if (after_end)
        *after_end = stop == std::string_view::npos ? "" : std::string(bytes.substr(stop));
    if (stop != std::string_view::npos) bytes = bytes.substr(0, stop);
    size_t i = 0;
    while (i < bytes.size()) {
        RawLine line;
        size_t start = i;
        while (i < bytes.size() && bytes[i] != '\n' && bytes[i] != '\r') ++i;
        line.text = std::string(bytes.substr(start, i - start));
        if (i < bytes.size() && bytes[i] == '\n') {
            line.end = "\n";
            ++i;
            lines.push_back(std::move(line));
            continue;
        }
        // Text that ends in a line end never gets here, so no empty extra line appears: "a\n"
        // gives one line, "a\nb" gives two.
        if (i == bytes.size()) {
            lines.push_back(std::move(line));
            break;
        }
        // A run of CRs: one line end with the LF after it, otherwise one
        // line end each.
        size_t crs = 0;
        while (i + crs < bytes.size() && bytes[i + crs] == '\r') ++crs;
        // With CRs before an LF, "A\r\r\nB" is two lines, A and B; without the LF, "A\r\rB" is
        // three, the middle one empty.
        if (i + crs < bytes.size() && bytes[i + crs] == '\n') {
            line.end = std::string(bytes.substr(i, crs + 1));
            i += crs + 1;
            lines.push_back(std::move(line));
            continue;
        }
        line.end = "\r";
        lines.push_back(std::move(line));
        for (size_t k = 1; k < crs; ++k) lines.push_back({"", "\r"});
        i += crs;
    }
    return lines;
}

std::string FieldText(const RawLine& line) {
    return line.text.substr(0, static_cast<size_t>(kMaxLineChars));
}

int16_t FieldNumber(const RawLine& line) { return catalogue::atoi(FieldText(line)); }

CatalogueFile CatalogueFile::Parse(std::string_view bytes) {
    CatalogueFile f;
    std::vector<RawLine> lines = SplitLines(bytes, &f.after_end);
    // This must come before the lines are moved out below. If no line has an end, eol keeps its CR
    // LF default.
    for (const RawLine& l : lines) {
        if (!l.end.empty()) {
            f.eol = l.end;
            break;
        }
    }
    size_t i = 0;
    for (; i < lines.size() && i < static_cast<size_t>(kHeaderLines); ++i)
        f.header.push_back(std::move(lines[i]));
    f.header_present = static_cast<int>(f.header.size());
    while (f.header.size() < static_cast<size_t>(kHeaderLines)) f.header.push_back({"", ""});
    // Eleven lines give five of header, one entry and two left over.
    while (i + kEntryLines <= lines.size()) {
        std::array<RawLine, kEntryLines> entry;
        for (auto& field : entry) field = std::move(lines[i++]);
        f.entries.push_back(std::move(entry));
    }
    for (; i < lines.size(); ++i) f.leftover.push_back(std::move(lines[i]));
    return f;
}

CatalogueFile CatalogueFile::New() {
    CatalogueFile f;
    f.header_present = kHeaderLines;
    f.header = {{kPlaceholderWord, f.eol},
                {"0", f.eol},
                {"0", f.eol},
                {std::to_string(kMaxPageSize), f.eol},
                {"NO", f.eol}};
    return f;
}

std::string CatalogueFile::Bytes() const {
    std::vector<const RawLine*> all;
    // Header lines that Parse only padded in are not written, so a short file comes back as short
    // as it was.
    for (int k = 0; k < header_present; ++k) all.push_back(&header[static_cast<size_t>(k)]);
    for (const auto& entry : entries)
        for (const RawLine& l : entry) all.push_back(&l);
    for (const RawLine& l : leftover) all.push_back(&l);
    std::string out;
    bool after_lone_cr = false;
    for (size_t k = 0; k < all.size(); ++k) {
        std::string_view end = all[k]->end.empty() && k + 1 < all.size() ? eol : all[k]->end;
        // A lone CR, then an empty line ended by LF, would read as one line
        // end (lines that changed places or lost a neighbour in a file of
        // mixed line ends): the empty line takes a lone CR too.
        if (after_lone_cr && all[k]->text.empty() && end.find('\n') != std::string_view::npos)
            end = "\r";
        out += all[k]->text;
        out += end;
        after_lone_cr = end == "\r";
    }
    return out += after_end;
}

void CatalogueFile::SetText(RawLine& line, std::string text) const { line.text = std::move(text); }

std::array<RawLine, kEntryLines> CatalogueFile::NewEntry(const std::string& path,
                                                         const std::string& description,
                                                         int security, int category) const {
    return {RawLine{path, eol}, RawLine{description, eol}, RawLine{std::to_string(security), eol},
            RawLine{std::to_string(category), eol}};
}

void CatalogueFile::FixCount() {
    const int n = static_cast<int>(entries.size());
    // Numbers are compared, not text, so "001" stays as it is for one entry.
    if (header_present > kCountLine && FieldNumber(header[kCountLine]) == n) return;
    SetText(header[kCountLine], std::to_string(n));
    // A short header is now written in full; otherwise the count line could be missing and entries
    // would start too early.
    header_present = kHeaderLines;
}

bool CatalogueFile::Unreadable(size_t file_bytes) const {
    if (file_bytes == 0 || !entries.empty()) return false;
    // A two-line file fails this test, as its header is not complete.
    const bool empty_catalogue =
        header_present == kHeaderLines && leftover.empty() && FieldNumber(header[kCountLine]) == 0;
    return !empty_catalogue;
}

}  // namespace catalogue
