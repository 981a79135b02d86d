// The editing wizard, headless: problems open into their remedies, a click
// on a remedy or task hands back its choice, and the "show after opening"
// box is stored the moment it is toggled, however the wizard closes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "output/wizard/CWizardDlg.h"
#include "platform/Registry.h"
#include "support/TestSupport.h"
#include "ui/DialogHarness.h"

namespace {

class WizardDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        hadConfig_ = old != nullptr;
        if (old) oldConfig_ = old;
        ::setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    }
    void TearDown() override
    {
        if (hadConfig_) ::setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }
    // A click in the middle of the wizard's tile `id` as it stands.
    static DialogHarness::Step ClickTile(DialogHarness& h, CWizardDlg& dlg, int id)
    {
        return [&h, &dlg, id] {
            const PanelItem* item = dlg.panel.FindItem(id);
            ASSERT_NE(item, nullptr);
            ASSERT_TRUE(item->visible) << "tile " << id << " is hidden";
            const Rect d = dlg.GetRect(), p = dlg.panel.GetRect();
            h.Click(d.left + p.left + (item->rect.left + item->rect.right) / 2,
                    d.top + p.top + (item->rect.top + item->rect.bottom) / 2);
        };
    }
    static bool Shown(CWizardDlg& dlg, int id)
    {
        const PanelItem* item = dlg.panel.FindItem(id);
        return item && item->visible;
    }

    testsupport::ScopedTempDir dir;

private:
    bool hadConfig_ = false;
    std::string oldConfig_;
};

}  // namespace

TEST_F(WizardDlgTest, OpeningAnotherProblemPutsTheFirstBack)
{
    DialogHarness h;
    CWizardDlg dlg;
    ASSERT_EQ(dlg.Create(CWizardDlg::kTemplateId), 1);
    bool colourOpen = false, exposureOnly = false;
    h.Script({
        ClickTile(h, dlg, 20),
        [&] { colourOpen = !Shown(dlg, 20) && Shown(dlg, 21) && Shown(dlg, 22) && Shown(dlg, 23) && Shown(dlg, 10); },
        ClickTile(h, dlg, 10),
        [&] {
            exposureOnly = Shown(dlg, 20) && !Shown(dlg, 10);
            for (int id : dlg.toggledIds) {
                const bool remedy = id % 10 != 0;
                if (remedy && Shown(dlg, id) != (id / 10 == 1)) exposureOnly = false;
            }
        },
        h.Key(VK_ESCAPE),
    });
    EXPECT_EQ(dlg.DoModal(), 2);
    EXPECT_TRUE(colourOpen);
    EXPECT_TRUE(exposureOnly);
    EXPECT_EQ(dlg.choice, -1);
}

// Every remedy and direct task, reached with real clicks, hands back its id;
// the edit view turns it into its command.
TEST_F(WizardDlgTest, EachRemedyAndTaskHandsBackItsChoice)
{
    for (const WizardTile& t : CWizardDlg::Tiles()) {
        if (t.id % 10 == 0 && t.id < 70) continue;
        SCOPED_TRACE(t.id);
        DialogHarness h;
        CWizardDlg dlg;
        ASSERT_EQ(dlg.Create(CWizardDlg::kTemplateId), 1);
        std::vector<DialogHarness::Step> steps;
        if (t.id < 70) steps.push_back(ClickTile(h, dlg, t.id / 10 * 10));
        steps.push_back(ClickTile(h, dlg, t.id));
        h.Script(steps);
        EXPECT_EQ(dlg.DoModal(), 1);
        EXPECT_EQ(dlg.choice, t.id);
    }
}

// A remedy or task the program has no dialog for is greyed: a click on it
// chooses nothing, its neighbour still does.
TEST_F(WizardDlgTest, ATileNotOfferedTakesNoClick)
{
    DialogHarness h;
    CWizardDlg dlg;
    dlg.offered = [](int choice) { return choice != 12 && choice != 90; };
    ASSERT_EQ(dlg.Create(CWizardDlg::kTemplateId), 1);
    int afterClicks = 0;
    bool greyed = false;
    h.Script({
        ClickTile(h, dlg, 10),
        ClickTile(h, dlg, 12),
        ClickTile(h, dlg, 90),
        [&] {
            afterClicks = dlg.choice;
            greyed = !dlg.panel.FindItem(12)->enabled && !dlg.panel.FindItem(90)->enabled &&
                     dlg.panel.FindItem(13)->enabled;
        },
        ClickTile(h, dlg, 11),
    });
    EXPECT_EQ(dlg.DoModal(), 1);
    EXPECT_EQ(afterClicks, -1);
    EXPECT_TRUE(greyed);
    EXPECT_EQ(dlg.choice, 11);
}

TEST_F(WizardDlgTest, TheSwitchIsStoredAtOnceHoweverTheWizardCloses)
{
    EXPECT_EQ(ReadRegistryDword(u"Editor", u"AutoWizard", 1, 1), 1u) << "on by default";
    struct Case {
        const char* name;
        bool byEscape;
    };
    for (const Case c : {Case{"close button", false}, Case{"Esc", true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(WriteRegistryDword(u"Editor", u"AutoWizard", 1), 1);
        DialogHarness h;
        CWizardDlg dlg;
        ASSERT_EQ(dlg.Create(CWizardDlg::kTemplateId), 1);
        CDialogControl* check = dlg.GetDlgItem(CWizardDlg::kAutoOpenCheck);
        CDialogControl* close = dlg.GetDlgItem(2);
        ASSERT_NE(check, nullptr);
        ASSERT_NE(close, nullptr);
        uint32_t storedBeforeClosing = 9;
        h.Script({
            h.ClickControl(dlg, *check),
            [&] { storedBeforeClosing = ReadRegistryDword(u"Editor", u"AutoWizard", 1, 1); },
            c.byEscape ? h.Key(VK_ESCAPE) : h.ClickControl(dlg, *close),
        });
        EXPECT_EQ(dlg.DoModal(), 2);
        EXPECT_EQ(storedBeforeClosing, 0u);
        EXPECT_EQ(ReadRegistryDword(u"Editor", u"AutoWizard", 1, 1), 0u);
        EXPECT_EQ(dlg.choice, -1);
    }
    // Ticking it again turns it back on.
    DialogHarness h;
    CWizardDlg dlg;
    ASSERT_EQ(dlg.Create(CWizardDlg::kTemplateId), 1);
    h.Script({h.ClickControl(dlg, *dlg.GetDlgItem(CWizardDlg::kAutoOpenCheck)), h.Key(VK_ESCAPE)});
    EXPECT_EQ(dlg.DoModal(), 2);
    EXPECT_EQ(ReadRegistryDword(u"Editor", u"AutoWizard", 0, 1), 1u);
}

// The tiles keep to the panel and the remedies to their problem's tile.
TEST(WizardTiles, RemediesLieInsideTheirProblem)
{
    for (const int w : {600, 655}) {
        const int h = 431;
        for (const WizardTile& t : CWizardDlg::Tiles()) {
            const Rect r = CWizardDlg::TileRect(t.id, w, h);
            SCOPED_TRACE(t.id);
            EXPECT_GT(r.Width(), 0);
            EXPECT_GT(r.Height(), 0);
            EXPECT_LE(r.right, w);
            EXPECT_LE(r.bottom, h);
            if (t.id % 10 != 0) {
                const Rect p = CWizardDlg::TileRect(t.id / 10 * 10, w, h);
                EXPECT_TRUE(r.left >= p.left && r.top >= p.top && r.right <= p.right && r.bottom <= p.bottom);
            }
        }
    }
}
