#include "ui/dialogs/CAlgorithmDialog.h"

#include <algorithm>
#include <string>

#include "core/CAlgorithmThread.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/SpriteAlgorithmListener.h"

AlgorithmDialogHooks g_algorithmDialogHooks;

void PaintProgressBar(PixelBuffer8& image, const Rect& r, int p)
{
    const int w = r.Width(), h = r.Height();
    if (w <= 0 || h <= 0 || !image.pixels) return;
    if (r.left < 0 || r.top < 0 || r.right > image.width || r.bottom > image.height) return;
    p = std::clamp(p, 0, 100);
    // Grey of the i-th pixel along a bar of the given length.
    auto shade = [p](int i, int length) {
        int v = 64 + 128 * i / length;
        if (i % 5 == 0) v /= 2;
        if (i > p * length / 100) v = 0;
        return static_cast<uint8_t>(v);
    };
    if (w > h) {
        for (int y = r.top; y < r.bottom; ++y) {
            uint8_t* px = image.Row(y) + static_cast<size_t>(r.left) * 4;
            for (int i = 0; i < w; ++i, px += 4) px[0] = px[1] = px[2] = shade(i, w);
        }
        return;
    }
    for (int y = r.top; y < r.bottom; ++y) {
        const uint8_t v = shade(r.bottom - y, h);  // 1 at the bottom row
        uint8_t* px = image.Row(y) + static_cast<size_t>(r.left) * 4;
        for (int x = 0; x < w; ++x, px += 4) px[0] = px[1] = px[2] = v;
    }
}

void CAlgorithmDialog::ListenToAlgorithm(bool listen) { SetAlgorithmListenerSprite(listen ? this : nullptr); }

CBVDoc* CAlgorithmDialog::GetTargetDoc()
{
    return g_algorithmDialogHooks.activeDocument ? g_algorithmDialogHooks.activeDocument() : nullptr;
}

int CAlgorithmDialog::OnInitDialog()
{
    targetDoc = GetTargetDoc();
    history = historyEnabled && g_algorithmDialogHooks.activeHistory ? g_algorithmDialogHooks.activeHistory() : nullptr;
    return 1;
}

void CAlgorithmDialog::RerunPreview()
{
    UpdateData(1);
    if (GetAlgorithmThread().IsBusy()) {
        pendingRun = 1;
        GetAlgorithmThread().Cancel();
        return;
    }
    ListenToAlgorithm(true);
    RunAlgorithm();
}

void CAlgorithmDialog::OnAlgorithmDone(int, intptr_t runResult)
{
    // A run stopped to make way for a newer setting is no failure.
    if (runResult == 0 && !pendingRun)
        ShowMessageBox(std::u16string(UIText(u"algorithmerror")).c_str(), kMessageIconInfo, kMessageButtonsOK);
    if (pendingRun) {
        pendingRun = 0;
        ListenToAlgorithm(true);
        RunAlgorithm();
    }
    InvalidateAll();
}

void CAlgorithmDialog::OnOK()
{
    GetAlgorithmThread().WaitWhileBusy();
    ListenToAlgorithm(false);
    if (UpdateData(1)) result = 1;
}

void CAlgorithmDialog::OnCancel()
{
    GetAlgorithmThread().CancelAndWait();
    result = 2;
    ListenToAlgorithm(false);
}

void CAlgorithmDialog::DrawProgress()
{
    PaintProgressBar(backBuffer, progressRect, progress);
    progressChanged = 0;
    InvalidateRect(progressRect);
}

int CAlgorithmDialog::Draw(uint32_t tick)
{
    // A whole redraw paints over the bar, so the bar is painted again too.
    const int drew = CDialogSprite::Draw(tick);
    if (!drew && !progressChanged) return 0;
    DrawProgress();
    return 1;
}

int CAlgorithmDialog::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == static_cast<int32_t>(SPM_PROGRESS)) {
        const auto w = static_cast<uintptr_t>(msg.wParam);  // a negative value counts as a completion
        if (w >= 1000) {
            OnAlgorithmDone(static_cast<int>(w - 1000), msg.lParam);
            if (progress != 0) {
                progress = 0;
                progressChanged = 1;
            }
        } else {
            const int p = static_cast<int>(std::min<uintptr_t>(w, 100));
            if (p != progress) {
                progress = p;
                progressChanged = 1;
            }
        }
        return CMessageSprite::OnSpriteMessage(msg);
    }
    // SPM_COMMAND and the rest: the dialog's own handling.
    return CDialogSprite::OnSpriteMessage(msg);
}
