/*
 * Paints by copying pixels from a constant offset away, within one layer. The first left press
 * with nothing marked stores the source and paints nothing; the next one fixes the offset and
 * hands over to the base class, whose strokes come back through ApplyStroke and PaintRow. The
 * three points kept here also drive the overlay, which is rebuilt after moves and presses.
 */
#include "editor/tools/paint/CCameraTool.h"

#include <algorithm>

#include "editor/page/CSEditPage.h"
#include "editor/page/CSEditView.h"

int CCameraTool::Activate()
{
    const int accepted = CPaintTool::Activate();
    if (accepted) {
        cloneOffset = SPoint{0, 0};
        sourcePoint = SPoint{-1, -1};
        PublishOverlay({});
        if (CSEditPage* page = Page()) page->Log("clone stamp: chosen");
    }
    return accepted;
}

int CCameraTool::OnMouseMove(int buttonDown, int lastX, int lastY, int x, int y)
{
    pointer = SPoint{x, y};
    const int r = CPaintTool::OnMouseMove(buttonDown, lastX, lastY, x, y);
    UpdateMarker();
    return r;
}

int CCameraTool::OnButtonDown(int isLeft, int x, int y, uint32_t flags)
{
    if (!isLeft) {
        cloneOffset = SPoint{0, 0};
        sourcePoint = SPoint{-1, -1};
        UpdateMarker();
        return 1;
    }
    if (cloneOffset.x == 0 && cloneOffset.y == 0) {
        SPoint p;
        ViewToImage(p, x, y);
        if (sourcePoint.x == -1 && sourcePoint.y == -1) {
            sourcePoint = p;
            pointer = SPoint{x, y};
            UpdateMarker();
            return 1;
        }
        // Source minus press: source (100, 80) and a press at (160, 80) give (-60, 0). A press on
        // the source itself gives (0, 0), which still counts as unset, so the next press works it
        // out again.
        cloneOffset = SPoint{sourcePoint.x - p.x, sourcePoint.y - p.y};
    }
    const int r = CPaintTool::OnButtonDown(isLeft, x, y, flags);
    UpdateMarker();
    return r;
}

void CCameraTool::UpdateMarker()
{
    OverlaySnapshot marks;
    if (cloneOffset.x != 0 || cloneOffset.y != 0) {
        SPoint p, at;
        ViewToImage(p, pointer.x, pointer.y);
        ImageToView(at, p.x + cloneOffset.x, p.y + cloneOffset.y);
        marks.circles.push_back({at.x, at.y, kMarkerRadius, kMarkerColour});
    } else if (sourcePoint.x != -1 || sourcePoint.y != -1) {
        SPoint at;
        ImageToView(at, sourcePoint.x, sourcePoint.y);
        marks.circles.push_back({at.x, at.y, kMarkerRadius, kMarkerColour});
        marks.lines.push_back({at.x, at.y, pointer.x, pointer.y, kMarkerColour});
    }
    PublishOverlay(std::move(marks));
}

void CCameraTool::ApplyStroke() { PaintSegmentRows(); }

void CCameraTool::PaintRow(const uint8_t* m, int ly, int x0, int x1, int lx0)
{
    const int lw = targetImage->width, lh = targetImage->height;
    // An offset is a difference, so the one measured in image coordinates holds in layer
    // coordinates too.
    const int sy = ly + cloneOffset.y;
    const uint16_t* back = layerBackup.Row(ly);
    uint16_t* dst = targetImage->Row(ly);
    for (int x = x0; x < x1; ++x) {
        const int u = m[x];
        if (u == 0) continue;
        const int lx = x - lx0, sx = lx + cloneOffset.x;
        // Outside the layer the source is all zero: nothing is painted.
        if (sx < 0 || sy < 0 || sx >= lw || sy >= lh) continue;
        const uint16_t* src = layerBackup.Row(sy) + 4 * size_t(sx);
        // Coverage scaled by the source's alpha: u = 200 over a half opaque source (32768) gives D
        // = 100, so the result is 100 parts source to 155 parts backup. The destination's alpha
        // word is not written.
        const uint32_t D = uint32_t(u) * src[3] / 65535;
        if (D == 0) continue;
        const uint16_t* b = back + 4 * size_t(lx);
        uint16_t* o = dst + 4 * size_t(lx);
        for (int c = 0; c < 3; ++c) o[c] = uint16_t((uint32_t(src[c]) * D + uint32_t(b[c]) * (255 - D)) / 255);
    }
}

void CCameraTool::EndStroke() { RecordStrokeStep(u"hisCamera"); }

void CCameraTool::RecordLayerStep() { RecordWholeLayerStep(u"hisCamera"); }
