/*
 * Tints a black and white mix by three reference colours and reruns the filter as the settings
 * change. The blender, two sliders and the references meet in CurrentParams, whose result
 * RunAlgorithm keeps in block for the run; OnOK records that same block as the history step. A new
 * reference also goes through RedrawSwatches, which makes the strip image that Draw later lays
 * over the painted dialog. OnInitDialog has to set toneStrip and add the panel's items before
 * RedrawSwatches can work.
 */
#include "dialogs/colour/CToneMakerDlg.h"

#include <algorithm>
#include <memory>
#include <new>

#include "algorithms/steps/StepIds.h"
#include "core/pixels/ColorTables.h"
#include "dialogs/colour/CColorPickerDlg.h"
#include "ui/controls/CSSlider.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/SpriteRegistry.h"

namespace {

constexpr const char16_t* kItemKeys[3] = {u"dlgShadow", u"dlgMid", u"dlgHigh"};
constexpr Colour16 kDefaultReferences[3] = {
    {15000, 15000, 15000, 65535}, {32768, 32768, 32768, 65535}, {50000, 50000, 50000, 65535}};

}  // namespace

CToneMakerDlg::CToneMakerDlg()
{
    for (size_t i = 0; i < 3; ++i) references[i] = kDefaultReferences[i];
}

void CToneMakerDlg::Release(int flag)
{
    tonePanel.Release(flag);
    blender.Release(flag);
    CFilterDialog::Release(flag);
}

int CToneMakerDlg::OnInitDialog()
{
    if (!CFilterDialog::OnInitDialog()) return 0;
    CDialogControl* panelFrame = GetDlgItem(kPanelFrame);
    CDialogControl* blenderFrame = GetDlgItem(kBlenderFrame);
    CSSlider* mono = SliderItem(kMonoSlider);
    CSSlider* amount = SliderItem(kAmountSlider);
    if (!window || !panelFrame || !blenderFrame || !mono || !amount) return 0;

    const Rect frame = panelFrame->GetRect();
    const int w = frame.Width(), h = frame.Height();
    // From here h is at least 54, so the strip set below, which runs from 1 to h - 51 inside the
    // frame, is at least 2 units high.
    if (w <= 6 || h <= kItemRow + 4) return 0;
    // The panel holds the swatch row under the strip; the dialog draws the
    // strip itself (a see-through panel would hide the swatches' pixels).
    if (!tonePanel.Create(this, window, kTonePanelId, 2, Rect(frame.left, frame.bottom - kItemRow, frame.right, frame.bottom)))
        return 0;
    tonePanel.layout = 2;  // each swatch above its caption
    AddChild(&tonePanel);
    toneStrip = Rect(frame.left + 1, frame.top + 1, frame.right - 1, frame.top + h - 51);
    // The row is cut into thirds with 2 units kept free at the sides of each: for w = 300 the
    // items span 2 to 98, 102 to 198 and 202 to 298.
    const int lefts[3] = {2, w / 3 + 2, 2 * w / 3 + 2};
    const int rights[3] = {w / 3 - 2, 2 * w / 3 - 2, w - 2};
    for (int i = 0; i < 3; ++i) {
        const std::u16string caption(UIText(kItemKeys[i]));
        if (!tonePanel.AddItem(kShadowItem + i, 1, caption.c_str(), nullptr, nullptr, lefts[i], 0, rights[i], kItemRow))
            return 0;
    }
    mono->SetRange(0, 100, 100, 1, nullptr);
    mono->InvalidateAll();
    amount->SetRange(0, 100, 20, 1, nullptr);
    amount->InvalidateAll();
    if (!blender.Create(this, window, kBlenderId, 2, blenderFrame->GetRect())) return 0;
    AddChild(&blender);

    // Needs toneStrip and the three items from above. The preview comes last, when CurrentParams
    // can read the blender and both sliders.
    RedrawSwatches();
    TraceSliders({kMonoSlider, kAmountSlider});
    RerunPreview();
    return 1;
}

bool CToneMakerDlg::DrawToneStrip(const std::array<Colour16, 3>& colours, int width, int height, PixelBuffer8& out)
{
    if (width <= 0 || height <= 0) return false;
    // Only the reference colours are filled in; the blender's shares and the sliders stay out, so
    // moving those needs no new strip.
    ToneMakerParams p;
    for (size_t c = 0; c < 3; ++c) {
        p.shadow[c] = colours[0][c];
        p.midtone[c] = colours[1][c];
        p.highlight[c] = colours[2][c];
    }
    std::unique_ptr<ToneTable[]> tables(new (std::nothrow) ToneTable[3]);
    if (!tables || !CToneMaker::BuildTables(p, tables.get())) return false;
    if (!out.Create(width, height)) return false;
    for (int i = 0; i < width; ++i) {
        // Since i stays below width, g never passes 254: for width 100, column 50 gives 127 and
        // column 99 gives 252. The tables work on decoded 16-bit values, hence the decoding here
        // and the encoding below.
        const int g = int(int64_t(i) * 255 / width);
        const uint16_t lin = SrgbDecodeTable[g];
        // The first table gives red, the second green, the third blue.
        const uint8_t r = SrgbEncodeTable[tables[0][lin]];
        const uint8_t gr = SrgbEncodeTable[tables[1][lin]];
        const uint8_t b = SrgbEncodeTable[tables[2][lin]];
        for (int y = 0; y < height; ++y) {
            uint8_t* px = out.At(i, y);
            px[0] = b;
            px[1] = gr;
            px[2] = r;
            px[3] = 255;
        }
    }
    return true;
}

void CToneMakerDlg::RedrawSwatches()
{
    // The swatches follow the panel's density and the strip the dialog's own, because each is
    // drawn by a different sprite.
    const int d = std::max(1, tonePanel.density);
    for (int i = 0; i < 3; ++i) {
        const auto px = ToScreen(references[size_t(i)]);
        const uint32_t rgb = uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0];
        PixelBuffer8 icon, dense;
        // Without memory the item keeps the icon it had; a failed dense copy only means that the
        // normal icon is passed alone.
        if (!icon.Create(kSwatchWidth, kSwatchHeight)) continue;
        FillRect(icon, 0, 0, kSwatchWidth, kSwatchHeight, rgb, 255);
        if (d > 1 && dense.Create(kSwatchWidth * d, kSwatchHeight * d))
            FillRect(dense, 0, 0, dense.width, dense.height, rgb, 255);
        tonePanel.SetItemIcon(kShadowItem + i, icon, d > 1 && dense.pixels ? &dense : nullptr);
    }
    tonePanel.wholeDirty = 1;
    const int sd = density > 1 ? density : 1;
    PixelBuffer8 strip;
    const bool drawn = DrawToneStrip(references, toneStrip.Width() * sd, toneStrip.Height() * sd, strip);
    {
        // The strip is drawn before the lock is taken, which then covers only the exchange. After
        // a failure the old image is freed, so Draw shows no strip rather than one in outdated
        // colours.
        CriticalLock g(lock);
        if (drawn) stripImage = std::move(strip);
        else stripImage.Free();
    }
    wholeDirty = 1;
}

void CToneMakerDlg::PickReference(int index)
{
    if (index < 0 || index > 2) return;
    // The dialog can be gone when the picker returns. The serial is copied to the stack first, so
    // the check reads no member of a destroyed object.
    const int self = serial;
    const Colour16 picked = PickColor(references[size_t(index)]);
    if (!IsSerialAlive(self)) return;
    // Cancelled: the same colour with alpha 0, which the tinting ignores.
    references[size_t(index)] = picked;
    RedrawSwatches();
    UpdateData(1);
    RerunPreview();
}

int CToneMakerDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_PANEL_CLICK:
        // Item ids 9001 to 9003 become the indexes 0 to 2. A handled click goes straight to
        // CMessageSprite and skips what CFilterDialog would do with it.
        if (msg.senderSerial == tonePanel.serial && msg.wParam >= kShadowItem && msg.wParam <= kShadowItem + 2) {
            PickReference(int(msg.wParam) - kShadowItem);
            return CMessageSprite::OnSpriteMessage(msg);
        }
        break;
    case SPM_COMMAND:
        if (const CDialogControl* tip = GetDlgItem(kTipButton); tip && msg.senderSerial == tip->serial) {
            ShowMessageBox(std::u16string(UIText(u"refColorTip")).c_str(), 0, kMessageButtonsOK);
            return CMessageSprite::OnSpriteMessage(msg);
        }
        break;
    case SPM_SLIDER_CHANGED:
        RerunPreview();
        break;
    case SPM_EDIT_REFRESH:  // the blender's drag ended
        if (msg.senderSerial == blender.serial) {
            UpdateData(1);
            RerunPreview();
        }
        break;
    default:
        break;
    }
    return CFilterDialog::OnSpriteMessage(msg);
}

ToneMakerParams CToneMakerDlg::CurrentParams()
{
    ToneMakerParams p;
    {
        // Normalising and reading share one hold of the lock, so the three weights belong to the
        // same state of the blender.
        CriticalLock g(blender.lock);
        blender.Normalise();
        p.redWeight = blender.red;
        p.greenWeight = blender.green;
        p.blueWeight = blender.blue;
    }
    // A slider that is not found leaves its parameter at the default.
    if (CSSlider* mono = SliderItem(kMonoSlider)) p.monoShare = mono->value / mono->Divisor();
    if (CSSlider* amount = SliderItem(kAmountSlider)) p.toneStrength = amount->value / amount->Divisor();
    std::array<uint16_t, 3>* targets[3] = {&p.shadow, &p.midtone, &p.highlight};
    uint16_t* alphas[3] = {&p.shadowAlpha, &p.midtoneAlpha, &p.highlightAlpha};
    for (size_t i = 0; i < 3; ++i) {
        for (size_t c = 0; c < 3; ++c) (*targets[i])[c] = references[i][c];
        *alphas[i] = references[i][3];
    }
    return p;
}

void CToneMakerDlg::RunAlgorithm()
{
    block = WriteParamBlock(CurrentParams());
    algorithm.SetParameterBlock(block.data(), block.size());
    StartFilterRun(&algorithm, block.data());
}

void CToneMakerDlg::OnOK()
{
    CFilterDialog::OnOK();
    // The base call above settles the result, so it has to come first; a dialog that was not
    // accepted writes no step.
    if (result == 1) AddStepOf(STEP_TONE_MAKER, block);
}

int CToneMakerDlg::Draw(uint32_t tick)
{
    const int drew = CFilterDialog::Draw(tick);
    // The strip goes on only when the base has painted the back buffer in this call, and not at
    // all after RedrawSwatches freed it.
    if (!drew || !stripImage.pixels) return drew;
    const int d = density > 1 ? density : 1;
    // Only the position is scaled from units, as the image was already made at the dialog's
    // density.
    AlphaBlendImage(backBuffer, stripImage, toneStrip.left * d, toneStrip.top * d, 0, 256);
    InvalidateAll();
    return drew;
}

int RunToneMakerDialog() { return RunFilterDialogOf<CToneMakerDlg>(); }
