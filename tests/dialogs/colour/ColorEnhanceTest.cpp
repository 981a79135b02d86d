// Vivid colours on the editor's document: the previews' sizes, the three
// variants computed one after another, a chosen variant applied to the
// whole layer as one step named after it, "Original" closing without a
// step, and a failed final run leaving the layer as it was.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "dialogs/FilterDialogSteps.h"
#include "dialogs/colour/CColorEnhanceDlg.h"
#include "ui/AlgorithmDialogTestSupport.h"

namespace colorenhancetest {

namespace {

// A click in pick mode on view i, as the view reports it.
DialogHarness::Step Choose(CColorEnhanceDlg& d, int i)
{
    return [&d, i] {
        SpriteMessage m;
        m.id = SPM_VIEW_NOTIFY;
        m.wParam = kViewPicked;
        m.lParam = PackPickPoint(3, 3);
        // The point is the same for each view, so the sender's serial is all that tells the dialog
        // which picture was clicked.
        m.senderSerial = d.views[size_t(i)].serial;
        d.OnSpriteMessage(m);
    };
}

// A greyish-red layer, so that every variant changes it.
void Colour(AlgorithmDialogHarness& h)
{
    PixelBuffer16* layer = h.doc.GetActiveLayerImage();
    for (size_t i = 0; i < layer->count; ++i) {
        uint16_t* p = layer->pixels + 4 * i;
        // Blue, green and red in that order; the fourth value, alpha, keeps what the harness gave
        // it. Red leads blue by 16000, the spread the saturation check below starts from.
        p[0] = 20000, p[1] = 24000, p[2] = 36000;
    }
}

// The final run fails.
class FailingEnhanceDlg : public CColorEnhanceDlg {
public:
    // Set before the dialog runs, because no script step touches the algorithm later.
    FailingEnhanceDlg() { failing.runResult = 0; failing.released = true; }
    CAlgorithm* AlgorithmOf(int variant, void** block) override
    {
        // The base is asked even when its algorithm is then swapped out, so the caller's block
        // pointer is handled as in a real run.
        CAlgorithm* real = CColorEnhanceDlg::AlgorithmOf(variant, block);
        return finalRun ? &failing : real;
    }
    void RunStep(int step) override
    {
        // Set before the base runs the step, so that an AlgorithmOf call made from within it
        // already sees the right flag. It is worked out anew for each step, which leaves the
        // preview steps with their real algorithms.
        finalRun = step == kFinalStep;
        CColorEnhanceDlg::RunStep(step);
    }
    GatedAlgorithm failing;
    bool finalRun = false;
};

}  // namespace

TEST(ColorEnhance, PreviewsAreReducedToTwelveHundredAndEightyPixels)
{
    struct Case {
        int w, h, pw, ph;
    };
    // The longer side is brought down to 1280 and the other follows: 4000 x 3000 scales by 0.32 to
    // 1280 x 960, and 900 x 3000 gives 900 * 1280 / 3000 = 384. Smaller layers are not enlarged,
    // and 1280 itself stays.
    const Case cases[] = {{4000, 3000, 1280, 960}, {1000, 800, 1000, 800}, {900, 3000, 384, 1280}, {1280, 1280, 1280, 1280}};
    for (const Case& c : cases) {
        PixelBuffer16 layer;
        ASSERT_EQ(layer.Create(c.w, c.h), 1);
        AlgorithmDialogHarness::Fill(layer, 30000);
        std::array<PixelBuffer16, 4> previews;
        ASSERT_EQ(CColorEnhanceDlg::MakePreviews(layer, previews), 1) << c.w << "x" << c.h;
        for (const PixelBuffer16& p : previews) {
            EXPECT_EQ(p.width, c.pw) << c.w << "x" << c.h;
            EXPECT_EQ(p.height, c.ph) << c.w << "x" << c.h;
        }
        // The middle pixel's blue value: reducing an even grey must keep it, give or take 2 for
        // rounding.
        EXPECT_NEAR(previews[3].Row(c.ph / 2)[4 * (c.pw / 2)], 30000, 2);
    }
    std::array<PixelBuffer16, 4> none;
    EXPECT_EQ(CColorEnhanceDlg::MakePreviews(PixelBuffer16{}, none), 0);
}

TEST(ColorEnhance, TheChosenVariantReplacesTheLayerAsOneStep)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    Colour(h);
    CColorEnhanceDlg d;
    ASSERT_EQ(d.Create(CColorEnhanceDlg::kTemplateId), 1);
    bool variantsDiffer = false;
    Rect markAtOpening, markChosen;
    int markCoverage = 0;
    // The steps run inside DoModal, so they store what they see in locals that are checked
    // afterwards. Settled comes first because the variants are computed on the algorithm thread.
    h.Script({Settled(h, d),
              [&] {
                  markAtOpening = d.checkMark.GetRect();
                  h.Frame(d.checkMark);
                  const PixelBuffer8& b = d.checkMark.backBuffer;
                  // Counts the pixels more than about half opaque. Without a back buffer the count
                  // stays 0 and the check below fails instead of reading through null.
                  for (size_t i = 0; b.pixels && i < b.count; ++i) markCoverage += b.pixels[4 * i + 3] > 128;
              },
              [&] {
                  // Eight bytes are one pixel of four 16-bit channels. The first pixel is enough,
                  // since Colour gave the whole layer one colour. The flag turns true only here,
                  // so a step that never ran fails the test.
                  const uint16_t* original = d.previews[0].pixels;
                  variantsDiffer = true;
                  for (size_t i = 1; i < 4; ++i)
                      variantsDiffer = variantsDiffer && std::memcmp(d.previews[i].pixels, original, 8) != 0;
              },
              // A real click on the photo in the bottom left view.
              [&] {
                  CSPicView& view = d.views[2];
                  h.Frame(view);
                  // The drawn rectangle is relative to its view and the view to the dialog, so the
                  // offsets add up to a window position.
                  const Rect dialog = d.GetRect(), r = view.GetRect(), drawn = view.drawnRect;
                  h.Click(dialog.left + r.left + (drawn.left + drawn.right) / 2,
                          dialog.top + r.top + (drawn.top + drawn.bottom) / 2);
              },
              [&] { markChosen = d.checkMark.GetRect(); }, h.Key(VK_RETURN),
              WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    // The mark starts on view 0, the original, and sits 30 right of and 60 below the corner of the
    // chosen view.
    EXPECT_EQ(markAtOpening.left, d.views[0].GetRect().left + 30);
    EXPECT_EQ(markAtOpening.top, d.views[0].GetRect().top + 60);
    EXPECT_EQ(markChosen.left, d.views[2].GetRect().left + 30);
    EXPECT_EQ(markChosen.top, d.views[2].GetRect().top + 60);
    EXPECT_EQ(markChosen.Width(), 64);
    EXPECT_GT(markCoverage, 1000) << "the mark is drawn";
    EXPECT_TRUE(variantsDiffer) << "all three variants were computed";
    EXPECT_EQ(d.selected, 2);
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(std::u16string(step.name), u"SaturateImprove");
    EXPECT_EQ(step.kind, 255);
    EXPECT_EQ(step.hasParameters, 0);
    const uint16_t* p = h.doc.GetActiveLayerImage()->pixels;
    EXPECT_GT(p[2] - p[0], 36000 - 20000) << "more saturated";
}

TEST(ColorEnhance, OKOnTheOriginalClosesWithoutAStep)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    Colour(h);
    CColorEnhanceDlg d;
    ASSERT_EQ(d.Create(CColorEnhanceDlg::kTemplateId), 1);
    const size_t steps = h.history.steps.size();
    // Choosing a variant first shows that going back to the original drops that choice.
    h.Script({Settled(h, d), Choose(d, 3), Choose(d, 0), h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    // OK ends with 2 here, the same result Escape gives in the failed-run test, so a caller sees
    // no change to the layer.
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_EQ(h.history.steps.size(), steps);
    EXPECT_EQ(h.doc.GetActiveLayerImage()->pixels[2], 36000);
}

TEST(ColorEnhance, AFailedFinalRunLeavesTheLayerAndTheDialogOpen)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    Colour(h);
    FailingEnhanceDlg d;
    ASSERT_EQ(d.Create(CColorEnhanceDlg::kTemplateId), 1);
    const size_t steps = h.history.steps.size();
    int resultAfterFailure = -1, okEnabled = -1;
    // Waits on the thread and not on d.result, which stays 0 while the dialog remains open after
    // the failure.
    const auto idle = WaitFor(h, [] { return !GetAlgorithmThread().IsBusy(); });
    h.Script({Settled(h, d), Choose(d, 1), h.Key(VK_RETURN), idle,
              h.Key(VK_RETURN),  // the "algorithmerror" message
              idle,
              [&] {
                  resultAfterFailure = d.result;
                  okEnabled = d.GetDlgItem(1)->enabled;
              },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_EQ(resultAfterFailure, 0) << "still open";
    EXPECT_EQ(okEnabled, 1);
    EXPECT_EQ(h.history.steps.size(), steps);
    EXPECT_EQ(h.doc.GetActiveLayerImage()->pixels[2], 36000);
    // One run only: the second Enter closed the message and did not start the final run again.
    EXPECT_EQ(d.failing.runs, 1);
}

}  // namespace colorenhancetest
