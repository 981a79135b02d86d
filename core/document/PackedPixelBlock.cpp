/*
 * Converts 16-bit images to and from two byte layouts: a lossy one of four bytes a pixel plus an
 * optional compressed alpha plane, and an exact one of raw samples. In the lossy layout colour
 * goes through PackPixel16 and UnpackPixel16, while alpha travels apart and is laid over an image
 * that starts opaque. Readers consume fields in the order the writers append them, so a change to
 * one side must be mirrored in the other. The exact layout opens with a tag that its reader
 * checks; the lossy one has none, so callers must know which they hold.
 */
#include "core/document/PackedPixelBlock.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "core/document/MaskBlob.h"
#include "core/pixels/PixelBuffer16.h"
#include "platform/files/ByteStream.h"

namespace {

constexpr int32_t kMaxPackedSide = 65535;
constexpr size_t kPackRun = 5000;  // packed values gathered before each write


}  // namespace

uint32_t PackPixel16(const uint16_t* bgr)
{
    // The three weights add up to 1024, so the shift by 10 keeps y within 0..65535.
    const int b = bgr[0], g = bgr[1], r = bgr[2];
    const int y = (601 * g + 306 * r + 117 * b) >> 10;
    // Colour differences truncated towards zero.
    int cb = (std::abs(b - y) * 579) >> 16;
    if (b < y) cb = -cb;
    int cr = (std::abs(r - y) * 730) >> 16;
    if (r < y) cr = -cr;
    // Full blue (65535, 0, 0) gives y = 7487 and cb = 512; unclamped, 512 + 512 = 1024 would spill
    // into the luma bits.
    cb = std::clamp(cb + 512, 0, 1023);
    cr = std::clamp(cr + 512, 0, 1023);
    return (static_cast<uint32_t>(y >> 4) << 20) | (static_cast<uint32_t>(cb) << 10) |
           static_cast<uint32_t>(cr);
}

void UnpackPixel16(uint32_t e, uint16_t* bgr)
{
    const int y = static_cast<int>((e >> 16) & 0xFFF0);
    // Scaling by 64 and later by 1812 / 1024 reverses the 579 / 65536 of packing to within about
    // 0.1 percent.
    const int cb = (static_cast<int>((e >> 10) & 0x3FF) - 512) * 64;
    const int cr = (static_cast<int>(e & 0x3FF) - 512) * 64;
    const int r = y + ((cr * 1437) >> 10);
    const int b = y + ((cb * 1812) >> 10);
    const int g = y - ((cr * 731 + cb * 352) >> 10);
    // Rounding can push a channel out of range: full red comes back as b = -25, g = 28, r = 65462,
    // and without the clamp -25 would wrap to a bright blue.
    bgr[0] = static_cast<uint16_t>(std::clamp(b, 0, 65535));
    bgr[1] = static_cast<uint16_t>(std::clamp(g, 0, 65535));
    bgr[2] = static_cast<uint16_t>(std::clamp(r, 0, 65535));
}

int WriteLayerImage(const PixelBuffer16& image, ByteWriter& out)
{
    if (!image.pixels || image.width > kMaxPackedSide || image.height > kMaxPackedSide) return 0;
    const size_t n = image.count;
    std::vector<uint8_t> alpha;
    std::vector<uint8_t> run;
    try {
        // Both buffers are obtained before the first write, so running out of memory here leaves
        // out untouched.
        alpha.resize(n);
        run.resize(kPackRun * 4);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    out.U16(static_cast<uint16_t>(image.width));
    out.U16(static_cast<uint16_t>(image.height));
    bool hasAlpha = false;
    const uint16_t* p = image.pixels;
    for (size_t start = 0; start < n; start += kPackRun) {
        const size_t m = std::min(kPackRun, n - start);
        for (size_t i = 0; i < m; ++i, p += 4) {
            // One alpha below 65535 is enough to store the plane, though just the high byte is
            // kept: 65300 is stored as 255 and reads back as 65535.
            hasAlpha |= p[3] < 65535;
            alpha[start + i] = static_cast<uint8_t>(p[3] >> 8);
            StoreLE32(run.data() + 4 * i, PackPixel16(p));
        }
        out.Bytes(run.data(), 4 * m);
    }
    if (!hasAlpha) {
        out.U8(0);
        return 1;
    }
    std::vector<uint8_t> packed;
    // A failure at this point comes after the size and pixels were appended, so the caller has to
    // discard what out holds.
    if (!ZlibCompressBlock(alpha.data(), n, packed)) return 0;
    out.U8(1);
    out.U32(static_cast<uint32_t>(packed.size()));
    out.Bytes(packed.data(), packed.size());
    return 1;
}

int ReadLayerImage(ByteReader& in, PixelBuffer16& image)
{
    const int32_t w = in.U16();
    const int32_t h = in.U16();
    if (in.Failed() || w == 0 || h == 0) return 0;
    // Widened before multiplying, since 65535 x 65535 does not fit in int32_t.
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    // The pixels must all be there before anything is allocated.
    const std::span<const uint8_t> values = in.View(n * 4);
    if (in.Failed()) return 0;
    if (!image.Create(w, h)) return 0;
    uint16_t* p = image.pixels;
    for (size_t i = 0; i < n; ++i, p += 4) {
        UnpackPixel16(LoadLE32(values.data() + 4 * i), p);
        // Starting opaque lets the later exits that return 1 hand back a usable image without an
        // alpha plane.
        p[3] = 65535;
    }
    const uint8_t hasAlpha = in.U8();
    if (in.Failed() || hasAlpha == 0) return 1;
    const uint32_t packedLen = in.U32();
    const std::span<const uint8_t> packed = in.View(packedLen);
    if (in.Failed()) return 0;
    std::vector<uint8_t> alpha;
    try {
        alpha.resize(n);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    uLongf alphaLen = static_cast<uLongf>(n);
    // alphaLen goes in as the room available and comes out as the length produced; a plane that
    // does not give one byte per pixel is ignored as a whole.
    if (uncompress(alpha.data(), &alphaLen, packed.data(), packedLen) != Z_OK || alphaLen != n)
        return 1;  // alpha stays opaque
    p = image.pixels;
    // 255 is widened to 65535 because 255 << 8 is 65280, which would turn opaque pixels slightly
    // transparent; 128 becomes 32768.
    for (size_t i = 0; i < n; ++i, p += 4)
        p[3] = alpha[i] == 255 ? 65535 : static_cast<uint16_t>(alpha[i] << 8);
    return 1;
}

// ---- LosslessPixelBlock ------------------------------------------------

namespace {
constexpr uint8_t kLosslessTag[4] = {'B', 'V', 'L', 'P'};
}

int WriteLosslessImageHead(const PixelBuffer16& image, ByteWriter& out)
{
    if (!image.pixels) return 0;
    out.Bytes(kLosslessTag, 4);
    out.U32(static_cast<uint32_t>(image.width));
    out.U32(static_cast<uint32_t>(image.height));
    return 1;
}

int WriteLayerImageLossless(const PixelBuffer16& image, ByteWriter& out)
{
    if (!WriteLosslessImageHead(image, out)) return 0;
    // On a little-endian machine the samples in memory already have the file's byte order, so they
    // go out in one piece.
    if constexpr (std::endian::native == std::endian::little) {
        out.Bytes(image.Bytes(), image.size);
    } else {
        const size_t samples = image.count * 4;
        for (size_t i = 0; i < samples; ++i) out.U16(image.pixels[i]);
    }
    return 1;
}

int ReadLayerImageLossless(ByteReader& in, PixelBuffer16& image)
{
    uint8_t tag[4];
    in.Bytes(tag, 4);
    const uint32_t w = in.U32();
    const uint32_t h = in.U32();
    if (in.Failed() || std::memcmp(tag, kLosslessTag, 4) != 0) return 0;
    // Larger values would turn negative in the casts to int32_t below.
    if (w > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ||
        h > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        return 0;
    const size_t bytes = RasterByteCount(static_cast<int32_t>(w), static_cast<int32_t>(h),
                                         PixelBuffer16::kBytesPerPixel);
    if (bytes == 0 || bytes > in.Remaining()) return 0;
    const std::span<const uint8_t> src = in.View(bytes);
    if (in.Failed() || !image.Create(static_cast<int32_t>(w), static_cast<int32_t>(h))) return 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(image.pixels, src.data(), bytes);
    } else {
        for (size_t i = 0; i < bytes / 2; ++i) image.pixels[i] = LoadLE16(src.data() + 2 * i);
    }
    return 1;
}
