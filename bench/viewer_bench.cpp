// Viewer benchmarks, run on demand (not a test). Each figure is the median
// of interleaved rounds [with their least and greatest], and a ratio round
// by round against references measured in the same run on the same files:
//
// Each of end, go to and search runs on a document of short lines and on
// one of prose whose paragraphs are single lines (a tenth of them 80 to
// 1,500 characters), the door on one processor and on all, and prints the
// bytes the door sent in each (they must not differ). The documents are
// read as code page 437; with VIEWER_BENCH_READING=utf8 in the environment,
// as their first bytes show (Documents Auto: the prose as UTF-8).
//
//   end / go to   [E]nd on a 200 MiB document, and [G]o to pg 32767, against
//                 the read floor (the bytes each of them reads, of the same
//                 file, read in the door's block size with one count of
//                 their line feeds) and `wc -l` on them (for [G]o, on a copy
//                 of the bytes it reads)
//   back          [B]ack at the end of a 1 GiB document against [B]ack on
//                 page 3 of a 1 MiB one
//   search        full-page search of the 200 MiB document for a term that
//                 never occurs, against the read floor, `LC_ALL=C grep -c
//                 -i -F` and `wc -l`
//   memory        peak resident size and private memory (resident less
//                 file-backed) while viewing and searching the 1 GiB
//                 document, against the same for the 1 MiB one
//
// The documents are written under /tmp and removed afterwards.
//
//   build/ci/bench/viewer_bench [--smoke] [directory for the documents [end|go|search|back|memory]]
//
// --smoke uses documents of 64 KiB, 1 MiB and 2 MiB and one round of each,
// only to show that the benchmark works.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "bench/bench_support.h"
#include "door/pages.h"
#include "door/state.h"
#include "door/viewer.h"
#include "kit/kit.h"
#include "kit/line.h"

namespace {

constexpr int64_t kMiB = 1024 * 1024;
constexpr const char* kAbsentTerm = "ZQXJV";

bench::BenchLine* g_line = nullptr;

void StartDoor(const std::string& dir, const std::string& document) {
    g_line = bench::StartDoor(dir);
    // The prose holds UTF-8 words; its figures here are those of the code
    // page 437 reading (utf8_bench measures the UTF-8 one), unless asked.
    const char* const reading = std::getenv("VIEWER_BENCH_READING");
    od_control.config.documents =
        reading && std::string(reading) == "utf8" ? kit::Documents::kAuto : kit::Documents::kCp437;
    door::S.cat.d[1].path = document;
    door::S.cat.d[1].name = "Bench document";
    door::S.cat.d[1].security = 0;
}

// Opens the document as the viewer does, with its first page read.
void OpenFirstPage() {
    door::ViewerState& v = door::S.view;
    v.DiskFile.Open(door::S.cat.d[1].path);
    door::ChooseDocumentEncoding();
    v.currentfile = 1;
    v.pagenum = 1;
    v.advnum = 1;
    door::S.sel.ViewAll = door::ViewMode::kView;
    door::ClearArray();
    door::GetNewData();
}

using bench::Seconds;

void Shell(const std::string& command) {
    if (std::system(command.c_str()) != 0 && command.find("grep") == std::string::npos)
        std::fprintf(stderr, "failed: %s\n", command.c_str());
}

int g_rounds = 7;

uint64_t g_sent_one = 0, g_sent_all = 0;  // bytes sent in the last round of each

// Interleaved rounds of ours on one processor and on all, of the read
// floor on one, and of each reference command.
std::vector<bench::Timings> Compare(const std::function<void()>& ours,
                                    const std::vector<std::string>& references,
                                    const std::vector<std::string>& floor_files,
                                    int64_t floor_bytes = std::numeric_limits<int64_t>::max()) {
    auto counted = [&ours](uint64_t& sent) {
        return [&ours, &sent] {
            // The spinner from the same place each round, so that the bytes
            // of two rounds compare.
            door::S.view.animate_calls = 0;
            door::S.view.animate_glyph = 0;
            const uint64_t before = g_line->bytes;
            ours();
            sent = g_line->bytes - before;
        };
    };
    std::vector<std::function<void()>> runs = {
        bench::OnOneProcessor(counted(g_sent_one)), counted(g_sent_all),
        bench::OnOneProcessor([&floor_files, floor_bytes] {
            bench::ReadFloor(floor_files, 128 * 1024, floor_bytes);
        })};
    for (const std::string& r : references) runs.push_back([&r] { Shell(r); });
    return bench::Interleaved(g_rounds, runs);
}

// A figure's rows: one processor, all, the floor, then the references.
void Rows(const std::vector<bench::Timings>& t, const std::vector<const char*>& names) {
    bench::Figure(t[0], t[1], t[2]);
    for (size_t i = 0; i < names.size() && i + 3 < t.size(); ++i) {
        std::printf("    %-22s %s   ratio (one) %s\n", names[i], bench::Ms(t[i + 3]).c_str(),
                    bench::Ratio(t[0], t[i + 3]).c_str());
    }
    std::printf("    bytes sent: %llu on one processor, %llu on all\n",
                static_cast<unsigned long long>(g_sent_one),
                static_cast<unsigned long long>(g_sent_all));
}

// Text lines of 0 to 75 characters, bare LF line ends.
void WriteDocument(const std::string& path, int64_t bytes) {
    static const char* kWords[] = {"the",  "tax",      "rate",   "income", "return",
                                   "form", "schedule", "credit", "filing", "status",
                                   "door", "library",  "caller"};
    std::mt19937 rng(42);
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    int64_t written = 0;
    while (written < bytes) {
        chunk.clear();
        while (chunk.size() < static_cast<size_t>(kMiB)) {
            const size_t len = rng() % 76;
            const size_t start = chunk.size();
            while (chunk.size() - start < len) {
                chunk += kWords[rng() % std::size(kWords)];
                chunk += ' ';
            }
            chunk.resize(start + len);
            chunk += '\n';
        }
        const int64_t take = std::min<int64_t>(static_cast<int64_t>(chunk.size()), bytes - written);
        out.write(chunk.data(), take);
        written += take;
    }
    out << "\n";
}

// Child process: views and searches the document, then ends.
int ViewSession(const std::string& dir, const std::string& document) {
    bench::KeepFreedMemoryMapped();
    StartDoor(dir, document);
    door::S.sel.filenum[1] = 1;
    door::S.sel.filenum[2] = door::kEndOfList;
    door::S.sel.ViewAll = door::ViewMode::kView;
    g_line->Script("\r\r\rFAEBBG30000\rM");
    door::GetData();
    door::S.sel.ViewAll = door::ViewMode::kSearch;
    door::S.sel.search = engine::SearchText(kAbsentTerm);
    g_line->Script("");
    door::GetData();
    bench::StopForMemoryReading();
    return 0;
}

bench::Memory MemoryOf(const std::string& self, const std::string& dir,
                       const std::string& document) {
    return bench::MemoryOf({self, "--view", dir, document});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--view") return ViewSession(argv[2], argv[3]);
    const bool smoke = argc > 1 && std::string(argv[1]) == "--smoke";
    if (smoke) {
        --argc;
        ++argv;
        g_rounds = 1;
    }

    const std::string base = argc > 1 ? argv[1] : "/tmp";
    const std::string dir = base + "/folivox-viewer-bench-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::string small = dir + "/small.txt", medium = dir + "/medium.txt",
                      large = dir + "/large.txt", prose = dir + "/prose.txt";
    const int64_t small_bytes = smoke ? 64 * 1024 : kMiB, medium_bytes = smoke ? kMiB : 200 * kMiB,
                  large_bytes = smoke ? 2 * kMiB : 1024 * kMiB;
    const char* small_name = smoke ? "64 KiB" : "1 MiB";
    const char* medium_name = smoke ? "1 MiB" : "200 MiB";
    const char* large_name = smoke ? "2 MiB" : "1 GiB";
    std::printf("writing documents of %.2f, %.0f and %.0f MiB under %s ...\n",
                static_cast<double>(small_bytes) / kMiB, static_cast<double>(medium_bytes) / kMiB,
                static_cast<double>(large_bytes) / kMiB, dir.c_str());
    WriteDocument(small, small_bytes);
    WriteDocument(medium, medium_bytes);
    WriteDocument(large, large_bytes);
    bench::WriteProse(prose, medium_bytes, 7, false);
    Shell("cat " + medium + " " + large + " " + prose + " > /dev/null");  // in the page cache

    std::printf(
        "medians of %d interleaved rounds [min-max]; ratios round by round; \"one processor\": "
        "pinned to one with sched_setaffinity\n",
        g_rounds);
    const std::string only = argc > 2 ? argv[2] : "";
    auto wanted = [&only](const char* what) { return only.empty() || only == what; };

    for (const auto& [document, name] :
         {std::pair{medium, std::string(medium_name) + " of short lines"},
          std::pair{prose, std::string(medium_name) + " of prose, long lines"}}) {
        // [E]nd against wc -l.
        StartDoor(dir, document);
        OpenFirstPage();
        if (wanted("end")) {
            const auto t = Compare([] { door::FindEnd(); }, {"wc -l " + document + " > /dev/null"},
                                   {document});
            std::printf("[E]nd, %s (page %d):\n", name.c_str(), door::S.view.pagenum);
            Rows(t, {"wc -l"});
        }

        // [G]o to pg 32767 against wc -l on the bytes it reads.
        if (wanted("go")) {
            g_line->Script("32767\r");
            door::GoToPage();
            const int64_t read = door::S.view.DiskFile.Tell();
            const std::string prefix = dir + "/prefix.txt";
            std::filesystem::remove(prefix);
            std::filesystem::copy_file(document, prefix);
            std::filesystem::resize_file(prefix, static_cast<uintmax_t>(read));
            Shell("cat " + prefix + " > /dev/null");
            const auto t = Compare(
                [] {
                    g_line->Script("32767\r");
                    door::GoToPage();
                },
                {"wc -l " + prefix + " > /dev/null"}, {document}, read);
            std::printf("[G]o to pg 32767, %s (%.0f MiB read):\n", name.c_str(),
                        static_cast<double>(read) / kMiB);
            Rows(t, {"wc -l"});
        }

        // Full-page search for an absent term against grep.
        if (wanted("search")) {
            door::S.sel.filenum[1] = 1;
            door::S.sel.filenum[2] = door::kEndOfList;
            door::S.sel.ViewAll = door::ViewMode::kSearch;
            door::S.sel.search = engine::SearchText(kAbsentTerm);
            const auto t = Compare(
                [] {
                    g_line->Script("");
                    door::GetData();
                },
                {std::string("LC_ALL=C grep -c -i -F ") + kAbsentTerm + " " + document +
                     " > /dev/null",
                 "wc -l " + document + " > /dev/null"},
                {document});
            std::printf("absent-term search, %s (%d pages):\n", name.c_str(), door::S.view.pagenum);
            Rows(t, {"grep -c -i -F", "wc -l"});
        }
    }

    // [B]ack at the end of 1 GiB against [B]ack on page 3 of 1 MiB.
    if (wanted("back")) {
        constexpr int kBacks = 2000;
        auto backs = [] {
            const int64_t at = door::S.view.DiskFile.Tell();
            const int32_t page = door::S.view.pagenum;
            return [at, page] {
                for (int i = 0; i < kBacks; ++i) {
                    door::S.view.DiskFile.Seek(at);
                    door::S.view.pagenum = page;
                    door::PageUp();
                }
            };
        };
        StartDoor(dir, large);
        OpenFirstPage();
        door::FindEnd();
        auto at_end = backs();
        bench::Timings large_t, small_t;
        dosfs::TextFile small_file;
        small_file.Open(small);
        for (int i = 0; i < g_rounds; ++i) {
            large_t.s.push_back(Seconds(at_end) / kBacks);
            std::swap(door::S.view.DiskFile, small_file);
            const int64_t keep = door::S.view.DiskFile.Tell();
            door::S.view.DiskFile.Seek(0);
            door::S.view.pagenum = 1;
            door::ClearArray();
            door::GetNewData();
            door::PageDown();
            door::PageDown();
            small_t.s.push_back(Seconds(backs()) / kBacks);
            door::S.view.DiskFile.Seek(keep);
            std::swap(door::S.view.DiskFile, small_file);
        }
        std::printf(
            "[B]ack, end of %s: %.2f us [%.2f-%.2f]   page 3 of %s %.2f us [%.2f-%.2f]   ratio "
            "%s\n",
            large_name, large_t.median() * 1e6, large_t.min() * 1e6, large_t.max() * 1e6,
            small_name, small_t.median() * 1e6, small_t.min() * 1e6, small_t.max() * 1e6,
            bench::Ratio(large_t, small_t).c_str());
    }

    // Peak resident size of a whole viewing session.
    if (!wanted("memory")) {
        kit::Reset();
        door::ResetDoor();
        std::filesystem::remove_all(dir);
        return 0;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const bench::Memory rss_large = MemoryOf(self, dir, large);
    const bench::Memory rss_small = MemoryOf(self, dir, small);
    bench::PrintMemory("viewing and searching", small_name, rss_small, large_name, rss_large);

    kit::Reset();
    door::ResetDoor();
    std::filesystem::remove_all(dir);
    return 0;
}
