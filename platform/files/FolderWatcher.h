#pragma once
// Change notification for one folder (not its sub-folders): files and
// folders created, deleted or renamed in it, and files closed after writing
// (a file still open for writing reports nothing yet).
#include <cstdint>
#include <string>

class FolderWatcher {
public:
    FolderWatcher() = default;
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Starts watching a folder (UTF-8); false when it cannot be watched.
    bool Open(const std::string& folder);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Waits up to timeoutMs for changes, or until wakeFd (when given) is
    // readable; the caller drains wakeFd.  1: something changed (every change
    // queued by now is taken, so a burst gives one result); 0: timeout or
    // woken; -1: the watch ended (the folder was removed or renamed, or an
    // error).  kWaitWithoutEnd waits until one of those happens.
    static constexpr uint32_t kWaitWithoutEnd = UINT32_MAX;
    int Wait(uint32_t timeoutMs, int wakeFd = -1);

private:
    int fd_ = -1;
    int watch_ = -1;
    bool ended_ = false;
};
