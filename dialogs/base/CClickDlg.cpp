/*
 * Runs a filter dialog whose input is a disc sampled around a point clicked in the before image. A
 * pick arrives in OnSpriteMessage and goes to OnPick, which stores an accepted sample and reruns
 * the preview.
 */
#include "dialogs/base/CClickDlg.h"

#include "core/history/EditHistory.h"
#include "ui/controls/CSStaticText.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/input/ProgramCursor.h"

int CClickDlg::OnInitDialog()
{
    if (!CFilterDialog::OnInitDialog()) return 0;
    if (auto* tip = dynamic_cast<CSStaticText*>(GetDlgItem(kTipText))) {
        const std::u16string text(UIText(tipKey));
        tip->SetText(text.c_str());
    }
    SetViewMode(kViewBefore);
    beforeView.pickMode = 1;
    beforeView.programCursor = kPickCursor;
    if (!SetTitle(std::u16string(UIText(titleKey)), Width() - 40)) return 0;
    return 1;
}

int CClickDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_VIEW_NOTIFY && msg.wParam == kViewPicked && msg.senderSerial == beforeView.serial) {
        const SPoint p = UnpackPickPoint(msg.lParam);
        OnPick(p.x, p.y);
    }
    return CFilterDialog::OnSpriteMessage(msg);
}

void CClickDlg::OnPick(int32_t x, int32_t y)
{
    DiscSample picked = SampleDisc(beforeImage, SampleRadius(), x, y);
    // A refused sample leaves the previous one in place and starts no run.
    if (!AcceptSample(picked)) return;
    sample = picked;
    RerunPreview();
}

void CClickDlg::OnAlgorithmDone(int code, intptr_t runResult)
{
    // Judged before the base handler runs, so nothing done there can alter the answer.
    const bool took = code == 0 && runResult == 1 && !RunWasStopped();
    CFilterDialog::OnAlgorithmDone(code, runResult);
    if (took && viewMode == kViewBefore) SetViewMode(kViewSideBySide);
}

void CClickDlg::OnOK()
{
    CFilterDialog::OnOK();
    // The step is recorded only once the base class has left a result of 1.
    if (result != 1 || !historyEnabled || !history) return;
    history->AddStep(kStepLayer, -1, titleKey, 0, 0, nullptr, 0);
}
