/*
 * Paints a two-colour bar whose blend zone lies between the dividers that the base class works
 * out. Layout is in control units and is multiplied by the density for pixels; the dividers and
 * then the frame go on top, and the divider positions are stored in units.
 */
#include "dialogs/controls/CColorBlender.h"

#include "core/pixels/ColorTables.h"
#include "ui/skin/DrawPrimitives.h"

int CColorBlender::Draw(uint32_t)
{
    if (!wholeDirty || !backBuffer.pixels) return 0;
    const int w = Width();
    if (w <= 0 || Height() <= 0) return 0;
    Normalise();
    int x1 = 0, x2 = 0;
    DividerPlaces(w, &x1, &x2);
    const int d = density > 1 ? density : 1;
    uint8_t a[4], b[4];
    const uint16_t fa[4] = {first[0], first[1], first[2], 65535}, fb[4] = {second[0], second[1], second[2], 65535};
    ConvertPixel16To8(fa, a);
    ConvertPixel16To8(fb, b);
    const int dx1 = x1 * d, dx2 = x2 * d;
    for (int y = 0; y < backBuffer.height; ++y) {
        uint8_t* p = backBuffer.Row(y);
        for (int x = 0; x < backBuffer.width; ++x, p += 4) {
            if (x < dx1) {
                p[0] = a[0], p[1] = a[1], p[2] = a[2];
            } else if (x >= dx2) {
                p[0] = b[0], p[1] = b[1], p[2] = b[2];
            } else {  // dx1 <= x < dx2: the span is not empty here
                // t runs from 0 to at most 255, so the pure second colour starts at dx2; halfway,
                // 128 mixes both equally.
                const int t = (x - dx1) * 256 / (dx2 - dx1);
                for (int c = 0; c < 3; ++c) p[c] = uint8_t((a[c] * (256 - t) + b[c] * t) / 256);
            }
            p[3] = 255;
        }
    }
    DrawDividers(x1, x2);
    DrawFrameRect(backBuffer, 0xE6E6E6, 255, 0, 0, backBuffer.width, backBuffer.height);
    divider1X = x1;
    divider2X = x2;
    InvalidateAll();
    return 1;
}
