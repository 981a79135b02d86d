#include "shell/catalog/CFolderWatchThread.h"

#include <chrono>

#include "platform/files/FolderWatcher.h"
#include "ui/sprites/CMessageSprite.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

bool MainWindowAlive() { return g_mainWindow.load() != nullptr; }

}  // namespace

CFolderWatchThread::~CFolderWatchThread() { Stop(); }

int CFolderWatchThread::Start(int notifySerial)
{
    if (running_) return 0;
    if (thread_.joinable()) thread_.join();
    notify_ = notifySerial;
    stop_ = false;
    if (!wakePipe_.Open()) return 0;
    wakePipe_.Drain();
    running_ = true;
    // At normal priority: it only waits and posts notices, and the end joins
    // it, which an idle-priority thread on a busy machine could hold up for
    // minutes (such a thread can never be raised again).
    thread_ = std::thread([this] {
        InitInstance();
        running_ = false;
    });
    return 1;
}

void CFolderWatchThread::SetFolder(const std::string& folder)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (folder == folder_) return;
        folder_ = folder;
        restart_ = true;
    }
    wake_.notify_all();
    wakePipe_.Wake();
}

std::string CFolderWatchThread::Folder() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return folder_;
}

void CFolderWatchThread::Stop()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    wakePipe_.Wake();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool CFolderWatchThread::ShouldRun() const { return !stop_ && MainWindowAlive(); }

bool CFolderWatchThread::WaitForRestart(std::string* folder)
{
    std::unique_lock<std::mutex> hold(lock_);
    while (!restart_) {
        if (!ShouldRun()) return false;
        // Only a stop or a request wakes it: no timer while it waits.
        wake_.wait(hold);
    }
    restart_ = false;
    *folder = folder_;
    return ShouldRun();
}

int CFolderWatchThread::InitInstance()
{
    FolderWatcher watcher;
    std::string folder;
    while (WaitForRestart(&folder)) {
        if (!watcher.Open(folder)) continue;  // not watchable: wait for another folder
        ++watchesOpened;
        if (int target = notify_) PostSpriteMessageToSerial(target, SPM_DIRECTORY_CHANGED, kWatchOpened, 0);
        using Clock = std::chrono::steady_clock;
        Clock::time_point lastNotice{};
        bool changed = false;  // seen and not yet told
        for (;;) {
            // Only a change, a stop or a new folder wakes the wait (no
            // timer while the album shows a folder, nor once a notice is
            // out); the window's end is seen at the next of those, and its
            // close always stops.
            uint32_t waitMs = FolderWatcher::kWaitWithoutEnd;
            if (changed) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    lastNotice + std::chrono::milliseconds(kNoticeGapMs) - Clock::now());
                waitMs = left.count() > 0 ? uint32_t(left.count()) : 0;
            }
            const int result = waitMs == 0 ? 0 : watcher.Wait(waitMs, wakePipe_.ReadFd());
            wakePipe_.Drain();
            if (!ShouldRun()) return 1;
            changed = changed || result > 0;
            if (result < 0) {
                // The folder went: what changed before is still told.
                if (changed)
                    if (int target = notify_) PostSpriteMessageToSerial(target, SPM_DIRECTORY_CHANGED, 0, 0);
                break;
            }
            if (changed && Clock::now() >= lastNotice + std::chrono::milliseconds(kNoticeGapMs)) {
                changed = false;
                lastNotice = Clock::now();
                if (int target = notify_) PostSpriteMessageToSerial(target, SPM_DIRECTORY_CHANGED, 0, 0);
            }
            std::lock_guard<std::mutex> hold(lock_);
            if (restart_) break;
        }
        watcher.Close();
    }
    return 1;
}

CFolderWatchThread& GetFolderWatchThread()
{
    static CFolderWatchThread thread;
    return thread;
}
