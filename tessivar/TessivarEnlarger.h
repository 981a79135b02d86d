#pragma once
// Tessivar's enlarger for the best-quality resize (above 1x) and for exact
// doubling.  Tessivar has no edge-directed 3x enlarger: it grows an image
// smoothly below 2x, and from 2x by a BC-spline doubling followed by the
// twelve-tap resampler, with the edge shrink on top when the block asks for
// clear edges.  Doubling transfers the photo's own fine detail onto that
// enlargement (tessivar/C2XDetailEnlarge.h).
#include <cstdint>

#include "algorithms/geometry/CImageSize.h"

// The twelve taps of a sample point: the 4 x 4 neighbourhood of its
// top-left pixel (x0, y0) without the corners, as (dx, dy) from it.
constexpr int kBicubicTaps = 12;
constexpr int kBicubicPhases = 64;
extern const int8_t kBicubicTapOffsets[kBicubicTaps][2];

// Tap weights by [vertical phase][horizontal phase][tap] (1/64 pixel
// phases), each phase's twelve summing to 256 within rounding.
struct BicubicTable {
    int16_t weight[kBicubicPhases][kBicubicPhases][kBicubicTaps];
    int32_t sum[kBicubicPhases][kBicubicPhases];
};

// The radial profile the weights come from, at a distance in pixels:
// Catmull-Rom's cubic of the distance, 0 from 2 on.
double BicubicProfile(double distance);
// The table, built by the first call and shared from then on.
const BicubicTable& BuildBicubicTable();

// The twelve-tap resampler: every target pixel is the weighted sum of the
// twelve source pixels around its sample point (edge pixels repeated),
// each of the four channels clamped to 0..65535.  Reports every 40 rows
// into the owner's range and honours cancel.  dst changes only on success
// (an equal size is a copy).  1 or 0.
int ResizeBicubic(CImageSize& owner, const PixelBuffer16* src, PixelBuffer16* dst, int32_t W, int32_t H);

class TessivarEnlarger : public ImageEnlarger {
public:
    // Above 1x: smooth resampling when one side does not grow or the
    // scale s = W / w is below 2; otherwise the BC-spline doubling and the
    // twelve taps (the taps straight from the source when the block's
    // reserved word is set), then the edge shrink at strength s.
    int Enlarge(CImageSize& owner, const PixelBuffer16& src, PixelBuffer16& dst, int32_t W,
                int32_t H) const override;
    // 2w x 2h with the photo's detail carried over.
    int Double(CImageSize& owner, const PixelBuffer16& src, PixelBuffer16& dst) const override;
};

const ImageEnlarger& TessivarImageEnlarger();
