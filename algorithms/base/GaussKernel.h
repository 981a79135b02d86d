#pragma once
// The integer Gaussian kernel and the separable blur engine behind
// CGaussBlur, shared by the 16-bit (four channels) and 8-bit (one channel)
// paths.
#include <cstddef>
#include <cstdint>

#include "core/algorithm/CAlgorithm.h"
#include "core/kernels/WeightedSums.h"

struct GaussKernel {
    int32_t weight[16] = {};  // weight[i] is used at offsets +i and -i
    int taps = 1;             // offsets -(taps-1) .. +(taps-1) are used
};

// Builds the kernel of working sigma s (s > 0): 1024 * 2.7188282^(-i^2/(2s^2))
// truncated, stopping at the first zero (at most 16 a side), then scaled
// so that the whole kernel sums to about 2048.
GaussKernel BuildGaussKernel(double s);

// Which build of the convolution's row and column loops runs: the widest
// the processor has (chosen once), or one by name, so that tests and
// benches can hold them to each other (core/kernels/WeightedSums.h).  Every path
// gives the same bytes.
using GaussKernelPath = SumKernel;

// Two-pass convolution of a width x height image of `channels` samples a
// pixel into dst (a distinct buffer of the same shape).  Near the edges the
// missing taps are left out and the remaining weights renormalise; every
// result is truncate(sum(w * in) / sum(w)), the division done exactly by a
// multiplication.  Runs as a row pass of `owner`
// (which may be null); the result does not depend on the threads.  1, or 0
// when the pass was cancelled: rows it did not compute then hold the
// source's rows.
int GaussConvolve16(CAlgorithm* owner, const GaussKernel& k, const uint16_t* src, uint16_t* dst, int width,
                    int height, int channels, GaussKernelPath path = GaussKernelPath::Best);
int GaussConvolve8(CAlgorithm* owner, const GaussKernel& k, const uint8_t* src, uint8_t* dst, int width,
                   int height, int channels, GaussKernelPath path = GaussKernelPath::Best);
// Rows a chunk of the convolution has at least: each chunk first filters
// the 2 (taps - 1) rows around it, so short chunks would repeat much work.
int32_t GaussChunkRows(const GaussKernel& k);
