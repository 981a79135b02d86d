#pragma once
// Brightness and contrast through one tone table shared by the three
// colour channels; one pass, no progress reports.
#include <cstddef>
#include <cstdint>

#include "algorithms/base/CBlockAlgorithm.h"
#include "algorithms/base/ParamBlock.h"
#include "algorithms/tone/ToneTable.h"
#include "core/algorithm/CAlgorithm.h"

struct BrightnessContrastParams {
    static constexpr bool kLengthPrefixed = true;
    uint16_t length = 12;
    int32_t brightness = 0;  // -100 halves, +100 doubles (with roll-off)
    int32_t contrast = 0;    // factor (contrast + 100) / 100 about the middle
    template <class V> void Fields(V& v)
    {
        v.Length(length);
        v.Spare(2);
        v.Field(brightness);
        v.Field(contrast);
    }
};

class CBrightnessContrast : public CBlockAlgorithm<BrightnessContrastParams> {
public:
    // 0 only when the destination cannot be made a copy of the source.
    int Run() override;
    static void BuildTable(const BrightnessContrastParams& p, ToneTable& table);
};
