/*
 * Tracks whether the pointer is over the sprite and fades its opacity. Moves and capture loss set
 * hovered; Draw turns that into one fade step a frame and asks for another frame until the value
 * stops changing.
 */
#include "ui/sprites/CMoveOverSprite.h"

#include "ui/window/window/CRenderWindow.h"

CMoveOverSprite::CMoveOverSprite()
{
    kind |= SPK_INPUT | 1;
    opacity = 0;  // becomes idleOpacity at the first drawing
}

CMoveOverSprite::~CMoveOverSprite()
{
    if (hovered && window) window->CaptureControl(this, false);
}

bool CMoveOverSprite::ContainsLocal(int x, int y) const
{
    const Rect r = GetRect();
    return x >= 0 && y >= 0 && x < r.Width() && y < r.Height();
}

void CMoveOverSprite::SetHovered(bool on)
{
    if (on == (hovered != 0)) return;
    hovered = on ? 1 : 0;
    if (window) window->CaptureControl(this, on);
}

int CMoveOverSprite::OnMouseMove(int x, int y, uint32_t flags)
{
    CMessageSprite::OnMouseMove(x, y, flags);
    SetHovered(ContainsLocal(x, y));
    return 1;
}

void CMoveOverSprite::OnCaptureReleased()
{
    // Set directly: SetHovered would call CaptureControl again for a capture already gone.
    hovered = 0;
}

// From 192 toward 255 it gives 213, 227, 236; integer division ends the climb at 253.
int CMoveOverSprite::NextFadeOpacity(int value, bool isHovered, int idle, int hover)
{
    if (value == 0) value = idle;
    if (isHovered && value < hover) return (hover + 2 * value) / 3;
    if (!isHovered && value > idle) return (idle + 2 * value) / 3;
    return value;
}

int CMoveOverSprite::Draw(uint32_t)
{
    const int before = opacity;
    const int start = before == 0 ? idleOpacity : before;
    const int next = NextFadeOpacity(start, hovered != 0, idleOpacity, hoverOpacity);
    opacity = next;
    if (next == start) return 0;
    wholeDirty = 1;
    InvalidateAll();
    redrawNext = 1;
    return 1;
}
