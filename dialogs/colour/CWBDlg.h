#pragma once
// White balance: a click in the before view takes the colour of about one
// screen pixel as the neutral reference; a click on a transparent spot or
// beside the photo lets the algorithm estimate the reference itself.
#include "algorithms/colour/CWhiteBalance.h"
#include "dialogs/base/CClickDlg.h"

class CWBDlg : public CClickDlg {
public:
    static constexpr int kScreenRadius = 1;

    CWBDlg();
    int SampleRadius() const override;
    bool AcceptSample(DiscSample& picked) override;
    void RunAlgorithm() override;

    CWhiteBalance algorithm;
};

int RunWhiteBalanceDialog();
