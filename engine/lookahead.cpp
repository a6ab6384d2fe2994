/*
 * Worker threads scan documents ahead of the searcher, so that HoldsNoMatch can spare it reading
 * those without a match. A slot's state settles who has a document: Claim marks it kLooking for a
 * thread about to scan it, or HoldsNoMatch marks it kTaken for the searcher. Look scans a claimed
 * document and publishes the answer as kDone, and the answer is read only after that state is
 * seen. When the searcher asks about a document still being scanned, it scans later ones itself
 * before it sleeps.
 */
#include "engine/lookahead.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "engine/scan.h"
#include "engine/side_by_side.h"

namespace engine {

namespace {

constexpr int64_t kSearcherBlock = 128 * 1024;  // a turn of the spinner each
constexpr int kMaxWorkers = 3;
int g_forced_workers = -1;

// Thrown from a worker's block callback to abandon a document midway; Look still marks the slot
// kDone before Work swallows it.
struct Stopped {};

}  // namespace

void SetLookaheadWorkers(int workers) { g_forced_workers = workers; }

int MatchLookahead::Workers() {
    if (g_forced_workers >= 0) return g_forced_workers;
    // One processor is left to the searcher: 1 available gives no workers, 8 give 3.
    return std::clamp(ProcessorsAvailable() - 1, 0, kMaxWorkers);
}

MatchLookahead::MatchLookahead(const SearchText& search, std::vector<std::string> paths,
                               int workers, ScanCache& memory)
    : search_(search),
      finder_(search_.terms()),
      paths_(std::move(paths)),
      slots_(new Slot[paths_.size()]),
      searchers_(&memory) {
    const size_t count = std::min<size_t>(
        finder_.usable() ? static_cast<size_t>(std::clamp(workers, 0, kMaxWorkers)) : 0,
        paths_.size());
    if (count == 0) return;  // the searcher reads alone, in its own block
    // The threads and the searcher read in slices of the searcher's block,
    // so that looking ahead holds no more memory than searching alone.
    slices_ = memory.Slices(count + 1);
    searchers_ = &slices_[0];
    const SignalsBlocked blocked;
    try {
        for (size_t w = 1; w <= count; ++w)
            threads_.emplace_back([this, w](std::stop_token stop) { Work(stop, slices_[w]); });
    } catch (const std::system_error&) {
        // No thread to be had (a process or memory limit): fewer look, or
        // none, and the searcher reads the rest itself.
    }
}

MatchLookahead::~MatchLookahead() {
    // All are asked to stop before any is joined by its own destructor, so they wind down
    // together.
    for (std::jthread& t : threads_) t.request_stop();
}

size_t MatchLookahead::Claim() {
    for (size_t k; (k = next_.fetch_add(1)) < paths_.size();) {
        int free = kFree;
        // Fails when HoldsNoMatch took the slot first; the loop then tries the next index.
        if (slots_[k].state.compare_exchange_strong(free, kLooking)) return k;
    }
    return paths_.size();
}

void MatchLookahead::Look(size_t k, ScanCache& cache, dosfs::TextFile& file,
                          const std::function<void()>& per_block) {
    Slot& slot = slots_[k];
    auto done = [this, &slot, &file, &cache] {
        file.Close();
        cache.Forget();  // blocks of this document only
        {
            const std::lock_guard lock(mutex_);
            // Stored under the mutex so that a waiter cannot miss the notify between testing the
            // state and going to sleep.
            slot.state.store(kDone);
        }
        done_.notify_all();
    };
    try {
        if (!paths_[k].empty() && file.Open(paths_[k])) {
            slot.stamp = file.Stamp();
            cache.Forget();
            slot.none = FindMatchLine(file, cache, 0, finder_, [&slot, &per_block] {
                            slot.read += static_cast<int64_t>(ScanCache::kSliceBlock);
                            per_block();
                        }) < 0;
        }
    } catch (...) {
        slot.none = false;  // the searcher reads it itself
        done();
        throw;
    }
    done();
}

void MatchLookahead::Work(const std::stop_token& stop, ScanCache& cache) {
    dosfs::TextFile file;
    for (size_t k; !stop.stop_requested() && (k = Claim()) < paths_.size();) {
        try {
            Look(k, cache, file, [&stop] {
                if (stop.stop_requested()) throw Stopped{};
            });
        } catch (...) {
        }
    }
}

void MatchLookahead::AwaitAll() {
    std::unique_lock lock(mutex_);
    for (size_t k = 0; k < paths_.size(); ++k)
        done_.wait(lock, [this, k] { return slots_[k].state.load() == kDone; });
}

// False means only that the searcher must read document k itself. Ask once for each k: a slot
// taken here does not become kDone.
bool MatchLookahead::HoldsNoMatch(size_t k, const dosfs::TextFile& file,
                                  const std::function<void()>& wait) {
    if (k >= paths_.size()) return false;
    Slot& slot = slots_[k];
    int free = kFree;
    if (slot.state.compare_exchange_strong(free, kTaken)) return false;  // not looked at
    // Rounded down to whole turns of the spinner: 300 KiB read gives 256 KiB shown.
    int64_t shown = slot.read.load() / kSearcherBlock * kSearcherBlock;
    for (;;) {
        std::unique_lock lock(mutex_);
        if (slot.state.load() == kDone) break;
        lock.unlock();
        // Rather than wait, look at a document still to come.
        if (const size_t j = Claim(); j < paths_.size()) {
            int64_t read = 0;
            Look(j, *searchers_, own_file_, [&read, &wait] {
                if ((read += ScanCache::kSliceBlock) >= kSearcherBlock && wait) {
                    read -= kSearcherBlock;
                    wait();
                }
            });
            continue;
        }
        lock.lock();
        if (slot.state.load() == kDone) break;
        if (done_.wait_for(lock, std::chrono::milliseconds(10)) == std::cv_status::timeout &&
            wait) {
            lock.unlock();
            // Runs unlocked, since Look needs the mutex to finish. One turn comes even without
            // progress, then more to catch up: with 256 KiB shown and 700 KiB read, three turns
            // bring shown to 640 KiB.
            do {
                wait();
                shown += kSearcherBlock;
            } while (shown + kSearcherBlock <= slot.read.load());
        }
    }
    // A file whose stamp differs from the one scanned is read again.
    return slot.none && slot.stamp == file.Stamp();
}

}  // namespace engine
