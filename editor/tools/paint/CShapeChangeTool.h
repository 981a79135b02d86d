#pragma once
// The shape change tool: pushes the picture under a brush.
//
// A press takes a copy of the working image (the stroke base) and clears a
// grid of displacements; every segment of the drag moves the grid points
// under the brush against the pointer's way, and the mesh warp renders the
// working image again from the stroke base on the algorithm thread.  The
// warp writes a private result that its completion swaps into the working
// image under the layer's lock, so the render thread never composes a half
// warped picture.  One warp runs at a time; a segment that comes meanwhile
// asks for one more.  Leaving the tool after a warp records "hisShape".
//
// The working image is the background's own image, or for a movable layer
// a canvas-sized copy of it that each completion writes back into the
// layer.  After "resetorg" it is looked up (or copied) again from the
// restored document.
#include <cstdint>
#include <vector>

#include "algorithms/geometry/CMeshTransform.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "editor/tools/paint/BrushShape.h"
#include "editor/tools/base/CTool.h"
#include "core/pixels/ImageList.h"

class CPanelSprite;
class CSEditPage;

class CShapeChangeTool : public CTool {
public:
    static constexpr int kBrushItem = 30001;
    static constexpr int kToggleItem = 30002;
    static constexpr int kResetItem = 30003;
    static constexpr int kPanelIdOffset = 30000;
    static constexpr int kWarpCommand = 1;
    static constexpr int kSizeCap = 512;

    CShapeChangeTool();
    ~CShapeChangeTool() override;

    int OnButtonDown(int isLeft, int x, int y, uint32_t flags) override;
    int OnButtonUp(int isLeft, int x, int y, uint32_t flags) override;
    int OnMouseMove(int buttonDown, int lastX, int lastY, int x, int y) override;
    int OnKey(uint32_t code, int isKeyDown) override;
    void OnCaptureLost() override;
    int Activate() override;
    void Deactivate() override;
    int CreateOptionsPanel(int toolId, const PixelBuffer8* toolIcon, const char16_t* toolTitle) override;
    void OnPanelMessage(const SpriteMessage& msg) override;

    // The brush size a new activation takes on a W x H canvas.
    static int ActivationSize(int canvasW, int canvasH);
    // The largest brush: max(min / 2, max / 5), capped at 512, but never
    // below `current` (growing never shrinks the brush).
    static int GrowBound(int canvasW, int canvasH, int current);
    void ResizeBrush(int direction);
    void EditBrush();
    // The grid for the working image: cell max(4, size / 4); 0 when it
    // cannot be allocated.
    int AllocateMesh();
    void DisplaceMesh(double px, double py, double dx, double dy);
    // One segment in canvas-area coordinates.
    void StrokeSegment(int x0, int y0, int x1, int y1);
    // Starts a warp, or asks for one after the running one.
    void StartWarp();
    // Takes a finished warp's result into the working image.
    void CompleteWarp(intptr_t result);
    // Until no warp of this tool runs: the UI thread's loop keeps going and
    // the completion is taken here.
    void WaitForWarp();
    void ToggleLastStroke();
    void ResetToRecorded();
    // The working image from the document: the background's own image, or
    // a new canvas copy of a movable active layer.  0 on failure.
    int TakeWorkingImage();
    void BuildBrushCursor();

    CSEditPage* Page() const;

    BrushShape brush;
    ImageList panelIcons;
    CPanelSprite* panel = nullptr;
    PixelBuffer16* working = nullptr;  // the background's image or canvasCopy
    PixelBuffer16 canvasCopy;
    bool usesCanvasCopy = false;
    int layerIndex = -1;
    PixelBuffer16 strokeBase;
    PixelBuffer16 warpResult;
    std::vector<CMeshTransform::Displacement> grid;
    int32_t cellSize = 0, columns = 0, rows = 0;
    CMeshTransform mesh;
    PixelBuffer8 brushCursor;
    double cursorZoom = -1.0;
    int stroking = 0;
    int warpRunning = 0;
    int warpRequested = 0;
    int warpCompleted = 0;
    int active = 0;
};
