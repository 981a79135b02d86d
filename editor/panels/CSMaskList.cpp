/*
 * Paints one row of a scrolled list into the back buffer: the preview in a grey frame, then the
 * name from the row's tree node. DrawRow answers 1 for a row out of range or below the buffer and
 * 0 otherwise. The list's lock is held throughout.
 */
#include "editor/panels/CSMaskList.h"

#include <algorithm>

#include "core/document/SavedMask.h"
#include "ui/skin/DrawPrimitives.h"

int CSMaskList::DrawRow(int row)
{
    CriticalLock g(lock);
    if (row < 0 || row >= static_cast<int>(rows.size()) || !backBuffer.pixels) return 1;
    TreeRow& r = rows[size_t(row)];
    PixelBuffer8& buf = backBuffer;
    const int bw = buf.width, bh = buf.height;
    const int top = row * rowHeight - scrollY;
    if (top >= bh) return 1;
    if (top + rowHeight <= 0) return 0;
    // The preview belongs to the pane, which drops the rows before it.
    const PixelBuffer8* preview = r.icon;
    if (!preview || !preview->pixels) return 0;
    PlaceButton(r);
    // The level scales the colour towards black and replaces what was there: 0xDC at level 128
    // gives 220 * 128 / 255 = 110.
    auto put = [&](int x, int y, uint32_t colour, int level) {
        if (x < 0 || y < 0 || x >= bw || y >= bh) return;
        uint8_t* p = buf.At(x, y);
        p[0] = uint8_t((colour & 0xFF) * level / 255);
        p[1] = uint8_t(((colour >> 8) & 0xFF) * level / 255);
        p[2] = uint8_t(((colour >> 16) & 0xFF) * level / 255);
        p[3] = 255;
    };
    for (int x = 4; x <= 46; ++x) {
        put(x, top + 4, kFrameColour, 255);
        put(x, top + 46, kFrameColour, 255);
    }
    for (int y = top + 4; y <= top + 46; ++y) {
        put(4, y, kFrameColour, 255);
        put(46, y, kFrameColour, 255);
    }
    const int px = 5 + (kMaskPreviewSide - preview->width) / 2, py = top + 5 + (kMaskPreviewSide - preview->height) / 2;
    AlphaBlendImage(buf, *preview, px, py, 1, 256);

    // Taken inside the list's lock and held to the end, because the text is read straight from the
    // node's image.
    CriticalLock n(TreeNodeLock());
    const CTreeNode* node = CTreeNode::FromSerial(r.nodeSerial);
    if (!node || !node->textImage.HasPixels()) return 0;
    const PixelBuffer8& text = node->textImage;
    const int textX = 50, textY = top + 5;
    r.textX = textX;
    // Only the stored position is clamped; the painting uses textY, negative on a row scrolled
    // partly off the top.
    r.textY = std::max(0, textY);
    for (int ty = 0; ty < text.height; ++ty)
        for (int tx = 0; tx < text.width; ++tx) {
            const int level = text.Row(ty)[size_t(tx) * 4 + 2];
            if (level) put(textX + tx, textY + ty, kTextColour, level);
        }
    r.textFits = textX + text.width <= bw ? 1 : 0;
    return 0;
}
