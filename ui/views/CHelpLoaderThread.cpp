#include "ui/views/CHelpLoaderThread.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "core/codec/ImageFile.h"
#include "core/metadata/PhotoMetadata.h"
#include "core/codec/Thumbnail.h"
#include "platform/files/FileSystem.h"
#include "platform/system/SystemInfo.h"
#include "platform/system/WideString.h"
#include "ui/sprites/CMessageSprite.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/SpriteMessage.h"
#include "ui/sprites/SpriteRegistry.h"

namespace {

constexpr int kMaxCollageCells = 4;

// An info record the loader may still fill.
bool InfoIsEmpty(const PhotoMetadata& info)
{
    return info.exposureTime.denominator == 0 && info.fNumber.denominator == 0 && info.height == 0;
}

// What a target shows when its file gives no picture and the loader has
// no failure picture of its own: plain mid grey.
int MakeGreyPicture(PixelBuffer8& out)
{
    if (!out.Create(kThumbnailSize, kThumbnailSize)) return 0;
    for (size_t i = 0; i < out.count; ++i) {
        uint8_t* p = out.Bytes() + 4 * i;
        p[0] = p[1] = p[2] = 0x50;
        p[3] = 255;
    }
    return 1;
}

}  // namespace

// One request's results, made with no lock held.
struct CHelpLoaderThread::Made {
    int type = kImageTypeUnknown;
    int made = kThumbnailFailed;
    PixelBuffer8 picture;
    std::unique_ptr<PhotoMetadata> meta;  // read with the picture, when wanted
};

CHelpLoaderThread::CHelpLoaderThread() = default;

CHelpLoaderThread::~CHelpLoaderThread() { Stop(); }

int CHelpLoaderThread::ThreadCount() const
{
    if (threadCount_ > 0) return threadCount_;
    return std::max(1, ProcessorCount());
}

void CHelpLoaderThread::Start()
{
    if (!threads_.empty()) return;
    {
        std::lock_guard<std::mutex> g(wakeLock_);
        stop_ = false;
    }
    const int count = ThreadCount();
    for (int i = 0; i < count; ++i) threads_.emplace_back([this] { Loop(); });
}

void CHelpLoaderThread::Stop()
{
    {
        std::lock_guard<std::mutex> g(wakeLock_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
    CriticalLock g(lock);
    queue_.clear();
    queued_ = 0;
}

void CHelpLoaderThread::AddRequest(ThumbnailRequest request)
{
    {
        CriticalLock g(lock);
        queue_.push_back(std::move(request));
        queued_ = queue_.size();
    }
    { std::lock_guard<std::mutex> g(wakeLock_); }  // a waiting thread is waiting or will see the request
    wake_.notify_one();
}

size_t CHelpLoaderThread::Withdraw(uint32_t serial)
{
    CriticalLock g(lock);
    const size_t before = queue_.size();
    std::erase_if(queue_, [serial](const ThumbnailRequest& r) { return r.serial == serial && r.kind == kRequestFirstLoad; });
    queued_ = queue_.size();
    return before - queue_.size();
}

size_t CHelpLoaderThread::QueueLength() const
{
    CriticalLock g(lock);
    return queue_.size() + inFlight_;
}

int CHelpLoaderThread::SetFailurePicture(const PixelBuffer8& picture)
{
    ThumbnailLoaderLocks g;
    if (!picture.pixels) {
        failurePicture_.Free();
        return 1;
    }
    return failurePicture_.CopyFrom(picture);
}

bool CHelpLoaderThread::TakeFront(ThumbnailRequest* out, uint64_t* ticket)
{
    CriticalLock g(lock);
    if (queue_.empty()) return false;
    *out = std::move(queue_.front());
    queue_.pop_front();
    queued_ = queue_.size();
    *ticket = nextTicket_++;
    ++inFlight_;
    return true;
}

void CHelpLoaderThread::WaitTurn(uint64_t ticket)
{
    std::unique_lock<std::mutex> g(turnLock_);
    turn_.wait(g, [&] { return nextTurn_ == ticket; });
}

void CHelpLoaderThread::EndTurn(uint64_t ticket)
{
    WaitTurn(ticket);
    {
        CriticalLock g(lock);
        --inFlight_;
    }
    {
        std::lock_guard<std::mutex> g(turnLock_);
        nextTurn_ = ticket + 1;
    }
    turn_.notify_all();
}

bool CHelpLoaderThread::Wanted(const ThumbnailRequest& r) const
{
    if (!r.target || !IsSerialAlive(static_cast<int>(r.serial))) return false;
    return r.kind == kRequestReload || !r.target->pixels;
}

void CHelpLoaderThread::Loop()
{
    SetCurrentThreadPriority(ThreadPriority::BelowNormal);
    for (;;) {
        {
            // Blocks until there is work or the loader stops: an idle
            // loader never wakes by itself.
            std::unique_lock<std::mutex> g(wakeLock_);
            wake_.wait(g, [this] { return stop_ || queued_ > 0; });
            if (stop_) break;
        }
        if (!g_mainWindow.load()) break;
        ThumbnailRequest r;
        uint64_t ticket = 0;
        if (!TakeFront(&r, &ticket)) continue;
        bool wanted;
        {
            ThumbnailLoaderLocks g;
            wanted = Wanted(r);
        }
        if (wanted && (r.kind == kRequestFirstLoad || r.kind == kRequestReload)) {
            Made made;
            Make(r, r.kind == kRequestReload, &made);
            WaitTurn(ticket);
            Deliver(r, made);
        }
        EndTurn(ticket);
    }
}

int CHelpLoaderThread::ServeRequest(const ThumbnailRequest& r)
{
    if (r.kind != kRequestFirstLoad && r.kind != kRequestReload) return 0;
    Made made;
    Make(r, r.kind == kRequestReload, &made);
    return Deliver(r, made);
}

int CHelpLoaderThread::LoadRequest(const ThumbnailRequest& r, bool fast)
{
    Made made;
    Make(r, fast, &made);
    ThumbnailRequest quiet = r;
    quiet.notifySerial = 0;  // the caller tells the list itself
    return Deliver(quiet, made);
}

void CHelpLoaderThread::Make(const ThumbnailRequest& r, bool fast, Made* m)
{
    m->type = GetImageFileType(r.path);
    // Metadata is read with the picture while the item's record is empty;
    // it is copied in only while the item lives and its record is still
    // empty.
    bool wantInfo = false;
    if (r.info && m->type != kImageTypeUnknown) {
        ThumbnailLoaderLocks g;
        wantInfo = IsSerialAlive(static_cast<int>(r.serial)) && InfoIsEmpty(*r.info);
    }
    if (m->type == kImageTypeUnknown) {
        // Only a folder gets the folder picture; any other file of no image
        // type (a scheme, a text) fails and shows the file placeholder.
        m->made = fsys::IsDirectory(ToUtf8(r.path)) ? MakeFolderThumbnail(r.path, &m->picture) : kThumbnailFailed;
    } else {
        if (wantInfo) m->meta = std::make_unique<PhotoMetadata>();
        bool metaRead = false;
        m->made = LoadThumbnailAndMetadata(r.path, kThumbnailSize, &m->picture, fast, m->meta.get(), &metaRead);
        if (!metaRead) m->meta.reset();
    }
    if (!m->picture.pixels) m->made = kThumbnailFailed;
    if (afterLoad) afterLoad(r);
}

int CHelpLoaderThread::Deliver(const ThumbnailRequest& r, Made& m)
{
    if (m.made == kThumbnailFailed) {
        // A reload that fails keeps the picture the item already shows.
        if (r.kind == kRequestReload) return 0;
        ThumbnailLoaderLocks g;
        if (!Wanted(r)) return 0;
        if (beforeWrite) beforeWrite(r);
        if (!failurePicture_.pixels || !r.target->CopyFrom(failurePicture_)) MakeGreyPicture(*r.target);
        return 0;
    }

    int stored;
    {
        ThumbnailLoaderLocks g;
        if (!r.target || !IsSerialAlive(static_cast<int>(r.serial))) return 0;
        if (beforeWrite) beforeWrite(r);
        // The made picture is handed over, not copied: the lock every list
        // drawing takes is held only for the swap.  The target's old
        // picture goes with `m`, after the lock.
        stored = m.picture.pixels ? 1 : 0;
        if (stored) r.target->Swap(m.picture);
        if (stored && r.info && m.meta && InfoIsEmpty(*r.info)) PhotoMetadata::CopyDecodedFields(*r.info, *m.meta);
    }

    if (stored && m.made == kThumbnailFromExif && m.type != kImageTypeRaw && reloader_) {
        ThumbnailRequest again;
        again.serial = r.serial;
        again.kind = kRequestReload;
        again.target = r.target;
        again.notifySerial = r.notifySerial;
        again.reportedSerial = r.serial;
        again.path = r.path;
        reloader_->AddRequest(std::move(again));
    }
    if (stored && r.notifySerial && IsSerialAlive(static_cast<int>(r.serial)))
        PostSpriteMessageToSerial(r.notifySerial, SPM_THUMBNAIL_LOADED, static_cast<intptr_t>(r.reportedSerial),
                                  reinterpret_cast<intptr_t>(this));
    return stored;
}

int CHelpLoaderThread::MakeFolderThumbnail(std::u16string_view folder, PixelBuffer8* dest)
{
    if (!dest) return 0;
    bool have;
    {
        CriticalLock g(lock);
        have = folderPicture_.pixels != nullptr;
    }
    if (!have) {
        // Read with no lock held; the lists take this lock while they draw.
        // A folder's thumbnail is a picture of thumbnail pixels like any
        // photo's, the collage cells placed in those pixels: always the
        // image of the 1x set, whichever set the window selected.
        PixelBuffer8 loaded;
        if (!loaded.LoadFile(UIResource().Painter().GetSkinPath(u"folderthumb.png", 1))) return 0;
        CriticalLock g(lock);
        if (!folderPicture_.pixels) folderPicture_ = std::move(loaded);
    }
    {
        CriticalLock g(lock);
        if (!dest->CopyFrom(folderPicture_)) return 0;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(fs::path(ToUtf8(folder)), ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory(ec)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    int cells = 0;
    for (const fs::path& f : files) {
        if (cells >= kMaxCollageCells) break;
        const std::u16string path = FromUtf8(f.string());
        const int type = GetImageFileType(path);
        if (type == kImageTypeUnknown || type == kImageTypeRaw) continue;
        PixelBuffer8 small;
        if (!LoadThumbnail(path, kCollageCellSize, &small, false) || !small.pixels) continue;
        cells += DrawFolderCollageCell(cells, small, *dest);
    }
    return 1;
}

int DrawFolderCollageCell(int index, const PixelBuffer8& picture, PixelBuffer8& dest)
{
    if (!dest.pixels || dest.width <= 197 || dest.height <= 197) return 1;
    const int w = picture.width, h = picture.height;
    if (!picture.pixels || w <= 0 || h <= 0) return 0;
    if (w > kCollageCellSize || h > kCollageCellSize || w > 3 * h || h > 3 * w) return 0;
    int x = 130 - 24 * index, y = 57 + 16 * index;
    if (h < w) y += (kCollageCellSize - h) / 2;
    else x += (kCollageCellSize - w) / 2;
    AlphaBlendImage(dest, picture, x, y, 1, 256);
    return 1;
}

// ------------------------------------------------------------ the globals

CHelpLoaderThread& FirstThumbnailLoader()
{
    static CHelpLoaderThread* first = [] {
        auto* t = new CHelpLoaderThread;  // lives for the whole run
        t->SetReloader(&SecondThumbnailLoader());
        return t;
    }();
    return *first;
}

CHelpLoaderThread& SecondThumbnailLoader()
{
    static CHelpLoaderThread* second = new CHelpLoaderThread;
    return *second;
}

void StartThumbnailLoaders(CRenderWindow& window)
{
    CHelpLoaderThread& first = FirstThumbnailLoader();
    CHelpLoaderThread& second = SecondThumbnailLoader();
    first.Start();
    second.Start();
    window.AddShutdownHook([&first, &second] {
        first.Stop();
        second.Stop();
    });
}

ThumbnailLoaderLocks::ThumbnailLoaderLocks()
{
    FirstThumbnailLoader().lock.lock();
    SecondThumbnailLoader().lock.lock();
}

ThumbnailLoaderLocks::~ThumbnailLoaderLocks()
{
    SecondThumbnailLoader().lock.unlock();
    FirstThumbnailLoader().lock.unlock();
}
