#include "engine/utf8_scan.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/cpu.h"
#include "engine/utf8_text.h"
#include "platform/cp437.h"

namespace engine {
namespace {

constexpr size_t kSlack = 512;  // what the code page 437 scans ask beyond a block
constexpr size_t kPad = 256;    // zeros after what was read

ScanLoopSet g_loops = ScanLoopSet::kAvx512;  // the widest this processor runs, or as tests ask
int64_t g_lines_tested = 0;                  // buffer lines matched against a search, for tests

// Whether a buffer line cut by a scan matches, counted.
bool Tested(const SearchText& search, std::string_view line) {
    ++g_lines_tested;
    return Utf8LineMatches(search, line);
}

// Whether any byte of line is outside ASCII: only then does its code page
// 437 form differ from it.
bool HasHigh(std::string_view line) {
    for (char c : line)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// The document's head that the cache holds from its start (DocumentHead),
// when a scan's first block starts there: only the rest of it is read.
struct HeldHead {
    size_t len = 0;
    bool complete = false;  // the whole document
};

HeldHead HeadOf(const ScanCache& cache, int64_t from, size_t size) {
    if (from != 0 || cache.offset != 0 || cache.len == 0 || cache.len > size) return {};
    return {cache.len, !cache.head_only};
}

// One block of the document read at at into raw, with kPad zeros after it
// (the first head.len bytes of it already there).
struct RawBlock {
    size_t n;      // bytes read
    size_t whole;  // of them before a Ctrl-Z, which ends the document
    bool at_end;   // nothing follows them
};
// ends_found: the caller's pass finds Ctrl-Z itself (whole is then n).
RawBlock ReadBlock(const dosfs::TextFile& file, int64_t at, char* raw, size_t size,
                   const HeldHead& head = {}, bool ends_found = false) {
    size_t n = head.len;
    if (!head.complete) {
        const int64_t got =
            file.ReadRaw(at + static_cast<int64_t>(n), raw + n, static_cast<int64_t>(size - n));
        n += got < 0 ? 0 : static_cast<size_t>(got);
    }
    std::memset(raw + n, 0, kPad);
    if (ends_found) return {n, n, n < size};
    const void* z = std::memchr(raw, 0x1A, n);
    return {n, z ? static_cast<size_t>(static_cast<const char*>(z) - raw) : n, n < size};
}

// For each byte of a (folded) code page 437 form, the raw bytes that a line
// must hold for its form to hold that byte: the byte itself (and its small
// letter), and the first bytes of every character whose form holds it.
struct Sources {
    std::array<std::bitset<256>, 256> of;
    // First bytes of characters with no form at all (combining marks and
    // other characters of no width), which may stand inside a term's form.
    std::bitset<256> blank;
    Sources() {
        for (int b = 0; b < 0x100; ++b) {
            of[static_cast<uint8_t>(FoldLetter(static_cast<char>(b)))].set(static_cast<size_t>(b));
        }
        std::string utf8, form;
        for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
            if (cp >= 0xD800 && cp < 0xE000) continue;
            utf8.clear();
            form.clear();
            cp437::AppendUtf8(cp, utf8);
            AppendCp437Form(utf8, form);
            if (form.empty()) blank.set(static_cast<uint8_t>(utf8[0]));
            for (char f : form)
                of[static_cast<uint8_t>(FoldLetter(f))].set(static_cast<uint8_t>(utf8[0]));
        }
        for (int lead = 0xF0; lead <= 0xF4; ++lead) {
            of['?'].set(static_cast<size_t>(lead));
            blank.set(static_cast<size_t>(lead));  // not worked out beyond three bytes
        }
    }
};

const Sources& SourcesOf() {
    static const Sources sources;
    return sources;
}

// How often a byte is met in text, for choosing the rarest sources.
int Commonness(int b) {
    if (b == ' ') return 255;
    if (b >= 'a' && b <= 'z') b -= 'a' - 'A';
    static const char* const kLetters = "ETAOINSHRDLCUMWFGYPBVKJXQZ";
    for (int n = 0; kLetters[n]; ++n)
        if (kLetters[n] == b) return 250 - 7 * n;
    if (b >= 0xC2 && b <= 0xF4) return 120;  // first bytes of characters
    if (b >= '0' && b <= '9') return 60;
    return 40;
}

// Sifts a block for the places where a line could match: a line whose raw
// bytes hold none of the sift bytes cannot, since its code page 437 form
// then lacks a character of every term that must be there.
class Sifter {
  public:
    explicit Sifter(const SearchText& search) {
        const SearchTerms& t = search.terms();
        if (t.count == 0) return;  // matches nothing: every line is tested
        std::bitset<256> set;
        auto rarest = [](std::string_view term, std::bitset<256>& best) {
            int best_weight = -1;
            for (char c : term) {
                const std::bitset<256>& s = SourcesOf().of[static_cast<uint8_t>(c)];
                int weight = 0;
                for (int b = 0; b < 256; ++b)
                    if (s[static_cast<size_t>(b)]) weight += Commonness(b);
                if (best_weight < 0 || weight < best_weight) {
                    best_weight = weight;
                    best = s;
                }
            }
            return best_weight;
        };
        // The second rarest character of a term, other than first.
        auto second = [](std::string_view term, const std::bitset<256>& first,
                         std::bitset<256>& best) {
            int best_weight = -1;
            for (char c : term) {
                const std::bitset<256>& s = SourcesOf().of[static_cast<uint8_t>(c)];
                if (s == first) continue;
                int weight = 0;
                for (int b = 0; b < 256; ++b)
                    if (s[static_cast<size_t>(b)]) weight += Commonness(b);
                if (best_weight < 0 || weight < best_weight) {
                    best_weight = weight;
                    best = s;
                }
            }
            if (best_weight < 0) best = first;
        };
        if (t.mode == SearchTerms::Mode::kAny) {
            for (int i = 0; i < t.count; ++i) {
                std::bitset<256> one;
                if (rarest(t.terms[i], one) < 0) return;  // an empty term matches every line
                set |= one;
            }
            pair_[0] = pair_[1] = set;
            choices_.push_back(set);
        } else {
            // One term must be there: the one whose rarest character is rarest.
            int best = -1, key = 0;
            const int n = t.mode == SearchTerms::Mode::kAll ? t.count : 1;
            for (int i = 0; i < n; ++i) {
                std::bitset<256> one;
                const int w = rarest(t.terms[i], one);
                if (w < 0) continue;  // an empty term is no help
                if (best < 0 || w < best) {
                    best = w;
                    set = one;
                    pair_[0] = one;
                    second(t.terms[i], one, pair_[1]);
                    key = i;
                }
            }
            if (best < 0) return;
            // Every character of that term, rarest first.
            std::vector<std::pair<int, std::bitset<256>>> ranked;
            for (char c : t.terms[key]) {
                const std::bitset<256>& s = SourcesOf().of[static_cast<uint8_t>(c)];
                if (std::any_of(ranked.begin(), ranked.end(),
                                [&s](const auto& r) { return r.second == s; }))
                    continue;
                int weight = 0;
                for (int b = 0; b < 256; ++b)
                    if (s[static_cast<size_t>(b)]) weight += Commonness(b);
                ranked.emplace_back(weight, s);
            }
            std::stable_sort(ranked.begin(), ranked.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& r : ranked) choices_.push_back(r.second);
        }
        paired_ = true;
        for (int i = 0; i < t.count; ++i) {
            std::vector<std::bitset<256>> chars;
            for (char c : t.terms[i]) chars.push_back(SourcesOf().of[static_cast<uint8_t>(c)]);
            terms_.push_back(std::move(chars));
        }
        mode_ = t.mode;
        if (set.count() > kMaxBytes) return;
        for (int b = 0; b < 256; ++b)
            if (set[static_cast<size_t>(b)]) bytes_.push_back(static_cast<char>(b));
        sifts_ = true;
    }
    // Starts sifting a new block.
    void Block() const { std::fill(next_.begin(), next_.end(), kUnknown); }
    // The first place in [from, n) of the block that holds a sift byte, or
    // n; from when every line must be tested. from never goes back within a
    // block: where each byte is next is kept.
    size_t Next(const char* raw, size_t from, size_t n) const {
        if (!sifts_) return from;
        size_t best = n;
        for (size_t k = 0; k < bytes_.size(); ++k) {
            size_t& at = next_[k];
            if (at == kUnknown || (at < from && at != n)) {
                const void* p = std::memchr(raw + from, bytes_[k], n - from);
                at = p ? static_cast<size_t>(static_cast<const char*>(p) - raw) : n;
            }
            best = std::min(best, at);
        }
        return best;
    }

    // Whether a line of raw bytes holds, for the terms that must be there,
    // a source of each of their characters (so that it could match).
    bool MayMatch(const char* raw, size_t len) const {
        if (terms_.empty()) return true;
        uint64_t words[4] = {0, 0, 0, 0};
        for (size_t i = 0; i < len; ++i) {
            const auto b = static_cast<uint8_t>(raw[i]);
            words[b >> 6] |= uint64_t{1} << (b & 63);
        }
        std::bitset<256> present;
        for (int w = 3; w >= 0; --w) {
            present <<= 64;
            present |= std::bitset<256>(words[w]);
        }
        auto holds = [&present](const std::vector<std::bitset<256>>& chars) {
            for (const std::bitset<256>& c : chars)
                if ((c & present).none()) return false;
            return true;
        };
        if (mode_ == SearchTerms::Mode::kAny) {
            for (const auto& t : terms_)
                if (holds(t)) return true;
            return false;
        }
        const size_t n = mode_ == SearchTerms::Mode::kAll ? terms_.size() : 1;
        for (size_t i = 0; i < n; ++i)
            if (!holds(terms_[i])) return false;
        return true;
    }

    // Two sets of raw bytes that a line must both hold (a byte of each) to
    // be able to match; false when every line may match.
    bool Pair(std::bitset<256>& first, std::bitset<256>& second) const {
        first = pair_[0];
        second = pair_[1];
        return paired_;
    }

    // Sets of raw bytes of which a line must hold one byte each to be able
    // to match, the likely rarest first (valid where Pair is true).
    const std::vector<std::bitset<256>>& choices() const { return choices_; }
    // The sources of each character of each term, as MayMatch tests them.
    const std::vector<std::vector<std::bitset<256>>>& terms() const { return terms_; }
    SearchTerms::Mode mode() const { return mode_; }

  private:
    std::vector<std::bitset<256>> choices_;
    std::bitset<256> pair_[2];
    bool paired_ = false;
    static constexpr size_t kMaxBytes = 8;
    static constexpr size_t kUnknown = static_cast<size_t>(-1);
    mutable std::array<size_t, kMaxBytes> next_{};
    std::vector<std::vector<std::bitset<256>>> terms_;  // sources of each character
    SearchTerms::Mode mode_ =
        SearchTerms::Mode::kPlain;  // more: a search for each costs more than testing
    std::vector<char> bytes_;
    bool sifts_ = false;
};

// Printable ASCII in all eight bytes of w.
inline bool PlainWord(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    return ((w | (w - 0x20 * kOnes)) & kHigh) == 0;
}

// Columns of the characters of two bytes, U+0080 to U+07FF.
struct TwoByte {
    std::array<uint8_t, 30 * 64> w{};
    std::array<bool, 256> one_column{};  // first bytes whose every character takes one
    TwoByte() {
        for (char32_t cp = 0x80; cp < 0x800; ++cp)
            w[cp - 0x80] = static_cast<uint8_t>(Utf8Columns(cp));
        for (int b = 0; b < 0x80; ++b) one_column[static_cast<size_t>(b)] = true;
        for (int lead = 0xC2; lead <= 0xDF; ++lead) {
            bool all = true;
            for (int k = 0; k < 64; ++k)
                all = all && w[static_cast<size_t>((lead - 0xC2) * 64 + k)] == 1;
            one_column[static_cast<size_t>(lead)] = all;
        }
        for (int b = 0x80; b < 0xC0; ++b)
            one_column[static_cast<size_t>(b)] = true;  // continuations
    }
};

const TwoByte& TwoByteWidths() {
    static const TwoByte table;
    return table;
}

#if defined(__SSE2__)
// The bits set in a 16-bit mask (without a library call on processors
// that are not told to have an instruction for it).
inline int Bits16(uint32_t x) {
    x = x - ((x >> 1) & 0x5555);
    x = (x & 0x3333) + ((x >> 2) & 0x3333);
    x = (x + (x >> 4)) & 0x0F0F;
    return static_cast<int>((x + (x >> 8)) & 0x1F);
}

// At most how many columns a line of raw bytes takes, when it is plain
// well-formed UTF-8 (no carriage return, no byte that starts what the
// decoder may refuse); -1 otherwise. A character of one or two bytes takes
// one column at most, a longer one two: so its bytes less its continuation
// bytes, plus one for each character of three or four bytes. Reads up to
// 15 bytes past the line, which the block's padding holds.
int ColumnsBound(const unsigned char* p, size_t len) {
    const __m128i k80 = _mm_set1_epi8(static_cast<char>(0x80));
    auto below = [&k80](__m128i v, int b) {  // unsigned v < b
        return _mm_cmplt_epi8(_mm_xor_si128(v, k80), _mm_set1_epi8(static_cast<char>(b ^ 0x80)));
    };
    int cont = 0, long_chars = 0;
    uint32_t carry = 0;
    for (size_t at = 0; at < len; at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        const uint32_t keep = len - at >= 16 ? 0xFFFF : (1u << (len - at)) - 1;
        auto mask = [keep](__m128i m) {
            return static_cast<uint32_t>(_mm_movemask_epi8(m)) & keep;
        };
        const uint32_t high = mask(v);
        const uint32_t c = high & mask(below(v, 0xC0));
        const uint32_t two = high & ~mask(below(v, 0xC2)) & mask(below(v, 0xE0));
        const uint32_t three = high & ~mask(below(v, 0xE0)) & mask(below(v, 0xF0));
        const uint32_t four = high & ~mask(below(v, 0xF0)) & mask(below(v, 0xF4));
        const uint32_t refused = (high & ~(c | two | three | four)) |
                                 mask(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))) |
                                 mask(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xE0)))) |
                                 mask(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xED)))) |
                                 mask(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xF0))));
        if (refused) return -1;
        uint32_t expected = carry | (two << 1) | (three << 1) | (three << 2) | (four << 1) |
                            (four << 2) | (four << 3);
        carry = expected >> 16;
        if ((expected & 0xFFFF) != c) return -1;  // past the line's end: a cut character
        cont += Bits16(c);
        long_chars += Bits16(three | four);
    }
    if (carry) return -1;  // a character cut by the line end
    return static_cast<int>(len) - cont + long_chars;
}
#endif

// Whether a line of len raw bytes (no line end) makes one buffer line: at
// most 78 columns and kUtf8PieceBytes bytes. False where unsure (a carriage
// return inside it): the line is then cut character by character.
bool OnePiece(const char* raw, size_t len) {
    if (len <= static_cast<size_t>(kUtf8Columns)) return true;  // a column takes a byte at least
    if (len > kUtf8PieceBytes) return false;
    if (raw[len - 1] == '\r') --len;
    const auto* p = reinterpret_cast<const unsigned char*>(raw);
#if defined(__SSE2__)
    if (const int bound = ColumnsBound(p, len); bound >= 0) {
        if (bound <= kUtf8Columns) return true;
        // Where every character takes exactly one column, the bound is the
        // count: the line is longer than one buffer line.
        const TwoByte& t = TwoByteWidths();
        bool exact = true;
        for (size_t i = 0; i < len && exact; ++i) exact = t.one_column[p[i]];
        if (exact) return false;
    }
#endif
    int cols = 0;
    for (size_t i = 0; i < len;) {
        uint64_t w;
        if (i + 8 <= len && (std::memcpy(&w, p + i, 8), PlainWord(w))) {
            cols += 8;
            i += 8;
            continue;
        }
        if (p[i] < 0x80) {
            if (p[i] == '\r') return false;
            ++cols;
            ++i;
            continue;
        }
        if (p[i] >= 0xC2 && p[i] <= 0xDF && i + 1 < len && (p[i + 1] & 0xC0) == 0x80) {
            cols += TwoByteWidths().w[(p[i] - 0xC2) * 64 + (p[i + 1] & 0x3F)];
            i += 2;
            continue;
        }
        const Utf8Char c = DecodeUtf8(p + i, len - i, true);
        cols += c.width;
        i += c.len;
    }
    return cols <= kUtf8Columns;
}

// Hands each line of raw[from, limit) that ends there and makes one buffer
// line to line(end), end the offset after its line end, until line returns
// false; returns the start of the first line not handed over.
template <typename Line>
size_t CountLines(const char* raw, size_t from, size_t limit, Line line) {
    size_t start = from;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    for (size_t at = from; at < limit; at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + at));
        uint32_t ends = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        if (limit - at < 16) ends &= (1u << (limit - at)) - 1;
        while (ends) {
            const size_t e = at + static_cast<size_t>(__builtin_ctz(ends));
            ends &= ends - 1;
            if (e < start) continue;
            if (e - start > static_cast<size_t>(kUtf8Columns) && !OnePiece(raw + start, e - start))
                return start;
            start = e + 1;
            if (!line(start)) return start;
        }
    }
#else
    while (start < limit) {
        const void* p = std::memchr(raw + start, '\n', limit - start);
        if (!p) break;
        const size_t e = static_cast<size_t>(static_cast<const char*>(p) - raw);
        if (e - start > static_cast<size_t>(kUtf8Columns) && !OnePiece(raw + start, e - start))
            return start;
        start = e + 1;
        if (!line(start)) return start;
    }
#endif
    return start;
}

// Cuts the buffer lines of the document from raw offset from, block by
// block, and hands each to piece(end, matched): the raw offset after it,
// and (with a search) whether it matches; piece returns false to stop.
// Without count, only matching pieces are handed over and lines that
// cannot match are passed unread. Returns where the document ends when it
// was reached, else -1; a last buffer line cut by the end is handed over
// with end -1. per_block runs after each block.
// Pages of buffer lines counted as they pass.
struct PageCount {
    int lines_per_page = 20;
    int64_t max_pages = 0;
    int in_page = 0;
    int64_t pages = 0;
    int64_t position = 0;  // raw offset after the last whole page
    // One more buffer line, ending before raw offset after; false once
    // max_pages pages are whole.
    bool Line(int64_t after) {
        if (++in_page < lines_per_page) return true;
        in_page = 0;
        ++pages;
        position = after;
        return pages < max_pages;
    }
};

// CountLines for page counts alone: the line ends of 64 bytes at a time,
// where only the first line of each 64 can be longer than a buffer line,
// and only a page's end needs its place. at: the raw offset of raw[0].
// Returns the start of the first line not counted; pc.pages reaching
// pc.max_pages stops it there too.
size_t CountPages(const char* raw, size_t from, size_t limit, int64_t at, PageCount& pc) {
    size_t start = from;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    for (size_t chunk = from; chunk < limit; chunk += 64) {
        uint64_t ends = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + chunk + 16 * k));
            ends |= static_cast<uint64_t>(
                        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))))
                    << (16 * k);
        }
        if (limit - chunk < 64) ends &= (uint64_t{1} << (limit - chunk)) - 1;
        if (!ends) continue;
        const size_t first = chunk + static_cast<size_t>(__builtin_ctzll(ends));
        if (first - start > static_cast<size_t>(kUtf8Columns) &&
            !OnePiece(raw + start, first - start))
            return start;
        const int lines = __builtin_popcountll(ends);
        if (pc.in_page + lines < pc.lines_per_page) {
            pc.in_page += lines;
            start = chunk + 64 - static_cast<size_t>(__builtin_clzll(ends));
            continue;
        }
        while (ends) {
            start = chunk + static_cast<size_t>(__builtin_ctzll(ends)) + 1;
            ends &= ends - 1;
            if (!pc.Line(at + static_cast<int64_t>(start))) return start;
        }
    }
    return start;
#else
    bool go_on = true;
    return CountLines(raw, from, limit, [&](size_t after) {
        go_on = pc.Line(at + static_cast<int64_t>(after));
        return go_on;
    });
#endif
}

#if defined(__x86_64__)
// The wide pass: 64 bytes at a time, line ends, the characters of each line
// (its bytes less its continuation bytes, where every character is known to
// take one column), the bytes after which that no longer holds, and the
// bytes of a search's two sift sets, in one pass.

// Membership of each byte in a set of bytes: two lookups by the low four
// bits, one for each half of the byte values, picked by the high four.
struct ByteSet {
    alignas(32) uint8_t low_half[32] = {};   // bit h of entry l: byte h * 16 + l, h < 8
    alignas(32) uint8_t high_half[32] = {};  // the same for h >= 8
    ByteSet() = default;
    explicit ByteSet(const std::bitset<256>& set) {
        for (int b = 0; b < 256; ++b) {
            if (!set[static_cast<size_t>(b)]) continue;
            uint8_t* t = b < 128 ? low_half : high_half;
            const auto bit = static_cast<uint8_t>(1u << ((b >> 4) & 7));
            t[b & 15] |= bit;
            t[16 + (b & 15)] |= bit;
        }
    }
};

#define FOLIVOX_WIDE __attribute__((target("avx2,popcnt,bmi,bmi2,lzcnt")))
#define FOLIVOX_WIDEST __attribute__((target("avx512f,avx512bw,avx2,popcnt,bmi,bmi2,lzcnt")))
// The term finder's widest pass looks bytes up in tables of 128 (VBMI).
#define FOLIVOX_WIDEST_VBMI \
    __attribute__((target("avx512f,avx512bw,avx512vbmi,avx2,popcnt,bmi,bmi2,lzcnt")))

// A byte set's two lookups, loaded.
struct Lookup {
    __m256i low_half, high_half;
};

FOLIVOX_WIDE inline Lookup Load(const ByteSet& s) {
    return {_mm256_load_si256(reinterpret_cast<const __m256i*>(s.low_half)),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(s.high_half))};
}

FOLIVOX_WIDE inline uint32_t Members(__m256i v, __m256i bit_of_high, const Lookup& s) {
    const __m256i low = _mm256_and_si256(v, _mm256_set1_epi8(0x0F));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
    const __m256i bits = _mm256_shuffle_epi8(bit_of_high, high);
    const __m256i row = _mm256_blendv_epi8(_mm256_shuffle_epi8(s.low_half, low),
                                           _mm256_shuffle_epi8(s.high_half, low), v);
    const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(row, bits), _mm256_setzero_si256());
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(none));
}

FOLIVOX_WIDE inline uint64_t Bits(__m256i lo, __m256i hi) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(lo))) |
           (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hi))) << 32);
}

// MayMatch on the wide loops: each character's sources looked for 32 bytes
// at a time (a line's bytes past its end are read: the block's padding).
class WideMayMatch {
  public:
    explicit WideMayMatch(const Sifter& sifter) : mode_(sifter.mode()) {
        for (const auto& term : sifter.terms()) {
            std::vector<ByteSet> sets;
            std::vector<std::bitset<256>> seen;
            for (const std::bitset<256>& c : term) {
                if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
                seen.push_back(c);
                sets.emplace_back(c);
            }
            terms_.push_back(std::move(sets));
        }
    }
    FOLIVOX_WIDE bool operator()(const char* raw, size_t len) const {
        if (terms_.empty()) return true;
        if (mode_ == SearchTerms::Mode::kAny) {
            for (const auto& t : terms_)
                if (Holds(t, raw, len)) return true;
            return false;
        }
        const size_t n = mode_ == SearchTerms::Mode::kAll ? terms_.size() : 1;
        for (size_t i = 0; i < n; ++i)
            if (!Holds(terms_[i], raw, len)) return false;
        return true;
    }

  private:
    FOLIVOX_WIDE static bool Holds(const std::vector<ByteSet>& term, const char* raw, size_t len) {
        const __m256i bit_of_high =
            _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8,
                             16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
        for (const ByteSet& set : term) {
            const Lookup l = Load(set);
            bool found = false;
            for (size_t at = 0; at < len && !found; at += 32) {
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + at));
                uint32_t m = Members(v, bit_of_high, l);
                if (len - at < 32) m &= (1u << (len - at)) - 1;
                found = m != 0;
            }
            if (!found) return false;
        }
        return true;
    }
    std::vector<std::vector<ByteSet>> terms_;
    SearchTerms::Mode mode_;
};

// Columns of every character of up to three bytes.
const uint8_t* Widths() {
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(0x10000);
        for (char32_t cp = 0; cp < 0x10000; ++cp) t[cp] = static_cast<uint8_t>(Utf8Columns(cp));
        return t;
    }();
    return table.data();
}

struct WideSets {
    // Bytes after which the line's characters are not known from its bytes:
    // a carriage return, and first bytes that the decoder may refuse.
    ByteSet hard;
    // First bytes of characters that may take other than one column.
    ByteSet soft;
    ByteSet first, second;
    WideSets() : hard(HardBytes()), soft(SoftBytes()) {}
    static std::bitset<256> HardBytes() {
        std::bitset<256> s;
        for (int b : {int{'\r'}, 0xC0, 0xC1, 0xE0, 0xED, 0xF0}) s.set(static_cast<size_t>(b));
        for (int b = 0xF4; b < 0x100; ++b) s.set(static_cast<size_t>(b));
        return s;
    }
    static std::bitset<256> SoftBytes() {
        std::bitset<256> s;
        // Not C0 and C1, which are refused (hard) and have no widths to look up.
        for (int b = 0xC2; b < 0xE0; ++b)
            if (!TwoByteWidths().one_column[static_cast<size_t>(b)]) s.set(static_cast<size_t>(b));
        for (int b = 0xE0; b < 0x100; ++b) s.set(static_cast<size_t>(b));
        return s;
    }
};

// The masks of 64 bytes at p.
struct Masks {
    uint64_t ends, chars, special, first, second;
};

FOLIVOX_WIDE inline uint64_t Join(uint32_t lo, uint32_t hi) {
    return static_cast<uint64_t>(lo) | (static_cast<uint64_t>(hi) << 32);
}

// The buffer lines that a line of well-formed UTF-8 makes (no carriage
// return, no line end, nothing the decoder refuses), cut as CutUtf8Piece
// cuts them; 0 for a character of four bytes, left to it.
int64_t PiecesOf(const char* raw, size_t len) {
    const auto* p = reinterpret_cast<const unsigned char*>(raw);
    const uint8_t* widths = Widths();
    int64_t pieces = 1;
    int cols = 0;
    size_t bytes = 0;
    for (size_t i = 0; i < len;) {
        const unsigned b = p[i];
        char32_t cp;
        size_t l;
        if (b < 0x80) {
            cp = b;
            l = 1;
        } else if (b < 0xE0) {
            cp = ((b & 0x1F) << 6) | (p[i + 1] & 0x3F);
            l = 2;
        } else if (b < 0xF0) {
            cp = ((b & 0x0F) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3F);
            l = 3;
        } else {
            return 0;
        }
        const int w = widths[cp];
        if ((w > 0 && cols + w > kUtf8Columns) || bytes + l > kUtf8PieceBytes) {
            ++pieces;
            cols = 0;
            bytes = 0;
        }
        cols += w;
        bytes += l;
        i += l;
    }
    return pieces;
}

// What stopped WideLines.
enum class Stop : uint8_t {
    kLimit,      // no more whole lines before limit (or the pages were counted)
    kCut,        // a line to cut character by character (untested)
    kCandidate,  // a line that may match: cut it and test it
};

FOLIVOX_WIDE inline uint32_t Mask32(__m256i m) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(m));
}

// The first byte of raw[from, limit) in set, or limit.
FOLIVOX_WIDE size_t NextMember(const char* raw, size_t from, size_t limit, const ByteSet& set) {
    const __m256i bit_of_high =
        _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                         32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const Lookup l = Load(set);
    for (size_t c = from; c < limit; c += 64) {
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + c));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + c + 32));
        uint64_t m = Join(Members(v0, bit_of_high, l), Members(v1, bit_of_high, l));
        if (limit - c < 64) m &= (uint64_t{1} << (limit - c)) - 1;
        if (m) return c + static_cast<size_t>(__builtin_ctzll(m));
    }
    return limit;
}

// The buffer lines of a line of len raw bytes (its line end not among
// them) that is longer than one buffer line could be, told from its bytes
// where it is well-formed UTF-8 with no carriage return inside; 0 where it
// must be cut character by character. Reads up to 31 bytes past the line.
//
// Where no character takes two columns, a buffer line holds 78 characters
// of one column and the characters of none that follow them (a mark never
// starts a new one), so the count follows from those of the two kinds, as
// long as the marks are too few to reach the byte limit. Only the first
// bytes that may start a character of other than one column are looked up.
FOLIVOX_WIDE int64_t LongLinePieces(const char* raw, size_t len, const WideSets& sets, bool& even) {
    even = false;
    if (raw[len - 1] == '\r') --len;
    const auto* p = reinterpret_cast<const unsigned char*>(raw);
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i c0 = _mm256_set1_epi8(static_cast<char>(0xC0));
    const __m256i e0 = _mm256_set1_epi8(static_cast<char>(0xE0));
    const __m256i f0 = _mm256_set1_epi8(static_cast<char>(0xF0));
    const __m256i f8 = _mm256_set1_epi8(static_cast<char>(0xF8));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i bit_of_high =
        _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                         32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m256i hard_high =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(sets.hard.high_half));
    const __m256i soft_high =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(sets.soft.high_half));
    const __m256i zero = _mm256_setzero_si256();
    uint64_t chars = 0;           // characters of every width
    uint64_t blanks = 0;          // of them, those of no width
    uint64_t blank_bytes = 0;     // and their bytes
    uint64_t wide = 0, four = 0;  // of two columns, and of four bytes (two at most)
    uint64_t longs = 0;           // of three or four bytes (two columns at most)
    bool soft_seen = false;       // a first byte of what may take other than one column
    uint32_t carry = 0;
    for (size_t at = 0; at < len; at += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + at));
        const uint32_t keep = len - at >= 32 ? ~0u : (1u << (len - at)) - 1;
        const uint32_t high = Mask32(v) & keep;
        if (Mask32(_mm256_cmpeq_epi8(v, cr)) & keep) return 0;
        if (!high) {
            if (carry) return 0;
            chars += static_cast<uint64_t>(__builtin_popcount(keep));
            continue;
        }
        // 0x80-0xBF: below 0xC0 as signed bytes.
        const uint32_t cont = Mask32(_mm256_cmpgt_epi8(c0, v)) & keep;
        const uint32_t lead2 = Mask32(_mm256_cmpeq_epi8(_mm256_and_si256(v, e0), c0)) & keep;
        const uint32_t lead3 = Mask32(_mm256_cmpeq_epi8(_mm256_and_si256(v, f0), e0)) & keep;
        const uint32_t lead4 = Mask32(_mm256_cmpeq_epi8(_mm256_and_si256(v, f8), f0)) & keep;
        const __m256i low = _mm256_and_si256(v, nibble);
        const __m256i hbit =
            _mm256_shuffle_epi8(bit_of_high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
        const uint32_t hard =
            ~Mask32(_mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(hard_high, low), hbit),
                                      zero)) &
            high;
        if (hard) return 0;
        // Continuation bytes exactly where the first bytes before them call
        // for them.
        const uint32_t expected = (lead2 << 1) | (lead3 << 1) | (lead3 << 2) | (lead4 << 1) |
                                  (lead4 << 2) | (lead4 << 3) | carry;
        carry = (lead2 >> 31) | (lead3 >> 31) | (lead3 >> 30) | (lead4 >> 31) | (lead4 >> 30) |
                (lead4 >> 29);
        // A character cut by the line's end: it calls for bytes past it.
        if (((expected ^ cont) & keep) || (expected & ~keep)) return 0;
        chars += static_cast<uint64_t>(__builtin_popcount(~cont & keep));
        four += static_cast<uint64_t>(__builtin_popcount(lead4));
        longs += static_cast<uint64_t>(__builtin_popcount(lead3 | lead4));
        soft_seen =
            soft_seen || (~Mask32(_mm256_cmpeq_epi8(
                              _mm256_and_si256(_mm256_shuffle_epi8(soft_high, low), hbit), zero)) &
                          high & ~lead4) != 0;
    }
    if (carry) return 0;  // a character cut by the line end
    // At most two columns and four bytes a character.
    if (chars + longs <= static_cast<uint64_t>(kUtf8Columns)) return 1;
    // The characters that may take other than one column, looked up.
    for (size_t at = 0; soft_seen && at < len; at += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + at));
        const uint32_t keep = len - at >= 32 ? ~0u : (1u << (len - at)) - 1;
        const uint32_t lead4 = Mask32(_mm256_cmpeq_epi8(_mm256_and_si256(v, f8), f0));
        const __m256i hbit =
            _mm256_shuffle_epi8(bit_of_high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
        uint32_t soft =
            ~Mask32(_mm256_cmpeq_epi8(
                _mm256_and_si256(_mm256_shuffle_epi8(soft_high, _mm256_and_si256(v, nibble)), hbit),
                zero)) &
            Mask32(v) & ~lead4 & keep;
        for (; soft; soft &= soft - 1) {
            const size_t k = at + static_cast<size_t>(__builtin_ctz(soft));
            const unsigned b = p[k];
            int w;
            size_t l;
            if (b < 0xE0) {
                w = TwoByteWidths().w[static_cast<size_t>((b - 0xC2) * 64 + (p[k + 1] & 0x3F))];
                l = 2;
            } else {
                w = Widths()[((b & 0x0Fu) << 12) | ((p[k + 1] & 0x3Fu) << 6) | (p[k + 2] & 0x3Fu)];
                l = 3;
            }
            if (w == 0) {
                ++blanks;
                blank_bytes += l;
            }
            wide += w == 2;
        }
    }
    // 78 characters of one column take 234 bytes at most (three each):
    // marks of up to 84 more never meet the byte limit.
    constexpr uint64_t kBlankRoom = kUtf8PieceBytes - 3 * kUtf8Columns;
    if (wide == 0 && four == 0 && blank_bytes <= kBlankRoom) {
        const uint64_t ones = chars - blanks;
        even = blanks == 0;
        return ones == 0 ? 1 : static_cast<int64_t>((ones + kUtf8Columns - 1) / kUtf8Columns);
    }
    // At most two columns and four bytes a character.
    if (chars + wide + four <= static_cast<uint64_t>(kUtf8Columns)) return 1;
    return PiecesOf(raw, len);
}

// Where the character numbered n (from 0) of a line of well-formed UTF-8
// starts: the first byte of it that is not a continuation byte. The line
// has more than n characters.
FOLIVOX_WIDE size_t NthChar(const char* raw, uint64_t n) {
    const __m256i c0 = _mm256_set1_epi8(static_cast<char>(0xC0));
    for (size_t at = 0;; at += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + at));
        const uint32_t firsts = ~Mask32(_mm256_cmpgt_epi8(c0, v));
        const auto count = static_cast<uint64_t>(__builtin_popcount(firsts));
        if (n < count) return at + static_cast<size_t>(__builtin_ctz(_pdep_u32(1u << n, firsts)));
        n -= count;
    }
}

// What the wide pass keeps of the line it is in, so that a long line's
// buffer lines are told at its end without reading it again.
struct LineTally {
    uint64_t conts = 0;        // continuation bytes
    uint64_t blanks = 0;       // characters of no width
    uint64_t blank_bytes = 0;  // and their bytes
    uint64_t wide = 0;         // characters of two columns
    uint64_t four = 0;         // characters of four bytes (two columns at most)
    bool bad = false;          // a lone carriage return, or bytes the decoder may refuse
};

// Where the bytes of 64 (v0, v1) and mask equal want.
FOLIVOX_WIDE inline uint64_t Masked(__m256i v0, __m256i v1, __m256i mask, __m256i want) {
    return Bits(_mm256_cmpeq_epi8(_mm256_and_si256(v0, mask), want),
                _mm256_cmpeq_epi8(_mm256_and_si256(v1, mask), want));
}

// The masks of 64 bytes that a tally takes its part of.
struct CharMasks {
    uint64_t cont = 0, lead4 = 0, soft = 0, bad = 0;
};

// The masks of the 64 bytes v0, v1 (valid of them, ends their line feeds),
// given the continuation bytes the 64 before call for (carry) and whether
// a carriage return ended those; both are updated. False when the masks
// hold nothing (ASCII, no carriage return): then they are not worked out.
FOLIVOX_WIDE inline bool CharMasksOf(__m256i v0, __m256i v1, uint64_t valid, uint64_t ends,
                                     const Lookup& hard_set, const Lookup& soft_set,
                                     uint64_t& carry, bool& cr_last, CharMasks& masks) {
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i c0 = _mm256_set1_epi8(static_cast<char>(0xC0));
    const __m256i e0 = _mm256_set1_epi8(static_cast<char>(0xE0));
    const __m256i f0 = _mm256_set1_epi8(static_cast<char>(0xF0));
    const __m256i f8 = _mm256_set1_epi8(static_cast<char>(0xF8));
    const __m256i bit_of_high =
        _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                         32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const uint64_t high = Bits(v0, v1) & valid;
    const uint64_t crs = Bits(_mm256_cmpeq_epi8(v0, cr), _mm256_cmpeq_epi8(v1, cr)) & valid;
    if ((high | crs | carry) == 0 && !cr_last) return true;
    const uint64_t lead2 = Masked(v0, v1, e0, c0) & valid, lead3 = Masked(v0, v1, f0, e0) & valid,
                   lead4 = Masked(v0, v1, f8, f0) & valid;
    masks.cont = Bits(_mm256_cmpgt_epi8(c0, v0), _mm256_cmpgt_epi8(c0, v1)) & valid;
    masks.lead4 = lead4;
    masks.soft = Join(Members(v0, bit_of_high, soft_set), Members(v1, bit_of_high, soft_set)) &
                 high & ~lead4;
    const uint64_t hard =
        Join(Members(v0, bit_of_high, hard_set), Members(v1, bit_of_high, hard_set)) & high;
    const uint64_t expected = (lead2 << 1) | (lead3 << 1) | (lead3 << 2) | (lead4 << 1) |
                              (lead4 << 2) | (lead4 << 3) | carry;
    carry = (lead2 >> 63) | (lead3 >> 63) | (lead3 >> 62) | (lead4 >> 63) | (lead4 >> 62) |
            (lead4 >> 61);
    // A carriage return is one only before a line feed; one that ends the
    // 64 is looked at with the next.
    const uint64_t lone = crs & ~(ends >> 1) & ~(uint64_t{1} << 63);
    masks.bad = hard | lone | ((expected ^ masks.cont) & valid) | (cr_last && !(ends & 1) ? 1 : 0);
    cr_last = (crs >> 63) != 0;
    return false;
}

// Adds the bytes of region (a mask of the 64 at raw) to a tally: soft
// first bytes are looked up one by one (their continuation bytes may lie
// past the 64; should they be wrong, the line is bad there anyway).
inline void Tally(const unsigned char* raw, const CharMasks& m, uint64_t region, LineTally& t) {
    t.conts += static_cast<uint64_t>(__builtin_popcountll(m.cont & region));
    t.four += static_cast<uint64_t>(__builtin_popcountll(m.lead4 & region));
    t.bad = t.bad || (m.bad & region) != 0;
    for (uint64_t soft = m.soft & region; soft; soft &= soft - 1) {
        const unsigned char* q = raw + __builtin_ctzll(soft);
        int w;
        size_t l;
        if (q[0] < 0xE0) {
            w = TwoByteWidths().w[static_cast<size_t>((q[0] - 0xC2) * 64 + (q[1] & 0x3F))];
            l = 2;
        } else {
            w = Widths()[((q[0] & 0x0Fu) << 12) | ((q[1] & 0x3Fu) << 6) | (q[2] & 0x3Fu)];
            l = 3;
        }
        if (w == 0) {
            ++t.blanks;
            t.blank_bytes += l;
        }
        t.wide += w == 2;
    }
}

// Passes the lines of raw[from, limit) that end there: counts their buffer
// lines into pc (when given) and stops before a line that needs cutting
// (one longer than a buffer line whose columns are not known from its bytes,
// or whose cut ends a page), or, with sift, before a line holding a byte of
// each sift set. at: the raw offset of raw[0]. Returns where it stopped: a
// line's start, or where pc's pages were full.
FOLIVOX_WIDE size_t WideLines(const char* raw, size_t from, size_t limit, int64_t at, PageCount* pc,
                              const WideSets& sets, bool sift, Stop& stop) {
    size_t start = from;
    bool open_first = false, open_second = false;
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i bit_of_high =
        _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                         32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const Lookup first_set = Load(sets.first), second_set = Load(sets.second);
    const Lookup hard_set = Load(sets.hard), soft_set = Load(sets.soft);
    LineTally tally;  // of the line from start, while tallying
    bool tallying = false;
    int spanned = 0;  // 64s without a line end in the line from start
    constexpr int kSpans = 2;
    uint64_t carry = 0;    // continuation bytes called for by the last 64
    bool cr_last = false;  // a carriage return ended them
    stop = Stop::kLimit;
    for (size_t c = from; c < limit; c += 64) {
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + c));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + c + 32));
        const uint64_t valid = limit - c >= 64 ? ~uint64_t{0} : (uint64_t{1} << (limit - c)) - 1;
        const uint64_t ends = Bits(_mm256_cmpeq_epi8(v0, lf), _mm256_cmpeq_epi8(v1, lf)) & valid;
        CharMasks masks;
        bool plain = true;  // nothing for the tally: ASCII, no carriage return
        if (pc && !ends && !tallying && ++spanned == kSpans) {
            // The line has filled kSpans 64s: its bytes are tallied from
            // here on, and those of it before these 64 now. A shorter one
            // is read again at its end, which costs less.
            tallying = true;
            tally = LineTally();
            carry = 0;
            cr_last = false;
            for (size_t w = start - (start - from) % 64; w < c; w += 64) {
                const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + w));
                const __m256i w1 =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + w + 32));
                const uint64_t w_ends = Bits(_mm256_cmpeq_epi8(w0, lf), _mm256_cmpeq_epi8(w1, lf));
                const uint64_t region =
                    w < start ? ~((uint64_t{1} << (start - w)) - 1) : ~uint64_t{0};
                CharMasks head;
                if (!CharMasksOf(w0, w1, ~uint64_t{0}, w_ends, hard_set, soft_set, carry, cr_last,
                                 head))
                    Tally(reinterpret_cast<const unsigned char*>(raw + w), head, region, tally);
            }
        }
        if (tallying)
            plain = CharMasksOf(v0, v1, valid, ends, hard_set, soft_set, carry, cr_last, masks);
        uint64_t first = 0, second = 0;
        if (sift) {
            first = Join(Members(v0, bit_of_high, first_set), Members(v1, bit_of_high, first_set)) &
                    valid;
            second =
                Join(Members(v0, bit_of_high, second_set), Members(v1, bit_of_high, second_set)) &
                valid;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(raw + c);
        if (!ends) {
            open_first = open_first || first;
            open_second = open_second || second;
            if (!plain) Tally(bytes, masks, valid, tally);
            continue;
        }
        // The line that ends first began before these 64 bytes, or at their start.
        const int f = __builtin_ctzll(ends);
        const uint64_t before = (uint64_t{1} << f) - 1;
        if (sift && (open_first || (first & before)) && (open_second || (second & before))) {
            stop = Stop::kCandidate;
            return start;
        }
        const size_t after_first = c + static_cast<size_t>(f) + 1;
        if (pc) {
            int64_t pieces = 1;
            bool even = false;
            if (!plain) Tally(bytes, masks, (ends & (0 - ends)) * 2 - 1, tally);
            const size_t len = after_first - 1 - start;
            const bool tallied = std::exchange(tallying, false);
            spanned = 0;
            if (len > static_cast<size_t>(kUtf8Columns) && !tallied) {
                // No longer than 64 * (kSpans + 1) - 1 bytes: read again.
                pieces = LongLinePieces(raw + start, len, sets, even);
                if (pieces == 0) {
                    stop = Stop::kCut;
                    return start;
                }
            } else if (len > static_cast<size_t>(kUtf8Columns)) {
                if (tally.bad) {
                    stop = Stop::kCut;
                    return start;
                }
                const uint64_t chars = len - (raw[after_first - 2] == '\r') - tally.conts;
                // 78 characters of one column take 234 bytes at most (three
                // each): marks of up to 84 more never meet the byte limit.
                constexpr uint64_t kBlankRoom = kUtf8PieceBytes - 3 * kUtf8Columns;
                if (tally.wide == 0 && tally.four == 0 && tally.blank_bytes <= kBlankRoom) {
                    // A buffer line holds 78 characters of one column and the
                    // characters of none after them (a mark never starts one).
                    const uint64_t ones = chars - tally.blanks;
                    even = tally.blanks == 0;
                    pieces = ones == 0
                                 ? 1
                                 : static_cast<int64_t>((ones + kUtf8Columns - 1) / kUtf8Columns);
                } else if (chars + tally.wide + tally.four <= static_cast<uint64_t>(kUtf8Columns)) {
                    pieces = 1;  // two columns and four bytes a character at most
                } else {
                    pieces = LongLinePieces(raw + start, len, sets, even);
                    if (pieces == 0) {
                        stop = Stop::kCut;
                        return start;
                    }
                }
            }
            if (pc->in_page + pieces <= pc->lines_per_page) {
                pc->in_page += static_cast<int>(pieces - 1);
                if (!pc->Line(at + static_cast<int64_t>(after_first))) return after_first;
            } else if (even) {
                // Pages end inside the line: after its 78th character, its
                // 156th, and so on, as every character takes one column.
                for (int64_t done = 0; done < pieces;) {
                    const int64_t room = pc->lines_per_page - pc->in_page;
                    if (pieces - done < room) {
                        pc->in_page += static_cast<int>(pieces - done);
                        break;
                    }
                    done += room;
                    pc->in_page += static_cast<int>(room - 1);
                    const size_t after =
                        done == pieces ? after_first
                                       : start + NthChar(raw + start, static_cast<uint64_t>(done) *
                                                                          kUtf8Columns);
                    if (!pc->Line(at + static_cast<int64_t>(after))) return after;
                }
            } else {
                stop = Stop::kCut;
                return start;
            }
        }
        start = after_first;
        // The lines that begin and end within these 64 bytes: short enough.
        uint64_t rest = ends & (ends - 1);
        if (sift && rest) {
            uint64_t line_start = ends;  // bit of the line end before each line
            for (uint64_t m = rest; m; m &= m - 1) {
                const uint64_t e_bit = m & (0 - m);
                const uint64_t prev = line_start & (0 - line_start);
                const uint64_t span = (e_bit - 1) & ~((prev << 1) - 1);
                if ((first & span) && (second & span)) {
                    // Count the lines before it, then stop at it.
                    rest &= (prev << 1) - 1;
                    stop = Stop::kCandidate;
                    break;
                }
                line_start &= line_start - 1;
            }
        }
        if (pc && rest) {
            const int lines = __builtin_popcountll(rest);
            if (pc->in_page + lines < pc->lines_per_page) {
                pc->in_page += lines;
            } else {
                for (uint64_t m = rest; m; m &= m - 1) {
                    const size_t after = c + static_cast<size_t>(__builtin_ctzll(m)) + 1;
                    if (!pc->Line(at + static_cast<int64_t>(after))) {
                        stop = Stop::kLimit;
                        return after;
                    }
                }
            }
        }
        if (stop == Stop::kCandidate) {
            if (rest) start = c + 64 - static_cast<size_t>(__builtin_clzll(rest));
            return start;
        }
        const int last = 63 - __builtin_clzll(ends);
        start = c + static_cast<size_t>(last) + 1;
        const uint64_t tail = last == 63 ? 0 : ~((uint64_t{2} << last) - 1);
        open_first = (first & tail) != 0;
        open_second = (second & tail) != 0;
    }
    return start;
}
#endif

// Where a line could hold one of a few terms of plain ASCII, found at
// nearly the speed of reading: a term's form is its raw bytes wherever its
// source holds only ASCII, so a place where the raw bytes equal the term is
// one; any other must hold a character from which the term could take a
// byte, or one without a form (a combining mark), or a carriage return
// inside the line, and only those characters are looked at one by one.
// A term's three rarest characters as the passes test them: a byte is
// or-ed with fold (0x20 for a letter, so either case matches) and compared
// with want, at offset at in the term.
struct SiftBytes {
    char fold[3], want[3];
    size_t at[3];
};

inline SiftBytes SiftBytesOf(const TermProbe& t) {
    SiftBytes b{};
    const size_t at[3] = {t.a, t.b, t.c};
    for (int k = 0; k < 3; ++k) {
        const char c = t.text[at[k]];
        const char f = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? 0x20 : 0;
        b.fold[k] = f;
        b.want[k] = static_cast<char>(c | f);
        b.at[k] = at[k];
    }
    return b;
}

class TermFinder {
  public:
    explicit TermFinder(const SearchText& search) {
        const SearchTerms& t = search.terms();
        if (t.count == 0) return;
        size_t key = 0;  // in kAll mode the longest term, as it is the likeliest absent
        for (int i = 0; i < t.count; ++i)
            if (t.terms[i].size() > t.terms[key].size()) key = static_cast<size_t>(i);
        for (int i = 0; i < t.count; ++i) {
            if (t.mode != SearchTerms::Mode::kAny && static_cast<size_t>(i) != key) continue;
            const std::string_view term = t.terms[i];
            if (term.empty() || terms_.size() == kMaxFinderTerms) return;
            for (char c : term) {
                const auto b = static_cast<unsigned char>(c);
                if (b == 0 || b >= 0x80 || b == '\r' || b == '\n') return;
                chars_.set(b);
                if (c >= 'A' && c <= 'Z') chars_.set(b + ('a' - 'A'));
            }
            terms_.push_back(ProbeFor(term));
        }
        if (terms_.empty()) return;
        for (size_t i = 0; i < terms_.size(); ++i) {
            const TermProbe& probe = terms_[i];
            sift_[i] = SiftBytesOf(probe);
            reach_ = std::max({reach_, probe.a, probe.b, probe.c});
        }
        const Sources& sources = SourcesOf();
        std::bitset<256> hot = sources.blank;
        for (size_t b = 0; b < 0x80; ++b)
            if (chars_[b])
                hot |= sources.of[static_cast<uint8_t>(FoldLetter(static_cast<char>(b)))];
        for (size_t b = 0xC2; b <= 0xF4; ++b) {
            if (!hot[b]) continue;
            hot_[b] = true;
            // The two first bytes most met in text, of the Latin-1 letters
            // and of the dashes and quotes, are told apart by the bytes
            // after them: few of their characters can be part of a term.
            if (b == 0xC3 || b == 0xE2) continue;
            nibble_low_[b & 15] |= static_cast<uint8_t>(1u << ((b >> 4) - 0xC));
        }
        for (unsigned c = 0x80; c < 0xC0; ++c) {
            Utf8Char latin, punctuation;
            latin.cp = 0xC0 + (c - 0x80);
            punctuation.cp = 0x2000 + (c - 0x80);
            latin.width = static_cast<uint8_t>(Utf8Columns(latin.cp));
            punctuation.width = static_cast<uint8_t>(Utf8Columns(punctuation.cp));
            const auto bit = static_cast<uint8_t>(1u << ((c >> 4) - 8));
            if (!ColdChar(latin)) after_c3_[c & 15] |= bit;
            if (!ColdChar(punctuation)) after_e2_80_[c & 15] |= bit;
        }
        // The same as classes of the bytes from 80 to FF, for the widest
        // pass: kHotLead, kC3 and kE2 of a byte, and of the bytes after it
        // kAny, kHotAfterC3 and kNotX80 of the next and kHotAfterE280 of the
        // third, so that (lead & (next | third)) is nonzero where one is hot.
        for (unsigned b = 0x80; b < 0x100; ++b) {
            uint8_t& lead = lead_class_[b - 0x80];
            if (b == 0xC3)
                lead = kC3;
            else if (b == 0xE2)
                lead = kE2;
            else if (b >= 0xC2 && b <= 0xF4 && hot_[b])
                lead = kHotLead;
            const bool cont = b < 0xC0;
            const auto bit = static_cast<uint8_t>(1u << ((b >> 4) - 8));
            next_class_[b - 0x80] =
                static_cast<uint8_t>(kAny | (b != 0x80 ? kNotX80 : 0) |
                                     (cont && (after_c3_[b & 15] & bit) ? kHotAfterC3 : 0));
            third_class_[b - 0x80] = cont && (after_e2_80_[b & 15] & bit) ? kHotAfterE280 : 0;
        }
        hot_['\r'] = true;  // before anything but a line feed
        hot_[0x1A] = true;  // the document's end: the scan finds it in the same pass
        usable_ = true;
    }
    bool usable() const { return usable_; }

    // The first place in raw[from, limit) where a line could match, or
    // none (n). raw holds n bytes and kPad zeros after them.
    size_t Next(const char* raw, size_t from, size_t limit, size_t n) const {
        size_t q = from;
#if defined(__x86_64__)
        static const bool wide = WideLoopsRun(),
                          widest = WidestLoopsRun() && __builtin_cpu_supports("avx512vbmi");
        if (wide && g_loops != ScanLoopSet::kPortable) {
            bool found = false;
            const bool w = widest && g_loops == ScanLoopSet::kAvx512;
            switch (terms_.size()) {
                case 1:
                    q = w ? WidestNext<1>(raw, from, limit, n, found)
                          : WideNext<1>(raw, from, limit, n, found);
                    break;
                case 2:
                    q = w ? WidestNext<2>(raw, from, limit, n, found)
                          : WideNext<2>(raw, from, limit, n, found);
                    break;
                default:
                    q = w ? WidestNext<3>(raw, from, limit, n, found)
                          : WideNext<3>(raw, from, limit, n, found);
                    break;
            }
            if (found) return q;
        }
#endif
        for (; q < limit; ++q) {
            const auto b = static_cast<unsigned char>(raw[q]);
            if (hot_[b] && (b == '\r' ? raw[q + 1] != '\n' : b == 0x1A || !Cold(raw, q, n)))
                return q;
            for (const TermProbe& t : terms_)
                if (TermAt(raw, q, t.text)) return q;
        }
        return n;
    }

  private:
    static constexpr size_t kMaxFinderTerms = 3;

    // Whether term starts at raw[q] in raw bytes, letters in either case.
    static bool TermAt(const char* raw, size_t q, std::string_view term) {
        for (size_t k = 0; k < term.size(); ++k)
            if (FoldLetter(raw[q + k]) != term[k]) return false;
        return true;
    }
#if defined(__x86_64__)
    // Next for all but the last bytes before limit: the place found
    // (found set), or where it stopped looking.
    template <size_t kCount>
    FOLIVOX_WIDE size_t WideNext(const char* raw, size_t from, size_t limit, size_t n,
                                 bool& found) const;
    // The same 64 bytes a step, where the processor has AVX-512 with VBMI.
    template <size_t kCount>
    FOLIVOX_WIDEST_VBMI size_t WidestNext(const char* raw, size_t from, size_t limit, size_t n,
                                          bool& found) const;
#endif
    // Whether the character whose first byte (C2 to F4) is raw[q] cannot
    // be part of a term's form: its own form holds none of their bytes.
    bool Cold(const char* raw, size_t q, size_t n) const {
        const auto* p = reinterpret_cast<const unsigned char*>(raw);
        const unsigned b = p[q];
        if (b >= 0xF0) {
            const Utf8Char c = DecodeUtf8(p + q, n - q, false);
            if (c.len == 0) return false;  // cut by the block: looked at in the next one
            if (c.invalid) return true;    // shown as itself, which no term holds
            return ColdChar(c);
        }
        const size_t len = b < 0xE0 ? 2 : 3;
        if (q + len > n) return false;
        const unsigned c1 = p[q + 1];
        const bool second = b == 0xE0   ? c1 >= 0xA0 && c1 <= 0xBF
                            : b == 0xED ? c1 >= 0x80 && c1 <= 0x9F
                                        : (c1 & 0xC0) == 0x80;
        if (!second) return true;
        char32_t cp;
        if (len == 2) {
            cp = ((b & 0x1F) << 6) | (c1 & 0x3F);
        } else {
            const unsigned c2 = p[q + 2];
            if ((c2 & 0xC0) != 0x80) return true;
            cp = ((b & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (c2 & 0x3F);
        }
        // Worked out 64 characters at a time, as a document meets them.
        const size_t row = cp >> 6;
        if (!known_[row]) {
            uint64_t hot = 0;
            for (char32_t k = 0; k < 64; ++k) {
                Utf8Char c;
                c.cp = static_cast<char32_t>(row << 6) | k;
                c.width = static_cast<uint8_t>(Utf8Columns(c.cp));
                if (!ColdChar(c)) hot |= uint64_t{1} << k;
            }
            hot_rows_[row] = hot;
            known_[row] = true;
        }
        return ((hot_rows_[row] >> (cp & 63)) & 1) == 0;
    }
    bool ColdChar(const Utf8Char& c) const {
        char form[2];
        const int k = Cp437FormOf(c, form);
        if (k == 0) return false;
        for (int i = 0; i < k; ++i)
            if (chars_[static_cast<unsigned char>(form[i])]) return false;
        return true;
    }

    std::vector<TermProbe> terms_;
    std::array<SiftBytes, kMaxFinderTerms> sift_{};  // of each of terms_
    size_t reach_ = 1;        // how far past a place the sift looks (at least 1)
    std::bitset<256> chars_;  // the terms' bytes, letters in both cases
    std::array<bool, 256> hot_{};
    // Hot first bytes by their low four bits: bit h - 12 for h their high four.
    std::array<uint8_t, 16> nibble_low_{};
    // The same for the byte after C3 and the third after E2 80 (bit h - 8
    // for high four bits h of 8 to B) where the character is not cold.
    std::array<uint8_t, 16> after_c3_{}, after_e2_80_{};
    static constexpr uint8_t kHotLead = 1, kAny = 1, kC3 = 2, kHotAfterC3 = 2, kE2 = 4, kNotX80 = 4,
                             kHotAfterE280 = 4;
    std::array<uint8_t, 128> lead_class_{}, next_class_{}, third_class_{};
    bool usable_ = false;
    // Which characters of the Basic Multilingual Plane are not cold, by rows
    // of 64, for the rows known so far.
    mutable std::array<uint64_t, 1024> hot_rows_;
    mutable std::bitset<1024> known_;
};

#if defined(__x86_64__)
// A term's three rarest characters as the wide pass tests them: where
// (byte | fold) == want, the byte fits (letters in either case).
struct WideProbe {
    __m256i fold[3], want[3];
    size_t at[3];
};

FOLIVOX_WIDE inline __m256i Fits(const char* q, const WideProbe& p) {
    __m256i m = _mm256_set1_epi8(-1);
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k)
        m = _mm256_and_si256(
            m,
            _mm256_cmpeq_epi8(
                _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + p.at[k])),
                                p.fold[k]),
                p.want[k]));
    return m;
}

// The bytes of 32 at q that the finder must look at: first bytes that its
// tables call hot (C2-F4 by their low four bits, a bit for each high four;
// C3 and E2 80 by the byte that follows) and carriage returns not before a
// line feed.
struct HotTables {
    __m256i low, after_c3, after_e2_80;
};

FOLIVOX_WIDE inline __m256i Broadcast(const std::array<uint8_t, 16>& table) {
    return _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

// Nonzero where a continuation byte's entry in table (by its low four
// bits) has the bit of its high four.
FOLIVOX_WIDE inline __m256i ContinuationIn(__m256i v, __m256i table) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i bits = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 0, 0, 0, 0, 0, 0, 0,
                                          0, 0, 0, 0, 0, 1, 2, 4, 8, 0, 0, 0, 0);
    return _mm256_and_si256(
        _mm256_shuffle_epi8(table, _mm256_and_si256(v, nibble)),
        _mm256_shuffle_epi8(bits, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
}

// Nonzero in the bytes of 32 at q that the finder must look at.
FOLIVOX_WIDE inline __m256i HotOrLoneCr(const char* q, const HotTables& t) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i high_table = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 0,
                                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1));
    const __m256i third = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 2));
    __m256i hot = _mm256_and_si256(
        _mm256_shuffle_epi8(t.low, _mm256_and_si256(v, nibble)),
        _mm256_shuffle_epi8(high_table, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
    const __m256i c3 = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(0xC3)));
    const __m256i e2 = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(0xE2)));
    const __m256i e2_80 = _mm256_cmpeq_epi8(next, _mm256_set1_epi8(static_cast<char>(0x80)));
    hot = _mm256_or_si256(hot, _mm256_and_si256(c3, ContinuationIn(next, t.after_c3)));
    // E2 before anything but 80 is looked at one by one.
    hot = _mm256_or_si256(
        hot, _mm256_and_si256(e2, _mm256_or_si256(_mm256_andnot_si256(e2_80, e2),
                                                  ContinuationIn(third, t.after_e2_80))));
    const __m256i lone_cr = _mm256_andnot_si256(_mm256_cmpeq_epi8(next, _mm256_set1_epi8('\n')),
                                                _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')));
    const __m256i ctrl_z = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x1A));
    return _mm256_or_si256(_mm256_or_si256(hot, lone_cr), ctrl_z);
}

FOLIVOX_WIDE inline uint32_t NonZero(__m256i v) {
    return ~Mask32(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()));
}

template <size_t kCount>
FOLIVOX_WIDE size_t TermFinder::WideNext(const char* raw, size_t from, size_t limit, size_t n,
                                         bool& found) const {
    found = true;
    const size_t end = n + kPad;
    const size_t reach = reach_;
    const HotTables tables{Broadcast(nibble_low_), Broadcast(after_c3_), Broadcast(after_e2_80_)};
    std::array<WideProbe, kCount> probes;
    constexpr size_t count = kCount;
    for (size_t i = 0; i < count; ++i) {
        const SiftBytes& b = sift_[i];
        for (int k = 0; k < 3; ++k) {
            probes[i].fold[k] = _mm256_set1_epi8(b.fold[k]);
            probes[i].want[k] = _mm256_set1_epi8(b.want[k]);
            probes[i].at[k] = b.at[k];
        }
    }
    size_t i = from;
    while (i + 64 <= limit && i + 64 + reach + 32 <= end) {
        const char* q = raw + i;
        const __m256i o0 = HotOrLoneCr(q, tables), o1 = HotOrLoneCr(q + 32, tables);
        __m256i s0 = Fits(q, probes[0]), s1 = Fits(q + 32, probes[0]);
#pragma GCC unroll 3
        for (size_t t = 1; t < count; ++t) {
            s0 = _mm256_or_si256(s0, Fits(q, probes[t]));
            s1 = _mm256_or_si256(s1, Fits(q + 32, probes[t]));
        }
        const __m256i any = _mm256_or_si256(_mm256_or_si256(o0, o1), _mm256_or_si256(s0, s1));
        if (_mm256_testz_si256(any, any)) {
            i += 64;
            continue;
        }
        // The first flagged byte that is not a character the terms cannot use.
        uint64_t flagged = Join(NonZero(o0), NonZero(o1));
        for (; flagged; flagged &= flagged - 1) {
            const size_t at = i + static_cast<size_t>(__builtin_ctzll(flagged));
            if (raw[at] == '\r' || raw[at] == 0x1A || !Cold(raw, at, n)) break;
        }
        uint64_t sifted = Join(Mask32(s0), Mask32(s1));
        if (flagged) sifted &= (flagged & (0 - flagged)) - 1;
        for (; sifted; sifted &= sifted - 1) {
            const size_t at = i + static_cast<size_t>(__builtin_ctzll(sifted));
            for (const TermProbe& t : terms_)
                if (TermAt(raw, at, t.text)) return at;
        }
        if (flagged) return i + static_cast<size_t>(__builtin_ctzll(flagged));
        i += 64;
    }
    found = false;
    return i;
}

// A term's three rarest characters as the widest pass tests them.
struct WidestProbe {
    __m512i fold[3], want[3];
    size_t at[3];
};

template <size_t kCount>
FOLIVOX_WIDEST_VBMI size_t TermFinder::WidestNext(const char* raw, size_t from, size_t limit,
                                                  size_t n, bool& found) const {
    found = true;
    const size_t end = n + kPad;
    const size_t reach = reach_;
    // Each table of 128 as two halves: bytes 80-BF and C0-FF.
    const __m512i lead_lo = _mm512_loadu_si512(lead_class_.data()),
                  lead_hi = _mm512_loadu_si512(lead_class_.data() + 64),
                  next_lo = _mm512_loadu_si512(next_class_.data()),
                  next_hi = _mm512_loadu_si512(next_class_.data() + 64),
                  third_lo = _mm512_loadu_si512(third_class_.data()),
                  third_hi = _mm512_loadu_si512(third_class_.data() + 64);
    std::array<WidestProbe, kCount> probes;
    constexpr size_t count = kCount;
    for (size_t i = 0; i < count; ++i) {
        const SiftBytes& b = sift_[i];
        for (int k = 0; k < 3; ++k) {
            probes[i].fold[k] = _mm512_set1_epi8(b.fold[k]);
            probes[i].want[k] = _mm512_set1_epi8(b.want[k]);
            probes[i].at[k] = b.at[k];
        }
    }
    size_t i = from;
    for (; i + 64 <= limit && i + 64 + reach + 64 <= end; i += 64) {
        const char* q = raw + i;
        const __m512i v = _mm512_loadu_si512(q), next = _mm512_loadu_si512(q + 1),
                      third = _mm512_loadu_si512(q + 2);
        // A byte below 80 looks up the class of the byte 80 above it: only
        // the first bytes' classes are kept to the bytes of 80 and above.
        // The next and third bytes' may flag more than the hot, which the
        // look one by one passes (their characters are not well formed).
        const __m512i lead = _mm512_permutex2var_epi8(lead_lo, v, lead_hi);
        const __m512i after = _mm512_permutex2var_epi8(next_lo, next, next_hi);
        const __m512i later = _mm512_permutex2var_epi8(third_lo, third, third_hi);
        // lead & (after | later), as the truth table of three inputs.
        const __m512i hot = _mm512_ternarylogic_epi32(lead, after, later, 0xE0);
        uint64_t flagged = _mm512_mask_test_epi8_mask(_mm512_movepi8_mask(v), hot, hot);
        flagged |= _mm512_mask_cmpneq_epi8_mask(_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r')),
                                                next, _mm512_set1_epi8('\n'));
        flagged |= _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(0x1A));
        uint64_t sifted = 0;
#pragma GCC unroll 3
        for (size_t t = 0; t < count; ++t) {
            const WidestProbe& p = probes[t];
            __mmask64 m = ~__mmask64{0};
#pragma GCC unroll 3
            for (int k = 0; k < 3; ++k)
                m = _mm512_mask_cmpeq_epi8_mask(
                    m, _mm512_or_si512(_mm512_loadu_si512(q + p.at[k]), p.fold[k]), p.want[k]);
            sifted |= m;
        }
        if ((flagged | sifted) == 0) continue;
        for (; flagged; flagged &= flagged - 1) {
            const size_t at = i + static_cast<size_t>(__builtin_ctzll(flagged));
            if (raw[at] == '\r' || raw[at] == 0x1A || !Cold(raw, at, n)) break;
        }
        if (flagged) sifted &= (flagged & (0 - flagged)) - 1;
        for (; sifted; sifted &= sifted - 1) {
            const size_t at = i + static_cast<size_t>(__builtin_ctzll(sifted));
            for (const TermProbe& t : terms_)
                if (TermAt(raw, at, t.text)) return at;
        }
        if (flagged) return i + static_cast<size_t>(__builtin_ctzll(flagged));
    }
    found = false;
    return i;
}
#endif

template <typename Piece, typename PerBlock>
int64_t Walk(const dosfs::TextFile& file, ScanCache& cache, int64_t from, const SearchText* search,
             bool count, Piece piece, PerBlock per_block, PageCount* pc = nullptr,
             const TermFinder* finder = nullptr) {
    // The cache's memory, in its block size; a line that needs more (a long
    // run of carriage returns, or a small block) reads into memory of its own.
    size_t size = cache.block();
    char* buf = cache.data(size + kSlack);
    HeldHead head = HeadOf(cache, from, size);
    cache.Forget();  // what it holds is not block-aligned
    std::vector<char> big;
    std::optional<Sifter> sifter;
    if (search && !finder) sifter.emplace(*search);
    char text[kUtf8LineSize];
    int64_t at = from;
    for (;;) {
        char* const raw = big.empty() ? buf : big.data();
        // The term finder stops at a Ctrl-Z as at a place that could match,
        // and the piece cut there ends the document.
        const RawBlock block =
            ReadBlock(file, at, raw, size, std::exchange(head, {}), finder != nullptr);
        const size_t n = block.n, whole = block.whole;
        const bool at_end = block.at_end;
        size_t i = 0;
        if (sifter) sifter->Block();
        // The first place from where a line could match (n for none).
        auto next = [&](size_t after) {
            return finder ? finder->Next(raw, after, whole, n) : sifter->Next(raw, after, n);
        };
        size_t cand = search ? next(0) : n;
        for (;;) {
            if (!count && cand > i) {
                // Past the lines before the next place that could match.
                const size_t stop = std::min(cand, whole);
                if (stop > i)
                    if (const void* lf = memrchr(raw + i, '\n', stop - i))
                        i = static_cast<size_t>(static_cast<const char*>(lf) - raw) + 1;
            }
            if (count && pc && !search && i < whole) {
                i = CountPages(raw, i, whole, at, *pc);
                if (pc->pages >= pc->max_pages) {
                    per_block();
                    return -1;
                }
            }
            if (count && i < whole) {
                // The lines that end before the next place that could match,
                // in one pass over their line ends.
                bool stopped = false;
                i = CountLines(raw, i, std::min(cand, whole), [&](size_t after) {
                    stopped = !piece(at + static_cast<int64_t>(after), false);
                    return !stopped;
                });
                if (stopped) {
                    per_block();
                    return -1;
                }
            }
            if (i < whole) {
                if (const void* lf = std::memchr(raw + i, '\n', whole - i)) {
                    const size_t e = static_cast<size_t>(static_cast<const char*>(lf) - raw);
                    bool skip = cand > e;
                    if (!skip && sifter && !sifter->MayMatch(raw + i, e - i)) {
                        skip = true;
                        cand = next(e + 1);
                    }
                    if (skip && !count) {
                        i = e + 1;
                        continue;
                    }
                    if (skip && OnePiece(raw + i, e - i)) {
                        i = e + 1;
                        if (!piece(at + static_cast<int64_t>(i), false)) {
                            per_block();
                            return -1;
                        }
                        continue;
                    }
                }
            }
            const Utf8Piece p = CutUtf8Piece(raw + i, n - i, at_end, search ? text : nullptr);
            if (p.more) break;
            const bool tested = cand < i + std::max<size_t>(p.used, 1);
            const bool matched = search && tested && p.len > 0 && Tested(*search, {text, p.len});
            if (p.at_doc_end) {
                const bool go_on = p.len == 0 || piece(-1, matched);
                if (n > 0) per_block();  // an empty read after a block's end is no block
                return go_on ? at + static_cast<int64_t>(i + p.used) : -1;
            }
            i += p.used;
            if (tested && search) cand = next(i);
            if ((count || matched) && !piece(at + static_cast<int64_t>(i), matched)) {
                per_block();
                return -1;
            }
        }
        per_block();
        if (i == 0) {
            size *= 4;
            big.resize(size + kSlack);
        }
        at += static_cast<int64_t>(i);
    }
}

#if defined(__x86_64__)
// Lines let through by the sift sets in a block, beyond which other sets
// are tried.
constexpr size_t kMaxHits = 16;

// Walk on the wide pass: lines are passed by WideLines, and only the lines
// it stops at are cut character by character (and tested, when they may
// match).
template <typename Piece, typename PerBlock>
int64_t WideWalk(const dosfs::TextFile& file, ScanCache& cache, int64_t from,
                 const SearchText* search, const Sifter* sifter, WideSets sets, Piece piece,
                 PerBlock per_block, PageCount* pc) {
    // The sift sets in use change, block by block, while they let through
    // many lines that cannot match: which characters are rare is the
    // document's affair.
    std::vector<ByteSet> choices;
    if (sifter)
        for (const std::bitset<256>& c : sifter->choices()) choices.emplace_back(c);
    size_t pick = 0;
    size_t hits = 0;  // lines let through in this block
    size_t size = cache.block();
    char* buf = cache.data(size + kSlack);
    HeldHead head = HeadOf(cache, from, size);
    cache.Forget();  // what it holds is not block-aligned
    std::vector<char> big;
    char text[kUtf8LineSize];
    const bool count = pc != nullptr;
    std::optional<WideMayMatch> may_match_of;
    if (sifter) may_match_of.emplace(*sifter);
    auto may_match = [&may_match_of](const char* p, size_t len) { return (*may_match_of)(p, len); };
    int64_t at = from;
    for (;;) {
        char* const raw = big.empty() ? buf : big.data();
        const RawBlock block = ReadBlock(file, at, raw, size, std::exchange(head, {}));
        const size_t n = block.n, whole = block.whole;
        const bool at_end = block.at_end;
        size_t i = 0;
        size_t quiet_end = 0;  // the lines before it cannot match
        for (;;) {
            Stop stop = Stop::kLimit;
            if (!count && i < whole) {
                // Only the lines that hold a byte of the first sift set
                // matter: from one such byte to the next.
                const size_t k = NextMember(raw, i, whole, sets.first);
                const void* back = memrchr(raw + i, '\n', k - i);
                const size_t line =
                    back ? static_cast<size_t>(static_cast<const char*>(back) - raw) + 1 : i;
                const void* lf = k < whole ? std::memchr(raw + k, '\n', whole - k) : nullptr;
                if (!lf) {
                    i = line;  // the last line, cut by the block's or the document's end
                } else {
                    const size_t e = static_cast<size_t>(static_cast<const char*>(lf) - raw);
                    if (!may_match(raw + line, e - line)) {
                        ++hits;
                        i = e + 1;
                        continue;
                    }
                    i = line;
                }
            } else if (i < whole) {
                const bool quiet = i < quiet_end;
                const size_t limit = quiet ? std::min(quiet_end, whole) : whole;
                i = WideLines(raw, i, limit, at, pc, sets, sifter && !quiet, stop);
                if (count && pc->pages >= pc->max_pages) {
                    per_block();
                    return -1;
                }
                if (quiet && stop == Stop::kLimit && i == limit && limit < whole) continue;
            }
            if (stop == Stop::kCandidate) {
                if (const void* lf = std::memchr(raw + i, '\n', whole - i)) {
                    const size_t e = static_cast<size_t>(static_cast<const char*>(lf) - raw);
                    if (!may_match(raw + i, e - i)) {
                        ++hits;
                        if (count)
                            quiet_end = e + 1;
                        else
                            i = e + 1;
                        continue;
                    }
                }
            }
            if (stop == Stop::kCut) {
                // A line whose columns its bytes did not tell: one buffer
                // line still, most often.
                if (const void* lf = std::memchr(raw + i, '\n', whole - i)) {
                    const size_t e = static_cast<size_t>(static_cast<const char*>(lf) - raw);
                    if (OnePiece(raw + i, e - i)) {
                        i = e + 1;
                        if (!piece(at + static_cast<int64_t>(i), false)) {
                            per_block();
                            return -1;
                        }
                        continue;
                    }
                }
            }
            const bool tested = search && stop != Stop::kCut;
            const Utf8Piece p = CutUtf8Piece(raw + i, n - i, at_end, search ? text : nullptr);
            if (p.more) break;
            const bool matched = tested && p.len > 0 && Tested(*search, {text, p.len});
            if (p.at_doc_end) {
                const bool go_on = p.len == 0 || piece(-1, matched);
                if (n > 0) per_block();  // an empty read after a block's end is no block
                return go_on ? at + static_cast<int64_t>(i + p.used) : -1;
            }
            i += p.used;
            if ((count || matched) && !piece(at + static_cast<int64_t>(i), matched)) {
                per_block();
                return -1;
            }
        }
        per_block();
        if (hits > kMaxHits && choices.size() > 1) {
            pick = (pick + 1) % choices.size();
            sets.first = choices[pick];
            sets.second = choices[(pick + 1) % choices.size()];
        }
        hits = 0;
        if (i == 0) {
            size *= 4;
            big.resize(size + kSlack);
        }
        at += static_cast<int64_t>(i);
    }
}
#endif

// Whether the lines that could match are found at least as fast by the
// sift sets of the wide pass alone: where the two rarest letters of the
// term (of each term with '|', of one with '&') are among the rarest in
// text, they let through few lines, and that pass takes less than the term
// finder's.
bool RareLetters(const SearchText& search) {
    const SearchTerms& t = search.terms();
    constexpr int kRarePair = 240;  // as x and b, or q and w: measured at about the crossing
    auto pair = [](std::string_view term) {
        int first = 1000, second = 1000;
        for (char c : term) {
            const int w = Commonness(static_cast<unsigned char>(FoldLetter(c)));
            if (w < first) {
                second = first;
                first = w;
            } else if (w < second && w != first) {
                second = w;
            }
        }
        return first + second;
    };
    if (t.count == 0) return false;
    bool any_rare = false, all_rare = true;
    for (int i = 0; i < t.count; ++i) {
        const bool rare = pair(t.terms[i]) <= kRarePair;
        any_rare = any_rare || rare;
        all_rare = all_rare && rare;
    }
    return t.mode == SearchTerms::Mode::kAll ? any_rare : all_rare;
}

// Walk, on the wide pass where this processor runs it.
template <typename Piece, typename PerBlock>
int64_t Scan(const dosfs::TextFile& file, ScanCache& cache, int64_t from, const SearchText* search,
             bool count, Piece piece, PerBlock per_block, PageCount* pc) {
    if (search && !count && !RareLetters(*search)) {
        const TermFinder finder(*search);
        if (finder.usable())
            return Walk(file, cache, from, search, false, piece, per_block, nullptr, &finder);
    }
#if defined(__x86_64__)
    static const bool wide = WideLoopsRun();
    if (wide && g_loops != ScanLoopSet::kPortable) {
        static const WideSets plain;
        if (!search)
            return WideWalk(file, cache, from, nullptr, nullptr, plain, piece, per_block,
                            count ? pc : nullptr);
        const Sifter sifter(*search);
        std::bitset<256> first, second;
        if (sifter.Pair(first, second)) {
            WideSets sets;
            sets.first = ByteSet(first);
            sets.second = ByteSet(second);
            return WideWalk(file, cache, from, search, &sifter, sets, piece, per_block,
                            count ? pc : nullptr);
        }
    }
#endif
    return Walk(file, cache, from, search, count, piece, per_block, pc);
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
    PageCount pc;
    pc.lines_per_page = lines_per_page;
    pc.max_pages = max_pages;
    pc.position = from;
    int64_t reported = 0;
    bool matched = false;
    const int64_t end = Scan(
        file, cache, from, search, true,
        [&](int64_t after, bool match) {
            if (after < 0) return true;  // the last line, cut by the end: never passed
            if (match) {
                matched = true;
                return false;
            }
            return pc.Line(after);
        },
        [&] {
            if (progress) progress(pc.pages - reported);
            reported = pc.pages;
        },
        &pc);
    result.pages = pc.pages;
    result.position = pc.position;
    if (!matched && result.pages < max_pages) result.stream_end = end;
    return result;
}

bool AnyUtf8LineMatches(const dosfs::TextFile& file, ScanCache& cache, int64_t from,
                        const SearchText& search, const std::function<void()>& per_block) {
    bool matched = false;
    Scan(
        file, cache, from, &search, false,
        [&](int64_t, bool match) {
            matched = match;
            return !matched;
        },
        [&] {
            if (per_block) per_block();
        },
        nullptr);
    return matched;
}

void UseBaselineUtf8ScanLoops(bool baseline) {
    UseUtf8ScanLoops(baseline ? ScanLoopSet::kPortable : ScanLoopSet::kAvx512);
}

void UseUtf8ScanLoops(ScanLoopSet set) { g_loops = set; }

int64_t TakeUtf8LinesTested() { return std::exchange(g_lines_tested, 0); }

}  // namespace engine
