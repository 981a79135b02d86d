#include "ui/controls/DenseControls.h"

#include <cstring>
#include <mutex>

#include "ui/controls/CSButton.h"
#include "ui/skin/CUIResource.h"

bool EnlargedImage(const PixelBuffer8& src, int d, PixelBuffer8& out)
{
    if (!src.pixels || d < 1 || !out.Create(src.width * d, src.height * d)) return false;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) std::memcpy(out.At(x, y), src.At(x / d, y / d), 4);
    return true;
}

const DenseSharedSkin& DenseSkin()
{
    static DenseSharedSkin skin;
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        const CUIPainter& painter = UIResource().Painter();
        skin.roundFrameImage.LoadFile(painter.GetBasicPath(u"roundframe.png", 2));
        skin.scrollBarImage.LoadFile(painter.GetBasicPath(u"scrollbar.png", 2));
        skin.tabTitleImage.LoadFile(painter.GetBasicPath(u"tabtitlebk.png", 2));
        for (const CUIPainter::StripPart& part : CUIPainter::kControlStrip) {
            if (!skin.controlStrip.AppendStrip(painter.GetBasicPath(part.name, 2), part.frameWidth * 2)) {
                skin.controlStrip.Free();
                break;
            }
        }
    });
    return skin;
}

const PixelBuffer8* ControlStripCell(int cell, int density, PixelBuffer8& scratch)
{
    const PixelBuffer8* unit = UIResource().Painter().controlStrip.Get(cell);
    if (!unit || density <= 1) return unit;
    if (density == 2) {
        const PixelBuffer8* dense = DenseSkin().controlStrip.Get(cell);
        if (dense && dense->width == 2 * unit->width && dense->height == 2 * unit->height) return dense;
    }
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

void MakeDenseBasicImage(const PixelBuffer8& unit, const char16_t* file, int density, PixelBuffer8& out)
{
    out.Free();
    if (density <= 1 || !unit.pixels) return;
    if (file && out.LoadFile(UIResource().Painter().GetBasicPath(file, density)) && out.width == unit.width * density &&
        out.height == unit.height * density)
        return;
    if (!EnlargedImage(unit, density, out)) out.Free();
}
