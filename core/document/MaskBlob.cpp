#include "core/document/MaskBlob.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "core/pixels/MaskBuffer8.h"
#include "platform/files/ByteStream.h"

namespace {

// zlib's deflate never shrinks data by more than about 1032 to 1, so a blob
// that claims a larger mask than that is refused before the mask is
// allocated.
constexpr uint64_t kMaxDeflateRatio = 1032;

}  // namespace

bool ZlibCompressBlock(const uint8_t* data, size_t n, std::vector<uint8_t>& packed)
{
    // Deflated through a small buffer and appended: a mask of one value
    // packs to a thousandth of its size, and a buffer of its whole bound
    // would be cleared and its fresh pages faulted in for nothing.  The bytes
    // are those of one compress() call: deflate's output does not depend on
    // how its input and output are split.
    if (n > std::numeric_limits<uLong>::max()) return false;
    z_stream stream{};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
    constexpr size_t kOut = size_t(64) << 10;
    size_t left = n;
    int result = Z_OK;
    try {
        std::vector<uint8_t> out(kOut);
        uint8_t* const buffer = out.data();
        packed.clear();
        stream.next_in = const_cast<Bytef*>(data);
        while (result == Z_OK) {
            if (stream.avail_in == 0 && left > 0) {
                const uInt part = static_cast<uInt>(std::min<size_t>(left, std::numeric_limits<uInt>::max()));
                stream.avail_in = part;
                left -= part;
            }
            stream.next_out = buffer;
            stream.avail_out = static_cast<uInt>(kOut);
            result = deflate(&stream, left > 0 ? Z_NO_FLUSH : Z_FINISH);
            if (result == Z_STREAM_ERROR) break;
            packed.insert(packed.end(), buffer, buffer + (kOut - stream.avail_out));
            if (packed.size() > std::numeric_limits<uint32_t>::max()) break;
        }
    } catch (const std::bad_alloc&) {
        result = Z_MEM_ERROR;
    }
    deflateEnd(&stream);
    return result == Z_STREAM_END && packed.size() <= std::numeric_limits<uint32_t>::max();
}

int WriteMaskData(const MaskBuffer8& mask, ByteWriter& out)
{
    if (!mask.pixels || mask.width > 65535 || mask.height > 65535) return 0;
    std::vector<uint8_t> packed;
    if (!ZlibCompressBlock(mask.pixels, mask.size, packed)) return 0;
    out.U16(static_cast<uint16_t>(mask.width));
    out.U16(static_cast<uint16_t>(mask.height));
    out.U32(static_cast<uint32_t>(packed.size()));
    out.Bytes(packed.data(), packed.size());
    return 1;
}

int ReadMaskData(ByteReader& in, MaskBuffer8& mask)
{
    const int32_t w = in.U16();
    const int32_t h = in.U16();
    const uint32_t packedLen = in.U32();
    if (in.Failed() || w == 0 || h == 0 || packedLen == 0) return 0;
    const std::span<const uint8_t> packed = in.View(packedLen);
    if (in.Failed()) return 0;
    const uint64_t n = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    if (n > kMaxDeflateRatio * packedLen + 64) return 0;
    if (!mask.Create(w, h)) return 0;
    uLongf outLen = static_cast<uLongf>(n);
    if (uncompress(mask.pixels, &outLen, packed.data(), packedLen) != Z_OK || outLen != n) {
        mask.Free();
        return 0;
    }
    return 1;
}
