#include "dialogs/exposure/CCurveDlg.h"

#include "algorithms/StepIds.h"
#include "ui/sprites/SpriteMessage.h"

CCurveDlg::CCurveDlg() : runTable(std::make_unique<ToneTable>()) {}

CCurveDlg::~CCurveDlg() { CCurveDlg::Release(1); }

void CCurveDlg::Release(int flag)
{
    RemoveChild(&box);
    box.Release(flag);
    CFilterDialog::Release(flag);
}

std::vector<CurvePoint> CCurveDlg::IdentityPoints()
{
    CurvePoint a, b;
    a.kind = b.kind = 3;
    b.x = b.y = 65535;
    return {a, b};
}

void CCurveDlg::SetView(bool eightBit, bool smoothCurve)
{
    box.smooth = smoothCurve ? 1 : 0;
    box.SetBitMode(eightBit ? 1 : 2, eightBit ? 1 : 2);
    box.InvalidateAll();
}

int CCurveDlg::OnInitDialog()
{
    if (!CFilterDialog::OnInitDialog()) return 0;
    CDialogControl* frame = GetDlgItem(kBoxFrame);
    if (!frame || !window) return 0;
    if (!box.Create(this, window, kBoxId, 2, frame->GetRect())) return 0;
    AddChild(&box);
    box.SetPoints(IdentityPoints());
    BindValue(kSmoothCheck, &smoothFlag, DataBinding::kUnsigned, 0, 0);
    BindValue(kEightBitCheck, &eightBitFlag, DataBinding::kUnsigned, 0, 0);
    UpdateData(0);
    SetView(eightBitFlag != 0, smoothFlag != 0);
    box.CopyTable(*runTable);
    block = CCurve::StoreStep(CCurve::MODE_ALL, runTable.get());
    return 1;
}

int CCurveDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_CURVE_CHANGED:
        RerunPreview();
        return 1;
    case SPM_CHECK_TOGGLE:
        if (msg.wParam != kSmoothCheck && msg.wParam != kEightBitCheck) break;
        UpdateData(1);
        SetView(eightBitFlag != 0, smoothFlag != 0);
        RerunPreview();
        return 1;
    default:
        break;
    }
    return CFilterDialog::OnSpriteMessage(msg);
}

void CCurveDlg::RunAlgorithm()
{
    // No run is outstanding here: the table can change.
    box.CopyTable(*runTable);
    block = CCurve::StoreStep(CCurve::MODE_ALL, runTable.get());
    algorithm.SetCurves(CCurve::MODE_ALL, runTable.get());
    StartFilterRun(&algorithm, block.data());
}

void CCurveDlg::OnOK()
{
    CFilterDialog::OnOK();
    // Without a finished run the layer is as it was: no step.
    // The step's size follows the curve mode (one table or three).
    if (result == 1 && layerChanged) AddHistoryStep(u"hisCurve", STEP_CURVE, block.data(), block.size());
}

int RunCurveDialog() { return RunFilterDialogOf<CCurveDlg>(); }
