// What the engines that work on several processors share: how many they
// may use, where a file is cut into parts that each hold whole lines, and
// running the parts side by side while the door's own thread services the
// call.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace engine {

// The processors this process may run on.
int ProcessorsAvailable();

// Threads started while one of these lives block every signal: a hang-up
// or the sysop's kill is then taken by the door's thread, whose handlers
// end the call.
class SignalsBlocked {
  public:
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

  private:
    sigset_t old_;
};

// How many parts to read length bytes in: one for each kMinPartBytes, up
// to the processors and kMaxParts; forced (when above 0) says how many for
// any length.
constexpr int kMaxParts = 4;
constexpr int64_t kMinPartBytes = 4 << 20;  // less is over before a thread starts
int PartsFor(int64_t length, int forced);

// Where the parts of [from, length) of file start: cuts at even shares of
// it (or of [from, last_from), with the last part from last_from on), each
// moved on to just after the first line end at or after it, so that every
// line lies whole in one part. A cut with no line end in the kCutReach
// bytes after it, or before the next cut, is dropped: this is read before
// the call is next serviced, so a document without line ends must not be
// read through here. The first is from.
constexpr int64_t kCutReach = 64 * 1024;
template <class File>
std::vector<int64_t> LineStarts(const File& file, int64_t from, int64_t length, int parts,
                                int64_t last_from = -1) {
    const bool last = last_from > from && last_from < length && parts > 1;
    const int64_t even = last ? last_from : length;
    const int even_parts = last ? parts - 1 : parts;
    std::vector<int64_t> cuts;
    for (int i = 1; i < even_parts; ++i) cuts.push_back(from + (even - from) * i / even_parts);
    if (last) cuts.push_back(last_from);
    cuts.push_back(length);
    std::vector<int64_t> starts = {from};
    char buf[4096];
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const int64_t cut = std::max(starts.back(), cuts[i] - 1);
        const int64_t to = std::min(cuts[i + 1] - 1, cut + kCutReach);
        for (int64_t at = cut; at < to;) {
            const int64_t n = file.ReadRaw(at, buf, std::min<int64_t>(sizeof buf, to - at));
            if (n <= 0) break;
            if (const void* lf = std::memchr(buf, '\n', static_cast<size_t>(n))) {
                const int64_t start = at + (static_cast<const char*>(lf) - buf) + 1;
                if (start < length) starts.push_back(start);
                break;
            }
            at += n;
        }
    }
    return starts;
}

// Runs part(k, per_block) for every k below parts: part 0 on this thread,
// the others each on a thread of its own (or on this one after part 0,
// where no thread can be started), with signals left to this thread. Each
// part runs per_block after each block it reads. On this thread that
// services the call (serve), which also runs every few milliseconds while
// this thread waits for the others; on the others it ends the part when
// the parts are stopped. A part returns whether the parts after it still
// count: once one says not, they are stopped. A throw from serve stops
// every part and goes on up; one from a part on another thread is thrown
// here once all are done.
void SideBySide(size_t parts,
                const std::function<bool(size_t k, const std::function<void()>& per_block)>& part,
                const std::function<void()>& serve);

}  // namespace engine
