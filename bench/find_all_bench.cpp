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
// FIND_ALL_BENCH_DOCUMENTS=CP437 (or UTF8): the door's Documents setting;
// by default Auto, which reads these documents as UTF-8.
//
// Then the peak resident size and the private memory of a door process
// that runs Find All for the absent term over the same documents, and over
// one small document.
//
// --smoke: five small documents and one round, to show that it still runs.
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
void WriteDocument(const std::string& path, int64_t bytes, uint32_t seed, bool last) {
    std::string text = bench::Prose(bytes, seed, true);
    if (last) {
        const std::string tail = std::string("the ") + kLastWord + " grows by the river\r\n";
        text.replace(text.size() - tail.size(), tail.size(), tail);
    }
    std::ofstream(path, std::ios::binary)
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
    const int rounds = smoke ? 1 : 7;

    const std::string dir = base + "/folivox-findall-bench-" + std::to_string(getpid());
    const std::string docs = dir + "/docs";
    std::filesystem::create_directories(docs);
    std::printf("writing %d documents of %lld KiB under %s ...\n", documents,
                static_cast<long long>(size / 1024), docs.c_str());
    std::vector<std::string> paths;
    for (int i = 1; i <= documents; ++i) {
        paths.push_back(DocumentPath(docs, i));
        WriteDocument(paths.back(), size, static_cast<uint32_t>(i), i == documents);
    }
    std::vector<std::string> cat = {"cat"};
    cat.insert(cat.end(), paths.begin(), paths.end());
    bench::Run(cat, {}, true);  // into the page cache

    bench::BenchLine* line = bench::StartDoor(dir);
    Catalogue(paths);
    if (const char* d = std::getenv("FIND_ALL_BENCH_DOCUMENTS")) {
        const std::string read_as = d;
        od_control.config.documents = read_as == "CP437"  ? kit::Documents::kCp437
                                      : read_as == "UTF8" ? kit::Documents::kUtf8
                                                          : kit::Documents::kAuto;
    }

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
        uint64_t sent_one = 0, sent_all = 0;
        auto ours = [&](uint64_t& sent) {
            return [&] {
                door::S.view.animate_calls = 0;  // the spinner from the same place each round
                door::S.view.animate_glyph = 0;
                const uint64_t before = line->bytes;
                line->Script(keys);
                door::FindAll();
                sent = line->bytes - before;
            };
        };
        const std::vector<bench::Timings> t = bench::Interleaved(
            rounds,
            {bench::OnOneProcessor(ours(sent_one)), ours(sent_all),
             bench::OnOneProcessor([&paths] { bench::ReadFloor(paths); }),
             [&wc] { bench::Run(wc); }, [&rg] { bench::Run(rg); },
             [&grep] { bench::Run(grep, {"LC_ALL=C"}); }, [&cat] { bench::Run(cat, {}, true); }});
        std::printf("%-7s Find All (bytes sent: %llu on one processor, %llu on all)\n", s.name,
                    static_cast<unsigned long long>(sent_one),
                    static_cast<unsigned long long>(sent_all));
        bench::Figure(t[0], t[1], t[2]);
        const char* const names[] = {"", "", "", "wc -l", "rg -j1", "grep", "cat"};
        for (size_t i = 3; i < t.size(); ++i)
            std::printf("    %-22s %s   ratio (one) %s\n", names[i], bench::Ms(t[i]).c_str(),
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
