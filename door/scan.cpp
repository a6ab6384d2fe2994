#include "door/scan.h"

#include <string.h>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace door {
namespace {

constexpr size_t kBlock = 128 * 1024;  // page-aligned bulk reads
constexpr size_t kExtra = 256;         // read past the block: a term (77) or a CR's successor
constexpr size_t kFirstBackWindow = 4096;
constexpr size_t kBackWindow = 16384;

// Bit i set where p[i] is a line feed, resp. a carriage return.
inline void LineEndMasks(const char* p, uint64_t& lf, uint64_t& cr) {
#if defined(__SSE2__)
    const __m128i nl = _mm_set1_epi8('\n');
    const __m128i ret = _mm_set1_epi8('\r');
    lf = cr = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        lf |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, nl)))} << (16 * k);
        cr |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, ret)))} << (16 * k);
    }
#else
    lf = cr = 0;
    for (int i = 0; i < 64; ++i) {
        lf |= uint64_t{p[i] == '\n'} << i;
        cr |= uint64_t{p[i] == '\r'} << i;
    }
#endif
}

void FoldBlock(const char* in, char* out, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    // Shift a-z to the bottom of the signed range, so one compare finds them.
    const __m128i bias = _mm_set1_epi8(static_cast<char>(128 - 'a'));
    const __m128i top = _mm_set1_epi8(static_cast<char>(-128 + 26));
    const __m128i case_bit = _mm_set1_epi8(0x20);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i lower = _mm_cmplt_epi8(_mm_add_epi8(v, bias), top);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_sub_epi8(v, _mm_and_si128(lower, case_bit)));
    }
#endif
    for (; i < n; ++i) out[i] = FoldLetter(in[i]);
}

// A carriage return between two characters: the text stream drops it, so a
// term may run across it in the document although not in the raw bytes.
size_t FindLoneCr(const char* p, size_t from, size_t limit, size_t end) {
    size_t i = from;
#if defined(__SSE2__)
    const __m128i nl = _mm_set1_epi8('\n');
    const __m128i ret = _mm_set1_epi8('\r');
    for (; i < limit && i + 17 <= end; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
        const __m128i harmless = _mm_or_si128(_mm_cmpeq_epi8(next, nl), _mm_cmpeq_epi8(next, ret));
        const int m = _mm_movemask_epi8(_mm_andnot_si128(harmless, _mm_cmpeq_epi8(v, ret)));
        if (m != 0) return std::min(limit, i + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(m))));
    }
#endif
    for (; i < limit; ++i)
        if (p[i] == '\r' && i + 1 < end && p[i + 1] != '\n' && p[i + 1] != '\r') return i;
    return limit;
}

// First occurrence of term starting in [from, limit), or limit.
size_t FindTerm(const char* p, size_t from, size_t limit, size_t end, std::string_view term) {
    if (from >= limit) return limit;
    const size_t stop = std::min(end, limit + term.size() - 1);
    if (stop < from + term.size()) return limit;
    const void* hit = memmem(p + from, stop - from, term.data(), term.size());
    if (!hit) return limit;
    return std::min(limit, static_cast<size_t>(static_cast<const char*>(hit) - p));
}

}  // namespace

// --- PieceCounter ---

PieceCounter::PieceCounter(int64_t offset, int lines_per_page, int64_t max_pages)
    : offset_(offset), lines_per_page_(lines_per_page), max_pages_(max_pages), page_end_(offset) {
    done_ = max_pages <= 0 || lines_per_page <= 0;
}

bool PieceCounter::Complete(int64_t end) {
    if (++in_page_ < lines_per_page_) return true;
    in_page_ = 0;
    ++pages_;
    page_end_ = end;
    if (pages_ >= max_pages_) done_ = true;
    return !done_;
}

bool PieceCounter::Byte(char c, int64_t at) {
    if (c == '\r') return true;
    if (c != '\n' && ++chars_ < kPieceChars) return true;
    chars_ = 0;
    return Complete(at + 1);
}

bool PieceCounter::Feed(const char* data, size_t len) {
    if (done_) return false;
    size_t i = 0;
    for (; i + 64 <= len; i += 64) {
        const char* p = data + i;
        const int64_t base = offset_ + static_cast<int64_t>(i);
        uint64_t lf, cr;
        LineEndMasks(p, lf, cr);
        // Quick cases: no buffer line reaches 79 characters in these 64 bytes,
        // so each line end closes exactly one.
        if (lf == 0) {
            const int add = 64 - std::popcount(cr);
            if (chars_ + add < kPieceChars) {
                chars_ += add;
                continue;
            }
        } else {
            const int first = std::countr_zero(lf);
            const uint64_t before = (uint64_t{1} << first) - 1;
            if (chars_ + first - std::popcount(cr & before) < kPieceChars) {
                const int lines = std::popcount(lf);
                if (in_page_ + lines < lines_per_page_) {
                    in_page_ += lines;
                } else {
                    for (uint64_t m = lf; m != 0; m &= m - 1)
                        if (!Complete(base + std::countr_zero(m) + 1)) return false;
                }
                const int last = 63 - std::countl_zero(lf);
                const uint64_t after = last == 63 ? 0 : cr >> (last + 1);
                chars_ = 63 - last - std::popcount(after);
                continue;
            }
        }
        for (int j = 0; j < 64; ++j)
            if (!Byte(p[j], base + j)) return false;
    }
    for (; i < len; ++i)
        if (!Byte(data[i], offset_ + static_cast<int64_t>(i))) return false;
    offset_ += static_cast<int64_t>(len);
    return true;
}

// --- LineFinder ---

LineFinder::LineFinder(const SearchTerms& terms) : terms_(terms) {
    for (int i = 0; i < terms_.count; ++i) {
        std::string_view t = terms_.terms[i];
        if (t.find_first_of("\r\n") != std::string_view::npos) usable_ = false;
        if (t.empty()) matches_all_ = true;
        if (t.size() > terms_.terms[key_].size()) key_ = i;
    }
}

size_t LineFinder::Find(const char* p, size_t from, size_t limit, size_t end) const {
    if (matches_all_) return from;
    if (terms_.count == 0) return limit;
    limit = FindLoneCr(p, from, limit, end);
    if (terms_.mode != SearchTerms::Mode::kAll) {
        size_t best = limit;
        for (int i = 0; i < terms_.count; ++i) best = FindTerm(p, from, best, end, terms_.terms[i]);
        return best;
    }
    // Every term must be on the line: find the longest, then look along its
    // raw line for the others. A line cut at the held bytes counts as a
    // possible match.
    const std::string_view key = terms_.terms[key_];
    while (from < limit) {
        const size_t at = FindTerm(p, from, limit, end, key);
        if (at == limit) return limit;
        const void* start = memrchr(p, '\n', at);
        const void* stop = memchr(p + at, '\n', end - at);
        if (!start || !stop) return at;
        const size_t ls = static_cast<size_t>(static_cast<const char*>(start) - p) + 1;
        const size_t le = static_cast<size_t>(static_cast<const char*>(stop) - p);
        const std::string_view line(p + ls, le - ls);
        bool all = true;
        for (int i = 0; i < terms_.count && all; ++i)
            all = line.find(terms_.terms[i]) != std::string_view::npos;
        if (all) return at;
        from = le + 1;
    }
    return limit;
}

// --- SkipPages ---

SkipResult SkipPages(const dosfs::TextFile& file, ScanCache& cache, int64_t from, int lines_per_page,
                     int64_t max_pages, const LineFinder* finder,
                     const std::function<void(int64_t pages)>& progress) {
    PieceCounter counter(from, lines_per_page, max_pages);
    SkipResult result;
    result.position = from;
    int64_t at = from;
    for (;;) {
        const int64_t block = at - at % static_cast<int64_t>(kBlock);
        if (cache.offset != block) {
            cache.raw.resize(kBlock + kExtra);
            cache.offset = block;
            cache.len = static_cast<size_t>(file.ReadRaw(block, cache.raw.data(), kBlock + kExtra));
            cache.folded_valid = false;
        }
        const char* raw = cache.raw.data();
        const size_t lo = static_cast<size_t>(at - block);
        size_t end = cache.len;
        if (lo < end) {
            if (const void* z = memchr(raw + lo, 0x1A, end - lo))
                end = static_cast<size_t>(static_cast<const char*>(z) - raw);
        }
        if (lo >= end) {
            result.stream_end = block + static_cast<int64_t>(std::max(lo, end));
            break;
        }
        const size_t hi = std::min(kBlock, end);
        const bool ends_here = end <= kBlock;
        size_t limit = hi;
        if (finder) {
            if (!cache.folded_valid) {
                cache.folded.resize(kBlock + kExtra);
                FoldBlock(raw, cache.folded.data(), cache.len);
                cache.folded_valid = true;
            }
            limit = finder->Find(cache.folded.data(), lo, hi, end);
        }
        const int64_t before = counter.pages();
        const bool more = counter.Feed(raw + lo, limit - lo);
        if (progress) progress(counter.pages() - before);
        if (!more || limit < hi) break;
        if (ends_here) {
            result.stream_end = block + static_cast<int64_t>(end);
            break;
        }
        at = block + static_cast<int64_t>(kBlock);
    }
    result.pages = counter.pages();
    if (result.pages > 0) result.position = counter.page_end();
    return result;
}

// --- BackScan ---

BackScanResult BackScan(const dosfs::TextFile& file, int64_t from, int count) {
    char buf[kBackWindow];
    int found = 0;
    int64_t hi = from;
    size_t window = kFirstBackWindow;
    while (hi > 0) {
        const int64_t lo = std::max<int64_t>(0, hi - static_cast<int64_t>(window));
        const int64_t n = file.ReadRaw(lo, buf, hi - lo);
        if (n <= 0) break;
        const char* end = buf + n;
        while (const void* lf = memrchr(buf, '\n', static_cast<size_t>(end - buf))) {
            end = static_cast<const char*>(lf);
            if (++found == count + 1) return {false, lo + (end - buf) + 1};
        }
        hi = lo;
        window = kBackWindow;
    }
    return {true, 0};
}

}  // namespace door
