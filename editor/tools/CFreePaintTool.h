#pragma once
// The free paint tool: paints with a colour under the brush.
#include "editor/tools/CPaintTool.h"

class CFreePaintTool : public CPaintTool {
public:
    CFreePaintTool() : CPaintTool("FreePaintTool") {}
};
