/*
 * Meters a clicked disc: AcceptSample turns away a sample without coverage, and RunAlgorithm packs
 * the colour and its coverage into the parameter block of the filter run.
 */
#include "dialogs/colour/CSpotMeteringDlg.h"

CSpotMeteringDlg::CSpotMeteringDlg()
{
    tipKey = u"SpotMeteringTip";
    titleKey = u"SpotMetering";
}

int CSpotMeteringDlg::SampleRadius() const { return DiscRadiusAtZoom(kScreenRadius, beforeView.zoom); }

bool CSpotMeteringDlg::AcceptSample(DiscSample& picked) { return picked.coverage != 0; }

void CSpotMeteringDlg::RunAlgorithm()
{
    UpdateData(1);
    // With no coverage there is no colour to meter, so no run starts.
    if (sample.coverage == 0) return;
    SpotMeteringParams p;
    p.blue = sample.blue;
    p.green = sample.green;
    p.red = sample.red;
    p.metered = sample.coverage;
    block = WriteParamBlock(p);
    algorithm.SetParameterBlock(block.data(), block.size());
    StartFilterRun(&algorithm, block.data());
}

int RunSpotMeteringDialog() { return RunFilterDialogOf<CSpotMeteringDlg>(); }
