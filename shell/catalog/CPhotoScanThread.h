#pragma once
// The photo-scan thread: loads the photo database, walks the scan folders at
// idle priority, re-reads only the files that are new or changed (by write
// time and size), drops the records of files that are gone, compacts and
// saves the database, and tells the catalogue search page by
// SPM_PHOTOSCAN_STATE (wParam 2 ready, 1 the database could not be loaded).
//
// The scan folders may be replaced at any moment from the UI thread: a pass
// works on a copy taken under the thread's lock when it starts.
//
// The thread lives only while it has a pass to run: it runs at idle
// priority, which a busy machine may leave without a turn for minutes, and
// it can never be raised again.  Between passes there is no thread, so the
// end of the program waits for none; a pass still running at the end is
// waited for within a bound (it may also hang in a read on a dead mount).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class PhotoDatabase;

class CPhotoScanThread {
public:
    explicit CPhotoScanThread(PhotoDatabase& database);
    ~CPhotoScanThread();  // stops and joins the thread
    CPhotoScanThread(const CPhotoScanThread&) = delete;
    CPhotoScanThread& operator=(const CPhotoScanThread&) = delete;

    // The sprite (by serial) that receives SPM_PHOTOSCAN_STATE; 0 for none.
    void SetNoticeTarget(int serial) { noticeTarget_ = serial; }
    int NoticeTarget() const { return noticeTarget_; }
    // The folders to scan (UTF-8 paths).  A running pass keeps the folders
    // it began with; a later pass takes the new list.
    void SetScanFolders(std::vector<std::string> folders);
    std::vector<std::string> GetScanFolders() const;

    // Starts the thread (loads the database and runs the first pass).  0
    // when it was started before and not stopped since.
    int Start();
    // Asks for another pass over the current folders: the running thread
    // takes it after its pass, else a new thread runs it.
    void RequestScan();
    // Ends a running pass between two entries and waits until its thread has
    // let go of this object and of the database.  A pass cut short neither
    // compacts nor saves.  false when the pass had not ended within
    // `boundMs`: it was given up (it still runs, at idle priority, and stops
    // at its next entry; this object and the database must then outlive it).
    static constexpr uint32_t kStopBoundMs = 10000;
    bool Stop(uint32_t boundMs = kStopBoundMs);
    // Whether a thread runs a pass now.
    bool IsRunning() const;

    // The thread's first work: load and the first pass.  Always 1.
    int InitInstance();
    // One pass over the scan folders.  1 when it ran to its end.
    int ScanFolders();
    // One folder and its sub-folders (not following links to folders).
    void ScanFolderTree(const std::string& folder);

    // Set by an owner that has loaded the database itself before Start: the
    // thread then goes straight to its first pass.
    std::atomic<bool> databaseLoaded{false};
    // 0 not run or loading failed, 1 scanning, 2 loaded and scanned.
    std::atomic<int> scanState{0};
    // Files whose contents were read in the last pass (for checks).
    std::atomic<int> filesRead{0};

private:
    bool ShouldRun() const;
    void Notify(int state);
    // Starts a thread that runs `first` and then the passes asked for (the
    // caller holds lock_).
    void LaunchLocked(bool first);
    // Takes the request for another pass, or marks the thread ended.
    bool TakeRequestOrEnd();

    PhotoDatabase& database_;
    std::atomic<int> noticeTarget_{0};
    mutable std::mutex lock_;  // the folder list and the request flag
    std::condition_variable ended_;  // a thread has let go of this object
    std::vector<std::string> folders_;
    bool scanRequested_ = false;
    bool started_ = false;  // Start called and no Stop since
    bool running_ = false;  // a thread runs (it sets this false as its last use of this object)
    std::atomic<bool> stop_{false};
};

// The program's one scan thread object (on the program's one database);
// neither is ever destroyed, so a pass given up at the end may go on.
CPhotoScanThread& GetPhotoScanThread();
