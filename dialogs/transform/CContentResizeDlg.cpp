/*
 * Drives a resize preview in which the user shrinks one layer by dragging a corner handle, picking
 * a ratio or protecting areas with a mask. OnInitDialog takes the active layer and starts an
 * analysis run; when that ends, OnAlgorithmDone asks for a first preview, and MakeShown turns its
 * result into the frame, the handle and the picture that Draw paints. From then on the handle
 * position is the main state: the mouse and the presets move it, and ApplyCorner turns it into a
 * target size and asks for another run. The algorithm reads the layer and the mask while it runs,
 * so mask changes and OK first wait for an idle thread. The document's pixels stay as they are
 * until OnOK swaps the working image in.
 */
#include "dialogs/transform/CContentResizeDlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "algorithms/base/ParamBlock.h"
#include "core/document/CBVDoc.h"
#include "core/history/EditHistory.h"
#include "core/kernels/ImageResample.h"
#include "core/document/SavedMask.h"
#include "dialogs/base/CFilterDialog.h"
#include "dialogs/base/ReplaceLayerImage.h"
#include "ui/controls/CSButton.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/window/window/CRenderWindow.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"

namespace {

constexpr uint32_t kFrameGrey = 0xE6E6E6;

// Makes an owned copy, so the c_str() taken from the temporary stays valid until the call it is
// passed to has returned.
std::u16string Text(const char16_t* key) { return std::u16string(UIText(key)); }

}  // namespace

CContentResizeDlg::CContentResizeDlg() = default;

CContentResizeDlg::~CContentResizeDlg()
{
    // Named with its class because virtual dispatch in a destructor does not go past this class
    // anyway.
    CContentResizeDlg::Release(1);
}

void CContentResizeDlg::Release(int flag)
{
    // The menu was created in the dialog's window, so it goes before the base class releases its
    // own part.
    menu.Release(flag);
    CAlgorithmDialog::Release(flag);
}

// ------------------------------------------------------------ geometry

std::vector<RatioPreset> CContentResizeDlg::FilterPresets(const std::vector<RatioPreset>& all, int32_t w, int32_t h)
{
    // Order is kept, because a preset's index in this list becomes its menu id. For a 3000 x 2000
    // layer 4:3 and 1:1 stay and 3:4 goes.
    std::vector<RatioPreset> kept;
    for (const RatioPreset& p : all) {
        // A ratio without two positive sides gives no handle position, and HandleForRatio would
        // ignore it.
        if (p.width <= 0 || p.height <= 0) continue;
        if (w > h && p.width < p.height) continue;
        if (h > w && p.height < p.width) continue;
        kept.push_back(p);
    }
    return kept;
}

void CContentResizeDlg::TargetFromHandle(const Rect& full, int hx, int hy, int32_t sw, int32_t sh, int32_t& w,
                                         int32_t& h)
{
    // 64-bit, since a pixel offset times an image side can exceed 32 bits.
    const int64_t fw = full.Width(), fh = full.Height();
    // An empty frame has no scale to divide by, so the target is the source's own size.
    if (fw <= 0 || fh <= 0) {
        w = sw;
        h = sh;
        return;
    }
    // Adding half the divisor rounds to nearest. With a frame 400 wide, a source 1000 wide and the
    // handle 300 from the left: (300 * 1000 + 200) / 400 = 750. At the right edge the result is
    // exactly 1000, which OnOK relies on to see that nothing changed.
    w = static_cast<int32_t>(((int64_t{hx} - full.left) * sw + fw / 2) / fw);
    h = static_cast<int32_t>(((int64_t{hy} - full.top) * sh + fh / 2) / fh);
    // A handle near the left can round to 0: 1 px in a 400 px frame over a 100 px source gives
    // (100 + 200) / 400 = 0, raised to 1 here.
    w = std::clamp<int32_t>(w, 1, sw);
    h = std::clamp<int32_t>(h, 1, sh);
}

void CContentResizeDlg::HandleForRatio(const Rect& full, int32_t rw, int32_t rh, int& hx, int& hy)
{
    const int64_t W = full.Width(), H = full.Height();
    // Bad input leaves the handle where it was.
    if (rw <= 0 || rh <= 0 || W <= 0 || H <= 0) return;
    // Compares W / H with rw / rh by cross-multiplying, without fractions. In a 400 x 300 frame
    // 1:1 gives 300 < 400, so the full height stays and the width becomes 300; 16:9 gives 4800
    // against 3600, so the full width stays and the height becomes 400 * 9 / 16 = 225.
    if (H * rw < W * rh) {
        hy = full.bottom;
        // At least one pixel, so that an extreme ratio cannot put the handle on the frame's left
        // edge.
        hx = static_cast<int>(full.left + std::max<int64_t>(1, H * rw / rh));
    } else {
        hx = full.right;
        hy = static_cast<int>(full.top + std::max<int64_t>(1, W * rh / rw));
    }
}

void CContentResizeDlg::HandleFollow(const Rect& full, int x, int y, int& hx, int& hy)
{
    // The axis with the larger distance from the bottom right corner wins and the other snaps back
    // to full size, so a drag shrinks one side at a time. In a 400 x 300 frame at the origin the
    // pointer (350, 200) is 100 from the bottom and 50 from the right: the handle becomes (400,
    // 200). A tie goes to the height.
    if (full.bottom - y >= full.right - x) {
        hx = full.right;
        // The clamp needs top + 1 <= bottom; MakeShown keeps the frame at least 2 px on each side
        // for this.
        hy = std::clamp(y, full.top + 1, full.bottom);
    } else {
        hy = full.bottom;
        hx = std::clamp(x, full.left + 1, full.right);
    }
}

int CContentResizeDlg::MaskUnderLayer(const MaskBuffer8& canvasMask, int32_t lx, int32_t ly, int32_t w, int32_t h,
                                      MaskBuffer8& out)
{
    // The zeroed buffer is the answer for all pixels outside the canvas, so the loops below only
    // copy where layer and canvas overlap.
    if (w < 1 || h < 1 || !out.CreateZeroed(w, h)) return 0;
    // An empty canvas mask counts as success and gives an all-zero mask.
    if (!canvasMask.HasPixels()) return 1;
    for (int32_t y = 0; y < h; ++y) {
        // The layer offset may be negative: with ly = -10 the rows 0 to 9 lie above the canvas and
        // stay 0. 64-bit keeps the sum from overflowing.
        const int64_t cy = int64_t{y} + ly;
        if (cy < 0 || cy >= canvasMask.height) continue;
        const uint8_t* from = canvasMask.Row(static_cast<int32_t>(cy));
        uint8_t* to = out.Row(y);
        for (int32_t x = 0; x < w; ++x) {
            const int64_t cx = int64_t{x} + lx;
            if (cx >= 0 && cx < canvasMask.width) to[x] = from[cx];
        }
    }
    return 1;
}

Rect CContentResizeDlg::HandleSquare() const
{
    // The square ends at the handle point and lies inside the frame's corner, so the point itself
    // is its bottom right, not its centre.
    return Rect(handleX - kHandleSquare, handleY - kHandleSquare, handleX, handleY);
}

// ------------------------------------------------------------ opening

int CContentResizeDlg::OnInitDialog()
{
    if (!CAlgorithmDialog::OnInitDialog()) return 0;
    if (!targetDoc || !window) return 0;
    {
        // The lock covers only this look at the layer. The pointer, index, position and size are
        // kept for the dialog's whole life, and the runs read the image through the pointer.
        CriticalLock g(targetDoc->lock);
        CBVLayer* layer = targetDoc->GetActiveLayer();
        if (!layer || !layer->image.HasPixels()) return 0;
        source = &layer->image;
        layerIndex = targetDoc->activeLayer;
        layerX = layer->x;
        layerY = layer->y;
        srcW = layer->image.width;
        srcH = layer->image.height;
    }
    RatioPresetList list;
    // Needs the layer's size from above to know the orientation. If the list cannot be loaded the
    // menu just offers the custom entry.
    if (list.Load()) presets = FilterPresets(list.presets, srcW, srcH);
    if (!menu.EnsureCreated(window, CSMenu::kDefaultZ)) return 0;
    menu.id = kMenuId;
    // The handle's image at the back buffer's density; without it the
    // dialog does not open.
    if (!UIResource().Painter().LoadBasicImage(cornerImage, u"corner.png", density > 1 ? density : 1)) return 0;
    if (CDialogControl* busy = GetDlgItem(kAnalyseStatic)) busy->Show(false);
    for (int idButton : {kProtectButton, kPresetButton}) {
        auto* button = dynamic_cast<CSButton*>(GetDlgItem(idButton));
        // Both buttons are required: without either the dialog does not open.
        if (!button) return 0;
        button->dropDownMark = 1;
    }
    // Over the page area less a margin: the preview takes what the left
    // column leaves.  Without a page area the template's size stays.
    FitToWorkArea(50);
    // Read after the fit to the work area, as everything below is placed from the final size.
    const int w = Width(), h = Height();
    // Right edge of the left column: the separator's left side, or a third of the width if there
    // is no separator.
    int s = w / 3;
    if (CDialogControl* sep = GetDlgItem(kSeparator)) {
        const Rect sr = sep->GetRect();
        s = sr.left;
        sep->SetPosition(sr.left, sr.top, std::max(1, sr.Width()), std::max(1, h - 40 - sr.top));
    }
    // Cancel a little wider than OK: "Abbrechen" fits.
    if (CDialogControl* ok = GetDlgItem(1)) ok->SetPosition(s - 175, h - 35, 70, 25);
    // Ends 10 px short of the column edge and leaves 10 px after OK. With s = 250 OK covers 75 to
    // 145 and Cancel 155 to 240.
    if (CDialogControl* cancel = GetDlgItem(2)) cancel->SetPosition(s - 95, h - 35, 85, 25);
    if (CDialogControl* busy = GetDlgItem(kAnalyseStatic)) busy->SetPosition(10, h - 90, s - 20, 20);
    int sepRight = s + 1;
    if (CDialogControl* sep = GetDlgItem(kSeparator)) sepRight = sep->GetRect().right;
    previewArea = Rect(sepRight + 10, 40, w - 10, h - 10);
    progressRect = Rect(10, h - 60, s - 10, h - 45);
    // The target starts at the source size, so the first preview shows the whole picture and can
    // set the frame.
    params.width = srcW;
    params.height = srcH;
    // Last, because the end of the run leads to MakeShown, which needs previewArea.
    StartAnalysis();
    return 1;
}

void CContentResizeDlg::EnableButtons(bool on)
{
    for (int idButton : {kProtectButton, kPresetButton}) {
        if (CDialogControl* b = GetDlgItem(idButton)) {
            b->enabled = on ? 1 : 0;
            // The dirty mark makes the button repaint completely in its new state.
            b->wholeDirty = 1;
            b->InvalidateAll();
        }
    }
}

void CContentResizeDlg::StartAnalysis()
{
    // Set before the wait, which lets messages through: from here on the mouse handlers leave the
    // handle alone.
    analysing = 1;
    // The tables of the previous protection go; the run that might read them
    // (or the old mask) has been waited for by the caller.
    if (!AwaitIdleThread(true)) return;
    // Safe only with an idle thread, since a run may be reading the tables.
    algorithm.FreeSeamTables();
    if (CDialogControl* busy = GetDlgItem(kAnalyseStatic)) busy->Show(true);
    EnableButtons(false);
    params.analyseOnly = 1;
    params.protectMask = protectMask;
    // Kept in a member because the run gets a pointer into it and may outlive this call.
    block = WriteParamBlock(params);
    algorithm.SetParameterBlock(block.data(), block.size());
    algorithm.SetProtectMask(protectMask);
    ListenToAlgorithm(true);
    // The command code comes back in OnAlgorithmDone and selects the analysis branch there.
    if (!StartAlgorithm(&algorithm, source, &working, block.data(), kAnalyseCommand)) {
        // No run means no completion call, so the busy state is undone here.
        analysing = 0;
        if (CDialogControl* busy = GetDlgItem(kAnalyseStatic)) busy->Show(false);
        EnableButtons(true);
        ShowMessageBox(Text(u"algorithmerror").c_str(), kMessageIconInfo, kMessageButtonsOK);
    }
}

void CContentResizeDlg::RunAlgorithm()
{
    // Unlike StartAnalysis this keeps the seam tables, so the run can build on what the analysis
    // found.
    params.analyseOnly = 0;
    params.protectMask = protectMask;
    block = WriteParamBlock(params);
    algorithm.SetParameterBlock(block.data(), block.size());
    algorithm.SetProtectMask(protectMask);
    if (!StartAlgorithm(&algorithm, source, &working, block.data(), kPreviewCommand)) {
        // Keeps OnOK from applying the image of an earlier run as if it were the size now asked
        // for.
        lastRunOk = 0;
        ShowMessageBox(Text(u"algorithmerror").c_str(), kMessageIconInfo, kMessageButtonsOK);
    }
}

void CContentResizeDlg::ApplyCorner()
{
    // Before the first preview there is no frame to measure the handle against, so the source size
    // is asked for.
    if (handleX >= 0 && previewDone) {
        TargetFromHandle(fullRect, handleX, handleY, srcW, srcH, params.width, params.height);
    } else {
        params.width = srcW;
        params.height = srcH;
    }
    TraceHandle();
    RerunPreview();
}

void CContentResizeDlg::FitCornerToRatio(int32_t rw, int32_t rh)
{
    // A negative handle means that no frame exists yet.
    if (handleX < 0) return;
    HandleForRatio(fullRect, rw, rh, handleX, handleY);
    // Draw repaints the preview area only when this is set, so the outline moves at once and the
    // picture follows when the run ends.
    wholeDirty = 1;
    InvalidateAll();
    ApplyCorner();
}

void CContentResizeDlg::TraceHandle() const
{
    if (!trace::On() || handleX < 0) return;
    const Rect r = GetRect();
    // The handle and the frame are relative to the dialog; adding its origin gives window
    // coordinates.
    trace::Write(traceline::ContentResizeHandle(r.left + handleX, r.top + handleY, r.left + fullRect.left,
                                                r.top + fullRect.top, params.width, params.height));
}

// ------------------------------------------------------------ completion

void CContentResizeDlg::MakeShown()
{
    if (!working.HasPixels()) return;
    const int d = density > 1 ? density : 1;
    const Rect inner(previewArea.left + 10, previewArea.top + 10, previewArea.right - 10, previewArea.bottom - 10);
    if (inner.Width() <= 0 || inner.Height() <= 0) return;
    // Done once: the frame then stays fixed, so later, smaller previews appear at the same scale
    // inside it.
    if (handleX < 0) {
        // The first preview is the source at its own size: it sets the frame.
        const int64_t iw = inner.Width(), ih = inner.Height();
        // Fits the width first, then falls back to the height. A 4000 x 3000 source in 800 x 700
        // gives 800 x 600; in 800 x 500 the height 600 is too much, so it becomes 500 high and
        // 4000 * 500 / 3000 = 666 wide.
        int64_t fw = iw, fh = int64_t{srcH} * iw / srcW;
        if (fh > ih) {
            fh = ih;
            fw = int64_t{srcW} * ih / srcH;
        }
        fw = std::max<int64_t>(fw, 2);
        fh = std::max<int64_t>(fh, 2);
        const int left = static_cast<int>(inner.left + (iw - fw) / 2), top = static_cast<int>(inner.top + (ih - fh) / 2);
        fullRect = Rect(left, top, left + static_cast<int>(fw), top + static_cast<int>(fh));
        // The bottom right corner stands for the unchanged size.
        handleX = fullRect.right;
        handleY = fullRect.bottom;
    }
    // The preview in the frame at the source's scale, from the top left.
    const int rw = std::max(1, static_cast<int>(int64_t{working.width} * fullRect.Width() / srcW));
    const int rh = std::max(1, static_cast<int>(int64_t{working.height} * fullRect.Height() / srcH));
    PixelBuffer8 scaled;
    // Scaled before the lock is taken, so Draw does not wait for it; on failure the previous
    // picture stays.
    if (!ResizeImage16To8(working, scaled, rw * d, rh * d, 2)) return;
    CriticalLock g(lock);
    // Changed together under the lock that Draw also takes, so a picture is not drawn at another
    // one's place.
    imageRect = Rect(fullRect.left, fullRect.top, fullRect.left + rw, fullRect.top + rh);
    shown = std::move(scaled);
}

void CContentResizeDlg::OnAlgorithmDone(int code, intptr_t runResult)
{
    const bool stopped = RunWasStopped();
    if (code == kAnalyseCommand) {
        analysing = 0;
        if (CDialogControl* busy = GetDlgItem(kAnalyseStatic)) busy->Show(false);
        EnableButtons(true);
        CAlgorithmDialog::OnAlgorithmDone(code, runResult);
        // Only the opening analysis leads to a preview from here. After a change of protection
        // previewDone is already set and this branch starts none.
        if (runResult == 1 && !stopped && !previewDone) ApplyCorner();
        return;
    }
    // A stopped run says nothing about the result, so the last picture and lastRunOk stay.
    if (!stopped) {
        lastRunOk = runResult == 1 ? 1 : 0;
        if (runResult == 1 && working.HasPixels()) {
            previewW = working.width;
            previewH = working.height;
            // Read before MakeShown, which gives the handle its first position.
            const bool first = handleX < 0;
            MakeShown();
            previewDone = 1;
            if (first) TraceHandle();
            trace::Write(traceline::ContentResizePreview(previewW, previewH));
        }
    }
    wholeDirty = 1;
    InvalidateAll();
    CAlgorithmDialog::OnAlgorithmDone(code, runResult);
}

// ------------------------------------------------------------ drawing

int CContentResizeDlg::Draw(uint32_t tick)
{
    // Read before the base class draws, since that may clear the mark.
    const bool dirty = wholeDirty != 0;
    const int drew = CAlgorithmDialog::Draw(tick);
    // Without a full repaint the preview from last time is still in the back buffer.
    if (!dirty || !drew || !backBuffer.HasPixels()) return drew;
    const int d = density > 1 ? density : 1;
    CriticalLock g(lock);
    // Black over the whole area first, so a smaller picture leaves no rest of the larger one.
    FillRect(backBuffer, previewArea.left * d, previewArea.top * d, previewArea.right * d, previewArea.bottom * d,
             0x000000, 255);
    if (!shown.HasPixels() || handleX < 0) return drew;
    AlphaBlendImage(backBuffer, shown, imageRect.left * d, imageRect.top * d, 0, 256);
    // A fixed outer frame 5 px outside the source's full size, for comparison with the target.
    DrawFrameRect(backBuffer, kFrameGrey, 255, (fullRect.left - 5) * d, (fullRect.top - 5) * d,
                  (fullRect.right + 5) * d, (fullRect.bottom + 5) * d);
    // The target outline follows the handle, so during a drag it runs ahead of the picture, which
    // is still the last preview.
    DrawFrameRect(backBuffer, kFrameGrey, 255, fullRect.left * d, fullRect.top * d, handleX * d, handleY * d);
    // One device pixel further in, so the outline shows on light and on dark pictures.
    DrawFrameRect(backBuffer, 0x000000, 255, fullRect.left * d + 1, fullRect.top * d + 1, handleX * d - 1,
                  handleY * d - 1);
    const Rect h = HandleSquare();
    AlphaBlendImage(backBuffer, cornerImage, h.left * d, h.top * d, 0, 256);
    return drew;
}

// ------------------------------------------------------------ the handle

int CContentResizeDlg::OnSetCursor(int x, int y)
{
    // During a drag the pointer may leave the square, as the handle moves on one axis only; the
    // resize cursor stays anyway.
    if (window && handleX >= 0 && !analysing && (handleDragging || HandleSquare().Contains(x, y))) {
        window->Cursor().Show(CursorKind::SizeNWSE);
        return 1;
    }
    return CAlgorithmDialog::OnSetCursor(x, y);
}

int CContentResizeDlg::OnMouseMove(int x, int y, uint32_t flags)
{
    if (handleDragging && !analysing) {
        {
            CriticalLock g(lock);
            // Under the lock because Draw reads the handle under it. A drag moves just the
            // outline; the run waits for the button to be released.
            HandleFollow(fullRect, x, y, handleX, handleY);
        }
        wholeDirty = 1;
        InvalidateAll();
        OnSetCursor(x, y);
        return 1;
    }
    if (handleX >= 0 && HandleSquare().Contains(x, y) && window) {
        OnSetCursor(x, y);
        return 1;
    }
    return CAlgorithmDialog::OnMouseMove(x, y, flags);
}

int CContentResizeDlg::OnLButtonDown(int x, int y, uint32_t flags)
{
    if (handleX >= 0 && previewDone && HandleSquare().Contains(x, y) && !(flags & kCapturedFlag)) {
        // The press is used up during an analysis, so it does not fall through to the base class
        // as a click on the dialog.
        if (analysing || handleDragging) return 1;
        handleDragging = 1;
        // With the capture, moves and the release arrive even when the pointer is outside the
        // dialog.
        if (window) window->SetSpriteCapture(this);
        return 1;
    }
    return CAlgorithmDialog::OnLButtonDown(x, y, flags);
}

int CContentResizeDlg::OnLButtonUp(int x, int y, uint32_t flags)
{
    if (handleDragging) {
        // Cleared before the capture is given back: should that call OnCaptureReleased, it finds
        // no drag and does not apply the corner a second time.
        handleDragging = 0;
        if (!analysing) {
            {
                CriticalLock g(lock);
                HandleFollow(fullRect, x, y, handleX, handleY);
            }
            if (CDialogControl* b = GetDlgItem(kPresetButton)) {
                // A size set by hand matches no preset, so the button stops naming one.
                if (auto* button = dynamic_cast<CSButton*>(b)) button->SetCaption(Text(u"dlgCustom").c_str());
                b->InvalidateAll();
            }
            ApplyCorner();
        }
        if (window) window->Captures().Release(this);
        return 1;
    }
    return CAlgorithmDialog::OnLButtonUp(x, y, flags);
}

void CContentResizeDlg::OnCaptureReleased()
{
    if (handleDragging) {
        handleDragging = 0;
        // The capture went in the middle of a drag: the last handle position counts as the choice.
        if (!analysing) ApplyCorner();
    }
    CAlgorithmDialog::OnCaptureReleased();
}

// ------------------------------------------------------------ menus

void CContentResizeDlg::ShowPresetMenu()
{
    CDialogControl* button = GetDlgItem(kPresetButton);
    if (!window || !button) return;
    menu.Release(0);  // empties it
    menu.AddItem(nullptr, kCustomItem, Text(u"dlgCustom").c_str(), nullptr);
    if (!presets.empty()) menu.AddItem(nullptr, 0, nullptr, nullptr);
    // At most 99 entries, ids 201 to 299, the same range OnSpriteMessage accepts. Id 203 is the
    // preset at index 2.
    for (size_t i = 0; i < presets.size() && i < 99; ++i) {
        const RatioPreset& p = presets[i];
        const std::u16string name(p.name, std::char_traits<char16_t>::length(p.name) < 32
                                              ? std::char_traits<char16_t>::length(p.name)
                                              : 32);
        menu.AddItem(nullptr, kPresetFirst + static_cast<int>(i), name.c_str(), nullptr);
    }
    const Rect r = button->RectToWindow(Rect(0, 0, button->Width(), button->Height()));
    window->PopupMenu(&menu, true, true, this, r.right, r.top);
}

void CContentResizeDlg::ShowProtectMenu()
{
    CDialogControl* button = GetDlgItem(kProtectButton);
    if (!window || !button || !targetDoc) return;
    bool any = false;
    {
        // The lock ends before the message box opens, so the document is not held while the user
        // reads it.
        CriticalLock g(targetDoc->lock);
        any = targetDoc->GetSelectionMask() || !targetDoc->savedMasks.empty();
    }
    if (!any) {
        ShowMessageBox(Text(u"nomasktoselect").c_str(), kMessageIconInfo, kMessageButtonsOK);
        return;
    }
    // savedMaskIndex decides between the two kinds, since protectMask may point to layerMask for
    // either. A saved mask at index 3 ticks id 9004.
    const int ticked = protectMask == nullptr         ? kMaskNone
                       : savedMaskIndex >= 0          ? kSavedMaskFirst + savedMaskIndex
                                                      : kMaskSelection;
    CFilterDialog::BuildMaskMenu(menu, ticked, targetDoc);
    const Rect r = button->RectToWindow(Rect(0, 0, button->Width(), button->Height()));
    window->PopupMenu(&menu, true, true, this, r.right, r.top);
}

void CContentResizeDlg::OnProtectChanged()
{
    if (auto* button = dynamic_cast<CSButton*>(GetDlgItem(kPresetButton))) {
        button->SetCaption(Text(u"dlgCustom").c_str());
        button->InvalidateAll();
    }
    wholeDirty = 1;
    InvalidateAll();
    // The tables go and are found again with the new protection.
    algorithm.FreeSeamTables();
    StartAnalysis();
}

int CContentResizeDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_COMMAND) {
        if (msg.wParam == kPresetButton) {
            ShowPresetMenu();
            return 1;
        }
        if (msg.wParam == kProtectButton) {
            ShowProtectMenu();
            return 1;
        }
    } else if (msg.id == SPM_MENU_COMMAND) {
        const int n = static_cast<int>(msg.wParam);
        auto setCaption = [this](int idButton, const std::u16string& text) {
            if (auto* button = dynamic_cast<CSButton*>(GetDlgItem(idButton))) {
                button->SetCaption(text.c_str());
                button->InvalidateAll();
            }
        };
        // Both menus report here and the id tells them apart: 100, 101 and 9001 upwards are masks,
        // 200 is the custom size and 201 to 299 are presets.
        if (n == kMaskNone || n == kMaskSelection || n >= kSavedMaskFirst) {
            // Nothing was protected and nothing will be, so a new analysis is spared.
            if (n == kMaskNone && !protectMask) return 1;
            // One change at a time: the wait below keeps messages flowing.
            if (changingProtect_) return 1;
            // The mask a running analysis reads stays until that run has
            // stopped and the thread is idle.
            changingProtect_ = true;
            const bool idle = AwaitIdleThread(true);
            changingProtect_ = false;
            if (!idle) return 1;
            if (n == kMaskNone) {
                protectMask = nullptr;
                savedMaskCopy.Free();
                savedMaskIndex = -1;
                setCaption(kProtectButton, Text(u"dlgNone"));
            } else if (n == kMaskSelection) {
                MaskBuffer8* sel = nullptr;
                {
                    CriticalLock g(targetDoc->lock);
                    sel = targetDoc->GetSelectionMask();
                }
                // The selection may have gone while the menu was open; the protection then stays
                // as it was.
                if (!sel) return 1;
                // Points at the document's own mask, without a copy, when the layer covers the
                // canvas exactly.
                protectMask = sel;
                savedMaskCopy.Free();
                savedMaskIndex = -1;
                setCaption(kProtectButton, Text(u"menuMaskSelCur"));
            } else {
                const size_t i = static_cast<size_t>(n - kSavedMaskFirst);
                MaskBuffer8 copy;
                std::u16string name;
                {
                    CriticalLock g(targetDoc->lock);
                    // Id 9003 means index 2, checked again because the list may have become
                    // shorter since the menu was built.
                    if (i >= targetDoc->savedMasks.size()) return 1;
                    const SavedMask* saved = targetDoc->savedMasks[i];
                    // Built in a local buffer, so a failure leaves the present protection
                    // untouched.
                    if (!copy.CreateZeroed(targetDoc->width, targetDoc->height) ||
                        !SavedMask::CopyToCanvasMask(copy, *saved))
                        return 1;
                    const size_t len = std::char_traits<char16_t>::length(saved->name);
                    name.assign(saved->name, std::min<size_t>(len, 32));
                }
                savedMaskCopy.Swap(copy);
                protectMask = &savedMaskCopy;
                savedMaskIndex = static_cast<int>(i);
                setCaption(kProtectButton, name);
            }
            // A layer that is not the canvas is protected by the part of the
            // mask under it (the algorithm takes a mask of the layer's size).
            layerMask.Free();
            // The position counts too: a layer of the canvas's size that was moved also needs a
            // cut. For a 400 x 300 layer at (50, 20) the mask pixel (50, 20) becomes (0, 0). No
            // branch above leaves protectMask on layerMask, so it could be emptied first.
            if (protectMask && (protectMask->width != srcW || protectMask->height != srcH || layerX || layerY)) {
                MaskBuffer8 cut;
                bool cutOk = false;
                {
                    CriticalLock g(targetDoc->lock);
                    cutOk = MaskUnderLayer(*protectMask, layerX, layerY, srcW, srcH, cut) == 1;
                }
                if (!cutOk) {
                    // No memory: no protection rather than a mask of the wrong size.
                    protectMask = nullptr;
                    savedMaskCopy.Free();
                    savedMaskIndex = -1;
                    setCaption(kProtectButton, Text(u"dlgNone"));
                } else {
                    layerMask.Swap(cut);
                    // savedMaskIndex is left alone, so the menu still ticks the mask the cut came
                    // from.
                    protectMask = &layerMask;
                }
            }
            OnProtectChanged();
            return 1;
        }
        if (n == kCustomItem) {
            // Just the caption: the handle and the target stay where they are.
            setCaption(kPresetButton, Text(u"dlgCustom"));
            return 1;
        }
        if (n >= kPresetFirst && n < kPresetFirst + 99 && static_cast<size_t>(n - kPresetFirst) < presets.size()) {
            const RatioPreset& p = presets[static_cast<size_t>(n - kPresetFirst)];
            ratioW = p.width;
            ratioH = p.height;
            const size_t len = std::char_traits<char16_t>::length(p.name);
            setCaption(kPresetButton, std::u16string(p.name, std::min<size_t>(len, 32)));
            FitCornerToRatio(ratioW, ratioH);
            return 1;
        }
    }
    return CAlgorithmDialog::OnSpriteMessage(msg);
}

// ------------------------------------------------------------ OK

void CContentResizeDlg::OnOK()
{
    // The wait lets messages through, so a second OK can arrive while the first is still waiting.
    if (okWaiting_) return;
    okWaiting_ = true;
    // A pending preview finishes first: OK applies what the handle shows.
    const bool idle = AwaitIdleThread(false);
    okWaiting_ = false;
    if (!idle) return;
    // An unchanged size closes like Cancel, so no empty history step appears.
    if (!previewDone || (params.width == srcW && params.height == srcH)) {
        CAlgorithmDialog::OnCancel();
        return;
    }
    // The image must have exactly the size asked for last, otherwise an older preview could go
    // into the document.
    if (!lastRunOk || !working.HasPixels() || working.width != params.width || working.height != params.height) {
        ShowMessageBox(Text(u"algorithmerror").c_str(), kMessageIconInfo, kMessageButtonsOK);
        return;
    }
    SwapLayerImage(targetDoc, source, working);
    working.Free();
    bool askMasks = false;
    // The bottom layer sets the document's size; a change to another layer leaves the canvas as it
    // is.
    if (layerIndex == 0) {
        CriticalLock g(targetDoc->lock);
        targetDoc->width = source->width;
        targetDoc->height = source->height;
        targetDoc->changed = 1;
        askMasks = targetDoc->GetSelectionMask() || !targetDoc->savedMasks.empty();
    }
    // The masks were made for the old canvas size, so the user may drop them. The question is
    // asked outside the lock.
    if (askMasks && ShowMessageBox(Text(u"CavasChangeToDeleteMask").c_str(), kMessageIconQuestion,
                                   kMessageButtonsYesNo) == kMessageYes) {
        CriticalLock g(targetDoc->lock);
        targetDoc->selection.Free();
        // The document holds the saved masks by pointer, so they are deleted before the list is
        // cleared.
        for (SavedMask* m : targetDoc->savedMasks) delete m;
        targetDoc->savedMasks.clear();
        targetDoc->changed = 1;
    }
    MarkDocumentModified();
    // Recorded after the image, the size and the masks have changed, so one step covers them
    // together.
    if (historyEnabled && history) history->AddStep(kStepDocument, -1, u"CAR", 0, 0, nullptr, 0);
    CAlgorithmDialog::OnOK();
}

int RunContentResizeDialog()
{
    CContentResizeDlg dialog;
    // Returns -1 if the dialog cannot be created, else what DoModal returned.
    if (!dialog.Create(CContentResizeDlg::kTemplateId)) return -1;
    return dialog.DoModal();
}
