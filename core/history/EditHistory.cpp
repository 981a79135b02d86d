#include "core/history/EditHistory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "core/algorithm/CAlgorithm.h"
#include "core/document/CBVDoc.h"
#include "core/document/CBVLayer.h"
#include "core/document/DocArchive.h"
#include "core/document/PackedPixelBlock.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/pixels/ByteCopy.h"
#include "core/pixels/ColorTables.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/system/SystemInfo.h"
#include "platform/files/TempFolder.h"
#include "platform/system/WideString.h"

namespace {

HistoryServices g_baseServices;
// The editor's replayer of kind-64 steps (set at start).
StepReplayer g_stepReplayer;
std::atomic<bool> g_haveStepReplayer{false};
// The program's services for histories that were given none (set at start).
std::atomic<HistoryServices*> g_programServices{nullptr};

// Partial steps since the last snapshot may add up to this many canvas
// areas before a whole-layer step is stored as a snapshot instead.
constexpr double kSnapshotArea = 3.0;

bool WriteAt(int fd, const uint8_t* data, size_t n, uint64_t offset)
{
    while (n > 0) {
        const ssize_t w = pwrite(fd, data, n, static_cast<off_t>(offset));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
        offset += static_cast<uint64_t>(w);
    }
    return true;
}

bool ReadAt(int fd, uint8_t* data, size_t n, uint64_t offset)
{
    while (n > 0) {
        const ssize_t r = pread(fd, data, n, static_cast<off_t>(offset));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        data += r;
        n -= static_cast<size_t>(r);
        offset += static_cast<uint64_t>(r);
    }
    return true;
}

// The layer attributes a kind-32 step keeps (no pixels, no id change).
struct LayerAttributes {
    int32_t x, y, movable;
    std::u16string name;
    uint8_t opacity, blendMode, visible;
};

class RenderLock {
public:
    explicit RenderLock(HistoryServices& s) : s_(s) { s_.LockRender(); }
    ~RenderLock() { s_.UnlockRender(); }

private:
    HistoryServices& s_;
};

}  // namespace

// ---- HistoryStep --------------------------------------------------------

const uint8_t* HistoryStep::Parameters() const
{
    if (!hasParameters || paramLength == 0) return nullptr;
    return paramLength > kStepInlineParams ? heapParams.data() : params;
}

Rect HistoryStep::StoredRect() const
{
    return Rect(static_cast<int32_t>(LoadLE32(params)), static_cast<int32_t>(LoadLE32(params + 4)),
                static_cast<int32_t>(LoadLE32(params + 8)), static_cast<int32_t>(LoadLE32(params + 12)));
}

void HistoryStep::Write(ByteWriter& out) const
{
    out.FixedU16(std::u16string_view(name, BoundedLength(name, 32)), 32);
    out.U32(static_cast<uint32_t>(offset));
    out.U32(static_cast<uint32_t>(length));
    out.U8(kind);
    out.U8(static_cast<uint8_t>(std::clamp(layerIndex, 0, 255)));
    out.U16(static_cast<uint16_t>(offset >> 32));
    out.U32(layerId);
    out.U8(hasParameters);
    out.U8(static_cast<uint8_t>(length >> 32));
    out.U16(stepId);
    out.Bytes(params, sizeof params);
    out.U32(paramLength);
    out.PointerSlot(4);
}

bool HistoryStep::Read(ByteReader& in)
{
    HistoryStep s;
    const std::u16string text = in.FixedU16(32);
    std::memcpy(s.name, text.data(), std::min<size_t>(text.size(), 31) * sizeof(char16_t));
    const uint32_t offLow = in.U32();
    const uint32_t lenLow = in.U32();
    s.kind = in.U8();
    s.layerIndex = in.U8();
    const uint16_t offHigh = in.U16();
    s.layerId = in.U32();
    s.hasParameters = in.U8();
    const uint8_t lenHigh = in.U8();
    s.stepId = in.U16();
    in.Bytes(s.params, sizeof s.params);
    s.paramLength = in.U32();
    in.PointerSlot(4);
    if (in.Failed()) return false;
    s.offset = (static_cast<uint64_t>(offHigh) << 32) | offLow;
    s.length = (static_cast<uint64_t>(lenHigh) << 32) | lenLow;
    if (s.paramLength > kStepInlineParams) {
        // The long block lived only in the writer's memory.
        s.hasParameters = 0;
        s.paramLength = 0;
    }
    *this = std::move(s);
    return true;
}

// ---- services -----------------------------------------------------------

void SetStepReplayer(StepReplayer replayer)
{
    g_stepReplayer = std::move(replayer);
    g_haveStepReplayer = static_cast<bool>(g_stepReplayer);
}

bool HasStepReplayer() { return g_haveStepReplayer.load(); }

std::u16string HistoryServices::LookupText(std::u16string_view key) { return std::u16string(key); }

std::string HistoryServices::CreateSwapFile(int* fd) { return tempfolder::CreateFileOpen("his", ".bvtmp", fd); }

std::optional<uint64_t> HistoryServices::FreeSpace(const std::string& folder) { return fsys::FreeSpace(folder); }

void SetDefaultHistoryServices(HistoryServices* services) { g_programServices.store(services); }

HistoryServices& DefaultHistoryServices()
{
    HistoryServices* s = g_programServices.load();
    return s ? *s : g_baseServices;
}

HistoryServices& EditHistory::Services() { return services_ ? *services_ : DefaultHistoryServices(); }

// ---- EditHistory --------------------------------------------------------

// The opening step's write: the thread, and what it found.  The thread owns
// the copy of the document and touches nothing else of the history but the
// swap file's descriptor, which stays open until the thread is joined.
struct EditHistory::PendingWrite {
    std::unique_ptr<CBVDoc> copy;
    // An added-layer step instead: the copy of the layer and the bytes
    // before it (its place, the layer count and the active layer).
    std::unique_ptr<CBVLayer> layer;
    std::vector<uint8_t> layerHead;
    // When set, the copy's image only points into this block (it owns no
    // pixels of its own).
    std::shared_ptr<const PixelBuffer16> layerPixels;
    // Where the step is listed, and what the list held before it came (put
    // back when the write fails); the opening step is index 0 of an empty
    // list.
    size_t index = 0;
    bool opening = true;
    int previousCurrent = -1;
    double previousArea = 0.0;
    std::vector<HistoryStep> redo;
    // When set, the step is of kind kStepPicture: the copy's head
    // (`head`, the document without its pixels) and this picture.
    PixelBuffer8 picture;
    int colorSpace = 1;
    int channels = 4;
    std::vector<uint8_t> head;
    // The picture step is written in parts, each taken by whoever comes
    // first: the writing thread, and a thread that waits for the step (so
    // a wait never hangs on the writing thread's low priority).  The one
    // that ends the last part sets the length and frees the picture.
    int32_t parts = 0;
    std::atomic<int32_t> nextPart{0};
    std::atomic<int32_t> partsDone{0};
    std::atomic<bool> partFailed{false};
    uint64_t length = 0;    // 0: the write failed
    uint64_t expected = 0;  // counted when the step was listed
    std::atomic<bool> ended{false};
    std::thread thread;
};

EditHistory::EditHistory() = default;

EditHistory::EditHistory(HistoryServices* services) : services_(services) {}

EditHistory::~EditHistory()
{
    // A write still running ends before the swap file goes; its page is
    // going too, so nobody hears how it ended.
    if (writer_) {
        if (writer_->parts > 0) WritePictureParts(*writer_, fd_);
        writer_->thread.join();
        writer_.reset();
    }
    Clear();
    CloseSwap();
}

int EditHistory::FinishPendingStep()
{
    if (!writer_) return 1;
    if (writer_->parts > 0) WritePictureParts(*writer_, fd_);
    writer_->thread.join();
    // A length other than the one listed would leave the crash-recovery
    // file wrong: the step then counts as not written.
    const uint64_t length = writer_->length == writer_->expected ? writer_->length : 0;
    const std::unique_ptr<PendingWrite> done = std::move(writer_);
    if (length == 0) {
        // Never written: the list is as it was before the step came.
        steps.resize(std::min(steps.size(), done->index));
        if (done->opening) {
            steps.clear();
            current = -1;
            areaSinceSnapshot = 0.0;
            return 0;
        }
        for (HistoryStep& s : done->redo) steps.push_back(std::move(s));
        current = done->previousCurrent;
        areaSinceSnapshot = done->previousArea;
        Services().StepNotRecorded(done->expected);
        Services().RefreshPanel();
        return 0;
    }
    if (done->index < steps.size()) steps[done->index].length = length;
    return 1;
}

bool EditHistory::FinishPendingStepIfWritten()
{
    if (writer_ && writer_->ended.load(std::memory_order_acquire)) FinishPendingStep();
    return !writer_;
}

void EditHistory::CloseSwap()
{
    FinishPendingStep();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (ownsSwap_ && !swapPath_.empty()) fsys::RemoveFile(swapPath_);
    ownsSwap_ = false;
    swapPath_.clear();
}

int EditHistory::Open(CBVDoc* doc)
{
    FinishPendingStep();
    CloseSwap();
    Clear();
    doc_ = doc;
    int fd = -1;
    std::string path = Services().CreateSwapFile(&fd);
    if (path.empty() || fd < 0) return 0;
    swapPath_ = std::move(path);
    fd_ = fd;
    ownsSwap_ = true;
    return 1;
}

int EditHistory::Attach(CBVDoc* doc, const std::string& swapPath, std::vector<HistoryStep> recorded)
{
    FinishPendingStep();
    CloseSwap();
    Clear();
    doc_ = doc;
    const int fd = open(swapPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return 0;
    }
    fd_ = fd;
    swapPath_ = swapPath;
    ownsSwap_ = false;
    steps = std::move(recorded);
    for (HistoryStep& s : steps) s.serial = nextSerial_++;
    return 1;
}

void EditHistory::Clear()
{
    FinishPendingStep();
    steps.clear();
    current = -1;
    areaSinceSnapshot = 0.0;
}

size_t EditHistory::WriteLayerRegion(ByteWriter& out, CBVLayer& layer, Rect rect)
{
    const size_t start = out.Size();
    DocArchive archive(out, DocForm::Internal);
    if (rect.left == rect.right || rect.top == rect.bottom) return layer.Serialize(archive) ? out.Size() - start : 0;
    const Rect r = Rect(std::min(rect.left, rect.right), std::min(rect.top, rect.bottom),
                        std::max(rect.left, rect.right), std::max(rect.top, rect.bottom));
    CriticalLock hold(layer.lock);
    if (!layer.image.HasPixels() || r.left < 0 || r.top < 0 || r.right > layer.image.width ||
        r.bottom > layer.image.height)
        return 0;
    PixelBuffer16 part;
    if (!part.Create(r.Width(), r.Height())) return 0;
    for (int32_t j = 0; j < r.Height(); ++j)
        std::memcpy(part.Row(j), layer.image.At(r.left, r.top + j), static_cast<size_t>(r.Width()) * 8);
    return archive.WriteImage(part) ? out.Size() - start : 0;
}

size_t EditHistory::WriteDocument(ByteWriter& out)
{
    const size_t start = out.Size();
    DocArchive archive(out, DocForm::Internal);
    return doc_->Serialize(archive, 0) ? out.Size() - start : 0;
}

size_t EditHistory::WriteLayerProperties(ByteWriter& out)
{
    const size_t start = out.Size();
    out.U32(static_cast<uint32_t>(doc_->LayerCount()));
    out.I32(doc_->activeLayer);
    for (const CBVLayer* l : doc_->layers) {
        out.I32(l->x);
        out.I32(l->y);
        out.FixedU16(std::u16string_view(l->name, BoundedLength(l->name, kLayerNameUnits)), kLayerNameUnits);
        out.U8(l->opacity);
        out.U8(l->blendMode);
        out.U8(l->visible);
        out.I32(l->movable);
    }
    return out.Size() - start;
}

int EditHistory::ReadLayerProperties(ByteReader& in)
{
    const uint32_t count = in.U32();
    const int32_t active = in.I32();
    if (in.Failed() || count != static_cast<uint32_t>(doc_->LayerCount())) return 0;
    if (active < 0 || static_cast<uint32_t>(active) >= count) return 0;
    // Read everything before changing anything, so a short step changes nothing.
    std::vector<LayerAttributes> read(count);
    for (LayerAttributes& a : read) {
        a.x = in.I32();
        a.y = in.I32();
        a.name = in.FixedU16(kLayerNameUnits);
        a.opacity = in.U8();
        a.blendMode = in.U8();
        a.visible = in.U8();
        a.movable = in.I32();
    }
    if (in.Failed()) return 0;
    // A position must fit like one read with the layer's pixels.
    for (uint32_t i = 0; i < count; ++i) {
        const CBVLayer& l = *doc_->layers[i];
        if (!StoredPlacementFits(read[i].x, read[i].y, l.image.width, l.image.height) ||
            (l.mask.HasPixels() && !StoredPlacementFits(read[i].x, read[i].y, l.mask.width, l.mask.height)))
            return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        CBVLayer& l = *doc_->layers[i];
        const LayerAttributes& a = read[i];
        CriticalLock hold(l.lock);
        l.x = a.x;
        l.y = a.y;
        std::memset(l.name, 0, sizeof l.name);
        std::memcpy(l.name, a.name.data(), std::min<size_t>(a.name.size(), kLayerNameUnits - 1) * sizeof(char16_t));
        l.opacity = a.opacity;
        l.blendMode = a.blendMode;
        l.visible = a.visible;
        l.movable = a.movable;
    }
    doc_->activeLayer = active;
    return 1;
}

int EditHistory::RestoreLayerPixels(ByteReader& in, uint32_t layerId, Rect rect)
{
    CBVLayer* layer = nullptr;
    for (CBVLayer* l : doc_->layers)
        if (l->id == layerId) {
            layer = l;
            break;
        }
    if (!layer) return 0;
    DocArchive archive(in, DocForm::Internal);
    if (rect.left == rect.right || rect.top == rect.bottom) return layer->Serialize(archive);
    PixelBuffer16 part;
    if (!archive.ReadImage(&part) || !part.HasPixels()) return 0;
    const int32_t left = std::min(rect.left, rect.right);
    const int32_t top = std::min(rect.top, rect.bottom);
    CriticalLock hold(layer->lock);
    // The stored block must fit the layer where it goes.
    if (left < 0 || top < 0 || part.width > layer->image.width - left || part.height > layer->image.height - top)
        return 0;
    for (int32_t j = 0; j < part.height; ++j)
        std::memcpy(layer->image.At(left, top + j), part.Row(j), static_cast<size_t>(part.width) * 8);
    return 1;
}

namespace {

// What an added-layer step keeps before the layer: the layer count and the
// active layer after it and the layer's place.
constexpr uint32_t kAddedLayerMagic = 0x4C444142;  // "BADL"

void WriteAddedLayerHead(ByteWriter& out, const CBVDoc& doc, int index)
{
    out.U32(kAddedLayerMagic);
    out.U32(static_cast<uint32_t>(doc.LayerCount()));
    out.U32(static_cast<uint32_t>(index));
    out.I32(doc.activeLayer);
}

}  // namespace

int EditHistory::RestoreAddedLayer(ByteReader& in, uint32_t layerId)
{
    const uint32_t magic = in.U32(), count = in.U32(), index = in.U32();
    const int32_t active = in.I32();
    // Done on the state before it: one layer fewer than it left.
    if (in.Failed() || magic != kAddedLayerMagic || count != static_cast<uint32_t>(doc_->LayerCount()) + 1 ||
        index >= count || active < 0 || static_cast<uint32_t>(active) >= count)
        return 0;
    auto layer = std::make_unique<CBVLayer>();
    DocArchive archive(in, DocForm::Internal);
    if (!layer->Serialize(archive) || layer->id != layerId || !layer->image.HasPixels()) return 0;
    // A place must fit as one read with a whole document.
    if (!StoredPlacementFits(layer->x, layer->y, layer->image.width, layer->image.height) ||
        (layer->mask.HasPixels() && !StoredPlacementFits(layer->x, layer->y, layer->mask.width, layer->mask.height)))
        return 0;
    CriticalLock hold(doc_->lock);
    doc_->layers.insert(doc_->layers.begin() + index, layer.release());
    doc_->activeLayer = active;
    return 1;
}

int EditHistory::AddStep(uint8_t kind, int layerIndex, std::u16string_view nameKey, int hasParameters,
                         uint16_t stepId, const void* parameters, size_t parameterLength)
{
    FinishPendingStep();
    if (!doc_ || fd_ < 0) return 0;
    if (kind != kStepLayer && kind != kStepRect && kind != kStepAddedLayer && kind != kStepAttributes &&
        kind != kStepReplayed && kind != kStepDocument)
        return 0;
    if (kind == kStepRect && (!parameters || parameterLength < 16)) return 0;
    if (parameterLength > UINT32_MAX) return 0;

    if (steps.empty() || current < 0) {
        kind = kStepDocument;
    } else if (kind == kStepLayer && (doc_->LayerCount() == 1 || areaSinceSnapshot > kSnapshotArea)) {
        kind = kStepDocument;
    } else if (kind == kStepAddedLayer) {
        const CBVLayer* added = doc_->GetLayer(layerIndex < 0 ? doc_->activeLayer : layerIndex);
        // The first layer of a document made the canvas: the whole document.
        if (!added || added->IsTextLayer() || doc_->LayerCount() < 2 || areaSinceSnapshot > kSnapshotArea)
            kind = kStepDocument;
    } else if (kind == kStepReplayed && (!hasParameters || !HasStepReplayer() || areaSinceSnapshot > kSnapshotArea)) {
        // A replay starts from the last whole document: the chain of steps
        // done again stays short.
        kind = kStepDocument;
    }

    HistoryStep step;
    step.kind = kind;
    const std::u16string shown = Services().LookupText(nameKey);
    CopyStringTruncated(step.name, 32, shown);
    step.nameKey.assign(nameKey);
    const auto* bytes = static_cast<const uint8_t*>(parameters);
    if (hasParameters) {
        // A replayable step keeps its id also without a block (a turn, a
        // flip, the automatic white balance).
        step.hasParameters = 1;
        step.stepId = stepId;
        if (bytes && parameterLength > 0) {
            step.paramLength = static_cast<uint32_t>(parameterLength);
            if (parameterLength <= kStepInlineParams)
                std::memcpy(step.params, bytes, parameterLength);
            else
                step.heapParams.assign(bytes, bytes + parameterLength);
        }
    }
    const int index = layerIndex < 0 ? doc_->activeLayer : layerIndex;
    step.layerIndex = index;
    const bool haveCurrent = current >= 0 && current < static_cast<int>(steps.size());
    step.offset = haveCurrent ? steps[current].offset + steps[current].length : 0;

    if (kind == kStepAddedLayer) {
        size_t pixelBytes = 0;
        {
            CriticalLock hold(doc_->lock);
            if (const CBVLayer* l = doc_->GetLayer(index)) pixelBytes = l->image.size + l->mask.size;
        }
        if (pixelBytes >= backgroundStepBytes) {
            const int behind = AddLayerStepBehind(step, haveCurrent, index);
            if (behind >= 0) return behind;
        }
    }
    if (kind == kStepDocument && haveCurrent) {
        size_t pixelBytes = 0;
        {
            CriticalLock hold(doc_->lock);
            for (const CBVLayer* l : doc_->layers) pixelBytes += l->image.size + l->mask.size;
        }
        if (pixelBytes >= backgroundStepBytes) {
            const int mapped = AddDocumentStepMapped(step, haveCurrent);
            if (mapped >= 0) return mapped;
            const int behind = AddDocumentStepBehind(step, haveCurrent);
            if (behind >= 0) return behind;
        }
    }

    ByteWriter data;
    double area = 0.0;
    {
        Services().ShowBusy();
        CriticalLock hold(doc_->lock);
        const double canvas = static_cast<double>(doc_->width) * static_cast<double>(doc_->height);
        CBVLayer* layer = doc_->GetLayer(index);
        switch (kind) {
        case kStepLayer:
            if (layer) {
                step.layerId = layer->id;
                step.length = WriteLayerRegion(data, *layer, Rect());
                if (canvas > 0) area = static_cast<double>(layer->image.count) / canvas;
            }
            break;
        case kStepRect: {
            std::memcpy(step.params, bytes, 16);
            step.stepId = stepId;
            const Rect r = step.StoredRect();
            if (layer) {
                step.layerId = layer->id;
                step.length = WriteLayerRegion(data, *layer, r);
                if (canvas > 0)
                    area = std::abs(static_cast<double>(r.right - r.left) * static_cast<double>(r.bottom - r.top)) / canvas;
            }
            break;
        }
        case kStepAddedLayer:
            if (layer) {
                step.layerId = layer->id;
                WriteAddedLayerHead(data, *doc_, index);
                const size_t head = data.Size();
                const size_t written = WriteLayerRegion(data, *layer, Rect());
                step.length = written ? head + written : 0;
                if (canvas > 0) area = static_cast<double>(layer->image.count) / canvas;
            }
            break;
        case kStepAttributes:
            step.length = WriteLayerProperties(data);
            break;
        case kStepReplayed:
            // What the replay must leave, to tell a replay that went astray.
            data.U32(static_cast<uint32_t>(doc_->width));
            data.U32(static_cast<uint32_t>(doc_->height));
            data.U32(static_cast<uint32_t>(doc_->LayerCount()));
            step.length = data.Size();
            area = 1.0;
            break;
        default:
            step.length = WriteDocument(data);
            break;
        }
        Services().HideBusy();
    }
    if (step.length == 0) return 0;
    // A full disk would fail the next save as well: the step is not written
    // when it would leave less than the reserve, and the page says so.
    if (RoomForStep(step.offset, data.Size()) == 0) return 0;
    if (!WriteAt(fd_, data.Data().data(), data.Size(), step.offset)) {
        Services().StepNotRecorded(data.Size());
        return 0;
    }

    ListWrittenStep(step, haveCurrent, area);
    return 1;
}

int EditHistory::AddAddedLayerStep(int layerIndex, std::u16string_view nameKey,
                                   std::shared_ptr<const PixelBuffer16> samePixels)
{
    samePixels_ = std::move(samePixels);
    const int added = AddStep(kStepAddedLayer, layerIndex, nameKey, 0, 0, nullptr, 0);
    samePixels_.reset();
    return added;
}

int EditHistory::RoomForStep(uint64_t offset, uint64_t bytes)
{
    struct stat st {};
    if (fstat(fd_, &st) != 0) return -1;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const uint64_t grows = offset + bytes > size ? offset + bytes - size : 0;
    const std::optional<uint64_t> free = grows ? Services().FreeSpace(fsys::DirectoryOf(swapPath_)) : std::nullopt;
    if (free && *free < grows + kHistoryReserveBytes) {
        Services().StepNotRecorded(bytes);
        return 0;
    }
    return 1;
}

void EditHistory::ListWrittenStep(HistoryStep& step, bool haveCurrent, double area)
{
    // Only now that the data is safely written do the redo steps go.
    if (haveCurrent)
        steps.resize(static_cast<size_t>(current) + 1);
    else
        steps.clear();
    if (step.kind == kStepDocument)
        areaSinceSnapshot = 0.0;
    else
        areaSinceSnapshot += area;
    step.area = area;
    step.serial = nextSerial_++;
    steps.push_back(std::move(step));
    current = static_cast<int>(steps.size()) - 1;
    if (current > 0) Services().WriteStatusFile();
    Services().RefreshPanel();
}

namespace {

// The bytes something serialized in the internal form takes, counted
// through a sink that copies nothing; 0 when it cannot be serialized.
template <typename Serialize>
uint64_t CountedBytes(Serialize serialize)
{
    uint64_t counted = 0;
    ByteWriter head;
    DocArchive counter(head, DocForm::Internal);
    counter.SetSink([&counted](const void*, size_t n) {
        counted += n;
        return true;
    });
    if (!serialize(counter) || !counter.Flush()) return 0;
    return counted;
}

// Writes something serialized in the internal form into `fd` from
// `offset`, straight from its pixels as they are in memory (no buffer as
// large as the photo); the bytes written, 0 on a failure.
template <typename Serialize>
uint64_t WriteSerializedAt(int fd, uint64_t offset, Serialize serialize)
{
    uint64_t at = offset;
    ByteWriter head;
    DocArchive archive(head, DocForm::Internal);
    archive.SetSink([fd, &at](const void* bytes, size_t n) {
        if (!WriteAt(fd, static_cast<const uint8_t*>(bytes), n, at)) return false;
        at += n;
        return true;
    });
    if (!serialize(archive) || !archive.Flush()) return 0;
    return at - offset;
}

// The bytes a whole-document step of `doc` takes; 0 when it cannot be
// serialized.
uint64_t CountedDocumentBytes(CBVDoc& doc)
{
    return CountedBytes([&doc](DocArchive& a) { return doc.Serialize(a, 0) != 0; });
}

// Writes `doc` as a whole-document step into `fd` from `offset`; the bytes
// written, 0 on a failure.
uint64_t WriteDocumentAt(int fd, CBVDoc& doc, uint64_t offset)
{
    return WriteSerializedAt(fd, offset, [&doc](DocArchive& a) { return doc.Serialize(a, 0) != 0; });
}

// The data of a kStepPicture step: a fixed part (magic, colour space,
// channels, two zero bytes, width, height, head length; little-endian),
// the head (the document serialized with its one layer without pixels),
// then the picture's rows, B G R (A) each pixel.
constexpr uint32_t kPictureStepMagic = 0x38505642;  // "BVP8"
constexpr size_t kPictureFixedBytes = 20;
// Rows are read and written in parts of about this many bytes.
constexpr size_t kPicturePartBytes = size_t(4) << 20;

struct PictureStepHead {
    int colorSpace = 1;
    int channels = 4;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> document;
    uint64_t pixelsAt = 0;  // file offset of the first row
};

uint64_t PictureStepBytes(size_t headBytes, int32_t width, int32_t height, int channels)
{
    return kPictureFixedBytes + headBytes +
           static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * static_cast<uint64_t>(channels);
}

// 3 when every pixel of the picture is opaque (its alpha then need not be kept), else 4.
int PictureChannels(const PixelBuffer8& picture)
{
    const uint8_t* p = picture.Bytes();
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight pixels at a time: their alpha bytes ANDed.
        constexpr uint64_t kAlphas = 0xFF000000FF000000ull;
        for (; i + 8 <= picture.count; i += 8) {
            uint64_t a, b, c, d;
            std::memcpy(&a, p + i * 4, 8);
            std::memcpy(&b, p + i * 4 + 8, 8);
            std::memcpy(&c, p + i * 4 + 16, 8);
            std::memcpy(&d, p + i * 4 + 24, 8);
            if ((a & b & c & d & kAlphas) != kAlphas) return 4;
        }
    }
    for (; i < picture.count; ++i)
        if (p[i * 4 + 3] != 255) return 4;
    return 3;
}

// n pixels of 4 bytes (B G R A) packed to 3 (B G R).
void PackOpaquePixels(const uint8_t* from, uint8_t* to, size_t n)
{
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Each pixel stored whole; its fourth byte is the next pixel's first.
        for (; i + 1 < n; ++i) {
            uint32_t v;
            std::memcpy(&v, from + i * 4, 4);
            std::memcpy(to + i * 3, &v, 4);
        }
    }
    for (; i < n; ++i) std::memcpy(to + i * 3, from + i * 4, 3);
}

// n pixels of 3 bytes (B G R) made 4 (B G R A) with alpha 255.
void UnpackOpaquePixels(const uint8_t* from, uint8_t* to, size_t n)
{
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 1 < n; ++i) {
            uint32_t v;
            std::memcpy(&v, from + i * 3, 4);
            v |= 0xFF000000u;
            std::memcpy(to + i * 4, &v, 4);
        }
    }
    for (; i < n; ++i) {
        std::memcpy(to + i * 4, from + i * 3, 3);
        to[i * 4 + 3] = 255;
    }
}

int32_t PictureRowsAPart(int32_t width, int channels)
{
    const size_t row = std::max<size_t>(1, static_cast<size_t>(width) * static_cast<size_t>(channels));
    return static_cast<int32_t>(std::clamp<size_t>(kPicturePartBytes / row, 1, INT32_MAX));
}

// Writes part `k` of a picture step's data at `offset`: part 0 the fixed
// part and the head, part k > 0 the k-th band of rows.  Opaque rows are
// packed in `packed`, made once for all the parts one thread writes (a
// fresh block a part would have each of its pages cleared and faulted in
// again).  false on a failure.
bool WritePictureStepPart(int fd, const std::vector<uint8_t>& head, const PixelBuffer8& picture, int colorSpace,
                          int channels, uint64_t offset, int32_t k, std::unique_ptr<uint8_t[]>& packed)
{
    if (k == 0) {
        ByteWriter fixed;
        fixed.U32(kPictureStepMagic);
        fixed.U8(static_cast<uint8_t>(colorSpace));
        fixed.U8(static_cast<uint8_t>(channels));
        fixed.U16(0);
        fixed.U32(static_cast<uint32_t>(picture.width));
        fixed.U32(static_cast<uint32_t>(picture.height));
        fixed.U32(static_cast<uint32_t>(head.size()));
        fixed.Bytes(head.data(), head.size());
        return WriteAt(fd, fixed.Data().data(), fixed.Size(), offset);
    }
    const size_t rowBytes = static_cast<size_t>(picture.width) * static_cast<size_t>(channels);
    const int32_t part = PictureRowsAPart(picture.width, channels);
    const int32_t y = (k - 1) * part;
    const int32_t rows = std::min(part, picture.height - y);
    const size_t bytes = rowBytes * static_cast<size_t>(rows);
    const uint8_t* from = picture.Row(y);
    if (channels == 3) {
        if (!packed) {
            // Every band but the last has `part` rows.
            const size_t most = rowBytes * static_cast<size_t>(std::min(part, picture.height));
            packed.reset(new (std::nothrow) uint8_t[most]);
            if (!packed) return false;
            PrefaultBytes(packed.get(), most);
        }
        PackOpaquePixels(from, packed.get(), static_cast<size_t>(picture.width) * static_cast<size_t>(rows));
        from = packed.get();
    }
    return WriteAt(fd, from, bytes, offset + kPictureFixedBytes + head.size() + rowBytes * static_cast<size_t>(y));
}

// A picture step's 8-bit pixels (B G R A) in the layer's form.
void PicturePixelsTo16(int colorSpace, const uint8_t* from, uint16_t* to, size_t count)
{
    if (colorSpace == 2)
        ConvertPixels8To16FromAdobeRgb(from, to, count);
    else
        ConvertPixels8To16FromSrgb(from, to, count);
}

// The rows of a picture step made into the layer's form: into `into` (its
// rows, the picture's size), or each compared with the same row of
// `against`.  The rows go in bands of about kPicturePartBytes over the help
// threads, each band read in one piece and made into the layer's form a
// row at a time; the bands depend only on the picture's size, never on the
// number of threads.  false when a read failed, memory ran out or (with
// `against`) a row differs: no further band is read then.
bool PictureStepRowsTo16(int fd, const PictureStepHead& head, PixelBuffer16* into, const PixelBuffer16* against)
{
    const int32_t part = PictureRowsAPart(head.width, head.channels);
    const size_t width = static_cast<size_t>(head.width);
    const size_t rowBytes = width * static_cast<size_t>(head.channels);
    std::atomic<bool> failed{false};
    RunAllRows(
        head.height,
        [&](int32_t first, int32_t end) {
            std::vector<uint8_t> band, wide;
            std::vector<uint16_t> row16;
            try {
                band.resize(rowBytes * static_cast<size_t>(std::min(part, end - first)));
                if (head.channels == 3) wide.resize(width * 4);
                if (!into) row16.resize(width * 4);
            } catch (const std::bad_alloc&) {
                failed.store(true);
                return 1;
            }
            for (int32_t y = first; y < end && !failed.load(std::memory_order_relaxed); y += part) {
                const int32_t rows = std::min(part, end - y);
                if (!ReadAt(fd, band.data(), rowBytes * static_cast<size_t>(rows),
                            head.pixelsAt + static_cast<uint64_t>(y) * rowBytes)) {
                    failed.store(true);
                    break;
                }
                for (int32_t r = 0; r < rows; ++r) {
                    const uint8_t* from = band.data() + rowBytes * static_cast<size_t>(r);
                    if (head.channels == 3) {
                        UnpackOpaquePixels(from, wide.data(), width);
                        from = wide.data();
                    }
                    uint16_t* to = into ? into->Row(y + r) : row16.data();
                    PicturePixelsTo16(head.colorSpace, from, to, width);
                    if (against && std::memcmp(to, against->Row(y + r), width * 4 * sizeof(uint16_t)) != 0) {
                        failed.store(true);
                        break;
                    }
                }
            }
            return 1;
        },
        part);
    return !failed.load();
}

// A layer's id, place, name and look, without its pixels or mask.
void CopyLayerAttributes(const CBVLayer& from, CBVLayer& to)
{
    to.id = from.id;
    to.x = from.x;
    to.y = from.y;
    to.movable = from.movable;
    to.visible = from.visible;
    to.opacity = from.opacity;
    to.blendMode = from.blendMode;
    std::memcpy(to.name, from.name, sizeof to.name);
}

// The document of a photo as opened without its pixels: everything a
// whole-document step keeps of it but the layer's image.  false when the
// document is not one plain layer.
bool CopyWithoutPixels(const CBVDoc& doc, CBVDoc& copy)
{
    const CBVLayer* only = doc.layers.size() == 1 ? doc.layers.front() : nullptr;
    if (!only || only->IsTextLayer() || only->mask.HasPixels()) return false;
    copy.width = doc.width;
    copy.height = doc.height;
    copy.activeLayer = doc.activeLayer;
    copy.pathFromProject = doc.pathFromProject;
    std::memcpy(copy.path, doc.path, sizeof copy.path);
    auto layer = std::make_unique<CBVLayer>();
    CriticalLock layerHold(only->lock);
    CopyLayerAttributes(*only, *layer);
    copy.layers.push_back(layer.release());
    return true;
}

std::vector<uint8_t> SerializedHead(CBVDoc& copy)
{
    ByteWriter out;
    DocArchive archive(out, DocForm::Internal);
    if (!copy.Serialize(archive, 0)) return {};
    return out.Take();
}

// Reads and checks the fixed part and head of a picture step: every size
// must add up to the step's length, which must lie within the swap file.
bool ReadPictureStepHead(int fd, const HistoryStep& step, PictureStepHead* head)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || step.length < kPictureFixedBytes ||
        step.offset > static_cast<uint64_t>(st.st_size) || step.length > static_cast<uint64_t>(st.st_size) - step.offset)
        return false;
    uint8_t fixedBytes[kPictureFixedBytes];
    if (!ReadAt(fd, fixedBytes, sizeof fixedBytes, step.offset)) return false;
    ByteReader in(std::span<const uint8_t>(fixedBytes, sizeof fixedBytes));
    const uint32_t magic = in.U32();
    const uint8_t colorSpace = in.U8(), channels = in.U8();
    const uint16_t zero = in.U16();
    const uint32_t width = in.U32(), height = in.U32(), headBytes = in.U32();
    if (in.Failed() || magic != kPictureStepMagic || zero != 0 || (channels != 3 && channels != 4) || width == 0 ||
        height == 0 || width > INT32_MAX || height > INT32_MAX || headBytes > step.length - kPictureFixedBytes)
        return false;
    const uint64_t pixelBytes = step.length - kPictureFixedBytes - headBytes;
    const uint64_t rowBytes = uint64_t(width) * channels;
    if (pixelBytes % rowBytes != 0 || pixelBytes / rowBytes != height) return false;
    head->colorSpace = colorSpace;
    head->channels = channels;
    head->width = static_cast<int32_t>(width);
    head->height = static_cast<int32_t>(height);
    try {
        head->document.resize(headBytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    head->pixelsAt = step.offset + kPictureFixedBytes + headBytes;
    return ReadAt(fd, head->document.data(), headBytes, step.offset + kPictureFixedBytes);
}

}  // namespace

int EditHistory::AddDocumentStepMapped(HistoryStep& step, bool haveCurrent)
{
    // The document stays as it is until its bytes are in the file: no copy
    // of it is made, and no thread outlives this call.
    CriticalLock hold(doc_->lock);
    const uint64_t counted = CountedDocumentBytes(*doc_);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (counted == 0 || pageSize <= 0) return -1;
    const uint64_t offset = step.offset;
    if (const int room = RoomForStep(offset, counted); room <= 0) return room;
    const uint64_t mapStart = offset - offset % static_cast<uint64_t>(pageSize);
    const uint64_t mapLength = offset + counted - mapStart;
    if (mapLength > SIZE_MAX || offset + counted > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
        return -1;
    // The step's blocks are had on disk before a byte goes into the mapping:
    // a full disk refuses here, never as a fault halfway through the copy.
    if (posix_fallocate(fd_, static_cast<off_t>(offset), static_cast<off_t>(counted)) != 0) return -1;
    void* map = mmap(nullptr, static_cast<size_t>(mapLength), PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                     static_cast<off_t>(mapStart));
    if (map == MAP_FAILED) return -1;
    uint8_t* at = static_cast<uint8_t*>(map) + (offset - mapStart);
    uint8_t* const end = at + counted;
    bool ok = false;
    {
        Services().ShowBusy();
        ByteWriter head;
        DocArchive archive(head, DocForm::Internal);
        archive.SetSink([&at, end](const void* bytes, size_t n) {
            if (n > static_cast<size_t>(end - at)) return false;
            CopyBytesInParts(at, bytes, n);
            at += n;
            return true;
        });
        ok = doc_->Serialize(archive, 0) && archive.Flush() && at == end;
        Services().HideBusy();
    }
    munmap(map, static_cast<size_t>(mapLength));
    // Bytes written past the listed steps are never read: a step that did
    // not come out whole is simply not listed.
    if (!ok) return -1;
    step.length = counted;
    ListWrittenStep(step, haveCurrent, 0.0);
    return 1;
}

int EditHistory::AddDocumentStepBehind(HistoryStep& step, bool haveCurrent)
{
    auto pending = std::make_unique<PendingWrite>();
    pending->copy = std::make_unique<CBVDoc>();
    CBVDoc& copy = *pending->copy;
    {
        CriticalLock hold(doc_->lock);
        // The copy is the document in every byte a step keeps: the layers'
        // ids too (the changed mark CopyFrom clears is not kept).
        if (!copy.CopyFrom(*doc_) || copy.layers.size() != doc_->layers.size()) return -1;
        for (size_t i = 0; i < copy.layers.size(); ++i) copy.layers[i]->id = doc_->layers[i]->id;
    }
    const uint64_t counted = CountedDocumentBytes(*doc_);
    if (counted == 0) return -1;
    if (RoomForStep(step.offset, counted) == 0) return 0;
    return ListStepWrittenBehind(std::move(pending), step, haveCurrent, 0.0, counted);
}

int EditHistory::AddLayerStepBehind(HistoryStep& step, bool haveCurrent, int index)
{
    auto pending = std::make_unique<PendingWrite>();
    double area = 0.0;
    {
        CriticalLock hold(doc_->lock);
        CBVLayer* layer = doc_->GetLayer(index);
        if (!layer) return -1;
        // The copy is the layer in every byte the step keeps, its id too;
        // the pixels are copied in parts on several threads, or only pointed
        // at in a block the caller vouches holds the very same ones.
        auto copy = std::make_unique<CBVLayer>();
        {
            CriticalLock layerHold(layer->lock);
            const std::shared_ptr<const PixelBuffer16>& same = samePixels_;
            if (same && same->HasPixels() && same->width == layer->image.width &&
                same->height == layer->image.height) {
                CopyLayerAttributes(*layer, *copy);
                if (layer->mask.HasPixels() && !copy->mask.CopyFrom(layer->mask)) return -1;
                // A view of the block: no owned storage (`data` stays null),
                // so freeing the copy leaves the block alone.
                PixelBuffer16& view = copy->image;
                view.pixels = const_cast<uint16_t*>(same->pixels);
                view.width = same->width;
                view.height = same->height;
                view.size = same->size;
                view.count = same->count;
                pending->layerPixels = same;
            } else if (!copy->CopyFrom(*layer)) {
                return -1;
            }
        }
        copy->id = layer->id;
        step.layerId = layer->id;
        ByteWriter head;
        WriteAddedLayerHead(head, *doc_, index);
        pending->layerHead = head.Take();
        pending->layer = std::move(copy);
        const double canvas = static_cast<double>(doc_->width) * static_cast<double>(doc_->height);
        if (canvas > 0) area = static_cast<double>(layer->image.count) / canvas;
    }
    CBVLayer& copy = *pending->layer;
    const uint64_t layerBytes = CountedBytes([&copy](DocArchive& a) { return copy.Serialize(a) != 0; });
    if (layerBytes == 0) return -1;
    const uint64_t counted = pending->layerHead.size() + layerBytes;
    if (RoomForStep(step.offset, counted) == 0) return 0;
    return ListStepWrittenBehind(std::move(pending), step, haveCurrent, area, counted);
}

int EditHistory::ListStepWrittenBehind(std::unique_ptr<PendingWrite> pending, HistoryStep& step, bool haveCurrent,
                                       double area, uint64_t counted)
{
    step.length = counted;
    pending->expected = counted;
    pending->opening = false;
    pending->index = haveCurrent ? static_cast<size_t>(current) + 1 : 0;
    pending->previousCurrent = current;
    pending->previousArea = areaSinceSnapshot;
    PendingWrite* write = pending.get();
    const int fd = fd_;
    const uint64_t offset = step.offset;
    HistoryServices* services = &Services();
    try {
        pending->thread = std::thread([write, fd, offset, services] {
            services->StepWriteBegins();
            if (write->layer) {
                const std::vector<uint8_t>& head = write->layerHead;
                CBVLayer& layer = *write->layer;
                const uint64_t written =
                    WriteAt(fd, head.data(), head.size(), offset)
                        ? WriteSerializedAt(fd, offset + head.size(),
                                            [&layer](DocArchive& a) { return layer.Serialize(a) != 0; })
                        : 0;
                write->length = written ? head.size() + written : 0;
                write->layer.reset();
                write->layerPixels.reset();
            } else {
                write->length = WriteDocumentAt(fd, *write->copy, offset);
                write->copy.reset();
            }
            write->ended.store(true, std::memory_order_release);
            services->OpeningStepWritten();
        });
    } catch (const std::system_error&) {
        return -1;
    }
    // The steps to redo go now; they come back if the write fails.
    if (haveCurrent) {
        for (size_t i = static_cast<size_t>(current) + 1; i < steps.size(); ++i)
            pending->redo.push_back(std::move(steps[i]));
        steps.resize(static_cast<size_t>(current) + 1);
    } else {
        steps.clear();
    }
    writer_ = std::move(pending);
    if (step.kind == kStepDocument)
        areaSinceSnapshot = 0.0;
    else
        areaSinceSnapshot += area;
    step.area = area;
    step.serial = nextSerial_++;
    steps.push_back(std::move(step));
    current = static_cast<int>(steps.size()) - 1;
    if (current > 0) Services().WriteStatusFile();
    Services().RefreshPanel();
    return 1;
}

// Takes and writes parts of a pending picture step until none is left.
void EditHistory::WritePictureParts(PendingWrite& w, int fd)
{
    std::unique_ptr<uint8_t[]> packed;
    for (int32_t k = w.nextPart.fetch_add(1); k < w.parts; k = w.nextPart.fetch_add(1)) {
        if (!w.partFailed.load(std::memory_order_relaxed) &&
            !WritePictureStepPart(fd, w.head, w.picture, w.colorSpace, w.channels, 0, k, packed))
            w.partFailed.store(true);
        if (w.partsDone.fetch_add(1, std::memory_order_acq_rel) + 1 == w.parts) {
            w.length = w.partFailed.load() ? 0 : w.expected;
            w.picture.Free();
        }
    }
}

int EditHistory::AddOpeningStep(std::u16string_view nameKey, OpenedPicture* source)
{
    FinishPendingStep();
    if (!doc_ || fd_ < 0) return 0;
    if (!steps.empty()) return AddStep(kStepDocument, 0, nameKey, 0, 0, nullptr, 0);
    auto pending = std::make_unique<PendingWrite>();
    pending->copy = std::make_unique<CBVDoc>();
    CBVDoc& copy = *pending->copy;
    {
        CriticalLock hold(doc_->lock);
        const CBVLayer* only = doc_->layers.size() == 1 ? doc_->layers.front() : nullptr;
        if (source && only && source->picture.HasPixels() && only->image.width == source->picture.width &&
            only->image.height == source->picture.height && CopyWithoutPixels(*doc_, copy)) {
            // Everything a whole-document step keeps but the pixels; the
            // picture the layer was made from stands for them.
            pending->head = SerializedHead(copy);
            pending->picture.Swap(source->picture);
            pending->colorSpace = source->colorSpace;
            pending->channels = source->opaque ? 3 : PictureChannels(pending->picture);
        } else {
            if (!copy.CopyFrom(*doc_) || copy.layers.size() != doc_->layers.size())
                return AddStep(kStepDocument, 0, nameKey, 0, 0, nullptr, 0);
            // The copy is the document in every byte a step keeps: the
            // layers' ids too (the changed mark CopyFrom clears is not kept).
            for (size_t i = 0; i < copy.layers.size(); ++i) copy.layers[i]->id = doc_->layers[i]->id;
        }
    }
    // The step's length is known at once, so the step lists with its length
    // in the crash-recovery file while it is being written: the picture's
    // from its sizes, a document's written through a sink that only counts
    // (its pixels are not copied).
    const bool picture = pending->picture.HasPixels();
    uint64_t counted = 0;
    if (picture) {
        counted = pending->head.empty() ? 0
                                        : PictureStepBytes(pending->head.size(), pending->picture.width,
                                                           pending->picture.height, pending->channels);
    } else {
        counted = CountedDocumentBytes(*doc_);
    }
    pending->expected = counted;
    if (picture && counted > 0) {
        const int32_t rows = PictureRowsAPart(pending->picture.width, pending->channels);
        pending->parts = 1 + (pending->picture.height + rows - 1) / rows;
    }
    HistoryStep step;
    step.kind = picture ? kStepPicture : kStepDocument;
    step.length = counted;
    const std::u16string shown = Services().LookupText(nameKey);
    CopyStringTruncated(step.name, 32, shown);
    step.nameKey.assign(nameKey);
    step.layerIndex = 0;
    step.offset = 0;
    step.serial = nextSerial_++;
    PendingWrite* write = pending.get();
    const int fd = fd_;
    HistoryServices* services = &Services();
    try {
        pending->thread = std::thread([write, fd, services] {
            services->StepWriteBegins();
            // The photo has just shown: the window's first frames of it and
            // its answers to input come first.  The step is written on this
            // one thread, below the program's own priority (an undo that
            // comes meanwhile waits for it).
            SetCurrentThreadPriority(ThreadPriority::BelowNormal);
            if (write->parts > 0) {
                WritePictureParts(*write, fd);
            } else if (!write->picture.HasPixels()) {
                write->length = WriteDocumentAt(fd, *write->copy, 0);
            }
            write->copy.reset();
            write->ended.store(true, std::memory_order_release);
            services->OpeningStepWritten();
        });
    } catch (const std::system_error&) {
        // No thread: the step is written here (the picture goes back).
        --nextSerial_;
        if (source && pending->picture.HasPixels()) source->picture.Swap(pending->picture);
        return AddStep(kStepDocument, 0, nameKey, 0, 0, nullptr, 0);
    }
    writer_ = std::move(pending);
    steps.push_back(std::move(step));
    current = 0;
    areaSinceSnapshot = 0.0;
    Services().RefreshPanel();
    return 1;
}

int EditHistory::ReplayStep(int i)
{
    FinishPendingStep();
    if (!doc_ || fd_ < 0 || i < 0 || i >= static_cast<int>(steps.size())) return 0;
    const HistoryStep& step = steps[static_cast<size_t>(i)];
    if (step.kind == kStepPicture) {
        if (!ReplayPictureStep(step)) return 0;
        current = i;
        return 1;
    }
    std::vector<uint8_t> data;
    if (!ReadStepData(step, data)) return 0;
    ByteReader in(data);
    int ok = 0;
    {
        RenderLock hold(Services());
        switch (step.kind) {
        case kStepLayer:
            ok = RestoreLayerPixels(in, step.layerId, Rect());
            break;
        case kStepRect:
            ok = RestoreLayerPixels(in, step.layerId, step.StoredRect());
            break;
        case kStepAddedLayer:
            ok = RestoreAddedLayer(in, step.layerId);
            break;
        case kStepAttributes:
            ok = ReadLayerProperties(in);
            break;
        case kStepDocument: {
            DocArchive archive(in, DocForm::Internal);
            ok = doc_->Serialize(archive, 0);
            break;
        }
        case kStepReplayed: {
            // Done again on the state before it, which the replay has just
            // brought back (GoToStep replays forward from a whole document).
            const uint32_t width = in.U32(), height = in.U32(), layers = in.U32();
            if (in.Failed() || !g_haveStepReplayer.load()) break;
            ok = g_stepReplayer(step.stepId, step.Parameters(), step.paramLength, *doc_) &&
                         static_cast<uint32_t>(doc_->width) == width &&
                         static_cast<uint32_t>(doc_->height) == height &&
                         static_cast<uint32_t>(doc_->LayerCount()) == layers
                     ? 1
                     : 0;
            break;
        }
        default:
            ok = 0;
        }
    }
    if (ok) current = i;
    return ok;
}

bool EditHistory::ReadStepData(const HistoryStep& step, std::vector<uint8_t>& data) const
{
    struct stat st;
    if (fstat(fd_, &st) != 0 || step.length == 0 || step.offset > static_cast<uint64_t>(st.st_size) ||
        step.length > static_cast<uint64_t>(st.st_size) - step.offset)
        return false;
    try {
        data.resize(static_cast<size_t>(step.length));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return ReadAt(fd_, data.data(), data.size(), step.offset);
}

int EditHistory::ReadWholeStep(int i, CBVDoc* into) const
{
    if (!into || fd_ < 0 || writer_ || i < 0 || i >= static_cast<int>(steps.size())) return 0;
    const HistoryStep& step = steps[static_cast<size_t>(i)];
    if (step.kind == kStepPicture) return ReadPictureStepInto(step, *into, nullptr);
    if (step.kind != kStepDocument) return 0;
    std::vector<uint8_t> data;
    if (!ReadStepData(step, data)) return 0;
    ByteReader in(data);
    DocArchive archive(in, DocForm::Internal);
    return into->Serialize(archive, 0);
}

int EditHistory::ReplayPictureStep(const HistoryStep& step)
{
    return ReadPictureStepInto(step, *doc_, &Services());
}

int EditHistory::ReadPictureStepInto(const HistoryStep& step, CBVDoc& into, HistoryServices* lockRender) const
{
    PictureStepHead head;
    if (!ReadPictureStepHead(fd_, step, &head)) return 0;
    PixelBuffer16 image;
    if (!image.Create(head.width, head.height) || !PictureStepRowsTo16(fd_, head, &image, nullptr)) return 0;
    std::optional<RenderLock> hold;
    if (lockRender) hold.emplace(*lockRender);
    ByteReader in(head.document);
    DocArchive archive(in, DocForm::Internal);
    if (!into.Serialize(archive, 0)) return 0;
    CriticalLock docHold(into.lock);
    CBVLayer* only = into.layers.size() == 1 ? into.layers.front() : nullptr;
    bool made = false;
    if (only && !only->IsTextLayer() && !only->image.HasPixels() && !only->mask.HasPixels() &&
        into.width == head.width && into.height == head.height) {
        CriticalLock layerHold(only->lock);
        only->image = std::move(image);
        made = true;
    }
    // A head that does not fit its picture leaves no document, as a step
    // that cannot be read does.
    if (!made) into.ClearLayers();
    return made ? 1 : 0;
}

bool EditHistory::PictureStepHoldsDocument(const HistoryStep& step)
{
    PictureStepHead head;
    if (!ReadPictureStepHead(fd_, step, &head)) return false;
    CriticalLock hold(doc_->lock);
    CBVDoc copy;
    if (!CopyWithoutPixels(*doc_, copy) || SerializedHead(copy) != head.document) return false;
    const CBVLayer& only = *doc_->layers.front();
    CriticalLock layerHold(only.lock);
    if (only.image.width != head.width || only.image.height != head.height) return false;
    // The picture's rows made into the layer's form band by band, each row
    // compared with the layer's; the first difference ends it.
    return PictureStepRowsTo16(fd_, head, nullptr, &only.image);
}

bool EditHistory::CurrentStepHoldsDocument()
{
    if (!FinishPendingStep() || !doc_ || fd_ < 0 || current < 0 || current >= static_cast<int>(steps.size()))
        return false;
    const HistoryStep& step = steps[static_cast<size_t>(current)];
    if (step.kind == kStepPicture) return PictureStepHoldsDocument(step);
    if (step.kind != kStepDocument || step.length == 0) return false;
    // The document written through a sink that compares each piece with the
    // step's bytes read back in parts; the first difference ends it.
    constexpr size_t kPart = size_t(4) << 20;
    std::vector<uint8_t> read;
    uint64_t at = step.offset;
    const uint64_t end = step.offset + step.length;
    ByteWriter head;
    DocArchive archive(head, DocForm::Internal);
    archive.SetSink([this, &read, &at, end](const void* bytes, size_t n) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        while (n > 0) {
            if (at >= end) return false;
            const size_t part = static_cast<size_t>(std::min<uint64_t>({n, kPart, end - at}));
            read.resize(part);
            if (!ReadAt(fd_, read.data(), part, at) || std::memcmp(read.data(), p, part) != 0) return false;
            at += part;
            p += part;
            n -= part;
        }
        return true;
    });
    CriticalLock hold(doc_->lock);
    return doc_->Serialize(archive, 0) && archive.Flush() && at == end;
}

int EditHistory::GoToStep(int n, int skipIfCurrent)
{
    FinishPendingStep();
    if (!doc_ || n < 0 || n >= static_cast<int>(steps.size())) return 0;
    const int32_t oldWidth = doc_->width;
    const int32_t oldHeight = doc_->height;
    if (n == current && skipIfCurrent) return 1;
    int from;
    if (current >= 0 && current < n) {
        from = current + 1;
    } else {
        from = n;
        while (from > 0 && !IsWholeDocumentStep(steps[static_cast<size_t>(from)].kind)) --from;
    }
    int ok = 1;
    // Replaying more than one step can take a while: the busy indicator shows.
    const bool busy = n > from;
    if (busy) Services().ShowBusy();
    for (int i = from; i <= n && ok; ++i) ok = ReplayStep(i);
    if (busy) Services().HideBusy();
    const bool resized = doc_->width != oldWidth || doc_->height != oldHeight;
    if (resized) doc_->selection.Free();
    // The next step follows the one shown: the areas counted are those of
    // the steps a replay of it goes through, not of the steps left to redo.
    areaSinceSnapshot = 0.0;
    for (int i = std::min(current, static_cast<int>(steps.size()) - 1); i > 0; --i) {
        if (IsWholeDocumentStep(steps[size_t(i)].kind)) break;
        areaSinceSnapshot += steps[size_t(i)].area;
    }
    doc_->changed = 1;
    // The crash-recovery file names the step the page shows, so that a page
    // rebuilt after a crash shows it too and keeps the steps after it to redo.
    if (ok) Services().WriteStatusFile();
    Services().RefreshPanel();
    if (resized) Services().CanvasResizedByJump();
    return ok;
}
