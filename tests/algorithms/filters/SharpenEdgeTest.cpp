// Sharpen, edge shrink and colour contrast.
#include <gtest/gtest.h>

#include <cstring>

#include "../TestImages.h"
#include "algorithms/colour/CColorContrast.h"
#include "algorithms/base/CGaussBlur.h"
#include "algorithms/filters/CResEnhance.h"
#include "algorithms/filters/CSharpen.h"
#include "algorithms/tone/CThreshold.h"
#include "core/pixels/ColorTables.h"

namespace {

// Sets the parameters directly instead of through a block. The response table is passed by
// pointer, so the caller must keep it alive until this returns.
int RunSharpen(const SharpenParams& p, const ToneTable* response, const PixelBuffer16& src, PixelBuffer16& dst)
{
    CSharpen s;
    s.params = p;
    s.SetResponse(response);
    s.SetImages(const_cast<PixelBuffer16*>(&src), &dst, nullptr);
    return s.Run();
}

}  // namespace

TEST(Sharpen, AZeroResponseCopiesAndATinyRadiusAddsTheFirstEntry)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 33, 21, 1);
    // Halving keeps every value at or below 32767, so adding 560 further down cannot reach the
    // upper limit and the expected sum needs no clamp.
    for (size_t i = 0; i < src.count * 4; ++i) src.pixels[i] /= 2;
    // A table of zeros turns every difference into no change, so even amount 90 must copy.
    ToneTable zeros{};
    SharpenParams p;
    p.amount = 90;
    ASSERT_EQ(RunSharpen(p, &zeros, src, dst), 1);
    EXPECT_TRUE(Same(dst, src));

    ToneTable t;
    BuildToneTable(t, TONE_IDENTITY, 0, 0, 0);
    // With so small a radius the blur equals the source and every difference is 0. Entry 0 is then
    // the only one used, and its 700 is added to each colour.
    t[0] = 700;
    p.radius = 0.05;
    p.amount = 40;
    ASSERT_EQ(RunSharpen(p, &t, src, dst), 1);
    for (size_t i = 0; i < src.count; ++i)
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(dst.pixels[4 * i + c], c < 3 ? src.pixels[4 * i + c] + 700 * 40 / 50 : src.pixels[4 * i + c]);
}

TEST(Sharpen, BrighterPixelsGainInFullDarkerOnesByHalfAndAlphaStays)
{
    PixelBuffer16 src, dst, blurred;
    FillRandom(src, 40, 30, 2);
    ToneTable t;
    BuildToneTable(t, TONE_IDENTITY, 0, 0, 0);
    SharpenParams p;
    p.radius = 1.5;
    // At 50 the gain is 1, and with an identity table the response is the difference itself, so
    // the expected value needs neither.
    p.amount = 50;
    ASSERT_EQ(RunSharpen(p, &t, src, dst), 1);
    CGaussBlur g;
    ASSERT_EQ(g.Blur(1.5, &src, &blurred), 1);
    // Every seventh pixel is enough for the colours; alpha is checked on all of them below.
    for (size_t i = 0; i < src.count; i += 7)
        for (int c = 0; c < 3; ++c) {
            const int64_t v = src.pixels[4 * i + c], d = v - blurred.pixels[4 * i + c];
            // A pixel of 30000 over a blur of 20000 rises by the full 10000 to 40000. The reverse,
            // 20000 under 30000, falls by only 5000 to 15000. Halving the positive distance fixes
            // which way odd differences round.
            const int64_t want = std::clamp<int64_t>(d >= 0 ? v + d : v - (-d) / 2, 0, 65535);
            ASSERT_EQ(dst.pixels[4 * i + c], want) << i;
        }
    for (size_t i = 0; i < src.count; ++i) ASSERT_EQ(dst.pixels[4 * i + 3], src.pixels[4 * i + 3]);
}

TEST(Sharpen, RadiusTenReducesByFourWith37OverlapRows)
{
    int32_t k = 0;
    // The result is the overlap in rows, and k receives the reduction factor. A small radius such
    // as 0.8 is not reduced, so k is 1.
    EXPECT_EQ(CSharpen::OverlapFor(10.0, &k), 37);
    EXPECT_EQ(k, 4);
    EXPECT_EQ(CSharpen::OverlapFor(0.8, &k), 3);
    EXPECT_EQ(k, 1);
    // Radii that are no number or absurdly large stay defined.
    EXPECT_EQ(CSharpen::OverlapFor(std::nan(""), &k), 0);
    // Only the sign is checked: converting so large a value to an integer must not wrap to a
    // negative overlap.
    EXPECT_GT(CSharpen::OverlapFor(1e300, &k), 0);
}

TEST(Sharpen, ARecordWithAShortBlockReplaysLikeItsSettings)
{
    PixelBuffer16 src, viaRecord, direct;
    FillRandom(src, 29, 23, 3);
    ToneTable t;
    // A curve unlike the identity, so losing it would change the result: 20000 maps to 30000, and
    // from 43690 on it stays at 65535.
    for (size_t v = 0; v < t.size(); ++v) t[v] = static_cast<uint16_t>(std::min<size_t>(65535, v * 3 / 2));
    SharpenParams p;
    p.radius = 2.2;
    p.amount = 35;
    // A writer whose block stopped after the amount: 24 bytes, then the curve.
    std::vector<uint8_t> record = CSharpen::StoreRecord(p, t);
    // A full record is a 32-byte block followed by the packed curve. Only the block's first 24
    // bytes are kept.
    std::vector<uint8_t> shortRecord(record.begin(), record.begin() + 24);
    // The length stands in the first byte, the low one, and must agree with the cut. It tells
    // LoadRecord where the curve begins.
    shortRecord[0] = 24;
    // The curve is taken from its old place at 32 and now starts at 24. A reader that assumed a
    // fixed 32 would begin 8 bytes into it.
    shortRecord.insert(shortRecord.end(), record.begin() + 32, record.end());
    CSharpen s;
    ASSERT_EQ(s.LoadRecord(shortRecord), 1);
    s.SetImages(&src, &viaRecord, nullptr);
    ASSERT_EQ(s.Run(), 1);
    // Directly: the same settings and the curve as it comes back unpacked.
    PackedCurve packed;
    // Mind the argument order: PackCurve takes its destination second, UnpackCurve takes it first.
    PackCurve(t, packed);
    ToneTable unpacked;
    UnpackCurve(unpacked, packed);
    ASSERT_EQ(RunSharpen(p, &unpacked, src, direct), 1);
    EXPECT_TRUE(Same(viaRecord, direct));
    // A record shorter than its length plus the curve is refused.
    CSharpen refused;
    // One byte short is enough for a refusal, which is reported as 0.
    EXPECT_EQ(refused.LoadRecord(std::span<const uint8_t>(record).first(record.size() - 1)), 0);
}

TEST(EdgeShrink, RadiusAndWindowFromTheStrength)
{
    // Strengths below 1 do not shrink the radius further: 0.1 gives the same 3 as 1.0. NaN gives
    // 0, which the last test of this group expects Run to refuse.
    EXPECT_EQ(CResEnhance::RadiusFor(1.0), 3);
    EXPECT_EQ(CResEnhance::RadiusFor(2.0), 8);
    EXPECT_EQ(CResEnhance::RadiusFor(1.5), 4);
    EXPECT_EQ(CResEnhance::RadiusFor(0.1), 3);
    EXPECT_EQ(CResEnhance::RadiusFor(std::nan("")), 0);
    // The upper ends fit being excluded: -1 to 1 means offsets -1 and 0, the 2 x 2 window above
    // and left used further down. Radius 8 then gives 3 x 3.
    const CResEnhance::Window w3 = CResEnhance::WindowFor(3);
    EXPECT_EQ(w3.x0, -1);
    EXPECT_EQ(w3.x1, 1);
    EXPECT_EQ(w3.y0, -1);
    EXPECT_EQ(w3.y1, 1);
    const CResEnhance::Window w5 = CResEnhance::WindowFor(5);
    // At 5 the window has grown downwards but not sideways, two columns by three rows if the top
    // stays at -1.
    EXPECT_EQ(w5.y1, 2);
    EXPECT_EQ(w5.x1, 1);
    const CResEnhance::Window w8 = CResEnhance::WindowFor(8);
    EXPECT_EQ(w8.x0, -1);
    EXPECT_EQ(w8.x1, 2);
    EXPECT_EQ(w8.y0, -1);
    EXPECT_EQ(w8.y1, 2);
}

TEST(EdgeShrink, FlatImagesStayAndSoftEdgesSteepenWithinTheirRange)
{
    PixelBuffer16 flat, out;
    // Three different colour channels and an unusual alpha, so swapped channels or a reset alpha
    // would show.
    FillFlat(flat, 20, 20, 9000, 30000, 12000, 777);
    CResEnhance e;
    e.SetStrength(2.0);
    e.SetImages(&flat, &out, nullptr);
    ASSERT_EQ(e.Run(), 1);
    EXPECT_TRUE(Same(out, flat));

    // A soft vertical edge of greys, alpha varying.
    PixelBuffer16 ramp;
    ASSERT_TRUE(ramp.Create(24, 12));
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 24; ++x) {
            uint16_t* p = ramp.At(x, y);
            // An S-shaped edge: slow, steep, slow.
            static constexpr int kEdge[24] = {4000,  4000,  4000,  4000,  4000,  4000,  4000,  5000,
                                              8000,  16000, 30000, 44000, 52000, 55000, 56000, 56000,
                                              56000, 56000, 56000, 56000, 56000, 56000, 56000, 56000};
            const int v = kEdge[x];
            p[0] = p[1] = p[2] = static_cast<uint16_t>(v);
            // Alpha differs from pixel to pixel, so any shift or averaging of it would be caught.
            p[3] = static_cast<uint16_t>(x * 1000 + y);
        }
    CResEnhance s;
    s.SetStrength(2.0);
    s.SetImages(&ramp, &out, nullptr);
    ASSERT_EQ(s.Run(), 1);
    int moved = 0;
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 24; ++x) {
            const uint16_t* a = ramp.At(x, y);
            const uint16_t* b = out.At(x, y);
            EXPECT_EQ(b[3], a[3]);
            // Neighbours' range bounds the new value.
            const int lo = ramp.At(std::max(0, x - 1), y)[1], hi = ramp.At(std::min(23, x + 1), y)[1];
            // The 2 levels of slack on both sides allow for rounding when the colours are rebuilt.
            EXPECT_GE(b[1] + 2, lo) << x;
            EXPECT_LE(b[1], hi + 2) << x;
            moved += b[1] != a[1];
            // One task: the outer border never changes.
            if (x == 0 || y == 0 || x == 23 || y == 11) {
                // Eight bytes are one whole pixel, alpha included.
                EXPECT_EQ(std::memcmp(a, b, 8), 0) << x << "," << y;
            }
        }
    // Without this an unchanged copy would pass every check above.
    EXPECT_GT(moved, 0);
}

TEST(EdgeShrink, ExtremesAndTheMiddleKeepTheirLuma)
{
    // A pixel at its window's maximum and one exactly at mid.
    PixelBuffer16 img, out;
    FillFlat(img, 5, 5, 20000, 20000, 20000);
    uint16_t* hi = img.At(2, 2);
    // One bright pixel on a flat ground is the maximum of any window that contains it.
    hi[0] = hi[1] = hi[2] = 40000;
    CResEnhance e;
    e.SetStrength(1.0);  // 2 x 2 window above and left
    e.SetImages(&img, &out, nullptr);
    ASSERT_EQ(e.Run(), 1);
    EXPECT_EQ(std::memcmp(out.At(2, 2), img.At(2, 2), 8), 0);
    // The window of (1, 1) reaches only up and left, so it sees four equal pixels and not the
    // bright one at (2, 2).
    EXPECT_EQ(std::memcmp(out.At(1, 1), img.At(1, 1), 8), 0);
}

TEST(EdgeShrink, AStrengthThatIsNoNumberFails)
{
    PixelBuffer16 img, out;
    FillRandom(img, 8, 8, 4);
    CResEnhance e;
    e.SetStrength(std::nan(""));
    e.SetImages(&img, &out, nullptr);
    EXPECT_EQ(e.Run(), 0);
}

TEST(ColorContrast, SigmaAndOverlapFollowTheImageSize)
{
    // Both sizes fit the shorter side over 50: 80 / 50 = 1.6 and 3000 / 50 = 60.
    EXPECT_DOUBLE_EQ(CColorContrast::SigmaFor(120, 80), 1.6);
    EXPECT_EQ(CColorContrast::OverlapFor(1.6), 6);
    EXPECT_DOUBLE_EQ(CColorContrast::SigmaFor(4000, 3000), 60.0);
    // Both overlaps fit 3.6 * sigma + 1, cut to a whole number: 6.76 gives 6 and 217 stays.
    EXPECT_EQ(CColorContrast::OverlapFor(60.0), 217);
}

TEST(ColorContrast, AmountZeroCopiesAndAUniformColourIsItsHslRoundTrip)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 30, 20, 5);
    CColorContrast c;
    // No parameter block is set, so this run uses the defaults.
    c.SetImages(&src, &dst, nullptr);
    ASSERT_EQ(c.Run(), 1);
    EXPECT_TRUE(Same(dst, src));

    PixelBuffer16 uniform, out, trip;
    FillFlat(uniform, 40, 30, 12000, 30000, 50000, 4321);
    ASSERT_TRUE(trip.CopyFrom(uniform));
    // The expected picture is the source taken to HSL and back, not the source itself, as that
    // trip may round. Both conversions work in place, hence the copy.
    ConvertRgbToHsl16(trip.pixels, trip.count);
    ConvertHslToRgb16(trip.pixels, trip.count);
    const std::vector<uint8_t> block = WriteParamBlock(ColorContrastParams{8, 80});
    CColorContrast d;
    d.SetImages(&uniform, &out, nullptr);
    d.SetParameterBlock(block.data(), block.size());
    // In a uniform image no pixel differs from its surroundings, so even amount 80 adds nothing
    // and only the rounding of the trip remains.
    ASSERT_EQ(d.Run(), 1);
    EXPECT_TRUE(Same(out, trip));
}

TEST(ColorContrast, SaturationRisesAgainstDullerSurroundings)
{
    PixelBuffer16 img, out;
    FillFlat(img, 60, 60, 20000, 22000, 26000);
    // A 2 x 2 patch whose blue goes from 26000 to 40000, which makes it more saturated than the
    // ground. It is small, so its surroundings stay dull.
    for (int32_t y = 29; y < 31; ++y)
        for (int32_t x = 29; x < 31; ++x) {
            uint16_t* p = img.At(x, y);
            p[2] = 40000;
        }
    const std::vector<uint8_t> block = WriteParamBlock(ColorContrastParams{8, 100});
    CColorContrast c;
    c.SetImages(&img, &out, nullptr);
    c.SetParameterBlock(block.data(), block.size());
    ASSERT_EQ(c.Run(), 1);
    PixelBuffer16 a, b;
    // The conversion overwrites its buffer, so copies are converted. Index 1 of an HSL pixel is
    // the saturation.
    ASSERT_TRUE(a.CopyFrom(img));
    ASSERT_TRUE(b.CopyFrom(out));
    ConvertRgbToHsl16(a.pixels, a.count);
    ConvertRgbToHsl16(b.pixels, b.count);
    EXPECT_GT(b.At(30, 30)[1], a.At(30, 30)[1]);
}

// --- Threshold ---

namespace {

// The seed matters only where a method uses chance; the other tests leave it at 0.
int RunThreshold(const ThresholdParams& p, const PixelBuffer16& src, PixelBuffer16& dst, uint64_t seed = 0)
{
    const std::vector<uint8_t> block = WriteParamBlock(p);
    CThreshold t;
    t.SetRandomSeed(seed);
    t.SetImages(const_cast<PixelBuffer16*>(&src), &dst, nullptr);
    t.SetParameterBlock(block.data(), block.size());
    return t.Run();
}

// A row of greys whose luminance (3R + 6G + B) / 10 is each value given.
void FillLumas(PixelBuffer16& img, const std::vector<int>& lumas)
{
    ASSERT_TRUE(img.Create(static_cast<int32_t>(lumas.size()), 1));
    for (size_t i = 0; i < lumas.size(); ++i) {
        uint16_t* p = img.pixels + 4 * i;
        // Equal channels make the weighted sum (3v + 6v + v) / 10 exactly v, so no rounding blurs
        // the values near a threshold. The alpha records the position in the row.
        p[0] = p[1] = p[2] = static_cast<uint16_t>(lumas[i]);
        p[3] = static_cast<uint16_t>(1000 + i);
    }
}

}  // namespace

TEST(Threshold, SoftSplitsAtTheLevelAndRampsWithSoftness)
{
    PixelBuffer16 src, dst;
    FillLumas(src, {0, 32766, 32767, 65535});
    // Level 50 lies at 65535 * 50 / 100, cut to 32767. A value equal to the level is white, so
    // 32766 and 32767 fall on different sides.
    ASSERT_EQ(RunThreshold({20, 0, 50, 0, 0}, src, dst), 1);
    EXPECT_EQ(dst.pixels[0], 0);
    EXPECT_EQ(dst.pixels[4], 0);
    EXPECT_EQ(dst.pixels[8], 65535);
    EXPECT_EQ(dst.pixels[12], 65535);
    EXPECT_EQ(dst.pixels[15], 1003);  // alpha stays

    FillLumas(src, {0, 50, 199, 200, 9000});
    ASSERT_EQ(RunThreshold({20, 0, 0, 10, 0}, src, dst), 1);  // level 0, softness 10: ramp below 200
    // Truncated, 50 gives 16383 and 199 gives 65207. The ramp ends at 200, which is already full
    // white.
    EXPECT_EQ(dst.pixels[4 * 1], 50 * 65535 / 200);
    EXPECT_EQ(dst.pixels[4 * 2], 199 * 65535 / 200);
    EXPECT_EQ(dst.pixels[4 * 3], 65535);
    // Even black turns white, since 0 is not below a level of 0.
    ASSERT_EQ(RunThreshold({20, 0, 0, 0, 0}, src, dst), 1);  // level 0, no softness: all white
    for (size_t i = 0; i < dst.count; ++i) EXPECT_EQ(dst.pixels[4 * i], 65535);
}

TEST(Threshold, HalftoneCellsAndTheirDiffusion)
{
    std::vector<uint8_t> cells = {255, 0, 0, 0};
    // Works in place and turns cell values from 0 to 255 into levels from 0 to 17, as 255 / 15 =
    // 17.
    CThreshold::DiffuseCells(cells.data(), 2, 2);
    EXPECT_EQ(cells[0], 17);
    cells = {14, 0, 0, 0};
    CThreshold::DiffuseCells(cells.data(), 2, 2);
    EXPECT_EQ(cells[0], 0);
    EXPECT_EQ(cells[1], 0);  // 5 passed on, level 5 / 15 = 0
    cells = {14, 100, 100, 100};
    CThreshold::DiffuseCells(cells.data(), 2, 2);
    // Without the 5 passed on by the first cell, 100 / 15 would give 6; with it, 105 / 15 is 7.
    // The right and the lower neighbour each receive a share.
    EXPECT_EQ(cells[1], (100 + 5) / 15);
    EXPECT_EQ(cells[2], (100 + 5) / 15);
    // Level n whitens exactly the n positions whose threshold is at most n.
    for (int n = 0; n <= 17; ++n) {
        int white = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) white += n >= CThreshold::HalftoneThreshold(x, y);
        EXPECT_EQ(white, std::min(n, 16)) << n;
    }
    PixelBuffer16 src, dst;
    FillFlat(src, 8, 8, 65535, 65535, 65535);
    ASSERT_EQ(RunThreshold({20, 3}, src, dst), 1);
    // The whole path for white: a full cell reaches level 17, above every threshold, so no black
    // dot may appear.
    for (size_t i = 0; i < dst.count; ++i) ASSERT_EQ(dst.pixels[4 * i], 65535);
}

TEST(Threshold, MethodSevenCopiesAndDiffusionRepeatsWithItsSeed)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 20, 20, 8);
    ASSERT_EQ(RunThreshold({20, 7}, src, dst), 1);
    EXPECT_TRUE(Same(dst, src));

    PixelBuffer16 grey, a, b, c;
    // Middle grey, where diffusion has to mix black and white about equally and a change of seed
    // is easy to see.
    FillFlat(grey, 64, 64, 32768, 32768, 32768, 4444);
    ASSERT_EQ(RunThreshold({20, 2}, grey, a, 1), 1);
    ASSERT_EQ(RunThreshold({20, 2}, grey, b, 1), 1);
    ASSERT_EQ(RunThreshold({20, 2}, grey, c, 2), 1);
    // Equal seeds must repeat the pattern exactly and another seed must change it. Either check
    // alone would miss a seed that is ignored or a generator that is never reset.
    EXPECT_TRUE(Same(a, b));
    EXPECT_FALSE(Same(a, c));
    size_t white = 0;
    for (size_t i = 0; i < a.count; ++i) {
        white += a.pixels[4 * i] == 65535;
        ASSERT_EQ(a.pixels[4 * i + 3], 4444);
    }
    // Of the 4096 pixels, between 40 and 60 percent may be white, which leaves room for the random
    // part while holding the mean brightness.
    EXPECT_NEAR(static_cast<double>(white) / a.count, 0.5, 0.1);
}

TEST(Threshold, AdaptiveFollowsTheLocalBrightness)
{
    // Dark text-like marks on a background that brightens left to right:
    // a global threshold loses the marks on one side, the adaptive one not.
    PixelBuffer16 src, dst;
    ASSERT_TRUE(src.Create(300, 200));
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 300; ++x) {
            uint16_t* p = src.At(x, y);
            // The background climbs from 31000 to 60900. The marks are 10 x 10 squares, 30000
            // darker, in every third block both ways.
            int v = 31000 + x * 100;
            if ((x / 10) % 3 == 0 && (y / 10) % 3 == 0) v -= 30000;
            p[0] = p[1] = p[2] = static_cast<uint16_t>(std::max(0, v));
            p[3] = 65535;
        }
    ASSERT_EQ(RunThreshold({20, 1, 50, 0, 50}, src, dst), 1);
    // A mark and its background, on the dark side and on the bright side.
    EXPECT_EQ(dst.At(3, 3)[0], 0);
    // The background here is 32500. A fixed split at level 50, which is 32767, would turn it
    // black; measured against its surroundings it is white.
    EXPECT_EQ(dst.At(15, 3)[0], 65535);
    EXPECT_EQ(dst.At(273, 3)[0], 0);
    EXPECT_EQ(dst.At(285, 3)[0], 65535);
}
