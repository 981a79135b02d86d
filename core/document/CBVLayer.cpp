/*
 * Holds a layer's pixel lifetime, copying, opaque bounds and storage. Serialize works in both
 * directions and in two forms, an internal one and a project one, so the order of fields written
 * must match the order read. Reading parses the header into locals, checks it, assigns the fields
 * and only then loads pixels. Layer ids come from one process-wide counter, which reading a stored
 * layer pushes past the stored id.
 */
#include "core/document/CBVLayer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/document/CTextLayer.h"
#include "core/document/DocArchive.h"
#include "platform/system/WideString.h"

namespace {

std::atomic<uint32_t> g_nextLayerId{0};

constexpr uint16_t kProjectLayerMagic = 0x4E01;   // bytes 01 'N'
constexpr uint16_t kInternalLayerMagic = 0x4E02;  // bytes 02 'N'

bool FitsI16(int32_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

}  // namespace

uint32_t PeekNextLayerId() { return g_nextLayerId.load(); }

// Only ever raises the counter. A failed exchange reloads cur, so the loop also ends when another
// thread has already gone as far. With the counter at 5, next 9 makes it 9 and next 3 leaves it at
// 5.
void RaiseNextLayerId(uint32_t next)
{
    uint32_t cur = g_nextLayerId.load();
    while (next > cur && !g_nextLayerId.compare_exchange_weak(cur, next)) {
    }
}

// The caller owns the new layer; an unknown type gives null.
CBVLayer* CreateLayerOfType(uint32_t type)
{
    if (type == 0) return new CBVLayer();
    if (type == 1) return new CTextLayer();
    return nullptr;
}

CBVLayer::CBVLayer() : id(g_nextLayerId.fetch_add(1)) {}

CBVLayer::~CBVLayer() { Clear(); }

// Frees pixels only; name, position and id stay. Serialize calls this with the lock already held,
// so the lock must allow re-entry by the same thread.
void CBVLayer::Clear()
{
    CriticalLock hold(lock);
    mask.Free();
    image.Free();
}

void CBVLayer::SetName(const char16_t* text) { CopyStringTruncated(name, kLayerNameUnits, text); }

bool StoredPlacementFits(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Widening to 64 bits comes before llabs, since the absolute value of INT32_MIN does not fit
    // in 32. The limit is 268435456: x = -268435000 with width 500 reaches 268435500 and is
    // refused.
    constexpr int64_t kMaxReach = int64_t(1) << 28;
    return width >= 0 && height >= 0 && std::llabs(int64_t(x)) + width <= kMaxReach &&
           std::llabs(int64_t(y)) + height <= kMaxReach;
}

namespace {

// A copy of src's pixels, or no pixels when src has none.  1 or 0.
template <typename Buffer>
int CopyPixelsOrFree(Buffer& dest, const Buffer& src)
{
    if (src.HasPixels()) return dest.CopyFrom(src) ? 1 : 0;
    dest.Free();
    return 1;
}
}  // namespace

// The id is not copied, so the target keeps its own. On 0 the target may already hold the other
// layer's image.
int CBVLayer::CopyFrom(const CBVLayer& other)
{
    if (this == &other) return 1;
    if (!CopyPixelsOrFree(image, other.image)) return 0;
    movable = other.movable;
    visible = other.visible;
    if (!CopyPixelsOrFree(mask, other.mask)) return 0;
    opacity = other.opacity;
    blendMode = other.blendMode;
    x = other.x;
    y = other.y;
    std::memcpy(name, other.name, sizeof name);
    return 1;
}

Rect CBVLayer::GetOpaqueBounds() const
{
    // Starts inside out so that the first pixel with non-zero alpha sets all four sides. Right and
    // bottom are exclusive: a lone pixel at (3, 5) gives 3, 5, 4, 6. Without such a pixel the
    // inverted rectangle is returned, so callers must expect left > right.
    Rect r(image.width, image.height, 0, 0);
    if (!image.HasPixels()) return r;
    for (int32_t j = 0; j < image.height; ++j) {
        const uint16_t* p = image.Row(j);
        for (int32_t i = 0; i < image.width; ++i, p += 4) {
            if (p[3] == 0) continue;
            if (i < r.left) r.left = i;
            if (i >= r.right) r.right = i + 1;
            if (j < r.top) r.top = j;
            r.bottom = j + 1;
        }
    }
    return r;
}

int CBVLayer::Serialize(DocArchive& file)
{
    if (!file.IsLoading()) {
        CriticalLock hold(lock);
        ByteWriter& out = file.Out();
        const uint8_t hasMask = mask.HasPixels() ? 1 : 0;
        if (file.IsInternal()) {
            out.U16(kInternalLayerMagic);
            out.I32(x);
            out.I32(y);
            out.U8(hasMask);
            out.U8(0);
            out.FixedU16(std::u16string_view(name, BoundedLength(name, kLayerNameUnits)), kLayerNameUnits);
            out.U8(opacity);
            out.U8(blendMode);
            out.U8(visible);
            out.U8(image.HasPixels() ? 1 : 0);
            out.I32(movable);
            out.U32(id);
            if (image.HasPixels() && !file.WriteImage(image)) return 0;
            return hasMask ? file.WriteMask(mask) : 1;
        }
        // The project header keeps positions in 16 bits: a layer outside that
        // range is refused rather than silently moved.
        if (!FitsI16(x) || !FitsI16(y)) return 0;
        out.U16(kProjectLayerMagic);
        out.I16(static_cast<int16_t>(x));
        out.I16(static_cast<int16_t>(y));
        out.U8(hasMask);
        out.U8(0);
        out.FixedU16(std::u16string_view(name, BoundedLength(name, kLayerNameUnits)), kLayerNameUnits);
        out.U8(opacity);
        out.U8(blendMode);
        out.U8(visible);
        out.U8(static_cast<uint8_t>(movable));
        out.U32(id);
        return file.WriteImage(image);
    }

    CriticalLock hold(lock);
    Clear();
    ByteReader& in = file.In();
    const uint16_t magic = in.U16();
    const bool internal = file.IsInternal();
    // The internal form needs the exact magic; the project form checks the high byte alone and
    // accepts any low byte.
    if (internal ? magic != kInternalLayerMagic : (magic >> 8) != 0x4E) return 0;
    int32_t rx, ry;
    if (internal) {
        rx = in.I32();
        ry = in.I32();
    } else {
        rx = in.I16();
        ry = in.I16();
    }
    const uint8_t hasMask = in.U8();
    in.U8();
    const std::u16string rname = in.FixedU16(kLayerNameUnits);
    const uint8_t ropacity = in.U8();
    const uint8_t rblend = in.U8();
    const uint8_t rvisible = in.U8();
    int32_t rmovable;
    uint8_t hasImage = 1;
    if (internal) {
        hasImage = in.U8();
        rmovable = in.I32();
    } else {
        rmovable = in.U8();
    }
    const uint32_t rid = in.U32();
    // Up to here only the old pixels are gone; a bad header leaves the other fields as they were.
    if (in.Failed() || hasImage > 1 || (internal && hasMask > 1)) return 0;

    x = rx;
    y = ry;
    std::memset(name, 0, sizeof name);
    // Copies at most one unit less than the field, so the zeroed last unit stays as terminator.
    std::memcpy(name, rname.data(), std::min<size_t>(rname.size(), kLayerNameUnits - 1) * sizeof(char16_t));
    opacity = ropacity;
    blendMode = rblend;
    visible = rvisible;
    movable = rmovable;
    id = rid;
    // Stored id 41 moves the counter to at least 42. The largest id is skipped because adding 1
    // would wrap to 0.
    if (rid != UINT32_MAX) RaiseNextLayerId(rid + 1);
    int ok = hasImage ? file.ReadImage(&image) : 1;
    // The project form keeps no layer mask; its has-mask byte is ignored.
    if (ok && internal && hasMask) ok = file.ReadMask(&mask);
    // Every rectangle the document computes from a layer (its extent, unions
    // and offsets of them in flattening and merging) must fit in 32 bits.
    if (ok && !StoredPlacementFits(x, y, image.width, image.height)) ok = 0;
    // The mask has its own size, so it is checked apart from the image.
    if (ok && mask.HasPixels() && !StoredPlacementFits(x, y, mask.width, mask.height)) ok = 0;
    if (!ok) {
        mask.Free();
        image.Free();
    }
    return ok;
}
