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
