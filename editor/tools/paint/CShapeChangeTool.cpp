/*
 * Warps the active layer under a dragged brush. Each mouse move adds weighted displacements to a
 * coarse grid, and a job on the algorithm thread then renders the whole warp from strokeBase into
 * warpResult. Its completion comes back as a progress message, and CompleteWarp swaps the result
 * into the working image. Activate must take the working image before it allocates the mesh, and a
 * button press must renew strokeBase and zero the grid together. Whatever replaces these buffers
 * first calls WaitForWarp, since a running warp reads and writes them.
 */
#include "editor/tools/paint/CShapeChangeTool.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/algorithm/CAlgorithmThread.h"
#include "core/history/EditHistory.h"
#include "core/kernels/ImageResample.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/CSEditView.h"
#include "editor/tools/paint/BrushCursor.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/SpriteAlgorithmListener.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

// Falls back to the key itself when the table has no entry, so a caller passing a key always gets
// a string to show.
const char16_t* Text(const char16_t* key)
{
    const char16_t* t = UIResource().Table().Lookup(key);
    return t ? t : key;
}

constexpr int kIconSide = 30;

}  // namespace

CShapeChangeTool::CShapeChangeTool()
{
    brush.size = 1;
    brush.softness = 50;
    brush.opacity = 100;
}

CShapeChangeTool::~CShapeChangeTool()
{
    // The run must not outlive the buffers it reads and writes.
    if (warpRunning) GetAlgorithmThread().WaitWhileBusy();
}

CSEditPage* CShapeChangeTool::Page() const { return view ? view->Page() : nullptr; }

// A third of the shorter side or a tenth of the longer, whichever is larger: 1200 x 900 gives
// max(300, 120) = 300. The lower clamp keeps the size at 1 on tiny canvases, where the divisions
// give 0.
int CShapeChangeTool::ActivationSize(int w, int h)
{
    return std::clamp(std::max(std::min(w, h) / 3, std::max(w, h) / 10), 1, BrushShape::kMaxSize);
}

// Taking the maximum with the current size means that a brush already above the bound keeps its
// size when asked to grow, instead of shrinking.
int CShapeChangeTool::GrowBound(int w, int h, int current)
{
    const int bound = std::min(std::max(std::min(w, h) / 2, std::max(w, h) / 5), int(kSizeCap));
    return std::max(bound, current);
}

// ------------------------------------------------------------ panel

int CShapeChangeTool::CreateOptionsPanel(int id, const PixelBuffer8* toolIcon, const char16_t* toolTitle)
{
    if (!CTool::CreateOptionsPanel(id, toolIcon, toolTitle)) return 0;
    auto made = std::make_unique<CPanelSprite>();
    if (!made->Create(nullptr, g_renderWindow.load(), id + kPanelIdOffset, 5, Rect(0, 0, 250, 40))) return 0;
    // A panel of an earlier CreateTools goes first, as ReleaseToolPanels
    // lets it go (its items show the icons about to be replaced).
    if (optionsPanel) optionsPanel->Release(1);
    optionsPanel.reset();
    panel = nullptr;
    // A skin set without the strip gives buttons without pictures rather
    // than no tools at all.
    panelIcons.Clear();
    const bool icons = UIResource().Painter().LoadSkinStrip(panelIcons, u"undoreset.png", 24) && panelIcons.Count() >= 2;
    brush.DrawPreview(kIconSide);
    // When an item cannot be added, the new panel is destroyed on return and `panel` stays null,
    // which is why later uses of it test the pointer first.
    if (!made->AddItem(kBrushItem, 1, Text(u"setbrushshort"), Text(u"setbrush"), &brush.previewIcon, 0, 5, 120, 35) ||
        !made->AddItem(kToggleItem, 1, nullptr, Text(u"undoredo"), icons ? panelIcons.Get(0) : nullptr, 120, 5, 155, 35) ||
        !made->AddItem(kResetItem, 1, nullptr, Text(u"resetorg"), icons ? panelIcons.Get(1) : nullptr, 155, 5, 185, 35))
        return 0;
    // The raw pointer is taken before the move, which leaves `made` empty. It does not own the
    // panel; optionsPanel does.
    panel = made.get();
    optionsPanel = std::move(made);
    return 1;
}

void CShapeChangeTool::OnPanelMessage(const SpriteMessage& msg)
{
    if (msg.id == static_cast<int32_t>(SPM_PANEL_CLICK)) {
        if (msg.wParam == kBrushItem) EditBrush();
        else if (msg.wParam == kToggleItem) ToggleLastStroke();
        else if (msg.wParam == kResetItem) ResetToRecorded();
    } else if (msg.id == static_cast<int32_t>(SPM_PROGRESS) && msg.wParam >= 1000) {
        // The completion of a warp (one this tool took already is ignored).
        if (msg.wParam == 1000 + kWarpCommand && warpRunning) CompleteWarp(msg.lParam);
    }
}

// ------------------------------------------------------------ activation

int CShapeChangeTool::TakeWorkingImage()
{
    CBVDoc* doc = view ? view->Document() : nullptr;
    if (!doc) return 0;
    // Reset first, so that a failure below leaves `working` null and the input handlers and
    // StartWarp do nothing.
    working = nullptr;
    canvasCopy.Free();
    usesCanvasCopy = false;
    CriticalLock d(doc->lock);
    CBVLayer* layer = doc->GetActiveLayer();
    if (!layer) return 0;
    layerIndex = doc->activeLayer;
    // A movable layer is warped through a canvas-sized copy that is written back by
    // GrowLayerToContent. Any other layer is warped in place: `working` then points into the layer
    // and is valid only as long as that layer's image is.
    if (layer->movable) {
        CriticalLock l(layer->lock);
        if (!CopyLayerToCanvasImage(*layer, canvasCopy)) return 0;
        working = &canvasCopy;
        usesCanvasCopy = true;
    } else {
        working = &layer->image;
    }
    return 1;
}

int CShapeChangeTool::Activate()
{
    CBVDoc* doc = view ? view->Document() : nullptr;
    if (!doc) return 0;
    int w, h;
    DocumentCanvasSize(w, h);
    if (w <= 0 || h <= 0) return 0;
    brush.opacity = 100;
    brush.softness = 50;
    // The size is set before AllocateMesh runs below, because the grid's cell size is derived from
    // it.
    brush.size = ActivationSize(w, h);
    brush.BuildMask();
    brush.DrawPreview(kIconSide);
    if (panel && optionsPanel.get() == panel && brush.previewIcon.pixels) panel->SetItemIcon(kBrushItem, brush.previewIcon);
    if (!TakeWorkingImage()) return 0;
    // No real zoom equals -1, so the cursor counts as out of date until it is built for the view's
    // zoom.
    cursorZoom = -1.0;
    BuildBrushCursor();
    if (!AllocateMesh()) return 0;
    stroking = 0;
    warpRequested = 0;
    warpCompleted = 0;
    active = 1;
    if (CSEditPage* page = Page()) page->Log("shape change tool: chosen, brush " + std::to_string(brush.size));
    return 1;
}

void CShapeChangeTool::Deactivate()
{
    // A running warp reads the stroke base and fills the result: it ends
    // (and is taken) before anything goes.
    WaitForWarp();
    warpRequested = 0;
    active = 0;
    stroking = 0;
    if (captured && view && view->window) {
        captured = 0;
        view->window->Captures().Release(view);
    }
    captured = 0;
    if (view) {
        // The sprite was handed the address of brushCursor, so it is cleared before the buffer is
        // freed, both under the view's lock.
        CriticalLock g(view->lock);
        view->cursor.ClearImage(0, 0, 0);
        brushCursor.Free();
    } else {
        brushCursor.Free();
    }
    // clear() alone keeps the vector's capacity; shrink_to_fit asks for the memory back while the
    // tool is not in use.
    grid.clear();
    grid.shrink_to_fit();
    mesh.ClearGrid();
    strokeBase.Free();
    warpResult.Free();
    canvasCopy.Free();
    working = nullptr;
    CSEditPage* page = Page();
    // All strokes since the tool was chosen or last reset become a single layer step, and none is
    // recorded if no warp was completed in that time.
    if (warpCompleted && page) {
        page->history.AddStep(kStepLayer, -1, u"hisShape", 0, 0, nullptr, 0);
        page->RefreshHistoryPanel();
        page->Log("shape change tool: left, hisShape recorded");
    }
    warpCompleted = 0;
}

// ------------------------------------------------------------ grid

int CShapeChangeTool::AllocateMesh()
{
    if (!working || !working->pixels) return 0;
    // Cells are a quarter of the brush size but at least 4 pixels, and the counts round up so that
    // the last cell covers the remainder. A brush of 100 gives cells of 25, and a width of 1010
    // gives (1010 + 24) / 25 = 41 columns.
    cellSize = std::max(4, brush.size / 4);
    columns = (working->width + cellSize - 1) / cellSize;
    rows = (working->height + cellSize - 1) / cellSize;
    // The grid can be large for a small brush on a big image. If the allocation throws, the tool
    // is deselected rather than left active without a mesh.
    try {
        grid.assign(size_t(columns) * size_t(rows), CMeshTransform::Displacement{});
    } catch (...) {
        grid.clear();
        if (CSEditPage* page = Page()) page->DeselectTool();
        return 0;
    }
    return 1;
}

void CShapeChangeTool::DisplaceMesh(double px, double py, double dx, double dy)
{
    const MaskBuffer8& m = brush.brushMask;
    if (!m.pixels) return;
    const int ipx = static_cast<int>(px), ipy = static_cast<int>(py);
    // Only the points whose mask position can lie inside the mask.
    const int jFirst = std::max(1, (ipx - m.width / 2) / cellSize - 1);
    const int jLast = std::min(columns - 2, (ipx + m.width / 2) / cellSize + 1);
    const int iFirst = std::max(1, (ipy - m.height / 2) / cellSize - 1);
    const int iLast = std::min(rows - 2, (ipy + m.height / 2) / cellSize + 1);
    // The bounds are only a rough cut, one cell wider than the mask on each side; the exact test
    // is inside the loop. Clamping to 1 and to count - 2 keeps the outermost grid points at zero
    // displacement, and a grid with fewer than three columns or rows is not displaced at all.
    for (int i = iFirst; i <= iLast; ++i)
        for (int j = jFirst; j <= jLast; ++j) {
            // Moves the grid point into mask coordinates with the mask's centre on the pointer.
            // With cells of 25, a mask 100 wide and the pointer at 500, column 20 gives 500 + 50 -
            // 500 = 50, the middle of the mask.
            const int mx = j * cellSize + m.width / 2 - ipx, my = i * cellSize + m.height / 2 - ipy;
            if (mx < 0 || my < 0 || mx >= m.width || my >= m.height) continue;
            const int g = m.Row(my)[mx];
            if (g <= 1) continue;
            // The halved mask value makes the weight at most 127 / 256, so a point under the
            // brush's centre follows just under half of the motion. Values 0 and 1 would halve to
            // zero and were skipped above.
            const double k = double(g >> 1) / 256.0;
            CMeshTransform::Displacement& d = grid[size_t(i) * size_t(columns) + size_t(j)];
            // The offset is accumulated against the direction of the drag, and adds up over all
            // dabs of the stroke.
            d.dx -= k * dx;
            d.dy -= k * dy;
        }
}

// ------------------------------------------------------------ warps

void CShapeChangeTool::StrokeSegment(int x0, int y0, int x1, int y1)
{
    // Without this test a segment of no length would make L zero, and the divisions by L rely on
    // it being positive.
    if (x0 == x1 && y0 == y1) return;
    const double L = std::hypot(double(x1 - x0), double(y1 - y0));
    const double z = cursorZoom > 0 ? cursorZoom : (view ? view->zoom : 1.0);
    // One dab per view pixel of the path, the last one taking the fraction that remains: for L =
    // 2.5 the lengths are 1, 1 and 0.5. The dabs therefore add up to the pointer's motion exactly,
    // however the path is split into segments.
    for (int f = 0; f < L; ++f) {
        const double l = std::min(L, double(f + 1)) - f;
        SPoint p;
        ViewToImage(p, static_cast<int>(x0 + (x1 - x0) * f / L + 0.5), static_cast<int>(y0 + (y1 - y0) * f / L + 0.5));
        // Dividing by the zoom turns view pixels into image pixels: at zoom 2 a drag of 10 view
        // pixels adds up to 5 in the image.
        DisplaceMesh(p.x, p.y, l * (x1 - x0) / L / z, l * (y1 - y0) / L / z);
    }
    StartWarp();
}

void CShapeChangeTool::StartWarp()
{
    if (!working || !strokeBase.pixels || grid.empty()) return;
    // Only one warp runs at a time. Segments arriving meanwhile just add to the grid and set this
    // flag, so one later warp covers them all. As each warp renders the whole grid from
    // strokeBase, skipping intermediate ones loses nothing.
    if (warpRunning || GetAlgorithmThread().IsBusy()) {
        warpRequested = 1;
        return;
    }
    warpRequested = 0;
    if (!mesh.SetGrid(grid, cellSize, columns, rows)) return;
    // Cells that do not move stay the stroke base's.
    if (!warpResult.CopyFrom(strokeBase)) return;
    // The view is set up to receive the completion before the job starts, since the job may finish
    // at once; if it does not start, the run is withdrawn below.
    if (view) {
        SetAlgorithmListenerSprite(view);
        view->BeginToolRun(this);
    }
    warpRunning = StartAlgorithm(&mesh, &strokeBase, &warpResult, nullptr, kWarpCommand) ? 1 : 0;
    if (!warpRunning && view) view->BeginToolRun(nullptr);
}

void CShapeChangeTool::CompleteWarp(intptr_t result)
{
    // Cleared before anything else, because the StartWarp at the end would otherwise only note
    // another request.
    warpRunning = 0;
    CBVDoc* doc = view ? view->Document() : nullptr;
    if (result && doc && working && warpResult.width == working->width && warpResult.height == working->height) {
        {
            CriticalLock d(doc->lock);
            CBVLayer* layer = doc->GetLayer(layerIndex);
            // When warping in place, the layer now at this index must still own the image
            // `working` points to; otherwise the result is not swapped in.
            if (layer && (usesCanvasCopy || &layer->image == working)) {
                CriticalLock l(layer->lock);
                // Swapping avoids a copy under the locks. The previous pixels land in warpResult,
                // which StartWarp refills from strokeBase before its next use.
                std::swap(*working, warpResult);
                if (usesCanvasCopy) GrowLayerToContent(*layer, canvasCopy);
            }
        }
        doc->changed = 1;
        warpCompleted = 1;
        if (view) view->InvalidateImageRect(Rect(0, 0, working->width, working->height));
    }
    // Runs the segments gathered during this warp. Deactivate clears both flags, so no warp is
    // started after the tool has been left.
    if (warpRequested && active) StartWarp();
}

void CShapeChangeTool::WaitForWarp()
{
    if (!warpRunning) return;
    // In the running program the window's loop goes on until the warp's
    // completion has come through the view and been taken; the loop also
    // ends when the program is asked to quit, and then the thread is waited
    // for below.  A warp asked for meanwhile runs too: it holds the latest
    // grid.
    if (view && view->window && view->window->ready && IsRegisteredTool(this))
        view->window->RunMessageLoop([this] { return warpRunning != 0 && view && view->window; });
    if (!warpRunning) return;
    GetAlgorithmThread().WaitWhileBusy();
    // The completion is taken now; its message, when it comes, finds no
    // warp running and is dropped.
    CompleteWarp(mesh.WasCancelled() ? 0 : 1);
    warpRequested = 0;
    // The CompleteWarp above may have started a follow-up warp, so waiting goes on until none is
    // running. Callers rely on that when they free or replace the buffers.
    while (warpRunning) {
        GetAlgorithmThread().WaitWhileBusy();
        CompleteWarp(mesh.WasCancelled() ? 0 : 1);
    }
}

void CShapeChangeTool::ToggleLastStroke()
{
    WaitForWarp();
    CBVDoc* doc = view ? view->Document() : nullptr;
    if (!doc || !working || !strokeBase.pixels || strokeBase.width != working->width ||
        strokeBase.height != working->height)
        return;
    {
        CriticalLock d(doc->lock);
        CBVLayer* layer = doc->GetLayer(layerIndex);
        if (!layer) return;
        CriticalLock l(layer->lock);
        // The swap keeps both states, so a second click brings the stroke back. It reaches only
        // the latest stroke, as the next press overwrites strokeBase.
        std::swap(*working, strokeBase);
        if (usesCanvasCopy) GrowLayerToContent(*layer, canvasCopy);
    }
    doc->changed = 1;
    view->InvalidateImageRect(Rect(0, 0, working->width, working->height));
}

void CShapeChangeTool::ResetToRecorded()
{
    WaitForWarp();
    CSEditPage* page = Page();
    if (!page) return;
    page->history.GoToStep(page->history.current, 0);
    // The replay may have replaced the layer's image: the working image is
    // taken from the restored document again.
    strokeBase.Free();
    // With strokeBase gone too, ToggleLastStroke and StartWarp do nothing until the next press
    // takes a new base.
    warpResult.Free();
    if (!TakeWorkingImage() || !AllocateMesh()) {
        page->DeselectTool();
        return;
    }
    // The warps made so far have been discarded, so leaving the tool now must not record a step
    // for them.
    warpCompleted = 0;
    page->RefreshHistoryPanel();
}

// ------------------------------------------------------------ brush

void CShapeChangeTool::ResizeBrush(int direction)
{
    CBVDoc* doc = view ? view->Document() : nullptr;
    if (!doc) return;
    int w, h;
    DocumentCanvasSize(w, h);
    // Grows by about a third and shrinks by a third, in whole numbers: 30 becomes 40, and 40
    // becomes 26. The + 2 lets a brush of 1 grow to 2, where 4 / 3 would stay at 1. The mesh is
    // left alone, so resizing during a stroke keeps the displacements gathered so far.
    if (direction > 0) brush.size = std::min(GrowBound(w, h, brush.size), (4 * brush.size + 2) / 3);
    else brush.size = std::max(1, (2 * brush.size) / 3);
    brush.BuildMask();
    brush.DrawPreview(kIconSide);
    if (panel && optionsPanel.get() == panel && brush.previewIcon.pixels) {
        panel->SetItemIcon(kBrushItem, brush.previewIcon);
        panel->wholeDirty = 1;
    }
    BuildBrushCursor();
}

void CShapeChangeTool::EditBrush()
{
    WaitForWarp();
    CBVDoc* doc = view ? view->Document() : nullptr;
    if (!doc) return;
    int w, h;
    DocumentCanvasSize(w, h);
    const SPoint at = OptionsPanelPoint(panel, 0, 35);
    if (!brush.EditInDialog(std::max(std::min(w, h) / 2, std::max(w, h) / 5), at.x, at.y)) return;
    brush.DrawPreview(kIconSide);
    if (panel && optionsPanel.get() == panel && brush.previewIcon.pixels) {
        panel->SetItemIcon(kBrushItem, brush.previewIcon);
        panel->wholeDirty = 1;
    }
    BuildBrushCursor();
    // The cell size follows the new brush size. This also zeroes the grid, which is why any warp
    // was waited for before the dialog opened.
    AllocateMesh();
}

void CShapeChangeTool::BuildBrushCursor()
{
    // The footprint a quarter as strong as the brush tools'.
    if (view) ::BuildBrushCursor(*view, brush, 4, false, brushCursor, cursorZoom);
}

// ------------------------------------------------------------ input

int CShapeChangeTool::OnButtonDown(int isLeft, int, int, uint32_t)
{
    // The window routes no right release: a right press starts nothing, so
    // no stroke is left waiting for a release that never comes.
    if (!isLeft || !working) return 1;
    // The last stroke's warp reads the stroke base: it ends first.
    WaitForWarp();
    CBVDoc* doc = view ? view->Document() : nullptr;
    if (!doc) return 1;
    {
        CriticalLock d(doc->lock);
        CBVLayer* layer = doc->GetLayer(layerIndex);
        if (!layer) return 1;
        CriticalLock l(layer->lock);
        // Copied after the wait above, so the base already holds the previous stroke's result.
        if (!strokeBase.CopyFrom(*working)) return 1;
    }
    // Displacements are relative to strokeBase. Old ones left in the grid would be applied a
    // second time to pixels that already contain them.
    std::fill(grid.begin(), grid.end(), CMeshTransform::Displacement{});
    stroking = 1;
    return 1;
}

int CShapeChangeTool::OnButtonUp(int isLeft, int, int, uint32_t)
{
    // Ends only the gathering of displacements; a warp still running is taken when its completion
    // arrives.
    if (isLeft) stroking = 0;
    // A request made while another job held the thread is tried again.
    if (warpRequested && !warpRunning) StartWarp();
    return 1;
}

void CShapeChangeTool::OnCaptureLost()
{
    stroking = 0;
    captured = 0;
    if (view) {
        CriticalLock g(view->lock);
        view->cursor.ClearImage(0, 0, 0);
    }
}

int CShapeChangeTool::OnMouseMove(int buttonDown, int lastX, int lastY, int x, int y)
{
    if (!view) return 0;
    SPoint p;
    ViewToImage(p, x, y);
    int canvasW = 0, canvasH = 0;
    DocumentCanvasSize(canvasW, canvasH);
    const bool over = p.x >= 0 && p.y >= 0 && p.x < canvasW && p.y < canvasH && y >= 0 &&
                      y < view->canvasArea.Height() &&
                      !view->IsOverScrollBar(x + view->canvasArea.left, y + view->canvasArea.top);
    if (over) {
        // The mouse is captured as soon as the pointer is over the canvas, not only during a
        // stroke.
        if (!captured) CaptureMouse();
        if (std::fabs(cursorZoom - view->zoom) > 1e-12 || !brushCursor.pixels) BuildBrushCursor();
        {
            CriticalLock g(view->lock);
            if (brushCursor.pixels)
                view->cursor.SetCursorImage(&brushCursor, brushCursor.width / 2, brushCursor.height / 2);
        }
        view->cursor.Show(true);
        view->cursor.MoveTo(x + view->canvasArea.left, y + view->canvasArea.top);
    } else {
        if (view->cursor.serial) {
            CriticalLock g(view->lock);
            view->cursor.ClearImage(0, 0, 0);
        }
        // A stroke under way keeps the capture outside the canvas, so dragging on past the edge
        // still displaces the part of the mesh the brush reaches.
        if (captured && !(stroking && buttonDown)) {
            captured = 0;
            if (view->window) view->window->Captures().Release(view);
        }
    }
    if (stroking) {
        if (buttonDown) StrokeSegment(lastX, lastY, x, y);
        else stroking = 0;
    }
    return 1;
}

int CShapeChangeTool::OnKey(uint32_t code, int isKeyDown)
{
    // Acts on the release of the key, so holding it down resizes the brush once. The result is 0
    // even for the keys used here.
    if (isKeyDown) return 0;
    if (code == '+' || code == '=' || code == 'A' || code == 'a') ResizeBrush(1);
    else if (code == '-' || code == 'Z' || code == 'z') ResizeBrush(-1);
    return 0;
}
