/*
 * Compares BrisvaneEdition and TessivarEdition through the shared Edition interface, then checks
 * that the installed edition decides what the main window and the text tables show. The first test
 * asks two edition objects directly, while the others go through InstallEdition, which sets the
 * one edition that CurrentEdition() answers from. That edition is shared state, so those tests
 * finish by installing null, which brings the Brisvane answers back. The window test builds its
 * dialog on a fake window backend, with its folders and registry files under a temporary
 * directory, and steps through creation, initialisation and the startup timer by hand.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "algorithms/geometry/CImageSize.h"
#include "core/edition/Edition.h"
#include "platform/files/AppFolders.h"
#include "support/FakeWindowBackend.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Registry.h"
#include "platform/files/TempFolder.h"
#include "platform/system/WideString.h"
#include "shell/album/ApplicationData.h"
#include "shell/window/BrisvaneEdition.h"
#include "shell/window/CBrisvaneDlg.h"
#include "support/TestSupport.h"
#include "tessivar/TessivarEdition.h"
#include "tessivar/TessivarEnlarger.h"
#include "ui/skin/BlendTables.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/AnimationSwitch.h"
#include "ui/text/StringTable.h"

using namespace testsupport;

namespace {

// Where the two editions must answer differently, and where they must agree.
TEST(EditionTest, AnswersOfTheTwoEditions)
{
    // Brisvane is given its version from outside, and the AboutVersion row expects the same "3.1"
    // back. Tessivar takes no argument, so its "2.6" comes from the class itself.
    const BrisvaneEdition b(u"3.1");
    const TessivarEdition t;
    struct Row {
        const char* question;
        // Answers of type bool, number and text are all turned into a string, so one comparison
        // serves every row and a failure prints both values in readable form.
        std::function<std::string(const Edition&)> ask;
        std::string brisvane, tessivar;
    };
    // The member pointer names the question on the base class, but calling it through the
    // reference dispatches to the edition passed in. One pointer per row is therefore enough for
    // both editions.
    auto flag = [](bool (Edition::*q)() const) {
        return [q](const Edition& e) { return std::string((e.*q)() ? "yes" : "no"); };
    };
    // The deduced return type lets one helper take questions that return different string types.
    // The answer is first copied into a local string, so that begin and end belong to the same
    // object. Each UTF-16 unit is then narrowed to one char, which keeps the text intact for ASCII
    // alone.
    auto text = [](auto (Edition::*q)() const) {
        return [q](const Edition& e) {
            const std::u16string s((e.*q)());
            return std::string(s.begin(), s.end());  // ASCII names
        };
    };
    const Row rows[] = {
        {"ProgramName", text(&Edition::ProgramName), "Brisvane", "Tessivar"},
        {"ProductTitle", text(&Edition::ProductTitle), "Brisvane", "Varnock Tessivar"},
        {"FixedProductTitle", flag(&Edition::FixedProductTitle), "no", "yes"},
        {"AboutVersion", text(&Edition::AboutVersion), "3.1", "2.6"},
        {"UserFolderName", [](const Edition& e) { return e.UserFolderName(); }, "Brisvane", "Brisvane"},
        {"TextTableName", [](const Edition& e) { return e.TextTableName(); }, "resource.txt", "resource.txt"},
        {"SkinFolderName", [](const Edition& e) { return e.SkinFolderName(); }, "skin", "skin"},
        {"StaleTempFilesByDayOfMonth", flag(&Edition::StaleTempFilesByDayOfMonth), "no", "yes"},
        {"HasPhotoDatabase", flag(&Edition::HasPhotoDatabase), "yes", "no"},
        {"ChecksTempSpace", flag(&Edition::ChecksTempSpace), "yes", "no"},
        {"RegistersLinkTexts", flag(&Edition::RegistersLinkTexts), "yes", "no"},
        {"HasHelpButton", flag(&Edition::HasHelpButton), "yes", "no"},
        {"ReadyAfterDeferredStartup", flag(&Edition::ReadyAfterDeferredStartup), "no", "yes"},
        {"HasComposeKeys", flag(&Edition::HasComposeKeys), "yes", "no"},
        {"ContactsUpdateServer", flag(&Edition::ContactsUpdateServer), "yes", "no"},
        {"OpensFilesFromCommandLine", flag(&Edition::OpensFilesFromCommandLine), "yes", "no"},
        {"PluginCloseThroughPages", flag(&Edition::PluginCloseThroughPages), "no", "yes"},
        {"AboutBoxGrace", flag(&Edition::AboutBoxGrace), "yes", "no"},
        {"SettingsOfferDoubleClickEdit", flag(&Edition::SettingsOfferDoubleClickEdit), "yes", "no"},
        {"HelpOpensPdf", flag(&Edition::HelpOpensPdf), "yes", "no"},
        {"HelpFromStoredTarget", flag(&Edition::HelpFromStoredTarget), "yes", "no"},
        {"HasCatalogueSearch", flag(&Edition::HasCatalogueSearch), "yes", "no"},
        {"HasServerNewsButton", flag(&Edition::HasServerNewsButton), "yes", "no"},
        {"HasMultiPhotoActions", flag(&Edition::HasMultiPhotoActions), "yes", "no"},
        {"MaxFolderListing", [](const Edition& e) { return std::to_string(e.MaxFolderListing()); }, "0", "512"},
        {"ReducedAlbumToolbar", flag(&Edition::ReducedAlbumToolbar), "no", "yes"},
        {"PreviewStepsOnPress", flag(&Edition::PreviewStepsOnPress), "no", "yes"},
        {"ShowsDetailTips", flag(&Edition::ShowsDetailTips), "yes", "no"},
        {"OffersCommand (album)",
         [](const Edition& e) {
             // Collects the left-out ids in the order of the list, with a blank before each id but
             // the first. For Tessivar 101 and 102 add nothing, 103 starts the string and 113
             // makes it "103 113". Brisvane leaves none of them out, so its string stays empty.
             std::string left;
             for (const int c : {101, 102, 103, 104, 112, 113, 122, 131, 132, 133, 2001, 2002, 2003})
                 if (e.OffersCommand(c) == CommandOffer::LeftOut) left += (left.empty() ? "" : " ") + std::to_string(c);
             return left;
         },
         "", "103 113 131 132 133 2001 2002 2003"},
        {"AlgorithmHelpThreads", [](const Edition& e) { return std::to_string(e.AlgorithmHelpThreads()); }, "0",
         "1"},
        {"SavesLayersAsPngOnly", flag(&Edition::SavesLayersAsPngOnly), "no", "yes"},
        {"FullLayerPane", flag(&Edition::FullLayerPane), "yes", "no"},
        {"Enlarger",
         [](const Edition& e) {
             // A null enlarger stands for the edge-directed default. Otherwise the address is
             // compared, so Tessivar must hand out the very object that TessivarImageEnlarger()
             // returns; a different one gives "other" and fails the row.
             return std::string(!e.Enlarger() ? "edge-directed" : e.Enlarger() == &TessivarImageEnlarger() ? "Tessivar" : "other");
         },
         "edge-directed", "Tessivar"},
        {"HelpThreadsBelowNormal", flag(&Edition::HelpThreadsBelowNormal), "no", "yes"},
        {"EditViewSpacePans", flag(&Edition::EditViewSpacePans), "yes", "no"},
        {"PaletteSelectsTools", flag(&Edition::PaletteSelectsTools), "yes", "no"},
        {"CropReleaseDragsToPoint", flag(&Edition::CropReleaseDragsToPoint), "no", "yes"},
        {"OffersCommand (editor, greyed)",
         [](const Edition& e) {
             std::string greyed;
             // Asks for every id from 10000 to 23999 and not just the expected ones, so a command
             // greyed by mistake also fails the row, as an extra number. The ids come out in
             // ascending order, and the expected text has to be written that way.
             for (int c = 10000; c < 24000; ++c)
                 if (e.OffersCommand(c) == CommandOffer::Disabled) greyed += (greyed.empty() ? "" : " ") + std::to_string(c);
             return greyed;
         },
         "",
         "10007 10008 10011 10012 11000 11003 11005 11006 11008 12002 12003 12004 12005 12006 12007 12008 13001 "
         "13002 13003 13005 13006 13008 13009 13010 13011 13012 13014 13015 13016 13017 13018 13019"},
        {"OffersCommand (editor, left out)",
         [](const Edition& e) {
             std::string left;
             // Greyed and left out are two values of the same answer, so an id can stand in just
             // one of the two lists: Tessivar greys 13019 but leaves out 13020.
             for (int c = 10000; c < 24000; ++c)
                 if (e.OffersCommand(c) == CommandOffer::LeftOut) left += (left.empty() ? "" : " ") + std::to_string(c);
             return left;
         },
         "", "13020 13021 16005 16010 18001 20002 22003 23012"},
        {"HasMaskingCategory", flag(&Edition::HasMaskingCategory), "no", "yes"},
        {"EditViewFitMargin", [](const Edition& e) { return std::to_string(e.EditViewFitMargin()); }, "10", "0"},
        {"ScrollBarsOnlyWithTool", flag(&Edition::ScrollBarsOnlyWithTool), "no", "yes"},
        {"FullHistogram", flag(&Edition::FullHistogram), "no", "yes"},
        {"QueryCloseShowsPage", flag(&Edition::QueryCloseShowsPage), "yes", "no"},
        {"ToolTitleUnits", [](const Edition& e) { return std::to_string(e.ToolTitleUnits()); }, "128", "64"},
        {"PluginApplyItemRight", [](const Edition& e) { return std::to_string(e.PluginApplyItemRight()); }, "250",
         "200"},
        {"WarnsBeforeDoubling", flag(&Edition::WarnsBeforeDoubling), "no", "yes"},
        {"MakeBatchSetsRemoveButton", flag(&Edition::MakeBatchSetsRemoveButton), "yes", "no"},
    };
    // EXPECT, not ASSERT, lets the remaining rows run after a mismatch, and the question's name
    // tells which row failed.
    for (const Row& r : rows) {
        EXPECT_EQ(r.ask(b), r.brisvane) << r.question;
        EXPECT_EQ(r.ask(t), r.tessivar) << r.question;
    }
}

TEST(EditionTest, InstalledEditionIsAskedAndNullGoesBackToTheShared)
{
    // InstallEdition takes over the object, so the test keeps no pointer to it and asks through
    // CurrentEdition() from here on.
    InstallEdition(std::make_unique<TessivarEdition>());
    EXPECT_EQ(CurrentEdition().ProgramName(), u"Tessivar");
    EXPECT_EQ(appfolders::FolderName(), "Brisvane");  // the folders are shared
    InstallEdition(nullptr);
    EXPECT_EQ(CurrentEdition().ProgramName(), u"Brisvane");
    EXPECT_TRUE(CurrentEdition().HasPhotoDatabase());
}

// The main window as Tessivar sets it up, without its render thread.
struct TessivarWindowTest : ::testing::Test {
    void SetUp() override
    {
        // The edition goes in before anything else, so that the set-up steps below and the dialog
        // built later already get Tessivar's answers.
        InstallEdition(std::make_unique<TessivarEdition>());
        g_animationOn = 0;
        InitBlendTables();
        ResetApplicationDataForTesting();
        setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
        setenv("HOME", dir.Path().c_str(), 1);
        setenv("TMPDIR", dir.File("tmp").c_str(), 1);
        // Tessivar checks no free space: a need no disk meets must not matter.
        CBrisvaneDlg::tempSpaceForTesting = UINT64_MAX;
        // Setting TMPDIR only names the folder. It has to exist before temporary files can be put
        // there, and the temp folder state is reset after both steps so that it starts from the
        // new place.
        fsys::MakeDirectories(dir.File("tmp"));
        tempfolder::ResetForTesting();
        registry::SetStorePathsForTesting(dir.File("registry.ini"), dir.File("machine.ini"));
        // The application data is initialised last, once the folders and the registry files point
        // into the test's directory. If this assertion fails, the test body is skipped, but
        // TearDown still runs.
        ASSERT_EQ(InitApplicationData(), 1);
    }
    void TearDown() override
    {
        // The dialog goes first, while the application data, the temp folder and the edition it
        // was built with are still in place. The temporary files are deleted before TMPDIR is
        // restored, so the deletion still works in the test's own folder.
        dlg.reset();
        DeleteTempFiles();
        ResetApplicationDataForTesting();
        testsupport::RestoreTestTmpdir();
        CBrisvaneDlg::tempSpaceForTesting.reset();
        tempfolder::ResetForTesting();
        g_animationOn = 1;
        InstallEdition(nullptr);
    }

    // Members are destroyed in reverse order: the dialog before the backend it was given a pointer
    // to, and the directory last of all.
    ScopedTempDir dir;
    FakeWindowBackend backend{1280, 800};
    std::unique_ptr<CBrisvaneDlg> dlg;
};

TEST_F(TessivarWindowTest, FixedTitleNoHelpButtonAndDrawsOnlyAfterDeferredStart)
{
    StringTable& table = UIResource().Table();
    const bool hadTitle = table.Contains(u"title");
    // The table needs a "title" text that differs from the fixed one, or the checks below could
    // not show that the edition's title wins. An existing entry is used as it is, which avoids a
    // second entry under the same key; a new one is followed by a sort before any lookup.
    if (!hadTitle) {
        table.Add(u"title", u"Something else");
        table.Sort();
    }
    dlg = std::make_unique<CBrisvaneDlg>(&backend);
    ASSERT_EQ(dlg->OnCreate(), 1);
    ASSERT_EQ(dlg->OnInitDialog(false), 1);
    EXPECT_EQ(backend.Title(), u"Varnock Tessivar");
    EXPECT_EQ(std::u16string(UIText(u"title")), u"Varnock Tessivar");
    EXPECT_FALSE(table.Contains(u"homesite"));  // no web-link texts added
    EXPECT_EQ(std::u16string(UIText(u"helppage")).find(u"brisvane.org/help/"), std::u16string::npos);
    EXPECT_EQ(dlg->helpButton.window, nullptr);
    ASSERT_NE(dlg->albumPage, nullptr);
    // Creation and initialisation leave the window not ready, which matches Tessivar's "yes" to
    // ReadyAfterDeferredStartup. The test delivers the startup timer itself, so the change to
    // ready can be seen on either side of that single call.
    EXPECT_FALSE(dlg->ready.load());
    dlg->OnTimer(kStartupTimerId);
    EXPECT_TRUE(dlg->ready.load());
    EXPECT_FALSE(dlg->cancelled);
}

}  // namespace

namespace {

// Every text that names the program names the installed edition: the about
// line, the menus and the close question, in English and in German.
TEST(EditionTest, TextsNameTheProgramOfTheInstalledEdition)
{
    const std::u16string basic = FromUtf8(BV_APP_DATA_DIR) + u"/basic/";
    struct Edn {
        std::unique_ptr<Edition> edition;
        std::u16string name, other;
    };
    // Each entry pairs an edition with the name that must appear and the name that must not, so
    // the same checks run in both directions.
    Edn editions[] = {{std::make_unique<TessivarEdition>(), u"Tessivar", u"Brisvane"},
                      {std::make_unique<BrisvaneEdition>(u"3.1"), u"Brisvane", u"Tessivar"}};
    for (Edn& e : editions) {
        // The move leaves e.edition null, so the rest of the loop works with the two names. The
        // edition is installed before the tables are filled, because the program name in their
        // texts comes from it.
        InstallEdition(std::move(e.edition));
        for (const std::u16string file : {u"resource.txt", u"Localize/Deutsch.txt"}) {
            SCOPED_TRACE(ToUtf8(e.name + u" " + file));
            // A new table for each file keeps the entries of one language from standing in for
            // those missing in the other.
            StringTable table;
            ASSERT_EQ(table.ParseStringTab(basic + file), 1);
            table.Sort();
            for (const char16_t* key : {u"menuAbout", u"closeProgram", u"tipClose", u"crashfound", u"aboutVersion"}) {
                const std::u16string_view text = table.Text(key);
                if (text.empty()) continue;  // not translated: the English text is shown
                EXPECT_NE(text.find(e.name), std::u16string_view::npos) << ToUtf8(key);
            }
            // The five keys above must contain the right name, whereas this loop goes over the
            // whole table for the wrong one. It also finds a name token that was left in a text
            // unreplaced.
            for (size_t i = 0; i < table.Size(); ++i) {
                EXPECT_EQ(table.Entry(i).value.find(e.other), std::u16string::npos) << ToUtf8(table.Entry(i).key);
                EXPECT_EQ(table.Entry(i).value.find(kProgramNameToken), std::u16string::npos);
            }
        }
        // Added and replaced at run time alike.
        StringTable table;
        // The token stands here twice to show that replacing does not stop at the first one: under
        // Tessivar the text reads "About Tessivar and Tessivar".
        table.Add(u"k", u"About {program} and {program}");
        table.Sort();
        EXPECT_EQ(table.Text(u"k"), u"About " + e.name + u" and " + e.name);
        // No second sort is needed, as the key and so its place in the table stay the same. The
        // new value has its token filled in just as an added one does.
        table.ReplaceValue(u"k", u"{program}?");
        EXPECT_EQ(table.Text(u"k"), e.name + u"?");
    }
    InstallEdition(nullptr);
}

}  // namespace
