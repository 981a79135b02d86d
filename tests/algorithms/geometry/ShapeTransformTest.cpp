// The four-corner shape transform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../TestImages.h"
#include "algorithms/geometry/CShapeTransform.h"
#include "algorithms/base/ParamBlock.h"

namespace {

// Red grows with x, green with y (256 a pixel); opaque.
void Ramp(PixelBuffer16& img, int w, int h)
{
    ASSERT_TRUE(img.Create(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = img.At(x, y);
            p[0] = 5000;
            p[1] = static_cast<uint16_t>(256 * y);
            p[2] = static_cast<uint16_t>(256 * x);
            p[3] = 65535;
        }
}

ShapeTransformParams Quad(std::array<int32_t, 8> corners, int32_t ow, int32_t oh, uint8_t step = 1)
{
    ShapeTransformParams p;
    p.corners = corners;
    p.outputWidth = ow;
    p.outputHeight = oh;
    p.step = step;
    return p;
}

}  // namespace

TEST(ShapeTransform, AnUprightRectangleIsAPlainScale)
{
    PixelBuffer16 src, dst;
    Ramp(src, 40, 30);
    CShapeTransform t;
    ASSERT_TRUE(t.Transform(src, dst, Quad({0, 0, 40, 0, 0, 30, 40, 30}, 40, 30)));
    EXPECT_DOUBLE_EQ(t.VerticalExponent(), 1.0);
    EXPECT_DOUBLE_EQ(t.HorizontalExponent(), 1.0);
    // sx = x, sy = y: the samples at +0 and +0.25 average to +0.125 pixel.
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 38; ++x) {
            ASSERT_EQ(dst.At(x, y)[2], 256 * x + 32) << x << "," << y;
            ASSERT_EQ(dst.At(x, y)[1], 256 * y + 32) << x << "," << y;
        }

    // Twice the size: sx = x w / a.
    PixelBuffer16 big;
    ASSERT_TRUE(t.Transform(src, big, Quad({0, 0, 80, 0, 0, 60, 80, 60}, 80, 60)));
    EXPECT_NEAR(big.At(30, 20)[2], 256 * 15, 64);
    EXPECT_NEAR(big.At(30, 20)[1], 256 * 10, 64);
}

TEST(ShapeTransform, ATrapezoidWithAHorizontalTopUsesTheDistanceRatioVertically)
{
    PixelBuffer16 src, dst;
    Ramp(src, 64, 48);
    CShapeTransform t;
    ASSERT_TRUE(t.Transform(src, dst, Quad({20, 0, 80, 0, 0, 60, 100, 60}, 101, 61)));
    // The diagonals cross at (50, 22.5), rounded to (50, 23).
    EXPECT_DOUBLE_EQ(t.VerticalExponent(), std::log(0.5) / std::log(23.0 / 60.0));
    EXPECT_TRUE(std::isfinite(t.HorizontalExponent()));
    // The crossing of the diagonals lands on the centre of the source.
    EXPECT_NEAR(dst.At(50, 23)[2], 256 * 32, 2 * 256);
    EXPECT_NEAR(dst.At(50, 23)[1], 256 * 24, 2 * 256);
    // Outside the quadrilateral: transparent black.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{5, 30}, std::pair{100, 0}, std::pair{95, 20}}) {
        const uint16_t* p = dst.At(x, y);
        EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0) << x << "," << y;
    }
    EXPECT_EQ(dst.At(50, 30)[3], 65535);
}

TEST(ShapeTransform, DiagonalsCrossingOutsideTheOutputFail)
{
    PixelBuffer16 src, dst;
    Ramp(src, 20, 20);
    CShapeTransform t;
    // The crossing (20, 15) lies outside a 10 x 10 output.
    EXPECT_FALSE(t.Transform(src, dst, Quad({0, 0, 40, 0, 0, 30, 40, 30}, 10, 10)));
    // A crossed (bow-tie) order: the diagonals are parallel.
    EXPECT_FALSE(t.Transform(src, dst, Quad({0, 0, 40, 0, 40, 30, 0, 30}, 50, 50)));
    // A source narrower than 2 pixels.
    PixelBuffer16 thin;
    Ramp(thin, 1, 20);
    EXPECT_FALSE(t.Transform(thin, dst, Quad({0, 0, 40, 0, 0, 30, 40, 30}, 50, 50)));

    // Through Run, the destination is left as it was.
    const std::vector<uint8_t> block = WriteParamBlock(Quad({0, 0, 40, 0, 0, 30, 40, 30}, 10, 10));
    PixelBuffer16 kept;
    Ramp(kept, 3, 3);
    CShapeTransform run;
    run.SetImages(&src, &kept, nullptr);
    run.SetParameterBlock(block.data(), block.size());
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(kept.width, 3);
}

TEST(ShapeTransform, APreviewCopiesItsComputedPixels)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 50, 40, 4);
    for (uint8_t step : {2, 3}) {
        SCOPED_TRACE(step);
        CShapeTransform t;
        ASSERT_TRUE(t.Transform(src, dst, Quad({10, 5, 70, 0, 0, 50, 80, 60}, 81, 61, step)));
        for (int y = 0; y < dst.height; ++y)
            for (int x = 0; x < dst.width; ++x)
                ASSERT_EQ(std::memcmp(dst.At(x, y), dst.At(step * (x / step), step * (y / step)), 8), 0);
        // The computed pixels are the nearest source pixels.
        bool any = false;
        for (int y = 0; y < dst.height; y += step)
            for (int x = 0; x < dst.width; x += step) {
                if (!dst.At(x, y)[3]) continue;
                any = true;
                bool found = false;
                for (size_t i = 0; i < src.count && !found; ++i) found = std::memcmp(src.pixels + i * 4, dst.At(x, y), 8) == 0;
                ASSERT_TRUE(found) << x << "," << y;
            }
        EXPECT_TRUE(any);
    }
}

TEST(ShapeTransform, ASteepQuadrilateralNeverReadsOutsideTheSource)
{
    // Strongly converging edges put points far from the vanishing points'
    // sight lines; every pixel stays a source mix or transparent black.
    PixelBuffer16 src, dst;
    Ramp(src, 16, 16);
    CShapeTransform t;
    for (auto corners : {std::array<int32_t, 8>{45, 0, 55, 0, 0, 90, 100, 99}, std::array<int32_t, 8>{0, 40, 99, 0, 0, 60, 99, 99},
                         std::array<int32_t, 8>{0, 0, 99, 45, 0, 99, 99, 55}}) {
        if (!t.Transform(src, dst, Quad(corners, 100, 100))) continue;
        for (size_t i = 0; i < dst.count; ++i) ASSERT_LE(dst.pixels[i * 4 + 2], 256 * 15);
    }
}

// The pixels of a few quadrilaterals (both vanishing points, one, none; a
// preview) as a hash: a faster mapping must give exactly these.
TEST(ShapeTransform, KnownQuadrilateralsGiveTheSamePixelsAsEver)
{
    PixelBuffer16 src;
    ASSERT_TRUE(src.Create(97, 61));
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 97; ++x) {
            uint16_t* p = src.At(x, y);
            p[0] = static_cast<uint16_t>((x * 7919 + y * 104729) & 0xFFFF);
            p[1] = static_cast<uint16_t>(256 * y + x);
            p[2] = static_cast<uint16_t>(600 * x);
            p[3] = static_cast<uint16_t>(65535 - 300 * y);
        }
    struct Case {
        std::array<int32_t, 8> corners;
        int32_t w, h;
        uint8_t step;
        uint64_t hash;
    };
    const Case cases[] = {
        {{30, 10, 170, 0, 0, 119, 199, 110}, 200, 120, 1, 1659485277621218608ull},
        {{40, 0, 160, 0, 0, 99, 199, 99}, 200, 100, 1, 1747767250200195600ull},
        {{0, 0, 150, 0, 0, 90, 150, 90}, 151, 91, 1, 1637836353083357024ull},
        {{25, 13, 180, 5, 3, 101, 170, 119}, 190, 125, 1, 5483556650286990641ull},
        {{30, 10, 170, 0, 0, 119, 199, 110}, 200, 120, 3, 10899603537005826748ull},
    };
    for (const Case& c : cases) {
        PixelBuffer16 dst;
        CShapeTransform t;
        ASSERT_TRUE(t.Transform(src, dst, Quad(c.corners, c.w, c.h, c.step)));
        uint64_t hash = 1469598103934665603ull;
        for (int y = 0; y < dst.height; ++y) {
            const uint8_t* b = reinterpret_cast<const uint8_t*>(dst.Row(y));
            for (size_t i = 0; i < 8 * size_t(dst.width); ++i) hash = (hash ^ b[i]) * 1099511628211ull;
        }
        EXPECT_EQ(hash, c.hash) << c.corners[0] << "," << c.corners[1] << " step " << int(c.step);
    }
}
