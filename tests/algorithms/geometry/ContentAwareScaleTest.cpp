// Content-aware scale: seam orders and builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "../TestImages.h"
#include "algorithms/geometry/CContentAwareScale.h"
#include "core/pixels/MaskBuffer8.h"

namespace {

int Scale(CContentAwareScale& c, PixelBuffer16& src, PixelBuffer16& dst, int32_t w, int32_t h, int32_t analyseOnly = 0)
{
    c.params.width = w;
    c.params.height = h;
    c.params.analyseOnly = analyseOnly;
    c.SetImages(&src, &dst, nullptr);
    return c.Run();
}

// Busy everywhere (no flat area): a fine random grey texture.
void Busy(PixelBuffer16& img, int w, int h, uint32_t seed)
{
    ASSERT_TRUE(img.Create(w, h));
    std::mt19937 rng(seed);
    for (size_t i = 0; i < img.count; ++i) {
        uint16_t* p = img.pixels + i * 4;
        p[0] = p[1] = p[2] = static_cast<uint16_t>(rng() % 60000 + 2000);
        p[3] = 65535;
    }
}

int RemovedCount(const std::vector<uint16_t>& orders, size_t from, size_t count, size_t step, int e)
{
    int n = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint16_t o = orders[from + i * step];
        n += o >= 1 && o < e;
    }
    return n;
}

}  // namespace

TEST(ContentAwareScale, TheBorderGoesFirstInAnImageWithoutFlatAreas)
{
    PixelBuffer16 src, dst;
    Busy(src, 64, 48, 1);
    CContentAwareScale c;
    ASSERT_EQ(Scale(c, src, dst, 0, 0, 1), 1);
    ASSERT_TRUE(c.Analysed());
    const auto& orders = c.ColumnOrders();
    ASSERT_EQ(orders.size(), 32u * 24u);
    // The grid's first and last lines are border too, so at their ends a
    // seam may cut the corner (the leftmost of equal sums).
    for (int y = 0; y < 24; ++y) {
        if (y > 0 && y < 23) {
            EXPECT_EQ(orders[static_cast<size_t>(y) * 32], 1) << y;
            EXPECT_EQ(orders[static_cast<size_t>(y) * 32 + 31], 2) << y;
        }
        // A complete analysis numbers every half-column once per row.
        std::vector<uint16_t> row(orders.begin() + y * 32, orders.begin() + (y + 1) * 32);
        std::sort(row.begin(), row.end());
        for (int i = 0; i < 32; ++i) ASSERT_EQ(row[static_cast<size_t>(i)], i + 1);
    }
    const auto& rowOrders = c.RowOrders();
    for (int x = 1; x < 31; ++x) {
        EXPECT_EQ(rowOrders[static_cast<size_t>(x)], 1) << x;
        EXPECT_EQ(rowOrders[23u * 32u + static_cast<size_t>(x)], 2) << x;
    }
}

TEST(ContentAwareScale, SeamsAvoidAProtectedArea)
{
    // A flat image with a protected band down the middle: with flat
    // energy everywhere else, the first seams keep out of the band.
    PixelBuffer16 src, dst;
    ASSERT_TRUE(src.Create(80, 40));
    for (size_t i = 0; i < src.count * 4; ++i) src.pixels[i] = 30000;
    MaskBuffer8 mask;
    ASSERT_TRUE(mask.Create(80, 40));
    std::memset(mask.pixels, 0, mask.size);
    for (int y = 0; y < 40; ++y)
        for (int x = 30; x < 50; ++x) mask.Row(y)[x] = 255;
    CContentAwareScale c;
    c.SetProtectMask(&mask);
    ASSERT_EQ(Scale(c, src, dst, 0, 0, 1), 1);
    EXPECT_EQ(c.Energy()[10 * 40 + 20], 255);
    EXPECT_EQ(c.Energy()[10 * 40 + 5], 0);
    const auto& orders = c.ColumnOrders();
    // 40 half-columns, 10 protected: the first 30 seams go elsewhere.
    for (int y = 0; y < 20; ++y)
        for (int x = 15; x < 25; ++x) ASSERT_GT(orders[static_cast<size_t>(y) * 40 + static_cast<size_t>(x)], 30) << x << "," << y;

    // A mask of another size is refused.
    MaskBuffer8 small;
    ASSERT_TRUE(small.Create(10, 10));
    CContentAwareScale d;
    d.SetProtectMask(&small);
    EXPECT_EQ(Scale(d, src, dst, 60, 40), 0);
}

TEST(ContentAwareScale, TheSourceSizeCopiesWithoutAnalysis)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 37, 29, 2);
    CContentAwareScale c;
    ASSERT_EQ(Scale(c, src, dst, 37, 29), 1);
    EXPECT_TRUE(Same(src, dst));
    EXPECT_FALSE(c.Analysed());
}

TEST(ContentAwareScale, ASmallerWidthWithAnotherHeightChangesOnlyTheWidth)
{
    PixelBuffer16 src, dst;
    Busy(src, 60, 40, 3);
    CContentAwareScale c;
    ASSERT_EQ(Scale(c, src, dst, 45, 20), 1);
    EXPECT_EQ(dst.width, 45);
    EXPECT_EQ(dst.height, 40);

    // A lower height on the same tables: rows.
    PixelBuffer16 flat;
    CContentAwareScale r;
    ASSERT_EQ(Scale(r, src, flat, 0, 0, 1), 1);
    ASSERT_EQ(Scale(r, src, flat, 60, 31), 1);
    EXPECT_EQ(flat.width, 60);
    EXPECT_EQ(flat.height, 31);
}

TEST(ContentAwareScale, EachFurtherSizeRemovesOneMoreHalfColumn)
{
    PixelBuffer16 src, a, b;
    Busy(src, 50, 30, 4);
    CContentAwareScale c;
    ASSERT_EQ(Scale(c, src, a, 0, 0, 1), 1);
    const auto& orders = c.ColumnOrders();
    for (int W : {40, 31, 12}) {
        SCOPED_TRACE(W);
        ASSERT_EQ(Scale(c, src, a, W, 30), 1);
        ASSERT_EQ(Scale(c, src, b, W - 2, 30), 1);
        EXPECT_EQ(a.width, W);
        EXPECT_EQ(b.width, W - 2);
        const int eA = 25 - W / 2, eB = 25 - (W - 2) / 2;
        for (int y = 0; y < 15; ++y)
            EXPECT_EQ(RemovedCount(orders, static_cast<size_t>(y) * 25, 25, 1, eB),
                      RemovedCount(orders, static_cast<size_t>(y) * 25, 25, 1, eA) + 1);
    }
    // A build keeps the pixels' mixes: a flat image stays flat.
    PixelBuffer16 flat, out;
    ASSERT_TRUE(flat.Create(50, 30));
    for (size_t i = 0; i < flat.count * 4; ++i) flat.pixels[i] = static_cast<uint16_t>(1000 + i % 4);
    CContentAwareScale f;
    ASSERT_EQ(Scale(f, flat, out, 33, 30), 1);
    for (size_t i = 0; i < out.count * 4; ++i) ASSERT_EQ(out.pixels[i], 1000 + i % 4);
}

TEST(ContentAwareScale, RefusedTargetsLeaveTheDestination)
{
    PixelBuffer16 src, dst;
    Busy(src, 40, 31, 5);
    struct Target {
        int32_t w, h;
    };
    // A larger height, an unchanged odd height, sizes of 0 or less.
    for (Target t : {Target{40, 35}, Target{44, 31}, Target{0, 31}, Target{20, 0}, Target{-5, -5}}) {
        SCOPED_TRACE(t.w * 1000 + t.h);
        ASSERT_TRUE(dst.Create(3, 2));
        for (size_t i = 0; i < dst.count * 4; ++i) dst.pixels[i] = 0xBEEF;
        CContentAwareScale c;
        EXPECT_EQ(Scale(c, src, dst, t.w, t.h), 0);
        ASSERT_EQ(dst.width, 3);
        for (size_t i = 0; i < dst.count * 4; ++i) ASSERT_EQ(dst.pixels[i], 0xBEEF);
    }
    // After FreeSeamTables the next run analyses again.
    CContentAwareScale c;
    ASSERT_EQ(Scale(c, src, dst, 30, 31), 1);
    EXPECT_TRUE(c.Analysed());
    c.FreeSeamTables();
    EXPECT_FALSE(c.Analysed());
}
