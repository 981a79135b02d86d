#pragma once
// Descreen: removes the regular dot pattern of a printing screen from a
// scanned picture.  Overlapping 256 x 256 windows are taken to the cosine
// domain, the coefficients that stand out above the typical level of their
// frequency band are weakened or removed, and the windows come back.  The
// values are filtered as 8-bit sRGB numbers; bands of 256 rows (192 inner)
// with mirrored edges run on the help threads.
#include <cstddef>
#include <cstdint>

#include "algorithms/base/CBlockAlgorithm.h"
#include "algorithms/base/ParamBlock.h"
#include "core/algorithm/CAlgorithm.h"

struct FftMatrix;

// The 16-byte block.
struct DescreenParams {
    static constexpr bool kLengthPrefixed = true;
    uint16_t length = 16;
    int32_t screen = 1;     // 0 small, 1 medium, 2 big; other values change nothing
    int32_t strength = 50;  // 0..100
    int32_t luminance = 1;  // nonzero: luminance only; 0: blue, green and red apart
    template <class V> void Fields(V& v)
    {
        v.Length(length);
        v.Spare(2);
        v.Field(screen);
        v.Field(strength);
        v.Field(luminance);
    }
};

class CDescreen : public CBlockAlgorithm<DescreenParams> {
public:
    static constexpr int32_t kWindowLog = 8;
    static constexpr int32_t kWindow = 1 << kWindowLog;  // 256
    static constexpr int32_t kStep = 192;                 // window to window
    static constexpr int32_t kOverlap = 32;

    CDescreen() { SetEdgeMode(EDGE_MIRROR); }

    // 1, or 0 when memory is short, a band fails or the run is cancelled.
    int Run() override;
    int ProcessBand(BandTask* task) override;
    // Descreens one image (or band) into another; window rows beyond the
    // last row repeat it.  1, or 0 when memory is short or on cancel (dst
    // then holds src).
    int DescreenBand(const PixelBuffer16& src, PixelBuffer16& dst);

    // The band limit of a screen (bands above it may change), or -1 for a
    // screen value that changes nothing.
    static int32_t BandLimit(int32_t screen);
    // The typical coefficient level of each of the 256 bands q = (i + j) / 2
    // of a 256 x 256 matrix of absolute values: the mean of those below 4
    // times the band's mean (0 when there are none).
    static void BuildDiagonalProfile(const double* absolute, double* profile);
    // The frequency-domain filter of one cosine-transformed window.
    static void SuppressScreen(FftMatrix& coefficients, int32_t bandLimit, int32_t strength);
};
