/*
 * Lets the user shape three curves over the hue circle and previews them on the photo. The box
 * edits one curve at a time; the points of the others wait in stored, while tables holds the
 * values of all three. A change in the box updates the shown curve's table and reruns the preview,
 * which reads a separate copy, runTables, so that later edits do not reach a run in progress. Each
 * run also rebuilds block, the settings that OnOK records as a step.
 */
#include "dialogs/colour/CHSBCurveDlg.h"

#include <string>

#include "algorithms/steps/StepIds.h"
#include "core/pixels/ColorTables.h"
#include "ui/controls/CSButton.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/SpriteMessage.h"
#include "ui/views/CSPicView.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/window/input/ProgramCursor.h"

namespace {

// The order is that of the curve numbers 0 to 2 and of the menu commands that start at kHueCurve.
constexpr const char16_t* kCurveKeys[] = {u"dlgHue", u"dlgSat", u"dlgLumin"};
constexpr uint32_t kConnectorGrey = 0xE6E6E6;

}  // namespace

CHSBCurveDlg::CHSBCurveDlg()
    : curveMenu(kCurveButton, kHueCurve, kCurveKeys),
      tables(std::make_unique<std::array<ToneTable, 3>>()), runTables(std::make_unique<std::array<ToneTable, 3>>())
{
}

void CHSBCurveDlg::ResetCurves()
{
    // Points and tables are flattened together: the box draws from the points and the algorithm
    // reads the tables, so resetting just one would make them disagree.
    for (auto& s : stored) s = CHSBCurveBox::FlatPoints(CHSBCurve::kNeutral);
    for (ToneTable& t : *tables) t.fill(CHSBCurve::kNeutral);
    box.smooth = 1;
    box.hsbTables = tables->data();
    box.curve = shown;
    box.SetPoints(stored[size_t(shown)]);
    box.InvalidateAll();
}

void CHSBCurveDlg::SelectCurve(int curve)
{
    if (curve < 0 || curve > 2) return;
    // The points of the curve being left must be saved before shown changes, or they would land in
    // the new curve's place. Its table needs no saving, as SPM_CURVE_CHANGED keeps it up to date.
    stored[size_t(shown)] = box.Points();
    shown = curve;
    box.curve = shown;
    box.SetPoints(stored[size_t(shown)]);
    box.InvalidateAll();
    ShowCurveName();
}

void CHSBCurveDlg::ShowCurveName()
{
    if (auto* b = dynamic_cast<CSButton*>(GetDlgItem(kCurveButton))) {
        b->SetCaption(std::u16string(UIText(kCurveKeys[shown])).c_str());
        b->InvalidateAll();
    }
}

int CHSBCurveDlg::OnInitDialog()
{
    if (!CFilterDialog::OnInitDialog()) return 0;
    CDialogControl* frame = GetDlgItem(kBoxFrame);
    if (!frame || !GetDlgItem(kCurveButton) || !window) return 0;
    if (!box.Create(this, window, kBoxId, 2, frame->GetRect())) return 0;
    AddChild(&box);
    if (!curveMenu.Attach(*this, kMenuId, kMenuLevel)) return 0;
    box.SetBitMode(2, 2);
    // The eyedropper strip over frame 1121.
    CDialogControl* place = GetDlgItem(kToolFrame);
    if (!place || !pickIcons.Load()) return 0;
    const Rect r = place->GetRect();
    if (!toolStrip.Create(this, window, kToolStripId, 2, Rect(r.left, r.top, r.left + 30, r.top + 30))) return 0;
    AddChild(&toolStrip);
    if (!toolStrip.AddItem(kEyedropperItem, 2, nullptr, nullptr, pickIcons.Plain(), 0, 0, 30, 30, pickIcons.DensePlain()))
        return 0;
    ResetCurves();
    ShowCurveName();
    *runTables = *tables;
    // The settings block is filled from the flat curves here, so it is valid even before the first
    // run.
    block = CHSBCurve::StoreStep(runTables->data());
    return 1;
}

int CHSBCurveDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    // Stays -1 when the menu helper handles a message without a choice; the message is then
    // consumed and the curve left alone.
    int chosen = -1;
    if (curveMenu.Handle(*this, msg, shown, chosen)) {
        if (chosen >= 0) SelectCurve(chosen);
        return 1;
    }
    switch (msg.id) {
    case SPM_COMMAND:
        if (msg.wParam == kResetButton) {
            ResetCurves();
            RerunPreview();
            return 1;
        }
        break;
    case SPM_PANEL_CLICK:
        // A strip that has not been created has serial 0, which must not match a message with
        // sender 0.
        if (msg.senderSerial == toolStrip.serial && toolStrip.serial != 0 && msg.wParam == kEyedropperItem) {
            eyedropper.Toggle();
            return 1;
        }
        break;
    case SPM_VIEW_NOTIFY:
        if (SPoint p; eyedropper.PickedAt(msg, p)) {
            Pick(p.x, p.y);
            return 1;
        }
        break;
    case SPM_CURVE_CHANGED:
        // Just the shown curve's table is replaced; the other two keep their values, so the run
        // applies all three curves together.
        box.CopyTable((*tables)[size_t(shown)]);
        RerunPreview();
        return 1;
    default:
        break;
    }
    return CFilterDialog::OnSpriteMessage(msg);
}

void CHSBCurveDlg::RunAlgorithm()
{
    *runTables = *tables;  // no run is outstanding here
    // Taken from the same copy the run reads, so the recorded step matches what is computed.
    block = CHSBCurve::StoreStep(runTables->data());
    algorithm.SetCurves(runTables->data());
    StartFilterRun(&algorithm, block.data());
}

void CHSBCurveDlg::OnOK()
{
    CFilterDialog::OnOK();
    // The step is added after the base class has finished, and then just when the dialog succeeded
    // and the layer really changed.
    if (result == 1 && layerChanged) AddStepOf(STEP_HSB_CURVE, block);
}

void CHSBCurveDlg::OnApplied()
{
    // The applied photo is the new starting point: the curves start flat.
    ResetCurves();
}

void CHSBCurveDlg::Pick(int32_t x, int32_t y)
{
    picked = eyedropper.Pick(x, y, kPickRadius);
    pickIcons.Show(toolStrip, kEyedropperItem, picked);
    // Draw paints the marker on whole redraws alone, so a new pick has to ask for one.
    wholeDirty = 1;
    InvalidateAll();
}

int CHSBCurveDlg::MarkerX() const
{
    if (PickButtonIcons::Luminance(picked) == 0 || !box.window) return -1;
    uint16_t hsl[4] = {picked[0], picked[1], picked[2], picked[3]};
    ConvertRgbToHsl16(hsl, 1);
    const Rect b = box.GetRect();
    const Rect plot = box.PlotRect();
    const int left = b.left + plot.left, right = b.left + plot.right;
    // Scales the hue word from 0..65535 to the plot's width. With left 20, right 220 and hue 32768
    // the result is 20 + 200 * 32768 / 65535 = 120.
    return left + static_cast<int>(int64_t(right - left) * hsl[2] / 65535);
}

int CHSBCurveDlg::Draw(uint32_t tick)
{
    // Sampled before the base class draws, so the test below uses the state this frame started
    // with.
    const bool whole = wholeDirty != 0;
    const int drew = CFilterDialog::Draw(tick);
    const int x = MarkerX();
    if (!whole || !drew || x < 0 || !backBuffer.pixels) return drew;
    // The picked colour's hue under the plot, and a line from it to the
    // eyedropper.
    const int d = density > 1 ? density : 1;
    const Rect r = box.GetRect();
    const Rect strip = toolStrip.GetRect();
    if (const PixelBuffer8* marker = UIResource().Painter().Shared(d).controlStrip.Get(CUIPainter::kCellValueMarker))
        AlphaBlendImage(backBuffer, *marker, (x - 6) * d, (r.bottom - 1) * d, 1, 256);
    // The level of the horizontal piece, halfway between the marker's foot and the strip. With
    // r.bottom 300 and strip.top 330 it is (330 + 310) / 2 = 320.
    const int m = (strip.top + r.bottom + 10) / 2;
    const int turn = strip.left + 8;
    const auto line = [&](int l, int t, int rr, int bt) { FillRect(backBuffer, l * d, t * d, rr * d, bt * d, kConnectorGrey, 255); };
    line(x, r.bottom + 11, x + 1, m + 1);
    // The marker may lie on either side of the eyedropper, so the ends are ordered first; the
    // extra unit closes the corner.
    line(std::min(x, turn), m, std::max(x, turn) + 1, m + 1);
    line(turn, m, turn + 1, strip.top);
    InvalidateAll();
    return drew;
}

int RunHSBCurveDialog() { return RunFilterDialogOf<CHSBCurveDlg>(); }
