/*
 * Builds a two-image MPO in memory and writes it through an atomic file. The template's two MPF
 * segments are checked when parsed; BuildMpo crops both views to their overlap, encodes each as a
 * JPEG, and joins the stream heads, the segments and the rest of each stream. The sizes and the
 * second image's offset are patched into a copy of the first segment, so they have to be computed
 * before any bytes are joined. Byte positions such as 62, 78 and 82 hold only because
 * ParseMpoTemplate accepts a single index layout.
 */
#include "dialogs/merge/MpoWriter.h"

#include <algorithm>
#include <cstring>

#include "core/codec/JpegWriter.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"

namespace {

constexpr size_t kTemplateMax = 512;
constexpr size_t kFirstSegmentMin = 90;  // up to the end of the second MP entry
constexpr size_t kStreamHead = 20;       // SOI and the encoder's 18-byte JFIF APP0
constexpr int kQuality = 92;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// One APP2 "MPF" segment with a little-endian MP header at `bytes`; its
// whole length (marker included) or 0.
size_t MpfSegmentLength(const uint8_t* bytes, size_t available)
{
    // 16 bytes cover the marker (2), the length (2), the identifier (4) and the 8-byte MP header,
    // so the reads below stay in bounds.
    if (available < 16) return 0;
    if (bytes[0] != 0xFF || bytes[1] != 0xE2) return 0;
    // The big-endian length field counts itself but not the marker, hence the 2: a field of 00 58
    // is 88, a segment of 90 bytes.
    const size_t length = (static_cast<size_t>(bytes[2]) << 8 | bytes[3]) + 2;
    if (length < 16 || length > available) return 0;
    if (std::memcmp(bytes + 4, "MPF\0", 4) != 0) return 0;
    // The IFD offset must be 8, directly behind the MP header, which puts the IFD at segment byte
    // 16, where ParseMpoTemplate reads it.
    if (std::memcmp(bytes + 8, "II\x2a\x00", 4) != 0 || Le32(bytes + 12) != 8) return 0;
    return length;
}

// SOI, then a JFIF APP0 of length 16; the position of the stream's first
// DQT segment, found by walking the segments after that head, or 0.
size_t DqtPosition(const std::vector<uint8_t>& s)
{
    static const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
    // 0 can stand for failure because a table found by the walk lies at byte 20 or later.
    if (s.size() < kStreamHead + 4 || std::memcmp(s.data(), head, sizeof head) != 0) return 0;
    size_t p = kStreamHead;
    while (p + 4 <= s.size()) {
        if (s[p] != 0xFF) return 0;
        const uint8_t marker = s[p + 1];
        if (marker == 0xDB) return p;
        if (marker == 0xDA || marker == 0xD9) return 0;  // image data before any table
        // The length counts its own two bytes, so adding 2 for the marker lands on the next
        // segment. Even a length of 0 moves p forward, so the loop ends.
        p += 2 + (static_cast<size_t>(s[p + 2]) << 8 | s[p + 3]);
    }
    return 0;
}

bool EncodeView(const PixelBuffer8& view, const StereoCrop& crop, std::vector<uint8_t>* out)
{
    PixelBuffer8 part;
    if (!part.Create(crop.Width(), crop.Height())) return false;
    // Four bytes a pixel; copying row by row takes the crop out of the wider picture without its
    // margins.
    const size_t rowBytes = static_cast<size_t>(crop.Width()) * 4;
    for (int32_t y = 0; y < crop.Height(); ++y)
        std::memcpy(part.Row(y), view.At(crop.left, crop.top + y), rowBytes);
    JpegWriter writer;
    return writer.SaveToMemory(out, part, kQuality) == 1;
}

}  // namespace

StereoCrop StereoOverlap(int32_t width, int32_t height, int32_t dx, int32_t dy)
{
    StereoCrop c;
    // For width 100, dx = 5 gives columns 0 to 95 and dx = -5 gives 5 to 100. A shift beyond the
    // picture gives a negative width (dx = 120: 0 to -20), which BuildMpo rejects.
    c.left = std::max(0, -dx);
    c.top = std::max(0, -dy);
    c.right = std::min(width, width - dx);
    c.bottom = std::min(height, height - dy);
    return c;
}

int ParseMpoTemplate(const uint8_t* bytes, size_t length, MpoTemplate* out)
{
    if (!bytes || !out) return 0;
    length = std::min(length, kTemplateMax);
    const size_t first = MpfSegmentLength(bytes, length);
    if (first < kFirstSegmentMin) return 0;
    // The MP Index IFD: three entries, the third the MP entry table of two
    // 16-byte entries at offset 50 from the MP header (segment byte 58).
    const uint8_t* s = bytes;
    if (Le16(s + 16) != 3) return 0;
    // The entry count takes 2 bytes at 16, and entries are 12 bytes each, so the tags sit at 18,
    // 30 and 42.
    if (Le16(s + 18) != 0xB000 || Le16(s + 30) != 0xB001 || Le16(s + 42) != 0xB002) return 0;
    // In an entry the count is at +4 and the value at +8: 38 holds the number of images, 46 the
    // table's 32 bytes, and 50 its offset from the MP header at byte 8, so the table starts at 58.
    if (Le32(s + 38) != 2 || Le32(s + 46) != 32 || Le32(s + 50) != 50) return 0;
    const size_t second = MpfSegmentLength(bytes + first, length - first);
    if (second == 0) return 0;
    // Assigned only after both segments have passed, so a rejected template leaves out as it was.
    out->first.assign(bytes, bytes + first);
    out->second.assign(bytes + first, bytes + first + second);
    return 1;
}

int LoadMpoTemplate(std::u16string_view programFolder, MpoTemplate* out)
{
    const std::string path = fsys::JoinPath(ToUtf8(programFolder), "basic/mpoApp2.dat");
    const auto bytes = fsys::ReadFileBytes(path, 64 * 1024);
    if (!bytes) return 0;
    return ParseMpoTemplate(bytes->data(), bytes->size(), out);
}

int BuildMpo(const PixelBuffer8& left, const PixelBuffer8& right, int32_t dx, int32_t dy, const MpoTemplate& mpf,
             std::vector<uint8_t>* out, MpoLayout* layout)
{
    if (!out || !left.pixels || !right.pixels) return 0;
    if (left.width != right.width || left.height != right.height) return 0;
    const StereoCrop crop = StereoOverlap(left.width, left.height, dx, dy);
    if (crop.Width() <= 0 || crop.Height() <= 0) return 0;
    if (mpf.first.size() < kFirstSegmentMin || mpf.second.size() < 16) return 0;

    // The same scene content lies dx, dy further on in the right view; the rectangle keeps its
    // size and stays inside that picture.
    StereoCrop rightCrop = crop;
    rightCrop.left += dx;
    rightCrop.right += dx;
    rightCrop.top += dy;
    rightCrop.bottom += dy;
    std::vector<uint8_t> a, b;
    if (!EncodeView(left, crop, &a) || !EncodeView(right, rightCrop, &b)) return 0;
    const size_t qa = DqtPosition(a), qb = DqtPosition(b);
    if (qa == 0 || qb == 0) return 0;

    // What the encoder put between the 20-byte head and the first DQT is not copied, so each image
    // is head, MPF segment and the stream from its DQT on.
    const uint64_t size1 = kStreamHead + mpf.first.size() + (a.size() - qa);
    const uint64_t size2 = kStreamHead + mpf.second.size() + (b.size() - qb);
    if (size1 + size2 > UINT32_MAX) return 0;  // the MP entries hold 32-bit sizes
    std::vector<uint8_t> first = mpf.first;
    // The table's entries start at 58 and 74, each with its size at +4 and its offset at +8, which
    // gives 62, 78 and 82.
    PutLe32(first.data() + 62, static_cast<uint32_t>(size1));
    PutLe32(first.data() + 78, static_cast<uint32_t>(size2));
    // Offsets count from the MP header, which lies 20 head bytes plus 8 segment bytes into the
    // file: size1 = 100000 gives 99972.
    PutLe32(first.data() + 82, static_cast<uint32_t>(size1 - 28));  // from the first MP header

    std::vector<uint8_t>& f = *out;
    // The output is first touched here, after every check, so a failed build leaves the caller's
    // bytes alone.
    f.clear();
    f.reserve(static_cast<size_t>(size1 + size2));
    f.insert(f.end(), a.begin(), a.begin() + kStreamHead);
    // Byte 3 is the low byte of the marker behind SOI: APP0 becomes APP1, while the segment's
    // length and content stay.
    f[3] = 0xE1;
    f.insert(f.end(), first.begin(), first.end());
    f.insert(f.end(), a.begin() + static_cast<ptrdiff_t>(qa), a.end());
    f.insert(f.end(), b.begin(), b.begin() + kStreamHead);
    // The second image starts at exactly size1, so this index is right only while the inserts
    // above match the size computed earlier.
    f[static_cast<size_t>(size1) + 3] = 0xE1;
    f.insert(f.end(), mpf.second.begin(), mpf.second.end());
    f.insert(f.end(), b.begin() + static_cast<ptrdiff_t>(qb), b.end());
    if (layout) {
        layout->size1 = static_cast<uint32_t>(size1);
        layout->size2 = static_cast<uint32_t>(size2);
        layout->offset2 = static_cast<uint32_t>(size1 - 28);
    }
    return 1;
}

int WriteMpo(std::u16string_view path, const PixelBuffer8& left, const PixelBuffer8& right, int32_t dx, int32_t dy,
             const MpoTemplate& mpf, MpoLayout* layout)
{
    std::vector<uint8_t> bytes;
    // The whole file is built before anything is opened on disk. layout is filled at this point,
    // so it can hold numbers even when the writing below fails.
    if (!BuildMpo(left, right, dx, dy, mpf, &bytes, layout)) return 0;
    AtomicFile file;
    if (!file.Open(ToUtf8(path))) return 0;
    if (!file.Write(bytes.data(), bytes.size())) return 0;
    return file.Commit() ? 1 : 0;
}
