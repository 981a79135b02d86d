#include "core/document/CBVDoc.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/algorithm/CAlgorithm.h"
#include "core/document/DocArchive.h"
#include "core/pixels/HotKernel.h"
#include "core/codec/ImageFile.h"
#include "core/document/LayerBlend.h"
#include "core/metadata/PhotoMetadata.h"
#include "core/pixels/ByteCopy.h"
#include "core/pixels/ColorTables.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/algorithm/ProgressOwner.h"
#include "core/codec/RawDevelop.h"
#include "platform/system/WideString.h"

namespace {

constexpr uint16_t kProjectDocMagic = 0x0801;   // bytes 01 08
constexpr uint16_t kInternalDocMagic = 0x0802;  // bytes 02 08
constexpr uint32_t kLayerTypeOrdinary = 0;
constexpr uint32_t kLayerTypeTextRecord = 1;

template <typename T>
void DeleteAll(std::vector<T*>* items)
{
    for (T* item : *items) delete item;
    items->clear();
}

void CopyName(char16_t* dest, const std::u16string& text)
{
    std::memset(dest, 0, kLayerNameUnits * sizeof(char16_t));
    std::memcpy(dest, text.data(), std::min<size_t>(text.size(), kLayerNameUnits - 1) * sizeof(char16_t));
}

}  // namespace

CBVDoc::CBVDoc() = default;

CBVDoc::~CBVDoc() { Clear(); }

void CBVDoc::Clear()
{
    CriticalLock hold(lock);
    DeleteAll(&layers);
    DeleteAll(&savedMasks);
    selection.Free();
    activeLayer = -1;
    changed = 0;
}

void CBVDoc::ClearLayers()
{
    CriticalLock hold(lock);
    DeleteAll(&layers);
    activeLayer = -1;
    changed = 0;
}

void CBVDoc::SetPath(std::u16string_view source)
{
    CopyStringTruncated(path, kDocPathUnits, source);
    pathFromProject = 0;
}

void CBVDoc::TakeLayersOf(CBVDoc& other)
{
    if (&other == this) return;
    Clear();
    CriticalLock mine(lock);
    CriticalLock theirs(other.lock);
    layers.swap(other.layers);
    width = other.width;
    height = other.height;
    activeLayer = other.activeLayer;
    std::copy(std::begin(other.path), std::end(other.path), std::begin(path));
    pathFromProject = other.pathFromProject;
    changed = other.changed.load();
    other.width = 0;
    other.height = 0;
    other.activeLayer = -1;
    other.changed = 0;
}

void CBVDoc::TakeAllOf(CBVDoc& other)
{
    if (&other == this) return;
    TakeLayersOf(other);
    CriticalLock mine(lock);
    CriticalLock theirs(other.lock);
    selection.Swap(other.selection);
    savedMasks.swap(other.savedMasks);
}

std::u16string_view CBVDoc::Path() const { return {path, BoundedLength(path, kDocPathUnits)}; }

bool CBVDoc::ChangeOrRestore(const std::function<bool(CBVDoc& doc)>& change)
{
    CBVDoc backup;
    if (!backup.CopyFrom(*this)) return false;
    const bool done = change(*this);
    if (!done) CopyFrom(backup);
    changed = 1;
    return done;
}

int CBVDoc::CopyFrom(const CBVDoc& other)
{
    if (this == &other) return 1;
    std::scoped_lock hold(lock, other.lock);
    Clear();
    width = other.width;
    height = other.height;
    if (other.selection.HasPixels() && !selection.CopyFrom(other.selection)) return 0;
    for (const SavedMask* m : other.savedMasks) {
        auto copy = std::make_unique<SavedMask>();
        if (!copy->CopyFrom(*m)) return 0;
        savedMasks.push_back(copy.release());
    }
    for (const CBVLayer* l : other.layers) {
        std::unique_ptr<CBVLayer> copy(CreateLayerOfType(l->IsTextLayer() ? 1 : 0));
        if (!copy || !copy->CopyFrom(*l)) return 0;
        layers.push_back(copy.release());
    }
    activeLayer = other.activeLayer;
    std::memcpy(path, other.path, sizeof path);
    path[kDocPathUnits - 1] = 0;
    pathFromProject = other.pathFromProject;
    changed = 0;
    return 1;
}

CBVLayer* CBVDoc::GetLayer(int index) const
{
    if (index < 0 || index >= LayerCount()) return nullptr;
    return layers[static_cast<size_t>(index)];
}

CBVLayer* CBVDoc::GetActiveLayer() const { return GetLayer(activeLayer); }

PixelBuffer16* CBVDoc::GetActiveLayerImage() const
{
    CBVLayer* l = GetActiveLayer();
    return l ? &l->image : nullptr;
}

void CBVDoc::SetActiveLayer(int index)
{
    const int n = LayerCount();
    const int v = n == 0 ? -1 : std::clamp(index, 0, n - 1);
    if (v != activeLayer) {
        activeLayer = v;
        changed = 1;
    }
}

int CBVDoc::FindLayerOfImage(const PixelBuffer16* image) const
{
    for (int i = 0; i < LayerCount(); ++i)
        if (&layers[static_cast<size_t>(i)]->image == image) return i;
    return -1;
}

MaskBuffer8* CBVDoc::GetSelectionMask() { return selection.HasPixels() ? &selection : nullptr; }

int CBVDoc::Flatten(PixelBuffer16* dest, const uint16_t background[4]) const
{
    return Flatten(dest, nullptr, background);
}

namespace {

// Locks every visible layer for the length of a flatten (the locks go with
// the returned list) and lists those that hold pixels, from the bottom up.
template <typename Layers>
std::vector<std::unique_lock<std::recursive_mutex>> HoldVisibleLayers(const Layers& layers,
                                                                      std::vector<const CBVLayer*>& shown)
{
    std::vector<std::unique_lock<std::recursive_mutex>> held;
    for (const CBVLayer* l : layers) {
        if (!l->visible) continue;
        held.emplace_back(l->lock);
        if (l->image.HasPixels()) shown.push_back(l);
    }
    return held;
}

// Shows the owner's progress for the length of a flatten.
class FlattenProgress {
public:
    FlattenProgress(ProgressOwner* owner, uint64_t totalRows) : owner_(owner), total_(totalRows)
    {
        if (owner_) {
            owner_->BeginProgress();
            owner_->SetProgressPercent(0);
        }
    }
    ~FlattenProgress()
    {
        if (owner_) owner_->EndProgress();
    }
    FlattenProgress(const FlattenProgress&) = delete;
    FlattenProgress& operator=(const FlattenProgress&) = delete;
    void AddRows(uint64_t rows)
    {
        if (!owner_) return;
        done_ += rows;
        const int percent = total_ ? static_cast<int>(std::min<uint64_t>(100, done_ * 100 / total_)) : 100;
        if (percent > shown_) {
            shown_ = percent;
            owner_->SetProgressPercent(percent);
        }
    }

private:
    ProgressOwner* owner_;
    uint64_t total_;
    uint64_t done_ = 0;
    int shown_ = 0;
};

// Rows flattened between two progress reports.
constexpr int32_t kFlattenBand = 512;

}  // namespace

int CBVDoc::Flatten(PixelBuffer16* dest, ProgressOwner* progress, const uint16_t background[4]) const
{
    CriticalLock hold(lock);
    if (!dest->Create(width, height)) return 0;
    // The layers stay locked by this thread for the whole flatten; the rows
    // are composed on the help threads, each row from the background up
    // through every visible layer in order, as one pass over the layers
    // would compose it.
    std::vector<const CBVLayer*> shownLayers;
    const auto held = HoldVisibleLayers(layers, shownLayers);
    FlattenProgress shown(progress, static_cast<uint64_t>(std::max(0, height)));
    const int32_t band = progress ? kFlattenBand : std::max(1, height);
    for (int32_t top = 0; top < height; top += band) {
        const int32_t bottom = std::min(height, top + band);
        RunAllRows(bottom - top, [&](int32_t first, int32_t end) {
            for (int32_t y = top + first; y < top + end; ++y) {
                uint16_t* p = dest->Row(y);
                for (int32_t x = 0; x < width; ++x, p += 4) std::memcpy(p, background, 8);
            }
            for (const CBVLayer* l : shownLayers) BlendRowsHeld(dest, *l, top + first, top + end);
            return 1;
        }, 8);
        shown.AddRows(static_cast<uint64_t>(bottom - top));
    }
    return 1;
}

int CBVDoc::FlattenDithered(PixelBuffer8* dest, ProgressOwner* progress, const uint16_t background[4],
                            RowsReady* ready) const
{
    CriticalLock hold(lock);
    if (!dest || !dest->Create(width, height)) return 0;
    std::vector<const CBVLayer*> shownLayers;
    const auto held = HoldVisibleLayers(layers, shownLayers);
    const int32_t canvasWidth = width;
    // One layer over the whole canvas that replaces an opaque background
    // wherever it is opaque: its opaque pixels are the composed pixels.
    const CBVLayer* whole = nullptr;
    if (shownLayers.size() == 1) {
        const CBVLayer* l = shownLayers.front();
        if (l->x == 0 && l->y == 0 && l->image.width == width && l->image.height == height &&
            IsCopyBlendMode(l->blendMode) && LayerCoverage(65535, l->opacity) == 65535 && background[3] == 65535)
            whole = l;
    }
    const DitherRowSource composed = [&shownLayers, canvasWidth, background](int32_t y, uint16_t* row) {
        uint16_t* p = row;
        for (int32_t x = 0; x < canvasWidth; ++x, p += 4) std::memcpy(p, background, 8);
        for (const CBVLayer* l : shownLayers) BlendRowHeld(row, canvasWidth, *l, y);
        return static_cast<const uint16_t*>(row);
    };
    FlattenProgress shown(progress, static_cast<uint64_t>(std::max(0, height)));
    int32_t reported = 0;
    const DitherBandDone bandDone = [&shown, &reported](int32_t rows) {
        shown.AddRows(static_cast<uint64_t>(rows - reported));
        reported = rows;
    };
    DitherOpaqueRows opaqueRows;
    if (whole) opaqueRows = [whole](int32_t y) { return static_cast<const uint16_t*>(whole->image.Row(y)); };
    DitherRows16To8(composed, *dest, progress ? bandDone : DitherBandDone(), kFlattenBand, opaqueRows, ready);
    return 1;
}

void CBVDoc::BlendLayer(PixelBuffer16* dest, const CBVLayer& layer) const
{
    BlendLayerRows(dest, layer, 0, dest->height);
}

void CBVDoc::BlendLayerRows(PixelBuffer16* dest, const CBVLayer& layer, int32_t rowBegin, int32_t rowEnd) const
{
    CriticalLock hold(layer.lock);
    BlendRowsHeld(dest, layer, rowBegin, rowEnd);
}

void CBVDoc::BlendRowsHeld(PixelBuffer16* dest, const CBVLayer& layer, int32_t rowBegin, int32_t rowEnd)
{
    if (!layer.image.HasPixels() || !dest->HasPixels()) return;
    for (int32_t y = std::max(0, rowBegin); y < std::min(dest->height, rowEnd); ++y)
        BlendRowHeld(dest->Row(y), dest->width, layer, y);
}

void CBVDoc::BlendRowHeld(uint16_t* row, int32_t canvasWidth, const CBVLayer& layer, int32_t y)
{
    if (!layer.image.HasPixels()) return;
    const Rect area = layer.CanvasRect().Intersect(Rect(0, y, canvasWidth, y + 1));
    if (area.IsEmpty()) return;
    const uint8_t mode = layer.blendMode;
    const uint8_t opacity = layer.opacity;
    const bool copyMode = IsCopyBlendMode(mode);
    const uint16_t* src = layer.image.At(area.left - layer.x, y - layer.y);
    uint16_t* d = row + size_t(area.left) * 4;
    for (int32_t cx = area.left; cx < area.right; ++cx, src += 4, d += 4) {
        const uint32_t coverage = LayerCoverage(src[3], opacity);
        if (coverage == 0) continue;
        if (coverage == 65535 && copyMode && d[3] == 65535) {
            d[0] = src[0];
            d[1] = src[1];
            d[2] = src[2];
            continue;
        }
        ComposePixelOver(d, src, coverage, mode);
    }
}

CBVLayer* CBVDoc::AddLayerFromImage(const PixelBuffer16& image, const char16_t* layerName, int index)
{
    PixelBuffer16 copy;
    if (!copy.CopyFrom(image)) return nullptr;
    return AddLayerTakingImage(copy, layerName, index);
}

CBVLayer* CBVDoc::AddLayerTakingImage(PixelBuffer16& image, const char16_t* layerName, int index)
{
    if (!image.HasPixels()) return nullptr;
    auto layer = std::make_unique<CBVLayer>();
    layer->image.Swap(image);
    layer->SetName(layerName);
    CriticalLock hold(lock);
    CBVLayer* added = layer.get();
    if (!layers.empty()) {
        layer->movable = 1;
        layer->x = (width - added->image.width) / 2;
        layer->y = (height - added->image.height) / 2;
        layer->visible = 1;
        const int at = (index < 0 || index > LayerCount()) ? LayerCount() : index;
        layers.insert(layers.begin() + at, layer.release());
        SetActiveLayer(at);
        changed = 1;
        return added;
    }
    layer->movable = 0;
    layer->x = 0;
    layer->y = 0;
    width = added->image.width;
    height = added->image.height;
    SetPath(u"");
    layers.push_back(layer.release());
    activeLayer = 0;
    changed = 1;
    return added;
}

int CBVDoc::MergeLayerDown(int index)
{
    if (index < 1 || index >= LayerCount()) return 1;
    CBVLayer* upper = layers[static_cast<size_t>(index)];
    CBVLayer* lower = layers[static_cast<size_t>(index) - 1];
    Rect bounds;
    if (index == 1) {
        bounds = Rect(0, 0, lower->image.width, lower->image.height);
    } else {
        // Only what shows on the canvas is merged: two layers far apart (a
        // project may place them 65,534 pixels from each other) would
        // otherwise ask for a layer the size of the distance between them.
        const Rect canvas(0, 0, width, height);
        const Rect u = upper->GetOpaqueBounds().Offset(upper->x, upper->y).Intersect(canvas);
        const Rect l = lower->GetOpaqueBounds().Offset(lower->x, lower->y).Intersect(canvas);
        bounds = u.Union(l);
    }

    auto merged = std::make_unique<CBVLayer>();
    merged->movable = lower->movable;
    merged->visible = lower->visible;
    if (lower->mask.HasPixels() && !merged->mask.CopyFrom(lower->mask)) return 0;
    merged->blendMode = lower->blendMode;
    std::memcpy(merged->name, lower->name, sizeof merged->name);
    // The lower layer's opacity goes into the merged alpha, so the merged
    // layer shows as the two did together.
    merged->opacity = 255;
    merged->id = lower->id;
    merged->x = bounds.left;
    merged->y = bounds.top;
    // Two layers without a visible pixel merge into an empty layer.
    if (!bounds.IsEmpty()) {
        if (!merged->image.Create(bounds.Width(), bounds.Height())) return 0;
        const Rect lr = lower->CanvasRect();
        const Rect ur = upper->CanvasRect();
        for (int32_t cy = bounds.top; cy < bounds.bottom; ++cy) {
            uint16_t* d = merged->image.Row(cy - bounds.top);
            for (int32_t cx = bounds.left; cx < bounds.right; ++cx, d += 4) {
                if (lr.Contains(cx, cy)) {
                    const uint16_t* lp = lower->image.At(cx - lower->x, cy - lower->y);
                    d[0] = lp[0];
                    d[1] = lp[1];
                    d[2] = lp[2];
                    d[3] = static_cast<uint16_t>(LayerCoverage(lp[3], lower->opacity));
                } else {
                    d[0] = d[1] = d[2] = d[3] = 0;
                }
                if (ur.Contains(cx, cy)) {
                    const uint16_t* up = upper->image.At(cx - upper->x, cy - upper->y);
                    ComposePixelOver(d, up, LayerCoverage(up[3], upper->opacity), upper->blendMode);
                }
            }
        }
    }
    {
        CriticalLock hold(lock);
        layers[static_cast<size_t>(index) - 1] = merged.release();
        layers.erase(layers.begin() + index);
    }
    delete lower;
    delete upper;
    SetActiveLayer(index - 1);
    changed = 1;
    return 1;
}

void CBVDoc::DeleteLayer(int index)
{
    if (index < 0 || index >= LayerCount()) return;
    CBVLayer* gone;
    {
        CriticalLock hold(lock);
        gone = layers[static_cast<size_t>(index)];
        layers.erase(layers.begin() + index);
    }
    delete gone;
    if (index < activeLayer) {
        --activeLayer;
    } else {
        // Re-clamp (deleting the active top layer selects the new top).
        const int before = activeLayer;
        activeLayer = -2;
        SetActiveLayer(before);
    }
    changed = 1;
}

int CBVDoc::Serialize(DocArchive& file, int withSavedMasks)
{
    const bool internal = file.IsInternal();
    if (!file.IsLoading()) {
        CriticalLock hold(lock);
        ByteWriter& out = file.Out();
        const size_t layerCount = layers.size();
        const size_t maskCount = withSavedMasks ? savedMasks.size() : 0;
        const uint8_t hasSelection = (withSavedMasks && selection.HasPixels()) ? 1 : 0;
        const int32_t active = layerCount == 0 ? 0 : activeLayer;
        if (internal) {
            out.U16(kInternalDocMagic);
            out.U32(static_cast<uint32_t>(layerCount));
            out.U32(static_cast<uint32_t>(maskCount));
            out.U8(hasSelection);
            out.U8(pathFromProject ? 1 : 0);
            out.I32(active);
            out.I32(width);
            out.I32(height);
        } else {
            // The project head holds byte counts and 16-bit sizes: a document
            // that does not fit is refused rather than written cut short.
            if (layerCount > 255 || maskCount > 255 || active < 0 || active > 255 || width < 0 ||
                width > 65535 || height < 0 || height > 65535)
                return 0;
            out.U16(kProjectDocMagic);
            out.U8(static_cast<uint8_t>(layerCount));
            out.U8(static_cast<uint8_t>(maskCount));
            out.U8(hasSelection);
            out.U8(static_cast<uint8_t>(active));
            out.U16(static_cast<uint16_t>(width));
            out.U16(static_cast<uint16_t>(height));
        }
        for (char16_t c : path) out.U16(c);
        if (hasSelection && !file.WriteMask(selection)) return 0;
        for (size_t i = 0; i < maskCount; ++i) {
            const SavedMask& m = *savedMasks[i];
            const std::u16string_view name(m.name, BoundedLength(m.name, 32));
            out.FixedU16(name, 32);
            out.I32(m.x);
            out.I32(m.y);
            out.I32(m.canvasWidth);
            out.I32(m.canvasHeight);
            out.FixedU16(name, 32);
            if (!file.WriteMask(m.mask)) return 0;
        }
        for (CBVLayer* l : layers) {
            out.U32(l->IsTextLayer() ? kLayerTypeTextRecord : kLayerTypeOrdinary);
            if (!l->Serialize(file)) return 0;
        }
        return 1;
    }

    if (withSavedMasks)
        Clear();
    else
        ClearLayers();
    CriticalLock hold(lock);
    const int ok = ReadBody(file, withSavedMasks);
    if (!ok) Clear();
    return ok;
}

int CBVDoc::ReadBody(DocArchive& file, int withSavedMasks)
{
    ByteReader& in = file.In();
    uint32_t layerCount, maskCount;
    uint8_t hasSelection, fromProject;
    int32_t active, w, h;
    const uint16_t magic = in.U16();
    if (file.IsInternal()) {
        if (magic != kInternalDocMagic) return 0;
        layerCount = in.U32();
        maskCount = in.U32();
        hasSelection = in.U8();
        fromProject = in.U8();
        active = in.I32();
        w = in.I32();
        h = in.I32();
    } else {
        if ((magic >> 8) != 8) return 0;
        layerCount = in.U8();
        maskCount = in.U8();
        hasSelection = in.U8();
        active = in.U8();
        w = in.U16();
        h = in.U16();
        fromProject = 1;
    }
    const std::u16string storedPath = in.FixedU16(kDocPathUnits);
    // The canvas (and the selection, which has its size) obeys the limits of
    // every rectangle read from a file.
    if (in.Failed() || hasSelection > 1 || !StoredPlacementFits(0, 0, w, h)) return 0;
    width = w;
    height = h;
    std::memset(path, 0, sizeof path);
    std::memcpy(path, storedPath.data(), std::min<size_t>(storedPath.size(), kDocPathUnits - 1) * sizeof(char16_t));
    // A path read from a project file is the file author's choice.
    pathFromProject = (fromProject && path[0] != 0) ? 1 : 0;

    if (hasSelection) {
        if (!file.ReadMask(&selection)) return 0;
        if (selection.width != width || selection.height != height) return 0;
    }
    for (uint32_t i = 0; i < maskCount; ++i) {
        auto m = std::make_unique<SavedMask>();
        in.FixedU16(32);
        m->x = in.I32();
        m->y = in.I32();
        m->canvasWidth = in.I32();
        m->canvasHeight = in.I32();
        const std::u16string name = in.FixedU16(32);  // the second copy is the one kept
        if (in.Failed()) return 0;
        CopyName(m->name, name);
        if (!file.ReadMask(&m->mask)) return 0;
        // Turns, crops and canvas changes compute with the mask's place and
        // the canvas it was saved on: both must fit like a layer's.
        if (!StoredPlacementFits(m->x, m->y, m->mask.width, m->mask.height) ||
            !StoredPlacementFits(0, 0, m->canvasWidth, m->canvasHeight))
            return 0;
        if (withSavedMasks) savedMasks.push_back(m.release());
    }
    for (uint32_t i = 0; i < layerCount; ++i) {
        const uint32_t type = in.U32();
        if (in.Failed()) return 0;
        std::unique_ptr<CBVLayer> layer(CreateLayerOfType(type));
        if (!layer || !layer->Serialize(file)) return 0;
        layers.push_back(layer.release());
    }
    // A block reader may stop quietly at the end of the data; a record cut
    // short there is still a truncated file.
    if (in.Failed()) return 0;
    if (layers.empty()) {
        activeLayer = -1;
    } else {
        if (active < 0 || static_cast<size_t>(active) >= layers.size()) return 0;
        activeLayer = active;
    }
    changed = 1;
    return 1;
}

// ---- opening a photo ----------------------------------------------------

namespace {

// The 8-bit YCbCr form of PixelBuffer8, worked a whole row at a time: each
// pass is a plain loop over 32-bit pixels (blue in the low byte) that the
// compiler turns into vector code, and the odd positions are chosen by a
// blend rather than by a stride, so loads and stores stay contiguous.
inline int32_t LumaOf(uint32_t p)
{
    const int32_t b = int32_t(p & 255), g = int32_t(p >> 8 & 255), r = int32_t(p >> 16 & 255);
    return (601 * g + 306 * r + 117 * b) >> 10;
}

inline int32_t Clamp8(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

inline uint32_t LoadPixel(const uint8_t* row, size_t x)
{
    uint32_t p;
    std::memcpy(&p, row + 4 * x, 4);
    return p;
}

inline void StorePixel(uint8_t* row, size_t x, uint32_t p) { std::memcpy(row + 4 * x, &p, 4); }

// Cr, Cb and Y of the first n pixels of a row.
BV_HOT_KERNEL void YccRow(const uint8_t* row, size_t n, int32_t* cr, int32_t* cb, int32_t* luma)
{
    for (size_t x = 0; x < n; ++x) {
        const uint32_t p = LoadPixel(row, x);
        const int32_t b = int32_t(p & 255), r = int32_t(p >> 16 & 255);
        const int32_t y = LumaOf(p);
        cr[x] = Clamp8((((r - y) * 730) >> 10) + 128);
        cb[x] = Clamp8((((b - y) * 579) >> 10) + 128);
        luma[x] = y;
    }
}

// The pixel of the given chroma and luma, its alpha taken from `old`.
inline uint32_t FromYcc(int32_t cr, int32_t cb, int32_t y, uint32_t old)
{
    const int32_t r = Clamp8(y + ((cr * 1437 - 128 * 1437) >> 10));
    const int32_t g = Clamp8(y - ((cr * 731 + cb * 352 - 128 * 1083) >> 10));
    const int32_t b = Clamp8(y + ((cb * 1812 - 128 * 1812) >> 10));
    return (old & 0xFF000000u) | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Blocks of the even rows (y, y + 1) whose Cb differs by more than 2 to
// the right or below: even x below `columns` (an even count).
BV_HOT_KERNEL size_t CountDetailed(const int32_t* cbTop, const int32_t* cbNext, size_t columns)
{
    size_t count = 0;
    for (size_t x = 0; x < columns; ++x) {
        const int32_t c = cbTop[x];
        const int32_t right = c - cbTop[x + 1], below = c - cbNext[x];
        const bool detailed = (right > 2 || right < -2 || below > 2 || below < -2) && (x & 1) == 0;
        count += detailed ? 1 : 0;
    }
    return count;
}

// Rows y (`top`) and y + 1 (`next`) of a pair, x below `columns`: the odd
// positions of the top row take the mean chroma of their left and right
// neighbours, the next row's even positions that of the pixels above and
// below, its odd ones that of the four corners (the even positions of rows
// y and y + 2); each keeps its own luma.  The chroma arrays hold one entry
// before the row (index -1), so the blend needs no edge test.
BV_HOT_KERNEL void SmoothPair(uint8_t* top, uint8_t* next, size_t columns, const int32_t* crA, const int32_t* cbA,
                              const int32_t* crD, const int32_t* cbD, const int32_t* lumaTop, const int32_t* lumaNext)
{
    // Neighbours are read through signed offsets: x - 1 at x = 0 is the
    // entry before the row, never an unsigned wrap of the pointer.
    for (size_t x = 0; x < columns; ++x) {
        const uint32_t old = LoadPixel(top, x);
        const ptrdiff_t i = static_cast<ptrdiff_t>(x);
        const int32_t cr = (crA[i - 1] + crA[i + 1]) >> 1, cb = (cbA[i - 1] + cbA[i + 1]) >> 1;
        const uint32_t made = FromYcc(cr, cb, lumaTop[x], old);
        StorePixel(top, x, (x & 1) ? made : old);
    }
    for (size_t x = 0; x < columns; ++x) {
        const uint32_t old = LoadPixel(next, x);
        const bool odd = (x & 1) != 0;
        const ptrdiff_t i = static_cast<ptrdiff_t>(x);
        const int32_t crBelow = (crA[i] + crD[i]) >> 1, cbBelow = (cbA[i] + cbD[i]) >> 1;
        const int32_t crCorner = (crA[i - 1] + crA[i + 1] + crD[i - 1] + crD[i + 1]) >> 2;
        const int32_t cbCorner = (cbA[i - 1] + cbA[i + 1] + cbD[i - 1] + cbD[i + 1]) >> 2;
        StorePixel(next, x, FromYcc(odd ? crCorner : crBelow, odd ? cbCorner : cbBelow, lumaNext[x], old));
    }
}

// One row's YCbCr with room for an entry on either side.
struct YccLine {
    explicit YccLine(size_t width) : cr(width + 2), cb(width + 2), luma(width + 2) {}
    void Read(const uint8_t* row, size_t width) { YccRow(row, width, Cr(), Cb(), luma.data() + 1); }
    int32_t* Cr() { return cr.data() + 1; }
    int32_t* Cb() { return cb.data() + 1; }
    int32_t* Luma() { return luma.data() + 1; }
    std::vector<int32_t> cr, cb, luma;
};

}  // namespace

// The chroma of a JPEG decoded from 2x2 subsampling repeats over each 2x2
// block.  Unless the chroma has detail of its own (a tenth of the blocks or
// more), the odd positions take the average of the even positions around
// them, keeping their own luma.  Each pair of rows (y, y + 1) with y even
// reads only the unchanged even-even pixels of its neighbours, so the pairs
// run over the help threads independently.
int SmoothUpsampledChroma(PixelBuffer8* image, const std::function<void(int32_t, int32_t)>& rowsDone)
{
    const int32_t w = image->width;
    const int32_t h = image->height;
    if (!image->HasPixels() || w < 3 || h < 3) return 0;
    const int32_t pairs = (h - 3) / 2 + 1;  // even rows 0 .. h - 3
    const size_t width = static_cast<size_t>(w);
    // Columns 0 .. 2K - 1 of each pair change, K the blocks across.
    const size_t columns = static_cast<size_t>((w - 1) / 2) * 2;
    std::atomic<size_t> detailed{0};
    RunAllRows(
        pairs,
        [&](int32_t first, int32_t end) {
            YccLine top(width), next(width);
            size_t count = 0;
            for (int32_t pair = first; pair < end; ++pair) {
                const int32_t y = pair * 2;
                top.Read(image->Row(y), width);
                next.Read(image->Row(y + 1), width);
                count += CountDetailed(top.Cb(), next.Cb(), columns);
            }
            detailed += count;
            return 1;
        },
        8);
    if (detailed.load() >= width * static_cast<size_t>(h) / 10) return 0;
    RunAllRows(
        pairs,
        [&](int32_t first, int32_t end) {
            YccLine above(width), next(width), below(width);
            above.Read(image->Row(first * 2), width);
            for (int32_t pair = first; pair < end; ++pair) {
                const int32_t y = pair * 2;
                next.Read(image->Row(y + 1), width);
                below.Read(image->Row(y + 2), width);
                SmoothPair(image->Row(y), image->Row(y + 1), columns, above.Cr(), above.Cb(), below.Cr(), below.Cb(),
                           above.Luma(), next.Luma());
                // Rows y and y + 1 are final: no other pair writes them.
                if (rowsDone) rowsDone(y, y + 2);
                std::swap(above, below);
            }
            return 1;
        },
        8);
    // The rows below the last pair are as decoded.
    if (rowsDone) rowsDone(pairs * 2, h);
    return 1;
}

int CBVDoc::OpenImage(std::u16string_view source, OpenedPicture* opened, const JpegMinimumSize& jpegMinimum,
                      PhotoMetadata* metadata)
{
    auto layer = std::make_unique<CBVLayer>();
    const size_t slash = source.find_last_of(u'/');
    const std::u16string fileName(slash == std::u16string_view::npos ? source : source.substr(slash + 1));
    layer->SetName(fileName.c_str());
    layer->movable = 0;
    const int type = GetImageFileType(source);
    int result = 0;
    if (type == kImageTypeRaw) {
        CriticalLock raw(RawLibraryLock());
        result = DevelopRawFile(source, &layer->image) ? 1 : 0;
        if (result && metadata) {
            metadata->ClearItems();
            ReadRawMetadata(source, metadata);
        }
    } else {
        PhotoMetadata meta;
        meta.ReadFile(source);
        PixelBuffer8 picture;
        bool endedEarly = false;
        // A JPEG decoded whole: the layer's fresh pages are had on other
        // threads while this one decodes (the header gives the size).
        std::thread layerPages;
        const JpegMinimumSize wholeSize = [&](int32_t w, int32_t h, int32_t*, int32_t*) {
            if (layerPages.joinable()) return;
            try {
                layerPages = std::thread([&layer, w, h] {
                    if (layer->image.Create(w, h)) TouchBytesInParts(layer->image.pixels, layer->image.size);
                });
            } catch (const std::system_error&) {
            }
        };
        // Told only when the content is JPEG data (a file named .jpg may
        // hold another format).
        bool jpegData = false;
        const JpegMinimumSize jpegSize = [&](int32_t w, int32_t h, int32_t* minW, int32_t* minH) {
            jpegData = true;
            (jpegMinimum ? jpegMinimum : wholeSize)(w, h, minW, minH);
        };
        const int loaded = type != kImageTypeJpeg
                               ? LoadImageFile(source, &picture, &endedEarly)
                               : LoadJpegImage(source, nullptr, 0, &picture, &endedEarly, jpegSize);
        if (layerPages.joinable()) layerPages.join();
        if (!loaded) return 0;
        const bool uncalibrated = meta.colorSpace == 0xFFFE;
        const int colorSpace = (meta.colorSpace >= 1 && meta.colorSpace <= 3) ? meta.colorSpace : 1;
        const bool opaque = type != kImageTypeGif && type != kImageTypePng;
        // The JPEG decoder gives every pixel an opaque alpha already.
        if (opaque && !jpegData) {
            const size_t rowPixels = static_cast<size_t>(picture.width);
            RunAllRows(
                picture.height,
                [&](int32_t first, int32_t end) {
                    uint8_t* p = picture.Row(first);
                    for (size_t i = 0, n = rowPixels * static_cast<size_t>(end - first); i < n; ++i) p[i * 4 + 3] = 255;
                    return 1;
                },
                64);
        }
        // The smoothing widens each pair of rows into the layer as soon as
        // it is done with it, while the rows are still in the cache.
        bool widened = false;
        if (type == kImageTypeJpeg && layer->image.width == picture.width && layer->image.height == picture.height &&
            layer->image.HasPixels()) {
            PixelBuffer16& image = layer->image;
            const size_t rowPixels = static_cast<size_t>(picture.width);
            widened = SmoothUpsampledChroma(&picture, [&](int32_t first, int32_t end) {
                if (end <= first) return;
                const size_t n = rowPixels * static_cast<size_t>(end - first);
                if (colorSpace == 2)
                    ConvertPixels8To16FromAdobeRgb(picture.Row(first), image.Row(first), n);
                else
                    ConvertPixels8To16FromSrgb(picture.Row(first), image.Row(first), n);
            });
        } else if (type == kImageTypeJpeg) {
            SmoothUpsampledChroma(&picture);
        }
        if (!widened && !layer->image.FromImage8(&picture, colorSpace)) return 0;
        result = (type == kImageTypeJpeg && uncalibrated) ? 2 : 1;
        if (metadata) *metadata = std::move(meta);
        if (opened) {
            opened->picture.Swap(picture);
            opened->colorSpace = colorSpace;
            opened->endedEarly = endedEarly;
            opened->opaque = opaque;
        }
    }
    if (!result || !layer->image.HasPixels()) return 0;
    Clear();
    CriticalLock hold(lock);
    width = layer->image.width;
    height = layer->image.height;
    SetPath(source);
    layers.push_back(layer.release());
    activeLayer = 0;
    changed = 1;
    return result;
}
