/*
 * Checks the two curve algorithms, CCurve on RGB or luma and CHSBCurve on HSL, against results
 * computed separately in the tests. A run needs images from SetImages and tables from SetCurves or
 * LoadStep before Run, which returns 1 on success. StoreStep packs the tables into a byte block
 * that LoadStep reads back, and blocks cut short must be refused. Comparisons are exact, so
 * expected images go through the same colour conversions as the algorithm, rounding included.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "algorithms/tone/CCurve.h"
#include "algorithms/tone/CHSBCurve.h"
#include "core/AlgorithmTestSupport.h"
#include "core/pixels/ColorTables.h"
#include "../TestImages.h"

namespace {

ToneTableBlock Tables(int n, uint32_t type, double a, double b)
{
    ToneTableBlock t(static_cast<size_t>(n));
    for (ToneTable& x : t) BuildToneTable(x, TONE_IDENTITY | type, 0, a, b);
    return t;
}

// Flat tables make the correction independent of the pixel's value. Tables are ordered hue,
// saturation, lightness, while HSL pixels hold lightness, saturation, hue in slots 0, 1, 2.
ToneTableBlock Constant(uint16_t hue, uint16_t sat, uint16_t light)
{
    ToneTableBlock t(3);
    t[0].fill(hue);
    t[1].fill(sat);
    t[2].fill(light);
    return t;
}

}  // namespace

TEST(CCurve, IdentityAndUnknownModesCopyExactly)
{
    PixelBuffer16 src;
    FillRandom(src, 23, 17, 1);
    const ToneTableBlock id = Tables(3, 0, 1, 1);
    for (int32_t mode : {0, 1, 3, 5, 200, -1}) {
        PixelBuffer16 dst;
        CCurve c;
        c.SetImages(&src, &dst, nullptr);
        c.SetCurves(mode, id.data());
        ASSERT_EQ(c.Run(), 1) << mode;
        EXPECT_TRUE(Same(dst, src)) << mode;
    }
}

TEST(CCurve, ModesMapTheRightChannels)
{
    PixelBuffer16 src;
    FillRandom(src, 9, 5, 2);
    // The three tables are replaced by different ones below, so a channel sent through the wrong
    // table gives a different value.
    ToneTableBlock rgb = Tables(3, 0, 1, 1);
    BuildToneTable(rgb[0], TONE_IDENTITY | TONE_GAIN, 0, 0.5, 0);       // red
    BuildToneTable(rgb[1], TONE_IDENTITY | TONE_LEVELS_LINEAR, 0, 1000, 2000);  // green
    BuildToneTable(rgb[2], TONE_IDENTITY | TONE_GAIN, 0, 2.0, 0);       // blue
    PixelBuffer16 one, three;
    CCurve a, b;
    a.SetImages(&src, &one, nullptr);
    a.SetCurves(0, rgb.data());
    b.SetImages(&src, &three, nullptr);
    b.SetCurves(2, rgb.data());
    ASSERT_EQ(a.Run(), 1);
    ASSERT_EQ(b.Run(), 1);
    for (size_t i = 0; i < src.count; ++i) {
        const uint16_t* s = src.pixels + i * 4;
        const uint16_t* o = one.pixels + i * 4;
        const uint16_t* t = three.pixels + i * 4;
        ASSERT_EQ(o[0], rgb[0][s[0]]);
        ASSERT_EQ(o[1], rgb[0][s[1]]);
        ASSERT_EQ(o[2], rgb[0][s[2]]);
        ASSERT_EQ(o[3], s[3]);
        // Tables run red, green, blue but pixels are stored B, G, R, so table 0 belongs to slot 2
        // and table 2 to slot 0.
        ASSERT_EQ(t[2], rgb[0][s[2]]);
        ASSERT_EQ(t[1], rgb[1][s[1]]);
        ASSERT_EQ(t[0], rgb[2][s[0]]);
        ASSERT_EQ(t[3], s[3]);
    }
}

TEST(CCurve, LumaModeMapsOnlyTheLuma)
{
    PixelBuffer16 src;
    FillRandom(src, 12, 6, 3);
    ToneTableBlock t = Tables(1, TONE_GAIN, 1.3, 0);
    PixelBuffer16 expected;
    ASSERT_TRUE(expected.CopyFrom(src));
    expected.ConvertToYCbCr();
    // After the conversion slot 2 holds the luma; the two chroma slots stay as they are.
    // Converting back afterwards gives the expected image the same rounding as the algorithm's.
    for (size_t i = 0; i < expected.count; ++i) expected.pixels[i * 4 + 2] = t[0][expected.pixels[i * 4 + 2]];
    expected.ConvertFromYCbCr();
    PixelBuffer16 dst;
    CCurve c;
    c.SetImages(&src, &dst, nullptr);
    c.SetCurves(CCurve::MODE_LUMA, t.data());
    ASSERT_EQ(c.Run(), 1);
    EXPECT_TRUE(Same(dst, expected));
    for (size_t i = 0; i < src.count; ++i) ASSERT_EQ(dst.pixels[i * 4 + 3], src.pixels[i * 4 + 3]);
}

TEST(CCurve, StoredStepSizesAndRoundTrip)
{
    ToneTableBlock t = Tables(3, TONE_SINE, -0.05, 0);
    BuildToneTable(t[1], TONE_IDENTITY | TONE_GAIN, 0, 1.7, 3000);
    struct Case {
        int32_t mode;
        size_t bytes;
    };
    // A block is one byte for the mode plus 264 bytes for each stored table: 1 + 264 = 265 for one
    // table, 1 + 3 * 264 = 793 for three. Mode 9 stores no table, leaving the mode byte alone.
    for (const Case c : {Case{0, 265}, Case{4, 265}, Case{1, 793}, Case{2, 793}, Case{3, 793}, Case{9, 1}}) {
        const std::vector<uint8_t> block = CCurve::StoreStep(c.mode, t.data());
        ASSERT_EQ(block.size(), c.bytes) << c.mode;
        CCurve loaded;
        ASSERT_EQ(loaded.LoadStep(block), 1) << c.mode;
        EXPECT_EQ(loaded.Mode(), c.mode);
        // A cut block is refused.
        if (c.bytes > 1) {
            CCurve cut;
            EXPECT_EQ(cut.LoadStep(std::span<const uint8_t>(block.data(), block.size() - 1)), 0) << c.mode;
        }
    }
    // What a loaded step computes equals the unpacked tables.
    PixelBuffer16 src, a, b;
    FillRandom(src, 10, 10, 4);
    const std::vector<uint8_t> block = CCurve::StoreStep(2, t.data());
    // A table of 65536 16-bit entries cannot in general survive being packed into 264 bytes, so
    // the loaded step is compared with tables that were packed and unpacked the same way, not with
    // the originals.
    ToneTableBlock unpacked(3);
    for (int i = 0; i < 3; ++i) {
        PackedCurve s;
        PackCurve(t[static_cast<size_t>(i)], s);
        UnpackCurve(unpacked[static_cast<size_t>(i)], s);
    }
    CCurve fromStep, direct;
    ASSERT_EQ(fromStep.LoadStep(block), 1);
    fromStep.SetImages(&src, &a, nullptr);
    direct.SetImages(&src, &b, nullptr);
    direct.SetCurves(2, unpacked.data());
    ASSERT_EQ(fromStep.Run(), 1);
    ASSERT_EQ(direct.Run(), 1);
    EXPECT_TRUE(Same(a, b));
    CCurve none;
    EXPECT_EQ(none.LoadStep({}), 0);
}

TEST(CCurve, BandedResultDoesNotDependOnHelpThreads)
{
    PixelBuffer16 src;
    FillRandom(src, 1000, 920, 5);  // large enough for automatic banding
    ToneTableBlock t = Tables(1, TONE_CONTRAST, 1.4, 5000);
    PixelBuffer16 unbanded;
    {
        CCurve c;
        c.SetImages(&src, &unbanded, nullptr);
        c.SetCurves(CCurve::MODE_LUMA, t.data());
        ASSERT_EQ(c.Run(), 1);
    }
    // The help thread count may change how the work is shared out but not a single pixel, compared
    // with the run made before either count was set.
    for (int helpers : {1, 8}) {
        ScopedAlgorithmThread thread(helpers);
        PixelBuffer16 dst;
        CCurve c;
        c.SetImages(&src, &dst, nullptr);
        c.SetCurves(CCurve::MODE_LUMA, t.data());
        ASSERT_EQ(c.Run(), 1);
        EXPECT_TRUE(Same(dst, unbanded)) << helpers;
    }
}

TEST(CHSBCurve, NeutralTablesGiveTheHslRoundTripOnly)
{
    PixelBuffer16 src;
    FillRandom(src, 31, 7, 6);
    PixelBuffer16 expected;
    ASSERT_TRUE(expected.CopyFrom(src));
    // Even neutral tables send the pixels through HSL and back, which can round, so the source
    // itself would be the wrong thing to compare with.
    ConvertRgbToHsl16(expected.pixels, expected.count);
    ConvertHslToRgb16(expected.pixels, expected.count);
    const ToneTableBlock t = Constant(32768, 32768, 32768);
    PixelBuffer16 dst;
    CHSBCurve c;
    c.SetImages(&src, &dst, nullptr);
    c.SetCurves(t.data());
    ASSERT_EQ(c.Run(), 1);
    EXPECT_TRUE(Same(dst, expected));
}

TEST(CHSBCurve, MappingRules)
{
    struct Case {
        uint16_t hueTable, satTable, lightTable;
        uint16_t l, s, h;           // input, HSL slots 0, 1, 2
        uint16_t outL, outS, outH;  // expected
    };
    // 32768 is neutral in each table. Hue adds the entry minus 32768 modulo 65536: 40000 + 32767
    // wraps to 7231. Saturation is scaled by entry / 32768 and capped at 65535. Lightness is
    // scaled too, 65535 counting as 199 %, so 30000 aims at 59700; saturation then decides how
    // much of that change is applied, none at 5000, 128/255 at 25000 and all of it at 65535. The
    // last row thus gives 30000 - 7529 = 22471.
    const Case cases[] = {
        {0, 32768, 32768, 30000, 40000, 1000, 30000, 40000, 33768},          // hue moved by -32768
        {65535, 32768, 32768, 30000, 40000, 40000, 30000, 40000, 7231},      // wraps round
        {32768, 16384, 32768, 30000, 40000, 1000, 30000, 20000, 1000},       // 50 % saturation
        {32768, 65535, 32768, 30000, 40000, 1000, 30000, 65535, 1000},       // 199 %, capped
        {32768, 32768, 65535, 30000, 0, 1000, 30000, 0, 1000},               // grey keeps lightness
        {32768, 32768, 65535, 30000, 5000, 1000, 30000, 5000, 1000},
        {32768, 32768, 65535, 30000, 65535, 1000, 30000 + (59700 - 30000) * 255 / 255, 65535, 1000},
        {32768, 32768, 65535, 40000, 65535, 1000, 65535, 65535, 1000},       // limited to 65535
        {32768, 32768, 16384, 30000, 25000, 1000, 30000 + (15000 - 30000) * 128 / 255, 25000, 1000},
    };
    for (const Case& c : cases) {
        const ToneTableBlock t = Constant(c.hueTable, c.satTable, c.lightTable);
        CHSBCurve curve;
        curve.SetCurves(t.data());
        uint16_t px[4] = {c.l, c.s, c.h, 4321};
        // Maps the pixel in place and needs only the tables, no images. The fourth slot must come
        // through unchanged.
        curve.MapHsl(px, 1);
        EXPECT_EQ(px[0], c.outL) << c.hueTable << "/" << c.satTable << "/" << c.lightTable << " l " << c.l;
        EXPECT_EQ(px[1], c.outS);
        EXPECT_EQ(px[2], c.outH);
        EXPECT_EQ(px[3], 4321);
    }
}

TEST(CHSBCurve, StoredStepRoundTrip)
{
    ToneTableBlock t = Constant(32768, 32768, 32768);
    for (size_t v = 0; v < 65536; ++v) t[0][v] = static_cast<uint16_t>(32768 + (v % 1000));
    const std::vector<uint8_t> block = CHSBCurve::StoreStep(t.data());
    // Three packed tables of 264 bytes each, without the mode byte that a CCurve block starts
    // with.
    ASSERT_EQ(block.size(), 792u);
    CHSBCurve loaded;
    ASSERT_EQ(loaded.LoadStep(block), 1);
    CHSBCurve cut;
    EXPECT_EQ(cut.LoadStep(std::span<const uint8_t>(block.data(), 791)), 0);
    PixelBuffer16 src, dst;
    FillRandom(src, 4, 4, 7);
    // The refused load must not leave a partly filled curve behind: with both images set, the run
    // still has to fail.
    cut.SetImages(&src, &dst, nullptr);
    EXPECT_EQ(cut.Run(), 0);  // no tables
}
