#pragma once
// Diffuse glow: the bright parts, chosen by a tone ramp, are blurred and
// blended with the photo or, in the highlight mode, added to it.  Bands
// whose overlap follows the blur radius.
#include <cstddef>
#include <cstdint>

#include "algorithms/base/CBlockAlgorithm.h"
#include "algorithms/base/ParamBlock.h"
#include "algorithms/tone/ToneTable.h"
#include "core/algorithm/CAlgorithm.h"

// The 32-byte block.  Its mode byte sits right behind the size word.
struct DiffuseParams {
    static constexpr bool kLengthPrefixed = true;
    uint16_t length = 32;
    uint8_t highlightMode = 0;  // 0 blend; otherwise the glow is added
    double radius = 8.0;        // sigma of the blur in pixels
    int32_t amount = 35;        // percent
    int32_t highlight = 0;      // tone-ramp parameter
    int32_t shadow = 0;         // tone-ramp parameter of the blend mode
    template <class V> void Fields(V& v)
    {
        v.Length(length);
        v.Field(highlightMode);
        v.Spare(5);
        v.Field(radius);
        v.Field(amount);
        v.Field(highlight);
        v.Field(shadow);
        v.Spare(4);
    }
};

class CDiffuseFilter : public CBlockAlgorithm<DiffuseParams> {
public:
    int Run() override;
    int ProcessBand(BandTask* task) override;

    // The bright-pass ramp of a set of settings.
    static void BuildRamp(const DiffuseParams& p, ToneTable& table);
    // dst = src through the ramp (alpha kept).  1 or 0.
    int BrightPass(const PixelBuffer16& src, PixelBuffer16& dst);
    // The final mix of the source and its glow into dst.  1 or 0.
    int Combine(const PixelBuffer16& src, const PixelBuffer16& glow, PixelBuffer16& dst);

private:
    ToneTable m_ramp{};
    bool m_singleBand = false;
};
