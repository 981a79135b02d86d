/*
 * Checks the software drawing routines pixel by pixel on small images in memory. Most tests make a
 * destination of one colour, call a routine and compare pixels with values worked out by hand, by
 * the blend tables or by a second, slower mapping kept here. Pixels are stored as blue, green,
 * red, alpha, while colours are passed as 0xRRGGBB, so expected bytes appear in reverse order. The
 * line and ellipse tests share one painter whose pen position lasts between calls, so they set the
 * pen before drawing a line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"

namespace drawprimitivestest {

namespace {

using Px = std::array<uint8_t, 4>;  // B, G, R, A

// Takes the value in storage order, so {10, 20, 30, 40} has blue 10 and alpha 40.
PixelBuffer8 Solid(int w, int h, Px v)
{
    PixelBuffer8 img;
    EXPECT_EQ(img.Create(w, h), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) std::copy(v.begin(), v.end(), img.At(x, y));
    return img;
}

Px At(const PixelBuffer8& img, int x, int y)
{
    const uint8_t* p = img.At(x, y);
    return {p[0], p[1], p[2], p[3]};
}

TEST(BlendTables, ValuesAndIdentities)
{
    EXPECT_EQ(InitBlendTables(), 1);
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(BlendTableA[255][v], v);
        EXPECT_EQ(BlendTableB[255][v], 0);
        EXPECT_EQ(BlendTableA[0][v], 0);
        EXPECT_EQ(BlendTableB[0][v], v);
    }
    // Both products are rounded with +127 before the division: 25727 / 255 and 25527 / 255 both
    // give 100. The two parts of a blend of 200 with itself thus add up to 200 again.
    EXPECT_EQ(BlendTableA[128][200], (128 * 200 + 127) / 255);
    EXPECT_EQ(BlendTableB[128][200], (127 * 200 + 127) / 255);
    // Blending never overflows a byte.
    for (int k = 0; k < 256; ++k) EXPECT_LE(BlendTableA[k][255] + BlendTableB[k][255], 255);
}

TEST(AlphaBlendImage, OpaqueCopiesTransparentSkipsHalfBlends)
{
    // One pixel wider than the source, so the last pixel shows that nothing is drawn past the
    // source's end.
    PixelBuffer8 dest = Solid(4, 1, {10, 20, 30, 40});
    PixelBuffer8 src;
    ASSERT_EQ(src.Create(3, 1), 1);
    const Px s[3] = {{200, 100, 50, 255}, {200, 100, 50, 0}, {200, 100, 50, 128}};
    for (int x = 0; x < 3; ++x) std::copy(s[x].begin(), s[x].end(), src.At(x, 0));
    AlphaBlendImage(dest, src, 0, 0, 0, 256);
    EXPECT_EQ(At(dest, 0, 0), (Px{200, 100, 50, 40}));  // mode 0 keeps dest alpha
    EXPECT_EQ(At(dest, 1, 0), (Px{10, 20, 30, 40}));
    int k = 128;  // 256 * 128 >> 8
    // The source part is 100 and the destination part (127 * 10 + 127) / 255 = 5, which gives 105.
    EXPECT_EQ(At(dest, 2, 0)[0], BlendTableA[k][200] + BlendTableB[k][10]);
    EXPECT_EQ(At(dest, 3, 0), (Px{10, 20, 30, 40}));

    PixelBuffer8 d2 = Solid(1, 1, {0, 0, 0, 0});
    // The source is three pixels wide and the destination one, so the overhang is clipped here
    // too.
    AlphaBlendImage(d2, src, 0, 0, 1, 256);
    EXPECT_EQ(At(d2, 0, 0), (Px{200, 100, 50, 255}));  // mode 1 makes it opaque
    // Low opacity x alpha below 256 touches nothing.
    PixelBuffer8 d3 = Solid(1, 1, {1, 2, 3, 4});
    // Opacity 1 with alpha 255 gives 255 >> 8 = 0. Mode 1 must not make such a pixel opaque
    // either: its alpha stays 4.
    AlphaBlendImage(d3, src, 0, 0, 1, 1);
    EXPECT_EQ(At(d3, 0, 0), (Px{1, 2, 3, 4}));
}

TEST(AlphaBlendImage, ClipsToDestinationAndClipRect)
{
    PixelBuffer8 src = Solid(4, 4, {255, 255, 255, 255});
    // Placements partly or wholly outside must touch only pixels inside.
    const struct { int x, y; int cl, ct, cr, cb; int expectWhite; } cases[] = {
        {-2, -2, 0, 0, 0, 0, 4},      // top-left corner overlap 2x2
        {4, 4, 0, 0, 0, 0, 4},        // bottom-right 2x2
        {100, 0, 0, 0, 0, 0, 0},      // far off
        {-100000, -100000, 0, 0, 0, 0, 0},
        {0, 0, 1, 1, 3, 2, 2},        // clip 2x1
        {0, 0, -5, -5, 100, 100, 16}, // clip larger than image
    };
    for (const auto& c : cases) {
        PixelBuffer8 dest = Solid(6, 6, {0, 0, 0, 255});
        // A clip of four zeros sets no limit, as the first cases still draw 4 pixels with it.
        // Otherwise right and bottom are exclusive: 1, 1, 3, 2 leaves two columns and one row.
        AlphaBlendImage(dest, src, c.x, c.y, 0, 256, c.cl, c.ct, c.cr, c.cb);
        int white = 0;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) white += At(dest, x, y)[0] == 255;
        EXPECT_EQ(white, c.expectWhite) << c.x << "," << c.y;
    }
    PixelBuffer8 empty;
    PixelBuffer8 dest = Solid(2, 2, {0, 0, 0, 0});
    // An image without pixels, as source or as destination, has to be accepted without any
    // drawing.
    AlphaBlendImage(dest, empty, 0, 0);
    AlphaBlendImage(empty, src, 0, 0);
}

TEST(BlendColorThroughMask, UsesRedOfMaskAsWeight)
{
    PixelBuffer8 mask;
    ASSERT_EQ(mask.Create(3, 1), 1);
    // The first two pixels differ in red alone, and the third has a red of 100 between channels of
    // 255, so a weight taken from another channel would give a different result.
    const Px m[3] = {{0, 0, 0, 0}, {0, 0, 255, 0}, {255, 255, 100, 255}};
    for (int x = 0; x < 3; ++x) std::copy(m[x].begin(), m[x].end(), mask.At(x, 0));
    PixelBuffer8 dest = Solid(3, 1, {0, 0, 0, 0});
    BlendColorThroughMask(dest, mask, 0, 0, 0x3366CC);
    EXPECT_EQ(At(dest, 0, 0), (Px{0, 0, 0, 0}));
    EXPECT_EQ(At(dest, 1, 0), (Px{0xCC, 0x66, 0x33, 255}));
    // The destination is zero, so just the colour's share remains. Alpha is blended towards 255 by
    // the same weight and becomes 100.
    EXPECT_EQ(At(dest, 2, 0), (Px{BlendTableA[100][0xCC], BlendTableA[100][0x66], BlendTableA[100][0x33],
                                  BlendTableA[100][255]}));
}

// A source whose every pixel records its own column and row.
PixelBuffer8 Coordinates(int w, int h)
{
    PixelBuffer8 img;
    EXPECT_EQ(img.Create(w, h), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img.At(x, y);
            // Blue holds the column and green the row, which makes a copied pixel tell where it
            // came from. One byte is enough for sources up to 256 pixels a side; the largest one
            // used here is 120 wide.
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = 0;
            p[3] = 255;
        }
    return img;
}

TEST(FillNinePatch, MapsCornersEdgesAndTiledMiddle)
{
    PixelBuffer8 src = Coordinates(100, 100);  // corner 0: M = N = 35, L = T = 32, R = B = 33
    PixelBuffer8 dest = Solid(200, 150, {0, 0, 0, 0});
    ASSERT_EQ(FillNinePatch(dest, src, 0, 0), 1);
    // Reads the source column from the blue of the top row; the next helper reads the source row
    // from the green of the left column.
    auto col = [&](int x) { return int(At(dest, x, 0)[0]); };
    auto row = [&](int y) { return int(At(dest, 0, y)[1]); };
    EXPECT_EQ(col(0), 0);
    EXPECT_EQ(col(31), 31);
    EXPECT_EQ(col(32), 32);
    // The tile is 35 wide, so column 67 starts it again: 32 + (67 - 32) % 35 = 32.
    EXPECT_EQ(col(32 + 35), 32);        // tiled
    // Column 167 gives 32 + 135 % 35 = 62. Were it already part of the trailing corner it would be
    // 67.
    EXPECT_EQ(col(200 - 33), 32 + (200 - 33 - 32) % 35);  // exactly width - R is still middle
    // From column 168 on, the source is counted from its end: 168 - (200 - 100) = 68.
    EXPECT_EQ(col(200 - 32), 100 - 32);
    EXPECT_EQ(col(199), 99);
    // The trailing part is 33 rows high and starts at row 150 - 33 = 117, which takes source row
    // 117 - 50 = 67.
    EXPECT_EQ(row(149 - 32), 100 - 33);  // height - B is already bottom part for rows
    EXPECT_EQ(row(149), 99);

    PixelBuffer8 narrow = Solid(10, 10, {0, 0, 0, 0});
    // The destination is narrower than the leading part of 32, so neither the middle nor the
    // trailing part is reached.
    ASSERT_EQ(FillNinePatch(narrow, src, 0, 0), 1);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(At(narrow, x, 0)[0], x);  // left corner only
}

// Patch sizes that do not fit a small source must never read outside it.
TEST(FillNinePatch, SmallSourcesStayInside)
{
    const struct { int sw, sh, cw, ch; } cases[] = {
        {20, 20, 16, 16}, {5, 5, 0, 0}, {1, 1, 0, 0}, {3, 40, 30, 2}, {8, 8, 100, 100},
    };
    for (const auto& c : cases) {
        PixelBuffer8 src = Coordinates(c.sw, c.sh);
        PixelBuffer8 dest = Solid(57, 33, {0, 0, 0, 0});
        ASSERT_EQ(FillNinePatch(dest, src, c.cw, c.ch), 1);
        for (int y = 0; y < dest.height; ++y)
            for (int x = 0; x < dest.width; ++x) {
                // The stored column and row must lie within the source's size. The destination
                // began with alpha 0, so the check for 255 also proves that each pixel was
                // written.
                ASSERT_LT(At(dest, x, y)[0], c.sw);
                ASSERT_LT(At(dest, x, y)[1], c.sh);
                ASSERT_EQ(At(dest, x, y)[3], 255);
            }
    }
}

// The nine-patch mapping pixel by pixel: which source pixel each destination
// pixel takes (corners copied, the middle tiled, the trailing corner from the
// source's end; for columns the first trailing index is still a middle one).
std::vector<int> ReferenceAxis(int destSize, int srcSize, int corner, bool columns)
{
    // The middle part is at least 10 pixels. A source of 64 with corner 12 gives (64 - 12 - 30) /
    // 2 = 11, leaving 64 - 12 - 11 = 41 for the trailing part.
    int middle = std::max((srcSize - corner - 30) / 2, 10);
    // A corner of 0 asks for the middle to be centred: for 100 pixels the middle is 35 and the
    // lead (100 - 35) / 2 = 32.
    int lead = corner == 0 ? (srcSize - middle) / 2 : corner;
    // The middle has to be clamped before the lead, whose upper bound depends on it. For a source
    // of 5 and corner 0 the middle goes from 10 to 5, the lead from -2 to 0, and no trailing part
    // is left.
    middle = std::clamp(middle, 1, srcSize);
    lead = std::clamp(lead, 0, srcSize - middle);
    const int trail = srcSize - lead - middle;
    std::vector<int> map;
    for (int i = 0; i < destSize; ++i) {
        // For indexes before the lead the remainder can be negative; the next line replaces the
        // value for them.
        int s = lead + (i - lead) % middle;
        if (i < lead) s = i;
        else if (columns ? i > destSize - trail : i >= destSize - trail) s = i - (destSize - srcSize);
        map.push_back(std::clamp(s, 0, srcSize - 1));
    }
    return map;
}

TEST(FillNinePatch, EqualsThePixelByPixelMapping)
{
    // Besides enlarging, the cases cover a destination of the source's size, smaller ones down to
    // a single pixel, and sources too small for their corners.
    const struct { int sw, sh, cw, ch, dw, dh; } cases[] = {
        {100, 100, 0, 0, 200, 150}, {100, 100, 0, 0, 10, 10},   {64, 48, 12, 9, 333, 217},
        {64, 48, 12, 9, 64, 48},    {64, 48, 12, 9, 30, 20},    {20, 20, 16, 16, 57, 33},
        {5, 5, 0, 0, 41, 3},        {1, 1, 0, 0, 17, 9},        {3, 40, 30, 2, 57, 33},
        {8, 8, 100, 100, 19, 23},   {120, 31, 40, 0, 1280, 31}, {90, 90, 30, 30, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " corners " << c.cw << "," << c.ch << " into "
                                        << c.dw << "x" << c.dh);
        PixelBuffer8 src = Coordinates(c.sw, c.sh);
        // Red gets a pattern of its own, so the comparison covers a third channel that varies from
        // pixel to pixel.
        for (int y = 0; y < c.sh; ++y)
            for (int x = 0; x < c.sw; ++x) src.At(x, y)[2] = static_cast<uint8_t>(x * 7 + y * 13);
        PixelBuffer8 dest = Solid(c.dw, c.dh, {1, 2, 3, 4});
        ASSERT_EQ(FillNinePatch(dest, src, c.cw, c.ch), 1);
        // Columns and rows differ in where the trailing part begins, hence the flag.
        const std::vector<int> cols = ReferenceAxis(c.dw, c.sw, c.cw, true);
        const std::vector<int> rows = ReferenceAxis(c.dh, c.sh, c.ch, false);
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x)
                ASSERT_EQ(At(dest, x, y), At(src, cols[size_t(x)], rows[size_t(y)])) << "at " << x << "," << y;
    }
}

TEST(FillRect, FillsTheClippedRectangleOnly)
{
    // 0x123456 is stored with blue 0x56 first, and the alpha of 200 is written as given, not
    // blended.
    const Px before{9, 8, 7, 6}, filled{0x56, 0x34, 0x12, 200};
    const struct { int left, top, right, bottom; } cases[] = {
        {2, 1, 9, 5}, {-4, -3, 3, 2}, {5, 4, 40, 40}, {0, 0, 11, 7}, {3, 3, 4, 4}, {6, 2, 6, 5}, {2, 5, 8, 5}, {20, 1, 30, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << "," << c.top << " - " << c.right << "," << c.bottom);
        PixelBuffer8 img = Solid(11, 7, before);
        FillRect(img, c.left, c.top, c.right, c.bottom, 0x123456, 200);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 11; ++x) {
                // Right and bottom are exclusive. Rectangles with no width or no height, or beyond
                // the image, make this false everywhere, so the image must come back unchanged.
                const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                ASSERT_EQ(At(img, x, y), inside ? filled : before) << "at " << x << "," << y;
            }
    }
    PixelBuffer8 clamped = Solid(2, 1, before);
    FillRect(clamped, 0, 0, 2, 1, 0xFFFFFF, 999);  // alpha kept within 0-255
    EXPECT_EQ(At(clamped, 1, 0), (Px{255, 255, 255, 255}));
}

TEST(BlendFillRect, WeightsByPixelAlphaAndSkipsEdgeColumns)
{
    PixelBuffer8 img = Solid(5, 2, {0, 0, 0, 0});
    // At an opacity of 128 the pixel's own alpha takes part in the weight, so a pixel with alpha 0
    // gets nothing.
    BlendFillRect(img, 0, 0, 5, 2, 0xFF8000, 128);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(At(img, x, 0), (Px{0, 0, 0, 0}));  // transparent stays
    // At 255 the colour replaces even transparent pixels, which leaves the edge columns as the
    // ones still at zero.
    BlendFillRect(img, 0, 0, 5, 2, 0xFF8000, 255);
    EXPECT_EQ(At(img, 0, 0), (Px{0, 0, 0, 0}));  // first column untouched
    EXPECT_EQ(At(img, 4, 1), (Px{0, 0, 0, 0}));  // last column untouched
    EXPECT_EQ(At(img, 1, 0), (Px{0x00, 0x80, 0xFF, 255}));
    EXPECT_EQ(At(img, 3, 1), (Px{0x00, 0x80, 0xFF, 255}));

    PixelBuffer8 half = Solid(3, 1, {100, 100, 100, 255});
    // The rectangle reaches past the image on all sides and has to be clipped. Of three columns
    // just the middle one is not an edge, so that is the one compared.
    BlendFillRect(half, -10, -10, 10, 10, 0x000000, 51);  // g = 51
    EXPECT_EQ(At(half, 1, 0), (Px{80, 80, 80, 255}));     // 100 + (0 - 100) * 51 / 255
}

TEST(DrawFrameRect, OutlineWithEmptyCorners)
{
    PixelBuffer8 img = Solid(6, 6, {0, 0, 0, 0});
    // Right and bottom are exclusive: the outline runs along columns and rows 1 and 4, which makes
    // (4, 4) a corner and (4, 3) part of the right side.
    DrawFrameRect(img, 0xFFFFFF, 255, 1, 1, 5, 5);
    EXPECT_EQ(At(img, 1, 1)[3], 0);  // corners stay empty
    EXPECT_EQ(At(img, 4, 4)[3], 0);
    EXPECT_EQ(At(img, 2, 1), (Px{255, 255, 255, 255}));
    EXPECT_EQ(At(img, 1, 2), (Px{255, 255, 255, 255}));
    EXPECT_EQ(At(img, 4, 3), (Px{255, 255, 255, 255}));
    EXPECT_EQ(At(img, 2, 2)[3], 0);  // inside untouched

    PixelBuffer8 tiny = Solid(4, 4, {0, 0, 0, 0});
    // A frame of 2 x 2 consists of its four corners alone, and those are left out.
    DrawFrameRect(tiny, 0xFFFFFF, 255, 1, 1, 3, 3);  // 2 x 2 draws nothing
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(At(tiny, x, y)[3], 0);
}

TEST(LineTo, OnePixelLineWithSoftEdges)
{
    // This painter is shared with the other tests, and its pen stays where the last line ended, so
    // the start is set explicitly.
    CUIPainter& p = UIResource().Painter();
    PixelBuffer8 img = Solid(20, 7, {0, 0, 0, 0});
    p.penX = 2;
    p.penY = 3;
    p.LineTo(img, 0xFFFFFF, 10, 0, 255, 17, 3);
    // LineTo leaves the pen at the end point, so that the next call continues from there.
    EXPECT_EQ(p.penX, 17);
    EXPECT_EQ(p.penY, 3);
    // Both end pixels belong to the line. 65025 >> 8 is 254, so a fully covered pixel stays one
    // below 255.
    for (int x = 2; x <= 17; ++x) EXPECT_EQ(At(img, x, 3)[2], 254) << x;  // 255 * 255 >> 8
    EXPECT_LE(At(img, 8, 2)[3], 2);  // faint edge
    EXPECT_EQ(At(img, 8, 1)[3], 0);
    EXPECT_EQ(At(img, 0, 3)[3], 0);  // nothing beyond the ends' box at full coverage

    // Same point: nothing drawn, pen stays.
    PixelBuffer8 blank = Solid(5, 5, {0, 0, 0, 0});
    // Start and end are the same point, so the line has no length and no direction.
    p.penX = p.penY = 2;
    p.LineTo(blank, 0xFFFFFF, 10, 0, 255, 2, 2);
    EXPECT_EQ(At(blank, 2, 2)[3], 0);
}

TEST(LineTo, DashesAlternateColourAndBlackEveryFourPixels)
{
    CUIPainter& p = UIResource().Painter();
    PixelBuffer8 img = Solid(24, 3, {128, 128, 128, 255});
    p.penX = 0;
    p.penY = 1;
    p.LineTo(img, 0xFFFFFF, 10, 1, 255, 23, 1);
    // First dash 2 pixels (n = 0 for D < 2), then 4 black, 4 coloured ...
    const int expectWhite[] = {1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1};
    for (int x = 0; x < 15; ++x) EXPECT_EQ(At(img, x, 1)[0] > 200, expectWhite[x] == 1) << x;
}

TEST(LineTo, ClipsAtImageEdges)
{
    CUIPainter& p = UIResource().Painter();
    PixelBuffer8 img = Solid(10, 10, {0, 0, 0, 0});
    p.penX = -50;
    p.penY = -50;
    // The line starts and ends outside the image, yet the part that crosses it has to be drawn in
    // its place, through (5, 5).
    p.LineTo(img, 0xFF0000, 30, 0, 255, 60, 60);  // diagonal through the image
    EXPECT_GT(At(img, 5, 5)[2], 200);
    // The shapes from here on reach past the image on all sides or have no width. No pixels are
    // compared; the calls just have to return.
    p.DrawRectangle(img, 0x00FF00, 10, 0, -3, -3, 100, 100);
    p.DrawEllipse(img, 0x0000FF, -20, -20, 30, 30);
    p.DrawEllipse(img, 0x0000FF, 3, 3, 3, 8);  // no width: nothing
}

TEST(DrawEllipse, PointsLieOnTheEllipse)
{
    CUIPainter& p = UIResource().Painter();
    PixelBuffer8 img = Solid(21, 21, {0, 0, 0, 0});
    // The box is given from its lower right corner to its upper left. The ellipse in it is centred
    // on (10, 10), and the four points checked are where it touches the sides of the box.
    p.DrawEllipse(img, 0xFFFFFF, 20, 20, 0, 0);  // corners in any order
    EXPECT_GT(At(img, 20, 10)[3], 128);
    EXPECT_GT(At(img, 0, 10)[3], 128);
    EXPECT_GT(At(img, 10, 0)[3], 128);
    EXPECT_GT(At(img, 10, 20)[3], 128);
    // The centre stays empty: an outline is drawn, not a filled shape.
    EXPECT_EQ(At(img, 10, 10)[3], 0);
}

TEST(DrawGradientLine, RampsAndMirrorsAndStopsAtEdges)
{
    PixelBuffer8 img = Solid(12, 3, {0, 0, 0, 0});
    DrawGradientLine(img, 0x000000, 0xFFFFFF, 0, 0, 1, 10, 1, 1.0);
    EXPECT_EQ(At(img, 0, 1), (Px{0, 0, 0, 255}));
    // The position along the line is scaled to 256ths: 0.5 gives 128 and the value 127, 0.9 gives
    // 230 and the value 229.
    EXPECT_EQ(At(img, 5, 1)[0], (255 * 128) >> 8);  // v = 0.5
    EXPECT_EQ(At(img, 9, 1)[0], (255 * 230) >> 8);  // v = 0.9
    EXPECT_EQ(At(img, 10, 1)[3], 0);                // x1 itself excluded

    PixelBuffer8 mid = Solid(12, 1, {0, 0, 0, 0});
    // With the flag at 1 the ramp is mirrored: it runs from the end colour to the start colour at
    // the middle and back again.
    DrawGradientLine(mid, 0xFFFFFF, 0x000000, 1, 0, 0, 10, 0, 1.0);
    EXPECT_EQ(At(mid, 5, 0)[0], 255);   // start colour in the middle
    EXPECT_EQ(At(mid, 0, 0)[0], 0);     // end colour at the ends

    PixelBuffer8 v = Solid(2, 5, {0, 0, 0, 0});
    // A vertical line from row 3 towards row 100 in an image of five rows, so rows 3 and 4 are
    // drawn and the rest is cut off. Both colours are the same, which keeps the ramp constant, and
    // the last argument of 2.0 still gives an alpha of 255.
    DrawGradientLine(v, 0x0000FF, 0x0000FF, 0, 1, 3, 1, 100, 2.0);  // runs past the bottom
    EXPECT_EQ(At(v, 1, 4), (Px{255, 0, 0, 255}));
    EXPECT_EQ(At(v, 1, 2)[3], 0);
    // Column -1 here and column 5 in the next call lie outside the two columns of the image, so
    // neither call has a pixel to draw.
    DrawGradientLine(v, 0, 0, 0, -1, 0, 1, 0, 1.0);  // negative x: nothing
    DrawGradientLine(v, 0, 0, 0, 5, 0, 5, 4, 1.0);   // column outside: nothing
}

}  // namespace

}  // namespace drawprimitivestest
