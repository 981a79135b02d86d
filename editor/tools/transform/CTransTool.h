#pragma once
// The transform tool: the active layer (never the background) shown in the
// crop frame, whose corners are dragged, moved or turned; the layer is drawn
// into the frame's quadrilateral as a quick preview after every change and
// in full quality when applied, one layer step "histrans".  Three modes:
// keep the layer's proportions, any rectangle, or four free corners.
//
// Neither runs on the UI thread.  The preview is a job of the tool's own
// (`previewJob`): every frame change asks for the newest frame while the
// outline shows at once, and the view shows each finished preview, made at
// its zoom for the part it shows, in place of the layer (OnWorkDone).  The final run is an edit of the page's
// runner: the transform on the runner's thread from the tool's saved image,
// then the layer and its step together on the UI thread.
//
// Keys: Enter applies and selects no tool; Esc selects no tool (asking
// "confirmtrans" when the layer was changed: No puts it back as it was).
#include <cstdint>

#include "algorithms/geometry/CShapeTransform.h"
#include "core/pixels/PixelBuffer16.h"
#include "editor/tools/base/LatestJob.h"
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
    // Starts the final transform on the page's runner (done at once without
    // a window); the layer is put back when it fails.  False when it cannot
    // begin (the layer is put back then too).
    bool ApplyCrop() override;
    // Asks for a preview of the frame as it is now.
    void UpdatePreview() override;
    // The view shows the newest finished preview in place of the layer (the
    // layer takes it itself when it was made without a view picture).
    void OnWorkDone() override;
    // A preview made for another zoom or shown part: a new one is asked for.
    void OnViewMoved() override;

    // 0 when the start rectangle is cleared (left equals right); otherwise 1
    // when any corner left its place on the rectangle.
    int IsTransformPending() const;
    void SetMode(int mode);
    int CurrentMode() const;
    // The transform of the saved image into the frame's quadrilateral: the
    // block and the place of the quadrilateral's bounding box, which the
    // layer takes.  A preview samples every step-th pixel.  False for a
    // frame whose box is empty or too large.
    bool FrameTransform(bool final, ShapeTransformParams& params, SPoint& place) const;
    // Puts the layer's saved image and offset back (no preview lands after).
    void RestoreLayer();

    CBVDoc* document = nullptr;     // not owned
    CBVLayer* layer = nullptr;      // not owned
    PixelBuffer16 savedImage;
    SPoint savedOffset{0, 0};
    Rect startRect{0, 0, 0, 0};
    int previews = 0;  // previews the layer took since activation

    // A preview: the transformed image and the place of its top-left
    // corner.  Made for a view (`forView`), the image is the view's picture
    // of the layer for the shown part `viewSource` at `viewZoom`.
    struct Preview {
        PixelBuffer16 image;
        SPoint place{0, 0};
        bool forView = false;
        Rect viewSource{0, 0, 0, 0};
        double viewZoom = 0;
    };
    // Reads `savedImage` while it computes: stopped (Cancel) before that
    // changes.  Last member, so it ends before the image goes.
    LatestJob<Preview> previewJob;

private:
    bool LayerPresent() const;
    // Where the preview job's wake posts: the view's window, or none (the
    // previews are made at once).
    void AimPreviewWake();
};
