/*
 * Holds freed mappings in a list ordered by the time they were kept, with bytes_ as the running
 * sum of their lengths. Keep appends a block and Take removes one, and both first drop what has
 * aged out. Dropped entries leave the list under lock_ but are unmapped after it is released, so
 * other threads do not wait for munmap. A block in the list belongs to the cache, and one returned
 * by Take to the caller.
 */
#include "core/pixels/RasterBlockCache.h"

#include <algorithm>
#include <chrono>

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t kDefaultLimit = size_t(512) << 20;

uint64_t NowMs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

size_t DefaultLimit()
{
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return kDefaultLimit;
    // The eighth decides only below 4 GiB of memory: 2 GiB gives a limit of 256 MiB.
    return std::min(kDefaultLimit, static_cast<size_t>(pages) / 8 * static_cast<size_t>(pageSize));
}

}  // namespace

RasterBlockCache& RasterBlockCache::Instance()
{
    // Never destroyed: blocks are freed by static objects at exit too.
    static RasterBlockCache* cache = new RasterBlockCache;
    return *cache;
}

RasterBlockCache::RasterBlockCache() : limit_(Enabled() ? DefaultLimit() : 0) {}

void RasterBlockCache::Unmap(const std::vector<Entry>& dropped)
{
    for (const Entry& e : dropped) munmap(e.block, e.length);
}

void RasterBlockCache::DropFirst(size_t n, std::vector<Entry>& out)
{
    for (size_t i = 0; i < n; ++i) {
        bytes_ -= entries_[i].length;
        out.push_back(entries_[i]);
    }
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(n));
}

void RasterBlockCache::DropExpired(uint64_t nowMs, uint64_t unusedMs, std::vector<Entry>& out)
{
    // Kept in order, so the expired ones lead.
    size_t n = 0;
    while (n < entries_.size() && nowMs - entries_[n].keptAtMs >= unusedMs) ++n;
    DropFirst(n, out);
}

void RasterBlockCache::DropOldestUntil(size_t bytes, std::vector<Entry>& out)
{
    size_t n = 0;
    // Only whole blocks go, so less than bytes may remain: lengths 4, 6 and 8 with bytes = 10 lose
    // the 4 and the 6 and keep 8.
    for (size_t kept = bytes_; n < entries_.size() && kept > bytes; ++n) kept -= entries_[n].length;
    DropFirst(n, out);
}

uint8_t* RasterBlockCache::Take(size_t length, size_t* lengthOut)
{
    *lengthOut = 0;
    if (!Enabled()) return nullptr;
    std::vector<Entry> dropped;
    uint8_t* block = nullptr;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (entries_.empty()) return nullptr;
        DropExpired(NowMs(), kKeepForMs, dropped);
        // The shortest that fits; of equal ones the last kept (its pages
        // are the likeliest still in the caches).
        const size_t most = length + length / kLargerBy;
        size_t best = entries_.size();
        // A best equal to entries_.size() means none found yet. A request for 16 MiB accepts
        // blocks of up to 18 MiB.
        for (size_t i = entries_.size(); i-- > 0;) {
            const size_t l = entries_[i].length;
            if (l >= length && l <= most && (best == entries_.size() || l < entries_[best].length)) best = i;
        }
        if (best < entries_.size()) {
            block = entries_[best].block;
            *lengthOut = entries_[best].length;
            bytes_ -= entries_[best].length;
            // Erasing in place keeps the list in age order, which DropExpired and DropOldestUntil
            // rely on; filling the gap with the last entry would break it.
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(best));
            ++reuses_;
        }
    }
    Unmap(dropped);
    return block;
}

bool RasterBlockCache::Keep(uint8_t* block, size_t length)
{
    if (!Enabled() || !block || length == 0) return false;
    // Kept as they are: advising the pages free costs more on reuse (the
    // flush and re-dirtying, measured on resizes) than the limit and the
    // age-out leave to gain.
    std::vector<Entry> dropped;
    bool kept = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Read under the lock, so that no entry carries a later time than now. Otherwise the
        // unsigned subtraction in DropExpired would wrap and a block just kept would count as
        // expired.
        const uint64_t now = NowMs();
        DropExpired(now, kKeepForMs, dropped);
        if (length <= limit_) {  // a block alone above the limit is not kept
            // The test above keeps this subtraction from wrapping. Making room before the append
            // means bytes_ ends at or below limit_.
            DropOldestUntil(limit_ - length, dropped);
            // Taken after the drops, so a list that has just been emptied by them counts as empty
            // and the notifier is called again.
            const bool first = entries_.empty();
            entries_.push_back({block, length, now});
            bytes_ += length;
            kept = true;
            if (first && keptNotifier_) keptNotifier_();
        }
    }
    Unmap(dropped);
    return kept;
}

size_t RasterBlockCache::TrimUnusedFor(uint64_t unusedMs)
{
    std::vector<Entry> dropped;
    size_t bytes = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        const size_t before = bytes_;
        DropExpired(NowMs(), unusedMs, dropped);
        bytes = before - bytes_;
    }
    Unmap(dropped);
    return bytes;
}

// With 0 every entry counts as expired, so the whole list is dropped.
size_t RasterBlockCache::Trim() { return TrimUnusedFor(0); }

void RasterBlockCache::SetKeptNotifier(std::function<void()> notifier)
{
    std::lock_guard<std::mutex> g(lock_);
    // The notifier runs under this same lock, so the assignment waits for a call in progress to
    // end.
    keptNotifier_ = std::move(notifier);
}

void RasterBlockCache::SetLimit(size_t bytes)
{
    std::vector<Entry> dropped;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Where the cache is off the limit stays 0, whatever is asked for.
        limit_ = Enabled() ? bytes : 0;
        DropOldestUntil(limit_, dropped);
    }
    Unmap(dropped);
}

size_t RasterBlockCache::Limit() const
{
    std::lock_guard<std::mutex> g(lock_);
    return limit_;
}

size_t RasterBlockCache::CachedBytes() const
{
    std::lock_guard<std::mutex> g(lock_);
    return bytes_;
}

size_t RasterBlockCache::CachedBlocks() const
{
    std::lock_guard<std::mutex> g(lock_);
    return entries_.size();
}

uint64_t RasterBlockCache::Reuses() const
{
    std::lock_guard<std::mutex> g(lock_);
    return reuses_;
}
