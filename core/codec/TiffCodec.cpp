// TIFF reading (the first page, any layout libtiff's RGBA reader knows:
// 1 to 16 bits, palette, grey, CMYK, YCbCr, alpha) and writing (8-bit RGB or
// RGBA, LZW).  libtiff works on an in-memory file through client procedures
// and reports its errors to a handler of this file, not to the terminal.
#include <algorithm>
#include <cstring>
#include <memory>

#include <tiffio.h>

#include "core/codec/Codecs.h"

namespace codec {
namespace {

// One of the two pointers is set and tells the procedures which way the file goes; the other stays
// null. libtiff keeps the address of this struct, so it must outlive the handle: callers declare
// it before the handle.
struct MemoryFile {
    const uint8_t* in = nullptr;  // reading
    std::vector<uint8_t>* out = nullptr;  // writing
    uint64_t size = 0;
    uint64_t pos = 0;
};

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t size)
{
    auto* f = static_cast<MemoryFile*>(h);
    // A seek may leave pos past the end, so that case reads 0 bytes before the subtraction below
    // could wrap. A read across the end comes back short.
    if (!f->in || size < 0 || f->pos >= f->size) return 0;
    const uint64_t n = std::min<uint64_t>(uint64_t(size), f->size - f->pos);
    std::memcpy(buf, f->in + f->pos, static_cast<size_t>(n));
    f->pos += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t h, void* buf, tmsize_t size)
{
    auto* f = static_cast<MemoryFile*>(h);
    if (!f->out || size < 0) return -1;
    const uint64_t end = f->pos + uint64_t(size);
    // SeekProc keeps pos within 2^40, so the sum above cannot wrap before this test.
    if (end > (uint64_t(1) << 32)) return -1;  // classic TIFF offsets are 32 bits
    // The buffer only grows: libtiff seeks back to fill in offsets, and the bytes behind that
    // place must survive. A gap left by a seek past the end is filled with zeros.
    if (end > f->out->size()) f->out->resize(static_cast<size_t>(end));
    std::memcpy(f->out->data() + f->pos, buf, static_cast<size_t>(size));
    f->pos = end;
    f->size = f->out->size();
    return size;
}

toff_t SeekProc(thandle_t h, toff_t off, int whence)
{
    auto* f = static_cast<MemoryFile*>(h);
    uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
    // A negative offset arrives as a huge unsigned number and the wrapping sum undoes it: pos 100
    // with -10 gives 90. A target before the start, such as pos 5 with -10, stays huge and is
    // refused by the limit below.
    const uint64_t target = base + off;
    if (target > (uint64_t(1) << 40)) return static_cast<toff_t>(-1);
    f->pos = target;
    return target;
}

// Nothing to release: the bytes belong to the caller of the codec.
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->size; }
// Reading works on the bytes in place, as on a mapped file.
int MapProc(thandle_t h, void** base, toff_t* size)
{
    auto* f = static_cast<MemoryFile*>(h);
    // Returning 0 when writing tells libtiff there is no mapping, so it goes through the other
    // procedures.
    if (!f->in) return 0;
    *base = const_cast<uint8_t*>(f->in);
    *size = f->size;
    return 1;
}
void UnmapProc(thandle_t, void*, toff_t) {}
// The nonzero result marks the message as handled, which keeps libtiff from passing it on to its
// global handler.
int QuietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// Null when the options cannot be allocated or libtiff rejects the header. The options may go at
// return, since libtiff has taken its settings from them by then.
std::unique_ptr<TIFF, TiffCloser> Open(MemoryFile* f, const char* mode)
{
    std::unique_ptr<TIFFOpenOptions, OptionsFree> opts(TIFFOpenOptionsAlloc());
    if (!opts) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), QuietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), QuietHandler, nullptr);
    // No single buffer of libtiff's own may exceed the largest picture allowed.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), tmsize_t(kMaxImageSide) * kMaxImageSide * 8);
    return std::unique_ptr<TIFF, TiffCloser>(TIFFClientOpenExt("memory", mode, f, ReadProc, WriteProc, SeekProc,
                                                               CloseProc, SizeProc, MapProc, UnmapProc, opts.get()));
}

// RGB or grey, 8 or 16 bits, with or without alpha, in strips with the top
// row first: read row by row as stored, so straight alpha stays exact.
DecodeStatus DecodeStrips(TIFF* tif, uint32_t w, uint32_t h, uint16_t bits, uint16_t spp, bool grey,
                          PixelBuffer8* out)
{
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    // One sample beyond the colour ones is taken as alpha. Unless the file marks it as associated,
    // the colours are taken as straight and kept as stored.
    const bool hasAlpha = spp == (grey ? 2 : 4);
    bool associated = false;
    if (hasAlpha && TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0)
        associated = extra[0] == EXTRASAMPLE_ASSOCALPHA;
    PixelBuffer8 img;
    if (!img.Create(static_cast<int32_t>(w), static_cast<int32_t>(h))) return DecodeStatus::Failed;
    // TIFFReadScanline writes a full scanline without knowing this size; Decode comes here only
    // when libtiff's scanline size equals it.
    std::vector<uint8_t> row(size_t(w) * spp * (bits / 8));
    for (uint32_t y = 0; y < h; ++y) {
        // Rows are asked for in rising order, as compressed strips need. One bad row fails the
        // whole picture and leaves *out untouched.
        if (TIFFReadScanline(tif, row.data(), y, 0) != 1) return DecodeStatus::Failed;
        uint8_t* o = img.Row(static_cast<int32_t>(y));
        for (uint32_t x = 0; x < w; ++x, o += 4) {
            unsigned v[4];
            for (uint16_t c = 0; c < spp; ++c) {
                const size_t k = size_t(x) * spp + c;
                if (bits == 8) {
                    v[c] = row[k];
                } else {
                    uint16_t s16;
                    std::memcpy(&s16, row.data() + 2 * k, 2);  // libtiff gives native order
                    // Rounds to the nearest of 256 levels, 257 apart: 128 gives 0, 129 gives 1 and
                    // 65535 gives 255.
                    v[c] = (s16 + 128u) / 257u;
                }
            }
            const unsigned a = hasAlpha ? v[spp - 1] : 255;
            for (int c = 0; c < 3; ++c) {
                // Stored R, G, B becomes B, G, R, the order of PixelBuffer8.
                unsigned value = grey ? v[0] : v[2 - c];
                // Divides the alpha back out, rounded: 64 at alpha 128 gives (16320 + 64) / 128 =
                // 128. The cap catches colours larger than their alpha, and alpha 0 gives black
                // instead of a division by zero.
                if (associated && a != 255) value = a ? std::min(255u, (value * 255u + a / 2) / a) : 0;
                o[c] = static_cast<uint8_t>(value);
            }
            o[3] = static_cast<uint8_t>(a);
        }
    }
    out->Swap(img);
    return DecodeStatus::Ok;
}

}  // namespace

int TiffCodec::BitsPerSample(const uint8_t* p, size_t n)
{
    if (!p || n < 8) return 0;
    MemoryFile f;
    f.in = p;
    f.size = n;
    // The "m" turns mapping off, so the directory is read through ReadProc. No pixels are decoded
    // here.
    auto tif = Open(&f, "rm");
    if (!tif) return 0;
    uint16_t bits = 0;
    // A file without the tag gives the TIFF default of 1, so 0 from this method means the file
    // could not be opened.
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    return bits;
}

DecodeStatus TiffCodec::Decode(const uint8_t* p, size_t n, PixelBuffer8* out)
{
    if (!p || !out || n < 8) return DecodeStatus::Failed;
    MemoryFile f;
    f.in = p;
    f.size = n;
    auto tif = Open(&f, "r");
    if (!tif) return DecodeStatus::Failed;
    uint32_t w = 0, h = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h))
        return DecodeStatus::Failed;
    // Must come before any buffer is sized from w and h, which are whatever the file claims.
    const DecodeStatus st = CheckHeaderSize(w, h);
    if (st != DecodeStatus::Ok) return st;
    uint16_t bits = 0, spp = 0, photometric = 0, planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    // This tag has no default. When it is missing, the 0 left here equals PHOTOMETRIC_MINISWHITE,
    // so the file goes to the RGBA reader below.
    TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    const bool rgb = photometric == PHOTOMETRIC_RGB && (spp == 3 || spp == 4);
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK && (spp == 1 || spp == 2);
    // Each condition is something DecodeStrips relies on without testing it again. The scanline
    // size protects its row buffer: 100 pixels of 16-bit RGB must be exactly 600 bytes.
    if ((bits == 8 || bits == 16) && (rgb || grey) && planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(tif.get()) &&
        orientation == ORIENTATION_TOPLEFT && TIFFScanlineSize64(tif.get()) == uint64_t(w) * spp * (bits / 8))
        return DecodeStrips(tif.get(), w, h, bits, spp, grey, out);

    // libtiff requires 1024 bytes for the reason it writes here; the text is not used.
    char message[1024];
    if (!TIFFRGBAImageOK(tif.get(), message)) return DecodeStatus::Failed;
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    bool straightAlpha = false;
    if (TIFFGetField(tif.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0)
        straightAlpha = extra[0] == EXTRASAMPLE_UNASSALPHA;

    PixelBuffer8 img;
    if (!img.Create(static_cast<int32_t>(w), static_cast<int32_t>(h))) return DecodeStatus::Failed;
    // The raster is four bytes a pixel, like the picture, so libtiff fills the picture directly
    // and no second buffer is needed.
    auto* raster = reinterpret_cast<uint32_t*>(img.pixels);
    // The last argument stops at the first error, so a damaged file fails rather than giving a
    // partly filled picture.
    if (!TIFFReadRGBAImageOriented(tif.get(), w, h, raster, ORIENTATION_TOPLEFT, 1)) return DecodeStatus::Failed;
    // The reader gives R, G, B, A bytes with alpha multiplied in.
    uint8_t* px = img.pixels;
    for (size_t i = 0; i < img.count; ++i, px += 4) {
        std::swap(px[0], px[2]);
        const unsigned a = px[3];
        // Undoes the reader's multiplication, within rounding: 50 at alpha 100 gives (12750 + 50)
        // / 100 = 128. Colours under alpha 0 are already lost and become 0.
        if (straightAlpha && a != 255) {
            for (int c = 0; c < 3; ++c)
                px[c] = a ? static_cast<uint8_t>(std::min(255u, (px[c] * 255u + a / 2) / a)) : 0;
        }
    }
    out->Swap(img);
    return DecodeStatus::Ok;
}

bool TiffCodec::Encode(const PixelBuffer8& src, bool withAlpha, std::vector<uint8_t>* out)
{
    if (!src.pixels || !out) return false;
    // Old content is dropped at once, so after a failure *out may hold a partial file.
    out->clear();
    MemoryFile f;
    f.out = out;
    bool ok = false;
    {
        auto tif = Open(&f, "w");
        if (!tif) return false;
        TIFF* t = tif.get();
        const uint16_t spp = withAlpha ? 4 : 3;
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(src.width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(src.height));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        // The predictor belongs to the LZW codec, so libtiff knows this tag only once the
        // compression is set.
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 72.0f);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 72.0f);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        if (withAlpha) {
            // Marks the fourth sample as straight alpha, so DecodeStrips reads the colours back
            // unchanged.
            const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        // The default is worked out from the scanline size, so width, depth and samples must be
        // set before this.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
        std::vector<uint8_t> row(size_t(src.width) * spp);
        ok = true;
        for (int32_t y = 0; y < src.height && ok; ++y) {
            const uint8_t* s = src.Row(y);
            uint8_t* o = row.data();
            for (int32_t x = 0; x < src.width; ++x, s += 4) {
                *o++ = s[2];
                *o++ = s[1];
                *o++ = s[0];
                if (withAlpha) *o++ = s[3];
            }
            ok = TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) == 1;
        }
        // The directory goes after the rows because it records where each strip landed and how
        // long it is.
        if (ok) ok = TIFFWriteDirectory(t) == 1;
    }  // closing flushes the rest
    return ok;
}

}  // namespace codec
