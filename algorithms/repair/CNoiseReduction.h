#pragma once
// Noise reduction.  The photo is turned into luma and chroma; the luma is
// filtered patch by patch (each small patch becomes the weighted mean of
// the most similar patches nearby, less so on edges), and the chroma,
// when asked, is averaged at half size under the guidance of the luma.
// The patch filter runs in bands on the help threads over one shared
// working image; the chroma pass as a row pass.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "algorithms/base/CBlockAlgorithm.h"
#include "algorithms/base/ParamBlock.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/PlaneBuffer16.h"

// The 20-byte block of the noise reduction step.
struct NoiseReductionParams {
    static constexpr bool kLengthPrefixed = true;
    uint16_t length = 20;
    int32_t strength = 0;  // 0..100
    int32_t chroma = 0;    // non-zero: run the chroma pass
    int32_t skipLuma = 0;  // non-zero: leave out the patch filter
    uint8_t style = 0;     // 0 fine, 1 normal, 2 smooth (any other value: normal)
    template <class V> void Fields(V& v)
    {
        v.Length(length);
        v.Spare(2);
        v.Field(strength);
        v.Field(chroma);
        v.Field(skipLuma);
        v.Field(style);
        v.Spare(3);
    }
};

// What a run derives from its block.
struct NoiseSettings {
    int32_t candidates = 8;      // K: most similar patches averaged
    int32_t chromaRadius = 8;    // R: half-size of the chroma window
    int32_t chromaLimit = 12000; // largest accepted chroma distance
    int32_t edgeStrength = 75;   // effect on strong edges, percent
    int32_t tileMargin = 1;      // 1: 3 x 3 tiles, 2: single pixels
    int32_t exclusion = 1;       // candidates this close to the centre are skipped
    int32_t searchRadius = 4;
    bool halfPlanes = false;     // candidates from half-size planes
};

class CNoiseReduction : public CBlockAlgorithm<NoiseReductionParams> {
public:
    // The largest number of candidates a position keeps.
    static constexpr int32_t kMaxCandidates = 20;
    // Images narrower and lower than this are returned unfiltered.
    static constexpr int32_t kMinFilteredSide = 256;
    // Images with a side below this are returned unfiltered too (no patch
    // or half-size plane fits).
    static constexpr int32_t kMinSide = 16;

    // Brings the fields into range: strength 0..100, style 0, 1 or 2.
    static void Normalise(NoiseReductionParams& p);
    // The settings of a (normalised) block.
    static NoiseSettings Derive(const NoiseReductionParams& p);

    // 1 on success (also for an image too small to filter, which is
    // copied); 0 when memory or a resize fails or the run is cancelled,
    // the destination then holding the source's copy.
    int Run() override;
    // The patch positions of one band that lie wholly inside its rows.
    int ProcessBand(BandTask* task) override;
    // The bands work on the shared working image: nothing is loaded or
    // stored per band.
    int LoadBand(BandTask* task, PixelBuffer16* sourceBand, PixelBuffer16* destBand) override;
    void StoreBand(PixelBuffer16* destBand, int32_t first, int32_t end, int32_t offset) override;

    // The settings of the last run.
    const NoiseSettings& Settings() const { return m_settings; }
    // The luma and edge planes the last patch pass searched (half size for
    // the smooth style).
    const PlaneBuffer16& LumaPlane() const { return m_luma; }
    const PlaneBuffer16& EdgePlane() const { return m_edge; }

    // The edge map and directional pre-smoothing of a luma plane (w x h):
    // edge values into `edge`, the smoothed luma back into `luma`.  The
    // outer frame keeps its luma and gets edge 0.  1 or 0.
    int Prepare(PlaneBuffer16& luma, PlaneBuffer16& edge);
    // The patch filter at one position (top-left corner of the 5 x 5
    // reference patch) of the working image, searching the luma and edge
    // planes.  0 when no candidate came within the bound (nothing changed).
    int FilterAt(int32_t x, int32_t y);
    // Sets the state FilterAt works on (for tests): settings, working
    // image and the planes searched.
    void SetPatchState(const NoiseSettings& s, PixelBuffer16&& work, PlaneBuffer16&& luma, PlaneBuffer16&& edge);
    // The working image (Y, Cb, Cr in the R, G, B slots; edge values in A).
    PixelBuffer16& WorkingImage() { return m_work; }

private:
    // The luma and edge planes interleaved, the form the search reads.
    int BuildSearchPlane();
    int ChromaPass();
    int LumaPass();
    int32_t Step() const { return 5 - 2 * m_settings.tileMargin; }

    NoiseSettings m_settings;
    PixelBuffer16 m_work;
    PlaneBuffer16 m_luma;
    PlaneBuffer16 m_edge;
    PlaneBuffer16 m_pairs;
    PlaneBuffer16 m_cb;
    PlaneBuffer16 m_cr;
};

// A starting strength (8..100) for a photo in the working form: the noise
// of its flattest mid-tone areas.  50 when nothing can be measured (an
// image under 96 pixels either way).
int32_t EstimateNoiseStrength(const PixelBuffer16& image);

// The noise of a photo in the working form as the standard deviation of
// Gaussian noise in 8-bit sRGB levels (the middle of the three channels'
// robust estimates); -1 when nothing can be measured (an image under 96
// pixels either way, or every 3 x 3 window touching black or white).
double EstimateNoiseSigma(const PixelBuffer16& image);
