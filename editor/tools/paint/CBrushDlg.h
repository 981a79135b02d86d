#pragma once
// The brush dialog: size, softness and opacity sliders over a live preview of
// the brush.  The owner writes brush.size, softness and opacity, maxSize and
// the place (placeX -1: centred) after Create, runs it, and on 1 reads the
// three values back (BrushShape::EditInDialog does all of this).  Its
// sliders come from the toolkit's dialog controls (RegisterToolkitDialogControls).
// On a dense screen the preview has device pixels: a brush pixel each.
#include "core/pixels/Rect.h"
#include "editor/tools/paint/BrushShape.h"
#include "ui/dialogs/CDialogSprite.h"

class CSSlider;

class CBrushDlg : public CDialogSprite {
public:
    static constexpr int kTemplateId = 142;
    static constexpr int kSizeSlider = 1060;
    static constexpr int kSoftnessSlider = 1061;
    static constexpr int kOpacitySlider = 1062;
    static constexpr int kPreviewLimit = 1057;  // the preview ends 10 px above this static
    static constexpr int kDefaultMaxSize = 256;

    int OnInitDialog() override;
    int Draw(uint32_t tick) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;

    // The largest square in (10, 40) .. (width - 10, limitTop - 10), centred
    // along the longer side; empty when there is no room.
    static Rect PreviewSquare(int width, int limitTop);

    BrushShape brush;  // its size, softness and opacity are the dialog's values
    int maxSize = kDefaultMaxSize;
    int placeX = -1;
    int placeY = -1;
    Rect previewRect;

private:
    CSSlider* Slider(int controlId);
    // Takes the sliders' values into the brush and redraws its preview.
    void TakeSliderValues();
    void RebuildPreview();
};
