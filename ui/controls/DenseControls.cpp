#include "ui/controls/DenseControls.h"

#include <cstring>

#include "ui/controls/CSButton.h"
#include "ui/skin/CUIResource.h"

bool EnlargedImage(const PixelBuffer8& src, int d, PixelBuffer8& out)
{
    if (!src.pixels || d < 1 || !out.Create(src.width * d, src.height * d)) return false;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) std::memcpy(out.At(x, y), src.At(x / d, y / d), 4);
    return true;
}

const PixelBuffer8* ControlStripCell(int cell, int density, PixelBuffer8& scratch)
{
    const PixelBuffer8* unit = UIResource().Painter().controlStrip.Get(cell);
    if (!unit || density <= 1) return unit;
    return EnlargedImage(*unit, density, scratch) ? &scratch : nullptr;
}

void MakeDenseImage(const PixelBuffer8& unit, const char16_t* file, int density, PixelBuffer8& out)
{
    out.Free();
    if (density <= 1 || !unit.pixels) return;
    if (file && file[0] && LoadControlIcon(out, file, density) && out.width == unit.width * density &&
        out.height == unit.height * density)
        return;
    if (!EnlargedImage(unit, density, out)) out.Free();
}
