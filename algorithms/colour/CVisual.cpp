/*
 * Turns signed steps of brightness, contrast and colour into gains, bakes these into three tone
 * tables and maps the pixels through them. ShapesOf does the arithmetic, BuildTables applies it to
 * the tables, and ApplyTables and Run put them to use. ApplyTables keeps its tables between calls,
 * so after a change of params FreeTables or BuildTables must come first; Run rebuilds them and
 * drops them at its end.
 */
#include "algorithms/colour/CVisual.h"

#include <cmath>
#include <new>

#include "algorithms/tone/ToneColorCommon.h"

CVisual::Shapes CVisual::ShapesOf(const VisualParams& p)
{
    Shapes s;
    const int g = p.strength;
    if (p.brightness > 0) {
        s.brightnessGain = 1.0 + static_cast<double>(p.brightness * g) / 100.0;
        s.brightnessRolloff = std::trunc(s.brightnessGain) * 20000.0;
    } else {
        // Downward steps compound instead of adding up: two steps at strength 50 give 0.75 * 0.75
        // = 0.5625. Zero steps give exactly 1.
        s.brightnessGain = std::pow(1.0 - g / 200.0, -p.brightness);
        s.brightnessRolloff = 5000;
    }
    if (p.contrast > 0)
        s.contrastFactor = 1.0 + static_cast<double>(p.contrast * g) / 300.0;
    else
        s.contrastFactor = std::pow(1.0 - g / 300.0, -p.contrast);
    const int64_t n[3] = {int64_t(g) * p.red * 70 + 32768, int64_t(g) * p.green * 70 + 32768,
                          int64_t(g) * p.blue * 70 + 32768};
    // Weighted mean of 0.3 red, 0.6 green and 0.1 blue; dividing by it shifts the balance without
    // a matching shift in lightness. One red step at 50 gives 36268 / 33818 = 1.07 for red and
    // 0.97 for the others.
    const double o = static_cast<double>((n[0] + 2 * n[1]) * 3 + n[2]) / 10.0;
    for (int c = 0; c < 3; ++c) {
        s.colourGain[c] = o != 0 ? static_cast<double>(n[c]) / o : 1.0;
        s.colourRolloff[c] = s.colourGain[c] > 1 ? s.colourGain[c] * 20000.0 : 0.0;
    }
    return s;
}

int CVisual::BuildTables()
{
    tables_.reset(new (std::nothrow) ToneTable[3]);
    if (!tables_) return 0;
    const Shapes s = ShapesOf(params);
    for (int c = 0; c < 3; ++c) {
        ToneTable& t = tables_[c];
        BuildToneTable(t, TONE_IDENTITY | TONE_GAIN, 0, s.brightnessGain, s.brightnessRolloff);
        BuildToneTable(t, TONE_CONTRAST, 0, s.contrastFactor, kContrastRolloff);
        BuildToneTable(t, TONE_GAIN, 0, s.colourGain[c], s.colourRolloff[c]);
    }
    return 1;
}

int CVisual::ApplyTables(const PixelBuffer16& source, PixelBuffer16& destination)
{
    if (params.IsIdentity()) return &source == &destination ? 1 : destination.CopyFrom(source);
    if (!tables_ && !BuildTables()) return 0;
    if (&source != &destination && !destination.CopyFrom(source)) return 0;
    // The tables are stored red, green, blue but passed blue first, as the pixels hold them.
    tonecolor::ApplyChannelTables(destination, &tables_[2], &tables_[1], &tables_[0]);
    return 1;
}

int CVisual::Run()
{
    ReadBlock();
    if (params.IsIdentity()) return tonecolor::CopySourceToDestination(*this);
    if (!BuildTables()) return 0;
    int ok = tonecolor::PrepareDestination(*this);
    if (ok) {
        const PixelBuffer16& src = *tonecolor::ReadImage(*this);
        ok = tonecolor::MapRows(this, src, *Destination(), &tables_[2], &tables_[1], &tables_[0], &src);
        if (ok) SetProgress(100);
    }
    FreeTables();
    return ok;
}
