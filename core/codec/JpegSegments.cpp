#include "core/codec/JpegSegments.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace codec {
namespace {

constexpr uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kCom = 0xFE, kApp0 = 0xE0, kApp1 = 0xE1, kApp2 = 0xE2,
                  kApp15 = 0xEF;
constexpr size_t kSegmentHead = 4;  // FF, marker, two length bytes
constexpr size_t kMaxSegmentLength = 0xFFFF;
constexpr std::string_view kExifId{"Exif\0\0", 6};
constexpr std::string_view kXmpId{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view kMpfId{"MPF\0", 4};
constexpr std::string_view kJfifId{"JFIF\0", 5};
constexpr std::string_view kJfxxId{"JFXX\0", 5};
constexpr std::string_view kPhotoshopId{"Photoshop 3.0\0", 14};
constexpr uint8_t kApp13 = 0xED;

bool IsMetadata(uint8_t marker) { return (marker >= kApp0 && marker <= kApp15) || marker == kCom; }
bool IsStandalone(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

bool PayloadStarts(const std::vector<uint8_t>& seg, uint8_t marker, std::string_view id)
{
    return seg.size() >= kSegmentHead + id.size() && seg[1] == marker &&
           std::memcmp(seg.data() + kSegmentHead, id.data(), id.size()) == 0;
}

// Walks the segments in front of the first scan.  visit(marker, offset,
// whole length) for each segment with a length; returns the offset of the
// SOS marker, or 0 when the header does not parse.
template <typename Visit>
size_t WalkHeader(const uint8_t* p, size_t n, Visit visit)
{
    if (!p || n < 4 || p[0] != 0xFF || p[1] != kSoi) return 0;
    size_t i = 2;
    while (i < n) {
        if (p[i] != 0xFF) {  // stray bytes between segments: the decoder skips them too
            ++i;
            continue;
        }
        while (i + 1 < n && p[i + 1] == 0xFF) ++i;  // fill bytes
        if (i + 1 >= n) return 0;
        const uint8_t marker = p[i + 1];
        if (marker == kSos) return i;
        if (marker == kEoi || marker == kSoi || marker == 0) return 0;
        if (IsStandalone(marker)) {
            i += 2;
            continue;
        }
        if (i + kSegmentHead > n) return 0;
        const size_t len = size_t(p[i + 2]) << 8 | p[i + 3];
        if (len < 2 || len > n - i - 2) return 0;
        visit(marker, i, len + 2);
        i += len + 2;
    }
    return 0;
}

// The TIFF structure inside an EXIF segment: offsets count from the
// segment's TIFF header; every read is checked against the segment's end.
class TiffView {
public:
    TiffView(std::vector<uint8_t>* seg, size_t base) : seg_(seg), base_(base) {}

    bool Valid() const
    {
        if (Size() < 8) return false;
        const uint8_t* t = At(0);
        if (t[0] != t[1] || (t[0] != 'I' && t[0] != 'M')) return false;
        return Get16(2) == 42;
    }
    size_t Size() const { return seg_->size() - base_; }
    bool Little() const { return *At(0) == 'I'; }

    uint16_t Get16(size_t o) const
    {
        const uint8_t* q = At(o);
        return Little() ? uint16_t(q[0] | q[1] << 8) : uint16_t(q[0] << 8 | q[1]);
    }
    uint32_t Get32(size_t o) const
    {
        const uint8_t* q = At(o);
        return Little() ? uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24
                        : uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | uint32_t(q[3]);
    }
    void Put16(size_t o, uint16_t v)
    {
        uint8_t* q = At(o);
        q[Little() ? 0 : 1] = uint8_t(v);
        q[Little() ? 1 : 0] = uint8_t(v >> 8);
    }
    void Put32(size_t o, uint32_t v)
    {
        uint8_t* q = At(o);
        for (int k = 0; k < 4; ++k) q[Little() ? k : 3 - k] = uint8_t(v >> (8 * k));
    }

    // The entry of tag in the directory at ifd (its offset), or 0.
    size_t FindEntry(size_t ifd, uint16_t tag) const
    {
        const size_t count = EntryCount(ifd);
        for (size_t k = 0; k < count; ++k) {
            const size_t e = ifd + 2 + 12 * k;
            if (Get16(e) == tag) return e;
        }
        return 0;
    }
    // Entries of the directory at ifd that lie wholly in the segment.
    size_t EntryCount(size_t ifd) const
    {
        if (ifd < 8 || ifd > Size() || Size() - ifd < 2) return 0;
        return std::min<size_t>(Get16(ifd), (Size() - ifd - 2) / 12);
    }
    // The directory after the one at ifd, or 0.
    size_t NextDirectory(size_t ifd) const
    {
        if (ifd < 8 || ifd > Size() || Size() - ifd < 2) return 0;
        const size_t count = Get16(ifd);
        if (count > (Size() - ifd - 2) / 12) return 0;  // cut short: no trustworthy link
        const size_t link = ifd + 2 + 12 * count;
        if (Size() - link < 4) return 0;
        return Get32(link);
    }
    // The value of a one-item SHORT or LONG entry, or -1.
    int64_t Number(size_t e) const
    {
        if (!e || Get32(e + 4) != 1) return -1;
        switch (Get16(e + 2)) {
        case 3: return Get16(e + 8);
        case 4:
        case 13: return Get32(e + 8);  // LONG, IFD
        default: return -1;
        }
    }
    bool SetNumber(size_t e, uint32_t v)
    {
        if (Number(e) < 0) return false;
        if (Get16(e + 2) == 3) {
            if (v > 0xFFFF) return false;
            Put16(e + 8, uint16_t(v));
        } else {
            Put32(e + 8, v);
        }
        return true;
    }

    uint8_t* At(size_t o) { return seg_->data() + base_ + o; }
    const uint8_t* At(size_t o) const { return seg_->data() + base_ + o; }

private:
    std::vector<uint8_t>* seg_;
    size_t base_;
};

constexpr uint16_t kTagImageWidth = 0x0100, kTagImageLength = 0x0101, kTagOrientation = 0x0112,
                   kTagExifIfd = 0x8769, kTagPixelX = 0xA002, kTagPixelY = 0xA003, kTagThumbOffset = 0x0201,
                   kTagThumbLength = 0x0202;

void SwapNumbers(TiffView& t, size_t ifd, uint16_t tagA, uint16_t tagB)
{
    const size_t a = t.FindEntry(ifd, tagA), b = t.FindEntry(ifd, tagB);
    const int64_t va = t.Number(a), vb = t.Number(b);
    if (va < 0 || vb < 0) return;
    // Both or neither: a half-swapped pair would be worse than none.
    const std::vector<uint8_t> entryA(t.At(a), t.At(a) + 12), entryB(t.At(b), t.At(b) + 12);
    if (t.SetNumber(a, uint32_t(vb)) && t.SetNumber(b, uint32_t(va))) return;
    std::copy(entryA.begin(), entryA.end(), t.At(a));
    std::copy(entryB.begin(), entryB.end(), t.At(b));
}

// Replaces the thumbnail the directory at ifd1 points at by its turned
// copy.  The segment grows only at its end; nothing else moves.
void TurnThumbnail(std::vector<uint8_t>* seg, size_t base, size_t ifd1, const JpegSegments::ThumbnailTurner& turn)
{
    TiffView t(seg, base);
    const size_t offE = t.FindEntry(ifd1, kTagThumbOffset), lenE = t.FindEntry(ifd1, kTagThumbLength);
    const int64_t off = t.Number(offE), len = t.Number(lenE);
    if (off < 8 || len <= 0 || uint64_t(off) > t.Size() || uint64_t(len) > t.Size() - uint64_t(off)) return;
    const std::vector<uint8_t> old(t.At(size_t(off)), t.At(size_t(off)) + len);
    std::vector<uint8_t> turned;
    if (!turn || !turn(old, &turned) || turned.empty()) return;

    const std::vector<uint8_t> backup = *seg;
    size_t place = size_t(off);
    const size_t oldLen = size_t(len);
    if (turned.size() > oldLen && place + oldLen != t.Size()) {
        // No room where it was: it goes to the end (at an even offset, as
        // TIFF offsets are), the old place is cleared.
        std::fill(t.At(place), t.At(place) + oldLen, 0);
        place = t.Size() + (t.Size() & 1);
    }
    const size_t end = base + place + turned.size();
    if (std::max(end, seg->size()) - 2 > kMaxSegmentLength || !t.SetNumber(offE, uint32_t(place)) ||
        !t.SetNumber(lenE, uint32_t(turned.size()))) {
        *seg = backup;
        return;
    }
    if (end > seg->size()) seg->resize(end, 0);
    TiffView grown(seg, base);
    std::copy(turned.begin(), turned.end(), grown.At(place));
    if (place == size_t(off) && turned.size() < oldLen)
        std::fill(grown.At(place + turned.size()), grown.At(place + oldLen), 0);
}

void FitExif(std::vector<uint8_t>* seg, bool swapAxes, const JpegSegments::ThumbnailTurner& turn)
{
    const size_t base = kSegmentHead + kExifId.size();
    TiffView t(seg, base);
    if (!t.Valid()) return;
    const size_t ifd0 = t.Get32(4);
    if (const size_t e = t.FindEntry(ifd0, kTagOrientation); t.Number(e) >= 0) t.SetNumber(e, 1);
    if (swapAxes) {
        SwapNumbers(t, ifd0, kTagImageWidth, kTagImageLength);
        const int64_t exifIfd = t.Number(t.FindEntry(ifd0, kTagExifIfd));
        if (exifIfd > 0 && uint64_t(exifIfd) < t.Size()) SwapNumbers(t, size_t(exifIfd), kTagPixelX, kTagPixelY);
    }
    const size_t ifd1 = t.NextDirectory(ifd0);
    if (ifd1 >= 8 && ifd1 < t.Size() && ifd1 != ifd0) TurnThumbnail(seg, base, ifd1, turn);
    const size_t len = seg->size() - 2;
    (*seg)[2] = uint8_t(len >> 8);
    (*seg)[3] = uint8_t(len);
}

// XMP may repeat the orientation (as an attribute tiff:Orientation="6" or
// an element <tiff:Orientation>6</tiff:Orientation>); readers that prefer
// it must not turn the picture a second time.
void FitXmp(std::vector<uint8_t>* seg)
{
    constexpr std::string_view kName = "tiff:Orientation";
    std::string_view text(reinterpret_cast<const char*>(seg->data()), seg->size());
    for (size_t at = text.find(kName); at != std::string_view::npos; at = text.find(kName, at + 1)) {
        size_t i = at + kName.size();
        auto skipSpace = [&] {
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
        };
        skipSpace();
        if (i >= text.size()) break;
        char close;
        if (text[i] == '=') {
            ++i;
            skipSpace();
            if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) continue;
            close = text[i++];
        } else if (text[i] == '>') {
            ++i;
            close = '<';
        } else {
            continue;
        }
        if (i + 1 < text.size() && text[i] >= '1' && text[i] <= '8' && text[i + 1] == close) (*seg)[i] = '1';
    }
}

void SetSegmentLength(std::vector<uint8_t>* seg)
{
    const size_t len = seg->size() - 2;
    (*seg)[2] = uint8_t(len >> 8);
    (*seg)[3] = uint8_t(len);
}

// The JFIF header: densities swap with the axes; its RGB thumbnail (X, Y
// at payload bytes 12 and 13, then 3 X Y bytes) is turned, or dropped
// when it cannot be.  False drops the whole segment (never for JFIF).
void FitJfif(std::vector<uint8_t>* seg, bool swapAxes, const JpegSegments::GridTurner& grid)
{
    constexpr size_t kHead = kSegmentHead + 14;  // up to the thumbnail's pixels
    if (seg->size() < kHead) return;
    uint8_t* d = seg->data() + kSegmentHead;
    if (swapAxes) {
        std::swap(d[8], d[10]);
        std::swap(d[9], d[11]);
    }
    const size_t w = d[12], h = d[13], bytes = 3 * w * h;
    if (w * h == 0) return;
    if (grid && seg->size() >= kHead + bytes) {
        std::vector<uint8_t> turned;
        grid(seg->data() + kHead, w, h, 3, &turned);
        if (turned.size() == bytes) {
            std::copy(turned.begin(), turned.end(), seg->begin() + std::ptrdiff_t(kHead));
            if (swapAxes) std::swap((*seg)[kSegmentHead + 12], (*seg)[kSegmentHead + 13]);
            return;
        }
    }
    (*seg)[kSegmentHead + 12] = (*seg)[kSegmentHead + 13] = 0;
    seg->resize(kHead);
    SetSegmentLength(seg);
}

// A JFXX extension holds nothing but a thumbnail: JPEG (code 0x10), one
// byte a pixel with a palette (0x11) or RGB (0x13).  False when it cannot
// be turned: the segment is dropped.
bool FitJfxx(std::vector<uint8_t>* seg, bool swapAxes, const JpegSegments::ThumbnailTurner& turn,
             const JpegSegments::GridTurner& grid)
{
    const size_t codeAt = kSegmentHead + kJfxxId.size();
    if (seg->size() <= codeAt) return false;
    const uint8_t code = (*seg)[codeAt];
    if (code == 0x10) {
        const std::vector<uint8_t> old(seg->begin() + std::ptrdiff_t(codeAt + 1), seg->end());
        std::vector<uint8_t> turned;
        if (!turn || !turn(old, &turned) || turned.empty() || codeAt + 1 + turned.size() - 2 > kMaxSegmentLength)
            return false;
        seg->resize(codeAt + 1);
        seg->insert(seg->end(), turned.begin(), turned.end());
        SetSegmentLength(seg);
        return true;
    }
    if (code != 0x11 && code != 0x13) return false;
    if (seg->size() < codeAt + 3 || !grid) return false;
    const size_t w = (*seg)[codeAt + 1], h = (*seg)[codeAt + 2];
    const size_t bytes = code == 0x13 ? 3 : 1;
    const size_t pixelsAt = codeAt + 3 + (code == 0x11 ? 768 : 0);
    if (w * h == 0 || seg->size() < pixelsAt + w * h * bytes) return false;
    std::vector<uint8_t> turned;
    grid(seg->data() + pixelsAt, w, h, bytes, &turned);
    if (turned.size() != w * h * bytes) return false;
    std::copy(turned.begin(), turned.end(), seg->begin() + std::ptrdiff_t(pixelsAt));
    if (swapAxes) std::swap((*seg)[codeAt + 1], (*seg)[codeAt + 2]);
    return true;
}

uint32_t Big32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void PutBig32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

// The Photoshop resources of an APP13 segment ("8BIM", id, padded Pascal
// name, size, padded data): the thumbnail resources (1033, 1036) hold a
// 28-byte header (format 1 = JPEG, width, height, row bytes, total bytes,
// compressed bytes, bits, planes) and a JPEG, which is turned with its
// header fitted; one that cannot be turned is left out.  The segment is
// rebuilt only when a thumbnail was there; a damaged resource list leaves
// it as it was.
void FitPhotoshop(std::vector<uint8_t>* seg, bool swapAxes, const JpegSegments::ThumbnailTurner& turn)
{
    const size_t start = kSegmentHead + kPhotoshopId.size();
    std::vector<uint8_t> rebuilt(seg->begin(), seg->begin() + std::ptrdiff_t(start));
    std::vector<uint8_t> without = rebuilt;  // the same with no thumbnail
    bool changed = false;
    size_t i = start;
    while (i < seg->size()) {
        const uint8_t* p = seg->data();
        if (seg->size() - i < 12 || std::memcmp(p + i, "8BIM", 4) != 0) return;
        const uint16_t id = uint16_t(p[i + 4] << 8 | p[i + 5]);
        size_t at = i + 6;
        const size_t nameBytes = (size_t(p[at]) + 2) & ~size_t(1);  // length byte and text, even
        if (seg->size() - at < nameBytes + 4) return;
        at += nameBytes;
        const size_t size = Big32(p + at);
        at += 4;
        const size_t padded = size + (size & 1);
        if (size > seg->size() - at) return;
        const size_t end = std::min(seg->size(), at + padded);
        if ((id == 1033 || id == 1036) && size >= 28) {
            changed = true;
            const std::vector<uint8_t> old(p + at + 28, p + at + size);
            std::vector<uint8_t> jpeg;
            if (Big32(p + at) == 1 && turn && turn(old, &jpeg) && !jpeg.empty()) {
                std::vector<uint8_t> head(p + i, p + at - 4);
                std::vector<uint8_t> info(p + at, p + at + 28);
                uint32_t w = Big32(&info[4]), h = Big32(&info[8]);
                if (swapAxes) std::swap(w, h);
                const uint32_t bits = uint32_t(info[24] << 8 | info[25]);
                const uint32_t rowBytes = uint32_t((uint64_t(w) * bits + 31) / 32 * 4);
                PutBig32(&info[4], w);
                PutBig32(&info[8], h);
                PutBig32(&info[12], rowBytes);
                PutBig32(&info[16], uint32_t(uint64_t(rowBytes) * h));
                PutBig32(&info[20], uint32_t(jpeg.size()));
                rebuilt.insert(rebuilt.end(), head.begin(), head.end());
                uint8_t sizeBytes[4];
                PutBig32(sizeBytes, uint32_t(28 + jpeg.size()));
                rebuilt.insert(rebuilt.end(), sizeBytes, sizeBytes + 4);
                rebuilt.insert(rebuilt.end(), info.begin(), info.end());
                rebuilt.insert(rebuilt.end(), jpeg.begin(), jpeg.end());
                if (jpeg.size() & 1) rebuilt.push_back(0);
            }
        } else {
            rebuilt.insert(rebuilt.end(), p + i, p + end);
            without.insert(without.end(), p + i, p + end);
        }
        i = end;
    }
    if (!changed) return;
    // Turned thumbnails too large for one segment are left out.
    if (rebuilt.size() - 2 > kMaxSegmentLength) rebuilt = std::move(without);
    *seg = std::move(rebuilt);
    SetSegmentLength(seg);
}

}  // namespace

bool JpegSegments::Read(const uint8_t* p, size_t n)
{
    segments_.clear();
    std::vector<std::vector<uint8_t>> found;
    const size_t sos = WalkHeader(p, n, [&](uint8_t marker, size_t at, size_t len) {
        if (!IsMetadata(marker)) return;
        std::vector<uint8_t> seg(p + at, p + at + len);
        if (PayloadStarts(seg, kApp2, kMpfId)) return;
        found.push_back(std::move(seg));
    });
    if (!sos) return false;
    segments_ = std::move(found);
    return true;
}

int JpegSegments::ExifOrientation() const
{
    for (const std::vector<uint8_t>& s : segments_) {
        if (!PayloadStarts(s, kApp1, kExifId)) continue;
        std::vector<uint8_t> copy = s;
        TiffView t(&copy, kSegmentHead + kExifId.size());
        if (!t.Valid()) return 0;
        const int64_t v = t.Number(t.FindEntry(t.Get32(4), kTagOrientation));
        return v >= 1 && v <= 8 ? int(v) : 0;
    }
    return 0;
}

void JpegSegments::FitToTurn(bool swapAxes, const ThumbnailTurner& turn, const GridTurner& grid)
{
    bool exifDone = false;
    std::vector<std::vector<uint8_t>> kept;
    for (std::vector<uint8_t>& s : segments_) {
        if (!exifDone && PayloadStarts(s, kApp1, kExifId)) {
            FitExif(&s, swapAxes, turn);
            exifDone = true;
        } else if (PayloadStarts(s, kApp1, kXmpId)) {
            FitXmp(&s);
        } else if (PayloadStarts(s, kApp0, kJfifId)) {
            FitJfif(&s, swapAxes, grid);
        } else if (PayloadStarts(s, kApp0, kJfxxId)) {
            if (!FitJfxx(&s, swapAxes, turn, grid)) continue;
        } else if (PayloadStarts(s, kApp13, kPhotoshopId)) {
            FitPhotoshop(&s, swapAxes, turn);
        }
        kept.push_back(std::move(s));
    }
    segments_ = std::move(kept);
}

bool JpegSegments::Assemble(const std::vector<uint8_t>& image, std::vector<uint8_t>* out) const
{
    if (!out) return false;
    std::vector<uint8_t> kept;
    size_t copiedTo = 2;
    const size_t sos = WalkHeader(image.data(), image.size(), [&](uint8_t marker, size_t at, size_t len) {
        if (IsMetadata(marker)) {
            kept.insert(kept.end(), image.begin() + std::ptrdiff_t(copiedTo), image.begin() + std::ptrdiff_t(at));
            copiedTo = at + len;
        }
    });
    if (!sos) return false;
    out->clear();
    size_t total = 2 + kept.size() + (image.size() - copiedTo);
    for (const std::vector<uint8_t>& s : segments_) total += s.size();
    out->reserve(total);
    out->push_back(0xFF);
    out->push_back(kSoi);
    for (const std::vector<uint8_t>& s : segments_) out->insert(out->end(), s.begin(), s.end());
    out->insert(out->end(), kept.begin(), kept.end());
    out->insert(out->end(), image.begin() + std::ptrdiff_t(copiedTo), image.end());
    return true;
}

}  // namespace codec
