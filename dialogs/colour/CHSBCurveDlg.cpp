#include "dialogs/colour/CHSBCurveDlg.h"

#include <string>

#include "algorithms/steps/StepIds.h"
#include "ui/controls/CSButton.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/SpriteMessage.h"
#include "ui/window/CRenderWindow.h"

namespace {

constexpr const char16_t* kCurveKeys[] = {u"dlgHue", u"dlgSat", u"dlgLumin"};

}  // namespace

CHSBCurveDlg::CHSBCurveDlg()
    : curveMenu(kCurveButton, kHueCurve, kCurveKeys),
      tables(std::make_unique<std::array<ToneTable, 3>>()), runTables(std::make_unique<std::array<ToneTable, 3>>())
{
}

CHSBCurveDlg::~CHSBCurveDlg()
{
    curveMenu.Withdraw();
    CHSBCurveDlg::Release(1);
}

void CHSBCurveDlg::Release(int flag)
{
    RemoveChild(&box);
    box.Release(flag);
    curveMenu.Release(flag);
    CFilterDialog::Release(flag);
}

void CHSBCurveDlg::ResetCurves()
{
    for (auto& s : stored) s = CHSBCurveBox::FlatPoints(CHSBCurve::kNeutral);
    for (ToneTable& t : *tables) t.fill(CHSBCurve::kNeutral);
    box.smooth = 1;
    box.SetPoints(stored[size_t(shown)]);
    box.InvalidateAll();
}

void CHSBCurveDlg::SelectCurve(int curve)
{
    if (curve < 0 || curve > 2) return;
    stored[size_t(shown)] = box.Points();
    shown = curve;
    box.SetPoints(stored[size_t(shown)]);
    box.InvalidateAll();
    ShowCurveName();
}

void CHSBCurveDlg::ShowCurveName()
{
    if (auto* b = dynamic_cast<CSButton*>(GetDlgItem(kCurveButton))) {
        b->SetCaption(std::u16string(UIText(kCurveKeys[shown])).c_str());
        b->InvalidateAll();
    }
}

int CHSBCurveDlg::OnInitDialog()
{
    if (!CFilterDialog::OnInitDialog()) return 0;
    CDialogControl* frame = GetDlgItem(kBoxFrame);
    if (!frame || !GetDlgItem(kCurveButton) || !window) return 0;
    if (!box.Create(this, window, kBoxId, 2, frame->GetRect())) return 0;
    AddChild(&box);
    if (!curveMenu.Attach(*this, kMenuId, kMenuLevel)) return 0;
    box.SetBitMode(2, 2);
    ResetCurves();
    ShowCurveName();
    *runTables = *tables;
    block = CHSBCurve::StoreStep(runTables->data());
    return 1;
}

int CHSBCurveDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    int chosen = -1;
    if (curveMenu.Handle(*this, msg, shown, chosen)) {
        if (chosen >= 0) SelectCurve(chosen);
        return 1;
    }
    switch (msg.id) {
    case SPM_COMMAND:
        if (msg.wParam == kResetButton) {
            ResetCurves();
            RerunPreview();
            return 1;
        }
        break;
    case SPM_CURVE_CHANGED:
        box.CopyTable((*tables)[size_t(shown)]);
        RerunPreview();
        return 1;
    default:
        break;
    }
    return CFilterDialog::OnSpriteMessage(msg);
}

void CHSBCurveDlg::RunAlgorithm()
{
    *runTables = *tables;  // no run is outstanding here
    block = CHSBCurve::StoreStep(runTables->data());
    algorithm.SetCurves(runTables->data());
    StartFilterRun(&algorithm, block.data());
}

void CHSBCurveDlg::OnOK()
{
    CFilterDialog::OnOK();
    if (result == 1 && layerChanged) AddStepOf(STEP_HSB_CURVE, block);
}

int RunHSBCurveDialog() { return RunFilterDialogOf<CHSBCurveDlg>(); }
