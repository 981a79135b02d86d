#pragma once
// 2x enlargement with the quality of the edge-directed 3x enlarger: each
// band of 128 rows (3 rows of overlap) is enlarged three times, with all
// its finishing steps but the smoothing, then brought to twice the size by
// area averaging with a mild sharpening.  The bands run in turn, each one's
// passes over the help threads, so one band at three times its size is held
// at a time.
#include <cstdint>

#include "algorithms/CX3Enlarge.h"
#include "core/CAlgorithm.h"
#include "core/PixelBuffer16.h"

class C2XEnlarge : public CAlgorithm {
public:
    static constexpr int32_t kBandRows = 128;
    static constexpr int32_t kOverlapRows = 3;

    // The destination becomes 2w x 2h.  1 on success; 0 on failure or
    // cancel, the destination then left as it was.
    int Run() override;
    int ProcessBand(BandTask* task) override;

private:
    // Kept from band to band (the bands are of one size but the last), so
    // their storage is not made afresh for every band.
    CX3Enlarge m_x3;
    PixelBuffer16 m_big;
};
