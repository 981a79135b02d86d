#include "core/kernels/ImageResample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "../AlgorithmTestSupport.h"
#include "core/pixels/ColorTables.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"

namespace imageresampletest {

namespace {

// Pixel (x, y) = (x, y, x + y, 255 - x): every pixel tells where it came from.
void Gradient(PixelBuffer8& img, int w, int h)
{
    ASSERT_EQ(img.Create(w, h), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img.At(x, y);
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x + y), p[3] = uint8_t(255 - x);
        }
}

void Uniform(PixelBuffer8& img, int w, int h, uint8_t v)
{
    ASSERT_EQ(img.Create(w, h), 1);
    std::fill(img.pixels, img.pixels + img.size, v);
}

std::array<uint8_t, 4> Px(const PixelBuffer8& img, int x, int y)
{
    const uint8_t* p = img.At(x, y);
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace

TEST(ResizeImage8, SameSizeIsACopyWhateverTheSamples)
{
    PixelBuffer8 src, dest;
    Gradient(src, 100, 100);
    for (int s : {1, 2, 5}) {
        ASSERT_EQ(ResizeImage8(src, dest, 100, 100, s, 10, 10, 30, 30), 1);
        ASSERT_EQ(dest.size, src.size);
        EXPECT_EQ(std::memcmp(dest.pixels, src.pixels, src.size), 0) << s;
    }
}

TEST(ResizeImage8, TwoByTwoMeans)
{
    PixelBuffer8 src, dest;
    ASSERT_EQ(src.Create(4, 4), 1);
    for (size_t i = 0; i < src.size; ++i) src.pixels[i] = uint8_t(i * 7 % 251);
    ASSERT_EQ(ResizeImage8(src, dest, 2, 2, 2), 1);
    ASSERT_EQ(dest.width, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 4; ++c) {
                const int sum = src.At(2 * x, 2 * y)[c] + src.At(2 * x + 1, 2 * y)[c] +
                                src.At(2 * x, 2 * y + 1)[c] + src.At(2 * x + 1, 2 * y + 1)[c];
                EXPECT_EQ(dest.At(x, y)[c], sum / 4) << x << "," << y << "," << c;
            }
}

TEST(ResizeImage8, RectangleAndClipping)
{
    PixelBuffer8 src, dest;
    Gradient(src, 50, 40);
    ASSERT_EQ(ResizeImage8(src, dest, 20, 20, 1, 10, 10, 30, 30), 1);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(Px(dest, x, y), Px(src, 10 + x, 10 + y));
    // A rectangle reaching past the source reads only the source's edge.
    ASSERT_EQ(ResizeImage8(src, dest, 10, 10, 2, 40, 30, 90, 80), 1);
    EXPECT_EQ(Px(dest, 9, 9), Px(src, 49, 39));
    // W and H of 0 count as 1.
    ASSERT_EQ(ResizeImage8(src, dest, 0, 0, 1), 1);
    EXPECT_EQ(dest.width, 1);
    EXPECT_EQ(dest.height, 1);
    PixelBuffer8 empty;
    EXPECT_EQ(ResizeImage8(empty, dest, 2, 2, 1), 0);
}

TEST(ResizeImage16To8, MeansThenConverts)
{
    PixelBuffer16 src;
    ASSERT_EQ(src.Create(4, 2), 1);
    for (size_t i = 0; i < src.count; ++i) {
        uint16_t* p = src.pixels + 4 * i;
        p[0] = p[1] = p[2] = (i % 2) ? 30000 : 10000;
        p[3] = 65535;
    }
    PixelBuffer8 dest;
    ASSERT_EQ(ResizeImage16To8(src, dest, 2, 1, 2), 1);
    const uint8_t grey = SrgbEncodeTable[20000];
    EXPECT_EQ(Px(dest, 1, 0), (std::array<uint8_t, 4>{grey, grey, grey, 255}));
    // Same size: the whole image converts, whatever the rectangle.
    ASSERT_EQ(ResizeImage16To8(src, dest, 4, 2, 3, 1, 1, 2, 2), 1);
    EXPECT_EQ(Px(dest, 1, 1)[1], SrgbEncodeTable[30000]);
    EXPECT_EQ(ResizeImage16To8(src, dest, 0, 2, 1), 0);
}

TEST(ResizeImage8Bilinear, WhiteStaysWhiteAndEdgesStayInside)
{
    // One row, one column and tall/wide shapes: every case reads the last
    // column and row, which must stay inside the source (checked under a
    // sanitizer build), and must keep a uniform value.
    const std::array<int, 4> shapes[] = {{8, 8, 3, 5}, {8, 8, 20, 20}, {1, 1, 4, 4}, {5, 1, 9, 1},
                                         {1, 5, 1, 2}, {7, 3, 7, 3}};
    for (const auto& s : shapes) {
        PixelBuffer8 src, dest;
        Uniform(src, s[0], s[1], 255);
        ASSERT_EQ(ResizeImage8Bilinear(src, dest, s[2], s[3]), 1);
        ASSERT_EQ(dest.width, s[2]);
        for (size_t i = 0; i < dest.size; ++i) ASSERT_EQ(dest.pixels[i], 255) << s[0] << "x" << s[1] << " " << i;
    }
}

TEST(ResizeImage8Bilinear, InterpolatesAndUsesTheRegion)
{
    PixelBuffer8 src, dest;
    Gradient(src, 10, 10);
    // 4 source columns to 7: x_j = j / 2, fractions 0 and 128.
    ASSERT_EQ(ResizeImage8Bilinear(src, dest, 7, 7, 4, 4), 1);
    EXPECT_EQ(Px(dest, 0, 0), Px(src, 0, 0));
    EXPECT_EQ(Px(dest, 6, 6), Px(src, 3, 3));
    EXPECT_EQ(dest.At(1, 0)[0], 0);  // (0 x 128 + 1 x 128) >> 8 after both axes
    EXPECT_EQ(dest.At(2, 0)[0], 1);
    EXPECT_EQ(dest.At(5, 4)[0], 2);  // x 2.5: halfway between 2 and 3, truncated
    EXPECT_EQ(dest.At(4, 5)[1], 2);
    EXPECT_EQ(dest.At(3, 3)[2], 3);  // (1.5 + 1.5)
    PixelBuffer8 empty;
    EXPECT_EQ(ResizeImage8Bilinear(empty, dest, 4, 4), 0);
    EXPECT_EQ(ResizeImage8Bilinear(src, dest, 0, 4), 0);
}

TEST(ResizeMask8, BilinearOneChannel)
{
    MaskBuffer8 src, dest;
    ASSERT_EQ(src.Create(2, 1), 1);
    src.pixels[0] = 0;
    src.pixels[1] = 200;
    ASSERT_EQ(ResizeMask8(src, dest, 5, 3), 1);
    ASSERT_EQ(dest.width, 5);
    ASSERT_EQ(dest.height, 3);
    const uint8_t row[5] = {0, 50, 100, 150, 200};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(dest.Row(y)[x], row[x]) << x << "," << y;
    MaskBuffer8 full;
    ASSERT_EQ(full.Create(3, 7), 1);
    std::fill(full.pixels, full.pixels + full.size, 255);
    ASSERT_EQ(ResizeMask8(full, dest, 1, 1), 1);
    EXPECT_EQ(dest.pixels[0], 255);
}

TEST(ReduceMask8, AreaMeans)
{
    MaskBuffer8 src, dest;
    ASSERT_EQ(src.Create(6, 4), 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) src.Row(y)[x] = (x < 3) ? 0 : 240;
    // 6 -> 2 columns: each output covers three whole pixels.
    ASSERT_EQ(ReduceMask8(src, dest, 2, 2), 1);
    EXPECT_EQ(dest.Row(0)[0], 0);
    EXPECT_EQ(dest.Row(1)[1], 240);
    // 6 -> 4 columns: the second output covers 1.5 pixels, half of them 240
    // in the middle... (x 1.5 .. 3.0: pixel 1 half, pixel 2 whole) -> 0;
    // the third (3.0 .. 4.5) -> 240; 6 -> 1: the mean, 120.
    ASSERT_EQ(ReduceMask8(src, dest, 4, 1), 1);
    EXPECT_EQ(dest.pixels[1], 0);
    EXPECT_EQ(dest.pixels[2], 240);
    ASSERT_EQ(ReduceMask8(src, dest, 1, 1), 1);
    EXPECT_EQ(dest.pixels[0], 120);
    // A source rectangle; wider than any fixed accumulator would allow.
    ASSERT_EQ(ReduceMask8(src, dest, 1, 1, 3, 0, 6, 4), 1);
    EXPECT_EQ(dest.pixels[0], 240);
    MaskBuffer8 wide, out;
    ASSERT_EQ(wide.Create(25000, 2), 1);
    std::fill(wide.pixels, wide.pixels + wide.size, 77);
    ASSERT_EQ(ReduceMask8(wide, out, 21000, 1), 1);
    EXPECT_EQ(out.pixels[20999], 77);
}

TEST(ResizeImage8Bilinear, TheSameBytesOnOneThreadAndOnEight)
{
    // Shrinking and enlarging a picture large enough to be cut into chunks;
    // every destination row depends only on its own source rows.
    PixelBuffer8 src;
    ASSERT_TRUE(src.Create(1203, 917));
    uint32_t seed = 3;
    for (size_t i = 0; i < src.size; ++i) src.pixels[i] = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{601, 458}, {2000, 1500}, {7, 913}}) {
        PixelBuffer8 alone, spread;
        ASSERT_EQ(ResizeImage8Bilinear(src, alone, w, h), 1);
        {
            ScopedAlgorithmThread helpers(8);
            ASSERT_EQ(ResizeImage8Bilinear(src, spread, w, h), 1);
        }
        ASSERT_EQ(alone.size, spread.size);
        EXPECT_EQ(std::memcmp(alone.pixels, spread.pixels, alone.size), 0) << w << "x" << h;
    }
}

TEST(ReduceImage8, AOnePixelCheckerboardReducedByAreaTurnsMidGreyWhereTheBoxSeesOnlyOnePhase)
{
    PixelBuffer8 board;
    ASSERT_EQ(board.Create(400, 300), 1);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            uint8_t* p = board.At(x, y);
            p[0] = p[1] = p[2] = ((x + y) & 1) ? 255 : 0;
            p[3] = 255;
        }
    PixelBuffer8 area, box;
    ASSERT_EQ(ReduceImage8(board, area, 100, 75), 1);
    ASSERT_EQ(ResizeImage8(board, box, 100, 75, 2), 1);
    int areaMin = 255, areaMax = 0, boxMin = 255, boxMax = 0;
    for (int y = 0; y < 75; ++y)
        for (int x = 0; x < 100; ++x) {
            areaMin = std::min<int>(areaMin, area.At(x, y)[1]);
            areaMax = std::max<int>(areaMax, area.At(x, y)[1]);
            boxMin = std::min<int>(boxMin, box.At(x, y)[1]);
            boxMax = std::max<int>(boxMax, box.At(x, y)[1]);
            ASSERT_EQ(area.At(x, y)[3], 255);
        }
    EXPECT_GE(areaMin, 127);
    EXPECT_LE(areaMax, 128);
    // The box's samples fall on one colour of the pattern: far from grey.
    EXPECT_GT(std::max(std::abs(boxMax - 128), std::abs(boxMin - 128)), 100) << boxMin << ".." << boxMax;
}

TEST(ReduceImage8, ARectangleIsReducedFromItsOwnPixelsOnly)
{
    // Left half red, right half blue; the right half alone reduces to blue,
    // a rectangle over the seam to the share of each.
    PixelBuffer8 p;
    ASSERT_EQ(p.Create(40, 10), 1);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x) {
            uint8_t* q = p.At(x, y);
            q[0] = x < 20 ? 0 : 255;
            q[1] = 0;
            q[2] = x < 20 ? 255 : 0;
            q[3] = 255;
        }
    PixelBuffer8 out;
    ASSERT_EQ(ReduceImage8(p, out, 2, 1, 20, 0, 40, 10), 1);
    EXPECT_EQ(out.At(0, 0)[0], 255);
    EXPECT_EQ(out.At(1, 0)[2], 0);
    ASSERT_EQ(ReduceImage8(p, out, 1, 1, 10, 0, 30, 10), 1);
    EXPECT_NEAR(out.At(0, 0)[0], 128, 1);
    EXPECT_NEAR(out.At(0, 0)[2], 128, 1);
    EXPECT_EQ(ReduceImage8(p, out, 0, 1), 0);
    PixelBuffer8 empty;
    EXPECT_EQ(ReduceImage8(empty, out, 2, 2), 0);
}

TEST(ResizeImage8Bilinear, EqualsTheTwoAxisBlendAtEveryPixel)
{
    // The resize against a plain per-pixel form of the same arithmetic:
    // positions j (span - 1) / (n - 1) with 8-bit fractions, weights
    // 256 - f and f on both axes, the sum shifted down by 16.  Noise over
    // every byte value, odd widths (vector body and tail), regions, growth
    // and shrinking (by box means first from 2x on), single rows and columns.
    PixelBuffer8 src;
    ASSERT_TRUE(src.Create(131, 37));
    uint32_t seed = 11;
    for (size_t i = 0; i < src.size; ++i) src.pixels[i] = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    src.At(130, 36)[0] = 255, src.At(129, 36)[0] = 255, src.At(130, 35)[0] = 255, src.At(129, 35)[0] = 255;
    struct Case {
        int w, h, regionW, regionH;
    };
    const Case cases[] = {{65, 18, 0, 0},  {66, 19, 0, 0}, {1, 1, 0, 0},   {3, 1, 0, 0},     {1, 5, 0, 0},
                          {200, 50, 0, 0}, {131, 37, 0, 0}, {17, 9, 40, 11}, {93, 61, 7, 3}, {5, 70, 1, 1},
                          {20, 11, 40, 22}, {43, 12, 0, 0}};
    auto positions = [](int j, int n, int span) {
        const int64_t num = n > 1 ? int64_t(j) * (span - 1) : 0, den = n > 1 ? n - 1 : 1;
        const int i0 = int(num / den);
        return std::array<int, 3>{i0, std::min(i0 + 1, span - 1), int((num * 256 / den) % 256)};
    };
    for (const Case& c : cases) {
        PixelBuffer8 dest;
        ASSERT_EQ(ResizeImage8Bilinear(src, dest, c.w, c.h, c.regionW, c.regionH), 1);
        const int ra = c.regionW < 1 ? src.width : c.regionW, rb = c.regionH < 1 ? src.height : c.regionH;
        // The picture the taps read: the region itself, or on a side reduced
        // 2x or more, the plain means of its blocks of k = floor(region /
        // size) pixels (partial blocks at the end take what they have).
        const int kx = ra >= 2 * c.w ? ra / c.w : 1, ky = rb >= 2 * c.h ? rb / c.h : 1;
        const int a = (ra + kx - 1) / kx, b = (rb + ky - 1) / ky;
        PixelBuffer8 read;
        ASSERT_TRUE(read.Create(a, b));
        for (int y = 0; y < b; ++y)
            for (int x = 0; x < a; ++x)
                for (int ch = 0; ch < 4; ++ch) {
                    uint32_t sum = 0, n = 0;
                    for (int v = y * ky; v < std::min(rb, (y + 1) * ky); ++v)
                        for (int u = x * kx; u < std::min(ra, (x + 1) * kx); ++u, ++n) sum += src.At(u, v)[ch];
                    read.At(x, y)[ch] = static_cast<uint8_t>((sum + n / 2) / n);
                }
        for (int y = 0; y < c.h; ++y) {
            const auto [y0, y1, fy] = positions(y, c.h, b);
            for (int x = 0; x < c.w; ++x) {
                const auto [x0, x1, fx] = positions(x, c.w, a);
                for (int ch = 0; ch < 4; ++ch) {
                    const uint32_t top = read.At(x0, y0)[ch] * (256u - fx) + read.At(x1, y0)[ch] * uint32_t(fx);
                    const uint32_t bottom = read.At(x0, y1)[ch] * (256u - fx) + read.At(x1, y1)[ch] * uint32_t(fx);
                    const uint32_t want = (top * (256u - fy) + bottom * uint32_t(fy)) >> 16;
                    ASSERT_EQ(dest.At(x, y)[ch], want) << c.w << "x" << c.h << " at " << x << "," << y << " ch " << ch;
                }
            }
        }
    }
}

TEST(ReduceRow16To8, EqualsTheMeanOfFourSamplesThenTheConversion)
{
    // Two random 16-bit rows; columns step by 1 and 2 pixels and repeat at
    // the right edge, as the picture view's sample positions do.  Widths
    // around the vector step and the conversion's runs of 512.
    constexpr size_t kRowPixels = 2100;
    std::vector<uint16_t> r0(4 * kRowPixels), r1(4 * kRowPixels);
    uint32_t seed = 3;
    for (size_t i = 0; i < r0.size(); ++i) {
        r0[i] = static_cast<uint16_t>((seed = seed * 1664525u + 1013904223u) >> 16);
        r1[i] = static_cast<uint16_t>((seed = seed * 1664525u + 1013904223u) >> 16);
    }
    for (int samples : {1, 2}) {
        for (int32_t w : {1, 3, 4, 5, 17, 511, 512, 513, 1025}) {
            std::vector<size_t> columns(size_t(samples) * w);
            for (size_t k = 0; k < columns.size(); ++k)
                columns[k] = 4 * std::min(kRowPixels - 1, k + k / 3 + (k > columns.size() - 3 ? 5000 : 0));
            std::vector<uint16_t> mean(4 * size_t(w));
            for (int32_t j = 0; j < w; ++j)
                for (int c = 0; c < 4; ++c) {
                    if (samples == 1) {
                        mean[4 * j + c] = r0[columns[j] + c];
                        continue;
                    }
                    const size_t a = columns[2 * j] + c, b = columns[2 * j + 1] + c;
                    mean[4 * j + c] = static_cast<uint16_t>((uint32_t(r0[a]) + r0[b] + r1[a] + r1[b]) / 4);
                }
            std::vector<uint8_t> want(4 * size_t(w) + 4, 0xAB), got(4 * size_t(w) + 4, 0xAB);
            ConvertPixels16To8Portable(mean.data(), want.data(), size_t(w));
            ReduceRow16To8(r0.data(), r1.data(), columns.data(), w, samples, got.data());
            EXPECT_EQ(want, got) << "samples " << samples << " width " << w;
        }
    }
}

}  // namespace imageresampletest
