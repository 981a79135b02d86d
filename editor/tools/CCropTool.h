#pragma once
// The crop tool: a rectangle over the canvas that the document is cut to.
#include "editor/tools/CTool.h"

class CCropTool : public CTool {};
