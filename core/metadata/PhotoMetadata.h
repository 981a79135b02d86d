#pragma once
// A photo's metadata: the EXIF items kept from its file, about thirty of them
// decoded into fields, its file information and its tag list (private EXIF
// item 0xCF61).  Read from JPEG, TIFF, PNG and RAW files, written back into
// JPEG, PNG and TIFF files without touching their pixels, and carried in
// project files as MetadataItemRecords.
//
// The record has no lock: one thread uses a record at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/SystemTime.h"

class ByteReader;
class ByteWriter;

struct URational {
    uint32_t numerator = 0;
    uint32_t denominator = 0;  // 0 = no value
    bool operator==(const URational&) const = default;
};

struct SRational {
    int32_t numerator = 0;
    int32_t denominator = 0;  // 0 = no value
    bool operator==(const SRational&) const = default;
};

// EXIF item types (TIFF field types).
enum : uint16_t {
    kExifByte = 1, kExifAscii = 2, kExifShort = 3, kExifLong = 4, kExifRational = 5,
    kExifUndefined = 7, kExifSLong = 9, kExifSRational = 10,
};

// Value classes of a MetadataItem: how its count follows from its length.
enum : int32_t {
    kValueOther = 0,     // count = length
    kValueShort = 1,     // count = length / 2
    kValueLong = 2,      // count = length / 4
    kValueRational = 4,  // count = length / 8
    kValueText = 5,      // count = length
};

// Tag numbers with a meaning of their own here.
enum : uint32_t {
    kTagOrientation = 274,
    kTagColorSpace = 40961,
    kTagInterColorProfile = 34675, // a TIFF's ICC profile
    kTagMakerNote = 37500,
    kTagUserComment = 37510,
    kTagPhotoTags = 0xCF61,       // the photo's tag list, ASCII
    kTagThumbnailData = 0x501B,   // the embedded thumbnail, never written back
};

// Largest value a MetadataItemRecord may carry; longer records are refused.
inline constexpr uint32_t kMaxMetadataRecordLength = 256000;

class MetadataItem {
public:
    static constexpr uint32_t kInlineCapacity = 256;

    uint8_t inlineValue[kInlineCapacity] = {};  // value (<= 254 bytes) + a zero byte
    std::unique_ptr<uint8_t[]> heapValue;       // value (>= 255 bytes) + a zero byte, or null
    uint32_t tag = 0;
    int32_t valueClass = kValueOther;
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t length = 0;

    // Stores the bytes (heap from 255 bytes on), appends a zero byte and sets
    // length and count from the value class.  0 when memory runs out.
    int SetValue(const uint8_t* bytes, uint32_t n);
    const uint8_t* Value() const { return heapValue ? heapValue.get() : inlineValue; }

    SystemTime GetDateTime() const;
    // The value as a program text (UTF-8 in the file; a value that is not
    // valid UTF-8 is taken byte by byte as Latin-1), up to its first zero.
    std::u16string ToWideString() const;

    // The first 16-bit number / rational, when the value holds one.
    bool FirstShort(uint16_t* out) const;
    bool FirstRational(URational* out) const;
    bool FirstSRational(SRational* out) const;
    bool Rational(size_t index, URational* out) const;
};

// Value class for a TIFF type; -1 when items of that type are not kept.
int32_t ValueClassForType(uint16_t type);

class PhotoMetadata {
public:
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t fileSize = 0;
    SystemTime fileTime;   // UTC
    // At most 255 units (a longer name is cut with "..").  A text, not a
    // fixed field: a folder's list holds one record a photo.
    std::u16string fileName;
    SystemTime dateTime;
    // Texts; an empty text means none.
    std::u16string description;
    std::u16string make;
    std::u16string model;
    std::u16string software;
    std::u16string artist;
    std::u16string copyright;
    std::u16string tags;   // the photo's tag list: words separated by single blanks
    // 1 sRGB, 2 Adobe RGB (the editor converts such pixels to sRGB on
    // opening), 0xFFFE uncalibrated, 0xFFFF unknown.  An uncalibrated photo
    // is Adobe RGB only when its interoperability index says "R03" or its
    // ICC profile names Adobe RGB (1998); otherwise it stays 0xFFFE and its
    // pixels are taken as they are.
    uint16_t colorSpace = 0xFFFF;
    // The embedded ICC profile as stored (APP2, iCCP or the TIFF tag) and the
    // EXIF interoperability index ("R98", "R03"); empty when none.  Writing
    // keeps both whenever the pixels were not converted (colorSpace not 2).
    std::vector<uint8_t> iccProfile;
    std::string interopIndex;
    const MetadataItem* userComment = nullptr;  // a kept item, or null
    SystemTime dateTaken;
    SystemTime dateDigitized;
    URational fNumber;
    URational exposureTime;
    uint16_t exposureProgram = 0xFFFF;
    uint16_t iso = 0xFFFF;
    SRational exposureBias;
    URational subjectDistance;
    uint16_t meteringMode = 0xFFFF;
    uint16_t lightSource = 0xFFFF;
    uint16_t flash = 0xFFFF;
    URational focalLength;
    URational flashEnergy;
    uint16_t latitudeRef = 0;   // 'N' or 'S', 0 when none
    URational latitude[3];
    uint16_t longitudeRef = 0;  // 'E' or 'W'
    URational longitude[3];
    int16_t altitudeRef = 0;
    URational altitude;
    std::vector<std::unique_ptr<MetadataItem>> items;  // the kept items, in file order
    int32_t decodedBytes = 0;
    uint16_t orientation = 0;

    PhotoMetadata();
    ~PhotoMetadata();
    PhotoMetadata(const PhotoMetadata&) = delete;
    PhotoMetadata& operator=(const PhotoMetadata&) = delete;
    // A move keeps the user comment valid: it points into an item, and the
    // items stay where they are on the heap.
    PhotoMetadata(PhotoMetadata&&) = default;
    PhotoMetadata& operator=(PhotoMetadata&&) = default;

    // Sets the decoded fields to "no value"; keeps the GPS references, the
    // altitude reference, the orientation, the items and the decoded bytes.
    void ResetFields();
    void FreeStrings();
    // Deletes every item; the user comment (which points at one) becomes null.
    void ClearItems();

    // Empties the items and reads the file's metadata (RAW files through the
    // RAW library).  Fields are only set, never cleared: a reused record is
    // reset by its owner first.  1, or 0 when the file cannot be read.
    int ReadFile(std::u16string_view path);
    // The same from the bytes of a JPEG file already read whole (the
    // thumbnail loaders read each file once); other files are read by path.
    int ReadJpegBytes(std::u16string_view path, const uint8_t* file, size_t length);
    // Width, height (from the image bytes when given) and the file system's
    // time, size and name of the path.
    void ReadFileInfo(std::u16string_view path);
    void DecodeFields();
    // Copies every field into dest except the kept items, the decoded-byte
    // count and the orientation; dest's user comment becomes null (it would
    // point into the source's items).
    static void CopyDecodedFields(PhotoMetadata& dest, const PhotoMetadata& src);
    // Takes the ISO from a maker note while it is still unknown.
    void ReadMakerNoteIso(const uint8_t* note, size_t length);
    // The library's reading of the metadata bytes, then the file's facts.
    void ReadFromMemory(std::u16string_view path, const uint8_t* data, size_t length);

    // Rewrites a JPEG, PNG or TIFF file with the kept items and the decoded
    // fields (the pixels are not re-encoded; a new file replaces the old).
    // Other file types: 1, nothing written.
    int WriteToFile(std::u16string_view path) const;
    // The same into encoded JPEG, PNG or TIFF bytes in memory, so that the
    // pixels and their metadata reach the disk in one write.  0 on failure
    // (the bytes are then unchanged).
    int WriteToBytes(std::vector<uint8_t>& encoded) const;
    // Adds a word to a JPEG file's tag list and rewrites the file.  0 when
    // the word is empty, longer than 32 characters, holds a blank, is
    // already in the list, or the list would reach 256 characters.
    int AddTag(std::u16string_view path, std::u16string_view word);

    // MetadataItemRecords, one per kept item (project files).
    int Serialize(ByteWriter& out) const;
    // Replaces the items by the records up to the end of the reader and
    // decodes them.  A record cut short or longer than
    // kMaxMetadataRecordLength ends the list.  Always 1.
    int Serialize(ByteReader& in);

    // Room the metadata takes in a saved JPEG: mode 1 decoded fields only,
    // mode 2 every kept item.
    uint32_t EstimateSize(int mode) const;
};

// Whether an ICC profile's description (a 'desc' or 'mluc' text) names
// Adobe RGB (1998).  Every offset and size is checked against the bytes.
bool IccProfileNamesAdobeRgb(const uint8_t* profile, size_t length);

// Rewrites a JPEG, PNG or TIFF file with those of the record's decoded fields
// that differ from what the file holds now (compared by value, decoded as
// ReadFile decodes them); every other item, one this module cannot decode
// included, stays as it is.  A changed f-number or exposure time removes its
// APEX item.  The pixels are not touched.  0 for other file types or on
// failure.
int WriteMetadataFields(std::u16string_view path, const PhotoMetadata& meta);
// The record's decoded fields into freshly encoded JPEG, PNG or TIFF bytes
// in memory.  0 on failure (the bytes are then unchanged).
int WriteMetadataFieldsToBytes(std::vector<uint8_t>& encoded, const PhotoMetadata& meta);

// "year:month:day hour:minute:second"; all zero when it does not stand.
SystemTime ParseExifDateTime(std::string_view text);
// 2^(v/2) of an APEX aperture, rounded to 1/10000; 0/0 without a value.
URational ApexApertureToFNumber(const MetadataItem& item);
uint32_t ReadBigEndian32(const uint8_t* bytes);

// The thumbnail the camera stored in the EXIF data of an image file held in
// memory (JPEG bytes); empty when there is none or it is not a JPEG.
std::vector<uint8_t> ReadExifThumbnail(const uint8_t* file, size_t length);
