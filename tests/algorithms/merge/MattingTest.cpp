// The matting optimiser: fixed pixels hold, free pixels relax toward their
// neighbours' weighted mean, and bad input leaves the alpha alone.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "../TestImages.h"
#include "algorithms/merge/CLaplasianMattingOptimize.h"

namespace mattingtest {

namespace {

void FillMask(MaskBuffer8& m, int w, int h, uint8_t v)
{
    ASSERT_TRUE(m.Create(w, h));
    std::memset(m.pixels, v, m.size);
}

int RunMatting(const PixelBuffer16* image, MaskBuffer8* alpha, const MaskBuffer8* fixed, int sweeps,
               int smallWindows = 0, CLaplasianMattingOptimize* keep = nullptr)
{
    CLaplasianMattingOptimize local;
    CLaplasianMattingOptimize& m = keep ? *keep : local;
    m.params.image = image;
    m.params.alpha = alpha;
    m.params.fixed = fixed;
    m.params.sweeps = sweeps;
    m.params.smallWindows = smallWindows;
    return m.Run();
}

bool SameMask(const MaskBuffer8& a, const MaskBuffer8& b)
{
    return a.width == b.width && a.height == b.height && std::memcmp(a.pixels, b.pixels, a.size) == 0;
}

}  // namespace

TEST(Matting, EverythingFixedOrNoSweepsLeavesTheAlpha)
{
    PixelBuffer16 image;
    FillRandom(image, 23, 17, 5);
    MaskBuffer8 alpha, before, fixed, none;
    FillMask(alpha, 23, 17, 0);
    for (size_t i = 0; i < alpha.size; ++i) alpha.pixels[i] = static_cast<uint8_t>(i * 37);
    ASSERT_TRUE(before.CopyFrom(alpha));

    FillMask(fixed, 23, 17, 255);
    CLaplasianMattingOptimize m;
    EXPECT_EQ(RunMatting(&image, &alpha, &fixed, 9, 0, &m), 1);
    EXPECT_TRUE(m.Weights().empty());
    EXPECT_TRUE(SameMask(alpha, before));

    FillMask(none, 23, 17, 0);
    EXPECT_EQ(RunMatting(&image, &alpha, &none, 0), 1);
    EXPECT_TRUE(SameMask(alpha, before));
}

TEST(Matting, AFreePixelOnAFlatColourMovesTowardItsNeighboursMean)
{
    // 7 x 7 of one colour; alpha 0 left of column 3, 255 from it on, all
    // fixed but the centre.  On a flat colour a neighbour's weight follows
    // the number of windows it shares with the centre, so the relaxed value
    // is the share of the right-hand windows: 255 x 45 / 72, about 159.
    PixelBuffer16 image;
    FillFlat(image, 7, 7, 20000, 30000, 10000);
    MaskBuffer8 alpha, fixed;
    FillMask(alpha, 7, 7, 0);
    FillMask(fixed, 7, 7, 255);
    for (int y = 0; y < 7; ++y)
        for (int x = 3; x < 7; ++x) alpha.Row(y)[x] = 255;
    alpha.Row(3)[3] = 17;
    fixed.Row(3)[3] = 0;
    CLaplasianMattingOptimize m;
    ASSERT_EQ(RunMatting(&image, &alpha, &fixed, 3, 0, &m), 1);
    EXPECT_NEAR(alpha.Row(3)[3], 159, 2);
    // Flat colour: weight -1000 n / 9 for n shared windows, rounded.
    ASSERT_EQ(m.Weights().size(), 25u);
    EXPECT_EQ(m.Weights()[0], -110);   // corner, 1 window
    EXPECT_EQ(m.Weights()[11], -666);  // left neighbour, 6 windows
    // The fixed pixels never move.
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x) {
            if (x == 3 && y == 3) continue;
            EXPECT_EQ(alpha.Row(y)[x], x < 3 ? 0 : 255);
        }
    }

    // The small windows weigh each neighbour by the centre's own window:
    // all eight alike, so the mean of five 255s and three 0s.
    alpha.Row(3)[3] = 17;
    ASSERT_EQ(RunMatting(&image, &alpha, &fixed, 1, 1), 1);
    EXPECT_NEAR(alpha.Row(3)[3], 255 * 5 / 8, 1);
}

TEST(Matting, StatisticsTakeTheChannelOfLargestRange)
{
    PixelBuffer16 image;
    FillFlat(image, 3, 3, 1000, 2000, 3000);
    // The centre's window: red varies by 900, green by 1200.
    image.At(0, 0)[2] = 3900;
    image.At(2, 2)[1] = 3200;
    MaskBuffer8 alpha, fixed;
    FillMask(alpha, 3, 3, 100);
    FillMask(fixed, 3, 3, 0);
    CLaplasianMattingOptimize m;
    ASSERT_EQ(RunMatting(&image, &alpha, &fixed, 0, 0, &m), 1);
    const uint16_t dev = m.DeviationPlane().Row(1)[1];
    EXPECT_EQ(dev >> 14, 1);  // green
    EXPECT_EQ(m.MeanPlane().Row(1)[1], (8 * 2000 + 3200) / 9);
    // s = sqrt(sum (v - m)^2 / 9), kept divided by 4.
    const double mean = (8 * 2000 + 3200) / 9;
    const double s = std::sqrt((8 * (2000 - mean) * (2000 - mean) + (3200 - mean) * (3200 - mean)) / 9);
    EXPECT_EQ(dev & 0x3FFF, static_cast<int>(s) >> 2);
}

TEST(Matting, APixelWhoseWeightsNearlyCancelKeepsItsAlpha)
{
    // Scattered bright grey pixels on a dark grey give weights of both signs
    // beside them; wherever their sum is at most a tenth of their magnitudes
    // the pixel must not move, and elsewhere it takes the rounded weighted
    // mean.
    PixelBuffer16 image;
    FillRandom(image, 40, 30, 11);
    std::mt19937 pick(2);
    for (size_t i = 0; i < image.count; ++i) {
        const uint16_t v = pick() % 5 == 0 ? 60000 : 1000;
        for (int c = 0; c < 3; ++c) image.pixels[4 * i + c] = v;
    }
    MaskBuffer8 alpha, before, fixed;
    FillMask(alpha, 40, 30, 0);
    FillMask(fixed, 40, 30, 0);
    std::mt19937 rng(4);
    for (size_t i = 0; i < alpha.size; ++i) alpha.pixels[i] = static_cast<uint8_t>(rng());
    ASSERT_TRUE(before.CopyFrom(alpha));
    CLaplasianMattingOptimize m;
    ASSERT_EQ(RunMatting(&image, &alpha, &fixed, 1, 0, &m), 1);
    int kept = 0, moved = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const int16_t* w = m.Weights().data() + (static_cast<size_t>(y) * 40 + x) * 25;
            int64_t W = 0, A = 0, S = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    if ((dx == 0 && dy == 0) || x + dx < 0 || x + dx >= 40 || y + dy < 0 || y + dy >= 30) continue;
                    const int64_t v = w[(dy + 2) * 5 + dx + 2];
                    W += v;
                    A += std::abs(v);
                    S += v * before.Row(y + dy)[x + dx];
                }
            if (A / 10 >= std::abs(W)) {
                ++kept;
                ASSERT_EQ(alpha.Row(y)[x], before.Row(y)[x]) << x << "," << y;
            } else {
                ++moved;
                ASSERT_EQ(alpha.Row(y)[x], std::clamp<int64_t>((S + W / 2) / W, 0, 255)) << x << "," << y;
            }
        }
    EXPECT_GT(kept, 0);
    EXPECT_GT(moved, 0);
}

TEST(Matting, MissingOrMismatchedInputFailsAndLeavesTheAlpha)
{
    PixelBuffer16 image;
    FillRandom(image, 10, 8, 1);
    MaskBuffer8 alpha, before, fixed, wrong;
    FillMask(alpha, 10, 8, 77);
    ASSERT_TRUE(before.CopyFrom(alpha));
    FillMask(fixed, 10, 8, 0);
    FillMask(wrong, 10, 9, 0);
    EXPECT_EQ(RunMatting(nullptr, &alpha, &fixed, 3), 0);
    EXPECT_EQ(RunMatting(&image, &alpha, &wrong, 3), 0);
    EXPECT_EQ(RunMatting(&image, &alpha, nullptr, 3), 0);
    EXPECT_EQ(RunMatting(&image, nullptr, &fixed, 3), 0);
    PixelBuffer16 empty;
    EXPECT_EQ(RunMatting(&empty, &alpha, &fixed, 3), 0);
    EXPECT_TRUE(SameMask(alpha, before));
}

}  // namespace mattingtest
