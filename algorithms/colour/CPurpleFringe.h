#pragma once
// Coloured fringes along high-contrast edges.  The fringe mode finds edge
// pixels whose hue lies close to a reference fringe colour (or to its
// complementary hue) and takes their saturation away, in bands on the help
// threads.  The lens mode corrects lateral chromatic aberration: the red
// and blue channels are scaled radially about the image centre (a row
// pass), then the strongest edges are greyed a little.  A failed or
// cancelled run leaves the destination a copy of the source and gives 0.
#include <array>
#include <cstddef>
#include <cstdint>

#include "algorithms/base/CBlockAlgorithm.h"
#include "algorithms/base/ParamBlock.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/MaskBuffer8.h"

// The 24-byte stored block (step 34).
struct PurpleFringeParams {
    static constexpr bool kLengthPrefixed = true;
    uint16_t length = 24;
    int32_t lensMode = 0;   // 0 fringe mode, non-zero lens mode
    int32_t redScale = 0;   // lens mode: red scale amount in 1/10000
    int32_t blueScale = 0;  // lens mode: blue scale amount in 1/10000
    std::array<uint16_t, 4> fringeColour{};  // blue, green, red, one word not read
    template <class V> void Fields(V& v)
    {
        v.Length(length);
        v.Spare(2);
        v.Field(lensMode);
        v.Field(redScale);
        v.Field(blueScale);
        v.Field(fringeColour);
    }
};

class CPurpleFringe : public CBlockAlgorithm<PurpleFringeParams> {
public:
    using WeightTable = std::array<uint8_t, 65536>;

    // 1 on success; 0 when the source has no pixels, memory or a mask step
    // fails, a band fails or the run is cancelled.
    int Run() override;
    // Fringe mode: the saturation of one band's rows taken by the mask.
    int ProcessBand(BandTask* task) override;

    // The weight by hue of a fringe colour (blue, green, red): 255 near its
    // hue or the complementary one, falling to 0 at 8000 away.
    static void BuildHueTable(const uint16_t* colour, WeightTable& t);
    // Lens mode: the source point that pixel (x, y) of a width x height
    // image takes a channel from, for a scale amount in 1/10000.
    static void LensSourcePoint(int32_t width, int32_t height, int32_t x, int32_t y, int32_t scale, double* sx,
                                double* sy);
    // One channel (0 blue, 2 red) of the image at a source point, bilinear
    // with 8-bit fractions, every sample coordinate clamped into the image.
    static uint16_t LensSample(const PixelBuffer16& image, int channel, double sx, double sy);

    // After a fringe-mode run: the fringe mask.
    const MaskBuffer8& FringeMask() const { return m_mask; }

private:
    int FringeMode(const PixelBuffer16& src, PixelBuffer16& dst);
    int LensMode(const PixelBuffer16& src, PixelBuffer16& dst);

    MaskBuffer8 m_mask;
    PixelBuffer16 m_hsl;        // fringe mode: the source in hue, saturation, lightness form
    PixelBuffer16 m_ownSource;  // the source, when it was handed as the destination too
};
