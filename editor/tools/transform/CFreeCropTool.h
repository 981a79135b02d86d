#pragma once
// The free crop tool: a rectangle drawn over a one-layer document, its four
// corners dragged independently onto a skewed object's corners, and the
// quadrilateral straightened into the new upright image (the perspective
// crop), one whole-document step "hisfreecrop".
//
// Keys while the tool is current: Enter applies the frame and selects no
// tool, Esc drops the frame (and selects no tool when there is none).
#include <cstdint>

#include "editor/tools/transform/CCanvasFrameTool.h"
#include "platform/window/WindowBackend.h"

class CFreeCropTool : public CCanvasFrameTool {
public:
    enum Part : int { kPartNone = -1, kPartOk = 9, kPartDraw = 10 };

    CFreeCropTool() = default;
    ~CFreeCropTool() override;

    int OnButtonDown(int isLeft, int x, int y, uint32_t flags) override;
    int OnButtonUp(int isLeft, int x, int y, uint32_t flags) override;
    int OnDoubleClick(int isLeft, int x, int y, uint32_t flags) override;
    int OnMouseMove(int buttonDown, int lastX, int lastY, int x, int y) override;
    int OnKey(uint32_t code, int isKeyDown) override;
    void OnCaptureLost() override;
    // Refuses a document of several layers ("freecropnolayer"); asks
    // "freecropwarning" when a selection or saved masks would be lost.
    int Activate() override;
    // With a frame: asks "Cropwarning" and applies it on Yes.
    void Deactivate() override;
    // The frame drawn so far goes; the tool stays.
    int DropUnfinished() override;
    // The options panel: item 30001 ("demonstration") shows the picture
    // "freecropdemo.jpg" of the skin folder.
    int CreateOptionsPanel(int toolId, const PixelBuffer8* toolIcon, const char16_t* toolTitle) override;
    void OnPanelMessage(const SpriteMessage& msg) override;
    static constexpr int kDemoItem = 30001;

    virtual int OnToolKey(uint32_t key);
    // Starts the perspective crop of the four corners on the page's runner
    // (RunCrop); false when there is nothing to crop or it cannot start.  A
    // crop that fails leaves the document as it was.
    bool Apply();
    void DragCorner(int x, int y);
    void SetCornersFromRect(int x0, int y0, int x1, int y1);
    // Keeps every corner 10 pixels to its own side of the neighbours it must
    // not cross, and inside the image (1 .. W - 1, 1 .. H - 1).
    void ConstrainCorners();
    int HitTest(int x, int y, int vx, int vy, CursorKind* cursor) const;
    // 1 when the image point lies inside the corners' quadrilateral.
    bool Inside(int x, int y) const;
    void PublishFrame();

    bool frameExists = false;
    SPoint corners[4] = {};  // top-left, top-right, bottom-left, bottom-right
    Rect dragRect{-1, -1, -1, -1};
    int part = kPartNone;
    bool dragging = false;
    SPoint press{0, 0};
    Rect okRect{0, 0, 0, 0};

private:
    void FinishAndLeave();
    void EndDrag();
};
