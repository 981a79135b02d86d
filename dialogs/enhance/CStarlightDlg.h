#pragma once
// Starlight: star-shaped streaks on the photo's highlights.  One of six star
// shapes, its size and rotation, the amount of streaks, the highlight
// threshold, and whether the streaks keep the photo's own colours or become
// colourful.  OK records a plain step (the mask is not stored).
#include <cstdint>

#include "algorithms/filters/CStarlight.h"
#include "core/pixels/ImageList.h"
#include "core/pixels/MaskBuffer8.h"
#include "dialogs/base/CFilterDialog.h"
#include "ui/controls/CPanelSprite.h"

class CStarlightDlg : public CFilterDialog {
public:
    static constexpr int kTemplateId = 172;
    static constexpr int kSizeSlider = 1130;
    static constexpr int kHighlightSlider = 1140;
    static constexpr int kAmountSlider = 1118;
    static constexpr int kShapePlace = 1121;
    static constexpr int kRotationSlider = 1149;
    static constexpr int kOriginalRadio = 1150;
    static constexpr int kColourfulRadio = 1151;
    static constexpr int kPanelId = 9990;
    static constexpr int kShapeCount = 6;
    static constexpr int kShapeSize = 128;
    static constexpr int kStartShape = 4;

    CStarlightDlg();

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void RunAlgorithm() override;
    void OnOK() override;
    void Apply() override;

    // The ticked shape and the checked colour radio.
    void UpdateControls();
    // Selects shape 0..5 and runs again (also when it is selected already).
    void SelectShape(int index);
    // 0 the photo's colours, 1 colourful; runs again.
    void SetColourMode(int mode);
    // The star weights of a frame: its green channel.  1 or 0.
    static int StarMaskOf(const PixelBuffer8& frame, MaskBuffer8& mask);
    // Slider degrees to the algorithm's radians (0 reaches it as pi).
    static double RotationOf(int degrees);

    CPanelSprite shapePanel;
    ImageList shapeFrames;  // 128 x 128, the masks' source
    ImageList shapeIcons;   // at the panel's cell size
    ImageList denseIcons;   // at device pixels (display scale 2)
    int cellSize = 0;
    int shape = kStartShape;
    int colourMode = 0;
    // What the running preview reads; rebuilt only between runs.
    MaskBuffer8 starMask;
    CStarlight algorithm;
    // Runs started (for the tests).
    int runsStarted = 0;

private:
    int CreateShapePanel();
    int SliderValue(int id, int fallback);
};

int RunStarlightDialog();
