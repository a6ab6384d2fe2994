// Find All searches the documents one after another, on the door's own
// thread, as the caller watches. Meanwhile other processors look ahead,
// through the documents still to come, for any place where a line could
// match: a document without one is then passed without reading it again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/scan.h"
#include "engine/search.h"
#include "platform/dosfs.h"

namespace engine {

class MatchLookahead {
  public:
    // Starts looking through the documents at paths, in their order (an
    // empty path: one the searcher will not open), with up to workers
    // threads; with none, it looks nowhere. The threads read in memory, the
    // searcher's block, which must outlive this; use Cache() for the
    // searcher's own scans meanwhile.
    MatchLookahead(const SearchText& search, std::vector<std::string> paths, int workers,
                   ScanCache& memory);
    ~MatchLookahead();  // stops the looking
    MatchLookahead(const MatchLookahead&) = delete;
    MatchLookahead& operator=(const MatchLookahead&) = delete;

    // Whether the document at index k, which the searcher has open as file,
    // holds no place where a line could match: FindMatchLine for it then
    // finds none from anywhere. A look under way is waited for, with wait
    // run meanwhile once for each 128 KiB it reads, as the searcher's own
    // scan runs its per_block, and at least every few milliseconds (to
    // service the call). False when it was not looked at, or the file has
    // changed since.
    bool HoldsNoMatch(size_t k, const dosfs::TextFile& file, const std::function<void()>& wait);

    // Where the searcher's own bulk scans read while this lives.
    ScanCache& Cache() { return *searchers_; }

    // For tests: waits until every document has been looked at.
    void AwaitAll();

    // The threads Find All looks ahead with: one for each processor beside
    // the door's own, up to three.
    static int Workers();

  private:
    enum State : int { kFree, kLooking, kDone, kTaken };
    struct Slot {
        std::atomic<int> state{kFree};
        bool none = false;             // no place where a line could match
        std::atomic<int64_t> read{0};  // bytes looked through so far
        dosfs::FileStamp stamp;
    };
    void Work(const std::stop_token& stop, ScanCache& cache);
    // The next document no one has taken, now the caller's to look at;
    // paths_.size() when none is left.
    size_t Claim();
    // Looks at document k, running per_block after each block read (a
    // throw from it goes on up, the document left to the searcher).
    void Look(size_t k, ScanCache& cache, dosfs::TextFile& file,
              const std::function<void()>& per_block);

    const SearchText search_;
    const LineFinder finder_;  // shared: its searches change nothing
    const std::vector<std::string> paths_;
    std::unique_ptr<Slot[]> slots_;
    std::atomic<size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable done_;
    std::vector<ScanCache> slices_;  // the searcher's, then one for each thread
    ScanCache* searchers_;
    dosfs::TextFile own_file_;           // the searcher's, for looking while it waits
    std::vector<std::jthread> threads_;  // last: stopped and joined first
};

// For tests: Find All looks ahead with this many threads (-1: as Workers()
// says).
void SetLookaheadWorkers(int workers);

}  // namespace engine
