/*
 * Checks integer convolution on 16-bit pictures, single 16-bit planes and 8-bit pictures. An
 * IntKernel is built from its cells, a divisor, its width and height, and the column and row of
 * its centre cell. The tests pin down that reads past a border repeat the edge pixel, that results
 * clamp to the sample range, and that alpha is not filtered. Unusable calls return 0.
 */
#include "core/kernels/IntKernel.h"

#include <gtest/gtest.h>

#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/pixels/PlaneBuffer16.h"

namespace {
const int32_t kOnes[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
}

TEST(IntKernel, BoxKernelKeepsAUniformImageAlsoAtTheBorders)
{
    const IntKernel box{kOnes, 9, 3, 3, 1, 1};
    PixelBuffer16 src, dest;
    ASSERT_EQ(src.Create(5, 4), 1);
    for (size_t i = 0; i < src.count; ++i) {
        src.pixels[4 * i] = 1000, src.pixels[4 * i + 1] = 2000, src.pixels[4 * i + 2] = 65535;
        // Averaging would show up in this ramp: pixel 0 would become 18 / 9 = 2 with repeated
        // edges.
        src.pixels[4 * i + 3] = uint16_t(i);  // alpha carried over
    }
    ASSERT_EQ(box.Apply16(src, dest), 1);
    for (size_t i = 0; i < dest.count; ++i) {
        EXPECT_EQ(dest.pixels[4 * i], 1000);
        EXPECT_EQ(dest.pixels[4 * i + 1], 2000);
        EXPECT_EQ(dest.pixels[4 * i + 2], 65535);
        EXPECT_EQ(dest.pixels[4 * i + 3], i);
    }
}

TEST(IntKernel, EdgesRepeatAndResultsClamp)
{
    // A kernel that reads the pixel to the left (centre at the right cell).
    const int32_t left[2] = {1, 0};
    const IntKernel shift{left, 1, 2, 1, 1, 0};
    PlaneBuffer16 plane, out;
    ASSERT_EQ(plane.Create(4, 2), 1);
    ASSERT_EQ(out.Create(4, 2), 1);
    for (int i = 0; i < 8; ++i) plane.pixels[i] = uint16_t(10 * i);
    // Pixel 4 starts the second row and must repeat its own 40, not take the 30 that precedes it
    // in memory.
    ASSERT_EQ(shift.ApplyPlane16(plane, out), 1);
    EXPECT_EQ(std::vector<uint16_t>(out.pixels, out.pixels + 8),
              (std::vector<uint16_t>{0, 0, 10, 20, 40, 40, 50, 60}));

    // Sharpening overshoots both ways and clamps.
    const int32_t sharpen[9] = {0, -1, 0, -1, 5, -1, 0, -1, 0};
    const IntKernel sharp{sharpen, 1, 3, 3, 1, 1};
    for (int i = 0; i < 8; ++i) plane.pixels[i] = (i == 1) ? 60000 : 100;
    // Pixel 1 sums to 5 x 60000 - 60000 - 300 = 239700, its upper neighbour being itself. Pixel 0
    // sums to 500 - 60000 - 300 = -59800.
    ASSERT_EQ(sharp.ApplyPlane16(plane, out), 1);
    EXPECT_EQ(out.pixels[1], 65535);
    EXPECT_EQ(out.pixels[0], 0);

    PixelBuffer8 src8, dest8;
    ASSERT_EQ(src8.Create(3, 3), 1);
    ASSERT_EQ(dest8.Create(3, 3), 1);
    std::fill(src8.pixels, src8.pixels + src8.size, 0);
    // The 9 marks bytes the call does not write; colour channels must lose it.
    std::fill(dest8.pixels, dest8.pixels + dest8.size, 9);
    src8.At(1, 1)[2] = 90;
    const IntKernel box{kOnes, 9, 3, 3, 1, 1};
    ASSERT_EQ(box.Apply8(src8, dest8), 1);
    EXPECT_EQ(dest8.At(0, 0)[2], 10);
    EXPECT_EQ(dest8.At(0, 0)[0], 0);
    EXPECT_EQ(dest8.At(0, 0)[3], 9);  // alpha left as it was
}

TEST(IntKernel, RefusesUnusableCalls)
{
    PixelBuffer8 src, dest;
    ASSERT_EQ(src.Create(3, 3), 1);
    ASSERT_EQ(dest.Create(2, 3), 1);
    const IntKernel box{kOnes, 9, 3, 3, 1, 1};
    EXPECT_EQ(box.Apply8(src, dest), 0);  // destination of another size
    const IntKernel zero{kOnes, 0, 3, 3, 1, 1};
    // The sizes now match, so the divisor alone decides the next refusal.
    ASSERT_EQ(dest.Create(3, 3), 1);
    EXPECT_EQ(zero.Apply8(src, dest), 0);  // divisor 0
    PixelBuffer16 empty, out16;
    EXPECT_EQ(box.Apply16(empty, out16), 0);
}
