#pragma once
// The progress box: a small modal dialog with a progress bar that runs one
// image algorithm on the algorithm thread, reading a copy of the target image
// and writing the target itself.  On success the result is kept (only inside
// the document's selection when there is one); on failure or cancel the
// target gets its old pixels back.
//
// When the algorithm thread is busy as the box opens, the box asks the
// running job to stop and starts its own run as soon as the thread is idle.
#include <atomic>
#include <string>
#include <thread>

#include "core/pixels/PixelBuffer16.h"
#include "ui/dialogs/CAlgorithmDialog.h"

class CAlgorithm;
class MaskBuffer8;

// Why RunAlgorithmWithProgress gave what it gave.
enum class ProgressRunOutcome {
    kApplied = 0,        // the run succeeded and its result stands
    kFailed = 1,         // the algorithm reported failure
    kCancelled = 2,      // the user (or the program's end) stopped the run
    kNotShown = 3,       // the box or its copy of the target could not be made
    kMaskMismatch = 4,   // the document's selection is not the document's size
};

// What the progress box runs on.
enum class ProgressTarget {
    kDocument = 0,  // the given image, or the active document's layer: kept on success, restored otherwise
    kNone = 1,      // nothing: the algorithm keeps its own input and result (an alignment, a merge of
                    // files); no document is touched and a failure is left to the caller to tell
};

class CProgDlg : public CAlgorithmDialog {
public:
    static constexpr int kTemplateId = 160;
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 70;
    static constexpr int kTitleWidth = 200;

    // The caption is shown as it is (null: the template's); image null means
    // the active layer's image of the target document.
    CProgDlg(CAlgorithm* algorithm, void* params, const char16_t* caption, PixelBuffer16* image,
             ProgressTarget target = ProgressTarget::kDocument);
    ~CProgDlg() override;

    int OnInitDialog() override;
    void RunAlgorithm() override;
    void OnAlgorithmDone(int code, intptr_t result) override;
    void OnOK() override;
    void OnCancel() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;

    // Keeps the result only where the document's selection is: 255 keeps it,
    // 0 takes the old pixel, values between mix the colour channels (alpha
    // keeps the result); layer pixels outside the document, which no
    // selection covers, keep their old values.  1 when applied or when there is nothing to apply (no
    // target, or the result changed the pixel count); 0 when the mask is not
    // the document's size.
    int ApplyMask(const MaskBuffer8* mask);
    // After DoModal: stops a run that is still going (the window went away
    // while it ran) and, unless the result was kept, puts the old pixels back.
    void Finish();

    CAlgorithm* algorithm = nullptr;
    void* params = nullptr;
    std::u16string caption;
    bool hasCaption = false;
    PixelBuffer16* givenImage = nullptr;
    PixelBuffer16 backup;
    PixelBuffer16* targetImage = nullptr;
    ProgressRunOutcome outcome = ProgressRunOutcome::kNotShown;
    ProgressTarget target = ProgressTarget::kDocument;

private:
    // Puts the backup into the target (under the layer's lock when the target
    // is a layer of the document).
    void RestoreTarget();
    // Starts a thread that waits until the algorithm thread is idle and then
    // tells this dialog (SPM_ALGORITHM_IDLE).
    void WaitForIdleThread();
    void JoinIdleWaiter();

    bool runStarted_ = false;
    bool runEnded_ = false;
    bool kept_ = false;
    bool restored_ = false;
    std::thread idleWaiter_;
};

// Runs one algorithm in the progress box: 1 when it succeeded and its result
// stands; 0 when the box could not be made, the algorithm failed, the run was
// cancelled or the document's selection does not fit the document (the image
// is then as it was).  The outcome, when asked for, says which.  With the
// target kNone the image must be null.
int RunAlgorithmWithProgress(CAlgorithm* algorithm, void* params, const char16_t* caption, PixelBuffer16* image,
                             ProgressRunOutcome* outcome = nullptr,
                             ProgressTarget target = ProgressTarget::kDocument);
