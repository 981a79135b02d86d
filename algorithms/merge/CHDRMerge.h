#pragma once
// HDR merge: blends two or three aligned exposures of one scene into one
// image.  Each output pixel is a weighted mean of the exposures, sampled
// where each slot's transform puts it; the weights follow the brightness of
// a blurred guide image, so dark regions come from the brighter exposure and
// bright regions from the darker one (slot 0 should hold the darkest
// exposure, slot 2 the brightest).  The merge closes with automatic
// contrast.  The per-pixel pass is a row pass; no step id.
#include <array>
#include <cstdint>

#include "algorithms/merge/CShakeMap.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/PlaneBuffer16.h"

// The settings.  The images travel beside them (SetSlotImage, SetGuide),
// never inside.
struct HDRMergeParams {
    int32_t count = 3;         // 3: slots 0, 1 and 2; any other value: slots 0 and 2
    int32_t contrast = 0;      // slope of both weight curves, 1/20000 per input step
    int32_t offsetA = 0;       // level of the first weight curve at mid grey
    int32_t middleShare = 0;   // not read by the merge
    int32_t offsetB = 0;       // level of the second weight curve at mid grey
    std::array<AffineTransform, 3> transforms{};  // where each output pixel lies in each slot's image
    int32_t guideSigma = 0;    // blur of the guide's luminance; 0 or less: none
};

class CHDRMerge : public CAlgorithm {
public:
    HDRMergeParams params;

    // The exposures and the guide stay the caller's and must outlive Run;
    // none of them may be the destination.
    void SetSlotImage(int slot, const PixelBuffer16* image);
    void SetGuide(const PixelBuffer16* guide) { m_guide = guide; }

    // Merges into the destination: 1 on success, also when the closing
    // automatic contrast fails (the merged image then stays).  0 when the
    // source has no pixels, the guide is missing or of another size than the
    // source, a used slot has no image, memory runs out, or the run is
    // cancelled (the destination then holds the source).  Source and
    // destination may be one image.
    int Run() override;

    // Weight tables of a set of settings (entries 0..255).
    static void BuildWeightTables(const HDRMergeParams& p, uint8_t* d, uint8_t* e);
    // After a run: the guide plane (16-bit linear values).
    const PlaneBuffer16& GuidePlane() const { return m_guidePlane; }

private:
    int MakeGuidePlane();
    int Merge(const PixelBuffer16& src, PixelBuffer16& dst);

    std::array<const PixelBuffer16*, 3> m_slots{};
    const PixelBuffer16* m_guide = nullptr;
    PlaneBuffer16 m_guidePlane;
    PixelBuffer16 m_ownSource;  // the source, when it is the destination too
};
