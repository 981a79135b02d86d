/*
 * Turns mouse input into selection shapes and merges them into the document's selection mask. A
 * press starts a shape through BeginShape, moves update `points` and `pointer` in image
 * coordinates, and PublishOutline shows them as overlay lines in view coordinates. Commit then has
 * RasterizeShape draw a canvas-sized mask and replaces, extends or cuts the selection according to
 * `combineMode` (0, 1, 2). `drawing` holds that mode fixed from press to commit. Commit can be
 * re-entered through the release of the mouse capture, so the order of its steps matters.
 */
#include "editor/tools/selection/CSelectTool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "editor/page/CSEditView.h"
#include "editor/tools/base/ToolCursors.h"
#include "platform/window/VirtualKeys.h"
#include "platform/window/WindowBackend.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

constexpr uint32_t kOutlineColour = 0xFFFFFFFFu;  // white, opaque
// The cursors of modes 0, 1 and 2.
constexpr int kPolygonCursors[3] = {145, 146, 147};
constexpr int kDragCursors[3] = {193, 194, 195};

}  // namespace

// ---------------------------------------------------------------- the base

CBVDoc* CSelectTool::Doc() const { return view ? view->Document() : nullptr; }

// Reports the key as up when there is no view, window or backend, so callers need no checks of
// their own.
bool CSelectTool::KeyHeld(uint32_t vk) const
{
    const WindowBackend* backend = view && view->window ? view->window->Backend() : nullptr;
    return backend && backend->IsKeyDown(vk);
}

SPoint CSelectTool::ImagePoint(int x, int y) const
{
    SPoint p;
    ViewToImage(p, x, y);
    return p;
}

// The mouse handlers work relative to the canvas area, so its origin is added back before the
// position goes to AutoScroll.
void CSelectTool::ScrollNear(int x, int y)
{
    if (view) view->AutoScroll(x + view->canvasArea.left, y + view->canvasArea.top);
}

int CSelectTool::OnMouseMove(int, int, int, int x, int y)
{
    ScrollNear(x, y);
    return 0;
}

// Reads the state of both keys instead of the key that changed. With Shift and Ctrl held together
// no branch applies and the mode stays: Shift, then Ctrl, keeps 1, and letting go of Shift then
// gives 2.
int CSelectTool::OnModifierKey(uint32_t)
{
    const bool shift = KeyHeld(VK_SHIFT), ctrl = KeyHeld(VK_CONTROL);
    if (shift && !ctrl) SetCombineMode(1);
    else if (ctrl && !shift) SetCombineMode(2);
    else if (!shift && !ctrl) SetCombineMode(0);
    UpdateCursor();
    return 1;
}

int CSelectTool::Activate()
{
    combineMode = 0;
    drawing = 0;
    return 1;
}

// Leaving the tool in the middle of a shape commits it instead of discarding it.
void CSelectTool::Deactivate()
{
    if (!drawing && !captured) return;
    if (view && view->window && captured) view->window->Captures().Release(view);
    Commit();  // does nothing when the release committed already
}

int CSelectTool::RasterizeShape(MaskBuffer8&) { return 0; }

// The mode is frozen while a shape is drawn. Otherwise a shape begun in mode 1, where BeginShape
// kept the old selection, could end in mode 0 and replace it.
void CSelectTool::SetCombineMode(int mode)
{
    if (!drawing) combineMode = mode;
}

void CSelectTool::UpdateCursor()
{
    if (view) ShowProgramCursor(view->window, kPolygonCursors[std::clamp(combineMode, 0, 2)]);
}

// Mode 0 drops the old selection at the press already, so it is gone from the picture while the
// new shape is drawn. Modes 1 and 2 keep it, because Commit combines the shape with it.
void CSelectTool::BeginShape()
{
    if (combineMode != 0 || !view) return;
    view->DropSelection();
    view->Recompose();
}

void CSelectTool::Commit()
{
    // Releasing the mouse reports the lost capture back here: that second
    // commit adds nothing.
    if (committing_) return;
    committing_ = 1;
    MaskBuffer8 shape;
    CBVDoc* doc = Doc();
    if (doc && RasterizeShape(shape)) {
        {
            // The shape was rasterized before the lock is taken, so the lock covers just the merge
            // into the shared selection.
            CriticalLock hold(doc->lock);
            MaskBuffer8& selection = doc->selection;
            if (combineMode == 1) selection.AddMask(shape);
            else if (combineMode == 2) selection.SubtractMask(shape);
            else selection = std::move(shape);
        }
        doc->changed = 1;
    }
    // Both flags are cleared before the capture is released, so a handler called by that release
    // finds the shape finished. `committing_` must stay set until the release has returned.
    drawing = 0;
    captured = 0;
    if (view && view->window) view->window->Captures().Release(view);
    committing_ = 0;
    // Comes after RasterizeShape, which empties `points` when a polygon succeeds; publishing then
    // removes the old outline from the view.
    PublishOutline();
}

// Publishes the complete set of lines each time. With no points the set is empty, which is how
// callers clear the outline.
void CSelectTool::PublishOutline()
{
    OverlaySnapshot marks;
    auto toView = [this](const PolygonPoint& p) {
        SPoint v;
        ImageToView(v, p.x, p.y);
        return v;
    };
    // Written as `i + 1 < size` because `size() - 1` would wrap around to a huge value when there
    // are no points.
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const SPoint a = toView(points[i]), b = toView(points[i + 1]);
        marks.lines.push_back({a.x, a.y, b.x, b.y, kOutlineColour});
    }
    // The line from the last point to the pointer. Shapes that are already closed set `pointer` to
    // their first point to control this line.
    if (!points.empty()) {
        const SPoint a = toView(points.back()), b = toView(PolygonPoint{pointer.x, pointer.y});
        marks.lines.push_back({a.x, a.y, b.x, b.y, kOutlineColour});
    }
    PublishOverlay(std::move(marks));
}

// ---------------------------------------------------------------- polygon

SPoint CPolygonSelTool::Snap(SPoint p) const
{
    // Shift has two meanings: held before the first point it selects mode 1, pressed later in a
    // mode 0 shape it snaps the next edge.
    if (combineMode != 0 || points.empty() || !KeyHeld(VK_SHIFT)) return p;
    const int lx = points.back().x, ly = points.back().y;
    const int dx = std::abs(p.x - lx), dy = std::abs(p.y - ly);
    // Edges close to an axis become horizontal or vertical. With dx = 30, a dy of 9 is below 30 /
    // 3 and snaps to horizontal, while 10 goes on to the diagonal.
    if (dy < dx / 3) return SPoint{p.x, ly};
    if (dx < dy / 3) return SPoint{lx, p.y};
    // The diagonal keeps x and moves y by dx: from (100, 100), the position (130, 120) becomes
    // (130, 130).
    return SPoint{p.x, p.y < ly ? ly - dx : ly + dx};
}

// Compares in view pixels, so the target stays 5 x 5 pixels around the first point at any zoom.
bool CPolygonSelTool::NearFirst(int x, int y) const
{
    if (points.empty()) return false;
    SPoint first;
    ImageToView(first, points.front().x, points.front().y);
    return std::abs(first.x - x) < 3 && std::abs(first.y - y) < 3;
}

int CPolygonSelTool::OnButtonDown(int isLeft, int x, int y, uint32_t)
{
    if (!isLeft) {
        // The other button takes back the last point but leaves the first one standing. The
        // pointer is snapped after the removal, because Snap measures from the point that is now
        // last.
        if (points.size() >= 2) {
            points.pop_back();
            pointer = Snap(ImagePoint(x, y));
            PublishOutline();
        }
        return 1;
    }
    if (points.empty()) {
        pointer = ImagePoint(x, y);
        BeginShape();
        points.push_back({pointer.x, pointer.y});
        drawing = 1;
        CaptureMouse();
        PublishOutline();
        return 1;
    }
    // Tested before the point is added, so the closing click contributes no corner. The raw
    // position is used, since snapping could move it away from the first point.
    if (NearFirst(x, y)) {
        Commit();
        return 1;
    }
    pointer = Snap(ImagePoint(x, y));
    points.push_back({pointer.x, pointer.y});
    PublishOutline();
    return 1;
}

int CPolygonSelTool::OnDoubleClick(int, int, int, uint32_t)
{
    // If the press before the double click already closed the polygon, `points` is empty and
    // nothing is committed twice.
    if (!points.empty()) Commit();
    return 1;
}

int CPolygonSelTool::OnMouseMove(int buttonDown, int, int, int x, int y)
{
    ScrollNear(x, y);
    if (buttonDown) return 1;
    if (points.empty()) {
        // Without points there is nothing to close, so a flag left from the previous polygon must
        // not keep the closing cursor.
        nearFirst_ = 0;
        UpdateCursor();
        return 1;
    }
    pointer = Snap(ImagePoint(x, y));
    nearFirst_ = NearFirst(x, y) ? 1 : 0;
    UpdateCursor();
    PublishOutline();
    return 1;
}

void CPolygonSelTool::UpdateCursor()
{
    if (!view) return;
    ShowProgramCursor(view->window, nearFirst_ ? kCursorNear : kPolygonCursors[std::clamp(combineMode, 0, 2)]);
}

// Returns 1 when there was an outline to throw away, 0 when there was nothing to do.
int CPolygonSelTool::DropUnfinished()
{
    if (points.empty()) return 0;
    Reset();
    return 1;
}

void CPolygonSelTool::Reset()
{
    points.clear();
    PublishOutline();
}

int CPolygonSelTool::RasterizeShape(MaskBuffer8& out)
{
    CBVDoc* doc = Doc();
    if (!doc || points.size() < 3) return 0;
    // The closing point goes into a copy, and `points` is cleared only after the fill succeeds, so
    // a failure leaves the outline unchanged.
    std::vector<PolygonPoint> closed = points;
    if (closed.back().x != closed.front().x || closed.back().y != closed.front().y) closed.push_back(closed.front());
    int w, h;
    DocumentCanvasSize(w, h);
    if (w <= 0 || h <= 0 || !out.CreateZeroed(w, h)) return 0;
    // FillPolygonMask reports success with 0, the opposite of this method's own result.
    if (FillPolygonMask(closed.data(), closed.size(), &out) != 0) return 0;
    points.clear();
    return 1;
}

// ---------------------------------------------------------------- free hand

int CFreeSelTool::OnButtonDown(int, int x, int y, uint32_t)
{
    if (drawing) return 1;
    points.clear();
    pointer = ImagePoint(x, y);
    points.push_back({pointer.x, pointer.y});
    BeginShape();
    drawing = 1;
    CaptureMouse();
    PublishOutline();
    return 1;
}

int CFreeSelTool::OnButtonUp(int isLeft, int, int, uint32_t)
{
    if (isLeft && drawing) {
        Commit();
        captured = 0;
        if (view && view->window) view->window->Captures().Release(view);
    }
    return 1;
}

int CFreeSelTool::OnMouseMove(int, int, int, int x, int y)
{
    ScrollNear(x, y);
    UpdateCursor();
    if (!drawing) return 1;
    const SPoint p = ImagePoint(x, y);
    pointer = p;
    const PolygonPoint& last = points.back();
    // Stores a point once it is at least 2 image pixels from the last on either axis: after (10,
    // 10), (11, 11) is skipped and (12, 10) is kept. `last` refers into `points`, so it must not
    // be used after the push_back.
    if (std::abs(p.x - last.x) > 1 || std::abs(p.y - last.y) > 1) {
        points.push_back({p.x, p.y});
        PublishOutline();
    }
    return 1;
}

void CFreeSelTool::UpdateCursor()
{
    if (view) ShowProgramCursor(view->window, kDragCursors[std::clamp(combineMode, 0, 2)]);
}

// ---------------------------------------------------------------- rectangle

int CRectSelTool::OnButtonDown(int, int x, int y, uint32_t)
{
    if (drawing) return 1;
    points.clear();
    anchor = ImagePoint(x, y);
    BeginShape();
    drawing = 1;
    CaptureMouse();
    // Shape and anchor coincide here, so no points result and the call just clears any earlier
    // outline.
    BuildShape(anchor);
    return 1;
}

int CRectSelTool::OnButtonUp(int isLeft, int, int, uint32_t)
{
    if (isLeft && drawing) {
        Commit();
        captured = 0;
        if (view && view->window) view->window->Captures().Release(view);
    }
    return 1;
}

int CRectSelTool::OnMouseMove(int, int, int, int x, int y)
{
    ScrollNear(x, y);
    UpdateCursor();
    if (drawing) BuildShape(ImagePoint(x, y));
    return 1;
}

void CRectSelTool::UpdateCursor()
{
    if (view) ShowProgramCursor(view->window, kDragCursors[std::clamp(combineMode, 0, 2)]);
}

SPoint CRectSelTool::ConstrainSquare(SPoint p) const
{
    if (!KeyHeld(VK_SHIFT)) return p;
    CBVDoc* doc = Doc();
    if (doc) {
        CriticalLock hold(doc->lock);
        if (doc->GetSelectionMask()) return p;  // Shift adds then
    }
    const int dx = std::abs(p.x - anchor.x), dy = std::abs(p.y - anchor.y);
    // The shorter side decides, and the direction of the drag is kept. With the anchor at (100,
    // 100), the position (140, 70) has dx = 40 and dy = 30 and becomes (130, 70).
    if (dy < dx) p.x = p.x >= anchor.x ? anchor.x + dy : anchor.x - dy;
    else p.y = p.y >= anchor.y ? anchor.y + dx : anchor.y - dx;
    return p;
}

void CRectSelTool::BuildShape(SPoint p)
{
    points.clear();
    p = ConstrainSquare(p);
    pointer = p;
    if (p.x != anchor.x || p.y != anchor.y) {
        const int x0 = std::min(p.x, anchor.x), x1 = std::max(p.x, anchor.x);
        const int y0 = std::min(p.y, anchor.y), y1 = std::max(p.y, anchor.y);
        // A drag without width or height leaves `points` empty, so no outline shows.
        if (x0 != x1 && y0 != y1) {
            points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
            // The fifth point already closes the rectangle; putting the pointer on it gives
            // PublishOutline's last line zero length.
            pointer = SPoint{x0, y0};
        }
    }
    PublishOutline();
}

// ---------------------------------------------------------------- round

void CRoundSelTool::BuildShape(SPoint p)
{
    points.clear();
    p = ConstrainSquare(p);
    pointer = p;
    // The box is what RasterizeShape uses; the points made below serve the outline.
    box = Rect(std::min(p.x, anchor.x), std::min(p.y, anchor.y), std::max(p.x, anchor.x), std::max(p.y, anchor.y));
    const int w = box.right - box.left, h = box.bottom - box.top;
    if (w > 0 && h > 0) {
        // The number of points grows with the box, so large outlines stay smooth: 100 x 60 gives
        // 162 points.
        const int n = w + h + 2;
        points.reserve(size_t(n));
        for (int k = 0; k < n; ++k) {
            const double a = k * 3.14159265 * 2 / n;
            points.push_back({static_cast<int32_t>((std::cos(a) + 1) * w * 0.5 + box.left + 0.5),
                              static_cast<int32_t>((std::sin(a) + 1) * h * 0.5 + box.top + 0.5)});
        }
        // The loop stops one step short of the full turn, so the line to the pointer closes the
        // curve.
        pointer = SPoint{points.front().x, points.front().y};
    } else {
        box = Rect();
    }
    PublishOutline();
}

int CRoundSelTool::RasterizeShape(MaskBuffer8& out)
{
    points.clear();
    PublishOutline();
    // Works from a copy, because the member is emptied before any of the checks that can refuse.
    const Rect b = box;
    box = Rect();  // a commit uses the box once
    const int bw = b.right - b.left, bh = b.bottom - b.top;
    CBVDoc* doc = Doc();
    if (!doc || bw <= 0 || bh <= 0) return 0;
    int w, h;
    DocumentCanvasSize(w, h);
    return RasterizeEllipse(b, w, h, out);
}

// Draws a soft-edged ellipse by testing 3 x 3 samples per pixel, half a pixel apart, in
// coordinates where the box runs from -1 to 1. The count of samples inside, 0 to 9, scales to 0 to
// 255: 4 samples give 4 * 255 / 9 = 113.
int CRoundSelTool::RasterizeEllipse(const Rect& b, int32_t w, int32_t h, MaskBuffer8& out)
{
    const int bw = b.right - b.left, bh = b.bottom - b.top;
    if (bw <= 0 || bh <= 0 || w <= 0 || h <= 0 || !out.CreateZeroed(w, h)) return 0;
    // A sample counts when the square root of u^2 + v^2 is at most 1; below
    // a hair above 1 the root rounds to 1, so those few are asked the root.
    auto inside = [](double r) { return r <= 1.0 || (r < 1.0 + 1e-15 && std::sqrt(r) <= 1.0); };
    // The samples of a pixel reach at most one pixel beyond the box.
    const int j0 = std::max(0, b.left - 1), j1 = std::min(w - 1, b.right + 1);
    const int i0 = std::max(0, b.top - 1), i1 = std::min(h - 1, b.bottom + 1);
    // A box wholly off the canvas still succeeds, with an empty mask.
    if (j0 > j1 || i0 > i1) return 1;
    // Columns left of jm have every sample's u at or below 0, columns right
    // of jr at or above 0: on each side the count only grows towards the
    // middle, so the soft edge is found by halving and the rest is 0 or 255.
    const int jm = b.left + (bw - 1) / 2;
    // For a box 10 wide, jm is left + 4 and jr is left + 6, so column left + 5 belongs to neither
    // side. Odd widths leave no such column.
    const int jr = b.left + (bw + 2) / 2;
    for (int i = i0; i <= i1; ++i) {
        double v2[3];
        // The vertical terms are the same across the row, so they are computed once here and not
        // for every column.
        for (int k = -1; k <= 1; ++k) {
            const double v = double(i - b.top) * 2 / bh - 1 + double(k) / bh;
            v2[k + 1] = v * v;
        }
        auto count = [&](int j) {
            int n = 0;
            for (int l = -1; l <= 1; ++l) {
                const double u = double(j - b.left) * 2 / bw - 1 + double(l) / bw;
                const double u2 = u * u;
                n += inside(u2 + v2[0]) + inside(u2 + v2[1]) + inside(u2 + v2[2]);
            }
            return n;
        };
        uint8_t* row = out.Row(i);
        // The first column in [lo, hi] whose count passes `atLeast` when
        // counts grow with j (or shrink, for the right side), hi + 1 if none.
        auto firstGrowing = [&](int lo, int hi, int atLeast) {
            while (lo <= hi) {
                const int mid = lo + (hi - lo) / 2;
                if (count(mid) >= atLeast) hi = mid - 1;
                else lo = mid + 1;
            }
            return lo;
        };
        // The mirror of the search above: gives the last column that still passes, or lo - 1 if
        // none does.
        auto lastShrinking = [&](int lo, int hi, int atLeast) {
            while (lo <= hi) {
                const int mid = lo + (hi - lo) / 2;
                if (count(mid) >= atLeast) lo = mid + 1;
                else hi = mid - 1;
            }
            return hi;
        };
        const int leftEnd = std::min(jm, j1), rightStart = std::max(jr, j0);
        int from = j0, to = j1;  // columns still to do one by one
        if (j0 <= leftEnd) {
            // The second search can start at `soft`, since a column with all 9 samples also has at
            // least 1. If nothing is covered both land on leftEnd + 1 and the row keeps its zeros.
            const int soft = firstGrowing(j0, leftEnd, 1), full = firstGrowing(soft, leftEnd, 9);
            for (int j = soft; j < full; ++j) row[j] = uint8_t(count(j) * 255 / 9);
            if (full <= leftEnd) std::memset(row + full, 255, size_t(leftEnd - full + 1));
            from = leftEnd + 1;
        }
        if (rightStart <= j1) {
            const int soft = lastShrinking(rightStart, j1, 1), full = lastShrinking(rightStart, soft, 9);
            for (int j = full + 1; j <= soft; ++j) row[j] = uint8_t(count(j) * 255 / 9);
            if (full >= rightStart) std::memset(row + rightStart, 255, size_t(full - rightStart + 1));
            to = rightStart - 1;
        }
        // What remains is at most the middle column of an even width, whose samples lie on both
        // sides of the centre.
        for (int j = from; j <= to; ++j) row[j] = uint8_t(count(j) * 255 / 9);
    }
    return 1;
}
