#pragma once
// The repair tool: paints over a flaw, filled in from around it.
#include "editor/tools/CPaintTool.h"

class CRepairTool : public CPaintTool {
public:
    CRepairTool() : CPaintTool("Repair") {}
};
