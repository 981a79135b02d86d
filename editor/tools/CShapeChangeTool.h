#pragma once
// The shape change tool: pushes the picture under a brush.
#include "editor/tools/CTool.h"

class CShapeChangeTool : public CTool {};
