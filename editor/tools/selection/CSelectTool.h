#pragma once
// The selection tools: polygon, free hand, rectangle and round.  Each draws
// a shape over the canvas and combines it into the document's selection:
// mode 0 replaces it (the old one was dropped as "Lastarea" when the shape
// started), 1 adds (Shift), 2 subtracts (Ctrl).  The mode follows the live
// Shift and Ctrl state only while no shape is being drawn.
//
// Points are image coordinates.  The outline is published as a fresh
// overlay snapshot after every change, so the render thread never reads
// the list the UI thread appends to.
#include <vector>

#include "algorithms/base/PolygonMask.h"
#include "editor/tools/base/CTool.h"

class CSelectTool : public CTool {
public:
    int GetKind() override { return kSelectionKind; }
    int OnMouseMove(int buttonDown, int lastX, int lastY, int x, int y) override;
    int OnModifierKey(uint32_t key) override;
    void OnCaptureLost() override { Commit(); }
    int Activate() override;
    // A shape still being drawn lets the mouse go (and is committed by the
    // lost capture), so the view never keeps the mouse for a tool that left.
    void Deactivate() override;

    // The shape as a canvas-sized mask; 0 when there is none.
    virtual int RasterizeShape(MaskBuffer8& out);
    // Ignored while a shape is being drawn.
    virtual void SetCombineMode(int mode);
    virtual void UpdateCursor();
    // Combines the shape with the selection (once), ends the drawing and
    // releases the mouse.
    void Commit();

    int combineMode = 0;
    SPoint pointer{0, 0};  // image coordinates: the rubber band's end
    int drawing = 0;
    std::vector<PolygonPoint> points;

protected:
    // The live state of a key (false without a window).
    bool KeyHeld(uint32_t vk) const;
    CBVDoc* Doc() const;
    // Mode 0 drops the selection (kept as "Lastarea") and recomposes.
    void BeginShape();
    // The outline (and the band to the pointer) as white overlay lines.
    void PublishOutline();
    // The pointer's image point.
    SPoint ImagePoint(int x, int y) const;
    // The view's AutoScroll with a canvas-area point.
    void ScrollNear(int x, int y);

private:
    int committing_ = 0;
};

class CPolygonSelTool : public CSelectTool {
public:
    int OnButtonDown(int isLeft, int x, int y, uint32_t flags) override;
    int OnButtonUp(int, int, int, uint32_t) override { return 1; }
    int OnDoubleClick(int isLeft, int x, int y, uint32_t flags) override;
    int OnMouseMove(int buttonDown, int lastX, int lastY, int x, int y) override;
    void Reset() override;
    // The points placed so far go.
    int DropUnfinished() override;
    int RasterizeShape(MaskBuffer8& out) override;
    void UpdateCursor() override;

    // Mode 0 with Shift held: the point on the last point's row, column or
    // diagonal.
    SPoint Snap(SPoint p) const;
    // Within 2 view pixels of the first point on both axes.
    bool NearFirst(int x, int y) const;
    static constexpr int kCursorNear = 148;

protected:
    int nearFirst_ = 0;
};

class CFreeSelTool : public CPolygonSelTool {
public:
    int OnButtonDown(int isLeft, int x, int y, uint32_t flags) override;
    int OnButtonUp(int isLeft, int x, int y, uint32_t flags) override;
    int OnDoubleClick(int, int, int, uint32_t) override { return 1; }
    int OnMouseMove(int buttonDown, int lastX, int lastY, int x, int y) override;
    void UpdateCursor() override;
};

class CRectSelTool : public CPolygonSelTool {
public:
    int OnButtonDown(int isLeft, int x, int y, uint32_t flags) override;
    int OnButtonUp(int isLeft, int x, int y, uint32_t flags) override;
    int OnDoubleClick(int, int, int, uint32_t) override { return 1; }
    int OnMouseMove(int buttonDown, int lastX, int lastY, int x, int y) override;
    void UpdateCursor() override;
    // Rebuilds the outline from the anchor to the point.
    virtual void BuildShape(SPoint p);
    // With Shift held and no selection: a square on the smaller extent.
    SPoint ConstrainSquare(SPoint p) const;

    SPoint anchor{0, 0};
};

class CRoundSelTool : public CRectSelTool {
public:
    void BuildShape(SPoint p) override;
    // Nine samples a pixel against the ellipse of the box; only the box's
    // pixels are computed (the rest of the canvas is 0).
    int RasterizeShape(MaskBuffer8& out) override;
    // The ellipse of a box as a w x h mask (the box's pixels computed, the
    // rest 0); 0 for an empty box or no memory.
    static int RasterizeEllipse(const Rect& box, int32_t w, int32_t h, MaskBuffer8& out);

    Rect box;
};
