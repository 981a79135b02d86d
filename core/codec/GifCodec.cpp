// GIF reading (the first frame over the logical screen, with its
// transparent index) and writing (one frame; up to 256 colours kept
// exactly, more reduced by a median cut; alpha below 128 becomes the
// transparent index when alpha is asked for).
#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include <gif_lib.h>

#include "core/codec/Codecs.h"
#include "platform/files/ByteStream.h"

namespace codec {
namespace {

// The unread input is data[pos, size). ReadInput is the only writer of pos and never moves it past
// size, so size - pos cannot wrap. Decode reads pos too, to find where a frame's compressed data
// begins.
struct MemoryInput {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int ReadInput(GifFileType* gif, GifByteType* buf, int len)
{
    auto* in = static_cast<MemoryInput*>(gif->UserData);
    if (len <= 0) return 0;
    // Near the end of the data the copy is cut to what is left and the smaller count returned,
    // which giflib treats as a failed read.
    const size_t n = std::min(size_t(len), in->size - in->pos);
    std::memcpy(buf, in->data + in->pos, n);
    in->pos += n;
    return static_cast<int>(n);
}

int WriteOutput(GifFileType* gif, const GifByteType* buf, int len)
{
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    // Output is appended, so the vector must be emptied before the first write; Encode does this.
    out->insert(out->end(), buf, buf + len);
    return len;
}

struct ReaderCloser {
    void operator()(GifFileType* g) const
    {
        int err = 0;
        DGifCloseFile(g, &err);
    }
};

struct WriterCloser {
    // Runs only when Encode gives up early. On the successful path Encode releases the handle and
    // closes it itself, because the result of closing matters there.
    void operator()(GifFileType* g) const
    {
        int err = 0;
        EGifCloseFile(g, &err);
    }
};

// One 3-bit code can stand for at most 4,096 pixels, so a byte yields 4096 * 8 / 3 = 10,922 pixels
// at best.
constexpr uint64_t kLzwPixelsPerByte = 4096 * 8 / 3;
// Lets small frames through whatever their data length: 256 x 256 is exactly 65,536 pixels.
constexpr uint64_t kLzwSlackPixels = uint64_t(1) << 16;

// Start and step of the four interlace passes. For a height of 10 they give rows 0, 8, then 4,
// then 2, 6, then 1, 3, 5, 7, 9, so each row comes up once.
constexpr int kInterlaceStart[4] = {0, 4, 2, 1};
constexpr int kInterlaceStep[4] = {8, 8, 4, 2};

// The palette and each pixel's index for writing.
struct Indexed {
    std::vector<GifColorType> colors;
    std::vector<uint8_t> index;  // one a pixel, rows top first
    // -1 means no pixel is transparent; otherwise this is the position in colors of the entry
    // added for clear pixels.
    int transparent = -1;
};

// Pixels are stored blue, green, red, alpha. The key is 0xRRGGBB without alpha: bytes 10 20 30
// (hex) give 0x302010. MakeIndexed takes keys apart with the same shifts.
uint32_t Key24(const uint8_t* p) { return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

// Median cut over a 5-5-5 histogram: boxes are split at the count median
// of their widest channel until there are enough of them.
void MedianCut(const PixelBuffer8& src, const std::vector<bool>& clear, size_t maxColors, Indexed* r)
{
    struct Bin {
        // The sums keep the full 8-bit values, so the final averages are finer than the 5-bit
        // bins.
        uint64_t count = 0, sum[3] = {0, 0, 0};
    };
    std::vector<Bin> bins(32768);
    // Red takes bits 10 to 14, green 5 to 9, blue 0 to 4. Red 200, green 100, blue 50 become 25,
    // 12, 6, which is bin 25,990.
    auto binOf = [](const uint8_t* p) { return (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | (p[0] >> 3); };
    for (size_t i = 0; i < src.count; ++i) {
        if (clear[i]) continue;
        const uint8_t* p = src.pixels + i * 4;
        Bin& b = bins[static_cast<size_t>(binOf(p))];
        ++b.count;
        b.sum[0] += p[2];
        b.sum[1] += p[1];
        b.sum[2] += p[0];
    }
    // Only bins that hold pixels are listed, so every box has a count above zero and the averaging
    // below never divides by zero.
    std::vector<int> used;
    for (int i = 0; i < 32768; ++i)
        if (bins[size_t(i)].count) used.push_back(i);
    auto channel = [](int bin, int c) { return (bin >> (10 - 5 * c)) & 31; };
    struct Box {
        // A half-open range of used. The boxes split used between them without overlap, so sorting
        // inside one box leaves the others intact.
        size_t begin, end;
    };
    std::vector<Box> boxes;
    if (!used.empty()) boxes.push_back({0, used.size()});
    while (boxes.size() < maxColors) {
        int best = -1, bestRange = 0, bestChannel = 0;
        for (size_t b = 0; b < boxes.size(); ++b) {
            for (int c = 0; c < 3; ++c) {
                int lo = 31, hi = 0;
                for (size_t k = boxes[b].begin; k < boxes[b].end; ++k) {
                    lo = std::min(lo, channel(used[k], c));
                    hi = std::max(hi, channel(used[k], c));
                }
                // Starting from a range of 0 with a strict comparison means a box of one bin is
                // never chosen, so the chosen box can always be split in two. On a tie the earlier
                // box and channel win.
                if (hi - lo > bestRange) {
                    best = static_cast<int>(b);
                    bestRange = hi - lo;
                    bestChannel = c;
                }
            }
        }
        // Every box is down to a single bin, so the palette ends up smaller than maxColors.
        if (best < 0) break;
        Box box = boxes[size_t(best)];
        std::sort(used.begin() + static_cast<long>(box.begin), used.begin() + static_cast<long>(box.end),
                  [&](int a, int b) { return channel(a, bestChannel) < channel(b, bestChannel); });
        uint64_t total = 0, half = 0;
        for (size_t k = box.begin; k < box.end; ++k) total += bins[size_t(used[k])].count;
        size_t cut = box.begin + 1;
        // Stopping before the last bin keeps both parts non-empty. Counts 5, 1, 1, 1 (total 8) cut
        // after the first bin, as 5 * 2 >= 8; counts 1, 1, 1, 5 never reach half and cut before
        // the last.
        for (size_t k = box.begin; k < box.end - 1; ++k) {
            half += bins[size_t(used[k])].count;
            cut = k + 1;
            if (half * 2 >= total) break;
        }
        boxes[size_t(best)] = {box.begin, cut};
        boxes.push_back({cut, box.end});
    }
    std::vector<uint8_t> binIndex(32768, 0);
    for (const Box& box : boxes) {
        uint64_t n = 0, s[3] = {0, 0, 0};
        for (size_t k = box.begin; k < box.end; ++k) {
            const Bin& b = bins[size_t(used[k])];
            n += b.count;
            for (int c = 0; c < 3; ++c) s[c] += b.sum[c];
            // There are at most 256 boxes, so the palette position fits a byte.
            binIndex[size_t(used[k])] = static_cast<uint8_t>(r->colors.size());
        }
        // The mean is weighted by pixel count and rounded down: one pixel of 10 and three of 20
        // give 70 / 4 = 17.
        r->colors.push_back({static_cast<GifByteType>(s[0] / n), static_cast<GifByteType>(s[1] / n),
                             static_cast<GifByteType>(s[2] / n)});
    }
    for (size_t i = 0; i < src.count; ++i)
        if (!clear[i]) r->index[i] = binIndex[static_cast<size_t>(binOf(src.pixels + i * 4))];
}

void MakeIndexed(const PixelBuffer8& src, bool withAlpha, Indexed* r)
{
    std::vector<bool> clear(src.count, false);
    bool anyClear = false;
    if (withAlpha)
        for (size_t i = 0; i < src.count; ++i)
            if (src.pixels[i * 4 + 3] < 128) clear[i] = anyClear = true;
    // One of the 256 places is kept for the transparent entry when some pixel needs it.
    const size_t maxColors = anyClear ? 255 : 256;
    r->index.assign(src.count, 0);
    std::unordered_map<uint32_t, uint8_t> exact;
    bool fits = true;
    for (size_t i = 0; i < src.count && fits; ++i) {
        if (clear[i]) continue;
        const uint8_t* p = src.pixels + i * 4;
        // The size is taken before the insertion, so colours are numbered from 0 in order of first
        // appearance. A 257th colour would wrap to 0, but it clears fits and its number is never
        // used.
        auto [it, added] = exact.try_emplace(Key24(p), static_cast<uint8_t>(exact.size()));
        if (added && exact.size() > maxColors) fits = false;
        else r->index[i] = it->second;
    }
    if (fits) {
        r->colors.resize(exact.size());
        for (const auto& [key, idx] : exact)
            r->colors[idx] = {static_cast<GifByteType>(key >> 16), static_cast<GifByteType>(key >> 8),
                              static_cast<GifByteType>(key)};
    } else {
        // The index values written before the search gave up are replaced by MedianCut for every
        // pixel that is not clear.
        r->colors.clear();
        MedianCut(src, clear, maxColors, r);
    }
    if (anyClear) {
        // Must follow the colour choice: the entry goes after the last colour, and with at most
        // 255 colours its position still fits a byte.
        r->transparent = static_cast<int>(r->colors.size());
        r->colors.push_back({0, 0, 0});
        for (size_t i = 0; i < src.count; ++i)
            if (clear[i]) r->index[i] = static_cast<uint8_t>(r->transparent);
    }
    if (r->colors.size() < 2) r->colors.resize(2, GifColorType{0, 0, 0});
}

}  // namespace

namespace {

// The canvas may be this many times the first frame's pixels, and this
// many pixels more, before the frame is shown alone.
constexpr uint64_t kCanvasPerFrame = 16;
constexpr uint64_t kCanvasSlackPixels = uint64_t(1) << 20;

// The bytes of a frame's LZW data: the sub-blocks from pos (just after the
// code size) to their terminator or the end of the file.
uint64_t FrameDataBytes(const uint8_t* p, size_t n, size_t pos)
{
    uint64_t bytes = 0;
    while (pos < n && p[pos] != 0) {
        const size_t block = p[pos];
        // A block cut off by the end of the file counts only for the bytes present: length 200
        // with 10 bytes left adds 10, and the step below then ends the loop.
        const size_t have = std::min(block, n - pos - 1);
        bytes += have;
        pos += 1 + block;
    }
    return bytes;
}

}  // namespace

DecodeStatus GifCodec::Decode(const uint8_t* p, size_t n, PixelBuffer8* out)
{
    // Thirteen bytes are the 6-byte signature and the 7-byte screen descriptor, so the size fields
    // at 6 and 8 can be read.
    if (!p || !out || n < 13 || std::memcmp(p, "GIF8", 4) != 0) return DecodeStatus::Failed;
    // The logical screen's size is checked before giflib reads anything.
    const DecodeStatus screenStatus = CheckHeaderSize(LoadLE16(p + 6) ? LoadLE16(p + 6) : 1, LoadLE16(p + 8) ? LoadLE16(p + 8) : 1);
    // A screen side of 0 was checked as 1, since the frame can still supply the size later.
    if (screenStatus != DecodeStatus::Ok) return screenStatus;
    MemoryInput in{p, n, 0};
    int err = 0;
    std::unique_ptr<GifFileType, ReaderCloser> gif(DGifOpen(&in, ReadInput, &err));
    if (!gif) return DecodeStatus::Failed;
    // Kept outside the loop because the extension naming the transparent index comes before the
    // image it applies to. No pixel index equals -1.
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return DecodeStatus::Failed;
        if (type == TERMINATE_RECORD_TYPE) return DecodeStatus::Failed;  // no picture at all
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) return DecodeStatus::Failed;
            // ext[0] is the block's length, bit 0 of ext[1] says whether a transparent index is
            // given, and ext[4] holds it.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
            // The remaining sub-blocks must be consumed up to the terminator, where giflib sets
            // ext to null; otherwise the next record would be read from the middle of the
            // extension.
            while (ext) {
                if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return DecodeStatus::Failed;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return DecodeStatus::Failed;
        const GifImageDesc& d = gif->Image;
        if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0) return DecodeStatus::Failed;
        // LZW codes of at least 3 bits stand for at most 4,096 pixels each:
        // a frame larger than its own data blocks can make (comments and
        // later frames do not count) is a false claim and costs no memory.
        const uint64_t frameArea = uint64_t(d.Width) * uint64_t(d.Height);
        // giflib has just read the descriptor, any local palette and the code size through
        // ReadInput, so in.pos stands at the first sub-block. With 100 data bytes the limit is 100
        // * 10,922 + 65,536 = 1,157,736 pixels.
        if (frameArea > FrameDataBytes(p, n, in.pos) * kLzwPixelsPerByte + kLzwSlackPixels)
            return DecodeStatus::Failed;
        // The canvas is the logical screen, grown to hold the frame at its
        // place, unless that is far more than the frame needs: a large
        // screen or offset around a small frame gives the frame alone.
        int64_t cw = std::max<int64_t>(gif->SWidth, int64_t(d.Left) + d.Width);
        int64_t ch = std::max<int64_t>(gif->SHeight, int64_t(d.Top) + d.Height);
        int32_t left = d.Left, top = d.Top;
        // A 100 x 100 frame allows 160,000 + 1,048,576 = 1,208,576 pixels: a 1000 x 1000 screen is
        // kept, a 2000 x 2000 one is dropped for the frame alone.
        if (uint64_t(cw) * uint64_t(ch) > frameArea * kCanvasPerFrame + kCanvasSlackPixels) {
            cw = d.Width;
            ch = d.Height;
            left = top = 0;
        }
        // Checked again because the frame may have made the canvas larger than the screen checked
        // at the start.
        const DecodeStatus st = CheckHeaderSize(uint64_t(cw), uint64_t(ch));
        if (st != DecodeStatus::Ok) return st;
        // A frame's own palette takes precedence over the file's shared one.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map || !map->Colors || map->ColorCount <= 0) return DecodeStatus::Failed;
        PixelBuffer8 img;
        if (!img.Create(static_cast<int32_t>(cw), static_cast<int32_t>(ch))) return DecodeStatus::Failed;
        std::memset(img.pixels, 0, img.size);  // outside the frame: clear
        std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
        auto putRow = [&](int row) {
            uint8_t* o = img.At(left, top + row);
            for (int x = 0; x < d.Width; ++x, o += 4) {
                const int i = line[size_t(x)];
                // An index beyond the palette becomes a clear pixel instead of a read past the end
                // of the map.
                if (i == transparent || i >= map->ColorCount) {
                    o[0] = o[1] = o[2] = o[3] = 0;
                    continue;
                }
                const GifColorType& c = map->Colors[i];
                o[0] = c.Blue;
                o[1] = c.Green;
                o[2] = c.Red;
                o[3] = 255;
            }
        };
        if (d.Interlace) {
            for (int pass = 0; pass < 4; ++pass)
                for (int row = kInterlaceStart[pass]; row < d.Height; row += kInterlaceStep[pass]) {
                    // giflib delivers rows in stored order, so the loop works out which picture
                    // row each one is.
                    if (DGifGetLine(gif.get(), line.data(), d.Width) == GIF_ERROR) return DecodeStatus::Failed;
                    putRow(row);
                }
        } else {
            for (int row = 0; row < d.Height; ++row) {
                if (DGifGetLine(gif.get(), line.data(), d.Width) == GIF_ERROR) return DecodeStatus::Failed;
                putRow(row);
            }
        }
        // The caller's buffer changes only here, once every row has been read.
        out->Swap(img);
        return DecodeStatus::Ok;
    }
}

bool GifCodec::Encode(const PixelBuffer8& src, bool withAlpha, std::vector<uint8_t>* out)
{
    // GIF stores width and height in 16 bits.
    if (!src.pixels || !out || src.width > 0xFFFF || src.height > 0xFFFF) return false;
    Indexed ix;
    MakeIndexed(src, withAlpha, &ix);
    // Palette sizes are powers of two, and giflib refuses other counts: 5 colours need 3 bits, and
    // the table is padded with black to 8.
    int bits = 1;
    while ((1u << bits) < ix.colors.size()) ++bits;
    ix.colors.resize(size_t(1) << bits, GifColorType{0, 0, 0});
    out->clear();
    int err = 0;
    std::unique_ptr<GifFileType, WriterCloser> gif(EGifOpen(out, WriteOutput, &err));
    if (!gif) return false;
    ColorMapObject* map = GifMakeMapObject(1 << bits, ix.colors.data());
    if (!map) return false;
    // The transparency extension belongs to GIF89a, and the version must be set before the screen
    // descriptor writes the header.
    EGifSetGifVersion(gif.get(), true);
    bool ok = EGifPutScreenDesc(gif.get(), src.width, src.height, bits, 0, map) != GIF_ERROR;
    // giflib has made its own copy of the map. Freeing it before ok is looked at covers the failed
    // case as well.
    GifFreeMapObject(map);
    if (ok && ix.transparent >= 0) {
        // The flag byte 1 marks the transparent index as valid; the two zeros are the delay. The
        // extension has to come before the image it describes.
        const GifByteType gce[4] = {1, 0, 0, static_cast<GifByteType>(ix.transparent)};
        ok = EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, 4, gce) != GIF_ERROR;
    }
    if (ok) ok = EGifPutImageDesc(gif.get(), 0, 0, src.width, src.height, false, nullptr) != GIF_ERROR;
    for (int32_t y = 0; ok && y < src.height; ++y)
        ok = EGifPutLine(gif.get(), ix.index.data() + size_t(y) * size_t(src.width), src.width) != GIF_ERROR;
    if (!ok) return false;
    // Closing writes the trailer and can fail, so the handle is taken from the guard, closed once
    // here, and its result returned.
    GifFileType* g = gif.release();
    return EGifCloseFile(g, &err) != GIF_ERROR;
}

}  // namespace codec
