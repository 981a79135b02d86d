// The album's catalogue search page in a window without its render thread:
// nodes built when the scan reports its end, lists filled from the photo
// database, the selection kept across rebuilds, user catalogues through the
// toolbar, and tags added by dropping files on a tag word.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/edition/Edition.h"
#include "core/metadata/PhotoMetadata.h"
#include "support/FakeWindowBackend.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "shell/album/ApplicationData.h"
#include "shell/window/CBrisvaneDlg.h"
#include "shell/catalog/CFolderWatchThread.h"
#include "shell/catalog/CPhotoScanThread.h"
#include "shell/album/CAddTagDlg.h"
#include "shell/album/CSAlbumPage.h"
#include "shell/CatalogTestRecords.h"
#include "shell/catalog/PhotoDatabase.h"
#include "shell/catalog/SearchDialogsHooks.h"
#include "shell/catalog/UserCatalogFile.h"
#include "shell/WindowTestHome.h"
#include "support/TestSupport.h"
#include "ui/skin/UITextOr.h"

using catalogtest::TestPhoto;
using namespace testsupport;

namespace {

// Runs the album's search page inside a whole dialog built on a fake window backend, so posted
// messages are handled when a test pumps them and not before. Start() builds the dialog and sends
// its messages, questions and log lines into the fixture; ScanEnded() makes the page build its
// nodes from the records present at that moment; Click() and Tool() then act on it, and Listed()
// reads back what the photo list shows. The photo database, the application data and the dialog
// hooks outlive a single test, so SetUp and TearDown reset them. Node pointers from Find() go
// stale when the nodes are rebuilt, so tests look them up again.
struct SearchPageTest : ::testing::Test {
    void SetUp() override
    {
        windowtest::PrepareHome(dir, "home", true);
        // A fatal failure here makes gtest skip the test body, but TearDown still runs.
        ASSERT_EQ(InitApplicationData(), 1);
        GetPhotoDatabase().Clear();
    }
    void TearDown() override
    {
        // The dialog has to go while the database and the prepared home are still in place. Left
        // to the fixture's destructor, it would be destroyed after RestoreHome.
        dlg.reset();
        GetPhotoDatabase().Clear();
        // Hooks set by a test capture its locals by reference, and those are gone once the body
        // returns. Assigning a fresh object drops them before the next test can call one.
        SearchDialogs() = SearchDialogHooks();
        windowtest::RestoreHome(true);
    }
    // Returns null when the dialog has no album page, which callers check with ASSERT_NE. The
    // checks inside are EXPECT because gtest's ASSERT macros need a function returning void.
    CSAlbumPage* Start()
    {
        dlg = std::make_unique<CBrisvaneDlg>(&backend);
        dlg->showMessage = [this](std::u16string_view text) { said.emplace_back(text); };
        EXPECT_EQ(dlg->OnCreate(), 1);
        EXPECT_EQ(dlg->OnInitDialog(false), 1);
        CSAlbumPage* album = dlg->AlbumPage();
        if (!album) return nullptr;
        album->folderWatch = &watch;
        album->say = [this](const std::u16string& text) { said.push_back(text); };
        // The lambda reads answerYes at the time of the question, so a test can switch the answer
        // between two commands. The question itself is kept in said along with the plain messages.
        album->askYesNo = [this](const std::u16string& text) {
            said.push_back(text);
            return answerYes;
        };
        // Album, search page and tree each have their own hook. Unless all three are set, a
        // message from one of them would be missing from said.
        album->searchPage.say = album->say;
        album->searchPage.askYesNo = album->askYesNo;
        album->searchPage.tree.say = album->say;
        album->searchPage.log = [this](const std::string& line) { log.push_back(line); };
        // Lies in the test's own folder, so catalogue files do not leak between tests. It is set
        // after the dialog's creation and so governs reads and writes from here on.
        album->searchPage.catalogPath = dir.File("UserSearchTree.db");
        // Gives the page and the photo list an area to lie in. The fixed points used in the drop
        // test, such as 400,300 on the list, depend on this size.
        album->SetPosition(0, 0, 1200, 760);
        return album;
    }
    // The scan's end as the scan thread tells it.
    void ScanEnded(CSAlbumPage* album)
    {
        // Posting only queues the notice; the nodes are there after the pump, so both steps are
        // needed before Find() can see new records.
        album->searchPage.PostSpriteMessage(SPM_PHOTOSCAN_STATE, 2, 0, nullptr);
        dlg->PumpMessages();
    }
    // Sorting makes comparisons independent of the list's own order, so expected lists must be
    // written in sorted order too.
    std::vector<std::u16string> Listed(CSAlbumPage* album)
    {
        std::vector<std::u16string> paths;
        for (size_t i = 0; i < album->photoList.ItemCount(); ++i)
            paths.push_back(album->photoList.GetItem(int(i))->path);
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    // Gives null when a caption on the way is not found, which tests use to check that a node is
    // absent.
    CSearchNode* Find(CSAlbumPage* album, std::vector<std::u16string> path)
    {
        return CSSearchPage::FindByCaptionPath(album->searchPage.root, path);
    }
    // Selects a node's row as a click on it would.
    void Click(CSAlbumPage* album, CSearchNode* node)
    {
        album->searchPage.SelectNode(node);
        dlg->PumpMessages();
    }
    // Hands the page the message a toolbar button would send, with the toolbar's serial as sender
    // and the command in wParam. The button itself is not involved, so its enabled state is not
    // consulted on this way.
    void Tool(CSAlbumPage* album, int id)
    {
        SpriteMessage m;
        m.id = SPM_PANEL_CLICK;
        m.senderSerial = album->searchPage.toolbar.serial;
        m.wParam = id;
        album->searchPage.OnSpriteMessage(m);
        dlg->PumpMessages();
    }

    ScopedTempDir dir;
    // Declared before dlg, which holds its address, so that it is destroyed after it.
    FakeWindowBackend backend{1280, 800};
    std::unique_ptr<CBrisvaneDlg> dlg;
    CFolderWatchThread watch;
    std::vector<std::u16string> said;
    std::vector<std::string> log;
    bool answerYes = true;
};

TEST_F(SearchPageTest, TheSearchTabListsAMonthsPhotosOnceTheScanEnded)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    ASSERT_EQ(int(album->tabFrame.pages.size()), 2);
    CSSearchPage& page = album->searchPage;
    EXPECT_EQ(GetPhotoScanThread().NoticeTarget(), page.serial);
    // SetUp emptied the database and no scan has ended yet, so there is nothing to hang below
    // Dates.
    EXPECT_TRUE(page.timeRoot->children.empty());

    // old.jpg is from March as well, but of 2009: a month node that ignored its year would list
    // it. dec.jpg sits on the last day of 2015 and must still count for that year.
    catalogtest::Fill(GetPhotoDatabase(), {{u"/p/mar.jpg", u"", 2015, 3, 1},
                                           {u"/p/dec.jpg", u"", 2015, 12, 31},
                                           {u"/p/old.jpg", u"", 2009, 3, 5}});
    ScanEnded(album);
    ASSERT_NE(Find(album, {u"Dates", u"2015", u"Mar"}), nullptr);
    album->tabFrame.SelectPage(&page, 0);
    dlg->PumpMessages();
    Click(album, Find(album, {u"Dates", u"2015", u"Mar"}));
    EXPECT_EQ(Listed(album), (std::vector<std::u16string>{u"/p/mar.jpg"}));
    Click(album, Find(album, {u"Dates", u"2015"}));
    EXPECT_EQ(Listed(album), (std::vector<std::u16string>{u"/p/dec.jpg", u"/p/mar.jpg"}));
    // The count on the node agrees with the list: mar.jpg and dec.jpg, without old.jpg.
    EXPECT_EQ(Find(album, {u"Dates", u"2015"})->matchCount, 2u);
}

TEST_F(SearchPageTest, ARebuildFindsTheSelectionByItsCaptionsOrClearsIt)
{
    catalogtest::Fill(GetPhotoDatabase(), {{u"/p/a.jpg", u"sea"}, {u"/p/b.jpg", u"sun"}});
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    album->tabFrame.SelectPage(&album->searchPage, 0);
    ScanEnded(album);
    CSearchNode* sea = Find(album, {u"Tags", u"sea"});
    ASSERT_NE(sea, nullptr);
    Click(album, sea);
    // Taken before the rebuild, because sea points to a destroyed node afterwards. Its serial is a
    // plain number and can still be asked about.
    const int64_t oldSerial = sea->Serial();
    EXPECT_EQ(Listed(album), (std::vector<std::u16string>{u"/p/a.jpg"}));

    // A new photo tagged "sea": the rebuilt node is selected and lists both.
    catalogtest::Fill(GetPhotoDatabase(), {{u"/p/a.jpg", u"sea"}, {u"/p/b.jpg", u"sun"}, {u"/p/c.jpg", u"sea"}});
    ScanEnded(album);
    // Shows that the node really was replaced. Without this, the checks below would also pass if
    // the old node had simply been kept.
    EXPECT_FALSE(CTreeNode::IsAlive(oldSerial));
    CSearchNode* again = album->searchPage.SelectedNode();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again, Find(album, {u"Tags", u"sea"}));
    // The page and the tree each report a selection, and the two must name the same node after a
    // rebuild.
    EXPECT_EQ(album->searchPage.tree.GetSelectedNode(), again);
    EXPECT_EQ(Listed(album), (std::vector<std::u16string>{u"/p/a.jpg", u"/p/c.jpg"}));

    // The word is gone: the selection is cleared, never left on a dead node.
    catalogtest::Fill(GetPhotoDatabase(), {{u"/p/b.jpg", u"sun"}});
    ScanEnded(album);
    EXPECT_EQ(album->searchPage.SelectedNode(), nullptr);
    EXPECT_EQ(album->searchPage.tree.GetSelectedNode(), nullptr);
}

TEST_F(SearchPageTest, SixHundredMatchesListFiveHundredTwelveAndSaySo)
{
    std::vector<TestPhoto> photos;
    // The photos carry neither date nor tag nor place, which puts all 600 under "Other files".
    for (int i = 0; i < 600; ++i) photos.push_back({u"/many/p" + FromUtf8(std::to_string(i)) + u".png"});
    catalogtest::Fill(GetPhotoDatabase(), photos);
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    album->tabFrame.SelectPage(&album->searchPage, 0);
    ScanEnded(album);
    Click(album, Find(album, {u"Without photo information", u"Other files"}));
    // The list stops at 512 entries while the status line gives the full number, so 600 - 512 = 88
    // matches are counted but not listed.
    EXPECT_EQ(album->photoList.ItemCount(), 512u);
    EXPECT_TRUE(album->searchPage.status.IsVisible());
    ASSERT_TRUE(album->searchPage.status.text);
    EXPECT_EQ(*album->searchPage.status.text, u"600 photos match; the first 512 are listed.");
}

TEST_F(SearchPageTest, CataloguesAreCreatedNestedEditedAndRemovedThroughTheToolbarAndTheFile)
{
    catalogtest::Fill(GetPhotoDatabase(), {{u"/p/sun at sea.jpg"}, {u"/p/sunset.jpg"}, {u"/p/sea.jpg"}});
    int dialogs = 0;
    std::u16string nextName;
    std::u16string nextWords;
    // Takes the place of the catalogue dialog: it fills in the file name criterion and the name,
    // and returns 1 as an accepted dialog. Name and words are captured by reference, so the test
    // sets them before each command.
    SearchDialogs().addCatalog = [&](CSprite*, SearchCriteria& block, std::u16string& name) {
        ++dialogs;
        block.slots[kSlotFileName].kind = kCriterionWords;
        block.slots[kSlotFileName].SetText(nextWords);
        name = nextName;
        return 1;
    };
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSSearchPage& page = album->searchPage;
    album->tabFrame.SelectPage(&page, 0);
    ScanEnded(album);
    Click(album, page.catalogRoot);
    // The root of the catalogues can take a new child but cannot itself be removed.
    EXPECT_TRUE(page.toolbar.FindItem(CSSearchPage::kToolCreateCatalog)->enabled);
    EXPECT_FALSE(page.toolbar.FindItem(CSSearchPage::kToolRemoveCatalog)->enabled);
    nextName = u"Sea";
    nextWords = u"sea";
    Tool(album, CSSearchPage::kToolCreateCatalog);
    CSearchNode* outer = Find(album, {u"My catalogues", u"Sea"});
    ASSERT_NE(outer, nullptr);
    Click(album, outer);
    // "sea" is found inside the file names, so "sun at sea.jpg" matches too, while "sunset.jpg"
    // does not.
    EXPECT_EQ(Listed(album), (std::vector<std::u16string>{u"/p/sea.jpg", u"/p/sun at sea.jpg"}));
    nextName = u"Sun";
    nextWords = u"sun";
    // A new catalogue goes below the selected node. Sea is selected now, so Sun becomes its child
    // and not its neighbour.
    Tool(album, CSSearchPage::kToolCreateCatalog);
    CSearchNode* inner = Find(album, {u"My catalogues", u"Sea", u"Sun"});
    ASSERT_NE(inner, nullptr);
    Click(album, inner);
    // A nested catalogue narrows its parent. "sun" alone would also match "sunset.jpg", but that
    // name fails the outer "sea".
    EXPECT_EQ(Listed(album), (std::vector<std::u16string>{u"/p/sun at sea.jpg"}));

    // Editing renames and relists.
    nextName = u"Set";
    nextWords = u"set";
    Tool(album, CSSearchPage::kToolSetupCatalog);
    EXPECT_EQ(inner->text, u"Set");
    // "set" matches only "sunset.jpg", which the outer "sea" rules out, so nothing is left.
    EXPECT_EQ(Listed(album), (std::vector<std::u16string>{}));
    // Two creations and one edit: setting up a catalogue goes through the same hook as creating
    // one.
    EXPECT_EQ(dialogs, 3);

    // The file holds both, nested.
    CSearchNode read;
    ASSERT_EQ(LoadCatalogFile(page.catalogPath, read), 1);
    ASSERT_EQ(read.Child(0)->children.size(), 1u);
    EXPECT_EQ(read.Child(0)->Child(0)->text, u"Set");

    // Removing the outer one asks, then takes its child along, in the file too.
    Click(album, outer);
    // A refused question must leave the catalogue in place. The question is asked again for the
    // second attempt, which is why it is counted twice below.
    answerYes = false;
    Tool(album, CSSearchPage::kToolRemoveCatalog);
    EXPECT_NE(Find(album, {u"My catalogues", u"Sea"}), nullptr);
    answerYes = true;
    Tool(album, CSSearchPage::kToolRemoveCatalog);
    EXPECT_EQ(Find(album, {u"My catalogues", u"Sea"}), nullptr);
    EXPECT_EQ(page.SelectedNode(), nullptr);
    EXPECT_EQ(std::count(said.begin(), said.end(), u"Remove this catalogue?"), 2);
    CSearchNode empty;
    // With no catalogue left the load returns 0, where it returned 1 for the nested pair, and the
    // file has no bytes.
    EXPECT_EQ(LoadCatalogFile(page.catalogPath, empty), 0);
    EXPECT_EQ(fsys::FileSize(page.catalogPath), uint64_t(0));
}

TEST_F(SearchPageTest, CataloguesComeBackFromTheFileAtTheNextStart)
{
    // Serves only as the root that carries the catalogues; what is looked for later is its child.
    CSearchNode stored;
    auto* c = static_cast<CSearchNode*>(stored.AddChild(new CSearchNode));
    c->criteriaFlag = c->containerFlag = 1;
    c->SetText(u"Kept");
    ASSERT_EQ(SaveCatalogFile(dir.File("UserSearchTree.db"), stored), 1);
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    // Clearing the flag makes the rebuild read the catalogue file again from the path Start() has
    // set.
    album->searchPage.catalogsLoaded = false;
    album->searchPage.RebuildNodes();
    EXPECT_NE(Find(album, {u"My catalogues", u"Kept"}), nullptr);
}

TEST_F(SearchPageTest, FilesDroppedOnATagWordGetItAndOtherRowsRefuseTheDrop)
{
    BV_REQUIRE_TOOLS("convert", "exiftool");
    const std::string jpeg = dir.File("red.jpg"), png = dir.File("blue.png");
    ASSERT_EQ(RunCommand("convert -size 16x16 xc:red " + ShellQuote(jpeg)), 0);
    ASSERT_EQ(RunCommand("convert -size 16x16 xc:blue " + ShellQuote(png)), 0);
    PhotoDatabase& db = GetPhotoDatabase();
    catalogtest::Fill(db, {{u"/p/a.jpg", u"sea"}, {u"/p/b.jpg", u"sea sun"}});
    // The JPEG gets a real record in the database, so the later tag write has one to replace. The
    // "/p" photos are records without files.
    std::vector<uint8_t> record;
    ASSERT_EQ(ReadPhotoInfo(FromUtf8(jpeg), record), 1);
    ASSERT_EQ(db.Append(record.data(), record.size()), 1);
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSSearchPage& page = album->searchPage;
    album->tabFrame.SelectPage(&page, 0);
    ScanEnded(album);
    CSSearchTree& tree = page.tree;
    int seaRow = -1, datesRow = -1;
    for (int row = 0; row < tree.RowCount(); ++row) {
        if (tree.NodeOfRow(row) == page.timeRoot) datesRow = row;
    }
    // The sea row has a number only while Tags is open, so its row is searched for after this and
    // not in the loop above.
    page.tagRoot->expanded = 1;
    page.SelectNode(nullptr);
    for (int row = 0; row < tree.RowCount(); ++row)
        if (tree.NodeOfRow(row) == Find(album, {u"Tags", u"sea"})) seaRow = row;
    ASSERT_GE(seaRow, 0);
    ASSERT_GE(datesRow, 0);
    // Aims at the middle of the row; with a row height of 20, row 3 would give 70. The scroll
    // offset is left out, so this holds for an unscrolled tree.
    const int rowY = [&](int row) { return row * tree.rowHeight + tree.rowHeight / 2; }(seaRow);
    EXPECT_EQ(tree.OnDragQuery(60, datesRow * tree.rowHeight + 5), 0);
    EXPECT_EQ(tree.OnDragQuery(60, rowY), 1);
    EXPECT_EQ(tree.dropRow, seaRow);

    // A PNG and a JPEG: the JPEG gets the word, the PNG is said.
    said.clear();
    // The PNG comes first on purpose of the check: a skipped file must not stop the ones after it,
    // and the drop still returns 1.
    EXPECT_EQ(tree.OnDropFiles(60, rowY, {FromUtf8(png), FromUtf8(jpeg)}), 1);
    EXPECT_EQ(said, (std::vector<std::u16string>{
                        u"Some files were skipped: tags can only be written into JPEG files."}));
    std::string out;
    // Reads the tag back with a separate program, so a mistake shared by the writing and reading
    // code here would still show.
    ASSERT_EQ(RunCommand("exiftool -u -a -s -s -s -IFD0:all " + ShellQuote(jpeg) + " 2>&1", &out), 0);
    EXPECT_NE(out.find("sea"), std::string::npos) << out;
    // The record was replaced: the photo lists under its new tag.
    Click(album, Find(album, {u"Tags", u"sea"}));
    // Listed() sorts, and the test folder may sort before or after "/p".
    std::vector<std::u16string> expected{u"/p/a.jpg", u"/p/b.jpg", FromUtf8(jpeg)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listed(album), expected);

    // Files dropped on the photo list while a tag word is selected get it
    // too; with no tag word selected the list refuses drops.
    const std::string second = dir.File("green.jpg");
    ASSERT_EQ(RunCommand("convert -size 16x16 xc:green " + ShellQuote(second)), 0);
    // The sea node is still selected from the click above, and that selection decides which word a
    // drop on the list writes.
    EXPECT_EQ(album->photoList.OnDragQuery(400, 300), 1);
    album->photoList.OnDropFiles(400, 300, {FromUtf8(second)});
    PhotoMetadata meta;
    ASSERT_TRUE(meta.ReadFile(FromUtf8(second)));
    EXPECT_EQ(meta.tags, u"sea");
    Click(album, page.timeRoot);
    EXPECT_EQ(album->photoList.OnDragQuery(400, 300), 0);

    // A node of two words refuses with "AddTagFailed".
    CSearchNode two;
    two.tagFlag = 1;
    two.criteria.SetTagWords(u"a b");
    said.clear();
    EXPECT_EQ(tree.AddTagToFilesOfNode(&two, {FromUtf8(jpeg)}), 0);
    EXPECT_EQ(said, (std::vector<std::u16string>{u"Tags can only be added to a single tag word."}));
}

TEST_F(SearchPageTest, ATagWrittenThroughTheAlbumShowsUnderTagsWithoutANewScan)
{
    BV_REQUIRE_TOOLS("convert");
    const std::string jpeg = dir.File("harbour.jpg");
    ASSERT_EQ(RunCommand("convert -size 16x16 xc:red " + ShellQuote(jpeg)), 0);
    PhotoDatabase& db = GetPhotoDatabase();
    catalogtest::Fill(db, {{u"/p/a.jpg", u"sea"}});
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSSearchPage& page = album->searchPage;
    album->tabFrame.SelectPage(&page, 0);
    ScanEnded(album);
    ASSERT_NE(Find(album, {u"Tags", u"sea"}), nullptr);

    // The tag dialog's write: the file and its record (no scan follows).
    ASSERT_EQ(CAddTagDlg::SaveTags(FromUtf8(jpeg), u"quay"), 1);
    // Writing the tag changes the records but not the nodes. They follow when the album is told by
    // PhotoRecordsChanged().
    EXPECT_EQ(Find(album, {u"Tags", u"quay"}), nullptr);
    album->PhotoRecordsChanged();
    ASSERT_NE(Find(album, {u"Tags", u"quay"}), nullptr);
    Click(album, Find(album, {u"Tags", u"quay"}));
    EXPECT_EQ(Listed(album), (std::vector<std::u16string>{FromUtf8(jpeg)}));

    // The toolbar's Refresh builds the nodes from the records too.
    ASSERT_EQ(CAddTagDlg::SaveTags(FromUtf8(jpeg), u"quay pier"), 1);
    Tool(album, CSSearchPage::kToolRefresh);
    EXPECT_NE(Find(album, {u"Tags", u"pier"}), nullptr);
    // The tag dialog's known words come from the same node.
    bool known = false;
    for (const CTreeNode* n : page.TagRoot()->children) known = known || n->text == u"pier";
    EXPECT_TRUE(known);
}

TEST_F(SearchPageTest, TheSearchTabWithoutScanFoldersAsksForThemFirst)
{
    int scopes = 0;
    // Returns 0 and adds no folder, so the album still has none when the scope command comes
    // below.
    SearchDialogs().searchScope = [&](CSprite*) {
        ++scopes;
        return 0;
    };
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    // The request for folders depends on there being none, so the test makes sure of that before
    // switching tabs.
    ASSERT_EQ(AppData().ScanFolderCount(), 0u);
    ASSERT_TRUE(album->OnCommand(kCmdSearchTab));
    dlg->PumpMessages();
    EXPECT_EQ(album->IsSearchTabCurrent(), 1);
    EXPECT_EQ(scopes, 1);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.front(), UITextOr(u"Firsttimesearching", u"Choose the folders whose photos should be found."));
    // The menu command opens the dialog too.
    ASSERT_TRUE(album->OnCommand(kCmdSearchScope));
    EXPECT_EQ(scopes, 2);
}

// An edition without the catalogue search.
class NoSearchEdition : public Edition {
public:
    bool HasCatalogueSearch() const override { return false; }
};

TEST_F(SearchPageTest, AnEditionWithoutTheCatalogueSearchHasNoSearchTab)
{
    InstallEdition(std::make_unique<NoSearchEdition>());
    CSAlbumPage* album = Start();
    // Put back before the first ASSERT, which could otherwise leave the test with the edition
    // still installed for the tests after it. The edition matters while Start() builds the tabs.
    InstallEdition(nullptr);
    ASSERT_NE(album, nullptr);
    EXPECT_EQ(int(album->tabFrame.pages.size()), 1);
    // The page object exists as a member of the album, but without its tab it is not attached to a
    // window.
    EXPECT_EQ(album->searchPage.window, nullptr);
    EXPECT_EQ(album->IsSearchTabCurrent(), 0);
}

}  // namespace

TEST_F(SearchPageTest, ARightClickOnARowSelectsItAndOffersTheToolbarsCommands)
{
    // Longitudes count positive to the west here: -11.5 shows up as "11.5E" in the caption below.
    catalogtest::Fill(GetPhotoDatabase(), {TestPhoto::At(u"/p/g.jpg", 48.1, -11.5), {u"/p/t.jpg", u"sea"}});
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSSearchPage& page = album->searchPage;
    std::vector<std::u16string> renamed;
    // Records the node's caption in place of a rename, so the test can tell which node the command
    // reached.
    page.renameGps = [&](CSearchNode* node) {
        renamed.push_back(node->text);
        return 1;
    };
    ScanEnded(album);
    album->tabFrame.SelectPage(&page, 0);
    dlg->PumpMessages();
    CSearchNode* area = Find(album, {u"Places", u"48.1N,11.5E"});
    ASSERT_NE(area, nullptr);
    page.SelectNode(area);  // opens the way to it
    page.SelectNode(nullptr);
    // The window point of a node's row.
    auto pointOf = [&](const CSearchNode* node) {
        for (int row = 0; row < page.tree.RowCount(); ++row)
            if (page.tree.NodeOfRow(row) == node)
                return page.tree.PointToWindow({60, row * page.tree.rowHeight - page.tree.scrollY + page.tree.rowHeight / 2});
        return SPoint{-1, -1};
    };
    const SPoint p = pointOf(area);
    ASSERT_GE(p.x, 0);
    // Sent as a window message, so the click has to find its own way to the tree and the row under
    // the point.
    dlg->PostWindowMessage(WM_RBUTTONDOWN, MK_RBUTTON, MakePointParam(p.x, p.y));
    dlg->PumpMessages();
    CSMenu& menu = page.tree.menu;
    ASSERT_TRUE(menu.IsVisible());
    EXPECT_EQ(page.SelectedNode(), area) << "the row clicked on is selected";
    struct Row {
        int id;
        int enabled;
    };
    // A place node can be renamed and the page refreshed; the catalogue commands stay in the menu
    // but are disabled.
    for (const Row r : {Row{CSSearchPage::kToolCreateCatalog, 0}, Row{CSSearchPage::kToolSetupCatalog, 0},
                        Row{CSSearchPage::kToolRemoveCatalog, 0}, Row{CSSearchPage::kToolRenameGps, 1},
                        Row{CSSearchPage::kToolRefresh, 1}}) {
        const int at = menu.FindItem(nullptr, r.id);
        ASSERT_GE(at, 0) << r.id;
        EXPECT_EQ(menu.Item(at)->enabled, r.enabled) << r.id;
    }
    // Choosing "RenameGPS" renames the node the menu was opened on.
    SpriteMessage m;
    m.id = SPM_MENU_COMMAND;
    m.senderSerial = menu.serial;
    m.wParam = CSSearchPage::kToolRenameGps;
    page.OnSpriteMessage(m);
    EXPECT_EQ(renamed, (std::vector<std::u16string>{u"48.1N,11.5E"}));
    // The open menu is modal and has to be closed before the next right click can reach the tree.
    dlg->PopModal(&menu);
    // On a tag word the place command is off; a command that does not apply
    // does nothing even when it arrives.
    CSearchNode* word = Find(album, {u"Tags", u"sea"});
    ASSERT_NE(word, nullptr);
    page.SelectNode(word);
    // Worked out afresh, because selecting the word may have opened or scrolled rows since p was
    // taken.
    const SPoint q = pointOf(word);
    dlg->PostWindowMessage(WM_RBUTTONDOWN, MK_RBUTTON, MakePointParam(q.x, q.y));
    dlg->PumpMessages();
    ASSERT_TRUE(menu.IsVisible());
    EXPECT_EQ(menu.Item(menu.FindItem(nullptr, CSSearchPage::kToolRenameGps))->enabled, 0);
    // The same rename message as before, now with a tag word selected. The page must check the
    // command itself, so the count stays at 1.
    page.OnSpriteMessage(m);
    EXPECT_EQ(renamed.size(), 1u);
}
