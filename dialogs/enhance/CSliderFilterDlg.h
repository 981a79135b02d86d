#pragma once
// The slider filter dialogs (blur, diffuse glow, noise reduction, haze
// removal, shadows and highlights, shake reduction): one dialog reading its
// row of SliderFilterTable.  Every slider, check box and radio button
// change runs the preview again; OK writes one history step holding the
// block of the last run.
#include <cstdint>
#include <memory>
#include <vector>

#include "dialogs/base/CFilterDialog.h"
#include "dialogs/base/Eyedropper.h"
#include "dialogs/base/PickButtonIcons.h"
#include "dialogs/enhance/SliderFilterTable.h"

class CSliderFilterDlg : public CFilterDialog {
public:
    explicit CSliderFilterDlg(SliderFilterKind kind);
    ~CSliderFilterDlg() override;

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void OnCommand(int id) override;
    void RunAlgorithm() override;
    void OnOK() override;
    void Apply() override;
    // The Gaussian blur previews at the view's scale (its radius shrunk).
    bool PreviewsAtScale() const override;
    bool RunChangedNothing() const override;

    // The controls' values now, as the block fillers read them.
    SliderFilterSettings ReadSettings();
    // The blur's unit button: pixels <-> percent, the slider back to its
    // start in the new unit.
    void ToggleUnit();
    void ShowMode();
    // The descreen pattern size: ticks its item and runs again.
    void SetPattern(int size);
    // A click in the before view in pick mode: the colour under it (a
    // zero colour outside the photo), then a new run.
    void Pick(int32_t x, int32_t y);

    const SliderFilterRow& row;
    SliderFilterSettings settings;
    std::vector<uint8_t> block;  // the stored form of the last run's settings
    std::vector<uint8_t> runBlock;  // what the run reads (a preview at scale's sizes shrunk)
    std::unique_ptr<CAlgorithm> algorithm;
    CPanelSprite patternPanel;
    CPanelSprite pickPanel;
    PickButtonIcons pickIcons;
    // The pick button: pick mode shows the before view alone under the
    // eyedropper; leaving it brings the earlier view mode back.
    Eyedropper eyedropper{*this, pickPanel, kPickItem};
    ImageList patternIcons;       // at the panel's size
    ImageList densePatternIcons;  // at device pixels (display scale 2)

private:
    void SetSlider(const SliderFilterSlider& knob, int raw);
    int CreatePatternPanel();
    int CreatePickPanel();
};

// Runs the dialog of `kind` on the active editor page: DoModal's result, or
// -1 when it could not be made.
int RunSliderFilterDialog(SliderFilterKind kind);
