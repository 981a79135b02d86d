/*
 * Checks the polygon fill by comparing single mask bytes with hand-worked coverage values. The
 * masks start out filled with 0xEE, so a byte the fill skipped cannot pass for a written one, and
 * a refused outline can be seen to leave the mask alone. Outlines must be closed by repeating
 * their first point.
 */
#include "algorithms/base/PolygonMask.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/pixels/MaskBuffer8.h"

namespace {

MaskBuffer8 Mask(int w, int h)
{
    MaskBuffer8 m;
    // EXPECT, since the ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(m.Create(w, h));
    std::memset(m.pixels, 0xEE, m.size);  // must be cleared by the fill
    return m;
}

int32_t Fill(const std::vector<PolygonPoint>& pts, MaskBuffer8& m)
{
    return FillPolygonMask(pts.data(), pts.size(), &m);
}

}  // namespace

TEST(PolygonMask, RectangleEdgeCoverage)
{
    MaskBuffer8 m = Mask(30, 30);
    ASSERT_EQ(Fill({{10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}}, m), 0);
    auto expected = [](int x, int y) -> int {
        if (x < 10 || x > 20 || y < 10 || y > 20) return 0;
        const int col = x == 10 ? 2 : (x == 20 ? 1 : 3);  // sub-columns inside
        const int row = y == 10 ? 2 : (y == 20 ? 1 : 3);  // sub-rows inside
        // Each of the 3 x 3 samples counts 28, plus 3 for a touched pixel: nine give 255, the 2 x
        // 2 of corner (10,10) give 115.
        return 28 * col * row + 3;
    };
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) ASSERT_EQ(m.Row(y)[x], expected(x, y)) << x << "," << y;
    EXPECT_EQ(m.Row(10)[10], 115);
    EXPECT_EQ(m.Row(10)[20], 59);
    EXPECT_EQ(m.Row(20)[10], 59);
    EXPECT_EQ(m.Row(20)[20], 31);
    EXPECT_EQ(m.Row(15)[10], 171);
    EXPECT_EQ(m.Row(15)[20], 87);
}

TEST(PolygonMask, TriangleValues)
{
    MaskBuffer8 m = Mask(16, 16);
    ASSERT_EQ(Fill({{2, 2}, {12, 2}, {2, 12}, {2, 2}}, m), 0);
    EXPECT_EQ(m.Row(2)[2], 115);
    EXPECT_EQ(m.Row(2)[12], 31);
    EXPECT_EQ(m.Row(12)[2], 31);
    EXPECT_EQ(m.Row(5)[2], 171);   // left edge
    EXPECT_EQ(m.Row(2)[6], 171);   // top edge
    // 9 + 5 = 14 lies on the slanted side: three samples, 28 * 3 + 3.
    EXPECT_EQ(m.Row(5)[9], 87);    // on the diagonal
    EXPECT_EQ(m.Row(4)[4], 255);   // inside
    EXPECT_EQ(m.Row(10)[10], 0);   // beyond the diagonal
    EXPECT_EQ(m.Row(1)[5], 0);
}

TEST(PolygonMask, EvenOddAndPointsOutsideTheMask)
{
    // Two overlapping squares in one outline: the overlap is outside.
    MaskBuffer8 m = Mask(30, 30);
    // The link between (2,2) and (10,10) is walked both ways and so cancels out: (5,5) on it stays
    // full.
    ASSERT_EQ(Fill({{2, 2}, {16, 2}, {16, 16}, {2, 16}, {2, 2}, {10, 10}, {24, 10}, {24, 24}, {10, 24}, {10, 10}, {2, 2}}, m), 0);
    EXPECT_EQ(m.Row(5)[5], 255);
    EXPECT_EQ(m.Row(13)[13], 0);
    EXPECT_EQ(m.Row(20)[20], 255);

    // A polygon reaching beyond every side fills the whole mask.
    MaskBuffer8 all = Mask(8, 6);
    ASSERT_EQ(Fill({{-5, -5}, {50, -5}, {50, 50}, {-5, 50}, {-5, -5}}, all), 0);
    for (size_t i = 0; i < all.size; ++i) ASSERT_EQ(all.pixels[i], 255) << i;
}

TEST(PolygonMask, RefusesOpenOrShortOutlines)
{
    MaskBuffer8 m = Mask(10, 10);
    EXPECT_EQ(Fill({{1, 1}, {5, 1}, {1, 1}}, m), kPolygonFillFailed);
    // Enough points, but the last does not repeat the first.
    EXPECT_EQ(Fill({{1, 1}, {5, 1}, {5, 5}, {1, 5}}, m), kPolygonFillFailed);
    EXPECT_EQ(m.pixels[0], 0xEE);  // nothing written
    MaskBuffer8 empty;
    // A valid outline, so only the mask without pixels can cause the refusal.
    const std::vector<PolygonPoint> sq = {{1, 1}, {5, 1}, {5, 5}, {1, 1}};
    EXPECT_EQ(FillPolygonMask(sq.data(), sq.size(), &empty), kPolygonFillFailed);
    EXPECT_EQ(FillPolygonMask(nullptr, 4, &m), kPolygonFillFailed);
}
