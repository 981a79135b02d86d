#pragma once
// Spot metering: a click in the before view meters a disc of about 16
// screen pixels and corrects the exposure so that the spot becomes middle
// grey.  A click on a transparent spot or beside the photo does nothing.
#include "algorithms/tone/CSpotMetering.h"
#include "dialogs/base/CClickDlg.h"

class CSpotMeteringDlg : public CClickDlg {
public:
    static constexpr int kScreenRadius = 16;

    CSpotMeteringDlg();
    int SampleRadius() const override;
    bool AcceptSample(DiscSample& picked) override;
    void RunAlgorithm() override;

    CSpotMetering algorithm;
};

// Runs the dialog on the active editor page: DoModal's result, or -1 when
// it could not be made.
int RunSpotMeteringDialog();
