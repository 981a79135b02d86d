#pragma once
// Colour adjust: a shift of red, green and blue (a white balance against a
// shifted reference colour) or a hue rotation with saturation and
// lightness changes in HSL, either limited to a range of hues with soft
// edges.  Bands without overlap on the help threads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "algorithms/colour/CWhiteBalance.h"
#include "algorithms/base/CBlockAlgorithm.h"
#include "algorithms/base/ParamBlock.h"
#include "algorithms/tone/ToneTable.h"
#include "core/algorithm/CAlgorithm.h"

struct ColorAdjustParams {
    static constexpr bool kLengthPrefixed = true;
    uint16_t length = 56;
    int32_t shiftMode = 0;  // non-zero: colour shift; 0: HSL
    int32_t redShift = 0;   // colour-shift mode, -100..100
    int32_t greenShift = 0;
    int32_t blueShift = 0;
    int32_t hue = 0;         // HSL mode; -100..100 is -180..+180 degrees
    int32_t saturation = 0;  // -100 removes colour
    int32_t lightness = 0;
    int32_t hueRange = 0;    // non-zero: only the hues within the limits
    std::array<int32_t, 4> limits{0, 0, 65535, 65535};  // fade in, full, full, fade out
    int32_t rangeOffset = 0;  // added to a pixel's hue before the limits
    template <class V> void Fields(V& v)
    {
        v.Length(length);
        v.Spare(2);
        v.Field(shiftMode);
        v.Field(redShift);
        v.Field(greenShift);
        v.Field(blueShift);
        v.Field(hue);
        v.Field(saturation);
        v.Field(lightness);
        v.Field(hueRange);
        v.Field(limits);
        v.Field(rangeOffset);
    }
};

// The hue of a 16-bit colour on the 0..65535 circle as the colour range
// tools measure it (green and blue centred at 21760 and 43520; the result
// may lie from -10922 to about 54442); writes the lightness.  blueGreen
// holds blue in its low and green in its high half.
int ComputeHue(int* lightness, uint32_t blueGreen, int red);
// Membership 0..255 of every hue: fades in from l0 to l1, full to l2,
// fades out to l3, after adding the offset.
void BuildHueRangeTable(const int32_t limits[4], int32_t offset, uint8_t* table);

class CColorAdjust : public CBlockAlgorithm<ColorAdjustParams> {
public:
    int Run() override;
    int ProcessBand(BandTask* task) override;

private:
    void MixHueRange(const PixelBuffer16& src, PixelBuffer16& band) const;

    WhiteBalanceParams m_reference;
    std::unique_ptr<ToneTable[]> m_tables;  // hue, saturation, lightness
    std::vector<uint8_t> m_membership;
};
