// The curves dialog on the editor's document with the real algorithm: a
// lifted curve brightens the layer and OK stores the step of the table in
// force; Cancel brings the layer back; OK without a finished run writes no
// step.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "algorithms/tone/CCurve.h"
#include "algorithms/steps/StepIds.h"
#include "algorithms/steps/StepTable.h"
#include "core/pixels/ColorTables.h"
#include "dialogs/FilterDialogSteps.h"
#include "dialogs/exposure/CCurveDlg.h"
#include "ui/AlgorithmDialogTestSupport.h"

namespace curvedialogtest {

namespace {

// A point in the middle of the diagonal lifted to 48000, as a drag ends.
DialogHarness::Step Lift(CCurveDlg& d)
{
    return [&d] {
        std::vector<CurvePoint> p = CCurveDlg::IdentityPoints();
        CurvePoint m;
        m.x = 32768;
        m.y = 48000;
        m.kind = 4;
        p.insert(p.begin() + 1, m);
        d.box.SetPoints(p);
        d.box.NotifyParent(SPM_CURVE_CHANGED, CCurveDlg::kBoxId, 0);
    };
}

std::vector<uint16_t> LayerPixels(AlgorithmDialogHarness& h)
{
    const PixelBuffer16* image = h.doc.GetActiveLayerImage();
    return std::vector<uint16_t>(image->pixels, image->pixels + size_t(image->width) * image->height * 4);
}

}  // namespace

TEST(CurveDialog, OKStoresTheLiftedCurveAsOneStep)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CCurveDlg d;
    ASSERT_EQ(d.Create(CCurveDlg::kTemplateId), 1);
    const size_t before = h.history.steps.size();
    h.Script({Lift(d), SettledOnTheLayer(h, d), h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    ASSERT_EQ(h.history.steps.size(), before + 1);
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(step.stepId, STEP_CURVE);
    ASSERT_EQ(step.paramLength, 265u);
    ToneTable table;
    d.box.CopyTable(table);
    EXPECT_EQ(std::vector<uint8_t>(step.params, step.params + step.paramLength),
              CCurve::StoreStep(CCurve::MODE_ALL, &table));
    // The layer's grey 40000 lies past the lifted middle.
    EXPECT_EQ(h.doc.GetActiveLayerImage()->pixels[0], table[40000]);
    EXPECT_GT(table[40000], 50000);
}

TEST(CurveDialog, CancelBringsTheLayerBackAndOKAtOnceWritesNoStep)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    const std::vector<uint16_t> start = LayerPixels(h);
    const size_t before = h.history.steps.size();
    {
        CCurveDlg d;
        ASSERT_EQ(d.Create(CCurveDlg::kTemplateId), 1);
        h.Script({Lift(d), SettledOnTheLayer(h, d), h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
        d.DoModal();
        EXPECT_NE(d.result, 1);
    }
    EXPECT_EQ(LayerPixels(h), start);
    EXPECT_EQ(h.history.steps.size(), before);
    {
        CCurveDlg d;
        ASSERT_EQ(d.Create(CCurveDlg::kTemplateId), 1);
        h.Script({h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
        ASSERT_EQ(d.DoModal(), 1);
    }
    EXPECT_EQ(LayerPixels(h), start);
    EXPECT_EQ(h.history.steps.size(), before);
}

namespace {

// The point in the middle of the diagonal lifted to 48000.
std::vector<CurvePoint> LiftedPoints()
{
    std::vector<CurvePoint> p = CCurveDlg::IdentityPoints();
    CurvePoint m;
    m.x = 32768;
    m.y = 48000;
    m.kind = 4;
    p.insert(p.begin() + 1, m);
    return p;
}

PixelBuffer16 Uniform(int w, int h, uint16_t b, uint16_t g, uint16_t r)
{
    PixelBuffer16 image;
    EXPECT_EQ(image.Create(w, h), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = image.At(x, y);
            p[0] = b, p[1] = g, p[2] = r, p[3] = 65535;
        }
    return image;
}

}  // namespace

// Each channel keeps its own curve; the channel shown says which apply: a
// red curve edited and left for RGB is stored but not applied, and shown
// again it applies red, green and blue together as a 793-byte step.
TEST(CurveDialog, EachChannelKeepsItsCurveAndTheShownOneSaysWhatApplies)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    const std::vector<uint16_t> start = LayerPixels(h);
    CCurveDlg d;
    ASSERT_EQ(d.Create(CCurveDlg::kTemplateId), 1);
    const auto menu = [&d](int channel) {
        return [&d, channel] {
            SpriteMessage m;
            m.id = SPM_MENU_COMMAND;
            m.wParam = CCurveDlg::kChannelFirst + channel;
            d.OnSpriteMessage(m);
        };
    };
    h.Script({menu(CCurveDlg::kRed),
              [&] {
                  EXPECT_EQ(d.box.channel, CCurveDlg::kRed);
                  d.box.SetPoints(LiftedPoints());
                  d.box.NotifyParent(SPM_CURVE_CHANGED, CCurveDlg::kBoxId, 0);
              },
              SettledOnTheLayer(h, d),
              [&] {
                  // Red lifted, green and blue as they were.
                  const uint16_t* p = h.doc.GetActiveLayerImage()->pixels;
                  EXPECT_GT(p[2], 45000);
                  EXPECT_EQ(p[1], 40000);
                  EXPECT_EQ(p[0], 40000);
                  d.layerChanged = false;
              },
              menu(CCurveDlg::kRGB),
              [&] {
                  EXPECT_EQ(d.box.channel, CCurveDlg::kRGB);
                  EXPECT_EQ(d.box.Points().size(), 2u);
                  EXPECT_EQ(d.stored[CCurveDlg::kRed].size(), 3u);
                  d.RerunPreview();
              },
              SettledOnTheLayer(h, d),
              [&] { EXPECT_EQ(LayerPixels(h), start); },
              menu(CCurveDlg::kRed),
              [&] {
                  ASSERT_EQ(d.box.Points().size(), 3u);
                  EXPECT_EQ(d.box.Points()[1].y, 48000);
                  d.layerChanged = false;
                  d.RerunPreview();
              },
              SettledOnTheLayer(h, d), h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(step.stepId, STEP_CURVE);
    ASSERT_EQ(step.paramLength, 793u);
    EXPECT_EQ(std::vector<uint8_t>(step.params, step.params + step.paramLength),
              CCurve::StoreStep(CCurve::MODE_RGB_FIRST, &(*d.tables)[CCurveDlg::kRed]));
    EXPECT_EQ(step.params[0], 1);
    // The step replays through the step table to the dialog's result (the
    // packed red curve within a little of the drawn one; green and blue
    // stay exactly).
    PixelBuffer16 source, replayed;
    ASSERT_EQ(source.Create(20, 10), 1);
    for (size_t i = 0; i < source.count * 4; ++i) source.pixels[i] = start[i];
    StepInput in;
    in.block = {step.params, step.paramLength};
    in.source = &source;
    in.destination = &replayed;
    ASSERT_EQ(StepTable::Run(STEP_CURVE, in), 1);
    const uint16_t* got = h.doc.GetActiveLayerImage()->pixels;
    EXPECT_GT(got[2], 45000);
    EXPECT_NEAR(replayed.pixels[2], got[2], 200);
    EXPECT_EQ(replayed.pixels[1], got[1]);
    EXPECT_EQ(replayed.pixels[0], got[0]);
}

// The luminance curve runs as mode 4 with one table: 265 bytes.
TEST(CurveDialog, TheLuminanceCurveIsOneTableOfModeFour)
{
    std::array<ToneTable, CCurveDlg::kChannels> t{};
    for (size_t c = 0; c < t.size(); ++c) t[c].fill(uint16_t(c));
    EXPECT_EQ((*CCurveDlg::RunTablesOf(t, CCurveDlg::kLuminance))[0], 4);
    EXPECT_EQ((*CCurveDlg::RunTablesOf(t, CCurveDlg::kRGB))[0], 0);
    for (int c = CCurveDlg::kRed; c <= CCurveDlg::kBlue; ++c) EXPECT_EQ((*CCurveDlg::RunTablesOf(t, c))[0], 1);
    EXPECT_EQ(CCurve::StoreStep(CCurve::MODE_LUMA, &t[4]).size(), 265u);
}

TEST(CurveDialogAuto, FewerThanThreeHundredSamplesGiveTheIdentity)
{
    const PixelBuffer16 image = Uniform(9, 11, 30000, 20000, 10000);  // 99 pixels, 297 samples in RGB
    ToneTable t;
    int black = -1, white = -1;
    CCurveDlg::AutoCurveTable(image, CCurveDlg::kRGB, true, false, t, &black, &white);
    EXPECT_EQ(black, 0);
    EXPECT_EQ(white, 65535);
    for (size_t i = 0; i < t.size(); i += 997) EXPECT_EQ(t[i], i) << i;
}

TEST(CurveDialogAuto, LevelsKeepTheBlackPointLowAndTheWhitePointHigh)
{
    struct Case {
        uint16_t low, high;
        int channel;
        bool eightBit;
    };
    for (const Case c : {Case{100, 3000, CCurveDlg::kRGB, false}, Case{100, 3000, CCurveDlg::kRed, true},
                         Case{10000, 60000, CCurveDlg::kGreen, false}, Case{10000, 60000, CCurveDlg::kLuminance, true}}) {
        // Half the photo at `low`, half at `high`.
        PixelBuffer16 image = Uniform(40, 30, c.low, c.low, c.low);
        for (int y = 15; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                uint16_t* p = image.At(x, y);
                p[0] = p[1] = p[2] = c.high;
            }
        ToneTable t;
        int black = -1, white = -1;
        CCurveDlg::AutoCurveTable(image, c.channel, true, c.eightBit, t, &black, &white);
        EXPECT_LE(black, 4000);
        EXPECT_GE(white, 40000);
        if (c.low < 4000) {
            EXPECT_EQ(black, c.low);
        }
        EXPECT_EQ(t[size_t(black)], 0);
        EXPECT_EQ(t[size_t(white)], 65535);
        for (size_t i = 1; i < t.size(); ++i) ASSERT_LE(t[i - 1], t[i]) << i;
    }
}

TEST(CurveDialogAuto, TheAdaptiveCurveOfAUniformGreyGivesItsBinTwoFifths)
{
    const PixelBuffer16 image = Uniform(64, 64, 33000, 33000, 33000);  // coarse bin 32
    ToneTable t;
    int black = -1, white = -1;
    CCurveDlg::AutoCurveTable(image, CCurveDlg::kRGB, false, false, t, &black, &white);
    EXPECT_EQ(black, 0);
    EXPECT_EQ(white, 65535);
    const double bin = (t[33 * 1024 - 1] - t[32 * 1024]) / 65535.0;
    EXPECT_NEAR(bin, 0.4 + 0.6 / 64, 0.002);
    const double other = (t[1024 + 1023] - t[1024]) / 65535.0;
    EXPECT_NEAR(other, 0.6 / 64, 0.001);
    EXPECT_LE(t[65535], 65535);
    for (size_t i = 1; i < t.size(); ++i) ASSERT_LE(t[i - 1], t[i]) << i;
}

// Automatic levels with green shown: red and blue get theirs first, green
// last, each with its two end points; the box shows green's table.
TEST(CurveDialog, AutomaticLevelsOfAColourChannelSetAllThree)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CCurveDlg d;
    ASSERT_EQ(d.Create(CCurveDlg::kTemplateId), 1);
    h.Script({[&] {
                  // A before image with its own black and white points per channel.
                  d.beforeImage = Uniform(40, 30, 2000, 3000, 1000);
                  for (int y = 15; y < 30; ++y)
                      for (int x = 0; x < 40; ++x) {
                          uint16_t* p = d.beforeImage.At(x, y);
                          p[0] = 50000, p[1] = 45000, p[2] = 60000;
                      }
                  d.SelectChannel(CCurveDlg::kGreen, true);
                  d.AutoCurve(true);
                  EXPECT_EQ(d.box.channel, CCurveDlg::kGreen);
                  EXPECT_EQ(d.stored[CCurveDlg::kRed][0].x, 1000);
                  EXPECT_EQ(d.stored[CCurveDlg::kRed][1].x, 60000);
                  EXPECT_EQ(d.stored[CCurveDlg::kGreen][0].x, 3000);
                  EXPECT_EQ(d.stored[CCurveDlg::kBlue][1].x, 50000);
                  EXPECT_EQ(d.stored[CCurveDlg::kRGB][1].x, 65535);
                  ToneTable shown;
                  d.box.CopyTable(shown);
                  EXPECT_EQ(shown, (*d.tables)[CCurveDlg::kGreen]);
                  EXPECT_EQ(shown[3000], 0);
                  EXPECT_EQ(shown[45000], 65535);
              },
              SettledOnTheLayer(h, d), h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    d.DoModal();
}

// The eyedropper: the colour round the click marks the shown channel's
// input axis; a pick in black gives no marker; Apply starts the curves
// again from the diagonal.
TEST(CurveDialog, ThePickedColourMarksTheAxisAndApplyResetsTheCurves)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CCurveDlg d;
    ASSERT_EQ(d.Create(CCurveDlg::kTemplateId), 1);
    h.Script({[&] {
                  d.eyedropper.Start();
                  EXPECT_EQ(d.viewMode, CFilterDialog::kViewBefore);
                  EXPECT_EQ(d.beforeView.programCursor, 164);
                  d.Pick(10, 5);
                  EXPECT_EQ(d.eyedropper.Active(), false);
                  EXPECT_EQ(d.picked[2], 40000);
                  EXPECT_EQ(d.PickedValue(), 40000);
                  const Rect r = d.box.GetRect();
                  const int x = d.MarkerX();
                  EXPECT_EQ(x, r.left + 12 + SrgbEncodeTable[40000] * (r.right - 8 - r.left - 12) / 255);
                  // The connector runs down from the marker towards the eyedropper.
                  if (!d.backBuffer.pixels) {
                      ASSERT_EQ(d.AllocBuffers(), 1);
                  }
                  d.wholeDirty = 1;
                  d.Draw(0);
                  const int dens = d.density > 1 ? d.density : 1;
                  const uint8_t* line = d.backBuffer.At(x * dens, (r.bottom + 14) * dens);
                  EXPECT_EQ(line[0], 0xE6);
                  EXPECT_EQ(line[1], 0xE6);
                  EXPECT_EQ(line[2], 0xE6);
                  // The eyedropper shows the colour in its corner.
                  const PixelBuffer8& swatch = d.toolStrip.FindItem(CCurveDlg::kEyedropperItem)->icon;
                  ASSERT_NE(swatch.pixels, nullptr);
                  uint8_t bgra[4];
                  ConvertPixel16To8(d.picked.data(), bgra);
                  EXPECT_EQ(swatch.At(3, 3)[2], bgra[2]);
                  EXPECT_EQ(swatch.At(3, 3)[3], 255);
                  // A pick in black (outside the photo here) gives no
                  // marker and the plain icon again.
                  d.eyedropper.Start();
                  d.Pick(-500, -500);
                  EXPECT_EQ(d.picked, (std::array<uint16_t, 4>{0, 0, 0, 0}));
                  EXPECT_EQ(d.MarkerX(), -1);
                  const PixelBuffer8& plain = d.toolStrip.FindItem(CCurveDlg::kEyedropperItem)->icon;
                  EXPECT_EQ(plain.At(3, 3)[3], d.toolIcons.Get(4)->At(3, 3)[3]);
                  d.SelectChannel(CCurveDlg::kBlue, true);
                  d.box.SetPoints(LiftedPoints());
                  d.box.NotifyParent(SPM_CURVE_CHANGED, CCurveDlg::kBoxId, 0);
              },
              SettledOnTheLayer(h, d), [&] { d.Apply(); }, WaitFor(h, [&] { return d.applied != 0; }),
              [&] {
                  EXPECT_EQ(d.box.channel, CCurveDlg::kRGB);
                  for (const auto& s : d.stored) EXPECT_EQ(s.size(), 2u);
                  EXPECT_EQ((*d.tables)[CCurveDlg::kBlue][12345], 12345);
              },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    d.DoModal();
}

// The view switch (once answered Yes) starts every curve again in the
// other view; straight and smooth rebuild the shown channel's table.
TEST(CurveDialog, TheViewSwitchAndTheCurveShapeRebuildTheShownTable)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CCurveDlg d;
    ASSERT_EQ(d.Create(CCurveDlg::kTemplateId), 1);
    h.Script({[&] {
                  EXPECT_EQ(d.box.axisMode, 1);
                  EXPECT_EQ(d.toolStrip.FindItem(CCurveDlg::kEightBitItem)->checked, 1);
                  d.SelectChannel(CCurveDlg::kRed, true);
                  d.box.SetPoints(LiftedPoints());
                  d.SwitchView(false);
                  EXPECT_EQ(d.box.axisMode, 2);
                  EXPECT_EQ(d.box.channel, CCurveDlg::kRGB);
                  EXPECT_EQ(d.stored[CCurveDlg::kRed].size(), 2u);
                  d.UpdateToolbar();
                  EXPECT_EQ(d.toolStrip.FindItem(CCurveDlg::kSixteenBitItem)->checked, 1);
                  d.box.SetPoints(LiftedPoints());
                  d.SetSmooth(false);
                  // Straight: the middle of the first segment is halfway up.
                  EXPECT_EQ((*d.tables)[CCurveDlg::kRGB][16384], 24000);
                  d.SetSmooth(true);
                  EXPECT_NE((*d.tables)[CCurveDlg::kRGB][16384], 24000);
                  EXPECT_EQ(d.toolStrip.FindItem(CCurveDlg::kSmoothItem)->checked, 1);
              },
              SettledOnTheLayer(h, d), h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    d.DoModal();
}

}  // namespace curvedialogtest
