#include "shell/catalog/CPhotoScanThread.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "core/codec/ImageFile.h"
#include "platform/system/SystemInfo.h"
#include "platform/system/WideString.h"
#include "shell/catalog/PhotoDatabase.h"
#include "ui/sprites/CMessageSprite.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

bool MainWindowAlive() { return g_mainWindow.load() != nullptr; }

}  // namespace

CPhotoScanThread::CPhotoScanThread(PhotoDatabase& database) : database_(database) {}

CPhotoScanThread::~CPhotoScanThread() { Stop(); }

void CPhotoScanThread::SetScanFolders(std::vector<std::string> folders)
{
    std::lock_guard<std::mutex> hold(lock_);
    folders_ = std::move(folders);
}

std::vector<std::string> CPhotoScanThread::GetScanFolders() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return folders_;
}

int CPhotoScanThread::Start()
{
    if (thread_.joinable()) return 0;
    stop_ = false;
    thread_ = std::thread([this] {
        SetCurrentThreadPriority(ThreadPriority::Idle);
        InitInstance();
    });
    return 1;
}

void CPhotoScanThread::RequestScan()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        scanRequested_ = true;
    }
    wake_.notify_all();
}

void CPhotoScanThread::Stop()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool CPhotoScanThread::ShouldRun() const { return !stop_ && MainWindowAlive(); }

void CPhotoScanThread::Notify(int state)
{
    const int target = noticeTarget_;
    if (target && MainWindowAlive()) PostSpriteMessageToSerial(target, SPM_PHOTOSCAN_STATE, state, 0);
}

int CPhotoScanThread::InitInstance()
{
    if (databaseLoaded || database_.Load()) {
        if (ScanFolders()) {
            scanState = 2;
            Notify(2);
        }
    } else {
        database_.Clear();
        scanState = 0;
        Notify(1);
    }
    // Further passes when asked (the scan scope changed), until the end.
    while (ShouldRun()) {
        std::unique_lock<std::mutex> hold(lock_);
        // Sleeps until a request or the stop (the window's end stops it).
        wake_.wait(hold, [this] { return stop_ || scanRequested_; });
        if (!scanRequested_) continue;
        scanRequested_ = false;
        hold.unlock();
        if (ShouldRun() && ScanFolders()) {
            scanState = 2;
            Notify(2);
        }
    }
    return 1;
}

int CPhotoScanThread::ScanFolders()
{
    scanState = 1;
    filesRead = 0;
    const std::vector<std::string> folders = GetScanFolders();
    if (folders.empty()) return 1;
    database_.ClearSeenMarks();
    for (const std::string& folder : folders) {
        ScanFolderTree(folder);
        if (!ShouldRun()) return 0;
    }
    database_.Compact();
    database_.Save();
    return 1;
}

void CPhotoScanThread::ScanFolderTree(const std::string& folder)
{
    namespace fs = std::filesystem;
    if (!ShouldRun()) return;
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), fs::directory_options::skip_permission_denied, ec);
    std::vector<uint8_t> record;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (!ShouldRun()) return;
        const std::string name = it->path().filename().string();
        const std::string full = it->path().string();
        // Names that are not UTF-8 cannot be kept in a record.
        const std::u16string wide = FromUtf8(full);
        if (ToUtf8(wide) != full) continue;
        std::error_code typeError;
        const fs::file_status linkStatus = it->symlink_status(typeError);
        if (typeError) continue;
        if (fs::is_directory(linkStatus)) {
            if (name[0] != '.') ScanFolderTree(full);
            continue;
        }
        if (GetImageFileType(wide) == kImageTypeUnknown) continue;
        struct stat st;
        if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const uint32_t writeTime = PhotoWriteTimeFromNanoseconds(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        const uint32_t size = uint32_t(st.st_size);
        {
            CriticalLock hold(database_.lock);
            if (uint8_t* found = database_.Find(wide)) {
                PhotoRecord rec(found);
                if (rec.WriteTime() == writeTime && rec.FileSize() == size) {
                    rec.SetSeen(true);
                    continue;
                }
            }
        }
        // Reading the file happens outside the lock.
        if (!ReadPhotoInfo(wide, record)) continue;
        ++filesRead;
        PhotoRecord fresh(record.data());
        fresh.SetWriteTime(writeTime);
        fresh.SetFileSize(size);
        CriticalLock hold(database_.lock);
        uint8_t* old = database_.Find(wide);
        if (old) fresh.SetUseCount(PhotoRecord(old).UseCount());  // the file is the same photo
        if (old && PhotoRecord(old).Length() == record.size()) {
            std::copy(record.begin(), record.end(), old);
        } else if (old) {
            // A record of another length takes the old one's place, so a
            // look-up never finds the stale one first.
            database_.Replace(wide, record.data(), record.size());
        } else {
            database_.Append(record.data(), record.size());
        }
    }
}

CPhotoScanThread& GetPhotoScanThread()
{
    static CPhotoScanThread thread(GetPhotoDatabase());
    return thread;
}
