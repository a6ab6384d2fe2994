// Find All benchmark, run on demand (not a test). Find All over a full
// catalogue of 225 documents of 1 MiB each (text lines with CR LF ends),
// against single-threaded ripgrep and grep listing the files that hold the
// text, and against the read floor (the files read in the door's block size
// with one count of their line feeds), wc -l and cat of the same files, all
// measured in interleaved rounds of the same run with the files in the page
// cache, the door on one processor and on all:
//
//   absent   a term that occurs nowhere: every document read to its end
//   tenets   the same, with letters that English text is full of
//   last     a term on the last line of the last document only
//   common   a term on the first lines of every document
//   and      two terms that must share a line
//   or       either of two absent terms
//
// The documents are written under the given directory (default /tmp) and
// removed afterwards.
//
//   find_all_bench [--smoke] [directory]
//
// FIND_ALL_BENCH_MIB=8 in the environment: documents of 8 MiB instead.
// FIND_ALL_BENCH_ONLY=absent,or: only those searches.
// FIND_ALL_BENCH_READING=cp437: only the reading of every document as code
// page 437 (the Documents CP437 setting); utf8: only as each document's
// first bytes show, UTF-8 here (Documents Auto); ascii: the same documents
// with no UTF-8 in them, which Documents Auto reads as code page 437; all
// three by default.
// FIND_ALL_BENCH_ROUNDS=11: so many rounds instead of 7.
//
// Then the peak resident size and the private memory of a door process
// that runs Find All for the absent term over the same documents, and over
// one small document.
//
// --smoke: five small documents and one round, to show that it still runs.
#include <array>
#include <filesystem>
#include <random>

#include "bench/bench_support.h"
#include "door/find_all.h"
#include "door/state.h"

namespace {

constexpr int64_t kMiB = 1024 * 1024;

// Prose with CR LF line ends; the last document ends in a line that holds
// a word found nowhere else.
constexpr const char* kLastWord = "quillwort";
// ascii_path, when given: the same text with each byte above 127 an 'e',
// a document that Documents Auto reads as code page 437.
void WriteDocument(const std::string& path, int64_t bytes, uint32_t seed, bool last,
                   const std::string& ascii_path = {}) {
    std::string text = bench::Prose(bytes, seed, true);
    if (last) {
        // On a line of its own: at the end of a long line the code page 437
        // reading could cut the word between two buffer lines, and not find it.
        const std::string tail = std::string("\r\nthe ") + kLastWord + " grows by the river\r\n";
        text.replace(text.size() - tail.size(), tail.size(), tail);
    }
    std::ofstream(path, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    if (ascii_path.empty()) return;
    for (char& c : text)
        if (static_cast<unsigned char>(c) > 127) c = 'e';
    std::ofstream(ascii_path, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
}

struct Search {
    const char* name;
    const char* text;                  // typed at the door
    std::vector<std::string> rg_args;  // the same question for rg and grep
};

}  // namespace

// Catalogues the documents: entry i is paths[i - 1].
void Catalogue(const std::vector<std::string>& paths) {
    door::S.cat.SavedDocumentCount = static_cast<int16_t>(paths.size());
    for (size_t i = 1; i <= paths.size(); ++i) {
        door::DocumentEntry& e = door::S.cat.d[i];
        e.path = paths[i - 1];
        e.name = "Document " + std::to_string(i);
        e.security = 0;
    }
}

std::string DocumentPath(const std::string& docs, int i) {
    return docs + "/doc" + std::to_string(i) + ".txt";
}

// Child process: Find All for the absent term over dir/docs, then M.
int ShowFindAll(const std::string& dir) {
    bench::KeepFreedMemoryMapped();
    std::vector<std::string> paths;
    for (int i = 1; std::filesystem::exists(DocumentPath(dir + "/docs", i)); ++i)
        paths.push_back(DocumentPath(dir + "/docs", i));
    bench::BenchLine* line = bench::StartDoor(dir);
    Catalogue(paths);
    line->Script("Yzqxjv\r" + std::string(paths.size() / 20 + 1, '\r') + "M");
    door::FindAll();
    bench::StopForMemoryReading();
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--show") return ShowFindAll(argv[2]);
    bool smoke = false;
    std::string base = "/tmp";
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--smoke")
            smoke = true;
        else
            base = argv[i];
    }
    const int documents = smoke ? 5 : 225;
    int64_t size = smoke ? 64 * 1024 : kMiB;
    if (const char* mib = std::getenv("FIND_ALL_BENCH_MIB"); mib && !smoke)
        size = std::atoll(mib) * kMiB;
    int rounds = smoke ? 1 : 7;
    if (const char* n = std::getenv("FIND_ALL_BENCH_ROUNDS"); n && !smoke)
        rounds = std::max(1, std::atoi(n));

    const std::string dir = base + "/folivox-findall-bench-" + std::to_string(getpid());
    const std::string docs = dir + "/docs", ascii_docs = dir + "/ascii";
    std::filesystem::create_directories(docs);
    std::filesystem::create_directories(ascii_docs);
    std::printf("writing %d documents of %lld KiB under %s and %s ...\n", documents,
                static_cast<long long>(size / 1024), docs.c_str(), ascii_docs.c_str());
    std::vector<std::string> paths, ascii_paths;
    for (int i = 1; i <= documents; ++i) {
        paths.push_back(DocumentPath(docs, i));
        ascii_paths.push_back(DocumentPath(ascii_docs, i));
        WriteDocument(paths.back(), size, static_cast<uint32_t>(i), i == documents,
                      ascii_paths.back());
    }
    std::vector<std::string> cat = {"cat"};
    cat.insert(cat.end(), paths.begin(), paths.end());
    bench::Run(cat, {}, true);  // into the page cache
    std::vector<std::string> cat_ascii = {"cat"};
    cat_ascii.insert(cat_ascii.end(), ascii_paths.begin(), ascii_paths.end());
    bench::Run(cat_ascii, {}, true);

    bench::BenchLine* line = bench::StartDoor(dir);
    Catalogue(paths);

    const Search searches[] = {
        {"absent", "zqxjv", {"zqxjv"}},
        {"tenets", "tenets", {"tenets"}},  // absent, of letters common in English
        {"last", kLastWord, {kLastWord}},  // in the last document only
        {"common", "the", {"the"}},
        {"and", "income&credit", {"-e", "income.*credit|credit.*income"}},
        {"or", "zqxjv|qwxzk", {"-e", "zqxjv", "-e", "qwxzk"}},
    };
    std::vector<std::string> wc = {"wc", "-l"};
    wc.insert(wc.end(), paths.begin(), paths.end());
    std::printf(
        "medians of %d interleaved rounds [min-max]; ratios are the door's, round by round; "
        "\"one processor\": pinned to one with sched_setaffinity\n",
        rounds);
    const char* const only = std::getenv("FIND_ALL_BENCH_ONLY");
    struct Reading {
        const char* name;
        const char* key;
        kit::Documents documents;
        const std::vector<std::string>* paths;
    };
    std::vector<Reading> readings;
    const char* const pick = std::getenv("FIND_ALL_BENCH_READING");
    for (const Reading& r : {Reading{"UTF-8", "utf8", kit::Documents::kAuto, &paths},
                             Reading{"code page 437", "cp437", kit::Documents::kCp437, &paths},
                             Reading{"code page 437 by Auto (no UTF-8 in them)", "ascii",
                                     kit::Documents::kAuto, &ascii_paths}})
        if (!pick || ("," + std::string(pick) + ",").find("," + std::string(r.key) + ",") !=
                         std::string::npos)
            readings.push_back(r);
    for (const Search& s : searches) {
        if (only && ("," + std::string(only) + ",").find("," + std::string(s.name) + ",") ==
                        std::string::npos)
            continue;
        const bool regex = std::string(s.name) == "and";
        std::vector<std::string> rg = {"rg", "-j1", "-l", "-i"};
        if (!regex) rg.push_back("-F");
        rg.insert(rg.end(), s.rg_args.begin(), s.rg_args.end());
        rg.push_back(docs);
        std::vector<std::string> grep = {"grep", "-l", "-i", regex ? "-E" : "-F", "-r"};
        grep.insert(grep.end(), s.rg_args.begin(), s.rg_args.end());
        grep.push_back(docs);
        // Enter at each page prompt, M at the end.
        const std::string keys =
            std::string("Y") + s.text + "\r" + std::string(documents / 20 + 1, '\r') + "M";
        // The door's readings: each document as its first bytes show (these
        // are UTF-8), every document as code page 437, and the documents
        // without UTF-8 as their first bytes show.
        std::vector<std::function<void()>> runs;
        std::vector<std::array<uint64_t, 2>> sent(readings.size());
        auto ours = [&](const Reading& reading, uint64_t& bytes) {
            return [&, reading] {
                Catalogue(*reading.paths);
                od_control.config.documents = reading.documents;
                door::S.view.animate_calls = 0;  // the spinner from the same place each round
                door::S.view.animate_glyph = 0;
                const uint64_t before = line->bytes;
                line->Script(keys);
                door::FindAll();
                bytes = line->bytes - before;
            };
        };
        for (size_t r = 0; r < readings.size(); ++r) {
            runs.push_back(bench::OnOneProcessor(ours(readings[r], sent[r][0])));
            runs.push_back(ours(readings[r], sent[r][1]));
        }
        const size_t floor = runs.size();
        runs.push_back(bench::OnOneProcessor([&paths] { bench::ReadFloor(paths); }));
        runs.push_back(bench::OnOneProcessor([&paths] {
            bench::ReadFloor(paths, 128 * 1024, std::numeric_limits<int64_t>::max(), false);
        }));
        runs.push_back([&wc] { bench::Run(wc); });
        runs.push_back([&rg] { bench::Run(rg); });
        runs.push_back([&grep] { bench::Run(grep, {"LC_ALL=C"}); });
        runs.push_back([&cat] { bench::Run(cat, {}, true); });
        const std::vector<bench::Timings> t = bench::Interleaved(rounds, runs);
        od_control.config.documents = kit::Documents::kAuto;
        Catalogue(paths);
        for (size_t r = 0; r < readings.size(); ++r) {
            std::printf(
                "%-7s Find All, read as %s (bytes sent: %llu on one processor, %llu on "
                "all)\n",
                s.name, readings[r].name, static_cast<unsigned long long>(sent[r][0]),
                static_cast<unsigned long long>(sent[r][1]));
            bench::Figure(t[2 * r], t[2 * r + 1], t[floor]);
        }
        const char* const names[] = {"reads alone, one", "wc -l", "rg -j1", "grep", "cat"};
        for (size_t i = floor + 1; i < t.size(); ++i)
            std::printf("    %-22s %s   ratio (one, %s) %s\n", names[i - floor - 1],
                        bench::Ms(t[i]).c_str(), readings[0].name,
                        bench::Ratio(t[0], t[i]).c_str());
    }

    kit::Reset();
    door::ResetDoor();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    // The same over one document of 64 KiB, for memory that grows with the
    // documents.
    const std::string small = dir + "/small";
    std::filesystem::create_directories(small + "/docs");
    WriteDocument(DocumentPath(small + "/docs", 1), 64 * 1024, 1, true);
    const bench::Memory big = bench::MemoryOf({self, "--show", dir});
    const bench::Memory tiny = bench::MemoryOf({self, "--show", small});
    const std::string big_name = std::to_string(documents) + " documents";
    bench::PrintMemory("Find All, absent term", "one of 64 KiB", tiny, big_name.c_str(), big);
    std::filesystem::remove_all(dir);
    return 0;
}
