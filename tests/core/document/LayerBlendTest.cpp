/*
 * Holds the 16-bit layer arithmetic to exact numbers, from single blend formulas up to whole-pixel
 * composition. Channels run from 0 to 65535 in the order B, G, R, A. BlendLayerPixel gives the
 * blended colour, MixBlendedPixel fades a colour into a pixel by an opacity of up to 255, and
 * ComposePixelOver does both while working out the resulting alpha.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "core/document/LayerBlend.h"

namespace {

struct BlendCase {
    uint8_t mode;
    uint16_t below;
    uint16_t layer;
    uint16_t expected;
};

// Feeds one grey value through all three colours with both pixels opaque and returns the middle
// channel.
uint16_t BlendOne(uint8_t mode, uint16_t b, uint16_t l)
{
    const uint16_t below[4] = {b, b, b, 65535};
    const uint16_t layer[4] = {l, l, l, 65535};
    uint16_t out[4] = {0, 0, 0, 0};
    BlendLayerPixel(below, layer, out, mode);
    return out[1];
}

TEST(LayerBlend, ModeFormulasGiveTheKnownValues)
{
    // Some values worked out: multiply cuts 65535 x 65535 / 65536 down to 65534; screen of 16384
    // with itself is 32768 - 4096 = 28672. Overlay chooses its branch by the base and hard light
    // by the layer, so 49152 and 16384 give 40961 in one and 24576 in the other. Soft light of a
    // quarter on a quarter is 0.25 - 0.5 x 0.25 x 0.75 = 0.15625, or 10240.
    const BlendCase cases[] = {
        {kBlendDarken, 100, 200, 100},
        {kBlendLighten, 100, 200, 200},
        {kBlendMultiply, 65535, 65535, 65534},
        {kBlendMultiply, 32768, 32768, 16384},
        {kBlendMultiply, 0, 40000, 0},
        {kBlendScreen, 0, 0, 0},
        {kBlendScreen, 65535, 1234, 65535},
        {kBlendScreen, 16384, 16384, 28672},
        {kBlendOverlay, 32767, 32768, 32767},
        {kBlendOverlay, 32768, 32768, 32769},
        {kBlendOverlay, 49152, 16384, 40961},
        {kBlendHardLight, 49152, 16384, 24576},
        {kBlendDifference, 1000, 60000, 59000},
        {kBlendDifference, 60000, 1000, 59000},
        // Soft light: a black base stays black, a white base stays white,
        // a black layer squares the base, a white one takes its square root.
        {kBlendSoftLight, 0, 65535, 0},
        {kBlendSoftLight, 65535, 0, 65535},
        {kBlendSoftLight, 32768, 0, 16384},
        {kBlendSoftLight, 16384, 65535, 32767},
        {kBlendSoftLight, 32767, 32768, 32767},
        {kBlendSoftLight, 16384, 16384, 10240},
        {kBlendSoftLight, 8000, 60000, 19791},
    };
    for (const BlendCase& c : cases)
        EXPECT_EQ(BlendOne(c.mode, c.below, c.layer), c.expected)
            << "mode " << int(c.mode) << " b " << c.below << " l " << c.layer;
}

TEST(LayerBlend, CopyModesCopyTheWholePixelAndOthersKeepOutAlpha)
{
    const uint16_t below[4] = {9, 9, 9, 9};
    const uint16_t layer[4] = {100, 200, 300, 5000};
    for (uint8_t mode : {0, 3, 4, 11, 255}) {
        uint16_t out[4] = {0, 0, 0, 0};
        BlendLayerPixel(below, layer, out, mode);
        EXPECT_EQ(out[0], 100);
        EXPECT_EQ(out[1], 200);
        EXPECT_EQ(out[2], 300);
        EXPECT_EQ(out[3], 5000) << int(mode);
    }
    // The inputs carry the alphas 9 and 5000, so a 0 here shows that neither was copied and out
    // kept its own.
    for (uint8_t mode : {1, 2, 5, 6, 7, 8, 9, 10}) {
        uint16_t out[4] = {0, 0, 0, 0};
        BlendLayerPixel(below, layer, out, mode);
        EXPECT_EQ(out[3], 0) << int(mode);
    }
}

TEST(LayerBlend, SoftLightHasNoJumpAndIgnoresAMiddleGreyLayer)
{
    // Across the old break point the result moves smoothly and monotonically.
    for (uint16_t b : {20000, 49152, 65000}) {
        uint16_t prev = BlendOne(kBlendSoftLight, b, 4000);
        for (uint32_t l = 4001; l < 4200; ++l) {
            const uint16_t v = BlendOne(kBlendSoftLight, b, static_cast<uint16_t>(l));
            EXPECT_GE(v, prev);
            // The subtraction is done in int, so a drop shows as a negative number; the check
            // above catches it.
            EXPECT_LE(v - prev, 2);
            prev = v;
        }
    }
    for (uint16_t b : {0, 1000, 30000, 50000, 65535})
        EXPECT_NEAR(BlendOne(kBlendSoftLight, b, 32767), b, 1);
}

TEST(LayerBlend, ViewMixingByOpacity)
{
    const uint16_t white[4] = {65535, 65535, 65535, 65535};
    const uint16_t black[4] = {0, 0, 0, 65535};
    uint16_t p[4] = {0, 0, 0, 65535};
    // 65535 x 128 / 255 = 32896. Fading white towards black gives the rest, 65535 - 32896 = 32639,
    // and the alpha of the target stays as it was.
    MixBlendedPixel(p, white, 128);
    EXPECT_EQ(p[0], 32896);
    uint16_t q[4] = {65535, 65535, 65535, 1};
    MixBlendedPixel(q, black, 128);
    EXPECT_EQ(q[0], 32639);
    EXPECT_EQ(q[3], 1);
    uint16_t r[4] = {5, 5, 5, 5};
    MixBlendedPixel(r, white, 0);
    EXPECT_EQ(r[0], 5);
}

TEST(LayerBlend, ComposeOverCoversFullyAndKeepsOpacityMixing)
{
    const uint16_t layer[4] = {1000, 40000, 65535, 65535};
    uint16_t d[4] = {65535, 0, 123, 65535};
    ComposePixelOver(d, layer, 65535, kBlendNormal);
    EXPECT_EQ(d[0], 1000);
    EXPECT_EQ(d[1], 40000);
    EXPECT_EQ(d[2], 65535);
    EXPECT_EQ(d[3], 65535);

    // Opacity 128 over an opaque base: the same values as the view's mixing.
    const uint16_t white[4] = {65535, 65535, 65535, 65535};
    uint16_t e[4] = {0, 0, 0, 65535};
    ComposePixelOver(e, white, LayerCoverage(65535, 128), kBlendNormal);
    EXPECT_EQ(e[0], 32896);

    // Over a transparent base the layer colour shows as it is and the
    // coverage becomes the alpha.
    uint16_t t[4] = {0, 0, 0, 0};
    ComposePixelOver(t, layer, 20000, kBlendMultiply);
    EXPECT_EQ(t[0], 1000);
    EXPECT_EQ(t[1], 40000);
    EXPECT_EQ(t[3], 20000);

    // Half over half: alpha 0.75.
    uint16_t h[4] = {0, 0, 0, 32768};
    ComposePixelOver(h, white, 32768, kBlendNormal);
    // 0.5 + 0.5 x (1 - 0.5) = 0.75 for alpha. Of that the white layer supplies 0.5, so the colour
    // is 0.5 / 0.75 x 65535 = 43690.
    EXPECT_NEAR(h[3], 49152, 1);
    EXPECT_NEAR(h[0], 43690, 2);  // two thirds of the colour comes from the layer
}

TEST(LayerBlend, PixelLuminance)
{
    const uint16_t blue[4] = {65535, 0, 0, 0};
    const uint16_t red[4] = {0, 0, 65535, 0};
    const uint16_t white[4] = {65535, 65535, 65535, 0};
    // Blue weighs a tenth and red three tenths, with fractions cut off: 6553.5 becomes 6553 and
    // 19660.5 becomes 19660. White must still reach 65535, whereas cutting each share separately
    // would sum to 65534.
    EXPECT_EQ(GetPixelLuminance(blue), 6553u);
    EXPECT_EQ(GetPixelLuminance(red), 19660u);
    EXPECT_EQ(GetPixelLuminance(white), 65535u);
}

}  // namespace
