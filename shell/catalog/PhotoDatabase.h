#pragma once
// The photo database: one record per image file found under the scan
// folders, kept back to back in one byte buffer that the catalogue search
// walks in place, and stored as "PhotoScan.db" in the settings folder.
//
// Record layout (little-endian, offsets from the record's start):
//   0 u32 marker 0xFFFFFFFF          4 u16 length (bits 0-14), seen (bit 15)
//   8 u32 path hash                 12 u8  file type code
//  14 u16 width   16 u16 height     20 u32 file size (low 32 bits)
//  24 u32 write time (low 32 bits of the modification time in 100 ns units)
//  28 u32 bit 0 camera data, bits 1-4 month, 5-9 day, 10-23 year
//  32 make (15 chars + 0)           48 model (31 chars + 0)
//  80 u8  colour space / metering / flash bits
//  81 u8  ISO / 50   82 u8 f-number x 10   (both saturate at 255)
//  83 u8  bit 0: the full-width values at 92..107 are present
//  84 u16 exposure numerator  86 u16 exposure denominator (reduced to fit)
//  92 u32 ISO   96 u32 f-number x 10   100 u32 exposure numerator
// 104 u32 exposure denominator
// 122 u16 path bytes  124 u16 tag bytes
// 128 f64 latitude (north +)  136 f64 longitude (west +)  144 u32 use count
// 152 path (UTF-16, original case), then the tag text (UTF-16)
//
// The 8-bit ISO and f-number fields cannot hold ISO 12800 or f/25.6; records
// written here carry the full values in the formerly zero bytes 92..107 and
// say so with bit 0 of byte 83, so older readers still find plausible
// (saturated) values and files without the flag read as before.
//
// Every access to the buffer goes through `lock`; a record pointer stays
// valid only while the caller holds it and nothing appends or compacts.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/Event.h"

constexpr uint8_t kPhotoDatabaseVersion = 3;
constexpr uint32_t kPhotoRecordMarker = 0xFFFFFFFFu;
constexpr size_t kPhotoRecordHeaderSize = 152;
constexpr size_t kPhotoRecordMaxLength = 0x7FFF;  // the length field has 15 bits
constexpr uint16_t kPhotoRecordSeenBit = 0x8000;
constexpr size_t kPhotoDatabaseSpare = 1024000;
// A larger file is not one this program wrote: it is never read.
constexpr uint64_t kPhotoDatabaseMaxBytes = uint64_t(1) << 30;

enum PhotoRecordOffset : size_t {
    kRecMarker = 0,
    kRecLength = 4,
    kRecHash = 8,
    kRecFileType = 12,
    kRecWidth = 14,
    kRecHeight = 16,
    kRecFileSize = 20,
    kRecWriteTime = 24,
    kRecDateBits = 28,
    kRecMake = 32,
    kRecModel = 48,
    kRecExposureBits = 80,
    kRecIso50 = 81,
    kRecFNumber10 = 82,
    kRecWideFlags = 83,
    kRecExposureNum16 = 84,
    kRecExposureDen16 = 86,
    kRecWideIso = 92,
    kRecWideFNumber10 = 96,
    kRecWideExposureNum = 100,
    kRecWideExposureDen = 104,
    kRecPathBytes = 122,
    kRecTagBytes = 124,
    kRecLatitude = 128,
    kRecLongitude = 136,
    kRecUseCount = 144,
    kRecPath = 152,
};

// Read and write access to the fields of one record in memory.
class PhotoRecord {
public:
    explicit PhotoRecord(uint8_t* bytes) : p_(bytes) {}
    uint8_t* Bytes() const { return p_; }

    uint32_t Marker() const { return U32(kRecMarker); }
    size_t Length() const { return U16(kRecLength) & 0x7FFF; }
    bool Seen() const { return (U16(kRecLength) & kPhotoRecordSeenBit) != 0; }
    void SetSeen(bool seen);
    uint32_t Hash() const { return U32(kRecHash); }
    int FileType() const { return p_[kRecFileType]; }
    uint16_t Width() const { return U16(kRecWidth); }
    uint16_t Height() const { return U16(kRecHeight); }
    uint32_t FileSize() const { return U32(kRecFileSize); }
    void SetFileSize(uint32_t v) { SetU32(kRecFileSize, v); }
    uint32_t WriteTime() const { return U32(kRecWriteTime); }
    void SetWriteTime(uint32_t t) { SetU32(kRecWriteTime, t); }
    bool HasCameraData() const { return (U32(kRecDateBits) & 1) != 0; }
    int Year() const { return (U32(kRecDateBits) >> 10) & 0x3FFF; }
    int Month() const { return (U32(kRecDateBits) >> 1) & 0xF; }
    int Day() const { return (U32(kRecDateBits) >> 5) & 0x1F; }
    std::string Make() const;
    std::string Model() const;
    int ColorSpace() const { return p_[kRecExposureBits] & 3; }
    int MeteringMode() const { return (p_[kRecExposureBits] >> 2) & 0xF; }
    int Flash() const { return (p_[kRecExposureBits] >> 6) & 3; }
    // ISO speed, 0 when unknown.
    uint32_t Iso() const;
    // f-number x 10, 0 when unknown.
    uint32_t FNumberX10() const;
    uint32_t ExposureNumerator() const;
    uint32_t ExposureDenominator() const;  // 0 when unknown
    size_t PathBytes() const { return U16(kRecPathBytes); }
    size_t TagBytes() const { return U16(kRecTagBytes); }
    double Latitude() const;
    double Longitude() const;
    uint32_t UseCount() const { return U32(kRecUseCount); }
    // Raises the use count by `step` while it stays below 0x7FFFFFFF.
    void AddUse(uint32_t step);
    void SetUseCount(uint32_t n) { SetU32(kRecUseCount, n); }
    std::u16string Path() const;
    std::u16string Tags() const;

private:
    uint16_t U16(size_t at) const { return uint16_t(p_[at] | (p_[at + 1] << 8)); }
    uint32_t U32(size_t at) const
    {
        return uint32_t(p_[at]) | uint32_t(p_[at + 1]) << 8 | uint32_t(p_[at + 2]) << 16 |
               uint32_t(p_[at + 3]) << 24;
    }
    void SetU32(size_t at, uint32_t v);
    uint8_t* p_;
};

// True when `length` bytes at `bytes` begin with a whole, consistent record
// (marker, length inside the bytes and equal to 152 + path + tag bytes).
bool IsValidPhotoRecord(const uint8_t* bytes, size_t available);

class PhotoDatabase {
public:
    PhotoDatabase();
    ~PhotoDatabase();
    PhotoDatabase(const PhotoDatabase&) = delete;
    PhotoDatabase& operator=(const PhotoDatabase&) = delete;

    // The folder that holds "PhotoScan.db" (UTF-8); unset, the program's
    // data folder (platform/files/AppFolders).  Set before loading.
    void SetFolder(const std::string& folder);
    std::string FilePath() const;

    // Why the last Load set the file aside.
    enum class SetAsideReason { kNone, kDamaged, kOtherVersion, kTooLarge };

    // Empties the database and reads "PhotoScan.db".  A missing or empty
    // file gives an empty database.  A damaged record ends the read: the
    // records before it are kept and the file is set aside as
    // "PhotoScan.db.bad" (".bad.2" ... when that is taken).  A file this
    // reader does not know (another version, or larger than
    // kPhotoDatabaseMaxBytes) is set aside the same way and the database
    // starts empty.  A file that is there but was not read whole and could
    // not be set aside (not a plain file, refused, no free name) stays
    // where it is, and Save leaves it alone.  1, or 0 when no memory.
    int Load();
    // True when the last Load set the file aside.
    bool LastLoadSetAside() const { return setAside_; }
    SetAsideReason LastSetAsideReason() const { return setAsideReason_; }
    // Where the last load set the file aside (read once LastLoadSetAside()
    // is true).
    const std::string& LastSetAsidePath() const { return setAsidePath_; }
    // True when the last Load left a file it did not read in place: no Save
    // replaces it.
    bool KeepsUnreadFile() const { return keepsUnreadFile_; }
    // Writes the version byte and the records through a new file renamed
    // over the old one.  1; 0 without records (an empty file is left), when
    // the file cannot be written (the old one stays) or when the last Load
    // kept a file it did not read (nothing is written).
    int Save();
    // Keeps only the records whose seen bit is set.  0 (and nothing changed)
    // when a damaged record is met.
    int Compact();
    // The record of a path (compared exactly), or null.  Call with the lock
    // held for as long as the pointer is used.
    uint8_t* Find(std::u16string_view path);
    void Clear();
    void ClearSeenMarks();
    // Copies a record onto the end, growing the buffer by doubling.  A record
    // that is not whole and consistent, or that finds no memory, is dropped:
    // 0.
    int Append(const uint8_t* record, size_t length);
    // Puts a record in place of every record of its path, under the lock:
    // the old ones leave the buffer at once (the new record keeps the
    // highest use count among them) and the new one, marked seen, goes on
    // the end, so a path has one live record.  0, and nothing changed, when
    // the record is not whole, is not the path's, or the buffer holds a
    // damaged record or no memory is left.
    int Replace(std::u16string_view path, const uint8_t* record, size_t length);
    // Builds the record of a file anew from its metadata (ReadPhotoInfo, with
    // the file's write time and size) and puts it in place of the old one.
    // 1, or 0 when the file cannot be read (the database is unchanged).
    int RebuildRecord(std::u16string_view path);
    // After the album changed a file (a turn, new metadata): rebuilds the
    // record of a path the database holds, so that every view of the photo
    // agrees; a path without a record stays out.  A file that can no longer
    // be read loses its record.  1 when a record was rebuilt.
    int RefreshRecord(std::u16string_view path);
    // Drops the records of a deleted file, or of every file below a deleted
    // folder.  The number of records dropped.
    int Forget(std::u16string_view place);
    // After a file or folder was moved or renamed: the records at `from` (or
    // below it) are rebuilt at the same place below `to`, keeping their use
    // counts, and the old ones dropped.  The number of records rebuilt.
    int FollowMove(std::u16string_view from, std::u16string_view to);
    // With the lock held: copies the path and tag text of a record that
    // starts inside the used part of the buffer; null (and empty texts)
    // otherwise.
    const uint8_t* GetRecordTexts(const uint8_t* record, std::u16string* path,
                                  std::u16string* tags);

    // Calls `visit` for each record in order under the lock; a damaged record
    // ends the walk.  `visit` returns false to stop early.
    template <typename F>
    void ForEachRecord(F&& visit)
    {
        CriticalLock hold(lock);
        for (size_t off = 0; off + kPhotoRecordHeaderSize <= used_;) {
            if (!IsValidPhotoRecord(buffer_.get() + off, used_ - off)) return;
            PhotoRecord rec(buffer_.get() + off);
            if (!visit(rec)) return;
            off += rec.Length();
        }
    }

    size_t Used() const;
    size_t Capacity() const;
    size_t RecordCount();

    mutable CriticalSection lock;

private:
    bool Reserve(size_t capacity);
    void SetFileAside(const std::string& path, SetAsideReason reason);
    std::string folder_;
    std::atomic<bool> setAside_{false};
    SetAsideReason setAsideReason_ = SetAsideReason::kNone;
    std::string setAsidePath_;
    bool keepsUnreadFile_ = false;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t capacity_ = 0;
    size_t used_ = 0;
};

// The program's one database.
PhotoDatabase& GetPhotoDatabase();

// The path hash: characters upper-cased (the path itself is not changed),
// then summed with the prime table 2, 3, 5, 7, 11, 13, 17, 23, 29, 31, 37,
// 41, 43 over at most 1,024 characters.
uint32_t HashPhotoPath(std::u16string_view path);

// Builds the record of a file from its metadata into `out`; the write time
// is left 0.  0 when the metadata cannot be read, the width or height is 0,
// or the path alone does not fit a record (a tag text too long for the
// record is cut at a word boundary).
int ReadPhotoInfo(std::u16string_view path, std::vector<uint8_t>& out);

constexpr int kTagWordSlots = 16;
constexpr int kTagWordUnits = 34;
// Splits a tag text into at most 16 words, each cut to 33 characters,
// dropping words equal to an earlier one without regard to case.  Returns
// the number of words stored (each slot zero-terminated).
int SplitTagWords(std::u16string_view text, char16_t slots[kTagWordSlots][kTagWordUnits]);

// The modification time of a file as the records keep it: the low 32 bits of
// the time in 100 ns units.
uint32_t PhotoWriteTimeFromNanoseconds(int64_t secondsSince1970, int64_t nanoseconds);

// The operations on the program's one database.
inline int LoadPhotoDatabase() { return GetPhotoDatabase().Load(); }
inline int SavePhotoDatabase() { return GetPhotoDatabase().Save(); }
inline int CompactPhotoDatabase() { return GetPhotoDatabase().Compact(); }
inline uint8_t* FindPhotoRecord(std::u16string_view path) { return GetPhotoDatabase().Find(path); }
inline void ClearPhotoDatabase() { GetPhotoDatabase().Clear(); }
inline void ClearSeenMarks() { GetPhotoDatabase().ClearSeenMarks(); }
inline int AppendPhotoRecord(const uint8_t* record, size_t length)
{
    return GetPhotoDatabase().Append(record, length);
}
