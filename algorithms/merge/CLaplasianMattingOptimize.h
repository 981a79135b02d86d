#pragma once
// Refines an alpha matte against a colour image: fixed pixels keep their
// alpha, every free pixel moves, sweep after sweep, toward the weighted mean
// of its neighbours' alphas, the weights coming from a local colour model on
// 3 x 3 windows (a matting Laplacian).  Edges of the matte thereby follow the
// edges of the image.
//
// The weights are computed once per run and kept as signed 16-bit integers
// (the real weights times 1000), 25 a free pixel, so a sweep is integer
// arithmetic over a fixed stencil.  Sweeps are Jacobi sweeps (every read
// comes from the previous sweep's plane), so they run as row passes without
// copying overlap rows; the statistics and the weights are row passes too.
#include <cstdint>
#include <vector>

#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PlaneBuffer16.h"

// The in-memory settings.  The planes and the image stay the caller's.
struct MattingParams {
    const PixelBuffer16* image = nullptr;  // the weights come from it; required
    int32_t smallWindows = 0;  // 0: 5 x 5 neighbourhoods over all shared windows; else 3 x 3, own window only
    MaskBuffer8* alpha = nullptr;          // read and rewritten in place
    const MaskBuffer8* fixed = nullptr;    // 255: fixed; any other value: free
    int32_t sweeps = 5;
};

class CLaplasianMattingOptimize : public CAlgorithm {
public:
    static constexpr int kStencil = 25;

    MattingParams params;

    // 1 when every sweep ran.  0, with the alpha plane as it was given, when
    // the image or a plane is missing, the planes differ in size from the
    // image, memory runs out, or the run is cancelled.  No sweeps: 1 and the
    // alpha unchanged.
    int Run() override;

    // After a run: the weights of the free pixels, 25 each in scan order
    // (entry (dy + 2) x 5 + dx + 2), and the window statistics.
    const std::vector<int16_t>& Weights() const { return m_weights; }
    const PlaneBuffer16& MeanPlane() const { return m_mean; }
    const PlaneBuffer16& DeviationPlane() const { return m_deviation; }

private:
    int ComputeStatistics(const PixelBuffer16& image);
    int ComputeWeights(const PixelBuffer16& image, const MaskBuffer8& fixed);
    void SweepRows(const MaskBuffer8& fixed, MaskBuffer8& alpha, int32_t first, int32_t end) const;

    PlaneBuffer16 m_mean;
    PlaneBuffer16 m_deviation;
    std::vector<int16_t> m_weights;
    // Index into m_weights of each row's first free pixel.
    std::vector<size_t> m_rowStart;
    MaskBuffer8 m_previous;
};
