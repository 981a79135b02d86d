/*
 * Turns a click into an average colour: one function converts a radius on screen to image pixels,
 * the other averages the disc of that radius.
 */
#include "dialogs/base/SampleDisc.h"

#include <algorithm>
#include <cmath>

#include "core/pixels/PixelBuffer16.h"

int DiscRadiusAtZoom(int screenRadius, double zoom)
{
    // Written as a negation so that NaN is refused too.
    if (!(zoom > 0) || !std::isfinite(zoom)) return 1;
    // A screen radius of 5 gives 20 at zoom 0.25 and 2 at zoom 2; at zoom 8 it truncates to 0 and
    // becomes 1.
    const double r = std::trunc(screenRadius / zoom);
    if (!(r >= 1)) return 1;
    return r > kMaxDiscRadius ? kMaxDiscRadius : static_cast<int>(r);
}

DiscSample SampleDisc(const PixelBuffer16& image, int radius, int32_t x, int32_t y)
{
    // 64-bit, so that x - r and y + r cannot overflow for points at the ends of the 32-bit range.
    const int64_t r = std::clamp(radius, 1, kMaxDiscRadius);
    uint64_t sums[4] = {0, 0, 0, 0};
    uint64_t count = 0;
    const int64_t w = image.HasPixels() ? image.width : 0, h = image.HasPixels() ? image.height : 0;
    for (int64_t yy = int64_t(y) - r; yy < int64_t(y) + r; ++yy) {
        const int64_t dy = yy - y;
        for (int64_t xx = int64_t(x) - r; xx < int64_t(x) + r; ++xx) {
            const int64_t dx = xx - x;
            // Radius 1 leaves the centre pixel alone, radius 2 the 3 x 3 block round it. At corner
            // (0, 0) with radius 2, 4 of those 9 lie inside, so a uniform opaque image averages to
            // 4/9 of its values.
            if (dx * dx + dy * dy >= r * r) continue;  // distance strictly below r
            ++count;
            if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;  // counts as zeros
            const uint16_t* p = image.Row(static_cast<int32_t>(yy)) + 4 * xx;
            for (int c = 0; c < 4; ++c) sums[c] += p[c];
        }
    }
    DiscSample s;
    if (count == 0 || sums[3] / count == 0) return s;
    s.blue = static_cast<uint16_t>(sums[0] / count);
    s.green = static_cast<uint16_t>(sums[1] / count);
    s.red = static_cast<uint16_t>(sums[2] / count);
    s.coverage = static_cast<uint16_t>(sums[3] / count);
    return s;
}
