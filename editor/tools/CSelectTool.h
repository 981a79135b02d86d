#pragma once
// The selection tools: polygon, free hand, rectangle and round.  Each draws
// a shape over the canvas and combines it into the document's selection.
#include "editor/tools/CTool.h"

class CSelectTool : public CTool {
public:
    int GetKind() override { return kSelectionKind; }
};
class CPolygonSelTool : public CSelectTool {};
class CFreeSelTool : public CPolygonSelTool {};
class CRectSelTool : public CPolygonSelTool {
public:
    SPoint anchor{0, 0};
};
class CRoundSelTool : public CRectSelTool {
public:
    Rect box;
};
