#pragma once
// Table-driven tone curves: one curve for blue, green and red, three
// separate curves (red, green, blue), or one curve for the luma only.
// Works in bands without overlap; alpha never changes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "algorithms/tone/ToneTable.h"
#include "core/algorithm/CAlgorithm.h"

class CCurve : public CAlgorithm {
public:
    // 0: one table for B, G and R; 1, 2, 3: tables for R, G, B; 4: one
    // table for the luma; any other mode copies the image.
    enum : int32_t { MODE_ALL = 0, MODE_RGB_FIRST = 1, MODE_RGB_LAST = 3, MODE_LUMA = 4 };

    // The curves to apply: one table (modes 0 and 4) or three consecutive
    // ones (modes 1 to 3).  The tables belong to the caller and stay valid
    // and unchanged until Run returns.
    void SetCurves(int32_t mode, const ToneTable* tables);
    // Tables rebuilt from a stored step (mode byte, then one packed curve
    // for modes 0 and 4 or three for modes 1 to 3); the object keeps them.
    // A mode above 4 needs no curve and copies.  0 when the block is too
    // short for its mode.
    int LoadStep(std::span<const uint8_t> block);
    // The stored step for a mode and its tables.
    static std::vector<uint8_t> StoreStep(int32_t mode, const ToneTable* tables);
    static int CurveCount(int32_t mode) { return mode >= 1 && mode <= 3 ? 3 : 1; }

    int32_t Mode() const { return m_mode; }
    int Run() override;
    int ProcessBand(BandTask* task) override;

private:
    int32_t m_mode = 0;
    const ToneTable* m_tables = nullptr;
    ToneTableBlock m_owned;
};
