// The main window's album: the album page with its hooks into the window,
// the roots of the folder tree kept up to date with the mounts, and the
// return of unused image blocks to the system.
#include <string_view>

#include "core/document/CBVDoc.h"
#include "platform/files/MountTable.h"
#include "platform/system/WideString.h"
#include "shell/window/CBrisvaneDlg.h"
#include "core/pixels/RasterBlockCache.h"
#include "shell/catalog/CFolderWatchThread.h"
#include "shell/album/CSAlbumPage.h"
#include "shell/album/MergeDialogsHooks.h"
#include "shell/catalog/GpsNameList.h"
#include "ui/dialogs/FileRequest.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/UITextOr.h"
#include "ui/text/StringTable.h"

CSAlbumPage* CBrisvaneDlg::AlbumPage() const { return dynamic_cast<CSAlbumPage*>(albumPage); }

int CBrisvaneDlg::CreateAlbumPage()
{
    auto* page = new CSAlbumPage(UITextOr(u"Album", u"Album").c_str());
    page->fillSystemMenu = [this](CSMenu& menu) { FillSystemMenu(menu); };
    page->appCommand = [this](int command) { return OnAppCommand(command); };
    page->openPhoto = [this](const std::u16string& path) { return OpenInEditor(path, kOpenFile, nullptr, 0); };
    page->photoList.openInEditor = [this](const std::u16string& path, int startMode) {
        return OpenInEditor(path, kOpenFile, nullptr, startMode);
    };
    page->openPasted = [this](const std::u16string& path, const CBVDoc& doc) {
        return OpenInEditor(path, kOpenPasted, &doc, 0);
    };
    page->openProject = [this](const std::u16string& path) {
        if (OpenProjectFile(path)) return 1;
        SayCannotOpen(path);
        return 0;
    };
    page->say = [this](const std::u16string& text) {
        if (showMessage) showMessage(text);
    };
    page->sayError = [this](const std::u16string& text) {
        if (showError) showError(text);
        else if (showMessage) showMessage(text);
    };
    page->askYesNo = [this](const std::u16string& text) { return askText && askText(text) == IDYES; };
    page->log = [this](const std::string& line) { Log(line); };
    // A merge of several photos opens as a copy, named beside its first shot.
    page->multiPhoto.openMerged = [this](const std::u16string& path, const CBVDoc& doc) {
        const int opened = OpenInEditor(path, kOpenMerged, &doc, 0);
        if (const CSTabPage* shown = opened ? mainTabFrame.GetSelectedPage() : nullptr)
            Log("merged photo page: " + ToUtf8(std::u16string_view(shown->caption)));
        return opened;
    };
    // The HDR and 3D dialogs, when the program has set them.
    page->multiPhoto.makeHdrDialog = MergeDialogs().hdr;
    page->multiPhoto.makeStereoDialog = MergeDialogs().stereo;
    page->folderPage.log = page->log;
    page->folderWatch = &GetFolderWatchThread();
    AttachGpsNames(page->searchPage);
    if (mainTabFrame.AddPage(page) < 0) {
        delete page;
        return 0;
    }
    page->autoDelete = 1;
    albumPage = page;
    // Every file chooser offers the tree's roots and the favourites while
    // the window lives.
    if (!filePlacesHandle)
        filePlacesHandle = AddFilePlacesProvider([this](std::vector<FilePlace>& places) {
            if (CSAlbumPage* album = AlbumPage()) album->folderPage.AddFilePlaces(places);
        });
    return 1;
}

void CBrisvaneDlg::OnRootRescanTimer()
{
    // The roots are read again only when something was mounted or unmounted.
    if (!mounts::MountTableChangedSinceLastLook()) return;
    if (CSAlbumPage* album = AlbumPage()) album->folderPage.RescanRoots();
}

void CBrisvaneDlg::ArmBlockTrim()
{
    // The cache tells of a block kept into it when empty (from whichever
    // thread frees it); the timer then runs until the cache is empty again.
    blockNotifierSet_ = true;
    RasterBlockCache::Instance().SetKeptNotifier([this] {
        if (!blockTrimArmed_.exchange(true)) PostWindowMessage(WM_BLOCKS_KEPT, 0, 0);
    });
    if (RasterBlockCache::Instance().CachedBlocks() > 0 && !blockTrimArmed_.exchange(true))
        SetTimer(kBlockTrimTimerId, static_cast<uint32_t>(RasterBlockCache::kKeepForMs));
}

void CBrisvaneDlg::OnBlockTrimTimer()
{
    // Image blocks freed and not wanted again since go back to the system.
    // Cleared before the look: a block kept into the emptied cache after it
    // posts WM_BLOCKS_KEPT again.
    blockTrimArmed_ = false;
    RasterBlockCache& cache = RasterBlockCache::Instance();
    cache.TrimUnusedFor(RasterBlockCache::kKeepForMs);
    if (cache.CachedBlocks() > 0) {
        blockTrimArmed_ = true;  // the timer goes on
        return;
    }
    KillTimer(kBlockTrimTimerId);
}
