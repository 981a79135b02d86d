#pragma once
// The average colour of a disc of an image round a clicked point: what the
// click-to-measure dialogs and the pick buttons of the curve dialogs read.
#include <cstdint>

class PixelBuffer16;

// Blue, green and red averages and the average alpha (the coverage).
struct DiscSample {
    uint16_t blue = 0;
    uint16_t green = 0;
    uint16_t red = 0;
    uint16_t coverage = 0;
    bool operator==(const DiscSample&) const = default;
};

// The radius that covers about `screenRadius` screen pixels at a view zoom:
// trunc(screenRadius / zoom), at least 1 (and at most kMaxDiscRadius).
int DiscRadiusAtZoom(int screenRadius, double zoom);
constexpr int kMaxDiscRadius = 4096;

// Averages the pixels of the disc of radius r (at least 1) round (x, y):
// rows y - r .. y + r - 1, columns x - r .. x + r - 1, those whose distance
// from (x, y) is strictly below r.  Positions outside the image count with
// all four channels 0, so a disc at a corner reads darker and less covered.
// All zeros when nothing is covered (no pixel, or an average alpha of 0).
// The sums are 64-bit: a disc of radius 160 holds about 80,000 pixels.
DiscSample SampleDisc(const PixelBuffer16& image, int radius, int32_t x, int32_t y);
