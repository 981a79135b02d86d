#pragma once
// Variations: whole-number steps of contrast, brightness and a shift toward
// red, green or blue, each step as large as a strength in percent says,
// turned into three 65,536-entry tables (red, green, blue) and applied to
// every pixel.  The variations dialog calls ApplyTables directly for its
// tiles; Run is the same work as a row pass on the algorithm thread.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "algorithms/base/CBlockAlgorithm.h"
#include "algorithms/base/ParamBlock.h"
#include "algorithms/tone/ToneTable.h"
#include "core/algorithm/CAlgorithm.h"

struct VisualParams {
    static constexpr bool kLengthPrefixed = true;
    uint16_t length = 28;
    int32_t contrast = 0;    // negative lowers, positive raises contrast
    int32_t brightness = 0;  // negative darkens, positive brightens
    int32_t red = 0;         // shift toward red
    int32_t green = 0;       // shift toward green
    int32_t blue = 0;        // shift toward blue
    int32_t strength = 50;   // size of one step, percent
    template <class V> void Fields(V& v)
    {
        v.Length(length);
        v.Spare(2);
        v.Field(contrast);
        v.Field(brightness);
        v.Field(red);
        v.Field(green);
        v.Field(blue);
        v.Field(strength);
    }
    bool IsIdentity() const { return contrast == 0 && brightness == 0 && red == 0 && green == 0 && blue == 0; }
};

class CVisual : public CBlockAlgorithm<VisualParams> {
public:
    // The shapes of one set of steps, as BuildTables uses them.
    struct Shapes {
        double brightnessGain = 1, brightnessRolloff = 0;
        double contrastFactor = 1;
        double colourGain[3] = {1, 1, 1}, colourRolloff[3] = {0, 0, 0};  // red, green, blue
    };
    static constexpr double kContrastRolloff = 20000;

    CVisual() = default;
    explicit CVisual(const VisualParams& p) { params = p; }

    // Reads the block, then as ApplyTables from the source into the
    // destination as a row pass; 0 when the tables cannot be made, the
    // destination not sized or the pass was cancelled.
    int Run() override;

    static Shapes ShapesOf(const VisualParams& p);
    // Allocates and fills the three tables from `params`; 0 when the
    // allocation fails.
    int BuildTables();
    // Drops the tables (the next ApplyTables builds them from `params`).
    void FreeTables() { tables_.reset(); }
    // 0 red, 1 green, 2 blue; null before BuildTables.
    const ToneTable* Table(int channel) const { return tables_ ? &tables_[channel] : nullptr; }
    // The destination becomes the source with the tables applied (an exact
    // copy when every step is 0); alpha stays.  1, or 0 when the tables or
    // the copy cannot be made.
    int ApplyTables(const PixelBuffer16& source, PixelBuffer16& destination);

private:
    std::unique_ptr<ToneTable[]> tables_;
};
