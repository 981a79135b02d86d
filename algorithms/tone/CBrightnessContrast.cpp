/*
 * Turns brightness and contrast into one tone table and maps the image through it in a single row
 * pass, skipping the table when both are zero.
 */
#include "algorithms/tone/CBrightnessContrast.h"

#include <memory>
#include <new>

#include "algorithms/tone/ToneColorCommon.h"

void CBrightnessContrast::BuildTable(const BrightnessContrastParams& p, ToneTable& t)
{
    BuildToneTable(t, TONE_IDENTITY, 0, 0, 0);
    const double b = p.brightness;
    // The divisors differ so that -100 and 100 give reciprocal gains, 0.5 and 2.0.
    if (p.brightness <= 0)
        BuildToneTable(t, TONE_GAIN, 0, b / 200.0 + 1.0, 0);
    else
        BuildToneTable(t, TONE_GAIN, 0, b / 100.0 + 1.0, 20000);
    // Contrast works on the already brightened table; 50 gives a factor of 1.5.
    BuildToneTable(t, TONE_CONTRAST, 0, (static_cast<double>(p.contrast) + 100.0) / 100.0, 20000);
}

int CBrightnessContrast::Run()
{
    ReadBlock();
    if (params.brightness == 0 && params.contrast == 0) return tonecolor::CopySourceToDestination(*this);
    if (!tonecolor::PrepareDestination(*this)) return 0;
    auto table = std::unique_ptr<ToneTable>(new (std::nothrow) ToneTable);
    if (!table) return 0;
    BuildTable(params, *table);
    const PixelBuffer16& src = *Source();
    return tonecolor::MapRows(this, src, *Destination(), table.get(), table.get(), table.get(), &src);
}
