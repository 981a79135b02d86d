#pragma once
// The crop tool: a frame drawn over the canvas, resized with eight handles,
// moved, turned (one-layer documents) and applied: the document is cut to an
// upright frame, or a turned frame is straightened through the perspective
// crop.  Either way one step "hisCrop": the upright cut done again from its
// rectangle, the straightened one the whole document.
//
// The frame lives in image coordinates: corners 0 top-left, 1 top-right,
// 2 bottom-left, 3 bottom-right, then the edge midpoints 4 top, 5 right,
// 6 bottom, 7 left.  The transform tool derives from this one and changes
// it through the switches.
//
// Keys while the tool is current: Enter applies the frame and selects no
// tool, Esc drops the frame (and selects no tool when there is none), the
// arrow keys nudge the frame by max(1, int(1 / zoom)) image pixels.
#include <cstdint>

#include "editor/tools/transform/CCanvasFrameTool.h"
#include "platform/window/WindowBackend.h"

class CCropTool : public CCanvasFrameTool {
public:
    // The active part (what a press drags).
    enum Part : int {
        kPartNone = -1,
        kPartMove = 8,    // inside the frame
        kPartOk = 9,      // the OK marker
        kPartTurn = 10,   // outside the frame
        kPartDraw = 100,  // no frame yet
    };

    CCropTool() = default;
    ~CCropTool() override;

    void DrawOverlay(PixelBuffer8& target, uint32_t tick) override;
    int OnButtonDown(int isLeft, int x, int y, uint32_t flags) override;
    int OnButtonUp(int isLeft, int x, int y, uint32_t flags) override;
    int OnDoubleClick(int isLeft, int x, int y, uint32_t flags) override;
    int OnMouseMove(int buttonDown, int lastX, int lastY, int x, int y) override;
    int OnKey(uint32_t code, int isKeyDown) override;
    void OnCaptureLost() override;
    int Activate() override;
    // With a frame: asks "Cropwarning" and applies it on Yes.
    void Deactivate() override;
    // The frame drawn so far goes; the tool stays.
    int DropUnfinished() override;
    // The options panel: item 30001 ("cropProp") opens the ratio dialog.
    int CreateOptionsPanel(int toolId, const PixelBuffer8* toolIcon, const char16_t* toolTitle) override;
    void OnPanelMessage(const SpriteMessage& msg) override;
    static constexpr int kRatioItem = 30001;

    // Enter, Esc and the arrow keys; 1 when taken.
    virtual int OnToolKey(uint32_t key);
    // Starts the crop of the frame on the page's runner (RunCrop); false
    // for a frame without area or when it cannot start.  A crop that fails
    // leaves the document as it was.
    virtual bool ApplyCrop();
    virtual void UpdatePreview() {}

    // Builds the frame from the fixed point (x0, y0) and the moving one
    // (x1, y1); with useStored the stored unturned rectangle is turned by
    // `turn` instead.  False (nothing changed) when a corner would leave the
    // image while clamping is on and no new frame is being drawn.
    bool UpdateFrame(bool useStored, bool edgeFlag, int x0, int y0, int x1, int y1, double turn);
    // Drags the active part to the image point; false when refused.
    bool DragHandle(int x, int y);
    // The reachable point nearest (|dx| + |dy|) to `to` in the rectangle
    // spanned by `from` and `to`, found in a bounded number of DragHandle
    // calls; the frame is left dragged there.  `full` tries every point of
    // the rectangle instead (for checks).
    SPoint SearchDragPoint(SPoint from, SPoint to, bool full = false, int* calls = nullptr);
    // The part at an image point (view point vx, vy for the OK marker) and
    // its cursor.
    int HitTest(int x, int y, int vx, int vy, CursorKind* cursor) const;
    // 1 when the image point lies inside the frame (even-odd rule).
    bool Inside(int x, int y) const;
    // The checking form: the corners as the caller set them are accepted
    // when each lies on its own side of the diagonal joining its neighbours,
    // at least a tenth of that diagonal away.
    bool IsValidQuad();
    // The turning form: the unturned corners turned by `turn`.
    bool IsValidQuad(double turn);
    // The OK marker's top-left in view units for a frame centre at (vx, vy),
    // an overlay `overlayWidth` units wide; large frames hold it.
    static SPoint OkMarkerPlace(int vx, int vy, bool largeFrame, int overlayWidth);
    // The ratio dialog (CLockRatioDlg), run modally; its answer goes to
    // TakeRatio.
    void OpenRatioDialog();
    // Locked: the frame refitted to width:height; unlocked: free again.
    void TakeRatio(int locked, int width, int height);
    // Builds and publishes the overlay marks.
    void PublishFrame();
    // "ok.png" of the skin folder (both densities) as a tool's stamp 0, the
    // OK marker (none when the skin lacks it).
    static void LoadOkMarker(CTool& tool);
    // Frame `index` of a skin strip of `frameUnits`-wide frames, at one and
    // at two pixels a unit (each empty when missing).
    static void LoadSkinFrame(const char16_t* name, int frameUnits, int index, PixelBuffer8& one, PixelBuffer8& two);
    PixelBuffer8 lockIcons[2], denseLockIcons[2];  // locked, unlocked

    // The document's layer count (testLayers without one).
    int LayerCount() const;

    // Switches.
    bool clampToImage = true;
    bool turnAnywhere = false;
    bool veil = true;
    bool guides = true;
    bool freeCorners = false;

    // Frame state.
    bool frameExists = false;
    SPoint pts[8] = {};
    int cx = 0, cy = 0;
    double angle = 0;
    double uLeft = 0, uTop = 0, uRight = 0, uBottom = 0;
    double uCorners[8] = {};  // x, y of corners 0..3 turned back
    bool ratioLock = false;
    uint32_t lockedWidth = 1, lockedHeight = 1;
    double ratio = 1;
    bool shiftHeld = false;
    int part = kPartNone;
    bool dragging = false;
    SPoint press{0, 0};
    double pressAngle = 0;
    SPoint pressCorners[4] = {};
    int goodPart = -1;
    SPoint good{0, 0};
    Rect okRect{-1, -1, -1, -1};
    // Used without a document (checks).
    int testLayers = 1;

protected:
    bool ShiftDown() const;
    // Drops the frame and selects no tool.
    void FinishAndLeave();
    void ShowCursorFor(int hitPart, CursorKind kind);
};

class CBVDoc;
class EditHistory;
// The crop the tool applies, with its step "hisCrop" (none without a
// history; PlaceCropAndRecord): the upright frame (angle 0) cut from the
// corners 0 and 3, a turned one straightened through the perspective crop.
// The document is as it was when it fails.
bool CropAndRecord(CBVDoc& doc, EditHistory* history, const SPoint corners[4], double angle);
// The free crop: the quadrilateral of the four corners (top-left, top-right,
// bottom-left, bottom-right) straightened into the new image of the active
// layer, and its whole-document step "hisfreecrop".  On false the document
// is as it was and no step is added.
bool FreeCropAndRecord(CBVDoc& doc, EditHistory* history, const SPoint corners[4]);

// A point turned by `turn` about (cx, cy), rounded to the nearest.
SPoint TurnPoint(double x, double y, double turn, int cx, int cy);
