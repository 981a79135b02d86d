#include "editor/tools/transform/CCanvasFrameTool.h"

#include "core/document/CBVDoc.h"
#include "editor/page/CSEditView.h"

int CCanvasFrameTool::CanvasWidth() const
{
    const CBVDoc* d = view ? view->Document() : nullptr;
    return d ? int(d->width) : testWidth;
}

int CCanvasFrameTool::CanvasHeight() const
{
    const CBVDoc* d = view ? view->Document() : nullptr;
    return d ? int(d->height) : testHeight;
}

double CCanvasFrameTool::UnitZoom() const
{
    if (!view) return testZoom > 0 ? testZoom : 1.0;
    const double z = view->zoom / view->Density();
    return z > 0 ? z : 1.0;
}

Rect CCanvasFrameTool::AddOkMark(OverlaySnapshot& marks, int x, int y) const
{
    if (!stamps.empty()) {
        marks.stamps.push_back({x, y, 0});
    } else {
        constexpr uint32_t kFill = 0xFF30A030, kEdge = 0xFFE6E6E6, kTick = 0xFFFFFFFF;
        marks.boxes.push_back({x, y, x + kOkSide, y + kOkSide, kFill, kEdge});
        marks.lines.push_back({x + 6, y + 12, x + 10, y + 17, kTick});
        marks.lines.push_back({x + 10, y + 17, x + 18, y + 7, kTick});
    }
    return Rect(x, y, x + kOkSide, y + kOkSide);
}
