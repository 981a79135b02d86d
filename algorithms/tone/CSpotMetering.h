#pragma once
// Spot metering: an exposure gain that makes a metered spot middle grey,
// or automatic levels when no spot was metered.  Runs on the calling thread.
#include <cstddef>
#include <cstdint>

#include "algorithms/base/CBlockAlgorithm.h"
#include "algorithms/base/ParamBlock.h"
#include "core/algorithm/CAlgorithm.h"

struct SpotMeteringParams {
    static constexpr bool kLengthPrefixed = false;
    uint16_t blue = 0;
    uint16_t green = 0;
    uint16_t red = 0;
    uint16_t metered = 0;  // non-zero when a spot was metered
    template <class V> void Fields(V& v)
    {
        v.Field(blue);
        v.Field(green);
        v.Field(red);
        v.Field(metered);
    }
};

class CSpotMetering : public CBlockAlgorithm<SpotMeteringParams> {
public:
    // 0 when the destination cannot be made a copy of the source.
    int Run() override;
    // The luminance the gain is computed from: (3R + 6G + B) / 10 of the
    // spot, limited to 10000..50000.
    static int32_t MeteredLuminance(const SpotMeteringParams& p);
};
