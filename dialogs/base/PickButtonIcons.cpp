/*
 * Loads the eyedropper cell at the panel's size and at device pixels, and puts it on a panel item,
 * with a colour swatch when there is a colour to show. Load has to succeed before Show has an icon
 * to give.
 */
#include "dialogs/base/PickButtonIcons.h"

#include <algorithm>

#include "core/pixels/ColorTables.h"
#include "core/pixels/PixelBuffer8.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/skin/CUIResource.h"

int PickButtonIcons::Load()
{
    const CUIPainter& painter = UIResource().Painter();
    scale_ = painter.SkinScale();
    if (!icons_.LoadStrip(painter.GetBasicPath(u"curvetool.png"), kCell * scale_) || !icons_.Get(kEyedropperFrame))
        return 0;
    // At scale 2 both lists load 48-pixel cells; dense_ keeps them and icons_ is brought down to
    // 24. At scale 1 dense_ stays empty and DensePlain gives null.
    if (scale_ != 1) {
        if (!dense_.LoadStrip(painter.GetBasicPath(u"curvetool.png"), kCell * scale_)) return 0;
        if (!icons_.ResizeRange(kCell, 0, icons_.Count())) return 0;
    }
    return 1;
}

void PickButtonIcons::Show(CPanelSprite& panel, int item, const std::array<uint16_t, 4>& colour) const
{
    ShowOn(panel, item, Plain(), DensePlain(), scale_, colour);
}

void PickButtonIcons::ShowOn(CPanelSprite& panel, int item, const PixelBuffer8* plain, const PixelBuffer8* densePlain,
                             int scale, const std::array<uint16_t, 4>& colour)
{
    if (!plain) return;
    // The division truncates, so a nearly black colour also gets the plain icon: red 3 alone gives
    // 9 / 10 = 0, red 4 gives 12 / 10 = 1.
    if (Luminance(colour) == 0) {
        panel.SetItemIcon(item, *plain, densePlain);
    } else {
        uint8_t bgra[4];
        ConvertPixel16To8(colour.data(), bgra);
        // Paints into a copy, so the strip's own cell stays plain for later calls; the loops stop
        // at the copy's edges when the icon is smaller than the swatch.
        const auto swatch = [&](const PixelBuffer8* icon, int size, PixelBuffer8& copy) {
            if (!icon || !copy.CopyFrom(icon)) return false;
            for (int y = 0; y < std::min(size, copy.height); ++y)
                for (int x = 0; x < std::min(size, copy.width); ++x) {
                    uint8_t* p = copy.At(x, y);
                    p[0] = bgra[0], p[1] = bgra[1], p[2] = bgra[2], p[3] = 255;
                }
            return true;
        };
        PixelBuffer8 icon, dense;
        if (!swatch(plain, kSwatch, icon)) return;
        const bool haveDense = densePlain && swatch(densePlain, kSwatch * scale, dense);
        panel.SetItemIcon(item, icon, haveDense ? &dense : nullptr);
    }
    panel.InvalidateAll();
}
