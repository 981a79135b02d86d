#pragma once
// What the two crop tools (CCropTool, CFreeCropTool) read of the canvas they
// frame: the document's size and the view's zoom.  Without a view (the
// tools' checks) the sizes and zoom set by hand stand in.
#include <functional>
#include <string>

#include "algorithms/geometry/DocumentGeometry.h"
#include "editor/tools/base/CTool.h"

class CBVDoc;
class EditHistory;

// A crop's result made apart from the document: the cut pictures of an
// upright frame, or the warped image of a straightened one.
struct MadeCrop {
    ReshapedDocument cut;
    PixelBuffer16 warped;
    bool warp = false;
};
// The crop tool's result: the upright frame (angle 0) cut from the corners
// 0 and 3, a turned one straightened through the perspective crop.  Reads
// the document only.  False (nothing to place) for a frame without area, or
// where the cut or the warp cannot be made.
bool MakeCrop(const CBVDoc& doc, const SPoint corners[4], double angle, MadeCrop& made);
// The free crop's result: the quadrilateral of the four corners (top-left,
// top-right, bottom-left, bottom-right) straightened.
bool MakeFreeCrop(const CBVDoc& doc, const SPoint corners[4], MadeCrop& made);
// Puts a made crop in and records its step `stepKey` (none without a
// history): an upright cut as a step done again from its rectangle
// (RecordCrop), a warped one as the whole document.  On false the document
// is as it was.
bool PlaceCropAndRecord(CBVDoc& doc, EditHistory* history, MadeCrop& made, const char16_t* stepKey);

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

    // Makes the crop with `make` and puts it in with its step `stepKey`: on
    // the page's runner thread (the ring and the busy cursor show, input
    // waits or is refused), the result placed on the UI thread, the view
    // fitted to it and the outcome logged under `logName`.  Without a page
    // it is done here and now.  False when no run could start.
    bool RunCrop(const char* logName, const char16_t* stepKey, std::function<bool(const CBVDoc&, MadeCrop&)> make);

    // True when image point (x, y) lies inside the quadrilateral of
    // `corners` (top-left, top-right, bottom-left, bottom-right): an odd
    // number of its edges cross the point's row at or left of it.
    static bool InsideCorners(const SPoint corners[4], int x, int y);

    // Used without a document (checks).
    int testWidth = 0, testHeight = 0;
    double testZoom = 1.0;
};
