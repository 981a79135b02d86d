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

    // The crop's confirm mark, a kOkSide square with its top left at (x, y),
    // into `marks`: the skin's picture (stamp 0) once loaded, else a green
    // square with a tick.  Returns where it lies, for the hit test.
    static constexpr int kOkSide = 24;
    Rect AddOkMark(OverlaySnapshot& marks, int x, int y) const;

    // Used without a document (checks).
    int testWidth = 0, testHeight = 0;
    double testZoom = 1.0;
};
