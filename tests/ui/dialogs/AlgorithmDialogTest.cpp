// The algorithm dialog base: progress messages, the bar, re-runs while the
// algorithm thread is busy, runs stopped by a cancel, the page area, the
// editor's hooks, and waits that keep the window running.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/DialogHarness.h"
#include "ui/dialogs/CAlgorithmDialog.h"
#include "ui/dialogs/CProgDlg.h"
#include "ui/dialogs/CSMessageDlg.h"

namespace {

// A dialog whose runs start a gated algorithm and that records completions.
class TestDialog : public CAlgorithmDialog {
public:
    // The count goes up before the start, so `runs` also tells a script step that a rerun has
    // begun.
    void RunAlgorithm() override
    {
        ++runs;
        StartAlgorithm(&algorithm, &source, &destination, nullptr, 0);
    }
    void OnAlgorithmDone(int code, intptr_t runResult) override
    {
        done.push_back({code, runResult});
        // The dialog is asked about the run before the base class handles the completion, because
        // a waiting rerun may start there and the answer would then be about another run.
        stopped.push_back(RunWasStopped());
        // What a dialog keeps of a run: only a finished one.
        if (runResult != 0 && !RunWasStopped()) {
            ++taken;
            takenSetting = runSetting;
        }
        CAlgorithmDialog::OnAlgorithmDone(code, runResult);
    }
    // The algorithm thread works on these through the pointers given to StartAlgorithm, so the
    // dialog must not be destroyed while a run is going on.
    GatedAlgorithm algorithm;
    PixelBuffer16 source, destination;
    int runs = 0;
    std::vector<std::pair<int, intptr_t>> done;
    std::vector<bool> stopped;
    int taken = 0;
    int setting = 0;       // the dialog's one setting
    int runSetting = -1;   // the setting the last run started with
    int takenSetting = -1;
};

// A dialog whose runs write its setting into the destination's first pixel.
class SettingDialog : public TestDialog {
public:
    void RunAlgorithm() override
    {
        // Both values are set before the start, since the thread may read `fill` as soon as the
        // run begins. `runSetting` lets a test compare what the run was given with what was taken
        // from it.
        runSetting = setting;
        algorithm.fill[0] = static_cast<uint16_t>(setting);
        TestDialog::RunAlgorithm();
    }
};

// A 4 x 4 source and destination, and the dialog made from the progress
// box's template.
void Prepare(TestDialog& d)
{
    // An ASSERT that fails in here leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to end the test as well.
    ASSERT_EQ(d.source.Create(4, 4), 1);
    ASSERT_EQ(d.destination.Create(4, 4), 1);
    ASSERT_EQ(d.Create(CProgDlg::kTemplateId), 1);
}

bool MessageBoxShown(DialogHarness& h) { return dynamic_cast<CSMessageDlg*>(h.window.Modals().Top()) != nullptr; }

TEST(AlgorithmDialog, ProgressMessagesClampAndCompletionsReset)
{
    DialogHarness h;
    TestDialog d;
    ASSERT_EQ(d.Create(CProgDlg::kTemplateId), 1);
    // Messages go straight to the dialog's handler, so no algorithm thread is needed and each
    // effect can be checked right after the call.
    auto send = [&](intptr_t w, intptr_t l) {
        SpriteMessage m;
        m.id = SPM_PROGRESS;
        m.wParam = w;
        m.lParam = l;
        d.OnSpriteMessage(m);
    };
    // The rows share one dialog and depend on their order. 150 is clamped to 100 and moves the
    // bar; 999 is then clamped to 100 too, so nothing has changed and no redraw is asked for.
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
        // The flag is cleared by hand before each message, as otherwise a change from an earlier
        // row would still show.
        d.progressChanged = 0;
        send(c.wParam, 1);
        EXPECT_EQ(d.progress, c.progress);
        EXPECT_EQ(d.done.size(), c.completions);
        EXPECT_EQ(d.progressChanged, c.changed);
    }
    d.done.clear();
    send(1005, 1);
    ASSERT_EQ(d.done.size(), 1u);
    // Values from 1000 up are completions and the rest is the code: 1005 - 1000 = 5. The second
    // value of the message is handed on as the run's result.
    EXPECT_EQ(d.done[0].first, 5) << "the command id";
    EXPECT_EQ(d.done[0].second, 1);
}

TEST(AlgorithmDialog, ProgressBarShapes)
{
    PixelBuffer8 image;
    ASSERT_EQ(image.Create(300, 220), 1);
    // One channel is enough because the bar is grey; byte 1 is green.
    auto grey = [&](int x, int y) { return static_cast<int>(image.At(x, y)[1]); };
    // White as the starting colour tells pixels that were never drawn (0xFF) from those the bar
    // painted black (0).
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
    // The grey rises along the bar from 64. Column 99 of 200 gives 64 + 128 * 99 / 200 = 64 + 63 =
    // 127 in whole numbers.
    EXPECT_EQ(grey(10 + 99, 15), 64 + 128 * 99 / 200);
    // Column 100 is a multiple of five, so its 64 + 64 = 128 is halved to 64. It is also the last
    // lit column at 50 %, as the next check shows.
    EXPECT_EQ(grey(10 + 100, 15), (64 + 128 * 100 / 200) / 2) << "every fifth pixel darker";
    EXPECT_EQ(grey(10 + 101, 15), 0);

    // Vertical (15 x 200): fills upwards; at 0 all black, at 100 every row lit.
    clear();
    // Nothing selects the direction but the shape: this rect is taller than it is wide, so the bar
    // runs upwards.
    PaintProgressBar(image, Rect(5, 10, 20, 210), 0);
    for (int y = 10; y < 210; ++y) EXPECT_EQ(grey(12, y), 0) << y;
    PaintProgressBar(image, Rect(5, 10, 20, 210), 100);
    for (int y = 10; y < 210; ++y) EXPECT_GT(grey(12, y), 0) << y;
    EXPECT_GT(grey(12, 11), grey(12, 208)) << "brighter toward the top";

    // Not wholly inside the image: nothing drawn.
    clear();
    // The right edge at 301 is one column past the image of 300, and that is enough for the whole
    // bar to be left out, even the part that would fit.
    PaintProgressBar(image, Rect(250, 10, 301, 20), 100);
    EXPECT_EQ(grey(260, 15), 0xFF);
}

TEST(AlgorithmDialog, SettingsDuringARunGiveExactlyOneRerun)
{
    RunningAlgorithmThread thread;
    DialogHarness h;
    TestDialog d;
    ASSERT_NO_FATAL_FAILURE(Prepare(d));
    int pending = 0, runsWhileBusy = 0, modalsAfter = 0;
    // The first run is held at its gate, so the three reruns asked for in the third step all find
    // the thread busy.
    h.Script({[&] { d.RerunPreview(); },
              WaitFor(h, [&] { return d.algorithm.reached.load(); }),
              [&] {
                  for (int i = 0; i < 3; ++i) d.RerunPreview();  // three quick changes
                  // This is a flag and not a count: three requests leave it at 1, and so lead to
                  // one rerun.
                  pending = d.pendingRun;
                  runsWhileBusy = d.runs;
              },
              WaitFor(h, [&] { return d.runs == 2 && d.algorithm.reached.load(); }),
              [&] {
                  d.algorithm.released = true;
                  // Waits for the thread itself; the completion is handled by the dialog
                  // afterwards, which is why the number of modals is read in a later step.
                  GetAlgorithmThread().WaitWhileBusy();
              },
              [&] { modalsAfter = static_cast<int>(h.window.Modals().Count()); }, h.Key(VK_RETURN)});
    EXPECT_EQ(d.DoModal(), 1);
    EXPECT_EQ(pending, 1);
    EXPECT_EQ(runsWhileBusy, 1);
    EXPECT_EQ(d.runs, 2);
    // The run that was going on is cancelled by the requests, while the rerun is let through its
    // gate and finishes. The results are therefore 0 and then 1.
    EXPECT_EQ(d.algorithm.cancelled, 1);
    ASSERT_EQ(d.done.size(), 2u);
    EXPECT_EQ(d.done[0].second, 0);
    EXPECT_EQ(d.done[1].second, 1);
    // One modal is the dialog itself; an error box would make it two.
    EXPECT_EQ(modalsAfter, 1) << "a run stopped for a newer setting is not reported as an error";
    EXPECT_EQ(d.stopped, (std::vector<bool>{true, false}));
    EXPECT_EQ(d.taken, 1);
}

TEST(AlgorithmDialog, FitsThePageAreaOnEveryScale)
{
    for (const int dpi : {96, 192}) {
        AlgorithmDialogHarness h(dpi);
        const int W = h.window.Units().LogicalW(), H = h.window.Units().LogicalH();
        // The window keeps its device size while the scale doubles, so half as many units are
        // left.
        EXPECT_EQ(W, dpi == 96 ? 800 : 400);
        for (const int margin : {0, 10, 7}) {
            SCOPED_TRACE("dpi " + std::to_string(dpi) + ", margin " + std::to_string(margin));
            TestDialog d;
            ASSERT_EQ(d.Create(CProgDlg::kTemplateId), 1);
            ASSERT_EQ(d.FitToWorkArea(margin), 1);
            // The page area begins at 40 units. Margin 7 checks the rounding: 7 / 2 is 3, so the
            // top is 43 and the bottom H - 3.
            EXPECT_EQ(d.GetRect(), Rect(margin, 40 + margin / 2, W - margin, H - margin / 2));
            EXPECT_EQ(d.dialogWidth, W - 2 * margin);
            // Both halves are rounded before they are added: margin 7 takes off 2 * 3 = 6, not 7.
            EXPECT_EQ(d.dialogHeight, H - 40 - 2 * (margin / 2));
            // The close button has to move with the new width: 27 units from the right edge leave
            // a gap of 7 beside its 20.
            EXPECT_EQ(d.closeButton.GetRect(), Rect::FromSize(d.dialogWidth - 27, 7, 20, 20));
            // The dialog draws at its new size, at device pixels.
            h.Frame(d);
            EXPECT_EQ(d.density, dpi / 96);
            EXPECT_EQ(d.backBuffer.width, d.dialogWidth * d.density);
            EXPECT_EQ(d.backBuffer.height, d.dialogHeight * d.density);
        }
        // A margin that leaves nothing, or no page area: the dialog stays.
        TestDialog d;
        ASSERT_EQ(d.Create(CProgDlg::kTemplateId), 1);
        const Rect before = d.GetRect();
        // A margin of W on both sides would give a width of -W.
        EXPECT_EQ(d.FitToWorkArea(W), 0);
        h.pageArea = Rect();
        EXPECT_EQ(d.FitToWorkArea(0), 0);
        // Both refusals must leave the rect as it was, so a caller can go on with the dialog at
        // its template size.
        EXPECT_EQ(d.GetRect(), before);
    }
}

TEST(AlgorithmDialog, FindsTheEditorsDocumentAndHistoryThroughTheHooks)
{
    AlgorithmDialogHarness h;
    {
        TestDialog d;
        ASSERT_EQ(d.Create(CProgDlg::kTemplateId), 1);
        // Create alone does not look up the document; OnInitDialog does, so it is called by hand
        // here in place of DoModal.
        ASSERT_EQ(d.OnInitDialog(), 1);
        EXPECT_EQ(d.targetDoc, &h.doc);
        EXPECT_EQ(d.history, &h.history);
        EXPECT_EQ(d.targetDoc->LayerCount(), 2);
        EXPECT_EQ(d.targetDoc->savedMasks.size(), 2u);
        EXPECT_EQ(CAlgorithmDialog::CurrentEditPage(), &h.page);
        d.MarkDocumentModified();
        EXPECT_EQ(h.modifiedMarks, 1) << "through the main window";
        EXPECT_EQ(h.doc.changed, 1);
    }
    {
        TestDialog d;  // a dialog that writes no history step
        // Has to be set before OnInitDialog, which decides there whether the dialog gets the
        // history. The document is still found.
        d.historyEnabled = 0;
        ASSERT_EQ(d.Create(CProgDlg::kTemplateId), 1);
        ASSERT_EQ(d.OnInitDialog(), 1);
        EXPECT_EQ(d.targetDoc, &h.doc);
        EXPECT_EQ(d.history, nullptr);
    }
    // With the editor hidden the hooks give no page, and so neither a document nor a history.
    h.editorShown = false;  // the album is shown
    TestDialog d;
    ASSERT_EQ(d.Create(CProgDlg::kTemplateId), 1);
    ASSERT_EQ(d.OnInitDialog(), 1);
    EXPECT_EQ(d.targetDoc, nullptr);
    EXPECT_EQ(d.history, nullptr);
    EXPECT_EQ(CAlgorithmDialog::CurrentEditPage(), nullptr);
    d.MarkDocumentModified();
    // The 1 is left from the first block, since the harness is shared; a mark made here would turn
    // it into 2.
    EXPECT_EQ(h.modifiedMarks, 1) << "no document: nothing to mark";
}

TEST(AlgorithmDialog, AStoppedRunShowsNothingAndIsNotTaken)
{
    enum How { kCancelKey, kCloseButton, kRaisedCancel, kFailure };
    struct Case {
        const char* what;
        How how;
        bool box;  // "algorithmerror" is shown
    } cases[] = {
        {"Cancel by Esc", kCancelKey, false},
        {"Cancel by the close button", kCloseButton, false},
        {"a cancel raised elsewhere", kRaisedCancel, false},
        {"a run that fails", kFailure, true},
    };
    RunningAlgorithmThread thread;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlgorithmDialogHarness h;
        TestDialog d;
        ASSERT_EQ(d.source.Create(4, 4), 1);
        // The gate is opened in advance and the result set to 0, so this run ends by itself
        // without a cancel and has to be reported as an error.
        if (c.how == kFailure) {
            d.algorithm.runResult = 0;
            d.algorithm.released = true;
        }
        ASSERT_EQ(d.Create(CProgDlg::kTemplateId), 1);
        bool boxShown = false;
        std::vector<DialogHarness::Step> steps{[&] { d.RerunPreview(); }};
        switch (c.how) {
        case kCancelKey:
            steps.push_back(WaitFor(h, [&] { return d.algorithm.reached.load(); }));
            steps.push_back(h.Key(VK_ESCAPE));
            break;
        case kCloseButton:
            steps.push_back(WaitFor(h, [&] { return d.algorithm.reached.load(); }));
            steps.push_back(h.ClickControl(d, d.closeButton));
            break;
        case kRaisedCancel:
        case kFailure:
            if (c.how == kRaisedCancel) {
                steps.push_back(WaitFor(h, [&] { return d.algorithm.reached.load(); }));
                // This cancels on the thread and not through the dialog, which therefore stays
                // open and has to see from the completion that the run was stopped.
                steps.push_back([] { GetAlgorithmThread().Cancel(); });
            }
            // Only after the completion has been handled could a box be up, so the step that looks
            // for one must come after this wait.
            steps.push_back(WaitFor(h, [&] { return !d.done.empty(); }));
            break;
        }
        if (c.how == kCancelKey || c.how == kCloseButton) {
            // The script lasts until the dialog has closed, or a box shows
            // while Cancel waits (the step after it then runs).
            steps.push_back(WaitFor(h, [&] { return d.result != 0 || MessageBoxShown(h); }));
            steps.push_back([&] {
                boxShown = MessageBoxShown(h);
                // h.Key gives a step to be run later; the second pair of brackets runs it at once,
                // within this step.
                if (boxShown) h.Key(VK_RETURN)();
            });
        } else {
            steps.push_back([&] {
                boxShown = MessageBoxShown(h);
                if (boxShown) h.Key(VK_RETURN)();  // the box closes
            });
            steps.push_back(h.Key(VK_ESCAPE));  // then the dialog
        }
        // A cancelled run closes the dialog before the step for a box, the
        // checks below show it ran; the others run every step.
        if (c.how == kCancelKey || c.how == kCloseButton) h.ScriptMayEndEarly(steps);
        else h.Script(steps);
        // The failed run and the raised cancel also end with 2, because their scripts close the
        // dialog with Esc.
        EXPECT_EQ(d.DoModal(), 2);
        EXPECT_EQ(boxShown, c.box);
        ASSERT_EQ(d.done.size(), 1u) << "the completion is handled before the dialog closes";
        EXPECT_EQ(d.done[0].second, 0);
        // A completion with result 0 has two meanings, and only this flag tells them apart:
        // stopped means silence, not stopped means the error box.
        EXPECT_EQ(d.stopped[0], !c.box);
        EXPECT_EQ(d.taken, 0);
        EXPECT_EQ(d.algorithm.cancelled.load(), c.box ? 0 : 1);
        EXPECT_EQ(d.runs, 1) << "nothing ran again";
        EXPECT_EQ(GetAlgorithmThread().IsBusy(), 0);
    }
}

TEST(AlgorithmDialog, OKWaitsWithTheWindowRunningAndInputHeldOff)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    TestDialog d;
    ASSERT_NO_FATAL_FAILURE(Prepare(d));
    d.progressRect = Rect(10, 40, 290, 60);
    const Rect bar = d.progressRect;
    // Grey of the bar at a fraction of its width, as the window shows it.
    auto barGrey = [&](int percent) {
        // The frame is drawn first, as the back buffer would otherwise still show the earlier
        // progress. For 60 % of the 280 wide bar the column read is 10 + 168 - 2 = 176, which is
        // beyond 40 % and within 80 %.
        h.Frame(d);
        return static_cast<int>(d.backBuffer.At(bar.left + bar.Width() * percent / 100 - 2, bar.top + 5)[1]);
    };
    bool held = false, busyCursor = false, stillOpen = false;
    int greyAt60Before = -1, greyAt60During = -1;
    // Starts at a value no run can give, so a step that was skipped cannot pass for "no completion
    // yet".
    size_t doneWhileWaiting = 99;
    h.Script({[&] { d.RerunPreview(); }, WaitFor(h, [&] { return d.progress == 40; }),
              [&] { greyAt60Before = barGrey(60); },
              h.Key(VK_RETURN),  // OK: the run goes on, so OK waits
              // These steps run while OK waits.
              [&] {
                  // The window names the dialog it holds input off for by its serial, and gives 0
                  // when there is none, as the check at the end expects.
                  held = h.window.InputHeldFor() == d.serial;
                  busyCursor = h.backend.Cursor() == CursorKind::Wait;
                  doneWhileWaiting = d.done.size();
                  // The run is still held at its gate and sends this as a new progress message,
                  // which reaches the dialog only if the window goes on handling messages during
                  // the wait.
                  d.algorithm.report = 80;
              },
              WaitFor(h, [&] { return d.progress == 80; }), [&] { greyAt60During = barGrey(60); },
              h.Key(VK_ESCAPE),  // held off: no Cancel
              [&] { stillOpen = d.result == 0 && d.algorithm.cancelled == 0; },
              [&] { d.algorithm.released = true; }, WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 1);
    EXPECT_TRUE(held);
    EXPECT_TRUE(busyCursor);
    EXPECT_EQ(doneWhileWaiting, 0u);
    EXPECT_EQ(greyAt60Before, 0) << "black beyond 40 %";
    // The column read is 166 into the bar, so at 80 % its grey is 64 + 128 * 166 / 280 = 139.
    EXPECT_GT(greyAt60During, 64) << "the bar moved on while OK waited";
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(d.done.size(), 1u) << "the completion that came while OK waited was handled";
    EXPECT_EQ(d.done[0].second, 1);
    EXPECT_EQ(d.taken, 1);
    // The hold, the wait cursor and the listener all have to be given back once the wait is over,
    // or the window would stay deaf to input after the dialog.
    EXPECT_EQ(h.window.InputHeldFor(), 0);
    EXPECT_EQ(h.backend.Cursor(), CursorKind::Arrow);
    EXPECT_EQ(GetAlgorithmListener(), nullptr);
}

TEST(AlgorithmDialog, CancelRightAfterAStartAlwaysStopsTheRunFirst)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    // Esc follows the start without a wait for the gate, so it may come before or after the
    // algorithm has got going. Many rounds give both orders a chance.
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        TestDialog d;
        ASSERT_NO_FATAL_FAILURE(Prepare(d));
        h.Script({[&] { d.RerunPreview(); }, h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
        EXPECT_EQ(d.DoModal(), 2);
        // Cancel returned only after the run had ended: nothing writes into
        // what Cancel gives back.
        EXPECT_EQ(GetAlgorithmThread().IsBusy(), 0);
        // The stamp is set when a run ends, so a value other than 0 shows that it did end and was
        // not merely left behind.
        EXPECT_NE(d.algorithm.endStamp.load(), 0);
        EXPECT_EQ(d.algorithm.cancelled.load(), 1);
        ASSERT_EQ(d.done.size(), 1u);
        EXPECT_TRUE(d.stopped[0]);
        EXPECT_EQ(d.taken, 0);
    }
}

TEST(AlgorithmDialog, OKAfterQuickChangesKeepsTheLatestSetting)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        SettingDialog d;
        d.algorithm.released = true;  // every run finishes unless stopped
        ASSERT_NO_FATAL_FAILURE(Prepare(d));
        std::vector<DialogHarness::Step> steps;
        for (int s = 1; s <= 3; ++s)
            steps.push_back([&d, s] {
                // The settings are 101, 201 and 301, asked for in quick succession, so that a
                // later one can find an earlier run still busy.
                d.setting = 100 * s + 1;
                d.RerunPreview();
            });
        // OK may arrive while a run is busy and another is pending. It has to wait for both, or
        // the dialog would close with the result of 101 or 201.
        steps.push_back(h.Key(VK_RETURN));
        steps.push_back(WaitFor(h, [&] { return d.result != 0; }));
        h.Script(steps);
        EXPECT_EQ(d.DoModal(), 1);
        EXPECT_EQ(GetAlgorithmThread().IsBusy(), 0);
        EXPECT_EQ(d.pendingRun, 0);
        EXPECT_EQ(d.runSetting, 301) << "the last run has the latest setting";
        EXPECT_EQ(d.takenSetting, 301) << "and its completion was handled before the dialog closed";
        // The pixel is written by the algorithm thread and the two settings above by the dialog,
        // so agreement on 301 shows that picture and setting belong to the same run.
        EXPECT_EQ(d.destination.pixels[0], 301) << "OK came after the run had written its result";
    }
}

}  // namespace

namespace {

TEST(AlgorithmDialog, AQuitWhileOKWaitsStopsTheRunAndEndsAsCancel)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    TestDialog d;
    ASSERT_NO_FATAL_FAILURE(Prepare(d));
    bool waiting = false;
    // The gate is never opened here, so OK cannot end by the run finishing; only the quit can end
    // the wait.
    h.Script({[&] { d.RerunPreview(); }, WaitFor(h, [&] { return d.algorithm.reached.load(); }), h.Key(VK_RETURN),
              [&] { waiting = h.window.InputHeldFor() == d.serial; }});
    // The script ends while OK still waits: the harness asks the window to quit.
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_TRUE(waiting);
    EXPECT_EQ(d.algorithm.cancelled.load(), 1);
    // The run left its gate because of the cancel and did not go on to its normal end, so there is
    // no result that could be kept.
    EXPECT_EQ(d.algorithm.finished.load(), 0);
    EXPECT_EQ(GetAlgorithmThread().IsBusy(), 0);
    EXPECT_EQ(d.taken, 0);
    // A wait broken off by a quit has to clean up just like one that ends normally: input hold,
    // cursor and listener.
    EXPECT_EQ(h.window.InputHeldFor(), 0);
    EXPECT_EQ(h.backend.Cursor(), CursorKind::Arrow);
    EXPECT_EQ(GetAlgorithmListener(), nullptr);
}

}  // namespace
