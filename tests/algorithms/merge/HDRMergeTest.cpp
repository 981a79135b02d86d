// The HDR merge: weights from the guide, slots sampled through their
// transforms, the closing automatic contrast, and refused input.
#include <gtest/gtest.h>

#include "../TestImages.h"
#include "algorithms/tone/AutoLevels.h"
#include "algorithms/merge/CHDRMerge.h"
#include "core/pixels/ColorTables.h"

namespace {

// An exposure: a smooth ramp scaled by `gain` percent.
void Exposure(PixelBuffer16& img, int gain, int w = 48, int h = 36)
{
    ASSERT_TRUE(img.Create(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = img.At(x, y);
            p[0] = static_cast<uint16_t>(std::min(65535, (300 * x + 100 * y + 2000) * gain / 100));
            p[1] = static_cast<uint16_t>(std::min(65535, (200 * x + 400 * y + 3000) * gain / 100));
            p[2] = static_cast<uint16_t>(std::min(65535, (500 * x + 50 * y + 1000) * gain / 100));
            p[3] = static_cast<uint16_t>(40000 + x);
        }
}

struct Merge {
    PixelBuffer16 slots[3];
    CHDRMerge hdr;
    Merge()
    {
        Exposure(slots[0], 50);
        Exposure(slots[1], 100);
        Exposure(slots[2], 180);
        for (int j = 0; j < 3; ++j) hdr.SetSlotImage(j, &slots[j]);
        hdr.SetGuide(&slots[1]);
        hdr.params.contrast = 3000;
        hdr.params.offsetA = 90;
        hdr.params.offsetB = 80;
    }
    int Run(PixelBuffer16& out)
    {
        hdr.SetImages(&slots[1], &out, nullptr);
        return hdr.Run();
    }
};

// The plain per-pixel merge of the given slots with the given weights,
// then the closing automatic contrast.
void Expected(const Merge& m, const int* slotsUsed, int n, PixelBuffer16& out)
{
    std::vector<uint8_t> d(65536), e(65536);
    CHDRMerge::BuildWeightTables(m.hdr.params, d.data(), e.data());
    PixelBuffer16 merged;
    ASSERT_TRUE(merged.CopyFrom(m.slots[1]));
    const bool three = m.hdr.params.count == 3;
    for (size_t i = 0; i < merged.count; ++i) {
        // The last column and row have no right or lower neighbour to
        // sample in any slot: they keep the source.
        if (i % static_cast<size_t>(merged.width) == static_cast<size_t>(merged.width - 1) ||
            i / static_cast<size_t>(merged.width) == static_cast<size_t>(merged.height - 1))
            continue;
        const uint16_t g = m.hdr.GuidePlane().pixels[i];
        const int64_t wts[3] = {d[g], three ? e[g] - d[g] : 0, 256 - e[g]};
        int64_t sum[3] = {0, 0, 0}, total = 0;
        for (int k = 0; k < n; ++k) {
            const int j = slotsUsed[k];
            for (int c = 0; c < 3; ++c) sum[c] += wts[j] * m.slots[j].pixels[4 * i + c];
            total += wts[j];
        }
        for (int c = 0; c < 3; ++c)
            if (total) merged.pixels[4 * i + c] = static_cast<uint16_t>(std::clamp<int64_t>(sum[c] / total, 0, 65535));
    }
    ASSERT_EQ(AutoContrastGamma(&merged, &out, 1), 1);
}

}  // namespace

TEST(HDRMerge, WeightTablesFollowContrastAndOffsets)
{
    HDRMergeParams p;
    p.contrast = 0;
    p.offsetA = 300;
    p.offsetB = -5;
    std::vector<uint8_t> d(65536), e(65536);
    CHDRMerge::BuildWeightTables(p, d.data(), e.data());
    EXPECT_EQ(d[0], 255);
    EXPECT_EQ(e[65535], 255);  // min(256 - B, 255)
    p.contrast = 20000;  // one level per input step
    p.offsetA = 100;
    p.offsetB = 100;
    CHDRMerge::BuildWeightTables(p, d.data(), e.data());
    EXPECT_EQ(d[32768], 100);
    EXPECT_EQ(d[32768 + 50], 150);
    EXPECT_EQ(d[32768 - 150], 0);
    EXPECT_EQ(e[32768], 156);
    EXPECT_EQ(e[32768 + 200], 255);
}

TEST(HDRMerge, ContrastZeroIsAPlainWeightedMean)
{
    Merge m;
    m.hdr.params.contrast = 0;
    m.hdr.params.guideSigma = 2;
    PixelBuffer16 out, expected;
    ASSERT_EQ(m.Run(out), 1);
    const int all[] = {0, 1, 2};
    Expected(m, all, 3, expected);
    EXPECT_TRUE(Same(out, expected));
    // Constant weights: 90, 176 - 90, 256 - 176 on every pixel.
    for (size_t i = 0; i < m.hdr.GuidePlane().count; i += 97) {
        std::vector<uint8_t> d(65536), e(65536);
        CHDRMerge::BuildWeightTables(m.hdr.params, d.data(), e.data());
        EXPECT_EQ(d[m.hdr.GuidePlane().pixels[i]], 90);
        EXPECT_EQ(e[m.hdr.GuidePlane().pixels[i]], 176);
    }
}

TEST(HDRMerge, ThreeIdenticalExposuresComeBackUpToTheClosingContrast)
{
    Merge m;
    ASSERT_TRUE(m.slots[0].CopyFrom(m.slots[1]));
    ASSERT_TRUE(m.slots[2].CopyFrom(m.slots[1]));
    PixelBuffer16 out, expected;
    ASSERT_EQ(m.Run(out), 1);
    ASSERT_EQ(AutoContrastGamma(&m.slots[1], &expected, 1), 1);
    EXPECT_TRUE(Same(out, expected));
    // Merged in place into the source, the same.
    PixelBuffer16 inPlace;
    ASSERT_TRUE(inPlace.CopyFrom(m.slots[1]));
    m.hdr.SetImages(&inPlace, &inPlace, nullptr);
    ASSERT_EQ(m.hdr.Run(), 1);
    EXPECT_TRUE(Same(inPlace, expected));
    // The guide plane: the luminance through the 8-bit sRGB encoding.
    const uint16_t* g = m.slots[1].At(5, 7);
    EXPECT_EQ(m.hdr.GuidePlane().Row(7)[5], SrgbDecodeTable[SrgbEncodeTable[(3 * g[2] + 6 * g[1] + g[0]) / 10]]);
}

TEST(HDRMerge, ASlotMovedOutsideLeavesThePixelsToTheOthers)
{
    Merge m;
    m.hdr.params.transforms[2].t[2] = 1.0e6;
    PixelBuffer16 out, expected;
    ASSERT_EQ(m.Run(out), 1);
    const int two[] = {0, 1};
    Expected(m, two, 2, expected);
    EXPECT_TRUE(Same(out, expected));

    // Shifted by half a pixel: the last column has no right neighbour in the
    // slot any more, so the others make it.
    Merge half;
    half.hdr.params.transforms[0].t[2] = 0.5;
    PixelBuffer16 shifted;
    ASSERT_EQ(half.Run(shifted), 1);
    EXPECT_FALSE(Same(shifted, out));
}

TEST(HDRMerge, CountTwoIgnoresSlotOne)
{
    Merge a, b;
    a.hdr.params.count = 2;
    b.hdr.params.count = 2;
    Exposure(b.slots[1], 10);  // the guide is the source, slot 1 unused
    b.hdr.SetGuide(&a.slots[1]);
    PixelBuffer16 outA, outB;
    a.hdr.SetImages(&a.slots[1], &outA, nullptr);
    b.hdr.SetImages(&a.slots[1], &outB, nullptr);
    ASSERT_EQ(a.hdr.Run(), 1);
    ASSERT_EQ(b.hdr.Run(), 1);
    EXPECT_TRUE(Same(outA, outB));
    // Nor is an image needed there.
    b.hdr.SetSlotImage(1, nullptr);
    PixelBuffer16 outC;
    b.hdr.SetImages(&a.slots[1], &outC, nullptr);
    ASSERT_EQ(b.hdr.Run(), 1);
    EXPECT_TRUE(Same(outA, outC));
    const int used[] = {0, 2};
    PixelBuffer16 expected;
    Expected(a, used, 2, expected);
    EXPECT_TRUE(Same(outA, expected));
}

TEST(HDRMerge, RefusesAGuideOfAnotherSizeAndAMissingSlot)
{
    Merge m;
    PixelBuffer16 small, out;
    Exposure(small, 100, 47, 36);
    m.hdr.SetGuide(&small);
    EXPECT_EQ(m.Run(out), 0);
    m.hdr.SetGuide(nullptr);
    EXPECT_EQ(m.Run(out), 0);
    m.hdr.SetGuide(&m.slots[1]);
    m.hdr.SetSlotImage(2, nullptr);
    EXPECT_EQ(m.Run(out), 0);
    // Slot images may differ in size: each is sampled inside its own bounds.
    m.hdr.SetSlotImage(2, &small);
    EXPECT_EQ(m.Run(out), 1);
    PixelBuffer16 empty;
    m.hdr.SetImages(&empty, &out, nullptr);
    EXPECT_EQ(m.hdr.Run(), 0);
}
