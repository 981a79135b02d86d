#pragma once
// Anti-shake deblurring: repairs the blur of a shaken camera without being
// told its shape.  Small isolated bright or dark spots, which a steady
// camera would have recorded as points, are found at a sixth of the size,
// refined at a half and measured at full size; the average of their traces
// is the blur kernel.  The picture's luminance is then divided by the
// magnitude of the kernel's spectrum, where that is large enough, in
// overlapping 128 x 128 windows, bands of 128 rows (96 inner) on the help
// threads.  Always on luminance; colour and alpha never change.
#include <cstdint>
#include <vector>

#include "algorithms/frequency/FftMatrix.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/MaskBuffer8.h"

struct ShakeSpot {
    int32_t x = 0;  // full-size pixel coordinates
    int32_t y = 0;
    uint8_t bright = 0;  // 1 brighter than its surroundings, 0 darker
};

class CAntiShakeBlur : public CAlgorithm {
public:
    static constexpr int32_t kWindowLog = 7;
    static constexpr int32_t kWindow = 1 << kWindowLog;  // 128
    static constexpr int32_t kStep = 96;
    static constexpr int32_t kOverlap = 16;
    static constexpr int32_t kKernel = 48;
    static constexpr int32_t kKernelCells = 76;  // cells kept above the threshold
    static constexpr double kMinGain = 0.3;      // |H| at or below: left alone

    // 1; 0 when no spot survives either stage, the kernel has no positive
    // response (the destination is then untouched), memory is short, a
    // band fails or the run is cancelled.
    int Run() override;
    int ProcessBand(BandTask* task) override;

    // The stages, on 8-bit grey images (one sixth, one half, full size).
    void FindSpots(const MaskBuffer8& sixth);
    void RefineSpots(const MaskBuffer8& half, int32_t fullWidth, int32_t fullHeight);
    // 1, or 0 when the accumulator has no positive value or memory is short.
    int BuildBlurKernel(const MaskBuffer8& full);
    // Divides one window's spectrum by |H| where |H| > 0.3.  1 or 0.
    int DeconvolveWindow(FftMatrix& window, FftComplexMatrix& work) const;
    // Deblurs one image (or band) into another; window rows beyond the last
    // row repeat it.  1, or 0 when memory is short or on cancel (dst then
    // holds src).
    int DeblurBand(const PixelBuffer16& src, PixelBuffer16& dst);

    const std::vector<ShakeSpot>& Spots() const { return m_spots; }
    void SetSpots(std::vector<ShakeSpot> spots) { m_spots = std::move(spots); }
    // The 48 x 48 kernel scaled to 0..255, for the dialog.
    const MaskBuffer8& KernelPreview() const { return m_preview; }
    // The normalised 48 x 48 kernel (sums to 1), row-major.
    const std::vector<double>& Kernel() const { return m_kernel; }
    // Sets the kernel (48 x 48, row-major, summing to 1) and its spectrum.
    int SetKernel(const std::vector<double>& kernel);

private:
    std::vector<ShakeSpot> m_spots;
    MaskBuffer8 m_preview;
    std::vector<double> m_kernel;
    FftMatrix m_kernelMatrix;
    FftComplexMatrix m_spectrum;
};
