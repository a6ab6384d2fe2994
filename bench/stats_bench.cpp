// Door statistics benchmark, run on demand (not a test). The statistics
// screen over a 1 GiB activity log of about 21 million lines (a mix of all
// seven events, as busy years of a board leave them), against
// single-threaded ripgrep and grep counting the lines of one text, and grep
// counting the lines that hold any of the five, and against the read floor
// (the log read in the door's block size with one count of its line feeds)
// and wc -l, all measured in interleaved rounds of the same run with the
// log in the page cache; and the engine's tally alone, so that what the
// screen around it costs shows. Then the peak resident size
// and the private memory of a door process showing the statistics, for
// this log and for a one-line log.
//
// The log is written under the given directory (default /tmp) and removed
// afterwards.
//
//   stats_bench [--smoke] [directory]
//
// STATS_BENCH_GIB=4 in the environment: a log of 4 GiB instead.
//
// --smoke: a log of 1 MiB and one round, to show that it still runs.
#include <filesystem>
#include <random>

#include "bench/bench_support.h"
#include "door/stats.h"
#include "engine/log_reader.h"

namespace {

constexpr int64_t kMiB = 1024 * 1024;

void WriteLog(const std::string& path, int64_t bytes) {
    static const char* kNames[] = {"Ada Lovelace", "Grace Hopper",  "Alan Turing", "Joan Clarke",
                                   "Ken Thompson", "Radia Perlman", "John Smith",  "Sysop"};
    static const char* kTitles[] = {"Antenna Basics", "AT Commands", "Baud Rates Explained",
                                    "BBS History",    "Compost",     "Glossary",
                                    "Morse Code",     "Q Codes",     "Repeaters",
                                    "Rules"};
    static const char* kSearches[] = {"TAX", "ANTENNA&DIPOLE", "MORSE|CW", "MODEM", "RATE"};
    std::mt19937 rng(42);
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    int64_t written = 0;
    char prefix[32];
    while (written < bytes) {
        chunk.clear();
        while (chunk.size() < static_cast<size_t>(kMiB)) {
            // One call: in, a few views, a search now and then, sometimes a
            // Find All, a download or a missing file, out.
            const std::string name = kNames[rng() % std::size(kNames)];
            std::snprintf(prefix, sizeof prefix, "%d\\%d\\%d %2d:%02d ",
                          static_cast<int>(rng() % 12 + 1), static_cast<int>(rng() % 28 + 1),
                          static_cast<int>(1994 + rng() % 30), static_cast<int>(rng() % 24),
                          static_cast<int>(rng() % 60));
            auto line = [&](const std::string& text) { chunk += prefix + text + "\r\n"; };
            line(name + " entered door");
            for (int v = static_cast<int>(rng() % 6); v > 0; --v)
                line(name + " viewed " + kTitles[rng() % std::size(kTitles)]);
            if (rng() % 2) line(name + " searched for " + kSearches[rng() % std::size(kSearches)]);
            if (rng() % 5 == 0) {
                line(name + " searched all files via Find All");
                line(name + " searched for " + kSearches[rng() % std::size(kSearches)]);
            }
            if (rng() % 2) line(name + " downloaded " + kTitles[rng() % std::size(kTitles)]);
            if (rng() % 10 == 0)
                line(std::string("Error: ") + kTitles[rng() % std::size(kTitles)] + " not found");
            line(name + " exited door");
        }
        const int64_t take = std::min<int64_t>(static_cast<int64_t>(chunk.size()), bytes - written);
        out.write(chunk.data(), take);
        written += take;
    }
}

// Child process: the statistics screen in dir, then M.
int ShowStats(const std::string& dir) {
    bench::KeepFreedMemoryMapped();
    bench::BenchLine* line = bench::StartDoor(dir);
    if (chdir(dir.c_str()) != 0) return 1;
    line->Script("M");
    door::Doorstats();
    bench::StopForMemoryReading();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--show") return ShowStats(argv[2]);
    bool smoke = false;
    std::string base = "/tmp";
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--smoke")
            smoke = true;
        else
            base = argv[i];
    }
    int64_t size = smoke ? kMiB : 1024 * kMiB;
    if (const char* gib = std::getenv("STATS_BENCH_GIB"); gib && !smoke)
        size = std::atoll(gib) * 1024 * kMiB;
    const int rounds = smoke ? 1 : 7;

    const std::string dir = base + "/folivox-stats-bench-" + std::to_string(getpid());
    const std::string small = dir + "/small";
    std::filesystem::create_directories(small);
    const std::string log = dir + "/FOLIVOX.LOG";
    std::printf("writing a log of %lld MiB under %s ...\n", static_cast<long long>(size / kMiB),
                dir.c_str());
    WriteLog(log, size);
    std::ofstream(small + "/FOLIVOX.LOG", std::ios::binary)
        << "3\\7\\1996 14:05 Ada Lovelace entered door\r\n";
    bench::Run({"cat", log}, {}, true);  // into the page cache

    bench::BenchLine* line = bench::StartDoor(dir);
    if (chdir(dir.c_str()) != 0) return 1;
    auto ours = [line] {
        line->Script("M");
        door::Doorstats();
    };
    const char* const texts[] = {"entered door", "viewed", "searched for", "Find All",
                                 "downloaded"};
    std::vector<std::string> grep_all = {"grep", "-c", "-F"};
    for (const char* t : texts) grep_all.insert(grep_all.end(), {"-e", t});
    grep_all.push_back(log);
    int64_t floor_lines = 0;
    // The engine's tally alone, without the screen around it: what the
    // statistics cost beyond the bulk read shows as the difference.
    dosfs::ExclusiveFile opened;
    if (opened.Open(log, false) != dosfs::OpenError::kNone) return 1;
    const int64_t length = opened.Size();
    opened.Unlock();
    auto tally_alone = [&opened, length] { engine::TallyLog(opened, length); };
    // The floor without its count of line feeds: what of it is the kernel's
    // copy into the buffer, which the tally pays alike (it reads straight
    // into its block, with no copy of its own).
    auto copy_alone = [&log] {
        static char* const buf = static_cast<char*>(std::aligned_alloc(4096, 128 * 1024));
        const int fd = open(log.c_str(), O_RDONLY);
        if (fd < 0) return;
        for (off_t at = 0; const ssize_t n = pread(fd, buf, 128 * 1024, at);) {
            if (n < 0) break;
            at += n;
        }
        close(fd);
    };
    const std::vector<bench::Timings> t = bench::Interleaved(
        rounds, {bench::OnOneProcessor(ours), ours,
                 bench::OnOneProcessor([&] { floor_lines = bench::ReadFloor({log}); }),
                 bench::OnOneProcessor(tally_alone),
                 [&] {
                     bench::Run({"wc", "-l", log});
                 },
                 [&] {
                     bench::Run({"rg", "-j1", "-c", "-F", texts[0], log});
                 },
                 [&] {
                     bench::Run({"grep", "-c", "-F", texts[0], log}, {"LC_ALL=C"});
                 },
                 [&] { bench::Run(grep_all, {"LC_ALL=C"}); }, bench::OnOneProcessor(copy_alone)});
    engine::LogTally tally;
    door::CountLog(tally);
    std::printf(
        "medians of %d interleaved rounds [min-max]; ratios are the door's, round by round; "
        "\"one processor\": pinned to one with sched_setaffinity\n",
        rounds);
    std::printf("statistics, %lld MiB log of %lld lines (%lld line feeds):\n",
                static_cast<long long>(size / kMiB), static_cast<long long>(tally.lines),
                static_cast<long long>(floor_lines));
    bench::Figure(t[0], t[1], t[2]);
    const char* const names[] = {"",
                                 "",
                                 "",
                                 "the engine's tally alone, one",
                                 "wc -l",
                                 "rg -j1 -c one text",
                                 "grep -c one text",
                                 "grep -c any of the five",
                                 "the floor's copy alone, one"};
    for (size_t i = 3; i < t.size(); ++i)
        std::printf("  %-38s %s   ratio (one) %s\n", names[i], bench::Ms(t[i]).c_str(),
                    bench::Ratio(t[0], t[i]).c_str());
    std::printf("  %-38s ratio %s\n", "the tally alone / the read floor",
                bench::Ratio(t[3], t[2]).c_str());
    std::printf("  %-38s ratio %s\n", "the floor's copy / the read floor",
                bench::Ratio(t[8], t[2]).c_str());

    kit::Reset();
    door::ResetDoor();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const bench::Memory big = bench::MemoryOf({self, "--show", dir});
    const bench::Memory tiny = bench::MemoryOf({self, "--show", small});
    bench::PrintMemory("statistics", "one-line log", tiny, "this log", big);

    std::filesystem::remove_all(dir);
    return 0;
}
