#include "shell/catalog/CPhotoScanThread.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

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
    std::lock_guard<std::mutex> hold(lock_);
    if (started_ || running_) return 0;
    started_ = true;
    stop_ = false;
    scanRequested_ = false;
    scanState = 0;  // no pass of this start has ended yet
    LaunchLocked(true);
    return 1;
}

void CPhotoScanThread::LaunchLocked(bool first)
{
    running_ = true;
    // Detached: the end waits for running_, which the thread clears as its
    // last use of this object, never for the thread itself to be torn down
    // (an idle thread may wait long for the turn that takes it).
    try {
        std::thread([this, first] {
            SetCurrentThreadPriority(ThreadPriority::Idle);
            if (first) InitInstance();
            while (TakeRequestOrEnd()) {
                if (ShouldRun() && ScanFolders()) {
                    scanState = 2;
                    Notify(2);
                }
            }
        }).detach();
    } catch (const std::system_error&) {
        running_ = false;  // no thread: the pass waits for the next request
    }
}

bool CPhotoScanThread::TakeRequestOrEnd()
{
    std::lock_guard<std::mutex> hold(lock_);
    if (scanRequested_ && ShouldRun()) {
        scanRequested_ = false;
        return true;
    }
    running_ = false;
    ended_.notify_all();  // under the lock: the waiter goes on only once the thread let go
    return false;
}

void CPhotoScanThread::RequestScan()
{
    std::lock_guard<std::mutex> hold(lock_);
    scanRequested_ = true;
    if (started_ && !stop_ && !running_) LaunchLocked(false);
}

bool CPhotoScanThread::Stop(uint32_t boundMs)
{
    std::unique_lock<std::mutex> hold(lock_);
    stop_ = true;
    const bool ended = ended_.wait_for(hold, std::chrono::milliseconds(boundMs), [this] { return !running_; });
    // Given up, it stays started: no second thread works on the database.
    if (ended) started_ = false;
    return ended;
}

bool CPhotoScanThread::IsRunning() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return running_;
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
        if (!ShouldRun()) return;  // the end may have saved the database meanwhile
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
    static CPhotoScanThread* const thread = new CPhotoScanThread(GetPhotoDatabase());
    return *thread;
}
