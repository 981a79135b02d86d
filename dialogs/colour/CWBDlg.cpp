/*
 * Runs the white balance on a clicked colour, with the sample's coverage, as AcceptSample leaves
 * it, serving as the mode word of the parameter block.
 */
#include "dialogs/colour/CWBDlg.h"

CWBDlg::CWBDlg()
{
    tipKey = u"WBTip";
    titleKey = u"WhiteBalance";
}

int CWBDlg::SampleRadius() const { return DiscRadiusAtZoom(kScreenRadius, beforeView.zoom); }

bool CWBDlg::AcceptSample(DiscSample& picked)
{
    // The coverage word is the mode: the given colour, or the estimate.
    if (picked.coverage != 0) picked.coverage = WhiteBalanceParams::kGiven;
    // A sample without coverage is accepted too: its 0 reaches RunAlgorithm as the mode.
    return true;
}

void CWBDlg::RunAlgorithm()
{
    UpdateData(1);
    WhiteBalanceParams p;
    p.blue = sample.blue;
    p.green = sample.green;
    p.red = sample.red;
    p.mode = sample.coverage;
    block = WriteParamBlock(p);
    algorithm.SetParameterBlock(block.data(), block.size());
    StartFilterRun(&algorithm, block.data());
}

int RunWhiteBalanceDialog() { return RunFilterDialogOf<CWBDlg>(); }
