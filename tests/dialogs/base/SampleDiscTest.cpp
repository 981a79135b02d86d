// The disc average of the click-to-measure dialogs: whole discs, a quarter
// disc at the corner with the zeros outside, transparent and outside spots,
// the radius at a zoom and a large disc whose sums pass 32 bits.
#include <gtest/gtest.h>

#include "core/pixels/PixelBuffer16.h"
#include "dialogs/base/SampleDisc.h"

namespace {

PixelBuffer16 Filled(int w, int h, uint16_t b, uint16_t g, uint16_t r, uint16_t a)
{
    PixelBuffer16 image;
    EXPECT_EQ(image.Create(w, h), 1);
    uint16_t* p = image.pixels;
    for (size_t i = 0; i < image.count; ++i, p += 4) p[0] = b, p[1] = g, p[2] = r, p[3] = a;
    return image;
}

}  // namespace

TEST(SampleDisc, AveragesTheDiscWithZerosOutsideTheImage)
{
    const PixelBuffer16 image = Filled(10, 10, 9000, 18000, 27000, 63000);
    struct Case {
        int radius, x, y;
        DiscSample expected;
    };
    // At the corner a radius of 2 covers 9 positions (rows and columns -2..1,
    // distance below 2), 4 of them in the image: 4/9 of each channel.
    const Case cases[] = {
        {2, 5, 5, {9000, 18000, 27000, 63000}},
        {1, 0, 0, {9000, 18000, 27000, 63000}},  // a radius of 1 is the pixel itself
        {0, 3, 3, {9000, 18000, 27000, 63000}},  // taken as 1
        {2, 0, 0, {4000, 8000, 12000, 28000}},
        {2, 9, 9, {9000 * 4 / 9, 18000 * 4 / 9, 27000 * 4 / 9, 63000 * 4 / 9}},
        {3, -100, 4, {}},  // beside the photo: nothing covered
        {3, 4, 70000, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SampleDisc(image, c.radius, c.x, c.y), c.expected) << c.radius << " at " << c.x << "," << c.y;
}

TEST(SampleDisc, ATransparentSpotReadsAsNothing)
{
    const PixelBuffer16 image = Filled(8, 8, 30000, 30000, 30000, 0);
    EXPECT_EQ(SampleDisc(image, 3, 4, 4), DiscSample{});
    EXPECT_EQ(SampleDisc(PixelBuffer16{}, 3, 4, 4), DiscSample{}) << "an image without pixels";
}

TEST(SampleDisc, ALargeDiscSumsBeyondThirtyTwoBits)
{
    // Radius 160 (16 screen pixels at zoom 0.1): about 80,000 white pixels,
    // whose sum of 65535s is above 2^32.
    const PixelBuffer16 image = Filled(400, 400, 65535, 65535, 65535, 65535);
    const int radius = DiscRadiusAtZoom(16, 0.1);
    ASSERT_EQ(radius, 160);
    EXPECT_EQ(SampleDisc(image, radius, 200, 200), (DiscSample{65535, 65535, 65535, 65535}));
}

TEST(SampleDisc, TheRadiusFollowsTheZoom)
{
    struct Case {
        int screen;
        double zoom;
        int radius;
    };
    const Case cases[] = {{1, 0.25, 4}, {1, 2.0, 1}, {1, 1.0, 1}, {16, 1.0, 16}, {16, 0.33, 48},
                          {16, 4.0, 4}, {16, 20.0, 1}, {16, 0.0, 1}, {16, -1.0, 1}, {16, 1e-9, kMaxDiscRadius}};
    for (const Case& c : cases) EXPECT_EQ(DiscRadiusAtZoom(c.screen, c.zoom), c.radius) << c.screen << " / " << c.zoom;
}
