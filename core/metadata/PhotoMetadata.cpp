#include "core/metadata/PhotoMetadata.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <set>
#include <span>
#include <type_traits>

#include <exiv2/exiv2.hpp>

#include "core/codec/ImageFile.h"
#include "core/codec/RawDevelop.h"
#include "platform/files/ByteStream.h"
#include "platform/system/Event.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"

namespace {

// exiv2 0.27 hands its images and values out as std::auto_ptr: each goes
// into a unique_ptr at once, so the deprecated type is never named here.
template <class AutoPointer>
auto Owned(AutoPointer&& pointer)
{
    return std::unique_ptr<std::remove_pointer_t<decltype(pointer.get())>>(pointer.release());
}

// ---------------------------------------------------------------------------
// Small helpers

// Largest ICC profile kept with a photo's metadata.
constexpr size_t kMaxIccProfileBytes = size_t(4) << 20;

uint32_t BigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The text of an ICC profile's description tag ('desc' in version 2, the
// first record of 'mluc' in version 4), as ASCII; empty when there is none
// or anything lies outside the bytes.
std::string IccDescription(const uint8_t* icc, size_t n)
{
    if (!icc || n < 132) return {};
    const uint32_t count = BigEndian32(icc + 128);
    if (count > (n - 132) / 12) return {};
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = icc + 132 + size_t(i) * 12;
        if (std::memcmp(entry, "desc", 4) != 0) continue;
        const size_t offset = BigEndian32(entry + 4), size = BigEndian32(entry + 8);
        if (offset > n || size > n - offset || size < 12) return {};
        const uint8_t* tag = icc + offset;
        std::string text;
        if (std::memcmp(tag, "desc", 4) == 0) {
            const size_t length = BigEndian32(tag + 8);
            if (length > size - 12) return {};
            text.assign(reinterpret_cast<const char*>(tag + 12), length);
        } else if (std::memcmp(tag, "mluc", 4) == 0 && size >= 28) {
            const size_t length = BigEndian32(tag + 20), start = BigEndian32(tag + 24);
            if (start > size || length > size - start) return {};
            for (size_t k = 0; k + 1 < length; k += 2) {
                const uint16_t c = uint16_t(tag[start + k] << 8 | tag[start + k + 1]);
                text.push_back(c < 0x80 ? static_cast<char>(c) : '?');
            }
        }
        while (!text.empty() && text.back() == '\0') text.pop_back();
        return text;
    }
    return {};
}

// Items at least this large are not kept.
constexpr uint32_t kMaxKeptItemLength = 65536;
// Texts written as ASCII items are cut to this many bytes.
constexpr size_t kMaxWrittenTextBytes = 2047;
// What a foreign item list may put into a file at most.
constexpr size_t kMaxWrittenItemBytes = 60000;
constexpr size_t kMaxWrittenItems = 512;
// Largest file rewritten in memory.
constexpr uint64_t kMaxRewriteFileBytes = uint64_t(1) << 31;

// Largest file whose metadata is read (the whole file is read into memory).
constexpr uint64_t kMaxMetadataFileBytes = uint64_t(256) << 20;
// A JPEG's segments before its first scan, where all its metadata lives.
constexpr uint64_t kMaxJpegHeaderBytes = uint64_t(64) << 20;

// Tags describing the file's structure: never kept, never written from items.
constexpr uint32_t kStructuralTags[] = {
    256, 257, 282, 283, 296, 273, 278, 279, 513, 514, 301,
    318, 319, 529, 532, 36864, 40960, 37121, 37122, 40962, 40963, 40965,
};
// Directory pointers and sub-images: only the library may write these.
constexpr uint32_t kPointerTags[] = {0x8769, 0x8825, 0xA005, 0x014A, 0x0190, 0x02BC};

bool IsStructuralTag(uint32_t tag)
{
    return std::find(std::begin(kStructuralTags), std::end(kStructuralTags), tag) !=
           std::end(kStructuralTags);
}

uint32_t RoundToTenThousandths(double v)
{
    double r = std::floor(v * 10000.0 + 0.5);
    if (!(r >= 0.0)) return 0;
    if (r > 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(r);
}

// The file kinds this module cares about.
enum class Kind { Jpeg, Png, Tiff, Tga, Raw, Other };

Kind KindOfPath(std::u16string_view path)
{
    switch (GetImageFileType(path)) {
    case kImageTypeJpeg: return Kind::Jpeg;
    case kImageTypePng: return Kind::Png;
    case kImageTypeTiff: return Kind::Tiff;
    case kImageTypeTga: return Kind::Tga;
    case kImageTypeRaw: return Kind::Raw;
    default: return Kind::Other;
    }
}

bool IsValidUtf8(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n;) {
        uint8_t c = p[i];
        size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
        if (extra == 4 || n - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

// A program text as bytes for an ASCII item, cut on a character boundary.
std::string TextForItem(std::u16string_view text)
{
    std::string s = ToUtf8(text);
    if (s.size() > kMaxWrittenTextBytes) {
        size_t cut = kMaxWrittenTextBytes;
        while (cut > 0 && (static_cast<uint8_t>(s[cut]) >> 6) == 2) --cut;
        s.resize(cut);
    }
    return s;
}

// ---------------------------------------------------------------------------
// The metadata library

void PrepareLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

// Where a flat item id lives in the file: GPS ids are the GPS tag numbers,
// the others go to the Exif directory when they belong there, else IFD0.
const char* GroupForTag(uint32_t tag)
{
    static const std::set<uint32_t> photoTags = [] {
        std::set<uint32_t> s;
        for (const Exiv2::TagInfo* t = Exiv2::ExifTags::tagList("Photo"); t && t->tag_ != 0xFFFF; ++t)
            s.insert(t->tag_);
        return s;
    }();
    if (tag < 32) return "GPSInfo";
    if (photoTags.count(tag)) return "Photo";
    return "Image";
}

bool IsKeptGroup(const std::string& group)
{
    return group == "Image" || group == "Photo" || group == "GPSInfo";
}

void RemoveTag(Exiv2::ExifData& exif, uint32_t tag)
{
    for (auto it = exif.begin(); it != exif.end();) {
        if (it->tag() == tag && IsKeptGroup(it->groupName()))
            it = exif.erase(it);
        else
            ++it;
    }
}

void SetTag(Exiv2::ExifData& exif, uint32_t tag, uint16_t type, const uint8_t* bytes, size_t n)
{
    const auto value = Owned(Exiv2::Value::create(static_cast<Exiv2::TypeId>(type)));
    if (value->read(bytes, static_cast<long>(n), Exiv2::littleEndian) != 0) return;
    RemoveTag(exif, tag);
    exif.add(Exiv2::ExifKey(static_cast<uint16_t>(tag), GroupForTag(tag)), value.get());
}

void SetText(Exiv2::ExifData& exif, uint32_t tag, std::u16string_view text)
{
    if (text.empty()) {
        RemoveTag(exif, tag);
        return;
    }
    std::string s = TextForItem(text);
    SetTag(exif, tag, kExifAscii, reinterpret_cast<const uint8_t*>(s.c_str()), s.size() + 1);
}

void SetShort(Exiv2::ExifData& exif, uint32_t tag, uint16_t v)
{
    if (v == 0xFFFF) {
        RemoveTag(exif, tag);
        return;
    }
    uint8_t b[2];
    StoreLE16(b, v);
    SetTag(exif, tag, kExifShort, b, 2);
}

void SetRational(Exiv2::ExifData& exif, uint32_t tag, uint16_t type, uint32_t num, uint32_t den)
{
    if (den == 0) {
        RemoveTag(exif, tag);
        return;
    }
    uint8_t b[8];
    StoreLE32(b, num);
    StoreLE32(b + 4, den);
    SetTag(exif, tag, type, b, 8);
}

void SetDate(Exiv2::ExifData& exif, uint32_t tag, const SystemTime& t)
{
    if (!t.IsSet()) {
        RemoveTag(exif, tag);
        return;
    }
    char text[64];
    int n = std::snprintf(text, sizeof text, "%d:%02d:%02d %02d:%02d:%02d", t.year, t.month, t.day,
                          t.hour, t.minute, t.second);
    SetTag(exif, tag, kExifAscii, reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(n) + 1);
}

const Exiv2::Exifdatum* FindKept(const Exiv2::ExifData& exif, uint32_t tag)
{
    for (const Exiv2::Exifdatum& d : exif)
        if (d.tag() == tag && IsKeptGroup(d.groupName()) && d.count() > 0) return &d;
    return nullptr;
}

URational ApexToFNumber(double v) { return {RoundToTenThousandths(std::pow(2.0, v / 2.0)), 10000}; }
URational ApexToExposureTime(double v) { return {RoundToTenThousandths(1.0 / std::pow(2.0, v)), 10000}; }

// Whether value is what the file holds already: its direct item, or (when
// that is missing) its APEX item as the reader decodes it.
bool SameAsFile(const Exiv2::ExifData& exif, uint32_t directTag, uint32_t apexTag, const URational& value,
                URational (*fromApex)(double))
{
    auto same = [&value](const URational& r) {
        if (value.denominator == 0 || r.denominator == 0) return value.denominator == r.denominator;
        return uint64_t(value.numerator) * r.denominator == uint64_t(r.numerator) * value.denominator;
    };
    try {
        if (const Exiv2::Exifdatum* d = FindKept(exif, directTag)) {
            const Exiv2::Rational r = d->toRational(0);
            return r.first >= 0 && r.second >= 0 && same({uint32_t(r.first), uint32_t(r.second)});
        }
        if (const Exiv2::Exifdatum* d = FindKept(exif, apexTag)) {
            const Exiv2::Rational r = d->toRational(0);
            if (r.second == 0) return value.denominator == 0;
            return same(fromApex(double(r.first) / double(r.second)));
        }
    } catch (const std::exception&) {
        return false;
    }
    return value.denominator == 0;
}

// The decoded fields onto the image's items.  The colour space item is
// only set when the caller knows the pixels are sRGB; otherwise the file's
// own item stays, so a photo in Adobe RGB keeps its label.
void SetMetadataProperties(const PhotoMetadata& m, Exiv2::ExifData& exif, bool pixelsAreSrgb)
{
    SetText(exif, 271, m.make);
    SetText(exif, 305, m.software);
    SetText(exif, 272, m.model);
    SetText(exif, 270, m.description);
    SetText(exif, 315, m.artist);
    SetText(exif, 33432, m.copyright);
    // The APEX forms that cameras write beside the f-number and exposure
    // time stay unless the value itself changes (then they would disagree).
    if (!SameAsFile(exif, 33437, 37378, m.fNumber, ApexToFNumber)) {
        SetRational(exif, 33437, kExifRational, m.fNumber.numerator, m.fNumber.denominator);
        RemoveTag(exif, 37378);
    }
    if (!SameAsFile(exif, 33434, 37377, m.exposureTime, ApexToExposureTime)) {
        SetRational(exif, 33434, kExifRational, m.exposureTime.numerator, m.exposureTime.denominator);
        RemoveTag(exif, 37377);
    }
    SetShort(exif, 34855, m.iso);
    SetShort(exif, 34850, m.exposureProgram);
    SetRational(exif, 37380, kExifSRational, static_cast<uint32_t>(m.exposureBias.numerator),
                static_cast<uint32_t>(m.exposureBias.denominator));
    SetShort(exif, 37383, m.meteringMode);
    SetShort(exif, 37385, m.flash);
    SetRational(exif, 37386, kExifRational, m.focalLength.numerator, m.focalLength.denominator);
    SetRational(exif, 37382, kExifRational, m.subjectDistance.numerator, m.subjectDistance.denominator);
    SetText(exif, kTagPhotoTags, m.tags);
    SetDate(exif, 36868, m.dateDigitized);
    SetDate(exif, 36867, m.dateTaken);
    SetDate(exif, 306, m.dateTime);
    if (pixelsAreSrgb) SetShort(exif, kTagColorSpace, 1);
}

bool SameValue(const URational& a, const URational& b)
{
    if (a.denominator == 0 || b.denominator == 0) return a.denominator == b.denominator;
    return uint64_t(a.numerator) * b.denominator == uint64_t(b.numerator) * a.denominator;
}

bool SameValue(const SRational& a, const SRational& b)
{
    if (a.denominator == 0 || b.denominator == 0) return a.denominator == b.denominator;
    return int64_t(a.numerator) * b.denominator == int64_t(b.numerator) * a.denominator;
}

// Only the decoded fields whose value differs from the file's own decoding
// go onto the items: everything else, items this module cannot decode (a
// date in a foreign form, a maker note) included, stays exactly as stored.
void SetChangedProperties(const PhotoMetadata& m, const PhotoMetadata& file, Exiv2::ExifData& exif)
{
    const struct {
        uint32_t tag;
        const std::u16string PhotoMetadata::*field;
    } texts[] = {
        {271, &PhotoMetadata::make},        {305, &PhotoMetadata::software},   {272, &PhotoMetadata::model},
        {270, &PhotoMetadata::description}, {315, &PhotoMetadata::artist},     {33432, &PhotoMetadata::copyright},
        {kTagPhotoTags, &PhotoMetadata::tags},
    };
    for (const auto& t : texts)
        if (m.*t.field != file.*t.field) SetText(exif, t.tag, m.*t.field);

    // A changed f-number or exposure time drops its APEX form, which would
    // disagree with it.
    const struct {
        uint32_t tag, apexTag;
        URational PhotoMetadata::*field;
    } rationals[] = {
        {33437, 37378, &PhotoMetadata::fNumber},     {33434, 37377, &PhotoMetadata::exposureTime},
        {37386, 0, &PhotoMetadata::focalLength},     {37382, 0, &PhotoMetadata::subjectDistance},
    };
    for (const auto& r : rationals) {
        const URational& v = m.*r.field;
        if (SameValue(v, file.*r.field)) continue;
        SetRational(exif, r.tag, kExifRational, v.numerator, v.denominator);
        if (r.apexTag) RemoveTag(exif, r.apexTag);
    }
    if (!SameValue(m.exposureBias, file.exposureBias))
        SetRational(exif, 37380, kExifSRational, static_cast<uint32_t>(m.exposureBias.numerator),
                    static_cast<uint32_t>(m.exposureBias.denominator));

    const struct {
        uint32_t tag;
        uint16_t PhotoMetadata::*field;
    } shorts[] = {
        {34855, &PhotoMetadata::iso},
        {34850, &PhotoMetadata::exposureProgram},
        {37383, &PhotoMetadata::meteringMode},
        {37385, &PhotoMetadata::flash},
    };
    for (const auto& s : shorts)
        if (m.*s.field != file.*s.field) SetShort(exif, s.tag, m.*s.field);

    const struct {
        uint32_t tag;
        SystemTime PhotoMetadata::*field;
    } dates[] = {{36868, &PhotoMetadata::dateDigitized}, {36867, &PhotoMetadata::dateTaken}, {306, &PhotoMetadata::dateTime}};
    for (const auto& d : dates)
        if (!(m.*d.field == file.*d.field)) SetDate(exif, d.tag, m.*d.field);
}

size_t TypeSize(uint16_t type)
{
    switch (type) {
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 1;
    }
}

// Whether a kept item (possibly from a foreign project file) may be written
// into a photo: no structural or pointer tags, no embedded thumbnail, a
// known type and a value that fits it.
bool MayWriteItem(const MetadataItem& item)
{
    uint32_t tag = item.tag;
    if (tag > 0xFFFF || (tag >= 32 && tag < 256) || (tag >= 0x5000 && tag <= 0x5FFF)) return false;
    if (IsStructuralTag(tag)) return false;
    if (std::find(std::begin(kPointerTags), std::end(kPointerTags), tag) != std::end(kPointerTags))
        return false;
    if (item.type < 1 || item.type > 12 || ValueClassForType(item.type) < 0) return false;
    if (item.length == 0 || item.length >= kMaxKeptItemLength) return false;
    return item.length % TypeSize(item.type) == 0;
}

// Reads a whole file, lets `edit` change its EXIF items and writes the result
// into a new file renamed over the old one.  The pixels are not touched.
template <typename Edit>
// Rewrites encoded JPEG, PNG or TIFF bytes in memory with the edit; on
// failure the bytes are left as they were.
int RewriteMetadataBytes(std::vector<uint8_t>& bytes, Edit edit)
{
    PrepareLibrary();
    if (bytes.empty()) return 0;
    try {
        const auto image = Owned(Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size())));
        if (!image.get()) return 0;
        image->readMetadata();
        Exiv2::ExifData exif = image->exifData();
        if constexpr (std::is_invocable_v<Edit, Exiv2::Image&, Exiv2::ExifData&>)
            edit(*image, exif);
        else
            edit(exif);
        image->setExifData(exif);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        if (io.open() != 0) return 0;
        Exiv2::DataBuf out = io.read(static_cast<long>(io.size()));
        io.close();
        if (out.size_ <= 0) return 0;
        bytes.assign(out.pData_, out.pData_ + out.size_);
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

template <typename Edit>
int RewriteMetadata(std::u16string_view path, Edit edit)
{
    std::string p = ToUtf8(path);
    auto bytes = fsys::ReadFileBytes(p, kMaxRewriteFileBytes);
    if (!bytes || bytes->empty()) return 0;
    if (!RewriteMetadataBytes(*bytes, std::move(edit))) return 0;
    return fsys::WriteFileBytes(p, bytes->data(), bytes->size()) ? 1 : 0;
}

bool ReadTgaSize(const std::string& path, uint16_t* w, uint16_t* h)
{
    // Only the 18-byte header is needed.
    uint8_t p[18];
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const size_t got = std::fread(p, 1, sizeof p, f);
    std::fclose(f);
    if (got != sizeof p) return false;
    uint8_t imageType = p[2];
    if (imageType != 1 && imageType != 2 && imageType != 3 && imageType != 9 && imageType != 10 &&
        imageType != 11)
        return false;
    *w = LoadLE16(p + 12);
    *h = LoadLE16(p + 14);
    return *w > 0 && *h > 0;
}

// The bytes the library reads metadata from: a JPEG's segments up to its
// first scan (its pixels are not needed), any other file whole.  Empty when
// the file cannot be read, is no regular file, or is a file other than a
// JPEG over kMaxMetadataFileBytes: its size is checked before anything past
// its first four bytes is read.
std::vector<uint8_t> ReadMetadataBytes(const std::string& path)
{
    // Not blocking: a pipe put in the file's place must not hold the reader.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(::fdopen(fd, "rb"), std::fclose);
    if (!f) {
        ::close(fd);
        return {};
    }
    std::vector<uint8_t> out(4);
    if (std::fread(out.data(), 1, 4, f.get()) != 4) return {};
    if (out[0] == 0xFF && out[1] == 0xD8 && out[2] == 0xFF) {
        // Segment by segment: marker, then a 16-bit length that counts itself.
        size_t pos = 2;
        while (out.size() <= kMaxJpegHeaderBytes) {
            while (out.size() < pos + 4) {
                const int c = std::fgetc(f.get());
                if (c == EOF) return out;
                out.push_back(uint8_t(c));
            }
            if (out[pos] != 0xFF) return out;
            const uint8_t marker = out[pos + 1];
            if (marker == 0xFF) {
                ++pos;  // fill byte
                continue;
            }
            if (marker == 0xD9) return out;
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
                pos += 2;
                continue;
            }
            const size_t length = size_t(out[pos + 2]) << 8 | out[pos + 3];
            if (length < 2) return out;
            const size_t have = out.size();
            out.resize(pos + 2 + length);
            const size_t got = std::fread(out.data() + have, 1, out.size() - have, f.get());
            if (got != out.size() - have) {
                out.resize(have + got);
                return out;
            }
            if (marker == 0xDA) return out;  // the scan's own header is the last thing read
            pos += 2 + length;
        }
        return out;
    }
    if (uint64_t(st.st_size) > kMaxMetadataFileBytes) return {};
    out.resize(size_t(st.st_size));
    const size_t got = out.size() > 4 ? std::fread(out.data() + 4, 1, out.size() - 4, f.get()) : 0;
    out.resize(std::min(out.size(), 4 + got));
    return out;
}

// How many bytes of a JPEG held in memory ReadMetadataBytes would take from
// the same file: its segments up to the first scan's header.
size_t JpegMetadataLength(const uint8_t* p, size_t n)
{
    size_t have = std::min<size_t>(n, 4);
    if (have < 4 || p[0] != 0xFF || p[1] != 0xD8 || p[2] != 0xFF) return 0;
    size_t pos = 2;
    while (have <= kMaxJpegHeaderBytes) {
        if (have < pos + 4) {
            if (n < pos + 4) return n;
            have = pos + 4;
        }
        if (p[pos] != 0xFF) return have;
        const uint8_t marker = p[pos + 1];
        if (marker == 0xFF) {
            ++pos;  // fill byte
            continue;
        }
        if (marker == 0xD9) return have;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        const size_t length = size_t(p[pos + 2]) << 8 | p[pos + 3];
        if (length < 2) return have;
        if (pos + 2 + length > n) return n;
        have = pos + 2 + length;
        if (marker == 0xDA) return have;
        pos += 2 + length;
    }
    return have;
}

}  // namespace

// ---------------------------------------------------------------------------
// MetadataItem

int32_t ValueClassForType(uint16_t type)
{
    switch (type) {
    case kExifByte: case kExifAscii: return kValueText;
    case kExifShort: return kValueShort;
    case kExifRational: case kExifSRational: return kValueRational;
    case kExifLong: case kExifSLong: return -1;
    default: return kValueOther;
    }
}

int MetadataItem::SetValue(const uint8_t* bytes, uint32_t n)
{
    heapValue.reset();
    if (n >= kInlineCapacity - 1) {
        heapValue.reset(new (std::nothrow) uint8_t[size_t(n) + 1]);
        if (!heapValue) return 0;
        if (n) std::memcpy(heapValue.get(), bytes, n);
        heapValue[n] = 0;
    } else {
        if (n) std::memcpy(inlineValue, bytes, n);
        inlineValue[n] = 0;
    }
    length = n;
    switch (valueClass) {
    case kValueShort: count = n / 2; break;
    case kValueLong: count = n / 4; break;
    case kValueRational: count = n / 8; break;
    default: count = n; break;
    }
    return 1;
}

SystemTime MetadataItem::GetDateTime() const
{
    const char* v = reinterpret_cast<const char*>(Value());
    return ParseExifDateTime(std::string_view(v, strnlen(v, length)));
}

std::u16string MetadataItem::ToWideString() const
{
    const uint8_t* v = Value();
    size_t n = strnlen(reinterpret_cast<const char*>(v), length);
    std::string_view text(reinterpret_cast<const char*>(v), n);
    return IsValidUtf8(v, n) ? FromUtf8(text) : FromLatin1(text);
}

bool MetadataItem::FirstShort(uint16_t* out) const
{
    if (length < 2) return false;
    *out = LoadLE16(Value());
    return true;
}

bool MetadataItem::Rational(size_t index, URational* out) const
{
    if (length < (index + 1) * 8) return false;
    const uint8_t* v = Value() + index * 8;
    out->numerator = LoadLE32(v);
    out->denominator = LoadLE32(v + 4);
    return true;
}

bool MetadataItem::FirstRational(URational* out) const { return Rational(0, out); }

bool MetadataItem::FirstSRational(SRational* out) const
{
    URational r;
    if (!Rational(0, &r)) return false;
    out->numerator = static_cast<int32_t>(r.numerator);
    out->denominator = static_cast<int32_t>(r.denominator);
    return true;
}

// ---------------------------------------------------------------------------
// Free functions

uint32_t ReadBigEndian32(const uint8_t* b)
{
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

SystemTime ParseExifDateTime(std::string_view text)
{
    int64_t fields[5] = {};
    int stored = 0;
    int64_t current = 0;
    size_t fieldChars = 0;
    bool inDigits = true;  // leading digits of the current field
    bool lastWasSeparator = false;
    for (char c : text) {
        if (c == 0) break;
        if (c == ':' || c == ' ') {
            if (!lastWasSeparator) {
                if (stored < 5) fields[stored] = current;
                ++stored;
                current = 0;
                fieldChars = 0;
                inDigits = true;
            }
            lastWasSeparator = true;
            continue;
        }
        lastWasSeparator = false;
        if (++fieldChars > 50) break;
        if (inDigits && c >= '0' && c <= '9') {
            current = current * 10 + (c - '0');
            if (current > 1000000) current = 1000000;
        } else {
            inDigits = false;
        }
    }
    int64_t second = lastWasSeparator ? 0 : current;
    SystemTime t;
    if (fields[0] < 1980 || fields[0] > 2100 || fields[1] < 1 || fields[1] > 12 || fields[2] > 31 ||
        fields[3] > 24 || fields[4] > 60 || second > 60)
        return t;
    t.year = static_cast<uint16_t>(fields[0]);
    t.month = static_cast<uint16_t>(fields[1]);
    t.day = static_cast<uint16_t>(fields[2]);
    t.hour = static_cast<uint16_t>(fields[3]);
    t.minute = static_cast<uint16_t>(fields[4]);
    t.second = static_cast<uint16_t>(second);
    return t;
}

URational ApexApertureToFNumber(const MetadataItem& item)
{
    URational r;
    if (!item.FirstRational(&r) || r.denominator == 0) return {};
    double v = double(r.numerator) / double(r.denominator);
    return {RoundToTenThousandths(std::pow(2.0, v / 2.0)), 10000};
}

// ---------------------------------------------------------------------------
// PhotoMetadata

PhotoMetadata::PhotoMetadata()
{
    ResetFields();
    orientation = 0;
    decodedBytes = 0;
}

PhotoMetadata::~PhotoMetadata() = default;

void PhotoMetadata::ResetFields()
{
    description.clear();
    make.clear();
    model.clear();
    software.clear();
    artist.clear();
    copyright.clear();
    tags.clear();
    colorSpace = exposureProgram = iso = meteringMode = lightSource = flash = 0xFFFF;
    fNumber = exposureTime = subjectDistance = focalLength = flashEnergy = altitude = URational{};
    exposureBias = SRational{};
    for (int i = 0; i < 3; ++i) latitude[i] = longitude[i] = URational{};
    dateTime = dateTaken = dateDigitized = SystemTime{};
    userComment = nullptr;
    fileName.clear();
    width = height = 0;
    fileSize = 0;
    fileTime = SystemTime{};
}

void PhotoMetadata::CopyDecodedFields(PhotoMetadata& dest, const PhotoMetadata& src)
{
    if (&dest == &src) return;
    dest.width = src.width;
    dest.height = src.height;
    dest.fileSize = src.fileSize;
    dest.fileTime = src.fileTime;
    dest.fileName = src.fileName;
    dest.dateTime = src.dateTime;
    dest.description = src.description;
    dest.make = src.make;
    dest.model = src.model;
    dest.software = src.software;
    dest.artist = src.artist;
    dest.copyright = src.copyright;
    dest.tags = src.tags;
    dest.colorSpace = src.colorSpace;
    dest.iccProfile = src.iccProfile;
    dest.interopIndex = src.interopIndex;
    dest.userComment = nullptr;
    dest.dateTaken = src.dateTaken;
    dest.dateDigitized = src.dateDigitized;
    dest.fNumber = src.fNumber;
    dest.exposureTime = src.exposureTime;
    dest.exposureProgram = src.exposureProgram;
    dest.iso = src.iso;
    dest.exposureBias = src.exposureBias;
    dest.subjectDistance = src.subjectDistance;
    dest.meteringMode = src.meteringMode;
    dest.lightSource = src.lightSource;
    dest.flash = src.flash;
    dest.focalLength = src.focalLength;
    dest.flashEnergy = src.flashEnergy;
    dest.latitudeRef = src.latitudeRef;
    dest.longitudeRef = src.longitudeRef;
    for (int i = 0; i < 3; ++i) {
        dest.latitude[i] = src.latitude[i];
        dest.longitude[i] = src.longitude[i];
    }
    dest.altitudeRef = src.altitudeRef;
    dest.altitude = src.altitude;
}

void PhotoMetadata::FreeStrings()
{
    for (std::u16string* s : {&description, &make, &model, &software, &artist, &copyright, &tags})
        std::u16string().swap(*s);
}

void PhotoMetadata::ClearItems()
{
    items.clear();
    userComment = nullptr;
    iccProfile.clear();
    interopIndex.clear();
}

void PhotoMetadata::ReadFileInfo(std::u16string_view path)
{
    std::string p = ToUtf8(path);
    if (!fsys::Exists(p)) return;
    if (auto t = fsys::ModifiedTime(p)) fileTime = SystemTimeFromUnixUtc(*t);
    if (auto s = fsys::FileSize(p)) fileSize = static_cast<uint32_t>(*s);
    char16_t name[256];
    CopyStringTruncated(name, 256, FromUtf8(fsys::FileNameOf(p)));
    fileName = name;
}

int PhotoMetadata::ReadFile(std::u16string_view path)
{
    ClearItems();
    Kind kind = KindOfPath(path);
    std::string p = ToUtf8(path);
    if (kind == Kind::Raw) {
        CriticalLock lock(RawLibraryLock());
        return ReadRawMetadata(path, this);
    }
    if (kind == Kind::Tga) {
        uint16_t w = 0, h = 0;
        if (!ReadTgaSize(p, &w, &h)) return 0;
        width = w;
        height = h;
        ReadFileInfo(path);
        return 1;
    }
    if (!fsys::IsRegularFile(p)) return 0;
    if (FILE* f = std::fopen(p.c_str(), "rb"))
        std::fclose(f);
    else
        return 0;

    // The library is handed memory, never the path: it would map the file,
    // and a file that another program cuts short meanwhile would end this
    // one with SIGBUS.
    const std::vector<uint8_t> bytes = ReadMetadataBytes(p);
    ReadFromMemory(path, bytes.data(), bytes.size());
    return 1;
}

int PhotoMetadata::ReadJpegBytes(std::u16string_view path, const uint8_t* file, size_t length)
{
    if (KindOfPath(path) != Kind::Jpeg || !file) return ReadFile(path);
    ClearItems();
    size_t used = JpegMetadataLength(file, length);
    // Other content under a JPEG's name is read whole, as from the path.
    if (used == 0 && length <= kMaxMetadataFileBytes) used = length;
    ReadFromMemory(path, file, used);
    return 1;
}

void PhotoMetadata::ReadFromMemory(std::u16string_view path, const uint8_t* data, size_t length)
{
    PrepareLibrary();
    uint16_t isoFromNotes = 0xFFFF;
    try {
        std::unique_ptr<Exiv2::Image> image;
        if (data && length != 0 && length <= size_t(LONG_MAX))
            image = Owned(Exiv2::ImageFactory::open(data, static_cast<long>(length)));
        if (image.get()) {
            image->readMetadata();
            width = static_cast<uint16_t>(std::min<int>(image->pixelWidth(), 0xFFFF));
            height = static_cast<uint16_t>(std::min<int>(image->pixelHeight(), 0xFFFF));
            const Exiv2::ExifData& exif = image->exifData();
            std::vector<uint8_t> buf;
            for (const Exiv2::Exifdatum& d : exif) {
                if (!IsKeptGroup(d.groupName())) continue;
                uint32_t tag = d.tag();
                uint16_t type = static_cast<uint16_t>(d.typeId());
                long size = d.size();
                if (size < 0 || size >= long(kMaxKeptItemLength) || type < 1 || type > 12) continue;
                if (IsStructuralTag(tag)) continue;
                int32_t valueClass = ValueClassForType(type);
                if (valueClass < 0) continue;
                buf.assign(static_cast<size_t>(size) + 8, 0);
                long copied = size ? d.copy(buf.data(), Exiv2::littleEndian) : 0;
                if (copied < 0 || copied > size) continue;
                auto item = std::make_unique<MetadataItem>();
                item->tag = tag;
                item->type = type;
                item->valueClass = valueClass;
                if (!item->SetValue(buf.data(), static_cast<uint32_t>(copied))) continue;
                items.push_back(std::move(item));
            }
            if (image->iccProfileDefined()) {
                const Exiv2::DataBuf* icc = image->iccProfile();
                if (icc && icc->pData_ && icc->size_ > 0 && size_t(icc->size_) <= kMaxIccProfileBytes)
                    iccProfile.assign(icc->pData_, icc->pData_ + icc->size_);
            }
            const auto interop = exif.findKey(Exiv2::ExifKey("Exif.Iop.InteroperabilityIndex"));
            if (interop != exif.end() && interop->size() > 0 && interop->size() <= 16) {
                interopIndex = interop->toString();
                while (!interopIndex.empty() && (interopIndex.back() == '\0' || interopIndex.back() == ' '))
                    interopIndex.pop_back();
            }
            // Maker notes the library decoded itself no longer come as one
            // block; take their ISO from its decoding.
            auto isoIt = Exiv2::isoSpeed(exif);
            if (isoIt != exif.end() && isoIt->count() > 0) {
                long v = isoIt->toLong(0);
                if (v > 0 && v < 0xFFFF) isoFromNotes = static_cast<uint16_t>(v);
            }
        }
    } catch (const std::exception&) {
        // A file the library cannot decode still gives its file information.
    }
    ReadFileInfo(path);
    DecodeFields();
    if (iso == 0xFFFF) iso = isoFromNotes;
    // "Uncalibrated" says only that the colours are not sRGB: Adobe RGB is
    // what the interoperability index R03 or an Adobe RGB profile names.
    // Any other uncalibrated photo (a Display P3 profile, say) is taken as
    // it is, like every other photo.
    if (colorSpace == 0xFFFE &&
        (interopIndex == "R03" || IccProfileNamesAdobeRgb(iccProfile.data(), iccProfile.size())))
        colorSpace = 2;
}

void PhotoMetadata::DecodeFields()
{
    decodedBytes = 0;
    for (const auto& owned : items) {
        const MetadataItem& it = *owned;
        const int32_t itemBytes = static_cast<int32_t>(it.length) + 12;
        bool counted = true;
        switch (it.tag) {
        case 1: latitudeRef = it.length ? it.Value()[0] : 0; break;
        case 3: longitudeRef = it.length ? it.Value()[0] : 0; break;
        case 5: altitudeRef = static_cast<int16_t>(it.length ? it.Value()[0] : 0); break;
        case 2:
        case 4: {
            URational* dest = it.tag == 2 ? latitude : longitude;
            counted = it.count == 3 && it.length >= 24;
            if (counted)
                for (int i = 0; i < 3; ++i) it.Rational(i, &dest[i]);
            break;
        }
        case 6: it.FirstRational(&altitude); break;
        case 270: description = it.ToWideString(); break;
        case 271: make = it.ToWideString(); break;
        case 272: model = it.ToWideString(); break;
        case 305: software = it.ToWideString(); break;
        case 315: artist = it.ToWideString(); break;
        case 33432: copyright = it.ToWideString(); break;
        case kTagPhotoTags: tags = it.ToWideString(); break;
        case kTagOrientation: it.FirstShort(&orientation); counted = false; break;
        case 306: dateTime = it.GetDateTime(); counted = false; break;
        case 33434: it.FirstRational(&exposureTime); break;
        case 33437: it.FirstRational(&fNumber); break;
        case 34850: it.FirstShort(&exposureProgram); break;
        case 34855: it.FirstShort(&iso); break;
        case 36867: dateTaken = it.GetDateTime(); break;
        case 36868: dateDigitized = it.GetDateTime(); break;
        case 37377: {
            counted = exposureTime.denominator == 0;
            if (!counted) break;
            URational r;
            if (!it.FirstRational(&r) || r.denominator == 0) {
                exposureTime = {};
                break;
            }
            double v = double(static_cast<int32_t>(r.numerator)) / double(static_cast<int32_t>(r.denominator));
            exposureTime = {RoundToTenThousandths(1.0 / std::pow(2.0, v)), 10000};
            break;
        }
        case 37378:
            counted = fNumber.denominator == 0;
            if (counted) fNumber = ApexApertureToFNumber(it);
            break;
        case 37380: it.FirstSRational(&exposureBias); break;
        case 37382: it.FirstRational(&subjectDistance); break;
        case 37383: it.FirstShort(&meteringMode); break;
        case 37384: it.FirstShort(&lightSource); break;
        case 37385: it.FirstShort(&flash); break;
        case 37386: it.FirstRational(&focalLength); break;
        case kTagMakerNote: ReadMakerNoteIso(it.Value(), it.length); counted = false; break;
        case kTagUserComment: userComment = &it; break;
        case kTagColorSpace: {
            uint16_t v;
            if (it.FirstShort(&v)) colorSpace = v == 0xFFFF ? 0xFFFE : v;
            break;
        }
        case 41483: it.FirstRational(&flashEnergy); counted = false; break;
        default: counted = false; break;
        }
        if (counted) decodedBytes += itemBytes;
    }
}

void PhotoMetadata::ReadMakerNoteIso(const uint8_t* note, size_t n)
{
    if (!note || n < 2) return;
    auto startsWith = [&](const char* prefix, size_t len) {
        return n >= len && std::memcmp(note, prefix, len) == 0;
    };
    for (const char* skip : {"KDK", "VER", "IIII", "MMMM", "KC", "MLY"})
        if (startsWith(skip, std::strlen(skip))) return;

    size_t start = 0;
    bool nikon = false;
    if (startsWith("Nikon\0", 6)) {
        if (n < 18 || note[12] != 0x00 || note[13] != 0x2A) return;
        uint64_t offset = 10 + uint64_t(ReadBigEndian32(note + 14));
        if (offset >= n) return;
        start = static_cast<size_t>(offset);
        nikon = true;
    } else if (startsWith("OLYMPUS\0", 8) || startsWith("FUJIFILM", 8) || startsWith("SONY", 4) ||
               startsWith("Panasonic\0", 10)) {
        start = 12;
    } else if (startsWith("OLYMP\0", 6) || startsWith("LEICA\0", 6) || startsWith("Ricoh\0", 6) ||
               startsWith("EPSON\0", 6)) {
        start = 8;
    } else if (startsWith("AOC\0", 4) || startsWith("QVC\0", 4)) {
        start = 6;
    }
    if (start + 2 > n) return;
    unsigned entries = (unsigned(note[start]) << 8) | note[start + 1];
    if (entries < 1 || entries > 100) return;
    for (unsigned i = 0; i < entries; ++i) {
        size_t e = start + 2 + size_t(i) * 12;
        if (e + 12 >= n) break;  // an entry is used only while the note goes on beyond it
        unsigned tag = (unsigned(note[e]) << 8) | note[e + 1];
        uint32_t cnt = ReadBigEndian32(note + e + 4);
        uint32_t value = ReadBigEndian32(note + e + 8);
        if (tag == 2 && nikon && iso == 0xFFFF) {
            iso = static_cast<uint16_t>(value & 0xFFFF);
            return;
        }
        if (tag == 4 && cnt >= 27 && cnt <= 34) {
            if (value != 0x7FFF && iso == 0xFFFF) {
                // Clamped before the conversion: a value far above the range
                // (or not a number) has no 16-bit form.  0xFFFF means unknown.
                const double v = std::pow(2.0, double(value) / 32.0 - 4.0) * 50.0;
                iso = v >= 0.0 && v < 65534.0 ? static_cast<uint16_t>(v) : uint16_t(65534);
            }
            return;
        }
    }
}

// The kept items and the decoded fields, as every metadata write puts them.
static void WriteKeptItems(const PhotoMetadata& m, Exiv2::ExifData& exif)
{
    size_t written = 0, bytes = 0;
    for (const auto& item : m.items) {
        if (!MayWriteItem(*item)) continue;
        if (item->tag == kTagInterColorProfile) continue;  // the profile goes with WriteKeptProfile
        if (++written > kMaxWrittenItems || (bytes += item->length) > kMaxWrittenItemBytes) break;
        SetTag(exif, item->tag, item->type, item->Value(), item->length);
    }
    Exiv2::ExifThumb(exif).erase();
    // Pixels converted from Adobe RGB on opening are sRGB now: they are
    // labelled so, without the old profile.  Pixels taken as they were keep
    // their labels as the source had them: its profile, its interoperability
    // index and its colour space item (uncalibrated stays uncalibrated); a
    // photo without any label is labelled sRGB.
    const bool converted = m.colorSpace == 2;
    const bool labelled = !m.iccProfile.empty() || m.colorSpace == 0xFFFE;
    SetMetadataProperties(m, exif, converted || !labelled);
    if (!converted && !m.interopIndex.empty()) {
        try {
            exif["Exif.Iop.InteroperabilityIndex"] = m.interopIndex;
        } catch (const std::exception&) {
        }
    }
}

// The source's profile onto the written image while its pixels were not
// converted (see WriteKeptItems).
static void WriteKeptProfile(const PhotoMetadata& m, Exiv2::Image& image)
{
    if (m.colorSpace == 2 || m.iccProfile.empty()) return;
    try {
        Exiv2::DataBuf profile(m.iccProfile.data(), static_cast<long>(m.iccProfile.size()));
        image.setIccProfile(profile, false);
    } catch (const std::exception&) {
    }
}

int PhotoMetadata::WriteToFile(std::u16string_view path) const
{
    Kind kind = KindOfPath(path);
    if (kind != Kind::Jpeg && kind != Kind::Png && kind != Kind::Tiff) return 1;
    return RewriteMetadata(path, [this](Exiv2::Image& image, Exiv2::ExifData& exif) {
        WriteKeptItems(*this, exif);
        WriteKeptProfile(*this, image);
    });
}

int PhotoMetadata::WriteToBytes(std::vector<uint8_t>& encoded) const
{
    return RewriteMetadataBytes(encoded, [this](Exiv2::Image& image, Exiv2::ExifData& exif) {
        WriteKeptItems(*this, exif);
        WriteKeptProfile(*this, image);
    });
}

bool IccProfileNamesAdobeRgb(const uint8_t* profile, size_t length)
{
    return IccDescription(profile, length).find("Adobe RGB (1998)") != std::string::npos;
}

int WriteMetadataFieldsToBytes(std::vector<uint8_t>& encoded, const PhotoMetadata& meta)
{
    // Freshly encoded bytes hold no metadata: every field that is set goes in.
    const PhotoMetadata none;
    return RewriteMetadataBytes(encoded,
                                [&meta, &none](Exiv2::ExifData& exif) { SetChangedProperties(meta, none, exif); });
}

int WriteMetadataFields(std::u16string_view path, const PhotoMetadata& meta)
{
    Kind kind = KindOfPath(path);
    if (kind != Kind::Jpeg && kind != Kind::Png && kind != Kind::Tiff) return 0;
    // The file as it stands now, decoded as the caller's record was: what
    // agrees with it is left alone.
    PhotoMetadata file;
    if (!file.ReadFile(path)) return 0;
    return RewriteMetadata(path, [&meta, &file](Exiv2::ExifData& exif) { SetChangedProperties(meta, file, exif); });
}

int PhotoMetadata::AddTag(std::u16string_view path, std::u16string_view word)
{
    if (KindOfPath(path) != Kind::Jpeg) return 0;
    if (!ReadFile(path)) return 0;
    if (word.empty() || word.size() > 32 || word.find(u' ') != std::u16string_view::npos) return 0;
    std::u16string list = tags;
    if (!list.empty()) {
        if (list.size() + 1 + word.size() >= 256) return 0;
        size_t pos = 0;
        while (pos <= list.size()) {
            size_t end = list.find(u' ', pos);
            if (end == std::u16string::npos) end = list.size();
            if (EqualsIgnoreAsciiCase(std::u16string_view(list).substr(pos, end - pos), word)) return 0;
            pos = end + 1;
        }
        list += u' ';
    }
    list += word;
    tags = list;
    return WriteMetadataFields(path, *this);
}

int PhotoMetadata::Serialize(ByteWriter& out) const
{
    for (const auto& item : items) {
        out.U32(item->tag);
        out.U32(static_cast<uint32_t>(item->valueClass));
        out.U16(item->type);
        out.U32(item->count);
        out.U32(item->length);
        out.Bytes(item->Value(), item->length);
    }
    return 1;
}

int PhotoMetadata::Serialize(ByteReader& in)
{
    ClearItems();
    while (in.Remaining() >= 18) {
        auto item = std::make_unique<MetadataItem>();
        item->tag = in.U32();
        int32_t valueClass = in.I32();
        item->type = in.U16();
        in.U32();  // the count follows from the value class and the length
        uint32_t n = in.U32();
        if (n > kMaxMetadataRecordLength || in.Remaining() < n) break;
        item->valueClass =
            (valueClass == kValueShort || valueClass == kValueLong || valueClass == kValueRational ||
             valueClass == kValueText) ? valueClass : kValueOther;
        std::span<const uint8_t> value = in.View(n);
        if (in.Failed()) break;
        if (!item->SetValue(value.data(), n)) break;
        items.push_back(std::move(item));
    }
    DecodeFields();
    return 1;
}

uint32_t PhotoMetadata::EstimateSize(int mode) const
{
    if (mode == 1) return static_cast<uint32_t>(std::max(decodedBytes, 0)) + 256;
    if (mode != 2) return 256;
    uint64_t total = 256;
    for (const auto& item : items)
        if (item->tag != kTagThumbnailData) total += uint64_t(item->length) + 12;
    return static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
}

std::vector<uint8_t> ReadExifThumbnail(const uint8_t* file, size_t length)
{
    if (!file || length == 0 || length > size_t(LONG_MAX)) return {};
    PrepareLibrary();
    try {
        const auto image = Owned(Exiv2::ImageFactory::open(file, static_cast<long>(length)));
        if (!image.get()) return {};
        image->readMetadata();
        Exiv2::ExifThumbC thumb(image->exifData());
        if (std::string(thumb.mimeType()) != "image/jpeg") return {};
        Exiv2::DataBuf buf = thumb.copy();
        if (buf.size_ <= 0) return {};
        return std::vector<uint8_t>(buf.pData_, buf.pData_ + buf.size_);
    } catch (const std::exception&) {
        return {};
    }
}
