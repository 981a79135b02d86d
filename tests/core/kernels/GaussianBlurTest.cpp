/*
 * Checks the blur in three layers: the integer weights, one line convolved with them, and whole
 * pictures. The weights are scaled to about 2048 and hold the centre followed by one side only,
 * since the other side mirrors it. A picture goes through a row pass and then a column pass, each
 * truncating to bytes, so expected values must follow the same order. The later tests rebuild that
 * two-pass result from ConvolveLine8 and require identical bytes from each SumKernel the machine
 * offers.
 */
#include "core/kernels/GaussianBlur.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/AlgorithmTestSupport.h"
#include "core/pixels/PixelBuffer8.h"

TEST(GaussianBlur, KernelWeights)
{
    int32_t k[16];
    ASSERT_EQ(BuildGaussianKernel(1, k), 4);
    // Five entries are compared although the count is 4: a zero follows the last weight.
    EXPECT_EQ(std::vector<int32_t>(k, k + 5), (std::vector<int32_t>{817, 496, 110, 8, 0}));
    // Radius 2: eight weights from 409 down to one that rescales to 0.
    ASSERT_EQ(BuildGaussianKernel(2, k), 8);
    EXPECT_EQ(k[0], 409);
    EXPECT_EQ(k[6], 4);
    EXPECT_EQ(k[7], 0);
    for (int r : {1, 2, 5, 16}) {
        const int n = BuildGaussianKernel(r, k);
        int32_t sum = k[0];
        for (int i = 1; i < n; ++i) sum += 2 * k[i];
        // A side weight counts twice, so rounding it down can cost the sum up to 2. At radius 1
        // the sum is 817 + 2 x 614 = 2045, well within the allowed 8.
        EXPECT_NEAR(sum, 2048, 2 * n) << r;
    }
}

TEST(GaussianBlur, ConvolveLineDividesByTheWeightsUsedAtTheEnds)
{
    int32_t k[16];
    BuildGaussianKernel(1, k);
    std::vector<uint8_t> run(10 * 4, 200), out(10 * 4);
    ConvolveLine8(run.data(), out.data(), 4, k, 1, 10);  // centre tap only
    EXPECT_EQ(out[5 * 4], 200 * 817 / 2048);              // 79
    EXPECT_EQ(out[0], 79);                                 // one tap is never cut
    ConvolveLine8(run.data(), out.data(), 4, k, 4, 10);    // seven taps
    // 409000 / 2048 truncates to 199: away from the ends the divisor stays 2048, although the
    // seven weights add up to 2045.
    EXPECT_EQ(out[5 * 4], 200 * 2045 / 2048);
    // Only the centre and the three taps to its right remain, so this is 200 x 1431 / 1431.
    EXPECT_EQ(out[0], 200);  // cut window: divided by the weights used
    EXPECT_EQ(out[9 * 4 + 3], 200);
}

TEST(GaussianBlur, KeepsBrightnessAndSpreadsAPoint)
{
    // The kernel sums to a little under 2048, so each pass may lose a level.
    for (int r : {1, 2, 4}) {
        PixelBuffer8 src, dest;
        ASSERT_EQ(src.Create(23, 17), 1);
        std::fill(src.pixels, src.pixels + src.size, 200);
        ASSERT_EQ(GaussianBlurImage8(src, dest, r), 1);
        for (size_t i = 0; i < dest.size; ++i) ASSERT_NEAR(dest.pixels[i], 200, 2) << r << " " << i;
    }
    PixelBuffer8 dot, out;
    ASSERT_EQ(dot.Create(9, 9), 1);
    std::fill(dot.pixels, dot.pixels + dot.size, 0);
    dot.At(4, 4)[1] = 255;
    ASSERT_EQ(GaussianBlurImage8(dot, out, 1), 1);
    // Truncation happens after each pass: 255 becomes 101 along the row, then 40 down the column.
    // A single division by 2048 x 2048 would not model that.
    EXPECT_EQ(out.At(4, 4)[1], 255 * 817 / 2048 * 817 / 2048);
    EXPECT_EQ(out.At(5, 4)[1], 255 * 496 / 2048 * 817 / 2048);
    EXPECT_EQ(out.At(4, 5)[1], 255 * 817 / 2048 * 496 / 2048);
    EXPECT_EQ(out.At(4, 4)[0], 0);
    EXPECT_GT(out.At(4, 6)[1], 0);
    // Four rows away lies past the last non-zero weight, which reaches three rows.
    EXPECT_EQ(out.At(4, 8)[1], 0);
}

TEST(GaussianBlur, TallPicturesAndFailures)
{
    // Taller than any fixed column buffer: the bottom rows are blurred too.
    PixelBuffer8 src, dest;
    ASSERT_EQ(src.Create(2, 4500), 1);
    std::fill(src.pixels, src.pixels + src.size, 0);
    src.At(0, 4400)[2] = 255;
    ASSERT_EQ(GaussianBlurImage8(src, dest, 1), 1);
    // The row is only two pixels wide, so its pass divides by 817 + 496 and turns 255 into 158.
    // Two rows down, 158 x 110 / 2048 leaves 8.
    EXPECT_GT(dest.At(0, 4402)[2], 0);
    EXPECT_LT(dest.At(0, 4400)[2], 255);
    PixelBuffer8 empty;
    EXPECT_EQ(GaussianBlurImage8(empty, dest, 1), 0);
}

TEST(GaussianBlur, EqualsARowThenColumnPassOfConvolveLine)
{
    PixelBuffer8 src, dest;
    ASSERT_EQ(src.Create(13, 11), 1);
    // 97 is odd, so the bytes run through all 256 values before the pattern repeats.
    for (size_t i = 0; i < src.size; ++i) src.pixels[i] = uint8_t(i * 97 % 256);
    for (int r : {1, 2, 3}) {
        ASSERT_EQ(GaussianBlurImage8(src, dest, r), 1);
        int32_t k[16];
        const int n = BuildGaussianKernel(r, k);
        PixelBuffer8 rows;
        ASSERT_EQ(rows.Create(13, 11), 1);
        for (int y = 0; y < 11; ++y) ConvolveLine8(src.Row(y), rows.Row(y), 4, k, n, 13);
        std::vector<uint8_t> column(11 * 4);
        for (int x = 0; x < 13; ++x) {
            // A step of 13 x 4 bytes walks down one column of the source, while the output is
            // packed at four bytes per sample.
            ConvolveLine8(rows.At(x, 0), column.data(), 13 * 4, k, n, 11);
            for (int y = 0; y < 11; ++y)
                for (int c = 0; c < 4; ++c) ASSERT_EQ(dest.At(x, y)[c], column[4 * y + c]) << r << " " << x << "," << y;
        }
    }
}

namespace {

// The blur written the plain way: ConvolveLine8 along every row, then down
// every column.
void PlainBlur(const PixelBuffer8& src, int radius, std::vector<uint8_t>& out)
{
    int32_t k[16];
    const int n = BuildGaussianKernel(radius, k);
    const int w = src.width, h = src.height;
    std::vector<uint8_t> rows(src.size), column(size_t(h) * 4);
    for (int y = 0; y < h; ++y) ConvolveLine8(src.Row(y), rows.data() + size_t(y) * w * 4, 4, k, n, w);
    out.assign(src.size, 0);
    for (int x = 0; x < w; ++x) {
        ConvolveLine8(rows.data() + size_t(x) * 4, column.data(), ptrdiff_t(w) * 4, k, n, h);
        for (int y = 0; y < h; ++y)
            for (int c = 0; c < 4; ++c) out[(size_t(y) * w + x) * 4 + c] = column[size_t(y) * 4 + c];
    }
}

std::vector<SumKernel> Kernels()
{
    // The portable kernel is always in the list; a wider one joins only if SumKernelAvailable
    // accepts it, so the comparisons below cover what this machine can run.
    std::vector<SumKernel> kernels{SumKernel::Portable};
    for (SumKernel k : {SumKernel::Avx2, SumKernel::Avx512})
        if (SumKernelAvailable(k)) kernels.push_back(k);
    return kernels;
}

void FillPattern(PixelBuffer8& p, int w, int h, uint32_t seed)
{
    ASSERT_EQ(p.Create(w, h), 1);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                // Random, full and comb samples: the largest sums and sums
                // just beside multiples of the divisor.
                const int kind = (y / 2 + c) % 3;
                // A channel keeps its kind for two rows: rows 0 and 1 have channels 0 and 3
                // random, 1 full and 2 a comb. The comb alternates with x + y, so it flips along
                // rows and columns alike.
                p.At(x, y)[c] = kind == 0 ? uint8_t(rng()) : kind == 1 ? uint8_t(255) : uint8_t((x + y) & 1 ? 255 : 0);
            }
}

}  // namespace

TEST(GaussianBlur, EveryKernelOnEverySizeGivesThePlainBlur)
{
    // Small sides matter here: even the seven taps of radius 1 overhang a line of 4 or 5 pixels at
    // both ends at once.
    const std::pair<int, int> sizes[] = {{1, 1}, {2, 7}, {3, 3}, {4, 33}, {5, 2}, {9, 9}, {13, 11}, {17, 40}, {40, 17}};
    for (int r : {1, 2, 5, 16})
        for (auto [w, h] : sizes) {
            PixelBuffer8 src;
            FillPattern(src, w, h, uint32_t(w * 100 + h + r));
            std::vector<uint8_t> want;
            PlainBlur(src, r, want);
            for (SumKernel k : Kernels()) {
                PixelBuffer8 dest;
                ASSERT_EQ(GaussianBlurImage8(src, dest, r, k), 1);
                ASSERT_EQ(std::vector<uint8_t>(dest.pixels, dest.pixels + dest.size), want)
                    << "radius " << r << " " << w << "x" << h << " kernel " << int(k);
            }
        }
}

TEST(GaussianBlur, AMegapixelPictureGivesTheSameBytesOnEveryKernel)
{
    // A window-sized picture, with the help threads up (the blur stays on
    // the calling thread).
    ScopedAlgorithmThread thread(4);
    PixelBuffer8 src;
    // A width of 1031 leaves 7 pixels over after steps of 8 or 16, so a row is not a whole number
    // of such steps.
    FillPattern(src, 1031, 1030, 3);
    std::vector<uint8_t> want;
    PlainBlur(src, 2, want);
    for (SumKernel k : Kernels()) {
        PixelBuffer8 dest;
        ASSERT_EQ(GaussianBlurImage8(src, dest, 2, k), 1);
        EXPECT_TRUE(std::vector<uint8_t>(dest.pixels, dest.pixels + dest.size) == want) << int(k);
    }
}
