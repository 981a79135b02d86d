#pragma once
// The red-eye tool: brushes over an eye, its red taken out.
#include "editor/tools/CPaintTool.h"

class CRedeyeTool : public CPaintTool {
public:
    CRedeyeTool() : CPaintTool("Redeye") {}
};
