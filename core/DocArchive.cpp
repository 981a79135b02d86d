/*
 * Writes layer images and masks to a byte stream and reads them back, either packed or exact, as
 * the archive's form selects. Packed images hold one 32-bit value per pixel plus a compressed
 * alpha plane where needed; exact images hold the raw 16-bit channels. Blocks carry no marker of
 * their form, so reading must use the form that was used for writing. Readers compare the stated
 * sizes with the bytes left before they allocate the image or mask.
 */
#include "core/DocArchive.h"

#include <zlib.h>

#include <bit>
#include <cstdlib>
#include <vector>

#include "core/MaskBuffer8.h"
#include "core/PixelBuffer16.h"

namespace docblock {

namespace {

// zlib never expands data by more than this ratio the other way round, so a
// blob whose stated plane is far larger than its compressed bytes could give
// is refused before anything is allocated.
constexpr uint64_t kMaxInflateRatio = 1100;

// Ten compressed bytes may claim up to 12024 plane bytes; the constant 1024 leaves room for tiny
// blobs. In 64 bits the product cannot wrap for the 32-bit blob sizes the readers pass.
bool PlausibleInflate(uint64_t planeBytes, uint64_t compressedBytes)
{
    return planeBytes <= compressedBytes * kMaxInflateRatio + 1024;
}

bool Compress(const uint8_t* src, size_t n, std::vector<uint8_t>* out, int level)
{
    // len goes in as the buffer's capacity and comes back as the bytes used, hence the two
    // resizes.
    uLongf len = compressBound(static_cast<uLong>(n));
    out->resize(len);
    if (compress2(out->data(), &len, src, static_cast<uLong>(n), level) != Z_OK) return false;
    out->resize(len);
    return true;
}

// Inflates exactly `want` bytes; anything else is a broken blob.
bool Inflate(std::span<const uint8_t> src, uint8_t* dest, size_t want)
{
    uLongf len = static_cast<uLongf>(want);
    // uncompress fails when the data needs more than want bytes; the check on len catches data
    // that ends short.
    const int rc = uncompress(dest, &len, src.data(), static_cast<uLong>(src.size()));
    return rc == Z_OK && len == want;
}

inline int32_t Clamp16(int32_t v) { return v < 0 ? 0 : (v > 65535 ? 65535 : v); }

}  // namespace

// Packs brightness into the top 12 bits and two colour differences into 10 bits each, centred on
// 512. Grey has no differences, so both fields are 512.
uint32_t PackPixel(const uint16_t* bgr)
{
    const int32_t b = bgr[0], g = bgr[1], r = bgr[2];
    // The weights add up to 1024, so the shift by 10 keeps y within 0..65535.
    const int32_t y = (601 * g + 306 * r + 117 * b) >> 10;
    // Shifting the absolute value rounds both signs toward zero alike. Pure blue (b = 65535) has y
    // = 7487 and a difference of 58048, which scales to 512; adding 512 gives 1024, so the upper
    // clamp is needed.
    int32_t cb = (std::abs(b - y) * 579) >> 16;
    if (b < y) cb = -cb;
    cb += 512;
    cb = cb < 0 ? 0 : (cb > 1023 ? 1023 : cb);
    int32_t cr = (std::abs(r - y) * 730) >> 16;
    if (r < y) cr = -cr;
    cr += 512;
    cr = cr < 0 ? 0 : (cr > 1023 ? 1023 : cr);
    return (static_cast<uint32_t>(y >> 4) << 20) | (static_cast<uint32_t>(cb) << 10) | static_cast<uint32_t>(cr);
}

void UnpackPixel(uint32_t e, uint16_t* bgra)
{
    // Puts the 12 bits back at their old place with the low four bits zero, so white returns as
    // 65520, not 65535.
    const int32_t y = static_cast<int32_t>((e >> 16) & 0xFFF0u);
    const int32_t cb = (static_cast<int32_t>((e >> 10) & 0x3FFu) - 512) * 64;
    const int32_t cr = (static_cast<int32_t>(e & 0x3FFu) - 512) * 64;
    // 1437 and 1812 over 1024 undo the 730 and 579 used in packing. Green is not stored but
    // follows from brightness and both differences. Rounding can push a channel out of range,
    // hence the clamps.
    bgra[2] = static_cast<uint16_t>(Clamp16(y + ((cr * 1437) >> 10)));
    bgra[0] = static_cast<uint16_t>(Clamp16(y + ((cb * 1812) >> 10)));
    bgra[1] = static_cast<uint16_t>(Clamp16(y - ((cr * 731 + cb * 352) >> 10)));
    bgra[3] = 65535;
}

// Oversized images are refused before anything is written, but a failure in compressing alpha
// comes after the pixels are already in out, so a caller must discard the output on 0.
int WritePackedImage(const PixelBuffer16& image, ByteWriter& out)
{
    if (!image.HasPixels()) {
        out.U16(0);
        out.U16(0);
        out.U8(0);
        return 1;
    }
    if (image.width > 65535 || image.height > 65535) return 0;
    out.U16(static_cast<uint16_t>(image.width));
    out.U16(static_cast<uint16_t>(image.height));
    std::vector<uint8_t> alpha(image.count);
    bool hasAlpha = false;
    const uint16_t* p = image.pixels;
    out.Data().reserve(out.Size() + image.count * 4 + 16);
    for (size_t i = 0; i < image.count; ++i, p += 4) {
        hasAlpha |= p[3] < 65535;
        // Keeps the high byte of alpha: 32768 becomes 128 and is restored exactly, while 65300
        // becomes 255 and reads back as 65535.
        alpha[i] = static_cast<uint8_t>(p[3] >> 8);
        out.U32(PackPixel(p));
    }
    if (!hasAlpha) {
        out.U8(0);
        return 1;
    }
    std::vector<uint8_t> packed;
    if (!Compress(alpha.data(), alpha.size(), &packed, Z_DEFAULT_COMPRESSION)) return 0;
    if (packed.size() > UINT32_MAX) return 0;
    out.U8(1);
    out.U32(static_cast<uint32_t>(packed.size()));
    out.Bytes(packed.data(), packed.size());
    return 1;
}

int ReadPackedImage(ByteReader& in, PixelBuffer16* image)
{
    const uint32_t w = in.U16();
    const uint32_t h = in.U16();
    if (in.Failed()) return 0;
    const size_t count = static_cast<size_t>(w) * h;
    if (count == 0) {
        // An empty layer: the has-alpha byte (0) follows.
        if (w != 0 || h != 0 || in.U8() != 0 || in.Failed()) return 0;
        image->Free();
        return 1;
    }
    // Dividing the bytes left, rather than multiplying count, keeps the comparison from
    // overflowing.
    if (in.Remaining() / 4 < count) return 0;
    std::span<const uint8_t> values = in.View(count * 4);
    if (values.empty() || !image->Create(static_cast<int32_t>(w), static_cast<int32_t>(h))) return 0;
    uint16_t* p = image->pixels;
    for (size_t i = 0; i < count; ++i, p += 4) UnpackPixel(LoadLE32(values.data() + i * 4), p);
    // A stream that ends right after the pixels means "opaque".
    if (in.Remaining() == 0) return 1;
    const uint8_t hasAlpha = in.U8();
    // Nothing more to do for an opaque image, since UnpackPixel has already set alpha to 65535.
    if (hasAlpha == 0) return 1;
    if (hasAlpha != 1) return 0;
    const uint32_t n = in.U32();
    if (in.Failed() || n == 0 || n > in.Remaining() || !PlausibleInflate(count, n)) return 0;
    std::span<const uint8_t> blob = in.View(n);
    std::vector<uint8_t> plane(count);
    if (!Inflate(blob, plane.data(), count)) return 0;
    p = image->pixels;
    // 255 must map to full 65535, because 255 << 8 would give 65280 and make opaque pixels
    // slightly transparent.
    for (size_t i = 0; i < count; ++i, p += 4)
        p[3] = plane[i] == 255 ? 65535 : static_cast<uint16_t>(plane[i] << 8);
    return 1;
}

int WriteExactImage(const PixelBuffer16& image, ByteWriter& out)
{
    if (!image.HasPixels()) {
        out.U32(0);
        out.U32(0);
        return 1;
    }
    out.U32(static_cast<uint32_t>(image.width));
    out.U32(static_cast<uint32_t>(image.height));
    // On a little-endian machine the memory already has the stream's byte order and goes out in
    // one piece; others write value by value.
    if constexpr (std::endian::native == std::endian::little) {
        out.Bytes(image.Bytes(), image.size);
    } else {
        const uint16_t* p = image.pixels;
        for (size_t i = 0; i < image.count * 4; ++i) out.U16(p[i]);
    }
    return 1;
}

int ReadExactImage(ByteReader& in, PixelBuffer16* image)
{
    const uint32_t w = in.U32();
    const uint32_t h = in.U32();
    if (in.Failed()) return 0;
    if (w == 0 || h == 0) {
        if (w != 0 || h != 0) return 0;
        image->Free();
        return 1;
    }
    if (w > INT32_MAX || h > INT32_MAX) return 0;
    const size_t count = static_cast<size_t>(w) * h;
    // The division detects a product that wrapped where size_t is 32 bits. Each pixel takes 8
    // bytes, four channels of 16 bits.
    if (count / w != h || in.Remaining() / 8 < count) return 0;
    std::span<const uint8_t> bytes = in.View(count * 8);
    if (bytes.empty() || !image->Create(static_cast<int32_t>(w), static_cast<int32_t>(h))) return 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(image->pixels, bytes.data(), count * 8);
    } else {
        for (size_t i = 0; i < count * 4; ++i) image->pixels[i] = LoadLE16(bytes.data() + i * 2);
    }
    return 1;
}

// A mask without pixels is refused, not stored as 0 x 0, so callers must record its absence
// themselves. Compression comes before the first write, so a return of 0 leaves out untouched.
int WriteMaskBlob(const MaskBuffer8& mask, ByteWriter& out, bool wideSizes)
{
    if (!mask.HasPixels()) return 0;
    if (!wideSizes && (mask.width > 65535 || mask.height > 65535)) return 0;
    std::vector<uint8_t> packed;
    // The internal form uses level 1, which trades size for speed.
    if (!Compress(mask.pixels, mask.size, &packed, wideSizes ? 1 : Z_DEFAULT_COMPRESSION)) return 0;
    if (packed.size() > UINT32_MAX) return 0;
    if (wideSizes) {
        out.U32(static_cast<uint32_t>(mask.width));
        out.U32(static_cast<uint32_t>(mask.height));
    } else {
        out.U16(static_cast<uint16_t>(mask.width));
        out.U16(static_cast<uint16_t>(mask.height));
    }
    out.U32(static_cast<uint32_t>(packed.size()));
    out.Bytes(packed.data(), packed.size());
    return 1;
}

int ReadMaskBlob(ByteReader& in, MaskBuffer8* mask, bool wideSizes)
{
    const uint32_t w = wideSizes ? in.U32() : in.U16();
    const uint32_t h = wideSizes ? in.U32() : in.U16();
    const uint32_t n = in.U32();
    if (in.Failed() || w == 0 || h == 0 || n == 0 || w > INT32_MAX || h > INT32_MAX) return 0;
    if (n > in.Remaining()) return 0;
    const uint64_t count = static_cast<uint64_t>(w) * h;
    // A 1000 x 1000 mask needs a blob of at least 909 bytes to pass; a smaller one is refused
    // before the mask is allocated.
    if (!PlausibleInflate(count, n)) return 0;
    std::span<const uint8_t> blob = in.View(n);
    if (blob.empty() || !mask->Create(static_cast<int32_t>(w), static_cast<int32_t>(h))) return 0;
    // Inflates straight into the mask, one byte per pixel, so a failure can leave it partly
    // filled; it is freed rather than handed back.
    if (!Inflate(blob, mask->pixels, static_cast<size_t>(count))) {
        mask->Free();
        return 0;
    }
    return 1;
}

}  // namespace docblock

// Needs an archive built on a ByteWriter; one built for reading has a null out_. The read methods
// need in_ in the same way.
int DocArchive::WriteImage(const PixelBuffer16& image)
{
    return IsInternal() ? docblock::WriteExactImage(image, *out_) : docblock::WritePackedImage(image, *out_);
}

int DocArchive::ReadImage(PixelBuffer16* image)
{
    return IsInternal() ? docblock::ReadExactImage(*in_, image) : docblock::ReadPackedImage(*in_, image);
}

int DocArchive::WriteMask(const MaskBuffer8& mask) { return docblock::WriteMaskBlob(mask, *out_, IsInternal()); }

int DocArchive::ReadMask(MaskBuffer8* mask) { return docblock::ReadMaskBlob(*in_, mask, IsInternal()); }
