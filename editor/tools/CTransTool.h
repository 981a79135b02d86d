#pragma once
// The transform tool: the crop rectangle's four corners dragged freely, the
// layer warped to them.
#include "editor/tools/CCropTool.h"

class CTransTool : public CCropTool {
public:
    // 0 when the start rectangle is cleared (left equals right); otherwise 1
    // when any corner left its place on the rectangle.
    int IsTransformPending() const;
    Rect startRect;
    SPoint corners[4] = {};  // top-left, top-right, bottom-right, bottom-left
};
