/*
 * Runs the modal dialogs that turn a photo or correct its lens distortion, from slider to history
 * step. OnInitDialog takes a reduced copy of the active layer; a slider message then leads through
 * RerunPreview to RunAlgorithm, and OnAlgorithmDone has FitPreview scale the result for Draw. OK
 * takes the same path with finalRunning_ set, so that RunAlgorithm reads the full layer and
 * OnAlgorithmDone applies and records the result. The fitted picture and its rectangle are shared
 * under the dialog's lock. The lens correction brings its own algorithm, range, value and step
 * through virtual methods.
 */
#include "dialogs/transform/CFreeRotateDlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "algorithms/base/ParamBlock.h"
#include "algorithms/steps/StepIds.h"
#include "core/document/CBVDoc.h"
#include "core/history/EditHistory.h"
#include "core/kernels/ImageResample.h"
#include "ui/controls/CSSlider.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/window/window/CRenderWindow.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"

namespace {

// The angle in radians for a slider value in degrees, with the constant the
// stored steps were always made with.
constexpr double kPi = 3.1415926;
constexpr uint32_t kGuideColour = 0xE6E6E6;
constexpr int kGuideReach = 4;  // units either side of a guide that grab it

}  // namespace

CFreeRotateDlg::CFreeRotateDlg() = default;

CFreeRotateDlg::~CFreeRotateDlg() { CFreeRotateDlg::Release(1); }

void CFreeRotateDlg::Release(int flag) { CAlgorithmDialog::Release(flag); }

// A slider at 90 gives 90 * 3.1415926 / 180 = 1.5707963; the sign is kept. The lens correction
// overrides this with the value divided by -100, so its 50 becomes -0.5.
double CFreeRotateDlg::ValueOf(int v) const { return v * kPi / 180.0; }

// Averages f x f blocks of source pixels into one. A 6000 x 4000 layer for a 1000 x 800 area has
// the quotients 6000 / 2000 = 3 and 4000 / 1600 = 2; the larger wins and the copy is 2000 x 1333,
// the one row left over being dropped. The height ends below 1600, but here the width decides the
// fit into the area.
bool CFreeRotateDlg::ReducedCopy(const PixelBuffer16& src, int32_t areaW, int32_t areaH, PixelBuffer16& out)
{
    if (!src.HasPixels() || areaW < 1 || areaH < 1) return false;
    const int64_t wantW = int64_t{areaW} * 2, wantH = int64_t{areaH} * 2;
    int64_t f = std::max<int64_t>({1, src.width / wantW, src.height / wantH});
    if (f == 1) return out.CopyFrom(src) != 0;
    const int32_t w = static_cast<int32_t>(std::max<int64_t>(1, src.width / f));
    const int32_t h = static_cast<int32_t>(std::max<int64_t>(1, src.height / f));
    if (!out.Create(w, h)) return false;
    const uint64_t n = static_cast<uint64_t>(f * f);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint64_t sum[4] = {};
            for (int64_t sy = 0; sy < f; ++sy) {
                // One row of the block; a pixel is four 16-bit channels, hence the step of 4.
                const uint16_t* p = src.At(static_cast<int32_t>(x * f), static_cast<int32_t>(y * f + sy));
                for (int64_t sx = 0; sx < f; ++sx, p += 4)
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
            }
            uint16_t* q = out.At(x, y);
            // Adding half of n rounds to the nearest value: with f = 3 and n = 9 a sum of 41 gives
            // (41 + 4) / 9 = 5, where plain division gives 4.
            for (int c = 0; c < 4; ++c) q[c] = static_cast<uint16_t>((sum[c] + n / 2) / n);
        }
    return true;
}

// Falls back to 0 when the slider is missing, which OnOK treats as nothing to do. The cast is
// there because GetDlgItem can't be called on a const dialog.
int CFreeRotateDlg::SliderValue() const
{
    auto* s = dynamic_cast<CSSlider*>(const_cast<CFreeRotateDlg*>(this)->GetDlgItem(kSlider));
    return s ? s->value / s->Divisor() : 0;
}

// ValueOf is virtual, so the same slider number becomes an angle or a distortion amount depending
// on the dialog. The bytes serve both the run and the history step.
std::vector<uint8_t> CFreeRotateDlg::BlockFor(int sliderValue, int crop) const
{
    RotateParams p;  // the lens correction's block has the same bytes
    p.angle = ValueOf(sliderValue);
    p.autoCrop = crop ? 1 : 0;
    return WriteParamBlock(p);
}

int CFreeRotateDlg::OnInitDialog()
{
    if (!CAlgorithmDialog::OnInitDialog()) return 0;
    if (!targetDoc || !window) return 0;
    auto* slider = dynamic_cast<CSSlider*>(GetDlgItem(kSlider));
    if (!slider) return 0;
    // Over the page area less a margin: the larger the preview, the
    // better a straight edge can be judged.  Without a page area the
    // template's size stays.
    FitToWorkArea(50);
    // Layout works from the dialog's current size, so it has to follow the fit and precede every
    // use of previewArea.
    Layout();
    // FitPreview takes 10 units off each side, so a smaller area would leave no room for a
    // picture.
    if (previewArea.Width() < 20 || previewArea.Height() < 20) return 0;
    {
        // Document lock first, then the layer's, the same order as in ApplyResult; mixing the
        // orders could deadlock. The copy lets previews run later without touching the layer.
        CriticalLock g(targetDoc->lock);
        CBVLayer* layer = targetDoc->GetActiveLayer();
        if (!layer) return 0;
        CriticalLock gl(layer->lock);
        if (!ReducedCopy(layer->image, previewArea.Width() * std::max(1, density),
                         previewArea.Height() * std::max(1, density), previewSource))
            return 0;
    }
    // The untouched copy stands in as the first result, so FitPreview has a picture to show before
    // any run has finished.
    if (!previewResult.CopyFrom(previewSource)) return 0;
    if (!UIResource().Painter().LoadSkinStrip(icons_, u"rotateandbarrel.png", 24, std::max(1, density))) return 0;
    slider->SetRange(SliderMin(), SliderMax(), 0, 1, nullptr);
    slider->InvalidateAll();
    BindValue(kAutoCropCheck, &autoCrop, DataBinding::kUnsigned, 0, 0);
    if (const char16_t* key = TitleKey()) SetTitle(std::u16string(UIText(key)), Width() - 40);
    FitPreview();
    // Needs the binding above: it puts autoCrop into the check box, and OnOK reads it back with
    // UpdateData(1).
    UpdateData(0);
    const Rect sr = slider->GetRect();
    Rect cr;
    if (CDialogControl* check = GetDlgItem(kAutoCropCheck)) cr = check->GetRect();
    Trace(traceline::FreeRotateControls(sr.left, sr.top, sr.Width(), sr.Height(), cr.left, cr.top, cr.Width(),
                                        cr.Height()));
    // Valid only after FitPreview has set shownRect.
    const Rect ir = ImageRect();
    Trace(traceline::FreeRotateGuides(guideX, guideY, ir.left, ir.top, ir.right, ir.bottom));
    return 1;
}

void CFreeRotateDlg::Trace(const std::string& line) const
{
    // For the end-to-end tests: where the controls and guides are.
    trace::Write(line);
}

// Works in units from the dialog's size. At 900 x 700 the preview is (10, 40) to (890, 620) and
// the slider starts at 150, with a width of 600 - 250 = 350; in a narrow dialog it keeps at least
// 40.
void CFreeRotateDlg::Layout()
{
    const int w = Width(), h = Height();
    previewArea = Rect(10, 40, w - 10, h - 80);
    const int s = 2 * w / 3;
    Rect sr((w - s) / 2, h - 70, (w - s) / 2 + std::max(40, s - 250), h - 50);
    if (CDialogControl* slider = GetDlgItem(kSlider)) slider->SetPosition(sr.left, sr.top, sr.Width(), sr.Height());
    // Normally ends where the middle two thirds of the dialog end, but stays 40 clear of the
    // slider: at width 900 that is max(540, 550) = 550, so it spans 550 to 750.
    if (CDialogControl* check = GetDlgItem(kAutoCropCheck))
        check->SetPosition(std::max(sr.right + 40, w - (w - s) / 2 - 200), h - 70, 200, 25);
    if (CDialogControl* sep = GetDlgItem(kSeparator)) sep->SetPosition(10, h - 40, w - 20, 2);
    if (CDialogControl* ok = GetDlgItem(1)) ok->SetPosition((w - 220) / 2, h - 30, 100, 20);
    if (CDialogControl* cancel = GetDlgItem(2)) cancel->SetPosition((w - 220) / 2 + 110, h - 30, 100, 20);
    progressRect = Rect(sr.left, sr.top + 25, sr.right - 40, sr.bottom - 16 + 25);
    // Both guides start a third of the way into the preview area: at 900 x 700, 910 / 3 = 303
    // across and 700 / 3 = 233 down.
    guideX = (2 * (w / 2) + 10) / 3;
    guideY = (2 * ((h - 40) / 2) + 40) / 3;
}

// Rounds outwards so that no partly covered unit is lost: at density 2 a left edge of 41 becomes
// 20 and a right edge of 101 becomes 51. The lock keeps FitPreview from changing the rectangle
// between the four reads.
Rect CFreeRotateDlg::ImageRect() const
{
    const int d = std::max(1, density);
    CriticalLock g(const_cast<CriticalSection&>(lock));
    return Rect(shownRect.left / d, shownRect.top / d, (shownRect.right + d - 1) / d, (shownRect.bottom + d - 1) / d);
}

// With guides at 303 and 233, the point (305, 236) gives 2, since 236 - 233 = 3 is tested first;
// (306, 300) gives 1.
int CFreeRotateDlg::GuideAt(int gx, int gy, int x, int y)
{
    if (std::abs(y - gy) <= kGuideReach) return 2;
    if (std::abs(x - gx) <= kGuideReach) return 1;
    return 0;
}

int CFreeRotateDlg::OnSetCursor(int x, int y)
{
    // During a drag the guide's own cursor stays, even when the mouse has left the picture or run
    // ahead of the clamped guide.
    if (window && (guideDrag || ImageRect().Contains(x, y))) {
        const int near = guideDrag ? guideDrag : GuideAt(guideX, guideY, x, y);
        if (near == 2) window->Cursor().Show(CursorKind::SizeNS);
        else if (near == 1) window->Cursor().Show(CursorKind::SizeWE);
        else window->Cursor().Arrow();
        return 1;
    }
    return CAlgorithmDialog::OnSetCursor(x, y);
}

int CFreeRotateDlg::OnMouseMove(int x, int y, uint32_t flags)
{
    const Rect r = ImageRect();
    if (guideDrag) {
        // The line is one unit wide, so right - 1 is its last place inside the picture. The inner
        // max keeps the upper bound from falling below the lower one for an empty rectangle, which
        // std::clamp doesn't allow.
        if (guideDrag == 1) guideX = std::clamp(x, r.left, std::max(r.left, r.right - 1));
        else guideY = std::clamp(y, r.top, std::max(r.top, r.bottom - 1));
        wholeDirty = 1;
        InvalidateAll();
        return 1;
    }
    if (!r.Contains(x, y)) return CAlgorithmDialog::OnMouseMove(x, y, flags);
    OnSetCursor(x, y);
    return 1;
}

int CFreeRotateDlg::OnLButtonDown(int x, int y, uint32_t flags)
{
    // A press that comes with the captured flag, or during a drag, goes to the base class instead
    // of grabbing a guide.
    if (!guideDrag && !(flags & kCapturedFlag) && ImageRect().Contains(x, y)) {
        guideDrag = GuideAt(guideX, guideY, x, y);
        if (guideDrag) {
            // With the capture, moves and the release keep coming here when the mouse leaves the
            // dialog; otherwise the drag could miss its end.
            if (window) window->SetSpriteCapture(this);
            return 1;
        }
    }
    return CAlgorithmDialog::OnLButtonDown(x, y, flags);
}

int CFreeRotateDlg::OnLButtonUp(int x, int y, uint32_t flags)
{
    if (guideDrag) {
        // Kept for the trace line, as the field is cleared before the capture is given up.
        const int which = guideDrag;
        guideDrag = 0;
        Trace(traceline::FreeRotateGuide(which, which == 1 ? guideX : guideY));
        if (window) window->Captures().Release(this);
        return 1;
    }
    return CAlgorithmDialog::OnLButtonUp(x, y, flags);
}

// Also ends a drag whose capture went away without a button release; the guide would otherwise go
// on following the mouse.
void CFreeRotateDlg::OnCaptureReleased()
{
    guideDrag = 0;
    CAlgorithmDialog::OnCaptureReleased();
}

// Scales previewResult into the preview area less 10 units a side, in device pixels, and centres
// it. Returns early without a usable result or room, and then the former picture stays on show.
void CFreeRotateDlg::FitPreview()
{
    const int d = std::max(1, density);
    const Rect a(previewArea.left * d + 10 * d, previewArea.top * d + 10 * d, previewArea.right * d - 10 * d,
                 previewArea.bottom * d - 10 * d);
    if (!previewResult.HasPixels() || a.Width() < 1 || a.Height() < 1) return;
    // The smaller scale lets both sides fit: 2000 x 1333 into 1000 x 800 gives min(0.5, 0.6) =
    // 0.5, so 1000 x 666, with 67 pixels free above and below. A scale over 1 enlarges a small
    // picture.
    const double s = std::min(double(a.Width()) / previewResult.width, double(a.Height()) / previewResult.height);
    const int32_t w = std::max(1, int(previewResult.width * s)), h = std::max(1, int(previewResult.height * s));
    PixelBuffer8 fitted;
    if (!ResizeImage16To8(previewResult, fitted, w, h, 2)) return;
    // The resize is done before the lock is taken, so Draw waits only for the move. Picture and
    // rectangle change together under it, so they always match.
    CriticalLock g(lock);
    shown = std::move(fitted);
    shownRect = Rect(a.left + (a.Width() - w) / 2, a.top + (a.Height() - h) / 2, 0, 0);
    shownRect.right = shownRect.left + w;
    shownRect.bottom = shownRect.top + h;
    wholeDirty = 1;
    InvalidateAll();
}

// Paints over what the base class drew, so order matters: black area, picture, icons, then the
// guides on top. When the base drew nothing, nothing is added.
int CFreeRotateDlg::Draw(uint32_t tick)
{
    const int drew = CAlgorithmDialog::Draw(tick);
    if (!drew) return drew;
    const int d = std::max(1, density);
    FillRect(backBuffer, previewArea.left * d, previewArea.top * d, previewArea.right * d, previewArea.bottom * d, 0,
             255);
    {
        CriticalLock g(lock);
        if (shown.HasPixels()) AlphaBlendImage(backBuffer, shown, shownRect.left, shownRect.top, 0, 256);
    }
    if (CDialogControl* slider = GetDlgItem(kSlider)) {
        const Rect sr = slider->GetRect();
        if (const PixelBuffer8* icon = icons_.Get(FirstIcon()))
            AlphaBlendImage(backBuffer, *icon, (sr.left - 30) * d, (sr.top - 2) * d, 0, 256);
        if (const PixelBuffer8* icon = icons_.Get(FirstIcon() + 1))
            AlphaBlendImage(backBuffer, *icon, (sr.right + 6) * d, (sr.top - 2) * d, 0, 256);
    }
    // The guides across the preview, each with a handle at its middle.
    const Rect r = ImageRect();
    if (r.Width() > 0 && r.Height() > 0) {
        // Multiplying by d turns units into device pixels, so the line is d pixels thick: one unit
        // at every density.
        FillRect(backBuffer, guideX * d, r.top * d, guideX * d + d, r.bottom * d, kGuideColour, 255);
        FillRect(backBuffer, r.left * d, guideY * d, r.right * d, guideY * d + d, kGuideColour, 255);
        const ImageList& strip = UIResource().Painter().Shared(d).controlStrip;
        if (const PixelBuffer8* handle = strip.Get(CUIPainter::kCellLowerHandle)) {
            AlphaBlendImage(backBuffer, *handle, guideX * d - handle->width / 2,
                            (r.top + r.bottom) / 2 * d - handle->height / 2, 1, 256);
            AlphaBlendImage(backBuffer, *handle, (r.left + r.right) / 2 * d - handle->width / 2,
                            guideY * d - handle->height / 2, 1, 256);
        }
    }
    return drew;
}

int CFreeRotateDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    // Ignored during the final run: RerunPreview would stop it. The message goes on to the base
    // class either way.
    if (msg.id == SPM_SLIDER_CHANGED && !finalRunning_) {
        // For the end-to-end tests: the value the slider came to.
        if (trace::On()) trace::Write(traceline::FreeRotateValue(SliderValue()));
        RerunPreview();
    }
    return CAlgorithmDialog::OnSpriteMessage(msg);
}

// Called once the thread is free; finalRunning_ decides which of the two runs starts. In both,
// block has to stay unchanged while the algorithm uses it.
void CFreeRotateDlg::RunAlgorithm()
{
    if (finalRunning_) {
        CBVLayer* layer = targetDoc ? targetDoc->GetActiveLayer() : nullptr;
        // OnAlgorithmDone has RecordStep store these same bytes, so the step holds what was really
        // run.
        block = BlockFor(SliderValue(), autoCrop);
        SetBlock();
        working = PixelBuffer16();
        if (!layer || !StartAlgorithm(&Algorithm(), &layer->image, &working, block.data(), kFinalCommand)) {
            // Back to preview mode, or the next slider move would be ignored and OK would stay
            // disabled.
            finalRunning_ = false;
            ShowMessageBox(std::u16string(UIText(u"algorithmerror")).c_str(), kMessageIconInfo, kMessageButtonsOK);
            EnableOK(true);
        }
        return;
    }
    // Previews never crop: they show the whole turned canvas.
    block = BlockFor(SliderValue(), 0);
    SetBlock();
    // Each preview starts from the unchanged reduced copy, so successive slider values don't add
    // up.
    StartAlgorithm(&Algorithm(), &previewSource, &previewResult, block.data(), kPreviewCommand);
}

void CFreeRotateDlg::EnableOK(bool on)
{
    if (CDialogControl* ok = GetDlgItem(1)) {
        ok->enabled = on ? 1 : 0;
        ok->wholeDirty = 1;
        ok->InvalidateAll();
    }
}

// Leaves the dialog open when UpdateData refuses the input. The dialog closes later, from
// OnAlgorithmDone, once the result is in the document.
void CFreeRotateDlg::OnOK()
{
    if (!UpdateData(1)) return;
    const int v = SliderValue();
    if (v == 0) {  // nothing to turn: no step
        CAlgorithmDialog::OnCancel();
        return;
    }
    EnableOK(false);
    // Set before RerunPreview, since RunAlgorithm reads it to choose the full layer over the
    // preview copy.
    finalRunning_ = true;
    // A preview still going is stopped first; the final run starts as soon
    // as the thread is free.
    RerunPreview();
}

// Puts the final result into the document. The failing returns come before the first change to the
// document, so OnAlgorithmDone can simply let the user try again.
bool CFreeRotateDlg::ApplyResult()
{
    if (!targetDoc || !working.HasPixels()) return false;
    const size_t n = static_cast<size_t>(working.width) * static_cast<size_t>(working.height);
    uint16_t* p = working.At(0, 0);
    // Channel 3 is alpha. This is done before locking, as working still belongs to the dialog
    // alone.
    for (size_t i = 0; i < n; ++i) p[i * 4 + 3] = 65535;
    CriticalLock g(targetDoc->lock);
    CBVLayer* layer = targetDoc->GetActiveLayer();
    if (!layer) return false;
    {
        CriticalLock gl(layer->lock);
        // Swapping moves the pixels without a copy; working then holds the old layer image, which
        // is freed at the end.
        layer->image.Swap(working);
        layer->x = 0;
        layer->y = 0;
    }
    targetDoc->width = layer->image.width;
    targetDoc->height = layer->image.height;
    targetDoc->selection.Free();
    // The document's list holds raw pointers, so each mask is deleted before the list is cleared.
    // The masks belonged to the old canvas size.
    for (SavedMask* m : targetDoc->savedMasks) delete m;
    targetDoc->savedMasks.clear();
    working = PixelBuffer16();
    return true;
}

void CFreeRotateDlg::RecordStep()
{
    if (!historyEnabled || !history) return;
    const StepInfo* info = FindStep(STEP_ROTATE);
    // The layer is the document's only one and the canvas changes with it:
    // the step keeps the whole document, so Undo restores the canvas too.
    history->AddStep(kStepDocument, -1, info ? info->historyKey : u"hisRotate", 1, STEP_ROTATE, block.data(),
                     block.size());
}

// Differs from the base only in the step id and the fallback key, so a recorded step is tied to
// the lens correction and not to the rotation.
void CBarrelDistortDlg::RecordStep()
{
    if (!historyEnabled || !history) return;
    const StepInfo* info = FindStep(STEP_BARREL);
    history->AddStep(kStepDocument, -1, info ? info->historyKey : u"hisBarrel", 1, STEP_BARREL, block.data(),
                     block.size());
}

// Tells the two runs apart by code; a result of 1 that wasn't stopped counts as success. The step
// is recorded only after ApplyResult has succeeded, and the dialog closes last.
void CFreeRotateDlg::OnAlgorithmDone(int code, intptr_t result)
{
    if (code == kFinalCommand) {
        // Cleared first, so that slider moves start previews again if the dialog stays open.
        finalRunning_ = false;
        if (result == 1 && !RunWasStopped() && ApplyResult()) {
            RecordStep();
            MarkDocumentModified();
            CAlgorithmDialog::OnOK();
            return;
        }
        // The layer, canvas and masks are as they were.
        working = PixelBuffer16();
        if (RunWasStopped())
            ShowMessageBox(std::u16string(UIText(u"algorithmerror")).c_str(), kMessageIconInfo, kMessageButtonsOK);
        CAlgorithmDialog::OnAlgorithmDone(code, result);
        EnableOK(true);
        return;
    }
    if (result == 1 && !RunWasStopped()) FitPreview();
    // Needed for a stopped preview too: the base class starts the run that is waiting, which may
    // be the final one asked for by OnOK.
    CAlgorithmDialog::OnAlgorithmDone(code, result);
}

int RunFreeRotateDialog()
{
    CFreeRotateDlg dialog;
    if (!dialog.Create(CFreeRotateDlg::kTemplateId)) return -1;
    return dialog.DoModal();
}

// Uses the rotation's template, with the title, range and icons coming from the overrides. Like
// the rotation, it returns -1 if the dialog can't be created, otherwise what DoModal gives.
int RunBarrelDistortDialog()
{
    CBarrelDistortDlg dialog;
    if (!dialog.Create(CFreeRotateDlg::kTemplateId)) return -1;
    return dialog.DoModal();
}
