#pragma once
// The two thumbnail loader threads.  Photo lists show placeholders at once
// and queue a request per visible item on the first loader; the loader makes
// the thumbnail off the UI thread and hands it to the item.  When a large
// JPEG could only be served from its small EXIF thumbnail, the first loader
// passes the item on to the second, which later replaces that picture with
// one decoded from the image itself.
//
// Items are named by their serial in the live-sprite registry.  A loader
// reads files with no lock held; it then takes its own lock, tests the
// serial and writes into the item in one step, so an item deleted meanwhile
// is never touched.  Whoever deletes items or reads their icons holds both
// loader locks (ThumbnailLoaderLocks), always after the list's own lock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/PixelBuffer8.h"
#include "platform/Event.h"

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

    // Starts the loop on its own thread (once); Stop ends and joins it.
    // Requests still queued at the end are dropped unserved.
    void Start();
    void Stop();
    bool IsRunning() const { return thread_.joinable(); }

    // Appends a request under the lock and wakes the loop.
    void AddRequest(ThumbnailRequest request);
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
    void Loop();
    // Takes the front request when there is one (without removing it).
    bool PeekFront(ThumbnailRequest* out);
    void PopFront();
    // Under the lock: the item is alive and the request still wanted.
    bool Wanted(const ThumbnailRequest& request) const;
    void FillInfo(const ThumbnailRequest& request);

    std::deque<ThumbnailRequest> queue_;
    std::atomic<size_t> queued_{0};  // the queue's length, for the idle wait
    PixelBuffer8 folderPicture_;
    PixelBuffer8 failurePicture_;
    CHelpLoaderThread* reloader_ = nullptr;
    std::thread thread_;
    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool stop_ = false;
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
