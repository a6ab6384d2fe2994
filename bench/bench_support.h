// What the door benchmarks share: a caller that types a script and drops
// what it is sent, the door started on it, and paired timings against a
// reference program run in the same process's turn.
#pragma once

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "door/state.h"
#include "kit/kit.h"
#include "kit/line.h"

namespace bench {

// The caller: output is counted and dropped; each wait for a key gets the
// next scripted key, then 'q'.
class BenchLine final : public kit::Line {
  public:
    void Script(std::string keys) {
        keys_ = std::move(keys);
        at_ = 0;
    }
    void Write(const char*, size_t len) override { bytes += len; }
    void Flush() override { ++flushes; }
    int ReadByte(int timeout_ms) override {
        if (timeout_ms == 0) return kit::kNoByte;  // nothing typed ahead
        return at_ < keys_.size() ? static_cast<unsigned char>(keys_[at_++]) : 'q';
    }
    bool CarrierLost() override { return false; }
    int64_t MonotonicMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::tm LocalTime() override { return {}; }
    void Pause(int) override {}
    kit::SpawnResult Spawn(const std::vector<std::string>&, const kit::SpawnWatch&) override {
        return {};
    }

    uint64_t bytes = 0;
    uint64_t flushes = 0;

  private:
    std::string keys_;
    size_t at_ = 0;
};

// Starts the kit on a BenchLine for an ANSI caller of level 100, with the
// drop file written into dir.
inline BenchLine* StartDoor(const std::string& dir) {
    kit::Reset();
    door::ResetDoor();
    const std::string drop = dir + "/DOOR32.SYS";
    std::ofstream(drop) << "2\n-1\n38400\nBench BBS\n1\nBench Caller\nbench\n100\n60\n1\n1\n";
    auto line = std::make_unique<BenchLine>();
    BenchLine* raw = line.get();
    kit::UseLine(std::move(line));
    od_control.info_path = drop;
    od_init();
    return raw;
}

template <typename F>
double Seconds(F body) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs a program (no shell) with its output thrown away; returns its exit
// status, or -1 when it could not be started. The output goes to a file,
// not /dev/null: grep stops at the first match when it writes there.
// discard: to /dev/null (for cat, the cost of reading alone).
inline int Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               bool discard = false) {
    static const std::string kOut = "/tmp/folivox-bench-output-" + std::to_string(getpid());
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        const int out = discard ? null : open(kOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(null, 2);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    unlink(kOut.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a program run to its end held in memory, in KiB: its peak resident
// size (ru_maxrss, the program's own file-backed pages included), and its
// private memory, the resident size less file-backed pages (RssAnon): at
// its end, with what it freed still mapped (see KeepFreedMemoryMapped),
// and the most seen while it ran, sampled every half millisecond.
struct Memory {
    long peak_kib = 0;
    long private_end_kib = 0;
    long private_peak_kib = 0;
};

// RssAnon of process pid in KiB, or -1 when it is gone.
inline long PrivateKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long kib = -1;
    while (status >> key) {
        if (key == "RssAnon:") {
            status >> kib;
            break;
        }
        status.ignore(1 << 10, '\n');
    }
    return kib;
}

// In the child measured by MemoryOf, first: memory it frees stays mapped,
// so that its private memory at the end is its peak.
inline void KeepFreedMemoryMapped() {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);  // glibc's most
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

// In the child measured by MemoryOf, last: stops until its memory is read.
inline void StopForMemoryReading() { raise(SIGSTOP); }

inline Memory MemoryOf(const std::vector<std::string>& argv) {
    // Closed by the exec: sampling starts then, not on the copy of this
    // process that the fork made.
    int exec_seen[2];
    if (pipe2(exec_seen, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(exec_seen[1]);
    char byte;
    while (read(exec_seen[0], &byte, 1) > 0) {
    }
    close(exec_seen[0]);
    Memory m;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG | WUNTRACED) == 0) {
        m.private_peak_kib = std::max(m.private_peak_kib, PrivateKiB(pid));
        usleep(500);
    }
    if (WIFSTOPPED(status)) {
        m.private_end_kib = PrivateKiB(pid);
        m.private_peak_kib = std::max(m.private_peak_kib, m.private_end_kib);
        kill(pid, SIGCONT);
    }
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    m.peak_kib = usage.ru_maxrss;
    return m;
}

// One line of figures for a small and a large run.
inline void PrintMemory(const char* what, const char* small_name, const Memory& small,
                        const char* large_name, const Memory& large) {
    std::printf(
        "%s: peak resident %ld KiB (%s) %ld KiB (%s); private (resident less file-backed) at "
        "the end %ld KiB (%s) %ld KiB (%s), most seen %ld KiB (%s) %ld KiB (%s)\n",
        what, small.peak_kib, small_name, large.peak_kib, large_name, small.private_end_kib,
        small_name, large.private_end_kib, large_name, small.private_peak_kib, small_name,
        large.private_peak_kib, large_name);
}

// --- the read floor ---

// Line feeds in p[0, n): what `wc -l` counts.
#if defined(__x86_64__)
__attribute__((target("avx2,popcnt"))) inline int64_t CountLineFeedsWide(const char* p, size_t n) {
    const __m256i nl = _mm256_set1_epi8('\n');
    int64_t count = 0;
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        count += __builtin_popcount(
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, nl))));
    }
    for (; i < n; ++i) count += p[i] == '\n';
    return count;
}
#endif
inline int64_t CountLineFeeds(const char* p, size_t n) {
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    if (wide) return CountLineFeedsWide(p, n);
#endif
    int64_t count = 0;
    for (size_t i = 0; i < n; ++i) count += p[i] == '\n';
    return count;
}

// The cost of reading at all, the floor every bulk read is measured
// against: the files read in blocks of the engines' size into one aligned
// buffer, and one count of their line feeds. Returns the count. bytes: of
// each file, only so many from its start (a read that stops early is
// measured against the same bytes of the same file: a copy of them may
// read faster, its page cache held in larger pieces). count false: the
// reads alone, to show what the count weighs.
inline int64_t ReadFloor(const std::vector<std::string>& paths, size_t block = 128 * 1024,
                         int64_t bytes = std::numeric_limits<int64_t>::max(), bool count = true) {
    static char* const buf = static_cast<char*>(std::aligned_alloc(4096, 1 << 20));
    int64_t lines = 0;
    for (const std::string& path : paths) {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) continue;
        off_t at = 0;
        while (at < bytes) {
            const size_t want = static_cast<size_t>(
                std::min<int64_t>(static_cast<int64_t>(block), bytes - static_cast<int64_t>(at)));
            const ssize_t n = pread(fd, buf, want, at);
            if (n <= 0) break;
            if (count) lines += CountLineFeeds(buf, static_cast<size_t>(n));
            at += n;
        }
        close(fd);
    }
    // The count is the floor's work too: a caller that drops it must not
    // let the compiler drop the counting (it did, leaving the reads alone).
    asm volatile("" : : "r"(lines) : "memory");
    return lines;
}

// --- figures over interleaved rounds ---

// One contender's times, a round each, in seconds: wall clock, and the
// processor time of this process (every thread of it) in the same span.
struct Timings {
    std::vector<double> s, cpu;
    static double Median(std::vector<double> v) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    double median() const { return Median(s); }
    double min() const { return s.empty() ? 0 : *std::min_element(s.begin(), s.end()); }
    double max() const { return s.empty() ? 0 : *std::max_element(s.begin(), s.end()); }
};

inline double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return sec(u.ru_utime) + sec(u.ru_stime);
}

// Runs every contender once a round, in turn, so that a busy moment of a
// shared machine weighs on all of them alike.
inline std::vector<Timings> Interleaved(int rounds,
                                        const std::vector<std::function<void()>>& runs) {
    std::vector<Timings> t(runs.size());
    for (int r = 0; r < rounds; ++r)
        for (size_t i = 0; i < runs.size(); ++i) {
            const double cpu = ProcessCpuSeconds();
            t[i].s.push_back(Seconds(runs[i]));
            t[i].cpu.push_back(ProcessCpuSeconds() - cpu);
        }
    return t;
}

// --- one processor and all ---

// The processors this process was started on.
inline const cpu_set_t& AllProcessors() {
    static const cpu_set_t all = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof set, &set);
        return set;
    }();
    return all;
}

inline int ProcessorCount() { return CPU_COUNT(&AllProcessors()); }

// body run with this thread (and any thread it starts) on one of them
// only, as on a host with one processor or a board with more callers than
// processors: BENCH_CPU in the environment says which, else the last.
inline std::function<void()> OnOneProcessor(std::function<void()> body) {
    return [body] {
        const cpu_set_t& all = AllProcessors();
        cpu_set_t one;
        CPU_ZERO(&one);
        int pick = -1;
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &all)) pick = c;
        if (const char* want = std::getenv("BENCH_CPU"); want && CPU_ISSET(std::atoi(want), &all))
            pick = std::atoi(want);
        CPU_SET(pick, &one);
        sched_setaffinity(0, sizeof one, &one);
        body();
        sched_setaffinity(0, sizeof all, &all);
    };
}

// "median ms [min-max]".
inline std::string Ms(const Timings& t) {
    char out[64];
    std::snprintf(out, sizeof out, "%7.1f ms [%.1f-%.1f]", t.median() * 1000, t.min() * 1000,
                  t.max() * 1000);
    return out;
}

// a/b round by round: "median [min-max]", so that the machine's drift
// between rounds does not enter the ratio.
inline std::string Ratio(const Timings& a, const Timings& b) {
    std::vector<double> r;
    for (size_t i = 0; i < a.s.size() && i < b.s.size(); ++i) r.push_back(a.s[i] / b.s[i]);
    char out[64];
    std::snprintf(out, sizeof out, "%.2fx [%.2f-%.2f]", Timings::Median(r),
                  r.empty() ? 0 : *std::min_element(r.begin(), r.end()),
                  r.empty() ? 0 : *std::max_element(r.begin(), r.end()));
    return out;
}

// Processor time: "median ms".
inline std::string CpuMs(const Timings& t) {
    char out[32];
    std::snprintf(out, sizeof out, "%.1f ms", Timings::Median(t.cpu) * 1000);
    return out;
}

// A figure's rows: the door on one processor and on all of them beside the
// read floor on one, each with its ratio to the floor, and the processor
// time all of them took against one.
inline void Figure(const Timings& one, const Timings& all, const Timings& floor) {
    std::printf("    %-22s %s   ratio %s   cpu %s\n", "one processor", Ms(one).c_str(),
                Ratio(one, floor).c_str(), CpuMs(one).c_str());
    Timings all_cpu, one_cpu;
    all_cpu.s = all.cpu;
    one_cpu.s = one.cpu;
    std::printf("    %-22s %s   ratio %s   cpu %s (%s of one's)\n",
                (std::to_string(ProcessorCount()) + " processors").c_str(), Ms(all).c_str(),
                Ratio(all, floor).c_str(), CpuMs(all).c_str(), Ratio(all_cpu, one_cpu).c_str());
    std::printf("    %-22s %s\n", "read floor, one", Ms(floor).c_str());
}

// --- documents ---

// Prose as a library holds it: paragraphs of one line each, most short (a
// heading, a line of verse, a list item) and a tenth 80 to 1,500
// characters, words now and then in UTF-8 (accents, dashes, quotes); line
// ends LF or CR LF. Some lines are exactly 79 or 158 characters long.
inline std::string Prose(int64_t bytes, uint32_t seed, bool crlf) {
    static const char* kWords[] = {"the",
                                   "of",
                                   "and",
                                   "to",
                                   "in",
                                   "a",
                                   "is",
                                   "that",
                                   "for",
                                   "it",
                                   "as",
                                   "was",
                                   "with",
                                   "be",
                                   "by",
                                   "on",
                                   "not",
                                   "he",
                                   "this",
                                   "are",
                                   "or",
                                   "his",
                                   "from",
                                   "at",
                                   "which",
                                   "but",
                                   "have",
                                   "an",
                                   "they",
                                   "you",
                                   "were",
                                   "their",
                                   "one",
                                   "all",
                                   "we",
                                   "can",
                                   "her",
                                   "has",
                                   "there",
                                   "been",
                                   "if",
                                   "more",
                                   "when",
                                   "will",
                                   "would",
                                   "who",
                                   "so",
                                   "no",
                                   "river",
                                   "station",
                                   "antenna",
                                   "library",
                                   "evening",
                                   "garden",
                                   "harbour",
                                   "letter",
                                   "caf\xC3\xA9",
                                   "na\xC3\xAFve",
                                   "\xE2\x80\x94",
                                   "\xE2\x80\x9Cyes\xE2\x80\x9D",
                                   "M\xC3\xBCnchen",
                                   "\xC3\xA0",
                                   "sm\xC3\xB6rg\xC3\xA5sbord",
                                   "co\xC3\xB6perate"};
    std::mt19937 rng(seed);
    std::string text;
    text.reserve(static_cast<size_t>(bytes) + 2048);
    while (static_cast<int64_t>(text.size()) < bytes) {
        const uint32_t kind = rng() % 100;
        size_t len = kind < 90 ? rng() % 76 : 80 + rng() % 1421;
        if (kind == 90) len = 79;
        if (kind == 91) len = 158;
        const size_t start = text.size();
        while (text.size() - start < len) {
            text += kWords[rng() % std::size(kWords)];
            text += rng() % 12 == 0 ? ", " : " ";
        }
        text.resize(start + len);
        for (size_t i = text.size(); i > start && static_cast<unsigned char>(text[i - 1]) >= 0x80;)
            text[--i] = '.';  // no character cut in two
        text += crlf ? "\r\n" : "\n";
    }
    text.resize(static_cast<size_t>(bytes));
    return text;
}

inline void WriteProse(const std::string& path, int64_t bytes, uint32_t seed, bool crlf) {
    std::ofstream out(path, std::ios::binary);
    constexpr int64_t kChunk = 16 << 20;
    for (int64_t at = 0; at < bytes; at += kChunk) {
        const std::string part = Prose(std::min(kChunk, bytes - at), seed++, crlf);
        out.write(part.data(), static_cast<std::streamsize>(part.size()));
    }
}

// The median of several rounds of each, taken in turns, so that a busy
// moment of the machine weighs on both alike.
struct Pair {
    double ours = 0, reference = 0;
    double ratio() const { return ours / reference; }
};
template <typename F, typename G>
Pair Compare(int rounds, F ours, G reference) {
    std::vector<double> a, b;
    for (int i = 0; i < rounds; ++i) {
        a.push_back(Seconds(ours));
        b.push_back(Seconds(reference));
    }
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    return {median(a), median(b)};
}

}  // namespace bench
