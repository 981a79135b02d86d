/*
 * Keeps a scrolling grid of items with picture and label, draws it into the sprite's back buffer,
 * and turns mouse and key input into scrolling, selection and notices to the parent. LayoutItems
 * gives the items target places; Draw moves them there step by step, then redraws everything, the
 * rows a scroll uncovered, or just the changed cells. Input handlers change scrollY, hotIndex or
 * the selected flags and mark what is dirty, and the next Draw acts on it. Item pictures are
 * shared with the thumbnail loaders, so deleting items and reading icons happen under the list's
 * lock first and both loader locks second. Sizes and places are in units, and the back buffer
 * holds Dens() pixels to a unit.
 */
#include "ui/views/CListSprite.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/kernels/ImageResample.h"
#include "platform/window/VirtualKeys.h"
#include "platform/window/WindowBackend.h"
#include "ui/sprites/SpriteRegistry.h"
#include "ui/views/CHelpLoaderThread.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/SpriteMessage.h"

namespace {

constexpr int kScrollBarWidth = 17;
// The hover level at which the fade stops climbing. The level is also the alpha hoverBack is
// blended with, so a fully lit cell stays a little short of opaque.
constexpr int kHoverTop = 220;
// A release this near the press on both axes counts as a click, even if the list was panned by
// those few units in between.
constexpr int kClickSlop = 5;
// Sideways travel alone turns a press from panning into a selection band; vertical travel of any
// length keeps panning.
constexpr int kBandDistance = 50;
constexpr int kArrowStep = 4;

int LongerSide(const PixelBuffer8& p) { return std::max(p.width, p.height); }

}  // namespace

// Orders labels with the letters A-Z folded to lower case and everything else by its UTF-16 unit
// value. Returns -1, 0 or 1; "a" comes before "B" (97 < 98), while "Ab" and "aB" compare equal, so
// SortItems may leave such a pair in either order.
int CompareLabels(const std::u16string& a, const std::u16string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
        if (x != y) return x < y ? -1 : 1;
    }
    // All shared units match, so the shorter label comes first: "ab" before "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// ------------------------------------------------------------------ items

CListItem::CListItem() : serial(static_cast<uint32_t>(RegisterSprite(this, false))) {}

// Once a loader has the item's serial and pointers, deletion must happen under the loader locks: a
// loader tests the serial and writes into the item under the same locks, so it can't be halfway
// through a write here.
CListItem::~CListItem()
{
    if (serial) UnregisterSprite(static_cast<int>(serial));
}

// Drops what can be made again at the next drawing and keeps the icon. The scaledFor and
// scaledDensity keys may stay, because GetScaledImage tests scaled.pixels before it looks at them.
void CListItem::FreeImages()
{
    label.Free();
    scaled.Free();
}

// Gives the item's picture fitted to sizeWanted units at the given density, made from the icon or,
// while that is empty, from the placeholder. The result is the item's own cache: the pointer holds
// until FreeImages or a call that makes the picture anew. Null when there is no source or a step
// fails.
PixelBuffer8* CListItem::GetScaledImage(int sizeWanted, bool square, int density)
{
    if (sizeWanted <= 0) return nullptr;
    const int d = density > 1 ? density : 1;
    // The key holds neither `square` nor the source, so a change of either needs FreeImages first,
    // as SetViewMode does. At density 1 the longer side must match as well: an 80x60 picture
    // wanted at 100 is never enlarged, so it is copied afresh on each call.
    if (scaled.pixels && scaledFor == sizeWanted && scaledDensity == d && (d > 1 || LongerSide(scaled) == sizeWanted))
        return &scaled;
    // Held to the end of the function, since src and from point into the icon, which a loader may
    // swap for another picture.
    ThumbnailLoaderLocks g;
    const bool own = icon.pixels != nullptr;
    const PixelBuffer8* src = own ? &icon : placeholder;
    if (!src || !src->pixels) return nullptr;
    ScaledPlaceholder* shared = own ? nullptr : placeholderScaled;
    // Items waiting for their thumbnail can share one scaled placeholder: the first one makes it,
    // and the others copy it as long as source, size, density and crop all agree.
    if (shared && shared->from == src && shared->size == sizeWanted && shared->density == d &&
        shared->square == square && shared->picture.pixels) {
        if (!scaled.CopyFrom(shared->picture)) return nullptr;
        scaledFor = sizeWanted;
        scaledDensity = d;
        return &scaled;
    }
    const int w = src->width, h = src->height;
    // Where the pixels of a dense picture come from: the icon itself, or the
    // placeholder drawn for that density (`srcScale` pixels to one of src).
    const PixelBuffer8* from = src;
    int srcScale = 1;
    // A dense placeholder is used only at exactly d times the plain one's size, because the crop
    // below converts its coordinates by multiplying with srcScale.
    if (d > 1 && !own && densePlaceholder && densePlaceholder->pixels && densePlaceholder->width == w * d &&
        densePlaceholder->height == h * d) {
        from = densePlaceholder;
        srcScale = d;
    }
    if (std::max(w, h) <= sizeWanted) {
        // Never enlarged: at a density, the source's own pixels, enlarged only
        // where no denser ones exist.
        if (d == 1 || srcScale == d) {
            // At density 2 an 80x60 icon has no denser source and goes to EnlargeImage, while a
            // matching 160x120 dense placeholder is copied as it is.
            if (!scaled.CopyFrom(*from)) return nullptr;
        } else if (!EnlargeImage(*src, d, scaled)) {
            return nullptr;
        }
    } else if (square && std::min(w, h) > sizeWanted) {
        // Cuts the centred square: 200x150 wanted at 100 gives side 150, ox 25 and oy 0, reduced
        // to 100x100. If the shorter side doesn't exceed sizeWanted, the whole picture is fitted
        // in the branch below.
        const int side = std::min(w, h);
        const int ox = (w - side) / 2, oy = (h - side) / 2;
        const int k = srcScale;
        if (own) {
            // A photo's picture is made as its cell first shows, in the
            // frame that shows it: the centred square, then the bilinear
            // reduction (a box step first from 2x down).
            PixelBuffer8 square;
            // An icon leaves srcScale at 1, so k is 1 here. This local buffer hides the `square`
            // parameter within the block.
            if (!square.Create(side * k, side * k)) return nullptr;
            for (int y = 0; y < side * k; ++y)
                std::memcpy(square.Row(y), from->At(ox * k, oy * k + y), size_t(side) * k * 4);
            if (!ResizeImage8Bilinear(square, scaled, sizeWanted * d, sizeWanted * d)) return nullptr;
        } else if (!ResizeImage8(*from, scaled, sizeWanted * d, sizeWanted * d, 2, ox * k, oy * k, (ox + side) * k,
                                 (oy + side) * k)) {
            return nullptr;
        }
    } else {
        // Fits the longer side and keeps the proportions: 200x150 wanted at 100 becomes 100x75.
        // The lower limit of 1 keeps a very thin picture from rounding to a side of zero.
        const int longer = std::max(w, h);
        const int sw = std::max(1, w == longer ? sizeWanted : sizeWanted * w / longer);
        const int sh = std::max(1, h == longer ? sizeWanted : sizeWanted * h / longer);
        if (own ? !ResizeImage8Bilinear(*from, scaled, sw * d, sh * d) : !ResizeImage8(*from, scaled, sw * d, sh * d, 2))
            return nullptr;
    }
    scaledFor = sizeWanted;
    scaledDensity = d;
    // Stored before the frame step below, which placeholders skip, so the shared copy has no
    // frame. If the copy fails, clearing `from` keeps the key from matching a half-made picture.
    if (shared) {
        shared->from = src;
        shared->size = sizeWanted;
        shared->density = d;
        shared->square = square;
        if (!shared->picture.CopyFrom(scaled)) shared->from = nullptr;
    }
    if (own) {
        // A pale frame one unit wide around a real picture.
        auto pale = [](uint8_t* p) {
            // Mixes in a quarter of white: 0 becomes 64, 100 becomes 139 and 255 stays 255, so the
            // byte can't overflow.
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((3 * p[c] + 256) >> 2);
        };
        const int sw = scaled.width, sh = scaled.height;
        // Limited to the picture's shorter side, for pictures thinner than one unit.
        const int band = std::min(d, std::min(sw, sh));
        for (int y = 0; y < sh; ++y) {
            const bool edgeRow = y < band || y >= sh - band;
            for (int x = 0; x < sw; ++x)
                if (edgeRow || x < band || x >= sw - band) pale(scaled.At(x, y));
        }
    }
    return &scaled;
}

// ------------------------------------------------------------ construction

CListSprite::CListSprite()
{
    idleOpacity = hoverOpacity = 255;
    opacity = 255;
}

CListSprite::~CListSprite()
{
    {
        // The list's lock must come first: a drawing thread already holds it when GetScaledImage
        // takes the loader locks, so the opposite order could deadlock.
        CriticalLock g(lock);
        ThumbnailLoaderLocks l;
        for (CListItem* item : items) {
            item->Clear();
            delete item;
        }
        items.clear();
        // shownItems and fadingItems hold bare pointers to the items just deleted.
        ForgetShownItems();
    }
    // The context menu leaves the window as it goes (COwnedMenu).
}

// The bar starts hidden with a provisional height; SetPosition gives it its real place, and
// UpdateScrollBar shows it once the content is taller than the view. Returns 0 if the bar can't be
// made, before it becomes a child.
int CListSprite::OnCreate()
{
    if (!scrollBar.Create(this, window, 1, 3, Rect(0, 0, kScrollBarWidth, 100))) return 0;
    scrollBar.Show(false);
    AddChild(&scrollBar);
    return 1;
}

void CListSprite::SetPosition(int x, int y, int width, int height)
{
    // Called before the move, so that the place the list is leaving is repainted too.
    InvalidateAll();
    CMoveOverSprite::SetPosition(x, y, width, height);
    // The bar stands inside the list's right edge, in the list's own coordinates. LayoutItems
    // comes last because it takes its columns from the new width.
    scrollBar.SetPosition(width - kScrollBarWidth, 0, kScrollBarWidth, height);
    scrollY = 0;
    LayoutItems(false);
}

// With freeAll 0 only the items go and the sprite stays usable, which is how DeleteAllItems calls
// it. That caller already holds these locks, so all of them must allow the same thread to enter
// again.
void CListSprite::Release(int freeAll)
{
    {
        CriticalLock g(lock);
        ThumbnailLoaderLocks l;  // the loaders write into items
        for (CListItem* item : items) {
            item->Clear();
            delete item;
        }
        items.clear();
        ForgetShownItems();
    }
    if (freeAll) CMoveOverSprite::Release(freeAll);
}

CListItem* CListSprite::CreateItem() { return new (std::nothrow) CListItem; }

size_t CListSprite::ItemCount()
{
    CriticalLock g(lock);
    return items.size();
}

CListItem* CListSprite::ItemOfSerial(intptr_t itemSerial)
{
    // A quick way out for items already deleted. A live serial may still belong to another sprite,
    // so the search under the lock decides.
    if (itemSerial <= 0 || !IsSerialAlive(static_cast<int>(itemSerial))) return nullptr;
    CriticalLock g(lock);
    return FindItemOfSerial(static_cast<uint32_t>(itemSerial));
}

// The caller holds the list's lock, as both vectors are walked here.
CListItem* CListSprite::FindItemOfSerial(uint32_t itemSerial) const
{
    // Notices name items in view far more often than others: the last
    // frame's items (all of them in the list) are looked at first.
    for (CListItem* item : shownItems)
        if (item->serial == itemSerial) return item;
    for (CListItem* item : items)
        if (item->serial == itemSerial) return item;
    return nullptr;
}

// Null for an index outside the list, so -1, meaning no item, can be passed straight from
// ItemFromPoint or hotIndex.
CListItem* CListSprite::ItemAt(int index)
{
    CriticalLock g(lock);
    return index >= 0 && static_cast<size_t>(index) < items.size() ? items[index] : nullptr;
}

// Appends an item and returns its index, or -1 if the item or its icon copy couldn't be made. It
// isn't laid out here: until LayoutItems runs, laidOut differs from the item count, and
// ItemsInView and ItemFromPoint don't work by row and column.
int CListSprite::AddItem(std::u16string_view text, const PixelBuffer8* icon, int32_t value)
{
    CListItem* item = CreateItem();
    if (!item) return -1;
    item->text.assign(text);
    item->value = value;
    if (icon && icon->pixels && !item->icon.CopyFrom(*icon)) {
        delete item;
        return -1;
    }
    // The item is filled before the lock is taken, so drawing waits for the append alone and never
    // sees a half-filled item.
    CriticalLock g(lock);
    items.push_back(item);
    return static_cast<int>(items.size()) - 1;
}

void CListSprite::DeleteAllItems()
{
    {
        CriticalLock g(lock);
        ThumbnailLoaderLocks l;
        Release(0);
    }
    scrollY = 0;
    wholeDirty = 1;
    InvalidateAll();
}

// ------------------------------------------------------------------ layout

void CListSprite::CellSizeOfMode(int mode, int listWidth, int* w, int* h)
{
    switch (mode) {
    case kListViewRows: *w = listWidth - 2; *h = 20; break;
    case kListViewTiles: *w = 240; *h = 60; break;
    case kListViewThumbnails: *w = 110; *h = 130; break;
    case kListViewLarge: *w = 210; *h = 230; break;
    default: break;  // other modes keep the cell as it was
    }
}

int CListSprite::PictureSizeOfMode(int mode)
{
    switch (mode) {
    // Rows carry no picture, and GetScaledImage returns null for a size of 0.
    case kListViewRows: return 0;
    case kListViewTiles: return 50;
    case kListViewLarge: return 200;
    default: return 100;
    }
}

// Works out the grid and gives every item its target cell. With snap the items stand there at
// once; without it, AnimateLayout brings them over in the frames that follow.
void CListSprite::LayoutItems(bool snap)
{
    {
        CriticalLock g(lock);
        const int width = Width();
        CellSizeOfMode(viewMode, width, &itemWidth, &itemHeight);
        // The last column may stick out by up to 10 units: a width of 430 with cells of 110 gives
        // 440 / 110 = 4 columns. At least one column is kept, as the lines below divide by it.
        columns = itemWidth > 0 ? std::max(1, (width + 10) / itemWidth) : 1;
        const int n = static_cast<int>(items.size());
        // Rounds the row count up: 10 items in 4 columns make 13 / 4 = 3 rows.
        contentHeight = ((n + columns - 1) / columns) * itemHeight;
        for (int i = 0; i < n; ++i) {
            CListItem* item = items[i];
            item->target = {itemWidth * (i % columns), (i / columns) * itemHeight};
            item->size = {itemWidth, itemHeight};
            if (snap) item->current = item->target;
        }
        // Set even after a snap; the next Draw finds nothing moving and clears it. Until then
        // positions aren't taken from the grid formula.
        layoutMoving = true;
        laidOut = items.size();
        // The cell size may have changed, and an empty selectionBack makes BuildItemBackgrounds
        // build both backgrounds again.
        selectionBack.Free();
    }
    UpdateScrollBar();
}

void CListSprite::SetViewMode(int mode)
{
    viewMode = mode;
    LayoutItems(false);
    {
        CriticalLock g(lock);
        // Labels and pictures are made for one mode's sizes, so each is rendered anew when its
        // cell is next drawn.
        for (CListItem* item : items) item->FreeImages();
        scrollY = 0;
    }
    UpdateScrollBar();
    wholeDirty = 1;
    InvalidateAll();
}

// Sorting moves pointers only, so serials and shownItems stay good, but an index kept from before,
// hotIndex included, may now name another item. The new places are taken at once, without gliding.
void CListSprite::SortItems()
{
    {
        CriticalLock g(lock);
        if (items.size() >= 2)
            std::sort(items.begin(), items.end(),
                      [](const CListItem* a, const CListItem* b) { return CompareLabels(a->text, b->text) < 0; });
    }
    LayoutItems(true);
    wholeDirty = 1;
    InvalidateAll();
}

void CListSprite::ClampScroll()
{
    // Content shorter than the view gives 0 rather than a negative limit, since std::clamp needs
    // its lower bound not to exceed the upper.
    const int maxScroll = std::max(0, contentHeight - ViewHeight());
    scrollY = std::clamp(scrollY, 0, maxScroll);
}

// Brings scrollY into range first and then copies it to the bar, so the bar shows a position the
// content really has. Call it after any change to scrollY or contentHeight.
void CListSprite::UpdateScrollBar()
{
    ClampScroll();
    const int view = ViewHeight();
    if (contentHeight > view) {
        scrollBar.rangeMin = 0;
        scrollBar.rangeMax = contentHeight;
        scrollBar.page = view;
        scrollBar.position = scrollY;
        scrollBar.Show(true);
        scrollBar.InvalidateAll();
    } else if (scrollBar.IsVisible()) {
        scrollBar.Show(false);
        // The strip the bar covered belongs to the list again and has to be repainted.
        InvalidateRect(scrollBar.GetRect());
    }
}

// Moves every item one step toward its target and returns how many moved. An item that arrives in
// this call is still counted, so layoutMoving is cleared by the following call, which finds
// nothing left to do.
int CListSprite::AnimateLayout()
{
    CriticalLock g(lock);
    if (!animate) {
        for (CListItem* item : items) item->current = item->target;
        layoutMoving = false;
        return 0;
    }
    int moving = 0;
    for (CListItem* item : items) {
        if (item->current.x == item->target.x && item->current.y == item->target.y) continue;
        // Marks the place the item is leaving; its new place is marked when DrawItem draws it.
        InvalidateRect(Rect::FromSize(item->current.x, item->current.y - scrollY, item->size.x, item->size.y));
        const int dx = std::abs(item->current.x - item->target.x);
        const int dy = std::abs(item->current.y - item->target.y);
        // Being close on either axis ends the glide, so an item moving straight along a row or
        // column jumps, and only diagonal moves are animated.
        if (dx < 3 || dy < 3) {
            item->current = item->target;
        } else {
            // The random weight gives each item its own pace: a step covers between 8/20 and 8/11
            // of the way left. From 0 to 110 with r = 4 the next x is 880 / 15 = 58.
            const int r = std::rand() % 10;
            item->current.x = (item->current.x * (r + 3) + item->target.x * 8) / (r + 11);
            item->current.y = (item->current.y * (r + 3) + item->target.y * 8) / (r + 11);
        }
        item->changed = 1;
        ++moving;
    }
    if (moving == 0) layoutMoving = false;
    return moving;
}

// Call this under the lock whenever items are deleted; FindItemOfSerial and Draw follow these
// pointers without checking them.
void CListSprite::ForgetShownItems()
{
    shownItems.clear();
    fadingItems.clear();
}

// Gives the half-open index range of the items that can meet the view. False means the positions
// can't be derived from the grid, and the caller must consider every item.
bool CListSprite::ItemsInView(size_t* first, size_t* last) const
{
    if (layoutMoving || laidOut != items.size() || itemHeight <= 0 || columns <= 0) return false;
    const int d = Dens();
    const int viewH = backBuffer.height / d;
    const int top = std::max(0, scrollY);
    const size_t firstRow = static_cast<size_t>(top / itemHeight);
    // Rounded up, with one row to spare. With scrollY 200, a view of 300 and cells 130 high,
    // firstRow is 1 and endRow is 629 / 130 + 1 = 5, so four columns give items 4 to 19.
    const size_t endRow = static_cast<size_t>((top + viewH + itemHeight - 1) / itemHeight) + 1;
    *first = std::min(items.size(), firstRow * static_cast<size_t>(columns));
    *last = std::min(items.size(), endRow * static_cast<size_t>(columns));
    return true;
}

bool CListSprite::CellOutOfView(const Rect& cell) const
{
    const int d = Dens();
    return cell.right <= 0 || cell.bottom <= 0 || cell.left >= backBuffer.width / d || cell.top >= backBuffer.height / d;
}

// ---------------------------------------------------------------- drawing

Rect CListSprite::CellRect(const CListItem& item) const
{
    return Rect::FromSize(item.current.x, item.current.y - scrollY, item.size.x, item.size.y);
}

// Takes buffer pixel rows, not units, as a half-open range. They are filled as one run, which
// relies on rows lying without gaps, as the moves in MoveDrawnRows do.
void CListSprite::DrawBackgroundRows(int top, int bottom)
{
    top = std::max(top, 0);
    bottom = std::min(bottom, backBuffer.height);
    if (!backBuffer.pixels || top >= bottom) return;
    uint32_t* p = reinterpret_cast<uint32_t*>(backBuffer.Row(top));
    std::fill(p, p + size_t(bottom - top) * size_t(backBuffer.width), 0xFF000000u);
}

// Tries to reuse the last frame after a scroll: it shifts the drawn rows, clears those that can't
// be kept and lists them in `redraw` as sorted spans that don't touch. False means nothing was
// moved and a whole drawing is needed.
bool CListSprite::MoveDrawnRows(int (&redraw)[3][2])
{
    const int d = Dens();
    const int h = backBuffer.height;
    // The old pixels serve only if the same buffer holds a complete frame, no item has shifted
    // within the list, and no band is involved, since a band doesn't scroll with the items.
    if (!drawnWhole || drawnPixels != backBuffer.pixels || drawnWidth != backBuffer.width || drawnHeight != h ||
        layoutMoving || laidOut != items.size() || band.Width() != 0)
        return false;
    const long long shift = (static_cast<long long>(scrollY) - drawnScrollY) * d;  // rows the items rise
    // A scroll of a full view or more leaves no drawn row to keep.
    if (shift <= -h || shift >= h) return false;
    const int by = static_cast<int>(shift);
    const int pinned = std::clamp(PinnedBackgroundRows(), 0, h);
    // The rows that stay in view move (the pinned rows are drawn again).
    const size_t rowBytes = size_t(backBuffer.width) * 4;
    if (by > 0) std::memmove(backBuffer.Row(0), backBuffer.Row(by), size_t(h - by) * rowBytes);
    else if (by < 0) std::memmove(backBuffer.Row(-by), backBuffer.Row(0), size_t(h + by) * rowBytes);
    // The rows to draw again: those the view uncovers, the pinned rows, and
    // the rows where the moved pinned rows landed; drawn once each, joined
    // where they meet.
    std::array<std::array<int, 2>, 3> rows = {{{by >= 0 ? h - by : 0, by >= 0 ? h : -by},
                                               {h - pinned, h},
                                               {std::clamp(h - pinned - by, 0, h), std::clamp(h - by, 0, h)}}};
    // With h 300, by 40 and 20 pinned rows the spans are 260-300, 280-300 and 240-260. Sorted and
    // joined they become 240-300, so no row is cleared twice.
    std::sort(rows.begin(), rows.end());
    int n = 0;
    for (const auto& r : rows) {
        if (r[0] >= r[1]) continue;
        if (n > 0 && r[0] <= redraw[n - 1][1]) {
            redraw[n - 1][1] = std::max(redraw[n - 1][1], r[1]);
        } else {
            redraw[n][0] = r[0];
            redraw[n][1] = r[1];
            ++n;
        }
    }
    for (int i = 0; i < n; ++i) DrawBackgroundRows(redraw[i][0], redraw[i][1]);
    return true;
}

// Draws one frame under the lock and returns 1 if any pixels changed. The order matters: the glide
// step settles positions, then the kind of redraw is chosen, hover levels step and may mark items
// changed, items that left the view free their pictures, and at last the cells are drawn.
int CListSprite::Draw(uint32_t)
{
    CriticalLock g(lock);
    if (!backBuffer.pixels) return 0;
    bool whole = wholeDirty != 0;
    // Only a layout still under way walks the items.
    if (layoutMoving && AnimateLayout()) {
        whole = true;
        redrawNext = 1;  // still gliding: the next frame redraws too
    }
    // A view moved by the wheel or the scroll bar alone keeps what it drew:
    // the drawn rows move with it, and only the items meeting the uncovered
    // rows, the pinned rows or the buffer's edges (their drawing is cut
    // there) are drawn again.  So a frame gives the pixels of a whole
    // drawing at a fraction of its cost.
    int redraw[3][2] = {};
    const bool moved = !whole && scrollDirty && MoveDrawnRows(redraw);
    if (scrollDirty && !moved) whole = true;
    scrollDirty = false;
    // Stays false until all cells are drawn, so after an early return the next scroll won't move
    // an unfinished frame.
    drawnWhole = false;
    if (whole) {
        DrawBackgroundRows(0, backBuffer.height);
        InvalidateAll();
        if (items.empty() || itemWidth == 0) return 1;
    }
    if (moved) InvalidateAll();
    int drew = whole || moved ? 1 : 0;
    size_t first = 0, last = items.size();
    if (!ItemsInView(&first, &last)) {
        // Items glide or were not laid out: any of them may be in view.
        first = 0;
        last = items.size();
    }
    // The hover light fades on items in view and out of it (a tip waits for
    // the fade's end), and the hot item may lie anywhere.
    CListItem* hot = hotIndex >= 0 && static_cast<size_t>(hotIndex) < items.size() ? items[hotIndex] : nullptr;
    // A hot item with a hover level is already in the list; adding it only at level 0 prevents
    // duplicates, which would step its fade twice a frame.
    if (hot && !hot->hover) fadingItems.push_back(hot);
    for (size_t k = 0; k < fadingItems.size();) {
        CListItem* item = fadingItems[k];
        StepHoverFade(*item, item == hot);
        if (item->hover || item == hot) {
            ++k;
        } else {
            // The last entry fills the gap and k stays, so that entry is stepped as well.
            fadingItems[k] = fadingItems.back();
            fadingItems.pop_back();
        }
    }
    // Items the last frame drew that left the view let their pictures go.
    for (CListItem* item : shownItems) {
        // Only items the last frame drew are checked, which spares a walk of the whole list.
        if (!item->drawn || !CellOutOfView(CellRect(*item))) continue;
        item->FreeImages();
        item->drawn = 0;
        OnItemLeftView(*item);
    }
    // Filled again below with every item that stands drawn, including those whose pixels were
    // kept, so that a later frame notices them leaving.
    shownItems.clear();
    const int d = Dens();
    const auto mustRedraw = [&](const CListItem& item) {
        if (!moved) return false;
        const Rect cell = CellRect(item);
        const int top = cell.top * d, bottom = cell.bottom * d;
        // A cell reaching past the top or bottom had its pixels cut there, and the moved rows
        // can't supply them.
        if (top < 0 || bottom > backBuffer.height) return true;
        for (const auto& r : redraw)
            if (r[0] < r[1] && top < r[1] && bottom > r[0]) return true;
        return false;
    };
    for (size_t i = first; i < last; ++i) {
        CListItem* item = items[i];
        // DrawItem paints from the cell's black ground up, so it can be repeated for single cells
        // without disturbing their neighbours.
        if (whole || item->changed || mustRedraw(*item)) {
            DrawItem(static_cast<int>(i));
            item->changed = 0;
            drew = 1;
        }
        if (item->drawn) shownItems.push_back(item);
    }
    // These values describe the finished frame; MoveDrawnRows compares them with the next one.
    drawnWhole = true;
    drawnScrollY = scrollY;
    drawnPixels = backBuffer.pixels;
    drawnWidth = backBuffer.width;
    drawnHeight = backBuffer.height;
    if (whole && band.Width() != 0) {
        drawnWhole = false;  // the band is drawn over the items
        BlendFillRect(backBuffer, band.left * d, band.top * d, band.right * d, band.bottom * d, 0xE6E6E6, 64);
        UIResource().Painter().DrawRectangle(backBuffer, 0x808080, 10 * d, 0, band.left * d, band.top * d,
                                             band.right * d, band.bottom * d);
    }
    return drew;
}

// Steps the light of one item for one frame. While hot it goes 64, 78 and so on to 220 in 13
// frames; afterwards it halves, from 220 through 110 and 55 to 0 in 8.
void CListSprite::StepHoverFade(CListItem& item, bool hot)
{
    const int before = item.hover;
    int level = before;
    if (hot) {
        if (level < kHoverTop) level += 14;
        level = std::max(level, 64);
        if (level >= kHoverTop) {
            level = kHoverTop;
            // Sent once, on reaching the top. The serial is passed rather than the pointer, so a
            // receiver can find out through ItemOfSerial that the item has gone.
            if (before < kHoverTop) PostSpriteMessage(SPM_LIST_HOVER, 1, static_cast<intptr_t>(item.serial), nullptr);
        }
    } else if (level) {
        level /= 2;
        // Sent on the first step down from the top, so a hover that never reached it ends without
        // a notice.
        if (before == kHoverTop) PostSpriteMessage(SPM_LIST_HOVER, 0, static_cast<intptr_t>(item.serial), nullptr);
    }
    item.hover = static_cast<uint8_t>(level);
    // A selected cell shows selectionBack whatever its hover level, so it needs no redraw.
    if (level != before && !item.selected) item.changed = 1;
}

// Makes the hover and selection backgrounds at the current cell size and keeps them for all items.
// Returns 0 if the frame picture or a buffer can't be had, and DrawItem then stops.
int CListSprite::BuildItemBackgrounds()
{
    const int d = Dens();
    const int w = itemWidth * d, h = itemHeight * d;
    // The hover picture is checked by size, the selection picture just for being there;
    // LayoutItems frees the latter to force both anew.
    if (hoverBack.pixels && hoverBack.width == w && hoverBack.height == h && selectionBack.pixels) return 1;
    PixelBuffer8 loaded;
    if (d == 1 && !loaded.LoadFile(UIResource().Painter().GetBasicPath(u"roundframe.png"))) return 0;
    const PixelBuffer8& frame = d == 1 ? loaded : UIResource().Painter().Shared(d).roundFrameImage;
    if (!frame.pixels || !hoverBack.Create(w, h) || !FillNinePatch(hoverBack, frame, 0, 0)) return 0;
    if (!selectionBack.CopyFrom(hoverBack)) return 0;
    // Brighter toward the top; the last 40 units are left as they are.
    for (int i = 0; i < h && h - i - 40 * d > 0; ++i) {
        // In a cell 130 rows high at density 1, row 0 gains 90 * 128 / 130 = 88 and row 89 gains
        // 0. A cell of 40 units or less isn't brightened at all.
        const int add = ((h - i - 40 * d) * 128) / h;
        uint8_t* row = selectionBack.Row(i);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) row[4 * x + c] = static_cast<uint8_t>(std::min(255, row[4 * x + c] + add));
    }
    return 1;
}

// Draws one cell from the back: black ground, selection or hover light, picture, reflection,
// label. Returns 0 for a cell out of view, whose cached images it frees, and when the label or
// backgrounds can't be made.
int CListSprite::DrawItem(int index)
{
    CriticalLock g(lock);
    if (index < 0 || static_cast<size_t>(index) >= items.size() || !backBuffer.pixels) return 0;
    CListItem& item = *items[index];
    // Cells, pictures and labels are placed in units; the buffer holds d
    // pixels a unit.
    const int d = Dens();
    const Rect cell = CellRect(item);
    item.drawn = 1;
    if (cell.right <= 0 || cell.bottom <= 0 || cell.left >= backBuffer.width / d ||
        cell.top >= backBuffer.height / d) {
        item.FreeImages();
        item.drawn = 0;
        return 0;
    }
    // Rendered once and kept until FreeImages, so a changed text shows only after the old label is
    // freed.
    if (!item.label.pixels) {
        int cut = 0;
        const int size = viewMode == kListViewLarge ? 14 : 13;
        if (!UIResource().Painter().RenderText(item.text, item.label, {}, size, itemWidth - labelInset - 16, &cut, d))
            return 0;
        // SetHotIndex reads this to show the full text as a tip for labels that were cut.
        item.labelCut = cut;
    }
    // The cell starts from the list's background, so nothing it showed
    // before (a longer label, another date) stays under the new texts.
    FillRect(backBuffer, cell.left * d, cell.top * d, cell.right * d, cell.bottom * d, 0x000000, 255);
    if (!BuildItemBackgrounds()) return 0;
    if (item.selected) AlphaBlendImage(backBuffer, selectionBack, cell.left * d, cell.top * d, 1, 255);
    else if (item.hover) AlphaBlendImage(backBuffer, hoverBack, cell.left * d, cell.top * d, 1, item.hover);

    Rect pictureRect;
    PixelBuffer8* picture = nullptr;
    // Large mode shows the whole picture; the other picture modes ask for a centred square.
    if (viewMode != kListViewRows)
        picture = item.GetScaledImage(PictureSizeOfMode(viewMode), viewMode != kListViewLarge, d);
    if (picture) {
        const int pw = picture->width / d, ph = picture->height / d;  // in units
        int px, py;
        if (viewMode == kListViewTiles) {
            // Centres the picture in a box of 50 units that starts 4 units in; the label begins at
            // 58, past the box.
            px = cell.left + 4 + (50 - pw) / 2;
            py = cell.top + (itemHeight - ph) / 2;
        } else {
            px = cell.left + (cell.Width() - pw) / 2;
            // Leaves 20 units below the picture for the reflection and the label.
            py = cell.top + itemHeight - 20 - ph;
        }
        pictureRect = Rect::FromSize(px, py, pw, ph);
        const int alpha = item.selected ? 255 : 200;
        // An unselected picture is blended below full strength, so without black beneath it the
        // hover light would show through.
        if (alpha == 200)
            FillRect(backBuffer, px * d, py * d, px * d + picture->width, py * d + picture->height, 0x000000, 255);
        AlphaBlendImage(backBuffer, *picture, px * d, py * d, 1, alpha);
        if (viewMode != kListViewTiles) {
            // The reflection under the picture: the rows above the line one
            // unit under the picture, mirrored about that line's middle.
            const int base = cell.bottom - 20;
            // The sum of a row and its mirror row. With base 110 at density 1 it is 220, so row
            // 111 takes row 109; at density 2 it is 441, so row 222 takes row 219.
            const int mirror = 2 * base * d + d - 1;
            const int x0 = std::max(0, (cell.left + 3) * d), x1 = std::min(backBuffer.width, (cell.right - 3) * d);
            // That line is its own mirror: its rows are read from a copy.
            std::vector<uint8_t> line;
            // At density 2 rows 220 and 221 mirror each other, and writing the first would spoil
            // the source of the second. At density 1 the line is a single row that reads itself.
            if (d > 1 && base * d >= 0 && (base + 1) * d <= backBuffer.height)
                line.assign(backBuffer.Row(base * d), backBuffer.Row(base * d) + size_t(backBuffer.width) * 4 * d);
            // Reads back the pixels just drawn, so the picture must already be in the buffer, and
            // the label must come later or it would be painted over.
            for (int to = base * d; to < (base + 15) * d; ++to) {
                const int i = to / d - base, from = mirror - to;
                if (from < 0 || from >= backBuffer.height || to < 0 || to >= backBuffer.height) continue;
                // Fades over 15 units: at alpha 200 the first row gets 160 * 200 / 255 = 125 of
                // 256, about half, and the last gets 8.
                const int f = (160 - (160 * i) / 15) * alpha / 255;
                const uint8_t* s = i == 0 && !line.empty()
                                       ? line.data() + size_t(from - base * d) * size_t(backBuffer.width) * 4
                                       : backBuffer.Row(from);
                uint8_t* dst = backBuffer.Row(to);
                for (int x = x0; x < x1; ++x) {
                    for (int c = 0; c < 3; ++c)
                        dst[4 * x + c] = static_cast<uint8_t>(std::min(255, (s[4 * x + c] * f) >> 8));
                    dst[4 * x + 3] = 255;
                }
            }
        }
        DrawItemLabel(index, cell, pictureRect);
    } else if (viewMode == kListViewRows) {
        DrawItemLabel(index, cell, pictureRect);
    }
    InvalidateRect(cell);
    return 1;
}

// Paints a label mask in the given grey; x, y and right are buffer pixels. A label that ends at
// least 8 units short of the cell's edge is drawn whole, a longer one is cut and marked.
void CListSprite::PaintLabel(const PixelBuffer8& text, int x, int y, int right, int grey)
{
    const int d = Dens();
    const uint32_t colour = static_cast<uint32_t>(grey) * 0x010101u;
    if (text.width < right - x - 8 * d) {
        // The accents of capitals reach above the label's cell.
        BlendColorThroughMask(backBuffer, text, x, y, colour, x, y - text.rowsAbove, right - 8 * d, y + 16 * d);
        return;
    }
    // Cut by hand a little before the edge, with two dots marking the cut.
    const int lastX = right - 16 * d - 1;  // the last column drawn
    // Negative rows hold the accents that rise above the label's cell.
    for (int ly = -text.rowsAbove; ly < text.height; ++ly) {
        const int by = y + ly;
        if (by < 0 || by >= backBuffer.height) continue;
        for (int lx = 0; lx < text.width; ++lx) {
            const int bx = x + lx;
            if (bx > lastX) break;
            if (bx < 0 || bx >= backBuffer.width) continue;
            const int cov = text.At(lx, ly)[2];
            uint8_t* p = backBuffer.At(bx, by);
            // Moves the pixel toward the grey by the coverage; the signed difference lets it
            // darken as well as brighten.
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(p[c] + ((grey - p[c]) * cov) / 256);
            p[3] = 255;
        }
    }
    // Each dot one unit square, on the label's last unit row.
    const int lastRow = y + text.height - d;
    for (int dotX : {right - 14 * d, right - 10 * d}) {
        for (int dy = 0; dy < d; ++dy)
            for (int dx = 0; dx < d; ++dx) {
                const int px = dotX + dx, py = lastRow + dy;
                if (px < 0 || px >= backBuffer.width || py < 0 || py >= backBuffer.height) continue;
                uint8_t* p = backBuffer.At(px, py);
                p[0] = p[1] = p[2] = static_cast<uint8_t>(grey);
                p[3] = 255;
            }
    }
}

void CListSprite::DrawItemLabel(int index, const Rect& cell, const Rect&)
{
    CListItem* item = ItemAt(index);
    if (!item || !item->label.pixels) return;
    const int d = Dens();
    int x, y;
    if (viewMode == kListViewTiles) {
        x = (cell.left + 58) * d;
        y = (cell.top + 2) * d;
    } else {
        const int room = (cell.Width() - 16) * d;
        // A short label is centred: in a cell of 110 the room is 94, so one 50 wide starts at 8 +
        // 22 = 30. A longer one starts at the left margin and is left to PaintLabel to cut.
        x = item->label.width < room ? (cell.left + 8) * d + (room - item->label.width) / 2 : (cell.left + 8) * d;
        y = cell.bottom * d - item->label.height - 4 * d;
    }
    PaintLabel(item->label, x, y, cell.right * d, LabelGrey(*item));
}

// ---------------------------------------------------------------- selection

int CListSprite::GetFirstSelected()
{
    CriticalLock g(lock);
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]->selected) return static_cast<int>(i);
    return -1;
}

// To walk the selection, start with null and pass back each result until null comes. An item no
// longer in the list starts the walk over; the pointer is compared and never followed, so it may
// be stale.
CListItem* CListSprite::GetNextSelectedItem(const CListItem* after)
{
    CriticalLock g(lock);
    auto it = std::find(items.begin(), items.end(), after);
    it = (after && it != items.end()) ? it + 1 : items.begin();
    for (; it != items.end(); ++it)
        if ((*it)->selected) return *it;
    return nullptr;
}

// Changes the selection in the given mode and then tells the parent. An index outside the list
// clears everything in the modes kSelectOnly and kSelectAgain and changes nothing in the other
// two; the parent is then told -1.
void CListSprite::SelectItem(int index, int mode)
{
    CListItem* chosen = nullptr;
    {
        CriticalLock g(lock);
        const int n = static_cast<int>(items.size());
        const bool valid = index >= 0 && index < n;
        switch (mode) {
        case kSelectOnly:
            // Clicking an item already selected keeps the whole selection and sends no notice.
            if (valid && items[index]->selected) return;
            [[fallthrough]];
        case kSelectAgain:
            for (CListItem* item : items) item->selected = 0;
            wholeDirty = 1;
            InvalidateAll();
            if (valid) {
                items[index]->selected = 1;
                items[index]->changed = 1;
            }
            break;
        case kSelectExtend:
            if (valid) {
                // Extends from the first selected item before the index: with 2 selected, index 5
                // selects 2 to 5. If none lies before, it runs up to the next selected one: with 8
                // selected, index 5 selects 5 to 7. With no selection at all it takes just the
                // index.
                int first = -1;
                for (int i = 0; i < index && first < 0; ++i)
                    if (items[i]->selected) first = i;
                int from = index, to = index;
                if (first >= 0) {
                    from = first;
                } else {
                    for (int i = index + 1; i < n; ++i)
                        if (items[i]->selected) {
                            to = i - 1;
                            break;
                        }
                }
                for (int i = from; i <= to; ++i) {
                    items[i]->selected = 1;
                    items[i]->changed = 1;
                }
            }
            break;
        case kSelectToggle:
            if (valid) {
                items[index]->selected = !items[index]->selected;
                items[index]->changed = 1;
            }
            break;
        default:
            return;
        }
        chosen = valid ? items[index] : nullptr;
    }
    // Sent after the lock is released, so the parent's handler doesn't run under it.
    NotifyParent(SPM_LIST_SELCHANGE, chosen ? index : -1, chosen ? static_cast<intptr_t>(chosen->serial) : 0);
}

// Replaces the selection with the items whose cell centre lies in the rectangle, given in view
// coordinates after scrolling. No notice goes to the parent from here.
void CListSprite::SelectInRect(const Rect& r)
{
    {
        CriticalLock g(lock);
        for (CListItem* item : items) {
            const Rect c = CellRect(*item);
            const int cx = (c.left + c.right) / 2, cy = (c.top + c.bottom) / 2;
            item->selected = (cx >= r.left && cx < r.right && cy >= r.top && cy < r.bottom) ? 1 : 0;
        }
    }
    wholeDirty = 1;
    InvalidateAll();
}

// Finds the item under a point in view coordinates, or -1. A margin of 5 units inside each cell
// belongs to no item, which leaves gaps where a click hits nothing.
int CListSprite::ItemFromPoint(int x, int y)
{
    CriticalLock g(lock);
    if (!layoutMoving && laidOut == items.size() && itemWidth > 0 && itemHeight > 0 && columns > 0) {
        // Every item stands at its laid-out place: the cell under the point
        // is found by its row and column, not by a walk of the whole list.
        const int64_t contentY = int64_t(y) + scrollY;
        // Negative values are refused before dividing, because division rounds toward zero and
        // would put -50 in the first row or column.
        if (x < 0 || contentY < 0 || x / itemWidth >= columns) return -1;
        // With scrollY 200, cells of 110x130 and 4 columns, the point (230, 100) has contentY 300:
        // row 2, column 2, item 10.
        const size_t i = size_t(contentY / itemHeight) * size_t(columns) + size_t(x / itemWidth);
        if (i >= items.size()) return -1;
        const Rect c = CellRect(*items[i]);
        return x >= c.left + 5 && x < c.right - 5 && y >= c.top + 5 && y < c.bottom - 5 ? static_cast<int>(i) : -1;
    }
    // While items glide, cells may overlap; the one with the lowest index wins.
    for (size_t i = 0; i < items.size(); ++i) {
        const Rect c = CellRect(*items[i]);
        if (x >= c.left + 5 && x < c.right - 5 && y >= c.top + 5 && y < c.bottom - 5) return static_cast<int>(i);
    }
    return -1;
}

void CListSprite::EnsureVisible(int index)
{
    CListItem* item = ItemAt(index);
    if (!item) return;
    const int before = scrollY;
    // The target is used rather than the current place, so an item still gliding is in view when
    // it arrives.
    const int y = item->target.y;
    const int view = ViewHeight();
    if (y < scrollY) scrollY = y;
    else if (y > scrollY + view - itemHeight) scrollY = y + itemHeight - view;
    if (scrollY != before) {
        ClampScroll();
        wholeDirty = 1;
        InvalidateAll();
        UpdateScrollBar();
    }
}

// ------------------------------------------------------------------ input

bool CListSprite::OverScrollBar(int x, int y)
{
    if (!scrollBar.IsVisible()) return false;
    const Rect r = scrollBar.GetRect();
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

int CListSprite::OnMouseWheel(int, int, int delta)
{
    {
        // Under the lock: a frame being drawn keeps one scroll position, and
        // the redraw asked for here is not cleared by that frame's end.
        CriticalLock g(lock);
        if (!backBuffer.pixels) return 0;
        scrollY -= delta;
        ClampScroll();
        // Setting scrollDirty instead of wholeDirty lets Draw move the rows it already has.
        scrollDirty = true;
    }
    if (window) window->HurryFrames();
    InvalidateAll();
    UpdateScrollBar();
    return 1;
}

void CListSprite::SetHotIndex(int index, int x, int y)
{
    // Mouse moves within one item end here; otherwise each would redraw the whole list.
    if (index == hotIndex) return;
    hotIndex = index;
    if (CListItem* item = ItemAt(index); item && window) {
        if (item->labelCut) {
            const Rect c = CellRect(*item);
            const SPoint p = PointToWindow({c.left, c.bottom});
            window->ShowControlTip(item->text.c_str(), p.x, p.y);
        } else {
            window->HideControlTip();
        }
    }
    wholeDirty = 1;
    InvalidateAll();
    OnSetCursor(x, y);
}

// pressState drives this: 0 is no press, 1 a press that pans the list, 2 a selection band. A press
// can go from 1 to 2 but not back until it is released.
int CListSprite::OnMouseMove(int x, int y, uint32_t flags)
{
    CMoveOverSprite::OnMouseMove(x, y, flags);
    if (pressState == 0 && OverScrollBar(x, y)) return 1;
    if (pressState == 1 && (flags & MK_LBUTTON) && (x != pressPoint.x || y != pressPoint.y) &&
        !OverScrollBar(x, y)) {
        // A press on a selected item that moves drags the selection out.
        const CListItem* item = ItemAt(ItemFromPoint(x, y));
        // StartItemDrag returns nonzero once it has dragged. The press is then over, and
        // OnCaptureReleased sets pressState to 0, so neither panning nor the band follows.
        if (item && item->selected && StartItemDrag()) {
            if (window && !hovered) window->CaptureControl(this, false);
            OnCaptureReleased();
        }
    }
    if (pressState == 1) {
        if (std::abs(x - pressPoint.x) >= kBandDistance) {
            pressState = 2;
        } else {
            // Measured from the press and not from the last move, so clamping at an end adds no
            // drift: 30 units up from the press gives pressScroll + 30.
            scrollY = pressScroll + pressPoint.y - y;
            UpdateScrollBar();
            wholeDirty = 1;
            InvalidateAll();
        }
    }
    // Tested separately from the block above, so the move that starts the band also draws and
    // selects with it.
    if (pressState == 2) {
        band = Rect(std::min(x, pressPoint.x), std::min(y, pressPoint.y), std::max(x, pressPoint.x),
                    std::max(y, pressPoint.y));
        SelectInRect(band);
    }
    if (ContainsLocal(x, y)) {
        SetHotIndex(ItemFromPoint(x, y), x, y);
    } else if (window) {
        window->HideControlTip();
    }
    return 1;
}

// Starts a press that may become a click, a pan, a band or a drag; nothing is selected until
// OnLButtonUp or the band decides. A press over the bar leaves pressState at 0.
int CListSprite::OnLButtonDown(int x, int y, uint32_t flags)
{
    if (OverScrollBar(x, y)) return CMessageSprite::OnLButtonDown(x, y, flags);
    pressState = 1;
    pressPoint = {x, y};
    band = Rect();
    if (window) window->CaptureControl(this, true);
    pressScroll = scrollY;
    if (!(flags & kCapturedFlag)) CMessageSprite::OnLButtonDown(x, y, flags);
    if (window) window->HideControlTip();
    return 1;
}

int CListSprite::OnLButtonUp(int x, int y, uint32_t flags)
{
    // No press of the list is open, so there is nothing to select.
    if (pressState == 0) {
        if (OverScrollBar(x, y)) return CMessageSprite::OnLButtonUp(x, y, flags);
        return 1;
    }
    if (std::abs(x - pressPoint.x) <= kClickSlop && std::abs(y - pressPoint.y) <= kClickSlop) {
        const int index = ItemFromPoint(x, y);
        if (flags & MK_CONTROL) {
            CListItem* item = ItemAt(index);
            if (item) {
                CriticalLock g(lock);
                item->selected = !item->selected;
                item->changed = 1;
            }
            NotifyParent(SPM_LIST_SELCHANGE, item ? index : -1, item ? static_cast<intptr_t>(item->serial) : 0);
        } else {
            SelectItem(index, (flags & MK_SHIFT) ? kSelectExtend : kSelectOnly);
        }
    }
    // The hover keeps the capture while the pointer stays over the list.
    if (window && !hovered) window->CaptureControl(this, false);
    pressState = 0;
    // Tested before the band is emptied: the rectangle drawn over the items has to be cleared by a
    // whole redraw.
    if (band.Width() != 0) {
        wholeDirty = 1;
        InvalidateAll();
    }
    band = Rect();
    if (!(flags & kCapturedFlag)) CMessageSprite::OnLButtonUp(x, y, flags);
    return 1;
}

// Ends any open press without a click. OnMouseMove calls it too, after a finished drag.
void CListSprite::OnCaptureReleased()
{
    CMoveOverSprite::OnCaptureReleased();
    pressState = 0;
    band = Rect();
    // The pointer is no longer over the list: no item stays lit.
    if (hotIndex >= 0) SetHotIndex(-1, -1, -1);
}

int CListSprite::OnLButtonDblClk(int x, int y, uint32_t)
{
    if (OverScrollBar(x, y)) return 1;
    const int index = ItemFromPoint(x, y);
    CListItem* item = ItemAt(index);
    NotifyParent(SPM_LIST_ACTIVATE, item ? index : -1, item ? static_cast<intptr_t>(item->serial) : 0);
    return 1;
}

int CListSprite::OnRButtonDown(int x, int y, uint32_t flags)
{
    if (OverScrollBar(x, y)) return CMessageSprite::OnRButtonDown(x, y, flags);
    const int index = ItemFromPoint(x, y);
    const CListItem* item = ItemAt(index);
    // A right click on a selected item leaves the selection alone, so the menu can act on all of
    // it. On empty ground without modifiers, SelectItem gets -1 and clears the selection.
    if (!item || !item->selected) {
        const int mode = (flags & MK_CONTROL) ? kSelectToggle : (flags & MK_SHIFT) ? kSelectExtend : kSelectOnly;
        SelectItem(index, mode);
    }
    PopupContextMenu(x, y);
    return 1;
}

// Fills the menu anew each time, so its entries can fit the current selection. Returns 0 without a
// window or when BuildContextMenu adds nothing.
int CListSprite::PopupContextMenu(int x, int y)
{
    if (!window) return 0;
    contextMenu.Release(0);  // the items of an earlier opening
    BuildContextMenu(contextMenu);
    if (contextMenu.ItemCount() == 0) return 0;
    const SPoint p = PointToWindow({x, y});
    return window->PopupMenu(&contextMenu, true, true, this, p.x, p.y);
}

void CListSprite::BuildContextMenu(CSMenu&) {}

int CListSprite::StartItemDrag() { return 0; }

// Arrow and page keys move the hot item and leave the selection alone; Space and Return select it.
// Returns 1 for a key it handles, even when nothing moves, and 0 for other keys or an empty list.
int CListSprite::OnKeyDown(uint32_t key, int, uint32_t)
{
    const int n = static_cast<int>(ItemCount());
    if (n == 0) return 0;
    const WindowBackend* backend = window ? window->Backend() : nullptr;
    const bool shift = backend && backend->IsKeyDown(VK_SHIFT);
    const bool ctrl = backend && backend->IsKeyDown(VK_CONTROL);
    const int mode = ctrl ? kSelectToggle : (shift ? kSelectExtend : kSelectOnly);
    // Counted in items and not rounded to rows: 4 columns, a view of 300 and cells 130 high give
    // 1200 / 130 = 9.
    const int page = itemHeight > 0 ? std::max(1, columns * ViewHeight() / itemHeight) : 1;
    int next = hotIndex;
    // With no hot item the moves start from the first item in view, so that
    // Page Down moves the view as it does everywhere.
    const int first = itemHeight > 0 ? std::clamp(scrollY / itemHeight * std::max(1, columns), 0, n - 1) : 0;
    switch (key) {
    case VK_RETURN:
    case VK_SPACE:
        // hotIndex may be stale after items were removed, so it is checked before it is used.
        if (hotIndex < 0 || hotIndex >= n) return 1;
        SelectItem(hotIndex, mode);
        if (key == VK_RETURN && !shift && !ctrl)
            NotifyParent(SPM_LIST_ACTIVATE, hotIndex, static_cast<intptr_t>(ItemAt(hotIndex)->serial));
        return 1;
    case VK_PRIOR: next = hotIndex < 0 ? n - 1 : std::max(0, hotIndex - page); break;
    case VK_UP: next = hotIndex < 0 ? n - 1 : std::max(0, hotIndex - columns); break;
    case VK_LEFT: next = hotIndex < 0 ? n - 1 : std::max(0, hotIndex - 1); break;
    case VK_NEXT: next = std::min(n - 1, (hotIndex < 0 ? first : hotIndex) + page); break;
    case VK_DOWN: next = hotIndex < 0 ? 0 : std::min(n - 1, hotIndex + columns); break;
    case VK_RIGHT: next = hotIndex < 0 ? 0 : std::min(n - 1, hotIndex + 1); break;
    case VK_HOME: next = 0; break;
    case VK_END: next = n - 1; break;
    default: return 0;
    }
    if (next == hotIndex) return 1;
    // Set directly and not through SetHotIndex, so moving by key neither shows a tip nor touches
    // the cursor.
    hotIndex = next;
    EnsureVisible(hotIndex);
    wholeDirty = 1;
    InvalidateAll();
    return 1;
}

// Takes the scroll bar's messages: arrows move by kArrowStep, and for a dragged thumb the list
// adopts the position the bar already holds. Every message then goes on to the base class.
int CListSprite::OnSpriteMessage(const SpriteMessage& msg)
{
    const int view = ViewHeight();
    switch (msg.id) {
    case SPM_SCROLL_BACK:
    case SPM_SCROLL_FORWARD:
    case SPM_SCROLL_POSITION: {
        const int before = scrollY;
        if (msg.id == SPM_SCROLL_BACK) scrollY -= kArrowStep;
        else if (msg.id == SPM_SCROLL_FORWARD) scrollY += kArrowStep;
        else scrollY = scrollBar.position;
        scrollY = std::clamp(scrollY, 0, std::max(0, contentHeight - view));
        if (scrollY != before || msg.id == SPM_SCROLL_POSITION) {
            wholeDirty = 1;
            InvalidateAll();
        }
        // Writes the clamped position back to the bar, so both agree again.
        UpdateScrollBar();
        break;
    }
    default: break;
    }
    return CMoveOverSprite::OnSpriteMessage(msg);
}
