/*
 * Draws a panel of icon-and-caption items into one back buffer and turns mouse input over them
 * into messages to the parent. Pictures are made when an item is added or changed, in units and,
 * at a density above 1, at device pixels too; PlacePanelItem lays out the unit pictures and
 * DrawItem scales the result. The mouse handlers keep hovered and pressed as indexes into items,
 * and Draw reads them to fade the glow and to request a tip. A change shows once wholeDirty is
 * set, without which Draw returns early.
 */
#include "ui/controls/CPanelSprite.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/system/WideString.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/SpriteRegistry.h"

namespace {
// Space between icon and caption, and also the width a caption must leave free in its item.
constexpr int kGap = 10;
constexpr int kWrappedCaptionSize = 12;

// The item's caption picture in units: one line, or wrapped at a smaller
// size when one line does not fit its rectangle.
bool RasterisePanelCaption(PanelItem& item)
{
    item.captionImage.Free();
    item.wrapped = 0;
    // An item without a caption is valid: it succeeds with no picture, and the placement then sees
    // a caption size of 0.
    if (!item.caption[0]) return true;
    CUIPainter& painter = UIResource().Painter();
    const int limit = std::max(1, item.rect.Width() - kGap);
    int cut = 0;
    if (!painter.RenderText(item.caption, item.captionImage, {}, 0, limit, &cut)) return false;
    if (cut && !painter.RenderMultilineText(item.captionImage, item.caption, limit, kWrappedCaptionSize))
        return false;
    item.wrapped = cut ? 1 : 0;
    return true;
}
}  // namespace

// Layout 0 puts icon and caption side by side and falls back to stacking them, 1 allows only side
// by side, and other values only stacking. Example: a 100 x 40 item at 0,0 with a 20 x 20 icon and
// a 50 x 12 caption needs 80 of 100 units, so the icon goes to 10,10 and the caption to 40,14.
PanelPlacement PlacePanelItem(const Rect& item, int layout, int iconW, int iconH, int captionW, int captionH)
{
    PanelPlacement p;
    const int w = item.Width(), h = item.Height();
    // A picture larger than the item is left out, not clipped.
    p.drawIcon = iconW > 0 && iconH > 0 && iconW <= w && iconH <= h;
    p.drawCaption = captionW > 0 && captionH > 0 && captionW <= w && captionH <= h;
    bool sideBySide = false, stacked = false;
    if (p.drawIcon && p.drawCaption) {
        const bool sideFits = iconW + captionW + kGap < w, stackFits = iconH + captionH + kGap < h;
        if (layout == 0) {
            sideBySide = sideFits;
            stacked = !sideFits && stackFits;
        } else if (layout == 1) {
            sideBySide = sideFits;
        } else {
            stacked = stackFits;
        }
        // With no room for both, the caption wins; otherwise the two would be centred on top of
        // each other.
        if (!sideBySide && !stacked) p.drawIcon = false;
    }
    if (sideBySide) {
        p.iconX = item.left + (w - iconW - captionW - kGap) / 2;
        p.iconY = item.top + (h - iconH) / 2;
        p.captionX = p.iconX + iconW + kGap;
        p.captionY = item.top + (h - captionH) / 2;
    } else if (stacked) {
        p.iconX = item.left + (w - iconW) / 2;
        p.iconY = item.top + (h - iconH - captionH - kGap) / 2;
        p.captionX = item.left + (w - captionW) / 2;
        p.captionY = p.iconY + iconH + kGap;
    } else {
        p.iconX = item.left + (w - iconW) / 2;
        p.iconY = item.top + (h - iconH) / 2;
        p.captionX = item.left + (w - captionW) / 2;
        p.captionY = item.top + (h - captionH) / 2;
    }
    return p;
}

CPanelSprite::~CPanelSprite() { items.clear(); }

int CPanelSprite::AddItem(int itemId, int itemKind, const char16_t* caption, const char16_t* tooltip,
                          const PixelBuffer8* icon, int left, int top, int right, int bottom,
                          const PixelBuffer8* denseIcon)
{
    // The item is built completely before the lock is taken, so a failed picture returns 0 and
    // leaves the panel unchanged. The rectangle must be set before the caption is rendered, since
    // its width limits the text.
    auto item = std::make_unique<PanelItem>();
    item->rect = Rect(left, top, right, bottom);
    item->kind = static_cast<uint8_t>(itemKind);
    item->id = itemId;
    CopyStringTruncated(item->caption, PanelItem::kCaptionUnits, caption ? caption : u"");
    if (!RasterisePanelCaption(*item)) return 0;
    CopyStringTruncated(item->tooltip, PanelItem::kTipUnits, tooltip ? tooltip : u"");
    if (icon && icon->pixels && !item->icon.CopyFrom(*icon)) return 0;
    if (!MakeDenseImages(*item, denseIcon)) return 0;
    CriticalLock g(lock);
    items.push_back(std::move(item));
    wholeDirty = 1;
    return 1;
}

// With duplicate ids the first item wins. When nothing matches, *index becomes the item count,
// which is one past the last valid index.
PanelItem* CPanelSprite::FindItem(int itemId, int* index)
{
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i]->id != itemId) continue;
        if (index) *index = static_cast<int>(i);
        return items[i].get();
    }
    if (index) *index = static_cast<int>(items.size());
    return nullptr;
}

int CPanelSprite::SetItemIcon(int itemId, const PixelBuffer8& icon, const PixelBuffer8* denseIcon)
{
    PanelItem* item = FindItem(itemId);
    if (!item) return 0;
    CriticalLock g(lock);
    if (!item->icon.CopyFrom(icon)) return 0;
    // MakeDenseImages fills only missing pictures, so the old dense icon has to go first or it
    // would stay beside the new unit icon.
    item->denseIcon.Free();
    if (!MakeDenseImages(*item, denseIcon)) return 0;
    wholeDirty = 1;
    return 1;
}

int CPanelSprite::SetItemCaption(int itemId, std::u16string_view caption)
{
    PanelItem* item = FindItem(itemId);
    if (!item) return 0;
    // Made aside, so that a caption that cannot be rendered leaves the old.
    PanelItem fresh;
    // The caption's width limit comes from this rectangle. The text is compared after truncation,
    // so a difference beyond the field's end counts as no change.
    fresh.rect = item->rect;
    CopyStringTruncated(fresh.caption, PanelItem::kCaptionUnits, caption);
    // The same text (the zoom box on every scroll) keeps its pictures.
    if (std::u16string_view(fresh.caption) == std::u16string_view(item->caption)) return 1;
    // The temporary item has no icon, so only caption pictures are made here and the real item's
    // icons stay as they are.
    if (!RasterisePanelCaption(fresh) || !MakeDenseImages(fresh, nullptr)) return 0;
    CriticalLock g(lock);
    std::copy(std::begin(fresh.caption), std::end(fresh.caption), item->caption);
    item->captionImage = std::move(fresh.captionImage);
    item->denseCaption = std::move(fresh.denseCaption);
    item->wrapped = fresh.wrapped;
    wholeDirty = 1;
    return 1;
}

// Makes the device-pixel pictures that are still missing and leaves existing ones alone, so it can
// be called repeatedly. At a density of 1 or less it has nothing to do and succeeds.
int CPanelSprite::MakeDenseImages(PanelItem& item, const PixelBuffer8* givenIcon)
{
    const int d = density;
    if (d <= 1) return 1;
    if (item.icon.pixels && !item.denseIcon.pixels) {
        if (givenIcon && givenIcon->pixels) {
            if (!item.denseIcon.CopyFrom(*givenIcon)) return 0;
        } else if (!EnlargeImage(item.icon, d, item.denseIcon)) {
            return 0;
        }
    }
    if (item.caption[0] && item.captionImage.pixels && !item.denseCaption.pixels) {
        CUIPainter& painter = UIResource().Painter();
        // The same limit in units as for the unit picture, so the line is cut at the same width at
        // either scale.
        const int limit = std::max(1, item.rect.Width() - kGap);
        // A caption wrapped on several lines is shown enlarged.
        if (item.wrapped ? !EnlargeImage(item.captionImage, d, item.denseCaption)
                         : !painter.RenderText(item.caption, item.denseCaption, {}, 0, limit, nullptr, d))
            return 0;
    }
    return 1;
}

int CPanelSprite::OnCreate()
{
    // Items added while the density was still 1 have no dense pictures yet; they get them here.
    if (density <= 1) return 1;
    CriticalLock g(lock);
    for (auto& item : items)
        if (!MakeDenseImages(*item, nullptr)) return 0;
    return 1;
}

void CPanelSprite::EnableItem(int itemId, bool enable)
{
    // An unknown id changes no item but still causes a redraw; CheckItem and ShowItem behave the
    // same way.
    if (PanelItem* item = FindItem(itemId)) item->enabled = enable ? 1 : 0;
    wholeDirty = 1;
}

void CPanelSprite::CheckItem(int itemId, bool check)
{
    if (PanelItem* item = FindItem(itemId)) item->checked = check ? 1 : 0;
    wholeDirty = 1;
}

void CPanelSprite::ShowItem(int itemId, bool show)
{
    if (PanelItem* item = FindItem(itemId)) item->visible = show ? 1 : 0;
    wholeDirty = 1;
}

void CPanelSprite::UncheckAll()
{
    for (auto& item : items) item->checked = 0;
    wholeDirty = 1;
}

int CPanelSprite::SetLastItemPicture(const PixelBuffer8& picture, const Rect& r, const PixelBuffer8* densePicture)
{
    // The picture goes to the item added last, so this must follow its AddItem call before another
    // item is added.
    if (items.empty()) return 0;
    // The item's icon: the panel-item cell of the control strip as a
    // background, the picture centred on it.
    // At a density above 1 also the same at device pixels: the dense cell,
    // the owner's dense picture on it, or else the picture enlarged.
    PixelBuffer8 made[2];
    const int d = density > 1 ? density : 1;
    for (int i = 0; i < (d > 1 ? 2 : 1); ++i) {
        const int f = i ? d : 1;
        PixelBuffer8 enlarged;
        const PixelBuffer8* cell = UIResource().Painter().Shared(f).controlStrip.Get(CUIPainter::kCellPanelItem);
        // The icon is one unit smaller than r on each side: a 42 x 32 rectangle gives 40 x 30, and
        // 80 x 60 at density 2. A side of 2 or less would leave nothing to create.
        if (!cell || r.Width() <= 2 || r.Height() <= 2 || !made[i].Create((r.Width() - 2) * f, (r.Height() - 2) * f))
            return 0;
        if (!FillNinePatch(made[i], *cell, 0, 0)) return 0;
        const PixelBuffer8* shown = &picture;
        if (f > 1 && densePicture && densePicture->pixels) {
            shown = densePicture;
        } else if (f > 1 && picture.pixels) {
            if (!EnlargeImage(picture, f, enlarged)) return 0;
            shown = &enlarged;
        }
        if (shown->pixels)
            AlphaBlendImage(made[i], *shown, (made[i].width - shown->width) / 2, (made[i].height - shown->height) / 2,
                            0, 256);
    }
    CriticalLock g(lock);
    // Both pictures are finished by now, so an earlier failure left the old icons in place. At
    // density 1 made[1] is empty and clears any dense icon.
    items.back()->icon = std::move(made[0]);
    items.back()->denseIcon = std::move(made[1]);
    wholeDirty = 1;
    return 1;
}

int CPanelSprite::Draw(uint32_t)
{
    // 1. Hover animation; the tip is requested from the UI thread.
    const int hot = hovered;
    bool changed = false;
    for (size_t i = 0; i < items.size(); ++i) {
        PanelItem& item = *items[i];
        const int before = item.hoverLevel;
        const int after = static_cast<int>(i) == hot ? std::min(kFullHover, before + kHoverStep)
                                                    : std::max(0, before - kHoverStep);
        // An item resting at either end of the fade is skipped, so the tip is requested once, in
        // the frame that reaches kFullHover, and not in each later one.
        if (after == before) continue;
        item.hoverLevel = static_cast<uint8_t>(after);
        changed = true;
        if (after == kFullHover && item.tooltip[0] && static_cast<int>(i) != pressed)
            PostSpriteMessage(SPM_SHOW_TIP, static_cast<intptr_t>(i), 0, this);
    }
    if (changed) wholeDirty = 1;
    if (!wholeDirty || !backBuffer.pixels) return 0;

    const int h = backBuffer.height;
    if (gradient) {
        for (int y = 0; y < h; ++y) {
            // The top 70 percent stays black and the rest brightens downwards: with h = 100, row
            // 70 gives 0 and row 99 gives 58.
            const uint8_t v = static_cast<uint8_t>(std::max(0, 200 * y / h - 140));
            uint8_t* row = backBuffer.Row(y);
            for (int x = 0; x < backBuffer.width; ++x) {
                row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = v;
                row[4 * x + 3] = 255;
            }
        }
    } else {
        // Without the gradient the alpha bytes are cleared too, so the background is transparent
        // instead of opaque black.
        std::memset(backBuffer.pixels, 0, backBuffer.size);
    }
    for (size_t i = 0; i < items.size(); ++i) DrawItem(static_cast<int>(i));
    InvalidateAll();
    return 1;
}

void CPanelSprite::DrawItem(int index)
{
    if (!IsItem(index) || !items[size_t(index)]->visible || !backBuffer.pixels) return;
    const PanelItem& item = *items[size_t(index)];
    int glow, strength;
    // The order of the tests sets the priority: checked beats disabled, and disabled beats
    // pressed. glow is the brightness behind the item, strength that of its icon and caption.
    if (item.checked) {
        glow = 160;
        strength = 255;
    } else if (!item.enabled) {
        glow = 0;
        strength = 0;
    } else if (index == pressed) {
        glow = 192;
        strength = 255;
    } else {
        glow = item.hoverLevel;
        strength = 230;
    }
    if (item.kind == 3) glow = 0;
    // Placed in units by the unit images, drawn at `d` device pixels a unit.
    const int d = density > 1 ? density : 1;
    const Rect& r = item.rect;
    if (glow > 0) {
        // A checked item's glow of 160 gives grey 138; the multiplication copies it into all three
        // colour channels.
        const uint32_t grey = static_cast<uint32_t>(glow * 220 / 255);
        FillRect(backBuffer, r.left * d, r.top * d, r.right * d, r.bottom * d, grey * 0x010101u, 255);
    }
    const PanelPlacement p = PlacePanelItem(item.rect, layout, item.icon.pixels ? item.icon.width : 0,
                                            item.icon.pixels ? item.icon.height : 0,
                                            item.captionImage.pixels ? item.captionImage.width : 0,
                                            item.captionImage.pixels ? item.captionImage.height : 0);
    const PixelBuffer8& icon = d > 1 ? item.denseIcon : item.icon;
    const PixelBuffer8& caption = d > 1 ? item.denseCaption : item.captionImage;
    // A strength of 0 still gives 128, so a disabled icon is dimmed but not invisible; 230 gives
    // 243 and 255 gives 255.
    if (p.drawIcon && icon.pixels) AlphaBlendImage(backBuffer, icon, p.iconX * d, p.iconY * d, 0, (strength + 256) / 2);
    if (p.drawCaption && caption.pixels) {
        const uint32_t rb = static_cast<uint32_t>(128 + strength / 2), g = static_cast<uint32_t>(127 + strength / 2);
        BlendColorThroughMask(backBuffer, caption, p.captionX * d, p.captionY * d, (rb << 16) | (g << 8) | rb);
    }
}

void CPanelSprite::HideTip()
{
    if (window) window->HideControlTip();
}

int CPanelSprite::OnMouseMove(int x, int y, uint32_t)
{
    const Rect me = GetRect();
    // Coordinates are relative to the panel. A point outside it ends the capture and drops hover,
    // press and tip together.
    if (x < 0 || y < 0 || x >= me.Width() || y >= me.Height()) {
        if (window) window->CaptureControl(this, false);
        hovered = -1;
        pressed = -1;
        HideTip();
        wholeDirty = 1;
        return 1;
    }
    // The loop runs to the end, so where items overlap the later one is hit, which is also the one
    // drawn on top.
    int hit = kNoItemHovered;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]->visible && items[i]->rect.Contains(x, y)) hit = static_cast<int>(i);
    if (hit != hovered) HideTip();
    hovered = hit;
    if (hit == kNoItemHovered) {
        // Moving onto a gap cancels the press, while moving straight onto another item keeps it,
        // so returning to the first can still complete a click.
        pressed = -1;
        if (window) window->CaptureControl(this, false);
    } else {
        if (window) window->CaptureControl(this, true);
        const PanelItem& item = *items[size_t(hit)];
        if (item.enabled && item.kind != 3) {
            if (window) window->SetClickCursor();
            return 1;
        }
    }
    CMessageSprite* child = ChildFromPoint(x, y);
    if (child) {
        const Rect r = child->GetRect();
        child->OnSetCursor(x - r.left, y - r.top);
    } else if (window) {
        window->Cursor().Arrow();
    }
    return 1;
}

int CPanelSprite::OnLButtonDown(int x, int y, uint32_t flags)
{
    // Updates hovered for this very point, so a press works even if no mouse move came before it.
    OnMouseMove(x, y, flags);
    const int hit = hovered;
    if (!IsItem(hit)) return 1;
    pressed = hit;
    // Survives the button's release, which resets pressed, so that OnLButtonDblClk still knows the
    // item.
    lastPressed = hit;
    NotifyParent(SPM_PANEL_PRESS, items[size_t(hit)]->id, 0);
    wholeDirty = 1;
    return 1;
}

int CPanelSprite::OnLButtonUp(int x, int y, uint32_t)
{
    const int hit = pressed;
    // A click counts only when the button is released over the item it went down on.
    if (IsItem(hit) && hit == hovered && parent && (parent->kind & SPK_INPUT)) {
        const PanelItem& item = *items[size_t(hit)];
        if (item.enabled && item.visible) {
            // The position inside the item is packed with y in the upper 16 bits: x 5, y 3 gives 3
            // * 65536 + 5 = 196613.
            NotifyParent(SPM_PANEL_CLICK, item.id, ((y - item.rect.top) << 16) + (x - item.rect.left));
            if (window) window->PlayClickWave();
        }
    }
    hovered = -1;
    pressed = -1;
    wholeDirty = 1;
    return 1;
}

int CPanelSprite::OnLButtonDblClk(int, int, uint32_t)
{
    // The index is tested again because the items may have changed since the press.
    if (IsItem(lastPressed)) NotifyParent(SPM_PANEL_DBLCLK, items[size_t(lastPressed)]->id, 0);
    return 1;
}

void CPanelSprite::OnCaptureReleased()
{
    hovered = -1;
    pressed = -1;
    wholeDirty = 1;
}

int CPanelSprite::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_SHOW_TIP) {
        const int index = static_cast<int>(msg.wParam);
        // The request was queued by Draw, so the mouse may have moved on, or the item been pressed
        // or removed, before it arrives; a stale one is dropped.
        if (index == hovered && IsItem(index) && index != pressed && items[size_t(index)]->tooltip[0] && window) {
            const Rect r = RectToWindow(items[size_t(index)]->rect);
            window->ShowControlTip(items[size_t(index)]->tooltip, r.right, r.bottom);
        }
        return 1;
    }
    return CMessageSprite::OnSpriteMessage(msg);
}

void CPanelSprite::Release(int flag)
{
    {
        // Items are freed under the lock, which the inner block releases before the base class
        // continues.
        CriticalLock g(lock);
        items.clear();
    }
    CSprite::Release(flag);
}
