#pragma once
// The base of everything drawn in the window: a rectangle with its own BGRA
// back buffer, a grid of 64 x 64 dirty cells, child sprites and a place in a
// parent (or, for a top-level layer, in the render window).
//
// Threads: the UI thread creates, changes and deletes sprites; the render
// thread renders and composes them under the window's lock.  The flags the
// render thread reads are atomics; the rectangle and the buffers change only
// under the sprite's own (recursive) lock.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/pixels/Rect.h"
#include "platform/system/Event.h"

class CRenderWindow;

// Kind bits.
constexpr int SPK_INPUT = 2;
constexpr int SPK_POPUP = 8;
constexpr int SPK_DIALOG = 0x20;
constexpr int SPK_ABOUT = 0x10000;

constexpr int kSpriteCell = 64;

// Sets the 64 x 64 cells of a cell grid (one byte a cell) that a rect of
// pixels touches to `mark`, clamped to the grid.  false when the rect is
// empty, starts beyond the grid or ends before it (nothing to pass on).
bool MarkCells(MaskBuffer8& grid, const Rect& r, uint8_t mark);

struct SPoint {
    int32_t x = 0;
    int32_t y = 0;
};

class CSprite {
public:
    CSprite();
    virtual ~CSprite();
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    // Stores parent, window (the parent's when null), id, z and rect,
    // allocates the buffers, runs OnCreate and registers the sprite.  The
    // creator then appends it to the parent's children or the window's layers.
    int Create(CSprite* parent, CRenderWindow* window, int id, int z, const Rect& rect);

    virtual int Render(uint32_t tick);
    // Moves and sizes the sprite (parent coordinates).  A visible sprite
    // that leaves a place marks it for repainting in its parent (or the
    // window) in the same step, under its lock: a frame composed meanwhile
    // either drew it at the old place before the mark, and the next frame
    // repaints that place, or draws it at the new one.  Overrides call it.
    virtual void SetPosition(int x, int y, int width, int height);
    virtual Rect GetFocusRect() { return {}; }
    virtual int OnCreate() { return 1; }
    virtual int NeedsCompose(const Rect&) { return 1; }
    virtual int Draw(uint32_t tick);
    virtual void Release(int flag);

    int AllocBuffers();
    void FreeBackBuffers();
    void FreeHiddenBuffers();
    void Show(bool shown);
    bool IsVisible() const;
    void InvalidateRect(Rect r, uint8_t mark = 1);
    void InvalidateAll() { InvalidateRect(Rect{}, 1); }
    // Marks a rect of the parent's coordinates dirty in the parent, or in
    // the window for a layer.
    void InvalidateInParent(const Rect& r);

    // A sprite paints only inside its rect, also while its buffer still has
    // the size before a resize.
    // Window mode: dest rect in window coordinates, pixels written at their
    // window position.  Snapshot mode: clip in parent coordinates, the
    // clipped area goes to destRect of the destination.
    //
    // With `start` (window mode, `destRect` one window cell of index
    // start->cell, or -1 for any other rect), the sprites painted before
    // start->sprite (in this walk's order: a sprite, then its children)
    // draw nothing: the start covered the cell with opaque pixels when it
    // was last composed.  The walk says whether it reached the start and
    // whether the start's pixels, as drawn now, were all opaque over the
    // whole cell at full opacity; if not, the caller composes the cell again
    // without a start.  Every sprite that paints a whole cell at full
    // opacity keeps whether it covered it, for the next frame's choice.
    struct ComposeStart {
        const CSprite* sprite = nullptr;
        int cell = -1;
        int cellColumn = 0, cellRow = 0;
        Rect cellRect;
        bool reached = false;
        bool covered = false;
    };
    void Compose(PixelBuffer8& dest, Rect destRect, bool windowMode, Rect clip, ComposeStart* start = nullptr);
    // Window mode: appends, in painting order, the sprites of this tree that
    // Compose would paint over the whole of `destRect` at full opacity and
    // that covered the window cell (column, row) with opaque pixels when
    // they last painted it.
    void CollectCovers(const PixelBuffer8& dest, const Rect& destRect, int column, int row,
                       std::vector<CSprite*>& covers);

    // Window mode into a window image of `destDensity` pixels per unit (the
    // window composes at device pixels on dense screens): `windowRect` is in
    // window units.  A back buffer of the same density is copied pixel for
    // pixel; one of density 1 is enlarged as it is composed.
    void ComposeDense(PixelBuffer8& dest, const Rect& windowRect, int destDensity);
    // True for sprites that draw at the window's device density (their back
    // buffer is density x their size); Create asks it.
    virtual bool DrawsAtDeviceDensity() const { return false; }

    Rect RectToParent(const Rect& r) const;
    Rect RectToWindow(const Rect& r) const;
    SPoint PointToWindow(SPoint p) const;
    Rect RectFromWindow(const Rect& r) const;
    SPoint PointFromWindow(SPoint p) const;

    // A child added here stays joined to this sprite until RemoveChild or
    // until either of the two dies: its destructor takes it out of the
    // children, and this sprite's destructor makes it forget this one.  So
    // a child held as a member (of its parent or of anything that dies
    // first) needs no hand-written removal before the parent's base walks
    // the children.
    void AddChild(CSprite* child);
    void RemoveChild(CSprite* child);

    Rect GetRect() const;
    int Width() const { return GetRect().Width(); }
    int Height() const { return GetRect().Height(); }

    // Fields, in the toolkit's order.
    mutable CriticalSection lock;
    CRenderWindow* window = nullptr;
    CSprite* parent = nullptr;
    std::vector<CSprite*> children;
    std::atomic<int> visible{1};
    std::atomic<int> wholeDirty{1};
    std::atomic<int> redrawNext{0};
    std::atomic<int> changedThisFrame{0};
    MaskBuffer8 dirtyGrid;
    PixelBuffer8 backBuffer;
    // Pixels of the back buffer per unit of the sprite's rect: 1, or the
    // window's composing density for a sprite that draws at device pixels.
    int density = 1;
    int serial = 0;
    int kind = 0;
    int id = 0;
    Rect rect;  // parent coordinates; written under `lock` and `rectLock`
    mutable std::mutex rectLock;  // leaf lock: never held while taking another
    mutable std::mutex gridLock;  // leaf lock of dirtyGrid
    int z = 0;
    std::atomic<int> opacity{255};
    std::atomic<int> removed{0};
    int autoDelete = 0;
    std::atomic<int> closed{0};

private:
    // What a sprite composed in window mode hands its children: where its
    // (0, 0) lies in the window and its opacity as composed, so that a child
    // finds its own without walking up to the window again.
    struct WindowPlace {
        int x = 0, y = 0;
        int opacity = 255;
    };
    // The window place of this sprite: from its parent's place when the
    // parent handed one down, else by the walk up to the window.
    WindowPlace PlaceInWindow(const Rect& me, const WindowPlace* parentPlace) const;
    void ComposeInWindow(PixelBuffer8& dest, const Rect& destRect, ComposeStart* start, const WindowPlace* parentPlace);
    void CollectCoversIn(const PixelBuffer8& dest, const Rect& destRect, int column, int row,
                         std::vector<CSprite*>& covers, const WindowPlace* parentPlace);
    // The part of the sprite's own pixels composed for `destRect` (window
    // coordinates), in its own units, given its window place; empty when it
    // paints nothing there.
    Rect WindowPart(const PixelBuffer8& dest, const Rect& destRect, const Rect& me, const WindowPlace& place) const;
    // The byte of window cell (column, row) in coverCells_, which holds one
    // a cell the sprite meets at its window place (dx, dy): null when the
    // cell lies outside.  `keep` false starts the grid afresh if the sprite
    // moved or changed size since.
    uint8_t* CoverCell(int dx, int dy, int column, int row, bool keep);

    // Whether the sprite covered each window cell it meets with opaque
    // pixels when last composed there (render thread, under `lock`).
    std::vector<uint8_t> coverCells_;
    Rect coverPlace_;

    CSprite* joinedTo_ = nullptr;      // the sprite whose AddChild took this one
    std::vector<CSprite*> joined_;     // the sprites joined to this one
};

// What a sprite of rect `r` paints from a buffer of `density` pixels a unit,
// in its own units: its rect's size, cut to the buffer's (which keeps the
// size before a resize until the sprite draws again).
Rect PaintedPart(const Rect& r, const PixelBuffer8& buffer, int density);

// Opacity multiplied down the parent chain (integer, / 255 at each step).
int GetEffectiveOpacity(const CSprite* sprite);

// A sprite that animates; adds nothing of its own.
class CAnimationSprite : public CSprite {};
