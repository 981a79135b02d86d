/*
 * Reads camera RAW files through LibRaw for three separate results: a developed 16-bit picture,
 * the embedded preview's bytes, and the shooting data. Each of these calls converts the path to
 * UTF-8, refuses it by extension and opens its own LibRaw object, so no decoder state carries over
 * from one call to the next. A bitmap preview travels as a block with a 4-byte size header, which
 * RawPreviewBitmapToImage8 checks and unpacks without LibRaw.
 */
#include "core/codec/RawDevelop.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <libraw/libraw.h>

#include "core/metadata/PhotoMetadata.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/files/ByteStream.h"
#include "platform/system/WideString.h"

namespace {

constexpr INT64 kMaxRawBuffer = 262144000;  // 250 MiB

// A library object for one call, opened on an accepted path; null otherwise.
std::unique_ptr<LibRaw> OpenRaw(std::u16string_view path)
{
    std::string p = ToUtf8(path);
    if (!IsRawExtension(p)) return nullptr;
    auto raw = std::make_unique<LibRaw>(0);
    if (raw->open_file(p.c_str(), kMaxRawBuffer) != LIBRAW_SUCCESS) return nullptr;
    return raw;
}

// Gives the numerator of a fraction over 10000, rounded half up: 0.004 becomes 40. Negative values
// and NaN fail the r > 0 test and give 0. The cap comes before the cast because converting an
// out-of-range double to an integer is undefined.
uint32_t RoundTenThousandths(double v)
{
    double r = std::floor(v * 10000.0 + 0.5);
    return r > 0 ? static_cast<uint32_t>(std::fmin(r, 4294967295.0)) : 0;
}

// Index of the source pixel shown at (row, col) of the upright picture of a
// width x height source (the library's orientation bits: 4 transposes, 2
// turns rows, 1 turns columns).
size_t SourceIndex(int flip, int row, int col, int width, int height)
{
    // The swap must come first, since the mirrors below count in source rows and columns. With
    // flip 6 and a 3 x 2 source, upright (0, 0) stays (0, 0), then row becomes 2 - 1 - 0 = 1,
    // giving index 3, the source's bottom left pixel.
    if (flip & 4) std::swap(row, col);
    if (flip & 2) row = height - 1 - row;
    if (flip & 1) col = width - 1 - col;
    return static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col);
}

}  // namespace

CriticalSection& RawLibraryLock()
{
    static CriticalSection lock;
    return lock;
}

int IsRawExtension(std::string_view path)
{
    // Entries must be lower case and keep their dot, because only the path's letters are folded
    // before the comparison.
    static constexpr std::string_view kExtensions[] = {".nef", ".cr2", ".crw", ".orf", ".mrw",
                                                       ".raf", ".pef", ".dcr", ".srf", ".erf",
                                                       ".dng", ".raw", ".arw", ".rw2", ".srw"};
    size_t dot = path.find_last_of('.');
    if (dot == std::string_view::npos) return 0;
    std::string_view ext = path.substr(dot);
    if (ext.size() > 9) return 0;
    for (std::string_view known : kExtensions) {
        if (known.size() != ext.size()) continue;
        bool same = true;
        for (size_t i = 0; i < ext.size() && same; ++i) {
            char c = ext[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == known[i];
        }
        if (same) return 1;
    }
    return 0;
}

int DevelopRawFile(std::u16string_view path, PixelBuffer16* dest)
{
    if (!dest) return 0;
    std::string p = ToUtf8(path);
    if (!IsRawExtension(p)) return 0;
    auto raw = std::make_unique<LibRaw>(0);
    libraw_output_params_t& params = raw->imgdata.params;
    // These must be set before dcraw_process, the step that applies them; highlight 0 clips blown
    // highlights.
    params.highlight = 0;
    params.use_auto_wb = 0;
    params.use_camera_wb = 1;
    params.output_color = 2;
    params.user_qual = 3;
    if (raw->open_file(p.c_str(), kMaxRawBuffer) != LIBRAW_SUCCESS) return 0;
    if (raw->unpack() != LIBRAW_SUCCESS || raw->dcraw_process() != LIBRAW_SUCCESS) return 0;
    // Taken straight from the library's working array, the samples have not passed through the
    // gamma curve its output functions apply. iwidth and iheight describe this array before
    // rotation.
    const ushort(*image)[4] = raw->imgdata.image;
    const int w = raw->imgdata.sizes.iwidth;
    const int h = raw->imgdata.sizes.iheight;
    if (!image || w <= 0 || h <= 0) return 0;
    // The camera's orientation turns the picture upright.
    const int flip = raw->imgdata.sizes.flip;
    const int outW = (flip & 4) ? h : w;
    const int outH = (flip & 4) ? w : h;
    if (!dest->Create(outW, outH)) return 0;
    for (int y = 0; y < outH; ++y) {
        uint16_t* row = dest->Row(y);
        for (int x = 0; x < outW; ++x) {
            const ushort* s = image[SourceIndex(flip, y, x, w, h)];
            row[4 * x + 0] = s[2];
            row[4 * x + 1] = s[1];
            row[4 * x + 2] = s[0];
            row[4 * x + 3] = 65535;
        }
    }
    raw->recycle();
    return 1;
}

std::vector<uint8_t> ExtractRawPreview(std::u16string_view path, int* kind)
{
    // Set first so that each early return reports kRawPreviewOther; the real kind is written only
    // when bytes are about to be returned.
    if (kind) *kind = kRawPreviewOther;
    auto raw = OpenRaw(path);
    if (!raw || raw->unpack_thumb() != LIBRAW_SUCCESS) return {};
    const libraw_thumbnail_t& thumb = raw->imgdata.thumbnail;
    if (thumb.tformat == LIBRAW_THUMBNAIL_JPEG) {
        if (!thumb.thumb || thumb.tlength == 0) return {};
        if (kind) *kind = kRawPreviewJpeg;
        return std::vector<uint8_t>(thumb.thumb, thumb.thumb + thumb.tlength);
    }
    if (thumb.tformat != LIBRAW_THUMBNAIL_BITMAP && thumb.tformat != LIBRAW_THUMBNAIL_BITMAP16) return {};

    // The library hands bitmaps over as bare pixels; give them the block's
    // size header, expanding grey and 16-bit forms to 8-bit R, G, B.
    int err = 0;
    libraw_processed_image_t* img = raw->dcraw_make_mem_thumb(&err);
    if (!img) return {};
    // The bitmap is a separate allocation that must go back through LibRaw's own release function,
    // on the early return below too.
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> guard(
        img, LibRaw::dcraw_clear_mem);
    const size_t w = img->width, h = img->height, colors = img->colors;
    const size_t bytesPer = img->bits == 16 ? 2 : 1;
    // The size must fit the block's 16-bit fields, and data_size must cover the samples the loop
    // below reads.
    if (img->type != LIBRAW_IMAGE_BITMAP || w == 0 || h == 0 || (colors != 1 && colors != 3) ||
        (img->bits != 8 && img->bits != 16) || w > 0xFFFF || h > 0xFFFF || img->data_size < w * h * colors * bytesPer)
        return {};
    std::vector<uint8_t> block(4 + w * h * 3);
    StoreLE16(block.data(), static_cast<uint16_t>(w));
    StoreLE16(block.data() + 2, static_cast<uint16_t>(h));
    uint8_t* out = block.data() + 4;
    for (size_t i = 0; i < w * h; ++i) {
        for (size_t c = 0; c < 3; ++c) {
            // A grey pixel's single sample is read three times, once for each of R, G and B.
            size_t sample = i * colors + (colors == 3 ? c : 0);
            // 16-bit samples arrive in the machine's order; rounded to 8 bits.
            uint16_t wide = 0;
            if (bytesPer == 2) std::memcpy(&wide, img->data + sample * 2, 2);
            // 257 x 255 is 65535, so full scale maps to 255; adding 128 rounds, so 128 gives 0 and
            // 129 gives 1.
            const uint8_t v = bytesPer == 2 ? static_cast<uint8_t>((uint32_t(wide) + 128) / 257) : img->data[sample];
            *out++ = v;
        }
    }
    if (kind) *kind = kRawPreviewBitmap;
    raw->recycle();
    return block;
}

int RawPreviewBitmapToImage8(const uint8_t* block, size_t length, PixelBuffer8* dest)
{
    if (!block || !dest || length < 4) return 0;
    const size_t w = LoadLE16(block), h = LoadLE16(block + 2);
    // A 2 x 1 preview takes 2 x 1 x 3 + 4 = 10 bytes. The exact match keeps the src walk below
    // inside the block.
    if (w == 0 || h == 0 || length != w * h * 3 + 4) return 0;
    if (!dest->Create(static_cast<int32_t>(w), static_cast<int32_t>(h))) return 0;
    const uint8_t* src = block + 4;
    for (size_t y = 0; y < h; ++y) {
        uint8_t* row = dest->Row(static_cast<int32_t>(y));
        for (size_t x = 0; x < w; ++x, src += 3) {
            row[4 * x + 0] = src[2];
            row[4 * x + 1] = src[1];
            row[4 * x + 2] = src[0];
            row[4 * x + 3] = 255;
        }
    }
    return 1;
}

// Works from what open_file parses, without unpacking the image. A value the file lacks leaves the
// record's earlier one in place, except flash and exposureBias, which are written on each
// successful open.
int ReadRawMetadata(std::u16string_view path, PhotoMetadata* meta)
{
    if (!meta) return 0;
    auto raw = OpenRaw(path);
    if (!raw) return 0;
    const libraw_data_t& d = raw->imgdata;
    auto text = [](const char* field, size_t capacity) {
        std::string_view s(field, strnlen(field, capacity));
        return FromLatin1(s);
    };
    if (d.idata.make[0]) meta->make = text(d.idata.make, sizeof d.idata.make);
    if (d.idata.model[0]) meta->model = text(d.idata.model, sizeof d.idata.model);
    meta->flash = d.color.flash_used != 0 ? 1 : 0;
    {
        // The bias can be negative, which RoundTenThousandths would turn into 0, so it is rounded
        // here as a signed value: -0.33 gives floor(-3299.5) = -3300.
        double r = std::floor(double(d.color.canon_ev) * 10000.0 + 0.5);
        meta->exposureBias = {static_cast<int32_t>(r), 10000};
    }
    // Capped before the cast so a large value cannot overflow 16 bits: 102400 is stored as 65534.
    if (d.other.iso_speed > 0) meta->iso = static_cast<uint16_t>(std::fmin(d.other.iso_speed, 65534.0f));
    if (d.other.shutter > 0) meta->exposureTime = {RoundTenThousandths(d.other.shutter), 10000};
    if (d.other.aperture > 0) meta->fNumber = {RoundTenThousandths(d.other.aperture), 10000};
    if (d.other.focal_len > 0) meta->focalLength = {RoundTenThousandths(d.other.focal_len), 10000};
    if (d.sizes.width) meta->width = d.sizes.width;
    if (d.sizes.height) meta->height = d.sizes.height;
    const unsigned* gps = d.other.gpsdata;
    // gps[1] is the denominator of the first latitude fraction; when it is zero, no GPS field is
    // touched.
    if (gps[1] != 0) {
        meta->latitudeRef = static_cast<uint16_t>(gps[29]);
        meta->longitudeRef = static_cast<uint16_t>(gps[30]);
        meta->altitudeRef = static_cast<int16_t>(gps[31]);
        for (int i = 0; i < 3; ++i) {
            meta->latitude[i] = {gps[2 * i], gps[2 * i + 1]};
            meta->longitude[i] = {gps[6 + 2 * i], gps[6 + 2 * i + 1]};
        }
        meta->altitude = {gps[18], gps[19]};
    }
    // The library builds the stamp from the camera's local date text, so it
    // is broken down in local time to give that text back.
    if (d.other.timestamp > 0) {
        SystemTime t = SystemTimeFromUnixLocal(static_cast<int64_t>(d.other.timestamp));
        t.dayOfWeek = 0;
        meta->dateTaken = t;
        meta->dateDigitized = t;
    }
    raw->recycle();
    return 1;
}
