#pragma once
// Channel mixer: each output channel a weighted sum of red, green and blue
// plus a constant; in the luma mode only the luma is replaced and the
// chroma stays.  One pass on the calling thread.
#include <array>
#include <cstddef>
#include <cstdint>

#include "algorithms/base/CBlockAlgorithm.h"
#include "algorithms/base/ParamBlock.h"
#include "core/algorithm/CAlgorithm.h"

struct ColorMixerParams {
    static constexpr bool kLengthPrefixed = true;
    // One output: weights of red, green and blue in percent, then a
    // constant in percent of full scale.
    using Row = std::array<int32_t, 4>;
    uint16_t length = 72;
    int32_t mode = 0;  // 0 mixes red, green and blue; any other value the luma only
    Row red{100, 0, 0, 0};
    Row green{0, 100, 0, 0};
    Row blue{0, 0, 100, 0};
    Row luma{30, 59, 11, 0};
    template <class V> void Fields(V& v)
    {
        v.Length(length);
        v.Spare(2);
        v.Field(mode);
        v.Field(red);
        v.Field(green);
        v.Field(blue);
        v.Field(luma);
    }
};

class CColorMixer : public CBlockAlgorithm<ColorMixerParams> {
public:
    int Run() override;
    // One output value from R, G, B, limited to 0..65535.
    static uint16_t Mix(const ColorMixerParams::Row& row, int64_t r, int64_t g, int64_t b);
};
