// The settings dialog against a settings store in a temporary folder: the
// boxes show the stored values (or the defaults), OK writes all four and the
// animation switch, Cancel writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/edition/Edition.h"
#include "ui/DialogHarness.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Registry.h"
#include "support/TestSupport.h"
#include "ui/controls/CSCheckBox.h"
#include "ui/dialogs/CSettingsDlg.h"

namespace {

// Runs the real modal dialog: a test hands its steps to h.Script first, and they act on the dialog
// while RunSettingsDialog is running. Whatever a test wants to know about the controls must be
// copied out by a step, because the dialog is gone when the call returns.
struct SettingsDialogTest : ::testing::Test {
    void SetUp() override { registry::SetStorePathsForTesting(dir.File("registry.ini"), dir.File("machine.ini")); }
    void TearDown() override
    {
        registry::SetStorePathsForTesting("", "");
        // The switch is a global that OK changes, so it would carry over into the next test.
        g_animationOn = 0;
    }
    // Looks the dialog up anew at each call and gives null when the top modal is of another type,
    // so it is meant for use inside steps.
    CSettingsDlg* Dialog() { return dynamic_cast<CSettingsDlg*>(h.window.Modals().Top()); }
    // Gives 0 or 1 for a check box and -1 when the control is missing or of another type, so that
    // a missing box cannot pass for an unchecked one.
    int Checked(int id)
    {
        auto* box = dynamic_cast<CSCheckBox*>(Dialog()->GetDlgItem(id));
        return box ? box->checked.load() : -1;
    }
    // The dialog does not exist yet while the script is put together, so the lookup is wrapped in
    // a step and happens when that step runs. The trailing call runs the step that ClickControl
    // returns.
    DialogHarness::Step Toggle(int id)
    {
        return [this, id] { h.ClickControl(*Dialog(), *Dialog()->GetDlgItem(id))(); };
    }
    // The switches are stored as 0 or 1, so the default of 77 tells a value that was never written
    // from one written as 0.
    uint32_t Stored(const char16_t* section, const char16_t* name)
    {
        return ReadRegistryDword(section, name, 77, 1);  // 77: not stored
    }

    testsupport::ScopedTempDir dir;
    DialogHarness h;
};

TEST_F(SettingsDialogTest, ShowsTheDefaultsAndOkWritesAllFour)
{
    g_animationOn = 0;
    int shown[4] = {};
    // Two boxes are toggled, animation from 0 to 1 and film from 1 to 0, and the other two are
    // left at their defaults. Control 1 is OK, and its number is also what RunSettingsDialog
    // returns.
    h.Script({[&] {
                  shown[0] = Checked(CSettingsDlg::kAnimationBox);
                  shown[1] = Checked(CSettingsDlg::kAutoWizardBox);
                  shown[2] = Checked(CSettingsDlg::kFilmForRawBox);
                  shown[3] = Checked(CSettingsDlg::kDbClickForEditBox);
              },
              Toggle(CSettingsDlg::kAnimationBox), Toggle(CSettingsDlg::kFilmForRawBox),
              [&] { h.ClickControl(*Dialog(), *Dialog()->GetDlgItem(1))(); }});
    EXPECT_EQ(RunSettingsDialog(), 1);
    EXPECT_EQ(shown[0], 0) << "the animation switch";
    EXPECT_EQ(shown[1], 1) << "AutoWizard defaults to on";
    EXPECT_EQ(shown[2], 1) << "FilmForRAW defaults to on";
    EXPECT_EQ(shown[3], 0) << "DbClickForEdit defaults to off";
    // All four are written, also the two that did not change.
    EXPECT_EQ(Stored(u"Program", u"Animation"), 1u);
    // Nothing was stored for this value before, so reading 1 and not 77 proves that an untouched
    // default is written too.
    EXPECT_EQ(Stored(u"Editor", u"AutoWizard"), 1u);
    EXPECT_EQ(Stored(u"Editor", u"FilmForRAW"), 0u);
    EXPECT_EQ(Stored(u"Editor", u"DbClickForEdit"), 0u);
    EXPECT_EQ(g_animationOn, 1) << "takes effect at once";
}

TEST_F(SettingsDialogTest, ShowsStoredValuesAndCancelWritesNothing)
{
    // Both stored values are the opposite of the defaults, so the boxes can show them only by
    // reading the store.
    ASSERT_EQ(WriteRegistryDword(u"Editor", u"AutoWizard", 0), 1);
    ASSERT_EQ(WriteRegistryDword(u"Editor", u"DbClickForEdit", 1), 1);
    const auto before = fsys::ReadFileBytes(dir.File("registry.ini"), 1 << 20);
    ASSERT_TRUE(before);
    g_animationOn = 1;
    // The second pass expects the same boxes as the first, which holds only if the first cancel
    // left the store and the switch alone.
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Esc" : "Cancel button");
        int wizard = -1, dbClick = -1;
        h.Script({[&] {
                      wizard = Checked(CSettingsDlg::kAutoWizardBox);
                      dbClick = Checked(CSettingsDlg::kDbClickForEditBox);
                  },
                  Toggle(CSettingsDlg::kAnimationBox), Toggle(CSettingsDlg::kAutoWizardBox),
                  Toggle(CSettingsDlg::kDbClickForEditBox),
                  byKey ? h.Key(VK_ESCAPE) : [&] { h.ClickControl(*Dialog(), *Dialog()->GetDlgItem(2))(); }});
        // Esc and the Cancel button, control 2, must end the dialog with the same result.
        EXPECT_EQ(RunSettingsDialog(), 2);
        EXPECT_EQ(wizard, 0);
        EXPECT_EQ(dbClick, 1);
        EXPECT_EQ(fsys::ReadFileBytes(dir.File("registry.ini"), 1 << 20), before) << "the store is untouched";
        // The animation box was toggled in the dialog, yet the global keeps its value: a click on
        // the box alone does not apply it.
        EXPECT_EQ(g_animationOn, 1);
    }
}

}  // namespace

namespace {

// The controls of the open dialog that take the focus, in reading order.
std::vector<CMessageSprite*> ReadingOrder(CDialogSprite& d)
{
    std::vector<CMessageSprite*> out;
    for (const DialogControlRecord& rec : d.records)
        if (rec.control && rec.control->IsVisible() && rec.control->enabled && rec.control->CanFocus())
            out.push_back(rec.control);
    // Sorts by the top edge and then by the left one. Controls count as one row only when their
    // tops are exactly equal, and the stable sort leaves controls at the same position in record
    // order.
    std::stable_sort(out.begin(), out.end(), [](CMessageSprite* a, CMessageSprite* b) {
        const Rect ra = a->GetRect(), rb = b->GetRect();
        return ra.top != rb.top ? ra.top < rb.top : ra.left < rb.left;
    });
    return out;
}

}  // namespace

TEST_F(SettingsDialogTest, TabVisitsEveryCheckBoxAndButtonInReadingOrder)
{
    std::vector<CMessageSprite*> expected, visited;
    int boxes = 0;
    // The pointers collected here are compared after the dialog has closed, but merely as
    // addresses. Anything that looks into a control, such as the cast that counts the boxes, has
    // to stay inside the step.
    std::vector<DialogHarness::Step> steps{[&] {
        expected = ReadingOrder(*Dialog());
        for (CMessageSprite* c : expected) boxes += dynamic_cast<CSCheckBox*>(c) != nullptr;
    }};
    // Eight presses go past the end of six controls, so the wrap is covered as well.
    for (int i = 0; i < 8; ++i) {
        steps.push_back(h.Key(VK_TAB));
        steps.push_back([&] { visited.push_back(h.window.GetFocusSprite()); });
    }
    steps.push_back(h.Key(VK_ESCAPE));
    h.Script(steps);
    RunSettingsDialog();
    // Stopping on a short list also keeps the modulo below from dividing by zero.
    ASSERT_GE(expected.size(), 6u);  // four check boxes, OK and Cancel
    EXPECT_EQ(boxes, 4);
    // From the first control, Tab goes down the dialog and wraps.
    ASSERT_EQ(visited.size(), 8u);
    // Which control has the focus at the start is not assumed; the first one visited sets the
    // starting point. If that is index 1 of six, the rest must be 2, 3, 4, 5, 0, 1, 2.
    const auto first = std::find(expected.begin(), expected.end(), visited[0]);
    ASSERT_NE(first, expected.end()) << "the focus stays on the dialog's controls";
    size_t at = static_cast<size_t>(first - expected.begin());
    for (size_t i = 1; i < visited.size(); ++i) {
        at = (at + 1) % expected.size();
        EXPECT_EQ(visited[i], expected[at]) << "step " << i;
    }
}

namespace {

// An edition without "double click opens the editor", as the reduced one.
struct ThreeSwitchEdition : Edition {
    bool SettingsOfferDoubleClickEdit() const override { return false; }
};

// The three switches stand one under the other without a gap in the order
// animation, wizard, RAW film, the dialog is one row shorter, and OK leaves
// a stored double-click value as it was (and writes none when none is).
TEST_F(SettingsDialogTest, WithoutDoubleClickEditThreeSwitchesAndThatValueIsLeftAlone)
{
    // The installed edition is global and stays until another one is installed, so the test has to
    // put it back with nullptr.
    InstallEdition(std::make_unique<ThreeSwitchEdition>());
    struct Case {
        bool stored;
    };
    for (const Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.stored ? "a value stored" : "none stored");
        // Each case gets a store file of its own; otherwise the 1 stored in the first case would
        // still be found in the second, which expects none.
        registry::SetStorePathsForTesting(dir.File(c.stored ? "a.ini" : "b.ini"), dir.File("machine.ini"));
        if (c.stored) {
            ASSERT_EQ(WriteRegistryDword(u"Editor", u"DbClickForEdit", 1), 1);
        }
        std::vector<int> order;
        std::vector<Rect> rects;
        bool hasDbClick = true;
        int height = 0;
        h.Script({[&] {
                      for (const int id : {CSettingsDlg::kAnimationBox, CSettingsDlg::kAutoWizardBox,
                                           CSettingsDlg::kFilmForRawBox}) {
                          CMessageSprite* box = Dialog()->GetDlgItem(id);
                          // An ASSERT inside a step leaves just that step. The size check after
                          // the dialog has closed is what stops the test before missing rectangles
                          // are read.
                          ASSERT_NE(dynamic_cast<CSCheckBox*>(box), nullptr) << id;
                          rects.push_back(box->GetRect());
                      }
                      CMessageSprite* db = Dialog()->GetDlgItem(CSettingsDlg::kDbClickForEditBox);
                      // A control that is absent and one that is hidden both count as not offered.
                      hasDbClick = db && db->IsVisible();
                      height = Dialog()->GetRect().Height();
                  },
                  Toggle(CSettingsDlg::kAnimationBox), [&] { h.ClickControl(*Dialog(), *Dialog()->GetDlgItem(1))(); }});
        // OK in the pass before left the switch at 1, and toggling from there would store 0
        // instead of the expected 1.
        g_animationOn = 0;
        EXPECT_EQ(RunSettingsDialog(), 1);
        EXPECT_FALSE(hasDbClick);
        ASSERT_EQ(rects.size(), 3u);
        EXPECT_EQ(rects[1].top - rects[0].top, rects[2].top - rects[1].top) << "evenly spaced";
        // An empty row between two switches would make their distance at least two box heights, if
        // rows are no lower than their boxes.
        EXPECT_LT(rects[1].top - rects[0].top, 2 * rects[0].Height()) << "no gap where a row was";
        EXPECT_EQ(Stored(u"Program", u"Animation"), 1u);
        // OK must neither overwrite the stored 1 nor create the value, which then still reads as
        // 77.
        EXPECT_EQ(Stored(u"Editor", u"DbClickForEdit"), c.stored ? 1u : 77u);
        EXPECT_GT(height, 0);
    }
    InstallEdition(nullptr);
    // The four-switch dialog is one row taller.
    int fourHeight = 0;
    // Both dialogs are closed by Esc, so measuring them writes nothing to the store left from the
    // last case.
    h.Script({[&] { fourHeight = Dialog()->GetRect().Height(); }, h.Key(VK_ESCAPE)});
    RunSettingsDialog();
    InstallEdition(std::make_unique<ThreeSwitchEdition>());
    int threeHeight = 0;
    h.Script({[&] { threeHeight = Dialog()->GetRect().Height(); }, h.Key(VK_ESCAPE)});
    RunSettingsDialog();
    InstallEdition(nullptr);
    EXPECT_GT(fourHeight, threeHeight);
}

}  // namespace
