// The image size dialog: keep proportion with the opening ratio, the size
// limit, the doubling method, and OK resizing the whole document as one
// replayable history step (real algorithm, real algorithm thread).
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "algorithms/base/ParamBlock.h"
#include "algorithms/steps/StepIds.h"
#include "core/edition/Edition.h"
#include "dialogs/transform/CImageSizeDlg.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "dialogs/transform/SizeDialogSteps.h"

namespace imagesizedialogtest {

namespace {

using namespace sizesteps;

// Gives "?" when the control is not an edit field, so a wrong id shows up as a failed text
// comparison instead of a null dereference.
std::u16string TextOf(CDialogSprite& d, int id)
{
    CSEditSprite* e = EditOf(d, id);
    return e ? std::u16string(e->GetText()) : u"?";
}

// The ratio is width over height. A typed width is divided by it and a typed height multiplied:
// 160 / (4/3) gives 120, and 120 * (4/3) gives 160.
TEST(ImageSizeFields, PartnerSideFollowsTheOpeningRatio)
{
    // An empty partner means the other field must be left untouched, which is different from
    // writing a number into it.
    struct Case {
        int64_t typed;
        double ratio;
        bool width;
        std::optional<int32_t> partner;
    };
    // Results round to the nearest whole number and are then held between 1 and 20000. A width of
    // 11 at ratio 1/20000 comes to 220,000 and is cut to 20000; at ratio 20000 it comes to 0.00055
    // and is raised to 1. The typed value has its own bounds: 11 and 20000 are the first and last
    // that give a partner.
    const Case cases[] = {
        {11, 4.0 / 3.0, true, 8},          // 8.25
        {10, 4.0 / 3.0, true, std::nullopt},  // 10 and below leave the partner alone
        {0, 4.0 / 3.0, true, std::nullopt},
        {160, 4.0 / 3.0, true, 120},
        {120, 4.0 / 3.0, false, 160},
        {101, 4.0 / 3.0, false, 135},      // 134.67
        {101, 4.0 / 3.0, true, 76},        // 75.75
        {30, 2.0, true, 15},
        {25, 2.0, true, 13},               // 12.5 rounds up
        {20000, 1.0 / 3.0, true, 20000},   // 60,000 is kept to the limit
        {20001, 1.0, true, std::nullopt},  // past the limit: nothing
        {15000, 1000.0, true, 15},
        {11, 1.0 / 20000.0, true, 20000},
        {11, 20000.0, true, 1},            // never below 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(CImageSizeDlg::PartnerSide(c.typed, c.ratio, c.width), c.partner)
            << c.typed << " ratio " << c.ratio << (c.width ? " width" : " height");
}

// The limit applies to each side after doubling, whichever side it is.
TEST(ImageSizeFields, DoublingOnlyWithinTheLimit)
{
    // 10000 doubles to exactly 20000, which is still allowed, while 10001 would become 20002. A
    // side of zero is refused as well.
    EXPECT_TRUE(CImageSizeDlg::DoublingAllowed(10000, 5000));
    EXPECT_FALSE(CImageSizeDlg::DoublingAllowed(10001, 5000));
    EXPECT_FALSE(CImageSizeDlg::DoublingAllowed(5000, 10001));
    EXPECT_FALSE(CImageSizeDlg::DoublingAllowed(0, 10));
}

// Drives the whole path from typed text to the stored history step, then undoes it. The opening
// ratio of 64:48 has to survive the intermediate entry of 10, or the later 32 would not give 24.
TEST(ImageSizeDialog, TypedWidthKeepsProportionAndOKResizesTheDocumentAsOneStep)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;  // 64 x 48, two layers, a selection, two saved masks
    CImageSizeDlg d;
    ASSERT_EQ(d.Create(CImageSizeDlg::kTemplateId), 1);
    std::u16string heightShown, heightAfterTen;
    const size_t stepsBefore = h.history.steps.size();
    // The script is handed over before DoModal because that call does not return until the dialog
    // has a result. The height is read between the two entries: 10 leaves it at 48, and 32 /
    // (64/48) then gives 24.
    h.Script({FocusAll(h, d, CImageSizeDlg::kWidthEdit), Type(h, "10"),
              [&] { heightAfterTen = TextOf(d, CImageSizeDlg::kHeightEdit); }, FocusAll(h, d, CImageSizeDlg::kWidthEdit),
              Type(h, "32"), [&] { heightShown = TextOf(d, CImageSizeDlg::kHeightEdit); }, h.Key(VK_RETURN),
              WaitFor(h, [&] { return d.result != 0; })});
    // A result of 1 means the dialog was closed by OK; the cancelled runs below return 2.
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_EQ(heightAfterTen, u"48") << "10 leaves the height alone";
    EXPECT_EQ(heightShown, u"24");
    EXPECT_EQ(h.doc.width, 32);
    EXPECT_EQ(h.doc.height, 24);
    EXPECT_EQ(h.doc.GetActiveLayerImage() != nullptr, true);
    // The selection is resized along with the layers, so it must match the new canvas width.
    EXPECT_EQ(h.doc.selection.width, 32u);
    ASSERT_EQ(h.history.steps.size(), stepsBefore + 1);
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(step.kind, kStepDocument);
    EXPECT_EQ(step.stepId, STEP_IMAGE_SIZE);
    EXPECT_EQ(step.hasParameters, 1);
    EXPECT_EQ(std::u16string(step.name), u"hisIS");
    // Only the sides come from the typing. The method, detail and sharpen values are the ones the
    // dialog opens with, since the script never touches them.
    ImageSizeParams expected;
    expected.width = 32;
    expected.height = 24;
    expected.method = RESIZE_BEST;
    expected.detail = 75;
    expected.sharpen = 35;
    const std::vector<uint8_t> block = WriteParamBlock(expected);
    // Both lengths are asserted before the bytes are compared, so the comparison below covers the
    // whole 40-byte block.
    ASSERT_EQ(block.size(), 40u);
    ASSERT_EQ(step.paramLength, 40u);
    EXPECT_EQ(std::vector<uint8_t>(step.params, step.params + step.paramLength), block);
    // Starts at 1 so that a zero can only come from the copied bytes 16 to 19.
    uint32_t slot = 1;
    std::memcpy(&slot, step.params + 16, 4);
    EXPECT_EQ(slot, 0u) << "no address in the stored block";

    // Undo brings the opening size back.
    ASSERT_EQ(h.history.Undo(), 1);
    EXPECT_EQ(h.doc.width, 64);
    EXPECT_EQ(h.doc.height, 48);
}

TEST(ImageSizeDialog, CancelChangesNothing)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    CImageSizeDlg d;
    ASSERT_EQ(d.Create(CImageSizeDlg::kTemplateId), 1);
    const size_t stepsBefore = h.history.steps.size();
    std::u16string heightShown;
    // The height is read before Escape. It shows 20 / (64/48) = 15, so the unchanged document is
    // the result of cancelling and not of input that never arrived.
    h.Script({FocusAll(h, d, CImageSizeDlg::kWidthEdit), Type(h, "20"),
              [&] { heightShown = TextOf(d, CImageSizeDlg::kHeightEdit); }, h.Key(VK_ESCAPE),
              WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_EQ(heightShown, u"15") << "the dialog ran and took the typed width";
    EXPECT_EQ(h.doc.width, 64);
    EXPECT_EQ(h.doc.height, 48);
    EXPECT_EQ(h.history.steps.size(), stepsBefore);
}

TEST(ImageSizeDialog, SidesPastTheLimitAreRefusedAndTheDialogStaysOpen)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    CImageSizeDlg d;
    ASSERT_EQ(d.Create(CImageSizeDlg::kTemplateId), 1);
    bool boxShown = false;
    // Starts at -1, a value the test does not expect, so the 0 checked below proves that the step
    // reading it really ran.
    int resultAfterBox = -1;
    // Proportion is switched off first so the height keeps its valid 48 and only the width, one
    // past 20000, is out of range. The first Return goes to the dialog and the second to the
    // message box; the waits between them keep each key from reaching the wrong window.
    h.Script({[&] { d.keepProportion = 0; d.UpdateData(0); }, FocusAll(h, d, CImageSizeDlg::kWidthEdit),
              Type(h, "20001"), h.Key(VK_RETURN), WaitFor(h, [&] { return MessageBoxShown(h); }),
              [&] { boxShown = true; }, h.Key(VK_RETURN), WaitFor(h, [&] { return !MessageBoxShown(h); }),
              [&] { resultAfterBox = d.result; }, h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_TRUE(boxShown) << "dlgUpdateRange";
    EXPECT_EQ(resultAfterBox, 0) << "the dialog stayed open";
    EXPECT_EQ(h.doc.width, 64);
}

// The method is changed by sending the menu command straight to the dialog. Going to doubling,
// back and to doubling again checks that the narrowing can be reversed and that OK uses the last
// choice.
TEST(ImageSizeDialog, DoublingSetsTheFieldsAndNarrowsTheDialog)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    CImageSizeDlg d;
    ASSERT_EQ(d.Create(CImageSizeDlg::kTemplateId), 1);
    int fullWidth = 0, narrowed = 0, widened = 0;
    std::u16string w, ht;
    h.Script({[&] { fullWidth = d.GetRect().Width(); },
              [&] { d.OnSpriteMessage(MenuCommand(RESIZE_DOUBLE)); },
              [&] {
                  // Width and fields are read while doubling is selected, because the next step
                  // switches the method back.
                  narrowed = d.GetRect().Width();
                  w = TextOf(d, CImageSizeDlg::kWidthEdit);
                  ht = TextOf(d, CImageSizeDlg::kHeightEdit);
              },
              [&] { d.OnSpriteMessage(MenuCommand(RESIZE_BEST)); },
              [&] { widened = d.GetRect().Width(); }, [&] { d.OnSpriteMessage(MenuCommand(RESIZE_DOUBLE)); },
              h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_EQ(w, u"128");
    EXPECT_EQ(ht, u"96");
    // The narrowed width is only compared with the full one, so the test does not depend on exact
    // layout sizes; the return to the full width must be exact.
    EXPECT_LT(narrowed, fullWidth);
    EXPECT_EQ(widened, fullWidth);
    EXPECT_EQ(h.doc.width, 128);
    EXPECT_EQ(h.doc.height, 96);
    EXPECT_EQ(h.history.steps.back().stepId, STEP_IMAGE_SIZE);
}

// "toolarge" answered No (Esc) keeps the dialog open and the document as it
// was: typed past 30 million pixels, and a doubling past it in an edition
// that warns before doubling (no doubling note is shown then).
class WarningEdition : public Edition {
public:
    // The only difference from the base edition, so whatever changes in the dialog's behaviour
    // comes from this answer.
    bool WarnsBeforeDoubling() const override { return true; }
};

// Two ways to exceed the pixel limit while both sides stay within 20000, so the question appears
// and not the range refusal.
TEST(ImageSizeDialog, TooLargeAnsweredNoKeepsTheDialogOpen)
{
    struct Case {
        const char* name;
        bool doubling;
    };
    for (const Case c : {Case{"typed", false}, Case{"doubling, warning edition", true}}) {
        // Installed before the dialog is created and kept in place for the whole modal run.
        if (c.doubling) InstallEdition(std::make_unique<WarningEdition>());
        RunningAlgorithmThread thread;
        AlgorithmDialogHarness h;
        CImageSizeDlg d;
        ASSERT_EQ(d.Create(CImageSizeDlg::kTemplateId), 1);
        std::vector<std::u16string> boxes;
        const size_t stepsBefore = h.history.steps.size();
        // Both start at -1 so that neither check below can pass unless the step that reads them
        // has run.
        int resultAfterNo = -1, okEnabled = -1;
        std::vector<DialogHarness::Step> steps;
        // A 6000 x 6000 document as far as the dialog's sums go.
        if (c.doubling)
            steps.push_back([&] {
                // Only the dialog's own numbers change; the real document stays 64 x 48 and no
                // large image is needed. Doubling 6000 x 6000 gives 12000 x 12000, or 144 million
                // pixels.
                d.docWidth = d.docHeight = 6000;
                d.OnSpriteMessage(MenuCommand(RESIZE_DOUBLE));
            });
        else steps.insert(steps.end(), {FocusAll(h, d, CImageSizeDlg::kWidthEdit), Type(h, "20000")});
        // The first Escape answers the box and the second cancels the dialog. The dialog's state
        // has to be read between them, once the box is gone, or the result would already be that
        // of the cancel.
        steps.insert(steps.end(), {h.Key(VK_RETURN), WaitFor(h, [&] { return MessageBoxShown(h); }),
                                   [&] { boxes.push_back(dynamic_cast<CSMessageDlg*>(h.window.Modals().Top())->text); },
                                   h.Key(VK_ESCAPE), WaitFor(h, [&] { return !MessageBoxShown(h); }),
                                   [&] {
                                       resultAfterNo = d.result;
                                       okEnabled = d.GetDlgItem(1)->enabled;
                                   },
                                   h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
        h.Script(steps);
        EXPECT_EQ(d.DoModal(), 2) << c.name;
        // The edition is shared by the whole program, so it is taken out again as soon as the
        // modal run ends and the next case starts without it.
        InstallEdition(nullptr);
        EXPECT_EQ(boxes, std::vector<std::u16string>{std::u16string(UIText(u"toolarge"))}) << c.name;
        EXPECT_EQ(resultAfterNo, 0) << c.name;
        EXPECT_EQ(okEnabled, 1) << c.name;
        EXPECT_EQ(h.doc.width, 64) << c.name;
        EXPECT_EQ(h.doc.height, 48) << c.name;
        EXPECT_EQ(h.history.steps.size(), stepsBefore) << c.name;
    }
}

// Doubling a 6000 x 6000 document: "toolarge" answered Yes, then, in an
// edition that warns, the "X2Warning" note (information icon, OK only),
// and the run goes on once the note is closed.  Each edition runs once.
// (The dialog's sums see 6000 x 6000; the run doubles the harness's small
// document, the doubling taking its size from the document itself.)
TEST(ImageSizeDialog, DoublingABigDocumentAsksTooLargeThenWarnsInTheEditionThatWarns)
{
    // Holds what identifies a message box. The defaulted comparison lets whole lists be compared,
    // so the order of the boxes counts as well as their content.
    struct Box {
        std::u16string text;
        int icon = -1;
        int buttons = -1;
        bool operator==(const Box&) const = default;
    };
    struct Case {
        const char* name;
        bool warns;
    };
    const Case cases[] = {
        {"shared", false},
        {"warning edition", true},
    };
    for (const Case& c : cases) {
        if (c.warns) InstallEdition(std::make_unique<WarningEdition>());
        RunningAlgorithmThread thread;
        AlgorithmDialogHarness h;  // loads the text table
        const Box tooLarge{std::u16string(UIText(u"toolarge")), kMessageIconWarning, kMessageButtonsYesNo};
        const Box note{std::u16string(UIText(u"X2Warning")), kMessageIconInfo, kMessageButtonsOK};
        // Without this, a missing text would be empty on both the expected and the shown side and
        // the comparison would still pass.
        ASSERT_FALSE(note.text.empty()) << "X2Warning has a text";
        std::vector<Box> expected{tooLarge};
        if (c.warns) expected.push_back(note);
        CImageSizeDlg d;
        ASSERT_EQ(d.Create(CImageSizeDlg::kTemplateId), 1);
        std::vector<Box> boxes;
        std::vector<int32_t> widthsWhileAsked;  // nothing runs before the boxes are closed
        const size_t stepsBefore = h.history.steps.size();
        // Only records the box on top; the Return key scripted after it does the closing. The
        // width is taken at the same moment to show that the document is still at its opening size
        // while the question is open.
        auto answer = [&] {
            auto* box = dynamic_cast<CSMessageDlg*>(h.window.Modals().Top());
            ASSERT_NE(box, nullptr);
            boxes.push_back({box->text, box->iconIndex, box->buttonSet});
            widthsWhileAsked.push_back(h.doc.width);
        };
        std::vector<DialogHarness::Step> steps{[&] {
                                                   d.docWidth = d.docHeight = 6000;
                                                   d.OnSpriteMessage(MenuCommand(RESIZE_DOUBLE));
                                               },
                                               h.Key(VK_RETURN), WaitFor(h, [&] { return MessageBoxShown(h); }),
                                               answer, h.Key(VK_RETURN)};
        // The second box belongs to the warning edition alone. In the shared case the script goes
        // straight on to waiting for the dialog's result.
        if (c.warns)
            steps.insert(steps.end(), {WaitFor(h, [&] { return MessageBoxShown(h); }), answer, h.Key(VK_RETURN)});
        steps.push_back(WaitFor(h, [&] { return d.result != 0; }));
        h.Script(steps);
        EXPECT_EQ(d.DoModal(), 1) << c.name;
        InstallEdition(nullptr);
        EXPECT_EQ(boxes, expected) << c.name;
        // One entry of 64 is expected for each box: a single one in the shared case, two in the
        // warning edition.
        EXPECT_EQ(widthsWhileAsked, std::vector<int32_t>(expected.size(), 64)) << c.name;
        EXPECT_EQ(h.doc.width, 128) << c.name;
        EXPECT_EQ(h.doc.height, 96) << c.name;
        ASSERT_EQ(h.history.steps.size(), stepsBefore + 1) << c.name << ": one run";
        EXPECT_EQ(h.history.steps.back().stepId, STEP_IMAGE_SIZE) << c.name;
    }
}

// A run that fails says "algorithmerror", leaves the document and the
// history as they were and gives OK back (a method the resize does not know
// stands in for a failure inside it).
TEST(ImageSizeDialog, AFailedRunChangesNothingAndEnablesOKAgain)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    CImageSizeDlg d;
    ASSERT_EQ(d.Create(CImageSizeDlg::kTemplateId), 1);
    const size_t stepsBefore = h.history.steps.size();
    bool boxShown = false;
    int resultAfter = -1, okEnabled = -1;
    // The method is overwritten after the typing and just before Return, so the sizes are valid
    // and the run itself is what fails. After the box is closed, the wait also covers the
    // algorithm thread, so the result and the OK button are read only when it is idle.
    h.Script({FocusAll(h, d, CImageSizeDlg::kWidthEdit), Type(h, "32"), [&] { d.method = 9; }, h.Key(VK_RETURN),
              WaitFor(h, [&] { return MessageBoxShown(h); }), [&] { boxShown = true; }, h.Key(VK_RETURN),
              WaitFor(h, [&] { return !MessageBoxShown(h) && !GetAlgorithmThread().IsBusy(); }),
              [&] {
                  resultAfter = d.result;
                  okEnabled = d.GetDlgItem(1)->enabled;
              },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_TRUE(boxShown) << "algorithmerror";
    EXPECT_EQ(resultAfter, 0) << "the dialog stayed open";
    EXPECT_EQ(okEnabled, 1);
    EXPECT_EQ(h.doc.width, 64);
    EXPECT_EQ(h.doc.height, 48);
    EXPECT_EQ(h.history.steps.size(), stepsBefore);
}

// While no resize runs, the place of the progress bar under the method
// button shows the dialog's own background, not an empty black well, even
// once a progress has been reported.
TEST(ImageSizeDialog, NoBarShowsWhileNoResizeRuns)
{
    // No algorithm thread and no modal loop are used here. The dialog is initialised by a direct
    // call and drawn one frame at a time, which leaves its back buffer ready to inspect.
    AlgorithmDialogHarness h;
    CImageSizeDlg d;
    ASSERT_EQ(d.Create(CImageSizeDlg::kTemplateId), 1);
    ASSERT_EQ(d.OnInitDialog(), 1);
    const Rect bar = d.progressRect;
    // The size checks keep the pixel count meaningful: an empty rectangle would have no dark
    // pixels whatever was drawn.
    ASSERT_GT(bar.Width(), 50);
    ASSERT_GT(bar.Height(), 5);
    // Covers both an untouched progress value and one left partway, with no resize running in
    // either case.
    for (const int reported : {0, 60}) {
        SCOPED_TRACE(reported);
        d.progress = reported;
        d.progressChanged = 1;
        h.Frame(d);
        // Back buffer pixels per dialog unit. Rectangles are in dialog units, so each coordinate
        // is multiplied by it: at 2, the point (10, 5) is read from pixel (20, 10). It must be at
        // least 1, or every sample would fall on the first pixel.
        const int dens = d.backBuffer.width / d.Width();
        ASSERT_GE(dens, 1);
        int dark = 0;
        for (int y = bar.top; y < bar.bottom; ++y)
            for (int x = bar.left; x < bar.right; ++x) {
                // One pixel is sampled per dialog unit, and it counts as dark only when all three
                // colour bytes are below 16.
                const uint8_t* p = d.backBuffer.At(x * dens, y * dens);
                dark += p[0] < 16 && p[1] < 16 && p[2] < 16;
            }
        EXPECT_EQ(dark, 0) << "pixels of an idle bar";
        // The background there is the one beside the bar.
        const uint8_t* inside = d.backBuffer.At((bar.left + bar.Width() / 2) * dens, (bar.top + 7) * dens);
        // Taken from the same column as the inside sample, three units below the bar, so only the
        // vertical position differs. The comparison covers three bytes and leaves out the fourth.
        const uint8_t* beside = d.backBuffer.At((bar.left + bar.Width() / 2) * dens, (bar.bottom + 3) * dens);
        EXPECT_EQ(std::memcmp(inside, beside, 3), 0);
    }
}

}  // namespace

}  // namespace imagesizedialogtest
