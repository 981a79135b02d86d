#include "editor/tools/repair/CRepairTool.h"

#include <algorithm>
#include <cstring>

#include "algorithms/base/MaskOperations.h"
#include "algorithms/repair/CImageInpainting.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/CSEditView.h"

void CRepairTool::TintPixel(const uint16_t* b, int t, uint16_t* o)
{
    if (t <= 0) return;
    const uint32_t k = 255 - uint32_t(t);
    o[0] = uint16_t(uint32_t(b[0]) * k / 255);
    o[1] = uint16_t((uint32_t(t) * 65535 + uint32_t(b[1]) * k) / 255);
    o[2] = uint16_t(uint32_t(b[2]) * k / 255);
}

int32_t CRepairTool::PatchSizeFor(const MaskBuffer8& area, int brushSize)
{
    const int32_t brushSide = std::clamp(brushSize, 1, CImageInpainting::kMaxPatchSize);
    Rect b;
    GetMaskBounds(&b, area);
    if (b.IsEmpty()) return brushSide;
    // The estimate looks at the painted pixels only: it measures a copy cut
    // to them with room for its widest blur, not the whole layer.
    constexpr int kRoom = 128;
    const Rect cut = Rect(b.left - kRoom, b.top - kRoom, b.right + kRoom, b.bottom + kRoom)
                         .Intersect(Rect(0, 0, area.width, area.height));
    MaskBuffer8 part;
    if (!part.Create(cut.Width(), cut.Height())) return brushSide;
    for (int y = 0; y < part.height; ++y)
        std::memcpy(part.Row(y), area.Row(cut.top + y) + cut.left, static_cast<size_t>(part.width));
    return std::min(brushSide, EstimatePatchSize(part));
}

void CRepairTool::OnCaptureLost()
{
    if (strokeActive) {
        strokeActive = 0;
        lostCapture = 1;
        EndStroke();
        if (!finishPosted) {
            lostCapture = 0;
            pending = 1;
        }
    }
    captured = 0;
    lastPointer = SPoint{-1, -1};
}

void CRepairTool::ApplyStroke()
{
    // The segment's box grown by half the brush, cut to the canvas (the
    // rows are cut to the layer when they are painted).
    const int half = brush.brushMask.width / 2;
    Rect box(segmentBox.left - half, segmentBox.top - half, segmentBox.right + half, segmentBox.bottom + half);
    box = box.Intersect(Rect(0, 0, strokeMask.width, strokeMask.height));
    if (!box.IsEmpty()) PaintRowsOver(box);
    pending = 0;
}

void CRepairTool::PaintRow(const uint8_t* m, int ly, int x0, int x1, int lx0)
{
    const uint16_t* src = layerBackup.Row(ly);
    uint16_t* dst = targetImage->Row(ly);
    for (int x = x0; x < x1; ++x) {
        const size_t o = 4 * size_t(x - lx0);
        TintPixel(src + o, m[x], dst + o);
    }
}

void CRepairTool::FinishStroke()
{
    if (pending) {
        // The fill of this stroke has run already: only its result goes back.
        pending = 0;
        RestoreTargetFromBackup();
        return;
    }
    CBVLayer* layer = TargetLayer();
    if (!layer) return;
    CImageInpainting inpaint;
    MaskBuffer8 area;
    {
        CriticalLock l(layer->lock);
        if (!CropSelectionToLayer(*layer, area, &strokeMask)) return;
    }
    inpaint.params.mask = &area;
    // Tiles as small as the painted area's thickness calls for (never
    // above the brush size): tiles the brush's size, with their margins,
    // reach across a frame a few pixels beside the spot and paste what lies
    // behind it.  The search goes out 8 tiles, so a tile at one side of the
    // spot still finds windows beyond its other side.
    inpaint.params.patchSize = PatchSizeFor(area, brush.size);
    inpaint.params.searchReach = 8;
    inpaint.params.borderOnly = 0;
    inpaint.params.reserved = 1;
    inpaint.params.feather = 0;
    // The fill works on the copy taken when the stroke began (without the
    // preview), which then holds the result; a fill that fails leaves it as
    // it was.
    const int filled = RunQuietly(inpaint, &inpaint.params, u"selinpaint", &layerBackup);
    RestoreTargetFromBackup();
    if (filled != 1) {
        // A cancel is the user's own choice, not a failure to tell.
        CSEditPage* page = Page();
        if (filled == 0 && page && page->services.tell) page->services.tell(u"smarterasefaild");
        return;
    }
    if (CBVDoc* doc = view ? view->Document() : nullptr) doc->changed = 1;
    RecordClippedStrokeStep(u"hisRepair");
}

void CRepairTool::RecordLayerStep() { RecordWholeLayerStep(u"hisRepair"); }

void CRepairTool::Deactivate()
{
    FinishBeforeLeaving();
    lostCapture = 0;
    pending = 0;
    // Strokes whose correction did not stand (refused, failed, off the
    // layer) leave nothing to record.
    if (strokeSerials.empty()) strokesPainted = 0;
    CPaintTool::Deactivate();
}

int CRepairTool::Activate()
{
    const int accepted = CPaintTool::Activate();
    if (CSEditPage* page = Page(); accepted && page) page->Log("repair tool: chosen");
    return accepted;
}

void CRepairTool::EndStroke() { EndStrokeLater(); }

void CRepairTool::OnPanelMessage(const SpriteMessage& msg)
{
    if (msg.id == static_cast<int32_t>(SPM_MENU_COMMAND) && msg.wParam == kFinishStrokeCommand) {
        // A stroke ended by a lost capture keeps its result pending.
        if (RunPostedFinish() && lostCapture) {
            lostCapture = 0;
            pending = 1;
        }
        return;
    }
    CPaintTool::OnPanelMessage(msg);
}

