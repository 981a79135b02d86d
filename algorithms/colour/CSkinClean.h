#pragma once
// Skin smoothing for portraits.  Skin is found by how close each pixel's
// hue, saturation and lightness lie to a reference skin colour; the mask is
// shrunk (specks of skin colour drop out) and feathered.  The skin is then
// brightened through a nested film adjust and cooled through two tone
// tables, smoothed by a Gaussian filter weighted by the skin mask (or by a
// nested noise reduction), mixed in by mask and strength, and given a fine
// grain back on request so that it does not look plastic.
//
// Every per-pixel pass is a row pass of the framework; the grain draws from
// a SeededRandom seeded per row from RowSeed, so a run repeats whatever the
// help threads.  A failed or cancelled run leaves the destination a copy of
// the source and gives 0.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "algorithms/base/CBlockAlgorithm.h"
#include "algorithms/base/ParamBlock.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/MaskBuffer8.h"

// The 40-byte stored block (step 37).
struct SkinCleanParams {
    static constexpr bool kLengthPrefixed = true;
    uint16_t length = 40;
    int32_t radius = 1;             // Gaussian radius in pixels; below 1 reads as 1
    int32_t strength = 0;           // mix of the smoothed skin, percent 0..100
    int32_t brightness = 0;         // exposure of the film adjust of the skin
    int32_t whiten = 0;             // cooling: blue raised, green and red lowered
    int32_t useNoiseReduction = 0;  // non-zero: smooth with the noise reduction
    int32_t texture = 0;            // non-zero: add fine grain at the end
    std::array<uint16_t, 4> skinColour{};  // blue, green, red, one word not read
    template <class V> void Fields(V& v)
    {
        v.Length(length);
        v.Spare(2);
        v.Field(radius);
        v.Field(strength);
        v.Field(brightness);
        v.Field(whiten);
        v.Field(useNoiseReduction);
        v.Field(texture);
        v.Spare(4);
        v.Field(skinColour);
    }
};

class CSkinClean : public CBlockAlgorithm<SkinCleanParams> {
public:
    using WeightTable = std::array<uint8_t, 65536>;
    // The skin weights by hue, saturation and lightness of one reference.
    struct SkinTables {
        WeightTable hue;
        WeightTable saturation;
        WeightTable lightness;
    };
    // Mask values below this count as no skin.
    static constexpr int32_t kMinSkin = 8;
    // The Gaussian kernel's taps a side, at most.
    static constexpr int32_t kMaxTaps = 128;

    // Radius below 1 reads as 1, strength is kept to 0..100.
    static void Normalise(SkinCleanParams& p);

    // 1 on success; 0 when the source has no pixels, memory or a nested
    // step fails, or the run is cancelled (the destination then holds the
    // source's copy).  The destination is sized here on every path.
    int Run() override;

    // The three weight tables of a reference colour (blue, green, red).
    static void BuildSkinTables(const uint16_t* reference, SkinTables& t);
    // The skin weight of one pixel (blue, green, red): 0 below kMinSkin.
    static uint8_t SkinWeight(const SkinTables& t, const uint16_t* pixel);
    // The shrink radius l of an image: max(2, min(width, height) / 500).
    static int32_t ShrinkRadius(int32_t width, int32_t height);
    // The one-sided kernel weights of a radius (the first is the centre's;
    // it ends before the first weight of 0, at most kMaxTaps weights).
    static std::vector<int32_t> BuildKernel(int32_t radius);
    // The grain byte of one draw pair (r2 picks the value).
    static uint8_t GrainByte(uint32_t r2);

    // After a run: the skin mask (shrunk and feathered) and the working
    // image (the skin-adjusted copy of the source).
    const MaskBuffer8& SkinMask() const { return m_mask; }
    const PixelBuffer16& WorkingImage() const { return m_work; }

private:
    int Compute(const PixelBuffer16& src, PixelBuffer16& dst);
    int BuildMask(const PixelBuffer16& src);
    int BuildWorkingImage(const PixelBuffer16& src);
    int GaussianSmooth(PixelBuffer16& dst);
    int Mix(PixelBuffer16& dst);
    int AddGrain(PixelBuffer16& dst);

    MaskBuffer8 m_mask;
    PixelBuffer16 m_work;
    PixelBuffer16 m_ownSource;  // the source, when it was handed as the destination too
};
