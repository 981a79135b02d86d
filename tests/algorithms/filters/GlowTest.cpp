// Diffuse glow, lens blur and starlight.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../TestImages.h"
#include "algorithms/filters/CDiffuseFilter.h"
#include "algorithms/base/CGaussBlur.h"
#include "algorithms/filters/CLensBlur.h"
#include "algorithms/filters/CStarlight.h"

namespace {

// ASSERT_TRUE can only be used in a function returning void, and on failure it leaves just this
// helper. The calling test records the failure but runs on.
void FillFlat(PixelBuffer16& img, int w, int h, uint16_t v, uint16_t a = 65535)
{
    ASSERT_TRUE(img.Create(w, h));
    for (size_t i = 0; i < img.count; ++i) {
        // Pixels are four interleaved 16-bit channels and count is in pixels, so pixel i starts at
        // 4 * i.
        uint16_t* p = img.pixels + 4 * i;
        p[0] = p[1] = p[2] = v;
        p[3] = a;
    }
}

int RunDiffuse(const DiffuseParams& p, const PixelBuffer16& src, PixelBuffer16& dst)
{
    // The settings go in as a serialised block, and the vector stays alive until Run has returned.
    const std::vector<uint8_t> block = WriteParamBlock(p);
    CDiffuseFilter f;
    // SetImages takes a non-const source, hence the cast. The tests compare dst with src
    // afterwards, so they rely on src being left unchanged.
    f.SetImages(const_cast<PixelBuffer16*>(&src), &dst, nullptr);
    f.SetParameterBlock(block.data(), block.size());
    return f.Run();
}

// 128 x 128 shapes drawn by the tests.
MaskBuffer8 Disc()
{
    MaskBuffer8 m;
    m.Create(128, 128);
    // On row 64 the disc covers x = 3 to 125, since 61 * 61 is below 62 * 62 and 62 * 62 is not. A
    // black margin is left on all sides.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) m.Row(y)[x] = (x - 64) * (x - 64) + (y - 64) * (y - 64) < 62 * 62 ? 255 : 0;
    return m;
}

// A bar in the right half only: asymmetric.
MaskBuffer8 RightBar()
{
    MaskBuffer8 m;
    m.Create(128, 128);
    // The loops below write only the bar, so everything else must be cleared first.
    std::memset(m.pixels, 0, m.size);
    // Sixteen rows by fifty columns, 800 pixels, all right of the centre at 64.
    for (int y = 56; y < 72; ++y)
        for (int x = 70; x < 120; ++x) m.Row(y)[x] = 255;
    return m;
}

// A four-pointed star: two thin crossing bars.
MaskBuffer8 Star()
{
    MaskBuffer8 m;
    m.Create(128, 128);
    std::memset(m.pixels, 0, m.size);
    // Each bar is three pixels thick (63 to 65) and runs the full 128, so the arms reach the
    // border.
    for (int i = 0; i < 128; ++i)
        for (int t = -1; t <= 1; ++t) {
            m.Row(64 + t)[i] = 255;
            m.Row(i)[64 + t] = 255;
        }
    return m;
}

}  // namespace

TEST(DiffuseGlow, BlendAndHighlightModes)
{
    PixelBuffer16 src, dst, bright, blurred;
    FillRandom(src, 40, 30, 1);
    DiffuseParams p{32, 0, 2.0, 0, 0, 0};
    // Amount 0 must give back the source exactly, whatever the radius.
    ASSERT_EQ(RunDiffuse(p, src, dst), 1);
    EXPECT_TRUE(Same(dst, src));
    // Amount 100 with shadow and highlight 0: the plain blur (the ramp is
    // the identity), alpha kept.
    p.amount = 100;
    ASSERT_EQ(RunDiffuse(p, src, dst), 1);
    CGaussBlur g;
    ASSERT_EQ(g.Blur(2.0, &src, &blurred), 1);
    // The reference is a separate Gaussian blur of the same radius, so equality is exact for
    // colour. The fourth channel is compared with the source, because the blurred alpha must not
    // leak through.
    for (size_t i = 0; i < src.count; ++i)
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(dst.pixels[4 * i + c], c < 3 ? blurred.pixels[4 * i + c] : src.pixels[4 * i + c]);

    DiffuseParams h{32, 1, 2.0, 0, 20, 0};
    ASSERT_EQ(RunDiffuse(h, src, dst), 1);
    EXPECT_TRUE(Same(dst, src));
    h.amount = 70;
    ASSERT_EQ(RunDiffuse(h, src, dst), 1);
    // On random noise the blur is darker than many pixels, so a plain mix would lower them. This
    // holds for mode 1 only if the glow just ever adds.
    for (size_t i = 0; i < src.count * 4; ++i) ASSERT_GE(dst.pixels[i], src.pixels[i]);  // never darkens

    ToneTable t;
    // With 10 as the fifth value the ramp is still 0 at 53999 and full at 60000 - 30 * 10 = 59700.
    CDiffuseFilter::BuildRamp({32, 1, 1.0, 50, 10, 0}, t);
    EXPECT_EQ(t[54000 - 1], 0);
    EXPECT_EQ(t[60000 - 300], 65535);  // from 60000 - 30 h on, full strength
    CDiffuseFilter::BuildRamp({32, 0, 1.0, 50, 400, 0}, t);  // hi <= lo: a hard step at lo
    EXPECT_EQ(t[0], 65535);
    // The limits in the note fit 30 * 2000 = 60000 and 65535 - 200 * 100 = 45535. With the limits
    // crossed there is no slope left, so neighbouring entries jump from 0 to 65535.
    CDiffuseFilter::BuildRamp({32, 0, 1.0, 50, 100, 2000}, t);  // lo 60000 above hi 45535
    EXPECT_EQ(t[59999], 0);
    EXPECT_EQ(t[60000], 65535);
}

TEST(LensBlur, SmallRadiiAndTheBoostTable)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 30, 20, 2);
    MaskBuffer8 disc = Disc();
    CLensBlur l;
    // The filter is given a bare pointer, so the mask must outlive each Run that uses it.
    l.params.aperture = &disc;
    l.params.radius = 0.7;
    l.SetImages(&src, &dst, nullptr);
    ASSERT_EQ(l.Run(), 1);
    // A radius of 0.7 is too small for any kernel: the largest diameter stays 0 and the run still
    // succeeds, as a copy.
    EXPECT_EQ(l.LargestDiameter(), 0);
    EXPECT_TRUE(Same(dst, src));
    for (int v : {0, 32767, 40000, 65535}) EXPECT_EQ(CLensBlur::Boost(v, 0), v);
    EXPECT_EQ(CLensBlur::Boost(45535, 100), 65535);
    // At strength 100, values from 32768 up to 45535 are stretched over 32768 to 65535. One step
    // below the top, 12766 * 32767 / 12767 truncates to 32764, giving 65532.
    EXPECT_EQ(CLensBlur::Boost(45534, 100), (45534 - 32768) * 32767 / (45535 - 32768) + 32768);
    EXPECT_EQ(CLensBlur::Boost(40000, 200), 65535);  // a boost past the middle
    // A missing or misshapen aperture, or a depth map of another size, fails.
    CLensBlur none;
    none.SetImages(&src, &dst, nullptr);
    EXPECT_EQ(none.Run(), 0);
    MaskBuffer8 depth;
    // The size alone is at issue, 10 x 10 against a 30 x 20 image, so the map is never filled.
    ASSERT_TRUE(depth.Create(10, 10));
    CLensBlur wrong;
    wrong.params.aperture = &disc;
    wrong.params.depthMap = &depth;
    wrong.SetImages(&src, &dst, nullptr);
    EXPECT_EQ(wrong.Run(), 0);
}

TEST(LensBlur, DepthMapsAndHighlights)
{
    PixelBuffer16 src, dst;
    FillFlat(src, 40, 40, 10000);
    src.At(20, 20)[0] = src.At(20, 20)[1] = src.At(20, 20)[2] = 60000;  // a point light
    MaskBuffer8 disc = Disc(), depth;
    ASSERT_TRUE(depth.Create(40, 40));
    std::memset(depth.pixels, 0, depth.size);
    CLensBlur sharp;
    sharp.params.aperture = &disc;
    sharp.params.radius = 6;
    sharp.params.depthMap = &depth;
    sharp.SetImages(&src, &dst, nullptr);
    ASSERT_EQ(sharp.Run(), 1);
    EXPECT_TRUE(Same(dst, src));  // a depth map of zeros keeps everything sharp

    // A depth value of 7 blurs with the diameter-8 kernel: the light spreads
    // over about 4 pixels, not 6.
    std::memset(depth.pixels, 7, depth.size);
    ASSERT_EQ(sharp.Run(), 1);
    // Three pixels from the light is inside the diameter-8 kernel. Six pixels away must be exactly
    // background, although the radius setting is 6, because the depth value sets the size.
    EXPECT_GT(dst.At(23, 20)[0], 10000);
    EXPECT_EQ(dst.At(26, 20)[0], 10000);

    // Boosted highlights come out brighter than an unboosted blur.
    PixelBuffer16 plain, boosted;
    CLensBlur a, b;
    a.params.aperture = b.params.aperture = &disc;
    a.params.radius = b.params.radius = 5;
    // The two filters differ in this setting alone. The light's 60000 lies above 45535, which
    // Boost at 100 already lifts to 65535.
    b.params.highlight = 100;
    a.SetImages(&src, &plain, nullptr);
    b.SetImages(&src, &boosted, nullptr);
    ASSERT_EQ(a.Run(), 1);
    ASSERT_EQ(b.Run(), 1);
    EXPECT_GT(boosted.At(21, 20)[0], plain.At(21, 20)[0]);
}

TEST(LensBlur, TurningAnAsymmetricShapeTurnsItsKernel)
{
    MaskBuffer8 bar = RightBar(), turned;
    ASSERT_EQ(RotateApertureShape(bar, turned, M_PI / 2), 1);
    // The bar on the right, turned a quarter, lies below or above the centre.
    int right = 0, vertical = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            if (!turned.Row(y)[x]) continue;
            // Unturned, 47 of the bar's columns (73 to 119) would count here. Turned, its 16-pixel
            // thickness should stay within about 8 of the centre, so no pixel may.
            right += x > 72;
            vertical += std::abs(y - 64) > 8;
        }
    EXPECT_EQ(right, 0);
    // About 47 * 16 = 752 pixels should lie more than 8 rows from the centre, and 500 leaves room
    // for resampling. The abs accepts either direction of turn.
    EXPECT_GT(vertical, 500);
    CLensBlur l;
    l.params.aperture = &bar;
    l.params.radius = 10;
    l.params.rotation = M_PI / 2;
    // Kernels can be built without images or a Run; aperture, radius and rotation are enough.
    ASSERT_EQ(l.BuildKernels(), 1);
    const MaskBuffer8& k = l.Kernels();
    int kRight = 0, kVertical = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            if (k.Row(y)[x]) {
                // Shrunk from 128 to about 20 pixels, the bar's half-thickness of 8 becomes about
                // 1.25, so a margin of 2 separates its thickness from its length.
                kRight += x > 66;
                kVertical += std::abs(y - 64) > 2;
            }
    EXPECT_EQ(kRight, 0);
    EXPECT_GT(kVertical, 10);
}

TEST(Starlight, DarkAndUniformImagesGetNoStars)
{
    MaskBuffer8 star = Star();
    // A bright level is not enough for a star: 60000 everywhere has no pixel that stands out, so
    // it must behave like the dark 30000.
    for (uint16_t v : {30000, 60000}) {
        PixelBuffer16 src, dst;
        FillFlat(src, 200, 150, v);
        CStarlight s;
        s.params.shape = &star;
        s.SetImages(&src, &dst, nullptr);
        ASSERT_EQ(s.Run(), 1) << v;
        EXPECT_TRUE(s.stars.empty()) << v;
        EXPECT_TRUE(Same(dst, src)) << v;
    }
    // The window side is 2r + 1, so the radii are 5 at 100 and 30 at 0: a larger argument lets
    // stars stand closer together.
    EXPECT_EQ(2 * CStarlight::SuppressionRadius(100) + 1, 11);
    EXPECT_EQ(2 * CStarlight::SuppressionRadius(0) + 1, 61);
}

TEST(Starlight, StarsScaleBackAndRepeatWithTheSeed)
{
    PixelBuffer16 src, a, b, none;
    // At eight bytes a pixel, each of the four buffers takes about 96 MB, so further images here
    // are costly.
    FillFlat(src, 4000, 3000, 8000);
    for (int i = 0; i < 3; ++i) {
        const int x = 1000 + i * 1000, y = 1500;
        // Each light is a 9 x 9 white square, wide enough to survive the coarse grid on which
        // stars are found.
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                uint16_t* p = src.At(x + dx, y + dy);
                p[0] = p[1] = p[2] = 65535;
            }
    }
    MaskBuffer8 star = Star();
    CStarlight s, t, z;
    s.params.shape = t.params.shape = z.params.shape = &star;
    s.params.radius = t.params.radius = z.params.radius = 20;
    // No seed is set for this one, as with amount 0 chance must not affect the result.
    z.params.amount = 0;
    s.SetRandomSeed(9);
    t.SetRandomSeed(9);
    s.SetImages(&src, &a, nullptr);
    t.SetImages(&src, &b, nullptr);
    z.SetImages(&src, &none, nullptr);
    ASSERT_EQ(s.Run(), 1);
    ASSERT_EQ(t.Run(), 1);
    ASSERT_EQ(z.Run(), 1);
    // A fatal check, because the loop below indexes three entries. It also expects the stars in
    // order from left to right.
    ASSERT_EQ(s.stars.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(s.stars[i].x, 1000 + 1000 * static_cast<int>(i), 4);  // 3.9 source pixels a step
        EXPECT_NEAR(s.stars[i].y, 1500, 4);
    }
    EXPECT_TRUE(Same(a, b));
    EXPECT_TRUE(Same(none, src));  // amount 0: colours unchanged
    // Fifteen pixels out is beyond the square, which ends at 4, but within the radius of 20, so
    // any brightening comes from the drawn star.
    EXPECT_GT(a.At(1000 + 15, 1500)[0], 8000);  // a streak along the star's arm
}

TEST(Starlight, TheHslHelpersRoundTrip)
{
    for (int r : {0, 40, 128, 255})
        for (int g : {0, 90, 255})
            for (int b : {0, 200, 255}) {
                int h, s, l, r2, g2, b2;
                RgbToHsl8(r, g, b, &h, &s, &l);
                HslToRgb8(h, s, l, &r2, &g2, &b2);
                // Hue, saturation and lightness are whole numbers here, so the trip loses a
                // little. The colours include black, white and pure primaries, where the hue or
                // saturation is degenerate.
                EXPECT_NEAR(r2, r, 4);
                EXPECT_NEAR(g2, g, 4);
                EXPECT_NEAR(b2, b, 4);
            }
}
