#pragma once
// The transform tool: the active layer (never the background) shown in the
// crop frame, whose corners are dragged, moved or turned; the layer is drawn
// into the frame's quadrilateral as a quick preview after every change and
// in full quality when applied, one layer step "histrans".  Three modes:
// keep the layer's proportions, any rectangle, or four free corners.
//
// Keys: Enter applies and selects no tool; Esc selects no tool (asking
// "confirmtrans" when the layer was changed: No puts it back as it was).
#include <cstdint>

#include "core/pixels/PixelBuffer16.h"
#include "editor/tools/transform/CCropTool.h"

class CBVDoc;
class CBVLayer;

class CTransTool : public CCropTool {
public:
    // The options panel's mode items.
    enum Mode : int { kModeKeepRatio = 30011, kModeKeepShape = 30012, kModeFree = 30013 };

    CTransTool();
    ~CTransTool() override;

    // Refuses the background ("toolCannotTrans").
    int Activate() override;
    void Deactivate() override;
    // A changed frame goes back to the layer's own place and the layer as
    // it was; the tool stays.
    int DropUnfinished() override;
    int CreateOptionsPanel(int toolId, const PixelBuffer8* toolIcon, const char16_t* toolTitle) override;
    void OnPanelMessage(const SpriteMessage& msg) override;
    int OnToolKey(uint32_t key) override;
    // The final transform; the layer is put back when it fails.
    bool ApplyCrop() override;
    void UpdatePreview() override;

    // 0 when the start rectangle is cleared (left equals right); otherwise 1
    // when any corner left its place on the rectangle.
    int IsTransformPending() const;
    void SetMode(int mode);
    int CurrentMode() const;
    // Draws the saved image into the frame's quadrilateral: the layer takes
    // the result and the quadrilateral's bounding box as its place.  A
    // preview samples every step-th pixel.  False (the layer as it was) for
    // a quadrilateral the transform refuses.
    bool ComputeTransform(bool final);
    // Puts the layer's saved image and offset back.
    void RestoreLayer();

    CBVDoc* document = nullptr;     // not owned
    CBVLayer* layer = nullptr;      // not owned
    PixelBuffer16 savedImage;
    SPoint savedOffset{0, 0};
    Rect startRect{0, 0, 0, 0};
    int previews = 0;  // previews drawn since activation

private:
    bool LayerPresent() const;
};
