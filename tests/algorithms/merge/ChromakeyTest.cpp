// The chroma key: the key colour, the grey-key path, the alpha application
// with its unmixing, the edge refinement switch, the alpha curve, short and
// hostile stored blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "../TestImages.h"
#include "algorithms/merge/CChromakey.h"
#include "algorithms/base/ParamBlock.h"

namespace chromakeytest {

namespace {

constexpr uint16_t kKey[3] = {5000, 30000, 5000};  // a green backdrop (blue, green, red)

void Set(uint16_t* p, uint16_t b, uint16_t g, uint16_t r, uint16_t a = 65535)
{
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = a;
}

// A shot on the key colour: a fifth of the pixels a deeper green (keyed
// away completely), three tenths the key itself (partly transparent), the
// right half a textured grey-red subject (opaque).
void GreenScreen(PixelBuffer16& img, int w = 60, int h = 40, bool deeperGreen = true)
{
    ASSERT_TRUE(img.Create(w, h));
    std::mt19937 rng(9);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = img.At(x, y);
            if (x >= w / 2)
                Set(p, static_cast<uint16_t>(9000 + rng() % 3000), static_cast<uint16_t>(9000 + rng() % 3000),
                    static_cast<uint16_t>(20000 + rng() % 8000));
            else if (deeperGreen && x < w / 5)
                Set(p, 0, 65535, 0);
            else
                Set(p, kKey[0], kKey[1], kKey[2]);
        }
}

ChromakeyParams GreenKey(uint8_t radius)
{
    ChromakeyParams p;
    p.samples[0] = {kKey[0], kKey[1], kKey[2], 0};
    p.sampleCount = 1;
    p.edgeRadius = radius;
    return p;
}

int RunBlock(const std::vector<uint8_t>& block, PixelBuffer16& src, PixelBuffer16& dst, CChromakey* keep = nullptr)
{
    CChromakey local;
    CChromakey& k = keep ? *keep : local;
    k.SetImages(&src, &dst, nullptr);
    k.SetParameterBlock(block.data(), block.size());
    return k.Run();
}

int RunParams(const ChromakeyParams& p, PixelBuffer16& src, PixelBuffer16& dst, CChromakey* keep = nullptr)
{
    return RunBlock(WriteParamBlock(p), src, dst, keep);
}

bool SameColours(const PixelBuffer16& a, const PixelBuffer16& b)
{
    if (a.count != b.count) return false;
    for (size_t i = 0; i < a.count; ++i)
        if (std::memcmp(a.pixels + 4 * i, b.pixels + 4 * i, 6) != 0) return false;
    return true;
}

}  // namespace

TEST(Chromakey, TheBlockIs360BytesWithItsFieldsInPlace)
{
    ChromakeyParams p;
    p.samples[1] = {0x0102, 0x0304, 0x0506, 0};
    p.sampleCount = 7;
    p.toleranceAbove = 0x1234;
    p.featherSigma = 9;
    p.curveSwitch = 1;
    p.curve[255] = 0xEE;
    const std::vector<uint8_t> b = WriteParamBlock(p);
    ASSERT_EQ(b.size(), 360u);
    EXPECT_EQ(b[0] | b[1] << 8, 360);
    EXPECT_EQ(b[16], 0x02);
    EXPECT_EQ(b[88], 7);
    EXPECT_EQ(b[92] | b[93] << 8, 0x1234);
    EXPECT_EQ(b[95], 2);  // the edge radius default
    EXPECT_EQ(b[97], 9);
    EXPECT_EQ(b[100], 1);
    EXPECT_EQ(b[359], 0xEE);
}

TEST(Chromakey, NoSamplesWithAColourKeyKeepsEveryPixelOpaque)
{
    PixelBuffer16 src, dst;
    GreenScreen(src);
    ChromakeyParams p = GreenKey(0);
    p.sampleCount = 0;
    CChromakey k;
    ASSERT_EQ(RunParams(p, src, dst, &k), 1);
    EXPECT_FALSE(k.GreyKey());
    // Every hue weight 0: alpha 65535 and no tint removed.
    for (size_t i = 0; i < dst.count; ++i) {
        ASSERT_EQ(dst.pixels[4 * i + 3], 65535) << i;
        ASSERT_EQ(std::memcmp(dst.pixels + 4 * i, src.pixels + 4 * i, 6), 0) << i;
    }
}

TEST(Chromakey, AGreyKeyChangesOnlyTheAlpha)
{
    PixelBuffer16 src, dst;
    FillFlat(src, 4, 1, 30000, 30000, 30000);
    // Distances 0, 5000 + 100 T (half way), 200 T + 5000 and beyond.
    Set(src.At(1, 0), 30000, 30000, 30000 + 5000 + 100 * 30);
    Set(src.At(2, 0), 30000 + 5000 + 200 * 30, 30000, 30000);
    Set(src.At(3, 0), 0, 60000, 0);
    ChromakeyParams p;
    p.samples[0] = {30000, 30000, 30000, 0};
    p.sampleCount = 1;
    p.toleranceBelow = 30;
    CChromakey k;
    ASSERT_EQ(RunParams(p, src, dst, &k), 1);
    EXPECT_TRUE(k.GreyKey());
    EXPECT_TRUE(SameColours(src, dst));
    EXPECT_EQ(dst.At(0, 0)[3], 0);
    EXPECT_EQ(dst.At(1, 0)[3], 32767);
    EXPECT_EQ(dst.At(2, 0)[3], 65535);
    EXPECT_EQ(dst.At(3, 0)[3], 65535);
}

TEST(Chromakey, APixelOfTheKeyColourUnmixesToTheKey)
{
    PixelBuffer16 src, dst;
    GreenScreen(src);
    CChromakey k;
    ASSERT_EQ(RunParams(GreenKey(0), src, dst, &k), 1);
    EXPECT_EQ(k.Key()[1], kKey[1]);
    // The key's hue has weight 1, so a pixel unmixed to the key loses all
    // its tint: every channel becomes the key's luminance.
    const uint16_t y = (kKey[0] + 3 * kKey[2] + 6 * kKey[1]) / 10;
    const uint16_t* px = dst.At(20, 5);
    EXPECT_EQ(px[0], y);
    EXPECT_EQ(px[1], y);
    EXPECT_EQ(px[2], y);
    EXPECT_GT(px[3], 0);
    EXPECT_LT(px[3], 65535);
    // The deeper green is cut away to transparent black.
    const uint16_t* cut = dst.At(2, 5);
    EXPECT_EQ(cut[0] | cut[1] | cut[2] | cut[3], 0);
}

TEST(Chromakey, TheEdgeRadiusSwitchesTheRefinement)
{
    // The key's half is keyed away completely here (it is the lowest tenth).
    PixelBuffer16 src, off, on;
    GreenScreen(src, 60, 40, false);
    ASSERT_EQ(RunParams(GreenKey(0), src, off), 1);
    ASSERT_EQ(RunParams(GreenKey(2), src, on), 1);
    // Without refinement the opaque subject keeps its colours (its hue is
    // far from the key's, so no tint is taken out).
    for (int y = 0; y < 40; ++y)
        for (int x = 30; x < 60; ++x) ASSERT_EQ(std::memcmp(off.At(x, y), src.At(x, y), 6), 0) << x << "," << y;
    // With it, subject pixels beside the backdrop take the local
    // foreground colour.
    int changed = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 30; x < 33; ++x) changed += std::memcmp(on.At(x, y), src.At(x, y), 6) != 0;
    EXPECT_GT(changed, 0);
}

TEST(Chromakey, TheIdentityCurvePassesEveryAlpha)
{
    PixelBuffer16 src, plain, curved;
    GreenScreen(src);
    ChromakeyParams p = GreenKey(2);
    ASSERT_EQ(RunParams(p, src, plain), 1);
    // The switch also snaps the key to the nearest image colour, which is
    // the key itself here.
    p.curveSwitch = 1;
    for (int i = 0; i < 256; ++i) p.curve[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    ASSERT_EQ(RunParams(p, src, curved), 1);
    EXPECT_TRUE(Same(plain, curved));
    // An inverting curve turns each alpha a into 65535 - a.
    for (int i = 0; i < 256; ++i) p.curve[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i);
    PixelBuffer16 inverted;
    ASSERT_EQ(RunParams(p, src, inverted), 1);
    for (size_t i = 0; i < plain.count; ++i) ASSERT_EQ(inverted.pixels[4 * i + 3], 65535 - plain.pixels[4 * i + 3]);
}

TEST(Chromakey, ABlockOfLength100KeepsTheDefaultsBeyondTheFeather)
{
    ChromakeyParams p = GreenKey(3);
    p.featherSigma = 4;
    p.curveSwitch = 1;
    p.curve.fill(200);
    std::vector<uint8_t> block = WriteParamBlock(p);
    block[0] = 100;
    block[1] = 0;
    PixelBuffer16 src, dst;
    GreenScreen(src);
    CChromakey k;
    ASSERT_EQ(RunBlock(block, src, dst, &k), 1);
    EXPECT_EQ(k.params.featherSigma, 4);
    EXPECT_EQ(k.params.edgeRadius, 3);
    EXPECT_EQ(k.params.curveSwitch, 0);
    EXPECT_EQ(k.params.curve[0], 0);
    EXPECT_EQ(k.params.length, 360);
}

TEST(Chromakey, HostileBlocksGiveADefinedImage)
{
    PixelBuffer16 src;
    GreenScreen(src, 37, 29);
    std::vector<std::vector<uint8_t>> blocks;
    blocks.push_back(std::vector<uint8_t>(360, 0xFF));
    blocks.back()[0] = 0x68;  // length 360, every other byte 255
    blocks.back()[1] = 0x01;
    ChromakeyParams colour = GreenKey(255);
    colour.sampleCount = 255;
    colour.toleranceBelow = 0;
    colour.toleranceAbove = 0;
    colour.lightnessWeight = 255;
    colour.neutralise = 255;
    colour.featherSigma = 255;
    blocks.push_back(WriteParamBlock(colour));
    ChromakeyParams black = colour;  // a key of luminance 0
    black.samples[0] = {0, 0, 0, 0};
    black.samples[1] = {0, 20000, 0, 0};
    black.sampleCount = 2;
    blocks.push_back(WriteParamBlock(black));
    for (const auto& block : blocks) {
        PixelBuffer16 a, b;
        CChromakey k;
        ASSERT_EQ(RunBlock(block, src, a, &k), 1);
        EXPECT_LE(k.params.sampleCount, 10);
        EXPECT_GE(k.params.toleranceBelow, 1);
        EXPECT_LE(k.params.lightnessWeight, 100);
        ASSERT_EQ(RunBlock(block, src, b), 1);
        EXPECT_TRUE(Same(a, b));
        ASSERT_EQ(a.width, src.width);
    }
}

TEST(Chromakey, ColourDistanceComparesEncodedComponents)
{
    const uint16_t black[3] = {0, 0, 0}, white[3] = {65535, 65535, 65535}, green[3] = {0, 65535, 0};
    EXPECT_EQ(CChromakey::ColourDistance(black, black), 0.0);
    // White against black: only the luminance component differs (255 / 2).
    EXPECT_NEAR(CChromakey::ColourDistance(white, black), 127.5, 1.0);
    EXPECT_GT(CChromakey::ColourDistance(green, black), CChromakey::ColourDistance(white, black));
}

TEST(Chromakey, KeyingInPlaceGivesWhatKeyingIntoAnotherImageGives)
{
    PixelBuffer16 src, apart, inPlace;
    GreenScreen(src);
    ASSERT_TRUE(inPlace.CopyFrom(src));
    ChromakeyParams p = GreenKey(2);
    p.featherSigma = 1;
    ASSERT_EQ(RunParams(p, src, apart), 1);
    const std::vector<uint8_t> block = WriteParamBlock(p);
    CChromakey k;
    k.SetImages(&inPlace, &inPlace, nullptr);
    k.SetParameterBlock(block.data(), block.size());
    ASSERT_EQ(k.Run(), 1);
    EXPECT_TRUE(Same(inPlace, apart));
    EXPECT_EQ(k.Source(), &inPlace);  // the run's private copy is not left behind
}

}  // namespace chromakeytest
