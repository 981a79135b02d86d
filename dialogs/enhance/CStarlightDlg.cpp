/*
 * Turns a strip of star shapes into masks and runs the starlight filter with the chosen one.
 * Clicks set shape or colourMode, which UpdateControls shows, while the slider values are read
 * from the sliders at each run. RunAlgorithm makes starMask from the chosen frame, gathers the
 * settings in algorithm.params and starts the run. CreateShapePanel has to succeed before that, as
 * it loads the frames.
 */
#include "dialogs/enhance/CStarlightDlg.h"

#include <algorithm>

#include "core/history/EditHistory.h"
#include "core/kernels/ImageResample.h"
#include "ui/controls/CSCheckBox.h"
#include "ui/controls/CSSlider.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/SpriteMessage.h"
#include "ui/window/window/CRenderWindow.h"

namespace {
constexpr double kPi = 3.1415926536;
}  // namespace

CStarlightDlg::CStarlightDlg() = default;

// The weight is the second byte of each four-byte pixel, the green channel. An empty frame or a
// mask that cannot be created gives 0.
int CStarlightDlg::StarMaskOf(const PixelBuffer8& frame, MaskBuffer8& mask)
{
    if (!frame.HasPixels() || !mask.Create(frame.width, frame.height)) return 0;
    for (int32_t y = 0; y < frame.height; ++y) {
        const uint8_t* s = frame.Row(y);
        uint8_t* d = mask.Row(y);
        for (int32_t x = 0; x < frame.width; ++x) d[x] = s[size_t(x) * 4 + 1];
    }
    return 1;
}

// Degrees become radians plus a half turn: 0 gives pi, 90 gives 1.5 pi and 360 gives 3 pi. The two
// ends of the slider lie a full turn apart and so mean the same direction.
double CStarlightDlg::RotationOf(int degrees) { return degrees * kPi * 2 / 360 + kPi; }

int CStarlightDlg::SliderValue(int id, int fallback)
{
    CSSlider* s = SliderItem(id);
    return s ? s->value / s->Divisor() : fallback;
}

int CStarlightDlg::CreateShapePanel()
{
    CDialogControl* place = GetDlgItem(kShapePlace);
    if (!place || !window) return 0;
    const CUIPainter& painter = UIResource().Painter();
    // These frames stay at kShapeSize because the masks are made from them; the panel's icons are
    // separate, smaller copies.
    if (!painter.LoadSkinStrip(shapeFrames, u"starlight.png", kShapeSize, 1) || shapeFrames.Count() < kShapeCount)
        return 0;
    for (int i = 0; i < kShapeCount; ++i)
        if (shapeFrames.Get(i)->width != kShapeSize || shapeFrames.Get(i)->height != kShapeSize) return 0;
    const Rect r = place->GetRect();
    cellSize = std::min(r.Width() / kShapeCount, r.Height());
    // Four units of the cell stay free: a 36-unit cell holds a 32-unit icon, drawn from 64 pixels
    // at density 2. A cell of four units or fewer fails below.
    const int icon = cellSize - 4;
    if (icon < 1) return 0;
    const int d = std::max(1, density);
    ImageList denseFrames;
    if (d > 1 && !painter.LoadSkinStrip(denseFrames, u"starlight.png", kShapeSize, d)) return 0;
    if (!shapePanel.Create(this, window, kPanelId, 2, r)) return 0;
    AddChild(&shapePanel);
    shapeIcons.Clear();
    denseIcons.Clear();
    for (int i = 0; i < kShapeCount; ++i) {
        PixelBuffer8 small;
        if (!ResizeImage8(*shapeFrames.Get(i), small, icon, icon, 3) || !shapeIcons.AppendCopy(small)) return 0;
        if (d > 1) {
            // If the dense strip has no such frame, the ordinary one is resized instead.
            const PixelBuffer8* source = denseFrames.Get(i) ? denseFrames.Get(i) : shapeFrames.Get(i);
            PixelBuffer8 dense;
            if (!ResizeImage8(*source, dense, icon * d, icon * d, 3) || !denseIcons.AppendCopy(dense)) return 0;
        }
    }
    // Items are handed pointers to images in the lists, so both lists are filled before the first
    // item is added.
    for (int i = 0; i < kShapeCount; ++i)
        if (!shapePanel.AddItem(i, 2, nullptr, nullptr, shapeIcons.Get(i), i * cellSize, 0, (i + 1) * cellSize, cellSize,
                                d > 1 ? denseIcons.Get(i) : nullptr))
            return 0;
    return 1;
}

int CStarlightDlg::OnInitDialog()
{
    if (!CFilterDialog::OnInitDialog()) return 0;
    CSSlider* size = SliderItem(kSizeSlider);
    CSSlider* highlight = SliderItem(kHighlightSlider);
    CSSlider* amount = SliderItem(kAmountSlider);
    CSSlider* rotation = SliderItem(kRotationSlider);
    if (!size || !highlight || !amount || !rotation || !window) return 0;
    size->SetRange(1, 64, 32, 1, nullptr);
    highlight->SetRange(0, 100, 50, 1, nullptr);
    amount->SetRange(0, 100, 50, 1, nullptr);
    rotation->SetRange(0, 360, 0, 1, nullptr);
    if (!CreateShapePanel()) return 0;
    shape = kStartShape;
    colourMode = 0;
    UpdateControls();
    UpdateData(1);
    TraceSliders({kSizeSlider, kHighlightSlider, kAmountSlider});
    RerunPreview();
    return 1;
}

void CStarlightDlg::UpdateControls()
{
    shapePanel.UncheckAll();
    shapePanel.CheckItem(shape, true);
    shapePanel.InvalidateAll();
    for (const int id : {kOriginalRadio, kColourfulRadio})
        if (auto* radio = dynamic_cast<CSCheckBox*>(GetDlgItem(id))) {
            // The two tests must agree. In mode 0 the original button gives true == true and is
            // ticked, the colourful one false == true and is not; in mode 1 it is the other way
            // round.
            radio->checked = (id == kOriginalRadio) == (colourMode == 0) ? 1 : 0;
            radio->wholeDirty = 1;
            radio->InvalidateAll();
        }
}

void CStarlightDlg::SelectShape(int index)
{
    // Panel items carry the frame numbers as ids, so a click's id serves as index here. Others are
    // ignored, since shape later picks from shapeFrames.
    if (index < 0 || index >= kShapeCount) return;
    shape = index;
    UpdateControls();
    RerunPreview();
}

void CStarlightDlg::SetColourMode(int mode)
{
    colourMode = mode != 0 ? 1 : 0;
    UpdateControls();
    RerunPreview();
}

int CStarlightDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_SLIDER_CHANGED:
        RerunPreview();
        return 1;
    case SPM_PANEL_CLICK:
        if (msg.senderSerial == shapePanel.serial && shapePanel.serial != 0) {
            SelectShape(static_cast<int>(msg.wParam));
            return 1;
        }
        break;
    case SPM_CHECK_TOGGLE:
        if (msg.wParam == kOriginalRadio || msg.wParam == kColourfulRadio) {
            SetColourMode(msg.wParam == kColourfulRadio ? 1 : 0);
            return 1;
        }
        break;
    default:
        break;
    }
    return CFilterDialog::OnSpriteMessage(msg);
}

void CStarlightDlg::RunAlgorithm()
{
    // No run of this dialog is outstanding here: the mask may change.
    const PixelBuffer8* frame = shapeFrames.Get(shape);
    if (!frame || !StarMaskOf(*frame, starMask)) return;
    StarlightParams p;
    p.radius = SliderValue(kSizeSlider, 32);
    p.highlight = SliderValue(kHighlightSlider, 50);
    p.amount = SliderValue(kAmountSlider, 50);
    p.rotation = RotationOf(SliderValue(kRotationSlider, 0));
    p.colourful = colourMode;
    // The pointer is kept in algorithm.params, so the mask must outlast this call and is a member.
    p.shape = &starMask;
    algorithm.params = p;
    if (StartFilterRun(&algorithm, &algorithm.params)) ++runsStarted;
}

void CStarlightDlg::OnOK()
{
    CFilterDialog::OnOK();
    if (result != 1 || !layerChanged) return;
    AddPlainStep(u"hisStarlight");  // the star mask is not stored
}

void CStarlightDlg::Apply()
{
    CFilterDialog::Apply();
    if (applied == 0) return;
    // The sliders return to the start values of OnInitDialog; the shape and the colour mode are
    // kept for the next pass.
    if (CSSlider* s = SliderItem(kSizeSlider)) s->SetValue(32, 1);
    if (CSSlider* s = SliderItem(kRotationSlider)) s->SetValue(0, 1);
    if (CSSlider* s = SliderItem(kHighlightSlider)) s->SetValue(50, 1);
    if (CSSlider* s = SliderItem(kAmountSlider)) s->SetValue(50, 1);
}

int RunStarlightDialog() { return RunFilterDialogOf<CStarlightDlg>(); }
