#pragma once
// Recently freed large raster blocks, kept mapped and handed out again.
//
// Writing a freshly mapped block costs far more than the work done in it
// (every page is faulted in and cleared by the kernel), so a photo decoded,
// resized or redrawn again and again into new buffers would spend most of
// its time there.  Blocks freed through FreeRasterBlock are kept here
// instead, up to a limit, and AllocateRasterBlock takes a kept block of a
// fitting length before mapping a new one.  Kept blocks go back to the
// system when unused for kKeepForMs (checked whenever the cache is used, and
// by the program's TrimUnusedFor while blocks are kept), the oldest first when the limit
// is reached, and all at once on Trim.  A kept block's contents are whatever
// its last owner left: blocks that must start zero are asked for as such
// (`CreateZeroed`).
//
// One instance serves the process; every member is safe from any thread.
// Builds with AddressSanitizer keep nothing, so that a freed block is
// really unmapped there and a late use of it is caught.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class RasterBlockCache {
public:
    // Blocks unused this long are returned on the next allocation or free.
    static constexpr uint64_t kKeepForMs = 5000;
    // A kept block serves a request at most this share (1 / n) larger.
    static constexpr size_t kLargerBy = 8;

    static RasterBlockCache& Instance();
    // False in builds that keep nothing.
    static constexpr bool Enabled();

    // A kept mapping of at least `length` bytes and at most 1/kLargerBy
    // more, its length in *lengthOut; null when none fits.
    uint8_t* Take(size_t length, size_t* lengthOut);
    // Keeps a mapping of `length` bytes; false when it is not kept (the
    // caller unmaps it): the cache is off, or the block alone exceeds the limit.
    bool Keep(uint8_t* block, size_t length);
    // Returns every kept block to the system; the bytes returned.
    size_t Trim();
    // Returns the blocks kept longer than `unusedMs`; the bytes returned.
    size_t TrimUnusedFor(uint64_t unusedMs);

    // The most bytes kept at once (by default the smaller of 512 MiB and an
    // eighth of the physical memory).  Lowering it returns the oldest blocks.
    void SetLimit(size_t bytes);
    size_t Limit() const;
    size_t CachedBytes() const;
    size_t CachedBlocks() const;
    // Allocations served from kept blocks since the start.
    uint64_t Reuses() const;
    // Called (on the keeping thread, under the cache's lock: it must not use
    // the cache) whenever a block is kept while none was, so that the owner
    // of a periodic TrimUnusedFor needs to run it only while blocks are
    // kept.  An empty function ends the calls; once set to it, no call is
    // under way.
    void SetKeptNotifier(std::function<void()> notifier);

private:
    struct Entry {
        uint8_t* block;
        size_t length;
        uint64_t keptAtMs;
    };
    RasterBlockCache();
    // Move the entries to drop into `out`, under the lock: the n oldest,
    // those unused for unusedMs, the oldest until `bytes` are kept at most.
    void DropFirst(size_t n, std::vector<Entry>& out);
    void DropExpired(uint64_t nowMs, uint64_t unusedMs, std::vector<Entry>& out);
    void DropOldestUntil(size_t bytes, std::vector<Entry>& out);
    static void Unmap(const std::vector<Entry>& dropped);

    mutable std::mutex lock_;
    std::vector<Entry> entries_;  // in the order kept, oldest first
    size_t bytes_ = 0;
    size_t limit_ = 0;
    uint64_t reuses_ = 0;
    std::function<void()> keptNotifier_;
};

#if defined(__SANITIZE_ADDRESS__)
#define BV_RASTER_CACHE_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BV_RASTER_CACHE_OFF 1
#endif
#endif

constexpr bool RasterBlockCache::Enabled()
{
#if defined(BV_RASTER_CACHE_OFF)
    return false;
#else
    return true;
#endif
}
