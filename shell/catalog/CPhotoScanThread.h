#pragma once
// The photo-scan thread: loads the photo database, walks the scan folders at
// idle priority, re-reads only the files that are new or changed (by write
// time and size), drops the records of files that are gone, compacts and
// saves the database, and tells the catalogue search page by
// SPM_PHOTOSCAN_STATE (wParam 2 ready, 1 the database could not be loaded).
//
// The scan folders may be replaced at any moment from the UI thread: a pass
// works on a copy taken under the thread's lock when it starts.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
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
    // when it already runs.
    int Start();
    // Asks the running thread for another pass over the current folders.
    void RequestScan();
    // Ends the thread between two entries and joins it.  A pass cut short
    // neither compacts nor saves.
    void Stop();

    // The thread's whole work: load, first pass, then further passes on
    // request until stopped or the main window goes.  Always 1.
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

    PhotoDatabase& database_;
    std::atomic<int> noticeTarget_{0};
    mutable std::mutex lock_;  // the folder list and the request flag
    std::condition_variable wake_;
    std::vector<std::string> folders_;
    bool scanRequested_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The program's one scan thread object (on the program's one database).
CPhotoScanThread& GetPhotoScanThread();
