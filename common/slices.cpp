/*
 * Cuts an index range into nearly equal runs, one thread each, and holds exceptions back until all
 * threads have joined.
 */
#include "common/slices.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace velmora {

void inSlices(size_t count, size_t perThread, const std::function<void(size_t first, size_t last)>& work) {
    const size_t most = std::min<size_t>(kMostSliceThreads, std::max(1u, std::thread::hardware_concurrency()));
    // With four threads allowed, 1000 items at 300 per thread give 3 slices: 0-333, 333-666 and
    // 666-1000.
    const size_t threads = std::clamp<size_t>(count / std::max<size_t>(perThread, 1), 1, most);
    if (threads == 1) return work(0, count);
    std::vector<std::exception_ptr> failed(threads);
    {
        // Leaving this block joins the workers, so `failed` is complete when read; each thread
        // writes only its own slot.
        std::vector<std::jthread> workers;
        for (size_t t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                try {
                    work(count * t / threads, count * (t + 1) / threads);
                } catch (...) {
                    failed[t] = std::current_exception();
                }
            });
    }
    for (const std::exception_ptr& failure : failed)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace velmora
