/*
 * Holds the photo records back to back in one memory block, reads and writes them as one file, and
 * builds new records from photo files. A record carries its own length, so every walk steps from
 * one to the next and depends on the validity test to keep inside the used bytes. Building happens
 * outside the block: the photo is read into a vector, then the finished bytes are appended or
 * replace the old record of the same path. Removal closes the gaps by moving later records down,
 * so a pointer into the block is good only while the lock is held and nothing is changed. The lock
 * is taken again by nested calls and must allow that.
 */
#include "shell/catalog/PhotoDatabase.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <new>

#include <sys/stat.h>

#include "core/codec/ImageFile.h"
#include "core/metadata/PhotoMetadata.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/AppFolders.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"

namespace {

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// The bits are copied out with memcpy and stored lowest byte first, so the record does not depend
// on the machine's byte order or on the alignment of `p`.
void PutF64(uint8_t* p, double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(bits >> (8 * i));
}
double GetF64(const uint8_t* p)
{
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= uint64_t(p[i]) << (8 * i);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// Folds one unit at a time for the path hash and the comparison of tag words. A capital that does
// not fit in 16 bits leaves the unit unchanged.
char16_t UpperUnit(char16_t c)
{
    if (c >= 0xD800 && c <= 0xDFFF) return c;  // surrogates stay as they are
    wint_t u = std::towupper(wint_t(c));
    return u <= 0xFFFF ? char16_t(u) : c;
}

// No terminator is written; the reader takes the length from the record's byte counts.
void PutText(uint8_t* p, std::u16string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) Put16(p + 2 * i, text[i]);
}

std::u16string GetText(const uint8_t* p, size_t bytes)
{
    std::u16string s(bytes / 2, u'\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = Get16(p + 2 * i);
    return s;
}

// Camera texts: each character reduced to the low 7 bits of its low byte.
void PutAscii7(uint8_t* p, const std::u16string& text, size_t maxChars)
{
    // Up to maxChars + 1 bytes are written, so the caller passes one less than the field: 15 for
    // the 16 bytes of the make, 31 for the 32 of the model.
    size_t n = std::min(text.size(), maxChars);
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t(text[i] & 0x7F);
    p[n] = 0;
}

double RationalValue(const URational& r) { return r.denominator ? double(r.numerator) / r.denominator : 0.0; }

// Month goes to bits 1 to 4, day to bits 5 to 9 and year from bit 10 on, so packed dates sort by
// year but then by day before month. Bit 0 is left free for the camera data flag. 15 March 2024
// gives 6 + 480 + 2072576 = 2073062.
uint32_t PackDate(const SystemTime& t)
{
    return (uint32_t(t.month & 0xF) << 1) | (uint32_t(t.day & 0x1F) << 5) |
           (uint32_t(t.year & 0x3FFF) << 10);
}

}  // namespace

// ---------------------------------------------------------------- PhotoRecord

void PhotoRecord::SetSeen(bool seen)
{
    // The mark shares its 16-bit word with the record length, which has the low 15 bits. Both
    // branches must keep those bits, or the walk would lose the next record.
    uint16_t v = U16(kRecLength);
    Put16(p_ + kRecLength, seen ? uint16_t(v | kPhotoRecordSeenBit) : uint16_t(v & 0x7FFF));
}

void PhotoRecord::SetU32(size_t at, uint32_t v) { Put32(p_ + at, v); }

std::string PhotoRecord::Make() const
{
    // The length is bounded by the field, so a text that fills all 16 bytes without a terminator
    // does not run into the next field.
    return std::string(reinterpret_cast<const char*>(p_ + kRecMake), strnlen(reinterpret_cast<const char*>(p_ + kRecMake), 16));
}

std::string PhotoRecord::Model() const
{
    return std::string(reinterpret_cast<const char*>(p_ + kRecModel), strnlen(reinterpret_cast<const char*>(p_ + kRecModel), 32));
}

// Bit 0 of the wide flags says that the 32-bit fields are filled; without it the value comes from
// the narrow field. The narrow ISO counts in steps of 50, so 320 is kept there as 6 and would read
// as 300. The f-number and exposure getters choose by the same bit.
uint32_t PhotoRecord::Iso() const
{
    return (p_[kRecWideFlags] & 1) ? U32(kRecWideIso) : uint32_t(p_[kRecIso50]) * 50;
}

uint32_t PhotoRecord::FNumberX10() const
{
    return (p_[kRecWideFlags] & 1) ? U32(kRecWideFNumber10) : p_[kRecFNumber10];
}

uint32_t PhotoRecord::ExposureNumerator() const
{
    return (p_[kRecWideFlags] & 1) ? U32(kRecWideExposureNum) : U16(kRecExposureNum16);
}

uint32_t PhotoRecord::ExposureDenominator() const
{
    return (p_[kRecWideFlags] & 1) ? U32(kRecWideExposureDen) : U16(kRecExposureDen16);
}

double PhotoRecord::Latitude() const { return GetF64(p_ + kRecLatitude); }
double PhotoRecord::Longitude() const { return GetF64(p_ + kRecLongitude); }

// The count stops at 0x7FFFFFFF instead of wrapping. The sum is made in 64 bits so that a large
// step cannot overflow before the limit is applied.
void PhotoRecord::AddUse(uint32_t step)
{
    uint32_t n = UseCount();
    if (n < 0x7FFFFFFFu) SetU32(kRecUseCount, std::min<uint64_t>(uint64_t(n) + step, 0x7FFFFFFFu));
}

std::u16string PhotoRecord::Path() const { return GetText(p_ + kRecPath, PathBytes()); }
std::u16string PhotoRecord::Tags() const { return GetText(p_ + kRecPath + PathBytes(), TagBytes()); }

// Every walk relies on this test before it steps. A length of at least the header size guarantees
// progress, and a length within `available` keeps the step inside the block. The two text sizes
// must fill the rest of the record exactly and be even, since the texts are 16-bit units.
bool IsValidPhotoRecord(const uint8_t* bytes, size_t available)
{
    if (available < kPhotoRecordHeaderSize) return false;
    if (Get32(bytes + kRecMarker) != kPhotoRecordMarker) return false;
    size_t length = Get16(bytes + kRecLength) & 0x7FFF;
    if (length < kPhotoRecordHeaderSize || length > available) return false;
    size_t pathBytes = Get16(bytes + kRecPathBytes);
    size_t tagBytes = Get16(bytes + kRecTagBytes);
    return kPhotoRecordHeaderSize + pathBytes + tagBytes == length && pathBytes % 2 == 0 &&
           tagBytes % 2 == 0;
}

// --------------------------------------------------------------- PhotoDatabase

PhotoDatabase::PhotoDatabase() = default;
PhotoDatabase::~PhotoDatabase() = default;

void PhotoDatabase::SetFolder(const std::string& folder)
{
    CriticalLock hold(lock);
    folder_ = folder;
}

// The folder is copied under the lock and the path is formed after it is released. An empty folder
// means that none was set.
std::string PhotoDatabase::FilePath() const
{
    std::string folder;
    {
        CriticalLock hold(lock);
        folder = folder_;
    }
    // Unless told otherwise, the program's data folder.
    if (folder.empty()) return appfolders::DataFile("PhotoScan.db");
    return fsys::JoinPath(folder, "PhotoScan.db");
}

size_t PhotoDatabase::Used() const
{
    CriticalLock hold(lock);
    return used_;
}

size_t PhotoDatabase::Capacity() const
{
    CriticalLock hold(lock);
    return capacity_;
}

size_t PhotoDatabase::RecordCount()
{
    size_t n = 0;
    ForEachRecord([&](PhotoRecord&) { return ++n, true; });
    return n;
}

// Expects the lock to be held and `capacity` to be no less than the used bytes, which are all
// copied. The old block is replaced only after the new one exists, so a failed allocation changes
// nothing, but success invalidates every pointer to a record.
bool PhotoDatabase::Reserve(size_t capacity)
{
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[capacity]);
    if (!block) return false;
    if (used_) std::memcpy(block.get(), buffer_.get(), used_);
    buffer_ = std::move(block);
    capacity_ = capacity;
    return true;
}

void PhotoDatabase::Clear()
{
    CriticalLock hold(lock);
    buffer_.reset();
    capacity_ = used_ = 0;
}

void PhotoDatabase::SetFileAside(const std::string& path, SetAsideReason reason)
{
    // The file is kept whole beside the new one, so nothing the reader did
    // not take is lost; where it cannot move, it stays and is not replaced.
    setAsidePath_ = fsys::SetAsideNumbered(path);
    setAside_ = !setAsidePath_.empty();
    setAsideReason_ = setAside_ ? reason : SetAsideReason::kNone;
    keepsUnreadFile_ = !setAside_;
}

int PhotoDatabase::Load()
{
    const std::string path = FilePath();
    CriticalLock hold(lock);
    Clear();
    setAside_ = false;
    setAsideReason_ = SetAsideReason::kNone;
    setAsidePath_.clear();
    keepsUnreadFile_ = false;
    auto bytes = fsys::ReadFileBytes(path, kPhotoDatabaseMaxBytes);
    if (!bytes) {
        struct stat st;
        // lstat looks at the name itself, so a link whose target is missing does not count as a
        // first start; it falls through and is left in place. The small block reserved here
        // matters even without records, because Save refuses to run without a buffer.
        if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return Reserve(1024) ? 1 : 0;  // a first start
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) > kPhotoDatabaseMaxBytes)
            SetFileAside(path, SetAsideReason::kTooLarge);
        else
            keepsUnreadFile_ = true;  // not a plain file, or refused: left as it is
        return Reserve(1024) ? 1 : 0;
    }
    if (!bytes->empty() && (*bytes)[0] != kPhotoDatabaseVersion) {
        SetFileAside(path, SetAsideReason::kOtherVersion);
        return Reserve(1024) ? 1 : 0;
    }
    const uint8_t* records = bytes->empty() ? nullptr : bytes->data() + 1;
    const size_t size = bytes->empty() ? 0 : bytes->size() - 1;
    size_t good = 0;
    // Stops at the first record that fails the test. Nothing after it can be trusted to start at a
    // record boundary, so only the bytes before it are taken.
    while (good < size && IsValidPhotoRecord(records + good, size - good))
        good += Get16(records + good + kRecLength) & 0x7FFF;
    if (!Reserve(size + kPhotoDatabaseSpare)) {
        // Not read for want of memory: the file stays as it is.
        keepsUnreadFile_ = !bytes->empty();
        return Reserve(1024) ? 1 : 0;
    }
    if (good) std::memcpy(buffer_.get(), records, good);
    used_ = good;
    // Keep what could be read; the damaged file is set aside so the next
    // save does not destroy the evidence.
    if (good != size) SetFileAside(path, SetAsideReason::kDamaged);
    return 1;
}

int PhotoDatabase::Save()
{
    const std::string path = FilePath();
    CriticalLock hold(lock);
    // While an unread file still lies at the path, saving would overwrite it, so the save is
    // refused. Only another Load clears that state.
    if (!buffer_ || keepsUnreadFile_) return 0;
    fsys::MakeDirectories(fsys::DirectoryOf(path), 0700);
    AtomicFile file;
    if (!file.Open(path, 0600)) return 0;
    if (used_ == 0) {
        file.Commit();  // no records: an empty file, as the reader expects
        return 0;
    }
    const uint8_t version = kPhotoDatabaseVersion;
    if (!file.Write(&version, 1) || !file.Write(buffer_.get(), used_)) return 0;
    return file.Commit() ? 1 : 0;
}

// Drops the records without the seen mark. A pass clears all marks first, and each record it puts
// in through Replace is marked again, so what is left unmarked was not met. The kept records are
// gathered in a second block, and a damaged record or lack of memory leaves the old block as it
// was.
int PhotoDatabase::Compact()
{
    CriticalLock hold(lock);
    if (!buffer_ || used_ == 0) return 1;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[capacity_]);
    if (!block) return 0;
    size_t kept = 0;
    for (size_t off = 0; off < used_;) {
        if (!IsValidPhotoRecord(buffer_.get() + off, used_ - off)) return 0;
        PhotoRecord rec(buffer_.get() + off);
        if (rec.Seen()) {
            std::memcpy(block.get() + kept, rec.Bytes(), rec.Length());
            kept += rec.Length();
        }
        off += rec.Length();
    }
    buffer_ = std::move(block);
    used_ = kept;
    return 1;
}

// The hash and the byte count are compared first because rec.Path() builds a string. The hash
// ignores case but the final comparison does not, so paths that differ only in case are different
// records. The result points into the block; hold the lock across the call and the use of the
// pointer.
uint8_t* PhotoDatabase::Find(std::u16string_view path)
{
    const uint32_t hash = HashPhotoPath(path);
    const size_t pathBytes = path.size() * 2;
    uint8_t* found = nullptr;
    ForEachRecord([&](PhotoRecord& rec) {
        if (rec.Hash() == hash && rec.PathBytes() == pathBytes && rec.Path() == path) {
            found = rec.Bytes();
            return false;
        }
        return true;
    });
    return found;
}

void PhotoDatabase::ClearSeenMarks()
{
    ForEachRecord([](PhotoRecord& rec) {
        rec.SetSeen(false);
        return true;
    });
}

// The record must be exactly `length` bytes long and must not lie in the database's own block,
// which may be freed while growing. No search for the same path is made here; Replace does that.
int PhotoDatabase::Append(const uint8_t* record, size_t length)
{
    if (!record || !IsValidPhotoRecord(record, length) ||
        (Get16(record + kRecLength) & 0x7FFF) != length)
        return 0;
    CriticalLock hold(lock);
    if (!buffer_ || capacity_ < used_ + length) {
        // Capacity doubles until the record fits: with 1024 bytes, 900 used and 300 to add, the
        // new block has 2048.
        size_t capacity = capacity_ ? capacity_ : kPhotoDatabaseSpare;
        while (capacity < used_ + length) capacity *= 2;
        if (!Reserve(capacity)) return 0;
    }
    std::memcpy(buffer_.get() + used_, record, length);
    used_ += length;
    return 1;
}

int PhotoDatabase::Replace(std::u16string_view path, const uint8_t* record, size_t length)
{
    if (!record || !IsValidPhotoRecord(record, length) || (Get16(record + kRecLength) & 0x7FFF) != length)
        return 0;
    const uint32_t hash = HashPhotoPath(path);
    const size_t pathBytes = path.size() * 2;
    // The record must belong to `path` by hash, size and text. Otherwise the old record would be
    // removed and one for another photo put in its place.
    if (Get32(record + kRecHash) != hash || Get16(record + kRecPathBytes) != pathBytes ||
        GetText(record + kRecPath, pathBytes) != path)
        return 0;
    CriticalLock hold(lock);
    // Checked before anything moves: a damaged record (or no memory) leaves
    // the database as it was.
    for (size_t off = 0; off < used_;) {
        if (!IsValidPhotoRecord(buffer_.get() + off, used_ - off)) return 0;
        off += PhotoRecord(buffer_.get() + off).Length();
    }
    // Room is made for the new record on top of all the old ones, so it surely fits after the
    // matching ones are dropped.
    if (!buffer_ || capacity_ < used_ + length) {
        size_t capacity = capacity_ ? capacity_ : kPhotoDatabaseSpare;
        while (capacity < used_ + length) capacity *= 2;
        if (!Reserve(capacity)) return 0;
    }
    uint32_t useCount = 0;
    size_t kept = 0;
    for (size_t off = 0; off < used_;) {
        PhotoRecord rec(buffer_.get() + off);
        const size_t n = rec.Length();
        if (rec.Hash() == hash && rec.PathBytes() == pathBytes && rec.Path() == path) {
            useCount = std::max(useCount, rec.UseCount());  // the file is the same photo
        } else {
            // Source and target can overlap when a short gap is closed, hence memmove. Every
            // record with this path is dropped, so duplicates end up as one, with the highest use
            // count among them.
            if (kept != off) std::memmove(buffer_.get() + kept, rec.Bytes(), n);
            kept += n;
        }
        off += n;
    }
    std::memcpy(buffer_.get() + kept, record, length);
    PhotoRecord fresh(buffer_.get() + kept);
    fresh.SetSeen(true);
    if (useCount > fresh.UseCount()) fresh.SetUseCount(useCount);
    used_ = kept + length;
    return 1;
}

// The photo is read without the lock, which Replace takes only for the exchange. When stat fails,
// the write time is not filled in and the size stays as the metadata gave it.
int PhotoDatabase::RebuildRecord(std::u16string_view path)
{
    std::vector<uint8_t> record;
    if (!ReadPhotoInfo(path, record)) return 0;
    struct stat st;
    if (::stat(ToUtf8(path).c_str(), &st) == 0) {
        PhotoRecord fresh(record.data());
        fresh.SetWriteTime(PhotoWriteTimeFromNanoseconds(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
        fresh.SetFileSize(uint32_t(st.st_size));
    }
    return Replace(path, record.data(), record.size());
}

namespace {

// The path itself, or a path inside it when it is a folder.
bool IsAtOrBelow(std::u16string_view path, std::u16string_view place)
{
    // The slash test keeps "/a/bc" from counting as inside "/a/b". An empty place matches nothing,
    // so it cannot select the whole database.
    if (place.empty() || !path.starts_with(place)) return false;
    if (path.size() == place.size()) return true;
    return place.back() == u'/' || path[place.size()] == u'/';
}

}  // namespace

int PhotoDatabase::RefreshRecord(std::u16string_view path)
{
    {
        CriticalLock hold(lock);
        // Only a photo that already has a record is refreshed. The lock ends with this block, so
        // the file is read without it.
        if (!Find(path)) return 0;
    }
    if (RebuildRecord(path)) return 1;
    // The file can no longer be read as a photo: its old facts would lie.
    Forget(path);
    return 0;
}

int PhotoDatabase::Forget(std::u16string_view place)
{
    CriticalLock hold(lock);
    // The whole block is checked before the first move, so a damaged record leaves the database
    // unchanged. The 0 returned then is the same as for a place with no records.
    for (size_t off = 0; off < used_;) {
        if (!IsValidPhotoRecord(buffer_.get() + off, used_ - off)) return 0;
        off += PhotoRecord(buffer_.get() + off).Length();
    }
    int gone = 0;
    size_t kept = 0;
    for (size_t off = 0; off < used_;) {
        PhotoRecord rec(buffer_.get() + off);
        const size_t n = rec.Length();
        if (IsAtOrBelow(rec.Path(), place)) {
            ++gone;
        } else {
            if (kept != off) std::memmove(buffer_.get() + kept, rec.Bytes(), n);
            kept += n;
        }
        off += n;
    }
    used_ = kept;
    return gone;
}

int PhotoDatabase::FollowMove(std::u16string_view from, std::u16string_view to)
{
    if (from.empty() || to.empty() || from == to) return 0;
    // Path and use count are copied out first, because Forget removes the old records and moves
    // the others.
    struct Moved {
        std::u16string path;
        uint32_t uses;
    };
    std::vector<Moved> moved;
    ForEachRecord([&](PhotoRecord& rec) {
        std::u16string path = rec.Path();
        if (IsAtOrBelow(path, from)) moved.push_back({std::move(path), rec.UseCount()});
        return true;
    });
    if (moved.empty()) return 0;
    Forget(from);
    int done = 0;
    for (const Moved& m : moved) {
        // The part after `from` is kept: moving "/a" to "/b" turns "/a/x.jpg" into "/b/x.jpg".
        // When a single file moves, that part is empty and the new path is `to` itself.
        const std::u16string fresh = std::u16string(to) + m.path.substr(from.size());
        if (!RebuildRecord(fresh)) continue;
        ++done;
        CriticalLock hold(lock);
        // A rebuilt record starts without uses, so the old count is carried over. The record is
        // looked up again under the lock because Replace gives back no pointer.
        if (uint8_t* bytes = Find(fresh)) {
            PhotoRecord rec(bytes);
            if (m.uses > rec.UseCount()) rec.SetUseCount(m.uses);
        }
    }
    return done;
}

// The given pointer is only compared with the starts of the records, never read through, so one
// that no longer points to a record gives null and empty texts.
const uint8_t* PhotoDatabase::GetRecordTexts(const uint8_t* record, std::u16string* path,
                                             std::u16string* tags)
{
    if (path) path->clear();
    if (tags) tags->clear();
    const uint8_t* found = nullptr;
    ForEachRecord([&](PhotoRecord& rec) {
        if (rec.Bytes() != record) return true;
        if (path) *path = rec.Path();
        if (tags) *tags = rec.Tags();
        found = rec.Bytes();
        return false;
    });
    return found;
}

PhotoDatabase& GetPhotoDatabase()
{
    // Never destroyed: a scan pass given up at the end may still reach it.
    static PhotoDatabase* const database = new PhotoDatabase;
    return *database;
}

// ------------------------------------------------------------------- helpers

uint32_t HashPhotoPath(std::u16string_view path)
{
    static const uint32_t primes[13] = {2, 3, 5, 7, 11, 13, 17, 23, 29, 31, 37, 41, 43};
    uint32_t s = 0;
    uint8_t x = 0;
    const size_t n = std::min<size_t>(path.size(), 1024);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t c = UpperUnit(path[i]);
        s += c << 22;
        const uint32_t d = c * primes[i % 13];
        x ^= uint8_t(d);
        s += d << 8;
    }
    return s + x;
}

// Counts steps of 100 nanoseconds and keeps the low 32 bits, which wrap after about 429 seconds.
// Values can therefore be compared for equality but not for order.
uint32_t PhotoWriteTimeFromNanoseconds(int64_t secondsSince1970, int64_t nanoseconds)
{
    return uint32_t(uint64_t(secondsSince1970) * 10000000u + uint64_t(nanoseconds / 100));
}

namespace {

// Cuts a tag text to at most maxUnits, at a blank when one is near the end.
std::u16string_view FitTags(std::u16string_view tags, size_t maxUnits)
{
    if (tags.size() <= maxUnits) return tags;
    // One unit more than the limit is searched, so a word ending exactly there is kept: "ab cd ef"
    // cut to 5 gives "ab cd". Without a blank in that range, no tags remain.
    size_t cut = tags.substr(0, maxUnits + 1).find_last_of(u' ');
    if (cut == std::u16string_view::npos) return {};
    return tags.substr(0, cut);
}

}  // namespace

// Fills a zeroed record, so whatever the photo does not give reads as 0. A path too long for a
// record, an unreadable file or a zero width or height returns 0 before `out` is touched.
int ReadPhotoInfo(std::u16string_view path, std::vector<uint8_t>& out)
{
    const size_t pathBytes = path.size() * 2;
    if (path.empty() || kPhotoRecordHeaderSize + pathBytes > kPhotoRecordMaxLength) return 0;
    PhotoMetadata meta;
    if (!meta.ReadFile(path)) return 0;
    if (meta.width == 0 || meta.height == 0) return 0;

    const std::u16string_view tags =
        FitTags(meta.tags, (kPhotoRecordMaxLength - kPhotoRecordHeaderSize - pathBytes) / 2);
    const size_t length = kPhotoRecordHeaderSize + pathBytes + tags.size() * 2;
    out.assign(length, 0);
    uint8_t* r = out.data();
    Put32(r + kRecMarker, kPhotoRecordMarker);
    Put16(r + kRecLength, uint16_t(length | kPhotoRecordSeenBit));
    int type = GetImageFileType(path);
    r[kRecFileType] = uint8_t(type);
    Put16(r + kRecWidth, meta.width);
    Put16(r + kRecHeight, meta.height);

    uint32_t dateBits = 0;
    if (!meta.make.empty() || !meta.model.empty() || meta.exposureTime.denominator != 0 ||
        meta.fNumber.denominator != 0)
        dateBits |= 1;
    Put32(r + kRecHash, HashPhotoPath(path));
    Put32(r + kRecFileSize, meta.fileSize);

    // Exposure: the full values, and a reduced pair for the 16-bit fields.
    uint32_t num = meta.exposureTime.numerator, den = meta.exposureTime.denominator;
    Put32(r + kRecWideExposureNum, num);
    Put32(r + kRecWideExposureDen, den);
    if (num > 0xFFFF || den > 0xFFFF) {
        // Both divided by one factor; a non-zero part stays non-zero.
        // Worked in 64 bits: a part near 2^32 must not wrap the factor to 0.
        const uint64_t scale = (uint64_t(std::max(num, den)) + 0xFFFE) / 0xFFFF;
        num = num ? uint32_t(std::max<uint64_t>(num / scale, 1)) : 0;
        den = den ? uint32_t(std::max<uint64_t>(den / scale, 1)) : 0;
    }
    Put16(r + kRecExposureNum16, uint16_t(num));
    Put16(r + kRecExposureDen16, uint16_t(den));

    uint32_t fnumber10 = 0;
    if (meta.fNumber.denominator != 0)
        fnumber10 = uint32_t(uint64_t(meta.fNumber.numerator) * 10 / meta.fNumber.denominator);
    Put32(r + kRecWideFNumber10, fnumber10);
    r[kRecFNumber10] = uint8_t(std::min<uint32_t>(fnumber10, 255));

    // Colour space takes bits 0 and 1, metering bits 2 to 5 and flash bits 6 and 7; a value of
    // 0xFFFF leaves its bits at 0. Values 1, 5 and 1 give 1 + 20 + 64 = 85.
    uint8_t bits = 0;
    if (meta.colorSpace != 0xFFFF) bits |= meta.colorSpace & 3;
    if (meta.meteringMode != 0xFFFF) bits |= (meta.meteringMode & 0xF) << 2;
    if (meta.flash != 0xFFFF) bits |= (meta.flash & 3) << 6;
    r[kRecExposureBits] = bits;
    const uint32_t iso = meta.iso != 0xFFFF ? meta.iso : 0;
    Put32(r + kRecWideIso, iso);
    r[kRecIso50] = uint8_t(std::min<uint32_t>(iso / 50, 255));
    r[kRecWideFlags] = 1;

    // The digitized date comes first and the taken date is used only when its year is 0. With
    // neither, the date bits stay 0 and only the camera flag may be set.
    if (meta.dateDigitized.year != 0)
        dateBits |= PackDate(meta.dateDigitized);
    else if (meta.dateTaken.year != 0)
        dateBits |= PackDate(meta.dateTaken);
    Put32(r + kRecDateBits, dateBits);

    Put16(r + kRecPathBytes, uint16_t(pathBytes));
    Put16(r + kRecTagBytes, uint16_t(tags.size() * 2));
    PutText(r + kRecPath, path);
    PutText(r + kRecPath + pathBytes, tags);
    if (!meta.make.empty()) PutAscii7(r + kRecMake, meta.make, 15);
    if (!meta.model.empty()) PutAscii7(r + kRecModel, meta.model, 31);

    // Degrees, minutes and seconds become one number, south negative. East is the negative side
    // for longitude, so 13 degrees 24 minutes east is stored as -13.4; GPS captions depend on that
    // sign. Both stay 0 without a latitude.
    double latitude = 0, longitude = 0;
    if (meta.latitudeRef != 0 && meta.latitude[0].denominator > 0) {
        latitude = RationalValue(meta.latitude[0]) + RationalValue(meta.latitude[1]) / 60 +
                   RationalValue(meta.latitude[2]) / 3600;
        if (meta.latitudeRef == 'S') latitude = -latitude;
        longitude = RationalValue(meta.longitude[0]) + RationalValue(meta.longitude[1]) / 60 +
                    RationalValue(meta.longitude[2]) / 3600;
        if (meta.longitudeRef == 'E') longitude = -longitude;
    }
    PutF64(r + kRecLatitude, latitude);
    PutF64(r + kRecLongitude, longitude);
    return 1;
}

// Cuts a text at blanks into the caller's fixed slots and returns how many were filled; slots past
// that count are not touched. Words beyond the last slot are ignored.
int SplitTagWords(std::u16string_view text, char16_t slots[kTagWordSlots][kTagWordUnits])
{
    auto isBlank = [](char16_t c) { return c == u' '; };
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    int count = 0;
    while (i < text.size() && count < kTagWordSlots) {
        while (i < text.size() && isBlank(text[i])) ++i;
        if (i == text.size()) break;
        size_t start = i;
        while (i < text.size() && !isBlank(text[i])) ++i;
        // Cut before the comparison, so two long words that agree in the units kept count as one.
        // The unit left over holds the terminator that the comparison with stored words needs.
        std::u16string_view word = text.substr(start, std::min<size_t>(i - start, kTagWordUnits - 1));
        bool duplicate = false;
        for (int k = 0; k < count && !duplicate; ++k) {
            std::u16string_view stored(slots[k]);
            duplicate = stored.size() == word.size() &&
                        std::equal(word.begin(), word.end(), stored.begin(), [](char16_t a, char16_t b) {
                            return UpperUnit(a) == UpperUnit(b);
                        });
        }
        if (duplicate) continue;
        std::fill(slots[count], slots[count] + kTagWordUnits, u'\0');
        std::copy(word.begin(), word.end(), slots[count]);
        ++count;
    }
    return count;
}
