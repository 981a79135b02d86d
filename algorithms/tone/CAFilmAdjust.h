#pragma once
// Film adjust: a film-like rendering from exposure, dynamic range, colour
// temperature, colour boost, grain and sharpness.  Five tone tables (red,
// green, blue, Cb, Cr) built once a run, then bands of 2 overlap rows on
// the help threads.  Also run nested by the skin smoothing and graduated
// filters, on copies of their image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "algorithms/base/CBlockAlgorithm.h"
#include "algorithms/base/ParamBlock.h"
#include "algorithms/tone/ToneTable.h"
#include "core/algorithm/CAlgorithm.h"

struct FilmAdjustParams {
    static constexpr bool kLengthPrefixed = true;
    uint16_t length = 28;
    int32_t exposure = 0;          // tenths of a step; a step multiplies by 2.69
    int32_t dynamicRange = 0;      // positive compresses, negative expands
    int32_t colorTemperature = 0;  // positive lowers red and raises blue
    int32_t colorBoost = 0;        // chroma contrast; -50 greys
    int32_t grain = 0;             // film grain strength; 0 none
    int32_t sharpness = 0;         // unsharp amount in thirtieths; negative softens
    template <class V> void Fields(V& v)
    {
        v.Length(length);
        v.Spare(2);
        v.Field(exposure);
        v.Field(dynamicRange);
        v.Field(colorTemperature);
        v.Field(colorBoost);
        v.Field(grain);
        v.Field(sharpness);
    }
    // The ranges the film dialog and the nested callers write: the dialog's
    // sliders, and exposures up to 11 steps from the graduated filter
    // (its +-10 Ev and one step either side) and the skin smoothing.
    static constexpr int32_t kMaxExposure = 110;
    void Sanitise()
    {
        exposure = std::clamp(exposure, -kMaxExposure, kMaxExposure);
        dynamicRange = std::clamp(dynamicRange, -70, 30);
        colorTemperature = std::clamp(colorTemperature, -1500, 1500);
        colorBoost = std::clamp(colorBoost, -50, 50);
        grain = std::clamp(grain, 0, 100);
        sharpness = std::clamp(sharpness, -50, 50);
    }
    bool Neutral() const
    {
        return !exposure && !dynamicRange && !colorTemperature && !colorBoost && !grain && !sharpness;
    }
};

class CAFilmAdjust : public CBlockAlgorithm<FilmAdjustParams> {
public:
    enum Table { kRed = 0, kGreen, kBlue, kCb, kCr, kTableCount };

    // 1, or 0 when the copy (all settings 0), the tables or a band fail, or
    // the run is cancelled.
    int Run() override;
    int ProcessBand(BandTask* task) override;

    // The five tables of a set of parameters, in the order of Table.
    static bool BuildTables(const FilmAdjustParams& p, ToneTable* tables);

private:
    void Sharpen(PixelBuffer16& band, const PixelBuffer16& original, int64_t s) const;
    void AddGrain(PixelBuffer16& band, int32_t firstImageRow) const;

    std::unique_ptr<ToneTable[]> m_tables;
};
