#pragma once
// The shape change tool: pushes the picture under a brush.
#include "editor/tools/CTool.h"

class CShapeChangeTool : public CTool {};

// The parameter block of the shape change: its size field and twelve zero
// 32-bit fields.
struct ShapeTransformParams {
    ShapeTransformParams();
    int32_t size;
    int32_t fields[12];
};
