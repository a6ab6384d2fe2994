#include "engine/scan.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/cpu.h"

namespace engine {
namespace {

constexpr size_t kExtra = 256;  // read past the block: a term (77) or a CR's successor
constexpr size_t kPad = 256;    // zeros past what was read: the one-pass loops look on
constexpr size_t kFarthestProbe =
    128;  // a term's probe further in than this is not tested in that pass
constexpr size_t kFirstBackWindow = 4096;
constexpr size_t kBackWindow = 16384;

}  // namespace

// --- PieceCounter ---

PieceCounter::PieceCounter(int64_t offset, int lines_per_page, int64_t max_pages) {
    s_.offset = offset;
    s_.lines_per_page = lines_per_page;
    s_.max_pages = max_pages;
    s_.page_end = offset;
    s_.done = max_pages <= 0 || lines_per_page <= 0;
}

bool PieceCounter::State::Complete(int64_t end) {
    if (++in_page < lines_per_page) return true;
    in_page = 0;
    ++pages;
    page_end = end;
    if (pages >= max_pages) done = true;
    return !done;
}

bool PieceCounter::State::Byte(char c, int64_t at) {
    if (c == '\r') return true;
    if (c != '\n' && ++chars < kPieceChars) return true;
    chars = 0;
    return Complete(at + 1);
}

namespace {

// How common each byte is in text, 0 to 255, letters of either case as one:
// the blank most, then English letters in the order of their frequency,
// then digits and punctuation; control and high bytes least.
constexpr std::array<uint8_t, 256> kCommon = [] {
    std::array<uint8_t, 256> c{};
    for (int b = 0x21; b < 0x7F; ++b) c[b] = 40;
    for (int b = '0'; b <= '9'; ++b) c[b] = 60;
    c['.'] = c[','] = 70;
    const char* const letters = "ETAOINSHRDLCUMWFGYPBVKJXQZ";
    for (int n = 0; letters[n]; ++n) {
        c[static_cast<uint8_t>(letters[n])] = static_cast<uint8_t>(250 - 7 * n);
        c[static_cast<uint8_t>(letters[n] - 'A' + 'a')] = static_cast<uint8_t>(250 - 7 * n);
    }
    c[' '] = 255;
    return c;
}();

}  // namespace

#define ENGINE_KERNELS "engine/scan_kernels.inc"
#include "engine/kernels.inc"

#if defined(__x86_64__)
// The page count's stretch loop once more for AVX-512: 64 bytes are one
// vector, and their line feeds one compare.
#if defined(__clang__)
#pragma clang attribute push( \
    __attribute__((target("avx512f,avx512bw,avx2,popcnt,bmi,bmi2,lzcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx2,popcnt,bmi,bmi2,lzcnt")
#endif
namespace widest {

using wide::FeedChunks;
using wide::kStretch;

// Defined again here: the AVX2 ones are not inlined across the targets.
inline int Tz(uint64_t x) { return static_cast<int>(_tzcnt_u64(x)); }
inline int Lz(uint64_t x) { return static_cast<int>(_lzcnt_u64(x)); }
inline int Pop(uint64_t x) { return static_cast<int>(_mm_popcnt_u64(x)); }
inline uint64_t BitsBelow(int n) { return _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(n)); }

// Bit i set where p[i + a] and p[i + b] hold the probe's two characters
// (letters in either case): where (byte | fold) ^ want is zero.
struct ProbeMasks {
    __m512i fold_a, want_a, fold_b, want_b;
    size_t a, b;
    explicit ProbeMasks(const TermProbe& t) : a(t.a), b(t.b) {
        auto fold = [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? '\x20' : '\0';
        };
        const char ca = t.text[a], cb = t.text[b];
        fold_a = _mm512_set1_epi8(fold(ca));
        want_a = _mm512_set1_epi8(static_cast<char>(ca | fold(ca)));
        fold_b = _mm512_set1_epi8(fold(cb));
        want_b = _mm512_set1_epi8(static_cast<char>(cb | fold(cb)));
    }
    // Zero in each byte where both fit.
    __m512i Miss(const char* p) const {
        constexpr int kOrFoldXor = 0x56;  // ternary logic: (a | b) ^ c
        const __m512i xa =
            _mm512_ternarylogic_epi32(_mm512_loadu_si512(p + a), fold_a, want_a, kOrFoldXor);
        const __m512i xb =
            _mm512_ternarylogic_epi32(_mm512_loadu_si512(p + b), fold_b, want_b, kOrFoldXor);
        return _mm512_or_si512(xa, xb);
    }
};

// Unusual bytes as zeros: the least of each lane over a stretch.
using Odd = __m512i;
inline Odd OddNone() { return _mm512_set1_epi8(-1); }
inline bool OddAny(Odd odd) { return _mm512_testn_epi8_mask(odd, odd) != 0; }
// Line feeds counted a lane at a time, summed once a stretch: a stretch
// holds fewer than 256 in each lane.
using Ends = __m512i;
inline Ends EndsNone() { return _mm512_setzero_si512(); }
inline int64_t EndsTotal(Ends ends) {
    alignas(64) uint64_t lanes[8];
    _mm512_store_si512(lanes, _mm512_sad_epu8(ends, _mm512_setzero_si512()));
    int64_t total = 0;
    for (const uint64_t n : lanes) total += static_cast<int64_t>(n);
    return total;
}
static_assert(kStretch < 256);

// As the AVX2 Survey64 (engine/scan_kernels.inc), 64 bytes at once.
template <bool kCr, bool kProbe>
inline uint64_t Survey64(const char* p, const ProbeMasks* probes, Odd& odd, Ends& ends,
                         uint64_t& crs) {
    const __m512i v = _mm512_loadu_si512(p);
    const __mmask64 lf = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'));
    ends = _mm512_mask_sub_epi8(ends, lf, ends, _mm512_set1_epi8(-1));
    crs = 0;
    if (kCr) {
        const __mmask64 cr = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r'));
        crs = cr;
        __mmask64 unusual = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\x1a'));
        if (kProbe) {
            const __m512i next = _mm512_loadu_si512(p + 1);
            unusual |= _mm512_mask_cmpneq_epi8_mask(
                _mm512_mask_cmpneq_epi8_mask(cr, next, _mm512_set1_epi8('\n')), next,
                _mm512_set1_epi8('\r'));
        }
        odd = _mm512_mask_mov_epi8(odd, unusual, _mm512_setzero_si512());
    } else {
        // A carriage return or Ctrl-Z in one lookup: each is the only
        // byte below 0x80 that its low four bits look up in this table
        // (bytes 10 and 13 of each 16 hold 0x1A and 0x0D, the rest 0xFF),
        // and what is looked up for a byte from 0x80 is 0.
        const __m512i table =
            _mm512_set4_epi32(static_cast<int>(0xFFFF0DFFu), static_cast<int>(0xFF1AFFFFu), -1, -1);
        odd = _mm512_min_epu8(odd, _mm512_xor_si512(v, _mm512_shuffle_epi8(table, v)));
    }
    if (kProbe) odd = _mm512_min_epu8(odd, probes->Miss(p));
    return lf;
}

#define KERNEL_WIDTH 64
#include "engine/stretch_kernels.inc"
#undef KERNEL_WIDTH

}  // namespace widest
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

namespace {

#if defined(__x86_64__)
#define ENGINE_WIDEST __attribute__((target("avx512f,avx512bw,avx2,popcnt,bmi,bmi2,lzcnt")))

// A probe's three characters as the AVX-512 quick test takes them: where
// (byte | fold) ^ want is zero, the byte fits (letters in either case).
struct WidestSift {
    __m512i fold[3], want[3];
    size_t at[3];
    ENGINE_WIDEST explicit WidestSift(const TermProbe& t) : at{t.a, t.b, t.c} {
        for (int k = 0; k < 3; ++k) {
            const char c = t.text[at[k]];
            const char f = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? 0x20 : 0;
            fold[k] = _mm512_set1_epi8(f);
            want[k] = _mm512_set1_epi8(static_cast<char>(c | f));
        }
    }
    // Zero in each byte where all three fit.
    ENGINE_WIDEST __m512i Miss(const char* q) const {
        constexpr int kOrFoldXor = 0x56, kOr3 = 0xFE;  // ternary logic: (a | b) ^ c, a | b | c
        const __m512i x0 =
            _mm512_ternarylogic_epi32(_mm512_loadu_si512(q + at[0]), fold[0], want[0], kOrFoldXor);
        const __m512i x1 =
            _mm512_ternarylogic_epi32(_mm512_loadu_si512(q + at[1]), fold[1], want[1], kOrFoldXor);
        const __m512i x2 =
            _mm512_ternarylogic_epi32(_mm512_loadu_si512(q + at[2]), fold[2], want[2], kOrFoldXor);
        return _mm512_ternarylogic_epi32(x0, x1, x2, kOr3);
    }
};

// The quick test of FindTermOrSpecial and SkipPlain 64 bytes at a time,
// where the processor has AVX-512: at this width it takes fewer steps per
// byte. The first 64 bytes from from that may hold a carriage return not
// before a line feed, a Ctrl-Z or a place where one of count (1 to 3)
// terms' three rarest characters fit, or where it can go no further; the
// AVX2 loops look at the bytes from there closely, so the copies agree by
// construction.
// The place in a term's probe of its rarest character, when text seldom
// holds that (rarer than K: J, X, Q, Z, digits, most punctuation, control
// and high bytes); kNoRareCharacter otherwise.
constexpr size_t kNoRareCharacter = SIZE_MAX;
size_t RareCharacterOf(const TermProbe& t) {
    if (t.text.empty()) return kNoRareCharacter;
    size_t rarest = t.a;
    for (size_t at : {t.b, t.c})
        if (kCommon[static_cast<uint8_t>(t.text[at])] <
            kCommon[static_cast<uint8_t>(t.text[rarest])])
            rarest = at;
    return kCommon[static_cast<uint8_t>(t.text[rarest])] < kCommon['K'] ? rarest : kNoRareCharacter;
}

// The first part of SkipQuietWidest<1> for a term with a rare character:
// 64 bytes are tested for that character alone (and the special bytes),
// and only 64 that hold it for all three, so it stops where the test of
// three would, at less cost where the character is as rare as expected.
// Where it is not (one 64 bytes in four holding it), it returns where it
// got to, for the test of three to go on from there.
ENGINE_WIDEST size_t SkipRareWidest(const char* p, size_t from, size_t limit, size_t end,
                                    const TermProbe& probe, const WidestSift& sift, size_t rare) {
    const char c = probe.text[rare];
    const char f = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? 0x20 : 0;
    const __m512i fold = _mm512_set1_epi8(f), want = _mm512_set1_epi8(static_cast<char>(c | f));
    const size_t reach = std::max({size_t{1}, probe.b, probe.c});
    const __m512i nl = _mm512_set1_epi8('\n'), ret = _mm512_set1_epi8('\r'),
                  eof = _mm512_set1_epi8('\x1a');
    constexpr int kOrFoldXor = 0x56;
    size_t i = from;
    int64_t closer = 0;  // 64 bytes tested for all three
    for (; i + 64 <= limit && i + 64 + reach <= end; i += 64) {
        const char* q = p + i;
        const __m512i v = _mm512_loadu_si512(q), next = _mm512_loadu_si512(q + 1);
        const __m512i miss =
            _mm512_ternarylogic_epi32(_mm512_loadu_si512(q + rare), fold, want, kOrFoldXor);
        const __mmask64 special =
            _mm512_mask_cmpneq_epi8_mask(_mm512_cmpeq_epi8_mask(v, ret), next, nl) |
            _mm512_cmpeq_epi8_mask(v, eof);
        if ((special | _mm512_testn_epi8_mask(miss, miss)) == 0) continue;
        if (special) break;
        const __m512i all = sift.Miss(q);
        if (_mm512_testn_epi8_mask(all, all)) break;
        if (++closer * 4 > static_cast<int64_t>((i - from) / 64) + 32) return i + 64;
    }
    return i;
}

template <int kCount>
ENGINE_WIDEST size_t SkipQuietWidest(const char* p, size_t from, size_t limit, size_t end,
                                     const TermProbe* probes) {
    const WidestSift s0(probes[0]), s1(probes[kCount > 1 ? 1 : 0]), s2(probes[kCount > 2 ? 2 : 0]);
    size_t reach = 1;
    for (int t = 0; t < kCount; ++t) reach = std::max({reach, probes[t].b, probes[t].c});
    const __m512i nl = _mm512_set1_epi8('\n'), ret = _mm512_set1_epi8('\r'),
                  eof = _mm512_set1_epi8('\x1a');
    size_t i = from;
    if (kCount == 1)
        if (const size_t rare = RareCharacterOf(probes[0]); rare != kNoRareCharacter)
            i = SkipRareWidest(p, from, limit, end, probes[0], s0, rare);
    for (; i + 64 <= limit && i + 64 + reach <= end; i += 64) {
        const char* q = p + i;
        const __m512i v = _mm512_loadu_si512(q), next = _mm512_loadu_si512(q + 1);
        __m512i miss = s0.Miss(q);
        if (kCount > 1) miss = _mm512_min_epu8(miss, s1.Miss(q));
        if (kCount > 2) miss = _mm512_min_epu8(miss, s2.Miss(q));
        const __mmask64 odd =
            _mm512_mask_cmpneq_epi8_mask(_mm512_cmpeq_epi8_mask(v, ret), next, nl) |
            _mm512_cmpeq_epi8_mask(v, eof) | _mm512_testn_epi8_mask(miss, miss);
        if (odd) break;
    }
    return i;
}

ENGINE_WIDEST size_t FindTermOrSpecialWidest(const char* p, size_t from, size_t limit, size_t end,
                                             const TermProbe& probe, bool& special) {
    if (probe.text.empty()) return wide::FindTermOrSpecial(p, from, limit, end, probe, special);
    // The AVX2 loop over a short run from each stop, then quick again.
    constexpr size_t kCloser = 128;
    for (size_t at = from;;) {
        at = SkipQuietWidest<1>(p, at, limit, end, &probe);
        const size_t cut = std::min(limit, at + kCloser);
        const size_t found = wide::FindTermOrSpecial(p, at, cut, end, probe, special);
        if (found < cut || cut == limit) return found == cut ? limit : found;
        at = cut;
    }
}

ENGINE_WIDEST size_t SkipPlainWidest(const char* p, size_t from, size_t limit, size_t end,
                                     const TermProbe* probes, int count) {
    for (int t = 0; t < count; ++t)
        if (probes[t].text.empty()) return from;
    switch (count) {
        case 1:
            return SkipQuietWidest<1>(p, from, limit, end, probes);
        case 2:
            return SkipQuietWidest<2>(p, from, limit, end, probes);
        case 3:
            return SkipQuietWidest<3>(p, from, limit, end, probes);
        default:
            return from;
    }
}

#endif

struct ScanLoops {
    size_t (*survey)(const char*, size_t, size_t, bool&);
    bool (*feed)(PieceCounter::State&, const char*, size_t, bool);
    size_t (*find_lone_cr)(const char*, size_t, size_t, size_t);
    size_t (*find_term)(const char*, size_t, size_t, size_t, const TermProbe&);
    size_t (*find_term_or_special)(const char*, size_t, size_t, size_t, const TermProbe&, bool&);
    size_t (*find_lone_cr_or_end)(const char*, size_t, size_t, size_t);
    size_t (*feed_plain)(PieceCounter::State&, const char*, size_t, const TermProbe*);
    size_t (*skip_plain)(const char*, size_t, size_t, size_t, const TermProbe*, int);
    bool (*all_ascii)(const char*, size_t);
};

constexpr ScanLoops kBaseline{
    baseline::Survey,    baseline::FeedPieces,        baseline::FindLoneCr,
    baseline::FindTerm,  baseline::FindTermOrSpecial, baseline::FindLoneCrOrEnd,
    baseline::FeedPlain, baseline::SkipPlain,         baseline::AllAscii};

ScanLoops Loops(ScanLoopSet set) {
#if defined(__x86_64__)
    if (set == ScanLoopSet::kAvx512 && WidestLoopsRun())
        return {wide::Survey,      wide::FeedPieces,        wide::FindLoneCr,
                wide::FindTerm,    FindTermOrSpecialWidest, wide::FindLoneCrOrEnd,
                widest::FeedPlain, SkipPlainWidest,         wide::AllAscii};
    if (set != ScanLoopSet::kPortable && WideLoopsRun())
        return {wide::Survey,    wide::FeedPieces,        wide::FindLoneCr,
                wide::FindTerm,  wide::FindTermOrSpecial, wide::FindLoneCrOrEnd,
                wide::FeedPlain, wide::SkipPlain,         wide::AllAscii};
#else
    (void)set;
#endif
    return kBaseline;
}

ScanLoops g_loops = Loops(ScanLoopSet::kAvx512);  // chosen once for this processor

}  // namespace

void UseBaselineScanLoops(bool baseline) {
    UseScanLoops(baseline ? ScanLoopSet::kPortable : ScanLoopSet::kAvx512);
}

void UseScanLoops(ScanLoopSet set) { g_loops = Loops(set); }

bool PieceCounter::Feed(const char* data, size_t len, bool may_hold_cr) {
    if (s_.done) return false;
    return g_loops.feed(s_, data, len, may_hold_cr);
}

size_t PieceCounter::FeedPlain(const char* data, size_t len, const TermProbe* probe) {
    if (s_.done) return 0;
    return g_loops.feed_plain(s_, data, len, probe);
}

bool AllAscii(std::string_view bytes) { return g_loops.all_ascii(bytes.data(), bytes.size()); }

// --- LineFinder ---

TermProbe ProbeFor(std::string_view term) {
    TermProbe t{term, 0, 0};
    if (term.size() < 2) return t;
    auto common = [&term](size_t i) { return kCommon[static_cast<uint8_t>(term[i])]; };
    size_t first = 0;
    for (size_t i = 1; i < term.size(); ++i)
        if (common(i) < common(first)) first = i;
    size_t second = first == 0 ? 1 : 0;
    for (size_t i = 0; i < term.size(); ++i)
        if (i != first && common(i) < common(second)) second = i;
    t.a = std::min(first, second);
    t.b = std::max(first, second);
    t.c = t.a;
    for (size_t i = 0; i < term.size(); ++i)
        if (i != first && i != second && (t.c == t.a || common(i) < common(t.c))) t.c = i;
    return t;
}

LineFinder::LineFinder(const SearchTerms& terms) : terms_(terms) {
    for (int i = 0; i < terms_.count; ++i) {
        std::string_view t = terms_.terms[i];
        probes_[static_cast<size_t>(i)] = ProbeFor(t);
        if (t.find_first_of("\r\n") != std::string_view::npos) usable_ = false;
        if (t.empty()) matches_all_ = true;
        if (t.size() > terms_.terms[key_].size()) key_ = i;
    }
}

bool LineFinder::OneProbe(const TermProbe*& probe) const {
    probe = terms_.count == 1 ? &probes_[0] : nullptr;
    return usable_ && !matches_all_ && terms_.count <= 1;
}

size_t LineFinder::Find(const char* p, size_t from, size_t limit, size_t end,
                        bool may_hold_cr) const {
    if (matches_all_) return from;
    if (terms_.count == 0) return limit;
    if (may_hold_cr) limit = g_loops.find_lone_cr(p, from, limit, end);
    if (terms_.mode != SearchTerms::Mode::kAll) {
        size_t best = limit;
        for (int i = 0; i < terms_.count; ++i)
            best = g_loops.find_term(p, from, best, end, probes_[static_cast<size_t>(i)]);
        return best;
    }
    // Every term must be on the line: find the longest, then look along its
    // raw line for the others. A line cut at the held bytes counts as a
    // possible match.
    const TermProbe& key = probes_[static_cast<size_t>(key_)];
    while (from < limit) {
        const size_t at = g_loops.find_term(p, from, limit, end, key);
        if (at == limit) return limit;
        const void* start = memrchr(p, '\n', at);
        const void* stop = memchr(p + at, '\n', end - at);
        if (!start || !stop) return at;
        const size_t ls = static_cast<size_t>(static_cast<const char*>(start) - p) + 1;
        const size_t le = static_cast<size_t>(static_cast<const char*>(stop) - p);
        bool all = true;
        for (int i = 0; i < terms_.count && all; ++i)
            all = g_loops.find_term(p, ls, le, le, probes_[static_cast<size_t>(i)]) < le;
        if (all) return at;
        from = le + 1;
    }
    return limit;
}

size_t LineFinder::FindOrSpecial(const char* p, size_t from, size_t limit, size_t end,
                                 bool& special) const {
    if (terms_.count == 1 && !matches_all_)
        return g_loops.find_term_or_special(p, from, limit, end, probes_[0], special);
    special = false;
    if (matches_all_ || terms_.count == 0) {
        const size_t stop = g_loops.find_lone_cr_or_end(p, from, limit, end);
        const size_t found = Find(p, from, stop, end, false);
        special = found == stop && stop < limit;
        return found;
    }
    // Several terms: a quick pass over what holds no place where one of
    // them (every term's line holds the longest) could start and nothing
    // special, and the closer passes only over the short runs where
    // it stops.
    const bool all = terms_.mode == SearchTerms::Mode::kAll;
    const TermProbe* const sift = all ? &probes_[static_cast<size_t>(key_)] : probes_.data();
    const int sifted = all ? 1 : terms_.count;
    constexpr size_t kCloser = 128;
    for (size_t at = from; at < limit;) {
        at = g_loops.skip_plain(p, at, limit, end, sift, sifted);
        const size_t cut = std::min(limit, at + kCloser);
        const size_t stop = g_loops.find_lone_cr_or_end(p, at, cut, end);
        const size_t found = Find(p, at, stop, end, false);
        if (found < stop) return found;
        if (stop < cut) {
            special = true;
            return stop;
        }
        at = cut;
    }
    return limit;
}

// --- SkipPages ---

char* ScanCache::data(size_t capacity) {
    if (capacity > capacity_) {
        const size_t rounded = (capacity + 4095) / 4096 * 4096;
        raw_.reset(static_cast<char*>(std::aligned_alloc(4096, rounded)));
        if (!raw_) throw std::bad_alloc();
        capacity_ = rounded;
        Forget();
    }
    return raw_.get();
}

namespace {

// The block of size bytes at raw offset block (a multiple of size) and up
// to kExtra bytes after it, from the cache or read into it; held says how
// many.
const char* FetchBlock(const dosfs::TextFile& file, ScanCache& cache, int64_t block, size_t& held,
                       size_t size) {
    char* raw = cache.data(size + kExtra + kPad);
    if (cache.offset != block) {
        cache.offset = block;
        cache.len = 0;
        cache.head_only = true;
    }
    if (cache.head_only) {
        // The rest of a block whose head was read on its own.
        const int64_t want = static_cast<int64_t>(size + kExtra - cache.len);
        cache.len += static_cast<size_t>(std::max<int64_t>(
            0, file.ReadRaw(block + static_cast<int64_t>(cache.len), raw + cache.len, want)));
        cache.head_only = false;
        std::memset(raw + cache.len, 0, kPad);
    }
    held = cache.len;
    return raw;
}

}  // namespace

std::string_view DocumentHead(const dosfs::TextFile& file, ScanCache& cache, size_t n) {
    const size_t read = cache.block() + kExtra;
    n = std::min(n, read);
    char* raw = cache.data(read + kPad);
    if (cache.offset != 0) {
        cache.offset = 0;
        cache.len = 0;
        cache.head_only = true;
    }
    if (cache.head_only && cache.len < n) {
        const size_t want = n - cache.len;
        const size_t got = static_cast<size_t>(
            std::max<int64_t>(0, file.ReadRaw(static_cast<int64_t>(cache.len), raw + cache.len,
                                              static_cast<int64_t>(want))));
        cache.len += got;
        // A short read met the document's end: the block is all there.
        cache.head_only = got == want && cache.len < read;
        std::memset(raw + cache.len, 0, kPad);
    }
    return {raw, std::min(n, cache.len)};
}

SkipResult SkipPages(const dosfs::TextFile& file, ScanCache& cache, int64_t from,
                     int lines_per_page, int64_t max_pages, const LineFinder* finder,
                     const std::function<void(int64_t pages)>& progress) {
    const size_t size = cache.block();
    PieceCounter counter(from, lines_per_page, max_pages);
    SkipResult result;
    result.position = from;
    const TermProbe* probe = nullptr;
    const bool plain =
        !finder || (finder->OneProbe(probe) && (!probe || probe->b <= kFarthestProbe));
    int64_t at = from;
    for (;;) {
        const int64_t block = at - at % static_cast<int64_t>(size);
        size_t held = 0;
        const char* const raw = FetchBlock(file, cache, block, held, size);
        size_t lo = static_cast<size_t>(at - block);
        const int64_t before = counter.pages();
        // The plain part of the block in one pass; the rest as below.
        if (plain && lo + 64 <= std::min(size, held)) {
            lo += counter.FeedPlain(raw + lo, std::min(size, held) - lo, probe);
            if (counter.done()) {
                if (progress) progress(counter.pages() - before);
                break;
            }
        }
        size_t end = held;
        bool has_cr = false;
        if (lo < end) end = g_loops.survey(raw, lo, end, has_cr);
        if (lo >= end) {
            result.stream_end = block + static_cast<int64_t>(std::max(lo, end));
            break;
        }
        const size_t hi = std::min(size, end);
        const bool ends_here = end <= size;
        size_t limit = hi;
        if (finder) limit = finder->Find(raw, lo, hi, end, has_cr);
        const bool more = counter.Feed(raw + lo, limit - lo, has_cr);
        if (progress) progress(counter.pages() - before);
        if (!more || limit < hi) break;
        if (ends_here) {
            result.stream_end = block + static_cast<int64_t>(end);
            break;
        }
        at = block + static_cast<int64_t>(size);
    }
    result.pages = counter.pages();
    if (result.pages > 0) result.position = counter.page_end();
    return result;
}

// --- FindMatchLine ---

namespace {

// The start of the line that holds raw offset block + at.
int64_t LineStartOf(const dosfs::TextFile& file, const char* raw, int64_t block, size_t at) {
    if (const void* lf = memrchr(raw, '\n', at))
        return block + (static_cast<const char*>(lf) - raw) + 1;
    if (block == 0) return 0;
    const BackScanResult r = BackScan(file, block + static_cast<int64_t>(at), 0);
    return r.at_start ? 0 : r.resume;
}

}  // namespace

int64_t FindMatchLine(const dosfs::TextFile& file, ScanCache& cache, int64_t from,
                      const LineFinder& finder, const std::function<void()>& per_block) {
    const size_t size = cache.block();
    int64_t at = from;
    for (;;) {
        const int64_t block = at - at % static_cast<int64_t>(size);
        size_t held = 0;
        const char* const raw = FetchBlock(file, cache, block, held, size);
        const size_t lo = static_cast<size_t>(at - block);
        const size_t end = held;
        if (lo >= end) return -1;
        const size_t hi = std::min(size, end);
        bool special = false;
        const size_t found = finder.FindOrSpecial(raw, lo, hi, end, special);
        if (found < hi && !special) return LineStartOf(file, raw, block, found);
        if (found < hi) {
            if (raw[found] == '\x1a') return -1;
            return LineStartOf(file, raw, block,
                               found);  // a term may run across the carriage return
        }
        if (per_block) per_block();  // for each block passed whole
        if (end <= size) return -1;
        at = block + static_cast<int64_t>(size);
    }
}

// --- BackScan ---

BackScanResult BackScan(const dosfs::TextFile& file, int64_t from, int count) {
    alignas(64) char buf[kBackWindow];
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

}  // namespace engine
