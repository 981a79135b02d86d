/*
 * Keeps a tree of sprites, draws each into its own buffer and blends the buffers into an image.
 * Render walks the tree with children first and calls Draw; the compose methods then paint a
 * sprite before its children, so children lie on top. Between the two stands a grid of dirty
 * cells: InvalidateRect marks it and passes the mark up to the window, and composing clears it.
 * The sprite lock guards buffers and children and is taken from parent to child; the grid and the
 * rectangle have small locks of their own.
 */
#include "ui/sprites/CSprite.h"

#include <algorithm>
#include <cstring>

#include "ui/skin/BlendTables.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/sprites/SpriteRegistry.h"

// Left and top round down and right and bottom round up, so a cell that is only partly touched is
// marked whole. False for an empty rectangle, a missing grid, or a rectangle that starts past the
// grid's right or bottom edge.
bool MarkCells(MaskBuffer8& grid, const Rect& r, uint8_t mark)
{
    if (r.IsEmpty() || !grid.pixels) return false;
    const int c0 = std::max(0, r.left / kSpriteCell);
    const int c1 = std::min(grid.width, (r.right + kSpriteCell - 1) / kSpriteCell);
    const int r0 = std::max(0, r.top / kSpriteCell);
    const int r1 = std::min(grid.height, (r.bottom + kSpriteCell - 1) / kSpriteCell);
    if (c0 >= grid.width || r0 >= grid.height || c1 < 0 || r1 < 0) return false;
    for (int y = r0; y < r1; ++y)
        if (c1 > c0) std::memset(grid.Row(y) + c0, mark, static_cast<size_t>(c1 - c0));
    return true;
}

CSprite::CSprite() = default;

CSprite::~CSprite()
{
    if (joinedTo_) joinedTo_->RemoveChild(this);
    // Cut the back links before Release deletes children: their destructors would otherwise call
    // RemoveChild on this half-destroyed sprite.
    for (CSprite* c : joined_) c->joinedTo_ = nullptr;
    joined_.clear();
    if (CRenderWindow* w = window ? window : g_renderWindow.load()) w->HotKeys().Remove(this);
    if (serial) UnregisterSprite(serial);
    serial = 0;
    CSprite::Release(1);
}

Rect CSprite::GetRect() const
{
    std::lock_guard<std::mutex> g(rectLock);
    return rect;
}

// The parent link made here does not put the sprite into the parent's children; AddChild does
// that. Density is settled before AllocBuffers, which sizes the buffer by it, and the serial comes
// last, so a failed creation registers nothing.
int CSprite::Create(CSprite* parentSprite, CRenderWindow* win, int spriteId, int zLevel, const Rect& r)
{
    parent = parentSprite;
    window = win ? win : (parentSprite ? parentSprite->window : nullptr);
    id = spriteId;
    z = zLevel;
    {
        CriticalLock g(lock);
        std::lock_guard<std::mutex> rg(rectLock);
        rect = r;
    }
    children.reserve(32);
    density = DrawsAtDeviceDensity() && window ? window->Units().Density() : 1;
    if (!AllocBuffers() || !OnCreate()) return 0;
    serial = RegisterSprite(static_cast<const CSprite*>(this));
    return 1;
}

// Does not resize the buffer: the next Render does so through AllocBuffers, and until then
// PaintedPart limits composing to what the old buffer holds.
void CSprite::SetPosition(int x, int y, int width, int height)
{
    CriticalLock g(lock);
    const Rect now = Rect::FromSize(x, y, width, height);
    Rect before;
    {
        std::lock_guard<std::mutex> rg(rectLock);
        before = rect;
        rect = now;
    }
    wholeDirty = 1;
    // The place left is marked after the move and before the lock goes: a
    // mark before the move could be composed with the sprite still there,
    // and nothing would repaint that place again.
    const bool moved = before.left != now.left || before.top != now.top || before.right != now.right ||
                       before.bottom != now.bottom;
    if (moved && visible && !before.IsEmpty()) InvalidateInParent(before);
}

// The buffer counts device pixels, the grid counts cells of units: a 100 x 50 sprite at density 2
// gets a 200 x 100 buffer, while its grid is sized from 100 x 50. An empty sprite succeeds without
// allocating. Render calls this with the lock already held.
int CSprite::AllocBuffers()
{
    CriticalLock g(lock);
    const Rect current = GetRect();
    const int w = current.Width(), h = current.Height();
    if (w <= 0 || h <= 0) return 1;
    const int bw = w * density, bh = h * density;
    if (backBuffer.pixels && backBuffer.width == bw && backBuffer.height == bh && dirtyGrid.pixels) return 1;
    const int cols = (w + kSpriteCell - 1) / kSpriteCell, rows = (h + kSpriteCell - 1) / kSpriteCell;
    {
        // InvalidateRect reads the grid under gridLock alone, so replacing it needs this lock too.
        // It is released before the InvalidateRect below, which takes it again.
        std::lock_guard<std::mutex> gg(gridLock);
        if (!dirtyGrid.pixels || dirtyGrid.width != cols || dirtyGrid.height != rows) {
            if (!dirtyGrid.Create(cols, rows)) return 0;
        }
    }
    // A fresh mapping is zero already: its pages are first touched where
    // the sprite draws, not all at once here.
    if (!backBuffer.CreateZeroed(bw, bh)) return 0;
    InvalidateRect(Rect{}, 1);
    wholeDirty = 1;
    return 1;
}

void CSprite::FreeBackBuffers()
{
    {
        CriticalLock g(lock);
        backBuffer.Free();
    }
    for (CSprite* c : children)
        if (IsSpriteAlive(c)) c->FreeBackBuffers();
}

void CSprite::FreeHiddenBuffers()
{
    if (IsVisible()) return;
    {
        CriticalLock g(lock);
        backBuffer.Free();
    }
    for (CSprite* c : children) c->FreeHiddenBuffers();
}

void CSprite::Show(bool shown)
{
    if (shown) {
        visible = 1;
        wholeDirty = 1;
        return;
    }
    // Hidden first, then marked: the repaint of this place must not find the sprite still visible.
    visible = 0;
    if (dirtyGrid.pixels) InvalidateRect(Rect{}, 1);
    FreeBackBuffers();
}

bool CSprite::IsVisible() const
{
    if (parent && IsSpriteAlive(parent) && !parent->IsVisible()) return false;
    return visible != 0;
}

// A rectangle with left equal to right stands for the whole sprite. Mark 1 climbs through the
// parents to the window, shifted into each one's coordinates; mark 0 only clears cells here.
// Without a grid nothing is marked and the parent is not told.
void CSprite::InvalidateRect(Rect r, uint8_t mark)
{
    const Rect me = GetRect();
    if (r.left == r.right) r = Rect(0, 0, me.Width(), me.Height());
    {
        // Only the grid's leaf lock is held, and released before the parent
        // is told: sprite locks are only ever taken from parent to child.
        std::lock_guard<std::mutex> gg(gridLock);
        if (!dirtyGrid.pixels || !MarkCells(dirtyGrid, r, mark)) return;
    }
    if (mark == 0) return;
    InvalidateInParent(r.Offset(me.left, me.top));
}

void CSprite::InvalidateInParent(const Rect& r)
{
    if (parent) {
        if (IsSpriteAlive(parent)) parent->InvalidateRect(r, 1);
    } else if (window) {
        window->InvalidateWindowRect(r);
    }
}

int CSprite::Draw(uint32_t) { return 0; }

int CSprite::Render(uint32_t tick)
{
    if (tick == 0) wholeDirty = 1;
    CriticalLock g(lock);
    if (!AllocBuffers()) return 0;
    {
        std::lock_guard<std::mutex> gg(gridLock);
        // Reset before the children render, because their marks climb into this grid during the
        // loop and would be wiped by a later reset.
        if (dirtyGrid.pixels) std::memset(dirtyGrid.pixels, wholeDirty ? 1 : 0, dirtyGrid.size);
    }
    bool childChanged = false;
    for (CSprite* c : children) {
        c->changedThisFrame = 0;
        if (c->visible && !c->closed && c->Render(tick)) {
            c->changedThisFrame = 1;
            childChanged = true;
        }
    }
    // Cleared before Draw so that Draw can set it to request a full redraw in the next frame;
    // changedThisFrame of the children is already settled when Draw runs.
    redrawNext = 0;
    const int drew = Draw(tick);
    wholeDirty = redrawNext ? 1 : 0;
    return (drew || childChanged) ? 1 : 0;
}

void CSprite::Release(int flag)
{
    {
        CriticalLock g(lock);
        std::lock_guard<std::mutex> gg(gridLock);
        backBuffer.Free();
        dirtyGrid.Free();
    }
    std::vector<CSprite*> list;
    {
        CriticalLock g(lock);
        // Taken out under the lock and released outside it: deleting a child may call RemoveChild,
        // which edits children and would break a loop over it.
        list.swap(children);
    }
    for (CSprite* c : list) {
        c->Release(flag);
        if (c->autoDelete) delete c;
    }
}

// Sets joinedTo_, not parent. Adding the same child twice lists it twice in children but once in
// joined_, and RemoveChild takes out every copy.
void CSprite::AddChild(CSprite* child)
{
    if (!child) return;
    if (CSprite* before = child->joinedTo_; before && before != this) {
        // Joined to one sprite at a time; the other list is left as it is.
        CriticalLock g(before->lock);
        before->joined_.erase(std::remove(before->joined_.begin(), before->joined_.end(), child), before->joined_.end());
    }
    CriticalLock g(lock);
    children.push_back(child);
    if (child->joinedTo_ != this) joined_.push_back(child);
    child->joinedTo_ = this;
}

// The child leaves children in any case, but the link is cut only when it points here, so a child
// since joined elsewhere keeps its new link.
void CSprite::RemoveChild(CSprite* child)
{
    CriticalLock g(lock);
    children.erase(std::remove(children.begin(), children.end(), child), children.end());
    if (!child || child->joinedTo_ != this) return;
    joined_.erase(std::remove(joined_.begin(), joined_.end(), child), joined_.end());
    child->joinedTo_ = nullptr;
}

Rect CSprite::RectToParent(const Rect& r) const
{
    const Rect me = GetRect();
    return r.Offset(me.left, me.top);
}

// A sprite at (10, 5) in a root at (100, 50) maps its (0, 0) to (110, 55). Each parent is checked
// before it is read, and the walk ends at one that is gone.
Rect CSprite::RectToWindow(const Rect& r) const
{
    Rect out = r;
    for (const CSprite* s = this; s; s = (s->parent && IsSpriteAlive(s->parent)) ? s->parent : nullptr) {
        const Rect me = s->GetRect();
        out = out.Offset(me.left, me.top);
    }
    return out;
}

SPoint CSprite::PointToWindow(SPoint p) const
{
    const Rect r = RectToWindow(Rect(p.x, p.y, p.x, p.y));
    return {r.left, r.top};
}

Rect CSprite::RectFromWindow(const Rect& r) const
{
    const Rect origin = RectToWindow(Rect());
    return r.Offset(-origin.left, -origin.top);
}

SPoint CSprite::PointFromWindow(SPoint p) const
{
    const Rect r = RectFromWindow(Rect(p.x, p.y, p.x, p.y));
    return {r.left, r.top};
}

namespace {

// One buffer pixel over the destination at the sprite's opacity.
inline void BlendOver(uint8_t* d, const uint8_t* s, int o)
{
    // The weight is the pixel's alpha scaled by the opacity. In a partial blend d[3] keeps the
    // destination's alpha; a full one copies all four bytes.
    const int k = BlendTableA[o][s[3]];
    if (k == 0) return;
    if (k == 255) {
        std::memcpy(d, s, 4);
        return;
    }
    d[0] = static_cast<uint8_t>(BlendTableA[k][s[0]] + BlendTableB[k][d[0]]);
    d[1] = static_cast<uint8_t>(BlendTableA[k][s[1]] + BlendTableB[k][d[1]]);
    d[2] = static_cast<uint8_t>(BlendTableA[k][s[2]] + BlendTableB[k][d[2]]);
}

// The first pixel at or after x (of `count`, 4 bytes each) whose alpha is
// not `alpha` (0 or 255): sixteen pixels a step, then four, while they all
// match.
inline int AlphaRunEnd(const uint8_t* s, int x, int count, uint8_t alpha)
{
    constexpr uint64_t kAlphas = 0xFF000000FF000000ull;
    const uint64_t want = alpha == 255 ? kAlphas : 0;
    // With alpha 255 each alpha bit must survive the AND; with 0 none may appear in the OR. A run
    // of 22 goes 16 in this loop, 4 in the next, and 2 singly.
    for (; x + 16 <= count; x += 16) {
        const uint8_t* p = s + 4 * static_cast<size_t>(x);
        uint64_t all = ~0ull, any = 0;
        for (int i = 0; i < 64; i += 8) {
            uint64_t v;
            std::memcpy(&v, p + i, 8);
            all &= v;
            any |= v;
        }
        if (((alpha == 255 ? all : any) & kAlphas) != want) break;
    }
    for (; x + 4 <= count; x += 4) {
        uint64_t a, b;
        std::memcpy(&a, s + 4 * static_cast<size_t>(x), 8);
        std::memcpy(&b, s + 4 * static_cast<size_t>(x) + 8, 8);
        if ((a & kAlphas) != want || (b & kAlphas) != want) break;
    }
    while (x < count && s[4 * static_cast<size_t>(x) + 3] == alpha) ++x;
    return x;
}

// A row of `count` buffer pixels (`step` bytes apart) over the destination
// at the sprite's opacity: the same bytes as BlendOver pixel by pixel.  Runs
// of clear pixels are skipped at any opacity (their weight is 0), and at
// full opacity runs of opaque pixels are copied whole: most of a window's
// sprites are opaque backgrounds and clear margins, and a scrolled list
// composes some 200 cells a frame.  True when the row replaced what lay
// beneath entirely (full opacity, every pixel opaque).
bool BlendRowOver(uint8_t* d, const uint8_t* s, int count, size_t step, int o)
{
    if (step != 4) {
        bool covered = o == 255;
        for (int x = 0; x < count; ++x, s += step, d += 4) {
            covered = covered && s[3] == 255;
            BlendOver(d, s, o);
        }
        return covered;
    }
    int x = 0;
    if (o == 255) {
        x = AlphaRunEnd(s, 0, count, 255);
        std::memcpy(d, s, 4 * static_cast<size_t>(x));
        if (x == count) return true;
    }
    while (x < count) {
        if (o == 255) {
            const int end = AlphaRunEnd(s, x, count, 255);
            if (end > x) {
                std::memcpy(d + 4 * static_cast<size_t>(x), s + 4 * static_cast<size_t>(x),
                            4 * static_cast<size_t>(end - x));
                x = end;
                continue;
            }
        }
        const int end = AlphaRunEnd(s, x, count, 0);
        if (end > x) {
            x = end;
            continue;
        }
        BlendOver(d + 4 * static_cast<size_t>(x), s + 4 * static_cast<size_t>(x), o);
        ++x;
    }
    return false;
}

}  // namespace

// Rectangle and buffer can differ between a SetPosition and the next Render. A sprite now 120 wide
// with a 200 pixel buffer at density 2 is paintable for 100 units.
Rect PaintedPart(const Rect& r, const PixelBuffer8& buffer, int density)
{
    const int d = density > 0 ? density : 1;
    return Rect(0, 0, std::min(r.Width(), buffer.width / d), std::min(r.Height(), buffer.height / d));
}

// Multiplies down from the root with integer division: 128 inside a parent at 128 gives 128 * 128
// / 255 = 64.
int GetEffectiveOpacity(const CSprite* sprite)
{
    if (!sprite) return 255;
    const int own = sprite->opacity;
    if (!sprite->parent || !IsSpriteAlive(sprite->parent)) return own;
    return GetEffectiveOpacity(sprite->parent) * own / 255;
}

CSprite::WindowPlace CSprite::PlaceInWindow(const Rect& me, const WindowPlace* parentPlace) const
{
    WindowPlace place;
    if (parentPlace) {
        place.x = parentPlace->x + me.left;
        place.y = parentPlace->y + me.top;
        place.opacity = parentPlace->opacity * opacity / 255;
    } else {
        const Rect origin = RectToWindow(Rect());
        place.x = origin.left;
        place.y = origin.top;
        place.opacity = GetEffectiveOpacity(this);
    }
    return place;
}

// Called under the sprite's lock.
Rect CSprite::WindowPart(const PixelBuffer8& dest, const Rect& destRect, const Rect& me, const WindowPlace& place) const
{
    const int dens = density > 0 ? density : 1;
    const Rect local = destRect.Offset(-place.x, -place.y).Intersect(PaintedPart(me, backBuffer, dens));
    // Never write outside the destination image.
    return local.Intersect(Rect(-place.x, -place.y, dest.width - place.x, dest.height - place.y));
}

void CSprite::Compose(PixelBuffer8& dest, Rect destRect, bool windowMode, Rect clip, ComposeStart* start)
{
    if (windowMode) {
        ComposeInWindow(dest, destRect, start, nullptr);
        return;
    }
    CriticalLock g(lock);
    if (!backBuffer.pixels || !dest.pixels || !BlendTablesReady()) return;
    const int dens = density > 0 ? density : 1;
    const Rect me = GetRect();
    // clip is in the parent's coordinates, and its corner falls on destRect's corner. With the
    // sprite at x 30, clip.left 20 and destRect.left 0, inLocal.left is -10, local.left 0 and dx 0
    // + 10 - 0 = 10.
    const Rect inLocal = clip.Offset(-me.left, -me.top);
    Rect local = inLocal.Intersect(PaintedPart(me, backBuffer, dens));
    // The destination moves and shrinks with the clipping: destination pixel
    // = local pixel + (dx, dy).
    const int dx = destRect.left + (local.left - inLocal.left) - local.left;
    const int dy = destRect.top + (local.top - inLocal.top) - local.top;
    local = local.Intersect(Rect(-dx, -dy, dest.width - dx, dest.height - dy));
    if (local.IsEmpty()) return;
    if (NeedsCompose(local)) {
        const int o = GetEffectiveOpacity(this);
        const size_t step = 4 * static_cast<size_t>(dens);
        for (int y = local.top; y < local.bottom; ++y)
            BlendRowOver(dest.At(local.left + dx, y + dy), backBuffer.At(local.left * dens, y * dens), local.Width(),
                         step, o);
    }
    for (CSprite* c : children) {
        if (!IsSpriteAlive(c) || !c->visible || c->closed) continue;
        c->Compose(dest, local.Offset(dx, dy), false, local, start);
    }
    InvalidateRect(local, 0);
}

void CSprite::ComposeInWindow(PixelBuffer8& dest, const Rect& destRect, ComposeStart* start,
                              const WindowPlace* parentPlace)
{
    CriticalLock g(lock);
    if (!backBuffer.pixels || !dest.pixels || !BlendTablesReady()) return;
    const int dens = density > 0 ? density : 1;
    const Rect me = GetRect();
    const WindowPlace place = PlaceInWindow(me, parentPlace);
    const int dx = place.x, dy = place.y;  // destination pixel = local pixel + (dx, dy)
    const Rect local = WindowPart(dest, destRect, me, place);
    if (local.IsEmpty()) return;

    // Sprites before the start are covered by it: nothing of theirs is
    // drawn, but the walk goes on to reach it.
    const bool isStart = start && start->sprite == this;
    // Without a start sprite everything paints. Otherwise painting begins at start->sprite and
    // stays on for what the walk meets after it.
    const bool paint = !start || !start->sprite || start->reached || isStart;
    if (isStart) start->reached = true;
    if (paint && NeedsCompose(local)) {
        const int o = place.opacity;
        // A dense buffer composed into a unit image gives one pixel a unit.
        const size_t step = 4 * static_cast<size_t>(dens);
        bool covered = true;
        // The &= evaluates BlendRowOver for each row; with && the rows after the first uncovered
        // one would not be drawn.
        for (int y = local.top; y < local.bottom; ++y)
            covered &= BlendRowOver(dest.At(local.left + dx, y + dy), backBuffer.At(local.left * dens, y * dens),
                                    local.Width(), step, o);
        covered = covered && local.Offset(dx, dy) == destRect;
        if (isStart) start->covered = covered;
        // Recorded only when the call composes exactly the cell named in start, for
        // CollectCoversIn to read later.
        if (start && start->cell >= 0 && destRect == start->cellRect)
            if (uint8_t* c = CoverCell(dx, dy, start->cellColumn, start->cellRow, false)) *c = covered ? 1 : 0;
    }
    // Children get the full destRect and may paint beyond this sprite's edges. The place is handed
    // on only if the child's parent is this sprite: AddChild does not set parent, so a listed
    // child may count its position from elsewhere.
    for (CSprite* c : children) {
        if (!IsSpriteAlive(c) || !c->visible || c->closed) continue;
        c->ComposeInWindow(dest, destRect, start, c->parent == this ? &place : nullptr);
    }
    InvalidateRect(local, 0);
}

// One byte per window cell the sprite touches, valid for one window place. When the place has
// changed, a writer (keep false) starts afresh with zeros, while a reader (keep true) gets null,
// as old flags say nothing about the new place.
uint8_t* CSprite::CoverCell(int dx, int dy, int column, int row, bool keep)
{
    const Rect place = Rect::FromSize(dx, dy, backBuffer.width, backBuffer.height);
    // Rounds down for negatives as well: -1 lies in cell -1, where plain division would give 0 and
    // merge it with the first cell.
    auto cellOf = [](int v) { return v >= 0 ? v / kSpriteCell : -((kSpriteCell - 1 - v) / kSpriteCell); };
    const int c0 = cellOf(place.left), r0 = cellOf(place.top);
    const int columns = cellOf(place.right - 1) - c0 + 1, rows = cellOf(place.bottom - 1) - r0 + 1;
    if (!(place == coverPlace_)) {
        if (keep) return nullptr;
        coverPlace_ = place;
        coverCells_.assign(place.IsEmpty() ? 0 : static_cast<size_t>(columns) * static_cast<size_t>(rows), 0);
    }
    if (column < c0 || row < r0 || column - c0 >= columns || row - r0 >= rows || coverCells_.empty()) return nullptr;
    return &coverCells_[static_cast<size_t>(row - r0) * static_cast<size_t>(columns) + static_cast<size_t>(column - c0)];
}

void CSprite::CollectCovers(const PixelBuffer8& dest, const Rect& destRect, int column, int row,
                            std::vector<CSprite*>& covers)
{
    CollectCoversIn(dest, destRect, column, row, covers, nullptr);
}

// Paints nothing and leaves the dirty marks. A sprite is listed if it fills destRect at opacity
// 255 and its last composing recorded the cell as covered. The order is the paint order, so the
// last entry lies on top.
void CSprite::CollectCoversIn(const PixelBuffer8& dest, const Rect& destRect, int column, int row,
                              std::vector<CSprite*>& covers, const WindowPlace* parentPlace)
{
    CriticalLock g(lock);
    if (!backBuffer.pixels || !dest.pixels || !BlendTablesReady()) return;
    const Rect me = GetRect();
    const WindowPlace place = PlaceInWindow(me, parentPlace);
    const Rect local = WindowPart(dest, destRect, me, place);
    if (local.IsEmpty()) return;
    if (local.Offset(place.x, place.y) == destRect && place.opacity == 255) {
        const uint8_t* c = CoverCell(place.x, place.y, column, row, true);
        if (c && *c) covers.push_back(this);
    }
    for (CSprite* c : children) {
        if (!IsSpriteAlive(c) || !c->visible || c->closed) continue;
        c->CollectCoversIn(dest, destRect, column, row, covers, c->parent == this ? &place : nullptr);
    }
}

namespace {

// The pixel (x, y) of a unit-density buffer enlarged twice, smoothed as the
// window enlarges whole frames: the odd pixel is the source pixel, the others
// the means toward its upper and left neighbours (clamped at the buffer's
// edges).
const uint8_t* EnlargedPixel(const PixelBuffer8& b, int x, int y, uint8_t* out)
{
    // At (5, 4) j and i are both 2 and only x is odd, so the result is the mean of source pixels
    // (2, 1) and (2, 2).
    const int j = x >> 1, i = y >> 1;
    const uint8_t* C = b.At(j, i);
    const bool right = x & 1, lower = y & 1;
    if (right && lower) return C;
    const int up = i > 0 ? i - 1 : i, left = j > 0 ? j - 1 : j;
    if (lower) {  // left half: toward the left neighbour
        const uint8_t* B = b.At(left, i);
        for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>((B[k] + C[k]) / 2);
    } else if (right) {  // upper half: toward the upper neighbour
        const uint8_t* A = b.At(j, up);
        for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>((A[k] + C[k]) / 2);
    } else {
        const uint8_t *A = b.At(j, up), *B = b.At(left, i), *D = b.At(left, up);
        for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>((A[k] + B[k] + C[k] + D[k]) / 4);
    }
    return out;
}

}  // namespace

// windowRect is in units and dest in device pixels. With destDensity 2 and the sprite's origin at
// (10, 5), local columns 0 to 20 become 0 to 40 and start at column 20 of dest.
void CSprite::ComposeDense(PixelBuffer8& dest, const Rect& windowRect, int destDensity)
{
    CriticalLock g(lock);
    if (!backBuffer.pixels || !dest.pixels || !BlendTablesReady() || destDensity < 1) return;
    const int dens = density > 0 ? density : 1;
    // Only the window's density or one unit a pixel.
    if (dens != destDensity && dens != 1) return;
    const int D = destDensity;
    Rect local = RectFromWindow(windowRect).Intersect(PaintedPart(GetRect(), backBuffer, dens));
    const Rect origin = RectToWindow(Rect());
    const int ox = origin.left * D, oy = origin.top * D;
    // Device pixels of the part, relative to the sprite, inside the image.
    Rect part(local.left * D, local.top * D, local.right * D, local.bottom * D);
    part = part.Intersect(Rect(-ox, -oy, dest.width - ox, dest.height - oy));
    if (part.IsEmpty()) return;
    if (NeedsCompose(local)) {
        const int o = GetEffectiveOpacity(this);
        uint8_t mixed[4];
        for (int y = part.top; y < part.bottom; ++y) {
            uint8_t* d = dest.At(part.left + ox, y + oy);
            for (int x = part.left; x < part.right; ++x, d += 4) {
                BlendOver(d, dens == D ? backBuffer.At(x, y) : EnlargedPixel(backBuffer, x, y, mixed), o);
            }
        }
    }
    for (CSprite* c : children) {
        if (!IsSpriteAlive(c) || !c->visible || c->closed) continue;
        c->ComposeDense(dest, windowRect, D);
    }
    // Last, so the marks of this part stay until its pixels and those of its children are in dest.
    // local is still in units, as the grid is.
    InvalidateRect(local, 0);
}
