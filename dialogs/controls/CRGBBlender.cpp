/*
 * Keeps three percentage shares and the places of two dividers in step. Draw goes from shares to
 * places: it normalises the shares, derives the dividers from them and stores where they were
 * drawn. The mouse goes the other way: a move picks the divider near the pointer, a press starts
 * the drag, and DragDividerTo turns the pointer's place into new shares and marks the bar dirty
 * for the next Draw. Hit tests therefore use the places the last draw or drag left behind.
 */
#include "dialogs/controls/CRGBBlender.h"

#include <algorithm>

#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/window/window/CRenderWindow.h"

int CRGBBlender::OnCreate()
{
    const int d = density > 1 ? density : 1;
    return UIResource().Painter().LoadSkinImage(dividerImage, u"rgbblend.png", d) ? 1 : 0;
}

void CRGBBlender::Release(int flag)
{
    {
        // The image is freed under the lock, and the block closes before the base class does its
        // own release.
        CriticalLock g(lock);
        dividerImage.Free();
    }
    CMessageSprite::Release(flag);
}

// Negative shares count as 0 before the sum is taken. Shares of 1, 1 and 1 become 33, 33 and 34:
// both divisions round down, and blue takes what is missing to 100.
void CRGBBlender::Normalise()
{
    red = std::max(red, 0);
    green = std::max(green, 0);
    blue = std::max(blue, 0);
    const int64_t sum = int64_t(red) + green + blue;
    if (sum == 100) return;
    if (sum <= 0) {
        red = kDefaultRed;
        green = kDefaultGreen;
        blue = kDefaultBlue;
        return;
    }
    red = int(int64_t(red) * 100 / sum);
    green = int(int64_t(green) * 100 / sum);
    blue = std::max(0, 100 - red - green);
}

void CRGBBlender::DividerPlaces(int width, int* c1, int* c2) const
{
    *c1 = int(int64_t(width) * red / 100);
    *c2 = int(int64_t(width) * (red + green) / 100);
}

void CRGBBlender::DrawDividers(int c1, int c2)
{
    if (!dividerImage.pixels) return;
    const int d = density > 1 ? density : 1;
    const int top = (Height() - kDividerSide) / 2;
    for (int c : {c1, c2}) AlphaBlendImage(backBuffer, dividerImage, (c - kDividerSide / 2) * d, top * d, 0, 256);
}

int CRGBBlender::Draw(uint32_t)
{
    if (!wholeDirty || !backBuffer.pixels) return 0;
    const int w = Width();
    if (w <= 0 || Height() <= 0) return 0;
    Normalise();
    int c1 = 0, c2 = 0;
    DividerPlaces(w, &c1, &c2);
    const int d = density > 1 ? density : 1;
    const int bh = backBuffer.height;
    FillRect(backBuffer, 0, 0, c1 * d, bh, 0x5A0000, 255);
    FillRect(backBuffer, c1 * d, 0, c2 * d, bh, 0x005A00, 255);
    FillRect(backBuffer, c2 * d, 0, backBuffer.width, bh, 0x00005A, 255);
    DrawDividers(c1, c2);
    divider1X = c1;
    divider2X = c2;
    InvalidateAll();
    return 1;
}

// Only the two shares beside the dragged divider change. At width 200 with blue at 9, divider 1
// dragged to 101 gives red 50 and green 41; the next Draw puts the divider at 100, since shares
// are whole percents.
void CRGBBlender::DragDividerTo(int which, int x)
{
    const int w = Width();
    if (w <= 0) return;
    x = std::clamp(x, 0, w);
    CriticalLock g(lock);
    if (which == 1) {
        divider1X = std::min(x, divider2X);
        red = int(int64_t(divider1X) * 100 / w);
        green = std::max(0, 100 - blue - red);
    } else if (which == 2) {
        divider2X = std::max(x, divider1X);
        blue = int(int64_t(w - divider2X) * 100 / w);
        green = std::max(0, 100 - red - blue);
    }
    wholeDirty = 1;
}

int CRGBBlender::OnMouseMove(int x, int y, uint32_t flags)
{
    if (enabled && Width() > 0) {
        if (dragging) {
            DragDividerTo(hoveredDivider, x);
        } else {
            // The choice is made only while nothing is dragged, so a drag keeps its divider even
            // when the pointer comes near the other. Divider 1 wins where both are within reach.
            hoveredDivider = std::abs(x - divider1X) <= kGrab ? 1 : std::abs(x - divider2X) <= kGrab ? 2 : -1;
            OnSetCursor(x, y);
        }
    }
    return CMessageSprite::OnMouseMove(x, y, flags);
}

int CRGBBlender::OnSetCursor(int, int)
{
    if (!window) return 0;
    if (enabled && (dragging || hoveredDivider != -1)) window->Cursor().Show(CursorKind::SizeWE);
    else window->Cursor().Arrow();
    return 1;
}

int CRGBBlender::OnLButtonDown(int x, int y, uint32_t flags)
{
    if (enabled && !dragging && hoveredDivider != -1 && Width() > 0) {
        dragging = 1;
        if (window) window->CaptureControl(this, true);
        return 1;
    }
    return CMessageSprite::OnLButtonDown(x, y, flags);
}

int CRGBBlender::OnLButtonUp(int x, int y, uint32_t flags)
{
    if (!dragging) return CMessageSprite::OnLButtonUp(x, y, flags);
    // The release point counts as a last move, so the shares are final before the parent is
    // notified.
    DragDividerTo(hoveredDivider, x);
    dragging = 0;
    if (window) {
        window->Cursor().Arrow();
        window->CaptureControl(this, false);
    }
    NotifyParent(SPM_EDIT_REFRESH, 0, 0);
    return 1;
}

void CRGBBlender::OnCaptureReleased() { dragging = 0; }
