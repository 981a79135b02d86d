#pragma once
// The base of every adjustment that changes the pixels of the editor's
// active layer with a live preview.  On the left the dialog's own controls
// (the template's size is the control column), to their right a bar of
// view-mode buttons and the before and after views, which zoom and pan
// together; a vertical progress bar under the bar.
//
// Runs read a private copy of the layer (the before image) and write a
// private result image; the completion blends and masks the result against
// the before image and then publishes it: the result and the layer's image
// change places under the document's and the layer's locks, inside the
// after view's ChangePicture.  So neither the render thread (the after view,
// the editor's view behind the dialog) nor the history ever sees a half
// written layer, and a run stopped for a newer setting never shows.
//
// Apply keeps the result and goes on from it: the opening state goes into a
// lossless undo file in the private temporary folder first, written on the
// algorithm thread (UndoFileWriter) while the dialog waits for it like for
// a run: it draws, shows its progress and the busy cursor, and holds off
// input.  Cancel brings the opening state back bit for bit; OK finishes the
// run of the latest settings, keeps what it gave and writes one history
// step.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/pixels/ImageList.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer16.h"
#include "dialogs/base/BeforeShrinker.h"
#include "dialogs/base/UndoFileWriter.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/controls/COwnedMenu.h"
#include "ui/controls/CSMenu.h"
#include "ui/dialogs/CAlgorithmDialog.h"
#include "ui/views/CSPicView.h"

class CAlgorithm;
class CBVDoc;
class CSSlider;

// What the filter dialogs ask of the editor, which lives beside them: app/
// installs these.  Without fillEditorMenu the blend dialog lists the blend
// modes itself.
struct FilterDialogHooks {
    // Fills `menu` with the editor's menu `number` (25: the blend modes,
    // commands 23000 + blend code).
    std::function<void(CSMenu& menu, int number)> fillEditorMenu;
};
FilterDialogHooks& GetFilterDialogHooks();

// The undo file's maker (called on the algorithm thread): returns the new
// file's path and an open descriptor in *fd, or "" on failure.  The default
// creates it exclusively in the private temporary folder ("filter" ...
// ".bvtmp").
void SetFilterUndoFileMaker(FilterUndoFileMaker maker);  // null: the default

// One pixel of ApplyBlend: the result `a` (in place) over the before pixel
// `b` in the blend mode, then mixed with b by opacity percent; alpha stays
// the result's.
void BlendResultPixel(const uint16_t* b, uint16_t* a, uint8_t mode, int opacity);

// ApplyBlend and ApplyMask in one pass over the rows, spread over the help
// threads: each result pixel is blended over its before pixel (when
// `blend`), then limited to the canvas-sized mask (when given), the layer's
// first pixel lying at canvas point `offset`.  Both images have one size.
void BlendAndMaskRows(const PixelBuffer16& before, PixelBuffer16& result, uint8_t mode, int opacity, bool blend,
                      const MaskBuffer8* mask, SPoint offset);

class CFilterDialog : public CAlgorithmDialog {
public:
    static constexpr int kApplyId = 1049;
    static constexpr int kViewBarId = 10000;
    static constexpr int kBeforeItem = 10001;
    static constexpr int kAfterItem = 10002;
    static constexpr int kSideBySideItem = 10003;
    static constexpr int kStackedItem = 10004;
    static constexpr int kPreviewItem = 10005;
    static constexpr int kBlendItem = 10006;
    static constexpr int kMaskItem = 10007;
    static constexpr int kBeforeViewId = 10011;
    static constexpr int kAfterViewId = 10012;
    static constexpr int kMaskMenuId = 10013;
    // Mask menu commands: the whole layer, the selection, saved mask i at
    // kSavedMaskFirst + i.
    static constexpr int kMaskNone = 100;
    static constexpr int kMaskSelection = 101;
    static constexpr int kSavedMaskFirst = 9001;
    static constexpr int kSavedMaskLast = 9098;
    static constexpr int kIconFrame = 16;
    // The command of the undo file's write on the algorithm thread (the
    // filter runs are command 0).
    static constexpr int kUndoWriteRun = 1049;
    // The command of the before image's shrink for the previews at scale.
    static constexpr int kShrinkRun = 1050;

    enum ViewMode { kViewBefore = 0, kViewAfter = 1, kViewSideBySide = 2, kViewStacked = 3, kViewInEditor = 4 };

    CFilterDialog();
    ~CFilterDialog() override;

    // Hook after each Apply; the base does nothing.
    virtual void OnApplied() {}
    // Whether this dialog's previews may run on the before image shrunk to
    // the view's scale: its result on a shrunk image is its full result
    // shrunk (a point operation, or a filter whose sizes the subclass
    // scales by NextRunFactor).  The base: no, every run is full size.
    virtual bool PreviewsAtScale() const { return false; }
    // Whether the last full-size run left the layer as it was because it
    // found nothing to mend (the anti-shake on a steady photo): OK then
    // marks nothing modified.  The base: no.
    virtual bool RunChangedNothing() const { return false; }
    // The Apply button: keeps the layer's result and goes on from it.  The
    // first Apply waits for the undo file's write (Apply is disabled
    // meanwhile); when the dialog ended during that wait (OK or Cancel
    // called meanwhile) it keeps nothing of its own.
    virtual void Apply();

    int OnInitDialog() override;
    int Draw(uint32_t tick) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void OnCommand(int id) override;
    void OnAlgorithmDone(int code, intptr_t result) override;
    // Finishes the run of the latest settings first; stays open when it
    // failed.  Deletes the undo file once the dialog ends with OK.
    void OnOK() override;
    // Stops the run and brings back the opening state; stays open when the
    // undo file cannot be read ("errorApply").
    void OnCancel() override;
    void Release(int flag) override;

    // The document the dialog works on: its selection is the mask, its
    // active layer is copied into the before image.  0 when the copy fails.
    int SetTarget(CBVDoc* doc);
    // Writes the history step of a finished dialog (after OnOK ended it with
    // 1): replayable only without mask, Apply, blend mode or opacity.
    void AddHistoryStep(const char16_t* key, uint16_t stepId, const void* block, size_t length);
    // A step without parameters, never replayable, for a dialog whose
    // result cannot be stored: undo, redo and recovery know the layer changed.
    void AddPlainStep(const char16_t* key);
    bool Replayable() const;
    void SetViewMode(int mode);
    // Blend and mask the result image against the before image (both on the
    // help threads, in one pass); nothing when the sizes differ.
    void ApplyBlend();
    void ApplyMask(const MaskBuffer8* useMask);
    void EditBlendMode();
    void ShowMaskMenu();
    // Empties the menu and fills it with the mask choices of the document;
    // `ticked` is the command of the mask in use (kMaskNone, kMaskSelection
    // or kSavedMaskFirst + index).
    static void BuildMaskMenu(CSMenu& menu, int ticked, CBVDoc* doc);
    // The mask command in use.
    int MaskCommand() const;
    // Starts a run of command 0 from the before image into the result image;
    // a preview at scale (NextRunFactor above 1) runs from the before image
    // shrunk that many times into a result of that size, which the after
    // view shows in the layer's place, and leaves the layer as it is.
    int StartFilterRun(CAlgorithm* algorithm, void* parameters);
    // The shrink factor StartFilterRun gives the next run: 1 (full size)
    // unless the dialog previews at scale, no mask is in force, the editor's
    // view is not the preview and the view shows the picture at most at
    // half size, where it is the whole part of 1 / zoom.  Subclasses whose
    // parameters are sizes divide them by it.
    int NextRunFactor() const;
    // The layer holds the result of the latest settings (not only a
    // preview at scale).
    bool LayerCurrent() const { return layerCurrent_; }
    // The factor the before image is held shrunk at for the previews (0:
    // none made yet, or out of date).
    int ShrunkFactor() const { return previewFactor_; }
    // The controls' column: the template's size.
    int ColumnWidth() const { return columnWidth; }
    const std::string& UndoFilePath() const { return undoFilePath; }

    // Fields, in the toolkit's order.
    int columnWidth = 0;
    int columnHeight = 0;
    CPanelSprite viewBar;
    CSPicView beforeView;
    CSPicView afterView;
    Rect viewArea;
    ImageList viewIcons;
    int viewMode = -1;
    std::string undoFilePath;
    int applied = 0;
    PixelBuffer16 beforeImage;
    PixelBuffer16* layerImage = nullptr;
    const MaskBuffer8* mask = nullptr;
    COwnedMenu maskMenu;
    int savedMaskIndex = -1;
    MaskBuffer8 savedMaskBuffer;
    uint16_t blendMode = 0;
    uint16_t opacity = 100;

    // What the runs write; published into the layer at their completion.
    PixelBuffer16 resultImage;
    // The last completed run failed (not stopped): OK keeps the dialog open.
    bool lastRunFailed = false;
    // The layer holds a published result (or an Apply's state).
    bool layerChanged = false;

protected:
    // Makes `image` the layer's pixels (they change places), under the
    // document's and the layer's locks and the after view's lock.
    void PublishToLayer(PixelBuffer16& image);
    // The layer's offset in the document (0, 0 when no layer owns the image).
    SPoint LayerOffset() const;
    void DrawSeparator();
    // The dialog's width, its close button following the right edge.
    void SetWidth(int width);
    void EnableApply(bool enable);
    void ShowError(const char16_t* key, int icon);
    void UpdateMaskIcon();
    // The slider made from template control `controlId`, or null.
    CSSlider* SliderItem(int controlId);
    // With the trace on, "filter dialog: slider ID at X Y" for each of
    // these sliders' knobs (dialog coordinates), for the scripts that drag
    // them.
    void TraceSliders(std::initializer_list<int> controlIds);
    // Writes the step of `stepId` with the block of its own size (FindStep).
    void AddStepOf(uint16_t stepId, const std::vector<uint8_t>& block);

private:
    int CreateViewBar();
    // Writes the undo file of the before image on the algorithm thread and
    // waits: 1 written (undoFilePath set), 0 failed, -1 the dialog ended or
    // the window went away during the wait (no file kept).
    int WriteUndoFile();
    int ReadUndoFile(PixelBuffer16& image) const;
    void RemoveUndoFile();
    void BlendAndMaskResult(bool blend, const MaskBuffer8* useMask);
    // Runs the latest settings at full size into the layer when only a
    // preview at scale shows them, and waits; false when the window is
    // going away.  LayerCurrent() says whether the run succeeded.
    bool FinishAtFullSize();
    // The before image shrunk `factor` times (kept while the before image
    // and the factor stay).
    bool ShrinkBefore(int factor);
    // Whether previewBefore_ is the before image shrunk `factor` times.
    bool BeforeShrunkBy(int factor) const { return previewFactor_ == factor && previewBefore_.HasPixels(); }
    // When the next run would be a preview at scale and the algorithm
    // thread is idle: shrinks the before image there (BeforeShrinker), so
    // the next change starts on it at once.  Called as the dialog opens and
    // after an Apply; a change meanwhile waits for it.
    void StartShrinkBefore();
    // The completion of that run: the shrunk image and the previews' images
    // are ready at its factor.
    void OnShrinkDone(bool finished);
    int fullWidth_ = 0;
    PixelBuffer16 previewBefore_;   // the before image shrunk previewFactor_ times
    int previewFactor_ = 0;         // 0: previewBefore_ is out of date
    PixelBuffer16 previewResult_;   // what a preview at scale writes
    PixelBuffer16 previewShown_;    // the after view's stand-in
    int runFactor_ = 1;             // of the run going or last started
    bool fullRunRequested_ = false;
    bool layerCurrent_ = true;
    UndoFileWriter undoWriter_;
    BeforeShrinker shrinker_;
    bool writingUndo_ = false;  // an Apply waits for the undo file's write
};

// Builds a filter dialog from its template and runs it: DoModal's result, or
// -1 when the dialog could not be made.
template <class Dialog> int RunFilterDialogOf()
{
    Dialog dialog;
    if (!dialog.Create(Dialog::kTemplateId)) return -1;
    return dialog.DoModal();
}
