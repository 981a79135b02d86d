/*
 * Picks a thread count from the image size and runs row ranges on short-lived threads plus the
 * caller, returning after all have been joined.
 */
#include "algorithms/ParallelRows.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/SystemInfo.h"

int RowThreadsFor(size_t pixels)
{
    if (pixels < 2'000'000) return 1;
    return std::clamp(ProcessorCount(), 1, 8);
}

void ParallelRows(int rows, int threads, const std::function<void(int, int)>& fn)
{
    if (rows <= 0) return;
    threads = std::clamp(threads, 1, rows);
    if (threads == 1) {
        fn(0, rows);
        return;
    }
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(threads - 1));
    // Widened so rows times i cannot overflow. Ten rows on four threads split at 0, 2, 5, 7 and
    // 10.
    const auto bound = [&](int i) { return static_cast<int>(static_cast<long long>(rows) * i / threads); };
    int started = 1;
    try {
        for (; started < threads; ++started) pool.emplace_back(fn, bound(started), bound(started + 1));
    } catch (...) {
        // No more threads to be had: the caller's thread does the rest.
    }
    fn(0, bound(1));
    // If only one extra thread started in that example, the caller also takes rows 5 to 9.
    if (started < threads) fn(bound(started), rows);
    for (auto& t : pool) t.join();
}
