/*
 * Lets the user draw a rectangle over a one-layer document, pull its corners apart and start a
 * straightening crop of the result. Mouse points are converted from view to image coordinates, and
 * HitTest sets `part` on a hover or press. During a drag, DragCorner sends moves to the grabbed
 * corner or to the rectangle being drawn. Both routes end in PublishFrame, which rebuilds the
 * overlay and okRect, so any change to the frame state must be followed by it. The ways of
 * accepting the frame meet in Apply, which has to run before the frame is cleared.
 */
#include "editor/tools/transform/CFreeCropTool.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "algorithms/geometry/PerspectiveCrop.h"
#include "core/document/CBVDoc.h"
#include "core/history/EditHistory.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/CSEditView.h"
#include "editor/tools/transform/CCropTool.h"
#include "editor/tools/base/ToolCursors.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/dialogs/CPicDemoDlg.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

constexpr uint32_t kFrameColour = 0xFFE6E6E6;
constexpr uint32_t kVkReturn = 13;
constexpr uint32_t kVkEscape = 27;
constexpr int kGap = 10;

// a <= b: a becomes b when greater; a >= b: a becomes b when smaller.
void AtMost(int& a, int b) { a = std::min(a, b); }
void AtLeast(int& a, int b) { a = std::max(a, b); }

}  // namespace

CFreeCropTool::~CFreeCropTool() = default;

// The checks run in sequence and each sees the results of those before it, so the order decides
// which corner gives way. With corners 0 and 2 at x = 100, dragging corner 3 to x = 50 moves those
// two to 40 and leaves corner 3 at 50. Dragging corner 0 past corner 1 instead pulls corner 0
// back.
void CFreeCropTool::ConstrainCorners()
{
    SPoint* c = corners;
    AtMost(c[0].x, c[1].x - kGap);
    AtMost(c[0].x, c[3].x - kGap);
    AtMost(c[0].y, c[2].y - kGap);
    AtMost(c[0].y, c[3].y - kGap);
    AtLeast(c[1].x, c[2].x + kGap);
    AtLeast(c[1].x, c[0].x + kGap);
    AtMost(c[1].y, c[2].y - kGap);
    AtMost(c[1].y, c[3].y - kGap);
    AtMost(c[2].x, c[1].x - kGap);
    AtMost(c[2].x, c[3].x - kGap);
    AtLeast(c[2].y, c[0].y + kGap);
    AtLeast(c[2].y, c[1].y + kGap);
    AtLeast(c[3].x, c[0].x + kGap);
    AtLeast(c[3].x, c[2].x + kGap);
    AtLeast(c[3].y, c[0].y + kGap);
    AtLeast(c[3].y, c[1].y + kGap);
    const int W = CanvasWidth(), H = CanvasHeight();
    for (int i = 0; i < 4; ++i) {
        // The bounds are applied after the gaps and therefore win over them. The inner max keeps
        // the upper limit from falling below 1, because std::clamp is undefined when its limits
        // are reversed, as W - 1 would make them for an image one pixel wide.
        c[i].x = std::clamp(c[i].x, 1, std::max(1, W - 1));
        c[i].y = std::clamp(c[i].y, 1, std::max(1, H - 1));
    }
    PublishFrame();
}

// Takes two opposite points in any order and clips them to the image. In a 200 x 100 image, (250,
// 80) and (40, -15) give left 40, top 0, right 199, bottom 80.
void CFreeCropTool::SetCornersFromRect(int x0, int y0, int x1, int y1)
{
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    // A press without movement in both directions spans no area; the previous frame state is kept
    // and nothing is published.
    if (x0 == x1 || y0 == y1) return;
    const int W = CanvasWidth(), H = CanvasHeight();
    const int left = std::max(x0, 0), top = std::max(y0, 0);
    const int right = std::min(x1, W - 1), bottom = std::min(y1, H - 1);
    corners[0] = SPoint{left, top};
    corners[1] = SPoint{right, top};
    corners[2] = SPoint{left, bottom};
    corners[3] = SPoint{right, bottom};
    dragRect = Rect(left, top, right, bottom);
    frameExists = true;
    PublishFrame();
}

void CFreeCropTool::DragCorner(int x, int y)
{
    if (part >= 0 && part <= 3) {
        corners[part] = SPoint{x, y};
        ConstrainCorners();
        return;
    }
    if (part == kPartDraw) {
        const Rect r(std::min(press.x, x), std::min(press.y, y), std::max(press.x, x), std::max(press.y, y));
        // dragRect holds the rectangle as last clipped, so a move that spans the same one skips
        // the rebuild of the overlay.
        if (r.left != dragRect.left || r.top != dragRect.top || r.right != dragRect.right || r.bottom != dragRect.bottom)
            SetCornersFromRect(r.left, r.top, r.right, r.bottom);
    }
}

// Takes the same point twice: in image pixels for the corners and in view units for the OK marker,
// because okRect is stored in view units. Corners are tried first and so win where they overlap
// the marker.
int CFreeCropTool::HitTest(int x, int y, int vx, int vy, CursorKind* cursor) const
{
    int hit = kPartNone;
    if (!frameExists) {
        hit = kPartDraw;
    } else {
        // The reach is in image pixels and grows as the view zooms out, so a corner stays about as
        // easy to grab on screen: 6 at zoom 1, 12 at zoom 0.5, and no less than 3 at high zoom.
        // The comparison is strict, so at zoom 1 a point 5 pixels away still hits.
        const int t = std::max(3, int(6 / UnitZoom()));
        for (int i = 0; i < 4 && hit == kPartNone; ++i)
            if (std::abs(x - corners[i].x) < t && std::abs(y - corners[i].y) < t) hit = i;
        if (hit == kPartNone && vx >= okRect.left && vx < okRect.right && vy >= okRect.top && vy < okRect.bottom)
            hit = kPartOk;
    }
    if (cursor) {
        if (hit >= 0 && hit <= 3) *cursor = CursorKind::SizeAll;
        else if (hit == kPartOk) *cursor = CursorKind::Hand;
        else if (hit == kPartDraw) *cursor = CursorKind::Cross;
        else *cursor = CursorKind::Arrow;
    }
    return hit;
}

void CFreeCropTool::PublishFrame()
{
    OverlaySnapshot marks;
    // An empty rectangle contains no point under the half-open test in HitTest, so a marker from
    // an earlier frame cannot be hit.
    okRect = Rect(0, 0, 0, 0);
    if (frameExists) {
        SPoint v[4];
        for (int i = 0; i < 4; ++i) ImageToView(v[i], corners[i].x, corners[i].y);
        // The corners are stored row by row, so the outline has to visit 3 before 2; following the
        // storage order would draw the two diagonals instead of the right and left sides.
        const int ring[5] = {0, 1, 3, 2, 0};
        for (int i = 0; i < 4; ++i)
            marks.lines.push_back({v[ring[i]].x, v[ring[i]].y, v[ring[i + 1]].x, v[ring[i + 1]].y, kFrameColour});
        for (const SPoint& p : v) marks.cells.push_back({p.x - 5, p.y - 5, int(CUIPainter::kCellLowerHandle)});
        SPoint m;
        // The marker goes to the mean of the four corners, which moves along as any one of them is
        // dragged.
        ImageToView(m, (corners[0].x + corners[1].x + corners[2].x + corners[3].x) / 4,
                    (corners[0].y + corners[1].y + corners[2].y + corners[3].y) / 4);
        okRect = AddOkMark(marks, m.x, m.y);
    }
    PublishOverlay(std::move(marks));
}

int CFreeCropTool::OnButtonDown(int isLeft, int x, int y, uint32_t)
{
    if (!isLeft) return 1;
    if (!dragging) {
        // What lies under the press, whether or not a move came first.
        SPoint p;
        ViewToImage(p, x, y);
        part = HitTest(p.x, p.y, x, y, nullptr);
    }
    // Apply gives the crop its own copy of the corners, so the frame can be cleared right after
    // it.
    if (part == kPartOk) {
        Apply();
        FinishAndLeave();
        return 1;
    }
    // A press on kPartNone starts no drag and takes no capture; OnButtonUp later treats it as a
    // click that may drop the frame.
    if (!dragging && part != kPartNone) {
        CaptureMouse();
        dragging = true;
        if (part == kPartDraw) ViewToImage(press, x, y);
    }
    return 1;
}

int CFreeCropTool::OnMouseMove(int, int, int, int x, int y)
{
    SPoint p;
    ViewToImage(p, x, y);
    // `part` stays as the press set it until the drag ends, so passing over another corner does
    // not switch to that one.
    if (dragging) {
        DragCorner(p.x, p.y);
        return 1;
    }
    // The view may have zoomed or scrolled since the marks were made.
    if (frameExists) PublishFrame();
    CursorKind kind = CursorKind::Arrow;
    part = HitTest(p.x, p.y, x, y, &kind);
    CRenderWindow* w = view ? view->window : nullptr;
    if (w) {
        if (part == kPartDraw) ShowProgramCursor(w, 149);
        else w->Cursor().Show(kind);
    }
    return 1;
}

// Resets `part` as well, so a caller that still needs to know what was dragged has to read it
// first, as OnButtonUp does.
void CFreeCropTool::EndDrag()
{
    dragging = false;
    part = kPartNone;
    // After OnCaptureLost the flag is already 0, and a capture the view no longer holds is not
    // released again.
    if (!captured) return;
    captured = 0;
    if (view && view->window) view->window->Captures().Release(view);
}

int CFreeCropTool::OnButtonUp(int isLeft, int x, int y, uint32_t)
{
    if (!isLeft) return 1;
    if (dragging) {
        // The release point is taken as the final corner of the drawing, since it may differ from
        // the last move received.
        if (part == kPartDraw) {
            SPoint p;
            ViewToImage(p, x, y);
            SetCornersFromRect(press.x, press.y, p.x, p.y);
        }
        EndDrag();
        if (view && view->Page() && frameExists)
            view->Page()->Log("free crop: corners " + std::to_string(corners[0].x) + "," + std::to_string(corners[0].y) +
                              " " + std::to_string(corners[3].x) + "," + std::to_string(corners[3].y));
        return 1;
    }
    SPoint p;
    ViewToImage(p, x, y);
    if (part == kPartNone && !Inside(p.x, p.y)) {
        // A click outside the frame drops it.  (Inside it, the first click
        // of a double click would drop the frame the double click applies.)
        frameExists = false;
        dragRect = Rect(-1, -1, -1, -1);
        PublishFrame();
    }
    return 1;
}

bool CFreeCropTool::Inside(int x, int y) const
{
    return InsideCorners(corners, x, y);
}

// The capture is already gone, so nothing is released here; the frame keeps the corners the drag
// had reached.
void CFreeCropTool::OnCaptureLost()
{
    captured = 0;
    if (dragging) {
        dragging = false;
        part = kPartNone;
    }
}

// The position is not tested. After a double click outside the frame, the release of its first
// click has already dropped the frame, so there is nothing left to apply.
int CFreeCropTool::OnDoubleClick(int isLeft, int, int, uint32_t)
{
    if (!isLeft) return 1;
    if (frameExists) {
        Apply();
        FinishAndLeave();
    }
    return 1;
}

int CFreeCropTool::OnKey(uint32_t code, int isKeyDown) { return isKeyDown ? OnToolKey(code) : 0; }

int CFreeCropTool::OnToolKey(uint32_t key)
{
    // Keys are left untaken without a frame, and also during a drag, so that the frame is not
    // applied or dropped while the mouse is still changing it.
    if (!frameExists || dragging) return 0;
    if (key == kVkReturn) {
        Apply();
        FinishAndLeave();
        return 1;
    }
    if (key == kVkEscape) {
        frameExists = false;
        dragRect = Rect(-1, -1, -1, -1);
        part = kPartNone;
        PublishFrame();
        return 1;
    }
    return 0;
}

int CFreeCropTool::Activate()
{
    CBVDoc* doc = view ? view->Document() : nullptr;
    CSEditPage* page = view ? view->Page() : nullptr;
    if (doc) {
        size_t layers = 0;
        bool masks = false;
        {
            // The lock covers just the reading of the counts. It is released before tell or ask,
            // which could otherwise keep the document locked until the user answers.
            CriticalLock g(doc->lock);
            layers = doc->layers.size();
            masks = doc->selection.pixels != nullptr || !doc->savedMasks.empty();
        }
        if (layers > 1) {
            if (page && page->services.tell) page->services.tell(u"freecropnolayer");
            return 0;
        }
        if (masks && page && page->services.ask && page->services.ask(u"freecropwarning") != kEditAnswerYes) return 0;
    }
    if (view) view->BestFit();
    part = kPartNone;
    dragging = false;
    frameExists = false;
    dragRect = Rect(-1, -1, -1, -1);
    PublishFrame();
    if (page) page->Log("free crop: active");
    return 1;
}

int CFreeCropTool::DropUnfinished()
{
    if (!frameExists) return 0;
    EndDrag();
    frameExists = false;
    dragRect = Rect(-1, -1, -1, -1);
    PublishFrame();
    return 1;
}

void CFreeCropTool::Deactivate()
{
    // The drag ends first, so the mouse is no longer captured when the question appears.
    EndDrag();
    if (frameExists) {
        CSEditPage* page = view ? view->Page() : nullptr;
        // Without an ask service the frame is dropped unapplied, the same as for any answer but
        // Yes.
        if (page && page->services.ask && page->services.ask(u"Cropwarning") == kEditAnswerYes) Apply();
    }
    frameExists = false;
    dragRect = Rect(-1, -1, -1, -1);
    PublishFrame();
}

int CFreeCropTool::CreateOptionsPanel(int id, const PixelBuffer8* toolIcon, const char16_t* toolTitle)
{
    if (!CTool::CreateOptionsPanel(id, toolIcon, toolTitle)) return 0;
    // The panel is built in a local and moved into optionsPanel at the very end, so a failure in
    // between destroys the half-built one and leaves the existing panel in place.
    auto made = std::make_unique<CPanelSprite>();
    if (!made->Create(nullptr, g_renderWindow.load(), id + 30000, 5, Rect(0, 0, 100, 40))) return 0;
    const char16_t* caption = UIResource().Table().Lookup(u"demonstration");
    if (!made->AddItem(kDemoItem, 1, caption ? caption : u"demonstration", nullptr, nullptr, 0, 5, 100, 35)) return 0;
    CCropTool::LoadOkMarker(*this);
    // A panel of an earlier CreateTools goes first, as ReleaseToolPanels
    // lets it go.
    if (optionsPanel) optionsPanel->Release(1);
    optionsPanel = std::move(made);
    return 1;
}

void CFreeCropTool::OnPanelMessage(const SpriteMessage& msg)
{
    if (msg.id != static_cast<int32_t>(SPM_PANEL_CLICK) || msg.wParam != kDemoItem) return;
    const char16_t* title = UIResource().Table().Lookup(u"demonstration");
    const int shown =
        ShowDemoPicture(UIResource().Painter().GetSkinPath(u"freecropdemo.jpg"), title ? title : u"demonstration");
    if (view && view->Page()) view->Page()->Log("free crop: demonstration " + std::to_string(shown));
}

void CFreeCropTool::FinishAndLeave()
{
    // The frame is cleared before DeselectTool, so a Deactivate that follows from it finds no
    // frame and does not ask about a crop already started or given up.
    frameExists = false;
    dragRect = Rect(-1, -1, -1, -1);
    part = kPartNone;
    PublishFrame();
    if (view && view->Page()) view->Page()->DeselectTool();
}

bool CFreeCropTool::Apply()
{
    if (!view || !view->Document() || !frameExists) return false;
    SPoint quad[4];
    // The lambda captures this local array by value, so the crop does not depend on the member
    // corners, which callers clear as soon as Apply returns.
    std::copy(corners, corners + 4, quad);
    return RunCrop("free crop", u"hisfreecrop", [quad](const CBVDoc& doc, MadeCrop& made) {
        return MakeFreeCrop(doc, quad, made);
    });
}
