#pragma once
// Tone curves: a curve editor over the layer's tones, applied to blue,
// green and red alike.  A finished drag (or a removed point) runs the
// preview again; OK records the curve as one step.
#include <cstdint>
#include <memory>
#include <vector>

#include "algorithms/CCurve.h"
#include "dialogs/base/CFilterDialog.h"
#include "dialogs/controls/CCurveBox.h"

class CCurveDlg : public CFilterDialog {
public:
    static constexpr int kTemplateId = 162;
    static constexpr int kBoxFrame = 1201;  // the template's place for the box
    static constexpr int kSmoothCheck = 1202;
    static constexpr int kEightBitCheck = 1203;
    static constexpr int kBoxId = 9998;

    CCurveDlg();
    ~CCurveDlg() override;

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void RunAlgorithm() override;
    void OnOK() override;
    void Release(int flag) override;

    // The straight diagonal.
    static std::vector<CurvePoint> IdentityPoints();
    // Sets the box's view (8-bit when true) and interpolation, rebuilding.
    void SetView(bool eightBit, bool smoothCurve);

    CCurveBox box;
    int smoothFlag = 1;
    int eightBitFlag = 0;
    // The table the running preview reads: written only between runs.
    std::unique_ptr<ToneTable> runTable;
    // The step of the last started run.
    std::vector<uint8_t> block;
    CCurve algorithm;
};

int RunCurveDialog();
