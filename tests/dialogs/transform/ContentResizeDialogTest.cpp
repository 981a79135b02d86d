// The content-aware resize dialog: the handle's geometry, the presets kept
// for the photo's orientation, and OK putting the last preview in place of
// the layer as one undoable step (real algorithm, real algorithm thread).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/history/EditHistory.h"
#include "dialogs/transform/CContentResizeDlg.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "dialogs/transform/SizeDialogSteps.h"

namespace contentresizedialogtest {

using sizesteps::MenuCommand;
using sizesteps::MessageBoxShown;

namespace {

// Builds a preset without going through a file. The name is copied at 2 bytes a character, 6 for
// "3:2", without a length check, so it must fit the field. The terminator is not copied either:
// reading the name as a string counts on the rest of the field being zero.
RatioPreset Preset(const char16_t* name, int32_t w, int32_t h)
{
    RatioPreset p;
    std::memcpy(p.name, name, std::char_traits<char16_t>::length(name) * 2);
    p.width = w;
    p.height = h;
    return p;
}

// Moves the handle to the middle of the frame's bottom edge and releases it,
// as a drag to the left would.
DialogHarness::Step DragHalfLeft(CContentResizeDlg& d)
{
    // The frame is read when the step runs, not when the script is put together, and the dialog is
    // held by reference, so it must outlive the script.
    return [&d] {
        const Rect f = d.fullRect;
        // One pixel above the bottom is nearer that edge than the right one, so the handle slides
        // along the bottom and only the width changes. Half of a 64 px layer gives the 32 the
        // tests wait for.
        CContentResizeDlg::HandleFollow(f, f.left + f.Width() / 2, f.bottom - 1, d.handleX, d.handleY);
        d.ApplyCorner();
    };
}

TEST(ContentResizeGeometry, TargetFromHandleRoundsAndStaysInside)
{
    // The frame starts away from (0, 0), so a calculation that forgot to subtract its left or top
    // would give wrong sizes.
    const Rect full(100, 50, 300, 150);  // 200 x 100 showing 640 x 480
    struct Case {
        int hx, hy;
        int32_t w, h;
    };
    // The handle's distance from the left, over the frame's width, scales the photo's width: 101
    // gives 1 / 200 * 640 = 3.2, rounded to 3. At 400 the result would be 960 and is held at 640,
    // and at 100 it would be 0 and is raised to 1.
    const Case cases[] = {
        {300, 150, 640, 480},  // untouched
        {200, 150, 320, 480},
        {300, 100, 640, 240},
        {101, 150, 3, 480},    // 3.2
        {100, 150, 1, 480},    // never empty
        {400, 200, 640, 480},  // never larger
        {201, 150, 323, 480},  // 323.2
    };
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        CContentResizeDlg::TargetFromHandle(full, c.hx, c.hy, 640, 480, w, h);
        EXPECT_EQ(w, c.w) << c.hx << "," << c.hy;
        EXPECT_EQ(h, c.h) << c.hx << "," << c.hy;
    }
}

TEST(ContentResizeGeometry, HandleMovesOnOneAxisAndNeverReachesTheEdge)
{
    const Rect full(100, 50, 300, 150);
    struct Case {
        int x, y;
        int hx, hy;
    };
    // The nearer edge decides the axis: (200, 148) is 2 px from the bottom and 100 from the right,
    // so x follows and y snaps to 150. At (298, 100) it is the other way round, 2 px against 50.
    const Case cases[] = {
        {200, 148, 200, 150},  // nearer the bottom: x follows
        {298, 100, 300, 100},  // nearer the right: y follows
        {0, 149, 101, 150},    // kept 1 px from the left
        {299, 0, 300, 51},     // kept 1 px from the top
        {500, 150, 300, 150},  // never beyond the right
        {250, 400, 250, 150},  // nor below the bottom
    };
    for (const Case& c : cases) {
        // Starts at a place outside the frame, so a handle that was not written is noticed.
        int hx = -1, hy = -1;
        CContentResizeDlg::HandleFollow(full, c.x, c.y, hx, hy);
        EXPECT_EQ(hx, c.hx) << c.x << "," << c.y;
        EXPECT_EQ(hy, c.hy) << c.x << "," << c.y;
    }
}

TEST(ContentResizeGeometry, RatioPutsTheHandleOnTheLimitingEdge)
{
    const Rect full(0, 0, 200, 100);
    int hx = -1, hy = -1;
    // The frame is 2:1, so a square is limited by the height of 100 and the handle stays on the
    // bottom edge at x 100.
    CContentResizeDlg::HandleForRatio(full, 1, 1, hx, hy);  // square: narrower
    EXPECT_EQ(hx, 100);
    EXPECT_EQ(hy, 100);
    // At the full width of 200 a 4:1 picture is 50 high, so the handle moves to the right edge.
    CContentResizeDlg::HandleForRatio(full, 4, 1, hx, hy);  // wider than 2:1: lower
    EXPECT_EQ(hx, 200);
    EXPECT_EQ(hy, 50);
    // At the full height of 100 a 3:2 picture is 150 wide, still within the frame's 200.
    CContentResizeDlg::HandleForRatio(full, 3, 2, hx, hy);
    EXPECT_EQ(hx, 150);
    EXPECT_EQ(hy, 100);
}

TEST(ContentResizeGeometry, PresetsFollowTheOrientation)
{
    // The last preset has a width of 0, from which no ratio can be made, and has to be missing
    // from all three results.
    const std::vector<RatioPreset> all = {Preset(u"3:2", 3, 2), Preset(u"2:3", 2, 3), Preset(u"1:1", 1, 1),
                                          Preset(u"bad", 0, 1)};
    // Joining the names checks the order as well as the choice: the kept presets stay in the order
    // of the list.
    auto names = [](const std::vector<RatioPreset>& v) {
        std::u16string s;
        for (const RatioPreset& p : v) s += std::u16string(p.name) + u" ";
        return s;
    };
    EXPECT_EQ(names(CContentResizeDlg::FilterPresets(all, 640, 480)), u"3:2 1:1 ");
    EXPECT_EQ(names(CContentResizeDlg::FilterPresets(all, 480, 640)), u"2:3 1:1 ");
    // A square photo has no orientation to match, so both the wide and the tall preset stay.
    EXPECT_EQ(names(CContentResizeDlg::FilterPresets(all, 500, 500)), u"3:2 2:3 1:1 ");
}

TEST(ContentResizeDialog, OKPutsTheNarrowerPreviewInPlaceAsOneStepAndUndoRestores)
{
    // The analysis and the previews run on this thread. It is declared first and therefore
    // destroyed last, after the dialog that gives it work.
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;  // 64 x 48 background, a selection, two saved masks
    // The layer is made active before the dialog is created, since the dialog resizes the active
    // one.
    h.doc.SetActiveLayer(0);
    CContentResizeDlg d;
    ASSERT_EQ(d.Create(CContentResizeDlg::kTemplateId), 1);
    const size_t stepsBefore = h.history.steps.size();
    bool asked = false;
    // The drag waits until the first analysis and preview are done, and Enter until the narrower
    // preview is there, because OK places the last preview. The Escape goes to the message box on
    // top and answers No; the dialog itself still ends with success.
    h.Script({WaitFor(h, [&] { return d.previewDone != 0 && !d.analysing; }), DragHalfLeft(d),
              WaitFor(h, [&] { return d.previewW == 32; }), h.Key(VK_RETURN),
              WaitFor(h, [&] { return MessageBoxShown(h); }), [&] { asked = true; }, h.Key(VK_ESCAPE),
              WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_TRUE(asked) << "CavasChangeToDeleteMask";
    // The layer is looked up again after the dialog, and a missing one stops the test before its
    // image is read.
    const PixelBuffer16* image = h.doc.GetLayer(0) ? &h.doc.GetLayer(0)->image : nullptr;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 32);
    EXPECT_EQ(image->height, 48);
    // Resizing the background takes the canvas along, which is also why the dialog asks about the
    // masks.
    EXPECT_EQ(h.doc.width, 32);
    EXPECT_EQ(h.doc.height, 48);
    // The selection keeps its 64 px although the canvas is now 32 wide.
    EXPECT_EQ(h.doc.selection.width, 64u) << "No keeps the masks at their size";
    EXPECT_EQ(h.doc.savedMasks.size(), 2u);
    ASSERT_EQ(h.history.steps.size(), stepsBefore + 1);
    EXPECT_EQ(h.history.steps.back().kind, kStepDocument);
    EXPECT_EQ(std::u16string(h.history.steps.back().name), u"CAR");

    ASSERT_EQ(h.history.Undo(), 1);
    // One undo must bring back both the canvas and the layer, as they were changed in a single
    // step.
    EXPECT_EQ(h.doc.width, 64);
    EXPECT_EQ(h.doc.GetLayer(0)->image.width, 64);
}

TEST(ContentResizeDialog, CancelAfterAPreviewChangesNothing)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.SetActiveLayer(0);
    // Cleared so that a set flag at the end can only come from the dialog.
    h.doc.changed = 0;
    CContentResizeDlg d;
    ASSERT_EQ(d.Create(CContentResizeDlg::kTemplateId), 1);
    const size_t stepsBefore = h.history.steps.size();
    int previewWidth = -1;
    // The preview's width is noted before Escape. Without it the test would also pass if the
    // dialog had closed before previewing anything.
    h.Script({WaitFor(h, [&] { return d.previewDone != 0 && !d.analysing; }), DragHalfLeft(d),
              WaitFor(h, [&] { return d.previewW == 32; }), [&] { previewWidth = d.previewW; }, h.Key(VK_ESCAPE),
              WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_EQ(previewWidth, 32) << "the dialog ran and previewed the narrower photo";
    EXPECT_EQ(h.doc.width, 64);
    EXPECT_EQ(h.doc.GetLayer(0)->image.width, 64);
    EXPECT_EQ(h.history.steps.size(), stepsBefore);
    EXPECT_EQ(h.doc.changed, 0);
}

TEST(ContentResizeDialog, OKWithoutMovingTheHandleClosesAsCancel)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.SetActiveLayer(0);
    CContentResizeDlg d;
    ASSERT_EQ(d.Create(CContentResizeDlg::kTemplateId), 1);
    const size_t stepsBefore = h.history.steps.size();
    int previewWidth = -1;
    // Enter comes after a finished preview at the full 64 px, so it is the unchanged size, not a
    // missing preview, that makes OK end as a cancel.
    h.Script({WaitFor(h, [&] { return d.previewDone != 0 && !d.analysing; }), [&] { previewWidth = d.previewW; },
              h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    // 2 is the result of a cancel: with nothing resized no step is recorded.
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_EQ(previewWidth, 64) << "the dialog ran and previewed the photo at its width";
    EXPECT_EQ(h.history.steps.size(), stepsBefore);
    EXPECT_EQ(h.doc.GetLayer(0)->image.width, 64);
}

// Only the background decides the canvas size. An upper layer changes alone, so the masks still
// fit and there is no question to ask.
TEST(ContentResizeDialog, AnUpperLayerLeavesTheCanvasAndMasksAlone)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;  // layer 1 is 20 x 10
    h.doc.SetActiveLayer(1);
    CContentResizeDlg d;
    ASSERT_EQ(d.Create(CContentResizeDlg::kTemplateId), 1);
    bool boxShown = false;
    // Enter closes the dialog: the step after it runs only if a message box
    // keeps it open.
    h.ScriptMayEndEarly({WaitFor(h, [&] { return d.previewDone != 0 && !d.analysing; }), DragHalfLeft(d),
                         WaitFor(h, [&] { return d.previewW == 10; }), h.Key(VK_RETURN),
                         [&] { boxShown = MessageBoxShown(h); }, WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_FALSE(boxShown);
    // Half of the layer's own 20 px, as the handle's frame stands for the layer and not for the
    // canvas.
    EXPECT_EQ(h.doc.GetLayer(1)->image.width, 10);
    EXPECT_EQ(h.doc.width, 64);
    EXPECT_EQ(h.doc.selection.width, 64u);
}

}  // namespace

namespace {

TEST(ContentResizeDialog, ProtectChoicesAnalyseAgainWithTheChosenMask)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;  // a selection and two saved masks on a 64 x 48 canvas
    h.doc.SetActiveLayer(0);
    CContentResizeDlg d;
    ASSERT_EQ(d.Create(CContentResizeDlg::kTemplateId), 1);
    // Starts empty, and the pointer for the last choice starts at a real mask, so each must have
    // been set by its step to pass.
    const MaskBuffer8* afterSelection = nullptr;
    const MaskBuffer8* afterSaved = nullptr;
    const MaskBuffer8* afterNone = &d.savedMaskCopy;
    int savedIndex = -1, copyWidth = 0, copyValue = -1, outsideValue = -1;
    // Both conditions are needed: an analysis that has ended is not yet a preview, and an earlier
    // preview may still be marked done while a new analysis runs.
    auto analysed = [&] { return !d.analysing && d.previewDone != 0; };
    h.Script({WaitFor(h, analysed), [&] { d.OnSpriteMessage(MenuCommand(CContentResizeDlg::kMaskSelection)); },
              WaitFor(h, analysed), [&] { afterSelection = d.protectMask; },
              // Saved mask B: 9 x 6 at (4, 2), value 150.
              [&] { d.OnSpriteMessage(MenuCommand(CContentResizeDlg::kSavedMaskFirst + 1)); }, WaitFor(h, analysed),
              [&] {
                  // Noted while the dialog runs, because the copy is freed again when protection
                  // is turned off later in the script.
                  afterSaved = d.protectMask;
                  savedIndex = d.savedMaskIndex;
                  copyWidth = d.savedMaskCopy.width;
                  if (d.savedMaskCopy.HasPixels()) {
                      // Canvas point (5, 3) lies inside the mask, which covers x 4 to 12 and y 2
                      // to 7. The point (40, 3) below lies outside it.
                      copyValue = d.savedMaskCopy.Row(3)[5];
                      outsideValue = d.savedMaskCopy.Row(3)[40];
                  }
              },
              // A preview with the saved mask, then back to no protection.
              [&] {
                  // The same move as in DragHalfLeft, made so that the thread has used the saved
                  // mask before it is given up.
                  const Rect f = d.fullRect;
                  CContentResizeDlg::HandleFollow(f, f.left + f.Width() / 2, f.bottom - 1, d.handleX, d.handleY);
                  d.ApplyCorner();
              },
              WaitFor(h, [&] { return d.previewW == 32; }),
              [&] { d.OnSpriteMessage(MenuCommand(CContentResizeDlg::kMaskNone)); }, WaitFor(h, analysed),
              [&] { afterNone = d.protectMask; }, h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    // The addresses are equal, so the selection is used in place, while a saved mask is first
    // copied to the size of the canvas.
    EXPECT_EQ(afterSelection, h.doc.GetSelectionMask()) << "the live selection";
    EXPECT_EQ(afterSaved, &d.savedMaskCopy);
    // Saved masks count from 0, so the second menu entry is index 1.
    EXPECT_EQ(savedIndex, 1);
    EXPECT_EQ(copyWidth, 64) << "a canvas-sized copy";
    EXPECT_EQ(copyValue, 150) << "placed at the mask's offset";
    EXPECT_EQ(outsideValue, 0);
    EXPECT_EQ(afterNone, nullptr);
    // The order matters: the thread may still be reading the copy, so it can be freed only after
    // the thread has stopped using it.
    EXPECT_FALSE(d.savedMaskCopy.HasPixels()) << "freed once the thread was idle";
}

TEST(ContentResizeDialog, APresetSetsTheTargetRatio)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;  // 64 x 48
    h.doc.SetActiveLayer(0);
    CContentResizeDlg d;
    ASSERT_EQ(d.Create(CContentResizeDlg::kTemplateId), 1);
    h.Script({WaitFor(h, [&] { return d.previewDone != 0 && !d.analysing; }),
              [&] {
                  // The list is replaced by a single preset, so the first menu entry is known to
                  // be the square one.
                  d.presets = {Preset(u"1:1", 1, 1)};
                  d.OnSpriteMessage(MenuCommand(CContentResizeDlg::kPresetFirst));
              },
              WaitFor(h, [&] { return d.previewW != 64; }), h.Key(VK_RETURN),
              WaitFor(h, [&] { return MessageBoxShown(h); }), h.Key(VK_ESCAPE),
              WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_EQ(d.ratioW, 1);
    // The square handle on the frame, rounded: 48 wide within a pixel.
    EXPECT_NEAR(h.doc.width, 48, 1);
    // The frame has the photo's 4:3 shape, so a square is limited by its height: that stays 48 and
    // the width comes down to about 48.
    EXPECT_EQ(h.doc.height, 48);
}

}  // namespace

namespace {

TEST(ContentResizeGeometry, MaskUnderLayerTakesThePartUnderIt)
{
    MaskBuffer8 canvas;
    ASSERT_EQ(canvas.Create(6, 4), 1);
    // Each value tells its own place, 10 * y + x, so a wrong row or column shows in the numbers:
    // 14 can only come from (4, 1).
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) canvas.Row(y)[x] = static_cast<uint8_t>(10 * y + x);
    MaskBuffer8 out;
    // The layer hangs over the top and the right of the canvas. Its row 0 is canvas row -1 and
    // stays 0, and its row 1 reads columns 4, 5 and 6 of canvas row 0, giving 4, 5 and 0.
    ASSERT_EQ(CContentResizeDlg::MaskUnderLayer(canvas, 4, -1, 3, 3, out), 1);
    ASSERT_EQ(out.width, 3);
    ASSERT_EQ(out.height, 3);
    const uint8_t expected[3][3] = {{0, 0, 0}, {4, 5, 0}, {14, 15, 0}};  // outside the canvas: 0
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(out.Row(y)[x], expected[y][x]) << x << "," << y;
}

TEST(ContentResizeDialog, AnUpperLayerIsProtectedByThePartOfTheSelectionUnderIt)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;  // layer 1: 20 x 10 at (30, 12); the selection covers x < 32
    h.doc.SetActiveLayer(1);
    CContentResizeDlg d;
    ASSERT_EQ(d.Create(CContentResizeDlg::kTemplateId), 1);
    // Starts as true, so the check below fails if the step that looks for the box did not run.
    bool boxShown = true;
    int w = 0, left = -1, third = -1;
    auto analysed = [&] { return !d.analysing && d.previewDone != 0; };
    h.Script({WaitFor(h, analysed), [&] { d.OnSpriteMessage(MenuCommand(CContentResizeDlg::kMaskSelection)); },
              WaitFor(h, analysed),
              [&] {
                  boxShown = MessageBoxShown(h);
                  // Without a mask the start values stay and the expectations below report it,
                  // instead of the step reading through a null pointer.
                  if (d.protectMask) {
                      w = d.protectMask->width;
                      // The layer begins at canvas x 30 and the selection ends before 32. Column 1
                      // is canvas x 31, the last one selected, and column 2 is the first one
                      // outside.
                      left = d.protectMask->Row(5)[1];
                      third = d.protectMask->Row(5)[2];
                  }
              },
              DragHalfLeft(d), WaitFor(h, [&] { return d.previewW == 10; }), h.Key(VK_RETURN),
              WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_FALSE(boxShown) << "the analysis took the cut mask";
    // The mask has the layer's width, not the canvas's 64, so its pixels match those of the layer
    // one to one.
    EXPECT_EQ(w, 20);
    EXPECT_EQ(left, 255);
    EXPECT_EQ(third, 0);
    EXPECT_EQ(h.doc.GetLayer(1)->image.width, 10);
}

}  // namespace

namespace {

TEST(ContentResizeDialog, ProtectChangesDuringAnAnalysisStopItBeforeTheMaskGoes)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.SetActiveLayer(0);
    {
        // A layer large enough for the analysis to be running when the
        // choices arrive.
        PixelBuffer16& image = h.doc.GetLayer(0)->image;
        ASSERT_EQ(image.Create(2000, 1500), 1);
        for (int32_t y = 0; y < image.height; ++y) {
            uint16_t* p = image.Row(y);
            for (int32_t x = 0; x < image.width; ++x, p += 4) {
                // The remainder keeps the sum within 16 bits: at (1000, 100) it is 97000 + 1300 =
                // 98300, which wraps to 32764. The pattern gives the analysis changing values to
                // work through.
                p[0] = static_cast<uint16_t>((x * 97 + y * 13) % 65536);
                p[1] = static_cast<uint16_t>((x * y) % 65536);
                p[2] = static_cast<uint16_t>((y * 151) % 65536);
                p[3] = 65535;
            }
        }
    }
    CContentResizeDlg d;
    ASSERT_EQ(d.Create(CContentResizeDlg::kTemplateId), 1);
    bool analysingAtFirst = false;
    int duringRun = 0;
    auto choose = [&](int item) {
        // The item is captured by value because the parameter is gone when the step runs. The
        // count is taken before the message is sent, as the message itself may start or stop an
        // analysis.
        return [&d, &duringRun, item] {
            if (d.analysing) ++duringRun;
            d.OnSpriteMessage(MenuCommand(item));
        };
    };
    // The choices come one after another, as the analyses of the ones before
    // run.
    h.Script({[&] { analysingAtFirst = d.analysing != 0; }, choose(CContentResizeDlg::kSavedMaskFirst),
              WaitFor(h, [&] { return d.savedMaskIndex == 0; }), choose(CContentResizeDlg::kMaskNone),
              WaitFor(h, [&] { return d.protectMask == nullptr; }), choose(CContentResizeDlg::kSavedMaskFirst + 1),
              WaitFor(h, [&] { return d.savedMaskIndex == 1; }), choose(CContentResizeDlg::kMaskSelection),
              WaitFor(h, [&] { return d.savedMaskIndex == -1 && d.protectMask; }),
              choose(CContentResizeDlg::kMaskNone),
              WaitFor(h, [&] { return !d.analysing && d.previewDone != 0; }), h.Key(VK_ESCAPE),
              WaitFor(h, [&] { return d.result != 0; })});
    // The waits between the choices look for the new mask being in place and not for a finished
    // analysis, so that the next choice can arrive in the middle of one.
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_TRUE(analysingAtFirst);
    EXPECT_EQ(d.protectMask, nullptr);
    // After the last choice both the canvas-sized copy and the mask cut for a layer must have
    // given back their pixels.
    EXPECT_FALSE(d.savedMaskCopy.HasPixels());
    EXPECT_FALSE(d.layerMask.HasPixels());
    EXPECT_EQ(h.doc.GetLayer(0)->image.width, 2000);
    // How many choices meet a running analysis depends on the machine's speed, so only one is
    // asked for.
    EXPECT_GE(duringRun, 1) << "at least one choice came while an analysis ran";
}

TEST(ContentResizeDialog, OKAfterAFailedPreviewSaysSoAndChangesNothing)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.SetActiveLayer(0);
    CContentResizeDlg d;
    ASSERT_EQ(d.Create(CContentResizeDlg::kTemplateId), 1);
    const size_t stepsBefore = h.history.steps.size();
    bool boxShown = false;
    // Starts at a value that is no dialog result, so 0 proves that the step ran and found the
    // dialog open.
    int resultAfterBox = -1;
    // The failure is set by hand after a good preview, so the flag alone must stop OK from placing
    // it. The first Enter presses OK, the second closes the message box, and Escape then ends the
    // dialog.
    h.Script({WaitFor(h, [&] { return d.previewDone != 0 && !d.analysing; }), DragHalfLeft(d),
              WaitFor(h, [&] { return d.previewW == 32; }), [&] { d.lastRunOk = 0; }, h.Key(VK_RETURN),
              WaitFor(h, [&] { return MessageBoxShown(h); }), [&] { boxShown = true; }, h.Key(VK_RETURN),
              WaitFor(h, [&] { return !MessageBoxShown(h); }), [&] { resultAfterBox = d.result; },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_TRUE(boxShown) << "algorithmerror";
    EXPECT_EQ(resultAfterBox, 0) << "the dialog stayed open";
    EXPECT_EQ(h.doc.width, 64);
    EXPECT_EQ(h.doc.GetLayer(0)->image.width, 64);
    // A refused OK must not leave an empty step in the history.
    EXPECT_EQ(h.history.steps.size(), stepsBefore);
}

}  // namespace

namespace {

TEST(ContentResizeDialog, AtDisplayScaleTwoThePreviewIsMadeAtDevicePixels)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h(192);
    h.doc.SetActiveLayer(0);
    CContentResizeDlg d;
    ASSERT_EQ(d.Create(CContentResizeDlg::kTemplateId), 1);
    int shownW = 0, rectW = 0, cornerW = 0, density = 0;
    h.Script({WaitFor(h, [&] { return d.previewDone != 0 && !d.analysing; }), DragHalfLeft(d),
              WaitFor(h, [&] { return d.previewW == 32; }),
              [&] {
                  // The values are noted while the dialog is open, with the narrower preview on
                  // show.
                  density = d.density;
                  shownW = d.shown.width;
                  rectW = d.imageRect.Width();
                  cornerW = d.cornerImage.width;
              },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    ASSERT_EQ(density, 2);
    // The image rectangle is in logical units and the shown picture in device pixels: a rectangle
    // 100 wide needs a picture of 200.
    EXPECT_EQ(shownW, rectW * 2);
    EXPECT_EQ(cornerW, 48) << "the 2x corner image";
}

}  // namespace

namespace {

TEST(ContentResizeDialog, YesToTheMaskQuestionDeletesTheSelectionAndSavedMasks)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.SetActiveLayer(0);
    CContentResizeDlg d;
    ASSERT_EQ(d.Create(CContentResizeDlg::kTemplateId), 1);
    // Y answers the question with Yes, where Escape in the earlier test stands for No. In both
    // cases the resize itself goes through.
    h.Script({WaitFor(h, [&] { return d.previewDone != 0 && !d.analysing; }), DragHalfLeft(d),
              WaitFor(h, [&] { return d.previewW == 32; }), h.Key(VK_RETURN),
              WaitFor(h, [&] { return MessageBoxShown(h); }), h.Key('Y'),
              WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_EQ(h.doc.width, 32);
    // With Yes the masks are removed, not scaled to the new canvas.
    EXPECT_EQ(h.doc.GetSelectionMask(), nullptr);
    EXPECT_TRUE(h.doc.savedMasks.empty());
}

TEST(ContentResizeDialog, TheProtectButtonSaysSoWhenThereIsNothingToProtectWith)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.SetActiveLayer(0);
    h.doc.selection.Free();
    // The list holds plain pointers, so each mask is deleted first and the list then emptied,
    // leaving no pointer to a deleted mask in the document.
    for (SavedMask* m : h.doc.savedMasks) delete m;
    h.doc.savedMasks.clear();
    CContentResizeDlg d;
    ASSERT_EQ(d.Create(CContentResizeDlg::kTemplateId), 1);
    bool boxShown = false;
    // Stands for a press of the button: a command message carrying the button's id, handed
    // straight to the dialog.
    SpriteMessage press;
    press.id = SPM_COMMAND;
    press.wParam = CContentResizeDlg::kProtectButton;
    // The first Enter only closes the message box. Escape must still find the dialog open, as
    // having nothing to protect with is no reason to end it.
    h.Script({WaitFor(h, [&] { return d.previewDone != 0 && !d.analysing; }), [&] { d.OnSpriteMessage(press); },
              WaitFor(h, [&] { return MessageBoxShown(h); }), [&] { boxShown = true; }, h.Key(VK_RETURN),
              WaitFor(h, [&] { return !MessageBoxShown(h); }), h.Key(VK_ESCAPE),
              WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_TRUE(boxShown) << "nomasktoselect";
    EXPECT_EQ(d.protectMask, nullptr);
}

}  // namespace

}  // namespace contentresizedialogtest
