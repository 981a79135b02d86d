#pragma once
// Lens blur: every pixel spread over the shape of an aperture (one of twelve
// shapes, turnable), highlights boosted, and a blur that may grow over the
// photo along a simple depth model: plain (the same everywhere), tunnel
// (sharp at a focus point, growing towards the edges) or horizon (sharp
// above a line, growing below it).  The focus point or the horizon is set by
// a click in the small depth preview.  OK records a plain step.
#include <atomic>
#include <cstdint>

#include "algorithms/filters/CLensBlur.h"
#include "core/pixels/ImageList.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer8.h"
#include "dialogs/base/CFilterDialog.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/controls/COwnedMenu.h"
#include "ui/controls/CSMenu.h"

// The depth model of one run, in the dialog's own units.
struct LensDepthModel {
    int mode = 0;        // 0 plain, 1 tunnel, 2 horizon
    int focusX = 500;    // thousandths of the width
    int focusY = 500;    // thousandths of the height
    int horizon = 500;   // thousandths of the height
    int focus = 0;       // the focus depth slider, -10..100
    int radius = 8;      // the radius slider, 1..64
};

class CLensBlurDlg : public CFilterDialog {
public:
    static constexpr int kTemplateId = 171;
    static constexpr int kRadiusSlider = 1130;
    static constexpr int kHighlightSlider = 1140;
    static constexpr int kAperturePlace = 1121;
    static constexpr int kSpareButton = 1148;
    static constexpr int kRotationSlider = 1149;
    static constexpr int kDepthButton = 1145;
    static constexpr int kDepthPreview = 1146;
    static constexpr int kFocusSlider = 1147;
    static constexpr int kPanelId = 9990;
    static constexpr int kMenuId = 100;
    static constexpr int kMenuLevel = 201;
    static constexpr int kDepthPlainCommand = 200;
    static constexpr int kApertureCount = 12;
    static constexpr int kApertureSize = 128;

    CLensBlurDlg();
    ~CLensBlurDlg() override;

    int OnInitDialog() override;
    int Draw(uint32_t tick) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnSetCursor(int x, int y) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    void RunAlgorithm() override;
    // Previews run on the layer shrunk to the view's scale, the radius and
    // the depth map's diameters shrunk as much.
    bool PreviewsAtScale() const override { return true; }
    void OnOK() override;
    void Apply() override;
    void Release(int flag) override;

    // The depth button's caption, the ticked aperture, the focus slider
    // enabled only with a depth model.
    void UpdateDepthControls();
    void SetDepthMode(int mode);
    void SelectAperture(int index);
    // A press at dialog point (x, y): in the depth preview it moves the focus
    // point (tunnel) or the horizon (horizon) and runs again; true then.
    bool ClickDepthPreview(int x, int y);
    LensDepthModel Model();

    // Per pixel the blur diameter of the depth model over a w x h layer:
    // pixels whose depth matches the focus setting stay sharp, the farthest
    // reach twice the radius.  `factor` > 1: the map of the layer shrunk
    // that many times (w x h its shrunk size), every diameter divided by
    // it.  1 or 0 (no memory, plain mode, empty size, factor below 1).
    static int BuildDepthMap(MaskBuffer8& out, int32_t w, int32_t h, const LensDepthModel& model, int factor = 1);
    // The radius a run on the layer shrunk `factor` times blurs with: the
    // radius divided by it, to the nearest whole pixel (0: no blur).
    static double RadiusAtFactor(int radius, int factor);
    // The weights of an aperture frame: its green channel.  1 or 0.
    static int ApertureMaskOf(const PixelBuffer8& frame, MaskBuffer8& mask);
    // True when a visible layer lies above the document's active layer.
    static bool VisibleLayerAbove(const CBVDoc* doc);

    CPanelSprite aperturePanel;
    ImageList apertureFrames;  // 128 x 128, the masks' source
    ImageList apertureIcons;   // at the panel's cell size
    ImageList denseIcons;      // at device pixels (display scale 2)
    int cellSize = 0;
    int aperture = 0;
    // Read by Draw on the render thread.
    std::atomic<int> depthMode{0};
    std::atomic<int> focusX{500}, focusY{500}, horizon{500};
    Rect previewRect;       // units, dialog coordinates
    PixelBuffer8 preview;   // the layer at the rectangle's device pixels
    COwnedMenu depthMenu;
    // What the running preview reads; rebuilt only between runs.
    MaskBuffer8 depthMask;
    MaskBuffer8 apertureMask;
    LensBlurParams params;
    CLensBlur algorithm;
    // Runs started (for the tests: a click in plain mode starts none).
    int runsStarted = 0;

private:
    int CreateAperturePanel();
    int MakePreview();
    void DrawPreview();
    bool InPreview(int x, int y) const;
    int SliderValue(int id, int fallback);
};

int RunLensBlurDialog();
