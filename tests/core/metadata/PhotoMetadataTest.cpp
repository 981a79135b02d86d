#include "core/metadata/PhotoMetadata.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/ExifToolServer.h"
#include "support/TestSupport.h"

namespace photometadatatest {

using namespace testsupport;

namespace {

std::u16string U16(const std::string& s) { return FromUtf8(s); }

// A small picture with a gradient, in the format of the file's extension.
std::string MakePicture(const ScopedTempDir& dir, const std::string& name)
{
    std::string path = dir.File(name);
    EXPECT_EQ(0, RunCommand("convert -size 64x48 gradient:red-blue " + ShellQuote(path)));
    return path;
}

// Runs exiftool's -TAG#-style query and returns the bare value.
std::string ExifValue(const std::string& path, const std::string& tag)
{
    std::string out;
    ExifTool({"-s3", "-n", "-a", "-" + tag, path}, &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

std::string DecodedPixels(const std::string& path)
{
    std::string out;
    RunCommand("convert " + ShellQuote(path) + " rgba:- 2>/dev/null", &out);
    return out;
}

// Sets EXIF items with exiv2's command line ("Key Type Value" each).
void SetExif(const std::string& path, const std::vector<std::string>& sets)
{
    std::string cmd = "exiv2 -q";
    for (const auto& s : sets) cmd += " -M" + ShellQuote("set " + s);
    EXPECT_EQ(0, RunCommand(cmd + " " + ShellQuote(path)));
}

// A photo as a camera writes it: dates, exposure, GPS, orientation, ISO.
std::string MakeCameraJpeg(const ScopedTempDir& dir, const std::string& name = "camera.jpg")
{
    std::string path = MakePicture(dir, name);
    SetExif(path, {"Exif.Image.Make Ascii Testcam", "Exif.Image.Model Ascii TC 100",
                   "Exif.Photo.DateTimeOriginal Ascii 2021:06:05 14:03:02",
                   "Exif.Photo.DateTimeDigitized Ascii 2021:06:05 14:03:02",
                   "Exif.Image.DateTime Ascii 2021:06:06 08:00:00",
                   "Exif.Photo.ExposureTime Rational 1/250", "Exif.Photo.FNumber Rational 56/10",
                   "Exif.Photo.ISOSpeedRatings Short 400", "Exif.Photo.ExposureBiasValue SRational -1/3",
                   "Exif.Photo.Flash Short 16", "Exif.Photo.FocalLength Rational 35/1",
                   "Exif.Image.Orientation Short 6", "Exif.GPSInfo.GPSLatitudeRef Ascii N",
                   "Exif.GPSInfo.GPSLatitude Rational 48/1 30/1 0/1", "Exif.GPSInfo.GPSLongitudeRef Ascii W",
                   "Exif.GPSInfo.GPSLongitude Rational 11/1 15/1 0/1", "Exif.GPSInfo.GPSAltitudeRef Byte 0",
                   "Exif.GPSInfo.GPSAltitude Rational 120/1", "Exif.Image.Copyright Ascii Some One",
                   "Exif.Photo.ColorSpace Short 1"});
    return path;
}

const MetadataItem* FindItem(const PhotoMetadata& m, uint32_t tag)
{
    for (const auto& it : m.items)
        if (it->tag == tag) return it.get();
    return nullptr;
}

void AddItem(PhotoMetadata& m, uint32_t tag, uint16_t type, std::vector<uint8_t> value)
{
    auto item = std::make_unique<MetadataItem>();
    item->tag = tag;
    item->type = type;
    item->valueClass = ValueClassForType(type) < 0 ? kValueLong : ValueClassForType(type);
    ASSERT_EQ(1, item->SetValue(value.data(), static_cast<uint32_t>(value.size())));
    m.items.push_back(std::move(item));
}

std::vector<uint8_t> Text(const std::string& s)
{
    std::vector<uint8_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

}  // namespace

TEST(ParseExifDateTime, AcceptsOnlyDatesWithinTheirRanges)
{
    struct Case {
        const char* text;
        uint16_t year, month, day, hour, minute, second;
    } cases[] = {
        {"2013:02:29 10:11:12", 2013, 2, 29, 10, 11, 12},  // no calendar check
        {"2013:01:01 24:60:60", 2013, 1, 1, 24, 60, 60},
        {"2013::01:01  10:11:12", 2013, 1, 1, 10, 11, 12},  // runs of separators count once
        {"1979:01:01 00:00:00", 0, 0, 0, 0, 0, 0},
        {"2013:13:01 00:00:00", 0, 0, 0, 0, 0, 0},
        {"2013:12:32 00:00:00", 0, 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0, 0},
        {"    :  :     :  :  ", 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SystemTime t = ParseExifDateTime(c.text);
        EXPECT_EQ(c.year, t.year) << c.text;
        EXPECT_EQ(c.month, t.month) << c.text;
        EXPECT_EQ(c.day, t.day) << c.text;
        EXPECT_EQ(c.hour, t.hour) << c.text;
        EXPECT_EQ(c.minute, t.minute) << c.text;
        EXPECT_EQ(c.second, t.second) << c.text;
    }
}

TEST(ParseExifDateTime, HugeFieldsDoNotOverflow)
{
    std::string text = "2013:01:01 10:11:" + std::string(200, '9');
    EXPECT_EQ(0, ParseExifDateTime(text).year);
}

// A maker note: `prefix`, then a big-endian directory at `start` with the
// given (tag, count, value) entries, then some padding.
static std::vector<uint8_t> MakerNote(const std::vector<uint8_t>& prefix, size_t start,
                                      std::vector<std::array<uint32_t, 3>> entries)
{
    std::vector<uint8_t> n(prefix);
    n.resize(start, 0);
    n.push_back(0);
    n.push_back(static_cast<uint8_t>(entries.size()));
    for (auto& e : entries) {
        uint8_t b[12] = {uint8_t(e[0] >> 8), uint8_t(e[0]), 0, 3,
                         uint8_t(e[1] >> 24), uint8_t(e[1] >> 16), uint8_t(e[1] >> 8), uint8_t(e[1]),
                         uint8_t(e[2] >> 24), uint8_t(e[2] >> 16), uint8_t(e[2] >> 8), uint8_t(e[2])};
        n.insert(n.end(), b, b + 12);
    }
    n.resize(n.size() + 4, 0);
    return n;
}

TEST(MakerNoteIso, ReadsTheKnownLayouts)
{
    std::vector<uint8_t> nikon = {'N', 'i', 'k', 'o', 'n', 0, 2, 0, 0, 0, 'M', 'M', 0, 0x2A, 0, 0, 0, 8};
    std::vector<uint8_t> olympus = {'O', 'L', 'Y', 'M', 'P', 'U', 'S', 0};
    struct Case {
        const char* name;
        std::vector<uint8_t> note;
        uint16_t iso;
    } cases[] = {
        {"nikon tag 2", MakerNote(nikon, 18, {{1, 1, 0}, {2, 2, 0x00000190}}), 400},
        {"nikon bad header", [&] { auto n = MakerNote(nikon, 18, {{2, 2, 400}}); n[13] = 0; return n; }(), 0xFFFF},
        {"tag 2 outside nikon", MakerNote({}, 0, {{2, 2, 400}}), 0xFFFF},
        {"olympus from byte 12", MakerNote(olympus, 12, {{4, 30, 160}}), 100},
        {"tag 4 wrong count", MakerNote(olympus, 12, {{4, 20, 160}}), 0xFFFF},
        {"tag 4 no value", MakerNote(olympus, 12, {{4, 30, 0x7FFF}}), 0xFFFF},
        // Far above 16 bits (2^1019 x 50): clamped, not converted blindly.
        {"tag 4 far above the range", MakerNote(olympus, 12, {{4, 30, 0x7FFE}}), 65534},
        {"tag 4 just above the range", MakerNote(olympus, 12, {{4, 30, 32 * 15 + 20}}), 65534},
        {"kodak not read", MakerNote({'K', 'D', 'K'}, 8, {{4, 30, 160}}), 0xFFFF},
        {"little-endian count", [] { auto n = MakerNote({}, 0, {{4, 30, 160}}); n[0] = 1; n[1] = 0; return n; }(), 0xFFFF},
    };
    for (const Case& c : cases) {
        PhotoMetadata m;
        m.ReadMakerNoteIso(c.note.data(), c.note.size());
        EXPECT_EQ(c.iso, m.iso) << c.name;
    }
}

TEST(MakerNoteIso, ShortAndCraftedNotesAreRefusedSafely)
{
    // Each note is copied into a block of exactly its size, so a read past
    // the end shows up under a memory checker.
    std::vector<std::vector<uint8_t>> notes = {
        {},
        {'N'},
        {'N', 'i', 'k', 'o', 'n', 0},                                                // header cut short
        {'N', 'i', 'k', 'o', 'n', 0, 2, 0, 0, 0, 'M', 'M', 0, 0x2A, 0xFF, 0xFF, 0xFF, 0xF0},  // offset past end
        {'N', 'i', 'k', 'o', 'n', 0, 2, 0, 0, 0, 'M', 'M', 0, 0x2A, 0, 0, 0, 7, 0, 100},  // count promises more
        {'O', 'L', 'Y', 'M', 'P', 'U', 'S', 0, 0, 0, 0},                           // directory start past end
        {0, 100, 0, 4},                                                              // 100 entries, none there
    };
    for (const auto& note : notes) {
        PhotoMetadata m;
        std::unique_ptr<uint8_t[]> exact(new uint8_t[note.size() + 1]);
        if (!note.empty()) std::memcpy(exact.get(), note.data(), note.size());
        m.ReadMakerNoteIso(note.empty() ? nullptr : exact.get(), note.size());
        EXPECT_EQ(0xFFFF, m.iso);
    }
}

TEST(PhotoMetadataSerialize, RoundTripKeepsEveryItemInOrder)
{
    PhotoMetadata a;
    AddItem(a, 271, kExifAscii, Text("Testcam"));
    AddItem(a, 0x9286, kExifUndefined, {});                      // empty value
    AddItem(a, 270, kExifAscii, Text(std::string(300, 'd')));   // held on the heap
    AddItem(a, 33434, kExifRational, {1, 0, 0, 0, 250, 0, 0, 0});
    ByteWriter w;
    ASSERT_EQ(1, a.Serialize(w));

    PhotoMetadata b;
    ByteReader r(w.Data().data(), w.Size());
    ASSERT_EQ(1, b.Serialize(r));
    ASSERT_EQ(a.items.size(), b.items.size());
    for (size_t i = 0; i < a.items.size(); ++i) {
        const MetadataItem& x = *a.items[i];
        const MetadataItem& y = *b.items[i];
        EXPECT_EQ(x.tag, y.tag);
        EXPECT_EQ(x.type, y.type);
        EXPECT_EQ(x.valueClass, y.valueClass);
        EXPECT_EQ(x.count, y.count);
        ASSERT_EQ(x.length, y.length);
        EXPECT_EQ(0, std::memcmp(x.Value(), y.Value(), x.length));
        EXPECT_EQ(0, y.Value()[y.length]);
    }
    EXPECT_EQ(u"Testcam", b.make);
    EXPECT_EQ(std::u16string(300, u'd'), b.description);
    EXPECT_EQ((URational{1, 250}), b.exposureTime);
}

TEST(PhotoMetadataSerialize, CutAndOversizedRecordsEndTheList)
{
    PhotoMetadata a;
    AddItem(a, 271, kExifAscii, Text("Testcam"));
    ByteWriter good;
    a.Serialize(good);

    // A record cut short by the end of the data is dropped.
    std::vector<uint8_t> cut = good.Data();
    cut.insert(cut.end(), good.Data().begin(), good.Data().end() - 3);
    PhotoMetadata b;
    ByteReader r1(cut.data(), cut.size());
    EXPECT_EQ(1, b.Serialize(r1));
    EXPECT_EQ(1u, b.items.size());

    // A record claiming more than the value limit ends the list.
    ByteWriter big(good);
    big.U32(270);
    big.U32(kValueText);
    big.U16(kExifAscii);
    big.U32(kMaxMetadataRecordLength + 1);
    big.U32(kMaxMetadataRecordLength + 1);
    big.Zeros(kMaxMetadataRecordLength + 1);
    big.Bytes(good.Data());
    PhotoMetadata c;
    ByteReader r2(big.Data().data(), big.Size());
    EXPECT_EQ(1, c.Serialize(r2));
    EXPECT_EQ(1u, c.items.size());
}

TEST(PhotoMetadata, EstimateSize)
{
    PhotoMetadata m;
    for (int mode : {0, 1, 2, 3}) EXPECT_EQ(256u, m.EstimateSize(mode));
    AddItem(m, 271, kExifAscii, Text("Testcam"));          // 8 bytes, counted
    AddItem(m, kTagThumbnailData, kExifByte, std::vector<uint8_t>(100, 1));
    AddItem(m, 274, kExifShort, {6, 0});                    // not counted when decoding
    m.DecodeFields();
    EXPECT_EQ(256u + 20, m.EstimateSize(1));
    EXPECT_EQ(256u + 20 + 14, m.EstimateSize(2));
}

TEST(PhotoMetadata, DecodesApexValuesOnlyWithoutDirectOnes)
{
    PhotoMetadata m;
    AddItem(m, 37377, kExifSRational, {8, 0, 0, 0, 1, 0, 0, 0});   // ShutterSpeedValue 8
    AddItem(m, 37378, kExifRational, {4, 0, 0, 0, 1, 0, 0, 0});    // ApertureValue 4 = f/4
    m.DecodeFields();
    EXPECT_EQ((URational{39, 10000}), m.exposureTime);
    EXPECT_EQ((URational{40000, 10000}), m.fNumber);

    PhotoMetadata n;
    AddItem(n, 33434, kExifRational, {1, 0, 0, 0, 250, 0, 0, 0});
    AddItem(n, 37377, kExifSRational, {8, 0, 0, 0, 1, 0, 0, 0});
    n.DecodeFields();
    EXPECT_EQ((URational{1, 250}), n.exposureTime);
    EXPECT_EQ(int32_t(8 + 12), n.decodedBytes);  // the APEX item was not taken
}

TEST(PhotoMetadata, ClearItemsForgetsTheUserComment)
{
    PhotoMetadata m;
    AddItem(m, kTagUserComment, kExifUndefined, Text("ASCII"));
    m.DecodeFields();
    EXPECT_NE(nullptr, m.userComment);
    m.ClearItems();
    EXPECT_EQ(nullptr, m.userComment);
}

TEST(PhotoMetadataFile, ReadsACameraJpeg)
{
    BV_REQUIRE_TOOLS("convert", "exiftool", "exiv2");
    ScopedTempDir dir;
    std::string path = MakeCameraJpeg(dir);
    ASSERT_EQ(0, RunCommand("exiv2 -q -M'set Exif.Image.0xcf61 Ascii Beachday party' " + ShellQuote(path)));

    PhotoMetadata m;
    ASSERT_EQ(1, m.ReadFile(U16(path)));
    EXPECT_EQ(64, m.width);
    EXPECT_EQ(48, m.height);
    EXPECT_EQ(fsys::FileSize(path).value(), m.fileSize);
    EXPECT_EQ(u"camera.jpg", std::u16string(m.fileName));
    EXPECT_GE(m.fileTime.year, 2020);
    EXPECT_EQ(u"Testcam", m.make);
    EXPECT_EQ(u"TC 100", m.model);
    EXPECT_EQ(u"Some One", m.copyright);
    EXPECT_EQ(u"Beachday party", m.tags);
    EXPECT_EQ((SystemTime{2021, 6, 0, 5, 14, 3, 2, 0}), m.dateTaken);
    EXPECT_EQ((SystemTime{2021, 6, 0, 6, 8, 0, 0, 0}), m.dateTime);
    EXPECT_EQ((URational{1, 250}), m.exposureTime);
    EXPECT_EQ(5.6, double(m.fNumber.numerator) / m.fNumber.denominator);
    EXPECT_EQ(400, m.iso);
    EXPECT_EQ(-1.0 / 3, double(m.exposureBias.numerator) / m.exposureBias.denominator);
    EXPECT_EQ(16, m.flash);
    EXPECT_EQ(6, m.orientation);
    EXPECT_EQ(1, m.colorSpace);
    EXPECT_EQ('N', m.latitudeRef);
    EXPECT_EQ('W', m.longitudeRef);
    EXPECT_EQ(48u, m.latitude[0].numerator / m.latitude[0].denominator);
    EXPECT_EQ(30.0, double(m.latitude[1].numerator) / m.latitude[1].denominator);
    EXPECT_EQ(11u, m.longitude[0].numerator / m.longitude[0].denominator);
    EXPECT_EQ(120u, m.altitude.numerator / m.altitude.denominator);
    // Structural and 32-bit items are not kept.
    EXPECT_EQ(nullptr, FindItem(m, 0x8769));   // Exif directory pointer (LONG)
    EXPECT_EQ(nullptr, FindItem(m, 282));      // XResolution
    EXPECT_EQ(nullptr, FindItem(m, 36864));    // ExifVersion
    EXPECT_NE(nullptr, FindItem(m, 271));
}

// A small ICC profile whose only tag is its description: version 2 with a
// 'desc' text, version 4 with an 'mluc' record.
std::vector<uint8_t> DescribedProfile(const std::string& description, bool version4)
{
    std::vector<uint8_t> tag;
    auto put32 = [](std::vector<uint8_t>& v, uint32_t x) {
        for (int shift : {24, 16, 8, 0}) v.push_back(uint8_t(x >> shift));
    };
    if (version4) {
        tag = {'m', 'l', 'u', 'c', 0, 0, 0, 0};
        put32(tag, 1);
        put32(tag, 12);
        tag.insert(tag.end(), {'e', 'n', 'U', 'S'});
        put32(tag, uint32_t(description.size() * 2));
        put32(tag, 28);
        for (char c : description) tag.insert(tag.end(), {0, uint8_t(c)});
    } else {
        tag = {'d', 'e', 's', 'c', 0, 0, 0, 0};
        put32(tag, uint32_t(description.size() + 1));
        tag.insert(tag.end(), description.begin(), description.end());
        tag.push_back(0);
        tag.insert(tag.end(), 4 + 4 + 2 + 1 + 67, 0);  // no Unicode or script form
    }
    while (tag.size() % 4) tag.push_back(0);
    std::vector<uint8_t> icc(128, 0);
    icc.insert(icc.end(), {0, 0, 0, 1, 'd', 'e', 's', 'c', 0, 0, 0, 144});
    put32(icc, uint32_t(tag.size()));
    icc.insert(icc.end(), tag.begin(), tag.end());
    const uint32_t size = uint32_t(icc.size());
    for (int i = 0; i < 4; ++i) icc[size_t(i)] = uint8_t(size >> (24 - 8 * i));
    icc[8] = version4 ? 4 : 2;
    const char* fields[] = {"mntr", "RGB ", "XYZ "};
    for (int i = 0; i < 3; ++i) std::memcpy(&icc[size_t(12 + 4 * i)], fields[i], 4);
    std::memcpy(&icc[36], "acsp", 4);
    return icc;
}

// Embeds a profile into a JPEG or PNG with exiftool.
void EmbedProfile(const ScopedTempDir& dir, const std::string& path, const std::vector<uint8_t>& icc)
{
    const std::string file = dir.File("profile.icc");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(icc.data()), std::streamsize(icc.size()));
    EXPECT_EQ(0, ExifTool({"-q", "-overwrite_original", "-ICC_Profile<=" + file, path}));
}

TEST(IccProfile, OnlyAnAdobeRgbDescriptionNamesAdobeRgb)
{
    const struct {
        const char* description;
        bool version4, adobe;
    } cases[] = {
        {"Adobe RGB (1998)", false, true},  {"Adobe RGB (1998)", true, true},
        {"Display P3", true, false},        {"sRGB IEC61966-2.1", false, false},
        {"Artifex Software A98 ICC Profile", false, false},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> icc = DescribedProfile(c.description, c.version4);
        EXPECT_EQ(c.adobe, IccProfileNamesAdobeRgb(icc.data(), icc.size())) << c.description;
        // Cut anywhere, the profile names nothing and nothing is read past its end.
        for (size_t n = 0; n < icc.size(); n += 7)
            EXPECT_FALSE(IccProfileNamesAdobeRgb(std::vector<uint8_t>(icc.begin(), icc.begin() + long(n)).data(), n))
                << c.description << " cut at " << n;
    }
    EXPECT_FALSE(IccProfileNamesAdobeRgb(nullptr, 0));
}

// "Uncalibrated" (65535) is Adobe RGB only where the interoperability index
// says R03 or the profile names Adobe RGB (1998); a camera's Make says
// nothing about it.
TEST(PhotoMetadataFile, UncalibratedIsAdobeRgbOnlyWhereTheFileSaysSo)
{
    BV_REQUIRE_TOOLS("convert", "exiftool", "exiv2");
    ScopedTempDir dir;
    const struct {
        const char* name;
        std::vector<std::string> exif;
        const char* profile;  // null: none
        uint16_t colorSpace;
    } cases[] = {
        {"make.jpg", {"Exif.Photo.ColorSpace Short 65535", "Exif.Image.Make Ascii Cam"}, nullptr, 0xFFFE},
        {"plain.jpg", {"Exif.Photo.ColorSpace Short 65535"}, nullptr, 0xFFFE},
        {"r03.jpg", {"Exif.Photo.ColorSpace Short 65535", "Exif.Iop.InteroperabilityIndex Ascii R03"}, nullptr, 2},
        {"r98.jpg", {"Exif.Photo.ColorSpace Short 65535", "Exif.Iop.InteroperabilityIndex Ascii R98",
                     "Exif.Image.Make Ascii Cam"}, nullptr, 0xFFFE},
        {"adobe.jpg", {"Exif.Photo.ColorSpace Short 65535", "Exif.Image.Make Ascii Cam"}, "Adobe RGB (1998)", 2},
        {"p3.jpg", {"Exif.Photo.ColorSpace Short 65535", "Exif.Image.Make Ascii Phone"}, "Display P3", 0xFFFE},
        {"adobe.png", {"Exif.Photo.ColorSpace Short 65535"}, "Adobe RGB (1998)", 2},
        {"srgb.jpg", {"Exif.Photo.ColorSpace Short 1", "Exif.Iop.InteroperabilityIndex Ascii R03"}, nullptr, 1},
    };
    for (const auto& c : cases) {
        const std::string path = MakePicture(dir, c.name);
        SetExif(path, c.exif);
        if (c.profile) EmbedProfile(dir, path, DescribedProfile(c.profile, true));
        PhotoMetadata m;
        ASSERT_EQ(1, m.ReadFile(U16(path))) << c.name;
        EXPECT_EQ(c.colorSpace, m.colorSpace) << c.name;
        EXPECT_EQ(c.profile != nullptr, !m.iccProfile.empty()) << c.name;
    }
}

// Pixels taken as they were keep the source's colour labels when written:
// its profile (APP2, iCCP), its interoperability index and its colour space
// item.  Pixels converted from Adobe RGB are labelled sRGB, without the
// Adobe profile.
TEST(PhotoMetadataFile, WritingKeepsTheColourLabelsOfUnconvertedPixels)
{
    BV_REQUIRE_TOOLS("convert", "exiftool", "exiv2");
    ScopedTempDir dir;
    const struct {
        const char* source;
        std::vector<std::string> exif;
        const char* profile;
        const char* target;
        const char* colorSpace;   // as exiftool reads the written file
        const char* description;  // the written profile's, "" for none
        const char* interop;
    } cases[] = {
        // Tagged by a profile only: left as it was, without a colour space item.
        {"adobe-tag.jpg", {"Exif.Image.Make Ascii Cam"}, "Adobe RGB (1998)", "a.jpg", "", "Adobe RGB (1998)", ""},
        {"adobe-tag.png", {"Exif.Image.Make Ascii Cam"}, "Adobe RGB (1998)", "a.png", "", "Adobe RGB (1998)", ""},
        // A phone's P3 photo: uncalibrated with its profile, as it came.
        {"p3.jpg", {"Exif.Photo.ColorSpace Short 65535", "Exif.Image.Make Ascii Phone"}, "Display P3", "b.jpg",
         "65535", "Display P3", ""},
        {"p3-png.jpg", {"Exif.Photo.ColorSpace Short 65535", "Exif.Image.Make Ascii Phone"}, "Display P3", "b.png",
         "65535", "Display P3", ""},
        // Uncalibrated without any other word: untouched, index included.
        {"r98.jpg", {"Exif.Photo.ColorSpace Short 65535", "Exif.Iop.InteroperabilityIndex Ascii R98"}, nullptr,
         "c.jpg", "65535", "", "R98"},
        // Converted from Adobe RGB on opening: sRGB now, the old labels gone.
        {"r03.jpg", {"Exif.Photo.ColorSpace Short 65535", "Exif.Iop.InteroperabilityIndex Ascii R03"}, nullptr,
         "d.jpg", "1", "", ""},
        {"adobe.jpg", {"Exif.Photo.ColorSpace Short 65535"}, "Adobe RGB (1998)", "e.jpg", "1", "", ""},
        // No label at all: sRGB, as before.
        {"none.jpg", {"Exif.Image.Make Ascii Cam"}, nullptr, "f.jpg", "1", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string source = MakePicture(dir, c.source);
        SetExif(source, c.exif);
        if (c.profile) EmbedProfile(dir, source, DescribedProfile(c.profile, false));
        PhotoMetadata m;
        ASSERT_EQ(1, m.ReadFile(U16(source)));
        // A freshly encoded picture, as a save writes it.
        const std::string target = MakePicture(dir, c.target);
        std::vector<uint8_t> bytes = fsys::ReadFileBytes(target, 1 << 24).value_or(std::vector<uint8_t>{});
        ASSERT_FALSE(bytes.empty());
        ASSERT_EQ(1, m.WriteToBytes(bytes));
        ASSERT_TRUE(fsys::WriteFileBytes(target, bytes.data(), bytes.size()));
        EXPECT_EQ(c.colorSpace, ExifValue(target, "ExifIFD:ColorSpace"));
        EXPECT_EQ(c.description, ExifValue(target, "ProfileDescription"));
        EXPECT_EQ(c.interop, ExifValue(target, "InteropIndex"));
    }
}

TEST(PhotoMetadataFile, ReadsMakerNoteIsoWhenNoIsoItem)
{
    BV_REQUIRE_TOOLS("convert", "exiftool", "exiv2");
    ScopedTempDir dir;
    std::string path = MakePicture(dir, "note.jpg");
    // A note of no known maker: its directory starts at byte 0.
    auto note = MakerNote({}, 0, {{4, 30, 192}});   // 2^(6-4) x 50 = 200
    std::string bytes;
    for (uint8_t b : note) bytes += std::to_string(b) + " ";
    ASSERT_EQ(0, RunCommand("exiv2 -q -M'set Exif.Image.Make Ascii Nobody' -M'set Exif.Photo.MakerNote Undefined " +
                            bytes + "' " + ShellQuote(path)));
    PhotoMetadata m;
    ASSERT_EQ(1, m.ReadFile(U16(path)));
    EXPECT_EQ(200, m.iso);
}

TEST(PhotoMetadataFile, MissingAndUnreadableFiles)
{
    ScopedTempDir dir;
    PhotoMetadata m;
    EXPECT_EQ(0, m.ReadFile(U16(dir.File("none.jpg"))));
    // Not a picture at all: 1, no items, size 0 but the file information.
    std::string junk = dir.File("junk.jpg");
    ASSERT_TRUE(fsys::WriteFileBytes(junk, "hello", 5));
    ASSERT_EQ(1, m.ReadFile(U16(junk)));
    EXPECT_TRUE(m.items.empty());
    EXPECT_EQ(0, m.width);
    EXPECT_EQ(5u, m.fileSize);
}

// An EXIF block whose directory points far outside itself and promises huge
// counts, put in front of a real JPEG.
TEST(PhotoMetadataFile, HostileExifIsRefusedSafely)
{
    BV_REQUIRE_TOOLS("convert");
    ScopedTempDir dir;
    std::string plain = MakePicture(dir, "plain.jpg");
    auto jpeg = fsys::ReadFileBytes(plain).value();
    ByteWriter tiff;
    tiff.Bytes("II*\0", 4);
    tiff.U32(8);
    tiff.U16(4);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        tiff.U16(tag); tiff.U16(type); tiff.U32(count); tiff.U32(value);
    };
    entry(271, 2, 0x7FFFFFFF, 0xFFFFFF00);   // Make: huge count, offset past the end
    entry(272, 2, 20, 0x00100000);           // Model: offset past the end
    entry(0x8769, 4, 1, 0xFFFFFFF0);         // Exif directory far away
    entry(0x8825, 4, 1, 8);                  // GPS directory looping back to IFD0
    tiff.U32(0xFFFFFFFF);                    // next directory past the end
    std::vector<uint8_t> app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.Data().begin(), tiff.Data().end());
    StoreLE16(app1.data() + 2, 0);
    app1[2] = static_cast<uint8_t>((app1.size() - 2) >> 8);
    app1[3] = static_cast<uint8_t>(app1.size() - 2);
    std::vector<uint8_t> hostile(jpeg.begin(), jpeg.begin() + 2);
    hostile.insert(hostile.end(), app1.begin(), app1.end());
    hostile.insert(hostile.end(), jpeg.begin() + 2, jpeg.end());
    std::string path = dir.File("hostile.jpg");
    ASSERT_TRUE(fsys::WriteFileBytes(path, hostile));

    PhotoMetadata m;
    EXPECT_EQ(1, m.ReadFile(U16(path)));
    EXPECT_TRUE(m.make.empty());
    EXPECT_EQ(0xFFFF, m.iso);
}

TEST(PhotoMetadataFile, WriteBackKeepsEveryItemAndThePixels)
{
    BV_REQUIRE_TOOLS("convert", "exiftool", "exiv2");
    ScopedTempDir dir;
    std::string source = MakeCameraJpeg(dir);
    ASSERT_EQ(0, RunCommand("exiv2 -q -M'set Exif.Image.0xcf61 Ascii sea' " + ShellQuote(source)));
    PhotoMetadata m;
    ASSERT_EQ(1, m.ReadFile(U16(source)));

    for (const char* ext : {"jpg", "png", "tif"}) {
        std::string target = MakePicture(dir, std::string("saved.") + ext);
        std::string before = DecodedPixels(target);
        ASSERT_FALSE(before.empty());
        ASSERT_EQ(1, m.WriteToFile(U16(target))) << ext;
        EXPECT_EQ(before, DecodedPixels(target)) << ext;

        std::string all;
        ExifTool({"-a", "-G1", "-H", "-u", target}, &all);
        for (const char* expected : {"Testcam", "TC 100", "2021:06:05 14:03:02", "Some One", "400", "1/250",
                                     "-1/3", "48 deg 30' 0.00\"", "Rotate 90 CW", "0xcf61"})
            EXPECT_NE(std::string::npos, all.find(expected)) << ext << ": " << expected << "\n" << all;

        PhotoMetadata back;
        ASSERT_EQ(1, back.ReadFile(U16(target))) << ext;
        EXPECT_EQ(u"sea", back.tags) << ext;
        EXPECT_EQ(m.dateTaken, back.dateTaken) << ext;
        EXPECT_EQ(m.latitude[1], back.latitude[1]) << ext;
        EXPECT_EQ(m.exposureBias, back.exposureBias) << ext;
    }
}

TEST(PhotoMetadataFile, WriteBackKeepsTheApexItemsItDoesNotChange)
{
    BV_REQUIRE_TOOLS("convert", "exiftool", "exiv2");
    ScopedTempDir dir;
    const std::string path = MakeCameraJpeg(dir);
    SetExif(path, {"Exif.Photo.ShutterSpeedValue SRational 797/100", "Exif.Photo.ApertureValue Rational 497/100"});
    PhotoMetadata m;
    ASSERT_EQ(1, m.AddTag(U16(path), u"harbour"));
    EXPECT_FALSE(ExifValue(path, "ShutterSpeedValue").empty());
    EXPECT_FALSE(ExifValue(path, "ApertureValue").empty());
    EXPECT_EQ("0.004", ExifValue(path, "ExposureTime"));
    // A changed f-number takes its stale APEX form away; the exposure's stays.
    PhotoMetadata back;
    ASSERT_EQ(1, back.ReadFile(U16(path)));
    back.fNumber = {8, 1};
    ASSERT_EQ(1, WriteMetadataFields(U16(path), back));
    EXPECT_TRUE(ExifValue(path, "ApertureValue").empty());
    EXPECT_FALSE(ExifValue(path, "ShutterSpeedValue").empty());
    EXPECT_EQ("8", ExifValue(path, "FNumber"));
}

TEST(PhotoMetadataFile, ForeignItemsCannotRewriteTheFileStructure)
{
    BV_REQUIRE_TOOLS("convert", "exiftool", "exiv2");
    ScopedTempDir dir;
    PhotoMetadata m;
    AddItem(m, 271, kExifAscii, Text("Honest"));
    AddItem(m, 513, kExifLong, {0, 0, 0, 0});                       // thumbnail offset
    AddItem(m, 256, kExifShort, {1, 0});                            // ImageWidth
    AddItem(m, 0x8769, kExifLong, {8, 0, 0, 0});                    // Exif pointer
    AddItem(m, 0x5001, kExifShort, {1, 0});                         // thumbnail ids
    AddItem(m, 34855, kExifShort, {1});                             // length does not fit the type
    AddItem(m, 40, kExifAscii, Text("x"));                          // no such id
    for (int i = 0; i < 2000; ++i) AddItem(m, 0xC000 + (i % 100), kExifUndefined, std::vector<uint8_t>(200, 7));
    m.DecodeFields();
    std::string target = MakePicture(dir, "victim.jpg");
    std::string before = DecodedPixels(target);
    ASSERT_EQ(1, m.WriteToFile(U16(target)));
    EXPECT_EQ(before, DecodedPixels(target));
    EXPECT_EQ("Honest", ExifValue(target, "Make"));
    EXPECT_EQ("64", ExifValue(target, "ImageWidth"));
    EXPECT_EQ("", ExifValue(target, "IFD0:ImageWidth"));
    EXPECT_LT(fsys::FileSize(target).value(), 64u * 1024u + before.size());
}

TEST(PhotoMetadataFile, AddTagChecksEveryWordAndKeepsTheColourLabel)
{
    BV_REQUIRE_TOOLS("convert", "exiftool", "exiv2");
    ScopedTempDir dir;
    std::string path = MakePicture(dir, "tags.jpg");
    SetExif(path, {"Exif.Photo.ColorSpace Short 65535", "Exif.Image.Make Ascii Cam"});
    std::string pixels = DecodedPixels(path);

    struct Step {
        const char* word;
        int result;
        const char16_t* list;
    } steps[] = {
        {"two words", 0, u""},            // refused, even as the first tag
        {"sea", 1, u"sea"},
        {"Beachday", 1, u"sea Beachday"},
        {"beach", 1, u"sea Beachday beach"},   // not a copy of Beachday
        {"BEACH", 0, u"sea Beachday beach"},   // the same word
        {"two words", 0, u"sea Beachday beach"},
        {"", 0, u"sea Beachday beach"},
        {"abcdefghijklmnopqrstuvwxyzabcdefg", 0, u"sea Beachday beach"},  // 33 characters
    };
    for (const Step& s : steps) {
        PhotoMetadata m;
        EXPECT_EQ(s.result, m.AddTag(U16(path), U16(s.word))) << s.word;
        PhotoMetadata back;
        ASSERT_EQ(1, back.ReadFile(U16(path)));
        EXPECT_EQ(std::u16string(s.list), back.tags) << s.word;
    }
    EXPECT_EQ(pixels, DecodedPixels(path));
    EXPECT_EQ("65535", ExifValue(path, "ColorSpace"));   // still uncalibrated
    PhotoMetadata png;
    EXPECT_EQ(0, png.AddTag(U16(MakePicture(dir, "p.png")), u"sea"));
}

TEST(PhotoMetadataFile, ListTooLongIsRefused)
{
    BV_REQUIRE_TOOLS("convert", "exiftool", "exiv2");
    ScopedTempDir dir;
    std::string path = MakePicture(dir, "long.jpg");
    std::string list;
    while (list.size() < 240) list += "word" + std::to_string(list.size()) + " ";
    list.pop_back();
    ASSERT_EQ(0, RunCommand("exiv2 -q -M" + ShellQuote("set Exif.Image.0xcf61 Ascii " + list) + " " + ShellQuote(path)));
    PhotoMetadata m;
    EXPECT_EQ(0, m.AddTag(U16(path), u"abcdefghijklmnop"));
}

TEST(PhotoMetadataFile, OtherFileTypes)
{
    BV_REQUIRE_TOOLS("convert");
    ScopedTempDir dir;
    std::string bmp = MakePicture(dir, "x.bmp");
    auto before = fsys::ReadFileBytes(bmp).value();
    PhotoMetadata m;
    m.make = u"Cam";
    EXPECT_EQ(1, m.WriteToFile(U16(bmp)));
    EXPECT_EQ(0, WriteMetadataFields(U16(bmp), m));
    EXPECT_EQ(before, fsys::ReadFileBytes(bmp).value());

    // TGA files give their size from the header only.
    std::string tga = MakePicture(dir, "x.tga");
    PhotoMetadata t;
    ASSERT_EQ(1, t.ReadFile(U16(tga)));
    EXPECT_EQ(64, t.width);
    EXPECT_EQ(48, t.height);
    EXPECT_TRUE(t.items.empty());
}

TEST(PhotoMetadataFile, LongTextsAreCutOnACharacterBoundary)
{
    BV_REQUIRE_TOOLS("convert", "exiftool", "exiv2");
    ScopedTempDir dir;
    std::string path = MakePicture(dir, "long.jpg");
    PhotoMetadata m;
    m.description = std::u16string(3000, u'\u00e9');   // two bytes each in the file
    m.artist = u"Zo\u00eb";
    ASSERT_EQ(1, WriteMetadataFields(U16(path), m));
    PhotoMetadata back;
    ASSERT_EQ(1, back.ReadFile(U16(path)));
    EXPECT_EQ(std::u16string(1023, u'\u00e9'), back.description);
    EXPECT_EQ(u"Zo\u00eb", back.artist);
}

// Run by the test below under strace; on its own it reads one file.
TEST(PhotoMetadataProbe, ReadOneFile)
{
    const char* path = std::getenv("BV_METADATA_PROBE_FILE");
    if (!path) return;
    PhotoMetadata m;
    EXPECT_EQ(1, m.ReadFile(U16(path)));
    const char* width = std::getenv("BV_METADATA_PROBE_WIDTH");
    EXPECT_EQ(width ? std::atoi(width) : 64, m.width);
}

// Reads one file's metadata in a child process under strace, tracing the
// given calls, and returns, per opening of the file, its descriptor and the
// calls made while it was open (empty when strace could not run).
struct HeldFile {
    std::string fd, calls;
};
std::vector<HeldFile> TraceProbe(const ScopedTempDir& dir, const std::string& path, const std::string& calls,
                                 const std::string& env = "")
{
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return {};
    const std::string log = dir.File("strace.log");
    if (RunCommand(env + " BV_METADATA_PROBE_FILE=" + ShellQuote(path) + " strace -qq -f -s 0 -e trace=openat,close," +
                   calls + " -o " + ShellQuote(log) + " " + ShellQuote(self) +
                   " --gtest_filter=PhotoMetadataProbe.ReadOneFile >/dev/null") != 0)
        return {};
    std::string trace;
    RunCommand("cat " + ShellQuote(log), &trace);
    std::vector<HeldFile> held;
    const std::string opened = "\"" + path + "\", O_RDONLY";
    for (size_t at = trace.find(opened); at != std::string::npos; at = trace.find(opened, at + 1)) {
        const size_t eq = trace.find(") = ", at);
        const std::string fd = trace.substr(eq + 4, trace.find('\n', eq) - eq - 4);
        const size_t closed = trace.find("close(" + fd + ")", eq);
        held.push_back({fd, trace.substr(eq, closed == std::string::npos ? std::string::npos : closed - eq)});
    }
    return held;
}

// The library is never given the path: a file it maps could be cut short by
// another program while it reads, and the program would end with SIGBUS.
TEST(PhotoMetadataFile, FilesAreReadNotMapped)
{
    BV_REQUIRE_TOOLS("convert", "exiftool", "exiv2", "strace");
    ScopedTempDir dir;
    for (const char* name : {"probe.tif", "probe.jpg", "probe.png"}) {
        const std::string path = MakePicture(dir, name);
        SetExif(path, {"Exif.Image.Make Ascii Testcam"});
        const std::vector<HeldFile> held = TraceProbe(dir, path, "mmap");
        ASSERT_FALSE(held.empty()) << name;
        for (const HeldFile& h : held) EXPECT_EQ(std::string::npos, h.calls.find(", " + h.fd + ", 0)")) << name << "\n" << h.calls;
    }
}

namespace {

// A file other than a JPEG over 256 MiB gives no metadata: its size is
// checked before it is read, and it is never read whole.
TEST(PhotoMetadataFile, LargeFilesOtherThanJpegAreRefusedUnread)
{
    BV_REQUIRE_TOOLS("convert", "exiv2", "strace");
    ScopedTempDir dir;
    const std::string path = MakePicture(dir, "large.tif");
    SetExif(path, {"Exif.Image.Make Ascii Testcam"});
    // With a tail (a hole: the directory sits near the start) the metadata
    // still reads...
    ASSERT_EQ(0, truncate(path.c_str(), off_t(1) << 20));
    PhotoMetadata under;
    ASSERT_EQ(1, under.ReadFile(U16(path)));
    EXPECT_EQ(u"Testcam", under.make);
    // ...just over 256 MiB the file is refused, its file information kept.
    const off_t over = (off_t(256) << 20) + 1;
    ASSERT_EQ(0, truncate(path.c_str(), over));
    PhotoMetadata m;
    ASSERT_EQ(1, m.ReadFile(U16(path)));
    EXPECT_TRUE(m.make.empty());
    EXPECT_TRUE(m.items.empty());
    EXPECT_EQ(uint64_t(m.fileSize), uint64_t(over));

    // Under strace: every read of the file together stays small.
    const std::vector<HeldFile> held = TraceProbe(dir, path, "read,pread64", "BV_METADATA_PROBE_WIDTH=0");
    ASSERT_FALSE(held.empty());
    uint64_t total = 0;
    for (const HeldFile& h : held)
        for (const std::string& call : {"read(" + h.fd + ",", "pread64(" + h.fd + ","})
            for (size_t r = h.calls.find(call); r != std::string::npos; r = h.calls.find(call, r + 1)) {
                if (r > 0 && h.calls[r - 1] != '\n' && h.calls[r - 1] != ' ') continue;
                total += std::strtoull(h.calls.c_str() + h.calls.find(") = ", r) + 4, nullptr, 10);
            }
    EXPECT_LT(total, uint64_t(1) << 20);
}

}  // namespace

// What `exiv2 -pv` prints as the value of one key ("" when the file lacks it).
std::string Exiv2Value(const std::string& path, const std::string& key)
{
    std::string out;
    RunCommand("exiv2 -q -pv -K " + ShellQuote(key) + " " + ShellQuote(path) + " 2>/dev/null", &out);
    // "0x829d Photo FNumber Rational 1 56000/10000"
    const size_t lineEnd = out.find('\n');
    if (lineEnd != std::string::npos) out.resize(lineEnd);
    int fields = 0;
    size_t i = 0;
    while (i < out.size() && fields < 5) {
        while (i < out.size() && out[i] != ' ') ++i;
        while (i < out.size() && out[i] == ' ') ++i;
        ++fields;
    }
    return fields == 5 ? out.substr(i) : std::string();
}

TEST(PhotoMetadataFile, WriteBackRewritesOnlyTheChangedFields)
{
    BV_REQUIRE_TOOLS("convert", "exiftool", "exiv2");
    ScopedTempDir dir;
    const std::string path = MakeCameraJpeg(dir);
    // A maker note of no maker the library knows, a date it cannot decode,
    // an exposure the camera wrote as 1/8000 and an f-number with its APEX
    // form.
    std::string note;
    for (int b : {0, 2, 0, 4, 0, 3, 0, 0, 0, 1, 0, 0x40, 0, 0, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46}) note += std::to_string(b) + " ";
    SetExif(path, {"Exif.Photo.MakerNote Undefined " + note, "Exif.Photo.ExposureTime Rational 1/8000",
                   "Exif.Photo.FNumber Rational 28/10", "Exif.Photo.ApertureValue Rational 297/100",
                   "Exif.Photo.DateTimeOriginal Ascii 2021:13:45 99:99:99"});
    std::string noteBefore, allBefore;
    ExifTool({"-b", "-MakerNotes", path}, &noteBefore);
    ASSERT_FALSE(noteBefore.empty());
    const std::string pixels = DecodedPixels(path);

    PhotoMetadata m;
    ASSERT_EQ(1, m.ReadFile(U16(path)));
    ASSERT_FALSE(m.dateTaken.IsSet()) << "the foreign date is not decoded";
    m.fNumber = {56000, 10000};
    m.make.clear();
    ASSERT_EQ(1, WriteMetadataFields(U16(path), m));

    EXPECT_EQ("56000/10000", Exiv2Value(path, "Exif.Photo.FNumber"));
    EXPECT_EQ("", Exiv2Value(path, "Exif.Photo.ApertureValue")) << "the stale APEX form is gone";
    EXPECT_EQ("", Exiv2Value(path, "Exif.Image.Make")) << "an emptied text removes its item";
    EXPECT_EQ("1/8000", Exiv2Value(path, "Exif.Photo.ExposureTime"));
    EXPECT_EQ("TC 100", Exiv2Value(path, "Exif.Image.Model"));
    EXPECT_EQ("2021:13:45 99:99:99", Exiv2Value(path, "Exif.Photo.DateTimeOriginal"))
        << "an item that cannot be decoded stays as it was";
    std::string noteAfter, all;
    ExifTool({"-b", "-MakerNotes", path}, &noteAfter);
    EXPECT_EQ(noteBefore, noteAfter);
    ExifTool({"-a", "-G1", path}, &all);
    EXPECT_EQ(std::string::npos, all.find("Aperture Value")) << all;
    EXPECT_EQ(std::string::npos, all.find("Testcam")) << all;
    EXPECT_NE(std::string::npos, all.find("1/8000")) << all;
    EXPECT_EQ(pixels, DecodedPixels(path)) << "the pixels are not touched";
}

TEST(PhotoMetadataFile, WriteBackOfAnUnchangedRecordAddsNothing)
{
    BV_REQUIRE_TOOLS("convert", "exiftool", "exiv2");
    ScopedTempDir dir;
    std::string path = MakePicture(dir, "note.jpg");
    // The ISO comes from the maker note only: writing the record back must
    // not turn it into an ISO item of its own.
    auto note = MakerNote({}, 0, {{4, 30, 192}});
    std::string bytes;
    for (uint8_t b : note) bytes += std::to_string(b) + " ";
    SetExif(path, {"Exif.Image.Make Ascii Nobody", "Exif.Photo.MakerNote Undefined " + bytes});
    PhotoMetadata m;
    ASSERT_EQ(1, m.ReadFile(U16(path)));
    ASSERT_EQ(200, m.iso);
    std::string before, after;
    RunCommand("exiv2 -q -pv " + ShellQuote(path), &before);
    ASSERT_EQ(1, WriteMetadataFields(U16(path), m));
    RunCommand("exiv2 -q -pv " + ShellQuote(path), &after);
    EXPECT_EQ(before, after);
    EXPECT_EQ("", Exiv2Value(path, "Exif.Photo.ISOSpeedRatings"));
}

}  // namespace photometadatatest
