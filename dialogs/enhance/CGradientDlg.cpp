/*
 * Lets the user set up a graduated filter and shows it twice, as a small drawn disc and as a run
 * on the photo. PreviewInput gathers the sliders and the bar's colours and positions; DrawPreview
 * paints from that, and CurrentParams turns the same values into the filter's parameters. The
 * bar's colours serve both modes, so SetMode swaps the colour mode's pair in and out of savedFirst
 * and savedSecond. Changes made by hand end in RerunPreview, and OK records the block of the last
 * run.
 */
#include "dialogs/enhance/CGradientDlg.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "algorithms/base/ParamBlock.h"
#include "algorithms/steps/StepIds.h"
#include "core/pixels/ColorTables.h"
#include "dialogs/colour/CColorPickerDlg.h"
#include "ui/controls/CSCheckBox.h"
#include "ui/controls/CSSlider.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/SpriteMessage.h"
#include "ui/sprites/SpriteRegistry.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

std::array<uint8_t, 3> To8(const std::array<uint16_t, 4>& c)
{
    // The alpha is always passed as full, whatever the colour itself holds; the result is in B, G,
    // R order.
    const uint16_t in[4] = {c[0], c[1], c[2], 65535};
    uint8_t out[4];
    ConvertPixel16To8(in, out);
    return {out[0], out[1], out[2]};
}

}  // namespace

CGradientDlg::CGradientDlg()
{
    bar.first = kBlack;
    bar.second = kNearWhite;
    // Here red holds the percent where the transition starts and green its width, as PreviewInput
    // reads them: the band runs from 33 to 66.
    bar.red = 33;
    bar.green = 33;
    bar.blue = 33;
}

int CGradientDlg::SliderValue(int id, int fallback)
{
    CSSlider* s = SliderItem(id);
    // Whole-number division drops any fraction, which is why the exposure is not read through this
    // method.
    return s ? s->value / s->Divisor() : fallback;
}

int CGradientDlg::OnInitDialog()
{
    if (!CFilterDialog::OnInitDialog()) return 0;
    CSSlider* exposure = SliderItem(kExposureSlider);
    CSSlider* amount = SliderItem(kAmountSlider);
    CSSlider* angle = SliderItem(kAngleSlider);
    CDialogControl* barPlace = GetDlgItem(kBarPlace);
    CDialogControl* colourPlace = GetDlgItem(kColourPlace);
    CDialogControl* previewPlace = GetDlgItem(kPreviewPlace);
    // Everything is looked up before anything is changed; one missing control or placeholder fails
    // the dialog. The placeholders only supply the rectangles for the bar, the colour panel and
    // the disc.
    if (!exposure || !amount || !angle || !barPlace || !colourPlace || !previewPlace || !window) return 0;
    exposure->SetRange(-10, 10, -10, 10, u"Ev");
    amount->SetRange(1, 100, 50, 1, nullptr);
    angle->SetRange(0, 360, 0, 1, nullptr);
    previewRect = previewPlace->GetRect();
    if (!bar.Create(this, window, kBarId, 2, barPlace->GetRect())) return 0;
    AddChild(&bar);
    const Rect r = colourPlace->GetRect();
    if (!colourPanel.Create(this, window, kPanelId, 2, r)) return 0;
    colourPanel.layout = 2;  // each swatch above its caption
    AddChild(&colourPanel);
    const int w = r.Width(), h = r.Height();
    if (!colourPanel.AddItem(kFirstItem, 1, std::u16string(UIText(u"GradientFrom")).c_str(), nullptr, nullptr, 0, 0,
                             w / 2, h) ||
        !colourPanel.AddItem(kSecondItem, 1, std::u16string(UIText(u"GradientTo")).c_str(), nullptr, nullptr, w / 2, 0, w,
                             h))
        return 0;
    UpdateControls();
    TraceSliders({kExposureSlider, kAmountSlider});
    RerunPreview();
    return 1;
}

void CGradientDlg::UpdateControls()
{
    const int d = std::max(1, colourPanel.density);
    const std::array<uint16_t, 4> colours[2] = {bar.first, bar.second};
    for (int i = 0; i < 2; ++i) {
        const auto c = To8(colours[i]);
        // Packs B, G, R into 0xRRGGBB, so kRed gives 0xFF0000.
        const uint32_t rgb = uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | c[0];
        PixelBuffer8 icon, dense;
        // Without memory for the picture this swatch is skipped and the other is still updated.
        if (!icon.Create(kSwatchWidth, kSwatchHeight)) continue;
        FillRect(icon, 0, 0, kSwatchWidth, kSwatchHeight, rgb, 255);
        if (d > 1 && dense.Create(kSwatchWidth * d, kSwatchHeight * d))
            FillRect(dense, 0, 0, dense.width, dense.height, rgb, 255);
        colourPanel.SetItemIcon(kFirstItem + i, icon, d > 1 && dense.pixels ? &dense : nullptr);
    }
    colourPanel.EnableItem(kFirstItem, mode == 0);
    colourPanel.EnableItem(kSecondItem, mode == 0);
    colourPanel.wholeDirty = 1;
    colourPanel.InvalidateAll();
    for (const int id : {kBlackWhiteRadio, kColourRadio})
        if (auto* radio = dynamic_cast<CSCheckBox*>(GetDlgItem(id))) {
            // Both sides agree for exactly one radio: in mode 1 the black-and-white one, in mode 0
            // the colour one.
            radio->checked = (id == kBlackWhiteRadio) == (mode == 1) ? 1 : 0;
            radio->wholeDirty = 1;
            radio->InvalidateAll();
        }
    if (CDialogControl* exposure = GetDlgItem(kExposureSlider)) {
        exposure->enabled = mode == 1 ? 1 : 0;
        exposure->wholeDirty = 1;
        exposure->InvalidateAll();
    }
    bar.wholeDirty = 1;
    bar.InvalidateAll();
    wholeDirty = 1;
    InvalidateAll();
}

void CGradientDlg::SetMode(int newMode)
{
    // Any value but 0 counts as black and white.
    newMode = newMode != 0 ? 1 : 0;
    // Only a change of mode swaps the colours: a second click on the checked
    // radio must not save black and white as the colour mode's colours.
    if (newMode != mode) {
        // PreviewInput reads both colours under this lock, so it cannot see one colour of each
        // mode.
        CriticalLock g(bar.lock);
        if (newMode == 1) {
            savedFirst = bar.first;
            savedSecond = bar.second;
            bar.first = kBlack;
            bar.second = kWhite;
        } else {
            bar.first = savedFirst;
            bar.second = savedSecond;
        }
        mode = newMode;
    }
    // Done even when the mode stayed the same, which sets the radios' checks to match it again.
    UpdateControls();
    RerunPreview();
}

void CGradientDlg::PickColor(int index)
{
    if (mode != 0 || index < 0 || index > 1) return;
    // The serial is kept in a local because the dialog may be gone when the picker returns;
    // members must not be touched until the check below has passed.
    const int self = serial;
    // The leading :: is needed, since this method hides the global function of the same name.
    const Colour16 picked = ::PickColor(index == 0 ? bar.first : bar.second);
    if (!IsSerialAlive(self)) return;
    // Cancelled (alpha 0): the bar and the saved colour stay as they were.
    if (picked[3] == 0) return;
    {
        CriticalLock g(bar.lock);
        (index == 0 ? bar.first : bar.second) = picked;
        (index == 0 ? savedFirst : savedSecond) = picked;
    }
    UpdateControls();
    UpdateData(1);
    RerunPreview();
}

int CGradientDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_SLIDER_CHANGED:
        UpdateData(1);
        RerunPreview();
        return 1;
    case SPM_EDIT_REFRESH:  // the bar's drag ended
        // The test against 0 keeps a message without a sender from matching a bar that has no
        // serial yet.
        if (msg.senderSerial == bar.serial && bar.serial != 0) {
            UpdateData(1);
            RerunPreview();
            return 1;
        }
        break;
    case SPM_PANEL_CLICK:
        if (msg.senderSerial == colourPanel.serial && colourPanel.serial != 0) {
            // The item ids are consecutive, so 9001 becomes colour 0 and 9002 colour 1.
            if (msg.wParam == kFirstItem || msg.wParam == kSecondItem) PickColor(int(msg.wParam) - kFirstItem);
            return 1;
        }
        break;
    case SPM_CHECK_TOGGLE:
        if (msg.wParam == kBlackWhiteRadio || msg.wParam == kColourRadio) {
            SetMode(msg.wParam == kBlackWhiteRadio ? 1 : 0);
            return 1;
        }
        break;
    default:
        break;
    }
    return CFilterDialog::OnSpriteMessage(msg);
}

GradientPreviewInput CGradientDlg::PreviewInput()
{
    GradientPreviewInput in;
    in.mode = mode;
    // The exposure stays in slider steps here, tenths of an EV; CurrentParams divides it for the
    // filter.
    if (CSSlider* s = SliderItem(kExposureSlider)) in.exposure = s->value;
    in.amount = SliderValue(kAmountSlider, 50);
    in.angle = SliderValue(kAngleSlider, 0);
    CriticalLock g(bar.lock);
    // Brought into order before the fields are read, under the same lock, so that start and width
    // belong to one state of the bar.
    bar.Normalise();
    in.first = bar.first;
    in.second = bar.second;
    in.start = bar.red;
    in.width = bar.green;
    return in;
}

GradientParams CGradientDlg::CurrentParams()
{
    const GradientPreviewInput in = PreviewInput();
    GradientParams p;
    p.exposureMode = in.mode;
    CSSlider* exposure = SliderItem(kExposureSlider);
    p.exposure = exposure ? double(exposure->value) / exposure->Divisor() : -1.0;
    p.startColour = in.first;
    p.endColour = in.second;
    p.mix = in.amount;
    p.angle = in.angle;
    p.transitionStart = in.start;
    // The filter wants the end of the band where the preview wants its width: 33 and 33 give 66.
    p.transitionEnd = in.start + in.width;
    return p;
}

int CGradientDlg::DrawPreview(PixelBuffer8& out, int w, int h, int scale, const GradientPreviewInput& in)
{
    if (w <= 0 || h <= 0 || !out.Create(w, h)) return 0;
    const int s = std::max(1, scale);
    // Leaves a margin of five units around the disc: a 100 x 100 picture at scale 1 gets a radius
    // of 45.
    const double R = std::min(w, h) / 2.0 - 5.0 * s;
    const double theta = in.angle * 3.14159265359 / 180;
    const double sn = std::sin(theta), cs = std::cos(theta);
    const auto a = To8(in.first), b = To8(in.second);
    const int light = 220, dark = 100;
    double m = 1.0;
    // Brightening goes up to double and darkening down to half: exposure 10 gives a factor of 2.0,
    // -10 gives 0.5. At 2.0 the light cells go from 220 to 440, limited to 255, and the dark ones
    // from 100 to 200.
    if (in.mode == 1 && in.exposure > 0) m = 1.0 + in.exposure / 10.0;
    if (in.mode == 1 && in.exposure < 0) m = 1.0 + in.exposure / 20.0;
    const int insideLight = std::min(255, int(light * m)), insideDark = std::min(255, int(dark * m));
    // The tint's weight out of 255. An amount of 100 gives 150 in black and white and 100 in
    // colour, so the checkerboard still shows through.
    const int k = in.mode == 1 ? in.amount * 3 / 2 : in.amount;
    const int cell = 10 * s;
    for (int y = 0; y < h; ++y) {
        uint8_t* p = out.Row(y);
        for (int x = 0; x < w; ++x, p += 4) {
            p[3] = 255;
            const double dx = x - w / 2.0, dy = y - h / 2.0;
            const double d = std::sqrt(dx * dx + dy * dy);
            const bool darkCell = (x / cell + y / cell) % 2 == 1;
            // The ring is tested first and is three units thick, lying half inside and half
            // outside the radius.
            if (std::abs(d - R) < 1.5 * s) {
                p[0] = p[1] = p[2] = 64;
                continue;
            }
            if (d > R) {
                p[0] = p[1] = p[2] = uint8_t(darkCell ? dark : light);
                continue;
            }
            const int checker = darkCell ? insideDark : insideLight;
            // Only points closer than R get here, so R is above 0 and the position runs from 0 to
            // 100 across the disc, with 50 at the centre. At angle 0 it grows with y, at 90 with
            // x.
            const int pos = int(std::trunc((dx / R * sn + dy / R * cs + 1.0) * 50.0));
            for (int c = 0; c < 3; ++c) {
                int colour;
                if (pos < in.start) colour = a[c];
                else if (pos >= in.start + in.width) colour = b[c];
                else {
                    // A width of 0 never reaches this division, because the two tests above then
                    // cover every position. With start 33 and width 33, position 50 gives 17 * 255
                    // / 33 = 131.
                    const int t = (pos - in.start) * 255 / in.width;
                    colour = (a[c] * (255 - t) + b[c] * t) / 255;
                }
                p[c] = uint8_t(std::clamp((checker * (255 - k) + colour * k) / 255, 0, 255));
            }
        }
    }
    return 1;
}

void CGradientDlg::RedrawPreview()
{
    const int d = std::max(1, density);
    PixelBuffer8 image;
    // Drawn into a local picture without the lock; Draw is held up only for the move below. On
    // failure the old preview stays.
    if (!DrawPreview(image, previewRect.Width() * d, previewRect.Height() * d, d, PreviewInput())) return;
    {
        CriticalLock g(lock);
        preview = std::move(image);
        previewDirty = true;
    }
    bar.wholeDirty = 1;
    bar.InvalidateAll();
    wholeDirty = 1;
    InvalidateAll();
}

int CGradientDlg::Draw(uint32_t tick)
{
    const int drew = CFilterDialog::Draw(tick);
    CriticalLock g(lock);
    // The disc has to be blended again whenever the base class repainted the back buffer, and also
    // when only the preview is new.
    if ((drew || previewDirty) && preview.pixels && backBuffer.pixels) {
        const int d = std::max(1, density);
        AlphaBlendImage(backBuffer, preview, previewRect.left * d, previewRect.top * d, 0, 256);
        previewDirty = false;
        InvalidateAll();
    }
    return drew;
}

void CGradientDlg::RunAlgorithm()
{
    RedrawPreview();
    // The block is a member because the algorithm is given a pointer into it, and because OnOK
    // records it later.
    block = WriteParamBlock(CurrentParams());
    algorithm.SetParameterBlock(block.data(), block.size());
    if (StartFilterRun(&algorithm, block.data())) ++runsStarted;
}

void CGradientDlg::OnOK()
{
    CFilterDialog::OnOK();
    // Records the block the last run was given, not a fresh reading of the controls.
    if (result == 1) AddStepOf(STEP_GRADIENT, block);
}

void CGradientDlg::Apply()
{
    CFilterDialog::Apply();
    if (applied == 0) return;
    // Set directly: SetMode would save the bar's present colours as the colour mode's pair and
    // start another run. The next switch to colour therefore begins with red and blue again.
    mode = 1;
    {
        CriticalLock g(bar.lock);
        bar.first = kBlack;
        bar.second = kNearWhite;
        bar.red = 33;
        bar.green = 33;
        bar.blue = 33;
    }
    savedFirst = kRed;
    savedSecond = kBlue;
    if (CSSlider* s = SliderItem(kAmountSlider)) s->SetValue(50, 1);
    if (CSSlider* s = SliderItem(kAngleSlider)) s->SetValue(0, 1);
    // After an apply the exposure returns to 0, while OnInitDialog sets the slider up with -10.
    if (CSSlider* s = SliderItem(kExposureSlider)) s->SetValue(0, 1);
    UpdateControls();
}

int RunGradientDialog() { return RunFilterDialogOf<CGradientDlg>(); }
