#pragma once
// Anti-shake deblurring: repairs the blur of a shaken camera without being
// told its shape.  Small isolated bright or dark spots, which a steady
// camera would have recorded as points, are found at a sixth of the size,
// refined at a half and measured at full size; the average of their traces,
// each centred on its centre of mass, is the blur kernel, thinned by the
// spots' own size.  No spots, a path no longer than a spot, or a trace
// that runs out of its box mean a steady camera as far as anything can
// tell: the photo comes back unchanged.  Otherwise the picture's linear
// luminance is deconvolved in 512 x 512 windows (their margins faded into
// their own smear, so that the transform's wrap-round meets no edge) by
// half-quadratic splitting with a sparse-gradient prior, the kernel centred
// on its centre of mass; the windows' inner parts are cross-faded where
// they meet, bands of 512 rows (320 inner) on the help threads.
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
    static constexpr int32_t kWindowLog = 9;
    static constexpr int32_t kWindow = 1 << kWindowLog;  // 512
    // Each window's outer margin (rows and columns) only holds the
    // neighbourhood its inner part needs; its outer kTaper pixels are faded
    // into the window's own smear, so that the transform's wrap-round meets
    // no edge.  Neighbouring windows' inner parts overlap by kFade
    // columns, where their weights cross-fade (sin^2 and cos^2).
    static constexpr int32_t kMargin = 96;
    static constexpr int32_t kTaper = 64;
    static constexpr int32_t kInner = kWindow - 2 * kMargin;  // 320
    static constexpr int32_t kFade = 32;
    static constexpr int32_t kStep = kInner - kFade;
    static constexpr int32_t kOverlap = kMargin;  // band rows above and below
    static constexpr int32_t kKernel = 48;
    static constexpr int32_t kKernelCells = 76;  // cells kept above the threshold
    // The deconvolution looks for the picture x (0..1) with the least
    // kFidelity / 2 |kernel * x - window|^2 + |gradient of x| (summed
    // absolute differences of neighbours); the splitting's weight of the
    // gradients rises from 1 to kLastBeta.
    static constexpr double kFidelity = 500;
    static constexpr double kLastBeta = 256;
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

    // 1, also when no spot survives either stage or the kernel has no
    // positive response (the photo then comes back unchanged); 0 when
    // memory is short, a band fails or the run is cancelled.
    int Run() override;
    int ProcessBand(BandTask* task) override;

    // The stages, on 8-bit grey images (one sixth, one half, full size).
    void FindSpots(const MaskBuffer8& sixth);
    void RefineSpots(const MaskBuffer8& half, int32_t fullWidth, int32_t fullHeight);
    // 1; -1 when the accumulator has no positive value (nothing to
    // measure); 0 when memory is short.
    int BuildBlurKernel(const MaskBuffer8& full);
    // Divides one window's spectrum by the kernel's, damped where the
    // kernel's is weak.  1 or 0.
    // rowTaper and columnTaper (kWindow values each): the share of each row
    // and column's own data kept before the division, the rest taken from
    // the window smeared by the kernel.
    struct WindowScratch {
        FftMatrix smear;
        FftComplexMatrix work, observed;
    };
    int DeconvolveWindow(FftMatrix& window, WindowScratch& scratch, const double* rowTaper, const double* columnTaper) const;
    // Deblurs one image (or band) into another; window rows beyond the last
    // row repeat it, rows beyond the window's side are copied.  Every
    // window reads the source.  1, or 0 when memory is short or on cancel
    // (dst then holds src).
    // Rows outside [firstRow, endRow) of the band only repeat the picture's
    // edge row.
    int DeblurBand(const PixelBuffer16& src, PixelBuffer16& dst, int32_t firstRow = 0, int32_t endRow = INT32_MAX);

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
    // Whether the last run found a shake and deblurred the photo; false
    // when it came back unchanged (a steady camera as far as the spots
    // tell, or nothing to measure).
    bool FoundShake() const { return m_foundShake; }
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
    bool m_pointKernel = false;  // one cell: dividing changes nothing
    bool m_foundShake = false;
    double m_pathSpread = 0;
    double m_strongSpread = 0;
    double m_agreement = 0;
};
