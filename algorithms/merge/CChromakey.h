#pragma once
// Chroma key: cuts a subject out of a coloured backdrop.  The alpha comes
// from how close each pixel's hue lies to the sampled backdrop hues and how
// colourful the pixel is; the backdrop's colour is then taken out of the
// subject's edges and of partly transparent pixels, hair-like edges are
// refined against the local foreground and background colours, and the
// matte is finally smoothed by the matting optimiser.  A backdrop that is
// nearly grey is keyed by plain colour distance instead (only alpha
// changes).
//
// Passes: the alpha estimate and the refinement are row passes; the alpha
// application runs in bands (overlap: the edge radius).  The refinement
// starts only once every band's alpha application is stored, so no row is
// read while another thread writes it, and it reads windows with rows
// outside the image repeating the nearest row, so its result does not
// depend on the banding.  A failed or cancelled run leaves the destination a
// copy of the source.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "algorithms/base/CBlockAlgorithm.h"
#include "algorithms/base/ParamBlock.h"
#include "algorithms/tone/ToneTable.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PlaneBuffer16.h"

// The 360-byte stored block (step 38).  Every field is outside input; Run
// clamps what would index or divide (see Sanitise).
struct ChromakeyParams {
    static constexpr bool kLengthPrefixed = true;
    static constexpr int kMaxSamples = 10;
    using Sample = std::array<uint16_t, 4>;  // blue, green, red, one word not read

    uint16_t length = 360;
    std::array<Sample, kMaxSamples> samples{};  // backdrop colours
    uint8_t sampleCount = 0;                    // samples in use, 0..10
    uint16_t toleranceBelow = 2000;  // hue sigma below the nearest sample hue; grey-key distance scale
    uint16_t toleranceAbove = 2000;  // hue sigma above
    uint8_t lightnessWeight = 0;     // percent, 0..100
    uint8_t edgeRadius = 2;          // 0: no edge refinement
    uint8_t neutralise = 0;          // three times the percent
    uint8_t featherSigma = 0;        // 0: none
    int32_t curveSwitch = 0;         // snap the key to the image and apply the curve
    std::array<uint8_t, 256> curve{};  // output alpha at 256 evenly spaced inputs

    template <class V> void Fields(V& v)
    {
        v.Length(length);
        v.Spare(6);
        v.Field(samples);
        v.Field(sampleCount);
        v.Spare(1);
        v.Field(toleranceBelow);
        v.Field(toleranceAbove);
        v.Field(lightnessWeight);
        v.Field(edgeRadius);
        v.Field(neutralise);
        v.Field(featherSigma);
        v.Spare(2);
        v.Field(curveSwitch);
        v.Field(curve);
    }
};

class CChromakey : public CBlockAlgorithm<ChromakeyParams> {
public:
    // 1 on success; 0 when the source has no pixels, memory runs out, the
    // matting refinement fails or the run is cancelled.
    int Run() override;
    // The alpha application of one band's inner rows.
    int ProcessBand(BandTask* task) override;

    // Perceptual distance of two 16-bit colours (blue, green, red first),
    // compared on their 8-bit sRGB encodings.
    static double ColourDistance(const uint16_t* a, const uint16_t* b);
    // Counts above 10 read as 10, tolerances of 0 as 1, the lightness
    // weighting above 100 as 100.
    static void Sanitise(ChromakeyParams& p);

    // Working state, for inspection after a run.
    const std::array<uint16_t, 4>& Key() const { return m_key; }
    bool GreyKey() const { return m_greyKey; }
    const std::vector<uint16_t>& HueWeights() const { return m_hueWeight; }

private:
    int Compute(const PixelBuffer16& src, PixelBuffer16& dst);
    void ChooseKey(const PixelBuffer16& src);
    int KeyGrey(const PixelBuffer16& src, PixelBuffer16& dst);
    int BuildTables();
    int EstimateAlpha(const PixelBuffer16& src);
    int RefineEdges(const PixelBuffer16& src, PixelBuffer16& dst);
    int Feather(PixelBuffer16& dst);
    int RefineMatte(const PixelBuffer16& src, PixelBuffer16& dst);
    void ApplyCurve(PixelBuffer16& dst);

    std::array<uint16_t, 4> m_key{};
    bool m_greyKey = false;
    std::vector<ToneTable> m_neutral;  // by slot: blue, green, red
    std::vector<uint16_t> m_hueWeight;
    std::vector<uint16_t> m_alphaSquare;
    PlaneBuffer16 m_alpha;
    PixelBuffer16 m_ownSource;  // the source, when it was handed as the destination too
};
