/*
 * Paints a picture, or else the owner's drawing, into the sprite's back buffer, and only when the
 * whole sprite is marked dirty. The cursor variant feeds the same path: it sets the picture,
 * counts its draws and clears it through the shared fields.
 */
#include "ui/window/tips/CSOverlay.h"

#include <cstring>

#include "ui/skin/DrawPrimitives.h"

void CSOverlay::SetContent(const PixelBuffer8* picture, ISOverlayDraw* drawer)
{
    CriticalLock g(lock);
    image = picture;
    callback = drawer;
}

int CSOverlay::Draw(uint32_t tick)
{
    if (!wholeDirty || !backBuffer.pixels) return 0;
    std::memset(backBuffer.pixels, 0, backBuffer.size);
    if (image && image->pixels) AlphaBlendImage(backBuffer, *image, 0, 0, 1, 256);
    else if (callback) callback->DrawOverlay(backBuffer, tick);
    InvalidateAll();
    return 1;
}

void CCursorSprite::SetCursorImage(const PixelBuffer8* picture, int hotSpotX, int hotSpotY)
{
    {
        CriticalLock g(lock);
        hotX = hotSpotX;
        hotY = hotSpotY;
        frameCount = 0;
    }
    SetContent(picture, nullptr);
    wholeDirty = 1;
}

void CCursorSprite::ClearImage(int, int hotSpotX, int hotSpotY)
{
    CriticalLock g(lock);
    if (!image) return;
    hotX = hotSpotX;
    hotY = hotSpotY;
    image = nullptr;
    callback = nullptr;
    wholeDirty = 1;
}

void CCursorSprite::MoveTo(int x, int y)
{
    int w, h;
    {
        CriticalLock g(lock);
        if (!image || !image->pixels) return;
        // The picture has the overlay's density: its size in units.
        const int d = density > 1 ? density : 1;
        // Rounded up so the last pixels keep a place: 33 pixels at density 2 take (33 + 1) / 2 =
        // 17 units.
        w = (image->width + d - 1) / d;
        h = (image->height + d - 1) / d;
    }
    SetPosition(x - hotX, y - hotY, w, h);  // marks the place left
}

int CCursorSprite::Draw(uint32_t tick)
{
    // The 31st call drops the picture; ClearImage marks the sprite dirty, so the base Draw below
    // wipes the old pixels.
    if (image && ++frameCount > kShownFrames) {
        ClearImage(0, 0, 0);
        frameCount = 0;
    }
    return CSOverlay::Draw(tick);
}
