#pragma once
// The one Gaussian blur: 16-bit working images and 8-bit masks, a separable
// integer convolution of at most 16 taps a side.  A strong blur first
// reduces the image by an integer factor so that the working sigma is at
// most 2.5 pixels, blurs there and enlarges back.  Reduce, convolve and
// enlarge are row passes of the framework (RunRows), so they spread over the
// help threads and stop between chunks when the run is cancelled; a
// cancelled blur returns 0 and leaves a destination of the source's size
// holding the source or whole blurred rows.
#include <cstddef>
#include <cstdint>

#include "algorithms/base/ParamBlock.h"
#include "core/algorithm/CAlgorithm.h"

class MaskBuffer8;

// Stored block of the blur step: one double, no length field.
struct GaussBlurParams {
    static constexpr bool kLengthPrefixed = false;
    double sigma = 0.8;  // in pixels of the full image
    template <class V> void Fields(V& v) { v.Field(sigma); }
};

class CGaussBlur : public CAlgorithm {
public:
    static constexpr double kMaxWorkingSigma = 2.5;
    static constexpr double kCopyBelowSigma = 0.1;

    double sigma = 0.0;  // working sigma of the last blur
    int32_t factor = 1;  // reduction factor of the last blur

    // Reduction factor k and working sigma for a full-image sigma: k = 1
    // up to 2.5, else the smallest k >= 2 with sigma / k <= 2.5.
    static int FactorFor(double sigma, double* working);

    // The parameter block with its length in bytes (a stored block).
    void SetParameterBlock(const void* data, size_t size)
    {
        SetParameters(const_cast<void*>(data));
        m_block.Set(data, size);
    }

    // Blurs the source into the destination with the block's sigma.  Not
    // banded.  1 or 0.
    int Run() override;
    // Blurs one band directly with the working sigma held in the object.
    int ProcessBand(BandTask* task) override;

    // Below sigma 0.1 (or a sigma that is not a number) the destination
    // becomes an exact copy.  Source and destination may be one image.
    // Progress: 50 when blurred directly; 30, 50, 70, 100 when reduced.
    // Cancelled: 0, and a destination of the source's size holds the
    // source or whole blurred rows.
    int Blur(double sigma, const PixelBuffer16* src, PixelBuffer16* dst);
    // The same for masks, without progress; a sigma below 0.1 also copies.
    int BlurMask(double sigma, const MaskBuffer8* src, MaskBuffer8* dst);

    // The convolution at a working sigma; rows a cancel skips hold the
    // source's rows.
    int BlurDirect16(double s, const PixelBuffer16* src, PixelBuffer16* dst);
    int BlurDirect8(double s, const MaskBuffer8* src, MaskBuffer8* dst);
    // Reduction by `factor` to width / k by height / k on a grid centred in
    // the image: each pixel is the truncated tent-weighted mean (half-width
    // k, the transpose of the enlargement) around its centre, so a bright
    // point keeps its centre of brightness and a flat area its value.
    int Reduce16(const PixelBuffer16* src, PixelBuffer16* dst);
    int Reduce8(const MaskBuffer8* src, MaskBuffer8* dst);
    // Integer bilinear enlargement by `factor` to W x H; the reduced pixels
    // stand at the centres of the reduction's grid, so the blur stays in
    // place (before the first and after the last centre the end value is
    // held).  Rows a cancel skips
    // take the rows of `fallback` (a W x H image) when one is given.
    int Enlarge16(const PixelBuffer16* reduced, PixelBuffer16* dst, int32_t W, int32_t H,
                  const PixelBuffer16* fallback = nullptr);
    // The same for a mask.
    int EnlargeMask8(const MaskBuffer8* reduced, MaskBuffer8* dst, int32_t W, int32_t H);

private:
    // Sets factor and sigma for a blur of a width x height image; returns
    // the working sigma.
    double ChooseFactor(double s, int32_t width, int32_t height);
    ParamBlockSource m_block;
};
