#pragma once
// The text tool: places and edits text layers.
#include "editor/tools/CTool.h"

class CTextTool : public CTool {};
