#pragma once
// The colour range tool: selects the pixels of a clicked colour.
#include "editor/tools/CTool.h"

class CColorRangeTool : public CTool {};
