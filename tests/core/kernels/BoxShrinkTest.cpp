/*
 * Checks box shrinking of four-channel pictures: the choice of a whole shrink factor, the length
 * left after it, and the averaging of blocks into one output row. Each row is computed once with
 * the vector flag on and once with it off. The two must match exactly, and the plain row is then
 * compared with a direct block mean. The same checks run for 16-bit and 8-bit channels.
 */
#include "core/kernels/BoxShrink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// These two overloads let the template below reach the 16-bit or the 8-bit kernel through the
// pointer type alone.
bool BoxShrinkRow(const uint16_t* src, size_t stride, int32_t width, int32_t height, int32_t kx, int32_t ky,
                  int32_t row, uint16_t* out, bool vector)
{
    return BoxShrinkRow16(src, stride, width, height, kx, ky, row, out, vector);
}

bool BoxShrinkRow(const uint8_t* src, size_t stride, int32_t width, int32_t height, int32_t kx, int32_t ky,
                  int32_t row, uint8_t* out, bool vector)
{
    return BoxShrinkRow8(src, stride, width, height, kx, ky, row, out, vector);
}

// The plain mean of one block, rounded half up.
template <typename T>
T BlockMean(const std::vector<T>& img, size_t stride, size_t offset, int32_t width, int32_t height, int32_t kx,
            int32_t ky, int32_t x, int32_t y, int c)
{
    // n counts only pixels inside the picture, so a cut-off block divides by its true size. With
    // width 7 and kx 2, block 3 holds just column 6. Adding n / 2 rounds halves up: a sum of 6
    // over 4 pixels gives (6 + 2) / 4 = 2.
    uint64_t s = 0, n = 0;
    for (int32_t v = y * ky; v < std::min(height, (y + 1) * ky); ++v)
        for (int32_t u = x * kx; u < std::min(width, (x + 1) * kx); ++u, ++n)
            s += img[offset + static_cast<size_t>(v) * stride + static_cast<size_t>(u) * 4 + c];
    return static_cast<T>((s + n / 2) / n);
}

// T selects the overload and maxValue bounds the samples. maxValue + 1 serves as a modulus, so it
// must not wrap to zero.
template <typename T>
void CheckEveryRow(uint32_t maxValue)
{
    struct Case {
        int32_t width, height, kx, ky;
    };
    // Whole and partial blocks, odd widths (vector bodies and tails), a
    // power-of-two block (a shift) and others (a multiplication), blocks of
    // one row or one column, a block too large for the vector path.
    const Case cases[] = {{6, 4, 2, 2},   {7, 5, 2, 2},     {33, 9, 3, 3},  {64, 3, 4, 1},  {1, 9, 1, 4},
                          {9, 1, 5, 1},   {101, 17, 7, 5},  {20, 20, 20, 20}, {250, 3, 250, 3}, {17, 40, 2, 13},
                          {300, 200, 200, 200}};
    for (const Case& c : cases)
        for (size_t lead : {size_t(0), size_t(1), size_t(3)}) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " by " + std::to_string(c.kx) +
                         "x" + std::to_string(c.ky) + " lead " + std::to_string(lead));
            // Rows a little longer than the pixels, the picture starting
            // `lead` pixels into the block: unaligned loads.
            const size_t stride = static_cast<size_t>(c.width) * 4 + 8, offset = lead * 4;
            std::vector<T> img(offset + stride * static_cast<size_t>(c.height));
            uint32_t seed = static_cast<uint32_t>(c.width * 131 + c.kx);
            // The padding is filled too, so a kernel that averaged it in would disagree with
            // BlockMean.
            for (T& v : img) v = static_cast<T>(((seed = seed * 1664525u + 1013904223u) >> 8) % (maxValue + 1));
            // A step of 11 moves through all four channels in turn, since 11 is not a multiple of
            // 2, and puts full-scale values into the sums.
            for (size_t i = offset; i < img.size(); i += 11) img[i] = static_cast<T>(maxValue);
            const int32_t w = BoxShrunkLength(c.width, c.kx), h = BoxShrunkLength(c.height, c.ky);
            for (int32_t y = 0; y < h; ++y) {
                // Four extra elements holding 7 guard the end of the row. Both buffers start
                // equal, so comparing them whole covers the guard as well.
                std::vector<T> fast(static_cast<size_t>(w) * 4 + 4, 7), plain(fast);
                ASSERT_TRUE(BoxShrinkRow(img.data() + offset, stride, c.width, c.height, c.kx, c.ky, y, fast.data(), true));
                ASSERT_TRUE(BoxShrinkRow(img.data() + offset, stride, c.width, c.height, c.kx, c.ky, y, plain.data(), false));
                ASSERT_EQ(fast, plain) << "row " << y;
                for (int32_t x = 0; x < w; ++x)
                    for (int ch = 0; ch < 4; ++ch)
                        ASSERT_EQ(plain[static_cast<size_t>(x) * 4 + ch],
                                  BlockMean(img, stride, offset, c.width, c.height, c.kx, c.ky, x, y, ch))
                            << x << "," << y;
                EXPECT_EQ(fast[static_cast<size_t>(w) * 4], 7) << "wrote past the row";
            }
        }
}

}  // namespace

TEST(BoxShrink, FactorsKeepTheRemainingStepBetweenOnceAndTwice)
{
    EXPECT_EQ(BoxShrinkFactor(6000, 3000), 2);
    EXPECT_EQ(BoxShrinkFactor(6000, 2500), 2);
    // A factor of 2 would leave 3000, one short of the 3001 wanted.
    EXPECT_EQ(BoxShrinkFactor(6000, 3001), 1);
    EXPECT_EQ(BoxShrinkFactor(6000, 1999), 3);
    EXPECT_EQ(BoxShrinkFactor(100, 200), 1);
    EXPECT_EQ(BoxShrinkFactor(7, 1), 7);
    EXPECT_EQ(BoxShrinkFactor(0, 5), 1);
    // The targets grow by about a third each time, dense at the small end and sparse at the large.
    for (int32_t s : {2, 3, 7, 100, 6001, 19999})
        for (int32_t t = 1; t <= s; t += std::max(1, t / 3)) {
            const int32_t k = BoxShrinkFactor(s, t), r = BoxShrunkLength(s, k);
            EXPECT_GE(r, t) << s << " to " << t;
            EXPECT_LT(r, 2 * t + 1) << s << " to " << t;
            // The next larger factor would fall short of the target: for 7 to 3, k is 2 and 7 < 9.
            if (k > 1) { EXPECT_LT(s, (k + 1) * t) << s << " to " << t; }
        }
    EXPECT_EQ(BoxShrunkLength(7, 2), 4);
    EXPECT_EQ(BoxShrunkLength(7, 1), 7);
}

TEST(BoxShrink, EveryRowIsTheBlockMeanOnTheVectorAndThePortablePath)
{
    CheckEveryRow<uint16_t>(65535);
    CheckEveryRow<uint8_t>(255);
}
