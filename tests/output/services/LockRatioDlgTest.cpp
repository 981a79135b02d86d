// The lock-ratio dialog with the installed prompt: choosing, adding and
// removing named ratios, the saved "lockratio.set", a zero number, and files
// it must refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/DialogSteps.h"
#include "output/services/CSStringDialog.h"
#include "app/DialogServices.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"
#include "ui/dialogs/CLockRatioDlg.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/views/CSPropertyList.h"
#include "ui/controls/CSSlider.h"
#include "ui/skin/CUIResource.h"
#include "ui/dialogs/TextPrompt.h"

using steps::TextOf;
using steps::Top;
using namespace testsupport;

namespace {

// The defaulted comparison lets a test check a whole list against its expected names, numbers and
// order in one step.
struct Preset {
    std::u16string name;
    int width, height;
    bool operator==(const Preset&) const = default;
};

// Builds the bytes of a preset file: a 16-bit record size, then the records with no count before
// them. A record is a name field of 32 UTF-16 units (64 bytes) and two 32-bit numbers, 64 + 4 + 4
// = 72 bytes, hence the default. The argument changes just the header, so passing 73 gives a
// header that disagrees with the records behind it.
std::vector<uint8_t> FileOf(const std::vector<Preset>& presets, uint16_t recordSize = 72)
{
    ByteWriter w;
    w.U16(recordSize);
    for (const Preset& p : presets) {
        w.FixedU16(p.name, 32);
        w.I32(p.width);
        w.I32(p.height);
    }
    return w.Data();
}

struct LockRatioDlgTest : ::testing::Test {
    void SetUp() override
    {
        InstallDialogServices();
        // The user folder has to exist before a test writes or saves a preset file in it. The
        // program folder that Make also names is not created here.
        ASSERT_TRUE(fsys::MakeDirectories(dir.File("user")));
    }
    void TearDown() override
    {
        // These hooks are globals and outlive the fixture, so they are cleared to keep a later
        // test in the same process from running with them.
        g_sliderValuePrompt = {};
        g_propertyListHooks = {};
        g_textPrompt = nullptr;
    }
    std::string FilePath() const { return dir.File("user/lockratio.set"); }
    void WriteFile(const std::vector<uint8_t>& bytes) { ASSERT_TRUE(fsys::WriteFileBytes(FilePath(), bytes)); }
    // The presets saved in the file, as a new list reads them.
    std::vector<Preset> Saved() const
    {
        RatioPresetList list;
        list.SetFoldersForTesting(dir.File("user"), dir.File("program"));
        EXPECT_TRUE(list.Load());
        std::vector<Preset> out;
        for (const RatioPreset& p : list.presets) out.push_back({p.name, p.width, p.height});
        return out;
    }
    // The folders are redirected to the temporary directory before the dialog runs, so that it
    // works on the test's own files. Create has to return 1 even when the preset file is one the
    // dialog will refuse; that refusal shows up in the result of DoModal. Once this returns,
    // GetDlgItem can find the controls.
    void Make(CLockRatioDlg& d, int lock, int width, int height)
    {
        d.presets.SetFoldersForTesting(dir.File("user"), dir.File("program"));
        d.lockRatio = lock;
        d.ratioWidth = width;
        d.ratioHeight = height;
        ASSERT_EQ(d.Create(CLockRatioDlg::kTemplateId), 1);
    }
    void SetNumbers(CLockRatioDlg& d, const char16_t* width, const char16_t* height)
    {
        d.GetDlgItem(CLockRatioDlg::kWidthEdit)->SetValueText(width);
        d.GetDlgItem(CLockRatioDlg::kHeightEdit)->SetValueText(height);
    }
    // Steps that open the preset menu and choose the item with a command id.
    void ChooseFromMenu(std::vector<DialogHarness::Step>& script, CLockRatioDlg& d, int commandId)
    {
        script.push_back([this, &d] { steps::Click(h, *d.GetDlgItem(CLockRatioDlg::kPresetButton)); });
        script.push_back([this, commandId] {
            CSMenu* menu = Top<CSMenu>(h);
            ASSERT_NE(menu, nullptr);
            steps::Choose(h, *menu, menu->FindItem(nullptr, commandId));
        });
    }
    // Steps that answer the name prompt (nullptr cancels it).
    void AnswerName(std::vector<DialogHarness::Step>& script, const char16_t* name)
    {
        script.push_back([this, name] {
            auto* prompt = Top<CSStringDialog>(h);
            ASSERT_NE(prompt, nullptr);
            EXPECT_EQ(prompt->title, UIText(u"dlgPreset"));
            EXPECT_EQ(prompt->promptText, UIText(u"Give a name"));
            EXPECT_EQ(prompt->maxLength, CLockRatioDlg::kNameChars);
            if (name) steps::Type(h, name);
        });
        script.push_back(h.Key(name ? VK_RETURN : VK_ESCAPE));
    }

    // Declared before the harness, so it is destroyed after it and the folder outlasts the window.
    ScopedTempDir dir;
    DialogHarness h;
};

}  // namespace

TEST_F(LockRatioDlgTest, ChoosingAPresetLocksItsRatio)
{
    // The order in the file differs from name order on purpose: the menu is expected to list
    // Cinema, Photo, Square.
    WriteFile(FileOf({{u"Square", 1, 1}, {u"Photo", 3, 2}, {u"Cinema", 21, 9}}));
    CLockRatioDlg d;
    Make(d, 0, 4, 5);
    CDialogControl* width = d.GetDlgItem(CLockRatioDlg::kWidthEdit);
    CDialogControl* height = d.GetDlgItem(CLockRatioDlg::kHeightEdit);
    CDialogControl* lock = d.GetDlgItem(CLockRatioDlg::kLockCheck);
    std::vector<std::u16string> texts;
    std::vector<int> ids;
    std::vector<DialogHarness::Step> script = {
        [&] {
            EXPECT_EQ(TextOf(width), u"4");
            EXPECT_EQ(TextOf(height), u"5");
            EXPECT_EQ(TextOf(lock), u"0");
            EXPECT_FALSE(width->enabled || height->enabled) << "an unlocked ratio cannot be typed";
            steps::Click(h, *d.GetDlgItem(CLockRatioDlg::kPresetButton));
        },
        [&] {
            CSMenu* menu = Top<CSMenu>(h);
            ASSERT_NE(menu, nullptr);
            for (int i = 0; i < menu->ItemCount(); ++i) {
                texts.push_back(menu->Item(i)->text);
                ids.push_back(menu->Item(i)->commandId);
            }
            // Positions count from zero, so 1 is Photo in the sorted menu, although its command id
            // is 2. Its ratio of 3 to 2 replaces the initial 4 to 5, and the lock goes from off to
            // on without being clicked.
            steps::Choose(h, *menu, 1);
        },
        [&] {
            EXPECT_EQ(TextOf(lock), u"1");
            EXPECT_EQ(TextOf(width), u"3");
            EXPECT_EQ(TextOf(height), u"2");
            EXPECT_TRUE(width->enabled && height->enabled);
        },
        h.Key(VK_RETURN),
    };
    h.Script(script);
    EXPECT_EQ(d.DoModal(), 1);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"Cinema", u"Photo", u"Square", u"",
                                                  std::u16string(UIText(u"dlgAdd to preset")),
                                                  std::u16string(UIText(u"Remove current"))}));
    // Presets take ids from 1 in menu order. The entry with empty text and id 0 divides them from
    // the two fixed commands.
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 0, CLockRatioDlg::kMenuAdd, CLockRatioDlg::kMenuRemove}));
    EXPECT_EQ(d.lockRatio, 1);
    EXPECT_EQ(d.ratioWidth, 3);
    EXPECT_EQ(d.ratioHeight, 2);
}

TEST_F(LockRatioDlgTest, AddingAndRemovingPresetsIsSaved)
{
    CLockRatioDlg d;
    Make(d, 1, 16, 9);
    std::vector<Preset> afterCancel, afterAdd, afterUpdate, afterRemove;
    // Both start as true, the failing value, so a step that did not run cannot pass for a file
    // that was not written.
    bool fileAfterCancel = true, fileAfterMiss = true;
    std::vector<DialogHarness::Step> script;
    ChooseFromMenu(script, d, CLockRatioDlg::kMenuAdd);
    AnswerName(script, nullptr);
    script.push_back([&] { fileAfterCancel = fsys::Exists(FilePath()); });
    ChooseFromMenu(script, d, CLockRatioDlg::kMenuAdd);
    AnswerName(script, u"Wide");
    // Saved reads the disk while the dialog is still open, so this shows that adding writes the
    // file at once instead of waiting for the dialog to close.
    script.push_back([&] { afterAdd = Saved(); });
    script.push_back([&] { SetNumbers(d, u"4", u"3"); });
    ChooseFromMenu(script, d, CLockRatioDlg::kMenuAdd);
    AnswerName(script, u"Classic");
    // The same name again takes the new numbers.
    script.push_back([&] { SetNumbers(d, u"2", u"1"); });
    ChooseFromMenu(script, d, CLockRatioDlg::kMenuAdd);
    AnswerName(script, u"Wide");
    script.push_back([&] { afterUpdate = Saved(); });
    // Removal goes by the numbers in the fields. They still hold 2 and 1 from the last update,
    // which matches Wide, so Classic with 4 and 3 stays.
    ChooseFromMenu(script, d, CLockRatioDlg::kMenuRemove);
    script.push_back([&] {
        afterRemove = Saved();
        // With the file deleted, any later save would create it again. The fields then get 7 and
        // 5, which no remaining preset has, so the next removal must leave the folder without a
        // file.
        ASSERT_TRUE(fsys::RemoveFile(FilePath()));
        SetNumbers(d, u"7", u"5");
    });
    ChooseFromMenu(script, d, CLockRatioDlg::kMenuRemove);
    script.push_back([&] { fileAfterMiss = fsys::Exists(FilePath()); });
    script.push_back(h.Key(VK_ESCAPE));
    h.Script(script);
    // Escape ends the dialog with 2, yet the preset changes checked below were already on disk by
    // then; cancelling does not undo them.
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_FALSE(fileAfterCancel) << "a cancelled name saves nothing";
    EXPECT_EQ(afterAdd, (std::vector<Preset>{{u"Wide", 16, 9}}));
    EXPECT_EQ(afterUpdate, (std::vector<Preset>{{u"Classic", 4, 3}, {u"Wide", 2, 1}}));
    EXPECT_EQ(afterRemove, (std::vector<Preset>{{u"Classic", 4, 3}}));
    EXPECT_FALSE(fileAfterMiss) << "removing a ratio no preset has writes nothing";
}

TEST_F(LockRatioDlgTest, ANumberThatIsNotPositiveKeepsTheDialogOpen)
{
    const std::u16string message(UIText(u"Valuenotzero"));
    struct Case {
        const char16_t* height;
        std::u16string complaint;
    } cases[] = {
        {u"0", message},
        {u"4294967295", message},  // past the signed range: no ratio either
        {u"-2", std::u16string(UIText(u"dlgUpdateUINT"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.height));
        CLockRatioDlg d;
        Make(d, 1, 3, 2);
        std::u16string shown;
        // The first Return is refused and brings up the message, the second closes that message,
        // and the third accepts the corrected height of 5. The check between them makes sure that
        // the dialog itself is on top again before the numbers are changed.
        h.Script({
            [&] { SetNumbers(d, u"3", c.height); },
            h.Key(VK_RETURN),
            [&] {
                auto* box = Top<CSMessageDlg>(h);
                ASSERT_NE(box, nullptr);
                shown = box->text;
            },
            h.Key(VK_RETURN),  // closes the message
            [&] {
                EXPECT_EQ(Top<CDialogSprite>(h), &d) << "the dialog stays open";
                SetNumbers(d, u"3", u"5");
            },
            h.Key(VK_RETURN),
        });
        EXPECT_EQ(d.DoModal(), 1);
        EXPECT_EQ(shown, c.complaint);
        EXPECT_EQ(d.ratioHeight, 5);
    }
}

TEST_F(LockRatioDlgTest, FilesItCannotUse)
{
    // A result of 0 means the dialog refused to open, and 2 that it opened and was closed with
    // Escape. A record size of 0 with no records counts as an empty list. In the last case the
    // records with 0 and -2 are dropped, which leaves Photo as the one preset.
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int result;
        size_t presets;
    } cases[] = {
        {"record size 73", FileOf({{u"Photo", 3, 2}}, 73), 0, 0},
        {"record size 0", FileOf({}, 0), 2, 0},
        {"ratios that are not positive", FileOf({{u"Zero", 0, 1}, {u"Minus", 3, -2}, {u"Photo", 3, 2}}), 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.file);
        CLockRatioDlg d;
        Make(d, 1, 3, 2);
        // No case loads 99 presets, so finding this value afterwards proves that the step did not
        // run.
        size_t loaded = 99;
        // A dialog that refuses to open runs none of the steps.
        const std::vector<DialogHarness::Step> steps{[&] { loaded = d.presets.presets.size(); }, h.Key(VK_ESCAPE)};
        if (c.result) h.Script(steps);
        else h.ScriptMayEndEarly(steps);
        EXPECT_EQ(d.DoModal(), c.result);
        EXPECT_EQ(loaded, c.result ? c.presets : 99u);
        // Holds for the refused file as well: a dialog that fails to open must not stay behind on
        // the modal stack.
        EXPECT_EQ(h.window.Modals().Count(), 0u);
    }
}
