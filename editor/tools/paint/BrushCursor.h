#pragma once
// The brush cursor of the brush tools (CPaintTool) and the shape change tool:
// the brush's footprint as the view shows it.
#include "core/pixels/PixelBuffer8.h"

class BrushShape;
class CSEditView;

// The footprint (white, the mask's coverage / alphaDivisor as alpha) at the
// view's zoom, image pixels times the zoom being buffer pixels and
// `density` of them a unit of the cursor sprite, into `cursor`, and the zoom
// into `cursorZoom`; the view's cursor takes the centre as its hot spot
// when it shows this picture or none.  Under the view's sprite lock, which
// the caller holds when `viewLocked`.  Builds the brush's mask when it has
// none; nothing changes when a picture cannot be had.
void BuildBrushCursor(CSEditView& view, BrushShape& brush, int alphaDivisor, bool viewLocked, PixelBuffer8& cursor,
                      double& cursorZoom);
