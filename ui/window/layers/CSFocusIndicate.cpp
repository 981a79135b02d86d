#include "ui/window/layers/CSFocusIndicate.h"

#include <algorithm>
#include <cstring>

#include "ui/sprites/CMessageSprite.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/SpriteRegistry.h"

void CSFocusIndicate::DrawOutline(PixelBuffer8& b, int density)
{
    // A band kOutline units wide along the edges, its corner units left out
    // so the frame looks rounded.
    const int d = density > 1 ? density : 1;
    const int w = b.width, h = b.height, band = kOutline * d;
    for (int y = 0; y < h; ++y) {
        const bool edgeRow = y < band || y >= h - band;
        const bool cornerRow = y < d || y >= h - d;
        for (int x = 0; x < w; ++x) {
            const bool edgeColumn = x < band || x >= w - band;
            if (!edgeRow && !edgeColumn) continue;
            if (cornerRow && (x < d || x >= w - d)) continue;
            uint8_t* p = b.At(x, y);
            p[0] = kOutlineColour & 0xFF;
            p[1] = (kOutlineColour >> 8) & 0xFF;
            p[2] = (kOutlineColour >> 16) & 0xFF;
            p[3] = 255;
        }
    }
}

int CSFocusIndicate::OnCreate()
{
    // Without it the frame shows no mark.
    UIResource().Painter().LoadBasicImage(markImage, u"kbd.png", density);
    return 1;
}

void CSFocusIndicate::SetPosition(int x, int y, int width, int height)
{
    // The window has already made the new focus current.
    CMessageSprite* focus = window ? window->GetFocusSprite() : nullptr;
    // One step for the render thread: the new target, the full strength and
    // the move (which marks the place left for repainting).
    CriticalLock g(lock);
    opacity = 255;
    targetSerial = focus ? focus->serial : 0;
    targetPlace = focus ? focus->RectToWindow(Rect(0, 0, focus->Width(), focus->Height())) : Rect();
    CSprite::SetPosition(x, y, width, height);
}

int CSFocusIndicate::Render(uint32_t tick)
{
    {
        CriticalLock g(lock);
        FollowTarget();
    }
    return CSprite::Render(tick);
}

void CSFocusIndicate::FollowTarget()
{
    const CSprite* target = LiveSpriteOfSerial(targetSerial);
    if (!target || targetPlace.IsEmpty()) return;
    const Rect now = target->RectToWindow(Rect(0, 0, target->Width(), target->Height()));
    if (now == targetPlace) return;
    // The target was laid out anew (the window's first layout, a resize):
    // a frame over the whole target covers it again, one over a part of it
    // moves with it.
    const Rect mine = GetRect();
    const Rect next = mine == targetPlace ? now : mine.Offset(now.left - targetPlace.left, now.top - targetPlace.top);
    targetPlace = now;
    CSprite::SetPosition(next.left, next.top, next.Width(), next.Height());
}

int CSFocusIndicate::Draw(uint32_t)
{
    int changed = 0;
    if (opacity > kRestOpacity) {
        opacity = std::max(kRestOpacity, opacity - kFadeStep);
        redrawNext = 1;
        changed = 1;
    }
    const CSprite* target = LiveSpriteOfSerial(targetSerial);
    const bool hidden = !target || !target->visible ||
                        (target->parent && IsSpriteAlive(target->parent) && !target->parent->visible);
    if (hidden) {
        opacity = 0;
        Show(false);
        return 1;
    }
    if (!backBuffer.pixels) return changed;
    if (wholeDirty) {
        std::memset(backBuffer.pixels, 0, backBuffer.size);
        const int d = density > 1 ? density : 1;
        DrawOutline(backBuffer, d);
        if (backBuffer.width / d > kSmallest && backBuffer.height / d > kSmallest && markImage.pixels)
            AlphaBlendImage(backBuffer, markImage, d, d, 1, 256);  // the mark brings its own alpha
        changed = 1;
    }
    if (changed) InvalidateAll();
    return changed;
}

void CSFocusIndicate::Release(int flag)
{
    {
        CriticalLock g(lock);
        markImage.Free();
    }
    CSprite::Release(flag);
}
