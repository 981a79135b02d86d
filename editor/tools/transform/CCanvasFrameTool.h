#pragma once
// What the two crop tools (CCropTool, CFreeCropTool) read of the canvas they
// frame: the document's size and the view's zoom.  Without a view (the
// tools' checks) the sizes and zoom set by hand stand in.
#include "editor/tools/base/CTool.h"

class CCanvasFrameTool : public CTool {
public:
    // Canvas size: the document's, else testWidth x testHeight.
    int CanvasWidth() const;
    int CanvasHeight() const;
    // Image pixels per view unit, inverted: view units per image pixel (1
    // where the zoom is not positive).
    double UnitZoom() const;

    // Used without a document (checks).
    int testWidth = 0, testHeight = 0;
    double testZoom = 1.0;
};
