#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/pixels/RasterBlockCache.h"

namespace {

constexpr size_t kMiB = size_t(1) << 20;
constexpr size_t kHeader = 64;  // the block header before the first pixel

// Whether an address lies in one of the process's mappings.
bool IsMapped(const void* p)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t dash = line.find('-'), space = line.find(' ');
        if (dash == std::string::npos || space == std::string::npos) continue;
        const uintptr_t lo = std::stoull(line.substr(0, dash), nullptr, 16);
        const uintptr_t hi = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
        if (a >= lo && a < hi) return true;
    }
    return false;
}

// A block whose mapping is exactly `mib` MiB long.
uint8_t* Block(size_t mib)
{
    uint8_t* pixels = nullptr;
    return AllocateRasterBlock(mib * kMiB - kHeader, &pixels);
}

struct RasterBlockCacheTest : ::testing::Test {
    RasterBlockCache& cache = RasterBlockCache::Instance();
    size_t limit = 0;
    void SetUp() override
    {
        if (!RasterBlockCache::Enabled()) GTEST_SKIP() << "this build keeps no freed blocks";
        limit = cache.Limit();
        cache.Trim();
    }
    void TearDown() override
    {
        if (!RasterBlockCache::Enabled()) return;
        cache.SetLimit(limit);
        cache.Trim();
    }
};

}  // namespace

TEST_F(RasterBlockCacheTest, AFreedBlockServesTheNextAllocationOfItsSize)
{
    PixelBuffer8 a;
    ASSERT_EQ(a.Create(3000, 2000), 1);
    std::memset(a.pixels, 0x11, a.size);
    uint8_t* const block = a.data;
    a.Free();
    EXPECT_EQ(cache.CachedBlocks(), 1u);
    EXPECT_GE(cache.CachedBytes(), size_t(3000) * 2000 * 4);
    const uint64_t reuses = cache.Reuses();

    PixelBuffer8 b;  // the same size from a new record
    ASSERT_EQ(b.Create(3000, 2000), 1);
    EXPECT_EQ(b.data, block);
    EXPECT_EQ(cache.Reuses(), reuses + 1);
    EXPECT_EQ(cache.CachedBytes(), 0u);
    // A slightly smaller image of the same mapping length takes it too; one
    // of half the size does not take a block twice its need.
    b.Free();
    PixelBuffer8 c;
    ASSERT_EQ(c.Create(3000, 1999), 1);
    EXPECT_EQ(c.data, block);
    c.Free();
    PixelBuffer8 half;
    ASSERT_EQ(half.Create(3000, 1000), 1);
    EXPECT_NE(half.data, block);
    EXPECT_EQ(cache.CachedBlocks(), 1u);
}

TEST_F(RasterBlockCacheTest, SmallBlocksStayOnTheHeap)
{
    PixelBuffer8 small;
    ASSERT_EQ(small.Create(64, 64), 1);
    small.Free();
    EXPECT_EQ(cache.CachedBytes(), 0u);
}

TEST_F(RasterBlockCacheTest, TheLimitIsHonouredOldestFirst)
{
    cache.SetLimit(20 * kMiB);
    uint8_t* first = Block(8);
    uint8_t* second = Block(8);
    uint8_t* third = Block(8);
    FreeRasterBlock(first);
    FreeRasterBlock(second);
    EXPECT_EQ(cache.CachedBytes(), 16 * kMiB);
    FreeRasterBlock(third);  // 24 MiB would pass the limit: the oldest goes
    EXPECT_EQ(cache.CachedBytes(), 16 * kMiB);
    EXPECT_EQ(cache.CachedBlocks(), 2u);
    EXPECT_FALSE(IsMapped(first));

    // A block larger than the whole limit is not kept at all.
    FreeRasterBlock(Block(22));
    EXPECT_EQ(cache.CachedBytes(), 16 * kMiB);

    // Lowering the limit gives the oldest back at once.
    cache.SetLimit(10 * kMiB);
    EXPECT_EQ(cache.CachedBytes(), 8 * kMiB);
    EXPECT_FALSE(IsMapped(second));
    EXPECT_TRUE(IsMapped(third));
    uint8_t* again = Block(8);
    EXPECT_EQ(again, third);
    FreeRasterBlock(again);
}

TEST_F(RasterBlockCacheTest, ZeroedBlocksAreZeroEvenWhenReused)
{
    PixelBuffer16 a;
    ASSERT_EQ(a.Create(2000, 1000), 1);
    std::memset(a.pixels, 0xFF, a.size);
    uint8_t* const block = a.data;
    a.Free();

    PixelBuffer16 b;
    ASSERT_EQ(b.CreateZeroed(2000, 1000), 1);
    EXPECT_EQ(b.data, block);
    EXPECT_TRUE(std::all_of(b.Bytes(), b.Bytes() + b.size, [](uint8_t v) { return v == 0; }));
    // The same shape again keeps the block and clears it as well.
    std::memset(b.pixels, 0xFF, b.size);
    ASSERT_EQ(b.CreateZeroed(2000, 1000), 1);
    EXPECT_EQ(b.data, block);
    EXPECT_TRUE(std::all_of(b.Bytes(), b.Bytes() + b.size, [](uint8_t v) { return v == 0; }));
    b.Free();

    // Masks (one byte a pixel) the same way, and small heap blocks too.
    MaskBuffer8 m;
    ASSERT_EQ(m.CreateZeroed(4000, 4000), 1);
    EXPECT_EQ(m.data, block);
    EXPECT_TRUE(std::all_of(m.pixels, m.pixels + m.size, [](uint8_t v) { return v == 0; }));
    PixelBuffer8 small;
    ASSERT_EQ(small.Create(13, 7), 1);
    std::memset(small.pixels, 0xEE, small.size);
    small.Free();
    ASSERT_EQ(small.CreateZeroed(13, 7), 1);
    EXPECT_TRUE(std::all_of(small.Bytes(), small.Bytes() + small.size, [](uint8_t v) { return v == 0; }));
}

TEST_F(RasterBlockCacheTest, ZeroedBlocksFromHalfAMebibyteAreMappingsNotClearedHeapBlocks)
{
    // A window-sized back buffer (1280 x 800, just under 4 MiB) asked zeroed
    // is a mapping of its own, 2 MiB aligned: zero without being cleared, and
    // kept when freed.  Asked plainly, the same size stays a heap block.
    PixelBuffer8 plain;
    ASSERT_EQ(plain.Create(1280, 800), 1);
    plain.Free();
    EXPECT_EQ(cache.CachedBlocks(), 0u) << "a heap block is never kept";

    for (const auto& [w, h] : {std::pair{1280, 800}, std::pair{400, 330}}) {
        PixelBuffer8 a;
        ASSERT_EQ(a.CreateZeroed(w, h), 1);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data) % (2 * kMiB), 0u) << w << " x " << h;
        EXPECT_TRUE(std::all_of(a.Bytes(), a.Bytes() + a.size, [](uint8_t v) { return v == 0; }));
        std::memset(a.pixels, 0xFF, a.size);
        uint8_t* const block = a.data;
        a.Free();
        EXPECT_EQ(cache.CachedBlocks(), 1u);
        // Taken again from the cache, it is cleared.
        PixelBuffer8 b;
        ASSERT_EQ(b.CreateZeroed(w, h), 1);
        EXPECT_EQ(b.data, block);
        EXPECT_TRUE(std::all_of(b.Bytes(), b.Bytes() + b.size, [](uint8_t v) { return v == 0; }));
        b.Free();
        cache.Trim();
    }
    // Below half a mebibyte, a heap block.
    PixelBuffer8 small;
    ASSERT_EQ(small.CreateZeroed(300, 300), 1);
    EXPECT_TRUE(std::all_of(small.Bytes(), small.Bytes() + small.size, [](uint8_t v) { return v == 0; }));
    small.Free();
    EXPECT_EQ(cache.CachedBlocks(), 0u);
}

TEST_F(RasterBlockCacheTest, TrimReturnsEveryKeptBlock)
{
    std::vector<uint8_t*> blocks = {Block(6), Block(8), Block(12)};
    for (uint8_t* b : blocks) FreeRasterBlock(b);
    EXPECT_EQ(cache.CachedBytes(), 26 * kMiB);
    // None is old enough yet to go by age alone.
    EXPECT_EQ(cache.TrimUnusedFor(3600 * 1000), 0u);
    EXPECT_EQ(cache.Trim(), 26 * kMiB);
    EXPECT_EQ(cache.CachedBytes(), 0u);
    EXPECT_EQ(cache.CachedBlocks(), 0u);
    for (uint8_t* b : blocks) EXPECT_FALSE(IsMapped(b));

    FreeRasterBlock(Block(6));
    EXPECT_EQ(cache.TrimUnusedFor(0), 6 * kMiB);
    EXPECT_EQ(cache.CachedBytes(), 0u);
}

TEST_F(RasterBlockCacheTest, TheNotifierHearsOfABlockKeptIntoAnEmptyCacheOnly)
{
    // The program returns unused blocks on a timer that runs only while
    // blocks are kept: the first block kept into an empty cache must arm it,
    // the ones kept beside it need not, and after a trim the next one again.
    std::atomic<int> calls{0};
    cache.SetKeptNotifier([&] { ++calls; });
    FreeRasterBlock(Block(6));
    EXPECT_EQ(calls.load(), 1);
    FreeRasterBlock(Block(8));
    EXPECT_EQ(calls.load(), 1) << "the cache held a block already";
    uint8_t* pixels = nullptr;
    uint8_t* reused = AllocateRasterBlock(8 * kMiB - kHeader, &pixels);
    uint8_t* other = AllocateRasterBlock(6 * kMiB - kHeader, &pixels);
    EXPECT_EQ(cache.CachedBlocks(), 0u);
    FreeRasterBlock(reused);
    EXPECT_EQ(calls.load(), 2) << "kept into a cache emptied by reuse";
    cache.Trim();
    cache.SetKeptNotifier(nullptr);
    FreeRasterBlock(other);
    EXPECT_EQ(calls.load(), 2) << "no call once the notifier is taken away";
}

TEST_F(RasterBlockCacheTest, ThreadsAllocateAndFreeAtOnce)
{
    // Four threads allocate, write and free blocks of a few sizes, and pass
    // blocks to each other to free; every block handed out is whole and
    // owned by one thread at a time, and the account balances at the end.
    cache.SetLimit(64 * kMiB);
    constexpr int kThreads = 4, kRounds = 40;
    std::vector<std::atomic<uint8_t*>> passed(kThreads);
    for (auto& p : passed) p = nullptr;
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                const size_t mib = 4 + size_t((t + r) % 3) * 2;
                uint8_t* pixels = nullptr;
                uint8_t* block = AllocateRasterBlock(mib * kMiB - kHeader, &pixels, r % 2 == 0);
                if (!block) {
                    ++bad;
                    continue;
                }
                if (r % 2 == 0 && (pixels[0] != 0 || pixels[mib * kMiB - kHeader - 1] != 0)) ++bad;
                const uint8_t mark = static_cast<uint8_t>(t * 50 + r);
                std::memset(pixels, mark, mib * kMiB - kHeader);
                if (pixels[mib * kMiB / 2] != mark) ++bad;
                // Free the block another thread passed on, pass this one on.
                if (uint8_t* other = passed[(t + 1) % kThreads].exchange(nullptr)) FreeRasterBlock(other);
                if (uint8_t* left = passed[t].exchange(block)) FreeRasterBlock(left);
            }
        });
    }
    for (auto& th : threads) th.join();
    for (auto& p : passed)
        if (uint8_t* left = p.exchange(nullptr)) FreeRasterBlock(left);
    EXPECT_EQ(bad.load(), 0);
    EXPECT_LE(cache.CachedBytes(), 64 * kMiB);
    EXPECT_GT(cache.Reuses(), 0u);
    EXPECT_EQ(cache.Trim() > 0, true);
    EXPECT_EQ(cache.CachedBytes(), 0u);
}
