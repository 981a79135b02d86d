#pragma once
// Red-eye correction: inside an area painted with the red-eye tool, every
// pixel's likeness to a red pupil is measured from its hue, saturation and
// lightness, softened, and the red channel is pulled towards the larger of
// green and blue in proportion.  Runs on the calling thread; not a
// replayable step (the tool records its own history).
#include <array>
#include <cstdint>

#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/Rect.h"

// In memory only; the mask belongs to the caller.
struct RedEyeParams {
    // The painted area, the image's size: 0 outside, 1..255 the strength
    // of the painting.
    const MaskBuffer8* mask = nullptr;
};

class CRedEye : public CAlgorithm {
public:
    using WeightTable = std::array<uint8_t, 65536>;
    // The smallest side of a usable area.
    static constexpr int32_t kMinSide = 4;

    RedEyeParams params;

    // The weights by 16-bit hue (0 = red), saturation and lightness.
    static void BuildHueWeights(WeightTable& t);
    static void BuildSaturationWeights(WeightTable& t);
    static void BuildLightnessWeights(WeightTable& t);

    // 1 on success; 0 when the area is unusable (no mask, a mask of
    // another size, bounds wider or higher than half the image or narrower
    // or lower than 4 pixels), memory runs out, the copy of the source
    // fails or the run is cancelled.  Refusals leave the destination
    // untouched; a cancel leaves it the source's copy.
    int Run() override;

    // After a run: the bounds of the area and its redness (before and
    // after softening).
    const Rect& Bounds() const { return m_bounds; }
    const MaskBuffer8& Redness() const { return m_redness; }

private:
    Rect m_bounds;
    MaskBuffer8 m_redness;
};
