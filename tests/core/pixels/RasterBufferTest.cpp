#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/pixels/PlaneBuffer16.h"
#include "core/pixels/RasterBlockCache.h"

TEST(RasterBuffer, AlignedStorageAndFields)
{
    PixelBuffer16 b;
    ASSERT_EQ(b.Create(3, 2), 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.pixels) % 64, 0u);
    EXPECT_EQ(b.size, 3u * 2u * 8u);
    EXPECT_EQ(b.count, 6u);
    b.Free();
    EXPECT_EQ(b.pixels, nullptr);
    EXPECT_EQ(b.width, 0);
}

TEST(RasterBuffer, CreateSameShapeKeepsContents)
{
    PixelBuffer8 b;
    ASSERT_EQ(b.Create(4, 4), 1);
    std::memset(b.pixels, 0x5A, b.size);
    ASSERT_EQ(b.Create(4, 4), 1);
    EXPECT_EQ(b.pixels[0], 0x5A);
}

TEST(RasterBuffer, WorkingStorageKeepsItsBlockForShapesItHolds)
{
    // Heap-sized (256 KiB) and mapped (8 MiB) blocks alike.
    for (const int32_t width : {256, 2048}) {
        SCOPED_TRACE(width);
        PlaneBuffer16 b;
        ASSERT_EQ(b.CreateWorking(width, 512), 1);
        std::memset(b.pixels, 0x5A, b.size);
        uint16_t* const first = b.pixels;
        // Shorter, down to a quarter of the block: the same block, the fields of the new shape.
        struct Shape {
            int32_t w, h;
        };
        for (const Shape s : {Shape{width, 300}, Shape{width / 2, 256}, Shape{width, 128}, Shape{width, 512}}) {
            ASSERT_EQ(b.CreateWorking(s.w, s.h), 1);
            EXPECT_EQ(b.pixels, first) << s.w << " x " << s.h;
            EXPECT_EQ(b.width, s.w);
            EXPECT_EQ(b.height, s.h);
            EXPECT_EQ(b.count, size_t(s.w) * size_t(s.h));
            EXPECT_EQ(b.size, b.count * 2);
            EXPECT_EQ(b.pixels[b.count - 1], 0x5A5A);
        }
        // Below a quarter, or larger than the block: a block of its own, whole and writable.
        for (const Shape s : {Shape{width, 100}, Shape{width, 600}}) {
            ASSERT_EQ(b.CreateWorking(s.w, s.h), 1);
            EXPECT_EQ(b.size, size_t(s.w) * size_t(s.h) * 2);
            std::memset(b.pixels, 0x11, b.size);
        }
        EXPECT_EQ(b.CreateWorking(0, 4), 0);
    }
}

TEST(RasterBuffer, RowsAboveAreZeroedWritableAndDroppedByReshaping)
{
    // 5 pixels a row: the rows above are 60 bytes, yet the first pixel stays aligned.
    PixelBuffer8 b;
    ASSERT_EQ(b.CreateWithRowsAbove(5, 3, 3), 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.pixels) % 64, 0u);
    EXPECT_EQ(b.height, 3);
    EXPECT_EQ(b.size, 5u * 3u * 4u);
    EXPECT_EQ(b.rowsAbove, 3);
    for (int y = -3; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(b.At(x, y)[1], 0) << x << "," << y;
    std::memset(b.Row(-3), 0x77, 5u * 6u * 4u);
    // Drawn again at the same shape: cleared in place, rows above too.
    uint8_t* const first = b.Bytes();
    ASSERT_EQ(b.CreateWithRowsAbove(5, 3, 3), 1);
    EXPECT_EQ(b.Bytes(), first);
    EXPECT_EQ(b.At(4, -3)[0], 0);
    EXPECT_EQ(b.At(4, 2)[3], 0);
    // A move keeps them; a copy and a plain Create do not.
    PixelBuffer8 moved(std::move(b));
    EXPECT_EQ(moved.rowsAbove, 3);
    EXPECT_EQ(b.rowsAbove, 0);
    PixelBuffer8 copy;
    ASSERT_EQ(copy.CopyFrom(moved), 1);
    EXPECT_EQ(copy.rowsAbove, 0);
    PixelBuffer8 reused;  // a block with rows above taking a copy of its size
    ASSERT_EQ(reused.CreateWithRowsAbove(5, 3, 2), 1);
    ASSERT_EQ(reused.CopyFrom(moved), 1);
    EXPECT_EQ(reused.rowsAbove, 0);
    ASSERT_EQ(moved.Create(5, 3), 1);
    EXPECT_EQ(moved.rowsAbove, 0);
    moved.Free();
    EXPECT_EQ(moved.rowsAbove, 0);
    EXPECT_EQ(moved.CreateWithRowsAbove(5, 3, -1), 0);
}

TEST(RasterBuffer, RefusesBadOrOverflowingSizes)
{
    PixelBuffer16 b;
    EXPECT_EQ(b.Create(-5, 10), 0);
    EXPECT_EQ(b.Create(0, 10), 0);
    EXPECT_EQ(b.pixels, nullptr);
    EXPECT_EQ(RasterByteCount(20000, 20000, 8), size_t(3200000000));  // past i32, fine in size_t
    EXPECT_EQ(RasterByteCount(INT32_MAX, INT32_MAX, 8), 0u);
}

TEST(RasterBuffer, CopyFromReusesStorageOfSameByteSize)
{
    PixelBuffer8 src, dst;
    ASSERT_EQ(src.Create(100, 50), 1);
    ASSERT_EQ(dst.Create(50, 100), 1);
    for (size_t i = 0; i < src.size; ++i) src.pixels[i] = static_cast<uint8_t>(i);
    uint8_t* before = dst.pixels;
    ASSERT_EQ(dst.CopyFrom(src), 1);
    EXPECT_EQ(dst.pixels, before);
    EXPECT_EQ(dst.width, 100);
    EXPECT_EQ(dst.height, 50);
    EXPECT_EQ(std::memcmp(dst.pixels, src.pixels, src.size), 0);
    PixelBuffer8 empty;
    EXPECT_EQ(dst.CopyFrom(empty), 0);
}

// A copy large enough to run in parts (an odd size, so the last part is
// short) is the source byte for byte, into fresh storage and into reused.
TEST(RasterBuffer, LargeCopyInPartsIsByteForByteTheSource)
{
    PixelBuffer16 src, fresh, reused;
    ASSERT_TRUE(src.Create(6007, 1001));
    for (size_t i = 0; i < src.count * 4; ++i) src.pixels[i] = static_cast<uint16_t>((i * 2654435761u) >> 13);
    ASSERT_TRUE(fresh.CopyFrom(src));
    ASSERT_EQ(fresh.size, src.size);
    EXPECT_EQ(std::memcmp(fresh.pixels, src.pixels, src.size), 0);
    ASSERT_TRUE(reused.Create(1001, 6007));
    std::memset(reused.pixels, 0xee, reused.size);
    ASSERT_TRUE(reused.CopyFrom(src));
    EXPECT_EQ(std::memcmp(reused.pixels, src.pixels, src.size), 0);
}

TEST(PixelBuffer8, RotateClockwise)
{
    PixelBuffer8 src, dst;
    ASSERT_EQ(src.Create(3, 2), 1);
    for (size_t i = 0; i < src.count; ++i) std::memset(src.pixels + 4 * i, static_cast<int>(i + 1), 4);
    ASSERT_EQ(dst.RotateClockwiseFrom(src), 1);
    EXPECT_EQ(dst.width, 2);
    EXPECT_EQ(dst.height, 3);
    EXPECT_EQ(dst.At(1, 0)[0], src.At(0, 0)[0]);  // top-right takes top-left
    EXPECT_EQ(dst.At(0, 0)[0], src.At(0, 1)[0]);
}

TEST(PixelBuffer8, AlphaFromLuminance)
{
    PixelBuffer8 b;
    ASSERT_EQ(b.Create(1, 1), 1);
    b.pixels[0] = 10;   // B
    b.pixels[1] = 200;  // G
    b.pixels[2] = 100;  // R
    b.SetAlphaFromLuminance();
    EXPECT_EQ(b.pixels[3], (6 * 200 + 3 * 100 + 10) / 10);
}

TEST(MaskBuffer8, FreeKeepsDimensionsAndCreateAllocatesAfresh)
{
    MaskBuffer8 m;
    ASSERT_EQ(m.Create(5, 7), 1);
    m.Free();
    EXPECT_EQ(m.pixels, nullptr);
    EXPECT_EQ(m.width, 5);
    EXPECT_EQ(m.height, 7);
    ASSERT_EQ(m.Create(5, 7), 1);
    EXPECT_NE(m.pixels, nullptr);
}

static MaskBuffer8 Filled(int w, int h, uint8_t v)
{
    MaskBuffer8 m;
    m.Create(w, h);
    std::memset(m.pixels, v, m.size);
    return m;
}

TEST(MaskBuffer8, AddAndSubtract)
{
    struct Case { uint8_t m, o, add, sub; };
    const Case cases[] = {{100, 0, 100, 100}, {100, 255, 255, 0}, {0, 128, 128, 0}, {200, 100, 221, 122}};
    for (const auto& c : cases) {
        MaskBuffer8 a = Filled(3, 3, c.m), s = Filled(3, 3, c.m), o = Filled(3, 3, c.o);
        a.AddMask(o);
        s.SubtractMask(o);
        EXPECT_EQ(a.pixels[4], c.add) << int(c.m) << "+" << int(c.o);
        EXPECT_EQ(s.pixels[4], c.sub) << int(c.m) << "-" << int(c.o);
    }
}

TEST(MaskBuffer8, AddOfOtherSizeCopiesButSubtractFromNothingSelectsNothing)
{
    MaskBuffer8 a = Filled(2, 2, 10), o = Filled(4, 4, 200);
    a.AddMask(o);
    EXPECT_EQ(a.width, 4);
    EXPECT_EQ(a.pixels[15], 200);

    MaskBuffer8 none;
    none.SubtractMask(o);
    EXPECT_FALSE(none.HasPixels());
}

TEST(PlaneBuffer16, FromChannel)
{
    PixelBuffer16 img;
    ASSERT_EQ(img.Create(2, 1), 1);
    for (int i = 0; i < 8; ++i) img.pixels[i] = static_cast<uint16_t>(i * 1000);
    PlaneBuffer16 p;
    ASSERT_EQ(p.FromChannel(img, 2), 1);
    EXPECT_EQ(p.pixels[0], 2000);
    EXPECT_EQ(p.pixels[1], 6000);
}

namespace {

// The VmFlags line of the mapping holding `address`, from /proc/self/smaps.
std::string MappingFlags(const void* address)
{
    std::ifstream smaps("/proc/self/smaps");
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        uintptr_t lo = 0, hi = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> lo >> dash >> hi && dash == '-') inside = a >= lo && a < hi;
        else if (inside && line.rfind("VmFlags:", 0) == 0) return line;
    }
    return {};
}

}  // namespace

TEST(RasterBuffer, LargeBlocksAreAlignedMappingsWithoutHugePageAdviceAndSmallOnesOnTheHeap)
{
    // A 24-megapixel working image: its block starts on a 2 MiB boundary and
    // is not advised for huge pages (no "hg": that advice made the first
    // touch stall); its rows are usable end to end.
    PixelBuffer16 big;
    ASSERT_EQ(big.Create(6000, 4000), 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(big.data) % (2u << 20), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(big.pixels) % 64, 0u);
    EXPECT_EQ(MappingFlags(big.pixels).find(" hg"), std::string::npos) << MappingFlags(big.pixels);
    std::memset(big.pixels, 0xA5, big.size);
    EXPECT_EQ(big.Row(3999)[4 * 5999 + 3], 0xA5A5);
    // Storage is kept for the same shape and given back on Free.
    uint16_t* const before = big.pixels;
    ASSERT_EQ(big.Create(6000, 4000), 1);
    EXPECT_EQ(big.pixels, before);
    big.Free();
    EXPECT_EQ(big.pixels, nullptr);

    PixelBuffer8 small;
    ASSERT_EQ(small.Create(7, 3), 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(small.pixels) % 64, 0u);
    EXPECT_EQ(MappingFlags(small.pixels).find(" hg"), std::string::npos);

    MaskBuffer8 mask;
    ASSERT_EQ(mask.Create(4096, 2048), 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mask.pixels) % 64, 0u);
    std::memset(mask.pixels, 1, size_t(4096) * 2048);
}

TEST(RasterBuffer, ALargeCopyIntoAFreshBlockHasItsPagesAsHugePagesAndIsTheSource)
{
    // A copy of a 24-megapixel layer into a new mapping touches its pages
    // first, advised for huge pages (a tool's backup of the layer or the
    // clipboard's copy would otherwise meet 48,000 fresh 4 KiB pages one at
    // a time); a block of the cache is copied into as it is.
    PixelBuffer16 src;
    ASSERT_EQ(src.Create(6000, 4000), 1);
    for (size_t i = 0; i < src.count * 4; i += 997) src.pixels[i] = static_cast<uint16_t>(i >> 3);
    RasterBlockCache::Instance().Trim();
    PixelBuffer16 fresh;
    ASSERT_EQ(fresh.CopyFrom(src), 1);
    // The whole 2 MiB spans are advised: the block's first span, which holds
    // its header, is not whole.
    const uint8_t* inside = fresh.Bytes() + (size_t(4) << 20);
    EXPECT_NE(MappingFlags(inside).find(" hg"), std::string::npos) << MappingFlags(inside);
    EXPECT_EQ(std::memcmp(fresh.pixels, src.pixels, src.size), 0);
    // A plain Create of the same size keeps 4 KiB pages.
    PixelBuffer16 plain;
    ASSERT_EQ(plain.Create(4000, 6000), 1);
    EXPECT_EQ(MappingFlags(plain.Bytes() + (size_t(4) << 20)).find(" hg"), std::string::npos);
}

TEST(RasterBuffer, WindowSizedBlocksAreAdvisedForHugePagesSmallZeroedOnesAreNot)
{
    // A 1280 x 800 back buffer (4 MB) is advised for huge pages from its
    // first byte: its first frame then faults in two pages, not a thousand.
    struct Case { int w, h; bool zeroed, advised; };
    const Case cases[] = {
        {1280, 800, true, true},    // fills its second 2 MiB span to 96 %
        {1280, 800, false, false},  // not zeroed and under 4 MiB: a heap block
        {2560, 1440, true, true},   // 14.7 MB, the largest such window
        {420, 420, true, false},    // a zeroed 0.7 MB block: a mapping, 4 KiB pages
        {1920, 3000, false, false}, // 23 MB: a photo's size, 4 KiB pages
    };
    for (const Case& c : cases) {
        PixelBuffer8 b;
        ASSERT_EQ(c.zeroed ? b.CreateZeroed(c.w, c.h) : b.Create(c.w, c.h), 1);
        const std::string flags = MappingFlags(b.pixels);
        EXPECT_EQ(flags.find(" hg") != std::string::npos, c.advised) << c.w << "x" << c.h << ": " << flags;
        std::memset(b.pixels, 0x5A, b.size);
        EXPECT_EQ(b.pixels[b.size - 1], 0x5A);
    }
}
