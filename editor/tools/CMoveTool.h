#pragma once
// The move tool: drags the current layer (or the selected pixels).
#include "editor/tools/CTool.h"

class CMoveTool : public CTool {};
