#pragma once
// Hue curves: how far each hue is turned, and by how much its saturation
// and its lightness are scaled, as three curves over the colour circle.
// The curve button's menu picks the curve shown; Reset flattens all three.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "algorithms/tone/CHSBCurve.h"
#include "dialogs/base/CButtonMenu.h"
#include "dialogs/base/CFilterDialog.h"
#include "dialogs/controls/CHSBCurveBox.h"
#include "ui/controls/CSMenu.h"

class CHSBCurveDlg : public CFilterDialog {
public:
    static constexpr int kTemplateId = 165;
    static constexpr int kBoxFrame = 1123;
    static constexpr int kCurveButton = 1124;
    static constexpr int kResetButton = 1122;
    static constexpr int kBoxId = 9990;
    static constexpr int kMenuId = 200;
    static constexpr int kMenuLevel = 201;
    static constexpr int kHueCurve = 205;  // menu: 205 hue, 206 saturation, 207 lightness

    CHSBCurveDlg();
    ~CHSBCurveDlg() override;

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void RunAlgorithm() override;
    void OnOK() override;
    void Release(int flag) override;

    void ResetCurves();
    // Shows curve 0 hue, 1 saturation, 2 lightness (the shown one's points kept).
    void SelectCurve(int curve);

    CHSBCurveBox box;
    CButtonMenu curveMenu;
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
