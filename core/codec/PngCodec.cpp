// PNG reading and writing over libpng.  Every image is read as 8-bit BGRA:
// palettes and grey are expanded, a tRNS chunk becomes alpha, 16-bit samples
// are scaled to 8 bits.
#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "core/algorithm/CAlgorithm.h"
#include "core/codec/Codecs.h"
#include "core/pixels/HotKernel.h"
#include "platform/files/PngReading.h"

namespace codec {
namespace {

[[noreturn]] void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

struct ReadState {
    pngreading::MemorySource source;
    png_structp png = nullptr;
    png_infop info = nullptr;
    bool imageDone = false;
    PixelBuffer8 image;
    std::vector<png_bytep> rows;
    ~ReadState()
    {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

struct WriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<uint8_t>* out = nullptr;
    std::vector<png_bytep> rows;
    ~WriteState()
    {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

void WriteToMemory(png_structp png, png_bytep data, png_size_t length)
{
    auto* s = static_cast<WriteState*>(png_get_io_ptr(png));
    s->out->insert(s->out->end(), data, data + length);
}
void FlushNothing(png_structp) {}

}  // namespace

DecodeStatus PngCodec::Decode(const uint8_t* p, size_t n, PixelBuffer8* out)
{
    if (!p || n < 24 || png_sig_cmp(p, 0, 8) != 0 || !out) return DecodeStatus::Failed;
    // The size comes from the IHDR chunk, which must come first.
    if (std::memcmp(p + 12, "IHDR", 4) != 0) return DecodeStatus::Failed;
    const DecodeStatus headerStatus = CheckHeaderSize(png_get_uint_32(p + 16), png_get_uint_32(p + 20));
    if (headerStatus != DecodeStatus::Ok) return headerStatus;
    if (!pngreading::DataCanHold(n, png_get_uint_32(p + 16), png_get_uint_32(p + 20))) return DecodeStatus::Failed;
    auto s = std::make_unique<ReadState>();
    s->source = {p, n, 0};
    s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (!s->png) return DecodeStatus::Failed;
    s->info = png_create_info_struct(s->png);
    if (!s->info) return DecodeStatus::Failed;
    pngreading::Apply(s->png, uint32_t(kMaxImageSide));
    if (setjmp(png_jmpbuf(s->png))) {
        // A damaged chunk after the pixels costs nothing of the picture.
        if (s->imageDone) {
            out->Swap(s->image);
            return DecodeStatus::Ok;
        }
        return DecodeStatus::Failed;
    }
    png_set_read_fn(s->png, &s->source, pngreading::ReadFromMemory);
    png_read_info(s->png, s->info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(s->png, s->info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
    const DecodeStatus sizeStatus = CheckHeaderSize(w, h);
    if (sizeStatus != DecodeStatus::Ok) return sizeStatus;

    pngreading::RequestBgra8(s->png, s->info);
    if (png_get_rowbytes(s->png, s->info) != size_t(w) * 4) return DecodeStatus::Failed;
    if (!s->image.Create(static_cast<int32_t>(w), static_cast<int32_t>(h))) return DecodeStatus::Failed;
    s->rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) s->rows[y] = s->image.Row(static_cast<int32_t>(y));
    png_read_image(s->png, s->rows.data());
    s->imageDone = true;
    png_read_end(s->png, nullptr);
    out->Swap(s->image);
    return DecodeStatus::Ok;
}

namespace {

// ---- large pictures: filtered and deflated in bands --------------------
//
// The rows are filtered as a row pass (each row by the filter whose bytes
// have the smallest sum of magnitudes, every filter tried: the adaptive
// choice), then cut into bands that are deflated at once at the default
// level with the filtered strategy.  Each band's stream starts from the 32
// KB of filtered data before it as its dictionary and ends on a byte
// boundary (a sync flush), the last one with the final block, so the bands
// joined are one zlib stream; the Adler-32 sums are combined in order.
// Bands depend only on the row count: the same bytes on any number of
// threads.

constexpr size_t kDictionaryBytes = 32768;
constexpr size_t kIdatBytes = size_t(1) << 18;
constexpr int32_t kDeflateBandRows = 64;

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    out.insert(out.end(), b, b + 4);
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t n)
{
    PutU32(out, static_cast<uint32_t>(n));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (n) out.insert(out.end(), data, data + n);
    PutU32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(n + 4))));
}

inline uint32_t Magnitude(uint8_t v) { return v < 128 ? v : 256u - v; }

inline uint8_t Paeth(int a, int b, int c)
{
    // p = a + b - c; its distances to a, b and c.
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The five filters of bytes [bpp, n) of a row (each with a left
// neighbour), each filter a loop of its own without branches so that it
// runs in vectors; their magnitudes added to sum.
BV_HOT_KERNEL void FilterInnerBytes(const uint8_t* row, const uint8_t* above, size_t n, size_t bpp, uint8_t* t0,
                                    uint8_t* t1, uint8_t* t2, uint8_t* t3, uint8_t* t4, uint32_t* sum)
{
    uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    for (size_t i = bpp; i < n; ++i) {
        t0[i] = row[i];
        s0 += Magnitude(row[i]);
    }
    for (size_t i = bpp; i < n; ++i) {
        t1[i] = uint8_t(row[i] - row[i - bpp]);
        s1 += Magnitude(t1[i]);
    }
    for (size_t i = bpp; i < n; ++i) {
        t2[i] = uint8_t(row[i] - above[i]);
        s2 += Magnitude(t2[i]);
    }
    for (size_t i = bpp; i < n; ++i) {
        t3[i] = uint8_t(row[i] - ((row[i - bpp] + above[i]) >> 1));
        s3 += Magnitude(t3[i]);
    }
    for (size_t i = bpp; i < n; ++i) {
        t4[i] = uint8_t(row[i] - Paeth(row[i - bpp], above[i], above[i - bpp]));
        s4 += Magnitude(t4[i]);
    }
    sum[0] += s0;
    sum[1] += s1;
    sum[2] += s2;
    sum[3] += s3;
    sum[4] += s4;
}

// One row of raw bytes (n bytes, bpp a pixel) filtered into out (1 + n
// bytes) against the row above (zeros for the first row); scratch holds
// five rows.
void FilterRow(const uint8_t* row, const uint8_t* above, size_t n, size_t bpp, uint8_t* out, uint8_t* scratch)
{
    uint8_t* t[5];
    for (int f = 0; f < 5; ++f) t[f] = scratch + size_t(f) * n;
    uint32_t sum[5] = {0, 0, 0, 0, 0};
    // The first pixel has no left neighbour (a and c are 0).
    for (size_t i = 0; i < std::min(n, bpp); ++i) {
        const uint8_t v = row[i];
        const int b = above[i];
        const uint8_t f0 = v, f1 = v, f2 = uint8_t(v - b), f3 = uint8_t(v - (b >> 1)), f4 = uint8_t(v - Paeth(0, b, 0));
        t[0][i] = f0;
        t[1][i] = f1;
        t[2][i] = f2;
        t[3][i] = f3;
        t[4][i] = f4;
        sum[0] += Magnitude(f0);
        sum[1] += Magnitude(f1);
        sum[2] += Magnitude(f2);
        sum[3] += Magnitude(f3);
        sum[4] += Magnitude(f4);
    }
    if (n > bpp) FilterInnerBytes(row, above, n, bpp, t[0], t[1], t[2], t[3], t[4], sum);
    int chosen = 0;
    for (int f = 1; f < 5; ++f)
        if (sum[f] < sum[chosen]) chosen = f;
    out[0] = uint8_t(chosen);
    std::memcpy(out + 1, t[chosen], n);
}

// Filters rows of a picture, each against the raw row above it.
class RowFilter {
public:
    RowFilter(const PixelBuffer8& src, bool withAlpha)
        : src_(src), alpha_(withAlpha), bpp_(withAlpha ? 4 : 3), n_(size_t(src.width) * bpp_), raw_(2 * n_),
          scratch_(5 * n_)
    {
    }

    // Rows [first, end) into dest, 1 + n bytes a row.
    void Filter(int32_t first, int32_t end, uint8_t* dest)
    {
        uint8_t* here = raw_.data();
        uint8_t* above = raw_.data() + n_;
        if (first > 0) ToRgb(first - 1, above);
        else std::fill(above, above + n_, uint8_t(0));
        for (int32_t y = first; y < end; ++y, dest += n_ + 1) {
            ToRgb(y, here);
            FilterRow(here, above, n_, bpp_, dest, scratch_.data());
            std::swap(here, above);
        }
    }

private:
    void ToRgb(int32_t y, uint8_t* dest) const
    {
        const uint8_t* p = src_.Row(y);
        const size_t w = size_t(src_.width);
        for (size_t x = 0; x < w; ++x, p += 4, dest += bpp_) {
            dest[0] = p[2];
            dest[1] = p[1];
            dest[2] = p[0];
            if (alpha_) dest[3] = p[3];
        }
    }

    const PixelBuffer8& src_;
    const bool alpha_;
    const size_t bpp_;
    const size_t n_;
    std::vector<uint8_t> raw_, scratch_;
};

// Memory that is written before it is read: nothing is cleared.
using ByteBlock = std::unique_ptr<uint8_t[]>;
ByteBlock NewBytes(size_t n) { return ByteBlock(new uint8_t[n]); }

bool EncodeInBands(const PixelBuffer8& src, bool withAlpha, std::vector<uint8_t>* out)
{
    const size_t w = size_t(src.width), h = size_t(src.height);
    const size_t bpp = withAlpha ? 4 : 3;
    const size_t n = w * bpp, stride = n + 1;
    const size_t bandBytes = size_t(kDeflateBandRows) * stride;
    // Each band filters its own rows and those its dictionary reaches, into
    // memory of its lane: no filtered copy of the whole picture.  Only a
    // picture so narrow that the dictionary reaches over more rows than a
    // band holds is filtered whole first.
    const size_t dictRows = (kDictionaryBytes + stride - 1) / stride;
    const bool filterWhole = dictRows > size_t(kDeflateBandRows);
    ByteBlock whole;
    if (filterWhole) {
        whole = NewBytes(stride * h);
        RunAllRows(static_cast<int32_t>(h), [&](int32_t first, int32_t end) {
            RowFilter(src, withAlpha).Filter(first, end, whole.get() + size_t(first) * stride);
            return 1;
        }, 16);
    }

    const int32_t bands = static_cast<int32_t>((h + kDeflateBandRows - 1) / kDeflateBandRows);
    std::vector<std::vector<uint8_t>> streams(static_cast<size_t>(bands));
    std::vector<uLong> sums(static_cast<size_t>(bands), 0);
    std::atomic<bool> failed{false};
    RunAllRows(bands, [&](int32_t first, int32_t end) {
        std::unique_ptr<RowFilter> filter;
        ByteBlock rows;
        if (!filterWhole) {
            filter = std::make_unique<RowFilter>(src, withAlpha);
            rows = NewBytes((dictRows + size_t(kDeflateBandRows)) * stride);
        }
        ByteBlock coded;
        size_t codedSize = 0;
        for (int32_t b = first; b < end; ++b) {
            const size_t rowFrom = size_t(b) * kDeflateBandRows;
            const size_t rowTo = std::min(h, rowFrom + size_t(kDeflateBandRows));
            const size_t bytes = (rowTo - rowFrom) * stride;
            const uint8_t* data = nullptr;
            if (filterWhole) {
                data = whole.get() + rowFrom * stride;
            } else {
                const size_t lead = std::min(rowFrom, dictRows);
                filter->Filter(static_cast<int32_t>(rowFrom - lead), static_cast<int32_t>(rowTo), rows.get());
                data = rows.get() + lead * stride;
            }
            const bool last = b == bands - 1;
            z_stream z{};
            if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) {
                failed = true;
                continue;
            }
            if (rowFrom > 0) {
                const size_t dict = std::min(rowFrom * stride, kDictionaryBytes);
                deflateSetDictionary(&z, data - dict, static_cast<uInt>(dict));
            }
            const size_t bound = deflateBound(&z, static_cast<uLong>(bandBytes)) + 64;
            if (bound > codedSize) {
                coded = NewBytes(bound);
                codedSize = bound;
            }
            z.next_in = const_cast<uint8_t*>(data);
            z.avail_in = static_cast<uInt>(bytes);
            z.next_out = coded.get();
            z.avail_out = static_cast<uInt>(codedSize);
            const int done = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
            if ((last && done != Z_STREAM_END) || (!last && (done != Z_OK || z.avail_in != 0 || z.avail_out == 0)))
                failed = true;
            streams[size_t(b)].assign(coded.get(), coded.get() + (codedSize - z.avail_out));
            deflateEnd(&z);
            sums[size_t(b)] = adler32(1, data, static_cast<uInt>(bytes));
        }
        return 1;
    });
    if (failed) return false;

    // The zlib stream: its header, the bands in order, the Adler-32 sum.
    uLong sum = 1;
    size_t zlibBytes = 2 + 4;
    for (int32_t b = 0; b < bands; ++b) {
        const size_t rowFrom = size_t(b) * kDeflateBandRows;
        const size_t rows = std::min(h, rowFrom + size_t(kDeflateBandRows)) - rowFrom;
        sum = adler32_combine(sum, sums[size_t(b)], static_cast<z_off_t>(rows * stride));
        zlibBytes += streams[size_t(b)].size();
    }
    const uint8_t head[2] = {0x78, 0x9C};
    const uint8_t tail[4] = {uint8_t(sum >> 24), uint8_t(sum >> 16), uint8_t(sum >> 8), uint8_t(sum)};
    struct Piece {
        const uint8_t* data;
        size_t size;
    };
    std::vector<Piece> pieces;
    pieces.reserve(streams.size() + 2);
    pieces.push_back({head, 2});
    for (const std::vector<uint8_t>& stream : streams) pieces.push_back({stream.data(), stream.size()});
    pieces.push_back({tail, 4});

    out->clear();
    const size_t idatCount = (zlibBytes + kIdatBytes - 1) / kIdatBytes;
    out->reserve(8 + 25 + 21 + idatCount * 12 + zlibBytes + 12);
    static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    out->insert(out->end(), kSignature, kSignature + 8);
    std::vector<uint8_t> header;
    PutU32(header, static_cast<uint32_t>(w));
    PutU32(header, static_cast<uint32_t>(h));
    header.insert(header.end(), {8, uint8_t(withAlpha ? 6 : 2), 0, 0, 0});
    PutChunk(*out, "IHDR", header.data(), header.size());
    std::vector<uint8_t> phys;
    PutU32(phys, 2835);  // 72 dpi
    PutU32(phys, 2835);
    phys.push_back(1);  // per metre
    PutChunk(*out, "pHYs", phys.data(), phys.size());
    // IDAT chunks of kIdatBytes, the pieces copied straight into the file.
    size_t piece = 0, within = 0;
    for (size_t at = 0; at < zlibBytes; at += kIdatBytes) {
        const size_t size = std::min(kIdatBytes, zlibBytes - at);
        PutU32(*out, static_cast<uint32_t>(size));
        const size_t start = out->size();
        out->insert(out->end(), {'I', 'D', 'A', 'T'});
        for (size_t left = size; left > 0;) {
            const Piece& p = pieces[piece];
            const size_t take = std::min(left, p.size - within);
            out->insert(out->end(), p.data + within, p.data + within + take);
            left -= take;
            within += take;
            if (within == p.size) ++piece, within = 0;
        }
        PutU32(*out, static_cast<uint32_t>(crc32(0, out->data() + start, static_cast<uInt>(size + 4))));
    }
    PutChunk(*out, "IEND", nullptr, 0);
    return true;
}

}  // namespace

bool PngCodec::Encode(const PixelBuffer8& src, bool withAlpha, std::vector<uint8_t>* out, uint64_t bandsFromPixels)
{
    if (!src.pixels || !out) return false;
    if (src.width > 0 && src.height > 0 && uint64_t(src.width) * uint64_t(src.height) >= bandsFromPixels)
        return EncodeInBands(src, withAlpha, out);

    auto s = std::make_unique<WriteState>();
    s->out = out;
    out->clear();
    s->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (!s->png) return false;
    s->info = png_create_info_struct(s->png);
    if (!s->info) return false;
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_set_write_fn(s->png, s.get(), WriteToMemory, FlushNothing);
    png_set_IHDR(s->png, s->info, static_cast<png_uint_32>(src.width), static_cast<png_uint_32>(src.height), 8,
                 withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(s->png, s->info, 2835, 2835, PNG_RESOLUTION_METER);  // 72 dpi
    png_write_info(s->png, s->info);
    png_set_bgr(s->png);
    if (!withAlpha) png_set_filler(s->png, 0, PNG_FILLER_AFTER);  // drops the fourth byte
    s->rows.resize(static_cast<size_t>(src.height));
    for (int32_t y = 0; y < src.height; ++y) s->rows[static_cast<size_t>(y)] = const_cast<png_bytep>(src.Row(y));
    png_write_image(s->png, s->rows.data());
    png_write_end(s->png, nullptr);
    return true;
}

}  // namespace codec
