#include "core/document/CPSDLayerSave.h"

#include <algorithm>
#include <new>

#include "core/document/CBVDoc.h"
#include "core/pixels/PixelBuffer16.h"
#include "platform/files/AtomicFile.h"
#include "platform/system/WideString.h"

namespace {

// PSD numbers are big-endian.
class BigEndianBlock {
public:
    explicit BigEndianBlock(std::vector<uint8_t>& out) : out_(out) {}
    void U8(uint8_t v) { out_.push_back(v); }
    void U16(uint16_t v) { Put(v, 2); }
    void U32(uint32_t v) { Put(v, 4); }
    void I16(int16_t v) { Put(static_cast<uint16_t>(v), 2); }
    void I32(int32_t v) { Put(static_cast<uint32_t>(v), 4); }
    // Byte by byte: a range insert into the empty header made GCC (under
    // ThreadSanitizer) warn of a memmove into a region of size 0.
    void Tag(const char (&four)[5])
    {
        for (size_t i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(four[i]));
    }
    void Zeros(size_t n) { out_.insert(out_.end(), n, 0); }

private:
    void Put(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t>& out_;
};

const char* BlendKey(uint8_t code)
{
    switch (code) {
    case 1: return "dark";
    case 2: return "lite";
    case 5: return "mul ";
    case 6: return "scrn";
    case 7: return "over";
    case 8: return "hLit";
    case 9: return "sLit";
    case 10: return "diff";
    default: return "norm";  // 0, and 3 and 4 which compose as normal
    }
}

// Bytes of one channel area: the compression word and the pixels, kept even.
uint64_t ChannelArea(const PixelBuffer8& p)
{
    const uint64_t a = static_cast<uint64_t>(p.count) + 2;
    return a + (a & 1);
}

bool Usable(const PixelBuffer8* p)
{
    return p && p->HasPixels() && p->width <= kPsdMaxSide && p->height <= kPsdMaxSide;
}

// The name as a Pascal string: bytes for ASCII, '?' for the rest.
std::string PascalName(std::u16string_view name)
{
    std::string s;
    for (char16_t c : name.substr(0, 255)) s.push_back(c > 0 && c < 0x80 ? static_cast<char>(c) : '?');
    return s;
}

bool IsAscii(std::u16string_view name)
{
    for (char16_t c : name) {
        if (c == 0 || c >= 0x80) return false;
    }
    return true;
}

// The extra data of a layer record after its length: no layer mask, blending
// ranges that pass everything, the name, and its full text when the name is
// not plain ASCII.
void AppendExtraData(BigEndianBlock& w, std::vector<uint8_t>& out, const PsdLayer& layer)
{
    w.U32(0);
    w.U32(40);
    for (int i = 0; i < 10; ++i) {
        w.U16(0x0000);
        w.U16(0xFFFF);
    }
    const std::string pascal = PascalName(layer.name);
    w.U8(static_cast<uint8_t>(pascal.size()));
    out.insert(out.end(), pascal.begin(), pascal.end());
    const size_t field = std::max<size_t>(12, (pascal.size() + 1 + 3) & ~size_t(3));
    w.Zeros(field - 1 - pascal.size());
    if (!IsAscii(layer.name)) {
        const std::u16string_view text = std::u16string_view(layer.name).substr(0, 255);
        const uint32_t bytes = 4 + 2 * static_cast<uint32_t>(text.size());
        const uint32_t padded = (bytes + 3) & ~3u;
        w.Tag("8BIM");
        w.Tag("luni");
        w.U32(padded);
        w.U32(static_cast<uint32_t>(text.size()));
        for (char16_t c : text) w.U16(c);
        w.Zeros(padded - bytes);
    }
}

// Channel data of a layer: alpha, red, green, blue, each as a raw
// compression word, the pixels and a zero byte when their count is odd.
void AppendChannels(std::vector<uint8_t>& out, const PixelBuffer8& p)
{
    static constexpr int kSlots[4] = {3, 2, 1, 0};  // A, R, G, B in a B, G, R, A pixel
    for (int slot : kSlots) {
        out.push_back(0);
        out.push_back(0);
        const uint8_t* src = p.Bytes() + slot;
        const size_t start = out.size();
        out.resize(start + p.count);
        uint8_t* dst = out.data() + start;
        for (size_t i = 0; i < p.count; ++i) dst[i] = src[i * 4];
        if (p.count & 1) out.push_back(0);
    }
}

}  // namespace

std::vector<uint8_t> BuildPsdLayerSection(std::span<const PsdLayer> layers)
{
    if (layers.empty() || layers.size() > 0x7FFF) return {};
    uint64_t total = 6;  // the information length and the layer count
    for (const PsdLayer& l : layers) {
        if (!Usable(l.picture)) return {};
        total += 900 + 4 * ChannelArea(*l.picture);  // a record with the longest name, and the data
    }
    if (total > 0xFFFFFFF0u) return {};

    std::vector<uint8_t> out;
    try {
        out.reserve(static_cast<size_t>(total));
        BigEndianBlock w(out);
        w.U32(0);  // the information length, known at the end
        // A negative count says the first alpha channel is the merged picture's transparency.
        w.I16(static_cast<int16_t>(-static_cast<int>(layers.size())));
        for (const PsdLayer& l : layers) {
            const PixelBuffer8& p = *l.picture;
            const uint32_t area = static_cast<uint32_t>(ChannelArea(p));
            w.I32(l.top);
            w.I32(l.left);
            w.I32(static_cast<int32_t>(static_cast<int64_t>(l.top) + p.height));
            w.I32(static_cast<int32_t>(static_cast<int64_t>(l.left) + p.width));
            w.U16(4);
            for (int16_t id = -1; id <= 2; ++id) {
                w.I16(id);
                w.U32(area);
            }
            w.Tag("8BIM");
            const char* key = BlendKey(l.blendMode);
            out.insert(out.end(), key, key + 4);
            w.U8(l.opacity);
            w.U8(0);                                      // clipping
            w.U8(static_cast<uint8_t>(0x20 | (l.visible ? 0 : 0x02)));
            w.U8(0);                                      // filler
            const size_t lengthAt = out.size();
            w.U32(0);
            AppendExtraData(w, out, l);
            const uint32_t extra = static_cast<uint32_t>(out.size() - lengthAt - 4);
            for (int i = 0; i < 4; ++i) out[lengthAt + i] = static_cast<uint8_t>(extra >> (24 - 8 * i));
        }
        for (const PsdLayer& l : layers) AppendChannels(out, *l.picture);
    } catch (const std::bad_alloc&) {
        return {};
    }
    const uint32_t info = static_cast<uint32_t>(out.size() - 4);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(info >> (24 - 8 * i));
    return out;
}

int CPSDLayerSave::Save(std::u16string_view path, const PixelBuffer16& image, std::u16string_view layerName)
{
    PixelBuffer8 picture;
    if (!image.ConvertTo8Dithered(&picture)) return 0;
    PsdLayer layer;
    layer.picture = &picture;
    if (!layerName.empty()) layer.name = std::u16string(layerName);
    return SaveLayers(path, std::span<const PsdLayer>(&layer, 1), picture);
}

int CPSDLayerSave::SaveLayers(std::u16string_view path, std::span<const PsdLayer> layers,
                              const PixelBuffer8& merged)
{
    if (!Usable(&merged)) return 0;
    std::vector<uint8_t> block = BuildPsdLayerSection(layers);
    if (block.empty()) return 0;
    // The layer and mask information closes with an empty global mask.
    if (block.size() > 0xFFFFFFFFu - 4) return 0;

    std::vector<uint8_t> head;
    BigEndianBlock w(head);
    w.Tag("8BPS");
    w.U16(1);
    w.Zeros(6);
    w.U16(4);
    w.U32(static_cast<uint32_t>(merged.height));
    w.U32(static_cast<uint32_t>(merged.width));
    w.U16(8);
    w.U16(3);
    w.U32(0);  // colour mode data
    w.U32(0);  // image resources
    w.U32(static_cast<uint32_t>(block.size() + 4));

    std::vector<uint8_t> tail;
    BigEndianBlock t(tail);
    t.U32(0);  // global layer mask
    t.U16(0);  // raw merged picture

    AtomicFile file;
    if (!file.Open(ToUtf8(path))) return 0;
    if (!file.Write(head.data(), head.size()) || !file.Write(block.data(), block.size()) ||
        !file.Write(tail.data(), tail.size())) {
        return 0;
    }
    // The merged picture: every red byte, then green, blue and alpha.  The
    // layer block's storage is reused for it.
    static constexpr int kSlots[4] = {2, 1, 0, 3};
    try {
        block.resize(merged.count);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (int slot : kSlots) {
        const uint8_t* src = merged.Bytes() + slot;
        for (size_t i = 0; i < merged.count; ++i) block[i] = src[i * 4];
        if (!file.Write(block.data(), merged.count)) return 0;
    }
    return file.Commit() ? 1 : 0;
}

int CPSDLayerSave::SaveDocument(std::u16string_view path, const CBVDoc& doc)
{
    CriticalLock hold(doc.lock);
    std::vector<PixelBuffer8> pictures;
    std::vector<PsdLayer> layers;
    pictures.reserve(doc.layers.size());
    for (const CBVLayer* l : doc.layers) {
        CriticalLock holdLayer(l->lock);
        if (!l->image.HasPixels()) continue;
        PixelBuffer8 picture;
        if (!l->image.ConvertTo8Dithered(&picture)) return 0;
        pictures.push_back(std::move(picture));
        PsdLayer layer;
        layer.left = l->x;
        layer.top = l->y;
        layer.name = std::u16string(l->name, BoundedLength(l->name, kLayerNameUnits));
        layer.opacity = l->opacity;
        layer.blendMode = l->blendMode;
        layer.visible = l->visible != 0;
        layers.push_back(std::move(layer));
    }
    if (layers.empty()) return 0;
    for (size_t i = 0; i < layers.size(); ++i) layers[i].picture = &pictures[i];

    static constexpr uint16_t kClear[4] = {0, 0, 0, 0};
    PixelBuffer8 merged;
    if (!doc.FlattenDithered(&merged, nullptr, kClear)) return 0;
    return SaveLayers(path, layers, merged);
}
