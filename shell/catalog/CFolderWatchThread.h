#pragma once
// The folder-watch thread of the album page: watches the folder the folder
// page selected (not its sub-folders) and posts SPM_DIRECTORY_CHANGED to the
// album page when files or folders in it appear, disappear, are renamed or
// closed after writing.  Once the watch on a folder is open it posts one
// notice with wParam kWatchOpened: the watch opens on this thread some time
// after the album has shown the folder, and a change in between is seen
// only by comparing the folder with how it was when shown.  Changes that come together before the thread waits
// again give one notice, and notices come at most kNoticeGapMs apart: a
// folder written to all the time is read again a few times a second, never
// once per write.
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/system/WakePipe.h"

class CFolderWatchThread {
public:
    CFolderWatchThread() = default;
    ~CFolderWatchThread();  // stops and joins the thread
    CFolderWatchThread(const CFolderWatchThread&) = delete;
    CFolderWatchThread& operator=(const CFolderWatchThread&) = delete;

    // Sets the receiver (by serial) and starts the thread at idle priority
    // (a thread that ended by itself is joined first).  0 when it runs.
    int Start(int notifySerial);
    // The receiver of a running thread's notices (the album takes over a
    // thread the start-up began on no folder).
    void SetNotifyTarget(int notifySerial) { notify_ = notifySerial; }
    int NotifyTarget() const { return notify_; }
    // True from Start until the thread's loop has ended.
    bool IsRunning() const { return running_; }
    // Hands over the folder to watch (UTF-8, any length).  The same folder
    // as now (compared exactly) does not restart the watch.
    void SetFolder(const std::string& folder);
    std::string Folder() const;
    // Ends the thread and joins it.
    void Stop();

    // The watch loop; returns 1 when the main window goes or on Stop.
    int InitInstance();

    // The least time between two notices; changes meanwhile are gathered
    // into the next one.
    static constexpr int kNoticeGapMs = 250;
    // wParam of the notice posted once a folder's watch is open.
    static constexpr intptr_t kWatchOpened = 1;

    // Times the thread has started watching a folder (for checks).
    std::atomic<int> watchesOpened{0};

private:
    bool ShouldRun() const;
    // Waits until a new folder is handed over; false when the thread must end.
    bool WaitForRestart(std::string* folder);

    mutable std::mutex lock_;  // folder_ and restart_
    std::condition_variable wake_;
    std::string folder_;
    bool restart_ = false;
    std::atomic<int> notify_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    // Wakes the watch's wait for a new folder or the end: the thread sleeps
    // until the folder changes, never looking now and then.
    WakePipe wakePipe_;
    std::thread thread_;
};

// The album's one watch thread: started by the main window's start-up on no
// folder (the album hands it the folder it shows), stopped at exit.
CFolderWatchThread& GetFolderWatchThread();
