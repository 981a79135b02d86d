/*
 * Runs growing, shrinking, edge bands, feathering and bounds on small hand-drawn masks whose
 * results can be worked out on paper. A test draws into a zeroed mask, passes it with a separate
 * output buffer to one operation, then checks the return code (1 for done, 0 for a source without
 * pixels) before looking at pixels, counts or bounds. Outputs start without pixels or with another
 * size, so the operations must size them themselves.
 */
#include "algorithms/base/MaskOperations.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/pixels/MaskBuffer8.h"

namespace {

MaskBuffer8 Blank(int w, int h)
{
    MaskBuffer8 m;
    EXPECT_TRUE(m.Create(w, h));
    std::memset(m.pixels, 0, m.size);
    return m;
}

// Right and bottom are exclusive, as in Rect, so 10, 10, 20, 20 fills 100 pixels. Nothing is
// clipped: the caller keeps the rectangle inside the mask.
void FillRect(MaskBuffer8& m, int l, int t, int r, int b, uint8_t v)
{
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) m.Row(y)[x] = v;
}

// The optional result holds the last nonzero value met, so it speaks for the whole mask only when
// the set pixels share one value. It is left alone when there are none.
int CountNonZero(const MaskBuffer8& m, uint8_t* only = nullptr)
{
    int n = 0;
    for (size_t i = 0; i < m.size; ++i)
        if (m.pixels[i]) {
            ++n;
            if (only) *only = m.pixels[i];
        }
    return n;
}

Rect Bounds(const MaskBuffer8& m)
{
    Rect r;
    GetMaskBounds(&r, m);
    return r;
}

}  // namespace

TEST(MaskOperations, Bounds)
{
    MaskBuffer8 m = Blank(20, 15);
    // An empty mask gives inverted bounds: left and top at the mask size, right and bottom at 0.
    EXPECT_EQ(Bounds(m), Rect(20, 15, 0, 0));
    m.Row(7)[5] = 1;
    EXPECT_EQ(Bounds(m), Rect(5, 7, 6, 8));
    m.Row(14)[19] = 200;
    m.Row(0)[9] = 3;
    EXPECT_EQ(Bounds(m), Rect(5, 0, 20, 15));
}

TEST(MaskOperations, GrowASinglePixelByADisc)
{
    struct Case {
        int radius;
        int pixels;
    };
    // The counts are the grid points with x*x + y*y <= r*r; for radius 2 that is rows of 1, 3, 5,
    // 3 and 1, or 13.
    for (const Case c : {Case{0, 1}, Case{1, 5}, Case{2, 13}, Case{3, 29}}) {
        MaskBuffer8 m = Blank(15, 15), out;
        m.Row(7)[7] = 255;
        ASSERT_EQ(ExpandMask(&m, &out, c.radius), 1);
        uint8_t v = 0;
        EXPECT_EQ(CountNonZero(out, &v), c.pixels) << "radius " << c.radius;
        EXPECT_EQ(v, 255);
    }
    // Radius 1 is a plus sign.
    MaskBuffer8 m = Blank(5, 5), out;
    m.Row(2)[2] = 255;
    ASSERT_EQ(ExpandMask(&m, &out, 1), 1);
    EXPECT_EQ(out.Row(1)[2], 255);
    EXPECT_EQ(out.Row(2)[1], 255);
    EXPECT_EQ(out.Row(1)[1], 0);
}

TEST(MaskOperations, GrowTakesTheLargestNeighbourAndKeepsFullPixels)
{
    MaskBuffer8 m = Blank(6, 3), out;
    m.Row(1)[1] = 100;
    m.Row(1)[2] = 200;
    m.Row(1)[4] = 255;
    ASSERT_EQ(ExpandMask(&m, &out, 1), 1);
    EXPECT_EQ(out.Row(1)[1], 200);
    EXPECT_EQ(out.Row(1)[2], 200);
    EXPECT_EQ(out.Row(1)[3], 255);
    EXPECT_EQ(out.Row(1)[4], 255);
    // Column 0 was zero and takes the 100 beside it; the 200 two columns away is out of reach.
    EXPECT_EQ(out.Row(1)[0], 100);
    // A huge radius covers the mask without running for ever.
    ASSERT_EQ(ExpandMask(&m, &out, 2000000000), 1);
    EXPECT_EQ(CountNonZero(out), 18);
}

TEST(MaskOperations, ShrinkASquare)
{
    struct Case {
        int radius;
        bool freeWhenEmpty;
        int survivors;  // -1: no pixels left
    };
    // The square is 10 wide, so radius 4 leaves 10 - 8 = 2 per side, or 4 pixels, and radius 5
    // leaves none. Only radius 5 frees the output; at radius 6 the buffer stays, all zero, even
    // with the flag set.
    const Case cases[] = {{4, false, 4}, {4, true, 4}, {5, false, 0}, {5, true, -1}, {6, false, 0}, {6, true, 0}, {0, true, 100}};
    for (const Case& c : cases) {
        MaskBuffer8 m = Blank(30, 30), out;
        FillRect(m, 10, 10, 20, 20, 255);
        ASSERT_EQ(ShrinkMask(&m, &out, c.radius, c.freeWhenEmpty), 1);
        if (c.survivors < 0) {
            EXPECT_FALSE(out.HasPixels()) << c.radius;
            continue;
        }
        ASSERT_TRUE(out.HasPixels()) << c.radius;
        EXPECT_EQ(CountNonZero(out), c.survivors) << c.radius;
        if (c.radius == 4) {
            EXPECT_EQ(Bounds(out), Rect(14, 14, 16, 16));
        }
    }
}

TEST(MaskOperations, ShrinkDoesNotErodeFromTheMaskEdge)
{
    MaskBuffer8 m = Blank(20, 20), out;
    FillRect(m, 0, 5, 10, 15, 255);
    ASSERT_EQ(ShrinkMask(&m, &out, 2, false), 1);
    // The left side lies on the mask border and stays at 0, while the three free sides each move
    // in by 2.
    EXPECT_EQ(Bounds(out), Rect(0, 7, 8, 13));
}

TEST(MaskOperations, EdgeBands)
{
    MaskBuffer8 m = Blank(40, 40), band;
    FillRect(m, 10, 10, 30, 30, 255);
    ASSERT_EQ(EdgeMask(&m, &band, 4), 1);
    // Two pixels out, two pixels in along a side.
    for (int x = 0; x < 40; ++x) {
        const bool in = (x >= 8 && x < 12) || (x >= 28 && x < 32);
        EXPECT_EQ(band.Row(20)[x], in ? 255 : 0) << x;
    }
    // Radius 1: the source minus its shrink by 1.
    MaskBuffer8 band1, shrunk;
    ASSERT_EQ(EdgeMask(&m, &band1, 1), 1);
    ASSERT_EQ(ShrinkMask(&m, &shrunk, 1, false), 1);
    for (size_t i = 0; i < m.size; ++i) ASSERT_EQ(band1.pixels[i], m.pixels[i] - shrunk.pixels[i]) << i;
    // A thin line shrinks to nothing: the band is the line grown by r/2.
    MaskBuffer8 line = Blank(20, 20), lineBand, grown;
    FillRect(line, 3, 10, 17, 11, 255);
    ASSERT_EQ(EdgeMask(&line, &lineBand, 4), 1);
    // The band reaches r/2 outwards, here 4/2 = 2. With radius 1 that half rounds down to 0, which
    // is why the band above has no outer part.
    ASSERT_EQ(ExpandMask(&line, &grown, 2), 1);
    EXPECT_EQ(std::memcmp(lineBand.pixels, grown.pixels, grown.size), 0);
}

TEST(MaskOperations, EmptyAndMissingSources)
{
    MaskBuffer8 zero = Blank(8, 6), out, none;
    // A size and a marker value unlike any result show that the failing calls leave the output
    // alone.
    ASSERT_TRUE(out.Create(3, 3));
    out.pixels[0] = 9;
    EXPECT_EQ(ExpandMask(&none, &out, 2), 0);
    EXPECT_EQ(ShrinkMask(nullptr, &out, 2, true), 0);
    EXPECT_EQ(EdgeMask(&none, &out, 2), 0);
    EXPECT_EQ(FeatherMask(2.0, &none, &out), 0);
    EXPECT_EQ(out.width, 3);  // untouched
    EXPECT_EQ(out.pixels[0], 9);

    ASSERT_EQ(ExpandMask(&zero, &out, 3), 1);
    EXPECT_EQ(out.width, 8);
    EXPECT_EQ(CountNonZero(out), 0);
    ASSERT_EQ(ShrinkMask(&zero, &out, 3, true), 1);
    EXPECT_TRUE(out.HasPixels());  // all zero, not freed: too small to shrink
    ASSERT_EQ(EdgeMask(&zero, &out, 3), 1);
    // Unlike the shrink, an edge band with nothing in it leaves the output without pixels, yet
    // still returns 1.
    EXPECT_FALSE(out.HasPixels());
}

TEST(MaskOperations, FeatherBlursTheMask)
{
    MaskBuffer8 m = Blank(20, 20), out;
    FillRect(m, 5, 5, 15, 15, 255);
    ASSERT_EQ(FeatherMask(1.0, &m, &out), 1);
    // Column 4 is just outside the square and column 5 just inside, so the blur must raise one and
    // lower the other.
    EXPECT_GT(out.Row(10)[4], 0);
    EXPECT_LT(out.Row(10)[5], 255);
    EXPECT_EQ(out.Row(0)[0], 0);
    ASSERT_EQ(FeatherMask(0.0, &m, &out), 1);  // a zero radius copies
    EXPECT_EQ(std::memcmp(out.pixels, m.pixels, m.size), 0);
}
