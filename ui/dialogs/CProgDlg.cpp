#include "ui/dialogs/CProgDlg.h"

#include <mutex>

#include "core/algorithm/CAlgorithmThread.h"
#include "core/document/CBVDoc.h"
#include "core/document/CBVLayer.h"
#include "core/document/LayerBlend.h"
#include "core/pixels/MaskBuffer8.h"
#include "ui/skin/CUIResource.h"

namespace {

constexpr int kCloseButtonX = 273;
constexpr int kCloseButtonY = 7;
constexpr int kCloseButtonSize = 20;
const Rect kProgressRect(10, 40, 290, 60);

// Holds the document's and, when the image is one of its layers, that
// layer's lock (document first), and gives the layer's offset.
class TargetLock {
public:
    TargetLock(CBVDoc* doc, const PixelBuffer16* image)
    {
        if (!doc) return;
        docLock_ = std::unique_lock<CriticalSection>(doc->lock);
        const int index = doc->FindLayerOfImage(image);
        if (index < 0) return;
        CBVLayer* layer = doc->GetLayer(index);
        layerLock_ = std::unique_lock<CriticalSection>(layer->lock);
        x = layer->x;
        y = layer->y;
    }
    int32_t x = 0;
    int32_t y = 0;

private:
    std::unique_lock<CriticalSection> docLock_;
    std::unique_lock<CriticalSection> layerLock_;
};

}  // namespace

int RunAlgorithmWithProgress(CAlgorithm* algorithm, void* params, const char16_t* caption, PixelBuffer16* image,
                             ProgressRunOutcome* outcome, ProgressTarget target)
{
    CProgDlg box(algorithm, params, caption, target == ProgressTarget::kNone ? nullptr : image, target);
    int answer = 0;
    if (box.Create(CProgDlg::kTemplateId)) answer = box.DoModal();
    box.Finish();
    if (answer != 1 && box.outcome == ProgressRunOutcome::kApplied) box.outcome = ProgressRunOutcome::kCancelled;
    if (outcome) *outcome = box.outcome;
    return answer == 1 && box.outcome == ProgressRunOutcome::kApplied ? 1 : 0;
}

CProgDlg::CProgDlg(CAlgorithm* algorithmToRun, void* parameters, const char16_t* captionText, PixelBuffer16* image,
                   ProgressTarget runTarget)
    : algorithm(algorithmToRun), params(parameters), hasCaption(captionText != nullptr), givenImage(image),
      target(runTarget)
{
    if (captionText) caption = captionText;
}

CProgDlg::~CProgDlg() { Finish(); }

int CProgDlg::OnInitDialog()
{
    outcome = ProgressRunOutcome::kNotShown;
    // Without an algorithm nothing would ever end the box.
    if (!algorithm || !CAlgorithmDialog::OnInitDialog()) return 0;
    if (target == ProgressTarget::kNone) {
        targetDoc = nullptr;  // the run touches no document
        history = nullptr;
        givenImage = nullptr;
    }

    const Rect old = GetRect();
    const int cx = (old.left + old.right) / 2, cy = (old.top + old.bottom) / 2;
    SetPosition(cx - kWidth / 2, cy - kHeight / 2, kWidth, kHeight);
    dialogWidth = kWidth;
    dialogHeight = kHeight;
    closeButton.SetPosition(kCloseButtonX, kCloseButtonY, kCloseButtonSize, kCloseButtonSize);
    for (int id : {1, 2})
        if (CDialogControl* button = GetDlgItem(id)) button->Show(false);
    progressRect = kProgressRect;

    if (hasCaption && !SetTitle(caption, kTitleWidth)) return 0;

    targetImage = givenImage ? givenImage : targetDoc ? targetDoc->GetActiveLayerImage() : nullptr;
    if (targetImage) {
        TargetLock hold(targetDoc, targetImage);
        if (!backup.CopyFrom(*targetImage)) return 0;
        // A selection that does not cover the document exactly cannot say
        // where the result belongs: refuse rather than apply it everywhere.
        if (const MaskBuffer8* mask = targetDoc ? targetDoc->GetSelectionMask() : nullptr;
            mask && (mask->width != targetDoc->width || mask->height != targetDoc->height)) {
            outcome = ProgressRunOutcome::kMaskMismatch;
            return 0;
        }
    }
    UpdateData(1);

    outcome = ProgressRunOutcome::kCancelled;  // until the run says otherwise
    if (GetAlgorithmThread().IsBusy()) {
        // Another job runs: ask it to stop and start ours once it has.
        pendingRun = 1;
        GetAlgorithmThread().Cancel();
        WaitForIdleThread();
        return 1;
    }
    ListenToAlgorithm(true);
    RunAlgorithm();
    if (!runStarted_) {
        ListenToAlgorithm(false);
        outcome = ProgressRunOutcome::kNotShown;
        return 0;
    }
    return 1;
}

void CProgDlg::RunAlgorithm()
{
    if (!algorithm) return;
    PixelBuffer16* source = targetImage ? &backup : nullptr;
    runStarted_ = StartAlgorithm(algorithm, source, targetImage, params, 0) != 0;
    runEnded_ = !runStarted_;
}

void CProgDlg::WaitForIdleThread()
{
    JoinIdleWaiter();
    const int target = serial;
    idleWaiter_ = std::thread([target] {
        GetAlgorithmThread().WaitWhileBusy();
        PostSpriteMessageToSerial(target, SPM_ALGORITHM_IDLE, 0, 0);
    });
}

void CProgDlg::JoinIdleWaiter()
{
    if (!idleWaiter_.joinable()) return;
    if (GetAlgorithmThread().IsBusy()) GetAlgorithmThread().Cancel();  // the waiter ends when the job does
    idleWaiter_.join();
}

int CProgDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_ALGORITHM_IDLE) {
        if (!pendingRun || result != 0) return 1;
        if (GetAlgorithmThread().IsBusy()) {
            // Someone started another job meanwhile: stop that one too.
            GetAlgorithmThread().Cancel();
            WaitForIdleThread();
            return 1;
        }
        JoinIdleWaiter();
        pendingRun = 0;
        ListenToAlgorithm(true);
        RunAlgorithm();
        if (!runStarted_) {
            ListenToAlgorithm(false);
            outcome = ProgressRunOutcome::kFailed;
            result = 2;
        }
        return 1;
    }
    return CAlgorithmDialog::OnSpriteMessage(msg);
}

int CProgDlg::ApplyMask(const MaskBuffer8* mask)
{
    if (!targetImage || !targetImage->pixels || !backup.pixels || targetImage->count != backup.count) return 1;
    if (!targetDoc || !mask || !mask->HasPixels()) return 1;
    TargetLock hold(targetDoc, targetImage);
    if (mask->width != targetDoc->width || mask->height != targetDoc->height) return 0;
    // The old pixels in the target's own row order (the counts agree).
    const size_t rowSamples = static_cast<size_t>(targetImage->width) * 4;
    for (int y = 0; y < targetImage->height; ++y)
        MaskResultRow(targetImage->Row(y), backup.pixels + rowSamples * static_cast<size_t>(y), targetImage->width,
                      *mask, hold.x, hold.y + y, OutsideCanvas::kKeepEarlier);
    return 1;
}

void CProgDlg::RestoreTarget()
{
    if (restored_ || !targetImage || !backup.pixels) return;
    restored_ = true;
    TargetLock hold(targetDoc, targetImage);
    targetImage->CopyFrom(backup);
}

void CProgDlg::OnAlgorithmDone(int code, intptr_t runResult)
{
    runEnded_ = true;
    if (runResult != 0) {
        const MaskBuffer8* mask = targetDoc ? targetDoc->GetSelectionMask() : nullptr;
        if (ApplyMask(mask)) {
            if (targetDoc) {
                CriticalLock g(targetDoc->lock);
                targetDoc->changed = 1;
            }
            kept_ = true;
            outcome = ProgressRunOutcome::kApplied;
            CAlgorithmDialog::OnOK();
            return;
        }
        outcome = ProgressRunOutcome::kMaskMismatch;
    } else {
        // A run stopped by a raised cancel is no failure, but its result is
        // not kept either.
        outcome = RunWasStopped() ? ProgressRunOutcome::kCancelled : ProgressRunOutcome::kFailed;
    }
    RestoreTarget();
    if (outcome == ProgressRunOutcome::kFailed && target == ProgressTarget::kDocument)
        CAlgorithmDialog::OnAlgorithmDone(code, runResult);
    CAlgorithmDialog::OnCancel();
}

void CProgDlg::OnOK()
{
    // OK is hidden: only the run's successful end closes the box with OK.
}

void CProgDlg::OnCancel()
{
    CAlgorithmDialog::OnCancel();  // the thread is idle after this
    JoinIdleWaiter();
    pendingRun = 0;
    if (runStarted_ && !kept_) {
        runEnded_ = true;
        RestoreTarget();
    }
    if (!kept_) outcome = ProgressRunOutcome::kCancelled;
}

void CProgDlg::Finish()
{
    JoinIdleWaiter();
    if (runStarted_ && !runEnded_) {
        // The box closed without its run's end (the window went away).
        GetAlgorithmThread().CancelAndWait();
        ListenToAlgorithm(false);
        runEnded_ = true;
    }
    if (runStarted_ && !kept_) RestoreTarget();
}
