// The album page, its folder panel and the album's start-up step on folder
// trees the tests make, in a window without its render thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "shell/WindowTestHome.h"
#include "core/edition/Edition.h"
#include "support/FakeWindowBackend.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Registry.h"
#include "platform/files/TempFolder.h"
#include "platform/system/WideString.h"
#include "shell/album/ApplicationData.h"
#include "shell/window/CBrisvaneDlg.h"
#include "shell/AlbumWindowStart.h"
#include "shell/catalog/CFolderWatchThread.h"
#include "shell/catalog/CPhotoScanThread.h"
#include "shell/album/AlbumDialogsHooks.h"
#include "shell/album/CSAlbumPage.h"
#include "shell/catalog/PhotoDatabase.h"
#include "core/pixels/PixelBuffer8.h"
#include "support/TestSupport.h"
#include "platform/window/VirtualKeys.h"
#include "ui/dialogs/FileRequest.h"
#include "ui/dialogs/TextPrompt.h"
#include "ui/skin/BlendTables.h"
#include "ui/sprites/AnimationSwitch.h"

namespace albumpagetest {

using namespace testsupport;

namespace {

std::u16string U(const std::string& s) { return FromUtf8(s); }
constexpr int kSidePanelWidthForTest = CSAlbumPage::kSidePanelWidth;

struct AlbumPageTest : ::testing::Test {
    void SetUp() override
    {
        windowtest::PrepareHome(dir, "home", true);
        ASSERT_EQ(InitApplicationData(), 1);
        // The tree: r/ (one photo, "a" with a photo, "b" with 120, "c"
        // holding only a dot folder, ".hidden"), and s/ another root.
        for (const char* f : {"r/a/deep", "r/b", "r/c/.dot", "r/.hidden", "s/in", "stick/pics"})
            ASSERT_TRUE(fsys::MakeDirectories(dir.File(f)));
        Touch("r/top.jpg");
        Touch("r/notes.txt");
        Touch("r/.secret.jpg");
        Touch("r/a/one.png");
        for (int i = 0; i < 120; ++i) Touch("r/b/p" + std::to_string(i) + ".jpg");
        Touch("s/in/moved.jpg");
        Touch("s/in/doc.pdf");
        Touch("stick/pics/copied.jpg");
        roots = {{dir.File("r") + "/", "r", mounts::kRootFixed},
                 {dir.File("s") + "/", "s", mounts::kRootFixed},
                 {dir.File("stick") + "/", "STICK", mounts::kRootRemovable}};
    }
    void TearDown() override
    {
        dlg.reset();
        windowtest::RestoreHome(true);
    }
    // A one-byte file (written plainly: the test makes many).
    void Touch(const std::string& name)
    {
        std::ofstream out(dir.File(name), std::ios::binary);
        out << 'x';
        ASSERT_TRUE(out.good()) << name;
    }
    std::u16string Folder(const std::string& name) { return U(dir.File(name) + "/"); }

    // The window as the program sets it up, its album on the test's roots
    // showing `first` (none: the last folder of the settings).
    CSAlbumPage* Start(const std::string& first = "r")
    {
        CSAlbumPage* album = StartAlbumWindow(
            dlg, backend, Folder(first), watch,
            [this](std::u16string_view key) {
                questions.emplace_back(key);
                return IDNO;
            },
            [this](std::u16string_view text) { messages.emplace_back(text); });
        if (!album) return nullptr;
        album->openPhoto = [this](const std::u16string& path) {
            opened.push_back(path);
            return 1;
        };
        CSFolderPage& page = album->folderPage;
        page.readRoots = [this] { return roots; };
        page.say = [this](const std::u16string& text) { said.push_back(text); };
        EXPECT_EQ(page.InitRootFolder(), 1);
        return album;
    }
    // The labels of the photo list in order.
    std::vector<std::u16string> Labels(CSAlbumPage* album)
    {
        std::vector<std::u16string> labels;
        for (size_t i = 0; i < album->photoList.ItemCount(); ++i)
            labels.push_back(album->photoList.GetItem(static_cast<int>(i))->text);
        return labels;
    }
    CFolderNode* Child(CFolderNode* node, const std::u16string& name)
    {
        for (CTreeNode* c : node->children)
            if (static_cast<CFolderNode*>(c)->pathPiece == name + u"/") return static_cast<CFolderNode*>(c);
        return nullptr;
    }
    void Click(CSAlbumPage* album, int item)
    {
        SpriteMessage m;
        m.id = SPM_PANEL_CLICK;
        m.senderSerial = album->toolbar.serial;
        m.wParam = item;
        album->OnSpriteMessage(m);
    }

    ScopedTempDir dir;
    FakeWindowBackend backend{1280, 800};
    std::unique_ptr<CBrisvaneDlg> dlg;
    CFolderWatchThread watch;  // never started: it only keeps the folder handed to it
    std::vector<mounts::Root> roots;
    std::vector<std::u16string> questions, messages, said, opened;
};

TEST_F(AlbumPageTest, TheAlbumReplacesThePlaceholderWithItsPanelsAndNoMenuButton)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    EXPECT_EQ(dlg->mainTabFrame.pages[0], album);
    EXPECT_EQ(dlg->MenuButton(), nullptr);
    EXPECT_EQ(album->tabFrame.GetSelectedPage(), &album->folderPage);
    EXPECT_EQ(album->IsSearchTabCurrent(), 0);
    EXPECT_EQ(album->folderPage.CurrentPath(), Folder("r"));
}

TEST_F(AlbumPageTest, ListingSkipsDotNamesSortsFoldersFirstAndCountsPhotos)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    // On a root: no "..", the dot names left out, the text file too.
    EXPECT_EQ(Labels(album), (std::vector<std::u16string>{u"a", u"b", u"c", u"top"}));
    CFolderNode* r = album->folderPage.CurrentNode();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->children.size(), 3u);
    // Expanding the root reads its folders one level ahead.
    r->expanded = 1;
    album->folderPage.OnNodeExpanded(r);
    EXPECT_EQ(Child(r, u"a")->photoCount, 1);
    EXPECT_EQ(Child(r, u"b")->photoCount, 120);
    // "c" holds only a dot folder: nothing to expand.
    EXPECT_TRUE(Child(r, u"c")->children.empty());
    EXPECT_FALSE(Child(r, u"a")->children.empty());
    EXPECT_EQ(CSFolderTree::BadgeText(1), u"1");
    EXPECT_EQ(CSFolderTree::BadgeText(99), u"99");
    EXPECT_EQ(CSFolderTree::BadgeText(120), u"+");
    EXPECT_EQ(CSFolderTree::BadgeText(0), u"");
    // The rows carry the badges of their folders.
    CSFolderTree& tree = album->folderPage.tree;
    std::vector<int> badges;
    for (int row = 0; row < tree.RowCount(); ++row)
        if (const auto* n = static_cast<const CFolderNode*>(tree.NodeOfRow(row)); n && !n->IsRoot())
            badges.push_back(tree.badges[size_t(row)]);
    EXPECT_NE(std::find(badges.begin(), badges.end(), 120), badges.end());
    EXPECT_NE(std::find(badges.begin(), badges.end(), 1), badges.end());

    // In a sub-folder the parent entry comes first and leads back up.
    ASSERT_EQ(album->folderPage.GoToPath(Folder("r/a")), 1);
    EXPECT_EQ(Labels(album), (std::vector<std::u16string>{u"..", u"deep", u"one"}));
    album->OpenItem(0, album->photoList.GetItem(0));
    EXPECT_EQ(album->folderPage.CurrentPath(), Folder("r"));
}

TEST_F(AlbumPageTest, GoToPathFindsTheLongestRootAndRefusesWhatNoRootHolds)
{
    // A removable volume mounted inside a fixed root's tree.
    roots.push_back({dir.File("r/a") + "/", "inner", mounts::kRootRemovable});
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSFolderPage& page = album->folderPage;
    ASSERT_EQ(page.GoToPath(U(dir.File("r/a/deep"))), 1) << "without the final slash too";
    CFolderNode* node = page.CurrentNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetPath(), Folder("r/a/deep"));
    ASSERT_NE(node->parent, nullptr);
    EXPECT_TRUE(static_cast<CFolderNode*>(node->parent)->IsRoot()) << "under the inner root, not r/a";
    EXPECT_EQ(static_cast<CFolderNode*>(node->parent)->pathPiece, Folder("r/a"));
    EXPECT_EQ(page.tree.GetSelectedNode(), node);
    EXPECT_EQ(page.ExpandToPath(RootOfPath(page.root, Folder("r/b")), Folder("r/b")), Child(RootOfPath(page.root, Folder("r")), u"b"));

    const std::u16string shown = page.CurrentPath();
    EXPECT_EQ(page.GoToPath(Folder("r/missing")), 0);
    EXPECT_EQ(page.GoToPath(u""), 0);
    EXPECT_EQ(page.GoToPath(U(dir.File("tmp") + "/")), 0) << "under no root";
    EXPECT_EQ(page.GoToPath(U(dir.File("r/top.jpg"))), 0) << "a file";
    EXPECT_EQ(page.CurrentPath(), shown);
    // A root itself.
    ASSERT_EQ(page.GoToPath(Folder("s")), 1);
    EXPECT_TRUE(page.CurrentNode()->IsRoot());
    EXPECT_EQ(Labels(album), (std::vector<std::u16string>{u"in"})) << "no parent entry on a root";
}

// A folder made while its parent was not shown: the parent's node was read
// before, so the tree knew nothing of it.  It comes into the tree when the
// parent is shown again, and opening it from the list shows it.
TEST_F(AlbumPageTest, AFolderMadeWhileItsParentWasNotShownReachesTheTreeAndOpensFromTheList)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSFolderPage& page = album->folderPage;
    ASSERT_EQ(page.GoToPath(Folder("r/a")), 1);
    ASSERT_EQ(page.GoToPath(Folder("s/in")), 1);
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("r/a/late")));
    ASSERT_EQ(page.GoToPath(Folder("r/a")), 1);
    CFolderNode* a = page.CurrentNode();
    ASSERT_NE(a, nullptr);
    EXPECT_NE(Child(a, u"deep"), nullptr);
    EXPECT_NE(Child(a, u"late"), nullptr) << "in the tree once its parent shows again";
    EXPECT_EQ(Labels(album), (std::vector<std::u16string>{u"..", u"deep", u"late", u"one"}));

    album->OpenItem(2, album->photoList.GetItem(2));
    EXPECT_EQ(page.CurrentPath(), Folder("r/a/late")) << "a double click on a listed folder opens it";

    // Listed, but made after the tree last read its parent: opening it
    // reads the parent again on the way.
    ASSERT_EQ(page.GoToPath(Folder("r/a")), 1);
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("r/a/last")));
    CSAlbumPhotoList& list = album->photoList;
    list.AddPhotoItem(kPhotoItemFolder, Folder("r/a") + u"last");
    album->OpenItem(static_cast<int>(list.ItemCount()) - 1, list.GetItem(static_cast<int>(list.ItemCount()) - 1));
    EXPECT_EQ(page.CurrentPath(), Folder("r/a/last"));
    EXPECT_TRUE(said.empty());
}

// The watch's notice of a new folder in the shown one: the folder comes into
// the tree, and the folders there keep their nodes and open state.
TEST_F(AlbumPageTest, TheWatchsNoticeOfANewFolderAddsItToTheTreeKeepingTheOthersOpen)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSFolderPage& page = album->folderPage;
    CFolderNode* r = page.CurrentNode();
    ASSERT_NE(r, nullptr);
    CFolderNode* a = Child(r, u"a");
    ASSERT_NE(a, nullptr);
    a->expanded = 1;
    page.OnNodeExpanded(a);
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("r/new")));
    SpriteMessage m;
    m.id = SPM_DIRECTORY_CHANGED;
    album->OnSpriteMessage(m);
    EXPECT_NE(Child(r, u"new"), nullptr);
    EXPECT_EQ(Child(r, u"a"), a) << "the same node";
    EXPECT_EQ(a->expanded, 1);
    std::vector<std::u16string> names;
    for (CTreeNode* c : r->children) names.push_back(static_cast<CFolderNode*>(c)->pathPiece);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"a/", u"b/", u"c/", u"new/"}));
    // A folder that went leaves the tree.
    ASSERT_TRUE(std::filesystem::remove(dir.File("r/new")));
    album->OnSpriteMessage(m);
    EXPECT_EQ(Child(r, u"new"), nullptr);
}

// A link to a folder opens the folder it points to; links that lead round
// in a circle are listed and, opened, say so with their path; a folder gone
// since it was listed is said too.
TEST_F(AlbumPageTest, ALinkToAFolderOpensTheFolderItPointsToAndALoopOfLinksIsSaid)
{
    namespace fs = std::filesystem;
    fs::create_directory_symlink(dir.File("s/in"), dir.File("r/link"));
    fs::create_directory_symlink(dir.File("r/loop2"), dir.File("r/loop1"));
    fs::create_directory_symlink(dir.File("r/loop1"), dir.File("r/loop2"));
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("r/gone")));
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSFolderPage& page = album->folderPage;
    EXPECT_EQ(Labels(album),
              (std::vector<std::u16string>{u"a", u"b", u"c", u"gone", u"link", u"loop1", u"loop2", u"top"}));
    EXPECT_NE(Child(page.CurrentNode(), u"link"), nullptr) << "the tree shows the link";
    auto open = [&](const std::u16string& label) {
        for (size_t i = 0; i < album->photoList.ItemCount(); ++i)
            if (album->photoList.GetItem(static_cast<int>(i))->text == label) {
                album->OpenItem(static_cast<int>(i), album->photoList.GetItem(static_cast<int>(i)));
                return;
            }
        ADD_FAILURE() << ToUtf8(label);
    };
    open(u"loop1");
    EXPECT_EQ(page.CurrentPath(), Folder("r"));
    EXPECT_EQ(said, (std::vector<std::u16string>{u"The folder “" + U(dir.File("r/loop1")) +
                                                  u"” cannot be opened: its links lead round in a circle."}));
    said.clear();
    ASSERT_TRUE(fs::remove(dir.File("r/gone")));
    open(u"gone");
    EXPECT_EQ(page.CurrentPath(), Folder("r"));
    EXPECT_EQ(said, (std::vector<std::u16string>{u"The folder " + U(dir.File("r/gone")) + u" cannot be found."}));
    said.clear();
    open(u"link");
    EXPECT_EQ(page.CurrentPath(), Folder("s/in")) << "the folder the link points to";
    EXPECT_EQ(page.tree.GetSelectedNode(), page.CurrentNode());
    EXPECT_TRUE(said.empty());
}

TEST_F(AlbumPageTest, TheVisitedListGoesBackAndForwardAndDropsTheForwardEntries)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSFolderPage& page = album->folderPage;
    ASSERT_EQ(page.GoToPath(Folder("r/a")), 1);
    ASSERT_EQ(page.GoToPath(Folder("r/b")), 1);
    ASSERT_EQ(page.GoToPath(Folder("r/b")), 1);
    EXPECT_EQ(page.visited, (std::vector<std::u16string>{Folder("r"), Folder("r/a"), Folder("r/b")}))
        << "the same folder twice adds nothing";
    EXPECT_EQ(page.backButton.enabled.load(), 1);
    EXPECT_EQ(page.forwardButton.enabled.load(), 0);
    page.Navigate(CSFolderPage::kBack);
    page.Navigate(CSFolderPage::kBack);
    EXPECT_EQ(page.CurrentPath(), Folder("r"));
    EXPECT_EQ(page.visitedIndex, 0);
    EXPECT_EQ(page.backButton.enabled.load(), 0);
    EXPECT_EQ(page.forwardButton.enabled.load(), 1);
    page.Navigate(CSFolderPage::kForward);
    EXPECT_EQ(page.CurrentPath(), Folder("r/a"));
    page.Navigate(CSFolderPage::kBack);
    ASSERT_EQ(page.GoToPath(Folder("r/c")), 1);
    EXPECT_EQ(page.visited, (std::vector<std::u16string>{Folder("r"), Folder("r/c")}));
    EXPECT_EQ(page.forwardButton.enabled.load(), 0);
    // Up goes to the parent; on a root there is no up.
    EXPECT_EQ(page.upButton.enabled.load(), 1);
    page.Navigate(CSFolderPage::kUp);
    EXPECT_EQ(page.CurrentPath(), Folder("r"));
    EXPECT_EQ(page.upButton.enabled.load(), 0);
    // The shown folder is the last folder of the settings and the watch's.
    EXPECT_EQ(std::u16string(AppData().lastFolder), Folder("r"));
    EXPECT_EQ(watch.Folder(), dir.File("r") + "/");
}

TEST_F(AlbumPageTest, EveryShownFolderIsHandedToTheWatchAndItsNoticeReloadsTheList)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    std::vector<std::string> handed;
    for (const char* f : {"r/a", "r/b", "s/in"}) {
        ASSERT_EQ(album->folderPage.GoToPath(Folder(f)), 1);
        handed.push_back(watch.Folder());
    }
    EXPECT_EQ(handed, (std::vector<std::string>{dir.File("r/a") + "/", dir.File("r/b") + "/", dir.File("s/in") + "/"}));
    Touch("s/in/new.jpg");
    SpriteMessage m;
    m.id = SPM_DIRECTORY_CHANGED;
    album->OnSpriteMessage(m);
    EXPECT_EQ(Labels(album), (std::vector<std::u16string>{u"..", u"moved", u"new"}));
}

// The watch opens on its own thread some time after the folder is shown; a
// photo written in between (a busy machine can make that seconds) is listed
// at the watch's opening notice.
TEST_F(AlbumPageTest, APhotoWrittenBeforeTheWatchOpensIsListedAtItsOpening)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    ASSERT_EQ(album->folderPage.GoToPath(Folder("s/in")), 1);
    const std::vector<std::u16string> before = Labels(album);
    SpriteMessage opened;
    opened.id = SPM_DIRECTORY_CHANGED;
    opened.wParam = CFolderWatchThread::kWatchOpened;
    album->OnSpriteMessage(opened);
    EXPECT_EQ(Labels(album), before) << "nothing written: the list stays";
    ASSERT_EQ(album->folderPage.GoToPath(Folder("r/a")), 1);
    ASSERT_EQ(album->folderPage.GoToPath(Folder("s/in")), 1);
    Touch("s/in/late.jpg");
    album->OnSpriteMessage(opened);
    EXPECT_EQ(Labels(album), (std::vector<std::u16string>{u"..", u"late", u"moved"}));
}

TEST_F(AlbumPageTest, ALongPathIsNotKeptAsTheLastFolder)
{
    std::string deep = "r";
    while (deep.size() < 1100) deep += "/abcdefghijklmnopqrstuvwxyz0123456789";
    ASSERT_TRUE(fsys::MakeDirectories(dir.File(deep)));
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    ASSERT_EQ(album->folderPage.GoToPath(Folder(deep)), 1);
    EXPECT_EQ(album->folderPage.CurrentPath(), Folder(deep)) << "shown whole";
    EXPECT_EQ(watch.Folder(), dir.File(deep) + "/") << "watched whole";
    EXPECT_EQ(std::u16string(AppData().lastFolder), Folder("r")) << "never cut: the one before stays";
}

TEST_F(AlbumPageTest, RootsFollowTheMountTable)
{
    roots.pop_back();  // no stick yet
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSFolderPage& page = album->folderPage;
    EXPECT_EQ(page.RescanRoots(), 0) << "nothing changed";
    EXPECT_EQ(page.root.children.size(), 2u);
    roots.push_back({dir.File("stick") + "/", "STICK", mounts::kRootRemovable});
    EXPECT_EQ(page.RescanRoots(), 1);
    ASSERT_EQ(page.root.children.size(), 3u);
    EXPECT_EQ(page.root.children[2]->text, u"STICK");
    EXPECT_EQ(page.CurrentPath(), Folder("r")) << "the shown folder stays";
    ASSERT_EQ(page.GoToPath(Folder("stick/pics")), 1);
    roots.pop_back();
    EXPECT_EQ(page.RescanRoots(), 1);
    EXPECT_EQ(page.root.children.size(), 2u);
    EXPECT_EQ(RootOfPath(page.root, Folder("stick/pics")), nullptr);
    EXPECT_NE(page.CurrentPath(), Folder("stick/pics")) << "the stick's folder went with it";
}

TEST_F(AlbumPageTest, TheMountWatchNoticeReadsTheRootsAgain)
{
    // The window's mount watch posts SPM_MOUNTS_CHANGED at each mount: the
    // page reads the roots then, with no timer of its own.
    roots.pop_back();
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    ASSERT_EQ(album->folderPage.root.children.size(), 2u);
    roots.push_back({dir.File("stick") + "/", "STICK", mounts::kRootRemovable});
    SpriteMessage m;
    m.id = SPM_MOUNTS_CHANGED;
    album->OnSpriteMessage(m);
    ASSERT_EQ(album->folderPage.root.children.size(), 3u);
    EXPECT_EQ(album->folderPage.root.children[2]->text, u"STICK");
}

TEST_F(AlbumPageTest, DropsMoveBetweenFixedRootsCopyFromOthersAndTakeOnlyPhotos)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSFolderPage& page = album->folderPage;
    const std::u16string target = Folder("r/a");
    // Only existing image files not already in the target.
    const std::vector<std::u16string> dropped = {U(dir.File("s/in/moved.jpg")), U(dir.File("s/in/doc.pdf")),
                                                 U(dir.File("s/in/gone.jpg")), U(dir.File("r/a/one.png")),
                                                 Folder("s/in"), u"relative.jpg"};
    EXPECT_EQ(CSFolderPage::PlanDrop(target, dropped), (std::vector<std::u16string>{U(dir.File("s/in/moved.jpg"))}));
    // A drop on the photos' own folder is refused.
    EXPECT_EQ(page.DropFilesInto(target, {U(dir.File("r/a/one.png"))}), 0);
    // Between two fixed roots: moved.
    EXPECT_EQ(page.DropFilesInto(target, dropped), 1);
    EXPECT_TRUE(fsys::IsRegularFile(dir.File("r/a/moved.jpg")));
    EXPECT_FALSE(fsys::Exists(dir.File("s/in/moved.jpg")));
    EXPECT_TRUE(fsys::Exists(dir.File("s/in/doc.pdf")));
    EXPECT_FALSE(fsys::Exists(dir.File("r/a/doc.pdf")));
    // From a removable root: copied.
    EXPECT_EQ(page.DropFilesInto(target, {U(dir.File("stick/pics/copied.jpg"))}), 1);
    EXPECT_TRUE(fsys::IsRegularFile(dir.File("r/a/copied.jpg")));
    EXPECT_TRUE(fsys::IsRegularFile(dir.File("stick/pics/copied.jpg")));
    // A name taken: asked, and No keeps the old file.
    std::vector<std::u16string> asked;
    page.askReplace = [&](const std::u16string& name) {
        asked.push_back(name);
        return 0;
    };
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File("stick/pics/copied.jpg"), "new!", 4));
    EXPECT_EQ(page.DropFilesInto(target, {U(dir.File("stick/pics/copied.jpg"))}), 1);
    EXPECT_EQ(asked, (std::vector<std::u16string>{u"copied.jpg"}));
    EXPECT_EQ(fsys::FileSize(dir.File("r/a/copied.jpg")).value_or(0), 1u);
}

TEST_F(AlbumPageTest, TheTreeTakesDropsOnRowsOnlyAndDropsIntoTheRowsFolder)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSFolderTree& tree = album->folderPage.tree;
    tree.SetPosition(0, 23, 280, 400);
    int rowOfA = -1;
    for (int row = 0; row < tree.RowCount(); ++row)
        if (const auto* n = static_cast<const CFolderNode*>(tree.NodeOfRow(row)); n && n->GetPath() == Folder("r/a"))
            rowOfA = row;
    ASSERT_GE(rowOfA, 0);
    const int y = rowOfA * tree.rowHeight + tree.rowHeight / 2;
    EXPECT_EQ(tree.OnDragQuery(60, y), 1);
    EXPECT_EQ(tree.hotRow, rowOfA);
    // Below the last row: nothing takes the drop, the no-drop cursor shows.
    EXPECT_EQ(tree.OnDragQuery(60, tree.RowCount() * tree.rowHeight + 30), 0);
    EXPECT_EQ(tree.hotRow, -1);
    EXPECT_EQ(tree.OnDropFiles(60, tree.RowCount() * tree.rowHeight + 30, {U(dir.File("s/in/moved.jpg"))}), 0);
    EXPECT_EQ(tree.OnDropFiles(60, y, {U(dir.File("s/in/moved.jpg"))}), 1);
    EXPECT_TRUE(fsys::IsRegularFile(dir.File("r/a/moved.jpg")));
}

TEST_F(AlbumPageTest, TheCheckTreeMarksCheckedFoldersAndTheirSubFolders)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSCheckFolderTree checks;
    ASSERT_EQ(checks.Create(nullptr, dlg.get(), 50, 2, Rect(0, 0, 200, 300)), 1);
    CFolderNode root;
    AddRootNodes(root, album->folderPage.icons, roots, true);
    ASSERT_EQ(root.children.size(), 2u) << "fixed roots only";
    auto* r = static_cast<CFolderNode*>(root.children[0]);
    r->expanded = 1;
    CFolderNode* a = Child(r, u"a");
    ASSERT_NE(a, nullptr);
    a->checked = 1;
    ListSubFolders(a, 1, album->folderPage.icons);
    a->expanded = 1;
    ASSERT_FALSE(a->children.empty());
    EXPECT_EQ(static_cast<CFolderNode*>(a->children[0])->checked, 1) << "a new folder takes its parent's state";
    static_cast<CFolderNode*>(a->children[0])->checked = 0;
    EXPECT_TRUE(static_cast<CFolderNode*>(a->children[0])->IsCheckedOrAncestor());
    checks.SetRoot(&root);
    checks.RebuildRowsAndChecks();
    std::vector<int> marks;
    for (int row = 0; row < checks.RowCount(); ++row) marks.push_back(checks.checks[size_t(row)]);
    // r, a (checked), deep (under a), b, c, s.
    EXPECT_EQ(marks, (std::vector<int>{0, 1, 1, 0, 0, 0}));
    checks.SetRoot(nullptr);
    checks.Release(1);
}

TEST_F(AlbumPageTest, NewFolderNamesMustBeOnePlainName)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSFolderPage& page = album->folderPage;
    for (const std::u16string bad : {u"a/b", u"..", u".", u""}) {
        said.clear();
        EXPECT_EQ(page.MakeFolder(bad), 0) << ToUtf8(bad);
        EXPECT_EQ(said.size(), 1u) << "a refusal is said: " << ToUtf8(bad);
    }
    EXPECT_FALSE(fsys::Exists(dir.File("b"))) << "\"a/b\" made nothing outside";
    said.clear();
    EXPECT_EQ(page.MakeFolder(u"a"), 0) << "taken";
    EXPECT_EQ(said.size(), 1u);
    EXPECT_EQ(page.MakeFolder(u"Trip 2026"), 1);
    EXPECT_TRUE(fsys::IsDirectory(dir.File("r/Trip 2026")));
}

TEST_F(AlbumPageTest, ToolbarFollowsTheSelectionAndPlacesItsItemsCompactlyWhenNarrow)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    ASSERT_EQ(album->folderPage.GoToPath(Folder("r/b")), 1);
    CSAlbumPhotoList& list = album->photoList;
    auto enabled = [&](int id) { return album->toolbar.FindItem(id)->enabled != 0; };
    album->UpdateToolbarState();
    EXPECT_FALSE(enabled(kToolView));
    list.SelectItem(1, kSelectOnly);  // one photo
    album->UpdateToolbarState();
    EXPECT_TRUE(enabled(kToolView));
    EXPECT_TRUE(enabled(kToolEdit));
    EXPECT_FALSE(enabled(kToolMultiShot));
    list.SelectItem(2, kSelectToggle);  // two photos
    album->UpdateToolbarState();
    EXPECT_FALSE(enabled(kToolView));
    EXPECT_TRUE(enabled(kToolMultiShot));
    // The parent entry and a photo: one photo, and the edit item opens the
    // photo in the editor.
    list.SelectItem(0, kSelectOnly);
    list.SelectItem(3, kSelectToggle);
    album->UpdateToolbarState();
    EXPECT_EQ(list.CountSelected(kCountPhotos), 1);
    EXPECT_EQ(list.CountSelected(kCountFolders), 1);
    EXPECT_TRUE(enabled(kToolView));
    Click(album, kToolEdit);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], list.GetItem(3)->path);
    // The view item shows it in the preview: these photos are one byte
    // long, so it says so and opens nothing.
    Click(album, kToolView);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_FALSE(album->preview.IsVisible());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], u"The file cannot be opened.");

    album->SetPosition(0, 0, 1000, 600);
    EXPECT_EQ(album->toolbar.FindItem(kToolMenu)->rect, Rect(0, 0, 70, 70));
    EXPECT_EQ(album->toolbar.FindItem(kToolEdit)->rect, Rect(140, 0, 210, 70));
    EXPECT_EQ(album->toolbar.FindItem(kToolSort)->rect, Rect(665, 0, 700, 35));
    EXPECT_EQ(album->toolbar.FindItem(kToolViewMode)->rect, Rect(665, 35, 700, 70));
    album->SetPosition(0, 0, 470, 600);
    EXPECT_EQ(album->toolbar.FindItem(kToolMenu)->rect, Rect(0, 0, 70, 35));
    EXPECT_EQ(album->toolbar.FindItem(kToolView)->rect, Rect(0, 35, 70, 70));
    EXPECT_EQ(album->toolbar.FindItem(kToolEdit)->rect, Rect(70, 0, 140, 70));
}

TEST_F(AlbumPageTest, ViewAndSortCommandsChangeTheListAndOnlyTheToolbarCyclesAreStored)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSAlbumPhotoList& list = album->photoList;
    EXPECT_EQ(list.viewMode, kListViewThumbnails);
    EXPECT_EQ(album->OnCommand(kCmdViewLarge), 1);
    EXPECT_EQ(list.viewMode, kListViewLarge);
    EXPECT_EQ(ReadRegistryDword(u"Album", u"ViewMode", 99, 1), 99u) << "a menu choice is not stored";
    Click(album, kToolViewMode);
    EXPECT_EQ(list.viewMode, kListViewTiles) << "from large thumbnails on to tiles";
    EXPECT_EQ(ReadRegistryDword(u"Album", u"ViewMode", 99, 1), 2u);
    EXPECT_EQ(album->OnCommand(kCmdSortDate), 1);
    EXPECT_EQ(list.SortOrder(), kSortByPhotoDate);
    Click(album, kToolSort);
    EXPECT_EQ(list.SortOrder(), kSortByFileTime);
    EXPECT_EQ(ReadRegistryDword(u"Album", u"Sort", 99, 1), 2u);
    Click(album, kToolSort);
    EXPECT_EQ(list.SortOrder(), kSortByName);
    for (const uint32_t stored : {0u, 1u, 5u, 0xFFFFFFFFu}) EXPECT_EQ(CSAlbumPage::ViewModeOfSetting(stored), 3);
    for (const uint32_t stored : {2u, 3u, 4u}) EXPECT_EQ(CSAlbumPage::ViewModeOfSetting(stored), int(stored));
}

TEST_F(AlbumPageTest, StoredViewAndSortAreShownAtTheNextStart)
{
    WriteRegistryDword(u"Album", u"ViewMode", 9);
    WriteRegistryDword(u"Album", u"Sort", 1);
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    EXPECT_EQ(album->photoList.viewMode, kListViewThumbnails) << "outside 2 to 4 counts as 3";
    EXPECT_EQ(album->photoList.SortOrder(), kSortByPhotoDate);
}

TEST_F(AlbumPageTest, AlbumMenuCommandsReachTheWindowAndExitAsksAsClosingDoes)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    int abouts = 0, settings = 0;
    dlg->aboutBox = [&] { ++abouts; };
    dlg->settingsDialog = [&] { ++settings; };
    SpriteMessage m;
    m.id = SPM_MENU_COMMAND;
    for (const int command : {CMD_ABOUT, CMD_SETTINGS}) {
        m.wParam = command;
        album->OnSpriteMessage(m);
    }
    EXPECT_EQ(abouts, 1);
    EXPECT_EQ(settings, 1);
    m.wParam = CMD_EXIT;
    album->OnSpriteMessage(m);
    EXPECT_EQ(questions, (std::vector<std::u16string>{u"closeProgram"}));
    EXPECT_FALSE(dlg->cancelled) << "No keeps the program";
    // The menu it pops up: the system sub-menu, view and sort ticks, Exit.
    album->ShowAlbumMenu();
    EXPECT_GE(album->albumMenu.FindItem(u"X", CMD_EXIT), 0);
    EXPECT_GE(album->systemMenu.FindItem(nullptr, CMD_ABOUT), 0);
    const MenuItem* thumbs = album->albumMenu.Item(album->albumMenu.FindItem(nullptr, kCmdViewThumbnails));
    ASSERT_NE(thumbs, nullptr);
    EXPECT_TRUE(thumbs->checked);
}

TEST_F(AlbumPageTest, TheAlbumStepComesFirstLogsItsLinesAndTakesTheScanNotices)
{
    dlg = std::make_unique<CBrisvaneDlg>(&backend);
    dlg->AddStandardStartupSteps();
    ASSERT_FALSE(dlg->startupSteps.empty());
    EXPECT_EQ(dlg->startupSteps.front().name, "Album Init");
    dlg.reset();

    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    int requests = 0;
    dlg->requestServerMessage = [&] { ++requests; };
    dlg->log.clear();
    dlg->AddStandardStartupSteps();
    ASSERT_EQ(dlg->startupSteps.front().run(), 1);
    const std::vector<std::string> lines = {"Init Root Folder", "Goto Path", "Path check OK", "Path Go to OK",
                                            "Folder Init over"};
    std::vector<std::string> seen;
    for (const std::string& l : dlg->log)
        if (std::find(lines.begin(), lines.end(), l) != lines.end()) seen.push_back(l);
    EXPECT_EQ(seen, lines);
    // The scan's notices go to the album's search page, the watch's to
    // the album.
    ASSERT_NE(album->searchPage.serial, 0);
    EXPECT_EQ(GetPhotoScanThread().NoticeTarget(), album->searchPage.serial);
    EXPECT_EQ(GetFolderWatchThread().NotifyTarget(), album->serial);
    EXPECT_TRUE(GetFolderWatchThread().IsRunning());
    EXPECT_EQ(requests, 1);
}

TEST_F(AlbumPageTest, PhotosInTheDatabaseShowItsFactsWhetherListedOrAddedAlone)
{
    // Two photos of known size in the database; "top.jpg" is not in it.
    PixelBuffer8 image;
    ASSERT_TRUE(image.Create(64, 48));
    for (const char* name : {"r/a/sized.jpg", "r/b/alone.jpg"}) {
        ASSERT_TRUE(image.SaveFile(U(dir.File(name)), false));
        std::vector<uint8_t> record;
        ASSERT_EQ(ReadPhotoInfo(U(dir.File(name)), record), 1);
        ASSERT_EQ(AppendPhotoRecord(record.data(), record.size()), 1);
    }
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    ASSERT_EQ(album->folderPage.GoToPath(Folder("r/a")), 1);
    CPhotoItem* sized = nullptr;
    for (size_t i = 0; i < album->photoList.ItemCount(); ++i)
        if (album->photoList.GetItem(int(i))->text == u"sized") sized = album->photoList.GetItem(int(i));
    ASSERT_NE(sized, nullptr);
    EXPECT_EQ(sized->info.width, 64);
    EXPECT_EQ(sized->info.height, 48);
    EXPECT_TRUE(sized->info.fileTime.IsSet());
    EXPECT_TRUE(album->photoList.listingFacts.empty()) << "the listing's look-ups end with it";
    CPhotoItem* alone = album->photoList.AddPhotoItem(kImageTypeJpeg, U(dir.File("r/b/alone.jpg")));
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->info.width, 64);
    CPhotoItem* unknown = album->photoList.AddPhotoItem(kImageTypeJpeg, U(dir.File("r/top.jpg")));
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->info.width, 0);
    EXPECT_EQ(unknown->info.iso, 0xFFFF);
    ClearPhotoDatabase();
}

TEST_F(AlbumPageTest, F5ReachesTheListWhileTheAlbumShowsAndListsTheFolderAgain)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    ASSERT_EQ(album->folderPage.GoToPath(Folder("s/in")), 1);
    Touch("s/in/later.jpg");
    EXPECT_EQ(dlg->DispatchHotKey(VK_F1 + 4), 1);
    EXPECT_EQ(Labels(album), (std::vector<std::u16string>{u"..", u"later", u"moved"}));
}

// An edition without the multi-photo actions and the server's messages.
class PlainEdition : public Edition {
public:
    bool HasMultiPhotoActions() const override { return false; }
    bool HasServerNewsButton() const override { return false; }
};

TEST_F(AlbumPageTest, AnEditionWithoutMultiShotsAndMessagesBuildsTheToolbarWithoutThem)
{
    InstallEdition(std::make_unique<PlainEdition>());
    CSAlbumPage* album = Start();
    InstallEdition(nullptr);
    ASSERT_NE(album, nullptr);
    EXPECT_EQ(album->toolbar.FindItem(kToolMultiShot), nullptr);
    EXPECT_EQ(album->toolbar.FindItem(kToolMessage), nullptr);
    album->SetPosition(0, 0, 1000, 600);
    EXPECT_EQ(album->toolbar.FindItem(kToolBatchPrint)->rect, Rect(280, 0, 350, 70)) << "no gap where multi-shot was";
}

// Tessivar's album answers: the reduced toolbar, no multi-shots, no messages.
class ReducedAlbumEdition : public Edition {
public:
    bool HasMultiPhotoActions() const override { return false; }
    bool HasServerNewsButton() const override { return false; }
    bool ReducedAlbumToolbar() const override { return true; }
    bool HasCatalogueSearch() const override { return false; }
    int MaxFolderListing() const override { return 512; }
    bool ShowsDetailTips() const override { return false; }
    // As Tessivar: no batch, tags, batch print, start modes or merges.
    CommandOffer OffersCommand(int command) const override
    {
        for (const int c : {103, 113, 131, 132, 133, 2001, 2002, 2003})
            if (c == command) return CommandOffer::LeftOut;
        return CommandOffer::Offered;
    }
};

// The test's edition for as long as it runs.
struct ScopedEdition {
    explicit ScopedEdition(std::unique_ptr<Edition> edition) { InstallEdition(std::move(edition)); }
    ~ScopedEdition() { InstallEdition(nullptr); }
};

// A menu's rows: "-" a separator, else the command, "*" when ticked, "~"
// when disabled.
std::string MenuRows(CSMenu& menu)
{
    std::string rows;
    for (int i = 0; i < menu.ItemCount(); ++i) {
        const MenuItem* item = menu.Item(i);
        if (!rows.empty()) rows += ' ';
        if (item->separator) {
            rows += '-';
            continue;
        }
        rows += std::to_string(item->commandId);
        if (item->checked) rows += '*';
        if (!item->enabled) rows += '~';
    }
    return rows;
}

// Both editions' toolbars: the items in order, captions and tips, their
// places at a bar 800 wide and (compact) 160 wide, the enabled states for
// 0, 1 and 2 selected photos, and what the edit and batch items run.
struct AlbumToolbarTest : AlbumPageTest {
    void Check(bool reduced);
};

TEST_F(AlbumToolbarTest, BrisvanesFullBar) { Check(false); }
TEST_F(AlbumToolbarTest, TessivarsReducedBar) { Check(true); }

// A folder listing of an edition with a limit counts the parent entry,
// folders and photos; the entry that reaches 512 is the last and a full
// listing says so once.  Without a limit everything is listed.
struct FolderListingTest : AlbumPageTest {
    void Check(bool limited);
};

// Ctrl+A in the photo list selects the photos and the tool bar follows at
// once, as after clicks: with one photo the view, edit, batch and batch
// print items light up, and the batch item hands the photo on, its row
// named with the extension.
TEST_F(AlbumPageTest, CtrlASelectsThePhotosAndTheToolbarFollows)
{
    std::vector<std::u16string> names;
    AlbumDialogs().batch = [&](CSprite*, std::vector<BatchFileRecord>& records, const std::u16string&) {
        for (const BatchFileRecord& r : records) names.push_back(r.name);
        return 1;
    };
    AlbumDialogs().batchPrint = [](CSprite*, std::vector<std::u16string>&) { return 1; };
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    for (const char* folder : {"r/a", "r/b"}) {
        SCOPED_TRACE(folder);
        ASSERT_EQ(album->folderPage.GoToPath(Folder(folder)), 1);
        dlg->PumpMessages();
        CSAlbumPhotoList& list = album->photoList;
        const bool one = std::string(folder) == "r/a";
        for (const int id : {kToolView, kToolEdit, kToolBatch, kToolBatchPrint})
            EXPECT_EQ(album->toolbar.FindItem(id)->enabled, 0) << "nothing selected yet: item " << id;
        backend.SetKeyDown(VK_CONTROL, true);
        EXPECT_EQ(list.OnKeyDown('A', 0, 0), 1);
        backend.SetKeyDown(VK_CONTROL, false);
        dlg->PumpMessages();
        EXPECT_EQ(list.CountSelected(kCountPhotos), one ? 1 : 120);
        EXPECT_EQ(list.CountSelected(kCountFolders), 0);
        EXPECT_NE(album->toolbar.FindItem(kToolBatch)->enabled, 0);
        EXPECT_NE(album->toolbar.FindItem(kToolBatchPrint)->enabled, 0);
        // View and edit take one photo.
        EXPECT_EQ(album->toolbar.FindItem(kToolView)->enabled != 0, one);
        EXPECT_EQ(album->toolbar.FindItem(kToolEdit)->enabled != 0, one);
        names.clear();
        Click(album, kToolBatch);
        dlg->PumpMessages();
        ASSERT_EQ(names.size(), one ? 1u : 120u);
        if (one) {
            EXPECT_EQ(ToUtf8(names[0]), "one.png");
        }
        for (const std::u16string& n : names) EXPECT_TRUE(n.ends_with(one ? u".png" : u".jpg")) << ToUtf8(n);
    }
    dlg.reset();
    AlbumDialogs().batch = nullptr;
    AlbumDialogs().batchPrint = nullptr;
}

TEST_F(FolderListingTest, WithoutALimitEverythingIsListed) { Check(false); }
TEST_F(FolderListingTest, ALimitedListingStopsAtTheEntryThatReachesTheLimitAndSaysSoOnce) { Check(true); }

// A folder over the limit keeps the first entries of the list as shown:
// "m_000" to "m_510" after the parent entry, none skipped, whatever order
// the folder hands its names out in; a refresh keeps the same entries.
TEST_F(FolderListingTest, ALimitedListingKeepsTheFirstEntriesInTheShownOrder)
{
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("r/m600")));
    // Made in a shuffled order, so that the folder's own order is no help.
    std::vector<int> order(600);
    for (int i = 0; i < 600; ++i) order[size_t(i)] = (i * 337) % 600;
    for (const int i : order) {
        char name[32];
        std::snprintf(name, sizeof name, "r/m600/m_%03d.jpg", i);
        Touch(name);
    }
    ScopedEdition edition(std::make_unique<ReducedAlbumEdition>());
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    std::vector<std::u16string> expected{u".."};
    for (int i = 0; i < 511; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "m_%03d", i);
        expected.push_back(U(name));
    }
    ASSERT_EQ(album->folderPage.GoToPath(Folder("r/m600")), 1);
    EXPECT_EQ(Labels(album), expected);
    EXPECT_EQ(said.size(), 1u);
    said.clear();
    album->folderPage.ListFolderPhotos(0);
    EXPECT_EQ(Labels(album), expected) << "refreshed";
    EXPECT_TRUE(said.empty());
    dlg.reset();
}

void FolderListingTest::Check(bool limitedRun)
{
    auto fill = [&](const std::string& folder, int photos, int folders) {
        ASSERT_TRUE(fsys::MakeDirectories(dir.File(folder)));
        for (int i = 0; i < photos; ++i) Touch(folder + "/p" + std::to_string(i) + ".jpg");
        for (int i = 0; i < folders; ++i) ASSERT_TRUE(fsys::MakeDirectories(dir.File(folder + "/f" + std::to_string(i))));
    };
    fill("n512", 512, 0);
    fill("n511", 511, 0);
    fill("r/n600", 600, 3);
    for (const char* root : {"n512", "n511"}) roots.push_back({dir.File(root) + "/", root, mounts::kRootFixed});
    struct Case {
        bool limited;
        const char* folder;
        size_t listed;
        bool said;
    };
    const Case cases[] = {
        {true, "n512", 512, true},  {true, "n511", 511, false}, {true, "r/n600", 512, true},
        {false, "n512", 512, false}, {false, "r/n600", 604, false},
    };
    for (const bool limited : {limitedRun}) {
        ScopedEdition edition(limited ? std::make_unique<ReducedAlbumEdition>() : std::make_unique<Edition>());
        CSAlbumPage* album = Start();
        ASSERT_NE(album, nullptr);
        for (const Case& c : cases) {
            if (c.limited != limited) continue;
            said.clear();
            ASSERT_EQ(album->folderPage.GoToPath(Folder(c.folder)), 1) << c.folder;
            EXPECT_EQ(album->photoList.ItemCount(), c.listed) << c.folder;
            EXPECT_EQ(said.size(), c.said ? 1u : 0u) << c.folder;
            if (c.said && !said.empty()) {
                EXPECT_EQ(said[0], u"Only the first 512 photos and folders of this folder are shown.");
            }
            if (std::string(c.folder) == "r/n600") {
                const std::vector<std::u16string> labels = Labels(album);
                EXPECT_EQ(std::count(labels.begin(), labels.end(), u".."), 1) << "the parent entry counts";
                for (const char16_t* f : {u"f0", u"f1", u"f2"})
                    EXPECT_EQ(std::count(labels.begin(), labels.end(), std::u16string(f)), 1) << "folders count";
            }
            // Listed again reusing the items (a refresh): nothing more is said.
            said.clear();
            album->folderPage.ListFolderPhotos(0);
            EXPECT_EQ(album->photoList.ItemCount(), c.listed) << c.folder;
            EXPECT_TRUE(said.empty()) << c.folder;
        }
        dlg.reset();
    }
}

void AlbumToolbarTest::Check(bool reducedBar)
{
    struct Item {
        int id;
        bool caption, tip;
        Rect wide, compact;
        bool on0, on1, on2;  // enabled with 0, 1, 2 selected photos
    };
    struct Case {
        const char* edition;
        bool reduced;
        std::vector<Item> items;
        // With two photos selected, the edit item: runs the batch on both
        // (else nothing happens).
        bool editBatchesSeveral;
        std::string menu;  // the album menu's rows (MenuRows)
        std::string photoMenuOne, photoMenuTwo, photoMenuFolder;
    };
    const Case cases[] = {
        {"Brisvane", false,
         {{kToolMenu, true, false, Rect(0, 0, 70, 70), Rect(0, 0, 70, 35), true, true, true},
          {kToolView, true, false, Rect(70, 0, 140, 70), Rect(0, 35, 70, 70), false, true, false},
          {kToolEdit, true, false, Rect(140, 0, 210, 70), Rect(70, 0, 140, 70), false, true, false},
          {kToolBatch, true, true, Rect(210, 0, 280, 70), Rect(210, 0, 280, 70), false, true, true},
          {kToolMultiShot, true, true, Rect(280, 0, 350, 70), Rect(280, 0, 350, 70), false, false, true},
          {kToolBatchPrint, true, true, Rect(350, 0, 420, 70), Rect(350, 0, 420, 70), false, true, true},
          {kToolMessage, false, false, Rect(430, 0, 500, 70), Rect(430, 0, 500, 70), true, true, true},
          {kToolSort, false, true, Rect(765, 0, 800, 35), Rect(765, 0, 800, 35), true, true, true},
          {kToolViewMode, false, true, Rect(765, 35, 800, 70), Rect(765, 35, 800, 70), true, true, true}},
         false, "1006 1007 - 1101~ 1102 - 1001* 1002 1201~ - 1003 1004* 1005 - 1008* 1009 1010 - 21002",
         "101 102 131 - 103 104 105 106 - 107~ 108 109 110 111~ - 2001~ 2002~ 2003~ - 113 112 122 1011",
         "101~ 102~ 131 - 103 104 105 106 - 107~ 108 109 110 111~ - 2001 2002~ 2003~ - 113~ 112~ 122 1011",
         "101~ 102~ 131~ - 103~ 104~ 105~ 106 - 107~ 108 109 110~ 111~ - 2001~ 2002~ 2003~ - 113~ 112~ 122 1011"},
        {"Tessivar", true,
         {{kToolMenu, false, true, Rect(0, 0, 70, 35), Rect(0, 0, 105, 35), true, true, true},
          {kToolView, false, true, Rect(70, 0, 105, 35), Rect(150, 0, 180, 35), false, true, false},
          {kToolEdit, false, false, Rect(105, 0, 210, 35), Rect(0, 35, 105, 70), false, true, true},
          {kToolBatch, false, true, Rect(210, 0, 245, 35), Rect(210, 0, 245, 35), false, true, true},
          {kToolSort, false, true, Rect(730, 0, 765, 35), Rect(730, 0, 765, 35), true, true, true},
          {kToolViewMode, false, true, Rect(765, 0, 800, 35), Rect(765, 0, 800, 35), true, true, true}},
         true, "1006 - 1101~ 1102 - 1001* 1002~ - 1003 1004* 1005 - 1008* 1009 1010 - 1007 21002",
         "101 102 - 104 105 106 - 107~ 108 109 110 111~ - 112 122 1011",
         "101~ 102~ - 104 105 106 - 107~ 108 109 110 111~ - 112~ 122 1011",
         "101~ 102~ - 104~ 105~ 106 - 107~ 108 109 110 111~ - 112~ 122 1011"},
    };
    int batches = 0;
    size_t batched = 0;
    std::vector<size_t> printed;
    AlbumDialogs().batchPrint = [&](CSprite*, std::vector<std::u16string>& paths) {
        printed.push_back(paths.size());
        return 1;
    };
    AlbumDialogs().batch = [&](CSprite*, std::vector<BatchFileRecord>& records, const std::u16string&) {
        ++batches;
        batched = records.size();
        return 1;
    };
    for (const Case& c : cases) {
        if (c.reduced != reducedBar) continue;
        SCOPED_TRACE(c.edition);
        ScopedEdition edition(c.reduced ? std::make_unique<ReducedAlbumEdition>() : std::make_unique<Edition>());
        CSAlbumPage* album = Start();
        ASSERT_NE(album, nullptr);
        // The favourites button has its tip only where detail tips show; the
        // other folder buttons keep theirs.
        EXPECT_EQ(album->folderPage.favoritesButton.TipText()[0] != 0, !c.reduced);
        EXPECT_NE(album->folderPage.backButton.TipText()[0], 0);
        CPanelSprite& bar = album->toolbar;
        ASSERT_EQ(bar.ItemCount(), c.items.size());
        for (size_t i = 0; i < c.items.size(); ++i) EXPECT_EQ(bar.items[i]->id, c.items[i].id) << "order " << i;
        album->SetPosition(0, 0, kSidePanelWidthForTest + 800, 600);
        for (const Item& it : c.items) {
            const PanelItem* item = bar.FindItem(it.id);
            ASSERT_NE(item, nullptr) << it.id;
            EXPECT_EQ(item->caption[0] != 0, it.caption) << it.id;
            EXPECT_EQ(item->tooltip[0] != 0, it.tip) << it.id;
            EXPECT_EQ(item->rect, it.wide) << it.id;
        }
        album->SetPosition(0, 0, kSidePanelWidthForTest + 160, 600);
        for (const Item& it : c.items) EXPECT_EQ(bar.FindItem(it.id)->rect, it.compact) << it.id;
        if (c.reduced) {
            // The edit item is one picture: the icon with its caption beside it,
            // on the item's background less 1 pixel each side.
            const PanelItem* edit = bar.FindItem(kToolEdit);
            // (Where the skin has no background cell, the picture alone.)
            EXPECT_TRUE(edit->icon.width == 103 || edit->icon.width == 100) << edit->icon.width;
            EXPECT_TRUE(edit->icon.height == 33 || edit->icon.height == 32) << edit->icon.height;
        }

        // The album menu: its rows, ticks and enabled states (where it
        // opens is checked on the real screen).
        album->ShowAlbumMenu();
        EXPECT_EQ(MenuRows(album->albumMenu), c.menu);

        ASSERT_EQ(album->folderPage.GoToPath(Folder("r/b")), 1);
        dlg->PumpMessages();  // the listing settles before photos are selected
        CSAlbumPhotoList& list = album->photoList;
        auto states = [&](int photos) {
            list.SelectItem(0, kSelectAgain);  // the parent entry: a folder, not counted
            for (int i = 1; i <= photos; ++i) list.SelectItem(i, kSelectToggle);
            album->UpdateToolbarState();
        };
        for (int photos = 0; photos <= 2; ++photos) {
            states(photos);
            for (const Item& it : c.items) {
                const bool expected = photos == 0 ? it.on0 : photos == 1 ? it.on1 : it.on2;
                EXPECT_EQ(bar.FindItem(it.id)->enabled != 0, expected) << "item " << it.id << ", " << photos << " photos";
            }
        }
        // The photo menu for one photo, two photos and a folder.
        auto photoMenu = [&] {
            album->photoMenu.Release(0);
            list.BuildContextMenu(album->photoMenu);
            return MenuRows(album->photoMenu);
        };
        list.SelectItem(1, kSelectAgain);
        EXPECT_EQ(photoMenu(), c.photoMenuOne);
        list.SelectItem(2, kSelectToggle);
        EXPECT_EQ(photoMenu(), c.photoMenuTwo);
        list.SelectItem(0, kSelectAgain);
        EXPECT_EQ(photoMenu(), c.photoMenuFolder);
        // The editor's start modes: Tessivar ignores them.
        list.SelectItem(1, kSelectAgain);
        list.openInEditor = [this](const std::u16string& path, int) {
            opened.push_back(path);
            return 1;
        };
        opened.clear();
        list.OnCommand(kCmdEditStartMode1);
        list.OnCommand(kCmdEditStartMode2);
        EXPECT_EQ(opened.size(), c.reduced ? 0u : 2u);
        states(2);

        // Two photos: the batch item batches both; the edit item too where it
        // runs the list's edit command.
        batches = 0;
        Click(album, kToolBatch);
        dlg->PumpMessages();
        EXPECT_EQ(batches, 1);
        EXPECT_EQ(batched, 2u);
        Click(album, kToolEdit);
        dlg->PumpMessages();
        EXPECT_EQ(batches, c.editBatchesSeveral ? 2 : 1);
        // The batch print item hands both photos to the batch print.
        printed.clear();
        if (bar.FindItem(kToolBatchPrint)) {
            Click(album, kToolBatchPrint);
            dlg->PumpMessages();
            EXPECT_EQ(printed, (std::vector<size_t>{2}));
        }
        // One photo: the edit item opens it in the editor.
        list.openInEditor = [this](const std::u16string& path, int) {
            opened.push_back(path);
            return 1;
        };
        opened.clear();
        list.SelectItem(1, kSelectAgain);
        Click(album, kToolEdit);
        dlg->PumpMessages();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], list.GetItem(1)->path);
        dlg.reset();
    }
    AlbumDialogs().batch = nullptr;
    AlbumDialogs().batchPrint = nullptr;
}

}  // namespace

namespace {

// The prompt the favourites ask through: answers from a queue (Cancel when
// it runs dry) and keeps what it was shown.
struct PromptScript {
    std::vector<std::u16string> answers;
    std::vector<std::u16string> offered;
    std::vector<int> limits;
};
PromptScript* g_promptScript = nullptr;

int ScriptedPrompt(std::u16string& text, int maxLength, std::u16string_view, std::u16string_view, int, int)
{
    g_promptScript->offered.push_back(text);
    g_promptScript->limits.push_back(maxLength);
    if (g_promptScript->answers.empty()) return 0;
    text = g_promptScript->answers.front();
    g_promptScript->answers.erase(g_promptScript->answers.begin());
    return 1;
}

struct ScopedPrompt {
    explicit ScopedPrompt(PromptScript& script) : saved(g_textPrompt)
    {
        g_promptScript = &script;
        g_textPrompt = ScriptedPrompt;
    }
    ~ScopedPrompt()
    {
        g_textPrompt = saved;
        g_promptScript = nullptr;
    }
    TextPromptFunction saved;
};

}  // namespace

TEST_F(AlbumPageTest, FavouritesAreAddedByNameRefusedWithAReasonAndEachRowLeadsToItsFolder)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSFolderPage& page = album->folderPage;
    PromptScript script;
    ScopedPrompt prompt(script);

    // No favourites yet: the button asks for a name at once, offering the
    // folder's own name.
    ASSERT_EQ(page.GoToPath(Folder("r/a")), 1);
    script.answers = {u"Holiday"};
    page.Navigate(CSFolderPage::kFavorites);
    ASSERT_EQ(AppData().favorites.size(), 1u);
    EXPECT_EQ(script.offered.at(0), u"a");
    EXPECT_EQ(script.limits.at(0), 31);
    EXPECT_EQ(FavoriteName(AppData().favorites[0]), u"Holiday");
    EXPECT_EQ(FavoritePath(AppData().favorites[0]), Folder("r/a"));

    // Cancel adds nothing and says nothing.
    ASSERT_EQ(page.GoToPath(Folder("r/b")), 1);
    page.OnFavoritesCommand(CSFolderPage::kCmdAddFavorite);
    EXPECT_EQ(AppData().favorites.size(), 1u);
    EXPECT_TRUE(said.empty());

    struct Case {
        const char* folder;
        std::u16string name;
        int added;
        std::u16string message;  // "" when nothing is said
    };
    const Case cases[] = {
        {"r/b", u"Same", 1, u""},
        {"r/a", u"Again", 0, u"This folder is already a favourite."},
        {"s/in", u"Same", 1, u""},  // a second row of the same name
        {"r/c", std::u16string(40, u'x'), 1, u""},
    };
    for (const Case& c : cases) {
        said.clear();
        ASSERT_EQ(page.GoToPath(Folder(c.folder)), 1) << c.folder;
        EXPECT_EQ(page.AddFavoriteNamed(c.name), c.added) << c.folder;
        if (c.message.empty()) {
            EXPECT_TRUE(said.empty()) << c.folder;
        }
        else EXPECT_EQ(said, std::vector<std::u16string>{c.message}) << c.folder;
    }
    ASSERT_EQ(AppData().favorites.size(), 4u);
    EXPECT_EQ(FavoriteName(AppData().favorites[3]), std::u16string(31, u'x')) << "cut to 31 characters";

    // With favourites the button opens the menu: add, manage, a separator,
    // one row per favourite.
    page.Navigate(CSFolderPage::kFavorites);
    ASSERT_EQ(page.favoritesMenu.ItemCount(), 3 + 4);
    EXPECT_GE(page.favoritesMenu.FindItem(nullptr, CSFolderPage::kCmdAddFavorite), 0);
    EXPECT_GE(page.favoritesMenu.FindItem(nullptr, CSFolderPage::kCmdManageFavorites), 0);
    for (int n = 0; n < 4; ++n) EXPECT_GE(page.favoritesMenu.FindItem(nullptr, CSFolderPage::kCmdFirstFavorite + n), 0);

    // Each row leads to its own folder, the two "Same" rows included.
    const char* expected[] = {"r/a", "r/b", "s/in", "r/c"};
    for (int n = 3; n >= 0; --n) {
        SpriteMessage m;
        m.id = SPM_MENU_COMMAND;
        m.wParam = CSFolderPage::kCmdFirstFavorite + n;
        page.OnSpriteMessage(m);
        EXPECT_EQ(page.CurrentPath(), Folder(expected[n])) << n;
    }
    // A favourite whose folder went away leaves the view as it was.
    ASSERT_TRUE(AddFavoriteFolder(u"Gone", Folder("r/gone")));
    page.OnFavoritesCommand(CSFolderPage::kCmdFirstFavorite + 4);
    EXPECT_EQ(page.CurrentPath(), Folder("r/a"));
    page.OnFavoritesCommand(CSFolderPage::kCmdFirstFavorite + 99);
    EXPECT_EQ(page.CurrentPath(), Folder("r/a"));
}

TEST_F(AlbumPageTest, TheFullListIsSaidAndFavouritesComeBackFromConfigDat)
{
    BV_REQUIRE_TOOLS("python3");
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSFolderPage& page = album->folderPage;
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(AddFavoriteFolder(u"f" + U(std::to_string(i)), u"/p/" + U(std::to_string(i)) + u"/"), 1) << i;
    ASSERT_EQ(page.GoToPath(Folder("r/b")), 1);
    EXPECT_EQ(page.AddFavoriteNamed(u"one more"), 0);
    EXPECT_EQ(said, std::vector<std::u16string>{u"No more favourites can be kept. Delete one to make room."});
    EraseFavoriteFolders(2, 256);
    ASSERT_EQ(page.AddFavoriteNamed(u"Bees"), 1);
    ASSERT_EQ(SaveAppConfig(), 1);

    // Python reads the file: three 2,624-byte records, zero-padded names and
    // paths, zeroed reserved bytes.
    const std::string config = dir.File("config/Brisvane/config.dat");
    const std::string script =
        "import struct,sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "n=struct.unpack_from('<H',d,1)[0]\n"
        "assert n==3,n\n"
        "def text(b):\n"
        "  s=b.decode('utf-16-le'); return s[:s.index(chr(0))]\n"
        "recs=[d[3+2624*i:3+2624*(i+1)] for i in range(n)]\n"
        "assert all(len(r)==2624 for r in recs)\n"
        "assert [text(r[0:64]) for r in recs]==['f0','f1','Bees']\n"
        "assert text(recs[2][64:2112])==sys.argv[2],text(recs[2][64:2112])\n"
        "assert all(r[2112:]==bytes(512) for r in recs)\n";
    ASSERT_EQ(RunCommand("python3 -c " + ShellQuote(script) + " " + ShellQuote(config) + " " +
                         ShellQuote(dir.File("r/b") + "/")),
              0);

    // The next run reads them back.
    dlg.reset();
    ResetApplicationDataForTesting();
    ASSERT_EQ(InitApplicationData(), 1);
    ASSERT_EQ(AppData().favorites.size(), 3u);
    EXPECT_EQ(FavoriteName(AppData().favorites[2]), u"Bees");
    EXPECT_EQ(FavoritePath(AppData().favorites[2]), Folder("r/b"));
}

TEST_F(AlbumPageTest, EveryFileChooserListsTheRootsAndTheFavouritesAsPlaces)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    ASSERT_EQ(AddFavoriteFolder(u"Deep", Folder("r/a/deep")), 1);
    ASSERT_EQ(AddFavoriteFolder(u"Gone", Folder("r/gone")), 1);
    auto has = [](const std::vector<FilePlace>& places, const std::u16string& name, const std::string& path) {
        return std::any_of(places.begin(), places.end(),
                           [&](const FilePlace& p) { return p.name == name && p.path == U(path); });
    };
    std::vector<FilePlace> places = GatherFilePlaces();
    EXPECT_TRUE(has(places, u"r", dir.File("r")));
    EXPECT_TRUE(has(places, u"s", dir.File("s")));
    EXPECT_TRUE(has(places, u"Deep", dir.File("r/a/deep")));
    EXPECT_FALSE(has(places, u"Gone", dir.File("r/gone"))) << "a folder that is gone is left out";
    // Without the album the chooser offers them no more.
    dlg.reset();
    places = GatherFilePlaces();
    EXPECT_FALSE(has(places, u"Deep", dir.File("r/a/deep")));
}

TEST_F(AlbumPageTest, AnActivatedPhotoGrowsIntoThePreviewWithTheListsPhotosAndEscLeavesTheListFocused)
{
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("r/shots")));
    const uint8_t colours[3][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
    const char* names[3] = {"a.png", "b.png", "c.png"};
    for (int i = 0; i < 3; ++i) {
        PixelBuffer8 p;
        ASSERT_EQ(p.Create(320, 240), 1);
        for (size_t k = 0; k < p.count; ++k) {
            uint8_t* px = p.Bytes() + 4 * k;
            px[0] = colours[i][0];
            px[1] = colours[i][1];
            px[2] = colours[i][2];
            px[3] = 255;
        }
        ASSERT_EQ(p.SaveFile(U(dir.File(std::string("r/shots/") + names[i])), false), 1);
    }
    CSAlbumPage* album = Start("r/shots");
    ASSERT_NE(album, nullptr);
    ASSERT_EQ(Labels(album), (std::vector<std::u16string>{u"..", u"a", u"b", u"c"}));
    CSAlbumPreview& preview = album->preview;
    std::vector<Rect> steps;
    preview.pause = [&](uint32_t ms) {
        backend.Advance(ms);
        steps.push_back(preview.animated);
    };
    // The list's activation of "b" (a double click, Enter); the parent
    // entry is no photo of the preview's.
    CSAlbumPhotoList& list = album->photoList;
    SpriteMessage m;
    m.id = SPM_LIST_ACTIVATE;
    m.senderSerial = list.serial;
    m.wParam = 2;
    m.lParam = list.GetItem(2)->serial;
    album->OnSpriteMessage(m);
    EXPECT_TRUE(preview.IsVisible());
    EXPECT_EQ(opened.size(), 0u) << "not the editor";
    EXPECT_EQ(preview.Paths(), (std::vector<std::u16string>{U(dir.File("r/shots/a.png")), U(dir.File("r/shots/b.png")),
                                                             U(dir.File("r/shots/c.png"))}));
    EXPECT_EQ(preview.CurrentPath(), U(dir.File("r/shots/b.png")));
    EXPECT_EQ(preview.GetRect(), Rect(0, 0, album->Width(), album->Height()));
    // It grew out of the thumbnail to the photo fitted into the page.
    ASSERT_EQ(steps.size(), 9u);
    const CPhotoItem* item = list.GetItem(2);
    const Rect listRect = list.GetRect();
    EXPECT_EQ(steps.front(), Rect::FromSize(item->current.x + listRect.left, item->current.y - list.scrollY + listRect.top,
                                            item->size.x, item->size.y));
    Rect fitted;
    preview.FitToView(fitted, 0, 0, album->Width(), album->Height());
    EXPECT_EQ(steps.back(), Rect(fitted.left - 1, fitted.top - 1, fitted.right + 1, fitted.bottom + 1));
    // The keys go to the preview; Esc gives the list its focus back.
    CRenderWindow* window = album->window;
    EXPECT_EQ(window->GetFocusSprite(), &preview);
    window->OnKeyDown(VK_RIGHT, 0, 0);
    EXPECT_EQ(preview.CurrentPath(), U(dir.File("r/shots/c.png")));
    window->OnKeyDown(VK_ESCAPE, 0, 0);
    EXPECT_FALSE(preview.IsVisible());
    EXPECT_EQ(window->GetFocusSprite(), &list);
}

TEST_F(AlbumPageTest, AListedFolderHasTheItemsAndOrderOfItemsAddedOneByOne)
{
    // Equal labels of other types, names that differ only in case, numbers,
    // folders and photos of other file times: the listing makes its items
    // apart and joins them in one step, and every sort order must come out
    // as for items added one at a time.
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("r/sorts/Zed")));
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("r/sorts/apple")));
    const char* names[] = {"a.jpg", "a.png", "A.tif", "b10.jpg", "b9.jpg", "B2.JPG", "c.txt", "d.bmp"};
    int64_t seconds = 1500000000;
    for (const char* name : names) {
        Touch(std::string("r/sorts/") + name);
        seconds -= 86400;
        std::filesystem::last_write_time(dir.File(std::string("r/sorts/") + name),
                                         std::filesystem::file_time_type::clock::now() -
                                             std::chrono::seconds(1700000000 - seconds));
    }
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSAlbumPhotoList& list = album->photoList;
    const std::u16string folder = Folder("r/sorts");
    auto shown = [&] {
        std::vector<std::u16string> paths;
        for (size_t i = 0; i < list.ItemCount(); ++i) {
            const CPhotoItem* item = list.GetItem(static_cast<int>(i));
            paths.push_back(item->path + u" " + FromUtf8(std::to_string(CSPhotoList::TimeKey(item->info.fileTime))));
        }
        return paths;
    };
    for (const int order : {kSortByName, kSortByPhotoDate, kSortByFileTime}) {
        SCOPED_TRACE(order);
        list.SetSortOrder(order);
        ASSERT_EQ(album->folderPage.GoToPath(folder), 1);
        const std::vector<std::u16string> listed = shown();
        ASSERT_EQ(listed.size(), 10u) << "the parent, two folders and seven photos";
        list.DeleteAllItems();
        list.AddPhotoItem(kPhotoItemFolder, folder + u"..");
        for (const FolderEntry& e : ListFolder(folder, {}, false, true)) {
            const int type = e.folder ? kPhotoItemFolder : GetImageFileType(e.name);
            if (type == kImageTypeUnknown) continue;
            if (e.folder) list.AddPhotoItem(type, folder + e.name);
            else list.AddPhotoItem(type, folder + e.name, e.modified);
        }
        list.SortItems();
        EXPECT_EQ(listed, shown());
        // Leave the folder so the next order lists it again.
        ASSERT_EQ(album->folderPage.GoToPath(Folder("r/b")), 1);
    }
}

}  // namespace albumpagetest
