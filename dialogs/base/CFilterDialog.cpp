#include "dialogs/base/CFilterDialog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include "algorithms/steps/StepIds.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/document/CBVDoc.h"
#include "core/history/EditHistory.h"
#include "core/document/LayerBlend.h"
#include "core/document/PackedPixelBlock.h"
#include "core/document/SavedMask.h"
#include "dialogs/base/CFilterBlendDlg.h"
#include "dialogs/base/ReplaceLayerImage.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/files/MappedFile.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"
#include "ui/controls/CSSlider.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

FilterUndoFileMaker& UndoFileMaker()
{
    static FilterUndoFileMaker maker;
    return maker;
}

// One row of the view bar.
struct BarItem {
    int id;
    int kind;
    const char16_t* tip;
    int frame;
    int top;
};
// The frame is the icon's place in the strip and does not follow the row order: side by side takes
// frame 3, stacked frame 2. ShowMaskMenu relies on the mask row's top of 140.
constexpr BarItem kBarItems[] = {
    {CFilterDialog::kBeforeItem, 2, u"viewBefore", 0, 0},
    {CFilterDialog::kAfterItem, 2, u"viewAfter", 1, 20},
    {CFilterDialog::kSideBySideItem, 2, u"viewCompH", 3, 40},
    {CFilterDialog::kStackedItem, 2, u"viewCompV", 2, 60},
    {CFilterDialog::kPreviewItem, 2, u"viewPreview", 4, 80},
    {CFilterDialog::kBlendItem, 1, u"viewBlendMode", 5, 120},
    {CFilterDialog::kMaskItem, 1, u"viewMask", 6, 140},
};
constexpr int kMaskIconOn = 6;
constexpr int kMaskIconOff = 7;

// The document's lock and, when the image is one of its layers, that
// layer's lock (document first).
class LayerLock {
public:
    // Without a document nothing is locked. For an image that is none of its layers the document's
    // lock alone is held, and offset keeps its default.
    LayerLock(CBVDoc* doc, const PixelBuffer16* image)
    {
        if (!doc) return;
        doc_ = std::unique_lock<CriticalSection>(doc->lock);
        const int index = doc->FindLayerOfImage(image);
        if (index < 0) return;
        CBVLayer* layer = doc->GetLayer(index);
        layer_ = std::unique_lock<CriticalSection>(layer->lock);
        offset.x = layer->x;
        offset.y = layer->y;
    }
    SPoint offset;

private:
    std::unique_lock<CriticalSection> doc_;
    // Declared after doc_, so it is destroyed first: the layer is unlocked before the document.
    std::unique_lock<CriticalSection> layer_;
};

}  // namespace

FilterDialogHooks& GetFilterDialogHooks()
{
    static FilterDialogHooks hooks;
    return hooks;
}

void SetFilterUndoFileMaker(FilterUndoFileMaker maker) { UndoFileMaker() = std::move(maker); }

// b is the before pixel and a the filter's result, which is overwritten in place. The fourth
// channel of a stays as it was. The blended colour is mixed with b by opacity: b 1000, blended
// 2000 and opacity 25 give (1000 * 75 + 2000 * 25) / 100 = 1250. The largest sum, 65535 * 100,
// fits an int.
void BlendResultPixel(const uint16_t* b, uint16_t* a, uint8_t mode, int opacity)
{
    uint16_t o[4] = {0, 0, 0, a[3]};
    BlendLayerPixel(b, a, o, mode);
    if (opacity >= 100) {
        for (int c = 0; c < 3; ++c) a[c] = o[c];
        return;
    }
    const int keep = 100 - opacity;
    for (int c = 0; c < 3; ++c)
        a[c] = static_cast<uint16_t>((static_cast<int>(b[c]) * keep + static_cast<int>(o[c]) * opacity) / 100);
}

// Both images are walked with the result's size, so before must be at least as large. Blending
// comes first, so that the mask weighs the blended pixel against the earlier one. The offset turns
// a layer row into a canvas row for the mask: row 5 of a layer at y 100 reads mask row 105.
void BlendAndMaskRows(const PixelBuffer16& before, PixelBuffer16& result, uint8_t mode, int opacity, bool blend,
                      const MaskBuffer8* mask, SPoint offset)
{
    const int width = result.width;
    // Each chunk writes only its own rows of the result.
    RunAllRows(result.height, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            uint16_t* a = result.Row(y);
            const uint16_t* b = before.Row(y);
            if (blend)
                for (int x = 0; x < width; ++x) BlendResultPixel(b + 4 * x, a + 4 * x, mode, opacity);
            if (mask) MaskResultRow(a, b, width, *mask, offset.x, offset.y + y, OutsideCanvas::kKeepEarlier);
        }
        return 1;
    }, 16);
}

CFilterDialog::CFilterDialog()
{
    // The editor behind stays visible and shows every change at once.
    fadeOut = 0;
    backdrop = 0;
}

CFilterDialog::~CFilterDialog()
{
    // Covers a dialog destroyed with its undo file still on disk, as after a Cancel that could not
    // read it.
    RemoveUndoFile();
    CFilterDialog::Release(1);
}

void CFilterDialog::Release(int flag)
{
    // The after view may still point at previewShown_, so the pointer is taken back before the
    // rest is released.
    afterView.SetStandIn(nullptr, 1);
    maskMenu.Release(flag);
    CAlgorithmDialog::Release(flag);
}

// Returns 0 just when copying the layer fails. A document without an active layer image still
// gives 1; beforeImage is then not filled here, and StartFilterRun refuses to run without a layer
// image.
int CFilterDialog::SetTarget(CBVDoc* doc)
{
    if (!doc) {
        layerImage = nullptr;
        mask = nullptr;
        return 1;
    }
    targetDoc = doc;
    CriticalLock g(doc->lock);
    mask = doc->GetSelectionMask();
    layerImage = doc->GetActiveLayerImage();
    if (!layerImage) return 1;
    CBVLayer* layer = doc->GetActiveLayer();
    // Taken while the document's lock is held, the same order as in LayerLock; the reverse order
    // could deadlock against it.
    CriticalLock l(layer->lock);
    if (layerImage->HasPixels() && !beforeImage.CopyFrom(*layerImage)) return 0;
    return 1;
}

int CFilterDialog::CreateViewBar()
{
    const CUIPainter& painter = UIResource().Painter();
    const int scale = painter.SkinScale();
    ImageList icons;
    if (!icons.LoadStrip(painter.GetBasicPath(u"viewmode.png"), kIconFrame * scale)) return 0;
    // On a scaled skin the strip is cut into frames of kIconFrame * scale, which are then brought
    // back to kIconFrame to fit the bar's 20-unit rows.
    if (scale != 1 && !icons.ResizeRange(kIconFrame, 0, icons.Count())) return 0;
    viewIcons = std::move(icons);
    const int c = columnWidth;
    if (!viewBar.Create(this, window, kViewBarId, 2, Rect(c + 10, 50, c + 30, 220))) return 0;
    AddChild(&viewBar);
    // The preview and blend rows need an open edit page. The mask row needs something to choose: a
    // selection or at least one saved mask.
    const bool editor = CurrentEditPage() != nullptr;
    const bool maskChoices = targetDoc && (targetDoc->GetSelectionMask() || !targetDoc->savedMasks.empty());
    for (const BarItem& item : kBarItems) {
        if ((item.id == kPreviewItem || item.id == kBlendItem) && !editor) continue;
        if (item.id == kMaskItem && !maskChoices) continue;
        int frame = item.frame;
        if (item.id == kMaskItem && !mask) frame = kMaskIconOff;
        const std::u16string tip(UIText(item.tip));
        if (!viewBar.AddItem(item.id, item.kind, nullptr, tip.c_str(), viewIcons.Get(frame), 0, item.top, 20,
                             item.top + 20))
            return 0;
    }
    return 1;
}

int CFilterDialog::OnInitDialog()
{
    if (!CAlgorithmDialog::OnInitDialog()) return 0;
    // The template's own size is the control column. It must be read before FitToWorkArea changes
    // the dialog's size, as the views are laid out to the right of it.
    columnWidth = Width();
    columnHeight = Height();
    if (!SetTarget(targetDoc)) return 0;
    FitToWorkArea(0);
    const int w = Width(), h = Height();

    if (CDialogControl* ok = GetDlgItem(1)) ok->SetPosition(5, h - 40, 60, 25);
    if (CDialogControl* cancel = GetDlgItem(2)) cancel->SetPosition(70, h - 40, 90, 25);
    if (auto* apply = dynamic_cast<CSButton*>(GetDlgItem(kApplyId))) {
        const size_t chars = std::u16string_view(apply->caption).size();
        // Captions of more than five characters get 14 units each, so eight characters give 112;
        // shorter ones get 70.
        apply->SetPosition(165, h - 40, chars > 5 ? static_cast<int>(14 * chars) : 70, 25);
    }
    if (!window || !CreateViewBar()) return 0;

    viewArea = Rect(columnWidth + 35, 30, w - 5, h - 5);
    // Adds up to the dialog's present width: with a column of 200 and w of 1000 the view area is
    // 760 wide, and 200 + 760 + 40 = 1000. SetViewMode returns to it when leaving the in-editor
    // mode.
    fullWidth_ = columnWidth + viewArea.Width() + 40;
    progressRect = Rect(columnWidth + 5, 250, columnWidth + 20, h - 50);

    if (!beforeView.Create(this, window, kBeforeViewId, 2, viewArea)) return 0;
    AddChild(&beforeView);
    if (!afterView.Create(this, window, kAfterViewId, 2, viewArea)) return 0;
    AddChild(&afterView);
    afterView.tracePaints = true;
    beforeView.SetImage(beforeImage.HasPixels() ? &beforeImage : nullptr, std::u16string(UIText(u"viewBefore")).c_str());
    // The after view shows the layer's own image, so a full-size result appears there once it is
    // swapped into the layer.
    afterView.SetImage(layerImage && layerImage->HasPixels() ? layerImage : nullptr,
                       std::u16string(UIText(u"viewAfter")).c_str());
    if (!maskMenu.EnsureCreated(window, CSMenu::kDefaultZ)) return 0;
    maskMenu.id = kMaskMenuId;

    SetViewMode(kViewAfter);
    EnableApply(false);
    // Comes last because the factor depends on the zoom of the view that is now shown.
    StartShrinkBefore();
    return 1;
}

void CFilterDialog::EnableApply(bool enable)
{
    if (CDialogControl* apply = GetDlgItem(kApplyId)) {
        // Every successful run ends here, so an unchanged state returns early and saves a redraw.
        if ((apply->enabled != 0) == enable) return;
        apply->enabled = enable ? 1 : 0;
        apply->wholeDirty = 1;
        apply->InvalidateAll();
    }
}

// Modes count from 0 in the order of the bar's items, so kBeforeItem + mode is the item to check.
// A mode out of range or already set is ignored.
void CFilterDialog::SetViewMode(int mode)
{
    if (mode < 0 || mode > kViewInEditor || mode == viewMode) return;
    viewBar.UncheckAll();
    viewBar.CheckItem(kBeforeItem + mode, true);
    // The dialog was narrowed to its column for the editor's view and needs its full width back
    // before the views are placed.
    if (viewMode == kViewInEditor) SetWidth(fullWidth_);
    viewMode = mode;
    const int l = viewArea.left, t = viewArea.top, wv = viewArea.Width(), hv = viewArea.Height();
    auto place = [](CSPicView& view, bool shown, int x, int y, int cx, int cy) {
        if (shown) view.SetPosition(x, y, cx, cy);
        view.Show(shown);
        // A hidden view gives up its back buffers, so just the visible ones hold that memory.
        if (!shown) view.FreeBackBuffers();
    };
    switch (mode) {
    case kViewBefore:
        place(beforeView, true, l, t, wv, hv);
        place(afterView, false, 0, 0, 0, 0);
        break;
    case kViewAfter:
        place(beforeView, false, 0, 0, 0, 0);
        place(afterView, true, l, t, wv, hv);
        break;
    case kViewSideBySide:
        // Halves are rounded down: a width of 761 gives two views of 380 and leaves one unit free
        // at the right.
        place(beforeView, true, l, t, wv / 2, hv);
        place(afterView, true, l + wv / 2, t, wv / 2, hv);
        break;
    case kViewStacked:
        place(beforeView, true, l, t, wv, hv / 2);
        place(afterView, true, l, t + hv / 2, wv, hv / 2);
        break;
    default:
        place(beforeView, false, 0, 0, 0, 0);
        place(afterView, false, 0, 0, 0, 0);
        // The editor's own view shows the layer beside the column.
        SetWidth(columnWidth + 35);
        MarkDocumentModified();
        break;
    }
    InvalidateAll();
    // The editor's view shows the layer: it gets the latest settings.
    if (mode == kViewInEditor && !layerCurrent_) RerunPreview();
}

// Left, top and height stay. The close button is placed from the right edge and so has to move
// along.
void CFilterDialog::SetWidth(int width)
{
    const Rect now = GetRect();
    SetPosition(now.left, now.top, width, now.Height());
    dialogWidth = width;
    closeButton.SetPosition(width - 27, 7, 20, 20);
}

// The layer's position on the canvas, needed to line the mask up with the image. It stays at the
// default point when there is no document or the image is none of its layers.
SPoint CFilterDialog::LayerOffset() const
{
    SPoint p;
    if (!targetDoc) return p;
    CriticalLock g(targetDoc->lock);
    const int index = targetDoc->FindLayerOfImage(layerImage);
    if (index >= 0) {
        const CBVLayer* layer = targetDoc->GetLayer(index);
        p.x = layer->x;
        p.y = layer->y;
    }
    return p;
}

void CFilterDialog::BlendAndMaskResult(bool blend, const MaskBuffer8* useMask)
{
    if (!resultImage.HasPixels() || !beforeImage.HasPixels()) return;
    // The rows of both images are read in step, so different sizes leave the result untouched.
    if (resultImage.width != beforeImage.width || resultImage.height != beforeImage.height) return;
    // A mask is laid out in canvas coordinates. One of another size is dropped, while blending
    // still goes ahead.
    if (useMask && (!targetDoc || useMask->width != targetDoc->width || useMask->height != targetDoc->height))
        useMask = nullptr;
    if (!blend && !useMask) return;
    // blendMode has 16 bits and the parameter 8: without the cap, 256 would wrap to 0 and pass for
    // the normal mode.
    BlendAndMaskRows(beforeImage, resultImage, static_cast<uint8_t>(std::min<int>(blendMode, 255)), opacity, blend,
                     useMask, LayerOffset());
}

void CFilterDialog::ApplyBlend() { BlendAndMaskResult(true, nullptr); }

void CFilterDialog::ApplyMask(const MaskBuffer8* useMask)
{
    if (useMask) BlendAndMaskResult(false, useMask);
}

void CFilterDialog::PublishToLayer(PixelBuffer16& image)
{
    if (!layerImage) return;
    // The layer's pixels are the truth again: the stand-in goes with the swap.
    SwapLayerImage(targetDoc, layerImage, image, [this](const std::function<void()>& swap) {
        afterView.ChangePicture([&] {
            swap();
            afterView.SetStandIn(nullptr, 1);
        });
    });
    // Tells OnCancel that the layer has to be put back.
    layerChanged = true;
}

// The divisor for the next run's image, 1 meaning full size. Zoom 0.5 gives 2, zoom 0.3 gives
// floor(3.33) = 3, and the cap is 64. A mask forces full size because the scaled path blends
// without one, and the in-editor mode because it shows the layer itself.
int CFilterDialog::NextRunFactor() const
{
    if (fullRunRequested_ || !PreviewsAtScale() || mask || viewMode == kViewInEditor || !beforeImage.HasPixels())
        return 1;
    const CSPicView& view = viewMode == kViewBefore ? beforeView : afterView;
    double zoom = 1;
    {
        CriticalLock g(view.lock);
        zoom = view.zoom;
    }
    // Written as a negated comparison so that a zoom that is not a number also ends in a full-size
    // run.
    if (!(zoom > 0) || zoom > 0.5) return 1;
    return static_cast<int>(std::min(64.0, std::floor(1.0 / zoom)));
}

bool CFilterDialog::ShrinkBefore(int factor)
{
    if (BeforeShrunkBy(factor)) return true;
    // Cleared before the work, so that a failed shrink does not leave previewBefore_ counted as
    // valid for the old factor.
    previewFactor_ = 0;
    if (!ShrinkImage(beforeImage, factor, previewBefore_, nullptr)) return false;
    previewFactor_ = factor;
    return true;
}

// Makes the shrunk before image ahead of time on the algorithm thread, so the first preview need
// not wait for it. Nothing starts at factor 1 or when the right image is already there.
void CFilterDialog::StartShrinkBefore()
{
    const int factor = NextRunFactor();
    if (factor < 2 || BeforeShrunkBy(factor)) return;
    // Another owner's run is not stopped for it: the first change shrinks then.
    if (GetAlgorithmThread().IsBusy()) return;
    // Stays 0 until OnShrinkDone reports success; a stopped or failed shrink is therefore not
    // taken for a finished one.
    previewFactor_ = 0;
    shrinker_.Prepare(factor, &previewResult_);
    ListenToAlgorithm(true);
    // Not stoppable by a newer setting: that one starts on its result.
    StartAlgorithm(&shrinker_, &beforeImage, &previewBefore_, nullptr, kShrinkRun, false);
}

void CFilterDialog::OnShrinkDone(bool finished)
{
    if (!finished || !previewBefore_.HasPixels()) return;
    previewFactor_ = shrinker_.Factor();
    // The stand-in's place gets its pixels too, so the previews that follow
    // the first one find both images made; never while the view shows it.
    bool shown = false;
    {
        // The lock covers the reading of standIn alone; the copy below runs after it is released.
        CriticalLock g(afterView.lock);
        shown = afterView.standIn == &previewShown_;
    }
    if (!shown && (previewShown_.width != previewBefore_.width || previewShown_.height != previewBefore_.height ||
                   !previewShown_.HasPixels()))
        previewShown_.CopyFrom(previewBefore_);
}

// Picks the input and output for a run and starts it under code 0, the code OnAlgorithmDone treats
// as a filter run. Returns 0 when there is no layer image, no before pixels or not enough room for
// the buffers.
int CFilterDialog::StartFilterRun(CAlgorithm* algorithm, void* parameters)
{
    if (!layerImage || !beforeImage.HasPixels()) return 0;
    const int factor = NextRunFactor();
    if (factor > 1) {
        if (!ShrinkBefore(factor)) return 0;
        // The buffer is kept from run to run and copied afresh just when its size differs or it
        // has no pixels.
        if ((previewResult_.width != previewBefore_.width || previewResult_.height != previewBefore_.height ||
             !previewResult_.HasPixels()) &&
            !previewResult_.CopyFrom(previewBefore_))
            return 0;
        // Remembered for OnAlgorithmDone: the zoom may change during the run, so asking
        // NextRunFactor again there could give another answer.
        runFactor_ = factor;
        return StartAlgorithm(algorithm, &previewBefore_, &previewResult_, parameters, 0);
    }
    runFactor_ = 1;
    // The result starts as the before image, so an algorithm that leaves
    // pixels alone leaves them as they were.
    if ((resultImage.width != beforeImage.width || resultImage.height != beforeImage.height ||
         !resultImage.HasPixels()) &&
        !resultImage.CopyFrom(beforeImage))
        return 0;
    return StartAlgorithm(algorithm, &beforeImage, &resultImage, parameters, 0);
}

// Sorts completions by code: the shrink and the undo write are settled first, then a filter run
// ends as a scaled preview, a full-size result in the layer, or a failure. A stopped run changes
// neither picture nor flags. The base class is called in each case, as it starts a re-run left
// pending.
void CFilterDialog::OnAlgorithmDone(int code, intptr_t runResult)
{
    if (code == kShrinkRun) {
        OnShrinkDone(runResult != 0 && !RunWasStopped());
        // A change made meanwhile starts now; a failed shrink is no error
        // (the next run shrinks for itself).
        CAlgorithmDialog::OnAlgorithmDone(code, 1);
        return;
    }
    if (code == kUndoWriteRun) {
        // Apply, waiting for the write, takes its outcome and tells of a
        // failure itself; a re-run left pending still starts.
        CAlgorithmDialog::OnAlgorithmDone(code, 1);
        return;
    }
    const bool stopped = RunWasStopped();
    const bool blendNow = blendMode != kBlendNormal || opacity < 100;
    if (code == 0 && runResult != 0 && !stopped && runFactor_ > 1 && previewResult_.HasPixels()) {
        // A preview at scale: shown in the layer's place, the layer untouched.
        if (blendNow)
            BlendAndMaskRows(previewBefore_, previewResult_, static_cast<uint8_t>(std::min<int>(blendMode, 255)),
                             opacity, true, nullptr, SPoint{});
        const int factor = runFactor_;
        if (trace::On()) trace::Write(traceline::FilterPreviewAtScale(factor, previewResult_.width, previewResult_.height));
        // The swap hands the finished preview to the view and gives the next run the buffer that
        // was on show, so a run does not write into the picture being drawn.
        afterView.ChangePicture([&] {
            std::swap(previewResult_, previewShown_);
            afterView.SetStandIn(&previewShown_, factor);
        });
        // The layer now lags behind the settings; Apply, OK and the in-editor mode see this and
        // ask for a full-size run.
        layerCurrent_ = false;
        lastRunFailed = false;
        EnableApply(true);
        if (window) window->HurryFrame();
    } else if (code == 0 && runResult != 0 && !stopped && layerImage && resultImage.HasPixels()) {
        const bool blend = blendMode != kBlendNormal || opacity < 100;
        // Must come before publishing, as the layer receives the finished pixels.
        BlendAndMaskResult(blend, mask);
        PublishToLayer(resultImage);
        layerCurrent_ = true;
        if (window) window->HurryFrame();
        lastRunFailed = false;
        if (viewMode == kViewInEditor) MarkDocumentModified();
        EnableApply(true);
    } else if (runResult == 0 && !stopped && !pendingRun) {
        lastRunFailed = true;
    }
    afterView.InvalidateAll();
    // Last, because it can start the pending run, which uses the same buffers and flags.
    CAlgorithmDialog::OnAlgorithmDone(code, runResult);
}

void CFilterDialog::ShowError(const char16_t* key, int icon)
{
    ShowMessageBox(std::u16string(UIText(key)).c_str(), icon, kMessageButtonsOK);
}

// Writes beforeImage to a file on the algorithm thread and waits for it. Returns 1 with
// undoFilePath set, 0 when the write failed, and -1 when it could not start being applied because
// the dialog is ending.
int CFilterDialog::WriteUndoFile()
{
    undoWriter_.Prepare(&beforeImage, UndoFileMaker());
    ListenToAlgorithm(true);
    // Not stoppable by a newer setting: that one waits for the write.
    if (!StartAlgorithm(&undoWriter_, nullptr, nullptr, nullptr, kUndoWriteRun, false)) return 0;
    // The dialog can still be used during the wait; the flag makes a second Apply return at once.
    writingUndo_ = true;
    EnableApply(false);
    const bool went = AwaitIdleThread(false);
    writingUndo_ = false;
    // The thread is idle whichever way the wait ended: the outcome is final.
    std::string path = undoWriter_.TakePath();
    if (!went || result != 0) {
        // The window went away, or OK or Cancel ended the dialog meanwhile
        // (and kept or restored the layer themselves): nothing to apply.
        if (!path.empty()) fsys::RemoveFile(path);
        if (!went) ListenToAlgorithm(false);  // the window is going away
        return -1;
    }
    if (path.empty()) {
        EnableApply(true);  // the layer still holds what Apply would keep
        return 0;
    }
    undoFilePath = std::move(path);
    return 1;
}

int CFilterDialog::ReadUndoFile(PixelBuffer16& image) const
{
    if (undoFilePath.empty()) return 0;
    MappedFile file;
    if (!file.Open(undoFilePath, std::numeric_limits<uint64_t>::max())) return 0;
    ByteReader in(file.Bytes());
    // Bytes left over after the image count as a failure too, so a file of the wrong length is not
    // put into the layer.
    return ReadLayerImageLossless(in, image) && in.Remaining() == 0 ? 1 : 0;
}

void CFilterDialog::RemoveUndoFile()
{
    if (undoFilePath.empty()) return;
    fsys::RemoveFile(undoFilePath);
    // With the path cleared, a later call, such as the destructor's, does nothing.
    undoFilePath.clear();
}

// False means the window is going away. True does not promise success: after a failed run
// layerCurrent_ is still false, so callers test it as well.
bool CFilterDialog::FinishAtFullSize()
{
    if (layerCurrent_ || !layerImage) return true;
    fullRunRequested_ = true;
    RerunPreview();
    const bool went = AwaitIdleThread(false);
    // Reset after the wait and not before it, because a run that starts during the wait asks
    // NextRunFactor and must still get 1.
    fullRunRequested_ = false;
    return went;
}

// Makes the present result the new starting point. The order matters: the layer is brought to full
// size first, the undo file is written while beforeImage still holds the original, and then
// beforeImage takes over the layer's pixels.
void CFilterDialog::Apply()
{
    if (writingUndo_) return;  // an earlier Apply waits for its write
    if (!AwaitIdleThread(false) || !layerImage) return;
    if (!FinishAtFullSize() || !layerCurrent_) return;
    // Just the first Apply writes the file, so Cancel goes back to the state before all of them,
    // not to the last one.
    if (!applied) {
        const int written = WriteUndoFile();
        if (written < 0) return;
        if (written == 0) {
            ShowError(u"errorApply", kMessageIconError);
            return;
        }
        applied = 1;
    }
    // Copied aside first: if memory runs out, beforeImage and its view remain as they were.
    PixelBuffer16 copy;
    {
        LayerLock hold(targetDoc, layerImage);
        if (layerImage->HasPixels() && !copy.CopyFrom(*layerImage)) {
            ShowError(u"errorApply", kMessageIconError);
            return;
        }
    }
    beforeView.ChangePicture([&] { std::swap(beforeImage, copy); });
    previewFactor_ = 0;  // the shrunk before image is of the old one
    OnApplied();
    EnableApply(false);
    StartShrinkBefore();
}

void CFilterDialog::OnOK()
{
    if (!AwaitIdleThread(false)) {
        // The window is going away: the run was stopped, nothing is kept.
        ListenToAlgorithm(false);
        return;
    }
    if (lastRunFailed) return;  // "algorithmerror" was shown; the user decides
    if (!FinishAtFullSize()) {
        ListenToAlgorithm(false);  // the window is going away
        return;
    }
    if (!layerCurrent_) return;  // the full run failed ("algorithmerror")
    // An earlier Apply counts as a change even if the last run altered nothing.
    if (applied || !RunChangedNothing()) MarkDocumentModified();
    CAlgorithmDialog::OnOK();
    // The file goes once the dialog has really ended with OK; until then Cancel may need it.
    if (result == 1) RemoveUndoFile();
}

void CFilterDialog::OnCancel()
{
    pendingRun = 0;  // the stopped run's completion starts nothing
    // Here the wait stops the run, whereas OK and Apply let it finish.
    AwaitIdleThread(true);
    // After an Apply beforeImage holds the applied state, so the original can come from the undo
    // file alone.
    if (applied) {
        PixelBuffer16 original;
        if (!ReadUndoFile(original)) {
            // The layer keeps its last applied state; the file stays.
            if (layerChanged) {
                PixelBuffer16 copy;
                if (copy.CopyFrom(beforeImage)) PublishToLayer(copy);
            }
            MarkDocumentModified();
            ShowError(u"errorApply", kMessageIconError);
            // Leaves without calling the base class, and applied stays set, so another Cancel
            // tries the file again.
            return;
        }
        PublishToLayer(original);
        RemoveUndoFile();
        applied = 0;
    } else if (layerChanged) {
        // A copy is published because the call swaps buffers, and beforeImage is still shown by
        // the before view.
        PixelBuffer16 copy;
        if (copy.CopyFrom(beforeImage)) PublishToLayer(copy);
    }
    layerChanged = false;
    MarkDocumentModified();
    CAlgorithmDialog::OnCancel();
}

// A step stores an id and a parameter block. Neither AddHistoryStep argument tells of a mask, a
// blend or an earlier Apply, so replaying such a step would give another picture.
bool CFilterDialog::Replayable() const { return !mask && !applied && blendMode == kBlendNormal && opacity == 100; }

void CFilterDialog::AddHistoryStep(const char16_t* key, uint16_t stepId, const void* block, size_t length)
{
    if (!historyEnabled || !history) return;
    const bool replayable = Replayable();
    // A step that cannot be replayed keeps its name in the history but gets id 0 and no block.
    history->AddStep(kStepLayer, -1, key, replayable ? 1 : 0, replayable ? stepId : 0, replayable ? block : nullptr,
                     replayable ? length : 0);
}

void CFilterDialog::AddPlainStep(const char16_t* key)
{
    if (historyEnabled && history) history->AddStep(kStepLayer, -1, key, 0, 0, nullptr, 0);
}

// The menu command that matches the present mask, used for the tick. savedMaskIndex 2 gives
// kSavedMaskFirst + 2, which OnSpriteMessage turns back into 2.
int CFilterDialog::MaskCommand() const
{
    if (!mask) return kMaskNone;
    if (savedMaskIndex >= 0) return kSavedMaskFirst + savedMaskIndex;
    return kMaskSelection;
}

void CFilterDialog::BuildMaskMenu(CSMenu& menu, int ticked, CBVDoc* doc)
{
    menu.Release(0);  // empties it
    menu.AddItem(u"A", kMaskNone, std::u16string(UIText(u"menuMaskSelAll")).c_str(), nullptr);
    menu.CheckItem(kMaskNone, ticked == kMaskNone);
    if (!doc) return;
    CriticalLock g(doc->lock);
    if (doc->GetSelectionMask()) {
        menu.AddItem(u"C", kMaskSelection, std::u16string(UIText(u"menuMaskSelCur")).c_str(), nullptr);
        menu.CheckItem(kMaskSelection, ticked == kMaskSelection);
    }
    if (doc->savedMasks.empty()) return;
    menu.AddItem(nullptr, 0, nullptr, nullptr);
    // Capped so that the last id does not pass kSavedMaskLast, beyond which OnSpriteMessage would
    // not know the command.
    const int count = std::min<int>(static_cast<int>(doc->savedMasks.size()), kSavedMaskLast - kSavedMaskFirst + 1);
    for (int i = 0; i < count; ++i) {
        const SavedMask* saved = doc->savedMasks[static_cast<size_t>(i)];
        // Names are cut to 32 characters.
        const std::u16string name(saved->name, std::char_traits<char16_t>::length(saved->name) < 32
                                                   ? std::char_traits<char16_t>::length(saved->name)
                                                   : 32);
        menu.AddItem(nullptr, kSavedMaskFirst + i, name.c_str(), nullptr);
        menu.CheckItem(kSavedMaskFirst + i, ticked == kSavedMaskFirst + i);
    }
}

void CFilterDialog::ShowMaskMenu()
{
    if (!targetDoc || !window) return;
    BuildMaskMenu(maskMenu, MaskCommand(), targetDoc);
    // The right edge of the 20-unit-wide bar, level with the top of the mask item.
    const SPoint at = viewBar.PointToWindow(SPoint{20, 140});
    window->PopupMenu(&maskMenu, true, true, this, at.x, at.y);
}

void CFilterDialog::UpdateMaskIcon()
{
    // The item is missing when CreateViewBar found no masks to offer.
    if (!viewBar.FindItem(kMaskItem)) return;
    if (const PixelBuffer8* icon = viewIcons.Get(mask ? kMaskIconOn : kMaskIconOff)) viewBar.SetItemIcon(kMaskItem, *icon);
}

void CFilterDialog::EditBlendMode()
{
    CFilterBlendDlg blend;
    if (!blend.Create(CFilterBlendDlg::kTemplateId)) return;
    blend.blendMode = blendMode;
    blend.opacity = opacity;
    if (blend.DoModal() != 1) return;
    const int newOpacity = std::clamp(blend.opacity, 0, 100);
    // Closing with OK but without a change costs no new run.
    if (blend.blendMode == blendMode && newOpacity == opacity) return;
    blendMode = blend.blendMode;
    opacity = static_cast<uint16_t>(newOpacity);
    RerunPreview();
}

void CFilterDialog::OnCommand(int id)
{
    if (id == kApplyId) {
        Apply();
        return;
    }
    CAlgorithmDialog::OnCommand(id);
}

int CFilterDialog::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_MENU_COMMAND: {
        const auto command = static_cast<int>(msg.wParam);
        const bool known = command == kMaskNone || command == kMaskSelection ||
                           (command >= kSavedMaskFirst && command <= kSavedMaskLast);
        if (!known) break;
        if (command == kMaskNone || command == kMaskSelection) {
            // The pointer moves away from savedMaskBuffer before that buffer is freed on the next
            // line.
            mask = command == kMaskSelection && targetDoc ? targetDoc->GetSelectionMask() : nullptr;
            savedMaskBuffer.Free();
            savedMaskIndex = -1;
        } else if (targetDoc) {
            const size_t index = static_cast<size_t>(command - kSavedMaskFirst);
            CriticalLock g(targetDoc->lock);
            // The list may have become shorter since the menu was built.
            if (index < targetDoc->savedMasks.size()) {
                MaskBuffer8 canvas;
                // Only when both succeed does the saved mask take over.
                if (canvas.Create(targetDoc->width, targetDoc->height) &&
                    SavedMask::CopyToCanvasMask(canvas, *targetDoc->savedMasks[index])) {
                    savedMaskBuffer = std::move(canvas);
                    mask = &savedMaskBuffer;
                    savedMaskIndex = static_cast<int>(index);
                }
            }
        }
        // Reached even when the saved mask could not be taken over; the run then repeats with the
        // earlier mask.
        UpdateMaskIcon();
        RerunPreview();
        return 1;
    }
    case SPM_PANEL_CLICK:
        if (msg.senderSerial != viewBar.serial) break;
        if (msg.wParam == kBlendItem) EditBlendMode();
        else if (msg.wParam == kMaskItem) ShowMaskMenu();
        else if (msg.wParam >= kBeforeItem && msg.wParam <= 10009) SetViewMode(static_cast<int>(msg.wParam) - kBeforeItem);
        return 1;
    case SPM_VIEW_NOTIFY:
        if (msg.wParam != kViewChanged) break;
        // Each view passes its state on to the other, which keeps both on the same part of the
        // image.
        if (msg.senderSerial == beforeView.serial) afterView.CopyViewState(beforeView);
        else if (msg.senderSerial == afterView.serial) beforeView.CopyViewState(afterView);
        // A closer look than the preview at scale holds: it runs again at
        // the new zoom (full size from half size on).
        if (!layerCurrent_ && !afterView.DrawsStandIn()) RerunPreview();
        return 1;
    default:
        break;
    }
    return CAlgorithmDialog::OnSpriteMessage(msg);
}

void CFilterDialog::DrawSeparator()
{
    PixelBuffer8& buffer = backBuffer;
    if (!buffer.HasPixels()) return;
    // (x, y) in units: the unit's d x d device pixels of a dense dialog.
    const int d = density > 1 ? density : 1;
    // Paints one unit, clipped to the buffer. At density 2 unit (3, 5) covers pixels 6 to 7 across
    // and 10 to 11 down. The fourth byte of each pixel is left alone.
    auto put = [&buffer, d](int x, int y, int v) {
        for (int py = y * d; py < (y + 1) * d; ++py)
            for (int px = x * d; px < (x + 1) * d; ++px) {
                if (px < 0 || py < 0 || px >= buffer.width || py >= buffer.height) continue;
                uint8_t* p = buffer.Row(py) + static_cast<size_t>(px) * 4;
                p[0] = p[1] = p[2] = static_cast<uint8_t>(v);
            }
    };
    const int c = columnWidth, h = Height();
    // Halfway, at y 130, the value is 128 * 90 / 180 = 64.
    for (int y = 220; y >= 40; --y) put(c, y, 128 * (y - 40) / 180);              // grey at 220 to black at 40
    for (int i = 0; i < 30; ++i) put(c + i, 220 + i, 128);                       // the diagonal
    // At a height of 260 the difference is 0 while the loop still runs once, so the minimum of 1
    // prevents a division by zero.
    const int span = std::max(1, h - 10 - 250);
    for (int y = 250; y <= h - 10; ++y) put(c + 30, y, 128 - 128 * (y - 250) / span);  // grey down to black
}

// The separator lies in the back buffer and is redrawn when the base class has repainted it. The
// progress is also drawn when it alone has changed.
int CFilterDialog::Draw(uint32_t tick)
{
    const int drew = CDialogSprite::Draw(tick);
    if (drew) DrawSeparator();
    if (!drew && !progressChanged) return 0;
    DrawProgress();
    return 1;
}

CSSlider* CFilterDialog::SliderItem(int controlId) { return dynamic_cast<CSSlider*>(GetDlgItem(controlId)); }

void CFilterDialog::TraceSliders(std::initializer_list<int> controlIds)
{
    if (!trace::On()) return;
    for (int id : controlIds)
        if (CSSlider* slider = SliderItem(id)) {
            const Rect r = slider->GetRect();
            // Gives the point of the slider's present value: its x for that value and half its
            // height. Ids that belong to no slider are skipped.
            trace::Write(traceline::FilterSlider(id, r.left + slider->ValueToX(slider->value), r.top + r.Height() / 2));
        }
}

// An unknown step id writes nothing. The block is cut to the step's own size, so 12 bytes for a
// step of 8 store the first 8; a shorter block is stored as it is.
void CFilterDialog::AddStepOf(uint16_t stepId, const std::vector<uint8_t>& block)
{
    const StepInfo* info = FindStep(stepId);
    if (!info) return;
    const size_t length = std::min<size_t>(info->blockSize, block.size());
    AddHistoryStep(info->historyKey, info->id, block.data(), length);
}
