#pragma once
// Three curves indexed by hue: a hue shift, a saturation factor and a
// lightness factor, each as a function of the pixel's hue (entry 32768 is
// neutral in all three).  The lightness factor acts only on coloured
// pixels.  Works in bands without overlap; alpha never changes.
#include <cstdint>
#include <span>
#include <vector>

#include "algorithms/tone/ToneTable.h"
#include "core/algorithm/CAlgorithm.h"

class CHSBCurve : public CAlgorithm {
public:
    static constexpr uint16_t kNeutral = 32768;
    static constexpr size_t kStepBytes = 3 * kPackedCurveBytes;

    // Three consecutive tables: hue shift, saturation, lightness.  They
    // belong to the caller and stay valid until Run returns.
    void SetCurves(const ToneTable* tables) { m_tables = tables; }
    // Tables rebuilt from the stored step (three packed curves in the
    // order hue, saturation, lightness); 0 when the block is short.
    int LoadStep(std::span<const uint8_t> block);
    static std::vector<uint8_t> StoreStep(const ToneTable* tables);

    int Run() override;
    int ProcessBand(BandTask* task) override;
    // Maps the pixels of a band already in HSL form (lightness, saturation,
    // hue in slots 0, 1, 2).
    void MapHsl(uint16_t* pixels, size_t count) const;

private:
    const ToneTable* m_tables = nullptr;
    ToneTableBlock m_owned;
};
