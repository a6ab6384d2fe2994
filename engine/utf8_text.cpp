#include "engine/utf8_text.h"

#include <utf8proc.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/cpu.h"
#include "platform/cp437.h"

namespace engine {
namespace {

// Columns and code page 437 forms of the Basic Multilingual Plane, worked
// out once: a call into utf8proc and iconv per character would cost more
// than the rest of reading a line.
struct Tables {
    std::array<uint8_t, 0x10000> width{};
    std::array<uint8_t, 0x10000> form{};  // for one column: the byte, 0 for "?"
    Tables();
};

// Close forms that transliteration would make longer than the character.
struct Close {
    char16_t from_lo, from_hi;
    char to;
};
constexpr Close kClose[] = {
    {0x00A0, 0x00A0, ' '},    {0x00AD, 0x00AD, '-'},  {0x2000, 0x200A, ' '},
    {0x2010, 0x2015, '-'},    {0x2018, 0x201B, '\''}, {0x201C, 0x201F, '"'},
    {0x2022, 0x2022, '\xF9'}, {0x2032, 0x2032, '\''}, {0x2033, 0x2033, '"'},
    {0x2035, 0x2035, '\''},   {0x2036, 0x2036, '"'},  {0x2039, 0x2039, '<'},
    {0x203A, 0x203A, '>'},    {0x2043, 0x2043, '-'},  {0x202F, 0x202F, ' '},
    {0x205F, 0x205F, ' '},    {0x2212, 0x2212, '-'},  {0x2044, 0x2044, '/'},
};

// Where letters with accents are: Latin-1, Latin Extended A and B, and
// Latin Extended Additional.
constexpr std::array<std::array<char32_t, 2>, 2> kPlainLetters = {
    {{0x00C0, 0x024F}, {0x1E00, 0x1EFF}}};

int WidthFromLibrary(char32_t cp) {
    if (cp < 0xA0) return 1;  // controls count as code page 437 counts them
    const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
    return w < 0 ? 0 : (w > 2 ? 2 : w);
}

Tables::Tables() {
    for (char32_t cp = 0; cp < 0x10000; ++cp)
        width[cp] = static_cast<uint8_t>(WidthFromLibrary(cp));
    for (char32_t cp = 0x20; cp < 0x7F; ++cp) form[cp] = static_cast<uint8_t>(cp);
    // A letter with an accent that code page 437 lacks: the plain letter
    // (or one that code page 437 has) that its decomposition starts with.
    for (const auto& range : kPlainLetters) {
        for (char32_t cp = range[0]; cp <= range[1]; ++cp) {
            if (width[cp] != 1) continue;
            utf8proc_int32_t plain[8];
            int last = 0;
            const utf8proc_ssize_t n = utf8proc_decompose_char(
                static_cast<utf8proc_int32_t>(cp), plain, 8,
                static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT |
                                               UTF8PROC_STRIPMARK),
                &last);
            if (n == 1 && plain[0] >= 0x20 && plain[0] < 0x7F)
                form[cp] = static_cast<uint8_t>(plain[0]);
        }
    }
    for (const Close& c : kClose)
        for (char32_t cp = c.from_lo; cp <= c.from_hi; ++cp) form[cp] = static_cast<uint8_t>(c.to);
    // Code page 437's own characters last: they win over any close form.
    for (int b = 0x80; b < 0xFF; ++b)
        form[cp437::Cp437ToUnicode(static_cast<unsigned char>(b))] = static_cast<uint8_t>(b);
}

const Tables& T() {
    static const Tables tables;
    return tables;
}

Utf8Char Invalid(unsigned char b) {
    Utf8Char c;
    c.cp = b;
    c.invalid = true;
    return c;
}

// Printable ASCII in all eight bytes of w.
inline bool PlainWord(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    return ((w | (w - 0x20 * kOnes)) & kHigh) == 0;
}

}  // namespace

int Utf8Columns(char32_t cp) { return cp < 0x10000 ? T().width[cp] : WidthFromLibrary(cp); }

Utf8Char DecodeUtf8(const unsigned char* p, size_t n, bool at_end) {
    const unsigned char lead = p[0];
    if (lead < 0x80) return Utf8Char{lead, 1, 1, false};
    const int len = cp437::Utf8Length(lead);
    if (len == 0) return Invalid(lead);
    char32_t cp = lead & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        if (static_cast<size_t>(k) >= n) {
            if (at_end) return Invalid(lead);
            Utf8Char c;
            c.len = 0;
            return c;
        }
        const unsigned char b = p[k];
        if (k == 1 ? !cp437::Utf8SecondByte(lead, b) : (b < 0x80 || b > 0xBF)) return Invalid(lead);
        cp = (cp << 6) | (b & 0x3F);
    }
    Utf8Char c;
    c.cp = cp;
    c.len = static_cast<uint8_t>(len);
    c.width = static_cast<uint8_t>(Utf8Columns(cp));
    return c;
}

namespace {

// Passes p[from, n) 16 bytes at a time while every byte belongs to a
// well-formed character of ASCII or two to four bytes whose first byte
// needs no closer look (not E0, ED, F0 or F4, which allow fewer second
// bytes); multi is set when one is of more than one byte. Returns where
// the closer look must go on: the start of a character, at the latest
// after the last 16 bytes that ended one.
size_t PlainUtf8Run16(const unsigned char* p, size_t from, size_t n, bool& multi) {
#if defined(__SSE2__)
    const __m128i k80 = _mm_set1_epi8(static_cast<char>(0x80));
    auto below = [&k80](__m128i v, int b) {  // unsigned v < b
        return static_cast<uint32_t>(_mm_movemask_epi8(
            _mm_cmplt_epi8(_mm_xor_si128(v, k80), _mm_set1_epi8(static_cast<char>(b ^ 0x80)))));
    };
    auto equal = [](__m128i v, int b) {
        return static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(b)))));
    };
    size_t boundary = from;  // where a character starts
    uint32_t carry = 0;      // continuation bytes the last 16 call for in the next
    for (size_t at = from; at + 16 <= n; at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        // The same steps for 16 bytes of ASCII: a test for them would be
        // mispredicted wherever a word in UTF-8 comes every few lines.
        const uint32_t high = static_cast<uint32_t>(_mm_movemask_epi8(v));
        const uint32_t cont = high & below(v, 0xC0);
        const uint32_t two = high & ~below(v, 0xC2) & below(v, 0xE0);
        const uint32_t three = high & ~below(v, 0xE0) & below(v, 0xF0);
        const uint32_t four = high & ~below(v, 0xF0) & below(v, 0xF4);
        const uint32_t other = (high & ~(cont | two | three | four)) | equal(v, 0xE0) |
                               equal(v, 0xED) | equal(v, 0xF0);
        if (other) break;
        const uint32_t expected = carry | (two << 1) | (three << 1) | (three << 2) | (four << 1) |
                                  (four << 2) | (four << 3);
        if ((expected & 0xFFFF) != cont) break;
        carry = expected >> 16;
        multi = multi || high != 0;
        boundary = carry ? boundary : at + 16;
    }
    return boundary;
#else
    (void)p, (void)n, (void)multi;
    return from;
#endif
}

#if defined(__x86_64__)
bool g_wide_sniff = true;

#define FOLIVOX_WIDEST_SNIFF __attribute__((target("avx512f,avx512bw,avx2,popcnt,bmi,bmi2,lzcnt")))

FOLIVOX_WIDEST_SNIFF inline uint64_t Below(__m512i v, int b) {  // unsigned v < b
    return _mm512_cmplt_epu8_mask(v, _mm512_set1_epi8(static_cast<char>(b)));
}

// PlainUtf8Run16 64 bytes at a time, where the processor has AVX-512: its
// unsigned compares tell each kind of byte in one step.
FOLIVOX_WIDEST_SNIFF size_t PlainUtf8Run64(const unsigned char* p, size_t from, size_t n,
                                           bool& multi) {
    size_t boundary = from;  // where a character starts
    uint64_t carry = 0;      // continuation bytes the last 64 call for in the next
    for (size_t at = from; at + 64 <= n; at += 64) {
        const __m512i v = _mm512_loadu_si512(p + at);
        const uint64_t high = _mm512_movepi8_mask(v);
        const uint64_t cont = high & Below(v, 0xC0);
        const uint64_t two = high & ~Below(v, 0xC2) & Below(v, 0xE0);
        const uint64_t three = high & ~Below(v, 0xE0) & Below(v, 0xF0);
        const uint64_t four = high & ~Below(v, 0xF0) & Below(v, 0xF4);
        const uint64_t odd = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(0xE0))) |
                             _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(0xED))) |
                             _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(0xF0)));
        if ((high & ~(cont | two | three | four)) | odd) break;
        const uint64_t expected = carry | (two << 1) | (three << 1) | (three << 2) | (four << 1) |
                                  (four << 2) | (four << 3);
        if (expected != cont) break;
        // What the last bytes call for in the next 64.
        carry = ((two | three | four) >> 63) | ((three | four) >> 62) | (four >> 61);
        multi = multi || high != 0;
        boundary = carry ? boundary : at + 64;
    }
    return boundary;
}
#endif

size_t PlainUtf8Run(const unsigned char* p, size_t from, size_t n, bool& multi) {
#if defined(__x86_64__)
    static const bool widest = WidestLoopsRun();
    if (widest && g_wide_sniff) from = PlainUtf8Run64(p, from, n, multi);
#endif
    return PlainUtf8Run16(p, from, n, multi);
}

}  // namespace

void UseWideSniff(bool wide) {
#if defined(__x86_64__)
    g_wide_sniff = wide;
#else
    (void)wide;
#endif
}

DocumentEncoding SniffEncoding(std::string_view head) {
    if (head.substr(0, 3) == "\xEF\xBB\xBF") return DocumentEncoding::kUtf8;
    if (head.size() > kSniffBytes) head = head.substr(0, kSniffBytes);
    const bool cut_ok = head.size() == kSniffBytes;  // a longer document goes on past it
    // The document ends at a Ctrl-Z.
    if (const size_t z = head.find('\x1a'); z != std::string_view::npos) head = head.substr(0, z);
    const auto* p = reinterpret_cast<const unsigned char*>(head.data());
    const size_t n = head.size();
    bool multi = false;
    for (size_t i = 0; i < n;) {
        if (const size_t run = PlainUtf8Run(p, i, n, multi); run > i) {
            i = run;
            continue;
        }
        uint64_t w;
        if (i + 8 <= n) {
            std::memcpy(&w, p + i, 8);
            const uint64_t high = w & 0x8080808080808080ULL;
            if (high == 0) {
                i += 8;
                continue;
            }
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            // Straight to the first byte outside ASCII.
            if ((high & 0x80) == 0) {
                i += static_cast<size_t>(__builtin_ctzll(high)) / 8;
                continue;
            }
#endif
        }
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        // Only whether the sequence is whole and valid matters here, not
        // what it means: told inline, as a document's start holds many.
        const unsigned lead = p[i];
        const size_t len = lead >= 0xC2 && lead <= 0xDF   ? 2
                           : lead >= 0xE0 && lead <= 0xEF ? 3
                           : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                          : 0;
        if (len == 0) return DocumentEncoding::kCp437;
        bool valid = true;
        size_t k = 1;
        for (; k < len && i + k < n && valid; ++k) {
            const unsigned b = p[i + k];
            valid = k == 1 ? cp437::Utf8SecondByte(static_cast<unsigned char>(lead),
                                                   static_cast<unsigned char>(b))
                           : (b & 0xC0) == 0x80;
        }
        if (!valid) return DocumentEncoding::kCp437;
        if (k < len) {
            if (!cut_ok) return DocumentEncoding::kCp437;
            break;  // cut by the end of what is looked at
        }
        multi = true;
        i += len;
    }
    return multi ? DocumentEncoding::kUtf8 : DocumentEncoding::kCp437;
}

DocumentEncoding SniffEncoding(const dosfs::TextFile& file) {
    std::string head(kSniffBytes, '\0');
    const int64_t n = file.ReadRaw(0, head.data(), static_cast<int64_t>(head.size()));
    head.resize(static_cast<size_t>(n < 0 ? 0 : n));
    return SniffEncoding(head);
}

Utf8Piece CutUtf8Piece(const char* raw, size_t n, bool at_end, char* out) {
    Utf8Piece r;
    const auto* p = reinterpret_cast<const unsigned char*>(raw);
    size_t i = 0;
    int cols = 0;
    for (;;) {
        // Eight printable ASCII characters at once where they fit.
        while (i + 8 <= n && cols + 8 <= kUtf8Columns && r.len + 8 <= kUtf8PieceBytes) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (!PlainWord(w)) break;
            if (out) std::memcpy(out + r.len, p + i, 8);
            i += 8;
            r.len += 8;
            cols += 8;
        }
        if (i == n) {
            if (!at_end) {
                r.more = true;
                return r;
            }
            r.at_doc_end = true;
            r.used = i;
            return r;
        }
        const unsigned char b = p[i];
        if (b == '\r') {
            ++i;
            continue;
        }
        if (b == 0x1A) {
            r.at_doc_end = true;
            r.used = i;
            return r;
        }
        if (b == '\n') {
            if (out) out[r.len] = '\n';
            ++r.len;
            r.used = i + 1;
            return r;
        }
        Utf8Char c;
        unsigned char seq[4];
        size_t ends[4];  // raw offset after each byte of the character
        if (b < 0x80) {
            c = Utf8Char{b, 1, 1, false};
            seq[0] = b;
            ends[0] = i + 1;
        } else {
            // The character's bytes, carriage returns between them dropped
            // as the text stream drops them.
            size_t got = 0, j = i;
            const size_t want =
                static_cast<size_t>(cp437::Utf8Length(b) ? cp437::Utf8Length(b) : 1);
            while (got < want && j < n) {
                if (p[j] == '\r') {
                    ++j;
                    continue;
                }
                seq[got] = p[j++];
                ends[got++] = j;
                if (got > 1 && seq[got - 1] == 0x1A) break;
            }
            c = DecodeUtf8(seq, got, at_end || got == want || (got > 1 && seq[got - 1] == 0x1A));
            if (c.len == 0) {
                r.more = true;
                return r;
            }
        }
        if ((c.width > 0 && cols + c.width > kUtf8Columns) || r.len + c.len > kUtf8PieceBytes) {
            r.used = i;
            return r;
        }
        if (out) std::memcpy(out + r.len, seq, c.len);
        r.len += c.len;
        cols += c.width;
        i = ends[c.len - 1];
    }
}

size_t ReadUtf8Line(dosfs::TextFile& file, char* out) {
    const int64_t start = file.Tell();
    size_t window = 1024;
    std::vector<char> buf;
    Utf8Piece piece;
    for (;;) {
        buf.resize(window);
        const int64_t got = file.ReadRaw(start, buf.data(), static_cast<int64_t>(window));
        const size_t n = got < 0 ? 0 : static_cast<size_t>(got);
        piece = CutUtf8Piece(buf.data(), n, n < window, out);
        if (!piece.more) break;
        window *= 4;
    }
    file.Seek(start + static_cast<int64_t>(piece.used));
    out[piece.len] = '\0';
    // Reading up to the document's end sets its end-of-file state, as a
    // code page 437 line read to it does.
    if (piece.at_doc_end) file.Get();
    return piece.len;
}

namespace {

template <typename Each>
void ForEachChar(std::string_view line, Each each) {
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    const size_t n = line.size();
    for (size_t i = 0; i < n;) {
        const Utf8Char c = DecodeUtf8(p + i, n - i, true);
        each(c, line.substr(i, c.len));
        i += c.len;
    }
}

bool C1Control(char32_t cp) { return cp >= 0x80 && cp < 0xA0; }

}  // namespace

int Cp437FormOf(const Utf8Char& c, char out[2]) {
    if (c.width == 0) return 0;
    if (c.width == 2) {
        if (c.cp >= 0xFF01 && c.cp <= 0xFF5E) {
            out[0] = static_cast<char>(c.cp - 0xFEE0);
            out[1] = ' ';
        } else {
            out[0] = out[1] = c.cp == 0x3000 ? ' ' : '?';
        }
        return 2;
    }
    const uint8_t f = c.cp < 0x10000 && !C1Control(c.cp) ? T().form[c.cp] : 0;
    out[0] = f ? static_cast<char>(f) : '?';
    return 1;
}

void AppendCp437Form(std::string_view line, std::string& out) {
    ForEachChar(line, [&](const Utf8Char& c, std::string_view bytes) {
        if (c.invalid || c.cp < 0x80) {
            out += bytes;
            return;
        }
        char form[2];
        out.append(form, static_cast<size_t>(Cp437FormOf(c, form)));
    });
}

void AppendUtf8Form(std::string_view line, std::string& out) {
    ForEachChar(line, [&](const Utf8Char& c, std::string_view bytes) {
        if (c.invalid) {
            cp437::AppendCp437AsUtf8(static_cast<unsigned char>(c.cp), out);
        } else if (c.cp < 0x80) {
            cp437::AppendCp437AsUtf8(static_cast<unsigned char>(c.cp), out);
        } else if (C1Control(c.cp)) {
            out += '?';
        } else if (c.cp != 0xFEFF) {
            out += bytes;
        }
    });
}

}  // namespace engine
