#include "engine/log_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "engine/cpu.h"

namespace engine {

namespace {

constexpr size_t kBlock = 128 * 1024;  // page-aligned reads
constexpr size_t kCarry = 256;         // of a line that runs on into the next block
constexpr size_t kHead = 4096;         // room for the carry before the block
constexpr size_t kTailPad = 128;       // zeros past the data: the loop reads up to 81 bytes on
constexpr size_t kDateChars = 149;     // what a line buffer held

// Where the tally stands in the buffer being scanned, by text.
struct TallyState {
    int64_t line = 0;         // lines ended before the scan position (in the whole log)
    int64_t last[kLogTexts];  // the last line counted under each text
    int64_t counts[kLogTexts] = {};
    int64_t at_entry = -1;  // buffer position of the last "entered door" counted
    int64_t last_lf = -1;   // buffer position of the last line end scanned
    TallyState() {
        for (int64_t& l : last) l = -1;
    }
};

// Four texts hold "ed", each after a letter of its own (ered door, wed,
// hed, ded): the letter names the text, and the 16 bytes around the "ed"
// are compared with it in place, the "e" always 8 bytes in. The buffer
// holds zeros for 16 bytes before its start and past its end, so a text
// that runs out of it never compares equal: one that starts before the
// buffer was tallied with the block before, one that runs past its end is
// tallied with the next.
constexpr struct EdAt {
    LogText text;
    int e;  // where the "ed" starts in the text's words
} kEdAt[] = {{kEnteredDoor, 5}, {kViewed, 4}, {kSearchedFor, 6}, {kDownloaded, 8}};

// The probes hold for the words the log writer writes: each "ed" where it
// is said to be, after a letter of its own, the words within the 16 bytes
// compared; and the one text without a probe is Find All, an F and an A
// five bytes on in eight (the kernels' F...A test and IsFindAll).
constexpr bool ProbesFitTheWords() {
    bool probed[kLogTexts] = {};
    for (const EdAt& w : kEdAt) {
        const std::string_view word = kLogTextWords[w.text];
        if (w.e < 1 || w.e > 8 || word.size() < 2 || word.substr(w.e, 2) != "ed") return false;
        if (8 - w.e + word.size() > 16) return false;
        for (const EdAt& other : kEdAt)
            if (other.text != w.text && kLogTextWords[other.text][other.e - 1] == word[w.e - 1])
                return false;
        probed[w.text] = true;
    }
    for (int t = 0; t < kLogTexts; ++t)
        if (!probed[t] && t != kFindAll) return false;
    const std::string_view find_all = kLogTextWords[kFindAll];
    return !probed[kFindAll] && find_all.size() == 8 && find_all[0] == 'F' && find_all[5] == 'A';
}
static_assert(ProbesFitTheWords(), "the tally's probes no longer fit the log's words");

// The four texts with an "ed" are tallied in four lanes, in the order of
// kEdAt; lane kNoLane is a candidate that holds none of them.
constexpr int kEdLanes = 4;
constexpr int kNoLane = kEdLanes;
constexpr int kEntryLane = 0;
static_assert(std::size(kEdAt) == kEdLanes && kEdAt[kEntryLane].text == kEnteredDoor);

struct EdProbes {
    int8_t lane[256];  // by the letter before "ed"; kNoLane for none
    alignas(16) char pattern[kEdLanes + 1][16] = {};
    uint32_t mask[kEdLanes + 1] = {};  // a bit for each character of the text
    // All ones in the lane's 32 bits, none in the others (none at all for kNoLane).
    alignas(16) int32_t select[kEdLanes + 1][4] = {};
    constexpr EdProbes() : lane() {
        for (int8_t& l : lane) l = kNoLane;
        for (int k = 0; k < kEdLanes; ++k) {
            const std::string_view word = kLogTextWords[kEdAt[k].text];
            const int e = kEdAt[k].e;
            lane[static_cast<uint8_t>(word[e - 1])] = static_cast<int8_t>(k);
            for (int n = 0; n < static_cast<int>(word.size()); ++n) {
                pattern[k][8 - e + n] = word[n];
                mask[k] |= 1u << (8 - e + n);
            }
            select[k][k] = -1;
        }
        mask[kNoLane] = 0x10000;  // never met
    }
};
constexpr EdProbes kEd;

// The lane of the text the "ed" at p[at] belongs to, or kNoLane when it
// holds none.
inline int EdLane(const char* p, int64_t at) {
    const int k = kEd.lane[static_cast<uint8_t>(p[at - 1])];
#if defined(__SSE2__)
    const __m128i have = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at - 8));
    const __m128i want = _mm_load_si128(reinterpret_cast<const __m128i*>(kEd.pattern[k]));
    const uint32_t same = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(have, want)));
#else
    uint32_t same = 0;
    for (int n = 0; n < 16; ++n)
        same |= static_cast<uint32_t>(p[at - 8 + n] == kEd.pattern[k][n]) << n;
#endif
    return (same & kEd.mask[k]) == kEd.mask[k] ? k : kNoLane;
}

// Whether the F at p[at] starts Find All.
inline bool IsFindAll(const char* p, int64_t at) {
    uint64_t have = 0, want = 0;
    std::memcpy(&have, p + at, 8);
    std::memcpy(&want, kLogTextWords[kFindAll].data(), 8);
    return have == want;
}

}  // namespace

#define ENGINE_KERNELS "engine/log_kernels.inc"
#include "engine/kernels.inc"

namespace {

using TallyLoop = size_t (*)(TallyState&, const char*, size_t, size_t);

TallyLoop Best() {
#if defined(__x86_64__)
    if (WideLoopsRun()) return wide::Tally;
#endif
    return baseline::Tally;
}

TallyLoop g_tally = Best();  // chosen once for this processor

// The date field of the line starting at p, as a text stream reads it.
std::string DateField(const char* p, const char* end) {
    std::string s;
    for (; p < end && s.size() < kDateChars; ++p) {
        if (*p == '\r') continue;
        if (*p == ' ' || *p == '\n' || *p == '\x1a') break;
        s += *p;
    }
    return s;
}

struct Free {
    void operator()(char* p) const { std::free(p); }
};

}  // namespace

void UseBaselineLogLoops(bool baseline) { g_tally = baseline ? baseline::Tally : Best(); }

namespace {

// The tally of the lines of a stretch of the log, and how it ended.
struct LinesTally {
    LogTally tally;              // first_date: of its first line
    bool entry = false;          // last_entry_date was found in it
    bool ended = false;          // a Ctrl-Z ended the log in it
    bool text_after_lf = false;  // its last line has no line end
};

// Tallies the lines of [begin, end), begin a line start, reading it in
// blocks of block bytes into buffer (kHead bytes before it, kTailPad
// after). after_block runs after each block.
LinesTally TallyLines(const dosfs::ExclusiveFile& log, int64_t begin, int64_t end,
                      char* const block, size_t block_size,
                      const std::function<void()>& after_block) {
    LinesTally got;
    LogTally& out = got.tally;
    TallyState st;
    size_t carry = 0;               // bytes kept before the block from the last one
    bool carry_starts_line = true;  // the buffer starts at a line start
    std::string open_date;          // date field of the line that runs into the buffer
    bool first = true;
    int64_t offset = begin;
    while (!got.ended && offset < end) {
        const size_t want =
            static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block_size), end - offset));
        const int64_t n = log.ReadRaw(offset, block, static_cast<int64_t>(want));
        if (n <= 0) break;
        offset += n;
        char* const p = block - carry;
        size_t len = carry + static_cast<size_t>(n);
        std::memset(p + len, 0, kTailPad);

        std::memset(p - 16, 0, 16);
        st.last_lf = -1;
        st.at_entry = -1;
        size_t at = 0;
        while ((at = g_tally(st, p, at, len)) < len) {
            // Ctrl-Z ends the log; a carriage return that a text stream
            // drops from inside a line is dropped here, with every other.
            const size_t stop = std::min(len, at + 64);
            size_t j = at;
            while (j < stop && p[j] != '\x1a' && !(p[j] == '\r' && p[j + 1] != '\n')) ++j;
            if (p[j] == '\x1a') {
                len = j;
                got.ended = true;
            } else {
                len = static_cast<size_t>(std::remove(p + at, p + len, '\r') - p);
            }
            std::memset(p + len, 0, kTailPad);
        }
        if (first) out.first_date = DateField(p, p + len);
        first = false;
        if (st.at_entry >= 0) {
            const void* lf = memrchr(p, '\n', static_cast<size_t>(st.at_entry));
            const size_t start = lf ? static_cast<size_t>(static_cast<const char*>(lf) - p) + 1 : 0;
            out.last_entry_date =
                start == 0 && !carry_starts_line ? open_date : DateField(p + start, p + len);
            got.entry = true;
        }

        // The line that runs on into the next block.
        const int64_t open = st.last_lf >= 0 ? st.last_lf + 1 : (carry_starts_line ? 0 : -1);
        got.text_after_lf = st.last_lf >= 0 ? len > static_cast<size_t>(st.last_lf + 1)
                                            : (got.text_after_lf || len > 0);
        if (open >= 0) open_date = DateField(p + open, p + len);
        if (open >= 0 && len - static_cast<size_t>(open) <= kCarry) {
            carry = len - static_cast<size_t>(open);
            carry_starts_line = true;
        } else {
            carry = std::min<size_t>(len, 16);  // a text may run across the block end
            carry_starts_line = false;
        }
        std::memmove(block - carry, p + len - carry, carry);
        if (after_block) after_block();
    }
    for (int t = 0; t < kLogTexts; ++t) out.counts[t] = st.counts[t];
    out.lines = st.line;
    return got;
}

}  // namespace

LogTally TallyLog(const dosfs::ExclusiveFile& log, int64_t length,
                  const std::function<void()>& per_block) {
    std::unique_ptr<char, Free> raw(
        static_cast<char*>(std::aligned_alloc(4096, kHead + kBlock + 4096)));
    if (!raw) throw std::bad_alloc();
    LinesTally got = TallyLines(log, 0, length, raw.get() + kHead, kBlock, per_block);
    LogTally& out = got.tally;
    out.lines += got.text_after_lf ? 1 : 0;
    if (!got.entry || out.counts[kEnteredDoor] == 0) out.last_entry_date = out.first_date;
    return out;
}

}  // namespace engine
