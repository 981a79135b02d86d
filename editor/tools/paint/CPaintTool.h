#pragma once
// The brush tools' base: a brush shape moved over the canvas, named by the
// settings key its brush is kept under.
//
// While the left button is held the brush is stamped along the pointer's
// path into a canvas-sized stroke mask that keeps, per pixel, the strongest
// coverage of the stroke; after each segment the subclass renders the
// segment's box of the layer from the copy taken when the stroke began, so
// coverage never builds up past the brush opacity within one stroke.  Each
// stroke is one history step of the subclass; leaving the tool folds the
// strokes of its activation into one layer step.
//
// The brush cursor is the footprint at the view's zoom, shown through the
// view's cursor sprite; it is rebuilt under the view's sprite lock, which the
// render thread holds while it draws the view's children.
#include <cstdint>
#include <string>
#include <vector>

#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/pixels/Rect.h"
#include "editor/tools/paint/BrushShape.h"
#include "editor/tools/base/CTool.h"

class CAlgorithm;
class CPanelSprite;
class CSEditPage;

class CPaintTool : public CTool {
public:
    static constexpr int kBrushItem = 30001;
    static constexpr int kPanelIdOffset = 30000;
    static constexpr int kIconSide = 35;
    // Brush masks this wide or wider are stamped dab by dab (scheme B);
    // narrower ones through the radial profile (scheme A).
    static constexpr int kProfileLimit = 1024;

    explicit CPaintTool(const char* registryName = "");
    ~CPaintTool() override;

    int OnButtonDown(int isLeft, int x, int y, uint32_t flags) override;
    int OnButtonUp(int isLeft, int x, int y, uint32_t flags) override;
    int OnMouseMove(int buttonDown, int lastX, int lastY, int x, int y) override;
    int OnKey(uint32_t code, int isKeyDown) override;
    void OnCaptureLost() override;
    int Activate() override;
    void Deactivate() override;
    int CreateOptionsPanel(int toolId, const PixelBuffer8* toolIcon, const char16_t* toolTitle) override;
    void OnPanelMessage(const SpriteMessage& msg) override;

    // Renders strokeMask within segmentBox into the target layer from
    // layerBackup; after every stamped segment.
    virtual void ApplyStroke() {}
    // Finishes one stroke (records its step); once a stroke.
    virtual void EndStroke() {}
    // One step of the whole layer at activationLayerIndex; on leaving.
    virtual void RecordLayerStep() {}

    // 1 when the stroke began (layerBackup taken, the mask cleared).
    int BeginStroke();
    // Stamps the brush from (x0, y0) to (x1, y1) (image coordinates) into
    // the stroke mask, then ApplyStroke.
    void StampSegment(int x0, int y0, int x1, int y1);
    void BuildBrushCursor(bool locked);
    void OpenBrushDialog();
    void ResizeBrush(int direction);
    // The largest brush for the canvas: max(min(W, H) / 8, max(W, H) / 20).
    static int SizeBound(int canvasW, int canvasH);

    // The page of the view the tool is attached to (null without one).
    CSEditPage* Page() const;
    // Records a kind-13 step of strokeBox on the activation layer named by
    // `key`; the step's serial joins this activation's strokes.
    void RecordStrokeStep(const char16_t* key);
    // Records a kind-12 step of the activation layer named by `key`.
    void RecordWholeLayerStep(const char16_t* key);
    // Tells the document and the view that the layer's pixels in `box`
    // (canvas coordinates) changed.
    void LayerChanged(const Rect& box);

    std::u16string settingsName;
    CPanelSprite* panel = nullptr;  // the options panel (owned through optionsPanel)
    BrushShape brush;
    PixelBuffer16* targetImage = nullptr;
    PixelBuffer8 brushCursor;  // under the view's sprite lock
    double cursorZoom = -1.0;
    SPoint lastPointer{-1, -1};
    int strokeActive = 0;
    PixelBuffer16 layerBackup;
    MaskBuffer8 strokeMask;
    Rect segmentBox;
    Rect strokeBox;
    int activationHistoryPos = -1;
    int activationLayerIndex = -1;
    int strokesPainted = 0;
    // The serials of this activation's stroke steps.
    std::vector<uint64_t> strokeSerials;
    // Masks this wide or wider use scheme B (tests lower it).
    int profileLimit = kProfileLimit;

protected:
    // Sets the brush icon on the panel's brush item.
    void ShowBrushIcon();
    // Whether a canvas-area point lies on the canvas, off the scroll bars.
    bool OverCanvas(int x, int y) const;
    // The active layer's canvas offset and whether it is the target layer.
    bool TargetOffset(int& lx0, int& ly0) const;
    // The frame of a tool's ApplyStroke: under the document's and the target
    // layer's locks, PaintRow for every row of segmentBox on the layer, then
    // the box marked changed.
    void PaintSegmentRows();
    // One row of the segment: layer row ly, the stroke mask's coverage of
    // canvas columns x0 .. x1 - 1 (coverage[x]), lx0 the layer's canvas column.
    virtual void PaintRow(const uint8_t* coverage, int ly, int x0, int x1, int lx0)
    {
        (void)coverage, (void)ly, (void)x0, (void)x1, (void)lx0;
    }
    // PaintSegmentRows over `box` (canvas coordinates) instead of the
    // segment's box.
    void PaintRowsOver(const Rect& box);
    // Copies layerBackup into the target layer under the document's and the
    // layer's locks and marks the layer's box changed; 0 when the layer is
    // gone or the sizes differ.
    int RestoreTargetFromBackup();
    // The target layer (under the document's lock), or null when it is gone.
    CBVLayer* TargetLayer() const;
    // Runs the algorithm on `image` in the progress box without its own
    // failure message: 1 when it succeeded; 0 when it failed or refused,
    // the image then as it was; -1 when the run was cancelled (the image as
    // it was too).
    int RunQuietly(CAlgorithm& algorithm, void* params, const char16_t* captionKey, PixelBuffer16* image);
    // The end of a stroke that runs an algorithm comes as this command to
    // the view after the input that ended it has been handled, so that the
    // progress box never runs inside the window's mouse dispatch.  1 when
    // it was posted (finishPosted is then set); 0 without a window.
    static constexpr int kFinishStrokeCommand = 30099;
    int PostStrokeFinish();
    int finishPosted = 0;
    // The algorithm a stroke of a correcting tool runs at its end; such a
    // tool's EndStroke is EndStrokeLater.
    virtual void FinishStroke() {}
    // Posts FinishStroke in the running program; runs it at once without a
    // window.
    void EndStrokeLater();
    // Runs a posted FinishStroke now; true when one was waiting (the posted
    // command, or leaving the tool, comes first).
    bool RunPostedFinish();
    // Leaving the tool: the pointer given back and a stroke under way or a
    // posted finish run at once.
    void FinishBeforeLeaving();
    // RecordStrokeStep, but only when the stroke's box cut to the layer is
    // not empty; 1 when a step was recorded.
    int RecordClippedStrokeStep(const char16_t* key);
};
