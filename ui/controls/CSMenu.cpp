/*
 * Runs a popup menu that builds its item list, measures it, draws it with fades and sliding items,
 * and turns mouse and key input into a command posted to the owner. SetPlacement and Layout must
 * come before OnPopup, which derives the visible band from the anchor, the content height and the
 * width. Draw steps the opening and closing states and posts messages to the menu itself, so the
 * real closing happens in OnSpriteMessage. Sub-menus are linked by pointer plus serial, and input
 * is passed up and down that chain. The lock guards the items and hover state.
 */
#include "ui/controls/CSMenu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"
#include "platform/window/VirtualKeys.h"
#include "platform/system/WideString.h"
#include "ui/sprites/AnimationSwitch.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/DenseControls.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/SpriteRegistry.h"

namespace {

constexpr int kBackgroundGrey = 235;
// The background is opaque: nothing under an open menu shows through its
// texts (the fade in and out still goes through the menu's opacity).
constexpr int kBackgroundAlpha = 255;
constexpr int kTextGrey = 64;
constexpr int kDisabledTextGrey = 150;
constexpr int kDisabledMarkGrey = 192;
// Alpha of the items that were not chosen while the menu fades after a choice.
constexpr int kDimmedItemAlpha = 64;
// Units by which neighbouring items drift apart, per step of distance from the chosen item, during
// the closing fade.
constexpr int kFanOut = 8;

bool IsEmpty(const char16_t* s) { return !s || !s[0]; }

// The clamp matters to callers that subtract: the icon column gradient and the hover band can both
// go below 0, which would otherwise wrap to a bright value.
uint8_t Grey(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// One pixel of the menu background: a darker gradient under the icon column,
// opaque on the outermost rows and columns of the band.
void PutBackground(uint8_t* p, int x, int iconColumn, int alpha)
{
    // The column darkens by one level per unit from the left, then jumps back: with a column of
    // 20, x = 0 gives 235, x = 19 gives 216 and x = 20 gives 235 again.
    const uint8_t g = Grey(x < iconColumn ? kBackgroundGrey - x : kBackgroundGrey);
    p[0] = p[1] = p[2] = g;
    p[3] = static_cast<uint8_t>(alpha);
}

// Paints a grey through the alpha of a coverage image (rendered text, or a
// skin mark), weighted by alpha 0-255, within rows [clipTop, clipBottom).
void PaintCoverage(PixelBuffer8& dest, const PixelBuffer8& mask, int x, int y, int grey, int alpha, int clipTop,
                   int clipBottom)
{
    // An image that was not rendered simply paints nothing, so callers need no check for the tick
    // or the text.
    if (!dest.pixels || !mask.pixels) return;
    // The rows a text line keeps above its top (accents of capitals) paint too.
    const int top = std::max({y - mask.rowsAbove, clipTop, 0}), bottom = std::min({y + mask.height, clipBottom, dest.height});
    const int left = std::max(x, 0), right = std::min(x + mask.width, dest.width);
    const uint8_t g = Grey(grey);
    for (int row = top; row < bottom; ++row) {
        // row - y is negative for the rows above the text's top, so At must accept rows down to
        // -rowsAbove.
        const uint8_t* m = mask.At(left - x, row - y);
        uint8_t* d = dest.At(left, row);
        for (int col = left; col < right; ++col, m += 4, d += 4) {
            // Only the mask's alpha counts, its colours are ignored. A coverage of 128 with alpha
            // 64 gives 128 * 64 / 255 = 32.
            const int k = m[3] * alpha / 255;
            if (k == 0) continue;
            d[0] = BlendValue(k, g, d[0]);
            d[1] = BlendValue(k, g, d[1]);
            d[2] = BlendValue(k, g, d[2]);
            d[3] = BlendValue(k, 255, d[3]);
        }
    }
}

// The point of a sprite (own coordinates) in another top-level sprite's.
void Translate(const CSprite* from, const CSprite* to, int x, int y, int* ox, int* oy)
{
    // Goes through the coordinates both rectangles share: x = 210 in a menu at left 100 is 310
    // there, which is x = 10 in a menu at left 300.
    const Rect a = from->GetRect(), b = to->GetRect();
    *ox = x + a.left - b.left;
    *oy = y + a.top - b.top;
}

// Letter key codes arrive as capitals, so item keys are raised to match. Characters outside a-z
// pass through unchanged.
uint32_t UpperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<uint32_t>(c - 32) : c; }

}  // namespace

CSMenu::CSMenu() { kind = 1 | SPK_INPUT | SPK_POPUP | kMenuKind; }

CSMenu::~CSMenu()
{
    CriticalLock g(lock);
    items.clear();
}

// ---------------------------------------------------------------- items

const MenuItem* CSMenu::Item(int index) const
{
    return index >= 0 && index < ItemCount() ? items[static_cast<size_t>(index)].get() : nullptr;
}

CSMenu* CSMenu::LiveParent() const
{
    // The pointer is compared, not followed, until the serial proves that the sprite still exists.
    // A menu destroyed meanwhile therefore reads as no parent; LiveSubMenu and LiveOwner work the
    // same way. The parent's serial is filled in by Layout, not by AddItemEx.
    return parentMenu && LiveSpriteOfSerial(parentMenuSerial) == parentMenu ? parentMenu : nullptr;
}

CSMenu* CSMenu::LiveSubMenu() const
{
    return openSubMenu && LiveSpriteOfSerial(openSubMenuSerial) == openSubMenu ? openSubMenu : nullptr;
}

CMessageSprite* CSMenu::LiveOwner() const
{
    return owner && LiveSpriteOfSerial(ownerSerial) == owner ? owner : nullptr;
}

// Returns the first item matching either the key or the id. An empty key or a zero id switches
// that test off, so callers pass nullptr or 0 to search by the other alone, and separators, which
// have neither, are not found. Keys compare with case.
int CSMenu::FindItem(const char16_t* key, int32_t commandId) const
{
    CriticalLock g(lock);
    for (size_t i = 0; i < items.size(); ++i) {
        const MenuItem& it = *items[i];
        if (!IsEmpty(key) && std::u16string_view(it.key) == std::u16string_view(key)) return static_cast<int>(i);
        if (commandId != 0 && it.commandId == commandId) return static_cast<int>(i);
    }
    return -1;
}

int CSMenu::AddItemRecord(std::unique_ptr<MenuItem> item)
{
    const bool hasKey = item->key[0] != 0;
    // Key and id must each be unique in the menu, because the other calls address an item by them.
    // A duplicate is refused with 0 and the record is dropped.
    if ((hasKey && FindItem(item->key, 0) >= 0) || (item->commandId != 0 && FindItem(nullptr, item->commandId) >= 0))
        return 0;
    // No key and no id makes a separator. It skips the duplicate test above, so a menu can hold
    // several.
    if (!hasKey && item->commandId == 0) {
        item->separator = 1;
        item->height = MenuItem::kSeparatorHeight;
    }
    CriticalLock g(lock);
    items.push_back(std::move(item));
    return 1;
}

namespace {

// A null text is looked up from the key, while an empty string is kept as an empty label. Overlong
// strings are cut to the fixed buffers, and the lookup uses the key as already cut.
std::unique_ptr<MenuItem> NewItem(const char16_t* key, int32_t commandId, const char16_t* text)
{
    auto item = std::make_unique<MenuItem>();
    if (!IsEmpty(key)) CopyStringTruncated(item->key, MenuItem::kKeyUnits, key);
    item->commandId = commandId;
    if (text) CopyStringTruncated(item->text, MenuItem::kTextUnits, text);
    else if (!IsEmpty(key)) CopyStringTruncated(item->text, MenuItem::kTextUnits, UIText(item->key));
    return item;
}

}  // namespace

int CSMenu::AddItem(const char16_t* key, int32_t commandId, const char16_t* text, const PixelBuffer8* icon)
{
    auto item = NewItem(key, commandId, text);
    // The caller's image is copied now: nothing keeps a pointer to it.
    if (icon && icon->pixels && !item->icon.CopyFrom(*icon)) return 0;
    return AddItemRecord(std::move(item));
}

int CSMenu::AddItemEx(const char16_t* key, int32_t commandId, const char16_t* text, const char16_t* iconFile,
                      const char16_t* shortcut, CSMenu* subMenu)
{
    auto item = NewItem(key, commandId, text);
    // Only the file name is kept here; Layout loads the image when it first needs it.
    if (!IsEmpty(iconFile)) CopyStringTruncated(item->iconFile, MenuItem::kIconFileUnits, iconFile);
    if (!IsEmpty(shortcut)) CopyStringTruncated(item->shortcut, MenuItem::kShortcutUnits, shortcut);
    // A menu given as its own sub-menu is ignored and the item is added as a plain one, since
    // Layout and Release walk down through the sub-menus.
    if (subMenu && subMenu != this) {
        item->subMenu = subMenu;
        item->subMenuSerial = subMenu->serial;
    }
    if (!AddItemRecord(std::move(item))) return 0;
    // Linked only after the item was accepted, so a refused duplicate leaves the sub-menu's parent
    // as it was.
    if (subMenu && subMenu != this) subMenu->parentMenu = this;
    return 1;
}

void CSMenu::EnableItem(int32_t commandId, int flag)
{
    const int i = FindItem(nullptr, commandId);
    if (i < 0) return;
    CriticalLock g(lock);
    items[static_cast<size_t>(i)]->enabled = flag ? 1 : 0;
    // Draw skips painting when nothing moved, so the change shows only if the menu is marked
    // dirty.
    wholeDirty = 1;
}

void CSMenu::CheckItem(int32_t commandId, int flag)
{
    const int i = FindItem(nullptr, commandId);
    if (i < 0) return;
    CriticalLock g(lock);
    items[static_cast<size_t>(i)]->checked = flag ? 1 : 0;
    wholeDirty = 1;
}

void CSMenu::SetItemTip(int32_t commandId, const char16_t* text)
{
    const int i = FindItem(nullptr, commandId);
    if (i < 0) return;
    CriticalLock g(lock);
    MenuItem& it = *items[static_cast<size_t>(i)];
    // Null clears the tip. No repaint is needed, as the tip is not part of the menu's own picture.
    if (text) CopyStringTruncated(it.tip, MenuItem::kTipUnits, text);
    else it.tip[0] = 0;
}

// ---------------------------------------------------------------- layout

int CSMenu::Layout()
{
    // Sub-menus are made sprites of this window now, if nobody has yet, and
    // know their parent by its serial from here on.
    for (auto& p : items) {
        CSMenu* sub = p->subMenu;
        if (!sub) continue;
        // A zero serial means the sprite has not been created. It goes one level above this menu
        // so that it covers it where they overlap.
        if (!sub->serial && !sub->EnsureCreated(window, z + 1)) return 0;
        // Refreshed on each layout, because a sub-menu added before it was created had no serial
        // for AddItemEx to record.
        p->subMenuSerial = sub->serial;
        sub->parentMenu = this;
        sub->parentMenuSerial = serial;
    }
    CriticalLock g(lock);
    CUIPainter& painter = UIResource().Painter();
    int widest = 0;
    // Starts at 2 for the one-unit edge above and below the items; PlaceItems leaves the upper one
    // free.
    contentHeight = 2;
    iconColumn = 20;
    for (auto& p : items) {
        MenuItem& it = *p;
        // Images already made are kept, so a repeated layout renders only what is missing. A
        // failure returns 0 before the width is set.
        if (!it.textImage.pixels && !painter.RenderText(it.text, it.textImage)) return 0;
        if (it.iconFile[0] && !it.icon.pixels && !LoadControlIcon(it.icon, it.iconFile)) return 0;
        if (it.subMenu) {
            // The arrow of a sub-menu takes the place of the shortcut text, so such an item does
            // not show its shortcut.
            const PixelBuffer8* arrow = painter.controlStrip.Get(CUIPainter::kCellMenuIcons + 1);
            if (!arrow || !it.shortcutImage.CopyFrom(*arrow)) return 0;
        } else if (it.shortcut[0] && !it.shortcutImage.pixels && !painter.RenderText(it.shortcut, it.shortcutImage)) {
            return 0;
        }
        const bool hasShortcut = it.subMenu || it.shortcut[0];
        // For a text 100 wide and a shortcut 30 wide this gives 113 + 80 = 193, then 198 with the
        // margin below, and 218 in all with an icon column of 20.
        const int w = (it.text[0] ? it.textImage.width + 13 : 5) + (hasShortcut ? it.shortcutImage.width + 50 : 0);
        widest = std::max(widest, w + 5);
        // A wider icon stretches the column for the whole menu: an icon of 24 makes it 32. This is
        // why the column is added to the width only after the loop.
        if (it.icon.pixels && it.icon.width > iconColumn) iconColumn = it.icon.width + 8;
        contentHeight += it.height;
        if (!MakeDenseImages(it)) return 0;
    }
    width = widest + iconColumn;
    return 1;
}

// Makes the extra images for a display with more than one device pixel per unit. Layout still
// measures the plain images, so the menu keeps the same size in units; these only replace the
// pixels that DrawItem paints.
int CSMenu::MakeDenseImages(MenuItem& it)
{
    const int d = Dens();
    if (d == 1) return 1;
    CUIPainter& painter = UIResource().Painter();
    if (!it.denseText.pixels && !painter.RenderText(it.text, it.denseText, {}, 0, 0, nullptr, d)) return 0;
    // A dense icon that could not be made does not fail the layout: DrawItem then leaves the icon
    // out.
    if (it.icon.pixels && !it.denseIcon.pixels) MakeDenseImage(it.icon, it.iconFile, d, it.denseIcon);
    if (it.subMenu) {
        const PixelBuffer8* arrow = painter.Shared(d).controlStrip.Get(CUIPainter::kCellMenuIcons + 1);
        if (!arrow || !it.denseShortcut.CopyFrom(*arrow)) return 0;
    } else if (it.shortcut[0] && !it.denseShortcut.pixels &&
               !painter.RenderText(it.shortcut, it.denseShortcut, {}, 0, 0, nullptr, d)) {
        return 0;
    }
    return 1;
}

int CSMenu::EnsureCreated(CRenderWindow* win, int zLevel)
{
    if (serial) return 1;
    // Created hidden with a one-unit rectangle as a placeholder, which is enough to get a serial.
    if (!Create(nullptr, win, 0, zLevel, Rect(0, 0, 1, 1))) return 0;
    Show(false);
    return 1;
}

// Must run before OnPopup, which reads the anchor and direction. The anchor is a height in the
// menu's own coordinates, and the owner's serial is stored so that a later command is not sent to
// a destroyed owner.
void CSMenu::SetPlacement(CMessageSprite* newOwner, int anchor, bool opensUpward)
{
    CriticalLock g(lock);
    owner = newOwner;
    ownerSerial = newOwner ? newOwner->serial : 0;
    anchorY = anchor;
    upward = opensUpward ? 1 : 0;
}

int CSMenu::OnCreate()
{
    if (!scrollBar.Create(this, window, 1, 2, Rect(0, 0, kScrollBarWidth, 100))) return 0;
    AddChild(&scrollBar);
    scrollBar.Show(false);
    return 1;
}

// ---------------------------------------------------------------- opening

void CSMenu::OnPopup()
{
    CriticalLock g(lock);
    // The fade starts at 64 rather than 0, so the first frame already shows something.
    opacity = 64;
    // Parks the hover band above the menu with no item hovered; the first hover makes it glide in
    // from there.
    bandTargetY = bandY = -100;
    bandTargetHeight = bandHeight = 20;
    hovered = -1;
    chosen = -1;
    tipPosted = -1;
    openSubMenu = nullptr;
    openingItem = -1;
    state = kOpening;
    enabled = 1;
    bandLeft = 0;
    bandRight = width;
    const int spriteHeight = Height();
    scroll = 0;
    if (!upward) {
        bandTop = anchorY;
        // Shortened to keep the edge margin at the bottom, but not above its own top, so the band
        // height cannot be negative.
        bandBottom = std::max(bandTop, std::min(spriteHeight - kEdgeMargin, anchorY + contentHeight + 2));
    } else {
        bandBottom = anchorY;
        bandTop = anchorY - contentHeight;
        if (bandTop < kEdgeMargin) {
            bandTop = kEdgeMargin;
            // An upward menu that does not fit starts scrolled to its end, so the items nearest
            // the anchor show first. With content 500, anchor 400 and margin m, the band is 400 -
            // m high and the scroll is 100 + m, exactly MaxScroll.
            scroll = contentHeight - anchorY + kEdgeMargin;
        }
        bandTop = std::min(bandTop, bandBottom);
    }
    scroll = std::clamp(scroll, 0, MaxScroll());
    // The targets must be set before the starting positions below, which are computed from them.
    PlaceItems();
    // The items slide in from the anchor.
    const int spread = items.size() < 11 ? 4 : 2;
    // With a spread of 4, an item 30 units from the anchor starts 120 units away, and Animate
    // closes the gap. Menus of 11 or more items use 2, which keeps the far items from starting too
    // far out.
    for (auto& it : items) it->currentY = anchorY + spread * (it->targetY - anchorY);
    scrollBar.SetPosition(width - kScrollBarWidth - 1, bandTop + 1, kScrollBarWidth,
                          std::max(1, bandBottom - bandTop - 2));
    UpdateScrollBar();
    visible = 1;
    wholeDirty = 1;
}

int CSMenu::MaxScroll() const { return std::max(0, contentHeight - (bandBottom - bandTop)); }

// Turns the scroll offset into item positions. The targets are what hit testing, scrolling and the
// resting picture use; currentY matters only during the animation.
void CSMenu::PlaceItems()
{
    int y = bandTop + 1 - scroll;
    for (auto& it : items) {
        it->targetY = y;
        y += it->height;
    }
}

void CSMenu::UpdateScrollBar()
{
    CriticalLock g(lock);
    // Shown only when the content does not fit, and kept hidden while the menu fades out.
    const bool shown = bandBottom - bandTop < contentHeight && state != kClosingChosen && state != kClosingPlain;
    scrollBar.rangeMin = 0;
    scrollBar.rangeMax = contentHeight;
    scrollBar.page = bandBottom - bandTop;
    scrollBar.position = scroll;
    if (shown != (scrollBar.visible != 0)) scrollBar.Show(shown);
    scrollBar.wholeDirty = 1;
    // The scroll may have changed, so the items are placed again before the repaint.
    PlaceItems();
    wholeDirty = 1;
}

void CSMenu::SetScroll(int value)
{
    // UpdateScrollBar takes the same lock again, as do other nested calls here, so the lock has to
    // allow re-entry by the thread that holds it.
    CriticalLock g(lock);
    scroll = std::clamp(value, 0, MaxScroll());
    UpdateScrollBar();
}

void CSMenu::ScrollIntoView(int index)
{
    CriticalLock g(lock);
    const MenuItem* it = Item(index);
    if (!it) return;
    const int top = it->targetY + scroll;  // unscrolled position
    // Scrolls by the least amount needed. With a band from 0 to 100, no scroll and an item at 90
    // of height 24, the second branch sets 114 - 100 + 1 = 15, which puts the item's end at 99,
    // just inside the edge.
    if (it->targetY < bandTop + 1) SetScroll(top - bandTop - 1);
    else if (it->targetY + it->height > bandBottom - 1) SetScroll(top + it->height - bandBottom + 1);
}

// ---------------------------------------------------------------- drawing

void CSMenu::FinishClose(int chosenFlag)
{
    opacity = 0;
    state = kIdle;
    PostSpriteMessage(SPM_MENU_CLOSED, chosenFlag, 0, this);
}

void CSMenu::Animate()
{
    const int s = state;
    const int o = opacity;
    const bool opening = s == kOpening;
    // Tests the opacity set by the previous step, so the last frame of the fade is shown before
    // the state changes. With animation off the first call ends it at once.
    if (!g_animationOn || (opening && o >= 255) || (!opening && o <= 0)) {
        if (opening) {
            opacity = 255;
            state = kIdle;
            // The end-to-end scripts read the menu from the screen once this
            // frame is presented.
            if (trace::On()) trace::Write(traceline::MenuAtRest(serial));
        } else {
            FinishClose(s == kClosingChosen ? 1 : 0);
        }
        wholeDirty = 1;
        return;
    }
    if (backBuffer.pixels) std::memset(backBuffer.pixels, 0, backBuffer.size);
    for (size_t i = 0; i < items.size(); ++i) {
        MenuItem& it = *items[i];
        const int gap = it.targetY - it.currentY;
        // Covers two thirds of the gap each frame and snaps when under 4, where the integer
        // division would slow to a crawl: gaps run 90, 30, 10, 4, 2, then 0.
        it.currentY = std::abs(gap) >= 4 ? it.currentY + gap * 2 / 3 : it.targetY;
        if (it.currentY + it.height <= 0 || it.currentY >= backBuffer.height / Dens()) continue;
        const bool dimmed = s == kClosingChosen && static_cast<int>(i) != chosen;
        // Items carry their own background and are not clipped to the band, because they travel
        // outside it while they move.
        DrawItem(it, it.currentY, true, dimmed ? kDimmedItemAlpha : 255, false);
    }
    int next;
    if (items.size() == 1) next = opening ? 255 : 0;
    else if (opening) next = (o + 255) / 2 >= 240 ? 255 : (o + 255) / 2;
    else next = o - 64 < 15 ? 0 : o - 64;
    opacity = next;
}

void CSMenu::DrawBackground()
{
    // Every position below is in units times the density; a one-unit edge
    // is `d` device pixels thick.
    std::memset(backBuffer.pixels, 0, backBuffer.size);
    const int d = Dens();
    const int top = std::max(bandTop * d, 0), bottom = std::min(bandBottom * d, backBuffer.height);
    const int left = std::max(bandLeft * d, 0), right = std::min(bandRight * d, backBuffer.width);
    for (int y = top; y < bottom; ++y) {
        const bool edgeRow = y < (bandTop + 1) * d || y >= (bandBottom - 1) * d;
        uint8_t* p = backBuffer.At(left, y);
        for (int x = left; x < right; ++x, p += 4) {
            const bool edge = edgeRow || x < (bandLeft + 1) * d || x >= (bandRight - 1) * d;
            // Dividing by the density keeps the gradient the same in units on a dense display.
            PutBackground(p, x / d, iconColumn, edge ? 255 : kBackgroundAlpha);
        }
    }
}

// Used in two ways: Animate draws moving items with their own background and no clipping, while
// Draw paints items at rest over DrawBackground, clipped inside the band's edges so that scrolled
// items do not cover them.
void CSMenu::DrawItem(const MenuItem& item, int y, bool withBackground, int alpha, bool clipped)
{
    // `y` and the item's measures are units; the drawing is in device pixels.
    PixelBuffer8& dest = backBuffer;
    if (!dest.pixels) return;
    const int d = Dens();
    const int clipTop = clipped ? (bandTop + 1) * d : 0;
    const int clipBottom = clipped ? (bandBottom - 1) * d : dest.height;
    if (withBackground) {
        const int a = alpha * kBackgroundAlpha / 255;
        for (int row = std::max(y * d, 0); row < std::min((y + item.height) * d, dest.height); ++row) {
            uint8_t* p = dest.At(0, row);
            for (int x = 0; x < std::min(width * d, dest.width); ++x, p += 4) PutBackground(p, x / d, iconColumn, a);
        }
    } else if (y + item.height <= bandTop || y >= bandBottom) {
        return;
    }
    if (item.separator) {
        if (width <= 0) return;
        const int line = (y + item.height / 2) * d;
        for (int row = line; row < line + d; ++row) {
            if (row < clipTop || row >= clipBottom || row < 0 || row >= dest.height) continue;
            uint8_t* p = dest.At(0, row);
            for (int x = 0; x < std::min(width * d, dest.width); ++x, p += 4) {
                // Maps the width onto 272 steps and leaves the ends free. The grey runs from 149
                // at step 9 to 233 at step 262, so the line fades into the background of 235 on
                // the right.
                const int q = 272 * x / (width * d);
                if (q < 9 || q > 262) continue;
                const uint8_t g = Grey((442 + q) * 85 / 256);
                const int k = kBackgroundAlpha * alpha / 255;
                p[0] = BlendValue(k, g, p[0]);
                p[1] = BlendValue(k, g, p[1]);
                p[2] = BlendValue(k, g, p[2]);
                p[3] = BlendValue(k, 255, p[3]);
            }
        }
        return;
    }
    const PixelBuffer8* tick = UIResource().Painter().Shared(d).controlStrip.Get(CUIPainter::kCellMenuIcons);
    const PixelBuffer8& icon = d > 1 ? item.denseIcon : item.icon;
    // A checked item shows the tick in place of its icon, since both use the same column.
    if (item.checked && tick) {
        const int tw = tick->width / d, th = tick->height / d;
        const int x = (iconColumn - tw - 2) / 2 + 2;
        PaintCoverage(dest, *tick, x * d, (y + (item.height - th) / 2) * d, item.enabled ? 0 : kDisabledMarkGrey,
                      alpha, clipTop, clipBottom);
    } else if (item.icon.pixels && icon.pixels) {
        const int x = (iconColumn - item.icon.width - 2) / 2 + 2;
        // This blend takes 256 as full strength, so a full alpha of 255 is scaled up to 256. A
        // disabled item's icon gets a quarter of that.
        const int opacity256 = (item.enabled ? 256 : 64) * alpha / 255;
        AlphaBlendImage(dest, icon, x * d, (y + (item.height - item.icon.height) / 2) * d, 0, opacity256, 0, clipTop,
                        dest.width, clipBottom);
    }
    const int grey = item.enabled ? kTextGrey : kDisabledTextGrey;
    const PixelBuffer8& text = d > 1 ? item.denseText : item.textImage;
    const PixelBuffer8& shortcut = d > 1 ? item.denseShortcut : item.shortcutImage;
    // Placed by the plain image's height even when the dense one is painted, so rounding in the
    // dense image cannot shift the line.
    if (item.textImage.pixels && text.pixels)
        PaintCoverage(dest, text, (iconColumn + 8) * d, (y + (item.height - item.textImage.height) / 2) * d, grey,
                      alpha, clipTop, clipBottom);
    // Aligned to the right: the image ends 4 units before the menu's right side whatever its
    // width.
    if (item.shortcutImage.pixels && shortcut.pixels)
        PaintCoverage(dest, shortcut, (width - 4) * d - shortcut.width,
                      (y + (item.height - item.shortcutImage.height) / 2) * d, grey, alpha, clipTop, clipBottom);
}

// Darkens what is already painted, so it must come after the background and the items. It stays
// inside the one-unit edges.
void CSMenu::DrawHoverBand()
{
    const int d = Dens();
    const int top = std::max({bandY * d, (bandTop + 1) * d, 0});
    const int bottom = std::min({(bandY + bandHeight) * d, (bandBottom - 1) * d, backBuffer.height});
    const int right = std::min((width - 1) * d, backBuffer.width);
    const int span = std::max(width * d, 1);
    for (int y = top; y < bottom; ++y) {
        uint8_t* p = backBuffer.At(d, y);
        for (int x = d; x < right; ++x, p += 4) {
            // Strongest at the left and fading to the right: with a width of 200 the loss is 64 at
            // the left, 39 at x = 100 and about 14 at the right side.
            const int loss = 64 - 50 * x / span;
            p[0] = Grey(p[0] - loss);
            p[1] = Grey(p[1] - loss);
            p[2] = Grey(p[2] - loss);
        }
    }
}

// Handles one frame. While a fade runs, Animate paints and another frame is requested; otherwise
// the resting picture is rebuilt, but only if something is dirty or the hover band moved.
int CSMenu::Draw(uint32_t)
{
    if (state != kIdle) {
        Animate();
        if (state != kIdle) {
            redrawNext = 1;
            InvalidateAll();
            return 1;
        }
    }
    if (!visible || (parent && IsSpriteAlive(parent) && !parent->visible)) return 0;

    // The hover band glides toward its target.
    const auto glide = [](int& value, int target) {
        if (value == target) return false;
        // From 0 to a target of 60 the steps are 40, 53, then 57, which is within 3 and snaps to
        // 60. The snap is needed because integer division could stop short of the target.
        value = (2 * target + value) / 3;
        if (std::abs(target - value) <= 3) value = target;
        return true;
    };
    // Both glides run before they are combined; putting the calls straight into the || would hold
    // the position back until the height had arrived.
    const bool movedHeight = glide(bandHeight, bandTargetHeight);
    const bool movedY = glide(bandY, bandTargetY);
    const bool moved = movedHeight || movedY;
    if (moved) redrawNext = 1;
    // Arrived on an item with a tip: the UI thread shows it.
    if (!moved && hovered >= 0 && hovered < ItemCount() && bandTargetHeight > 0 && tipPosted != hovered &&
        items[static_cast<size_t>(hovered)]->tip[0]) {
        // Remembered so that the tip is posted once per hover and not on each frame; SetHotItem
        // resets it.
        tipPosted = hovered;
        PostSpriteMessage(SPM_SHOW_TIP, hovered, 0, this);
    }
    if (!wholeDirty && !moved) return 0;
    if (!backBuffer.pixels) return 0;
    DrawBackground();
    for (const auto& it : items) DrawItem(*it, it->targetY, false, 255, true);
    DrawHoverBand();
    InvalidateAll();
    return 1;
}

// ---------------------------------------------------------------- hover and choice

int CSMenu::ItemFromPoint(int x, int y) const
{
    CriticalLock g(lock);
    // Items scrolled out of the band still have positions, so this test keeps them from being hit.
    if (!InsideBand(x, y)) return -1;
    for (size_t i = 0; i < items.size(); ++i) {
        const MenuItem& it = *items[i];
        if (it.targetY < y && y < it.targetY + it.height) return static_cast<int>(i);
    }
    return -1;
}

bool CSMenu::InsideBand(int x, int y) const { return x >= bandLeft && x < bandRight && y >= bandTop && y < bandBottom; }

// Fills subX and subY only when a live, visible sub-menu is open. A true result also means that
// openSubMenu can be used, which the input handlers rely on.
bool CSMenu::InsideSubMenuBand(int x, int y, int* subX, int* subY) const
{
    CSMenu* sub = LiveSubMenu();
    if (!sub || !sub->visible) return false;
    Translate(this, sub, x, y, subX, subY);
    return sub->InsideBand(*subX, *subY);
}

// Moves the hover to an item, or off with an index that is not valid, and opens or closes
// sub-menus to follow it. The decisions are made under the lock, but the hiding and opening wait
// until it is released, since they call into other menus and the window.
void CSMenu::SetHotItem(int index)
{
    if (index == hovered) return;
    if (window) window->HideControlTip();
    CSMenu* toHide = nullptr;
    CSMenu* toOpen = nullptr;
    int openY = 0;
    {
        CriticalLock g(lock);
        const MenuItem* it = Item(index);
        hovered = it ? index : -1;
        tipPosted = -1;
        if (!it) {
            bandTargetY = -100;
            bandTargetHeight = 0;
            return;
        }
        CSMenu* sub = it->subMenu && LiveSpriteOfSerial(it->subMenuSerial) == it->subMenu ? it->subMenu : nullptr;
        if (sub && it->enabled) {
            if (LiveSubMenu() != sub || !sub->visible) {
                // The old sub-menu has to be noted before openSubMenu is overwritten below.
                if (LiveSubMenu()) toHide = openSubMenu;
                toOpen = sub;
                openY = it->targetY;
            }
            openSubMenu = sub;
            openSubMenuSerial = sub->serial;
            // An open sub-menu survives while the hover is on an item next to the one that opened
            // it, so a pointer crossing at a slant toward it does not close it. If item 3 opened
            // it, items 2 and 4 keep it and item 5 closes it.
            openingItem = index;
        } else if (LiveSubMenu() && std::abs(index - openingItem) > 1) {
            toHide = openSubMenu;
            openSubMenu = nullptr;
            openingItem = -1;
        }
        bandTargetY = it->targetY;
        bandTargetHeight = it->height;
        // An item that cannot be chosen gets no band: it shrinks to nothing at the item's middle.
        if (!it->Selectable()) {
            bandTargetY = it->targetY + it->height / 2;
            bandTargetHeight = 0;
        }
        wholeDirty = 1;
    }
    if (toHide) toHide->Hide();
    if (toOpen && window) {
        const Rect r = GetRect();
        // Beside this menu: to its right, or to its left when there is no room.
        if (!window->PopupMenu(toOpen, true, true, LiveOwner(), r.left + width + 1, r.top + openY, r.left - 1)) {
            CriticalLock g(lock);
            openSubMenu = nullptr;
            openingItem = -1;
        }
    }
}

void CSMenu::ChooseItem(int index)
{
    const MenuItem* it = Item(index);
    if (!it || !it->Selectable()) return;
    // An item with a sub-menu sends no command; choosing it only opens the sub-menu.
    if (it->subMenu) {
        SetHotItem(index);
        return;
    }
    EndMenu(index, true);
    if (window) window->PlayClickWave();
}

// Works in two steps. The animated call stores the choice and starts the fade; when the fade ends,
// the second call, not animated, ignores its index and sends the command of the stored choice.
// That is why OnSpriteMessage can pass -1.
void CSMenu::EndMenu(int index, bool animated)
{
    if (animated) {
        CriticalLock g(lock);
        state = kClosingChosen;
        chosen = index;
        scrollBar.Show(false);
        // The chosen item stays put and the others drift away: with item 2 chosen, item 0 moves up
        // 16 and item 3 down 8. The scroll bar is hidden directly above because UpdateScrollBar
        // would place the items again and undo this.
        for (size_t i = 0; i < items.size(); ++i) items[i]->targetY += (static_cast<int>(i) - chosen) * kFanOut;
        wholeDirty = 1;
        return;
    }
    int32_t command = 0;
    {
        CriticalLock g(lock);
        const MenuItem* it = Item(chosen);
        // CloseNow resets the choice to -1, so a second closing message finds no item and sends no
        // second command.
        if (!it || !visible) return;
        command = it->commandId;
    }
    // The owner gets the id by value: the items are gone when it reads it.
    if (CMessageSprite* o = LiveOwner()) o->PostSpriteMessage(SPM_MENU_COMMAND, command, 0, this);
    CloseNow();
}

// Closes the whole chain of menus, up and down, and empties them, so a menu must be filled again
// before it is reopened. Hide is the lighter way that keeps the items.
void CSMenu::CloseNow()
{
    if (!visible) return;
    CSMenu* sub;
    CSMenu* up;
    {
        CriticalLock g(lock);
        enabled = 0;
        hovered = -1;
        chosen = -1;
        state = kIdle;
        scrollBar.Show(false);
        // Both neighbours are read before Release, which clears the links and items.
        sub = LiveSubMenu();
        openSubMenu = nullptr;
        openingItem = -1;
        up = LiveParent();
    }
    // Must come before the calls to the neighbours: they call back into this menu, and the visible
    // test at the top ends that recursion.
    Show(false);
    if (window) window->PopModal(this);
    if (trace::On()) trace::Write(traceline::MenuClosed(serial));
    Release(0);
    if (sub) sub->CloseNow();
    if (up) up->CloseNow();
    if (window) window->HideControlTip();
}

bool CSMenu::FadingOut() const { return state == kClosingChosen || state == kClosingPlain; }

// Skips the rest of a fade without losing its outcome: a pending choice still sends its command,
// and a plain close just closes.
void CSMenu::EndFadeNow()
{
    const int s = state;
    if (s == kClosingChosen) EndMenu(chosen, false);
    else if (s == kClosingPlain) CloseNow();
}

void CSMenu::Close(bool animated)
{
    if (!visible) return;
    if (animated) {
        CriticalLock g(lock);
        // Only the state changes here; Draw then fades the menu and posts the message that closes
        // it.
        state = kClosingPlain;
        scrollBar.Show(false);
        wholeDirty = 1;
    } else {
        CloseNow();
    }
    if (window) window->HideControlTip();
}

// Takes this menu and its open sub-menus off the screen but keeps the items and leaves the parent
// open, so hovering the same parent item can open it again.
void CSMenu::Hide()
{
    CSMenu* sub;
    {
        CriticalLock g(lock);
        hovered = -1;
        state = kIdle;
        sub = LiveSubMenu();
        openSubMenu = nullptr;
        openingItem = -1;
    }
    if (sub) sub->Hide();
    Show(false);
    if (window) window->PopModal(this);
}

// With flag 0 it only empties the menu and its sub-menus; a nonzero flag also releases the sprite
// through the base class.
void CSMenu::Release(int flag)
{
    {
        CriticalLock g(lock);
        for (auto& it : items) {
            CSMenu* sub = it->subMenu;
            // A sub-menu that was destroyed on its own is skipped, as its pointer no longer refers
            // to a sprite.
            if (!sub || LiveSpriteOfSerial(it->subMenuSerial) != sub) continue;
            sub->Release(flag);
            if (sub->parentMenu == this) sub->parentMenu = nullptr;
        }
        items.clear();
        state = kIdle;
        hovered = -1;
    }
    if (flag) CPopupSprite::Release(flag);
}

// ---------------------------------------------------------------- input

void CSMenu::ToParent(int x, int y, int* px, int* py) const
{
    // Leaves px and py unset when there is no live parent, so callers test for one first.
    if (CSMenu* up = LiveParent()) Translate(this, up, x, y, px, py);
}

// Tries the scroll bar, then the open sub-menu, then the parent, so a whole chain follows the
// pointer whichever menu receives the move.
int CSMenu::OnMouseMove(int x, int y, uint32_t flags)
{
    if (Animating()) return 1;
    if (ChildFromPoint(x, y)) return CMessageSprite::OnMouseMove(x, y, flags);
    int sx, sy;
    if (InsideSubMenuBand(x, y, &sx, &sy)) return openSubMenu->OnMouseMove(sx, sy, flags);
    if (!InsideBand(x, y)) {
        if (CSMenu* up = LiveParent()) {
            int px, py;
            ToParent(x, y, &px, &py);
            // The parent passes moves down only for points inside its sub-menu's band, so this
            // does not bounce back. This menu still goes on to drop its own hover below.
            up->OnMouseMove(px, py, flags);
        }
    }
    SetHotItem(ItemFromPoint(x, y));
    OnSetCursor(x, y);
    return 1;
}

int CSMenu::OnSetCursor(int x, int y)
{
    int sx, sy;
    if (InsideSubMenuBand(x, y, &sx, &sy)) return openSubMenu->OnSetCursor(sx, sy);
    if (CMessageSprite* c = ChildFromPoint(x, y)) {
        const Rect r = c->GetRect();
        return c->OnSetCursor(x - r.left, y - r.top);
    }
    if (!InsideBand(x, y)) {
        if (CSMenu* up = LiveParent()) {
            int px, py;
            ToParent(x, y, &px, &py);
            return up->OnSetCursor(px, py);
        }
    }
    const MenuItem* it = Item(ItemFromPoint(x, y));
    if (!window) return 1;
    if (it && it->Selectable()) window->SetClickCursor();
    else window->Cursor().Arrow();
    return 1;
}

int CSMenu::OnLButtonDown(int x, int y, uint32_t flags)
{
    // Presses are ignored only while closing; during the opening fade they already count.
    if (state == kClosingChosen || state == kClosingPlain) return 1;
    if (ChildFromPoint(x, y)) return CMessageSprite::OnLButtonDown(x, y, flags);
    int sx, sy;
    if (InsideSubMenuBand(x, y, &sx, &sy)) return openSubMenu->OnLButtonDown(sx, sy, flags);
    if (InsideBand(x, y)) {
        // A press on a separator or disabled item is still consumed and leaves the menu open.
        ChooseItem(ItemFromPoint(x, y));
        return 1;
    }
    if (CSMenu* up = LiveParent()) {
        int px, py;
        ToParent(x, y, &px, &py);
        return up->OnLButtonDown(px, py, flags);
    }
    // A press outside closes the menu; what lies under the pointer gets the
    // whole click at once.
    const Rect r = GetRect();
    // Window and rectangle are saved before closing, and the click is replayed after it, so that
    // it lands on what was under the menu and not on the menu itself.
    CRenderWindow* w = window;
    CloseNow();
    if (w) w->ReplayClick(x + r.left, y + r.top, false);
    return 1;
}

int CSMenu::OnRButtonDown(int x, int y, uint32_t flags)
{
    // A right press inside the menu is swallowed without choosing; outside the chain it closes the
    // menu and is replayed like a left one.
    if (Animating() || InsideBand(x, y)) return 1;
    int sx, sy;
    if (InsideSubMenuBand(x, y, &sx, &sy)) return 1;
    if (CSMenu* up = LiveParent()) {
        int px, py;
        ToParent(x, y, &px, &py);
        return up->OnRButtonDown(px, py, flags);
    }
    const Rect r = GetRect();
    CRenderWindow* w = window;
    CloseNow();
    if (w) w->ReplayClick(x + r.left, y + r.top, true);
    return 1;
}

int CSMenu::OnMouseWheel(int, int, int delta)
{
    CriticalLock g(lock);
    // The step may overshoot either end, because SetScroll clamps it.
    SetScroll(delta <= 0 ? scroll + kWheelStep : scroll - kWheelStep);
    return 1;
}

int CSMenu::NextSelectable(int from, int step) const
{
    const int n = ItemCount();
    for (int k = 1; k <= n; ++k) {
        // Wraps at both ends, the second modulo repairing negative results: with 5 items, from 0
        // going up gives -1 and then 4. The loop can come back to the starting item itself, and an
        // empty menu skips it, so there is no division by zero.
        const int i = ((from + step * k) % n + n) % n;
        if (items[static_cast<size_t>(i)]->Selectable()) return i;
    }
    return -1;
}

// Matches the first character of the item's key, not of its displayed text, so accelerators do not
// change with the label.
int CSMenu::FindAccelerator(uint32_t key) const
{
    CriticalLock g(lock);
    for (size_t i = 0; i < items.size(); ++i) {
        const MenuItem& it = *items[i];
        if (it.Selectable() && it.key[0] && UpperAscii(it.key[0]) == key) return static_cast<int>(i);
    }
    return -1;
}

int CSMenu::OnKeyDown(uint32_t key, int, uint32_t)
{
    if (state == kClosingChosen || state == kClosingPlain) return 1;
    const int n = ItemCount();
    // -2 means the key was not a navigation key. -1 from NextSelectable means there was nothing to
    // go to, and the key is still consumed.
    int target = -2;
    switch (key) {
    case VK_RETURN:
        ChooseItem(hovered);
        return 1;
    case VK_ESCAPE:
        Close(true);
        return 1;
    case VK_UP:
        // With no hover, starting from n makes Up reach the last item, just as Down from -1
        // reaches the first.
        target = NextSelectable(hovered < 0 ? n : hovered, -1);
        break;
    case VK_DOWN:
        target = NextSelectable(hovered, 1);
        break;
    case VK_HOME:
        target = NextSelectable(-1, 1);
        break;
    case VK_END:
        target = NextSelectable(n, -1);
        break;
    default:
        break;
    }
    if (target != -2) {
        if (target >= 0) {
            // Scrolling must come first, since SetHotItem copies the item's position as the band's
            // target.
            ScrollIntoView(target);
            SetHotItem(target);
        }
        return 1;
    }
    // Letters and digits choose the first item whose key starts with them,
    // here or in the menus this one opened from.
    const bool letterOrDigit = (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9');
    if (!letterOrDigit) return 0;
    for (CSMenu* m = this; m; m = m->LiveParent()) {
        const int i = m->FindAccelerator(key);
        if (i >= 0) {
            m->ChooseItem(i);
            return 1;
        }
    }
    return 0;
}

void CSMenu::OnCaptureReleased()
{
    // While a fade runs it is left to finish by itself, which also keeps a choice being faded from
    // losing its command.
    if (!Animating()) CloseNow();
}

int CSMenu::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_SCROLL_BACK:
        SetScroll(scroll - kArrowStep);
        return 1;
    case SPM_SCROLL_FORWARD:
        SetScroll(scroll + kArrowStep);
        return 1;
    case SPM_SCROLL_POSITION:
        SetScroll(scrollBar.position);
        return 1;
    case SPM_MENU_CLOSED:
        // A menu opened again before the message arrived stays open.
        if (state == kOpening) return 1;
        // The flag set by FinishClose separates a choice, which sends its command before closing,
        // from a plain close.
        if (msg.wParam) EndMenu(-1, false);
        else CloseNow();
        return 1;
    case SPM_SHOW_TIP: {
        const int index = static_cast<int>(msg.wParam);
        // The message was posted, so the pointer may have moved on or the menu closed by now; an
        // outdated tip is dropped.
        if (!window || index != hovered || !visible) return 1;
        std::u16string tip;
        int y;
        {
            CriticalLock g(lock);
            const MenuItem* it = Item(index);
            if (!it || !it->tip[0]) return 1;
            // Copied under the lock because the item may be gone once the lock is released, and
            // the window is called without it.
            tip = it->tip;
            y = bandY;
        }
        const Rect r = GetRect();
        const int right = r.left + width;
        // When the menu ends within 10 units of the window's right side, the tip starts at the
        // menu's left instead: in a window 1000 wide, that is from 990 on.
        const int x = right >= window->Units().LogicalW() - 10 ? r.left : right;
        window->ShowControlTip(tip.c_str(), x, r.top + y);
        return 1;
    }
    default:
        return CMessageSprite::OnSpriteMessage(msg);
    }
}
