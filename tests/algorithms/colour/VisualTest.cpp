// Variations: the shapes of a step at a strength, equal colour steps
// cancelling, the identity at zero steps, the tables' order and direction,
// and the row pass agreeing with the direct application on any number of
// help threads.
#include <gtest/gtest.h>

#include <vector>

#include "../TestImages.h"
#include "algorithms/colour/CVisual.h"
#include "core/AlgorithmTestSupport.h"

namespace visualtest {

namespace {

// Contrast comes before brightness in the argument order, and the strength applies to all five
// steps.
VisualParams Steps(int contrast, int brightness, int red, int green, int blue, int strength)
{
    VisualParams p;
    p.contrast = contrast;
    p.brightness = brightness;
    p.red = red;
    p.green = green;
    p.blue = blue;
    p.strength = strength;
    return p;
}

// Runs the algorithm through the algorithm thread and returns the lParam of the first message
// whose wParam is 1009. Callers create a ScopedAlgorithmThread first.
intptr_t RunOnThread(CVisual& alg, PixelBuffer16& src, PixelBuffer16& dst, const std::vector<uint8_t>& block)
{
    // Declared before its registration, so it is destroyed after it and outlives it.
    RecordingListener listener;
    ScopedListener scoped(&listener);
    alg.SetParameterBlock(block.data(), block.size());
    EXPECT_EQ(StartAlgorithm(&alg, &src, &dst, const_cast<uint8_t*>(block.data()), 9), 1);
    // The messages are read only once the thread is idle.
    GetAlgorithmThread().WaitWhileBusy();
    for (const auto& m : listener.Messages())
        if (m.wParam == 1009) return m.lParam;
    // No such message: -1 differs from the 1 the callers expect, so they fail.
    return -1;
}

}  // namespace

TEST(Visual, BrightnessAndContrastStepsTakeTheirShapesFromTheStrength)
{
    struct Case {
        VisualParams p;
        double gain, rolloff, factor;
    };
    // Steps up add: brightness 2 at 50 gives 1 + 2 * 0.5 = 2.0, contrast 3 at 100 gives 2.0. Steps
    // down multiply: brightness -2 at 100 gives 0.5 * 0.5 = 0.25, contrast -2 gives 2/3 * 2/3 =
    // 4/9. The brightness roll-off is 20000 times the whole part of a raised gain, and 5000 when
    // brightness is zero or negative.
    const Case cases[] = {
        {Steps(0, 1, 0, 0, 0, 50), 1.5, 20000, 1.0},
        {Steps(0, -1, 0, 0, 0, 50), 0.75, 5000, 1.0},
        {Steps(0, 2, 0, 0, 0, 50), 2.0, 40000, 1.0},
        {Steps(0, 1, 0, 0, 0, 70), 1.7, 20000, 1.0},  // the whole part of the gain, not the gain
        {Steps(0, -2, 0, 0, 0, 100), 0.25, 5000, 1.0},
        {Steps(3, 0, 0, 0, 0, 100), 1.0, 5000, 2.0},
        {Steps(-1, 0, 0, 0, 0, 100), 1.0, 5000, 2.0 / 3.0},
        {Steps(-2, 0, 0, 0, 0, 100), 1.0, 5000, 4.0 / 9.0},
    };
    for (const Case& c : cases) {
        const CVisual::Shapes s = CVisual::ShapesOf(c.p);
        EXPECT_DOUBLE_EQ(s.brightnessGain, c.gain) << c.p.brightness << " at " << c.p.strength;
        EXPECT_DOUBLE_EQ(s.brightnessRolloff, c.rolloff) << c.p.brightness << " at " << c.p.strength;
        EXPECT_NEAR(s.contrastFactor, c.factor, 1e-12) << c.p.contrast << " at " << c.p.strength;
    }
}

TEST(Visual, AColourStepRaisesOneChannelAndEqualStepsCancel)
{
    const CVisual::Shapes red = CVisual::ShapesOf(Steps(0, 0, 1, 0, 0, 100));
    // The red step adds 7000 to 32768. The divisor is the mean weighted 3:6:1, (3 * 39768 + 7 *
    // 32768) / 10 = 34868, which is why the other two channels fall below 1.
    EXPECT_DOUBLE_EQ(red.colourGain[0], 39768.0 / 34868.0);
    // 20000 * 39768 / 34868 = 22810.6; unlike the brightness roll-off, this one uses the gain with
    // its fraction.
    EXPECT_EQ(static_cast<int>(red.colourRolloff[0]), 22810);
    for (int c : {1, 2}) {
        EXPECT_DOUBLE_EQ(red.colourGain[c], 32768.0 / 34868.0);
        EXPECT_EQ(red.colourRolloff[c], 0);
    }
    for (int strength : {50, 77, 100})
        for (int k : {-3, 1, 7}) {
            // With equal steps every channel equals the weighted mean it is divided by, whatever
            // the sign or strength.
            const CVisual::Shapes same = CVisual::ShapesOf(Steps(0, 0, k, k, k, strength));
            for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(same.colourGain[c], 1.0) << k << " at " << strength;
        }
    // The weighted mean of the gains stays 1.
    const CVisual::Shapes mixed = CVisual::ShapesOf(Steps(0, 0, 2, -1, 3, 80));
    EXPECT_NEAR((3 * mixed.colourGain[0] + 6 * mixed.colourGain[1] + mixed.colourGain[2]) / 10, 1.0, 1e-12);

    // Equal steps give identity colour tables: the same as no colour step.
    CVisual shifted(Steps(1, 1, 2, 2, 2, 60)), plain(Steps(1, 1, 0, 0, 0, 60));
    // Contrast and brightness are nonzero in both, so there are tables to dereference; with all
    // steps at zero Table returns null.
    ASSERT_EQ(shifted.BuildTables(), 1);
    ASSERT_EQ(plain.BuildTables(), 1);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(*shifted.Table(c), *plain.Table(c));
}

TEST(Visual, TablesAreMonotonicAndGoTheWayOfTheirSteps)
{
    struct Case {
        VisualParams p;
        int sign[3];  // of table[30000] - 30000 for red, green, blue
    };
    // A single colour step lowers the two other channels, hence the mixed signs in the colour
    // rows.
    const Case cases[] = {
        {Steps(0, 1, 0, 0, 0, 50), {1, 1, 1}},   {Steps(0, -3, 0, 0, 0, 100), {-1, -1, -1}},
        {Steps(0, 0, 1, 0, 0, 100), {1, -1, -1}}, {Steps(0, 0, 0, 0, 2, 50), {-1, -1, 1}},
        {Steps(2, 0, 0, 0, 0, 100), {-1, -1, -1}},  // below the middle, more contrast darkens
        {Steps(-2, 0, 0, 0, 0, 100), {1, 1, 1}},
    };
    for (const Case& c : cases) {
        CVisual v(c.p);
        ASSERT_EQ(v.BuildTables(), 1);
        for (int ch = 0; ch < 3; ++ch) {
            const ToneTable& t = *v.Table(ch);
            // Rising throughout; inside a roll-off the shared tone builder
            // blends in 256 steps, where an entry may sit a little below
            // the one before it.
            for (size_t i = 1; i < t.size(); ++i) {
                // No drop at all is accepted between 20000 and 40000; elsewhere an entry may be up
                // to 300 below the one before it.
                if (i > 20000 && i < 40000) {
                    ASSERT_LE(t[i - 1], t[i]) << "channel " << ch << " at " << i;
                }
                ASSERT_LE(int(t[i - 1]) - int(t[i]), 300) << "channel " << ch << " at " << i;
            }
            // Small drops could add up within that tolerance, so these two lines check the rise
            // over long distances.
            EXPECT_LT(t[10000], t[30000]);
            EXPECT_LT(t[30000], t[50000]);
            const int d = int(t[30000]) - 30000;
            // Reduces the difference to -1, 0 or 1, so a table that leaves 30000 where it was
            // fails too.
            EXPECT_EQ((d > 0) - (d < 0), c.sign[ch]) << "channel " << ch << " brightness " << c.p.brightness;
        }
    }
    // A larger strength makes a larger step.
    CVisual weak(Steps(0, 1, 0, 0, 0, 50)), strong(Steps(0, 1, 0, 0, 0, 100));
    ASSERT_EQ(weak.BuildTables(), 1);
    ASSERT_EQ(strong.BuildTables(), 1);
    // The gains are 1.5 and 2.0; without colour steps, the green table shows the brightness step
    // alone.
    EXPECT_LT((*weak.Table(1))[20000], (*strong.Table(1))[20000]);
    EXPECT_EQ((*strong.Table(1))[65535], 65535);
}

TEST(Visual, ZeroStepsCopyExactlyAndTheTablesMapEachChannel)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 97, 61, 5);
    // Full strength on purpose: with no steps to scale, it must change nothing.
    CVisual none(Steps(0, 0, 0, 0, 0, 100));
    ASSERT_EQ(none.ApplyTables(src, dst), 1);
    EXPECT_TRUE(Same(src, dst));
    EXPECT_EQ(none.Table(0), nullptr) << "no tables for no change";

    CVisual red(Steps(1, -1, 1, 0, 0, 80));
    ASSERT_EQ(red.ApplyTables(src, dst), 1);
    for (size_t i = 0; i < src.count; i += 37) {
        const uint16_t* s = src.pixels + 4 * i;
        const uint16_t* d = dst.pixels + 4 * i;
        // Pixels are stored blue, green, red, alpha, while tables are numbered red, green, blue,
        // so channel 0 goes through table 2 and channel 2 through table 0. Alpha has no table and
        // is copied.
        EXPECT_EQ(d[0], (*red.Table(2))[s[0]]);
        EXPECT_EQ(d[1], (*red.Table(1))[s[1]]);
        EXPECT_EQ(d[2], (*red.Table(0))[s[2]]);
        EXPECT_EQ(d[3], s[3]);
    }
}

TEST(Visual, TheRowPassEqualsTheDirectApplicationOnOneAndEightHelpThreads)
{
    PixelBuffer16 src;
    // 203 rows do not divide evenly by 8, so the work cannot split into equal shares.
    FillRandom(src, 301, 203, 11);
    const VisualParams p = Steps(-1, 2, 0, 1, -2, 70);
    const std::vector<uint8_t> block = WriteParamBlock(p);
    // Pins the size of the written block, so a change to its layout shows up here.
    ASSERT_EQ(block.size(), 28u);
    PixelBuffer16 direct;
    CVisual v(p);
    // The reference result, made on the calling thread without any helpers.
    ASSERT_EQ(v.ApplyTables(src, direct), 1);
    for (int helpers : {1, 8}) {
        ScopedAlgorithmThread thread(helpers);
        // Built without parameters, so the steps can only reach it through the block.
        CVisual a;
        PixelBuffer16 out;
        ASSERT_EQ(RunOnThread(a, src, out, block), 1) << helpers;
        EXPECT_TRUE(Same(out, direct)) << helpers;
        EXPECT_EQ(a.Table(0), nullptr) << "the tables are freed after the run";
    }
    // Zero steps through Run: an exact copy.
    ScopedAlgorithmThread thread(2);
    CVisual a;
    PixelBuffer16 out;
    const std::vector<uint8_t> zero = WriteParamBlock(Steps(0, 0, 0, 0, 0, 90));
    ASSERT_EQ(RunOnThread(a, src, out, zero), 1);
    EXPECT_TRUE(Same(out, src));
}

}  // namespace visualtest
