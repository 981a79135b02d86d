/*
 * Runs automatic levels and contrast on small images whose black and white points can be worked
 * out by hand. One test searches a histogram directly; the later ones level whole images and
 * compare the pixels with exact numbers or with a table that BuildToneTable makes from the
 * expected points. The level functions take a pair of points for each colour channel, the contrast
 * functions one pair from the luminance. Pixels are four 16-bit slots: B, G, R, alpha.
 */
#include "algorithms/tone/AutoLevels.h"

#include <gtest/gtest.h>

#include <vector>

#include "algorithms/tone/ToneTable.h"
#include "core/pixels/PixelBuffer16.h"

namespace {

// One row of pixels, the same value in B, G and R, alpha varying.
PixelBuffer16 Grey(const std::vector<uint16_t>& values)
{
    PixelBuffer16 img;
    EXPECT_TRUE(img.Create(static_cast<int>(values.size()), 1));
    for (size_t i = 0; i < values.size(); ++i) {
        uint16_t* p = img.pixels + i * 4;
        p[0] = p[1] = p[2] = values[i];
        // Alpha differs from pixel to pixel, so mapping it or taking it from the wrong pixel would
        // show. The cast wraps it in rows longer than 66 pixels.
        p[3] = static_cast<uint16_t>(i * 1000 + 7);
    }
    return img;
}

}  // namespace

TEST(AutoLevels, LevelPointsFromTheHistogram)
{
    struct Case {
        std::vector<std::pair<int, uint32_t>> bins;
        // Number of pixels that may be dropped at each end. A point is the first value where the
        // running count exceeds it: with limit 2, the two pixels at 0 are dropped and the count
        // reaches 3 at 100.
        uint64_t limit;
        int black, white;
    };
    const std::vector<Case> cases = {
        {{{1000, 5}, {50000, 5}}, 0, 1000, 50000},
        {{{35000, 10}}, 0, 30000, 40000},       // black point stops at 30000
        {{{20000, 10}}, 0, 20000, 40000},       // white point stops at 40000
        {{{45000, 10}}, 0, 30000, 45000},
        {{{0, 2}, {100, 1}, {65535, 2}, {60000, 1}}, 2, 100, 60000},  // clipping
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> h(65536);
        for (auto [v, n] : c.bins) h[static_cast<size_t>(v)] = n;
        int b = -1, w = -1;
        FindLevelPoints(h.data(), c.limit, &b, &w);
        EXPECT_EQ(b, c.black);
        EXPECT_EQ(w, c.white);
    }
}

TEST(AutoLevels, LinearStretchesToTheFullRangeAndKeepsAlpha)
{
    const PixelBuffer16 src = Grey({1000, 20000, 50000, 30000});
    PixelBuffer16 dst;
    ASSERT_EQ(AutoLevelLinear(0.0, &src, &dst), 1);
    EXPECT_EQ(dst.pixels[0], 0);
    EXPECT_EQ(dst.pixels[2 * 4 + 1], 65535);
    // 19000 * 65535 / 49000 is 25411.53; the result is cut to 25411, not rounded up.
    EXPECT_EQ(dst.pixels[1 * 4 + 2], static_cast<uint16_t>((20000 - 1000) * 65535.0 / 49000));
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(dst.pixels[i * 4 + 3], src.pixels[i * 4 + 3]);
}

TEST(AutoLevels, ChannelsAreLevelledSeparately)
{
    PixelBuffer16 src;
    ASSERT_TRUE(src.Create(2, 1));
    const uint16_t px[8] = {2000, 5000, 0, 65535, 60000, 45000, 20000, 65535};
    std::copy(px, px + 8, src.pixels);
    PixelBuffer16 dst;
    ASSERT_EQ(AutoLevelLinear(0.0, &src, &dst), 1);
    // Blue 2000..60000, green 5000..45000, red 0..20000 (white floor 40000).
    EXPECT_EQ(dst.pixels[0], 0);
    EXPECT_EQ(dst.pixels[4], 65535);
    EXPECT_EQ(dst.pixels[1], 0);
    EXPECT_EQ(dst.pixels[5], 65535);
    // 20000 * 65535 / 40000 is 32767.5, cut to 32767. Without the floor of 40000 this brightest
    // red would become 65535.
    EXPECT_EQ(dst.pixels[6], static_cast<uint16_t>(20000 * 65535.0 / 40000));
}

TEST(AutoLevels, ConstantImage)
{
    // The limits keep the points at least 10000 apart, so a single value still gives a usable
    // range: 10000 becomes the black point, 35000 lies halfway between 30000 and 40000, and 50000
    // becomes the white point.
    for (uint16_t v : {uint16_t(10000), uint16_t(35000), uint16_t(50000)}) {
        const PixelBuffer16 src = Grey({v, v, v});
        PixelBuffer16 dst;
        ASSERT_EQ(AutoLevelLinear(0.0, &src, &dst), 1);
        ToneTable t;
        BuildToneTable(t, TONE_IDENTITY | TONE_LEVELS_LINEAR, 0, std::min<int>(v, 30000), std::max<int>(v, 40000));
        EXPECT_EQ(dst.pixels[0], t[v]) << v;
    }
}

TEST(AutoLevels, DisplayVariantUsesTheSamePointsBentBySrgb)
{
    const PixelBuffer16 src = Grey({1000, 10000, 50000});
    PixelBuffer16 lin, disp;
    ASSERT_EQ(AutoLevelLinear(0.0, &src, &lin), 1);
    ASSERT_EQ(AutoLevelGamma(0.0, &src, &disp), 1);
    EXPECT_EQ(disp.pixels[0], 0);
    EXPECT_EQ(disp.pixels[8], 65535);
    ToneTable t;
    BuildToneTable(t, TONE_IDENTITY | TONE_LEVELS_DISPLAY, 0, 1000, 50000);
    EXPECT_EQ(disp.pixels[4], t[10000]);
    EXPECT_NE(disp.pixels[4], lin.pixels[4]);
}

TEST(AutoLevels, ContrastUsesOneTableFromLuminance)
{
    // Luminance (3R + 6G + B) / 10; a neutral ramp keeps B = G = R.
    std::vector<uint16_t> ramp;
    for (int i = 0; i < 1000; ++i) ramp.push_back(static_cast<uint16_t>(5000 + i * 40));
    const PixelBuffer16 src = Grey(ramp);
    PixelBuffer16 g, l;
    ASSERT_EQ(AutoContrastGamma(&src, &g, 0), 1);
    EXPECT_EQ(g.pixels[0], 0);
    EXPECT_EQ(g.pixels[999 * 4], 65535);
    // The linear variant clips 2 per mille: 1000 / 500 = 2 pixels a side.
    ASSERT_EQ(AutoContrastLinear(&src, &l, 12345), 1);
    ToneTable t;
    // Pixels 0 and 1 are clipped below and 998 and 999 above, so the points are ramp entries 2 and
    // 997: 5080 and 44880.
    BuildToneTable(t, TONE_IDENTITY | TONE_LEVELS_LINEAR, 0, 5000 + 2 * 40, 5000 + 997 * 40);
    for (size_t i = 0; i < ramp.size(); ++i) ASSERT_EQ(l.pixels[i * 4 + 1], t[ramp[i]]) << i;
    for (size_t i = 0; i < ramp.size(); ++i) ASSERT_EQ(l.pixels[i * 4 + 3], src.pixels[i * 4 + 3]);
    // Colour pixels share the luminance's table.
    PixelBuffer16 c;
    ASSERT_TRUE(c.Create(2, 1));
    const uint16_t px[8] = {1000, 10000, 30000, 1, 3000, 40000, 60000, 1};
    std::copy(px, px + 8, c.pixels);
    PixelBuffer16 cd;
    ASSERT_EQ(AutoContrastGamma(&c, &cd, 0), 1);
    // In B, G, R order the two pixels give 15100 and 42300. Levelling each channel by itself would
    // start blue at 1000 instead.
    const int lum0 = (3 * 30000 + 6 * 10000 + 1000) / 10, lum1 = (3 * 60000 + 6 * 40000 + 3000) / 10;
    BuildToneTable(t, TONE_IDENTITY | TONE_LEVELS_DISPLAY, 0, lum0, lum1);
    for (int i = 0; i < 8; ++i)
        if (i % 4 != 3) {
            EXPECT_EQ(cd.pixels[i], t[px[i]]) << i;
        }
}

TEST(AutoLevels, MissingSourceFails)
{
    PixelBuffer16 empty, dst;
    EXPECT_EQ(AutoLevelGamma(2.0, &empty, &dst), 0);
    EXPECT_EQ(AutoContrastLinear(nullptr, &dst, 0), 0);
}
