// Bulk scans of an open document that give exactly what reading it page by
// page by the line-reading rule would, without drawing: counting pages
// forward, finding where a matching line could first be, and stepping back
// over line ends. They work on raw blocks, so their cost is that of reading
// the file, not of a call per line.
//
// The engine's words, the same in every file of it:
//   block      one read of a document or the log (128 KiB); the door
//              services the call and turns its spinner between blocks
//   chunk      64 bytes, what the inner loops take at once, a bit for each
//              byte in a 64-bit mask
//   stretch    up to 32 chunks whose buffer lines the page count takes in
//              one step
//   piece      a buffer line: what one read by the line-reading rule gives,
//              at most 79 characters with its line end (kPieceChars); a
//              document's line is one piece or more
//   probe      a search term's two (and third) rarest characters and where
//              they stand in it, tested before the term itself
//   candidate  a place where a probe fits, where the whole term is then
//              compared
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>

#include "engine/search.h"
#include "platform/dosfs.h"

namespace engine {

constexpr int kPieceChars = 79;  // a buffer line: at most 79 characters, its line end included

// A search term with the two places in it that the bulk search tests
// first: those of its two characters rarest in text, by a table of how
// common each byte is (an absent term of common letters would otherwise
// let through a candidate every few lines).
struct TermProbe {
    std::string_view text;
    size_t a = 0, b = 0;  // a <= b < text.size(), or both 0 for the empty term
    size_t c = 0;         // of its third rarest character, for a first sift; a when it has none
};
TermProbe ProbeFor(std::string_view term);

// Counts the buffer lines that the line-reading rule cuts from raw document
// bytes (carriage returns dropped) fed in order, and notes where each page of
// them ends. Only lines that end in a line end or fill 79 characters count:
// reading them can never meet the end of the document.
class PieceCounter {
  public:
    PieceCounter(int64_t offset, int lines_per_page, int64_t max_pages);
    // Feeds the raw bytes that follow those fed so far (may_hold_cr false
    // when they hold no carriage return). Returns false once max_pages pages
    // are complete; later bytes are then ignored.
    bool Feed(const char* data, size_t len, bool may_hold_cr = true);
    // Feeds whole 64 bytes of data[0, len) up to the first 64 that hold a
    // Ctrl-Z or (with a probe) a carriage return between two characters or
    // a place where its term could start; returns how many were fed.
    size_t FeedPlain(const char* data, size_t len, const TermProbe* probe);
    bool done() const { return s_.done; }
    int64_t pages() const { return s_.pages; }
    int64_t page_end() const { return s_.page_end; }  // raw offset after the last whole page

    struct State {
        int64_t offset;   // of the next byte
        int chars = 0;    // characters of the buffer line being cut
        int in_page = 0;  // buffer lines of the page being counted
        int lines_per_page;
        int64_t pages = 0;
        int64_t max_pages;
        int64_t page_end;
        bool done = false;
        bool Complete(int64_t end);  // a buffer line ends before offset end
        bool Byte(char c, int64_t at);
    };

  private:
    State s_;
};

// Where a line that matches the search terms could first start, in raw
// document bytes. Only usable when no term holds a line end or carriage
// return (the caller cannot type them).
class LineFinder {
  public:
    explicit LineFinder(const SearchTerms& terms);
    bool usable() const { return usable_; }
    // Whether the places where a line could match are those where one
    // term's probe fits (probe set to it) or none at all (probe null).
    bool OneProbe(const TermProbe*& probe) const;
    // Offset (from text) of the first place in [from, limit) where a buffer
    // line that matches could hold its first term, or limit. text holds the
    // raw bytes up to end (>= limit), so that terms may run past limit.
    size_t Find(const char* text, size_t from, size_t limit, size_t end,
                bool may_hold_cr = true) const;
    // Find over [from, limit) and the first carriage return between two
    // characters or Ctrl-Z there, in one pass where one term is searched
    // for: the first place where a line could match before any of those
    // (special false), or that first special byte (special true), or limit.
    size_t FindOrSpecial(const char* text, size_t from, size_t limit, size_t end,
                         bool& special) const;

  private:
    SearchTerms terms_;
    std::array<TermProbe, kMaxTerms> probes_{};
    int key_ = 0;  // the term searched for first in kAll mode (the longest)
    bool usable_ = true;
    bool matches_all_ = false;
};

// Raw blocks of a document kept between scans, so that paging through a
// document whose matches lie close together does not read a block per page.
// Forget them whenever another document is opened.
class ScanCache {
  public:
    // block: the size of the scans' reads.
    ScanCache() = default;
    explicit ScanCache(size_t block) : block_(block) {}
    size_t block() const { return block_; }
    // The held bytes: page-aligned, since the kernel copies into a
    // misaligned buffer several times slower.
    char* data(size_t capacity);
    int64_t offset = -1;  // of data()[0]; -1 when nothing is held
    size_t len = 0;
    bool head_only = false;  // only the first len bytes of the block were read
    void Forget() {
        offset = -1;
        len = 0;
        head_only = false;
    }

  private:
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> raw_;
    size_t capacity_ = 0;
    size_t block_ = 128 * 1024;
};

// The document's first n bytes (all of it when it is shorter; at most a
// block's read), read into the cache as the start of its first block, so
// that a scan from the start then reads only the rest of that block.
std::string_view DocumentHead(const dosfs::TextFile& file, ScanCache& cache, size_t n);

// Whether the bytes hold none above 127 (plain ASCII), tested a vector at a
// time.
bool AllAscii(std::string_view bytes);

struct SkipResult {
    int64_t pages = 0;     // whole pages passed
    int64_t position = 0;  // raw offset just after them
    int64_t stream_end =
        -1;  // where the document ends (Ctrl-Z or the file's end), if it was reached
};

constexpr int64_t kNoPageLimit = std::numeric_limits<int64_t>::max();

// Passes whole pages of lines_per_page buffer lines forward from raw offset
// from, as reading them would, and stops before the page in which the
// document ends, before the page in which finder (when given) sees a
// possible match, or after max_pages pages. progress is told, block by
// block, how many pages were passed in that block.
SkipResult SkipPages(const dosfs::TextFile& file, ScanCache& cache, int64_t from,
                     int lines_per_page, int64_t max_pages, const LineFinder* finder,
                     const std::function<void(int64_t pages)>& progress);

// Where the first line that could match the search terms starts, reading
// the document from raw offset from to its end (Ctrl-Z or the file's end):
// the raw offset of that line's start, or -1 when no line from there on can
// match. Lines are not cut into pages, so this costs less than SkipPages
// where only whether a line matches is asked. per_block runs after each
// block passed without such a line.
int64_t FindMatchLine(const dosfs::TextFile& file, ScanCache& cache, int64_t from,
                      const LineFinder& finder, const std::function<void()>& per_block);

struct BackScanResult {
    bool at_start = false;  // fewer line ends lie before the position
    int64_t resume = 0;     // where reading resumes: after that line end, or 0
};

// Steps back from raw offset from over line ends: finds the (count+1)th line
// end before it, counting each LF or CR LF once.
BackScanResult BackScan(const dosfs::TextFile& file, int64_t from, int count);

// For tests: the portable inner loops even where wider ones would run.
void UseBaselineScanLoops(bool baseline);
// For tests: one copy of the inner loops by name (the AVX-512 ones where
// this processor lacks them are the AVX2 ones, and those the portable).
enum class ScanLoopSet { kPortable, kAvx2, kAvx512 };
void UseScanLoops(ScanLoopSet set);

}  // namespace engine
