/*
 * Runs the brush strokes that the concrete tools share. A press copies the target layer into
 * layerBackup and clears strokeMask; moves raise coverage in strokeMask and call ApplyStroke,
 * where the tool repaints the touched area; EndStroke lets the tool record the result. Activate
 * must come first, since it finds the layer and makes the mask, and Deactivate folds the recorded
 * strokes into one layer step. targetImage points into the document and is looked up there before
 * a stroke uses it. A stroke can also be finished later through a posted message, and new strokes
 * wait for that.
 */
#include "editor/tools/paint/CPaintTool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/algorithm/CAlgorithm.h"
#include "core/history/EditHistory.h"
#include "core/kernels/ImageResample.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/CSEditView.h"
#include "editor/tools/paint/BrushCursor.h"
#include "platform/files/Registry.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"
#include "platform/system/WideString.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/dialogs/CProgDlg.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

constexpr char16_t kSection[] = u"PaintSettings";

std::u16string ValueName(const char16_t* what, const std::u16string& name) { return what + name; }

const char16_t* Text(const char16_t* key)
{
    const char16_t* t = UIResource().Table().Lookup(key);
    return t ? t : key;
}

// Runs another algorithm as its nested part and turns its failure into an
// unchanged image, so that the progress box keeps quiet and the tool tells
// its own message (or none).
class QuietRun : public CAlgorithm {
public:
    explicit QuietRun(CAlgorithm& inner) : inner_(inner) {}
    int Run() override
    {
        inner_.SetImages(Source(), Destination(), Parameters());
        inner_.SetParent(this, 0, 100);
        if (inner_.Run()) {
            succeeded = true;
            return 1;
        }
        // A cancel is passed on as failure. Other failures copy the source to the destination and
        // count as success if that copy works, which is why `succeeded` has to be asked as well.
        if (inner_.WasCancelled() || CheckCancel()) return 0;
        return Destination() && Source() && Destination()->CopyFrom(*Source()) ? 1 : 0;
    }
    bool succeeded = false;

private:
    CAlgorithm& inner_;
};

}  // namespace

CPaintTool::CPaintTool(const char* registryName) : settingsName(FromUtf8(registryName ? registryName : "")) {}

CPaintTool::~CPaintTool() = default;

CSEditPage* CPaintTool::Page() const { return view ? view->Page() : nullptr; }

int CPaintTool::SizeBound(int w, int h)
{
    // A wide picture would get a tiny bound from its short side alone: 4000 x 3000 gives max(375,
    // 200) = 375, but 4000 x 800 gives max(100, 200) = 200.
    return std::max(std::min(w, h) / 8, std::max(w, h) / 20);
}

// ------------------------------------------------------------ panel

int CPaintTool::CreateOptionsPanel(int id, const PixelBuffer8* toolIcon, const char16_t* toolTitle)
{
    if (!CTool::CreateOptionsPanel(id, toolIcon, toolTitle)) return 0;
    // Built in a local owner, so a failure below returns before the earlier panel is let go.
    auto made = std::make_unique<CPanelSprite>();
    if (!made->Create(nullptr, g_renderWindow.load(), id + kPanelIdOffset, 5, Rect(0, 0, 250, 40))) return 0;
    // Drawn before the button is added, because AddItem takes the icon's address.
    brush.DrawPreview(kIconSide);
    if (!made->AddItem(kBrushItem, 1, Text(u"setbrushshort"), Text(u"setbrush"), &brush.previewIcon, 0, 2, 120, 38))
        return 0;
    // A panel of an earlier CreateTools goes first, as ReleaseToolPanels
    // lets it go.
    if (optionsPanel) optionsPanel->Release(1);
    optionsPanel.reset();
    panel = made.get();
    optionsPanel = std::move(made);
    return 1;
}

void CPaintTool::ShowBrushIcon()
{
    brush.DrawPreview(kIconSide);
    if (panel && optionsPanel.get() == panel && brush.previewIcon.pixels) {
        panel->SetItemIcon(kBrushItem, brush.previewIcon);
        panel->wholeDirty = 1;
    }
}

void CPaintTool::OnPanelMessage(const SpriteMessage& msg)
{
    if (msg.id == static_cast<int32_t>(SPM_PANEL_CLICK) && msg.wParam == kBrushItem) OpenBrushDialog();
    else if (msg.id == static_cast<int32_t>(SPM_MENU_COMMAND) && msg.wParam == kFinishStrokeCommand) RunPostedFinish();
}

// ------------------------------------------------------------ activation

int CPaintTool::Activate()
{
    CBVDoc* doc = view ? view->Document() : nullptr;
    if (!doc) return 0;
    bool hidden;
    int canvasW, canvasH;
    {
        CriticalLock d(doc->lock);
        const CBVLayer* active = doc->GetActiveLayer();
        hidden = active && !active->visible;
        // Not owned: the pointer leads into the document's layer. Without an active layer it is
        // null and activation still goes on; BeginStroke then finds no layer and drops the tool.
        targetImage = active ? const_cast<PixelBuffer16*>(&active->image) : nullptr;
        activationLayerIndex = active ? doc->activeLayer : -1;
        canvasW = doc->width;
        canvasH = doc->height;
    }
    if (hidden) {
        if (CSEditPage* page = Page(); page && page->services.tell) page->services.tell(u"paintinvisible");
        targetImage = nullptr;
        return 0;
    }
    if (panel && optionsPanel.get() == panel && view->window) panel->window = view->window;
    brush.size = 6;
    brush.softness = 40;
    brush.opacity = 100;
    if (!settingsName.empty()) {
        // Values from the store are checked: a size beyond the mask's cap
        // or a percentage outside 0..100 falls back to the default.
        const uint32_t size = ReadRegistryDword(kSection, ValueName(u"PaintSize_", settingsName), 8, 1);
        const uint32_t opacity = ReadRegistryDword(kSection, ValueName(u"PaintOpacity_", settingsName), 100, 1);
        const uint32_t soft = ReadRegistryDword(kSection, ValueName(u"PaintSoft_", settingsName), 50, 1);
        // Compared while unsigned: a stored 0xFFFFFFFF is too large and becomes 8, where a cast
        // first would have made it -1.
        brush.size = size >= 1 && size <= uint32_t(BrushShape::kMaxSize) ? int32_t(size) : 8;
        brush.opacity = opacity <= 100 ? int32_t(opacity) : 100;
        brush.softness = soft <= 100 ? int32_t(soft) : 50;
    }
    brush.BuildMask();
    ShowBrushIcon();
    if (canvasW <= 0 || canvasH <= 0 || !strokeMask.CreateZeroed(canvasW, canvasH)) return 0;
    CSEditPage* page = Page();
    // Steps up to this index are older than the activation, and Deactivate does not fold them.
    activationHistoryPos = page ? page->history.current : -1;
    strokeSerials.clear();
    strokesPainted = 0;
    strokeActive = 0;
    lastPointer = SPoint{-1, -1};
    // No real zoom is negative, so the next move over the canvas builds the cursor picture.
    cursorZoom = -1.0;
    return 1;
}

void CPaintTool::Deactivate()
{
    // The hover capture goes with the tool: kept, every later click in the
    // window would still come to the view.
    ReleasePointer();
    if (strokeActive) {
        strokeActive = 0;
        EndStroke();
    }
    if (view) {
        // The cursor drops the picture before its pixels are freed, with both steps under the
        // view's lock.
        CriticalLock g(view->lock);
        view->cursor.ClearImage(0, 0, 0);
        brushCursor.Free();
    } else {
        brushCursor.Free();
    }
    cursorZoom = -1.0;
    if (!settingsName.empty()) {
        WriteRegistryDword(kSection, ValueName(u"PaintSize_", settingsName), uint32_t(brush.size));
        WriteRegistryDword(kSection, ValueName(u"PaintOpacity_", settingsName), uint32_t(brush.opacity));
        WriteRegistryDword(kSection, ValueName(u"PaintSoft_", settingsName), uint32_t(brush.softness));
    }
    CBVDoc* doc = view ? view->Document() : nullptr;
    CSEditPage* page = Page();
    if (strokesPainted && doc && page) {
        int layerIndex;
        {
            CriticalLock d(doc->lock);
            // The layer may have been deleted or moved in the list since activation; a negative
            // index leaves nothing to fold.
            layerIndex = doc->FindLayerOfImage(targetImage);
        }
        if (layerIndex >= 0) {
            EditHistory& history = page->history;
            // The run of this activation's strokes that ends at the current
            // step is rolled back and replaced by one step of the layer.
            // Anything else recorded meanwhile stays before it.  Strokes
            // undone (the history moved back over them) are not the picture
            // any more: they go as a redo tail, and when the current step is
            // none of the strokes there is nothing to record, for the current
            // picture is a step already.  A second step of the same picture
            // would make the next undo seem to do nothing.
            const auto ours = [&](int i) {
                return i > activationHistoryPos && i >= 0 && i < int(history.steps.size()) &&
                       std::find(strokeSerials.begin(), strokeSerials.end(), history.steps[size_t(i)].serial) !=
                           strokeSerials.end();
            };
            // Walks back over the strokes at the end of the history. With activation at step 4,
            // strokes at 5, 6 and 7 and the history at 7, it stops at 4 and the three become one.
            // If step 6 came from elsewhere it stops there, and only 7 is replaced.
            int runStart = history.current;
            while (ours(runStart)) --runStart;  // the step before the run
            const bool onRun = runStart < history.current;
            bool haveResult = strokeSerials.empty() || onRun;  // unrecorded strokes: one step keeps them
            if (onRun && runStart >= 0) {
                {
                    CBVLayer* layer = doc->GetLayer(layerIndex);
                    CriticalLock l(layer->lock);
                    // layerBackup is free for this now that no stroke runs. The finished picture
                    // has to be saved here, because GoToStep takes the layer back to before the
                    // strokes.
                    haveResult = layerBackup.CopyFrom(layer->image) != 0;
                }
                if (haveResult && history.GoToStep(runStart, 1)) {
                    CriticalLock d(doc->lock);
                    CBVLayer* layer = doc->GetLayer(activationLayerIndex);
                    if (layer) {
                        CriticalLock l(layer->lock);
                        layer->image.CopyFrom(layerBackup);
                        targetImage = &layer->image;
                    } else {
                        haveResult = false;
                    }
                }
            }
            if (haveResult && doc->GetLayer(activationLayerIndex)) {
                RecordLayerStep();
                doc->changed = 1;
            }
        }
    }
    layerBackup.Free();
    strokeMask.Free();
    strokesPainted = 0;
    strokeSerials.clear();
    targetImage = nullptr;
}

// ------------------------------------------------------------ input

int CPaintTool::OnMouseMove(int buttonDown, int lastX, int lastY, int x, int y)
{
    if (!view) return 0;
    SPoint p;
    ViewToImage(p, x, y);
    if (!buttonDown && x == lastPointer.x && y == lastPointer.y) return 0;
    int canvasW = 0, canvasH = 0;
    DocumentCanvasSize(canvasW, canvasH);
    auto inCanvas = [&](const SPoint& q) { return q.x >= 0 && q.y >= 0 && q.x < canvasW && q.y < canvasH; };
    const bool over = inCanvas(p) && y >= 0 && y < view->canvasArea.Height() &&
                      !view->IsOverScrollBar(x + view->canvasArea.left, y + view->canvasArea.top);
    bool previousOver = false;
    SPoint prev;
    if (over) {
        // The pointer is held while it is over the canvas, so that the move
        // that leaves it still comes here and takes the brush cursor away.
        if (!captured) CaptureMouse();
        ViewToImage(prev, lastX, lastY);
        previousOver = inCanvas(prev);
        if (std::fabs(cursorZoom - view->zoom) > 1e-12 || !brushCursor.pixels) BuildBrushCursor(false);
        {
            CriticalLock g(view->lock);
            if (brushCursor.pixels)
                view->cursor.SetCursorImage(&brushCursor, brushCursor.width / 2, brushCursor.height / 2);
        }
        view->cursor.Show(true);
        view->cursor.MoveTo(x + view->canvasArea.left, y + view->canvasArea.top);
    } else if (view->cursor.serial) {
        CriticalLock g(view->lock);
        view->cursor.ClearImage(0, 0, 0);
    }
    // Off the canvas with no stroke under way, the rest of the window gets
    // its clicks again.
    if (!over && !(strokeActive && buttonDown)) ReleasePointer();
    lastPointer = SPoint{x, y};
    // Both ends must lie over the canvas, so a pointer that left and came back does not draw a
    // line across from where it was outside.
    if (strokeActive && over && previousOver) {
        if (buttonDown) {
            StampSegment(prev.x, prev.y, p.x, p.y);
        } else {
            // The button went up without the tool having ended the stroke: the first move without
            // it does so.
            strokeActive = 0;
            EndStroke();
        }
    }
    return 1;
}

int CPaintTool::OnButtonDown(int isLeft, int x, int y, uint32_t)
{
    // The last stroke's correction has not run yet: no new stroke meanwhile.
    if (finishPosted) return 1;
    if (isLeft && !strokeActive && BeginStroke()) {
        SPoint p;
        ViewToImage(p, x, y);
        // A segment of length zero, so a click without a move still leaves one dab.
        StampSegment(p.x, p.y, p.x, p.y);
    }
    return 1;
}

int CPaintTool::OnButtonUp(int, int x, int y, uint32_t)
{
    if (strokeActive) {
        // Cleared first, so that EndStroke does not run twice for one stroke if it leads back
        // here.
        strokeActive = 0;
        EndStroke();
    }
    // A stroke that ended off the canvas gives the pointer back.
    if (captured && view && !OverCanvas(x, y)) ReleasePointer();
    return 1;
}

bool CPaintTool::OverCanvas(int x, int y) const
{
    if (!view) return false;
    CBVDoc* doc = view->Document();
    if (!doc) return false;
    SPoint p;
    ViewToImage(p, x, y);
    int canvasW, canvasH;
    DocumentCanvasSize(canvasW, canvasH);
    return p.x >= 0 && p.y >= 0 && p.x < canvasW && p.y < canvasH && y >= 0 && y < view->canvasArea.Height() &&
           !view->IsOverScrollBar(x + view->canvasArea.left, y + view->canvasArea.top);
}

void CPaintTool::OnCaptureLost()
{
    // A lost capture counts as the button going up, so a running stroke is finished.
    OnButtonUp(1, 0, 0, 0);
    captured = 0;
    // (-1, -1) keeps the next move on the canvas from being taken for a repeat of the last place.
    lastPointer = SPoint{-1, -1};
}

int CPaintTool::OnKey(uint32_t code, int isKeyDown)
{
    // Typed characters only: Insert comes as key 45 going down, '-' as a
    // character.
    if (isKeyDown) return 0;
    if (code == '+' || code == '=' || code == 'A' || code == 'a') ResizeBrush(1);
    else if (code == '-' || code == 'Z' || code == 'z') ResizeBrush(-1);
    return 0;
}

// ------------------------------------------------------------ brush

void CPaintTool::ResizeBrush(int direction)
{
    CBVDoc* doc = view ? view->Document() : nullptr;
    if (!doc) return;
    int w, h;
    DocumentCanvasSize(w, h);
    const int bound = std::min(SizeBound(w, h), BrushShape::kDialogMaxSize);
    // Up by about a third: 6 gives 26 / 3 = 8. The + 2 rounds up, without which size 1 would stay
    // at 4 / 3 = 1. Down to two thirds: 6 gives 4, and max keeps 1 from becoming 0.
    if (direction > 0) brush.size = std::max(1, std::min(bound, (4 * brush.size + 2) / 3));
    else brush.size = std::max(1, (2 * brush.size) / 3);
    brush.BuildMask();
    ShowBrushIcon();
    BuildBrushCursor(false);
}

void CPaintTool::OpenBrushDialog()
{
    CBVDoc* doc = view ? view->Document() : nullptr;
    if (!doc) return;
    int w, h;
    DocumentCanvasSize(w, h);
    const SPoint at = OptionsPanelPoint(panel, 38, 38);
    if (brush.EditInDialog(SizeBound(w, h), at.x, at.y)) {
        ShowBrushIcon();
        BuildBrushCursor(false);
    }
}

void CPaintTool::BuildBrushCursor(bool locked)
{
    // The leading :: picks the function of BrushCursor.h instead of this method. Divisor 1 shows
    // the mask's coverage at full strength.
    if (view) ::BuildBrushCursor(*view, brush, 1, locked, brushCursor, cursorZoom);
}

// ------------------------------------------------------------ strokes

int CPaintTool::BeginStroke()
{
    CBVDoc* doc = view ? view->Document() : nullptr;
    if (!doc) return 0;
    int index;
    {
        CriticalLock d(doc->lock);
        // The address is looked up in the document before it is followed, as the layer may have
        // been deleted since activation.
        index = targetImage ? doc->FindLayerOfImage(targetImage) : -1;
    }
    if (index < 0) {
        // The layer is gone: the tool is dropped instead of painting.
        if (CSEditPage* page = Page()) page->DeselectTool();
        else view->SetTool(nullptr);
        return 0;
    }
    {
        CBVLayer* layer = doc->GetLayer(index);
        CriticalLock l(layer->lock);
        // Tools mix from this copy and not from pixels already painted, so overlaps within a
        // stroke need not grow stronger.
        if (!layerBackup.CopyFrom(*targetImage)) return 0;
    }
    if (!strokeMask.pixels) return 0;
    // The mask lasts for one stroke: coverage left over would paint the earlier stroke again, now
    // over the new backup.
    std::memset(strokeMask.pixels, 0, size_t(strokeMask.width) * size_t(strokeMask.height));
    strokeActive = 1;
    segmentBox = Rect();
    strokeBox = Rect();
    return 1;
}

void CPaintTool::StampSegment(int x0, int y0, int x1, int y1)
{
    strokesPainted = 1;
    const MaskBuffer8& mask = brush.brushMask;
    if (!mask.pixels || !strokeMask.pixels) return;
    const int n = mask.width;
    const int W = strokeMask.width, H = strokeMask.height;
    const int opacity = std::clamp(brush.opacity, 0, 100);
    // Smaller brushes compute a pixel's distance to the segment, which covers it without gaps;
    // larger ones stamp the mask along it.
    if (n < profileLimit) {
        // A mask 61 wide gives h = 30 and q = 31, and its middle pixel is index 30. The box
        // reaches far enough to both sides for the profile, then is cut to the canvas.
        const int h = n / 2, q = n - h;
        Rect box(std::min(x0, x1) - h, std::min(y0, y1) - h, std::max(x0, x1) + q + 1, std::max(y0, y1) + q + 1);
        box = Rect(std::max(box.left, 0), std::max(box.top, 0), std::min(box.right, W), std::min(box.bottom, H));
        if (box.right < box.left) box.right = box.left;
        if (box.bottom < box.top) box.bottom = box.top;
        segmentBox = box;
        strokeBox = strokeBox.IsEmpty() ? segmentBox : strokeBox.Union(segmentBox);
        // The brush's radial profile: its middle row from the centre out,
        // one entry past the edge for the interpolation.
        std::vector<uint8_t> profile(size_t(q) + 2, 0);
        const uint8_t* mid = mask.Row(mask.height / 2);
        for (int k = 0; k < q && h + k < n; ++k) profile[size_t(k)] = mid[h + k];
        const double dx = x1 - x0, dy = y1 - y0;
        const double L2 = dx * dx + dy * dy, L = std::sqrt(L2);
        for (int y = box.top; y < box.bottom; ++y) {
            uint8_t* row = strokeMask.Row(y);
            for (int x = box.left; x < box.right; ++x) {
                const int v = row[x];
                if (v >= 255) continue;
                const double A = double(x - x0) * (x - x0) + double(y - y0) * (y - y0);
                const double B = double(x - x1) * (x - x1) + double(y - y1) * (y - y1);
                double d2;
                // True when the foot of the perpendicular lies between the two ends. From (0, 0)
                // to (10, 0), the pixel (4, 3) has A = 25 and B = 45: f = 80 / 20 = 4, d2 = 25 -
                // 16 = 9, a distance of 3. Otherwise the nearer end counts. For a single point L2
                // is 0 and A equals B, so the test fails and nothing is divided by zero.
                if (L2 + A - B > 0 && L2 + B - A > 0) {
                    const double f = (L2 + A - B) / (2 * L);
                    d2 = std::max(0.0, A - f * f);
                } else {
                    d2 = std::min(A, B);
                }
                const double d = std::sqrt(d2);
                const int k = std::max(0, static_cast<int>(d));
                if (k > q + 1) continue;
                // The fraction blends two neighbouring profile entries: d = 3.25 takes three
                // quarters of entry 3 and one quarter of entry 4.
                const double t = d - k;
                const int p0 = k < int(profile.size()) ? profile[size_t(k)] : 0;
                const int p1 = k + 1 < int(profile.size()) ? profile[size_t(k + 1)] : 0;
                int s = static_cast<int>(p0 * (1 - t) + p1 * t + 0.5);
                s = s * opacity / 100;
                // The larger coverage wins instead of being added, so a stroke crossing itself
                // does not exceed the brush's opacity.
                if (s > v) row[x] = uint8_t(s);
            }
        }
    } else {
        // One dab for each pixel along the longer axis: from (0, 0) to (6, 3) m is 6 and i = 3
        // lands on (3, 1). With m = 0 there is a single dab.
        const int m = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        if (segmentBox.IsEmpty())
            segmentBox = Rect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1);
        const int mw = mask.width, mh = mask.height;
        for (int i = 0; i <= m; ++i) {
            const int cx = m ? x0 + (x1 - x0) * i / m : x0;
            const int cy = m ? y0 + (y1 - y0) * i / m : y0;
            // A dab whose centre is off the canvas is left out, even if its rim would reach in.
            if (cx < 0 || cy < 0 || cx >= W || cy >= H) continue;
            const int left = cx - mw / 2, top = cy - mh / 2;
            const int r0 = std::max(0, -top), r1 = std::min(mh, H - top);
            const int c0 = std::max(0, -left), c1 = std::min(mw, W - left);
            for (int r = r0; r < r1; ++r) {
                const uint8_t* src = mask.Row(r);
                uint8_t* dst = strokeMask.Row(top + r);
                bool grew = false;
                int gl = W, gr = 0;
                for (int c = c0; c < c1; ++c) {
                    uint8_t& v = dst[left + c];
                    if (v >= 255) continue;
                    const int s = src[c] * opacity / 100;
                    if (s > v) {
                        v = uint8_t(s);
                        grew = true;
                        gl = std::min(gl, left + c);
                        gr = std::max(gr, left + c + 1);
                    }
                }
                if (grew) segmentBox = segmentBox.Union(Rect(gl, top + r, gr, top + r + 1));
            }
        }
        segmentBox = segmentBox.Intersect(Rect(0, 0, W, H));
        strokeBox = strokeBox.IsEmpty() ? segmentBox : strokeBox.Union(segmentBox);
    }
    ApplyStroke();
}

bool CPaintTool::TargetOffset(int& lx0, int& ly0) const
{
    CBVDoc* doc = view ? view->Document() : nullptr;
    if (!doc || !targetImage) return false;
    CriticalLock d(doc->lock);
    const int index = doc->FindLayerOfImage(targetImage);
    if (index < 0) return false;
    const CBVLayer* layer = doc->GetLayer(index);
    lx0 = layer->x;
    ly0 = layer->y;
    // PaintRow reads the backup with the layer's coordinates, so after a change of the layer's
    // size painting is refused.
    return layerBackup.width == targetImage->width && layerBackup.height == targetImage->height;
}

void CPaintTool::LayerChanged(const Rect& box)
{
    CBVDoc* doc = view ? view->Document() : nullptr;
    if (!doc) return;
    if (view) view->InvalidateImageRect(box);
    else doc->changed = 1;
}

// ------------------------------------------------------------ history

void CPaintTool::RecordStrokeStep(const char16_t* key)
{
    CSEditPage* page = Page();
    CBVDoc* doc = view ? view->Document() : nullptr;
    if (!page || !doc) return;
    Rect r;
    {
        CriticalLock d(doc->lock);
        const CBVLayer* layer = doc->GetLayer(activationLayerIndex);
        if (!layer) return;
        ClipRectToLayer(r, *layer, strokeBox);
    }
    int32_t block[4] = {r.left, r.top, r.right, r.bottom};
    // A stroke wholly off the layer is still recorded, with an empty rectangle.
    if (r.IsEmpty()) block[0] = block[1] = block[2] = block[3] = 0;
    // The serial is noted only for a step that was added; by it Deactivate tells this tool's
    // strokes from other steps.
    if (page->history.AddStep(kStepRect, activationLayerIndex, key, 0, uint16_t(toolId), block, sizeof block))
        strokeSerials.push_back(page->history.CurrentSerial());
    page->RefreshHistoryPanel();
    view->FinishStrokeRefresh();
    if (trace::On()) trace::Write(traceline::PaintStrokeRecorded());
}

void CPaintTool::RecordWholeLayerStep(const char16_t* key)
{
    CSEditPage* page = Page();
    if (!page) return;
    // Its serial is not noted, so this step does not count as a stroke to be folded.
    page->history.AddStep(kStepLayer, activationLayerIndex, key, 0, 0, nullptr, 0);
    page->RefreshHistoryPanel();
}

void CPaintTool::PaintSegmentRows()
{
    CBVDoc* doc = view ? view->Document() : nullptr;
    int lx0, ly0;
    if (!doc || !TargetOffset(lx0, ly0)) return;
    const Rect box = segmentBox;
    const int lw = targetImage->width, lh = targetImage->height;
    {
        CriticalLock d(doc->lock);
        // TargetOffset has let go of the lock, so the layer is looked up again under the one that
        // holds during painting.
        const int index = doc->FindLayerOfImage(targetImage);
        if (index < 0) return;
        CriticalLock l(doc->GetLayer(index)->lock);
        // The box is in canvas coordinates and is cut to the layer: a layer at x = 20, 100 wide,
        // and a box from 0 to 50 give 20 to 50. PaintRow gets the layer's own row number, y - ly0,
        // while the mask row keeps y.
        const int x0 = std::max(box.left, lx0), x1 = std::min(box.right, lx0 + lw);
        for (int y = std::max(box.top, ly0); y < std::min(box.bottom, ly0 + lh); ++y)
            PaintRow(strokeMask.Row(y), y - ly0, x0, x1, lx0);
    }
    LayerChanged(box);
}

// ------------------------------------------------------------ helpers of the area tools

void CPaintTool::PaintRowsOver(const Rect& box)
{
    // PaintSegmentRows works on segmentBox, so that is lent the box and gets its own value back.
    // The box has to lie inside the canvas, since its rows index strokeMask and are cut to the
    // layer alone.
    const Rect kept = segmentBox;
    segmentBox = box;
    PaintSegmentRows();
    segmentBox = kept;
}

CBVLayer* CPaintTool::TargetLayer() const
{
    CBVDoc* doc = view ? view->Document() : nullptr;
    if (!doc || !targetImage) return nullptr;
    CriticalLock d(doc->lock);
    const int index = doc->FindLayerOfImage(targetImage);
    // The document's lock ends with this method; a caller that works on the layer needs its own.
    return index >= 0 ? doc->GetLayer(index) : nullptr;
}

int CPaintTool::RestoreTargetFromBackup()
{
    CBVDoc* doc = view ? view->Document() : nullptr;
    if (!doc || !targetImage) return 0;
    Rect box;
    {
        CriticalLock d(doc->lock);
        const int index = doc->FindLayerOfImage(targetImage);
        if (index < 0) return 0;
        CBVLayer* layer = doc->GetLayer(index);
        CriticalLock l(layer->lock);
        if (layerBackup.width != targetImage->width || layerBackup.height != targetImage->height) return 0;
        if (!targetImage->CopyFrom(layerBackup)) return 0;
        box = Rect(layer->x, layer->y, layer->x + targetImage->width, layer->y + targetImage->height);
    }
    LayerChanged(strokeBox.IsEmpty() ? box : strokeBox.Intersect(box));
    return 1;
}

int CPaintTool::RecordClippedStrokeStep(const char16_t* key)
{
    CBVDoc* doc = view ? view->Document() : nullptr;
    if (!doc) return 0;
    Rect r;
    {
        CriticalLock d(doc->lock);
        const CBVLayer* layer = doc->GetLayer(activationLayerIndex);
        if (!layer) return 0;
        ClipRectToLayer(r, *layer, strokeBox);
    }
    if (r.IsEmpty()) return 0;
    // RecordStrokeStep returns nothing; a longer list of serials shows that the step was added.
    const size_t before = strokeSerials.size();
    RecordStrokeStep(key);
    return strokeSerials.size() > before ? 1 : 0;
}

int CPaintTool::RunQuietly(CAlgorithm& algorithm, void* params, const char16_t* captionKey, PixelBuffer16* image)
{
    // The box is modal: the pointer held over the canvas is given back
    // first, or the window would keep sending every click to the view.
    ReleasePointer();
    QuietRun run(algorithm);
    ProgressRunOutcome outcome{};
    const int kept = RunAlgorithmWithProgress(&run, params, Text(captionKey), image, &outcome);
    // The box had the keyboard: the tool's keys and Esc come to the view again.
    if (view && view->window) view->window->SetFocusSprite(view, 0);
    if (CSEditPage* page = Page())
        page->Log("brush run: " + std::to_string(int(outcome)) + (run.succeeded ? " succeeded" : " failed"));
    // Both are needed: `kept` can be set for the unchanged copy that QuietRun makes of a failed
    // run. Results are 1 for success, -1 for a cancel and 0 for other failures.
    if (kept && run.succeeded) return 1;
    return outcome == ProgressRunOutcome::kCancelled ? -1 : 0;
}

int CPaintTool::PostStrokeFinish()
{
    if (!view || !view->window) return 0;
    if (!view->PostSpriteMessage(SPM_MENU_COMMAND, kFinishStrokeCommand, 0, view)) return 0;
    // Set only once the message is on its way: with the flag up and no message, OnButtonDown would
    // refuse new strokes.
    finishPosted = 1;
    return 1;
}

void CPaintTool::EndStrokeLater()
{
    // When the message cannot be posted, for instance without a window, the finish runs at once.
    if (!PostStrokeFinish()) FinishStroke();
}

bool CPaintTool::RunPostedFinish()
{
    if (!finishPosted) return false;
    // Cleared before the work, so that a message arriving after FinishBeforeLeaving has done the
    // finish finds nothing to do.
    finishPosted = 0;
    FinishStroke();
    return true;
}

void CPaintTool::FinishBeforeLeaving()
{
    ReleasePointer();
    if (strokeActive) {
        strokeActive = 0;
        // A running stroke is treated like one whose finish is pending, so one call below serves
        // both; with neither it does nothing.
        finishPosted = 1;
    }
    RunPostedFinish();
}
