#pragma once
// Anti-shake deblurring: repairs the blur of a shaken camera without being
// told its shape.  Small isolated bright or dark spots, which a steady
// camera would have recorded as points, are found at a sixth of the size,
// refined at a half and measured at full size; the average of their traces,
// each centred on its centre of mass, is the blur kernel, thinned by the
// spots' own size.  A path no longer
// than a spot, or a trace that runs out of its box, means a steady camera:
// the photo comes back unchanged.  Otherwise the picture's linear luminance
// is divided by the kernel's spectrum (a damped inverse, phase included, the
// kernel centred on its centre of mass) in 256 x 256 windows half a window
// apart and cross-faded, bands of 256 rows (192 inner) on the help threads.
// Always on luminance; colour and alpha never change.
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
    static constexpr int32_t kWindowLog = 8;
    static constexpr int32_t kWindow = 1 << kWindowLog;  // 256
    static constexpr int32_t kStep = kWindow / 2;       // windows half a window apart
    static constexpr int32_t kOverlap = 32;             // band rows above and below
    static constexpr int32_t kKernel = 48;
    static constexpr int32_t kKernelCells = 76;  // cells kept above the threshold
    static constexpr double kDamping = 0.03;  // k of conj(H) / (|H|^2 + k)
    // Paths shorter than this (pixels, PathSpread) are points: the photo is
    // not shaken.
    static constexpr double kSteadySpread = 1.2;
    // The kernel's strong part: its cells of at least this share of the
    // peak, connected to it.
    static constexpr double kStrongShare = 0.4;
    // A shake's strong part spreads at least this share of its whole path
    // spread; less is a steady spot with texture round it.
    static constexpr double kEvenPath = 0.5;
    // A shake's spots lie, on average, at least this share of their own
    // traces on the common kernel.
    static constexpr double kAgreement = 0.5;
    // Spots that agree this closely are a shake whatever the kernel's
    // strong part (a shake of uneven speed fades along its path).
    static constexpr double kCloseAgreement = 0.85;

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
    // Divides one window's spectrum by the kernel's, damped where the
    // kernel's is weak.  1 or 0.
    int DeconvolveWindow(FftMatrix& window, FftComplexMatrix& work) const;
    // Deblurs one image (or band) into another; window rows beyond the last
    // row repeat it, rows beyond the window's side are copied.  Every
    // window reads the source.  1, or 0 when memory is short or on cancel
    // (dst then holds src).
    int DeblurBand(const PixelBuffer16& src, PixelBuffer16& dst);

    const std::vector<ShakeSpot>& Spots() const { return m_spots; }
    void SetSpots(std::vector<ShakeSpot> spots) { m_spots = std::move(spots); }
    // The 48 x 48 kernel scaled to 0..255, for the dialog.
    const MaskBuffer8& KernelPreview() const { return m_preview; }
    // The normalised 48 x 48 kernel (sums to 1), row-major.
    const std::vector<double>& Kernel() const { return m_kernel; }
    // The kernel's root mean square distance from its centre of mass.
    double KernelSpread() const;
    // How far the shake's path spreads beyond the spots' own size (the
    // square root of the difference of the kernel's principal variances).
    double PathSpread() const { return m_pathSpread; }
    // The path spread of the kernel's strong part alone.
    double StrongSpread() const { return m_strongSpread; }
    // The mean share of each spot's trace that lies on the common kernel.
    double Agreement() const { return m_agreement; }
    // Whether the measured kernel is a shake: a path longer than the
    // spots' size, drawn closely alike by the spots, or drawn alike by
    // them and as long in its strong part as in the whole.
    bool LooksShaken() const;
    // Sets the kernel (48 x 48, row-major, summing to 1) and its spectrum.
    int SetKernel(const std::vector<double>& kernel);

private:
    std::vector<ShakeSpot> m_spots;
    MaskBuffer8 m_preview;
    std::vector<double> m_kernel;
    FftMatrix m_kernelMatrix;
    FftComplexMatrix m_spectrum;
    double m_spotVariance = 0;
    bool m_traceOpen = false;
    double m_pathSpread = 0;
    double m_strongSpread = 0;
    double m_agreement = 0;
};
