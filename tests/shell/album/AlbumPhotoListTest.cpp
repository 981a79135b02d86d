// The album's photo list: its context menu over selections of photos and
// folders, where its commands go, the information tip, drops, folder
// renames, the trash, copy, cut and paste, and lossless turns checked with
// jpegtran, ImageMagick and exiftool; in a window without its render thread.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "shell/WindowTestHome.h"
#include "core/edition/Edition.h"
#include "platform/clipboard/Clipboard.h"
#include "support/FakeWindowBackend.h"
#include "platform/files/FileSystem.h"
#include "platform/window/VirtualKeys.h"
#include "platform/system/WideString.h"
#include "shell/window/CBrisvaneDlg.h"
#include "shell/AlbumWindowStart.h"
#include "shell/catalog/CFolderWatchThread.h"
#include "shell/catalog/PhotoDatabase.h"
#include "shell/album/AlbumDialogsHooks.h"
#include "shell/album/CSAlbumPage.h"
#include "support/ExifToolServer.h"
#include "support/TestSupport.h"
#include "ui/skin/CUIResource.h"
#include "ui/controls/ClipboardHelpers.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/dialogs/TextPrompt.h"
#include "ui/window/tips/CSTip.h"

namespace albumphotolisttest {

using namespace testsupport;

namespace {

std::u16string U(const std::string& s) { return FromUtf8(s); }

std::vector<std::u16string>* g_promptAnswers = nullptr;

int AnswerPrompt(std::u16string& text, int, std::u16string_view, std::u16string_view, int, int)
{
    if (!g_promptAnswers || g_promptAnswers->empty()) return 0;
    text = g_promptAnswers->front();
    g_promptAnswers->erase(g_promptAnswers->begin());
    return 1;
}

struct AlbumPhotoListTest : ::testing::Test {
    void SetUp() override
    {
        windowtest::PrepareHome(dir, "home", true);
        ASSERT_EQ(InitApplicationData(), 1);
        for (const char* f : {"r/a", "r/b", "r/a2", "s/in/sub"}) ASSERT_TRUE(fsys::MakeDirectories(dir.File(f)));
        for (const char* f : {"r/one.jpg", "r/two.jpg", "r/three.png", "r/a/inner.jpg", "r/a2/near.jpg",
                              "s/in/moved.jpg", "s/in/doc.txt", "s/in/sub/deep.jpg"})
            Touch(f);
        roots = {{dir.File("r") + "/", "r", mounts::kRootFixed}, {dir.File("s") + "/", "s", mounts::kRootFixed}};
        SetClipboardForTesting(&clipboard);
        savedPrompt = g_textPrompt;
        g_textPrompt = AnswerPrompt;
        g_promptAnswers = &promptAnswers;
    }
    void TearDown() override
    {
        g_textPrompt = savedPrompt;
        g_promptAnswers = nullptr;
        SetClipboardForTesting(nullptr);
        dlg.reset();
        windowtest::RestoreHome(true);
    }
    void Touch(const std::string& name)
    {
        std::ofstream out(dir.File(name), std::ios::binary);
        out << 'x';
        ASSERT_TRUE(out.good()) << name;
    }
    std::u16string Folder(const std::string& name) { return U(dir.File(name) + "/"); }

    CSAlbumPage* Start(const std::string& first = "r")
    {
        CSAlbumPage* album = StartAlbumWindow(dlg, backend, Folder(first), watch);
        if (!album) return nullptr;
        album->openPhoto = [this](const std::u16string& path) {
            opened.push_back({path, 0});
            return 1;
        };
        album->log = [this](const std::string& line) { logged.push_back(line); };
        CSAlbumPhotoList& list = album->photoList;
        list.openInEditor = [this](const std::u16string& path, int mode) {
            opened.push_back({path, mode});
            return 1;
        };
        list.ask = [this](const std::u16string& text) {
            asked.push_back(text);
            return answer;
        };
        list.say = [this](const std::u16string& text) { said.push_back(text); };
        CSFolderPage& page = album->folderPage;
        page.readRoots = [this] { return roots; };
        page.say = [this](const std::u16string& text) { said.push_back(text); };
        EXPECT_EQ(page.InitRootFolder(), 1);
        return album;
    }
    // The index of the item labelled `label`, -1 when none.
    int IndexOf(CSAlbumPage* album, const std::u16string& label)
    {
        for (size_t i = 0; i < album->photoList.ItemCount(); ++i)
            if (album->photoList.GetItem(int(i))->text == label) return int(i);
        return -1;
    }
    void Select(CSAlbumPage* album, const std::vector<std::u16string>& labels)
    {
        CSAlbumPhotoList& list = album->photoList;
        list.SelectItem(-1, kSelectAgain);
        for (const std::u16string& l : labels) {
            const int i = IndexOf(album, l);
            ASSERT_GE(i, 0) << ToUtf8(l);
            list.SelectItem(i, kSelectToggle);
        }
    }
    void Pump() { dlg->PumpMessages(); }
    // A further fixed root "t" for the photos a test makes; "" when it
    // cannot be made.
    std::string PhotoRoot()
    {
        const std::string t = dir.File("t");
        if (!fsys::MakeDirectories(t)) return "";
        roots.push_back({t + "/", "t", mounts::kRootFixed});
        return t;
    }

    ScopedTempDir dir;
    FakeWindowBackend backend{1280, 800};
    std::unique_ptr<CBrisvaneDlg> dlg;
    CFolderWatchThread watch;
    MemoryClipboard clipboard;
    std::vector<mounts::Root> roots;
    TextPromptFunction savedPrompt = nullptr;
    std::vector<std::u16string> promptAnswers;
    struct Opened {
        std::u16string path;
        int mode;
        bool operator==(const Opened&) const = default;
    };
    std::vector<Opened> opened;
    std::vector<std::u16string> asked, said;
    std::vector<std::string> logged;
    int answer = kMessageYes;
};

// The state of a command in a built menu: -1 absent, 0 disabled, 1 enabled.
int StateOf(const CSMenu& menu, int command)
{
    const int row = menu.FindItem(nullptr, command);
    return row < 0 ? -1 : menu.Item(row)->enabled;
}

}  // namespace

TEST_F(AlbumPhotoListTest, TheMenuEnablesItsItemsByTheSelectedPhotosAndFolders)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    const std::vector<int> commands = {kCmdPhotoView, kCmdPhotoEdit, kCmdBatchPrint, kCmdPhotoBatch,
                                       kCmdRotateLeft, kCmdRotateRight, kCmdRotateByExif, kCmdPhotoRename,
                                       kCmdPhotoDelete, kCmdFileCopy, kCmdFileCut, kCmdFilePaste,
                                       kCmdPasteTags, kCmdMultiNoise, kCmdMultiHdr, kCmdMulti3D,
                                       kCmdPhotoTags, kCmdPhotoProperties, kCmdNewFolderInPanel, kCmdRefresh};
    struct Case {
        std::vector<std::u16string> selected;
        std::vector<int> states;  // in the order of `commands`
    };
    // view edit bprint batch L R exif rename del copy cut paste tagpaste nr hdr 3d tag prop newfolder refresh
    const Case cases[] = {
        {{}, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1, 1}},
        {{u"one"}, {1, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, -1, 0, 0, 0, 1, 1, 1, 1}},
        {{u"one", u"two"}, {0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, -1, 1, 1, 1, 0, 0, 1, 1}},
        {{u"one", u"two", u"three"}, {0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, -1, 1, 1, 0, 0, 0, 1, 1}},
        {{u"a"}, {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 1}},
        {{u"a", u"one"}, {1, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, -1, 0, 0, 0, 1, 1, 1, 1}},
    };
    // HDR and 3D are offered once their dialogs are there.
    struct NoHdr : HdrMergeHandOff {
        int AddExposure(const std::u16string&, const std::u16string&, int, const AlignTransform&) override { return 0; }
        int DoModal(CBVDoc&) override { return 0; }
    };
    struct NoStereo : StereoMergeHandOff {
        int LoadPair(const std::u16string&, const std::u16string&) override { return 0; }
        void DoModal() override {}
    };
    album->multiPhoto.makeHdrDialog = [] { return std::make_unique<NoHdr>(); };
    album->multiPhoto.makeStereoDialog = [] { return std::make_unique<NoStereo>(); };
    CSMenu menu;
    for (const Case& c : cases) {
        Select(album, c.selected);
        menu.Release(0);
        album->photoList.BuildContextMenu(menu);
        std::vector<int> states;
        for (const int command : commands) states.push_back(StateOf(menu, command));
        EXPECT_EQ(states, c.states) << "selection of " << c.selected.size();
    }
    // Paste follows the clipboard's file list; Refresh shows its key.
    ASSERT_TRUE(clipboard.SetFiles({dir.File("s/in/moved.jpg")}, false));
    menu.Release(0);
    album->photoList.BuildContextMenu(menu);
    EXPECT_EQ(StateOf(menu, kCmdFilePaste), 1);
    EXPECT_EQ(std::u16string(menu.Item(menu.FindItem(nullptr, kCmdRefresh))->shortcut), u"F5");
    // Building again adds nothing twice.
    const int rows = menu.ItemCount();
    album->photoList.BuildContextMenu(menu);
    EXPECT_EQ(menu.ItemCount(), rows);
    menu.Release(0);
    // The parent entry is no folder to rename.
    ASSERT_EQ(album->folderPage.GoToPath(Folder("r/a")), 1);
    Select(album, {u".."});
    album->photoList.BuildContextMenu(menu);
    EXPECT_EQ(StateOf(menu, kCmdPhotoRename), 0);
    menu.Release(1);
}

TEST_F(AlbumPhotoListTest, CommandsGoToTheEditorThePageAndTheFolderPanel)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSAlbumPhotoList& list = album->photoList;
    const std::u16string one = U(dir.File("r/one.jpg"));
    Select(album, {u"one"});
    for (const int command : {kCmdPhotoEdit, kCmdEditStartMode1, kCmdEditStartMode2}) list.OnCommand(command);
    EXPECT_EQ(opened, (std::vector<Opened>{{one, 0}, {one, 1}, {one, 2}}));
    opened.clear();
    // View: the page shows the photo in its preview (the list posts it the
    // activation), not in the editor.
    list.OnCommand(kCmdPhotoView);
    Pump();
    EXPECT_TRUE(opened.empty());
    const std::vector<std::u16string>& previewed = album->preview.Paths();
    EXPECT_NE(std::find(previewed.begin(), previewed.end(), one), previewed.end());
    if (album->preview.IsVisible()) album->preview.Close();
    Pump();
    // Edit with several photos is the batch's: no editor.
    Select(album, {u"one", u"two"});
    list.OnCommand(kCmdPhotoEdit);
    EXPECT_TRUE(opened.empty());
    // The multi-photo commands go to the page, also from the album's photo
    // sub-menu.
    for (const int command : {kCmdMultiNoise, kCmdMultiHdr, kCmdMulti3D}) list.OnCommand(command);
    Pump();
    for (const char* n : {"2001", "2002", "2003"})
        EXPECT_NE(std::find(logged.begin(), logged.end(), std::string("multi-photo command ") + n), logged.end()) << n;
    // The menu command 102 reaches the list through the page too.
    Select(album, {u"two"});
    SpriteMessage m;
    m.id = SPM_MENU_COMMAND;
    m.wParam = kCmdPhotoEdit;
    album->OnSpriteMessage(m);
    EXPECT_EQ(opened, (std::vector<Opened>{{U(dir.File("r/two.jpg")), 0}}));
    // New folder: the folder panel's button asks for the name.
    promptAnswers = {u"Made"};
    list.OnCommand(kCmdNewFolderInPanel);
    Pump();
    EXPECT_TRUE(fsys::IsDirectory(dir.File("r/Made")));
    // Select all takes the photos and leaves the folders.
    list.SelectAllPhotos();
    EXPECT_EQ(list.CountSelected(kCountPhotos), 3);
    EXPECT_EQ(list.CountSelected(kCountFolders), 0);
}

TEST_F(AlbumPhotoListTest, ADoubleClickOpensThePhotoInTheEditorWhenTheSettingSaysSo)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSAlbumPhotoList& list = album->photoList;
    Select(album, {u"one"});
    const CListItem* item = list.GetItem(IndexOf(album, u"one"));
    const int x = item->target.x + item->size.x / 2, y = item->target.y + item->size.y / 2;
    WriteRegistryDword(u"Editor", u"DbClickForEdit", 1);
    list.OnLButtonDblClk(x, y, 0);
    Pump();
    EXPECT_EQ(opened, (std::vector<Opened>{{U(dir.File("r/one.jpg")), 0}}));
    // A folder is entered.
    Select(album, {u"a"});
    const CListItem* folder = list.GetItem(IndexOf(album, u"a"));
    list.OnLButtonDblClk(folder->target.x + 50, folder->target.y + 50, 0);
    Pump();
    EXPECT_EQ(album->folderPage.CurrentPath(), Folder("r/a"));
}

TEST_F(AlbumPhotoListTest, TheTipShowsSizeCameraValuesTheShotDateAsStoredAndTheLocalFileTime)
{
    const char* oldTz = std::getenv("TZ");
    const std::string savedTz = oldTz ? oldTz : "";
    setenv("TZ", "EST5EDT", 1);  // west of UTC
    tzset();
    CPhotoItem item;
    item.type = kImageTypeJpeg;
    item.path = u"/photos/IMG_0001.jpg";
    item.info.width = 4000;
    item.info.height = 3000;
    item.info.fileSize = 2621440;
    item.info.fNumber = {56, 10};
    item.info.exposureTime = {1, 8000};
    item.info.iso = 0xFFFF;
    item.info.flash = 1;
    item.info.dateTaken = {2026, 1, 0, 14, 0, 0, 0, 0};
    item.info.fileTime = {2026, 1, 0, 14, 2, 30, 0, 0};  // UTC
    EXPECT_EQ(CSAlbumPhotoList::InfoTipText(item),
              u"IMG_0001.jpg\r\n4000x3000 2560.0K\r\nF5.6 1/8000 Flash\r\n2026-01-14\r\n2026-01-13 21:30");
    item.info.fileTime = {2026, 7, 0, 14, 2, 30, 0, 0};  // summer time: four hours behind
    EXPECT_NE(CSAlbumPhotoList::InfoTipText(item).find(u"\r\n2026-01-14\r\n2026-07-13 22:30"), std::u16string::npos);
    // Above a second, a value; below, 1/n; ISO when known; no flash.
    struct Case {
        URational exposure;
        uint16_t iso, flash;
        const char16_t* line;
    };
    const Case cases[] = {{{2, 1}, 200, 0, u"F5.6 2.0 ISO 200"},
                          {{15, 10}, 0xFFFF, 0xFFFF, u"F5.6 1.5"},
                          {{10, 600}, 100, 16, u"F5.6 1/60 ISO 100"},
                          {{4, 10}, 0xFFFF, 0, u"F5.6 4/10"}};
    for (const Case& c : cases) {
        item.info.exposureTime = c.exposure;
        item.info.iso = c.iso;
        item.info.flash = c.flash;
        const std::u16string text = CSAlbumPhotoList::InfoTipText(item);
        EXPECT_NE(text.find(std::u16string(u"\r\n") + c.line + u"\r\n"), std::u16string::npos) << ToUtf8(text);
    }
    // Nothing known but the name: one line; a folder shows nothing.
    CPhotoItem bare;
    bare.type = kImageTypePng;
    bare.path = u"/photos/x.png";
    EXPECT_EQ(CSAlbumPhotoList::InfoTipText(bare), u"x.png");
    bare.type = kPhotoItemFolder;
    EXPECT_EQ(CSAlbumPhotoList::InfoTipText(bare), u"");
    if (oldTz) setenv("TZ", savedTz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST_F(AlbumPhotoListTest, HoverShowsTheTipAtTheBadgeAndLeavingHidesIt)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSAlbumPhotoList& list = album->photoList;
    CPhotoItem* item = list.GetItem(IndexOf(album, u"one"));
    item->badgeRect = Rect::FromSize(40, 200, 20, 12);
    CSTip* tip = dlg->TipLayer();
    ASSERT_NE(tip, nullptr);
    SpriteMessage m;
    m.id = SPM_LIST_HOVER;
    m.wParam = 1;
    m.lParam = item->serial;
    list.OnSpriteMessage(m);
    EXPECT_TRUE(tip->IsVisible());
    EXPECT_EQ(tip->text.substr(0, 8), u"one.jpg\r");
    // The tip of another item is not taken away by this one's leaving.
    CPhotoItem* other = list.GetItem(IndexOf(album, u"two"));
    m.lParam = other->serial;
    list.OnSpriteMessage(m);
    m.wParam = 0;
    m.lParam = item->serial;
    list.OnSpriteMessage(m);
    EXPECT_TRUE(tip->IsVisible());
    m.lParam = other->serial;
    list.OnSpriteMessage(m);
    EXPECT_FALSE(tip->IsVisible());
    // While the preview shows, no tip.
    list.previewShown = [] { return true; };
    m.wParam = 1;
    list.OnSpriteMessage(m);
    EXPECT_FALSE(tip->IsVisible());
}

TEST_F(AlbumPhotoListTest, HoverEndsWhenAPopupOrThePreviewComesOverTheList)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSAlbumPhotoList& list = album->photoList;
    CPhotoItem* item = list.GetItem(IndexOf(album, u"one"));
    item->badgeRect = Rect::FromSize(40, 200, 20, 12);
    CSTip* tip = dlg->TipLayer();
    ASSERT_NE(tip, nullptr);
    SpriteMessage hover;
    hover.id = SPM_LIST_HOVER;
    hover.wParam = 1;
    hover.lParam = item->serial;
    list.OnSpriteMessage(hover);
    ASSERT_TRUE(tip->IsVisible());
    // A menu opens: the tip goes, and a late hover notice brings it not back.
    CSMenu& menu = album->photoMenu;
    list.BuildContextMenu(menu);
    ASSERT_EQ(dlg->PopupMenu(&menu, true, true, &list, 300, 300), 1);
    EXPECT_FALSE(tip->IsVisible());
    list.OnSpriteMessage(hover);
    EXPECT_FALSE(tip->IsVisible()) << "no tip above a menu";
    dlg->PopModal(&menu);
    // The preview: no item stays lit under it.
    list.hotIndex = IndexOf(album, u"one");
    list.OnSpriteMessage(hover);
    ASSERT_TRUE(tip->IsVisible());
    album->OpenPreview(item);
    EXPECT_EQ(list.hotIndex, -1);
    EXPECT_FALSE(tip->IsVisible());
}

TEST_F(AlbumPhotoListTest, HoverEndsWhenThePointerLeavesTheWindow)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSAlbumPhotoList& list = album->photoList;
    const int index = IndexOf(album, u"one");
    ASSERT_GE(index, 0);
    // A window point over the item.
    SPoint over{-1, -1};
    const Rect r = list.GetRect();
    for (int y = 0; y < r.Height() && over.x < 0; y += 4)
        for (int x = 0; x < r.Width() && over.x < 0; x += 4)
            if (list.ItemFromPoint(x, y) == index) over = list.PointToWindow({x, y});
    ASSERT_GE(over.x, 0) << "the item is not on screen";
    dlg->PostWindowMessage(WM_MOUSEMOVE, 0, MakePointParam(over.x, over.y));
    Pump();
    ASSERT_EQ(list.hotIndex, index);
    ASSERT_TRUE(dlg->Captures().Has(&list));
    CPhotoItem* item = list.GetItem(index);
    item->badgeRect = Rect::FromSize(40, 200, 20, 12);
    SpriteMessage hover;
    hover.id = SPM_LIST_HOVER;
    hover.wParam = 1;
    hover.lParam = item->serial;
    list.OnSpriteMessage(hover);
    CSTip* tip = dlg->TipLayer();
    ASSERT_TRUE(tip && tip->IsVisible());
    // The back end reports the pointer gone from the window.
    dlg->PostWindowMessage(WM_MOUSELEAVE, 0, 0);
    Pump();
    EXPECT_EQ(list.hotIndex, -1) << "the last hovered thumbnail keeps no frame";
    EXPECT_FALSE(dlg->Captures().Has(&list));
    EXPECT_FALSE(tip->IsVisible());
    EXPECT_FALSE(backend.MouseCaptured());
    // Coming back lights the item again.
    dlg->PostWindowMessage(WM_MOUSEMOVE, 0, MakePointParam(over.x, over.y));
    Pump();
    EXPECT_EQ(list.hotIndex, index);
    // A drag that leaves the window keeps its capture.
    dlg->PostWindowMessage(WM_MOUSEMOVE, MK_LBUTTON, MakePointParam(over.x, over.y));
    dlg->PostWindowMessage(WM_MOUSELEAVE, 0, 0);
    Pump();
    EXPECT_TRUE(dlg->Captures().Has(&list));
}

TEST_F(AlbumPhotoListTest, DropsTakeImageFilesFromElsewhereAndNothingAlreadyInTheFolder)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSAlbumPhotoList& list = album->photoList;
    ASSERT_EQ(album->folderPage.GoToPath(Folder("r/a")), 1);
    struct Case {
        std::vector<std::string> dropped;
        int result;
        std::vector<std::string> arrive;  // in r/a afterwards
        std::vector<std::string> gone;    // no longer where they were
    };
    const Case cases[] = {
        // Already there: nothing.
        {{"r/a/inner.jpg"}, 0, {"r/a/inner.jpg"}, {}},
        // "r/a2" is not "r/a": moved (both roots fixed).
        {{"r/a2/near.jpg", "r/a/inner.jpg"}, 1, {"r/a/near.jpg", "r/a/inner.jpg"}, {"r/a2/near.jpg"}},
        // A file of a sub-folder is no file of the folder; text files,
        // missing files and folders are not taken.
        {{"s/in/sub/deep.jpg", "s/in/doc.txt", "s/in/gone.jpg", "s/in"}, 1, {"r/a/deep.jpg"}, {"s/in/sub/deep.jpg"}},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> files;
        for (const std::string& f : c.dropped) files.push_back(U(dir.File(f)));
        EXPECT_EQ(list.OnDropFiles(300, 300, files), c.result) << c.dropped.front();
        for (const std::string& f : c.arrive) EXPECT_TRUE(fsys::IsRegularFile(dir.File(f))) << f;
        for (const std::string& f : c.gone) EXPECT_FALSE(fsys::Exists(dir.File(f))) << f;
    }
    EXPECT_TRUE(fsys::IsRegularFile(dir.File("s/in/doc.txt")));
    EXPECT_FALSE(fsys::Exists(dir.File("r/a/doc.txt")));
    EXPECT_EQ(list.OnDragQuery(300, 300), 1);
}

TEST_F(AlbumPhotoListTest, TheDropAnswerNamesTheActionAndTheDropDoesWhatWasShown)
{
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("stick")));
    Touch("stick/card.jpg");
    Touch("stick/card2.jpg");
    roots.push_back({dir.File("stick") + "/", "stick", mounts::kRootRemovable});
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSAlbumPhotoList& list = album->photoList;
    ASSERT_EQ(album->folderPage.GoToPath(Folder("r/a")), 1);
    const struct {
        const char* file;
        int action;
    } cases[] = {
        {"r/a2/near.jpg", WindowBackend::kFileDragMove},   // another folder of the same fixed disk
        {"stick/card.jpg", WindowBackend::kFileDragCopy},  // from a removable disk
        {"r/a/inner.jpg", WindowBackend::kFileDragNone},   // already there
        {"s/in/doc.txt", WindowBackend::kFileDragNone},    // no photo
    };
    for (const auto& c : cases) {
        backend.SetDraggedFiles({dir.File(c.file)}, 0);
        EXPECT_EQ(list.OnDragQuery(300, 300), c.action) << c.file;
    }
    // Not known yet: a copy is offered.
    backend.SetDraggedFiles({}, 0);
    EXPECT_EQ(list.OnDragQuery(300, 300), WindowBackend::kFileDragCopy);

    // A drop answered with copy copies, even between folders of one disk.
    backend.SetDraggedFiles({}, WindowBackend::kFileDragCopy);
    EXPECT_EQ(list.OnDropFiles(300, 300, {U(dir.File("r/a2/near.jpg"))}), 1);
    EXPECT_TRUE(fsys::IsRegularFile(dir.File("r/a2/near.jpg"))) << "the source stays";
    EXPECT_TRUE(fsys::IsRegularFile(dir.File("r/a/near.jpg")));
    // Answered with move: moved.
    backend.SetDraggedFiles({}, WindowBackend::kFileDragMove);
    EXPECT_EQ(list.OnDropFiles(300, 300, {U(dir.File("stick/card2.jpg"))}), 1);
    EXPECT_FALSE(fsys::Exists(dir.File("stick/card2.jpg")));
    EXPECT_TRUE(fsys::IsRegularFile(dir.File("r/a/card2.jpg")));
    // The folder tree answers for its rows the same way.
    CSFolderTree& tree = album->folderPage.tree;
    ASSERT_TRUE(tree.dropAction);
    EXPECT_EQ(tree.dropAction(Folder("r/b"), {U(dir.File("r/one.jpg"))}), WindowBackend::kFileDragMove);
    EXPECT_EQ(tree.dropAction(Folder("r/b"), {U(dir.File("stick/card.jpg"))}), WindowBackend::kFileDragCopy);
}

TEST_F(AlbumPhotoListTest, AFolderThatCannotBeReadIsSaidNotShownAsEmpty)
{
    // No user may list another process's mapped files, whatever the
    // permission bits say for the test's own folders when run as root.
    if (!fsys::IsDirectory("/proc/1/map_files") || CSFolderPage::IsReadableFolder(u"/proc/1/map_files/"))
        GTEST_SKIP() << "no folder here that cannot be read";
    roots.push_back({"/proc/1/", "proc", mounts::kRootFixed});
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    said.clear();
    ASSERT_EQ(album->folderPage.GoToPath(u"/proc/1/map_files/"), 1);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(u"/proc/1/map_files/"), std::u16string::npos) << ToUtf8(said[0]);
    EXPECT_NE(said[0].find(u"cannot be read"), std::u16string::npos) << ToUtf8(said[0]);
    // A readable folder, even an empty one, says nothing.
    said.clear();
    ASSERT_EQ(album->folderPage.GoToPath(Folder("r/b")), 1);
    EXPECT_TRUE(said.empty());
    // A refresh of the unreadable folder does not say it again.
    ASSERT_EQ(album->folderPage.GoToPath(u"/proc/1/map_files/"), 1);
    said.clear();
    album->Refresh();
    EXPECT_TRUE(said.empty());
}

TEST_F(AlbumPhotoListTest, AFolderThatCannotBeReadSaysSoInTheTree)
{
    if (!fsys::IsDirectory("/proc/1/map_files") || CSFolderPage::IsReadableFolder(u"/proc/1/map_files/"))
        GTEST_SKIP() << "no folder here that cannot be read";
    roots.push_back({"/proc/1/", "proc", mounts::kRootFixed});
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    ASSERT_EQ(album->folderPage.GoToPath(u"/proc/1/map_files/"), 1);
    CFolderNode* node = album->folderPage.CurrentNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->unreadable, 1);
    EXPECT_EQ(node->text, u"map_files (cannot be read)");
    // Its readable neighbours, listed one level ahead, keep their names.
    auto* parent = static_cast<CFolderNode*>(node->parent);
    ASSERT_NE(parent, nullptr);
    for (CTreeNode* child : parent->children) {
        auto* c = static_cast<CFolderNode*>(child);
        if (c == node || c->unreadable) continue;
        EXPECT_EQ(c->text + u"/", c->pathPiece);
    }
    // A readable folder says nothing in its caption.
    ASSERT_EQ(album->folderPage.GoToPath(Folder("r/b")), 1);
    EXPECT_EQ(album->folderPage.CurrentNode()->unreadable, 0);
    EXPECT_EQ(album->folderPage.CurrentNode()->text, u"b");
}

TEST_F(AlbumPhotoListTest, AFolderTakesOnlyOnePlainNameThatIsFree)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSAlbumPhotoList& list = album->photoList;
    const std::u16string a = U(dir.File("r/a"));
    for (const std::u16string& bad : std::vector<std::u16string>{u"x/y", u"..", u".", std::u16string(u"n\0l", 3), u"b"}) {
        said.clear();
        EXPECT_EQ(list.RenameFolder(a, bad), 0) << ToUtf8(bad);
        EXPECT_EQ(said.size(), 1u) << "a refusal is said: " << ToUtf8(bad);
    }
    EXPECT_TRUE(fsys::IsDirectory(dir.File("r/a")));
    EXPECT_FALSE(fsys::Exists(dir.File("r/b/a"))) << "nothing moved into b";
    EXPECT_FALSE(fsys::Exists(dir.File("x")));
    // F2 asks with the folder's name and renames it.
    Select(album, {u"a"});
    promptAnswers = {u"Trip 2026"};
    list.OnKeyDown(kKeyF2, 0, 0);
    EXPECT_TRUE(fsys::IsDirectory(dir.File("r/Trip 2026")));
    EXPECT_FALSE(fsys::Exists(dir.File("r/a")));
    EXPECT_NE(IndexOf(album, u"Trip 2026"), -1) << "the list shows the new name";
}

TEST_F(AlbumPhotoListTest, RenameWithPhotosHandsTheirEntriesToTheRenameDialog)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSAlbumPhotoList& list = album->photoList;
    std::vector<std::vector<RenameEntry>> handed;
    AlbumDialogs().rename = [&handed](CSprite*, std::vector<RenameEntry>& entries) {
        handed.push_back(entries);
        return 1;
    };
    CSMenu menu;
    // The menu item, F2 and the command: each photo once, folders left out.
    Select(album, {u"one"});
    list.BuildContextMenu(menu);
    EXPECT_EQ(StateOf(menu, kCmdPhotoRename), 1);
    menu.Release(0);
    list.OnKeyDown(kKeyF2, 0, 0);
    Select(album, {u"two", u"a", u"three"});
    list.BuildContextMenu(menu);
    EXPECT_EQ(StateOf(menu, kCmdPhotoRename), 1);
    menu.Release(1);
    list.OnCommand(kCmdPhotoRename);
    AlbumDialogs().rename = nullptr;
    ASSERT_EQ(handed.size(), 2u);
    ASSERT_EQ(handed[0].size(), 1u);
    EXPECT_EQ(handed[0][0].path, U(dir.File("r/one.jpg")));
    EXPECT_EQ(handed[0][0].name, u"one");
    ASSERT_EQ(handed[1].size(), 2u);
    // In the list's order.
    EXPECT_EQ(handed[1][0].path, U(dir.File("r/three.png")));
    EXPECT_EQ(handed[1][1].path, U(dir.File("r/two.jpg")));
    // Without the dialog nothing is offered for photos.
    Select(album, {u"one"});
    EXPECT_EQ(list.RenameSelection(), 0);
}

TEST_F(AlbumPhotoListTest, BatchPrintHandsThePhotosWithoutFoldersAndAsksAboutRawFiles)
{
    Touch("r/shot.nef");
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSAlbumPhotoList& list = album->photoList;
    CSMenu menu;
    Select(album, {u"one"});
    list.BuildContextMenu(menu);
    EXPECT_EQ(StateOf(menu, kCmdBatchPrint), 0) << "without the dialog nothing is offered";
    menu.Release(1);
    std::vector<std::vector<std::u16string>> handed;
    AlbumDialogs().batchPrint = [&handed](CSprite*, std::vector<std::u16string>& paths) {
        handed.push_back(paths);
        return 1;
    };
    struct Case {
        std::vector<std::u16string> selected;
        int answer;
        bool asks;
        std::vector<std::string> printed;  // empty: the dialog is not opened
    };
    const Case cases[] = {
        {{u"one", u"a", u"two"}, kMessageYes, false, {"r/one.jpg", "r/two.jpg"}},
        {{u"one", u"shot"}, kMessageNo, true, {}},
        {{u"one", u"shot"}, kMessageYes, true, {"r/one.jpg"}},
        {{u"shot"}, kMessageYes, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.selected[0]) + " " + std::to_string(c.selected.size()));
        handed.clear();
        asked.clear();
        answer = c.answer;
        Select(album, c.selected);
        list.BuildContextMenu(menu);
        EXPECT_EQ(StateOf(menu, kCmdBatchPrint), 1);
        menu.Release(1);
        list.OnCommand(kCmdBatchPrint);
        EXPECT_EQ(asked.size(), c.asks ? 1u : 0u);
        if (c.asks && !asked.empty()) {
            EXPECT_EQ(asked[0], UIText(u"RawCannotprint"));
        }
        if (c.printed.empty()) {
            EXPECT_TRUE(handed.empty());
            continue;
        }
        ASSERT_EQ(handed.size(), 1u);
        std::vector<std::u16string> expected;
        for (const std::string& p : c.printed) expected.push_back(U(dir.File(p)));
        EXPECT_EQ(handed[0], expected);
    }
    AlbumDialogs().batchPrint = nullptr;
}

TEST_F(AlbumPhotoListTest, DeleteAsksWithTheCountAndMovesToTheTrashOrWithShiftDeletesForGood)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSAlbumPhotoList& list = album->photoList;
    Select(album, {u"one", u"a"});
    answer = kMessageNo;
    list.OnKeyDown(VK_DELETE, 0, 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find(u"2"), std::u16string::npos) << ToUtf8(asked[0]);
    EXPECT_TRUE(fsys::Exists(dir.File("r/one.jpg")));
    answer = kMessageYes;
    list.OnKeyDown(VK_DELETE, 0, 0);
    const std::string trash = dir.File("data/Trash");
    EXPECT_FALSE(fsys::Exists(dir.File("r/one.jpg")));
    EXPECT_TRUE(fsys::IsRegularFile(trash + "/files/one.jpg"));
    EXPECT_TRUE(fsys::IsRegularFile(trash + "/files/a/inner.jpg"));
    std::string info;
    {
        std::ifstream in(trash + "/info/one.jpg.trashinfo");
        info.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_NE(info.find("[Trash Info]\nPath=" + dir.File("r/one.jpg") + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;
    // Shift+Delete: gone for good, nothing more in the trash.
    Select(album, {u"two"});
    backend.SetKeyDown(VK_SHIFT, true);
    list.OnKeyDown(VK_DELETE, 0, 0);
    backend.SetKeyDown(VK_SHIFT, false);
    EXPECT_FALSE(fsys::Exists(dir.File("r/two.jpg")));
    EXPECT_FALSE(fsys::Exists(trash + "/files/two.jpg"));
    EXPECT_NE(asked.back().find(u"1"), std::u16string::npos);
}

TEST_F(AlbumPhotoListTest, CopyTakesFoldersCutOnlyPhotosAndAPastedCutMovesOnce)
{
    CSAlbumPage* album = Start();
    ASSERT_NE(album, nullptr);
    CSAlbumPhotoList& list = album->photoList;
    Select(album, {u"a", u"one"});
    backend.SetKeyDown(VK_CONTROL, true);
    list.OnKeyDown('C', 0, 0);
    std::vector<std::string> files;
    bool cut = true;
    ASSERT_TRUE(clipboard.GetFiles(files, cut));
    EXPECT_EQ(files, (std::vector<std::string>{dir.File("r/a"), dir.File("r/one.jpg")}));
    EXPECT_FALSE(cut);
    list.OnKeyDown('X', 0, 0);
    ASSERT_TRUE(clipboard.GetFiles(files, cut));
    EXPECT_EQ(files, (std::vector<std::string>{dir.File("r/one.jpg")}));
    EXPECT_TRUE(cut);
    ASSERT_EQ(album->folderPage.GoToPath(Folder("s/in")), 1);
    list.OnKeyDown('V', 0, 0);
    EXPECT_TRUE(fsys::IsRegularFile(dir.File("s/in/one.jpg")));
    EXPECT_FALSE(fsys::Exists(dir.File("r/one.jpg")));
    EXPECT_NE(IndexOf(album, u"one"), -1) << "the list was refreshed";
    // The second paste finds nothing to move.
    EXPECT_EQ(list.PasteFiles(), 0);
    EXPECT_TRUE(fsys::IsRegularFile(dir.File("s/in/one.jpg")));
    // Without Ctrl the letters do nothing.
    backend.SetKeyDown(VK_CONTROL, false);
    list.SelectItem(-1, kSelectAgain);
    list.OnKeyDown('A', 0, 0);
    EXPECT_EQ(list.CountSelected(kCountPhotos), 0);
}

// ------------------------------------------------------------------ turns

namespace {

// A JPEG drawn by ImageMagick (4:2:0) with an EXIF orientation set by
// exiftool (none when 0).
bool MakePhoto(const std::string& path, int w, int h, int orientation)
{
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    if (RunCommand("convert -size " + size + " gradient:red-blue -fill yellow -draw 'rectangle 0,0 " +
                   std::to_string(w / 3) + "," + std::to_string(h / 4) + "' -sampling-factor 2x2 -quality 90 " +
                   ShellQuote(path)) != 0)
        return false;
    return orientation == 0 ||
           testsupport::ExifTool({"-q", "-overwrite_original", "-n", "-Orientation=" + std::to_string(orientation), path}) == 0;
}

// The number of differing pixels of two pictures as ImageMagick decodes
// them; -1 when they cannot be compared (another size).
long PixelsDiffering(const std::string& a, const std::string& b)
{
    std::string out;
    RunCommand("compare -metric AE " + ShellQuote(a) + " " + ShellQuote(b) + " null: 2>&1", &out);
    char* end = nullptr;
    const long n = std::strtol(out.c_str(), &end, 10);
    return end == out.c_str() ? -1 : n;
}

std::string Orientation(const std::string& path)
{
    std::string out;
    testsupport::ExifTool({"-q", "-T", "-n", "-Orientation", path}, &out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

TEST_F(AlbumPhotoListTest, TurnsEqualJpegtranTheirThumbnailsReloadAndRefusalsAreSaid)
{
    BV_REQUIRE_TOOLS("convert", "compare", "exiftool", "jpegtran");
    const std::string t = PhotoRoot();
    ASSERT_FALSE(t.empty());
    struct Case {
        const char* name;
        int w, h, orientation;
        const char* jpegtran;  // of the original: what the right turn gives
    };
    const Case cases[] = {{"land1", 64, 48, 1, "-rotate 90"},  {"land6", 64, 48, 6, "-rotate 180"},
                          {"land8", 64, 48, 8, ""},            {"port6", 48, 64, 6, "-rotate 180"},
                          {"port0", 48, 64, 0, "-rotate 90"}};
    for (const Case& c : cases) {
        const std::string path = t + "/" + c.name + ".jpg";
        ASSERT_TRUE(MakePhoto(path, c.w, c.h, c.orientation)) << c.name;
        ASSERT_EQ(RunCommand(std::string("jpegtran -perfect -copy none ") + c.jpegtran + " -outfile " +
                             ShellQuote(t + "/" + c.name + ".expected") + " " + ShellQuote(path)),
                  0);
    }
    ASSERT_EQ(RunCommand("convert -size 20x20 xc:red " + ShellQuote(t + "/flat.png")), 0);
    ASSERT_TRUE(fsys::WriteFileBytes(t + "/broken.jpg", "\xFF\xD8\xFF\xE0garbage", 12));
    CSAlbumPage* album = Start("t");
    ASSERT_NE(album, nullptr);
    CSAlbumPhotoList& list = album->photoList;
    // A loaded thumbnail, to see that it is dropped.
    CPhotoItem* land1 = list.GetItem(IndexOf(album, u"land1"));
    ASSERT_TRUE(land1->icon.Create(8, 6));
    land1->requested = 1;
    list.SelectAllPhotos();
    EXPECT_EQ(list.RotateLossless(true), 5);
    for (const Case& c : cases) {
        const std::string path = t + "/" + c.name + ".jpg";
        EXPECT_EQ(PixelsDiffering(path, t + "/" + c.name + ".expected"), 0) << c.name;
        EXPECT_EQ(Orientation(path), c.orientation ? "1" : "-") << c.name;
    }
    EXPECT_EQ(land1->icon.pixels, nullptr);
    EXPECT_EQ(land1->requested, 0);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0], u"The photo could not be turned.\nbroken.jpg");
    EXPECT_EQ(said[1], u"Some photos were skipped: only JPEG files can be turned without loss.");
    said.clear();
    // Rotate left turns them back (the orientation is 1 now).
    Select(album, {u"land1"});
    EXPECT_EQ(list.RotateLossless(false), 1);
    // Right and left again: the very pixels of a fresh drawing.
    ASSERT_TRUE(MakePhoto(t + "/fresh.jpg", 64, 48, 0));
    EXPECT_EQ(PixelsDiffering(t + "/land1.jpg", t + "/fresh.jpg"), 0);
    EXPECT_TRUE(said.empty());
}

namespace {

// What the catalogue's record of a path says: width, height and file size,
// or nothing when it holds no record.
struct RecordFacts {
    int width = -1, height = -1;
    long long size = -1;
    bool operator==(const RecordFacts&) const = default;
};

RecordFacts RecordOf(const std::string& path)
{
    PhotoDatabase& db = GetPhotoDatabase();
    CriticalLock g(db.lock);
    const uint8_t* bytes = db.Find(FromUtf8(path));
    if (!bytes) return {};
    PhotoRecord r(const_cast<uint8_t*>(bytes));
    return {r.Width(), r.Height(), static_cast<long long>(r.FileSize())};
}

RecordFacts FileFacts(const std::string& path, int w, int h)
{
    return {w, h, static_cast<long long>(fsys::FileSize(path).value_or(0))};
}

}  // namespace

TEST_F(AlbumPhotoListTest, TheCatalogueRecordFollowsTurnsDeletesRenamesAndMoves)
{
    BV_REQUIRE_TOOLS("convert");
    const std::string t = PhotoRoot();
    ASSERT_FALSE(t.empty());
    ASSERT_TRUE(fsys::MakeDirectories(t + "/sub"));
    PhotoDatabase& db = GetPhotoDatabase();
    db.Clear();
    for (const char* name : {"turn.jpg", "gone.jpg", "cut.jpg", "drop.jpg", "sub/deep.jpg", "named.jpg"}) {
        ASSERT_TRUE(MakePhoto(t + "/" + name, 64, 48, 0)) << name;
        ASSERT_EQ(db.RebuildRecord(FromUtf8(t + "/" + name)), 1) << name;
    }
    ASSERT_TRUE(MakePhoto(t + "/outside.jpg", 64, 48, 0));
    CSAlbumPage* album = Start("t");
    ASSERT_NE(album, nullptr);
    CSAlbumPhotoList& list = album->photoList;
    const RecordFacts before = RecordOf(t + "/turn.jpg");
    ASSERT_EQ(before, FileFacts(t + "/turn.jpg", 64, 48));

    // A turn: the record has the turned size and the new file's size.
    Select(album, {u"turn", u"outside"});
    EXPECT_EQ(list.RotateLossless(true), 2);
    EXPECT_EQ(RecordOf(t + "/turn.jpg"), FileFacts(t + "/turn.jpg", 48, 64));
    EXPECT_EQ(RecordOf(t + "/outside.jpg"), RecordFacts{}) << "a photo the catalogue does not hold stays out";

    // A delete drops the record.
    Select(album, {u"gone"});
    list.OnKeyDown(VK_DELETE, 0, 0);
    ASSERT_FALSE(fsys::Exists(t + "/gone.jpg"));
    EXPECT_EQ(RecordOf(t + "/gone.jpg"), RecordFacts{});

    // A renamed folder takes the records of its photos along.
    EXPECT_EQ(list.RenameFolder(FromUtf8(t + "/sub"), u"trip"), 1);
    EXPECT_EQ(RecordOf(t + "/sub/deep.jpg"), RecordFacts{});
    EXPECT_EQ(RecordOf(t + "/trip/deep.jpg"), FileFacts(t + "/trip/deep.jpg", 64, 48));

    // A photo the rename dialog renamed: the record follows.
    AlbumDialogs().rename = [](CSprite*, std::vector<RenameEntry>& entries) {
        for (RenameEntry& e : entries) {
            const std::string to = fsys::DirectoryOf(ToUtf8(e.path)) + "/renamed.jpg";
            if (std::rename(ToUtf8(e.path).c_str(), to.c_str()) == 0) e.renamedTo = FromUtf8(to);
        }
        return 1;
    };
    Select(album, {u"named"});
    EXPECT_EQ(list.RenameSelection(), 1);
    AlbumDialogs().rename = nullptr;
    EXPECT_EQ(RecordOf(t + "/named.jpg"), RecordFacts{});
    EXPECT_EQ(RecordOf(t + "/renamed.jpg"), FileFacts(t + "/renamed.jpg", 64, 48));

    // Cut and pasted elsewhere: the record follows.
    Select(album, {u"cut"});
    backend.SetKeyDown(VK_CONTROL, true);
    list.OnKeyDown('X', 0, 0);
    backend.SetKeyDown(VK_CONTROL, false);
    ASSERT_EQ(album->folderPage.GoToPath(Folder("s/in")), 1);
    EXPECT_EQ(list.PasteFiles(), 1);
    EXPECT_EQ(RecordOf(t + "/cut.jpg"), RecordFacts{});
    EXPECT_EQ(RecordOf(dir.File("s/in/cut.jpg")), FileFacts(dir.File("s/in/cut.jpg"), 64, 48));

    // Dropped from another folder of the same disk: moved, and so is its record.
    EXPECT_EQ(album->folderPage.DropFilesInto(Folder("s/in"), {FromUtf8(t + "/drop.jpg")}), 1);
    ASSERT_FALSE(fsys::Exists(t + "/drop.jpg"));
    EXPECT_EQ(RecordOf(t + "/drop.jpg"), RecordFacts{});
    EXPECT_EQ(RecordOf(dir.File("s/in/drop.jpg")), FileFacts(dir.File("s/in/drop.jpg"), 64, 48));
    db.Clear();
}

TEST_F(AlbumPhotoListTest, RotateAsExifTurnsOnlyLandscapePhotosMarkedSixOrEight)
{
    BV_REQUIRE_TOOLS("convert", "compare", "exiftool", "jpegtran");
    const std::string t = PhotoRoot();
    ASSERT_FALSE(t.empty());
    struct Case {
        const char* name;
        int w, h, orientation;
        const char* jpegtran;  // null: left as it was
        const char* after;
    };
    const Case cases[] = {{"land6", 64, 48, 6, "-rotate 90", "1"},  {"land8", 64, 48, 8, "-rotate 270", "1"},
                          {"land3", 64, 48, 3, nullptr, "3"},       {"land1", 64, 48, 1, nullptr, "1"},
                          {"port6", 48, 64, 6, nullptr, "6"},       {"odd6", 72, 40, 6, "-rotate 90", "1"}};
    for (const Case& c : cases) {
        const std::string path = t + "/" + c.name + ".jpg";
        ASSERT_TRUE(MakePhoto(path, c.w, c.h, c.orientation)) << c.name;
        ASSERT_EQ(RunCommand(std::string("cp ") + ShellQuote(path) + " " + ShellQuote(t + "/" + c.name + ".orig")), 0);
    }
    CSAlbumPage* album = Start("t");
    ASSERT_NE(album, nullptr);
    // Nothing selected: the whole list is looked at.
    EXPECT_EQ(album->photoList.RotateByExif(), 3);
    for (const Case& c : cases) {
        const std::string path = t + "/" + c.name + ".jpg", orig = t + "/" + c.name + ".orig";
        EXPECT_EQ(Orientation(path), c.after) << c.name;
        if (!c.jpegtran) {
            EXPECT_EQ(RunCommand("cmp -s " + ShellQuote(path) + " " + ShellQuote(orig)), 0) << c.name << " untouched";
        } else if (std::string(c.name) == "odd6") {
            // 72 x 40 is no whole number of blocks: encoded again, nothing
            // cut, close to the turned picture.
            std::string size;
            RunCommand("identify -format '%wx%h' " + ShellQuote(path), &size);
            EXPECT_EQ(size, "40x72");
            ASSERT_EQ(RunCommand("convert " + ShellQuote(orig) + " -rotate 90 " + ShellQuote(t + "/odd.png")), 0);
            std::string mae;
            RunCommand("compare -metric MAE " + ShellQuote(path) + " " + ShellQuote(t + "/odd.png") +
                           " null: 2>&1 | sed 's/.*(\\(.*\\))/\\1/'",
                       &mae);
            EXPECT_LT(std::atof(mae.c_str()), 0.02) << mae;
        } else {
            const std::string expected = t + "/" + c.name + ".expected";
            ASSERT_EQ(RunCommand(std::string("jpegtran -perfect -copy none ") + c.jpegtran + " -outfile " +
                                 ShellQuote(expected) + " " + ShellQuote(orig)),
                      0);
            EXPECT_EQ(PixelsDiffering(path, expected), 0) << c.name;
        }
    }
}

namespace {

// An edition whose album is the reduced one (as Tessivar's).
class ReducedAlbum : public Edition {
public:
    bool ReducedAlbumToolbar() const override { return true; }
};

// The test's edition for as long as it lives.
struct EditionForTest {
    explicit EditionForTest(bool reduced)
    {
        InstallEdition(reduced ? std::make_unique<ReducedAlbum>() : std::make_unique<Edition>());
    }
    ~EditionForTest() { InstallEdition(nullptr); }
};

}  // namespace

// Cut with folders: the reduced album offers it for folders alone and
// takes them (a pasted cut moves the folder); the full album cuts photos only.
TEST_F(AlbumPhotoListTest, CutTakesFoldersOnlyInTheReducedAlbum)
{
    struct Case {
        const char* edition;
        bool reduced;
        int cutForFolderAlone;               // its state in the photo menu
        std::vector<std::string> cutOfBoth;  // "a" and "one" selected
        bool folderMoved;
    };
    const Case cases[] = {
        {"Brisvane", false, 0, {"r/one.jpg"}, false},
        {"Tessivar", true, 1, {"r/a", "r/one.jpg"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edition);
        EditionForTest edition(c.reduced);
        clipboard.Clear();
        CSAlbumPage* album = Start();
        ASSERT_NE(album, nullptr);
        CSAlbumPhotoList& list = album->photoList;
        CSMenu menu;
        Select(album, {u"a"});
        list.BuildContextMenu(menu);
        EXPECT_EQ(StateOf(menu, kCmdFileCut), c.cutForFolderAlone);
        // The folder alone through the menu's command.
        list.OnCommand(kCmdFileCut);
        std::vector<std::string> files;
        bool cut = false;
        EXPECT_EQ(clipboard.GetFiles(files, cut), c.reduced);
        if (c.reduced) {
            EXPECT_EQ(files, (std::vector<std::string>{dir.File("r/a")}));
            EXPECT_TRUE(cut);
        }
        // A folder and a photo through Ctrl+X.
        Select(album, {u"a", u"one"});
        backend.SetKeyDown(VK_CONTROL, true);
        list.OnKeyDown('X', 0, 0);
        backend.SetKeyDown(VK_CONTROL, false);
        files.clear();
        ASSERT_TRUE(clipboard.GetFiles(files, cut));
        std::vector<std::string> expected;
        for (const std::string& f : c.cutOfBoth) expected.push_back(dir.File(f));
        EXPECT_EQ(files, expected);
        EXPECT_TRUE(cut);
        // Pasted elsewhere: what was cut moves.
        ASSERT_EQ(album->folderPage.GoToPath(Folder("s/in")), 1);
        EXPECT_EQ(list.PasteFiles(), 1);
        EXPECT_TRUE(fsys::IsRegularFile(dir.File("s/in/one.jpg")));
        EXPECT_EQ(fsys::IsRegularFile(dir.File("s/in/a/inner.jpg")), c.folderMoved);
        EXPECT_EQ(fsys::IsRegularFile(dir.File("r/a/inner.jpg")), !c.folderMoved);
        // Back as it was for the next edition.
        dlg.reset();
        if (c.folderMoved) { ASSERT_EQ(std::rename(dir.File("s/in/a").c_str(), dir.File("r/a").c_str()), 0); }
        ASSERT_EQ(std::rename(dir.File("s/in/one.jpg").c_str(), dir.File("r/one.jpg").c_str()), 0);
    }
}

// The toolbar's view item: the reduced album opens the list's current item
// (the first selected, so a folder is entered); the full album the first
// selected photo.
TEST_F(AlbumPhotoListTest, TheViewItemOpensTheCurrentItemInTheReducedAlbum)
{
    struct Case {
        const char* edition;
        bool reduced;
        const char* folderAfter;  // with "a" and "one" selected
    };
    const Case cases[] = {{"Brisvane", false, "r"}, {"Tessivar", true, "r/a"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edition);
        EditionForTest edition(c.reduced);
        CSAlbumPage* album = Start();
        ASSERT_NE(album, nullptr);
        auto clickView = [&] {
            logged.clear();
            album->UpdateToolbarState();
            ASSERT_NE(album->toolbar.FindItem(kToolView), nullptr);
            ASSERT_NE(album->toolbar.FindItem(kToolView)->enabled, 0);
            SpriteMessage m;
            m.id = SPM_PANEL_CLICK;
            m.senderSerial = album->toolbar.serial;
            m.wParam = kToolView;
            album->OnSpriteMessage(m);
            Pump();
        };
        auto previewed = [&](const std::string& name) {
            return std::find(logged.begin(), logged.end(), "preview photo: " + dir.File(name)) != logged.end();
        };
        // One photo alone: both show it.
        Select(album, {u"one"});
        clickView();
        EXPECT_TRUE(previewed("r/one.jpg"));
        // (The one-byte file cannot be shown: no preview stays open.)
        // A folder before the photo: the current item is the folder.
        Select(album, {u"a", u"one"});
        clickView();
        EXPECT_EQ(album->folderPage.CurrentPath(), Folder(c.folderAfter));
        EXPECT_EQ(previewed("r/one.jpg"), !c.reduced);
        dlg.reset();
    }
}

}  // namespace albumphotolisttest
