// The mesh warp.
#include <gtest/gtest.h>

#include <cstring>

#include "../TestImages.h"
#include "algorithms/geometry/CMeshTransform.h"

namespace {

using D = CMeshTransform::Displacement;

// A grid of columns x rows still points, with (i, j) moved by (dx, dy).
std::vector<D> Still(int32_t columns, int32_t rows) { return std::vector<D>(static_cast<size_t>(columns * rows)); }

// Returns the result of Run, 1 on success and 0 on failure. The grid must already be set on m,
// since nothing is set here but the images.
int Warp(CMeshTransform& m, PixelBuffer16& src, PixelBuffer16& dst)
{
    m.SetImages(&src, &dst, nullptr);
    return m.Run();
}

bool PixelSame(const PixelBuffer16& a, const PixelBuffer16& b, int x, int y)
{
    // Eight bytes are the four 16-bit channels, so alpha must match too.
    return std::memcmp(a.At(x, y), b.At(x, y), 8) == 0;
}

}  // namespace

TEST(MeshTransform, AnAllZeroGridCopies)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 45, 33, 1);
    CMeshTransform m;
    // Six by five points 8 pixels apart reach only x = 40 and y = 32, so the last columns of the
    // 45 x 33 image lie past the grid and must still be copied.
    ASSERT_TRUE(m.SetGrid(Still(6, 5), 8, 6, 5));
    ASSERT_EQ(Warp(m, src, dst), 1);
    EXPECT_TRUE(Same(src, dst));
}

TEST(MeshTransform, OneMovedPointChangesOnlyTheFourCellsAroundIt)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 64, 64, 2);
    CMeshTransform m;
    std::vector<D> grid = Still(9, 9);
    grid[3 * 9 + 4] = {3, -2};  // point (3, 4) at image (32, 24)
    ASSERT_TRUE(m.SetGrid(grid, 8, 9, 9));
    ASSERT_EQ(Warp(m, src, dst), 1);
    int changed = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // The moved point's neighbours are 8 pixels away: 32 - 8 to 32 + 8 across, 24 - 8 to
            // 24 + 8 down.
            const bool inside = x >= 24 && x < 40 && y >= 16 && y < 32;
            if (!inside) ASSERT_TRUE(PixelSame(src, dst, x, y)) << x << "," << y;
            else changed += !PixelSame(src, dst, x, y);
        }
    // The square holds 256 pixels, but its first row and column run between still points, so not
    // all of them can be expected to change.
    EXPECT_GT(changed, 100);
    // The point itself takes the colour at its displacement.
    EXPECT_EQ(std::memcmp(dst.At(32, 24), src.At(35, 22), 8), 0);
}

TEST(MeshTransform, ADisplacementOutsideGivesTransparentBlack)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 32, 32, 3);
    CMeshTransform m;
    // Even the rightmost column reads from 31 - 100 = -69, well outside.
    std::vector<D> grid(9, D{-100, 0});
    ASSERT_TRUE(m.SetGrid(grid, 16, 3, 3));
    ASSERT_EQ(Warp(m, src, dst), 1);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint16_t* p = dst.At(x, y);
            ASSERT_EQ(p[0] | p[1] | p[2] | p[3], 0) << x << "," << y;
        }
}

TEST(MeshTransform, BlackNextToTheLeftEdgeNeverTurnsWhite)
{
    // Black in column 0, white in column 1; positions just left of the
    // image blend black with the outside.
    PixelBuffer16 src, dst;
    ASSERT_TRUE(src.Create(16, 16));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint16_t* p = src.At(x, y);
            p[0] = p[1] = p[2] = x == 0 ? 0 : 65535;
            p[3] = 65535;
        }
    CMeshTransform m;
    // Column 0 reads at x = -0.6, between columns -1 and 0. Rounding toward zero instead of down
    // would pick columns 0 and 1 and let white in.
    std::vector<D> grid(9, D{-0.6, -0.3});
    ASSERT_TRUE(m.SetGrid(grid, 8, 3, 3));
    ASSERT_EQ(Warp(m, src, dst), 1);
    for (int y = 0; y < 16; ++y) {
        EXPECT_EQ(dst.At(0, y)[2], 0) << y;
        EXPECT_LT(dst.At(0, y)[3], 65535) << y;  // half outside
    }
}

TEST(MeshTransform, WithoutAGridTheRunFailsAndCellsPastTheImageAreCut)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 20, 13, 4);
    // The 2 x 2 size is a marker: it must survive the failed run.
    ASSERT_TRUE(dst.Create(2, 2));
    CMeshTransform m;
    EXPECT_EQ(Warp(m, src, dst), 0);
    EXPECT_EQ(dst.width, 2);
    EXPECT_FALSE(m.SetGrid(Still(3, 3), 8, 4, 3));  // sizes do not match

    // A grid reaching well past a 20 x 13 image.
    std::vector<D> grid(5 * 5, D{1.5, 0.5});
    ASSERT_TRUE(m.SetGrid(grid, 8, 5, 5));
    ASSERT_EQ(Warp(m, src, dst), 1);
    EXPECT_EQ(dst.width, 20);
    EXPECT_EQ(dst.height, 13);
    // This pixel reads at (20.5, 12.5), past the last column 19.
    EXPECT_FALSE(PixelSame(src, dst, 19, 12));
}
