#pragma once
// Search conditions of the catalogue tree.  A `SearchCriterion` is one
// condition on one property of a photo record; a `SearchCriteria` block holds
// one condition per property (25 slots) and a list of tag words.  Both are
// stored byte-exact in "UserSearchTree.db" and "gpsname.set":
//
//   SearchCriterion, 140 bytes:
//     0 i32 kind (0 none, 1 equal, 2 range, 3 date range, 4 words, 5 flags,
//       6 near)   4 i32 A   8 i32 B   12 text, 64 UTF-16 units
//   SearchCriteria, 4,016 bytes:
//     140 x i  slot i (i = 0..24)
//     3,500    tag words, 256 UTF-16 units, separated by blanks
//     4,012    i32 all-words flag (1 every word required, 0 any one)
//
// Ranges (kinds 2 and 3) hold A <= value < B: the add-catalogue dialog stores
// a typed "To" as To + 1 in the slot's unit, and the generated nodes give B
// as the first value past the range.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ByteReader;
class ByteWriter;

enum SearchCriterionKind : int32_t {
    kCriterionNone = 0,
    kCriterionEqual = 1,
    kCriterionRange = 2,
    kCriterionDateRange = 3,
    kCriterionWords = 4,
    kCriterionFlags = 5,
    kCriterionNear = 6,
};

// The property each slot of a block stands for.
enum SearchSlot : int {
    kSlotFileName = 0,     // file name without folder and extension (text)
    kSlotFileType = 1,     // type code by extension (1 JPEG ... 8 RAW, -1 other)
    kSlotWidth = 2,
    kSlotHeight = 3,
    kSlotLongSide = 4,
    kSlotLandscape = 5,    // 1 when the height is below the width
    kSlotFileSize = 6,
    kSlotCameraData = 7,
    kSlotDate = 8,         // year x 10,000 + month x 100 + day, 0 without a year
    kSlotMake = 9,
    kSlotModel = 10,
    kSlotColorSpace = 11,
    kSlotMetering = 12,
    kSlotFlash = 13,
    kSlotIso = 14,         // bounds in units of 50
    kSlotFNumber = 15,     // f-number x 10
    kSlotExposure = 16,    // exposure time x 10,000
    kSlotLightSource = 17,
    kSlotExposureMode = 18,
    kSlotBit5 = 19,
    kSlotBit6 = 20,
    kSlotBit7 = 21,
    kSlotUnused = 22,
    kSlotLatitude = 23,    // degrees x 10,000, truncated
    kSlotLongitude = 24,   // degrees x 10,000, truncated
};

struct SearchCriterion {
    static constexpr size_t kBytes = 140;
    static constexpr size_t kTextUnits = 64;

    int32_t kind = kCriterionNone;
    int32_t a = 0;
    int32_t b = 0;
    char16_t text[kTextUnits] = {};

    // The text up to its terminator (never past the field).
    std::u16string Text() const;
    // Stores a text cut to 63 units; the rest of the field is zeroed.
    void SetText(std::u16string_view t);

    void Write(ByteWriter& out) const;
    // False (and the criterion cleared) when fewer than 140 bytes remain.
    bool Read(ByteReader& in);

    // Combines an incoming condition into a slot of a block being collected:
    // an empty slot takes the incoming one whole; word conditions add up
    // (while the joined text fits 62 units); flag conditions are joined with
    // OR; otherwise the condition already there wins.
    static void Merge(SearchCriterion& target, const SearchCriterion& incoming);

    // 1 when `value` (or `text`, for word conditions; null when the property
    // has no text) passes the condition, else 0.
    int Test(int64_t value, const std::u16string* text = nullptr) const;
    // Test for a property whose stored bounds are in units of `scale` (A and
    // B multiplied by it, without overflow).
    int TestScaled(int64_t value, int64_t scale) const;

    bool operator==(const SearchCriterion& o) const;
};

struct SearchCriteria {
    static constexpr size_t kBytes = 4016;
    static constexpr int kSlots = 25;
    static constexpr size_t kTagUnits = 256;
    static constexpr size_t kTagWordsOffset = 3500;
    static constexpr size_t kAllWordsOffset = 4012;

    SearchCriterion slots[kSlots];
    char16_t tagWords[kTagUnits] = {};
    int32_t allWords = 0;

    void Clear() { *this = SearchCriteria(); }
    std::u16string TagWords() const;
    void SetTagWords(std::u16string_view words);

    void Write(ByteWriter& out) const;
    std::vector<uint8_t> ToBytes() const;
    // Reads up to 4,016 bytes; a shorter block leaves the rest zero.  Never
    // reads more than `size` bytes nor more than the block holds.
    static SearchCriteria FromBytes(const uint8_t* data, size_t size);

    // Merges each of the 25 slots of `incoming` into the same slot here.
    void Merge(const SearchCriteria& incoming);

    bool operator==(const SearchCriteria& o) const;
};

// Text helpers shared by the matcher and the catalogue tree.
bool EqualIgnoringCase(std::u16string_view x, std::u16string_view y);
// The text upper-cased unit by unit (surrogates kept), for comparing
// without regard to case.
std::u16string FoldCase(std::u16string_view text);
