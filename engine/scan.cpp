#include "engine/scan.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "engine/cpu.h"
#include "engine/side_by_side.h"

namespace engine {
namespace {

constexpr size_t kBlock = 128 * 1024;  // page-aligned bulk reads
constexpr size_t kExtra = 256;         // read past the block: a term (77) or a CR's successor
constexpr size_t kPad = 256;           // zeros past what was read: the one-pass loops look on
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

#define ENGINE_KERNELS "engine/scan_kernels.inc"
#include "engine/kernels.inc"

namespace {

struct ScanLoops {
    size_t (*survey)(const char*, size_t, size_t, bool&);
    bool (*feed)(PieceCounter::State&, const char*, size_t, bool);
    size_t (*find_lone_cr)(const char*, size_t, size_t, size_t);
    size_t (*find_term)(const char*, size_t, size_t, size_t, const TermProbe&);
    size_t (*find_term_or_special)(const char*, size_t, size_t, size_t, const TermProbe&, bool&);
    size_t (*find_lone_cr_or_end)(const char*, size_t, size_t, size_t);
    size_t (*feed_plain)(PieceCounter::State&, const char*, size_t, const TermProbe*);
    size_t (*skip_plain)(const char*, size_t, size_t, size_t, const TermProbe*, int);
};

constexpr ScanLoops kBaseline{
    baseline::Survey,    baseline::FeedPieces,        baseline::FindLoneCr,
    baseline::FindTerm,  baseline::FindTermOrSpecial, baseline::FindLoneCrOrEnd,
    baseline::FeedPlain, baseline::SkipPlain};

ScanLoops Best() {
#if defined(__x86_64__)
    if (WideLoopsRun())
        return {wide::Survey,    wide::FeedPieces,        wide::FindLoneCr,
                wide::FindTerm,  wide::FindTermOrSpecial, wide::FindLoneCrOrEnd,
                wide::FeedPlain, wide::SkipPlain};
#endif
    return kBaseline;
}

ScanLoops g_loops = Best();  // chosen once for this processor

}  // namespace

void UseBaselineScanLoops(bool baseline) { g_loops = baseline ? kBaseline : Best(); }

bool PieceCounter::Feed(const char* data, size_t len, bool may_hold_cr) {
    if (s_.done) return false;
    return g_loops.feed(s_, data, len, may_hold_cr);
}

size_t PieceCounter::FeedPlain(const char* data, size_t len, const TermProbe* probe) {
    if (s_.done) return 0;
    return g_loops.feed_plain(s_, data, len, probe);
}

// --- LineFinder ---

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
    // special, and the closer passes only over the short stretches where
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
    if (lent_) {
        if (capacity > capacity_) throw std::logic_error("a scan asked more of lent memory");
        return lent_;
    }
    if (capacity > capacity_) {
        const size_t rounded = (capacity + 4095) / 4096 * 4096;
        raw_.reset(static_cast<char*>(std::aligned_alloc(4096, rounded)));
        if (!raw_) throw std::bad_alloc();
        capacity_ = rounded;
        Forget();
    }
    return raw_.get();
}

constexpr size_t kSliceStride = 32 * 1024;
static_assert(ScanCache::kMaxSlices * kSliceStride <= kBlock + kExtra + kPad);
static_assert(ScanCache::kSliceBlock + kExtra + kPad == kSliceStride);

std::vector<ScanCache> ScanCache::Slices(size_t count) {
    if (count > kMaxSlices) throw std::logic_error("more slices than a block holds");
    char* const memory = data(kBlock + kExtra + kPad);
    Forget();
    std::vector<ScanCache> slices;
    for (size_t k = 0; k < count; ++k)
        slices.emplace_back(memory + k * kSliceStride, kSliceStride, kSliceBlock);
    return slices;
}

namespace {

// The block of size bytes at raw offset block (a multiple of size) and up
// to kExtra bytes after it, from the cache or read into it; held says how
// many, of those before bound: the document is read as if it ended there
// (what follows stays in the cache for other scans).
const char* FetchBlock(const dosfs::TextFile& file, ScanCache& cache, int64_t block, size_t& held,
                       size_t size = kBlock, int64_t bound = kNoBound) {
    char* raw = cache.data(size + kExtra + kPad);
    if (cache.offset != block) {
        cache.offset = block;
        cache.len = static_cast<size_t>(
            std::max<int64_t>(0, file.ReadRaw(block, raw, static_cast<int64_t>(size + kExtra))));
        std::memset(raw + cache.len, 0, kPad);
    }
    held = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(cache.len), bound - block));
    return raw;
}

// SkipPages over a document that ends at bound (kNoBound: its own end), in
// the cache's block size.
SkipResult SkipRange(const dosfs::TextFile& file, ScanCache& cache, int64_t from, int64_t bound,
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
        const char* const raw = FetchBlock(file, cache, block, held, size, bound);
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

// The raw offset after buffer line want (from 1) of a part that starts at
// start and was counted as counted, found by counting forward again, or,
// where it lies a few pages from the part's end (the last page of a
// document), from there: a step back costs several times what one forward
// does.
constexpr int64_t kBackLines = 4096;
int64_t LineEnd(const dosfs::TextFile& file, ScanCache& cache, int64_t start,
                const SkipResult& counted, int64_t want) {
    const int64_t after = counted.pages - want;  // buffer lines after it
    const int64_t end = counted.stream_end;      // -1 where a finder stopped the count
    if (end >= 0 && after < want && after <= kBackLines) {
        // Back over as many line ends as there are buffer lines after it
        // (a line holds one or more), then forward to it.
        const BackScanResult back = BackScan(file, end, static_cast<int>(after));
        const int64_t from = back.at_start ? start : std::max(start, back.resume);
        const int64_t from_there =
            SkipRange(file, cache, from, end, 1, kNoPageLimit, nullptr, nullptr).pages;
        return SkipRange(file, cache, from, end, 1, want - (counted.pages - from_there), nullptr,
                         nullptr)
            .position;
    }
    return SkipRange(file, cache, start, kNoBound, 1, want, nullptr, nullptr).position;
}

// first, then more passed from where it ended.
SkipResult Add(const SkipResult& first, const SkipResult& more) {
    SkipResult r = more;
    r.pages = first.pages + more.pages;
    if (more.pages == 0) r.position = first.position;
    return r;
}

// A long stretch of document is cut into parts that hold whole lines, and
// the buffer lines of each are counted side by side, each on a processor of
// its own, up to where the part (and so the document) ends or the finder
// stops. Their sum gives the pages passed; where the last of them ends is
// found by counting again in the part where it lies, from its nearer end. The
// parts read in small blocks, so that together they hold about what one
// scan does.

int g_forced_page_parts = 0;

// Where a number of pages is asked for ([G]o), the pages of the first 256 KiB
// tell how far they may reach, and only so far is counted in parts: a
// tenth more than that, and what lies past is passed as before.
int64_t g_sample = 256 << 10;

SkipResult SkipInParts(const dosfs::TextFile& file, ScanCache& cache,
                       const std::vector<int64_t>& starts, int64_t end, int lines_per_page,
                       int64_t max_pages, const LineFinder* finder,
                       const std::function<void(int64_t pages)>& progress) {
    const size_t parts = starts.size();
    auto bound_of = [&](size_t k) { return k + 1 < parts ? starts[k + 1] : end; };
    std::vector<SkipResult> lines(parts);
    int64_t first_lines = 0, reported = 0;  // of the first part, on this thread
    auto report = [&](int64_t pages) {
        const int64_t more = std::min(pages, max_pages) - reported;
        reported += std::max<int64_t>(more, 0);
        if (progress) progress(std::max<int64_t>(more, 0));
    };
    // The parts read in the caller's block, a slice each, so that they hold
    // no more memory than one scan does.
    std::vector<ScanCache> caches = cache.Slices(parts);
    SideBySide(
        parts,
        [&](size_t k, const std::function<void()>& per_block) {
            lines[k] = SkipRange(file, caches[k], starts[k], bound_of(k), 1, kNoPageLimit, finder,
                                 [&, k](int64_t n) {
                                     if (k > 0) return per_block();
                                     first_lines += n;
                                     report(first_lines / lines_per_page);
                                 });
            return lines[k].stream_end == bound_of(k);  // else it ends or stops here
        },
        [&] { report(reported); });

    // The lines before the document's end or the finder's stop.
    int64_t total = 0, stream_end = -1;
    bool stopped = false;
    for (size_t k = 0; k < parts; ++k) {
        total += lines[k].pages;
        if (lines[k].stream_end < 0) {
            stopped = true;
            break;
        }
        if (lines[k].stream_end < bound_of(k) || k + 1 == parts) {
            stream_end = lines[k].stream_end;
            break;
        }
    }
    SkipResult result;
    result.pages = std::min(max_pages, total / lines_per_page);
    result.position = starts[0];
    if (result.pages < max_pages && !stopped) result.stream_end = stream_end;
    const int64_t target = result.pages * lines_per_page;
    for (size_t k = 0, before = 0; target > 0 && k < parts; before += lines[k++].pages) {
        if (target > static_cast<int64_t>(before) + lines[k].pages) continue;
        result.position =
            LineEnd(file, caches[k], starts[k], lines[k], target - static_cast<int64_t>(before));
        break;
    }
    report(result.pages);
    return result;
}

}  // namespace

void SplitPageScans(int parts) {
    g_forced_page_parts = parts;
    g_sample = parts > 0 ? 2048 : 256 << 10;  // so that small documents reach past it
}

SkipResult SkipPages(const dosfs::TextFile& file, ScanCache& cache, int64_t from,
                     int lines_per_page, int64_t max_pages, const LineFinder* finder,
                     const std::function<void(int64_t pages)>& progress) {
    const int64_t length = file.Size();
    auto alone = [&](int64_t at, int64_t pages) {
        return SkipRange(file, cache, at, kNoBound, lines_per_page, pages, finder, progress);
    };
    if (lines_per_page <= 0 || max_pages <= 0 || length <= from) return alone(from, max_pages);
    SkipResult head;  // of the sample, where there is one
    head.position = from;
    int64_t end = kNoBound, last_from = -1;
    if (max_pages != kNoPageLimit) {
        if (PartsFor(length - from, g_forced_page_parts) <= 1) return alone(from, max_pages);
        head = SkipRange(file, cache, from, from + g_sample, lines_per_page, max_pages, finder,
                         progress);
        if (head.pages == 0 || head.pages == max_pages || head.stream_end != from + g_sample)
            return head.pages == 0 ? alone(from, max_pages) : head;
        const double per_page = static_cast<double>(head.position - from) / head.pages;
        const double reach = per_page * static_cast<double>(max_pages - head.pages);
        if (head.position + reach * 1.1 < static_cast<double>(length)) {
            end = head.position + static_cast<int64_t>(reach * 1.1) + g_sample;
            // The last part starts a little before where the last page
            // should end, so that finding it counts little again.
            last_from = head.position + static_cast<int64_t>(reach * 0.98);
        }
    }
    const int64_t at = head.position, pages = max_pages - head.pages;
    const int parts =
        std::min(PartsFor(std::min(end, length) - at, g_forced_page_parts), kMaxParts);
    const std::vector<int64_t> starts =
        parts > 1 ? LineStarts(file, at, std::min(end, length), parts, last_from)
                  : std::vector<int64_t>{};
    if (starts.size() < 2) return Add(head, alone(at, pages));
    SkipResult got = SkipInParts(file, cache, starts, end, lines_per_page, pages, finder, progress);
    if (end < length && got.pages < pages && got.stream_end == end) {  // not yet far enough
        got.stream_end = -1;
        got = Add(got, alone(got.position, pages - got.pages));
    }
    return Add(head, got);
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
        if (per_block) per_block();
        if (found < hi && !special) return LineStartOf(file, raw, block, found);
        if (found < hi) {
            if (raw[found] == '\x1a') return -1;
            return LineStartOf(file, raw, block,
                               found);  // a term may run across the carriage return
        }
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
