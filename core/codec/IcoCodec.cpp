// ICO and CUR reading: the largest image of the file (the deepest among
// equal sizes), stored either as a PNG or as a DIB with its mask.
#include <cstring>

#include "core/codec/Codecs.h"
#include "platform/files/ByteStream.h"

namespace codec {

DecodeStatus IcoCodec::Decode(const uint8_t* p, size_t n, PixelBuffer8* out)
{
    if (!p || !out || n < 6 || LoadLE16(p) != 0) return DecodeStatus::Failed;
    const uint16_t kind = LoadLE16(p + 2), count = LoadLE16(p + 4);
    if ((kind != 1 && kind != 2) || count == 0 || (n - 6) / 16 < count) return DecodeStatus::Failed;
    int best = -1;
    uint64_t bestArea = 0;
    uint16_t bestBits = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = p + 6 + 16 * i;
        const uint32_t size = LoadLE32(e + 8), offset = LoadLE32(e + 12);
        if (offset >= n || size > n - offset || size < 8) continue;
        const uint64_t area = uint64_t(e[0] ? e[0] : 256) * (e[1] ? e[1] : 256);
        const uint16_t bits = kind == 1 ? LoadLE16(e + 6) : 0;
        if (best < 0 || area > bestArea || (area == bestArea && bits > bestBits)) {
            best = i;
            bestArea = area;
            bestBits = bits;
        }
    }
    if (best < 0) return DecodeStatus::Failed;
    const uint8_t* e = p + 6 + 16 * best;
    const uint8_t* data = p + LoadLE32(e + 12);
    const size_t size = LoadLE32(e + 8);
    if (size >= 8 && std::memcmp(data, "\x89PNG", 4) == 0) return PngCodec::Decode(data, size, out);
    return BmpCodec::DecodeDib(data, size, true, out);
}

}  // namespace codec
