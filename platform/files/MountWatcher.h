#pragma once
// Tells of mounts and unmounts as they happen: a thread of its own sleeps in
// poll() on the kernel's mount table (/proc/self/mountinfo marks an open
// descriptor with POLLPRI once the table changes) and on a wake pipe, with
// no time limit, and calls back after each change.  An idle program pays
// nothing for it: no timer, no look now and then.
#include <atomic>
#include <functional>
#include <thread>

#include "platform/system/WakePipe.h"

class MountWatcher {
public:
    MountWatcher() = default;
    ~MountWatcher();  // stops and joins the thread
    MountWatcher(const MountWatcher&) = delete;
    MountWatcher& operator=(const MountWatcher&) = delete;

    // Starts the thread (at idle priority); `onChange` runs on it after each
    // change of the mount table (changes close together may give one call).
    // False when the table cannot be watched or the thread not started; a
    // running watch is stopped first.
    bool Start(std::function<void()> onChange);
    // Ends the thread and joins it; no call comes after it returns.
    void Stop();
    bool IsRunning() const { return thread_.joinable(); }
    // Changes told since Start (for checks).
    int ChangesSeen() const { return changes_.load(); }

private:
    void Run(std::function<void()> onChange);

    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> changes_{0};
    WakePipe wake_;
    std::thread thread_;
};
