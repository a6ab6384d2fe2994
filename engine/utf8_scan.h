// Bulk scans of a UTF-8 document, which give what reading it buffer line by
// buffer line (ReadUtf8Line) would: the page count behind [E]nd, [G]o and
// the search modes' passing of pages, and Find All's first matching line.
// They cut lines in the document's own blocks, with no call per line into
// the file.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/scan.h"
#include "engine/search.h"
#include "platform/dosfs.h"

namespace engine {

// Passes whole pages of lines_per_page buffer lines forward from raw offset
// from, as SkipPages does for a code page 437 document: it stops before the
// page in which the document ends, before the page holding a line that
// search (when given) matches in its code page 437 form, or after
// max_pages pages. progress is told, block by block, the pages passed.
SkipResult SkipUtf8Pages(const dosfs::TextFile& file, ScanCache& cache, int64_t from,
                         int lines_per_page, int64_t max_pages, const SearchText* search,
                         const std::function<void(int64_t pages)>& progress);

// Whether a buffer line from raw offset from on matches search in its code
// page 437 form. per_block runs after each block read.
bool AnyUtf8LineMatches(const dosfs::TextFile& file, ScanCache& cache, int64_t from,
                        const SearchText& search, const std::function<void()>& per_block);

// Whether a buffer line's text (no carriage returns) matches search as a code
// page 437 caller sees it.
bool Utf8LineMatches(const SearchText& search, std::string_view line);

// For tests: the portable loops even where wider ones would run.
void UseBaselineUtf8ScanLoops(bool baseline);
// For tests: one copy of the loops by name (the AVX-512 ones where this
// processor lacks them are the AVX2 ones, and those the portable).
void UseUtf8ScanLoops(ScanLoopSet set);
// For tests: how many buffer lines the scans have matched against a search
// since the last call.
int64_t TakeUtf8LinesTested();

}  // namespace engine
