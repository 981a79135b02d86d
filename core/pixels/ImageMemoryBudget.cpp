/*
 * Keeps one process-wide count of reserved image bytes and tests it against a limit, using atomics
 * so that threads can reserve and release without a lock. Each successful reservation must be
 * released later with the same byte count, or the count drifts. Relaxed ordering is enough because
 * the counters guard only numbers, not the contents of a block.
 */
#include "core/pixels/ImageMemoryBudget.h"

#include <atomic>

#include <unistd.h>

namespace {
std::atomic<size_t> g_budget{0};  // 0: the default share
std::atomic<size_t> g_inUse{0};
}  // namespace

size_t DefaultImageMemoryBudget()
{
    static const size_t share = [] {
        const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || pageSize <= 0) return size_t(4) << 30;
        const size_t physical = static_cast<size_t>(pages) * static_cast<size_t>(pageSize);
        return physical / 2;
    }();
    return share;
}

size_t ImageMemoryBudget()
{
    const size_t set = g_budget.load(std::memory_order_relaxed);
    return set ? set : DefaultImageMemoryBudget();
}

void SetImageMemoryBudget(size_t bytes) { g_budget.store(bytes, std::memory_order_relaxed); }

size_t ImageMemoryInUse() { return g_inUse.load(std::memory_order_relaxed); }

bool ReserveImageMemory(size_t bytes)
{
    const size_t budget = ImageMemoryBudget();
    size_t used = g_inUse.load(std::memory_order_relaxed);
    do {
        // Subtracting avoids overflow in used + bytes: with a budget of 100 and 70 used, 30 passes
        // and 31 fails. A failed exchange reloads used, so the test runs again on the new count.
        if (bytes > budget || used > budget - bytes) return false;
    } while (!g_inUse.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

void ReleaseImageMemory(size_t bytes)
{
    // Never below zero: a miscounted block must not lock every later one out.
    size_t used = g_inUse.load(std::memory_order_relaxed);
    while (!g_inUse.compare_exchange_weak(used, used > bytes ? used - bytes : 0, std::memory_order_relaxed)) {
    }
}

bool ImageMemoryFits(size_t bytes)
{
    // This reserves nothing, so another thread may take the room before the caller does.
    const size_t budget = ImageMemoryBudget(), used = ImageMemoryInUse();
    return bytes <= budget && used <= budget - bytes;
}
