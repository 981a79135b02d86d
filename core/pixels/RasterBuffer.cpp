#include "core/pixels/RasterBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/mman.h>

#include "core/pixels/ByteCopy.h"
#include "core/pixels/ImageMemoryBudget.h"
#include "core/pixels/RasterBlockCache.h"

namespace {

constexpr size_t kPartBytes = size_t(16) << 20;
constexpr size_t kPage = 4096;

// How many parts n bytes take: 16 MB or more each, at most one a processor
// (8 at most); under 2 means the work is done in one piece.
size_t PartsFor(size_t n) { return std::min(std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8), n / kPartBytes); }

// Runs doPart(begin, end) over n bytes in `parts` page-aligned parts, each
// on a thread of its own but the first (and any no thread could be had for),
// which run here.
template <typename DoPart>
void RunInParts(size_t n, size_t parts, const DoPart& doPart)
{
    const size_t part = (n / parts + kPage - 1) & ~(kPage - 1);
    const auto runPart = [&doPart, n, part](size_t i) {
        const size_t begin = std::min(n, i * part), end = std::min(n, begin + part);
        if (end > begin) doPart(begin, end);
    };
    std::vector<std::thread> threads;
    size_t started = 1;
    try {
        for (; started < parts; ++started) threads.emplace_back(runPart, started);
    } catch (const std::system_error&) {
    }
    for (size_t i = started; i < parts; ++i) runPart(i);
    runPart(0);
    for (std::thread& t : threads) t.join();
}

}  // namespace

void CopyBytesInParts(void* to, const void* from, size_t n)
{
    const size_t parts = PartsFor(n);
    if (parts < 2) {
        std::memcpy(to, from, n);
        return;
    }
    auto* dst = static_cast<uint8_t*>(to);
    const auto* src = static_cast<const uint8_t*>(from);
    RunInParts(n, parts, [dst, src](size_t begin, size_t end) { std::memcpy(dst + begin, src + begin, end - begin); });
}

namespace {

// Touched from several threads at once, huge pages came 3-10 times sooner
// than 4 KiB ones on a virtual machine whose every fresh page costs the host
// a fault (one thread touching either kind was as slow).
void AdviseHugePages(void* block, size_t n)
{
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(block) + n) & ~(kHuge - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

void PrefaultBytes(void* block, size_t n)
{
#ifdef MADV_POPULATE_WRITE
    if (!block || n == 0) return;
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t from = start & ~uintptr_t(kPage - 1);
    madvise(reinterpret_cast<void*>(from), start + n - from, MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)n;
#endif
}

void PrefaultBytesInParts(void* block, size_t n)
{
    const size_t parts = PartsFor(n);
    if (parts < 2) return;
    AdviseHugePages(block, n);
    // A page shared by two parts is had by either.
    auto* bytes = static_cast<uint8_t*>(block);
    RunInParts(n, parts, [bytes](size_t begin, size_t end) { PrefaultBytes(bytes + begin, end - begin); });
}

void TouchBytesInParts(void* block, size_t n)
{
    const size_t parts = PartsFor(n);
    if (parts < 2) return;
    AdviseHugePages(block, n);
    auto* bytes = static_cast<volatile uint8_t*>(block);
    RunInParts(n, parts, [bytes](size_t begin, size_t end) {
        for (size_t at = begin; at < end; at += kPage) bytes[at] = 0;
    });
}

size_t RasterByteCount(int32_t width, int32_t height, size_t bytesPerPixel)
{
    if (width <= 0 || height <= 0 || bytesPerPixel == 0) return 0;
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    const size_t limit = std::numeric_limits<size_t>::max() / 2;
    if (w > limit / h || w * h > limit / bytesPerPixel) return 0;
    return w * h * bytesPerPixel;
}

namespace {

// Every block starts with a header of one cache line; the first pixel lies
// right after it, 64-byte aligned.  The header says how the block was had.
constexpr size_t kBlockHeader = 64;
constexpr size_t kHugePage = size_t(2) << 20;
// Blocks from this size on are mapped on their own, 2 MiB aligned, so that
// freed ones can be kept and taken again whole (RasterBlockCache), and so
// that a kernel that hands out transparent huge pages on its own may back
// them with huge pages.  They are not advised for huge pages: that advice
// makes the kernel find free 2 MiB blocks at the first touch whatever it
// costs, and on a machine whose large free blocks have to be compacted or
// given back by a host first, the first touch then ran at 75-280 MB/s and
// a photo's document took seconds to open.
constexpr size_t kMapFrom = size_t(4) << 20;
// Zeroed blocks from this size on are mapped too: a new mapping is zero
// already, so its pages are first touched where the block is written, not
// all at once by clearing (a window-sized back buffer, 4 MB, is a thousand
// page faults).
constexpr size_t kMapZeroedFrom = size_t(512) << 10;
// Blocks up to this size (a window's back buffer and its layers, up to some
// 2560 x 1440) are advised for huge pages: on a virtual machine every fresh
// 4 KiB page is a costly exit to the host (a 4 MB buffer took 15-25 ms to
// touch, as two huge pages 0.3 ms), and the window's first frame writes
// several such buffers.  The search for
// free 2 MiB blocks that the advice may cost stays bounded to eight of them;
// larger blocks (photos) keep 4 KiB pages, as above.
constexpr size_t kAdviseHugeUpTo = size_t(16) << 20;

struct BlockHeader {
    size_t mappedBytes;  // the length of the mapping, 0 for a heap block
    size_t countedBytes;  // what the block counts against the image budget
};

size_t RoundUp(size_t v, size_t to) { return (v + to - 1) / to * to; }

uint8_t* MapHugeBlock(size_t bytes, size_t* mapped, bool* fresh)
{
    const size_t length = RoundUp(bytes, kHugePage);
    if (uint8_t* kept = RasterBlockCache::Instance().Take(length, mapped)) {
        *fresh = false;
        return kept;
    }
    *fresh = true;
    const size_t slack = length + kHugePage;  // room to align the start
    void* raw = mmap(nullptr, slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = RoundUp(start, kHugePage);
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t end = start + slack, used = aligned + length;
    if (end > used) munmap(reinterpret_cast<void*>(used), end - used);
    *mapped = length;
    // The spans the block fills at least half of (a 1280 x 800 buffer fills
    // its second to 96 %): a small zeroed block keeps its 4 KiB pages.
    const size_t spans = (bytes + kHugePage / 2) / kHugePage;
    if (bytes <= kAdviseHugeUpTo && spans > 0) madvise(reinterpret_cast<void*>(aligned), spans * kHugePage, MADV_HUGEPAGE);
    return reinterpret_cast<uint8_t*>(aligned);
}

}  // namespace

uint8_t* AllocateRasterBlock(size_t bytes, uint8_t** alignedOut, bool zeroed, bool* freshOut)
{
    *alignedOut = nullptr;
    if (freshOut) *freshOut = false;
    if (bytes == 0 || bytes > std::numeric_limits<size_t>::max() / 2) return nullptr;
    const size_t total = bytes + kBlockHeader;
    if (!ReserveImageMemory(total)) return nullptr;
    size_t mapped = 0;
    bool fresh = false;
    const bool map = total >= kMapFrom || (zeroed && total >= kMapZeroedFrom);
    uint8_t* block = map ? MapHugeBlock(total, &mapped, &fresh) : nullptr;
    if (!block) {
        mapped = 0;
        fresh = false;
        block = static_cast<uint8_t*>(::operator new(total, std::align_val_t(kBlockHeader), std::nothrow));
        if (!block) {
            ReleaseImageMemory(total);
            return nullptr;
        }
    }
    reinterpret_cast<BlockHeader*>(block)->mappedBytes = mapped;
    reinterpret_cast<BlockHeader*>(block)->countedBytes = total;
    *alignedOut = block + kBlockHeader;
    // A new mapping is zero already; a kept block or a heap block is not.
    if (zeroed && !fresh) std::memset(*alignedOut, 0, bytes);
    if (freshOut) *freshOut = fresh;
    return block;
}

void FreeRasterBlock(uint8_t* block)
{
    if (!block) return;
    const size_t mapped = reinterpret_cast<const BlockHeader*>(block)->mappedBytes;
    ReleaseImageMemory(reinterpret_cast<const BlockHeader*>(block)->countedBytes);
    if (!mapped)
        ::operator delete(block, std::align_val_t(kBlockHeader));
    else if (!RasterBlockCache::Instance().Keep(block, mapped))
        munmap(block, mapped);
}

template <typename T, int C>
void RasterBuffer<T, C>::Free()
{
    FreeRasterBlock(data);
    data = nullptr;
    pixels = nullptr;
    width = height = 0;
    size = count = 0;
    rowsAbove = 0;
}

template <typename T, int C>
int RasterBuffer<T, C>::Create(int32_t w, int32_t h)
{
    return Allocate(w, h, false);
}

template <typename T, int C>
int RasterBuffer<T, C>::CreateZeroed(int32_t w, int32_t h)
{
    return Allocate(w, h, true);
}

template <typename T, int C>
int RasterBuffer<T, C>::CreateWorking(int32_t w, int32_t h)
{
    const size_t bytes = RasterByteCount(w, h, kBytesPerPixel);
    if (bytes == 0) return 0;
    if (pixels && rowsAbove == 0 && reinterpret_cast<uint8_t*>(pixels) == data + kBlockHeader) {
        const size_t room = reinterpret_cast<const BlockHeader*>(data)->countedBytes - kBlockHeader;
        if (bytes <= room && room / 4 <= bytes) {
            width = w;
            height = h;
            size = bytes;
            count = static_cast<size_t>(w) * static_cast<size_t>(h);
            return 1;
        }
    }
    if (!Allocate(w, h, false)) return 0;
    // A block advised for huge pages is left to its writers, whose row
    // passes fault its few huge pages in side by side.
    const BlockHeader& header = *reinterpret_cast<const BlockHeader*>(data);
    if (header.mappedBytes == 0 || header.countedBytes > kAdviseHugeUpTo) PrefaultBytes(pixels, size);
    return 1;
}

template <typename T, int C>
int RasterBuffer<T, C>::CreateWithRowsAbove(int32_t w, int32_t h, int32_t above)
{
    // The same shape again (a text drawn anew): cleared in place.
    if (pixels && w == width && h == height && above == rowsAbove && above >= 0) {
        std::memset(Row(-above), 0, RasterByteCount(w, h + above, kBytesPerPixel));
        return 1;
    }
    Free();
    return above >= 0 ? Allocate(w, h, true, above) : 0;
}

template <typename T, int C>
int RasterBuffer<T, C>::Allocate(int32_t w, int32_t h, bool zeroed, int32_t above, bool* fresh)
{
    if (fresh) *fresh = false;
    if (pixels && w == width && h == height && above == 0) {
        size = RasterByteCount(w, h, kBytesPerPixel);
        count = static_cast<size_t>(w) * static_cast<size_t>(h);
        rowsAbove = 0;  // any kept rows above are left alone
        if (zeroed) std::memset(pixels, 0, size);
        return 1;
    }
    Free();
    const size_t bytes = RasterByteCount(w, h, kBytesPerPixel);
    if (bytes == 0) return 0;
    // The rows above take whole 64-byte steps, so the first pixel stays aligned.
    const size_t aboveBytes = above > 0 ? RasterByteCount(w, above, kBytesPerPixel) : 0;
    if (above > 0 && aboveBytes == 0) return 0;
    const size_t lead = (aboveBytes + 63) & ~size_t(63);
    if (lead > std::numeric_limits<size_t>::max() / 4 - bytes) return 0;
    uint8_t* aligned = nullptr;
    data = AllocateRasterBlock(lead + bytes, &aligned, zeroed, fresh);
    if (!data) return 0;
    pixels = reinterpret_cast<T*>(aligned + lead);
    width = w;
    height = h;
    size = bytes;
    count = static_cast<size_t>(w) * static_cast<size_t>(h);
    rowsAbove = above;
    return 1;
}

template <typename T, int C>
int RasterBuffer<T, C>::CopyFrom(const RasterBuffer* src)
{
    if (!src || !src->pixels) return 0;
    if (src == this) return 1;
    bool fresh = false;
    if (pixels && size == src->size) {
        width = src->width;
        height = src->height;
        count = src->count;
        rowsAbove = 0;  // a copy holds no rows above, whatever this block kept
    } else if (!Allocate(src->width, src->height, false, 0, &fresh)) {
        return 0;
    }
    // A block never written before has its pages touched in parts first:
    // a copy that meets each fresh page as it writes, or pages had from the
    // kernel in one call on one thread, came slower on a virtual machine.
    if (fresh) TouchBytesInParts(pixels, src->size);
    CopyBytesInParts(pixels, src->pixels, src->size);
    return 1;
}

template class RasterBuffer<uint8_t, 4>;
template class RasterBuffer<uint16_t, 4>;
template class RasterBuffer<uint16_t, 1>;
