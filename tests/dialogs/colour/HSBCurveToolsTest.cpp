// The hue curves dialog beyond its curves: Apply starts the three curves
// again (a colour applied once is not changed again by the next drag), the
// eyedropper strip picks a colour into its icon and marks its hue, and the
// box draws the hue bar, the other curves in grey and coloured handles.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/pixels/ColorTables.h"
#include "dialogs/FilterDialogSteps.h"
#include "dialogs/colour/CHSBCurveDlg.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/views/CSPicView.h"
#include "ui/window/input/ProgramCursor.h"

namespace hsbcurvetoolstest {

namespace {

SpriteMessage Message(int32_t id, intptr_t wParam, intptr_t lParam, uint32_t sender)
{
    SpriteMessage m{};
    m.id = id;
    m.wParam = wParam;
    m.lParam = lParam;
    m.senderSerial = sender;
    return m;
}

// The active layer in one colour (B, G, R).
void Paint(AlgorithmDialogHarness& h, uint16_t b, uint16_t g, uint16_t r)
{
    PixelBuffer16* layer = h.doc.GetActiveLayerImage();
    ASSERT_NE(layer, nullptr);
    for (size_t i = 0; i < layer->count; ++i) {
        uint16_t* p = layer->pixels + 4 * i;
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = 65535;
    }
}

std::array<uint16_t, 3> PixelOf(AlgorithmDialogHarness& h)
{
    const uint16_t* p = h.doc.GetActiveLayerImage()->At(4, 4);
    return {p[0], p[1], p[2]};
}

}  // namespace

TEST(HSBCurveTools, ApplyStartsTheCurvesAgainSoTheNextRunChangesNothingMore)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    Paint(h, 0, 0, 60000);
    CHSBCurveDlg d;
    ASSERT_EQ(d.Create(CHSBCurveDlg::kTemplateId), 1);
    std::array<uint16_t, 3> applied{}, again{};
    h.Script({[&] {
                  d.box.SetPoints(CHSBCurveBox::FlatPoints(16384));  // half the saturation
                  d.box.NotifyParent(SPM_CURVE_CHANGED, CHSBCurveDlg::kBoxId, 0);
              },
              SettledOnTheLayer(h, d), [&] { d.Apply(); }, WaitFor(h, [&] { return d.applied != 0; }),
              [&] {
                  applied = PixelOf(h);
                  for (const auto& s : d.stored)
                      for (const CurvePoint& p : s) EXPECT_EQ(p.y, CHSBCurve::kNeutral);
                  for (const CurvePoint& p : d.box.Points()) EXPECT_EQ(p.y, CHSBCurve::kNeutral);
                  for (const ToneTable& t : *d.tables) EXPECT_EQ(t[12345], CHSBCurve::kNeutral);
                  // The next drag (of another curve, left where it was).
                  d.layerChanged = false;
                  d.SelectCurve(2);
                  d.box.NotifyParent(SPM_CURVE_CHANGED, CHSBCurveDlg::kBoxId, 0);
              },
              SettledOnTheLayer(h, d), [&] { again = PixelOf(h); }, h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    d.DoModal();
    EXPECT_LT(applied[0] + 1000, applied[2]) << "the first run took half the saturation";
    EXPECT_GT(applied[0], 1000);
    // A run after Apply starts from no change (the colour round trip of the
    // flat curves moves a channel by a few units at most).
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(again[c], applied[c], 16) << "channel " << c;
}

TEST(HSBCurveTools, TheEyedropperPicksIntoItsIconAndMarksTheHue)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    Paint(h, 0, 40000, 0);  // green
    CHSBCurveDlg d;
    ASSERT_EQ(d.Create(CHSBCurveDlg::kTemplateId), 1);
    h.Script({[&] {
                  const PanelItem* item = d.toolStrip.FindItem(CHSBCurveDlg::kEyedropperItem);
                  ASSERT_NE(item, nullptr);
                  ASSERT_NE(item->icon.pixels, nullptr) << "the eyedropper cell, not a caption";
                  EXPECT_EQ(item->caption[0], 0);
                  const int modeBefore = d.viewMode;
                  d.OnSpriteMessage(Message(SPM_PANEL_CLICK, CHSBCurveDlg::kEyedropperItem, 0, d.toolStrip.serial));
                  EXPECT_EQ(d.eyedropper.Active(), true);
                  EXPECT_EQ(d.viewMode, CFilterDialog::kViewBefore);
                  EXPECT_EQ(d.beforeView.programCursor, kEyedropperCursor);
                  d.OnSpriteMessage(Message(SPM_VIEW_NOTIFY, kViewPicked, PackPickPoint(10, 5), d.beforeView.serial));
                  EXPECT_EQ(d.eyedropper.Active(), false);
                  EXPECT_EQ(d.viewMode, modeBefore);
                  EXPECT_EQ(d.picked, (std::array<uint16_t, 4>{0, 40000, 0, 65535}));
                  // The swatch in the icon's corner, the plain cell beside it.
                  const PixelBuffer8& icon = d.toolStrip.FindItem(CHSBCurveDlg::kEyedropperItem)->icon;
                  uint8_t bgra[4];
                  ConvertPixel16To8(d.picked.data(), bgra);
                  EXPECT_EQ(icon.At(3, 3)[1], bgra[1]);
                  EXPECT_EQ(icon.At(3, 3)[2], bgra[2]);
                  EXPECT_EQ(icon.At(3, 3)[3], 255);
                  // Green is a third of the way round the hue axis.
                  const Rect b = d.box.GetRect(), plot = d.box.PlotRect();
                  const int third = b.left + plot.left + (plot.right - plot.left) / 3;
                  EXPECT_NEAR(d.MarkerX(), third, 2);
                  // Outside the photo: no colour, no swatch, no marker.
                  d.eyedropper.Start();
                  d.Pick(-500, -500);
                  EXPECT_EQ(d.MarkerX(), -1);
                  EXPECT_EQ(d.toolStrip.FindItem(CHSBCurveDlg::kEyedropperItem)->icon.At(3, 3)[3],
                            d.pickIcons.Plain()->At(3, 3)[3]);
              },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    d.DoModal();
}

TEST(HSBCurveTools, TheBoxDrawsTheHueBarTheOtherCurvesAndColouredHandles)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CHSBCurveDlg d;
    ASSERT_EQ(d.Create(CHSBCurveDlg::kTemplateId), 1);
    h.Script({[&] {
                  // The saturation curve (shown) at a quarter; the hue and
                  // lightness curves stay flat in the middle.
                  d.box.SetPoints(CHSBCurveBox::FlatPoints(16384));
                  d.box.NotifyParent(SPM_CURVE_CHANGED, CHSBCurveDlg::kBoxId, 0);
                  CHSBCurveBox& box = d.box;
                  if (!box.backBuffer.pixels) {
                      ASSERT_EQ(box.AllocBuffers(), 1);
                  }
                  box.wholeDirty = 1;
                  ASSERT_EQ(box.Draw(0), 1);
                  const int dens = box.density > 1 ? box.density : 1;
                  const Rect r = box.PlotRect();
                  const auto at = [&](int x, int y) { return box.backBuffer.At(x * dens, y * dens); };
                  // The hue bar under the plot: red, green and blue a third apart.
                  const int w = r.right - r.left;
                  const uint8_t* red = at(r.left + 1, r.bottom + 5);
                  const uint8_t* green = at(r.left + w / 3, r.bottom + 5);
                  const uint8_t* blue = at(r.left + 2 * w / 3, r.bottom + 5);
                  EXPECT_GT(red[2], red[1] + 40);
                  EXPECT_GT(green[1], green[2] + 40);
                  EXPECT_GT(blue[0], blue[1] + 40);
                  // The other curves in grey at the middle, the shown one
                  // light at a quarter, between two handles.
                  const int x = r.left + w / 24;
                  const int middle = r.bottom - (r.bottom - r.top) * 32768 / 65535;
                  const int quarter = r.bottom - (r.bottom - r.top) * 16384 / 65535;
                  bool grey = false, light = false;
                  for (int y = middle - 1; y <= middle + 1; ++y) grey = grey || at(x, y)[0] == 128;
                  for (int y = quarter - 1; y <= quarter + 1; ++y) light = light || at(x, y)[0] == 240;
                  EXPECT_TRUE(grey) << "the hue and lightness curves behind";
                  EXPECT_TRUE(light) << "the saturation curve";
                  // The handle at a third of the way (green) shows green at
                  // a quarter saturation.
                  const CurvePoint& p = box.Points()[4];
                  const int hx = (p.handle.left + p.handle.right) / 2, hy = (p.handle.top + p.handle.bottom) / 2;
                  const uint8_t* handle = at(hx, hy);
                  const uint32_t want = CHSBCurveBox::HandleColour(1, p.x, p.y);
                  EXPECT_EQ(handle[1], (want >> 8) & 0xFF);
                  EXPECT_EQ(handle[2], (want >> 16) & 0xFF);
                  EXPECT_GT(handle[1], handle[2]);
              },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    d.DoModal();
}

}  // namespace hsbcurvetoolstest
