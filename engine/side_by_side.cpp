#include "engine/side_by_side.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

namespace engine {

namespace {

struct Stopped {};

}  // namespace

int ProcessorsAvailable() {
    cpu_set_t cpus;
    return sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
}

int PartsFor(int64_t length, int forced) {
    if (forced > 0) return forced;
    return static_cast<int>(std::clamp<int64_t>(
        std::min<int64_t>(length / kMinPartBytes, ProcessorsAvailable()), 1, kMaxParts));
}

void SideBySide(size_t parts,
                const std::function<bool(size_t k, const std::function<void()>& per_block)>& part,
                const std::function<void()>& serve) {
    std::vector<std::exception_ptr> failed(parts);
    std::atomic<size_t> counting{parts};  // the parts from here on no longer count
    auto ran = [&counting](size_t k, bool later_count) {
        if (later_count) return;
        size_t was = counting.load();
        while (k + 1 < was && !counting.compare_exchange_weak(was, k + 1)) {
        }
    };
    std::mutex mutex;
    std::condition_variable finished;
    size_t running = 0;
    std::vector<std::jthread> threads;
    threads.reserve(parts);
    {
        const SignalsBlocked blocked;
        for (size_t k = 1; k < parts; ++k) {
            {
                const std::lock_guard lock(mutex);
                ++running;
            }
            try {
                threads.emplace_back([&, k](std::stop_token stop) {
                    try {
                        ran(k, part(k, [&stop, &counting, k] {
                                if (stop.stop_requested() || k >= counting.load()) throw Stopped{};
                            }));
                    } catch (const Stopped&) {
                    } catch (...) {
                        failed[k] = std::current_exception();
                    }
                    const std::lock_guard lock(mutex);
                    --running;
                    finished.notify_one();
                });
            } catch (const std::system_error&) {
                // No thread to be had (a process or memory limit): this
                // thread runs the parts left over.
                const std::lock_guard lock(mutex);
                --running;
                break;
            }
        }
    }
    const std::function<void()> here = [&serve] {
        if (serve) serve();
    };
    ran(0, part(0, here));
    for (size_t k = threads.size() + 1; k < counting.load(); ++k) ran(k, part(k, here));
    {
        std::unique_lock lock(mutex);
        while (running > 0) {
            if (finished.wait_for(lock, std::chrono::milliseconds(10)) == std::cv_status::timeout) {
                lock.unlock();
                here();
                lock.lock();
            }
        }
    }
    for (const std::exception_ptr& e : failed)
        if (e) std::rethrow_exception(e);
}

}  // namespace engine
