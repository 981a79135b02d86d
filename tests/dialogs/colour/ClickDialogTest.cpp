// Spot metering and white balance on the editor's document with their real
// algorithms: a click in the before view measures and runs, the first result
// shows side by side, clicks on nothing run nothing (spot metering) or the
// estimate (white balance), OK writes a plain step, Cancel restores.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dialogs/FilterDialogSteps.h"
#include "dialogs/colour/CSpotMeteringDlg.h"
#include "dialogs/colour/CWBDlg.h"
#include "ui/AlgorithmDialogTestSupport.h"

namespace {

// A click in the before view at a picture point, as the view reports it.
DialogHarness::Step Pick(CClickDlg& d, int32_t x, int32_t y)
{
    return [&d, x, y] {
        SpriteMessage m;
        m.id = SPM_VIEW_NOTIFY;
        m.wParam = kViewPicked;
        m.lParam = PackPickPoint(x, y);
        m.senderSerial = d.beforeView.serial;
        d.OnSpriteMessage(m);
    };
}

// A real click on the middle of the photo drawn in the before view.
DialogHarness::Step ClickPhoto(AlgorithmDialogHarness& h, CClickDlg& d)
{
    return [&h, &d] {
        h.Frame(d.beforeView);
        const Rect dialog = d.GetRect(), view = d.beforeView.GetRect(), drawn = d.beforeView.drawnRect;
        h.Click(dialog.left + view.left + (drawn.left + drawn.right) / 2,
                dialog.top + view.top + (drawn.top + drawn.bottom) / 2);
    };
}

// The active layer (20 x 10) with a warm cast: blue 20000, green 30000, red
// 40000.
void Warm(AlgorithmDialogHarness& h)
{
    PixelBuffer16* layer = h.doc.GetActiveLayerImage();
    uint16_t* p = layer->pixels;
    for (size_t i = 0; i < layer->count; ++i, p += 4) p[0] = 20000, p[1] = 30000, p[2] = 40000;
}

// Records the points OnPick receives.
class RecordingClickDlg : public CWBDlg {
public:
    void OnPick(int32_t x, int32_t y) override { picks.push_back({x, y}); }
    std::vector<SPoint> picks;
};

}  // namespace

TEST(ClickDialogs, WhiteBalanceNeutralisesTheClickedColourAndWritesAPlainStep)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    Warm(h);
    CWBDlg d;
    ASSERT_EQ(d.Create(CWBDlg::kTemplateId), 1);
    int modeAtOpening = -1, cursorAtOpening = -1, pickAtOpening = -1;
    bool changedAtOpening = true;
    int modeAfter = -1;
    h.Script({[&] {
                  modeAtOpening = d.viewMode;
                  cursorAtOpening = d.beforeView.programCursor;
                  pickAtOpening = d.beforeView.pickMode;
                  changedAtOpening = d.layerChanged;
              },
              // A real click in the middle of the before view (the layer is
              // one colour).
              ClickPhoto(h, d), Settled(h, d), [&] { modeAfter = d.viewMode; }, h.Key(VK_RETURN),
              WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_EQ(modeAtOpening, CFilterDialog::kViewBefore);
    EXPECT_EQ(cursorAtOpening, 156);
    EXPECT_EQ(pickAtOpening, 1);
    EXPECT_FALSE(changedAtOpening) << "no run at opening";
    EXPECT_EQ(modeAfter, CFilterDialog::kViewSideBySide) << "the first result side by side";
    EXPECT_EQ(d.block, (std::vector<uint8_t>{0x20, 0x4E, 0x30, 0x75, 0x40, 0x9C, 0xFF, 0xFF}))
        << "blue, green, red of the spot and the given-colour mode";
    const uint16_t* p = h.doc.GetActiveLayerImage()->pixels;
    EXPECT_LT(std::abs(int(p[0]) - int(p[2])), 1000) << p[0] << " " << p[1] << " " << p[2];
    EXPECT_LT(std::abs(int(p[1]) - int(p[2])), 1000);
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(std::u16string(step.name), u"WhiteBalance");
    EXPECT_EQ(step.hasParameters, 0);
    EXPECT_EQ(step.stepId, 0);
}

TEST(ClickDialogs, WhiteBalanceBesideThePhotoEstimatesItself)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    Warm(h);
    CWBDlg d;
    ASSERT_EQ(d.Create(CWBDlg::kTemplateId), 1);
    h.Script({Pick(d, -40, 3), Settled(h, d), h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_NE(d.DoModal(), 1);
    EXPECT_EQ(d.block, (std::vector<uint8_t>(8, 0))) << "mode 0: the automatic estimate";
    const uint16_t* p = h.doc.GetActiveLayerImage()->pixels;
    EXPECT_EQ(p[0], 20000) << "Cancel restores the layer";
    EXPECT_EQ(p[2], 40000);
}

TEST(ClickDialogs, SpotMeteringRunsOnlyOnACoveredSpot)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CSpotMeteringDlg d;
    ASSERT_EQ(d.Create(CSpotMeteringDlg::kTemplateId), 1);
    bool changedBeside = true;
    int modeBeside = -1;
    int radius = 0;
    // At 1600 % the disc is one pixel.
    h.Script({[&] {
                  d.beforeView.SetZoom(16.0);
                  radius = d.SampleRadius();
              },
              Pick(d, 500, 500), Settled(h, d),
              [&] {
                  changedBeside = d.layerChanged;
                  modeBeside = d.viewMode;
                  // The layer's left half transparent: a spot there runs nothing.
                  PixelBuffer16& before = d.beforeImage;
                  for (int y = 0; y < before.height; ++y)
                      for (int x = 0; x < 10; ++x) before.Row(y)[4 * x + 3] = 0;
              },
              Pick(d, 0, 0), Settled(h, d), [&] { changedBeside = changedBeside || d.layerChanged; },
              Pick(d, 15, 5), Settled(h, d), h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_EQ(radius, 1);
    EXPECT_FALSE(changedBeside) << "no run beside the photo or on a transparent spot";
    EXPECT_EQ(modeBeside, CFilterDialog::kViewBefore);
    ASSERT_EQ(d.block.size(), 8u);
    EXPECT_NE(d.block[6] | d.block[7], 0) << "the coverage word";
    // The grey 40000 metered to middle grey comes out darker.
    EXPECT_LT(h.doc.GetActiveLayerImage()->Row(5)[4 * 15], 40000);
    EXPECT_EQ(std::u16string(h.history.steps.back().name), u"SpotMetering");
}

TEST(ClickDialogs, OKWithoutAClickWritesAPlainStepForAnUnchangedLayer)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CSpotMeteringDlg d;
    ASSERT_EQ(d.Create(CSpotMeteringDlg::kTemplateId), 1);
    const size_t steps = h.history.steps.size();
    h.Script({h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_EQ(h.history.steps.size(), steps + 1);
    EXPECT_EQ(h.doc.GetActiveLayerImage()->pixels[0], 40000);
}

TEST(ClickDialogs, APickPointBeyondSixteenBitsArrivesWhole)
{
    AlgorithmDialogHarness h;
    RecordingClickDlg d;
    ASSERT_EQ(d.Create(CWBDlg::kTemplateId), 1);
    h.Script({Pick(d, 70000, 65536), Pick(d, 3, 131071), h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    d.DoModal();
    ASSERT_EQ(d.picks.size(), 2u);
    EXPECT_EQ(d.picks[0].x, 70000);
    EXPECT_EQ(d.picks[0].y, 65536);
    EXPECT_EQ(d.picks[1].x, 3);
    EXPECT_EQ(d.picks[1].y, 131071);
}
