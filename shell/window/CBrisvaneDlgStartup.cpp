// The main window's own deferred start-up steps and the threads they start,
// and the order in which those threads stop at exit.
#include <string>
#include <vector>

#include "core/algorithm/CAlgorithmThread.h"
#include "core/edition/Edition.h"
#include "platform/system/WideString.h"
#include "shell/album/ApplicationData.h"
#include "shell/window/CBrisvaneDlg.h"
#include "shell/catalog/CFolderWatchThread.h"
#include "shell/catalog/CPhotoScanThread.h"
#include "shell/album/CSAlbumPage.h"
#include "shell/catalog/PhotoDatabase.h"
#include "ui/skin/CUIResource.h"

void CBrisvaneDlg::AddStandardStartupSteps()
{
    startupSteps.push_back({"Album Init", [this] { return StartAlbumServices(); }});
    startupSteps.push_back({"Algorithm Thread Init", [] {
                                CAlgorithmThread& thread = GetAlgorithmThread();
                                return thread.IsRunning() || thread.InitInstance() ? 1 : 0;
                            }});
    // The colour tables are filled before main runs (core/pixels/ColorTables.cpp):
    // the step stays for its place in the order and its trace line only.
    startupSteps.push_back({"Image Core Init", [] { return 1; }});
    startupSteps.push_back({"Menu Init", [this] { return LoadMenuIcons(); }});
}

int CBrisvaneDlg::StartAlbumServices()
{
    // Plug-in mode has no album: no scan, no watch.
    if (!albumPage) return 1;
    CSAlbumPage* album = AlbumPage();
    if (album) {
        if (!album->folderPage.InitRootFolder()) return 0;
        // Mounts and unmounts reach the album as they happen; only where the
        // table cannot be watched is it looked at every 5 s.
        const int albumSerial = album->serial;
        mountWatchStarted_ =
            mountWatch_.Start([albumSerial] { PostSpriteMessageToSerial(albumSerial, SPM_MOUNTS_CHANGED, 0, 0); });
        if (!mountWatchStarted_) SetTimer(kRootRescanTimerId, 5000);
    }
    if (CurrentEdition().HasPhotoDatabase()) {
        PhotoDatabase& database = GetPhotoDatabase();
        if (!database.Load()) return 0;
        if (database.LastLoadSetAside()) {
            using Reason = PhotoDatabase::SetAsideReason;
            const Reason why = database.LastSetAsideReason();
            const char* what = why == Reason::kOtherVersion ? "of another version"
                               : why == Reason::kTooLarge   ? "too large"
                                                            : "damaged";
            Log(std::string("Photo database ") + what + ": kept as " + database.LastSetAsidePath() +
                ", a new one started");
        }
        if (database.KeepsUnreadFile())
            Log("Photo database not read: " + database.FilePath() + " is left as it is and not saved over");
        CPhotoScanThread& scan = GetPhotoScanThread();
        // The search page hears the scan's notices (the album where there is
        // none); a pass that ended before is told now.
        CMessageSprite* noticed = albumPage;
        if (album && album->searchPage.window) noticed = &album->searchPage;
        scan.SetNoticeTarget(noticed->serial);
        if (scan.scanState == 2) noticed->PostSpriteMessage(SPM_PHOTOSCAN_STATE, 2, 0, nullptr);
        std::vector<std::string> folders;
        for (const ScanFolder& f : AppData().CopyScanFolders())
            folders.push_back(ToUtf8(std::u16string_view(f.path, BoundedLength(f.path, kPathUnits))));
        scan.SetScanFolders(std::move(folders));
        scan.databaseLoaded = true;
        scanStarted_ = scan.Start() != 0;  // at idle priority
        if (!scanStarted_) return 0;
    }
    if (requestServerMessage) requestServerMessage();
    // The album's watch reports to the album page: started here, or taken
    // over when it runs already.  It watches the folder the page handed it.
    CFolderWatchThread& watch = GetFolderWatchThread();
    if (!watch.Start(albumPage->serial)) watch.SetNotifyTarget(albumPage->serial);
    watchStarted_ = watch.IsRunning();
    return watchStarted_ ? 1 : 0;
}

int CBrisvaneDlg::LoadMenuIcons()
{
    // The editor's strip in the skin folder (cells 1-28 of its menus), else
    // the toolkit's own few; a high-density strip comes down to 16-px cells.
    constexpr int kMenuIconWidth = 16;
    CUIPainter& painter = UIResource().Painter();
    const int scale = painter.SkinScale();
    menuIcons.Free();
    if (!menuIcons.LoadStrip(painter.GetSkinPath(u"menuicon.png"), kMenuIconWidth * scale)) {
        menuIcons.Free();
        if (!menuIcons.LoadStrip(painter.GetBasicPath(u"menuicon.png"), kMenuIconWidth * scale)) return 0;
    }
    return scale == 1 || menuIcons.ResizeRange(kMenuIconWidth, 0, menuIcons.Count()) ? 1 : 0;
}

void CBrisvaneDlg::StopWorkerThreads()
{
    if (scanStarted_) {
        scanStarted_ = false;
        CPhotoScanThread& scan = GetPhotoScanThread();
        // A pass that does not come to its next entry within the bound (a
        // read hanging on a dead mount, a starved idle thread) is left
        // behind; the database is saved all the same.
        if (scan.Stop()) LogExit("photo scan stopped");
        else LogExit("photo scan given up: its pass did not stop within " +
                     std::to_string(CPhotoScanThread::kStopBoundMs / 1000) + " s");
        // Only a finished pass has marked every photo it still found: a pass
        // cut short is saved as it is, so no record is lost to compaction.
        if (scan.scanState == 2) {
            CompactPhotoDatabase();
            LogExit("photo database compacted");
        }
        SavePhotoDatabase();
        LogExit("photo database saved");
    }
    mountWatch_.Stop();
    if (mountWatchStarted_) {
        mountWatchStarted_ = false;
        LogExit("mount watch stopped");
    }
    if (watchStarted_) {
        watchStarted_ = false;
        GetFolderWatchThread().Stop();
        LogExit("folder watch stopped");
    }
    RunShutdownHooks();  // thumbnail loaders and the other workers
    LogExit("workers stopped");
    CAlgorithmThread& algorithm = GetAlgorithmThread();
    if (algorithm.IsRunning()) {
        algorithm.Stop();  // a running algorithm is cancelled, its help threads joined
        LogExit("algorithm thread stopped");
    }
}
