#include "ui/dialogs/CAlgorithmDialog.h"

#include <algorithm>
#include <string>

#include "core/algorithm/CAlgorithmThread.h"
#include "core/document/CBVDoc.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/SpriteAlgorithmListener.h"

AlgorithmDialogHooks g_algorithmDialogHooks;

void PaintProgressBar(PixelBuffer8& image, const Rect& r, int p, int density)
{
    const int w = r.Width(), h = r.Height(), d = std::max(density, 1);
    if (w <= 0 || h <= 0 || !image.pixels) return;
    if (r.left < 0 || r.top < 0 || r.right * d > image.width || r.bottom * d > image.height) return;
    p = std::clamp(p, 0, 100);
    // Grey of the i-th pixel along a bar of the given length.
    auto shade = [p](int i, int length) {
        int v = 64 + 128 * i / length;
        if (i % 5 == 0) v /= 2;
        if (i > p * length / 100) v = 0;
        return static_cast<uint8_t>(v);
    };
    // Device rows and columns; the shade goes by the unit they lie in.
    if (w > h) {
        for (int y = r.top * d; y < r.bottom * d; ++y) {
            uint8_t* px = image.Row(y) + static_cast<size_t>(r.left) * d * 4;
            for (int i = 0; i < w * d; ++i, px += 4) px[0] = px[1] = px[2] = shade(i / d, w);
        }
        return;
    }
    for (int y = r.top * d; y < r.bottom * d; ++y) {
        const uint8_t v = shade(r.bottom - y / d, h);  // 1 at the bottom row
        uint8_t* px = image.Row(y) + static_cast<size_t>(r.left) * d * 4;
        for (int x = 0; x < w * d; ++x, px += 4) px[0] = px[1] = px[2] = v;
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

int CAlgorithmDialog::FitToWorkArea(int margin)
{
    const Rect area = g_algorithmDialogHooks.pageArea ? g_algorithmDialogHooks.pageArea() : Rect();
    if (area.IsEmpty()) return 0;
    const Rect r(area.left + margin, area.top + margin / 2, area.right - margin, area.bottom - margin / 2);
    if (r.IsEmpty()) return 0;
    SetPosition(r.left, r.top, r.Width(), r.Height());
    dialogWidth = r.Width();
    dialogHeight = r.Height();
    closeButton.SetPosition(dialogWidth - 27, 7, 20, 20);
    return 1;
}

CSTabPage* CAlgorithmDialog::CurrentEditPage()
{
    return g_algorithmDialogHooks.currentEditPage ? g_algorithmDialogHooks.currentEditPage() : nullptr;
}

void CAlgorithmDialog::MarkDocumentModified()
{
    if (!targetDoc) return;
    // Through the main window only when the document is its editor page's
    // (a dialog may work on a document of its own).
    if (g_algorithmDialogHooks.markDocumentModified && g_algorithmDialogHooks.activeDocument &&
        g_algorithmDialogHooks.activeDocument() == targetDoc) {
        g_algorithmDialogHooks.markDocumentModified();
        return;
    }
    CriticalLock g(targetDoc->lock);
    targetDoc->changed = 1;
}

int CAlgorithmDialog::StartAlgorithm(CAlgorithm* algorithm, PixelBuffer16* source, PixelBuffer16* destination,
                                     void* parameters, int commandId, bool stoppable)
{
    if (!::StartAlgorithm(algorithm, source, destination, parameters, commandId)) return 0;
    runAlgorithm_ = algorithm;
    runOutstanding_ = true;
    cancelRequested_ = false;
    runStoppable_ = stoppable;
    return 1;
}

void CAlgorithmDialog::RerunPreview()
{
    UpdateData(1);
    CAlgorithmThread& thread = GetAlgorithmThread();
    // Our own run is judged by its completion, not by the busy flag: the
    // flag falls only after the completion has been posted, and a re-run
    // left pending then would wait for a completion already handled.
    if (runOutstanding_) {
        pendingRun = 1;
        if (runStoppable_) {
            cancelRequested_ = true;
            thread.Cancel();
        }
        return;
    }
    // Another owner's run stops at its next check; the start below waits
    // on the thread's condition until it has.
    if (thread.IsBusy()) thread.Cancel();
    ListenToAlgorithm(true);
    RunAlgorithm();
}

void CAlgorithmDialog::OnAlgorithmDone(int, intptr_t runResult)
{
    // A run stopped by a raised cancel is no failure, nor is one stopped to
    // make way for a newer setting.
    if (runResult == 0 && !pendingRun && !runStopped_)
        ShowMessageBox(std::u16string(UIText(u"algorithmerror")).c_str(), kMessageIconInfo, kMessageButtonsOK);
    if (pendingRun) {
        pendingRun = 0;
        ListenToAlgorithm(true);
        RunAlgorithm();
    }
    if (redrawWholeAfterRun) InvalidateAll();
}

bool CAlgorithmDialog::AwaitIdleThread(bool cancel)
{
    CAlgorithmThread& thread = GetAlgorithmThread();
    if (cancel) {
        cancelRequested_ = true;
        thread.Cancel();
    }
    CRenderWindow* w = window;
    // The completion is posted before the thread turns idle: once it is idle,
    // a completion of ours not yet handled already waits in the queue.
    auto waiting = [this, &thread, w] {
        return thread.IsBusy() || (runOutstanding_ && w && w->queue.Size() > 0);
    };
    if (!waiting()) return true;
    if (!w) {
        thread.WaitWhileBusy();
        return true;
    }
    const int heldBefore = w->HoldInputFor(serial);
    w->Cursor().SetWait(true);
    std::function<void()> notifierBefore =
        thread.SetIdleNotifier([w] { w->PostWindowMessage(WM_ALGORITHMIDLE, 0, 0); });
    const bool went = w->RunMessageLoop(waiting) != 0 && !thread.IsBusy();
    if (thread.IsBusy()) {
        // The window is going: the run stops without the loop.
        cancelRequested_ = true;
        thread.CancelAndWait();
    }
    thread.SetIdleNotifier(std::move(notifierBefore));
    w->Cursor().SetWait(false);
    w->HoldInputFor(heldBefore);
    return went;
}

void CAlgorithmDialog::OnOK()
{
    const bool went = AwaitIdleThread(false);
    ListenToAlgorithm(false);
    if (went && UpdateData(1)) result = 1;
}

void CAlgorithmDialog::OnCancel()
{
    pendingRun = 0;  // the stopped run's completion starts nothing
    AwaitIdleThread(true);
    result = 2;
    ListenToAlgorithm(false);
}

void CAlgorithmDialog::DrawProgress()
{
    PaintProgressBar(backBuffer, progressRect, progress, density);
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
            runOutstanding_ = false;
            runStopped_ = msg.lParam == 0 && (cancelRequested_ || (runAlgorithm_ && runAlgorithm_->WasCancelled()));
            OnAlgorithmDone(static_cast<int>(w - 1000), msg.lParam);
            runStopped_ = false;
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
