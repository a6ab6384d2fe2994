// The caller's search text against a document: the bulk scans (with each
// copy of their loops) must agree with reading the document page by page through
// the text stream and testing each line with the matcher. The first line of
// the input is the search text as typed, the rest the document.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/scan.h"
#include "engine/search.h"
#include "engine/utf8_scan.h"
#include "engine/utf8_text.h"
#include "fuzz/scratch.h"
#include "platform/dosfs.h"

namespace {

constexpr int kLines = 20;

// Pages passed by reading one line at a time: a page is passed when all its
// reads succeed and none meets the end of the document.
struct Passed {
    int64_t pages = 0;
    int64_t position = 0;
};

Passed PassByReading(dosfs::TextFile& f, int64_t max_pages) {
    Passed r;
    f.Seek(0);
    char line[engine::kPieceChars];
    while (r.pages < max_pages) {
        for (int i = 0; i < kLines; ++i)
            if (f.ReadLine(line, engine::kPieceChars) == 0 || f.Eof()) return r;
        ++r.pages;
        r.position = f.Tell();
    }
    return r;
}

int64_t FirstMatchingPage(dosfs::TextFile& f, const engine::SearchTerms& terms) {
    f.Seek(0);
    char line[engine::kPieceChars + 1];
    for (int64_t page = 0;; ++page) {
        for (int i = 0; i < kLines; ++i) {
            const size_t n = f.ReadLine(line, engine::kPieceChars);
            if (n == 0) return -1;
            line[n] = '\0';
            for (size_t j = 0; j < n; ++j) line[j] = engine::FoldLetter(line[j]);
            if (engine::TermsMatch(terms, std::string_view(line))) return page;
        }
        if (f.Eof()) return -1;
    }
}

}  // namespace

// The same document read as UTF-8: the bulk scans give exactly what reading
// it buffer line by buffer line gives, in any block size.
namespace utf8 {

struct Read {
    int64_t pages = 0;
    int64_t position = 0;
    bool any = false;  // a buffer line from the start on matches
};

Read ByReading(dosfs::TextFile& f, int64_t max_pages, const engine::SearchText* search) {
    Read r;
    f.Seek(0);
    char line[engine::kUtf8LineSize];
    while (r.pages < max_pages) {
        for (int i = 0; i < kLines; ++i) {
            const size_t n = engine::ReadUtf8Line(f, line);
            if (n == 0 || f.Eof()) return r;
            if (search && engine::Utf8LineMatches(*search, std::string_view(line, n))) return r;
        }
        ++r.pages;
        r.position = f.Tell();
    }
    return r;
}

bool AnyByReading(dosfs::TextFile& f, const engine::SearchText& search) {
    f.Seek(0);
    char line[engine::kUtf8LineSize];
    while (const size_t n = engine::ReadUtf8Line(f, line))
        if (engine::Utf8LineMatches(search, std::string_view(line, n))) return true;
    return false;
}

void Check(dosfs::TextFile& f, const engine::SearchText& search, size_t block) {
    engine::ScanCache cache(block);
    for (int64_t max_pages : {int64_t{1}, int64_t{3}, engine::kNoPageLimit}) {
        const Read want = ByReading(f, max_pages, nullptr);
        const engine::SkipResult got =
            engine::SkipUtf8Pages(f, cache, 0, kLines, max_pages, nullptr, nullptr);
        FUZZ_CHECK(got.pages == want.pages && got.position == want.position);
    }
    const Read want = ByReading(f, engine::kNoPageLimit, &search);
    const engine::SkipResult got =
        engine::SkipUtf8Pages(f, cache, 0, kLines, engine::kNoPageLimit, &search, nullptr);
    FUZZ_CHECK(got.pages == want.pages && got.position == want.position);
    const bool any = AnyByReading(f, search);
    FUZZ_CHECK(engine::AnyUtf8LineMatches(f, cache, 0, search, nullptr) == any);
    // The same after the head of the first block was read on its own, as
    // Find All reads it to tell the encoding: the scans read only the rest.
    for (size_t head : {size_t{1}, block / 2 + 1, block}) {
        cache.Forget();
        engine::DocumentHead(f, cache, head);
        FUZZ_CHECK(engine::AnyUtf8LineMatches(f, cache, 0, search, nullptr) == any);
        cache.Forget();
        engine::DocumentHead(f, cache, head);
        const engine::SkipResult again =
            engine::SkipUtf8Pages(f, cache, 0, kLines, engine::kNoPageLimit, &search, nullptr);
        FUZZ_CHECK(again.pages == want.pages && again.position == want.position);
    }
}

}  // namespace utf8

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const size_t eol = in.find('\n');
    if (eol == std::string_view::npos) return 0;
    std::string search(in.substr(0, std::min<size_t>(eol, engine::kSearchChars)));
    for (char& c : search) c = engine::FoldLetter(c);
    const std::string path = fuzz::InScratch("doc.txt");
    fuzz::WriteFile(path, in.substr(eol + 1));
    dosfs::TextFile f;
    FUZZ_CHECK(f.Open(path));

    const engine::SearchTerms terms = engine::SplitSearch(search);
    const engine::LineFinder finder(terms);
    const int64_t first = FirstMatchingPage(f, terms);
    const Passed all = PassByReading(f, engine::kNoPageLimit);
    constexpr int64_t kUnset = -2;
    int64_t candidate = kUnset;
    for (const engine::ScanLoopSet set : {engine::ScanLoopSet::kAvx512, engine::ScanLoopSet::kAvx2,
                                          engine::ScanLoopSet::kPortable}) {
        engine::UseScanLoops(set);
        const std::string_view doc = in.substr(eol + 1);
        FUZZ_CHECK(engine::AllAscii(doc) == std::none_of(doc.begin(), doc.end(), [](char c) {
                       return static_cast<unsigned char>(c) > 127;
                   }));
        engine::ScanCache cache;
        const engine::SkipResult plain =
            engine::SkipPages(f, cache, 0, kLines, engine::kNoPageLimit, nullptr, nullptr);
        FUZZ_CHECK(plain.pages == all.pages && plain.position == all.position);
        for (int64_t max_pages : {1, 3}) {
            const Passed some = PassByReading(f, max_pages);
            const engine::SkipResult few =
                engine::SkipPages(f, cache, 0, kLines, max_pages, nullptr, nullptr);
            FUZZ_CHECK(few.pages == some.pages && few.position == some.position);
        }
        if (!finder.usable()) continue;
        cache.Forget();
        const engine::SkipResult got =
            engine::SkipPages(f, cache, 0, kLines, engine::kNoPageLimit, &finder, nullptr);
        // It may stop early at a possible match that is none, never late.
        FUZZ_CHECK(got.pages <= (first < 0 ? all.pages : first));
        FUZZ_CHECK(got.position == PassByReading(f, got.pages).position);
        // Where a matching line could first start is one exact place,
        // whichever loops find it.
        cache.Forget();
        const int64_t line = engine::FindMatchLine(f, cache, 0, finder, nullptr);
        FUZZ_CHECK(candidate == kUnset || line == candidate);
        candidate = line;
        // The same after the head of the first block was read on its own.
        cache.Forget();
        engine::DocumentHead(f, cache, doc.size() / 2 + 1);
        FUZZ_CHECK(engine::FindMatchLine(f, cache, 0, finder, nullptr) == line);
    }
    engine::UseBaselineScanLoops(false);
    // Telling the encoding 64 bytes at a time gives what 16 at a time give.
    const engine::DocumentEncoding wide = engine::SniffEncoding(in.substr(eol + 1));
    engine::UseWideSniff(false);
    FUZZ_CHECK(engine::SniffEncoding(in.substr(eol + 1)) == wide);
    engine::UseWideSniff(true);
    for (const engine::ScanLoopSet set : {engine::ScanLoopSet::kAvx512, engine::ScanLoopSet::kAvx2,
                                          engine::ScanLoopSet::kPortable}) {
        engine::UseUtf8ScanLoops(set);
        for (size_t block : {size_t{64}, size_t{333}, size_t{128 * 1024}})
            utf8::Check(f, engine::SearchText(search), block);
    }
    engine::UseUtf8ScanLoops(engine::ScanLoopSet::kAvx512);
    return 0;
}
