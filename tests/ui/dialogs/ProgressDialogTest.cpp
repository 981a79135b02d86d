// The progress box, headless, with a slow fake algorithm on the real
// algorithm thread: progress, result, failure, cancel, a thread that is busy
// when the box opens, and the selection.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/DialogHarness.h"
#include "core/document/CBVDoc.h"
#include "core/document/CBVLayer.h"
#include "platform/window/VirtualKeys.h"
#include "ui/dialogs/CProgDlg.h"
#include "ui/dialogs/CSMessageDlg.h"

namespace {

using Pixel = std::array<uint16_t, 4>;
// Its alpha differs from that of fill, so the tests can also tell which of the two images the
// alpha came from.
constexpr Pixel kOld = {0, 10000, 20000, 65535};

Pixel At(const PixelBuffer16& img, int x, int y)
{
    const uint16_t* p = img.At(x, y);
    return {p[0], p[1], p[2], p[3]};
}

void FillWith(PixelBuffer16& img, int w, int h, const Pixel& v)
{
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but goes on.
    ASSERT_EQ(img.Create(w, h), 1);
    uint16_t* p = img.pixels;
    // Eight bytes are the four 16-bit channels of one pixel.
    for (size_t i = 0; i < img.count; ++i, p += 4) std::memcpy(p, v.data(), 8);
}

// Compares all four channels. An image without pixels counts as equal, so this does not prove that
// there is an image.
bool AllEqual(const PixelBuffer16& img, const Pixel& v)
{
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (At(img, x, y) != v) return false;
    return true;
}

// The document the dialogs find as the active editor page's.
CBVDoc* g_doc = nullptr;

// Gives each test a harness, a running algorithm thread and an 8 x 6 document with one layer in
// the old colour. The hook makes that document the active one, which is how a run without a given
// image finds its target.
struct ProgressDialogTest : ::testing::Test {
    void SetUp() override
    {
        PixelBuffer16 image;
        FillWith(image, 8, 6, kOld);
        ASSERT_NE(doc.AddLayerFromImage(image, u"Background"), nullptr);
        // Cleared after the layer is added, so that a 1 seen later comes from the run.
        doc.changed = 0;
        g_doc = &doc;
        g_algorithmDialogHooks.activeDocument = [] { return g_doc; };
    }
    void TearDown() override
    {
        // The hook and the pointer must not outlast the fixture, whose document they lead to.
        g_algorithmDialogHooks = {};
        g_doc = nullptr;
    }
    PixelBuffer16& Layer() { return doc.GetLayer(0)->image; }
    CProgDlg* Box() { return dynamic_cast<CProgDlg*>(h.window.Modals().Top()); }
    // Lets the run end and waits for its completion to be queued.
    void Release(GatedAlgorithm& alg)
    {
        // The gate has to open before the wait, since a run still held at it would keep the thread
        // busy. The completion is only queued then; the box handles it after the calling step has
        // returned.
        alg.released = true;
        GetAlgorithmThread().WaitWhileBusy();
    }

    DialogHarness h;
    RunningAlgorithmThread thread;
    CBVDoc doc;
    // The colour the fake algorithm is expected to leave in its target.
    Pixel fill{60000, 30000, 0, 50000};
};

TEST_F(ProgressDialogTest, ShowsProgressAndKeepsTheResult)
{
    GatedAlgorithm alg;
    bool hiddenButtons = false, progressDrawn = false;
    int progress = -1;
    // The run is held once it has set reached, so the progress cannot move on while the second
    // step looks at the box.
    h.Script({WaitFor(h, [&] { return alg.reached.load(); }),
              [&] {
                  CProgDlg* box = Box();
                  ASSERT_NE(box, nullptr);
                  progress = box->progress;
                  // This run offers neither item 1 nor item 2; the box is left to close when the
                  // run ends.
                  hiddenButtons = !box->GetDlgItem(1)->visible && !box->GetDlgItem(2)->visible;
                  EXPECT_EQ(box->GetRect().Width(), CProgDlg::kWidth);
                  EXPECT_EQ(box->GetRect().Height(), CProgDlg::kHeight);
                  EXPECT_EQ(box->title, u"Sharpen");
                  // The bar: lit up to 40 % of its 280 px, black beyond.
                  h.Frame(*box);
                  const Rect r = box->progressRect;
                  // 40 % of 280 is 112, so the pixel at 101 lies within the lit part and the one
                  // at 120 beyond it. The distance of about 10 leaves room for a soft edge.
                  const uint8_t* lit = box->backBuffer.At(r.left + 101, r.top + 5);
                  const uint8_t* dark = box->backBuffer.At(r.left + 120, r.top + 5);
                  progressDrawn = lit[1] > 64 && dark[0] == 0 && dark[1] == 0 && dark[2] == 0;
              },
              [&] { Release(alg); }});
    ProgressRunOutcome outcome{};
    EXPECT_EQ(RunAlgorithmWithProgress(&alg, nullptr, u"Sharpen", nullptr, &outcome), 1);
    EXPECT_EQ(outcome, ProgressRunOutcome::kApplied);
    EXPECT_EQ(progress, 40);
    EXPECT_TRUE(hiddenButtons);
    EXPECT_TRUE(progressDrawn);
    EXPECT_TRUE(AllEqual(Layer(), fill));
    EXPECT_EQ(doc.changed, 1);
    EXPECT_EQ(h.window.Modals().Count(), 0u);
    // The box must have unregistered itself, or later messages would go to an object that is gone.
    EXPECT_EQ(GetAlgorithmListener(), nullptr);
}

TEST_F(ProgressDialogTest, FailureRestoresTheImageAndSaysSo)
{
    GatedAlgorithm alg;
    alg.runResult = 0;
    bool told = false;
    // Two modal boxes follow each other here. The second wait lasts until the progress box has
    // given way to the error message, which Enter then closes.
    h.Script({WaitFor(h, [&] { return alg.reached.load(); }), [&] { Release(alg); },
              WaitFor(h, [&] { return dynamic_cast<CSMessageDlg*>(h.window.Modals().Top()) != nullptr; }),
              [&] {
                  auto* box = dynamic_cast<CSMessageDlg*>(h.window.Modals().Top());
                  told = box && box->text == UIText(u"algorithmerror");
              },
              h.Key(VK_RETURN)});
    ProgressRunOutcome outcome{};
    EXPECT_EQ(RunAlgorithmWithProgress(&alg, nullptr, nullptr, nullptr, &outcome), 0);
    EXPECT_EQ(outcome, ProgressRunOutcome::kFailed);
    EXPECT_TRUE(told);
    // The failed run must leave neither pixels nor a change mark behind.
    EXPECT_TRUE(AllEqual(Layer(), kOld));
    EXPECT_EQ(doc.changed, 0);
}

TEST_F(ProgressDialogTest, CancelStopsTheRunAndRestoresTheImage)
{
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Esc" : "close button");
        // Not released anywhere in this test, so the cancellation alone has to end the run.
        GatedAlgorithm alg;
        bool cancelledMidRun = false;
        h.Script({WaitFor(h, [&] { return alg.reached.load(); }),
                  [&] {
                      // Without this check the restored image at the end could simply be one that
                      // was not yet written to.
                      ASSERT_EQ(At(Layer(), 0, 0), fill) << "the run has begun writing";
                      cancelledMidRun = Box() != nullptr;
                      if (byKey) h.Key(VK_ESCAPE)();
                      else h.ClickControl(*Box(), Box()->closeButton)();
                  },
                  // The script lasts while the cancelled run ends: a script
                  // that ran out would end the harness's window (its quit
                  // request), and with it the next run's box at once.
                  WaitFor(h, [&] { return h.window.Modals().Count() == 0; })});
        ProgressRunOutcome outcome{};
        EXPECT_EQ(RunAlgorithmWithProgress(&alg, nullptr, nullptr, nullptr, &outcome), 0);
        EXPECT_TRUE(cancelledMidRun) << "the box was up, its run writing, when the cancel came";
        EXPECT_EQ(outcome, ProgressRunOutcome::kCancelled);
        EXPECT_EQ(alg.cancelled, 1);
        // The call may return only after the run has ended, because alg is a local that the thread
        // would otherwise still be using.
        EXPECT_EQ(GetAlgorithmThread().IsBusy(), 0);
        EXPECT_TRUE(AllEqual(Layer(), kOld));
        EXPECT_EQ(doc.changed, 0);
    }
}

TEST_F(ProgressDialogTest, ABusyThreadIsStoppedAndTheRunStartsWhenItIsFree)
{
    // Another job runs, reporting to its own receiver.
    struct Receiver : CAlgorithmListener {
        void PostAlgorithmMessage(uint32_t, intptr_t wParam, intptr_t) override
        {
            if (wParam >= 1000) ended = true;
        }
        std::atomic<bool> ended{false};
    } other;
    GatedAlgorithm blocker, alg;
    PixelBuffer16 src, dst;
    FillWith(src, 4, 4, kOld);
    FillWith(dst, 4, 4, kOld);
    SetAlgorithmListener(&other);
    ASSERT_EQ(StartAlgorithm(&blocker, &src, &dst, nullptr, 7), 1);
    // The blocker must really be running before the box opens, or there would be nothing to stop.
    // It is not released, so only a cancellation can end it.
    ASSERT_TRUE(testsupport::WaitUntil("the first algorithm to start", [&] { return blocker.reached.load(); }));

    h.Script({WaitFor(h, [&] { return alg.reached.load(); }), [&] { Release(alg); }});
    EXPECT_EQ(RunAlgorithmWithProgress(&alg, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(blocker.cancelled, 1);
    // The stamps give the order of the two runs: the blocker's end has to come before the start of
    // the box's run.
    EXPECT_GT(alg.startStamp, blocker.endStamp) << "the box's run began only after the other had ended";
    EXPECT_TRUE(other.ended) << "the other job's owner still hears of its end";
    EXPECT_EQ(alg.finished, 1);
    EXPECT_TRUE(AllEqual(Layer(), fill));
}

TEST_F(ProgressDialogTest, TheResultStaysOnlyInsideTheSelection)
{
    // A 4 x 2 document whose layer stands one pixel to the right: its last
    // column lies outside the document, where no selection reaches, and
    // keeps its old pixels.
    doc.GetLayer(0)->image.Free();
    FillWith(doc.GetLayer(0)->image, 4, 2, kOld);
    // Layer column x now lies over document column x + 1, so columns 0 to 2 cover 1 to 3 and
    // column 3 falls outside.
    doc.GetLayer(0)->x = 1;
    doc.width = 4;
    doc.height = 2;
    ASSERT_EQ(doc.selection.Create(4, 2), 1);
    // Holds full, empty and half selection. Its first column is not under the layer and must have
    // no effect.
    const uint8_t mask[2][4] = {{255, 255, 0, 128}, {0, 128, 128, 255}};
    for (int y = 0; y < 2; ++y) std::memcpy(doc.selection.Row(y), mask[y], 4);

    GatedAlgorithm alg;
    // Released beforehand, so the run goes through without stopping at the gate.
    alg.released = true;
    // The box closes itself when the run ends, maybe before either wait.
    h.Script({WaitFor(h, [&] { return alg.finished.load() == 1; }),
              WaitFor(h, [] { return !GetAlgorithmThread().IsBusy(); })});
    ASSERT_EQ(RunAlgorithmWithProgress(&alg, nullptr, nullptr, nullptr), 1);
    const PixelBuffer16& out = Layer();
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            const Pixel p = At(out, x, y);
            if (x == 3) {
                EXPECT_EQ(p, kOld) << "outside the document";
                continue;
            }
            // For layer pixel (2, 0) this reads mask[0][3], which is 128, so that pixel is
            // expected to be a blend.
            const int m = mask[y][x + 1];
            if (m == 255) {
                EXPECT_EQ(p, fill);
            } else if (m == 0) {
                EXPECT_EQ(p, kOld) << "all four channels of the old pixel";
            } else {
                // 128 of 255 is slightly over half: channel 0 goes from 0 to 60000 and comes to
                // about 30118, against a midpoint of 30000. The tolerance of 150 covers that.
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], (kOld[c] + fill[c]) / 2, 150) << c;
                // Alpha is not blended: 50000 is expected, where a mean with the old 65535 would
                // give about 57767.
                EXPECT_EQ(p[3], fill[3]) << "alpha keeps the result";
            }
        }
    }
}

TEST_F(ProgressDialogTest, ASelectionOfTheWrongSizeIsAnError)
{
    ASSERT_EQ(doc.selection.Create(5, 6), 1);  // the document is 8 x 6
    // Everything is selected, so the size is the one thing wrong with the mask.
    std::memset(doc.selection.pixels, 255, doc.selection.size);
    GatedAlgorithm alg;
    alg.released = true;
    ProgressRunOutcome outcome{};
    // Refused before a box opens, hence no script and, below, no run counted.
    EXPECT_EQ(RunAlgorithmWithProgress(&alg, nullptr, nullptr, nullptr, &outcome), 0);
    EXPECT_EQ(outcome, ProgressRunOutcome::kMaskMismatch);
    EXPECT_EQ(alg.runs, 0);
    EXPECT_TRUE(AllEqual(Layer(), kOld));
    EXPECT_EQ(h.window.Modals().Count(), 0u);
}

TEST_F(ProgressDialogTest, AGivenImageIsTheTarget)
{
    // Its size differs from the layer's, and the old colour is in both, so the checks show which
    // of the two was written.
    PixelBuffer16 given;
    FillWith(given, 3, 3, kOld);
    GatedAlgorithm alg;
    alg.released = true;
    // The box closes itself when the run ends, maybe before either wait.
    h.Script({WaitFor(h, [&] { return alg.finished.load() == 1; }),
              WaitFor(h, [] { return !GetAlgorithmThread().IsBusy(); })});
    EXPECT_EQ(RunAlgorithmWithProgress(&alg, nullptr, nullptr, &given), 1);
    EXPECT_TRUE(AllEqual(given, fill));
    EXPECT_TRUE(AllEqual(Layer(), kOld));
}

TEST_F(ProgressDialogTest, RefusesWhatCouldNeverEnd)
{
    ProgressRunOutcome outcome{};
    EXPECT_EQ(RunAlgorithmWithProgress(nullptr, nullptr, nullptr, nullptr, &outcome), 0);
    EXPECT_EQ(outcome, ProgressRunOutcome::kNotShown);

    // With the thread stopped no completion would ever arrive, and a box waiting for one would
    // stay open. The call has to refuse instead of opening it.
    GetAlgorithmThread().Stop();  // nothing would run the algorithm
    GatedAlgorithm alg;
    alg.released = true;
    EXPECT_EQ(RunAlgorithmWithProgress(&alg, nullptr, nullptr, nullptr, &outcome), 0);
    EXPECT_EQ(outcome, ProgressRunOutcome::kNotShown);
    EXPECT_EQ(alg.runs, 0);
    EXPECT_TRUE(AllEqual(Layer(), kOld));
    EXPECT_EQ(h.window.Modals().Count(), 0u);
}

}  // namespace

TEST_F(ProgressDialogTest, WithoutATargetTheDocumentIsLeftAloneAndAFailureIsTheCallersToTell)
{
    // The two passes differ in the result the algorithm reports; neither may touch an image, mark
    // the document or open a message.
    for (const int runResult : {1, 0}) {
        SCOPED_TRACE(runResult ? "success" : "failure");
        GatedAlgorithm alg;
        alg.runResult = runResult;
        bool noImages = false, messageShown = false;
        // The last step runs only when a message box keeps the window's
        // loop going: the box closes before it when none shows.
        h.ScriptMayEndEarly({WaitFor(h, [&] { return alg.reached.load(); }),
                             [&] {
                                 // Looked at while the run is held, when the algorithm has been
                                 // given whatever images it will work on.
                                 noImages = alg.Source() == nullptr && alg.Destination() == nullptr;
                                 Release(alg);
                             },
                             WaitFor(h, [&] { return h.window.Modals().Count() == 0 || Box() == nullptr; }),
                             [&] { messageShown = dynamic_cast<CSMessageDlg*>(h.window.Modals().Top()) != nullptr; }});
        ProgressRunOutcome outcome{};
        // Even a given image is no target then.
        PixelBuffer16 image;
        FillWith(image, 2, 2, kOld);
        // The return value follows the algorithm's own result, and a failure reaches the caller
        // through it and the outcome alone.
        EXPECT_EQ(RunAlgorithmWithProgress(&alg, nullptr, u"Aligning", &image, &outcome, ProgressTarget::kNone),
                  runResult);
        EXPECT_EQ(outcome, runResult ? ProgressRunOutcome::kApplied : ProgressRunOutcome::kFailed);
        EXPECT_TRUE(noImages);
        // In the failing pass this is the difference from a run with a target, which does show the
        // error box.
        EXPECT_FALSE(messageShown) << "no algorithm error box";
        EXPECT_TRUE(AllEqual(Layer(), kOld));
        EXPECT_TRUE(AllEqual(image, kOld));
        EXPECT_EQ(doc.changed, 0);
        EXPECT_EQ(h.window.Modals().Count(), 0u);
    }
}
