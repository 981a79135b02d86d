#pragma once
// The move tool: drags the current layer (or the selected pixels).
//
// What it drags is decided once, when the tool is selected: the active layer
// as a whole (no selection), only the selection outline (on the background,
// or when the selection covers nothing of the layer), or the selected part of
// the active layer, lifted into a layer "Temp" that moves with the outline
// and is merged back into its layer when the tool is left.  Leaving the tool
// records one step ("hisMove") when something moved, none otherwise; a lift
// that was never moved puts the layer back exactly as it was.
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer16.h"
#include "editor/tools/base/CTool.h"

class CBVDoc;
class CBVLayer;

class CMoveTool : public CTool {
public:
    enum MoveKind : int {
        kMoveNothing = 0,
        kMoveOutline = 1,  // the selection outline only
        kMoveLayer = 2,    // the whole active layer
        kMoveLifted = 3,   // the selected part, lifted into "Temp"
    };

    CMoveTool() = default;
    ~CMoveTool() override;

    int OnButtonDown(int isLeft, int x, int y, uint32_t flags) override;
    int OnButtonUp(int isLeft, int x, int y, uint32_t flags) override;
    int OnMouseMove(int buttonDown, int lastX, int lastY, int x, int y) override;
    void OnCaptureLost() override;
    // Refuses with "toolMoveNothing" when there is nothing to move.
    int Activate() override;
    // Merges a lifted part back and records the step.
    void Deactivate() override;

    // Decides what moves (and lifts the selected part when that is it).
    int DetermineMoveKind();
    // Lifts the selected part of the moved layer into a new layer "Temp"
    // directly above it; 1, or 0 when there is nothing to lift or memory
    // runs out (nothing then changes).
    int LiftSelection();

    CBVDoc* document = nullptr;        // not owned
    int moveKind = kMoveNothing;
    MaskBuffer8* selection = nullptr;  // the document's, not owned
    CBVLayer* movedLayer = nullptr;    // not owned
    PixelBuffer16 liftedBlock;
    PixelBuffer16 remainingImage;
    SPoint blockOrigin{0, 0};
    SPoint selectionOffset{0, 0};
    SPoint dragStart{0, 0};
    MaskBuffer8 savedSelection;
    SPoint startOffset{0, 0};
    SPoint layerStart{0, 0};
    int moving = 0;

private:
    // Ends a drag: the mouse is released.
    void EndDrag();
    // The document's selection becomes the saved one shifted by the
    // selection offset, under the render window's lock.
    void ShiftSelection();
    // 1 while the moved layer is still one of the document's.
    bool MovedLayerPresent() const;
    // Puts the layer a lift came from back as it was and drops "Temp".
    void UndoLift();

    SPoint activationOffset_{0, 0};  // the moved layer's offset when selected
    PixelBuffer16 beforeLift_;       // the lifted-from layer's image as it was
};

// The destination (already of its size) is cleared; each pixel (x, y) takes
// the source's (x - dx, y - dy) when that lies inside the source.  What is
// shifted beyond the edge is lost.
void ShiftMask(const MaskBuffer8& source, MaskBuffer8& destination, int dx, int dy);
