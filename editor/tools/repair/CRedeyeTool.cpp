#include "editor/tools/repair/CRedeyeTool.h"

#include <algorithm>
#include <string>

#include "algorithms/repair/CRedEye.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/CSEditView.h"

void CRedeyeTool::TintPixel(const uint16_t* b, int c, uint16_t* o)
{
    if (c <= 1) return;
    const uint32_t h = uint32_t(c) / 2, k = 255 - h;
    o[0] = uint16_t(uint32_t(b[0]) * k / 255);
    o[1] = uint16_t((uint32_t(b[1]) * k + h * 65535) / 255);
    o[2] = uint16_t(uint32_t(b[2]) * k / 255);
}

// The stroke's box: the coverage only grows within a stroke, so repainting
// the box gives the preview of the whole stroke without a pass over the layer.
void CRedeyeTool::ApplyStroke() { PaintRowsOver(strokeBox); }

void CRedeyeTool::PaintRow(const uint8_t* m, int ly, int x0, int x1, int lx0)
{
    const uint16_t* src = layerBackup.Row(ly);
    uint16_t* dst = targetImage->Row(ly);
    for (int x = x0; x < x1; ++x) {
        const size_t o = 4 * size_t(x - lx0);
        TintPixel(src + o, m[x], dst + o);
    }
}

void CRedeyeTool::FinishStroke()
{
    CBVLayer* layer = TargetLayer();
    if (!layer) return;
    CRedEye redeye;
    MaskBuffer8 area;
    {
        CriticalLock l(layer->lock);
        if (!CropSelectionToLayer(*layer, area, &strokeMask)) return;
    }
    // The preview goes; the correction works on the layer as it was.
    if (!RestoreTargetFromBackup()) return;
    redeye.params.mask = &area;
    // An area the correction refuses (too small, or more than half the
    // photo wide) leaves the layer as restored, without a word.
    if (RunQuietly(redeye, &redeye.params, u"hisRedeye", targetImage) != 1) return;
    if (CBVDoc* doc = view ? view->Document() : nullptr) doc->changed = 1;
    LayerChanged(strokeBox);
    RecordClippedStrokeStep(u"hisRedeye");
}

void CRedeyeTool::RecordLayerStep() { RecordWholeLayerStep(u"hisRedeye"); }

void CRedeyeTool::Deactivate()
{
    FinishBeforeLeaving();
    // Strokes whose correction did not stand (refused, failed, off the
    // layer) leave nothing to record.
    if (strokeSerials.empty()) strokesPainted = 0;
    CPaintTool::Deactivate();
}

int CRedeyeTool::Activate()
{
    const int accepted = CPaintTool::Activate();
    if (CSEditPage* page = Page(); accepted && page) page->Log("red-eye tool: chosen");
    return accepted;
}

void CRedeyeTool::EndStroke() { EndStrokeLater(); }
