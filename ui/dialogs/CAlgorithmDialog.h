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
#include <atomic>

#include "core/Rect.h"
#include "ui/dialogs/CDialogSprite.h"

class CBVDoc;
class EditHistory;

// Where the dialogs find the document they work on: the document and history
// of the main window's active editor page.  The editor installs these; without
// them a dialog has no target document.
struct AlgorithmDialogHooks {
    CBVDoc* (*activeDocument)() = nullptr;
    EditHistory* (*activeHistory)() = nullptr;
};
extern AlgorithmDialogHooks g_algorithmDialogHooks;

class CAlgorithmDialog : public CDialogSprite {
public:
    CAlgorithmDialog() = default;

    // Saves the controls into the bound values; when the algorithm thread is
    // busy, asks the running job to stop and runs again when it completes;
    // otherwise becomes the receiver of algorithm messages and runs at once.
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

    int OnInitDialog() override;
    void OnOK() override;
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

protected:
    // Becomes the receiver of algorithm messages (null: none).
    void ListenToAlgorithm(bool listen);
};

// Paints a progress bar of percent p into rect r of an image: a grey ramp
// brightening along the bar with a darker line every fifth pixel and black
// beyond the progress.  Wider than tall: left to right; otherwise bottom up.
// Nothing when the rect is empty or not wholly inside the image.
void PaintProgressBar(PixelBuffer8& image, const Rect& r, int p);
