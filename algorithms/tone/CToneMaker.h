#pragma once
// Tone maker: a weighted channel mix pulls each pixel toward black and
// white, then three tone colours tint the shadows, midtones and
// highlights (split toning).  Bands without overlap on the help threads.
// Also the colour version of the graduated filter, and its tables serve
// the tone maker dialog's preview.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "algorithms/base/CBlockAlgorithm.h"
#include "algorithms/base/ParamBlock.h"
#include "algorithms/tone/ToneTable.h"
#include "core/algorithm/CAlgorithm.h"

struct ToneMakerParams {
    static constexpr bool kLengthPrefixed = true;
    uint16_t length = 48;
    int32_t redWeight = 30;    // percent of red in the mono value
    int32_t greenWeight = 59;
    int32_t blueWeight = 11;
    int32_t monoShare = 0;     // 0..100: pull toward the mono value
    int32_t toneStrength = 0;  // 0..100: toned value over the untoned one
    std::array<uint16_t, 3> shadow{};     // blue, green, red (16-bit linear)
    std::array<uint16_t, 3> midtone{};
    std::array<uint16_t, 3> highlight{};
    // Each tone colour's alpha word as the dialog stores it (0 after a
    // cancelled pick); the tinting does not read them.
    uint16_t shadowAlpha = 0;
    uint16_t midtoneAlpha = 0;
    uint16_t highlightAlpha = 0;
    template <class V> void Fields(V& v)
    {
        v.Length(length);
        v.Spare(2);
        v.Field(redWeight);
        v.Field(greenWeight);
        v.Field(blueWeight);
        v.Field(monoShare);
        v.Field(toneStrength);
        v.Field(shadow);
        v.Field(shadowAlpha);
        v.Field(midtone);
        v.Field(midtoneAlpha);
        v.Field(highlight);
        v.Field(highlightAlpha);
    }
};

class CToneMaker : public CBlockAlgorithm<ToneMakerParams> {
public:
    int Run() override;
    int ProcessBand(BandTask* task) override;

    // Red, green and blue tables from the three tone colours; false when
    // the memory cannot be had.  A tone colour of luminance 0 counts as
    // grey.
    static bool BuildTables(const ToneMakerParams& p, ToneTable* redGreenBlue);
    // The toned value of input i under gain g (fading back to the identity
    // toward white when g >= 1), limited to 0..65535.
    static int64_t TonedValue(int64_t i, double g);
    // The shadow, midtone and highlight weights (0..256) of input i.
    static void ZoneWeights(int64_t i, int64_t* shadow, int64_t* midtone, int64_t* highlight);

private:
    std::unique_ptr<ToneTable[]> m_tables;  // red, green, blue during a run
};
