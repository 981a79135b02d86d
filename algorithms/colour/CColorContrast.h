#pragma once
// Colour contrast: the saturation channel sharpened against a wide Gaussian
// blur of itself, so colours stand out from their surroundings while hue
// and lightness stay.  Bands whose overlap follows the blur (sigma is
// min(width, height) / 50).  No step id: the comparison dialog runs it.
#include <cstddef>
#include <cstdint>

#include "algorithms/base/CBlockAlgorithm.h"
#include "algorithms/base/ParamBlock.h"
#include "core/algorithm/CAlgorithm.h"

struct ColorContrastParams {
    static constexpr bool kLengthPrefixed = true;
    uint16_t length = 8;
    int32_t amount = 0;  // percent; 0 changes nothing
    template <class V> void Fields(V& v)
    {
        v.Length(length);
        v.Spare(2);
        v.Field(amount);
    }
};

class CColorContrast : public CBlockAlgorithm<ColorContrastParams> {
public:
    double sigma = 0;  // the blur's sigma of the last run

    // Sigma and band overlap for an image of that size.
    static double SigmaFor(int32_t width, int32_t height);
    static int32_t OverlapFor(double sigma);

    int Run() override;
    int ProcessBand(BandTask* task) override;

private:
    bool m_singleBand = false;
};
