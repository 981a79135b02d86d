// The editing wizard, headless: problems open into their remedies, a click
// on a remedy or task hands back its choice, and the "show after opening"
// box is stored the moment it is toggled, however the wizard closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "output/wizard/CWizardDlg.h"
#include "platform/files/Registry.h"
#include "platform/system/WideString.h"
#include "ui/skin/CUIResource.h"
#include "ui/text/StringTable.h"
#include "support/TestSupport.h"
#include "ui/DialogHarness.h"
#include "core/pixels/ImageList.h"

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

// The pictures the wizard is drawn from: without any one of them the wizard
// does not open (no modal dialog, no choice) and says so to its caller.
TEST_F(WizardDlgTest, AMissingPictureKeepsTheWizardClosed)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* file;  // under the program folder
    };
    const Case cases[] = {{"skin/wizard.png"}, {"skin/EXPOSURE.png"}, {"skin/LENSERROR.png"},
                          {"skin/instantfilter.png"}, {"basic/mpanel.png"}};
    for (const int dpi : {96, 192}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.file) + " at dpi " + std::to_string(dpi));
            DialogHarness h(dpi);
            testsupport::ScopedTempDir copy;
            for (const char* folder : {"basic", "skin"})
                fs::copy(fs::path(BV_APP_DATA_DIR) / folder, fs::path(copy.Path()) / folder,
                         fs::copy_options::recursive);
            ASSERT_TRUE(fs::remove(fs::path(copy.Path()) / c.file));
            UIResource().SetProgramFolder(FromUtf8(copy.Path()));
            int choice = 77;
            bool opened = false;
            // Steps for a wizard that should not open: none of them runs.
            h.ScriptMayEndEarly({[&] { opened = true; }, h.Key(VK_ESCAPE)});
            const int result = RunWizardDialog(&choice);
            UIResource().SetProgramFolder(FromUtf8(BV_APP_DATA_DIR));
            EXPECT_EQ(result, 0);
            EXPECT_EQ(choice, 77);
            EXPECT_FALSE(opened) << "no dialog ran";
            EXPECT_EQ(h.window.Modals().Count(), 0u);
            // With every picture in place it opens (the same harness).
            h.Script({h.Key(VK_ESCAPE)});
            EXPECT_EQ(RunWizardDialog(&choice), 2);
        }
    }
}

// The problems and tasks show their photos, the remedies their icons, at
// both display scales: no tile is flat.
TEST_F(WizardDlgTest, TilesCarryTheirPictures)
{
    for (const int dpi : {96, 192}) {
        SCOPED_TRACE(dpi);
        DialogHarness h(dpi);
        CWizardDlg dlg;
        ASSERT_EQ(dlg.Create(CWizardDlg::kTemplateId), 1);
        const int d = dpi / 96;
        h.Script({[&] {
                      for (const WizardTile& t : CWizardDlg::Tiles()) {
                          SCOPED_TRACE(t.id);
                          const PanelItem* item = dlg.panel.FindItem(t.id);
                          ASSERT_NE(item, nullptr);
                          const PixelBuffer8& shown = d > 1 ? item->denseIcon : item->icon;
                          ASSERT_NE(shown.pixels, nullptr);
                          EXPECT_EQ(shown.width, d > 1 ? item->icon.width * d : item->icon.width);
                          // Several distinct colours over much of it: a photo or
                          // an icon, not a plain cell.
                          std::vector<uint32_t> seen;
                          size_t drawn = 0, all = 0;
                          for (int y = 0; y < shown.height; y += 2)
                              for (int x = 0; x < shown.width; x += 2) {
                                  const uint8_t* p = shown.At(x, y);
                                  ++all;
                                  if (p[3] < 128) continue;
                                  ++drawn;
                                  const uint32_t v =
                                      uint32_t(p[0] >> 4) | uint32_t(p[1] >> 4) << 4 | uint32_t(p[2] >> 4) << 8;
                                  if (std::find(seen.begin(), seen.end(), v) == seen.end()) seen.push_back(v);
                              }
                          EXPECT_GT(drawn * 20, all) << drawn << " of " << all;
                          if (t.picture) {
                              EXPECT_GE(seen.size(), 40u);
                          } else {
                              // A remedy shows its frame of the icon strip and
                              // names itself in its tooltip.
                              const PixelBuffer8* frame =
                                  d > 1 ? dlg.denseIcons.Get(t.iconFrame) : dlg.icons.Get(t.iconFrame);
                              ASSERT_NE(frame, nullptr);
                              EXPECT_EQ(frame->width, CWizardDlg::kIconWidth * d);
                              EXPECT_EQ(shown.size, frame->size);
                              EXPECT_TRUE(shown.size == frame->size &&
                                          std::equal(shown.pixels, shown.pixels + shown.size, frame->pixels));
                              EXPECT_NE(item->tooltip[0], 0);
                          }
                      }
                  },
                  h.Key(VK_ESCAPE)});
        EXPECT_EQ(dlg.DoModal(), 2);
    }
}

// The shipped pictures: valid PNG files at both scales, the 2x set exactly
// twice the size, the icon strip 17 frames of 50.
TEST(WizardPictures, ShipAtBothScales)
{
    const bool check = testsupport::HaveTool("pngcheck");
    std::vector<std::string> names = {"wizard.png"};
    for (const WizardTile& t : CWizardDlg::Tiles())
        if (t.picture) names.push_back(ToUtf8(t.picture));
    EXPECT_EQ(names.size(), 10u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string one = std::string(BV_APP_DATA_DIR) + "/skin/" + name;
        const std::string two = std::string(BV_APP_DATA_DIR) + "/skin/2x/" + name;
        PixelBuffer8 a, b;
        ASSERT_EQ(a.LoadFile(FromUtf8(one)), 1);
        ASSERT_EQ(b.LoadFile(FromUtf8(two)), 1);
        EXPECT_EQ(b.width, 2 * a.width);
        EXPECT_EQ(b.height, 2 * a.height);
        if (check) {
            EXPECT_EQ(testsupport::RunCommand("pngcheck -q " + testsupport::ShellQuote(one)), 0);
            EXPECT_EQ(testsupport::RunCommand("pngcheck -q " + testsupport::ShellQuote(two)), 0);
        }
    }
    ImageList icons;
    ASSERT_EQ(icons.LoadStrip(FromUtf8(std::string(BV_APP_DATA_DIR) + "/skin/wizard.png"), CWizardDlg::kIconWidth), 1);
    EXPECT_EQ(icons.Count(), CWizardDlg::kIconCount);
    EXPECT_EQ(icons.Get(0)->height, CWizardDlg::kIconWidth);
}

namespace {

// Puts the German texts over the table's (keys the file lacks stay English).
void UseGerman(StringTable& table)
{
    StringTable german;
    ASSERT_EQ(german.ParseStringTab(FromUtf8(std::string(BV_APP_DATA_DIR) + "/basic/Localize/Deutsch.txt")), 1);
    german.Sort();
    for (size_t i = 0; i < german.Size(); ++i) table.ReplaceValue(german.Entry(i).key, german.Entry(i).value);
}

// On every problem's and task's picture as the dialog lays it out, the
// photo lies inside the tile and shows untouched, and each text fits the
// tile whole, clear of the photo.
void CheckPictures(const char* language)
{
    SCOPED_TRACE(language);
    DialogHarness h;
    CWizardDlg dlg;
    ASSERT_EQ(dlg.Create(CWizardDlg::kTemplateId), 1);
    CUIPainter& painter = UIResource().Painter();
    h.Script({[&] {
                  for (const WizardTile& t : CWizardDlg::Tiles()) {
                      if (!t.picture) continue;
                      SCOPED_TRACE(t.id);
                      const PanelItem* item = dlg.panel.FindItem(t.id);
                      ASSERT_NE(item, nullptr);
                      PixelBuffer8 photo;
                      ASSERT_EQ(painter.LoadSkinImage(photo, t.picture), 1);
                      const int cw = item->rect.Width() - 2, ch = item->rect.Height() - 2;
                      const Rect at = CWizardDlg::PhotoPlace(t.id, cw, ch, photo.width, photo.height);
                      ASSERT_EQ(at.Intersect(Rect(0, 0, cw, ch)), at) << "the photo leaves its tile";
                      const int ox = (item->icon.width - cw) / 2, oy = (item->icon.height - ch) / 2;
                      int changed = 0;
                      for (int y = 0; y < photo.height; ++y)
                          for (int x = 0; x < photo.width; ++x)
                              if (!std::equal(photo.At(x, y), photo.At(x, y) + 3,
                                              item->icon.At(ox + at.left + x, oy + at.top + y)))
                                  ++changed;
                      EXPECT_EQ(changed, 0) << "pixels of the photo painted over";
                      for (const WizardTextLine& line : CWizardDlg::TextLines(t, cw, ch, photo.width, photo.height)) {
                          const std::u16string text(UIText(line.key));
                          SCOPED_TRACE(ToUtf8(text));
                          PixelBuffer8 ink;
                          int cut = 0;
                          ASSERT_EQ(painter.RenderText(text, ink, {}, line.size, cw - line.x, &cut), 1);
                          EXPECT_EQ(cut, 0) << "cut at the tile's edge";
                          const int left = line.hAlign == 1 ? line.x + (cw - line.x - ink.width) / 2 : line.x;
                          const Rect box(left, line.y, left + ink.width, line.y + ink.height);
                          EXPECT_LE(box.bottom, ch) << "below the tile";
                          EXPECT_TRUE(box.Intersect(at).Width() <= 0 || box.Intersect(at).Height() <= 0)
                              << "over the photo";
                      }
                  }
              },
              h.Key(VK_ESCAPE)});
    EXPECT_EQ(dlg.DoModal(), 2);
}

}  // namespace

TEST_F(WizardDlgTest, PhotosAndTextsKeepToTheirTilesInEnglishAndGerman)
{
    CheckPictures("English");
    StringTable& table = UIResource().Table();
    UseGerman(table);
    CheckPictures("German");
    // Back to English for the other tests of this process.
    table.Clear();
    ASSERT_EQ(UIResource().LoadStringTable(), 1);
}
