#pragma once
// The small separable blur of screen transitions, in 8-bit integers.
#include <cstddef>
#include <cstdint>

#include "core/kernels/WeightedSums.h"

class PixelBuffer8;

// Gaussian weights for radius r (1..16): weights[i] for offsets 0..15 (the
// kernel is symmetric), each w_i = trunc(2.7188282^(-i^2 / 2r^2) x 1024)
// until the first that comes out 0, then rescaled so the whole kernel sums
// to about 2048.  Returns n, the number of non-zero weights.
int BuildGaussianKernel(int radius, int32_t weights[16]);

// One pass along a run of `count` pixels `step` bytes apart (4 bytes each,
// B, G, R, A): output i is the weighted sum of the inputs at offsets
// -(halfWidth - 1) .. halfWidth - 1 around i, divided by 2048 when the
// window lies inside the run and by the weights used where it is cut by an
// end.  Outputs go to consecutive pixels of dest.
void ConvolveLine8(const uint8_t* src, uint8_t* dest, ptrdiff_t step, const int32_t kernel[16],
                   int halfWidth, int32_t count);

// Blurs the source into dest (allocated to the source's size) with the
// kernel of radius r (clamped to 1..16), horizontally then vertically, with
// every weight of the kernel in both passes: a uniform area keeps its value
// (within the kernel's rounding).  Any picture height.  Runs on the
// calling thread (the render thread, for transitions).  `sums` picks the
// kernel of the inner loops (all give the same bytes).  1 or 0.
int GaussianBlurImage8(const PixelBuffer8& src, PixelBuffer8& dest, int radius, SumKernel sums = SumKernel::Best);
