/*
 * Draws the focus mark and tracks its target by serial, so a dead sprite is never followed.
 * SetPosition restarts the fade and records the focused sprite. Each Draw then lowers the opacity,
 * or hides the layer once the target is gone.
 */
#include "ui/window/CSFocusIndicate.h"

#include <algorithm>
#include <cstring>

#include "ui/sprites/CMessageSprite.h"
#include "ui/window/CRenderWindow.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/SpriteRegistry.h"

int CSFocusIndicate::OnCreate()
{
    markImage.LoadFile(UIResource().Painter().GetBasicPath(u"kbd.png"));  // without it the frame shows nothing
    return 1;
}

void CSFocusIndicate::SetPosition(int x, int y, int width, int height)
{
    opacity = 255;
    // The window has already made the new focus current.
    CMessageSprite* focus = window ? window->GetFocusSprite() : nullptr;
    targetSerial = focus ? focus->serial : 0;
    InvalidateAll();  // the old place
    CSprite::SetPosition(x, y, width, height);
}

int CSFocusIndicate::Draw(uint32_t)
{
    int changed = 0;
    if (opacity > kRestOpacity) {
        // From 255 in steps of 12, the 19th draw would reach 27 and is held at 32; later draws
        // skip this block.
        opacity = std::max(kRestOpacity, opacity - kFadeStep);
        redrawNext = 1;
        changed = 1;
    }
    const CSprite* target = LiveSpriteOfSerial(targetSerial);
    // Only the direct parent's visibility counts here, not that of sprites further up.
    const bool hidden = !target || !target->visible ||
                        (target->parent && IsSpriteAlive(target->parent) && !target->parent->visible);
    if (hidden) {
        // At 0 the fade stays idle until SetPosition puts the opacity back to 255.
        opacity = 0;
        Show(false);
        return 1;
    }
    if (!backBuffer.pixels) return changed;
    if (wholeDirty) {
        std::memset(backBuffer.pixels, 0, backBuffer.size);
        if (backBuffer.width > kSmallest && backBuffer.height > kSmallest && markImage.pixels)
            AlphaBlendImage(backBuffer, markImage, 1, 1, 1, 256);  // the mark brings its own alpha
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
