#include "core/document/MaskBlob.h"

#include <zlib.h>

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
    if (n > std::numeric_limits<uLong>::max()) return false;
    uLongf packedLen = compressBound(static_cast<uLong>(n));
    try {
        packed.resize(packedLen);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (compress(packed.data(), &packedLen, data, static_cast<uLong>(n)) != Z_OK ||
        packedLen > std::numeric_limits<uint32_t>::max())
        return false;
    packed.resize(packedLen);
    return true;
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
