// PNG reading and writing over libpng.  Every image is read as 8-bit BGRA:
// palettes and grey are expanded, a tRNS chunk becomes alpha, 16-bit samples
// are scaled to 8 bits.
#include <csetjmp>
#include <cstring>
#include <memory>

#include <png.h>

#include "core/codec/Codecs.h"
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

bool PngCodec::Encode(const PixelBuffer8& src, bool withAlpha, std::vector<uint8_t>* out)
{
    if (!src.pixels || !out) return false;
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
