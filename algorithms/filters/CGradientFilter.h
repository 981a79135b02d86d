#pragma once
// Graduated filter.  Two adjusted versions of the photo are made by nested
// runs (darker and brighter through the film adjust's exposure, or tinted
// with two colours through the tone maker); the result blends from the
// first to the second along a direction through the image centre over a
// transition band, and is mixed with the source by a percentage.  The
// blend runs in bands without overlap on the help threads.  A failed or
// cancelled run leaves the destination a copy of the source and gives 0.
#include <array>
#include <cstddef>
#include <cstdint>

#include "algorithms/base/CBlockAlgorithm.h"
#include "algorithms/base/ParamBlock.h"
#include "core/algorithm/CAlgorithm.h"

// The 48-byte stored block (step 31).
struct GradientParams {
    static constexpr bool kLengthPrefixed = true;
    uint16_t length = 48;
    int32_t exposureMode = 0;  // non-zero: the versions differ in exposure; 0: tinted
    double exposure = 0.0;     // exposure value v of the exposure mode
    std::array<uint16_t, 4> startColour{};  // blue, green, red, one word not read
    std::array<uint16_t, 4> endColour{};
    int32_t mix = 0;              // percent of the graduated result, 0..100
    int32_t angle = 0;            // degrees; 0 top to bottom, 90 left to right
    int32_t transitionStart = 0;  // percent of the gradient length
    int32_t transitionEnd = 0;
    template <class V> void Fields(V& v)
    {
        v.Length(length);
        v.Spare(2);
        v.Field(exposureMode);
        v.Field(exposure);
        v.Field(startColour);
        v.Field(endColour);
        v.Field(mix);
        v.Field(angle);
        v.Field(transitionStart);
        v.Field(transitionEnd);
    }
};

class CGradientFilter : public CBlockAlgorithm<GradientParams> {
public:
    // Exposure values beyond this are taken as this (either sign).
    static constexpr double kMaxExposure = 1000.0;
    // Transition limits beyond this percent are taken as this (either sign).
    static constexpr int32_t kMaxTransition = 100000;

    // mix to 0..100; the exposure and the transition kept finite and small
    // enough for integer arithmetic.
    static void Normalise(GradientParams& p);

    // 1 on success; 0 when the source has no pixels, a version cannot be
    // built, a band fails or the run is cancelled.
    int Run() override;
    // The blend of one band's rows.
    int ProcessBand(BandTask* task) override;

    // The blend weight 0..255 of the second version at row y, column x of a
    // width x height image (angle in degrees, transition in percent).
    static int32_t RampWeight(int32_t x, int32_t y, int32_t width, int32_t height, int32_t angle,
                              int32_t transitionStart, int32_t transitionEnd);

    // After a run: the first version.
    const PixelBuffer16& FirstVersion() const { return m_first; }

private:
    int BuildVersions(const PixelBuffer16& src, PixelBuffer16& dst);

    PixelBuffer16 m_first;
    PixelBuffer16 m_ownSource;  // the source, when it was handed as the destination too
};
