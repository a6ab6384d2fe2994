// UTF-8 documents against code page 437 ones of the same size, run on
// demand (not a test). Each figure is the median of interleaved rounds
// [with their least and greatest], and the ratio round by round:
//
//   end           the page count behind [E]nd
//   go to         passing 32766 pages for [G]o to pg 32767
//   search        the search modes' passing of pages without a match, for a
//                 term that never occurs
//   find all      Find All's scan of a document for that term
//
// over a code page 437 document of text lines, a UTF-8 one of the same size
// with a non-ASCII word in about every fourth (Latin, Cyrillic, dashes and
// quotes), a Cyrillic one (every letter two bytes) and one of prose whose
// paragraphs are single lines (a tenth of them 80 to 1,500 characters, UTF-8
// words here and there: accents, dashes, quotes); and, for scale, the
// read floor: the UTF-8 document's bytes read in the door's block size on
// one thread with one count of their line feeds. "ratio" is against the
// code page 437 document, "to the floor" against that read; run it pinned
// to one processor (taskset -c 2 ...) for the one-processor figures.
//
//   build/ci/bench/utf8_bench [--smoke] [directory for the documents]
//
// --smoke uses 1 MiB documents and one round, only to show that it works.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/scan.h"
#include "engine/search.h"
#include "engine/utf8_scan.h"
#include "engine/utf8_text.h"

namespace {

constexpr int64_t kMiB = 1024 * 1024;
constexpr int kLines = 20;
constexpr const char* kAbsentTerm = "ZQXJV";

// Lines of 0 to 75 columns of words, bare LF line ends, bytes long.
void WriteDocument(const std::string& path, int64_t bytes, const std::vector<std::string>& words) {
    std::mt19937 rng(42);
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    int64_t written = 0;
    while (written < bytes) {
        chunk.clear();
        while (chunk.size() < static_cast<size_t>(kMiB)) {
            const size_t len = rng() % 76;
            size_t columns = 0;
            while (columns < len) {
                const std::string& w = words[rng() % words.size()];
                chunk += w;
                chunk += ' ';
                for (unsigned char c : w) columns += (c & 0xC0) != 0x80;
                ++columns;
            }
            chunk += '\n';
        }
        const int64_t take = std::min<int64_t>(static_cast<int64_t>(chunk.size()), bytes - written);
        out.write(chunk.data(), take);
        written += take;
    }
    out << "\n";
}

const std::vector<std::string> kAscii = {"the",  "tax",      "rate",   "income", "return",
                                         "form", "schedule", "credit", "filing", "status",
                                         "door", "library",  "caller"};

std::vector<std::string> Mixed() {
    std::vector<std::string> w = kAscii;
    for (const char* s :
         {"café", "naïve", "über", "straße", "—", "“quoted”", "Привет", "élan", "año", "½"})
        w.push_back(s);
    return w;
}

const std::vector<std::string> kCyrillic = {"налог", "ставка",     "доход",  "форма",
                                            "дверь", "библиотека", "звонок", "статус"};

}  // namespace

int main(int argc, char** argv) {
    bool smoke = false;
    std::string base = "/tmp";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--smoke")
            smoke = true;
        else
            base = a;
    }
    const int64_t size = smoke ? kMiB : 200 * kMiB;
    const int rounds = smoke ? 1 : 7;
    const std::string dir = base + "/folivox-utf8-bench-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::string cp437_path = dir + "/cp437.txt", mixed_path = dir + "/mixed.txt",
                      cyrillic_path = dir + "/cyrillic.txt", prose_path = dir + "/prose.txt";
    WriteDocument(cp437_path, size, kAscii);
    WriteDocument(mixed_path, size, Mixed());
    WriteDocument(cyrillic_path, size, kCyrillic);
    bench::WriteProse(prose_path, size, 7, false);

    dosfs::TextFile cp437, mixed, cyrillic, prose;
    cp437.Open(cp437_path);
    mixed.Open(mixed_path);
    cyrillic.Open(cyrillic_path);
    prose.Open(prose_path);
    if (engine::SniffEncoding(cp437) != engine::DocumentEncoding::kCp437 ||
        engine::SniffEncoding(mixed) != engine::DocumentEncoding::kUtf8 ||
        engine::SniffEncoding(cyrillic) != engine::DocumentEncoding::kUtf8 ||
        engine::SniffEncoding(prose) != engine::DocumentEncoding::kUtf8) {
        std::fprintf(stderr, "the documents are not read as meant\n");
        return 1;
    }
    const engine::SearchText search(kAbsentTerm);
    const engine::LineFinder finder(search.terms());
    engine::ScanCache cache;

    using Scan = std::function<void(const dosfs::TextFile&)>;
    const std::string paths[4] = {cp437_path, mixed_path, cyrillic_path, prose_path};
    // bytes: how much of each document the scans read, when they stop early
    // ([G]o): each is then measured against a floor of the same bytes of the
    // same file; otherwise one floor of a whole document (all are one size).
    auto compare = [&](const char* what, const Scan& cp437_scan, const Scan& utf8_scan,
                       const std::array<int64_t, 4>* bytes = nullptr) {
        std::vector<std::function<void()>> runs = {
            [&] { cp437_scan(cp437); }, [&] { utf8_scan(mixed); }, [&] { utf8_scan(cyrillic); },
            [&] { utf8_scan(prose); }};
        if (bytes)
            for (int k = 0; k < 4; ++k)
                runs.push_back(
                    [&paths, bytes, k] { bench::ReadFloor({paths[k]}, 128 * 1024, (*bytes)[k]); });
        else
            runs.push_back([&] { bench::ReadFloor({mixed_path}); });
        const std::vector<bench::Timings> t = bench::Interleaved(rounds, runs);
        auto floor = [&](int k) -> const bench::Timings& { return t[bytes ? 4 + k : 4]; };
        std::printf("%s, %lld MiB:\n", what, static_cast<long long>(size / kMiB));
        std::printf("    %-22s %s   to the floor %s\n", "code page 437", bench::Ms(t[0]).c_str(),
                    bench::Ratio(t[0], floor(0)).c_str());
        const char* const names[4] = {"", "UTF-8, mixed", "UTF-8, Cyrillic", "UTF-8, prose"};
        for (int k = 1; k < 4; ++k)
            std::printf("    %-22s %s   ratio %s   to the floor %s\n", names[k],
                        bench::Ms(t[k]).c_str(), bench::Ratio(t[k], t[0]).c_str(),
                        bench::Ratio(t[k], floor(k)).c_str());
        if (bytes)
            for (int k = 0; k < 4; ++k)
                std::printf("    read floor, %-10s %s   (%.1f MiB)\n",
                            k == 0 ? "437" : names[k] + 7, bench::Ms(floor(k)).c_str(),
                            static_cast<double>((*bytes)[k]) / kMiB);
        else
            std::printf("    %-22s %s   ratio %s\n", "read floor, one thread",
                        bench::Ms(floor(0)).c_str(), bench::Ratio(floor(0), t[0]).c_str());
    };
    auto pages = [&](int64_t max_pages, const engine::LineFinder* f) {
        return [&cache, max_pages, f](const dosfs::TextFile& file) {
            engine::SkipPages(file, cache, 0, kLines, max_pages, f, nullptr);
        };
    };
    auto utf8_pages = [&](int64_t max_pages, const engine::SearchText* s) {
        return [&cache, max_pages, s](const dosfs::TextFile& file) {
            engine::SkipUtf8Pages(file, cache, 0, kLines, max_pages, s, nullptr);
        };
    };
    compare("end", pages(engine::kNoPageLimit, nullptr), utf8_pages(engine::kNoPageLimit, nullptr));
    // The bytes [G]o reads: up to the end of the block holding its last page.
    std::array<int64_t, 4> go_bytes{};
    for (int k = 0; k < 4; ++k) {
        const dosfs::TextFile* const file[4] = {&cp437, &mixed, &cyrillic, &prose};
        const engine::SkipResult r =
            k == 0 ? engine::SkipPages(*file[k], cache, 0, kLines, 32766, nullptr, nullptr)
                   : engine::SkipUtf8Pages(*file[k], cache, 0, kLines, 32766, nullptr, nullptr);
        constexpr int64_t kBlock = 128 * 1024;
        go_bytes[static_cast<size_t>(k)] = std::min(size, (r.position / kBlock + 1) * kBlock);
    }
    compare("go to page 32767", pages(32766, nullptr), utf8_pages(32766, nullptr), &go_bytes);
    compare("search", pages(engine::kNoPageLimit, &finder),
            utf8_pages(engine::kNoPageLimit, &search));
    compare(
        "find all",
        [&](const dosfs::TextFile& file) {
            engine::FindMatchLine(file, cache, 0, finder, nullptr);
        },
        [&](const dosfs::TextFile& file) {
            engine::AnyUtf8LineMatches(file, cache, 0, search, nullptr);
        });

    std::filesystem::remove_all(dir);
    return 0;
}
