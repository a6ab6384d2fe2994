#include "engine/utf8_scan.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/utf8_text.h"

namespace engine {
namespace {

constexpr size_t kSlack = 512;  // what the code page 437 scans ask beyond a block

// Whether any byte of line is outside ASCII: only then does its code page
// 437 form differ from it.
bool HasHigh(std::string_view line) {
    for (char c : line)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// Cuts the buffer lines of the document from raw offset from, block by
// block, and hands each to line(text, end): its text (when want_text) and
// the raw offset after it; line returns false to stop. Returns where the
// document ends when it was reached, else -1. per_block runs after each
// block.
template <typename Line, typename PerBlock>
int64_t Walk(const dosfs::TextFile& file, ScanCache& cache, int64_t from, bool want_text, Line line,
             PerBlock per_block) {
    // The cache's memory, in its block size; a line that needs more (a long
    // run of carriage returns, or a small block) reads into memory of its own.
    size_t size = cache.block();
    char* buf = cache.data(size + kSlack);
    cache.Forget();  // what it holds is not block-aligned
    std::vector<char> big;
    char text[kUtf8LineSize];
    int64_t at = from;
    for (;;) {
        char* const raw = big.empty() ? buf : big.data();
        const int64_t got = file.ReadRaw(at, raw, static_cast<int64_t>(size));
        const size_t n = got < 0 ? 0 : static_cast<size_t>(got);
        const bool at_end = n < size;
        size_t i = 0;
        for (;;) {
            const Utf8Piece piece =
                CutUtf8Piece(raw + i, n - i, at_end, want_text ? text : nullptr);
            if (piece.more) break;
            if (piece.at_doc_end) {
                // The last line meets the end: reading it sets end of file.
                const bool go_on =
                    piece.len == 0 || line(std::string_view(text, want_text ? piece.len : 0), -1);
                per_block();
                return go_on ? at + static_cast<int64_t>(i + piece.used) : -1;
            }
            i += piece.used;
            if (!line(std::string_view(text, want_text ? piece.len : 0),
                      at + static_cast<int64_t>(i))) {
                per_block();
                return -1;
            }
        }
        per_block();
        if (i == 0) {
            size *= 4;
            big.resize(size);
        }
        at += static_cast<int64_t>(i);
    }
}

}  // namespace

bool Utf8LineMatches(const SearchText& search, std::string_view line) {
    if (!HasHigh(line)) return StringSearch(search, line);
    std::string form;
    AppendCp437Form(line, form);
    return StringSearch(search, form);
}

SkipResult SkipUtf8Pages(const dosfs::TextFile& file, ScanCache& cache, int64_t from,
                         int lines_per_page, int64_t max_pages, const SearchText* search,
                         const std::function<void(int64_t pages)>& progress) {
    SkipResult result;
    result.position = from;
    if (lines_per_page <= 0 || max_pages <= 0) return result;
    int in_page = 0;
    int64_t reported = 0;
    bool matched = false;
    const int64_t end = Walk(
        file, cache, from, search != nullptr,
        [&](std::string_view text, int64_t after) {
            if (after < 0) return true;  // the last line, cut by the end: never passed
            if (search && Utf8LineMatches(*search, text)) {
                matched = true;
                return false;
            }
            if (++in_page < lines_per_page) return true;
            in_page = 0;
            ++result.pages;
            result.position = after;
            return result.pages < max_pages;
        },
        [&] {
            if (progress) progress(result.pages - reported);
            reported = result.pages;
        });
    if (!matched && result.pages < max_pages) result.stream_end = end;
    return result;
}

bool AnyUtf8LineMatches(const dosfs::TextFile& file, ScanCache& cache, int64_t from,
                        const SearchText& search, const std::function<void()>& per_block) {
    bool matched = false;
    Walk(
        file, cache, from, true,
        [&](std::string_view text, int64_t) {
            matched = Utf8LineMatches(search, text);
            return !matched;
        },
        [&] {
            if (per_block) per_block();
        });
    return matched;
}

}  // namespace engine
