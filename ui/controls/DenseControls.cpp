/*
 * Each maker empties the output, tries the file drawn for the density and falls back to enlarging
 * the unit image, so a file of the wrong size is never used.
 */
#include "ui/controls/DenseControls.h"

#include "ui/skin/CUIResource.h"

namespace {

bool Fits(const PixelBuffer8& dense, const PixelBuffer8& unit, int density)
{
    // Only an exact multiple passes: a 20 x 10 unit image at density 2 needs a 40 x 20 file.
    return dense.width == unit.width * density && dense.height == unit.height * density;
}

}  // namespace

void MakeDenseImage(const PixelBuffer8& unit, const char16_t* file, int density, PixelBuffer8& out)
{
    out.Free();
    if (density <= 1 || !unit.pixels) return;
    if (file && file[0] && UIResource().Painter().LoadSkinImage(out, file, density) && Fits(out, unit, density)) return;
    if (!EnlargeImage(unit, density, out)) out.Free();
}

void MakeDenseBasicImage(const PixelBuffer8& unit, const char16_t* file, int density, PixelBuffer8& out)
{
    out.Free();
    if (density <= 1 || !unit.pixels) return;
    if (file && out.LoadFile(UIResource().Painter().GetBasicPath(file, density)) && Fits(out, unit, density)) return;
    if (!EnlargeImage(unit, density, out)) out.Free();
}
