/*
 * Checks how tone tables with an entry for each 16-bit value are built, combined and packed.
 * BuildToneTable bends the table it is given, so the tests start from the identity, and a second
 * call works on the output of the first. The packed curve tests reduce a table to a short list of
 * samples with PackCurve and fill it again by interpolation with UnpackCurve. The stored form of
 * the samples then goes through the byte writer and reader.
 */
#include "algorithms/tone/ToneTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/files/ByteStream.h"

namespace tonetabletest {

namespace {

std::unique_ptr<ToneTable> Identity()
{
    auto t = std::make_unique<ToneTable>();
    BuildToneTable(*t, TONE_IDENTITY, 0, 1, 1);
    return t;
}

}  // namespace

TEST(ToneTable, IdentityAndUnknownShapes)
{
    auto t = Identity();
    for (size_t v = 0; v < t->size(); ++v) ASSERT_EQ((*t)[v], v);
    // Type 2 and other unknown shapes change nothing, with or without the flag.
    auto u = Identity();
    // Halving first makes the table differ from the identity, so an unwanted reset could not pass
    // as no change. The flag acts apart from the shape: joined to the unknown shape 2 it still
    // resets.
    BuildToneTable(*u, TONE_GAIN, 0, 0.5, 0);
    auto before = *u;
    BuildToneTable(*u, 2, 0, 3, 3);
    BuildToneTable(*u, 0x7F, 0, 3, 3);
    EXPECT_EQ(*u, before);
    BuildToneTable(*u, TONE_IDENTITY | 2, 0, 3, 3);
    EXPECT_EQ(*u, *t);
}

TEST(ToneTable, ShapeExampleValues)
{
    struct Case {
        uint32_t type;
        double a, b;
        int input, output;
    };
    // For gain and contrast, a is the factor and b the roll-off; for levels they are the two end
    // points. Levels truncate: 24500 * 65535 / 49000 = 32767.5 is stored as 32767. Equal end
    // points give a step at 30000, where the formula would divide by zero.
    const Case cases[] = {
        {TONE_GAIN, 2, 20000, 20000, 40000},
        {TONE_GAIN, 2, 20000, 65535, 65535},
        {TONE_GAIN, 2, 0, 32767, 65534},
        {TONE_GAIN, 2, 0, 32768, 65535},
        {TONE_GAIN, 2, 0, 60000, 65535},
        {TONE_GAIN, 0.5, 0, 1001, 501},
        {TONE_CONTRAST, 1, 5000, 0, 1},
        {TONE_CONTRAST, 1, 5000, 1, 1},
        {TONE_CONTRAST, 1, 5000, 40000, 40000},
        {TONE_CONTRAST, 1, 40000, 65535, 65535},
        {TONE_CONTRAST, 2, 0, 32768 + 1000, 32768 + 2000},
        {TONE_CONTRAST, 2, 0, 32768 - 1000, 32768 - 2000},
        {TONE_LEVELS_LINEAR, 1000, 50000, 1000, 0},
        {TONE_LEVELS_LINEAR, 1000, 50000, 999, 0},
        {TONE_LEVELS_LINEAR, 1000, 50000, 50000, 65535},
        {TONE_LEVELS_LINEAR, 1000, 50000, 25500, int((25500 - 1000) * 65535.0 / 49000)},
        {TONE_LEVELS_LINEAR, 30000, 30000, 29999, 0},
        {TONE_LEVELS_LINEAR, 30000, 30000, 30000, 65535},
        {TONE_SINE, 0, 0, 12345, 12345},
        {TONE_LEVELS_DISPLAY, 1000, 50000, 1000, 0},
        {TONE_LEVELS_DISPLAY, 1000, 50000, 50000, 65535},
    };
    for (const Case& c : cases) {
        auto t = Identity();
        BuildToneTable(*t, c.type, 0, c.a, c.b);
        EXPECT_EQ((*t)[static_cast<size_t>(c.input)], c.output)
            << "type " << c.type << " a " << c.a << " b " << c.b << " input " << c.input;
    }
}

TEST(ToneTable, ContrastWithFactorOneIsIdentityExceptZero)
{
    for (double rolloff : {0.0, 100.0, 20000.0, 40000.0}) {
        auto t = Identity();
        BuildToneTable(*t, TONE_CONTRAST, 0, 1.0, rolloff);
        EXPECT_EQ((*t)[0], 1);
        for (size_t v = 1; v < t->size(); ++v) ASSERT_EQ((*t)[v], v) << "roll-off " << rolloff;
    }
}

TEST(ToneTable, NegativeGainOrFactorClampsAtZero)
{
    // Reachable from stored blocks (brightness below -200, contrast below
    // -100): entries must not wrap round to bright values.
    auto g = Identity();
    BuildToneTable(*g, TONE_GAIN, 0, -0.5, 1000);
    for (size_t v = 0; v < 65535 - 1000; ++v) ASSERT_EQ((*g)[v], 0) << v;
    EXPECT_EQ((*g)[65535], 65535);  // the roll-off still ends at white
    for (size_t v = 0; v < g->size(); ++v) ASSERT_LE((*g)[v], v) << "never brightens " << v;

    auto c = Identity();
    BuildToneTable(*c, TONE_CONTRAST, 0, -2.0, 0);
    // The distance from the middle turns negative: values cross the middle
    // and stop at the ends instead of wrapping.
    EXPECT_EQ((*c)[32768], 32768);
    EXPECT_EQ((*c)[32768 + 10000], 32768 - 19999);  // int(-19999.5) truncates toward zero
    EXPECT_EQ((*c)[32768 + 20000], 0);
    EXPECT_EQ((*c)[65535], 0);
    // The distance -32768 times -2 is 65536; added to the middle it passes white and is held at
    // 65535.
    EXPECT_EQ((*c)[0], 65535);
}

TEST(ToneTable, SineAmplitudeBendsAroundTheMiddle)
{
    auto t = Identity();
    BuildToneTable(*t, TONE_SINE, 0, -0.1, 0);
    const double x = 16384 / 65536.0;
    // At x = 0.25 the sine is almost 1, so the value is 0.25 - 0.1 = 0.15, and 0.15 * 65536 is cut
    // to 9830.
    EXPECT_EQ((*t)[16384], static_cast<int>((std::sin(x * 6.283) * -0.1 + x) * 65536));
    EXPECT_LT((*t)[16384], 16384);
    EXPECT_EQ((*t)[0], 0);
    for (uint16_t e : *t) ASSERT_LE(e, 65535);
    auto big = Identity();
    BuildToneTable(*big, TONE_SINE, 0, 5.0, 0);  // clamps both ends
    EXPECT_EQ((*big)[16384], 65535);
    EXPECT_EQ((*big)[49152], 0);
}

TEST(ToneTable, DisplayLevelsFullRangeIsIdentityWithinOne)
{
    auto t = Identity();
    BuildToneTable(*t, TONE_LEVELS_DISPLAY, 0, 0, 65535);
    // Both values become int first, since a difference in size_t would wrap to a huge number when
    // the entry is the smaller one.
    for (size_t v = 0; v < t->size(); ++v) ASSERT_LE(std::abs(int((*t)[v]) - int(v)), 1) << v;
}

TEST(ToneTable, ShapesCompose)
{
    auto t = Identity();
    BuildToneTable(*t, TONE_GAIN, 0, 2.0, 0);
    BuildToneTable(*t, TONE_GAIN, 0, 0.5, 0);
    EXPECT_EQ((*t)[20000], 20000);
    EXPECT_EQ((*t)[40000], 32768);  // 65535 * 0.5 + 0.5
}

TEST(PackedCurve, PositionsAndRoundTrip)
{
    // From index 5 the listed positions follow (k - 3) * 512. Index 131 would come to 65536, one
    // past the table, and is 65535 instead.
    const int expect[][2] = {{0, 0}, {1, 128}, {2, 300}, {3, 512}, {4, 700}, {5, 1024}, {6, 1536}, {7, 2048}, {130, 127 * 512}, {131, 65535}};
    for (const auto& e : expect) EXPECT_EQ(PackedCurvePosition(static_cast<size_t>(e[0])), e[1]);

    auto id = Identity();
    PackedCurve s{};
    PackCurve(*id, s);
    EXPECT_EQ(s[2], 300);
    ToneTable back{};
    UnpackCurve(back, s);
    EXPECT_EQ(back, *id);
}

TEST(PackedCurve, UnpackInterpolatesAndFallingSegmentsTruncateTowardZero)
{
    PackedCurve s{};
    for (size_t k = 0; k < s.size(); ++k) s[k] = static_cast<uint16_t>(65535 - PackedCurvePosition(k));
    s[0] = 1000;
    s[1] = 0;  // falls by 1000 over 128 inputs
    ToneTable t{};
    UnpackCurve(t, s);
    EXPECT_EQ(t[0], 1000);
    EXPECT_EQ(t[1], 1000 + (1 * -1000) / 128);  // 993: toward zero, not down
    EXPECT_EQ(t[1], 993);
    EXPECT_EQ(t[128], 0);
    // This segment rises from 0 at 128 to 65235 at 300, so its first step is 65235 / 172, cut to
    // 379.
    EXPECT_EQ(t[129], 0 + (1 * (65535 - 300)) / 172);
    EXPECT_EQ(t[65535], 0);
    // Packing the unpacked table gives the samples back.
    PackedCurve again{};
    PackCurve(t, again);
    EXPECT_EQ(again, s);
}

TEST(PackedCurve, StoredFormRoundTripAndShortInput)
{
    PackedCurve s{};
    for (size_t k = 0; k < s.size(); ++k) s[k] = static_cast<uint16_t>(k * 497 + 3);
    ByteWriter w;
    WritePackedCurve(w, s);
    ASSERT_EQ(w.Size(), kPackedCurveBytes);
    // Sample 1 is 500, or 0x1F4. Its low byte 0xF4 comes first, at offset 2, so the samples are
    // stored in little-endian order.
    EXPECT_EQ(w.Data()[2], (497 + 3) & 0xFF);
    ByteReader r(w.Data().data(), w.Size());
    PackedCurve back{};
    ASSERT_TRUE(ReadPackedCurve(r, back));
    EXPECT_EQ(back, s);

    ByteReader shortReader(w.Data().data(), w.Size() - 1);
    PackedCurve cut{};
    // Sample 0 was stored as 3, so the 0 found after the failed read is neither this filling nor a
    // value read before the end: the curve was cleared.
    cut.fill(7);
    EXPECT_FALSE(ReadPackedCurve(shortReader, cut));
    EXPECT_TRUE(shortReader.Failed());
    EXPECT_EQ(cut[0], 0);
}

}  // namespace tonetabletest
