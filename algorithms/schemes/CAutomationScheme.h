#pragma once
// The scheme runner: runs a BatchScheme on one image, each step through the
// step table into a fresh result image, with weighted progress, optional
// skipping of resize steps, nested schemes (step 36) and a final blend with
// the source by a strength percentage.  The parameter pointer is the
// BatchScheme, which must stay unchanged during the run.
#include <cstdint>

#include "core/algorithm/CAlgorithm.h"

class BatchScheme;
class SchemeNesting;
struct SchemeStep;

class CAutomationScheme : public CAlgorithm {
public:
    CAutomationScheme() = default;

    // Percent of the result kept against the source, kept within 0..100;
    // 100 (the default) keeps the result as it is.
    void SetStrength(int32_t strength);
    int32_t Strength() const { return m_strength; }
    // When set, resize steps copy the image unchanged (and still count
    // their share of the progress).
    void SetSkipResize(bool skip) { m_skipResize = skip ? 1 : 0; }
    int32_t SkipResize() const { return m_skipResize; }
    // The source stands for a picture of w x h that was decoded reduced
    // (0 x 0, the default: the source is the picture).  Only a scheme whose
    // LeadingResize holds for that size may be run on such a source: its
    // first step then fits its rule to w x h and averages the reduced source
    // down as it would the whole picture.
    void SetPictureSize(int32_t w, int32_t h);

    // The target size of the scheme's first step for a w x h picture, when
    // nothing before it works on pixels: the first step is a best-quality
    // resize (area average when reducing) with a size rule, down to half of
    // w x h or less in both directions.  False otherwise.
    static bool LeadingResize(const BatchScheme& scheme, int32_t w, int32_t h, int32_t* outW, int32_t* outH);

    // 1 on success.  0 when the first copy fails, a step fails, or the run
    // was cancelled (checked after each step; the working image then holds
    // the steps done and is not blended).
    int Run() override;

private:
    int RunStep(const SchemeStep& step, PixelBuffer16* result, int32_t low, int32_t high, SchemeNesting* nesting);
    int RunNestedStep(const SchemeStep& step, PixelBuffer16* result, int32_t low, int32_t high,
                      SchemeNesting* nesting);
    // The leading resize to w x h on a reduced source.
    int RunReducedResize(const SchemeStep& step, int32_t w, int32_t h, PixelBuffer16* result, int32_t low,
                         int32_t high);
    void Blend();

    int32_t m_strength = 100;
    int32_t m_skipResize = 0;
    int32_t m_pictureW = 0, m_pictureH = 0;
    // The chain of the top-level run (null at the top: the run makes its own).
    SchemeNesting* m_nesting = nullptr;
};
