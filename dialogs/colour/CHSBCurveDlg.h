#pragma once
// Hue curves: how far each hue is turned, and by how much its saturation
// and its lightness are scaled, as three curves over the colour circle.
// The curve button's menu picks the curve shown; Reset flattens all three,
// and so does Apply, so the next change starts from the applied photo.  The
// eyedropper under the box marks the hue of the colour it picks.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "algorithms/tone/CHSBCurve.h"
#include "dialogs/base/CButtonMenu.h"
#include "dialogs/base/CFilterDialog.h"
#include "dialogs/base/Eyedropper.h"
#include "dialogs/base/PickButtonIcons.h"
#include "dialogs/controls/CHSBCurveBox.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/controls/CSMenu.h"

class CHSBCurveDlg : public CFilterDialog {
public:
    static constexpr int kTemplateId = 165;
    static constexpr int kBoxFrame = 1123;
    static constexpr int kCurveButton = 1124;
    static constexpr int kResetButton = 1122;
    static constexpr int kToolFrame = 1121;
    static constexpr int kToolStripId = 9991;
    static constexpr int kEyedropperItem = 3005;
    static constexpr int kPickRadius = 5;
    static constexpr int kBoxId = 9990;
    static constexpr int kMenuId = 200;
    static constexpr int kMenuLevel = 201;
    static constexpr int kHueCurve = 205;  // menu: 205 hue, 206 saturation, 207 lightness

    CHSBCurveDlg();

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    int Draw(uint32_t tick) override;
    void RunAlgorithm() override;
    void OnOK() override;
    void OnApplied() override;

    void ResetCurves();
    // Shows curve 0 hue, 1 saturation, 2 lightness (the shown one's points kept).
    void SelectCurve(int curve);
    // The eyedropper's pick at a point of the before view: the colour of
    // the disc of radius 5 round it, shown on the item and marked on the axis.
    void Pick(int32_t x, int32_t y);
    // The picked colour's place on the hue axis (box units), or -1 without
    // a colour (none yet, or a pick in black or outside the photo).
    int MarkerX() const;

    CHSBCurveBox box;
    CButtonMenu curveMenu;
    CPanelSprite toolStrip;
    PickButtonIcons pickIcons;
    Eyedropper eyedropper{*this, toolStrip, kEyedropperItem};
    std::array<uint16_t, 4> picked{0, 0, 0, 65535};  // B, G, R, A
    int shown = 1;
    std::array<std::vector<CurvePoint>, 3> stored;
    // The tables of the three curves, and the copy the running preview reads.
    std::unique_ptr<std::array<ToneTable, 3>> tables, runTables;
    std::vector<uint8_t> block;
    CHSBCurve algorithm;

private:
    void ShowCurveName();
};

int RunHSBCurveDialog();
