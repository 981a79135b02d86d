// Lossless turns and flips of JPEG files through TurboJPEG's transform.
// The picture is turned as it is shown: the file's EXIF orientation is
// folded into the turn, and the orientation item is then set to 1 in place
// (a two-byte patch of the APP1 segment), so every viewer shows the result
// the same way.
#include <sys/stat.h>

#include <algorithm>

#include <turbojpeg.h>

#include "core/ImageFile.h"
#include "core/JpegWriter.h"
#include "core/codec/Codecs.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/WideString.h"

namespace {

// A 2x2 integer matrix acting on (x, y) with y pointing down; the eight
// turns and flips are the matrices with one +-1 in each row and column.
struct Turn {
    int a, b, c, d;  // (x, y) -> (a x + b y, c x + d y)
    Turn operator*(const Turn& o) const
    {
        return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d};
    }
    bool operator==(const Turn&) const = default;
};

struct NamedTurn {
    Turn m;
    int op;  // TurboJPEG operation
};

constexpr NamedTurn kTurns[] = {
    {{1, 0, 0, 1}, TJXOP_NONE},      {{-1, 0, 0, 1}, TJXOP_HFLIP},
    {{1, 0, 0, -1}, TJXOP_VFLIP},    {{-1, 0, 0, -1}, TJXOP_ROT180},
    {{0, 1, 1, 0}, TJXOP_TRANSPOSE}, {{0, -1, -1, 0}, TJXOP_TRANSVERSE},
    {{0, -1, 1, 0}, TJXOP_ROT90},    {{0, 1, -1, 0}, TJXOP_ROT270},
};

Turn TurnOf(int op)
{
    for (const NamedTurn& t : kTurns)
        if (t.op == op) return t.m;
    return kTurns[0].m;
}

// What a viewer does to the stored picture for EXIF orientation 1..8.
int OrientationOp(int orientation)
{
    constexpr int ops[9] = {TJXOP_NONE,  TJXOP_NONE,      TJXOP_HFLIP,      TJXOP_ROT180, TJXOP_VFLIP,
                            TJXOP_TRANSPOSE, TJXOP_ROT90, TJXOP_TRANSVERSE, TJXOP_ROT270};
    return orientation >= 1 && orientation <= 8 ? ops[orientation] : TJXOP_NONE;
}

int DirectionOp(int direction)
{
    switch (direction) {
    case kJpegTurn90: return TJXOP_ROT90;
    case kJpegTurn180: return TJXOP_ROT180;
    case kJpegTurn270: return TJXOP_ROT270;
    case kJpegFlipHorizontal: return TJXOP_HFLIP;
    case kJpegFlipVertical: return TJXOP_VFLIP;
    default: return -1;
    }
}

uint16_t Get16(const uint8_t* p, bool little) { return little ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]); }
uint32_t Get32(const uint8_t* p, bool little)
{
    return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                  : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The offset of the orientation value (a SHORT in IFD0 of the EXIF APP1
// segment) and the byte order, or 0 when the file has none.
size_t FindOrientation(const std::vector<uint8_t>& f, bool* little)
{
    size_t i = 2;
    while (i + 4 <= f.size() && f[i] == 0xFF) {
        const uint8_t marker = f[i + 1];
        if (marker == 0xDA || marker == 0xD9) break;  // image data: no more headers
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        const size_t len = size_t(f[i + 2]) << 8 | f[i + 3];
        if (len < 2 || len > f.size() - i - 2) break;
        const uint8_t* seg = f.data() + i + 4;
        const size_t segLen = len - 2;
        if (marker == 0xE1 && segLen >= 14 && std::equal(seg, seg + 6, "Exif\0\0")) {
            const uint8_t* tiff = seg + 6;
            const size_t tiffLen = segLen - 6;
            if (tiff[0] != tiff[1] || (tiff[0] != 'I' && tiff[0] != 'M')) return 0;
            *little = tiff[0] == 'I';
            const uint32_t ifd = Get32(tiff + 4, *little);
            if (ifd < 8 || ifd > tiffLen - 2) return 0;
            const uint16_t count = Get16(tiff + ifd, *little);
            if (count > (tiffLen - ifd - 2) / 12) return 0;
            for (uint16_t k = 0; k < count; ++k) {
                const uint8_t* e = tiff + ifd + 2 + 12 * size_t(k);
                if (Get16(e, *little) == 0x0112 && Get16(e + 2, *little) == 3 && Get32(e + 4, *little) == 1)
                    return size_t(e + 8 - f.data());
            }
            return 0;
        }
        i += 2 + len;
    }
    return 0;
}

struct TjHandle {
    tjhandle h = tjInitTransform();
    ~TjHandle()
    {
        if (h) tjDestroy(h);
    }
};

struct TjBuffer {
    unsigned char* p = nullptr;
    unsigned long size = 0;
    ~TjBuffer() { tjFree(p); }
};

}  // namespace

int RotateJpegLossless(std::u16string_view path, int direction)
{
    const int turnOp = DirectionOp(direction);
    if (turnOp < 0 || GetImageFileType(path) != kImageTypeJpeg) return 0;
    const std::string file = ToUtf8(path);
    auto src = fsys::ReadFileBytes(file, uint64_t(1) << 30);
    if (!src || src->size() < 4) return 0;
    int32_t w = 0, h = 0;
    if (!codec::JpegCodec::ReadSize(src->data(), src->size(), &w, &h) || !codec::SizeAllowed(w, h)) return 0;

    bool little = false;
    const size_t orientationAt = FindOrientation(*src, &little);
    const int orientation = orientationAt ? Get16(src->data() + orientationAt, little) : 1;
    const Turn wanted = TurnOf(turnOp) * TurnOf(OrientationOp(orientation));
    int op = TJXOP_NONE;
    for (const NamedTurn& t : kTurns)
        if (t.m == wanted) op = t.op;

    TjHandle tj;
    if (!tj.h) return 0;
    tjtransform xf{};
    xf.op = op;
    xf.options = TJXOPT_PERFECT;  // refuse rather than trim edge blocks
    TjBuffer out;
    if (tjTransform(tj.h, src->data(), src->size(), 1, &out.p, &out.size, &xf, 0) != 0 || !out.p) return 0;

    std::vector<uint8_t> result(out.p, out.p + out.size);
    bool outLittle = false;
    if (const size_t at = FindOrientation(result, &outLittle)) {
        result[at] = outLittle ? 1 : 0;
        result[at + 1] = outLittle ? 0 : 1;
    }
    // The new file replaces the original only once it is whole.
    struct stat st;
    const unsigned mode = ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0644;
    AtomicFile af;
    if (!af.Open(file, mode) || !af.Write(result.data(), result.size())) return 0;
    return af.Commit() ? 1 : 0;
}
