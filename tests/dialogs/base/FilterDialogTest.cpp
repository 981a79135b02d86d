// The filter dialog base: runs that publish into the layer only when they
// finish, Apply and Cancel with the lossless undo file, OK that finishes the
// latest settings first, blend and mask, the view modes, the mask menu and
// the history step's replayable rule.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/document/LayerBlend.h"
#include "core/document/PackedPixelBlock.h"
#include "dialogs/base/CFilterBlendDlg.h"
#include "dialogs/base/CFilterDialog.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TempFolder.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/dialogs/CSMessageDlg.h"

namespace {

// A filter dialog on the brightness template whose runs start the gated
// fake algorithm with its setting in the first channel.
class GatedFilterDialog : public CFilterDialog {
public:
    static constexpr int kTemplateId = 157;
    // The gate starts open, so a run ends by itself. A test that has to catch a run in flight sets
    // released to false before it starts the preview.
    GatedFilterDialog() { algorithm.released = true; }
    void RunAlgorithm() override
    {
        ++runs;
        runSetting = setting;
        // The setting becomes the first channel of the run's result, so pixels[0] of the layer
        // tells which run was published there. With no mask and full opacity, a setting of 9
        // leaves 9 in the layer.
        algorithm.fill[0] = static_cast<uint16_t>(setting);
        // Byte 4 holds the low 8 bits of the setting: 9 is stored as 9, while 1000 is stored as
        // 232 (1000 - 3 x 256). Tests that compare this byte with a setting therefore need one
        // below 256.
        block = {12, 0, 0, 0, static_cast<uint8_t>(setting), 0, 0, 0, 0, 0, 0, 0};
        StartFilterRun(&algorithm, block.data());
    }
    void OnOK() override
    {
        // The base must go first. It may start a waiting run, which rewrites the block through
        // RunAlgorithm, and it may leave the dialog open after a failure. Only afterwards is the
        // block that of the latest run and result the real outcome, so a refused OK records no
        // step.
        CFilterDialog::OnOK();
        if (result == 1) AddHistoryStep(u"hisBricon", 18, block.data(), block.size());
    }
    GatedAlgorithm algorithm;
    std::vector<uint8_t> block = std::vector<uint8_t>(12, 0);
    int runs = 0;
    int setting = 1000;
    // Stays -1 until the first run starts. It then holds the setting that run was given, which may
    // lag behind setting while a newer run waits.
    int runSetting = -1;
};

// Waits until the condition holds and the algorithm thread is idle.  The
// thread's busy flag falls just after its completion is handled, and a
// command given before that (Apply) waits for it in a loop of its own, where
// the harness would run the next step before the command has finished.
WaitFor Idle(DialogHarness& h, std::function<bool()> condition)
{
    // The condition is moved into the lambda because the step outlives this call. What the
    // condition itself captured by reference has to live until the script has ended.
    return WaitFor(h, [c = std::move(condition)] { return c() && !GetAlgorithmThread().IsBusy(); });
}

// The cast gives null both when no modal window is on top and when the top one is some other
// dialog, so either case counts as no box.
bool MessageBoxShown(DialogHarness& h) { return dynamic_cast<CSMessageDlg*>(h.window.Modals().Top()) != nullptr; }

// The first Apply waits for the undo file's write in a loop of its own,
// where the harness runs the next steps: these wait until it has applied.
WaitFor Applied(DialogHarness& h, const CFilterDialog& d)
{
    // A failed Apply leaves applied at 0, so this wait suits only an Apply that is expected to
    // succeed. The failure tests wait with BoxShown instead.
    return WaitFor(h, [&d] { return d.applied != 0; });
}
// Waits for the message box a failed Apply shows, and notes that it came.
WaitFor BoxShown(DialogHarness& h, bool& shown)
{
    // The assignment inside the return both stores and tests the state. The wait ends at the first
    // true, so shown stays true after the box is closed. It is held by reference and must outlive
    // the script.
    return WaitFor(h, [&h, &shown] { return shown = MessageBoxShown(h); });
}

std::vector<uint16_t> Pixels(const PixelBuffer16& image)
{
    // count is in pixels and each pixel has four 16-bit channels, hence the factor 4. The result
    // is a copy, so a snapshot taken before a run is unaffected by what is later written to the
    // image.
    return std::vector<uint16_t>(image.pixels, image.pixels + image.count * 4);
}

// The layer is looked up again at each call, so a step sees the image that is active when it runs.
// The document must have an active layer, since the pointer is used unchecked.
PixelBuffer16& ActiveImage(AlgorithmDialogHarness& h) { return *h.doc.GetActiveLayerImage(); }

// A recognisable opening state: every pixel different.
void Texture(PixelBuffer16& image)
{
    uint16_t* p = image.pixels;
    for (size_t i = 0; i < image.count; ++i, p += 4) {
        p[0] = static_cast<uint16_t>(1000 + 7 * i);
        p[1] = static_cast<uint16_t>(2000 + 11 * i);
        p[2] = static_cast<uint16_t>(3000 + 13 * i);
        // Alpha varies too, so a restore that loses or flattens alpha is noticed. On the 20 x 10
        // layer the last pixel, i = 199, gets 60199. Values would wrap past 65535 only from i =
        // 5536 on.
        p[3] = static_cast<uint16_t>(60000 + i);
    }
}

// Files of the private temporary folder named like the undo file.
int UndoFilesPresent(const std::string& path) { return !path.empty() && fsys::Exists(path) ? 1 : 0; }

// The mode first combines the two pixels, then opacity mixes that with the before pixel in
// percent. Darken at 50 takes the smaller, 1000, and mixes it with the before value 1000, which
// gives 1000 again rather than 2000.
TEST(FilterDialogPixels, BlendTable)
{
    struct Case {
        uint16_t before, result;
        uint8_t mode;
        int opacity;
        uint16_t expected;
    };
    const Case cases[] = {
        {1000, 3000, kBlendNormal, 50, 2000},    // halfway
        {1000, 3000, kBlendNormal, 100, 3000},   // the result
        {1000, 3000, kBlendNormal, 0, 1000},     // the before pixel
        {1000, 3000, kBlendDarken, 100, 1000},   // the darker of the two
        {1000, 3000, kBlendLighten, 100, 3000},
        {1000, 3000, kBlendDarken, 50, 1000},
        {40000, 30000, kBlendDifference, 100, 10000},
        {40000, 30000, kBlendDifference, 25, 32500},  // (40000 x 75 + 10000 x 25) / 100
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " opacity " << c.opacity);
        // The two alphas differ, 65535 before and 1234 in the result, so an alpha taken or mixed
        // from the wrong side would show.
        const uint16_t b[4] = {c.before, c.before, c.before, 65535};
        uint16_t a[4] = {c.result, c.result, c.result, 1234};
        BlendResultPixel(b, a, c.mode, c.opacity);
        EXPECT_EQ(a[0], c.expected);
        EXPECT_EQ(a[2], c.expected);
        EXPECT_EQ(a[3], 1234) << "alpha is the result's";
    }
}

// The expected values follow result + (before - result) x (255 - m) / 255, truncated toward zero.
// At m = 128 that is 3000 - 2000 x 127 / 255 = 3000 - 996 = 2004. Starting from the before pixel
// instead would give 1000 + 1003 = 2003, so the direction of the sum matters.
TEST(FilterDialogPixels, MaskTable)
{
    struct Case {
        uint8_t m;
        uint16_t expected;
        uint16_t alpha;
    };
    // Before 1000 / alpha 500, result 3000 / alpha 700.
    const Case cases[] = {
        {255, 3000, 700}, {0, 1000, 500}, {128, 2004, 700}, {1, 1008, 700}, {254, 2993, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.m));
        const uint16_t before[4] = {1000, 1000, 1000, 500};
        uint16_t result[4] = {3000, 3000, 3000, 700};
        MaskResultPixel(result, before, c.m);
        EXPECT_EQ(result[1], c.expected);
        // Alpha is chosen, not mixed. The before pixel's 500 returns only at m = 0, and even m = 1
        // already takes the result's 700.
        EXPECT_EQ(result[3], c.alpha);
    }
    // Going down: 3000 -> 1000 at m 128 truncates toward zero, like going up.
    const uint16_t before[4] = {3000, 3000, 3000, 1};
    uint16_t result[4] = {1000, 1000, 1000, 2};
    MaskResultPixel(result, before, 128);
    // Here the before pixel is the brighter one, so the difference is positive: 2000 x 127 / 255
    // truncates to 996 and the sum is 1996.
    EXPECT_EQ(result[0], 1000 + (2000 * 127) / 255);
}

TEST(FilterDialogPixels, LayerPixelsOutsideTheCanvasKeepTheBeforePixel)
{
    MaskBuffer8 mask;
    ASSERT_EQ(mask.Create(4, 2), 1);
    // The mask is fully set, so wherever a before pixel comes back it is due to its position
    // outside the canvas and not to a mask value.
    std::memset(mask.pixels, 255, mask.size);
    // A row of six pixels starting at canvas x = -1, y = 1: the first and the
    // last two lie outside the 4-wide canvas.
    std::vector<uint16_t> before(6 * 4, 100), result(6 * 4, 900);
    MaskResultRow(result.data(), before.data(), 6, mask, -1, 1, OutsideCanvas::kKeepEarlier);
    // Six pixels from x = -1 cover canvas columns -1 to 4. Indexes 1 to 4 fall on columns 0 to 3
    // and take the result, while indexes 0 and 5 have no mask pixel and keep 100.
    const uint16_t expected[6] = {100, 900, 900, 900, 900, 100};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(result[i * 4], expected[i]) << i;
    // A row below the canvas lies wholly outside.
    std::vector<uint16_t> below(6 * 4, 900);
    // The mask has rows 0 and 1, so y = 2 is the first row past it. No mask value may be read for
    // this row, and each pixel goes back to 100.
    MaskResultRow(below.data(), before.data(), 6, mask, 0, 2, OutsideCanvas::kKeepEarlier);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(below[i * 4], 100) << i;
    // The progress box leaves them as computed.
    std::vector<uint16_t> box(6 * 4, 900);
    // This is the same position as the first row, but with the other rule for outside pixels.
    // Columns -1 and 4 now stay at 900 instead of going back to 100.
    MaskResultRow(box.data(), before.data(), 6, mask, -1, 1, OutsideCanvas::kKeepResult);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(box[i * 4], 900) << i;
}

TEST(FilterDialog, LaysOutTheColumnBarViewsAndProgress)
{
    AlgorithmDialogHarness h;
    GatedFilterDialog d;
    ASSERT_EQ(d.Create(GatedFilterDialog::kTemplateId), 1);
    // The width has to be read before OnInitDialog, which widens the dialog to the page area. The
    // template's own width is what then remains as the control column.
    const int column = d.Width();
    ASSERT_EQ(d.OnInitDialog(), 1);
    EXPECT_EQ(d.ColumnWidth(), column);
    EXPECT_EQ(d.GetRect(), h.pageArea) << "the dialog covers the page area";
    const int W = d.Width(), H = d.Height();
    EXPECT_EQ(d.GetDlgItem(1)->GetRect(), Rect::FromSize(5, H - 40, 60, 25));
    EXPECT_EQ(d.GetDlgItem(2)->GetRect(), Rect::FromSize(70, H - 40, 90, 25));
    EXPECT_EQ(d.GetDlgItem(CFilterDialog::kApplyId)->GetRect(), Rect::FromSize(165, H - 40, 70, 25));
    EXPECT_EQ(d.viewBar.GetRect(), Rect(column + 10, 50, column + 30, 220));
    EXPECT_EQ(d.viewArea, Rect(column + 35, 30, W - 5, H - 5));
    EXPECT_EQ(d.progressRect, Rect(column + 5, 250, column + 20, H - 50));
    // An editor page with a selection and saved masks: all seven bar items.
    EXPECT_EQ(d.viewBar.ItemCount(), 7u);
    EXPECT_EQ(d.viewMode, CFilterDialog::kViewAfter);
    EXPECT_EQ(d.afterView.picture16, &ActiveImage(h));
    EXPECT_EQ(d.beforeView.picture16, &d.beforeImage);
    // The before image starts with the same pixels as the layer but is a separate image, since a
    // run later changes the layer while Cancel and the blend still need the opening state.
    EXPECT_EQ(Pixels(d.beforeImage), Pixels(ActiveImage(h)));
    EXPECT_EQ(d.mask, &h.doc.selection);
    // Apply starts disabled because there is no result to apply yet. It is enabled once a run has
    // reached the layer.
    EXPECT_EQ(d.GetDlgItem(CFilterDialog::kApplyId)->enabled, 0);
    // The layout fits the dialog's own control column: nothing of the
    // template lies beyond it.
    for (const DialogControlRecord& r : d.records) {
        // The three buttons are left out because the dialog places them in a row along its bottom
        // edge, as checked above, and that row need not fit the template's column.
        if (r.controlId != 1 && r.controlId != 2 && r.controlId != CFilterDialog::kApplyId) {
            EXPECT_LE(r.rect.right, column) << r.controlId;
        }
    }
    // Drawn: the separator's diagonal and the bar under the view bar.
    h.Frame(d);
    // Row 230 lies between the bottom of the view bar at 220 and the top of the progress bar at
    // 250, so neither covers the separator. The buffer has 4 bytes a pixel, hence the factor on
    // the column offset.
    const uint8_t* diagonal = d.backBuffer.Row(230) + static_cast<size_t>(column + 10) * 4;
    EXPECT_EQ(diagonal[0], 128);
}

TEST(FilterDialog, AlbumPageShowsNoPreviewBlendOrMaskItems)
{
    AlgorithmDialogHarness h;
    // This must be set before OnInitDialog, which decides by it which bar items to add. Without
    // the editor three of the seven are missing and the dialog holds no layer image.
    h.editorShown = false;
    GatedFilterDialog d;
    ASSERT_EQ(d.Create(GatedFilterDialog::kTemplateId), 1);
    ASSERT_EQ(d.OnInitDialog(), 1);
    EXPECT_EQ(d.viewBar.ItemCount(), 4u);
    EXPECT_EQ(d.layerImage, nullptr);
}

TEST(FilterDialog, ViewModes)
{
    AlgorithmDialogHarness h;
    GatedFilterDialog d;
    ASSERT_EQ(d.Create(GatedFilterDialog::kTemplateId), 1);
    ASSERT_EQ(d.OnInitDialog(), 1);
    // The view area and the full width are taken in the opening layout. They are the reference for
    // the modes below and for the return from mode 4.
    const Rect a = d.viewArea;
    const int full = d.Width();
    struct Case {
        int mode;
        bool before, after;
        Rect beforeRect, afterRect;
    };
    // Mode 0 shows the before view alone, 1 the after view alone, 2 both side by side and 3 both
    // stacked. The rectangle of a hidden view is left empty here and is not compared.
    const Case cases[] = {
        {0, true, false, a, {}},
        {2, true, true, Rect::FromSize(a.left, a.top, a.Width() / 2, a.Height()),
         Rect::FromSize(a.left + a.Width() / 2, a.top, a.Width() / 2, a.Height())},
        {3, true, true, Rect::FromSize(a.left, a.top, a.Width(), a.Height() / 2),
         Rect::FromSize(a.left, a.top + a.Height() / 2, a.Width(), a.Height() / 2)},
        {1, false, true, {}, a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        d.SetViewMode(c.mode);
        EXPECT_EQ(d.viewMode, c.mode);
        EXPECT_EQ(d.beforeView.visible.load(), c.before ? 1 : 0);
        EXPECT_EQ(d.afterView.visible.load(), c.after ? 1 : 0);
        if (c.before) {
            EXPECT_EQ(d.beforeView.GetRect(), c.beforeRect);
        }
        if (c.after) {
            EXPECT_EQ(d.afterView.GetRect(), c.afterRect);
        }
        // The bar's item ids run in step with the mode numbers from kBeforeItem on. Reordering
        // either without the other would tick the wrong item.
        EXPECT_TRUE(d.viewBar.FindItem(CFilterDialog::kBeforeItem + c.mode)->checked);
        EXPECT_EQ(d.Width(), full);
    }
    // 4: the dialog shrinks to its column and the editor redraws; 2 brings
    // the full width back.
    const int marks = h.modifiedMarks;
    d.SetViewMode(4);
    // The view area begins at column + 35, so the shrunken dialog ends just where the views would
    // start and keeps the view bar, which ends at column + 30.
    EXPECT_EQ(d.Width(), d.ColumnWidth() + 35);
    EXPECT_EQ(d.beforeView.visible.load(), 0);
    EXPECT_EQ(d.afterView.visible.load(), 0);
    // With both views hidden the result can only be seen in the editor, so the switch to mode 4
    // must ask for exactly one redraw.
    EXPECT_EQ(h.modifiedMarks, marks + 1);
    // The close button is placed from the right edge and has to follow each change of width.
    // Otherwise it would lie outside the shrunken dialog.
    EXPECT_EQ(d.closeButton.GetRect().left, d.Width() - 27);
    d.SetViewMode(2);
    EXPECT_EQ(d.Width(), full);
    // The halves are whole pixels, so an odd width leaves its last column uncovered: a width of
    // 101 gives two views of 50. The right edge is therefore left + 2 x (width / 2), which can be
    // one less than the area's own.
    EXPECT_EQ(d.afterView.GetRect().right, a.left + 2 * (a.Width() / 2));
    // Out of range and the same mode change nothing.
    d.SetViewMode(5);
    d.SetViewMode(2);
    EXPECT_EQ(d.viewMode, 2);
}

TEST(FilterDialog, TheTwoViewsMoveTogether)
{
    AlgorithmDialogHarness h;
    GatedFilterDialog d;
    ASSERT_EQ(d.Create(GatedFilterDialog::kTemplateId), 1);
    ASSERT_EQ(d.OnInitDialog(), 1);
    d.SetViewMode(2);
    // The after view is changed directly and the notice is then handed to the dialog by the test.
    // The sender's serial tells the dialog which view moved, and so which of the two has to
    // follow.
    d.afterView.SetZoom(4.0);
    d.afterView.SetViewOrigin(3, 2);
    SpriteMessage m;
    m.id = SPM_VIEW_NOTIFY;
    m.wParam = kViewChanged;
    m.senderSerial = d.afterView.serial;
    d.OnSpriteMessage(m);
    EXPECT_DOUBLE_EQ(d.beforeView.zoom, 4.0);
    EXPECT_EQ(d.beforeView.visiblePart, d.afterView.visiblePart);
}

TEST(FilterDialog, MaskMenu)
{
    AlgorithmDialogHarness h;
    CSMenu menu;
    struct Row {
        int command;
        bool checked;
    };
    // The rows are copied out as plain values, because the same menu object is filled again
    // further down.
    auto rows = [&menu] {
        std::vector<Row> out;
        for (int i = 0; i < menu.ItemCount(); ++i) out.push_back({menu.Item(i)->commandId, menu.Item(i)->checked != 0});
        return out;
    };
    // The second argument is the command to tick. kSavedMaskFirst + 1 is the second saved mask,
    // command 9002, so the last row is ticked and no other.
    CFilterDialog::BuildMaskMenu(menu, CFilterDialog::kSavedMaskFirst + 1, &h.doc);
    const std::vector<Row> all = rows();
    ASSERT_EQ(all.size(), 5u);  // whole layer, selection, separator, two saved masks
    EXPECT_EQ(all[0].command, 100);
    EXPECT_EQ(all[1].command, 101);
    EXPECT_EQ(all[2].command, 0);
    EXPECT_EQ(all[3].command, 9001);
    EXPECT_EQ(all[4].command, 9002);
    EXPECT_TRUE(all[4].checked);
    EXPECT_FALSE(all[0].checked || all[1].checked || all[3].checked);
    EXPECT_EQ(std::u16string(menu.Item(3)->text), u"A");

    // No selection, no saved masks: the whole layer only, ticked.
    h.doc.selection.Free();
    // The document's list holds plain pointers that clear() would only drop, so each mask is
    // deleted first.
    for (SavedMask* s : h.doc.savedMasks) delete s;
    h.doc.savedMasks.clear();
    CFilterDialog::BuildMaskMenu(menu, CFilterDialog::kMaskNone, &h.doc);
    // The menu still held five rows from the first call. A count of 1 shows that building starts
    // from an empty menu and that the separator goes away together with the saved masks.
    ASSERT_EQ(menu.ItemCount(), 1);
    EXPECT_TRUE(menu.Item(0)->checked);
}

TEST(FilterDialog, MaskChoicesAndSavedMasks)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    GatedFilterDialog d;
    ASSERT_EQ(d.Create(GatedFilterDialog::kTemplateId), 1);
    // Each choice, then a wait until its run has been handled.
    auto choose = [&](int command, int runs) {
        // The command and the run count are captured by value because these steps run long after
        // the lambda has returned. The count is the total so far, i + 1, since each choice starts
        // one more run.
        return std::vector<DialogHarness::Step>{
            [&d, command] {
                SpriteMessage m;
                m.id = SPM_MENU_COMMAND;
                m.wParam = command;
                d.OnSpriteMessage(m);
            },
            WaitFor(h, [&d, runs] { return d.runs == runs && !GetAlgorithmThread().IsBusy(); })};
    };
    int firstMask = 0;
    const MaskBuffer8* masks[4] = {};
    int indices[4] = {};
    std::vector<uint8_t> saved;
    std::vector<DialogHarness::Step> steps{[&] { firstMask = d.MaskCommand(); }};
    // The document has two saved masks, so the offset 5 names none that exists. It comes right
    // after a valid choice, so that the earlier mask can be seen to stay in use.
    const int commands[4] = {CFilterDialog::kMaskNone, CFilterDialog::kSavedMaskFirst + 1,
                             CFilterDialog::kSavedMaskFirst + 5, CFilterDialog::kMaskSelection};
    for (int i = 0; i < 4; ++i) {
        for (auto& step : choose(commands[i], i + 1)) steps.push_back(step);
        // The state is noted between the choices because each one replaces the mask pointer and
        // the index. The loop index is captured by value, or the steps would read it after the
        // loop had ended.
        steps.push_back([&, i] {
            masks[i] = d.mask;
            indices[i] = d.savedMaskIndex;
            // The pixels are copied while saved mask 1 is in use. Going back to the selection at
            // the end frees the buffer, so nothing would be left to look at after DoModal.
            if (i == 1) saved.assign(d.savedMaskBuffer.pixels, d.savedMaskBuffer.pixels + d.savedMaskBuffer.size);
        });
    }
    steps.push_back(h.Key(VK_ESCAPE));
    steps.push_back(WaitFor(h, [&] { return d.result != 0; }));
    h.Script(steps);
    d.DoModal();
    EXPECT_EQ(firstMask, CFilterDialog::kMaskSelection);
    EXPECT_EQ(d.runs, 4) << "every choice runs the preview again";
    EXPECT_EQ(masks[0], nullptr);
    EXPECT_EQ(masks[1], &d.savedMaskBuffer);
    EXPECT_EQ(indices[1], 1);
    // Saved mask 1 is 9 x 6 at (4, 2), value 150, on the 64 x 48 canvas.
    ASSERT_EQ(saved.size(), 64u * 48u);
    // The index is y x 64 + x. The mask covers columns 4 to 12 and rows 2 to 7, so the first two
    // checks hit its opposite corners and the next two the first pixel below it and the first to
    // its right.
    EXPECT_EQ(saved[2 * 64 + 4], 150);
    EXPECT_EQ(saved[7 * 64 + 12], 150);
    EXPECT_EQ(saved[8 * 64 + 4], 0);
    EXPECT_EQ(saved[2 * 64 + 13], 0);
    // An index past the saved masks changes nothing (but ran again).
    EXPECT_EQ(masks[2], &d.savedMaskBuffer);
    EXPECT_EQ(indices[2], 1);
    EXPECT_EQ(masks[3], &h.doc.selection);
    // -1 stands for no saved mask in use. The pointer alone then says whether the selection or the
    // whole layer applies.
    EXPECT_EQ(indices[3], -1);
    EXPECT_FALSE(d.savedMaskBuffer.HasPixels());
}

TEST(FilterDialog, SavedMaskOneWithNoneSavedChangesNothingButRunsAgain)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    for (SavedMask* s : h.doc.savedMasks) delete s;
    h.doc.savedMasks.clear();
    GatedFilterDialog d;
    ASSERT_EQ(d.Create(GatedFilterDialog::kTemplateId), 1);
    h.Script({[&] {
                  SpriteMessage m;
                  m.id = SPM_MENU_COMMAND;
                  // With an empty list even the first saved mask, index 0, is past the end. The
                  // selection set at the start must stay, although the preview still runs once.
                  m.wParam = CFilterDialog::kSavedMaskFirst;
                  d.OnSpriteMessage(m);
              },
              WaitFor(h, [&] { return d.runs == 1 && !GetAlgorithmThread().IsBusy(); }), h.Key(VK_ESCAPE),
              WaitFor(h, [&] { return d.result != 0; })});
    d.DoModal();
    EXPECT_EQ(d.mask, &h.doc.selection);
    EXPECT_EQ(d.savedMaskIndex, -1);
    EXPECT_EQ(d.runs, 1);
}

TEST(FilterDialog, SavedMaskCopiedToTheCanvasIsClipped)
{
    SavedMask saved;
    ASSERT_EQ(saved.mask.Create(4, 3), 1);
    std::memset(saved.mask.pixels, 77, saved.mask.size);
    // At x = -2 the mask's columns 2 and 3 land on canvas columns 0 and 1. At y = 4 its first two
    // rows land on rows 4 and 5, and the third falls below the canvas.
    saved.x = -2;
    saved.y = 4;
    MaskBuffer8 canvas;
    ASSERT_EQ(canvas.Create(6, 6), 1);
    // The canvas is filled with 9 beforehand, so the zeros expected around the copied part prove
    // that the copy also clears what the mask does not cover.
    std::memset(canvas.pixels, 9, canvas.size);
    ASSERT_EQ(SavedMask::CopyToCanvasMask(canvas, saved), 1);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(canvas.Row(y)[x], (y >= 4 && x < 2) ? 77 : 0) << x << "," << y;
    saved.x = 100;  // wholly outside: cleared
    ASSERT_EQ(SavedMask::CopyToCanvasMask(canvas, saved), 1);
    for (size_t i = 0; i < canvas.size; ++i) EXPECT_EQ(canvas.pixels[i], 0);
    MaskBuffer8 none;
    // A canvas without pixels is refused with 0, while a saved mask that lies wholly outside still
    // counts as success.
    EXPECT_EQ(SavedMask::CopyToCanvasMask(none, saved), 0);
}

TEST(FilterDialog, ReplayableOnlyWithoutMaskApplyBlendOrOpacity)
{
    AlgorithmDialogHarness h;
    struct Case {
        bool mask;
        int applied;
        uint16_t mode;
        uint16_t opacity;
        bool replayable;
    };
    // The first case is the one that can be replayed, and each other case changes a single
    // condition from it. That shows each condition is enough by itself, even an opacity of 99.
    const Case cases[] = {
        {false, 0, 0, 100, true}, {true, 0, 0, 100, false}, {false, 1, 0, 100, false},
        {false, 0, 5, 100, false}, {false, 0, 0, 99, false},
    };
    for (const Case& c : cases) {
        GatedFilterDialog d;
        ASSERT_EQ(d.Create(GatedFilterDialog::kTemplateId), 1);
        ASSERT_EQ(d.OnInitDialog(), 1);
        // The fields are set directly and no run is started, so the rule is tested on the dialog's
        // state alone.
        d.mask = c.mask ? &h.doc.selection : nullptr;
        d.applied = c.applied;
        d.blendMode = c.mode;
        d.opacity = c.opacity;
        EXPECT_EQ(d.Replayable(), c.replayable);
        const size_t before = h.history.steps.size();
        d.block[4] = 42;
        d.AddHistoryStep(u"hisBricon", 18, d.block.data(), d.block.size());
        ASSERT_EQ(h.history.steps.size(), before + 1);
        const HistoryStep& step = h.history.steps.back();
        EXPECT_EQ(step.kind, kStepLayer);
        // A step that cannot be replayed is still added to the history, but with id 0 and no
        // parameters. Replaying its block alone would leave out the mask, the blend or the earlier
        // Apply and give other pixels.
        EXPECT_EQ(step.hasParameters, c.replayable ? 1 : 0);
        EXPECT_EQ(step.stepId, c.replayable ? 18 : 0);
        EXPECT_EQ(step.paramLength, c.replayable ? 12u : 0u);
        if (c.replayable) {
            EXPECT_EQ(step.params[4], 42);
        }
    }
}

// Runs are published into the layer only when they finish: a Cancel during
// a run leaves the layer as it was, bit for bit, again and again.
TEST(FilterDialog, CancelDuringARunLeavesTheLayerBitIdentical)
{
    // It is declared before the harness and the dialog and so destroyed after them. The algorithm
    // thread thus outlasts the objects its runs work with.
    RunningAlgorithmThread thread;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        AlgorithmDialogHarness h;
        Texture(ActiveImage(h));
        const std::vector<uint16_t> opening = Pixels(ActiveImage(h));
        GatedFilterDialog d;
        // With the gate closed the run stays in flight after it has reported reached, so Escape is
        // sure to arrive during a run and not after it.
        d.algorithm.released = false;
        ASSERT_EQ(d.Create(GatedFilterDialog::kTemplateId), 1);
        std::vector<uint16_t> during;
        h.Script({[&] { d.RerunPreview(); }, WaitFor(h, [&] { return d.algorithm.reached.load(); }),
                  [&] {
                      // The document lock is held while copying because a run is still in flight
                      // on the other thread and the layer is shared with it.
                      CriticalLock g(h.doc.lock);
                      during = Pixels(ActiveImage(h));
                  },
                  h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
        EXPECT_EQ(d.DoModal(), 2);
        // The count shows that the run ended through the cancel. Had it finished, its result could
        // have been published before the layer was compared.
        EXPECT_EQ(d.algorithm.cancelled, 1);
        EXPECT_EQ(during, opening) << "the running algorithm writes its own image, not the layer";
        EXPECT_EQ(Pixels(ActiveImage(h)), opening);
    }
}

TEST(FilterDialog, CancelAfterAFinishedRunRestoresTheOpeningState)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    Texture(ActiveImage(h));
    const std::vector<uint16_t> opening = Pixels(ActiveImage(h));
    GatedFilterDialog d;
    ASSERT_EQ(d.Create(GatedFilterDialog::kTemplateId), 1);
    uint16_t shown = 0;
    // layerChanged becomes true only once a finished run has been published, so the next step
    // reads the preview and not the opening pixels.
    h.Script({[&] { d.RerunPreview(); }, WaitFor(h, [&] { return d.layerChanged; }),
              [&] { shown = ActiveImage(h).pixels[0]; }, h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_EQ(shown, 1000) << "the finished run was shown in the layer";
    EXPECT_EQ(Pixels(ActiveImage(h)), opening);
    EXPECT_GT(h.modifiedMarks, 0);
}

// OK while a stopped run finishes and a newer setting waits: the newer
// setting runs to its end, and its result, blended and masked, is what the
// layer keeps.
TEST(FilterDialog, OKDuringAPendingRerunKeepsTheLatestResultBlendedAndMasked)
{
    RunningAlgorithmThread thread;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        AlgorithmDialogHarness h;
        const std::vector<uint16_t> opening = Pixels(ActiveImage(h));  // grey 40000
        GatedFilterDialog d;
        d.algorithm.released = false;
        d.opacity = 50;
        ASSERT_EQ(d.Create(GatedFilterDialog::kTemplateId), 1);
        const size_t stepsBefore = h.history.steps.size();
        h.Script({[&] {
                      d.setting = 1000;
                      d.RerunPreview();
                  },
                  WaitFor(h, [&] { return d.algorithm.reached.load(); }),
                  [&] {
                      d.setting = 20000;
                      d.RerunPreview();  // pending
                      // This call returns only when the dialog has finished with OK. The harness
                      // runs the following steps from within that wait, which is how the gate can
                      // still be opened.
                      d.OnCommand(1);    // OK: waits with the window running
                  },
                  // These steps run inside OK's wait.
                  WaitFor(h, [&] { return d.runs == 2 && d.algorithm.reached.load(); }),
                  [&] { d.algorithm.released = true; }, WaitFor(h, [&] { return d.result != 0; })});
        EXPECT_EQ(d.DoModal(), 1);
        EXPECT_EQ(d.runs, 2);
        EXPECT_EQ(d.runSetting, 20000);
        // The layer at (30, 12) is 20 x 10; the selection covers x < 32, so
        // its first two columns keep the blended result, the rest the before.
        const PixelBuffer16& layer = ActiveImage(h);
        // Opacity 50 mixes the before value 40000 with the run's 20000, giving 30000. The first
        // run's setting of 1000 would have given 20500, so a stale result could not pass.
        const uint16_t blended = static_cast<uint16_t>((40000 * 50 + 20000 * 50) / 100);
        EXPECT_EQ(layer.Row(3)[0], blended);
        EXPECT_EQ(layer.Row(3)[4 + 0], blended);
        // Offsets count channels, four to a pixel. Pixel 2 lies at canvas x = 30 + 2 = 32, the
        // first column outside the selection, and so has to hold its opening value.
        EXPECT_EQ(layer.Row(3)[4 * 2 + 0], opening[0]);
        EXPECT_EQ(layer.Row(3)[4 * 19 + 2], opening[2]);
        ASSERT_EQ(h.history.steps.size(), stepsBefore + 1);
        EXPECT_EQ(h.history.steps.back().hasParameters, 0) << "masked and blended: not replayable";
    }
}

TEST(FilterDialog, OKRecordsTheBlockOfTheLatestRun)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    // Without the selection there is no mask, and the other defaults allow replay, so the step
    // stores its parameters and they can be checked.
    h.doc.selection.Free();
    GatedFilterDialog d;
    d.algorithm.released = false;
    ASSERT_EQ(d.Create(GatedFilterDialog::kTemplateId), 1);
    h.Script({[&] {
                  d.setting = 3;
                  d.RerunPreview();
              },
              WaitFor(h, [&] { return d.algorithm.reached.load(); }),
              [&] {
                  // The first run is still held at the gate, so this setting has to wait until
                  // that run has been stopped. The next step waits for runs to reach 2, which
                  // shows that the new setting was taken up.
                  d.setting = 9;
                  d.RerunPreview();
              },
              WaitFor(h, [&] { return d.runs == 2 && d.algorithm.reached.load(); }),
              [&] { d.algorithm.released = true; }, h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 1);
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(step.hasParameters, 1);
    EXPECT_EQ(step.stepId, 18);
    // The recorded block and the layer must come from the same run. A 3 in either would mean that
    // the stopped run had been kept.
    EXPECT_EQ(step.params[4], 9);
    EXPECT_EQ(ActiveImage(h).pixels[0], 9);
}

TEST(FilterDialog, ApplyApplyCancelRestoresTheOpeningStateAndRemovesTheUndoFile)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    Texture(ActiveImage(h));
    const std::vector<uint16_t> opening = Pixels(ActiveImage(h));
    GatedFilterDialog d;
    ASSERT_EQ(d.Create(GatedFilterDialog::kTemplateId), 1);
    std::string undoPath;
    std::vector<uint16_t> afterFirstApply;
    int applyEnabledAfterRun = -1;
    h.Script({[&] {
                  d.setting = 100;
                  d.RerunPreview();
              },
              Idle(h, [&] { return d.layerChanged; }),
              [&] { applyEnabledAfterRun = d.GetDlgItem(CFilterDialog::kApplyId)->enabled; },
              [&] { d.OnCommand(CFilterDialog::kApplyId); }, Applied(h, d),
              [&] {
                  undoPath = d.UndoFilePath();
                  // After Apply the before image becomes the applied result, so the next run
                  // blends onto that. The opening state is then held only in the undo file, and
                  // Cancel has to read it from there.
                  afterFirstApply = Pixels(d.beforeImage);
                  d.setting = 200;
                  d.RerunPreview();
              },
              Idle(h, [&] { return ActiveImage(h).pixels[0] == 200; }),
              [&] { d.OnCommand(CFilterDialog::kApplyId); }, h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_EQ(applyEnabledAfterRun, 1);
    EXPECT_FALSE(undoPath.empty());
    EXPECT_EQ(afterFirstApply[0], 100) << "the before image is the applied result";
    EXPECT_EQ(Pixels(ActiveImage(h)), opening) << "bit for bit, alpha included";
    EXPECT_FALSE(fsys::Exists(undoPath));
    // Cancel also takes back the applied state, which keeps the field in step with the restored
    // layer and the removed file.
    EXPECT_EQ(d.applied, 0);
}

TEST(FilterDialog, TheUndoFileLivesInThePrivateFolderAndGoesAtOK)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    GatedFilterDialog d;
    ASSERT_EQ(d.Create(GatedFilterDialog::kTemplateId), 1);
    std::string undoPath;
    h.Script({[&] { d.RerunPreview(); }, Idle(h, [&] { return d.layerChanged; }),
              [&] { d.OnCommand(CFilterDialog::kApplyId); }, Applied(h, d), [&] { undoPath = d.UndoFilePath(); },
              h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 1);
    ASSERT_FALSE(undoPath.empty());
    EXPECT_EQ(fsys::DirectoryOf(undoPath), tempfolder::Path());
    // rfind with position 0 matches only at the start, so this checks for a prefix and does not
    // search the whole name.
    EXPECT_EQ(fsys::FileNameOf(undoPath).rfind("filter", 0), 0u);
    EXPECT_EQ(UndoFilesPresent(undoPath), 0);
    EXPECT_EQ(h.history.steps.back().hasParameters, 0) << "something was applied";
}

// The undo file cannot be made or written: "errorApply", nothing applied,
// no file left behind.
TEST(FilterDialog, AnUndoFileThatCannotBeWrittenAppliesNothing)
{
    RunningAlgorithmThread thread;
    const std::string folder = tempfolder::Path() + "/undo-test";
    fsys::MakeDirectories(folder, 0700);
    const std::string partial = folder + "/filter-partial.bvtmp";
    struct Case {
        const char* name;
        FilterUndoFileMaker maker;
    };
    const Case cases[] = {
        {"create fails", [](int* fd) {
             *fd = -1;
             return std::string();
         }},
        {"write fails", [partial](int* fd) {
             // The file is made, but every write to it fails (a full disk).
             const int made = ::open(partial.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
             if (made >= 0) ::close(made);
             *fd = ::open("/dev/full", O_WRONLY);
             return partial;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The maker is shared by the whole program and not owned by a dialog. It is set before the
        // dialog applies and cleared after the loop, so later tests get the usual one again.
        SetFilterUndoFileMaker(c.maker);
        AlgorithmDialogHarness h;
        Texture(ActiveImage(h));
        GatedFilterDialog d;
        ASSERT_EQ(d.Create(GatedFilterDialog::kTemplateId), 1);
        std::vector<uint16_t> beforeApply, beforeImageAfter;
        bool boxShown = false;
        h.Script({[&] { d.RerunPreview(); }, Idle(h, [&] { return d.layerChanged; }),
                  [&] { beforeApply = Pixels(d.beforeImage); }, [&] { d.OnCommand(CFilterDialog::kApplyId); },
                  BoxShown(h, boxShown), h.Key(VK_RETURN),
                  [&] { beforeImageAfter = Pixels(d.beforeImage); }, h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
        d.DoModal();
        EXPECT_TRUE(boxShown);
        EXPECT_EQ(d.applied, 0);
        EXPECT_EQ(beforeImageAfter, beforeApply) << "the before image keeps the opening state";
        EXPECT_FALSE(fsys::Exists(partial));
        EXPECT_TRUE(d.UndoFilePath().empty());
    }
    SetFilterUndoFileMaker(nullptr);
}

TEST(FilterDialog, AnUnusableTemporaryFolderGivesErrorApply)
{
    RunningAlgorithmThread thread;
    const char* old = std::getenv("TMPDIR");
    // The value is copied because the pointer from getenv may no longer be valid once setenv has
    // changed the variable. Afterwards old serves only to tell whether the variable was set at
    // all.
    const std::string saved = old ? old : "";
    {
        AlgorithmDialogHarness h;  // its history's swap file made before
        setenv("TMPDIR", "/dev/null/none", 1);  // no folder can be made there, not even by root
        // The folder in use is remembered, so the changed variable takes effect only after a
        // reset. The same is needed once the old value is back.
        tempfolder::ResetForTesting();
        GatedFilterDialog d;
        ASSERT_EQ(d.Create(GatedFilterDialog::kTemplateId), 1);
        bool boxShown = false;
        h.Script({[&] { d.RerunPreview(); }, Idle(h, [&] { return d.layerChanged; }),
                  [&] { d.OnCommand(CFilterDialog::kApplyId); }, BoxShown(h, boxShown),
                  h.Key(VK_RETURN), h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
        d.DoModal();
        EXPECT_TRUE(boxShown);
        EXPECT_EQ(d.applied, 0);
    }
    if (old) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    tempfolder::ResetForTesting();
}

TEST(FilterDialog, AnUnreadableUndoFileKeepsTheDialogOpenAndTheFile)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    Texture(ActiveImage(h));
    GatedFilterDialog d;
    ASSERT_EQ(d.Create(GatedFilterDialog::kTemplateId), 1);
    std::vector<uint16_t> applied;
    bool boxShown = false;
    int resultAfterCancel = -1;
    std::string undoPath;
    h.Script({[&] { d.RerunPreview(); }, Idle(h, [&] { return d.layerChanged; }),
              [&] { d.OnCommand(CFilterDialog::kApplyId); }, Applied(h, d),
              [&] {
                  applied = Pixels(d.beforeImage);
                  undoPath = d.UndoFilePath();
                  // Four bytes replace the whole lossless block, so reading the image back at
                  // Cancel has to fail.
                  ASSERT_TRUE(fsys::WriteFileBytes(undoPath, "BVLP", 4));  // cut short
                  // Another run moves the layer away from the applied state. Without it the final
                  // comparison could not tell a layer put back from one never touched.
                  d.setting = 5;
                  d.RerunPreview();
              },
              WaitFor(h, [&] { return ActiveImage(h).pixels[0] == 5; }), h.Key(VK_ESCAPE),
              [&] {
                  boxShown = MessageBoxShown(h);
                  resultAfterCancel = d.result;
              },
              h.Key(VK_RETURN)});
    d.DoModal();
    EXPECT_TRUE(boxShown);
    EXPECT_EQ(resultAfterCancel, 0) << "the dialog stays open";
    // With the file unreadable the opening state is out of reach, so the layer goes back to the
    // before image, which holds the applied result. The run with setting 5 is dropped.
    EXPECT_EQ(Pixels(ActiveImage(h)), applied) << "the layer keeps its last applied state";
    EXPECT_TRUE(fsys::Exists(undoPath));
    // The dialog keeps a file it could not read, so the test has to remove it.
    fsys::RemoveFile(undoPath);
}

// An undo file maker for the tests: notes the thread it runs on and the
// path it made, and holds the write at its gate until the test opens it
// (or a cancel is raised).
struct GatedUndoMaker {
    FilterUndoFileMaker Maker()
    {
        // The lambda keeps a pointer to this object, so the registered maker must be cleared
        // before the object goes away.
        return [this](int* fd) {
            ++calls;
            onAlgorithmThread = GetAlgorithmThread().IsAlgorithmThread() != 0;
            onTestThread = std::this_thread::get_id() == testThread;
            // Raised after the thread notes, so a step that sees it knows the maker has been
            // entered and those notes are filled in.
            reached = true;
            // A write on the test's own thread could never be let through.
            while (!released && !onTestThread && !GetAlgorithmThread().IsCancelRaised()) SleepMs(1);
            // The file is made even when a raised cancel opened the gate. The dialog thus receives
            // a real file in that case too and has to remove it.
            std::string made = tempfolder::CreateFileOpen("filter", ".bvtmp", fd);
            path = made;
            return made;
        };
    }
    // Taken when the object is built, which therefore has to happen on the test's own thread.
    std::thread::id testThread = std::this_thread::get_id();
    std::atomic<int> calls{0};
    std::atomic<bool> onAlgorithmThread{false};
    // Starts as true, the failing value, so the check for false passes only if the maker really
    // ran on another thread.
    std::atomic<bool> onTestThread{true};
    std::atomic<bool> reached{false};
    std::atomic<bool> released{true};
    std::string path;  // read once the write is over
};

// The undo file is written on the algorithm thread, holds the opening state
// as the exact lossless block, and Cancel brings the opening state back from
// it bit for bit.
TEST(FilterDialog, TheUndoFileIsWrittenOnTheAlgorithmThreadAsTheExactLosslessBlock)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    Texture(ActiveImage(h));
    const std::vector<uint16_t> opening = Pixels(ActiveImage(h));
    ByteWriter expected;
    // The expected bytes are made from the layer before the dialog exists, so no preview can have
    // changed the pixels they describe.
    ASSERT_EQ(WriteLayerImageLossless(ActiveImage(h), expected), 1);
    GatedUndoMaker maker;
    SetFilterUndoFileMaker(maker.Maker());
    GatedFilterDialog d;
    ASSERT_EQ(d.Create(GatedFilterDialog::kTemplateId), 1);
    std::optional<std::vector<uint8_t>> written;
    std::string undoPath;
    h.Script({[&] { d.RerunPreview(); }, Idle(h, [&] { return d.layerChanged; }),
                       [&] { d.OnCommand(CFilterDialog::kApplyId); }, Applied(h, d),
                       [&] {
                           undoPath = d.UndoFilePath();
                           // The file has to be read while the dialog is open, as Cancel removes
                           // it. The optional stays empty if reading fails, which is checked
                           // before the bytes are compared.
                           written = fsys::ReadFileBytes(undoPath);
                       },
                       h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    SetFilterUndoFileMaker(nullptr);
    EXPECT_EQ(maker.calls, 1);
    EXPECT_TRUE(maker.onAlgorithmThread) << "the write runs on the algorithm thread";
    EXPECT_FALSE(maker.onTestThread) << "never on the UI thread";
    EXPECT_EQ(undoPath, maker.path);
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(*written == expected.Data()) << "the file is the opening state's lossless block, byte for byte";
    EXPECT_EQ(Pixels(ActiveImage(h)), opening) << "Cancel restores from the file bit for bit";
    EXPECT_FALSE(fsys::Exists(undoPath));
}

// While the undo file is written the dialog holds off input (the busy
// cursor shows) and refuses a second Apply; OK or Cancel given meanwhile
// wait for the write and then end the dialog as they always do; the window
// going away stops the write.  No undo file is left behind and nothing is
// applied twice.
TEST(FilterDialog, OKCancelOrTheWindowsEndDuringTheUndoWriteWaitAndEndRight)
{
    enum End { kOK, kCancel, kQuit };
    struct Case {
        const char* name;
        End end;
        int expectedResult;
    };
    const Case cases[] = {{"OK", kOK, 1}, {"Cancel", kCancel, 2}, {"window going away", kQuit, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunningAlgorithmThread thread;
        AlgorithmDialogHarness h;
        h.doc.selection.Free();  // no mask: the step's replayable rule shows what was applied
        Texture(ActiveImage(h));
        const std::vector<uint16_t> opening = Pixels(ActiveImage(h));
        GatedUndoMaker maker;
        // The write is held until a later step opens the gate, so the checks and the chosen ending
        // all happen during the write.
        maker.released = false;
        SetFilterUndoFileMaker(maker.Maker());
        GatedFilterDialog d;
        ASSERT_EQ(d.Create(GatedFilterDialog::kTemplateId), 1);
        std::vector<uint16_t> filtered;
        bool held = false, applyOff = false, waitCursor = false;
        int resultAfterEscape = -1;
        // Not every step runs when the window goes away (the checks below
        // show the dialog ran); OK and Cancel run them all.
        std::vector<DialogHarness::Step> steps{[&] { d.RerunPreview(); }, Idle(h, [&] { return d.layerChanged; }),
                  [&] { filtered = Pixels(ActiveImage(h)); }, [&] { d.OnCommand(CFilterDialog::kApplyId); },
                  WaitFor(h, [&] { return maker.reached.load(); }),
                  [&] {
                      held = h.window.InputHeldFor() == d.serial;
                      applyOff = d.GetDlgItem(CFilterDialog::kApplyId)->enabled == 0;
                      waitCursor = h.backend.Cursor() == CursorKind::Wait;
                      // Given directly, so it passes by the held input and tests the dialog's own
                      // refusal. A second write would raise maker.calls to 2.
                      d.OnCommand(CFilterDialog::kApplyId);  // refused at once
                  },
                  h.Key(VK_ESCAPE), [&] { resultAfterEscape = d.result; },
                  [&] {
                      if (c.end == kOK) d.OnCommand(1);
                      else if (c.end == kCancel) d.OnCommand(2);
                      else h.window.PostQuit();
                  },
                  [&] { maker.released = true; }, WaitFor(h, [&] { return d.result != 0; })};
        // When the window goes away the dialog may end before the last steps are reached. The gate
        // then need not be opened by the script, because the raised cancel ends the maker's wait.
        if (c.end == kQuit) h.ScriptMayEndEarly(steps);
        else h.Script(steps);
        EXPECT_EQ(d.DoModal(), c.expectedResult);
        SetFilterUndoFileMaker(nullptr);
        EXPECT_TRUE(held) << "input to the dialog is held off during the write";
        EXPECT_TRUE(applyOff);
        EXPECT_TRUE(waitCursor);
        EXPECT_EQ(resultAfterEscape, 0) << "Escape during the write is refused";
        EXPECT_EQ(maker.calls, 1) << "one write only";
        // In all three cases the ending overtakes the Apply, so it does not take effect although
        // its file was being written.
        EXPECT_EQ(d.applied, 0);
        EXPECT_FALSE(!maker.path.empty() && fsys::Exists(maker.path)) << "no undo file is left";
        EXPECT_TRUE(d.UndoFilePath().empty());
        if (c.end == kOK) {
            EXPECT_EQ(Pixels(ActiveImage(h)), filtered) << "OK keeps the result";
            // The step keeps its parameters only if applied is 0 and there is no mask, so this
            // also shows that the interrupted Apply left no trace in the history.
            EXPECT_EQ(h.history.steps.back().hasParameters, 1) << "nothing was applied: a replayable step";
        } else if (c.end == kCancel) {
            EXPECT_EQ(Pixels(ActiveImage(h)), opening) << "Cancel brings the opening state back";
        }
    }
}

TEST(FilterDialog, AFailedRunShowsAlgorithmErrorOnceAndOKStaysOpen)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    const std::vector<uint16_t> opening = Pixels(ActiveImage(h));
    GatedFilterDialog d;
    // The algorithm runs to its end but reports 0, which counts as a failure and not as a stopped
    // run. Stopped runs show no box.
    d.algorithm.runResult = 0;
    ASSERT_EQ(d.Create(GatedFilterDialog::kTemplateId), 1);
    int boxes = 0;
    int resultAfterOK = -1;
    h.Script({[&] { d.RerunPreview(); }, WaitFor(h, [&] { return MessageBoxShown(h); }), [&] { ++boxes; },
              h.Key(VK_RETURN), [&] { d.OnCommand(1); }, [&] {
                  // The box from the failed run was closed before OK was given, so one found here
                  // would be a second message for the same failure.
                  boxes += MessageBoxShown(h) ? 1 : 0;
                  resultAfterOK = d.result;
              },
              [&] { d.algorithm.runResult = 1; }, [&] { d.RerunPreview(); },
              WaitFor(h, [&] { return d.layerChanged; }), h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 1);
    EXPECT_EQ(boxes, 1) << "once, at the run's completion";
    EXPECT_EQ(resultAfterOK, 0) << "OK after a failed last run leaves the dialog open";
    EXPECT_NE(Pixels(ActiveImage(h)), opening) << "the later good run is kept";
}

TEST(FilterDialog, BlendDialogChangesModeAndOpacityAndRunsAgain)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    int menuNumber = 0;
    // The hook is shared by the whole program and captures a local by reference, so it is cleared
    // right after the dialog ends. It also notes which menu number the dialog asks for.
    GetFilterDialogHooks().fillEditorMenu = [&menuNumber](CSMenu& menu, int number) {
        menuNumber = number;
        menu.AddItem(nullptr, 23000, u"Normal", nullptr);
        menu.AddItem(nullptr, 23006, u"Screen", nullptr);
    };
    GatedFilterDialog d;
    ASSERT_EQ(d.Create(GatedFilterDialog::kTemplateId), 1);
    int items = 0;
    std::u16string caption;
    h.Script({[&] {
                  SpriteMessage click;
                  click.id = SPM_PANEL_CLICK;
                  click.wParam = CFilterDialog::kBlendItem;
                  click.senderSerial = d.viewBar.serial;
                  // The call returns only once the blend dialog has closed. The next step runs
                  // inside that dialog's loop and so finds it on top of the modal windows.
                  d.OnSpriteMessage(click);  // runs the blend dialog
              },
              [&] {
                  auto* blend = dynamic_cast<CFilterBlendDlg*>(h.window.Modals().Top());
                  ASSERT_NE(blend, nullptr);
                  blend->ShowModeMenu();
                  items = blend->menu.ItemCount();
                  SpriteMessage choose;
                  choose.id = SPM_MENU_COMMAND;
                  choose.wParam = 23006;
                  blend->OnSpriteMessage(choose);
                  caption = dynamic_cast<CSButton*>(blend->GetDlgItem(CFilterBlendDlg::kModeButton))->caption;
                  // The menu is closed first so that the Return that follows reaches the blend
                  // dialog. That Return accepts the mode and starts the run, and the second one
                  // closes the filter dialog.
                  blend->menu.Close(false);
              },
              h.Key(VK_RETURN), WaitFor(h, [&] { return d.runs == 1 && d.layerChanged; }), h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 1);
    GetFilterDialogHooks().fillEditorMenu = nullptr;
    EXPECT_EQ(menuNumber, 25);
    EXPECT_EQ(items, 2);
    // The mode is the chosen command less the menu's first: 23006 - 23000 = 6.
    EXPECT_EQ(d.blendMode, 6);
    EXPECT_EQ(d.opacity, 100);
    // The caption comes from the UI text for the mode and not from the label of the menu row, so
    // it does not depend on the words the hook added.
    EXPECT_EQ(caption, std::u16string(UIText(u"bmscreen")));
    EXPECT_EQ(h.history.steps.back().hasParameters, 0) << "a blend mode other than normal";
}

}  // namespace
