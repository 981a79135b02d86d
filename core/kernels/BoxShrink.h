#pragma once
// Whole-factor box reduction, the first step of strong reductions: an image
// shrunk by kx across and ky down becomes ceil(w / kx) x ceil(h / ky)
// pixels, each the rounded mean of its kx x ky block (blocks at the right
// and bottom edge take the pixels they have).  The resamplers then take the
// remaining step of 1x to 2x from it, so every source pixel counts towards
// the result instead of only those under the bilinear taps.
//
// Reductions work a target row at a time, so that callers can make the
// reduced rows they need on the fly (over the help threads, by rows) without
// a whole intermediate image.  Every row function has a portable loop and,
// where the processor has AVX2, a vector one; both give the same bytes.
#include <cstddef>
#include <cstdint>

// The largest whole factor that keeps the remaining step from `source` to
// `target` positions at 1x or more: source / target when that is 2 or more,
// else 1 (no reduction).
int32_t BoxShrinkFactor(int32_t source, int32_t target);
// The reduced length of `source` positions by `factor`: ceil(source / factor).
int32_t BoxShrunkLength(int32_t source, int32_t factor);

// Row `row` of the kx x ky box reduction of the top-left width x height
// part of an image of four samples a pixel, rows `stride` samples apart:
// BoxShrunkLength(width, kx) pixels into out.  Each value is
// floor((sum + n / 2) / n) over the n source pixels of its block.  The
// row sums go through a scratch row that stays with the calling thread.
// False when that row cannot be had.
bool BoxShrinkRow16(const uint16_t* src, size_t stride, int32_t width, int32_t height, int32_t kx, int32_t ky,
                    int32_t row, uint16_t* out, bool vector = true);
bool BoxShrinkRow8(const uint8_t* src, size_t stride, int32_t width, int32_t height, int32_t kx, int32_t ky,
                   int32_t row, uint8_t* out, bool vector = true);
