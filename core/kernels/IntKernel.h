#pragma once
// Integer convolution with a small kernel, for the three pixel kinds.
#include <cstdint>

class PixelBuffer8;
class PixelBuffer16;
class PlaneBuffer16;

// The kernel: width x height weights row by row (not owned), every sum
// divided by `divisor`; cell (centreX, centreY) lies on the output pixel.
// Taps outside the source repeat its edge pixels; weights of 0 are skipped.
struct IntKernel {
    const int32_t* weights = nullptr;
    int32_t divisor = 1;
    int32_t width = 0;
    int32_t height = 0;
    int32_t centreX = 0;
    int32_t centreY = 0;

    // B, G, R convolved; dest becomes a copy of the source first, so alpha
    // is carried over.  Results clamped to 0..65535.  1 or 0.
    int Apply16(const PixelBuffer16& src, PixelBuffer16& dest) const;
    // B, G, R into a destination of the source's size (its alpha is left
    // as it was); results clamped to 0..255.  1 or 0.
    int Apply8(const PixelBuffer8& src, PixelBuffer8& dest) const;
    // One channel into a destination of the source's size; clamped.  1 or 0.
    int ApplyPlane16(const PlaneBuffer16& src, PlaneBuffer16& dest) const;

    // A usable kernel: weights present, positive size, divisor not 0.
    bool Valid() const { return weights && width > 0 && height > 0 && divisor != 0; }
};
