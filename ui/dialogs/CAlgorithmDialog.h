#pragma once
// Base of the dialogs that run one CAlgorithm on the algorithm thread: it
// starts runs (and starts them again when a newer setting arrives while one
// is going), shows the progress the thread reports, tells the user of a
// failed run, and makes OK and Cancel wait until the thread is idle.  The
// dialog itself never computes pixels.
//
// Runs start only through RerunPreview and OnAlgorithmDone; both make the
// dialog the receiver of algorithm messages first, so progress and
// completion come back to the dialog that started the run.
//
// A run stopped by a raised cancel (a newer setting, Cancel, the program's
// end) completes with result 0 like a failure, but it is none: the dialog
// says nothing about it and RunWasStopped() tells subclasses not to take
// its result.  Waits for the algorithm thread (OK, Cancel, a subclass's
// Apply) keep the window's messages flowing: the dialog's bar keeps moving
// and the busy cursor shows, while input to the dialog is held off.
#include <atomic>

#include "core/pixels/Rect.h"
#include "ui/dialogs/CDialogSprite.h"

class CAlgorithm;
class CBVDoc;
class CSTabPage;
class EditHistory;
class PixelBuffer16;

// What the dialogs ask of the main window, which installs these: the
// document and history of its selected editor page, the page area, the
// selected page when it is an editor page, and marking that page's document
// modified.  Without them a dialog has no target document and no page area.
struct AlgorithmDialogHooks {
    CBVDoc* (*activeDocument)() = nullptr;
    EditHistory* (*activeHistory)() = nullptr;
    // The main tab frame's whole rectangle in window coordinates; empty when
    // there is none.
    Rect (*pageArea)() = nullptr;
    // The selected tab page when it is an editor page, else null.
    CSTabPage* (*currentEditPage)() = nullptr;
    // Marks the selected editor page's document modified.
    void (*markDocumentModified)() = nullptr;
};
extern AlgorithmDialogHooks g_algorithmDialogHooks;

class CAlgorithmDialog : public CDialogSprite {
public:
    CAlgorithmDialog() = default;

    // Saves the controls into the bound values; while this dialog's run is
    // going, asks it to stop (unless it was started as one that must finish,
    // such as a save) and runs again when it completes; otherwise
    // becomes the receiver of algorithm messages and runs at once (a run of
    // another owner is asked to stop first).
    void RerunPreview();

    // Reads the settings into the parameter block and starts the algorithm.
    // The base does nothing.
    virtual void RunAlgorithm() {}
    // A run completed (code: the command id it was started with).
    virtual void OnAlgorithmDone(int code, intptr_t result);
    // Paints the progress bar into the back buffer.
    virtual void DrawProgress();
    // The document of the active editor page, or null.
    virtual CBVDoc* GetTargetDoc();

    // Covers the page area less a margin: margin from the left and right
    // edges, margin / 2 from the top and bottom; the close button goes to
    // (width - 27, 7).  0 (nothing moved) without a page area or when the
    // margin leaves no room.
    int FitToWorkArea(int margin);
    // The selected tab page when it is an editor page, else null.
    static CSTabPage* CurrentEditPage();
    // Marks the document the dialog works on modified (through the main
    // window when it is the selected editor page's).
    void MarkDocumentModified();
    // The completion being handled is of a run stopped by a raised cancel:
    // no failure, and its result is not to be taken.
    bool RunWasStopped() const { return runStopped_; }

    int OnInitDialog() override;
    // Waits for the thread (see AwaitIdleThread); then stops listening and
    // stores the controls' values.
    void OnOK() override;
    // Drops a pending re-run, raises cancel and waits for the thread.
    void OnCancel() override;
    int Draw(uint32_t tick) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;

    // Fields, in the toolkit's order.  Progress is written on the UI thread
    // and read by the render thread's Draw.
    int pendingRun = 0;
    std::atomic<int> progress{0};
    std::atomic<int> progressChanged{0};
    CBVDoc* targetDoc = nullptr;
    EditHistory* history = nullptr;
    Rect progressRect;  // dialog coordinates; empty: no bar
    int historyEnabled = 1;
    // Whether a completion repaints the whole dialog; a dialog whose views
    // and controls repaint themselves clears it, so a finished preview
    // costs only their part of the frame.
    bool redrawWholeAfterRun = true;

protected:
    // Becomes the receiver of algorithm messages (null: none).
    void ListenToAlgorithm(bool listen);
    // What RunAlgorithm calls: hands the run to the algorithm thread (see
    // the free StartAlgorithm) and remembers it, so its completion can be
    // told apart and waited for.  1 when handed over.  A run that is not
    // `stoppable` (a save) is never cancelled by RerunPreview: the newer
    // setting waits for it and runs after it.
    int StartAlgorithm(CAlgorithm* algorithm, PixelBuffer16* source, PixelBuffer16* destination, void* parameters,
                       int commandId, bool stoppable = true);
    // Waits until the algorithm thread is idle and the completion of this
    // dialog's run has been handled (which may start a pending re-run, waited
    // for too), raising cancel first when asked.  The window's messages keep
    // flowing meanwhile, with the busy cursor shown and input to this dialog
    // held off.  false when the window was asked to quit or went away first:
    // the run was then cancelled and waited for, and the dialog is ending.
    bool AwaitIdleThread(bool cancel);

private:
    CAlgorithm* runAlgorithm_ = nullptr;  // of the last run this dialog started
    bool runOutstanding_ = false;         // its completion has not arrived yet
    bool cancelRequested_ = false;        // this dialog raised cancel for it
    bool runStoppable_ = true;            // a newer setting may stop it
    bool runStopped_ = false;             // see RunWasStopped
};

// The window message that wakes a loop waiting for the idle algorithm
// thread; nobody handles it.
constexpr uint32_t WM_ALGORITHMIDLE = 0x501;

// Paints a progress bar of percent p into rect r of an image: a grey ramp
// brightening along the bar with a darker line every fifth pixel and black
// beyond the progress.  Wider than tall: left to right; otherwise bottom up.
// Nothing when the rect is empty or not wholly inside the image.  With a
// density above 1 the rect is in units and the image has `density` pixels a
// unit: the bar looks as at density 1, each unit drawn d x d pixels.
void PaintProgressBar(PixelBuffer8& image, const Rect& r, int p, int density = 1);
