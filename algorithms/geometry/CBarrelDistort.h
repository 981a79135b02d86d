#pragma once
// Barrel correction: radial lens distortion corrected on a canvas of the
// image's own size; areas mapped outside the source become transparent.
#include <cstddef>
#include <cstdint>

#include "algorithms/base/CBlockAlgorithm.h"
#include "algorithms/base/ParamBlock.h"
#include "core/algorithm/CAlgorithm.h"

// The 24-byte block: the rotation's layout with the strength in place of
// the angle.
struct BarrelParams {
    static constexpr bool kLengthPrefixed = true;
    uint16_t length = 24;
    double strength = 0;   // k; 0 means no correction
    int32_t autoCrop = 0;  // nonzero: AutoCropOpaque afterwards
    template <class V> void Fields(V& v)
    {
        v.Length(length);
        v.Spare(2);
        v.Spare(4);
        v.Field(strength);
        v.Field(autoCrop);
        v.Spare(4);
    }
};

class CBarrelDistort : public CBlockAlgorithm<BarrelParams> {
public:
    // 1; 0 when memory runs out or the run is cancelled (the destination
    // then holds the source).  A strength of 0 copies the source.
    int Run() override;
};
