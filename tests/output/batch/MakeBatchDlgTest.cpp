// The batch from a photo's history, headless: the resize question, the step
// list (remove, save as scheme) and the scheme built from the steps, which
// reads back from its file and replays to the same pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "algorithms/tone/CBrightnessContrast.h"
#include "algorithms/geometry/CImageSize.h"
#include "algorithms/base/ParamBlock.h"
#include "algorithms/steps/StepIds.h"
#include "algorithms/schemes/BatchScheme.h"
#include "algorithms/schemes/CAutomationScheme.h"
#include "algorithms/schemes/SchemeFolders.h"
#include "core/edition/Edition.h"
#include "output/DialogSteps.h"
#include "output/batch/CAskImageSizeTypeDlg.h"
#include "output/batch/CMakeBatchDlg.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include "ui/controls/CSCheckBox.h"
#include "ui/dialogs/DialogControls.h"
#include "ui/dialogs/FileRequest.h"
#include "ui/skin/UITextOr.h"
#include "ui/views/CSTree.h"

namespace makebatchdlgtest {

namespace fs = std::filesystem;
using steps::Top;
using testsupport::RunCommand;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;

namespace {

// A file that cannot be opened gives an empty string and no error, so a comparison of two such
// results would pass. The saved scheme's size is therefore asserted before its bytes are compared.
std::string Bytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Builds a history record as the dialog gets it. The block is copied with no length check, so
// `params` must fit the record's own array; paramLength then tells readers how much of that array
// counts.
HistoryStep Step(uint16_t id, const std::vector<uint8_t>& params, const char16_t* name, bool replayable = true)
{
    HistoryStep s;
    s.stepId = id;
    s.hasParameters = replayable ? 1 : 0;
    std::memcpy(s.params, params.data(), params.size());
    s.paramLength = static_cast<uint32_t>(params.size());
    // Stops at the terminator or after 31 characters, whichever comes first. The terminator itself
    // is not copied, so the end of the name is whatever the fresh record holds there.
    for (size_t i = 0; name[i] && i < 31; ++i) s.name[i] = name[i];
    return s;
}

// The two values go through WriteParamBlock, so the record holds the same 12-byte block that
// ReadParamBlock takes apart later: 4 bytes of header and two 32-bit numbers.
HistoryStep BrightnessStep(int32_t brightness, int32_t contrast)
{
    BrightnessContrastParams p;
    p.brightness = brightness;
    p.contrast = contrast;
    return Step(STEP_BRIGHTNESS_CONTRAST, WriteParamBlock(p), u"Brightness");
}

// batchRule is not set here. The resize question has to write it, and the replay test, which skips
// the question, puts it into the block by hand.
HistoryStep ResizeStep(int32_t w, int32_t h)
{
    ImageSizeParams p;
    p.width = w;
    p.height = h;
    p.method = RESIZE_BILINEAR;
    return Step(STEP_IMAGE_SIZE, WriteParamBlock(p), u"Image size");
}

// Each test gets a new fixture, so its folders, messages and remaining steps start empty. Within
// one test RunList may run several times, and `said` and `left` then describe the last run.
struct MakeBatchDlgTest : ::testing::Test {
    void SetUp() override
    {
        RegisterToolkitDialogControls();
        // The user's folder is a path below the temporary one and is not made here. A test that
        // puts a file there before the dialog saves has to create it first.
        SchemeFolders::SetFoldersForTesting(shipped.Path(), user.Path() + "/Schemes");
    }
    // The folders are set through a static call and would outlast the fixture, leaving later tests
    // pointed at this test's directories.
    void TearDown() override { SchemeFolders::SetFoldersForTesting("", ""); }

    // Reads the texts the list shows, not dialog.steps, so a step removed from the data but left
    // on screen is noticed. With no list of the expected type the result is empty and the caller's
    // comparison fails.
    std::vector<std::string> Rows(CMakeBatchDlg& d)
    {
        std::vector<std::string> rows;
        auto* list = dynamic_cast<CFlatSimpleList*>(d.GetDlgItem(CMakeBatchDlg::kStepList));
        if (!list) return rows;
        for (const auto* node : list->items.children) rows.push_back(ToUtf8(node->text));
        return rows;
    }
    bool RemoveEnabled(CMakeBatchDlg& d) { return d.GetDlgItem(CMakeBatchDlg::kRemoveButton)->enabled != 0; }
    // Selects a row (counted from 0) and then updates the button directly, so the result does not
    // depend on the list telling the dialog. The edition test uses its own lambda without that
    // second call to check just this notification.
    void Select(CMakeBatchDlg& d, int row)
    {
        auto* list = dynamic_cast<CFlatSimpleList*>(d.GetDlgItem(CMakeBatchDlg::kStepList));
        ASSERT_NE(list, nullptr);
        list->SelectRow(row, 1, 0);
        d.UpdateRemoveButton();
    }

    // Runs the step list with `script` (each step gets the dialog), then
    // Cancel; `said` gets its messages.
    int RunList(std::vector<HistoryStep> steps, const std::vector<std::function<void(CMakeBatchDlg&)>>& script)
    {
        said.clear();
        CMakeBatchDlg dialog;
        dialog.steps = std::move(steps);
        // Messages are caught as their keys and not shown, so no message box opens on top of the
        // dialog and upsets the script.
        dialog.say = [this](const std::u16string& key) { said.push_back(ToUtf8(key)); };
        CMakeBatchDlg* d = &dialog;
        std::vector<DialogHarness::Step> run;
        for (const auto& s : script) {
            // `s` is captured by value because the step runs later, inside DoModal, when the loop
            // variable is gone. `d` stays valid since the dialog lives until RunList returns.
            run.push_back([this, d, s] {
                // Checks that the dialog is still on top before the step touches it. A failed
                // ASSERT leaves only this lambda, so the steps after it still run.
                ASSERT_EQ(Top<CMakeBatchDlg>(h), d);
                s(*d);
            });
        }
        // Escape goes in as the last step because DoModal returns only once the dialog closes, and
        // the steps of a script normally leave it open.
        run.push_back([this] { h.window.queue.Post(WM_KEYDOWN, VK_ESCAPE, 1); });
        h.Script(run);
        // With -1 the modal loop was not entered and `left` still holds the steps of the run
        // before.
        if (!dialog.Create(CMakeBatchDlg::kTemplateId)) return -1;
        const int result = dialog.DoModal();
        // Taken after the modal loop and before the dialog goes out of scope, so tests can look at
        // the steps that remained.
        left = dialog.steps;
        return result;
    }

    DialogHarness h;
    ScopedTempDir shipped, user, dir;
    std::vector<std::string> said;
    std::vector<HistoryStep> left;
};

}  // namespace

TEST_F(MakeBatchDlgTest, ResizeQuestionOffersTheStoredSizeAndWritesTheChosenRule)
{
    struct Case {
        int radio;
        int rule;
    } cases[] = {
        {CAskImageSizeTypeDlg::kWidthRadio, SIZE_RULE_WIDTH},
        {CAskImageSizeTypeDlg::kHeightRadio, SIZE_RULE_HEIGHT},
        {CAskImageSizeTypeDlg::kLongRadio, SIZE_RULE_LONGER_SIDE},
        {CAskImageSizeTypeDlg::kPixelRadio, SIZE_RULE_AREA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // A fresh record for each rule, because the dialog writes its answer into the step it was
        // given; a shared one would carry the rule of the case before.
        HistoryStep step = ResizeStep(3000, 2000);
        CAskImageSizeTypeDlg dialog(&step);
        CAskImageSizeTypeDlg* d = &dialog;
        // Both flags start at the opposite of what is expected, so a script step that did not run
        // shows up as a failure.
        bool okAtStart = true, okAfter = false;
        std::string longText, pixelText, tip;
        h.Script({
            [&, d] {
                ASSERT_EQ(Top<CAskImageSizeTypeDlg>(h), d);
                // Control 1 is the OK button; its id is also what DoModal returns when the dialog
                // is accepted.
                okAtStart = d->GetDlgItem(1)->enabled != 0;
                tip = ToUtf8(steps::TextOf(d->GetDlgItem(CAskImageSizeTypeDlg::kTipText)));
                auto caption = [d](int id) {
                    auto* box = dynamic_cast<CSCheckBox*>(d->GetDlgItem(id));
                    // The text is a pointer and may be null. An empty caption then fails the
                    // searches below with a readable message instead of a crash.
                    return box && box->text ? ToUtf8(*box->text) : std::string();
                };
                longText = caption(CAskImageSizeTypeDlg::kLongRadio);
                pixelText = caption(CAskImageSizeTypeDlg::kPixelRadio);
                // OK does nothing while no rule is chosen.
                steps::Click(h, *d->GetDlgItem(1));
            },
            [&, d] {
                ASSERT_EQ(Top<CAskImageSizeTypeDlg>(h), d) << "OK closed the dialog without a rule";
                steps::Click(h, *d->GetDlgItem(c.radio));
            },
            [&, d] {
                okAfter = d->GetDlgItem(1)->enabled != 0;
                steps::Click(h, *d->GetDlgItem(1));
            },
        });
        ASSERT_TRUE(dialog.Create(CAskImageSizeTypeDlg::kTemplateId));
        EXPECT_EQ(dialog.DoModal(), 1);
        EXPECT_FALSE(okAtStart);
        EXPECT_TRUE(okAfter);
        EXPECT_NE(tip.find("3000"), std::string::npos) << tip;
        EXPECT_NE(tip.find("2000"), std::string::npos) << tip;
        EXPECT_NE(longText.find("3000"), std::string::npos) << longText;
        // The pixel rule offers the area, 3000 x 2000 = 6000000, while the longer side rule offers
        // the larger of the two numbers, 3000.
        EXPECT_NE(pixelText.find("6000000"), std::string::npos) << pixelText;
        // The rule is in the copy's block, the rest of the block as it was.
        ImageSizeParams back;
        // Reading back gives 40, the same as the record's length, so the rule was written in place
        // and the block did not grow.
        ASSERT_EQ(ReadParamBlock(back, step.Parameters(), step.paramLength), 40u);
        EXPECT_EQ(back.batchRule, c.rule);
        EXPECT_EQ(back.width, 3000);
        EXPECT_EQ(back.height, 2000);
        EXPECT_EQ(step.paramLength, 40u);
    }
}

TEST_F(MakeBatchDlgTest, ResizeQuestionDoesNotOpenWithoutAResizeBlock)
{
    HistoryStep step = BrightnessStep(10, 0);
    CAskImageSizeTypeDlg dialog(&step);
    ASSERT_TRUE(dialog.Create(CAskImageSizeTypeDlg::kTemplateId));
    // Create still succeeds; it is DoModal that gives 0 for a step that is no resize. No script is
    // set, so nothing here would close the dialog if it did open.
    EXPECT_EQ(dialog.DoModal(), 0);
}

TEST_F(MakeBatchDlgTest, RemoveTakesTheSelectedStepButNeverTheLast)
{
    // Three rows: removing the second leaves the first and the third, no
    // selection, remove disabled until a row is chosen again.
    std::vector<std::string> rowsBefore, rowsAfter;
    bool enabledSelected = false, enabledAfter = true;
    RunList({BrightnessStep(10, 0), Step(STEP_BLUR, std::vector<uint8_t>(8, 1), u"Blur"), BrightnessStep(20, 5)},
            {
                [&](CMakeBatchDlg& d) {
                    rowsBefore = Rows(d);
                    // Row 1 is the blur, the middle one of the three. Removing it shows that the
                    // right index is taken and not simply the first or last step.
                    Select(d, 1);
                    enabledSelected = RemoveEnabled(d);
                    steps::Click(h, *d.GetDlgItem(CMakeBatchDlg::kRemoveButton));
                },
                [&](CMakeBatchDlg& d) {
                    rowsAfter = Rows(d);
                    enabledAfter = RemoveEnabled(d);
                    EXPECT_EQ(d.SelectedRow(), -1);
                },
            });
    EXPECT_EQ(rowsBefore, (std::vector<std::string>{"Brightness", "Blur", "Brightness"}));
    EXPECT_TRUE(enabledSelected);
    EXPECT_EQ(rowsAfter, (std::vector<std::string>{"Brightness", "Brightness"}));
    EXPECT_FALSE(enabledAfter);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].stepId, STEP_BRIGHTNESS_CONTRAST);
    EXPECT_EQ(left[1].stepId, STEP_BRIGHTNESS_CONTRAST);
    BrightnessContrastParams second;
    ReadParamBlock(second, left[1].Parameters(), left[1].paramLength);
    // Both remaining rows read "Brightness", so the names cannot tell which steps survived. The
    // value 20 proves that the second one is the former third step.
    EXPECT_EQ(second.brightness, 20);

    // One row: selected, still disabled, and a click removes nothing.
    bool oneEnabled = true;
    RunList({BrightnessStep(10, 0)}, {
                                         [&](CMakeBatchDlg& d) {
                                             Select(d, 0);
                                             // The row really is selected here, so the disabled
                                             // button comes from the count of steps and not from
                                             // an absent selection.
                                             EXPECT_EQ(d.SelectedRow(), 0);
                                             oneEnabled = RemoveEnabled(d);
                                             d.RemoveStep();
                                             d.UpdateRemoveButton();
                                         },
                                     });
    EXPECT_FALSE(oneEnabled);
}

// An edition whose make-batch dialog leaves the remove button as the
// template has it at opening.
class TemplateRemoveButtonEdition : public Edition {
public:
    // Switches off only the dialog's own setting of the button at opening. The rule applied on a
    // change of selection is not touched by it.
    bool MakeBatchSetsRemoveButton() const override { return false; }
};

// Three rows, none selected: the shared dialog disables remove at opening,
// the other edition keeps the template's state; either way a press removes
// nothing.  Once the list's selection changes the shared rule holds in
// both: enabled with a row chosen, disabled when one step is left.
TEST_F(MakeBatchDlgTest, RemoveButtonAtOpeningFollowsTheEdition)
{
    bool templateEnabled = false;
    {
        // This dialog is created but not run, so the button has the state that comes from the
        // template. The second case expects that state, whatever it is, and the test does not
        // depend on how the template is drawn.
        CMakeBatchDlg shown;
        ASSERT_TRUE(shown.Create(CMakeBatchDlg::kTemplateId));
        templateEnabled = RemoveEnabled(shown);
    }
    struct Case {
        const char* name;
        bool setsButton;
        bool enabledAtOpening;
    };
    const Case cases[] = {{"shared", true, false}, {"template state", false, templateEnabled}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The edition has to be in place before RunList, since the choice is made while the dialog
        // opens. The first case runs with the edition that is already there.
        if (!c.setsButton) InstallEdition(std::make_unique<TemplateRemoveButtonEdition>());
        auto select = [](CMakeBatchDlg& d, int row) {
            auto* list = dynamic_cast<CFlatSimpleList*>(d.GetDlgItem(CMakeBatchDlg::kStepList));
            ASSERT_NE(list, nullptr);
            list->SelectRow(row, 1, 0);  // tells the dialog the selection changed
        };
        bool atOpening = !c.enabledAtOpening, afterSelect = false, lastOne = true;
        std::vector<std::string> rowsAfterPress;
        RunList({BrightnessStep(10, 0), Step(STEP_BLUR, std::vector<uint8_t>(8, 1), u"Blur"), BrightnessStep(20, 5)},
                {
                    [&](CMakeBatchDlg& d) {
                        EXPECT_EQ(d.SelectedRow(), -1);
                        atOpening = RemoveEnabled(d);
                        steps::Click(h, *d.GetDlgItem(CMakeBatchDlg::kRemoveButton));
                    },
                    [&](CMakeBatchDlg& d) {
                        rowsAfterPress = Rows(d);
                        // Row 2 is the last brightness step. Pressing remove leaves Brightness and
                        // Blur; selecting row 0 and pressing again leaves only Blur, which is then
                        // selected to read the button once more.
                        select(d, 2);
                    },
                    [&](CMakeBatchDlg& d) {
                        // Read one step after the selection, so the dialog has had its turn to
                        // react to the change.
                        afterSelect = RemoveEnabled(d);
                        steps::Click(h, *d.GetDlgItem(CMakeBatchDlg::kRemoveButton));
                    },
                    [&](CMakeBatchDlg& d) { select(d, 0); },
                    [&](CMakeBatchDlg& d) { steps::Click(h, *d.GetDlgItem(CMakeBatchDlg::kRemoveButton)); },
                    [&](CMakeBatchDlg& d) { select(d, 0); },
                    [&](CMakeBatchDlg& d) { lastOne = RemoveEnabled(d); },
                });
        // Puts the usual edition back before the first ASSERT that could leave the test, so the
        // special one does not leak into later tests.
        InstallEdition(nullptr);
        EXPECT_EQ(atOpening, c.enabledAtOpening);
        EXPECT_EQ(rowsAfterPress, (std::vector<std::string>{"Brightness", "Blur", "Brightness"}))
            << "a press with no row selected removes nothing";
        EXPECT_TRUE(afterSelect);
        EXPECT_FALSE(lastOne);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].stepId, STEP_BLUR);
    }
}

TEST_F(MakeBatchDlgTest, SavedSchemeIsTheRecordsByteForByteInTheUsersFolder)
{
    BV_REQUIRE_TOOLS("python3");
    // Brightness and contrast (12 bytes) and a blur (8 bytes): 22 + 18 bytes.
    std::vector<uint8_t> blur = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<HistoryStep> steps = {BrightnessStep(15, -10), Step(STEP_BLUR, blur, u"Blur")};
    const std::string target = SchemeFolders::UserFolder() + "/two steps.bvscm";
    // Stands in for the file dialog: it answers with this path and keeps each request. It must
    // outlive RunList, because the save happens inside the modal loop.
    ScriptedFileChooser chooser({ScriptedFileChooser::Paths({FromUtf8(target)})});
    RunList(steps, {[&](CMakeBatchDlg& d) { steps::Click(h, *d.GetDlgItem(CMakeBatchDlg::kSaveButton)); },
                    [&](CMakeBatchDlg& d) { EXPECT_EQ(Top<CMakeBatchDlg>(h), &d) << "the dialog stays open"; }});
    EXPECT_TRUE(said.empty());
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests[0].mode, kFileSave);
    EXPECT_EQ(chooser.requests[0].defaultExtension, u"bvscm");
    EXPECT_EQ(ToUtf8(chooser.requests[0].initialPath), SchemeFolders::UserFolder() + "/*.bvscm");

    const std::string written = Bytes(target);
    // Each record has 10 bytes in front of its parameters (4 + 2 + 4), so the file is 10 + 12 for
    // the brightness step and 10 + 8 for the blur, 40 in all.
    ASSERT_EQ(written.size(), 40u);
    const std::string expected = dir.File("expected.bvscm");
    // The expected file is packed by Python, so a mistake in the C++ writer is not repeated here.
    // `<` means little-endian without padding. The first number of a record counts the bytes after
    // itself: 2 + 4 + 12 = 18, and 2 + 4 + 8 = 14.
    ASSERT_EQ(RunCommand("python3 -c " +
                         ShellQuote("import struct,sys\n"
                                    "bc = struct.pack('<HHii', 12, 0, 15, -10)\n"
                                    "blur = bytes(range(1, 9))\n"
                                    "out = struct.pack('<IHI', 18, 18, 12) + bc + struct.pack('<IHI', 14, 27, 8) + blur\n"
                                    "open(sys.argv[1], 'wb').write(out)\n") +
                         " " + ShellQuote(expected)),
              0);
    EXPECT_EQ(written, Bytes(expected));

    // Listed with the other schemes from then on, and read back step for step.
    bool listed = false;
    // The entry's name is the file name without folder and extension, here "two steps".
    for (const SchemeEntry& e : SchemeFolders::List()) listed = listed || (e.path == target && e.name == u"two steps");
    EXPECT_TRUE(listed);
    BatchScheme back;
    ASSERT_EQ(back.Load(target), 1);
    ASSERT_EQ(back.steps.size(), 2u);
    EXPECT_EQ(back.steps[0].id, STEP_BRIGHTNESS_CONTRAST);
    // Only the first 12 bytes are compared because the record's array can be longer than the block
    // in it.
    EXPECT_EQ(back.steps[0].params, std::vector<uint8_t>(steps[0].params, steps[0].params + 12));
    EXPECT_EQ(back.steps[1].params, blur);
}

TEST_F(MakeBatchDlgTest, SaveRefusesNestedSchemesAndSaysWhenTheWriteFails)
{
    fs::create_directories(SchemeFolders::UserFolder());
    const std::string old = SchemeFolders::UserFolder() + "/old.bvscm";
    {
        // The inner block closes the stream, so the bytes are on disk before a case tries to write
        // over them.
        std::ofstream f(old, std::ios::binary);
        f << "older scheme bytes";
    }
    // A regular file used as if it were a folder. Opening a path below it fails for every user,
    // root included, which a folder without write permission would not guarantee.
    const std::string notAFolder = dir.File("file");
    {
        std::ofstream f(notAFolder);
        f << "x";
    }
    struct Case {
        const char* name;
        std::vector<HistoryStep> steps;
        std::string target;
        // The last case uses 30 bytes. Two brightness records need 22 + 22 = 44, so the first fits
        // whole and the write breaks off inside the second.
        uint64_t sizeLimit;  // 0: none
        std::string message;
        // How often the file dialog was asked for a path. 0 shows that the nested scheme is
        // refused before the user has to pick a name.
        size_t requests;
    } cases[] = {
        {"a nested scheme step is refused before asking", {BrightnessStep(5, 5), Step(STEP_SCHEME, {1, 2}, u"Filter")},
         old, 0, "SchemecannotcontainsScheme", 0},
        {"a folder that cannot hold the file", {BrightnessStep(5, 5)}, notAFolder + "/x.bvscm", 0, "cannotopensave", 1},
        {"a write that fails half way keeps the older scheme", {BrightnessStep(5, 5), BrightnessStep(6, 6)}, old, 30,
         "cannotopensave", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFileChooser chooser({ScriptedFileChooser::Paths({FromUtf8(c.target)})});
        RunList(c.steps, {[&](CMakeBatchDlg& d) {
                    if (c.sizeLimit) {
                        // SaveScheme is called directly so that the limit holds only during the
                        // save and not for the rest of the dialog's run.
                        testsupport::WithFileSizeLimit(c.sizeLimit, [&] { return d.SaveScheme() == 1; });
                    } else {
                        steps::Click(h, *d.GetDlgItem(CMakeBatchDlg::kSaveButton));
                    }
                }});
        EXPECT_EQ(said, std::vector<std::string>{c.message});
        EXPECT_EQ(chooser.requests.size(), c.requests);
        // Checked after each case, not just the one that fails half way: the older scheme must
        // keep its bytes whether the save was refused, went elsewhere or broke off.
        EXPECT_EQ(Bytes(old), "older scheme bytes");
        EXPECT_FALSE(fs::exists(notAFolder + "/x.bvscm"));
    }
}

TEST_F(MakeBatchDlgTest, SchemeFromTheHistoryReplaysToTheSamePixelsFromItsFile)
{
    HistoryStep resize = ResizeStep(40, 30);
    // The rule as the question writes it.
    {
        ImageSizeParams p;
        ReadParamBlock(p, resize.Parameters(), resize.paramLength);
        p.batchRule = SIZE_RULE_WIDTH;
        const std::vector<uint8_t> b = WriteParamBlock(p);
        // Overwrites the block in place and leaves paramLength alone. That works because only a
        // value changed and the block keeps its size.
        std::memcpy(resize.params, b.data(), b.size());
    }
    // No window is created: BuildScheme and SaveScheme work from `steps` alone, so the test can
    // call them without a script.
    CMakeBatchDlg dialog;
    dialog.steps = {BrightnessStep(30, 20), resize, BrightnessStep(-10, 40)};
    const std::unique_ptr<BatchScheme> built = dialog.BuildScheme();
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->name, UITextOr(u"tempscheme", u"tempscheme"));
    ASSERT_EQ(built->steps.size(), 3u);

    const std::string path = SchemeFolders::EnsureUserFolder() + "/replay.bvscm";
    ScriptedFileChooser chooser({ScriptedFileChooser::Paths({FromUtf8(path)})});
    ASSERT_EQ(dialog.SaveScheme(), 1);
    BatchScheme loaded;
    ASSERT_EQ(loaded.Load(path), 1);
    ASSERT_EQ(loaded.steps.size(), 3u);

    PixelBuffer16 source;
    ASSERT_TRUE(source.Create(80, 60));
    // Three different gradients, so swapped channels or axes change the result. The largest values
    // are 79 * 800 = 63200, 59 * 1000 = 59000 and 138 * 400 = 55200, all within 16 bits.
    for (int32_t y = 0; y < 60; ++y) {
        uint16_t* row = source.Row(y);
        for (int32_t x = 0; x < 80; ++x) {
            row[x * 4 + 0] = static_cast<uint16_t>(x * 800);
            row[x * 4 + 1] = static_cast<uint16_t>(y * 1000);
            row[x * 4 + 2] = static_cast<uint16_t>((x + y) * 400);
            row[x * 4 + 3] = 65535;
        }
    }
    // Both schemes run through the same code on the same source; the only difference is whether
    // the steps came from memory or from the file.
    auto run = [&source](BatchScheme& scheme, PixelBuffer16* out) {
        CAutomationScheme runner;
        runner.SetImages(&source, out, &scheme);
        return runner.Run();
    };
    PixelBuffer16 fromMemory, fromFile;
    ASSERT_EQ(run(*built, &fromMemory), 1);
    ASSERT_EQ(run(loaded, &fromFile), 1);
    // 80 x 60 at a width of 40 keeps its shape at a height of 40 * 60 / 80 = 30.
    ASSERT_EQ(fromFile.width, 40);
    ASSERT_EQ(fromFile.height, 30);
    ASSERT_EQ(fromMemory.width, fromFile.width);
    ASSERT_EQ(fromMemory.height, fromFile.height);
    bool same = true, changed = false;
    for (int32_t y = 0; y < fromFile.height; ++y) {
        // A pixel is four 16-bit channels, 8 bytes, so 40 pixels make 320 bytes. Rows are compared
        // one at a time, which leaves out anything that may lie between them in memory.
        same = same && std::memcmp(fromMemory.Row(y), fromFile.Row(y), size_t(fromFile.width) * 8) == 0;
        // Guards against both runs merely copying the source. The image is halved, so row y is
        // held against row y * 2, at most 58 of 60. The first source value of each row is 0, and
        // one row that differs is enough.
        changed = changed || fromFile.Row(y)[0] != source.Row(y * 2)[0];
    }
    EXPECT_TRUE(same);
    EXPECT_TRUE(changed);
}

}  // namespace makebatchdlgtest
