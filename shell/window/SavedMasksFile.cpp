#include "shell/window/SavedMasksFile.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "core/document/CBVDoc.h"
#include "core/document/DocArchive.h"
#include "core/document/SavedMask.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TempFolder.h"
#include "platform/system/WideString.h"

namespace {

// A masks file holds one mask a canvas pixel at most; the largest canvas
// (20,000 px a side) with 255 masks is far below this.
constexpr uint64_t kMaxMasksFileBytes = uint64_t(1) << 37;

// A digest of a block's bytes, to tell a changed selection from the one last
// written: four 64-bit lanes, each word mixed in by multiplication.
uint64_t DigestOf(const uint8_t* bytes, size_t size)
{
    constexpr uint64_t kOdd = 0x9E3779B97F4A7C15ull;
    uint64_t lane[4] = {size, kOdd, ~size, kOdd >> 1};
    size_t i = 0;
    for (; i + 32 <= size; i += 32)
        for (int k = 0; k < 4; ++k) {
            uint64_t w;
            std::memcpy(&w, bytes + i + 8 * k, 8);
            lane[k] = (lane[k] ^ w) * kOdd;
            lane[k] ^= lane[k] >> 29;
        }
    uint64_t h = lane[0] ^ (lane[1] << 1) ^ (lane[2] << 2) ^ (lane[3] << 3);
    for (; i < size; ++i) h = (h ^ bytes[i]) * kOdd;
    return h ^ (h >> 32);
}

}  // namespace

// What one write takes to the writer thread.
struct SavedMasksFile::Job {
    std::string path;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<std::shared_ptr<SavedMask>> masks;
    MaskBuffer8 selection;
};

struct SavedMasksFile::Writer {
    std::mutex lock;
    std::condition_variable changed;
    std::unique_ptr<Job> pending;
    bool busy = false;     // a write is running
    bool failed = false;   // the last write did not reach the file
    bool stop = false;     // the owner is gone: end when nothing is pending
    std::vector<std::string> removeAfter;  // removed when the running write ends
    std::thread thread;

    static void Run(const std::shared_ptr<Writer>& self);
    static bool Write(Job& job);
    bool Idle() const { return !busy && !pending; }
};

namespace {

std::mutex holdLock;
std::function<void()> holdWrites;

}  // namespace

// The document form of the job's masks and selection, written to a new file
// renamed over the job's path.
bool SavedMasksFile::Writer::Write(Job& job)
{
    CBVDoc masks;
    masks.width = job.width;
    masks.height = job.height;
    for (const std::shared_ptr<SavedMask>& m : job.masks) masks.savedMasks.push_back(m.get());
    masks.selection.Swap(job.selection);
    ByteWriter out;
    DocArchive archive(out, DocForm::Internal);
    const bool packed = masks.Serialize(archive, 1) != 0;
    masks.savedMasks.clear();  // shared with the owner's copies, not owned here
    if (!packed) return false;
    AtomicFile file;
    return file.Open(job.path, 0600) && file.Write(out.Data().data(), out.Size()) && file.Commit();
}

void SavedMasksFile::Writer::Run(const std::shared_ptr<Writer>& self)
{
    std::unique_lock<std::mutex> g(self->lock);
    for (;;) {
        self->changed.wait(g, [&] { return self->pending || self->stop; });
        if (!self->pending) return;
        std::unique_ptr<Job> job = std::move(self->pending);
        self->busy = true;
        g.unlock();
        std::function<void()> hold;
        {
            std::lock_guard<std::mutex> h(holdLock);
            hold = holdWrites;
        }
        if (hold) hold();
        const bool written = Write(*job);
        job.reset();
        g.lock();
        self->busy = false;
        self->failed = !written;
        for (const std::string& gone : self->removeAfter) fsys::RemoveFile(gone);
        self->removeAfter.clear();
        self->changed.notify_all();
    }
}

void SavedMasksFile::HoldWritesForTesting(std::function<void()> hold)
{
    std::lock_guard<std::mutex> h(holdLock);
    holdWrites = std::move(hold);
}

SavedMasksFile::SavedMasksFile() = default;

SavedMasksFile::SavedMasksFile(SavedMasksFile&& other) noexcept
    : writer_(std::move(other.writer_)),
      path_(std::exchange(other.path_, {})),
      written_(std::exchange(other.written_, {})),
      kept_(other.kept_)
{
}

SavedMasksFile& SavedMasksFile::operator=(SavedMasksFile&& other) noexcept
{
    if (this != &other) {
        SavedMasksFile gone(std::move(*this));
        writer_ = std::move(other.writer_);
        path_ = std::exchange(other.path_, {});
        written_ = std::exchange(other.written_, {});
        kept_ = other.kept_;
    }
    return *this;
}

SavedMasksFile::~SavedMasksFile()
{
    if (!kept_) Remove();
    if (!writer_) return;
    bool idle;
    {
        std::lock_guard<std::mutex> g(writer_->lock);
        writer_->stop = true;
        idle = writer_->Idle();
    }
    writer_->changed.notify_all();
    // A write that outlasted every bound goes on without its owner (the
    // thread holds the writer's state).
    if (idle) writer_->thread.join();
    else writer_->thread.detach();
}

SavedMasksFile::Signature SavedMasksFile::SignatureOf(const CBVDoc& doc)
{
    Signature s;
    for (const SavedMask* m : doc.savedMasks)
        s.emplace_back(std::u16string(m->name, BoundedLength(m->name, 32)), m->x, m->y, m->mask.width,
                       m->mask.height, m->mask.HasPixels(),
                       m->mask.HasPixels() ? DigestOf(m->mask.pixels, m->mask.size) : 0);
    if (doc.selection.HasPixels())
        s.emplace_back(u"", 0, 0, doc.selection.width, doc.selection.height, true,
                       DigestOf(doc.selection.pixels, doc.selection.size));
    return s;
}

bool SavedMasksFile::Update(const CBVDoc& doc)
{
    bool reported = true;
    if (writer_) {
        std::lock_guard<std::mutex> g(writer_->lock);
        if (writer_->failed) {
            // The last bytes did not reach the file: they are written again.
            writer_->failed = false;
            written_.clear();
            reported = false;
        }
    }
    auto job = std::make_unique<Job>();
    {
        CriticalLock hold(doc.lock);
        Signature now = SignatureOf(doc);
        if (now == written_ && (now.empty() || !path_.empty())) return reported;
        if (now.empty()) {
            // Nothing selected any more: the caller does not wait for a
            // write still running (it removes the file when it ends).
            Drop(0);
            return reported;
        }
        job->width = doc.width;
        job->height = doc.height;
        // Every saved mask is copied for every write: a mask refilled in
        // place ("Lastarea" at each new selection) can get back the same
        // buffer, so its place and buffer do not tell that it changed.
        for (const SavedMask* m : doc.savedMasks) {
            auto copy = std::make_shared<SavedMask>();
            if (!copy->CopyFrom(*m)) return false;
            copy->preview.Free();
            job->masks.push_back(std::move(copy));
        }
        if (doc.selection.HasPixels() && !job->selection.CopyFrom(doc.selection)) return false;
        written_ = std::move(now);
    }
    if (path_.empty()) path_ = tempfolder::CreateFile("masks", ".bvtmp");
    if (path_.empty()) {
        written_.clear();
        return false;
    }
    job->path = path_;
    if (!writer_) {
        writer_ = std::make_shared<Writer>();
        writer_->thread = std::thread(Writer::Run, writer_);
    }
    {
        std::lock_guard<std::mutex> g(writer_->lock);
        writer_->pending = std::move(job);  // replaces one not yet begun
    }
    writer_->changed.notify_all();
    return reported;
}

bool SavedMasksFile::Finish(int boundMs)
{
    if (!writer_) return true;
    std::unique_lock<std::mutex> g(writer_->lock);
    const auto idle = [&] { return writer_->Idle(); };
    if (boundMs < 0) writer_->changed.wait(g, idle);
    else writer_->changed.wait_for(g, std::chrono::milliseconds(boundMs), idle);
    return writer_->Idle();
}

bool SavedMasksFile::Writing() const
{
    if (!writer_) return false;
    std::lock_guard<std::mutex> g(writer_->lock);
    return !writer_->Idle();
}

void SavedMasksFile::Keep()
{
    Finish(kFinishBoundMs);
    kept_ = true;
}

void SavedMasksFile::Remove() { Drop(kFinishBoundMs); }

void SavedMasksFile::Drop(int boundMs)
{
    if (writer_) {
        std::unique_lock<std::mutex> g(writer_->lock);
        writer_->pending.reset();
        writer_->failed = false;
        if (boundMs > 0)
            writer_->changed.wait_for(g, std::chrono::milliseconds(boundMs), [&] { return !writer_->busy; });
        // A write still running removes the file itself when it ends.
        if (writer_->busy && !path_.empty()) writer_->removeAfter.push_back(path_);
        else if (!path_.empty()) fsys::RemoveFile(path_);
    } else if (!path_.empty()) {
        fsys::RemoveFile(path_);
    }
    path_.clear();
    written_.clear();
}

int SavedMasksFile::Restore(const std::string& path, CBVDoc& doc, bool* selection)
{
    if (selection) *selection = false;
    const auto bytes = fsys::ReadFileBytes(path, kMaxMasksFileBytes);
    if (!bytes) return 0;
    ByteReader in(*bytes);
    DocArchive archive(in, DocForm::Internal);
    CBVDoc read;
    if (!read.Serialize(archive, 1) || read.LayerCount() != 0) return 0;
    CriticalLock hold(doc.lock);
    int added = 0;
    for (SavedMask*& m : read.savedMasks) {
        doc.savedMasks.push_back(m);
        m = nullptr;
        ++added;
    }
    read.savedMasks.clear();
    // The selection fits the canvas it was made on (the reader checked it
    // against the file's canvas): only that of the same size comes back.
    if (read.selection.HasPixels() && !doc.selection.HasPixels() && read.selection.width == doc.width &&
        read.selection.height == doc.height) {
        doc.selection.Swap(read.selection);
        if (selection) *selection = true;
    }
    return added;
}
