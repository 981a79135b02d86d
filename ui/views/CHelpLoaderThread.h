#pragma once
// The two thumbnail loaders.  Photo lists show placeholders at once and
// queue a request per visible item on the first loader; the loader makes
// the thumbnail off the UI thread and hands it to the item.  When a large
// JPEG could only be served from its small EXIF thumbnail, the first loader
// passes the item on to the second, which later replaces that picture with
// one decoded from the image itself.
//
// Each loader is a pool of threads (one per processor unless set): its
// threads take the requests in queue order and read and decode them side by
// side, but hand the results over strictly in that order, one after the
// other, so items get their pictures, metadata and arrival notices in the
// order of one thread whatever the number of threads.  A JPEG is read once
// for its thumbnail and its metadata.
//
// Items are named by their serial in the live-sprite registry.  A loader
// reads files with no lock held; it then takes its own lock, tests the
// serial and writes into the item in one step, so an item deleted meanwhile
// is never touched.  Whoever deletes items or reads their icons holds both
// loader locks (ThumbnailLoaderLocks), always after the list's own lock.
// An idle loader blocks until a request comes or it is stopped.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "platform/system/Event.h"

class PhotoMetadata;
class CRenderWindow;

// Thumbnails fit into this square; folder collage cells into 64 pixels.
constexpr int32_t kThumbnailSize = 200;
constexpr int32_t kCollageCellSize = 64;

enum : uint8_t {
    kRequestFirstLoad = 1,  // served only while the target has no pixels
    kRequestReload = 2,     // always served, through the fast JPEG route
};

struct ThumbnailRequest {
    uint32_t serial = 0;             // the item; served only while alive
    uint8_t kind = kRequestFirstLoad;
    PixelBuffer8* target = nullptr;  // the item's icon
    int notifySerial = 0;            // the list told on arrival (0: none)
    PhotoMetadata* info = nullptr;   // the item's metadata, filled once while empty
    uint32_t reportedSerial = 0;     // wParam of SPM_THUMBNAIL_LOADED
    std::u16string path;             // the file or folder, in full
};

class CHelpLoaderThread {
public:
    CHelpLoaderThread();
    ~CHelpLoaderThread();
    CHelpLoaderThread(const CHelpLoaderThread&) = delete;
    CHelpLoaderThread& operator=(const CHelpLoaderThread&) = delete;

    // Starts the loop on its threads (once); Stop ends and joins them.
    // Requests still queued at the end are dropped unserved.
    void Start();
    void Stop();
    bool IsRunning() const { return !threads_.empty(); }
    // The number of threads Start makes (0: one per processor).  Takes
    // effect at the next Start.
    void SetThreadCount(int count) { threadCount_ = count; }
    int ThreadCount() const;

    // Appends a request under the lock and wakes the loop.
    void AddRequest(ThumbnailRequest request);
    // Takes back the first-load requests of an item still waiting in the
    // queue (one being served is served); the others keep their order.
    // How many were taken back.
    size_t Withdraw(uint32_t serial);
    // Requests waiting or being served.
    size_t QueueLength() const;

    // Keeps a copy of the picture a target gets when its file gives no
    // thumbnail (the loader owns it; the caller's picture may go).
    int SetFailurePicture(const PixelBuffer8& picture);

    // The loader that takes reloads of EXIF-served items (the first
    // loader's is the second; null: no reloads).
    void SetReloader(CHelpLoaderThread* next) { reloader_ = next; }

    // One request as the loop serves it: 1 when a thumbnail was put into
    // the target (and the arrival posted), else 0.
    int ServeRequest(const ThumbnailRequest& request);
    // Makes the thumbnail and puts it into the target.  1 or 0.
    int LoadRequest(const ThumbnailRequest& request, bool fast);
    // The folder picture with up to four thumbnails of the folder's images.
    int MakeFolderThumbnail(std::u16string_view folder, PixelBuffer8* dest);

    // Guards the queue and every write into a target or info record.
    mutable CriticalSection lock;

    // Test hooks, called on the loader thread: `afterLoad` once a picture is
    // made and before the lock is taken to hand it over; `beforeWrite` under
    // the lock, after the serial test and before the write.
    std::function<void(const ThumbnailRequest&)> afterLoad;
    std::function<void(const ThumbnailRequest&)> beforeWrite;

private:
    struct Made;
    void Loop();
    // Takes the front request off the queue with its place in the order of
    // hand-overs.  false when the queue is empty.
    bool TakeFront(ThumbnailRequest* out, uint64_t* ticket);
    // Waits until every request taken before `ticket` is handed over.
    void WaitTurn(uint64_t ticket);
    // Ends the turn of `ticket` (the next one may hand over).
    void EndTurn(uint64_t ticket);
    // Under the lock: the item is alive and the request still wanted.
    bool Wanted(const ThumbnailRequest& request) const;
    // The reading and decoding (no lock held), then the hand-over.
    void Make(const ThumbnailRequest& request, bool fast, Made* made);
    int Deliver(const ThumbnailRequest& request, Made& made);

    std::deque<ThumbnailRequest> queue_;
    size_t inFlight_ = 0;            // taken off the queue, not yet handed over
    uint64_t nextTicket_ = 0;        // under `lock`
    std::atomic<size_t> queued_{0};  // the queue's length, for the idle wait
    PixelBuffer8 folderPicture_;
    PixelBuffer8 failurePicture_;
    CHelpLoaderThread* reloader_ = nullptr;
    int threadCount_ = 0;
    std::vector<std::thread> threads_;
    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::mutex turnLock_;
    std::condition_variable turn_;
    uint64_t nextTurn_ = 0;  // under turnLock_
};

// The two global loaders (the first takes the photo lists' requests).
CHelpLoaderThread& FirstThumbnailLoader();
CHelpLoaderThread& SecondThumbnailLoader();

// Starts both loaders and has the window stop and join them when it is
// destroyed.  Called by the main window once its window exists.
void StartThumbnailLoaders(CRenderWindow& window);

// Both loader locks, taken in their fixed order (after any list lock).
class ThumbnailLoaderLocks {
public:
    ThumbnailLoaderLocks();
    ~ThumbnailLoaderLocks();
    ThumbnailLoaderLocks(const ThumbnailLoaderLocks&) = delete;
    ThumbnailLoaderLocks& operator=(const ThumbnailLoaderLocks&) = delete;
};

// One collage cell i (0-3) of a folder picture: 1 drawn or passed over
// (the cell counts), 0 refused (too large, or longer than 3:1).
int DrawFolderCollageCell(int index, const PixelBuffer8& picture, PixelBuffer8& dest);
