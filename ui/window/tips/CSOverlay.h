#pragma once
// A sprite that shows a fixed picture, or whatever its owner paints through
// ISOverlayDraw (the editing tools draw their frames and handles this way).
// CCursorSprite is an overlay that shows a cursor picture and drops it after
// 30 frames.
//
// An overlay draws at device pixels on a dense screen when its owner sets
// `atDeviceDensity` before Create: its drawer then paints with coordinates
// and widths times `density`, and its pictures have that density.  Its
// rect, hot spot and every coordinate it takes stay in units.
#include <cstdint>

#include "core/pixels/PixelBuffer8.h"
#include "ui/sprites/CSprite.h"

class ISOverlayDraw {
public:
    virtual ~ISOverlayDraw() = default;
    // Paints the overlay into the overlay's back buffer (render thread).
    virtual void DrawOverlay(PixelBuffer8& target, uint32_t tick) = 0;
};

class CSOverlay : public CSprite {
public:
    // Under the sprite's lock: the picture to show (or null) and the object
    // that draws when there is no picture (or null).  Neither is owned: the
    // owner keeps them alive until it replaces them.  The caller marks the
    // sprite for redraw.
    void SetContent(const PixelBuffer8* picture, ISOverlayDraw* drawer);
    int Draw(uint32_t tick) override;
    bool DrawsAtDeviceDensity() const override { return atDeviceDensity; }

    const PixelBuffer8* image = nullptr;
    ISOverlayDraw* callback = nullptr;
    bool atDeviceDensity = false;
};

class CCursorSprite : public CSOverlay {
public:
    static constexpr int kShownFrames = 30;

    // Shows a cursor picture whose hot spot is (hotSpotX, hotSpotY).
    void SetCursorImage(const PixelBuffer8* picture, int hotSpotX, int hotSpotY);
    // When a picture is set: keeps the hot spot, drops picture and callback
    // and marks the sprite for redraw; nothing otherwise.
    void ClearImage(int ignored, int hotSpotX, int hotSpotY);
    // When a picture is set: moves the sprite (sized to the picture, in
    // units) so that its hot spot lies at (x, y) of the parent, redrawing
    // both places.
    void MoveTo(int x, int y);
    int Draw(uint32_t tick) override;

    int hotX = 0;
    int hotY = 0;
    int frameCount = 0;
};
