#pragma once
// JPEG save settings, named presets of them and the user's preset file
// "jpgsave.set" (beside config.dat in the settings folder):
//   u16 record size (2432 when written), then records of that size to the
//   end: 64 bytes name (32 UTF-16 units, zero-terminated), then the 2,368
//   bytes of the settings.  A shorter record is read zero-padded; a record
//   size of 0 or above 2432 refuses the file.
// The settings' three image slots (offsets 2088, 2096, 2104) are written as
// zero and never read: the images travel beside the settings in memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dialogs/RecordSetFile.h"

class ByteReader;
class ByteWriter;

// What to do when the encoded file is larger than the target.
enum : uint8_t {
    JPEG_SIZE_NO_CHANGE = 0,
    JPEG_SIZE_SHRINK = 1,
    JPEG_SIZE_LOWER_QUALITY = 2,
};
// The optimiser's operations.
enum : uint8_t {
    JPEG_OP_WRITE = 2,
    JPEG_OP_FIND_QUALITY = 4,
    JPEG_OP_PREVIEW = 6,
};
// Target sizes in KB a preset may hold.
constexpr int32_t kJpegTargetMinKB = 1;
constexpr int32_t kJpegTargetMaxKB = 10000;

struct JpegSaveSettings {
    static constexpr size_t kBytes = 2368;
    // The bytes two settings must share to be the same settings.
    static constexpr size_t kSamenessBytes = 2364;
    static constexpr size_t kPathUnits = 1024;
    static constexpr size_t kReservedBytes = 256;

    uint8_t kind = 2;
    int32_t quality = 0;             // 0..100
    uint8_t highQualityChroma = 0;   // 0 subsampled, 1 full, 2 decided by analysis
    uint8_t exifPolicy = 0;          // 0 none, 1 decoded fields, 2 every item
    uint8_t adaptiveQuantisation = 0;
    uint8_t optimiseMore = 0;
    int32_t blur = 0;                // 0..100
    uint8_t sizeMode = 0;            // 0 keep, 1 width, 2 height, 3 longer side, 4 pixel count
    int32_t imageSize = 0;
    uint8_t sizePolicy = 0;          // JPEG_SIZE_*
    int32_t targetKB = 0;
    uint8_t operation = 0;           // JPEG_OP_*
    char16_t outputPath[kPathUnits] = {};
    uint8_t reserved[kReservedBytes] = {};

    // Exactly kBytes, the image slots zero.
    void Write(ByteWriter& w) const;
    // Reads kBytes field by field, as stored (see BringIntoRange).
    void Read(ByteReader& r);
    std::vector<uint8_t> Bytes() const;
    // The first kSamenessBytes of the two stored forms are equal.
    bool SameAs(const JpegSaveSettings& other) const;
    // Every field within what the program can act on: the path terminated,
    // a quality of 101..200 becomes full-resolution chroma at quality - 100,
    // other qualities and the blur 0..100, the target 1..10,000 KB, the
    // image size 0..kJpegMaxImageSize, and a mode, policy, chroma, switch or
    // operation byte outside its values 0.
    void BringIntoRange();
    void SetOutputPath(std::u16string_view path);
    std::u16string OutputPath() const;
};

// Image sizes of mode 4 (a pixel count) stop at 20,000 x 20,000.
constexpr int32_t kJpegMaxImageSize = 400000000;

struct JpegPreset {
    static constexpr size_t kBytes = 2432;
    static constexpr size_t kNameUnits = 32;

    char16_t name[kNameUnits] = {};
    JpegSaveSettings settings;

    void SetName(std::u16string_view text);
    std::u16string Name() const;
    // Exactly kBytes.
    void Write(ByteWriter& w) const;
    // A record of recordSize bytes (at most kBytes, the rest read as zero),
    // brought into range.
    void Read(const uint8_t* record, size_t recordSize);
};

// "jpgsave.set": a u16 record size, then the presets (see RecordSetFile).
class JpegPresetList : public RecordSetFile {
public:
    JpegPresetList();
    // Reads the user's file, else the one in the program folder; neither
    // there leaves the list as it is (true).  false, the list unchanged,
    // for a record size of 0 or above 2432.  A cut last record is left out.
    bool Load() { return RecordSetFile::Load(presets); }
    // Writes every preset through a new file renamed over the old one.
    bool Save();
    // The first preset named `name` ignoring letter case, or null.
    JpegPreset* FindByName(std::u16string_view name);
    // The first preset with the same settings (JpegSaveSettings::SameAs).
    const JpegPreset* FindSame(const JpegSaveSettings& settings) const;
    void Add(const JpegPreset& preset) { presets.push_back(preset); }
    // false for an index out of range.
    bool Remove(size_t index);

    std::vector<JpegPreset> presets;
};

// Names compare ignoring case for Latin, Greek and Cyrillic letters.
bool PresetNamesEqual(std::u16string_view a, std::u16string_view b);
