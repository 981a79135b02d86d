/*
 * Paints one row of the step list into the list's back buffer: the optional icon, the name in grey
 * and an underline for the row under the pointer. RowIntensity turns the selection into a
 * brightness, and DrawRow applies it to all three parts. Drawing holds the list lock first and the
 * node lock inside it; other code that needs both must keep that order.
 */
#include "editor/panels/CSHistoryList.h"

#include <algorithm>

#include "ui/skin/DrawPrimitives.h"

int CSHistoryList::RowIntensity(int row) const
{
    // With selectedRow 2, rows 0 to 2 get 255 and row 3 onward 160; a negative selectedRow leaves
    // every row bright.
    CriticalLock g(lock);
    return selectedRow >= 0 && row > selectedRow ? kDimmed : kBright;
}

int CSHistoryList::DrawRow(int row)
{
    const int intensity = RowIntensity(row);
    CriticalLock g(lock);
    if (row < 0 || row >= static_cast<int>(rows.size()) || !backBuffer.pixels) return 1;
    TreeRow& r = rows[size_t(row)];
    CriticalSection& nodeLock = TreeNodeLock();

    PixelBuffer8& buf = backBuffer;
    const int bw = buf.width, bh = buf.height;
    const int top = row * rowHeight - scrollY;
    CriticalLock n(nodeLock);
    // The row keeps a serial, not a pointer, so a node that no longer exists is found as null here
    // and the row is skipped.
    const CTreeNode* node = CTreeNode::FromSerial(r.nodeSerial);
    if (!node) return 0;
    // The rows are built with their texts rendered (the list never drops them).
    const PixelBuffer8& textImage = node->textImage;
    if (!textImage.HasPixels()) return 0;
    const int th = textImage.height, tw = textImage.width;
    const int textTop = top + (rowHeight - th) / 2;
    if (textTop + th <= 0) return 0;
    if (textTop >= bh) return 1;

    PlaceButton(r);
    const int x = r.rowLeft;
    if (r.icon && r.icon->pixels)
        AlphaBlendImage(buf, *r.icon, x, top + (rowHeight - r.icon->height) / 2, 1, intensity * 256 / 255);

    const int textX = x + kTextOffset;
    r.textX = textX;
    r.textY = std::max(0, textTop);
    // From the rows the text keeps above its cell (accents of capitals).
    for (int ty = std::max(-textImage.rowsAbove, -textTop); ty < th && textTop + ty < bh; ++ty) {
        const uint8_t* src = textImage.Row(ty);
        for (int tx = std::max(0, -textX); tx < tw && textX + tx < bw; ++tx) {
            // Scales the glyph's coverage by the intensity: full coverage gives 254 on a bright
            // row and 159 on a dimmed one. A level below 256 would shift down to 0, so that pixel
            // keeps the background.
            const int level = src[size_t(tx) * 4 + 2] * intensity;
            if (level < 256) continue;
            uint8_t* p = buf.At(textX + tx, textTop + ty);
            p[0] = p[1] = p[2] = static_cast<uint8_t>(level >> 8);
            p[3] = 255;
        }
    }
    r.textFits = textX + tw <= (scrollBar.visible ? bw - scrollBar.Width() : bw) ? 1 : 0;

    // The row under the pointer is underlined, unless it is current or held.
    if (row == hotRow && row != selectedRow && !pressed) {
        const int ly = textTop + th - 1;
        if (ly >= 0 && ly < bh) {
            for (int ux = std::max(0, textX); ux < textX + tw && ux < bw; ++ux) {
                uint8_t* p = buf.At(ux, ly);
                p[0] = p[1] = p[2] = static_cast<uint8_t>(intensity / 2);
                p[3] = 255;
            }
        }
    }
    return 0;
}
