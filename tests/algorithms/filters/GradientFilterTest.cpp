// Graduated filter: the ramp's weights (centre, hard edge, the band of an
// angled ramp), the whole blend against its two versions made directly,
// mix 0, in-place runs and hostile blocks.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "../TestImages.h"
#include "algorithms/tone/CAFilmAdjust.h"
#include "algorithms/filters/CGradientFilter.h"
#include "algorithms/tone/CToneMaker.h"
#include "algorithms/base/ParamBlock.h"

namespace {

// Builds settings with two fixed, clearly different colours, so in colour mode a mixed-up start
// and end would change the result. The exposure matters when exposureMode is nonzero, the colours
// when it is 0.
GradientParams Gradient(int32_t exposureMode, double v, int32_t mix, int32_t angle, int32_t s, int32_t e)
{
    GradientParams p;
    p.exposureMode = exposureMode;
    p.exposure = v;
    p.startColour = {30000, 12000, 6000, 0};
    p.endColour = {5000, 22000, 40000, 0};
    p.mix = mix;
    p.angle = angle;
    p.transitionStart = s;
    p.transitionEnd = e;
    return p;
}

int RunGradient(const GradientParams& p, PixelBuffer16& src, PixelBuffer16& dst)
{
    const std::vector<uint8_t> block = WriteParamBlock(p);
    CGradientFilter g;
    // The block goes in before SetImages, because g.Parameters() is handed on there.
    g.SetParameterBlock(block.data(), block.size());
    // src and dst may be the same buffer; the in-place test depends on it.
    g.SetImages(&src, &dst, g.Parameters());
    return g.Run();
}

// One version made directly: the film adjust at an exposure, or the tone
// maker toning with one colour.
void Version(PixelBuffer16& src, PixelBuffer16& out, const GradientParams& p, bool second)
{
    // Supplies the reference for the blend test, which compares exactly. The settings here must
    // therefore match what the filter uses for its own two versions.
    std::vector<uint8_t> block;
    if (p.exposureMode) {
        FilmAdjustParams f;
        // The versions lie one unit below and above the set exposure, in tenths. An exposure of
        // 0.5 gives -5 for the first and 15 for the second.
        f.exposure = static_cast<int32_t>(std::trunc((p.exposure + (second ? 1 : -1)) * 10));
        block = WriteParamBlock(f);
        CAFilmAdjust a;
        a.SetParameterBlock(block.data(), block.size());
        a.SetImages(&src, &out, a.Parameters());
        ASSERT_EQ(a.Run(), 1);
    } else {
        const auto& c = second ? p.endColour : p.startColour;
        ToneMakerParams t;
        // The weights add up to 100.
        t.redWeight = 33;
        t.greenWeight = 33;
        t.blueWeight = 34;
        t.toneStrength = 50;
        // Using one colour for shadow, midtone and highlight tones the whole range alike. The
        // fourth component of the colour is not used.
        t.shadow = t.midtone = t.highlight = {c[0], c[1], c[2]};
        block = WriteParamBlock(t);
        CToneMaker a;
        a.SetParameterBlock(block.data(), block.size());
        a.SetImages(&src, &out, a.Parameters());
        ASSERT_EQ(a.Run(), 1);
    }
}

}  // namespace

TEST(GradientFilter, TheCentreRowOfAFullBandIsAnEvenBlend)
{
    // Wide, tall and large sizes show that the centre does not depend on the image's proportions.
    for (const auto& [w, h] : {std::pair{200, 100}, std::pair{64, 300}, std::pair{1000, 800}}) {
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        // Halfway through the band the weight is 255 / 2, cut to 127. Checking the left edge, a
        // third and the right edge shows that it holds across the row.
        for (int x : {0, w / 3, w - 1}) EXPECT_EQ(CGradientFilter::RampWeight(x, h / 2, w, h, 0, 0, 100), 127);
        // Rising from top to bottom, the same along each row.
        int last = -1;
        for (int y = 0; y < h; ++y) {
            const int v = CGradientFilter::RampWeight(w / 2, y, w, h, 0, 0, 100);
            EXPECT_GE(v, last);
            EXPECT_EQ(v, CGradientFilter::RampWeight(0, y, w, h, 0, 0, 100));
            last = v;
        }
        // The ends are only compared with the middle, not with 0 and 255.
        EXPECT_LT(CGradientFilter::RampWeight(0, 0, w, h, 0, 0, 100), 127);
        EXPECT_GT(CGradientFilter::RampWeight(0, h - 1, w, h, 0, 0, 100), 127);
    }
}

TEST(GradientFilter, EqualStartAndEndGiveAHardEdge)
{
    const int w = 120, h = 90;
    for (int y = 0; y < h; ++y) {
        const int v = CGradientFilter::RampWeight(5, y, w, h, 0, 50, 50);
        // With a band of no width the centre row belongs to the first version: rows 0 to 45 give 0
        // and rows 46 to 89 give 255.
        EXPECT_EQ(v, y <= h / 2 ? 0 : 255) << "row " << y;
    }
}

TEST(GradientFilter, ARightAngleBlendsOnlyTheMiddleColumns)
{
    const int w = 400, h = 300;
    // Half the diagonal, here exactly 250, is the unit in which distance from the centre is
    // measured.
    const double R = std::sqrt(200.0 * 200 + 150.0 * 150);
    int last = -1;
    for (int x = 0; x < w; ++x) {
        const int v = CGradientFilter::RampWeight(x, 17, w, h, 90, 40, 60);
        // Positions of 40 and 60 percent map to -0.2 and 0.2, as 2 * 0.4 - 1 = -0.2. The blend
        // therefore lies between columns 150 and 250.
        const double b = (x - 200) / R;
        // The small margins leave out columns right at the band's ends, where rounding may decide
        // either way.
        if (b < -0.2 - 1e-3) {
            EXPECT_EQ(v, 0) << x;
        }
        if (b > 0.2 + 2e-3) {
            EXPECT_EQ(v, 255) << x;
        }
        // Stops short of the ends, because close to them a weight may already truncate to 0. This
        // covers columns 156 to 244.
        if (std::fabs(b) < 0.18) {
            EXPECT_GT(v, 0) << x;
            EXPECT_LT(v, 255) << x;
        }
        EXPECT_GE(v, last);
        last = v;
    }
    // Row 0 instead of 17: at 90 degrees the weight depends on the column alone.
    EXPECT_EQ(CGradientFilter::RampWeight(200, 0, w, h, 90, 40, 60), 127);
}

TEST(GradientFilter, TheOutputBlendsTheTwoVersionsAndMixesWithTheSource)
{
    PixelBuffer16 src;
    FillRandom(src, 90, 70, 8);
    // Covers both modes, full and partial mixes, a negative angle, one beyond 180 and, with 45 to
    // 45, a hard edge.
    for (const GradientParams& p :
         {Gradient(1, 0.5, 60, 30, 20, 70), Gradient(0, 0, 100, -135, 10, 90), Gradient(1, -1.3, 35, 200, 45, 45)}) {
        SCOPED_TRACE(::testing::Message() << "mode " << p.exposureMode << " angle " << p.angle);
        PixelBuffer16 first, second, dst;
        // Both references must be made from the untouched source, each in its own buffer.
        Version(src, first, p, false);
        Version(src, second, p, true);
        ASSERT_EQ(RunGradient(p, src, dst), 1);
        for (int y = 0; y < src.height; ++y)
            for (int x = 0; x < src.width; ++x) {
                const int64_t w = CGradientFilter::RampWeight(x, y, src.width, src.height, p.angle, p.transitionStart,
                                                              p.transitionEnd);
                for (int ch = 0; ch < 3; ++ch) {
                    // Each division truncates, so their order matters for exact equality. With
                    // first 1000, second 2000 and w 127, g is 382000 / 255 = 1498. Over a source
                    // of 500 at mix 60 that gives 109880 / 100 = 1098.
                    const int64_t g = (first.At(x, y)[ch] * (255 - w) + second.At(x, y)[ch] * w) / 255;
                    const int64_t want = (src.At(x, y)[ch] * (100 - p.mix) + g * p.mix) / 100;
                    ASSERT_EQ(dst.At(x, y)[ch], want) << x << "," << y << " channel " << ch;
                }
                // Alpha is neither blended nor mixed: it is the second version's, whatever the
                // weight.
                ASSERT_EQ(dst.At(x, y)[3], second.At(x, y)[3]);
            }
    }
}

TEST(GradientFilter, MixZeroReturnsTheSourceAndInPlaceRunsAgree)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 77, 51, 2);
    // Mix 0 is tried in both modes, as each makes its versions with a different filter.
    ASSERT_EQ(RunGradient(Gradient(1, 2.0, 0, 45, 0, 100), src, dst), 1);
    EXPECT_TRUE(Same(dst, src));
    ASSERT_EQ(RunGradient(Gradient(0, 0, 0, 10, 30, 60), src, dst), 1);
    EXPECT_TRUE(Same(dst, src));

    PixelBuffer16 apart, inPlace;
    ASSERT_EQ(RunGradient(Gradient(1, 0.7, 80, 60, 10, 90), src, apart), 1);
    // A copy, so that src still holds the original when the runs are compared.
    ASSERT_TRUE(inPlace.CopyFrom(src));
    // The source is needed for both versions and again for the mix. Output written over it too
    // early would show as a difference from the separate run.
    ASSERT_EQ(RunGradient(Gradient(1, 0.7, 80, 60, 10, 90), inPlace, inPlace), 1);
    EXPECT_TRUE(Same(inPlace, apart));
}

TEST(GradientFilter, HostileBlocksAreBroughtIntoRange)
{
    GradientParams p = Gradient(1, std::numeric_limits<double>::quiet_NaN(), 1000, INT_MAX, INT_MIN, INT_MAX);
    // Normalise changes p in place. A NaN exposure becomes 0, while numbers out of range go to the
    // nearest limit.
    CGradientFilter::Normalise(p);
    EXPECT_EQ(p.mix, 100);
    EXPECT_EQ(p.exposure, 0.0);
    EXPECT_EQ(p.transitionStart, -CGradientFilter::kMaxTransition);
    EXPECT_EQ(p.transitionEnd, CGradientFilter::kMaxTransition);
    // The other side of each range: a negative mix becomes 0 and a huge finite exposure stops at
    // its limit.
    p = Gradient(1, 1e300, -5, 0, 0, 0);
    CGradientFilter::Normalise(p);
    EXPECT_EQ(p.mix, 0);
    EXPECT_EQ(p.exposure, CGradientFilter::kMaxExposure);

    PixelBuffer16 src;
    FillRandom(src, 40, 30, 5);
    // These go through the block unnormalised, so the filter itself has to cope. Both also have
    // the start after the end, the second with the ordinary values 70 and 20. Only success and
    // size are checked, as no particular picture is expected.
    for (const GradientParams& q : {Gradient(1, std::numeric_limits<double>::infinity(), 100, INT_MIN, INT_MAX, INT_MIN),
                                    Gradient(0, -1e308, INT_MAX, INT_MAX, 70, 20)}) {
        PixelBuffer16 out;
        ASSERT_EQ(RunGradient(q, src, out), 1);
        EXPECT_EQ(out.width, src.width);
    }
    // A mix above 100 is 100.
    PixelBuffer16 full, over;
    ASSERT_EQ(RunGradient(Gradient(1, 0.4, 100, 0, 0, 100), src, full), 1);
    ASSERT_EQ(RunGradient(Gradient(1, 0.4, 250, 0, 0, 100), src, over), 1);
    EXPECT_TRUE(Same(full, over));
}
