// The algorithm dialog base: progress messages, the bar, and re-runs while
// the algorithm thread is busy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/DialogHarness.h"
#include "ui/dialogs/CAlgorithmDialog.h"
#include "ui/dialogs/CProgDlg.h"

namespace {

// A dialog whose runs start a gated algorithm and that records completions.
class TestDialog : public CAlgorithmDialog {
public:
    void RunAlgorithm() override
    {
        ++runs;
        StartAlgorithm(&algorithm, &source, &destination, nullptr, 0);
    }
    void OnAlgorithmDone(int code, intptr_t runResult) override
    {
        done.push_back({code, runResult});
        CAlgorithmDialog::OnAlgorithmDone(code, runResult);
    }
    GatedAlgorithm algorithm;
    PixelBuffer16 source, destination;
    int runs = 0;
    std::vector<std::pair<int, intptr_t>> done;
};

TEST(AlgorithmDialog, ProgressMessagesClampAndCompletionsReset)
{
    DialogHarness h;
    TestDialog d;
    ASSERT_EQ(d.Create(CProgDlg::kTemplateId), 1);
    auto send = [&](intptr_t w, intptr_t l) {
        SpriteMessage m;
        m.id = SPM_PROGRESS;
        m.wParam = w;
        m.lParam = l;
        d.OnSpriteMessage(m);
    };
    struct Case {
        intptr_t wParam;
        int progress;
        size_t completions;
        int changed;  // the bar is to be drawn again
    } cases[] = {
        {30, 30, 0, 1},  {150, 100, 0, 1}, {999, 100, 0, 0},
        {1003, 0, 1, 1},  // a completion resets the bar
        {60, 60, 0, 1},  {-1, 0, 1, 1},    // negative: read as unsigned, a completion
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wParam);
        d.done.clear();
        d.progressChanged = 0;
        send(c.wParam, 1);
        EXPECT_EQ(d.progress, c.progress);
        EXPECT_EQ(d.done.size(), c.completions);
        EXPECT_EQ(d.progressChanged, c.changed);
    }
    d.done.clear();
    send(1005, 1);
    ASSERT_EQ(d.done.size(), 1u);
    EXPECT_EQ(d.done[0].first, 5) << "the command id";
    EXPECT_EQ(d.done[0].second, 1);
}

TEST(AlgorithmDialog, ProgressBarShapes)
{
    PixelBuffer8 image;
    ASSERT_EQ(image.Create(300, 220), 1);
    auto grey = [&](int x, int y) { return static_cast<int>(image.At(x, y)[1]); };
    auto clear = [&] { std::memset(image.pixels, 0xFF, image.size); };

    // Horizontal: at 0 only the first column shows, at grey 32.
    clear();
    PaintProgressBar(image, Rect(10, 10, 210, 20), 0);
    EXPECT_EQ(grey(10, 15), 32);
    EXPECT_EQ(grey(11, 15), 0);
    EXPECT_EQ(grey(209, 15), 0);
    EXPECT_EQ(image.At(9, 15)[1], 0xFF) << "nothing outside the bar";
    EXPECT_EQ(image.At(100, 15)[3], 0xFF) << "alpha untouched";
    clear();
    PaintProgressBar(image, Rect(10, 10, 210, 20), 50);
    EXPECT_EQ(grey(10 + 99, 15), 64 + 128 * 99 / 200);
    EXPECT_EQ(grey(10 + 100, 15), (64 + 128 * 100 / 200) / 2) << "every fifth pixel darker";
    EXPECT_EQ(grey(10 + 101, 15), 0);

    // Vertical (15 x 200): fills upwards; at 0 all black, at 100 every row lit.
    clear();
    PaintProgressBar(image, Rect(5, 10, 20, 210), 0);
    for (int y = 10; y < 210; ++y) EXPECT_EQ(grey(12, y), 0) << y;
    PaintProgressBar(image, Rect(5, 10, 20, 210), 100);
    for (int y = 10; y < 210; ++y) EXPECT_GT(grey(12, y), 0) << y;
    EXPECT_GT(grey(12, 11), grey(12, 208)) << "brighter toward the top";

    // Not wholly inside the image: nothing drawn.
    clear();
    PaintProgressBar(image, Rect(250, 10, 301, 20), 100);
    EXPECT_EQ(grey(260, 15), 0xFF);
}

TEST(AlgorithmDialog, SettingsDuringARunGiveExactlyOneRerun)
{
    RunningAlgorithmThread thread;
    DialogHarness h;
    TestDialog d;
    ASSERT_EQ(d.source.Create(4, 4), 1);
    ASSERT_EQ(d.Create(CProgDlg::kTemplateId), 1);
    int pending = 0, runsWhileBusy = 0, modalsAfter = 0;
    h.Script({[&] { d.RerunPreview(); },
              WaitFor(h, [&] { return d.algorithm.reached.load(); }),
              [&] {
                  for (int i = 0; i < 3; ++i) d.RerunPreview();  // three quick changes
                  pending = d.pendingRun;
                  runsWhileBusy = d.runs;
              },
              WaitFor(h, [&] { return d.runs == 2 && d.algorithm.reached.load(); }),
              [&] {
                  d.algorithm.released = true;
                  GetAlgorithmThread().WaitWhileBusy();
              },
              [&] { modalsAfter = static_cast<int>(h.window.ModalCount()); }, h.Key(VK_RETURN)});
    EXPECT_EQ(d.DoModal(), 1);
    EXPECT_EQ(pending, 1);
    EXPECT_EQ(runsWhileBusy, 1);
    EXPECT_EQ(d.runs, 2);
    EXPECT_EQ(d.algorithm.cancelled, 1);
    ASSERT_EQ(d.done.size(), 2u);
    EXPECT_EQ(d.done[0].second, 0);
    EXPECT_EQ(d.done[1].second, 1);
    EXPECT_EQ(modalsAfter, 1) << "a run stopped for a newer setting is not reported as an error";
}

}  // namespace
