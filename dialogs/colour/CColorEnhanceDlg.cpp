/*
 * Shows four variants of the layer side by side and computes the chosen one at full size only on
 * OK. The step number drives everything: RunStep starts the run for a step, and the same number
 * comes back as the code in OnAlgorithmDone. Steps 1 to 3 run one after another from the shared
 * preview 0, each writing its scratch image, which is swapped into its view's preview on
 * completion. OnOK starts kFinalStep, whose result waits in fullResult until the run has
 * succeeded; then it goes into the layer and Finish records the history step.
 */
#include "dialogs/colour/CColorEnhanceDlg.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "algorithms/geometry/CImageSize.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/document/CBVDoc.h"
#include "core/history/EditHistory.h"
#include "dialogs/base/ReplaceLayerImage.h"
#include "ui/controls/CSButton.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

// Indexed by variant, like views, previews and scratch, so the order here must match AlgorithmOf.
// The same keys name the history step.
constexpr const char16_t* kCaptionKeys[] = {u"Original", u"ColorContrasty", u"SaturateImprove", u"PaintRGB"};

}  // namespace

int CColorEnhanceDlg::CheckMark::Draw(uint32_t tick)
{
    CSprite::Draw(tick);
    if (!wholeDirty || !backBuffer.pixels) return 0;
    // The blend below adds to what is already in the buffer, so the last picture has to be wiped
    // first.
    std::memset(backBuffer.pixels, 0, backBuffer.size);
    const int d = density > 1 ? density : 1;
    // Loads the picture on first use and again when its width does not fit the density: at density
    // 2 it must be 128 pixels wide, so a 64 pixel one is replaced. A failed load leaves no pixels,
    // so nothing is blended and the next full redraw tries again.
    if (!image.pixels || image.width != kCheckSize * d) {
        if (!UIResource().Painter().LoadSkinImage(image, u"bigcheck.png", d)) image.Free();
    }
    if (image.pixels) AlphaBlendImage(backBuffer, image, 0, 0, 1, 256);
    InvalidateAll();
    return 1;
}

void CColorEnhanceDlg::CheckMark::Release(int flag)
{
    {
        // The inner scope gives the lock back before the base release runs.
        CriticalLock g(lock);
        image.Free();
    }
    CSprite::Release(flag);
}

// Writes the three parameter blocks once. The preview runs and the final run use the same blocks,
// so the full-size result is made with the settings seen in the views.
CColorEnhanceDlg::CColorEnhanceDlg()
{
    FilmAdjustParams f;
    f.colorBoost = 20;
    filmBlock = WriteParamBlock(f);
    ColorAdjustParams s;
    s.shiftMode = 0;
    s.saturation = 25;
    s.hueRange = 0;
    saturationBlock = WriteParamBlock(s);
    ColorContrastParams c;
    c.amount = 150;
    contrastBlock = WriteParamBlock(c);
    film.SetParameterBlock(filmBlock.data(), filmBlock.size());
    saturation.SetParameterBlock(saturationBlock.data(), saturationBlock.size());
    contrast.SetParameterBlock(contrastBlock.data(), contrastBlock.size());
}

// A variant outside 0 to 3 gets the key of the original, so the result is never null.
const char16_t* CColorEnhanceDlg::CaptionKey(int variant)
{
    return variant >= 0 && variant < 4 ? kCaptionKeys[variant] : kCaptionKeys[0];
}

// Takes no lock itself; the caller holds the layer still while the pixels are read. On 0 some of
// the output images may already be filled.
int CColorEnhanceDlg::MakePreviews(const PixelBuffer16& layer, std::array<PixelBuffer16, 4>& out)
{
    if (!layer.HasPixels()) return 0;
    const int32_t w = layer.width, h = layer.height;
    if (w > kPreviewLimit || h > kPreviewLimit) {
        int32_t pw = kPreviewLimit, ph = kPreviewLimit;
        // Scales the shorter side in proportion: 4000 x 3000 becomes 1280 x 960. The 64-bit
        // product cannot overflow, and the minimum of 1 keeps very thin layers alive: 10000 x 5
        // would otherwise give a height of 0.
        if (w >= h) ph = std::max<int32_t>(1, static_cast<int32_t>(int64_t(h) * kPreviewLimit / w));
        else pw = std::max<int32_t>(1, static_cast<int32_t>(int64_t(w) * kPreviewLimit / h));
        CImageSize resize;
        if (!resize.ResizeBCSpline(&layer, &out[0], pw, ph, CImageSize::kSplineB, CImageSize::kSplineC)) return 0;
        if (out[0].width != pw || out[0].height != ph) return 0;
    } else if (!out[0].CopyFrom(layer)) {
        return 0;
    }
    // Variants 1 to 3 begin as copies of the original, so their views have a picture to show until
    // their runs complete.
    for (size_t i = 1; i < 4; ++i)
        if (!out[i].CopyFrom(out[0])) return 0;
    return 1;
}

int CColorEnhanceDlg::OnInitDialog()
{
    if (!CCompareDlg::OnInitDialog() || !window) return 0;
    FitToWorkArea(50);
    const int w = Width(), h = Height();
    if (!SetTitle(std::u16string(UIText(u"dlgVividColor")), w - 40)) return 0;
    // The buttons sit either side of the middle with 20 between them: in a dialog 1000 wide, OK
    // spans 390 to 490 and Cancel 510 to 610.
    if (CDialogControl* ok = GetDlgItem(1)) ok->SetPosition(w / 2 - 110, h - 35, 100, 25);
    if (CDialogControl* cancel = GetDlgItem(2)) cancel->SetPosition(w / 2 + 10, h - 35, 100, 25);
    progressRect = Rect(10, h - 45, w - 10, h - 40);

    // The previews, from the active layer as it is now.
    if (!targetDoc) return 0;
    {
        // The document's lock is taken first, then the layer's, and both are held until the
        // previews are copied. The pointer kept in layerImage is used again by the final run.
        std::lock_guard<CriticalSection> g(targetDoc->lock);
        layerImage = targetDoc->GetActiveLayerImage();
        CBVLayer* layer = targetDoc->GetActiveLayer();
        if (!layerImage || !layer) return 0;
        std::lock_guard<CriticalSection> l(layer->lock);
        if (!MakePreviews(*layerImage, previews)) return 0;
    }

    const Rect area(10, 35, w - 10, h - 45);
    const int cx = area.left + area.Width() / 2, cy = area.top + area.Height() / 2;
    // Each view fills a quarter of the area less its margins: an area of 800 x 600 gives views of
    // 360 x 270, set 20 in and 15 down from their corner. The minimum of 1 guards against a tiny
    // work area.
    const int vw = std::max(1, area.Width() / 2 - 40), vh = std::max(1, area.Height() / 2 - 30);
    const SPoint corners[4] = {{area.left, area.top}, {cx, area.top}, {area.left, cy}, {cx, cy}};
    for (size_t i = 0; i < 4; ++i) {
        CSPicView& view = views[i];
        if (!view.Create(this, window, kFirstView + static_cast<int>(i), 2,
                         Rect::FromSize(corners[i].x + 20, corners[i].y + 15, vw, vh)))
            return 0;
        AddChild(&view);
        // The view is given the address of the member image, so later results are swapped into
        // that image instead of the view being given another.
        view.SetImage(&previews[i], std::u16string(UIText(kCaptionKeys[i])).c_str());
        view.pickMode = 1;
        view.customCursor = CursorKind::Hand;
    }
    const Rect v = views[size_t(selected)].GetRect();
    // Created after the views, because its place is taken from the selected view's rectangle.
    if (!checkMark.Create(this, window, kCheckMarkId, 4, Rect::FromSize(v.left + 30, v.top + 60, kCheckSize, kCheckSize)))
        return 0;
    AddChild(&checkMark);
    checkMark.Show(true);
    RerunPreview();
    return 1;
}

void CColorEnhanceDlg::Select(int variant)
{
    // Keeps selected a valid index, on which the array accesses elsewhere rely.
    if (variant < 0 || variant > 3) return;
    selected = variant;
    const Rect v = views[size_t(variant)].GetRect();
    checkMark.SetPosition(v.left + 30, v.top + 60, kCheckSize, kCheckSize);
    InvalidateAll();
}

int CColorEnhanceDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_VIEW_NOTIFY) {
        for (size_t i = 0; i < 4; ++i) {
            if (msg.senderSerial != views[i].serial) continue;
            if (msg.wParam == kViewChanged) {
                // Zooming or moving one view carries its state to the other three, so the same
                // part of the photo is compared. A view without a positive zoom has no state worth
                // copying.
                if (views[i].zoom > 0)
                    for (size_t j = 0; j < 4; ++j)
                        if (j != i) views[j].CopyViewState(views[i]);
            } else {
                // A notification other than a view change counts as a pick.
                Select(static_cast<int>(i));
            }
            break;
        }
    }
    return CCompareDlg::OnSpriteMessage(msg);
}

// The block pointer leads into a member vector that is not resized after the constructor, so it
// stays valid while a run uses it.
CAlgorithm* CColorEnhanceDlg::AlgorithmOf(int variant, void** block)
{
    switch (variant) {
    case 1: *block = filmBlock.data(); return &film;
    case 2: *block = saturationBlock.data(); return &saturation;
    case 3: *block = contrastBlock.data(); return &contrast;
    default: *block = nullptr; return nullptr;
    }
}

// Starts at variant 1; OnAlgorithmDone brings on the other two.
void CColorEnhanceDlg::RunAlgorithm() { RunStep(1); }

void CColorEnhanceDlg::RunStep(int step)
{
    void* block = nullptr;
    if (step >= 1 && step <= 3) {
        CAlgorithm* algorithm = AlgorithmOf(step, &block);
        // The run writes its own image; the view's preview changes only at
        // the completion, under the view's lock.
        if (!scratch[size_t(step)].CopyFrom(previews[0])) return;
        StartAlgorithm(algorithm, &previews[0], &scratch[size_t(step)], block, step);
        return;
    }
    if (step != kFinalStep) return;
    if (selected == 0) {
        CCompareDlg::OnCancel();  // the original: nothing to change
        return;
    }
    CAlgorithm* algorithm = AlgorithmOf(selected, &block);
    // A failed copy and a failed start end the same way: the full-size image is freed, the message
    // shown and OK, which OnOK had disabled, enabled for another try.
    if (!layerImage || !fullResult.CopyFrom(*layerImage) ||
        !StartAlgorithm(algorithm, layerImage, &fullResult, block, kFinalStep)) {
        fullResult.Free();
        ShowMessageBox(std::u16string(UIText(u"algorithmerror")).c_str(), kMessageIconInfo, kMessageButtonsOK);
        if (CDialogControl* ok = GetDlgItem(1)) ok->enabled = 1;
    }
}

void CColorEnhanceDlg::OnAlgorithmDone(int code, intptr_t runResult)
{
    // Read before the base handler is called, so that nothing it does to the run's state can alter
    // the answer.
    const bool took = runResult == 1 && !RunWasStopped();
    CCompareDlg::OnAlgorithmDone(code, runResult);
    if (code >= 1 && code <= 3) {
        if (took) {
            CSPicView& view = views[size_t(code)];
            view.ChangePicture([&] { std::swap(previews[size_t(code)], scratch[size_t(code)]); });
        }
        // Listening is switched on before the next start so that its completion arrives here too.
        // The chain ends after variant 3, or at a run that failed or was stopped, leaving the
        // later views as they are.
        if (took && code < 3) {
            ListenToAlgorithm(true);
            RunStep(code + 1);
        }
        return;
    }
    if (code != kFinalStep) return;
    if (!took) {
        // "algorithmerror" was shown (or the run was stopped): the layer is
        // as it was and the dialog stays open.
        fullResult.Free();
        if (CDialogControl* ok = GetDlgItem(1)) {
            ok->enabled = 1;
            ok->wholeDirty = 1;
            ok->InvalidateAll();
        }
        return;
    }
    // The first change to the layer. The run wrote only to fullResult, so a failure before this
    // point needs no undoing.
    SwapLayerImage(targetDoc, layerImage, fullResult);
    fullResult.Free();
    Finish();
}

void CColorEnhanceDlg::OnOK()
{
    if (CDialogControl* ok = GetDlgItem(1)) {
        // The button's enabled flag doubles as the busy mark and keeps a second OK from starting
        // another final run.
        if (!ok->enabled) return;  // the final run is going
        ok->enabled = 0;
        ok->wholeDirty = 1;
        ok->InvalidateAll();
    }
    // A variant's preview run may still be under way, and the final run must not start beside it.
    if (!AwaitIdleThread(false)) return;
    ListenToAlgorithm(true);
    RunStep(kFinalStep);
}

void CColorEnhanceDlg::Finish()
{
    if (!AwaitIdleThread(false)) return;
    MarkDocumentModified();
    // The step carries the variant's caption key, for example SaturateImprove for variant 2.
    if (historyEnabled && history) history->AddStep(kStepDocument, -1, CaptionKey(selected), 0, 0, nullptr, 0);
    CCompareDlg::OnOK();
}

// Returns -1 when the dialog cannot be created, otherwise the result of the modal loop.
int RunColorEnhanceDialog()
{
    CColorEnhanceDlg dialog;
    if (!dialog.Create(CColorEnhanceDlg::kTemplateId)) return -1;
    return dialog.DoModal();
}
