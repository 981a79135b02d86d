/*
 * Turns JPEG save settings and named presets into fixed-layout byte records and back, and keeps
 * the list of presets on top of RecordSetFile. A preset record is its name followed by its
 * settings; what is read passes through BringIntoRange before use, so damaged or foreign values
 * end up in bounds. Settings are compared through their serialized bytes, names through a small
 * case folding.
 */
#include "output/jpeg/JpegPresetList.h"

#include <algorithm>
#include <cstring>

#include "platform/files/AppFolders.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "ui/skin/CUIResource.h"

namespace {

constexpr const char* kFileName = "jpgsave.set";
// A file of more than this is no preset file (about 1,700 presets).
constexpr uint64_t kMaxFileBytes = 4u << 20;

// An out-of-range choice falls back to 0 instead of the nearest bound: 7 with a highest of 2 gives
// 0.
uint8_t WithinOrZero(uint8_t v, uint8_t highest) { return v <= highest ? v : 0; }

// Folds one UTF-16 unit to one unit without consulting the locale, so lengths never change. Units
// outside the listed ranges compare exactly.
char16_t FoldCase(char16_t c)
{
    if (c >= u'A' && c <= u'Z') return char16_t(c + 0x20);
    if (c < 0xC0) return c;
    if (c <= 0xDE && c != 0xD7) return char16_t(c + 0x20);                    // Latin-1
    // Capitals and small letters alternate here, and which parity is the capital changes between
    // the ranges: U+0100 folds to U+0101, but U+0139 to U+013A.
    if (c >= 0x100 && c <= 0x137 && !(c & 1)) return char16_t(c + 1);         // Latin Extended-A
    if (c >= 0x139 && c <= 0x148 && (c & 1)) return char16_t(c + 1);
    if (c >= 0x14A && c <= 0x177 && !(c & 1)) return char16_t(c + 1);
    if (c == 0x178) return 0xFF;
    if (c >= 0x179 && c <= 0x17E && (c & 1)) return char16_t(c + 1);
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return char16_t(c + 0x20);   // Greek
    if (c >= 0x400 && c <= 0x40F) return char16_t(c + 0x50);                  // Cyrillic
    if (c >= 0x410 && c <= 0x42F) return char16_t(c + 0x20);
    return c;
}

}  // namespace

// ---------------------------------------------------------------- settings

void JpegSaveSettings::Write(ByteWriter& w) const
{
    // The order and the zero fillers fix the layout: quality lies at byte 4, blur at 12, imageSize
    // at 20, targetKB at 28 and the path at 34. Read must change in step with any edit here.
    w.U8(kind);
    w.Zeros(3);
    w.I32(quality);
    w.U8(highQualityChroma);
    w.U8(exifPolicy);
    w.U8(adaptiveQuantisation);
    w.U8(optimiseMore);
    w.I32(blur);
    w.U8(sizeMode);
    w.Zeros(3);
    w.I32(imageSize);
    w.U8(sizePolicy);
    w.Zeros(3);
    w.I32(targetKB);
    w.U8(operation);
    w.Zeros(1);
    w.FixedU16(std::u16string_view(outputPath, BoundedLength(outputPath, kPathUnits)), kPathUnits);
    w.Zeros(6);
    w.PointerSlot(8);  // source image
    w.PointerSlot(8);  // work image
    w.PointerSlot(8);  // third image
    w.Bytes(reserved, kReservedBytes);
}

// Takes the fields exactly as stored, without range checks; the path may even lack its terminator
// until BringIntoRange has run.
void JpegSaveSettings::Read(ByteReader& r)
{
    kind = r.U8();
    r.Skip(3);
    quality = r.I32();
    highQualityChroma = r.U8();
    exifPolicy = r.U8();
    adaptiveQuantisation = r.U8();
    optimiseMore = r.U8();
    blur = r.I32();
    sizeMode = r.U8();
    r.Skip(3);
    imageSize = r.I32();
    sizePolicy = r.U8();
    r.Skip(3);
    targetKB = r.I32();
    operation = r.U8();
    r.Skip(1);
    for (size_t i = 0; i < kPathUnits; ++i) outputPath[i] = char16_t(r.U16());
    r.Skip(6);
    // The slots are consumed only to keep the position right; their contents are dropped.
    r.PointerSlot(8);
    r.PointerSlot(8);
    r.PointerSlot(8);
    r.Bytes(reserved, kReservedBytes);
}

std::vector<uint8_t> JpegSaveSettings::Bytes() const
{
    ByteWriter w;
    Write(w);
    return w.Take();
}

// Only the first kSamenessBytes of the serialized form count, so moving a field in Write can
// change what counts as the same. Fillers are written as zeros and cannot cause a difference.
bool JpegSaveSettings::SameAs(const JpegSaveSettings& other) const
{
    const std::vector<uint8_t> a = Bytes(), b = other.Bytes();
    return std::memcmp(a.data(), b.data(), kSamenessBytes) == 0;
}

void JpegSaveSettings::BringIntoRange()
{
    kind = 2;
    // A quality of 101 to 200 carries the chroma choice within it: 150 becomes 50 with
    // highQualityChroma 1, replacing the stored flag. 100 stays as it is, and 250 is merely
    // clamped to 100. This has to come before the clamp, which would lose the distinction.
    if (quality > 100 && quality <= 200) {
        quality -= 100;
        highQualityChroma = 1;
    }
    quality = std::clamp<int32_t>(quality, 0, 100);
    highQualityChroma = WithinOrZero(highQualityChroma, 2);
    exifPolicy = WithinOrZero(exifPolicy, 2);
    adaptiveQuantisation = WithinOrZero(adaptiveQuantisation, 1);
    optimiseMore = WithinOrZero(optimiseMore, 1);
    blur = std::clamp<int32_t>(blur, 0, 100);
    sizeMode = WithinOrZero(sizeMode, 4);
    imageSize = std::clamp<int32_t>(imageSize, 0, kJpegMaxImageSize);
    sizePolicy = WithinOrZero(sizePolicy, 2);
    targetKB = std::clamp<int32_t>(targetKB, kJpegTargetMinKB, kJpegTargetMaxKB);
    if (operation != JPEG_OP_WRITE && operation != JPEG_OP_FIND_QUALITY && operation != JPEG_OP_PREVIEW)
        operation = 0;
    outputPath[kPathUnits - 1] = 0;
}

void JpegSaveSettings::SetOutputPath(std::u16string_view path)
{
    // Clearing first leaves no tail of an older path in the record, and an empty path when the new
    // one doesn't fit. The argument must not view outputPath itself, as it would be wiped before
    // the copy.
    std::fill(std::begin(outputPath), std::end(outputPath), char16_t(0));
    if (path.size() >= kPathUnits) return;  // a path cut short would name another file
    std::copy(path.begin(), path.end(), outputPath);
}

std::u16string JpegSaveSettings::OutputPath() const
{
    return std::u16string(outputPath, BoundedLength(outputPath, kPathUnits));
}

// ---------------------------------------------------------------- presets

void JpegPreset::SetName(std::u16string_view text)
{
    // Unlike a path, a name that is too long is cut to fit.
    std::fill(std::begin(name), std::end(name), char16_t(0));
    CopyStringTruncated(name, kNameUnits, text);
}

std::u16string JpegPreset::Name() const { return std::u16string(name, BoundedLength(name, kNameUnits)); }

void JpegPreset::Write(ByteWriter& w) const
{
    w.FixedU16(Name(), kNameUnits);
    settings.Write(w);
}

void JpegPreset::Read(const uint8_t* record, size_t recordSize)
{
    // A shorter record is padded with zeros and a longer one cut, so records of another size still
    // load; absent fields read as 0 and are then brought into range.
    uint8_t whole[kBytes] = {};
    std::memcpy(whole, record, std::min(recordSize, kBytes));
    ByteReader r(whole, kBytes);
    for (size_t i = 0; i < kNameUnits; ++i) name[i] = char16_t(r.U16());
    name[kNameUnits - 1] = 0;
    settings.Read(r);
    settings.BringIntoRange();
}

bool PresetNamesEqual(std::u16string_view a, std::u16string_view b)
{
    // Folding maps unit to unit, so names of different length can't match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

// ---------------------------------------------------------------- the list

JpegPresetList::JpegPresetList() : RecordSetFile(kFileName, kMaxFileBytes) {}

bool JpegPresetList::Save()
{
    ByteWriter w;
    // The record size leads the file as 16 bits, so kBytes must stay below 65536.
    w.U16(JpegPreset::kBytes);
    for (const JpegPreset& p : presets) p.Write(w);
    return RecordSetFile::Save(w.Data());
}

// Returns the first match, ignoring case, or null. The pointer leads into the list itself, so
// don't hold it across adding or removing presets.
JpegPreset* JpegPresetList::FindByName(std::u16string_view name)
{
    for (JpegPreset& p : presets)
        if (PresetNamesEqual(p.Name(), name)) return &p;
    return nullptr;
}

const JpegPreset* JpegPresetList::FindSame(const JpegSaveSettings& settings) const
{
    for (const JpegPreset& p : presets)
        if (p.settings.SameAs(settings)) return &p;
    return nullptr;
}

// Later presets move down by one, so indexes taken before the call no longer fit them. Only the
// list in memory changes; Save writes it out.
bool JpegPresetList::Remove(size_t index)
{
    if (index >= presets.size()) return false;
    presets.erase(presets.begin() + long(index));
    return true;
}
