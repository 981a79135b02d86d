/*
 * Builds photo records byte by byte, passes them to the database's append, replace, load, save,
 * compact and forget calls, and checks what comes back from memory or from the file. A saved file
 * is one version byte with the records laid end to end after it, so changing a field or cutting
 * the tail turns a good file into a damaged one. Round trips go through a second database object,
 * which sees what reached the disk and not what the first still holds. Look-ups return pointers
 * into the shared record buffer, so the tests hold the database's lock around them. The photo
 * reader is tested on JPEG files made with command-line tools, and its output must follow the same
 * record layout.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "shell/catalog/PhotoDatabase.h"
#include "support/TestSupport.h"

namespace photodatabasetest {

using namespace testsupport;

namespace {

// Stores the low byte first, whatever the machine's own byte order: 640 is 0x0280 and goes in as
// 0x80, 0x02. The caller must leave room for two bytes at the offset.
void Put16(std::vector<uint8_t>& r, size_t at, uint16_t v)
{
    r[at] = uint8_t(v);
    r[at + 1] = uint8_t(v >> 8);
}

// A consistent record of a path and tag text, built byte by byte as the
// file holds it.
std::vector<uint8_t> MakeRecord(std::u16string_view path, std::u16string_view tags = {}, bool seen = true)
{
    // Texts are UTF-16 without terminators, two bytes a unit. "/p/b.jpg" with the tag text "tag"
    // adds 2 * (8 + 3) = 22 bytes to the header.
    const size_t length = kPhotoRecordHeaderSize + 2 * (path.size() + tags.size());
    std::vector<uint8_t> r(length, 0);
    // Four 0xFF bytes open a record. The loader stops at a record that lacks them, which the
    // "wrong marker" case below relies on.
    std::memset(r.data(), 0xFF, 4);
    // The seen mark shares the 16-bit field with the length, so a length must stay small enough
    // not to use that bit itself.
    Put16(r, kRecLength, uint16_t(length | (seen ? kPhotoRecordSeenBit : 0)));
    const uint32_t hash = HashPhotoPath(path);
    for (int i = 0; i < 4; ++i) r[kRecHash + i] = uint8_t(hash >> (8 * i));
    Put16(r, kRecWidth, 640);
    Put16(r, kRecHeight, 480);
    // Both text sizes count bytes, not characters, and together with the header they must add up
    // to the length field, or the record is refused.
    Put16(r, kRecPathBytes, uint16_t(2 * path.size()));
    Put16(r, kRecTagBytes, uint16_t(2 * tags.size()));
    // The position runs on from the path into the tags, so the tag text starts right behind the
    // last path character with no gap.
    size_t at = kRecPath;
    for (std::u16string_view text : {path, tags}) {
        for (char16_t c : text) {
            Put16(r, at, c);
            at += 2;
        }
    }
    return r;
}

// Joins the records behind the version byte with nothing between them. The default of 3 is the
// version a save writes; another value makes a file the loader sets aside.
std::vector<uint8_t> FileOf(std::initializer_list<std::vector<uint8_t>> records, uint8_t version = 3)
{
    std::vector<uint8_t> bytes{version};
    for (const auto& r : records) bytes.insert(bytes.end(), r.begin(), r.end());
    return bytes;
}

// A file that cannot be read gives the same empty vector as an empty file, so a test that depends
// on the difference has to check for it separately.
std::vector<uint8_t> ReadAll(const std::string& path)
{
    return fsys::ReadFileBytes(path).value_or(std::vector<uint8_t>{});
}

}  // namespace

TEST(HashPhotoPath, KnownValuesAndCaseFolding)
{
    // Fixed values pin the hash itself. Records carry it in the file, so a changed function would
    // no longer agree with databases already saved.
    EXPECT_EQ(0x10408282u, HashPhotoPath(u"A"));
    EXPECT_EQ(0x8A56342Au, HashPhotoPath(u"C:\\A.JPG"));
    // Paths that differ in case share a hash, while a look-up tells them apart. A matching hash is
    // therefore not enough to call two paths equal; the texts must be compared too.
    EXPECT_EQ(HashPhotoPath(u"C:\\A.JPG"), HashPhotoPath(u"c:\\a.jpg"));
    EXPECT_EQ(0u, HashPhotoPath(u""));
    // Only the first 1,024 characters count.
    std::u16string longPath(1024, u'x');
    EXPECT_EQ(HashPhotoPath(longPath), HashPhotoPath(longPath + u"tail"));
}

// Words are split at spaces, and repeats are dropped without regard to case, the first spelling
// staying: "beach  Sea sea BEACH sunset" gives beach, Sea and sunset.
TEST(SplitTagWords, UniqueWordsCutAndCounted)
{
    struct Case {
        std::u16string text;
        std::vector<std::u16string> words;
    };
    // A word of 40 characters is cut to its first 33. The seven left over are dropped and do not
    // become a word of their own, so the next result is "x".
    const std::u16string forty(40, u'w');
    std::u16string many;
    // Twenty different words, "ta" to "tt", of which the first sixteen are expected back; the
    // other four are ignored without an error.
    for (int i = 0; i < 20; ++i) many += u"t" + std::u16string(1, char16_t(u'a' + i)) + u" ";
    std::vector<std::u16string> sixteen;
    for (int i = 0; i < 16; ++i) sixteen.push_back(u"t" + std::u16string(1, char16_t(u'a' + i)));
    const Case cases[] = {
        {u"beach  Sea sea BEACH sunset", {u"beach", u"Sea", u"sunset"}},
        {u"   ", {}},
        {u"", {}},
        {u"  lead trail  ", {u"lead", u"trail"}},
        {forty + u" x", {forty.substr(0, 33), u"x"}},
        {many, sixteen},
    };
    for (const Case& c : cases) {
        char16_t slots[kTagWordSlots][kTagWordUnits];
        // Filling the slots with a non-zero pattern exposes a missing terminator: the comparison
        // below reads a slot up to its first zero unit and would run on into the 0x55 bytes.
        std::memset(slots, 0x55, sizeof slots);
        const int n = SplitTagWords(c.text, slots);
        // The count has to match before the loop runs, since it indexes the expected words by the
        // returned number.
        ASSERT_EQ(int(c.words.size()), n) << ToUtf8(c.text);
        for (int i = 0; i < n; ++i) EXPECT_EQ(c.words[i], std::u16string(slots[i])) << ToUtf8(c.text);
    }
}

TEST(PhotoDatabase, SaveAndLoadRoundTripWithExactPaths)
{
    ScopedTempDir dir;
    PhotoDatabase db;
    db.SetFolder(dir.Path() + "/settings");  // made on save
    // Neither the folder nor the file exists yet. Having nothing to read counts as a successful
    // load of an empty database.
    ASSERT_EQ(1, db.Load());
    // The first two paths differ in one letter's case and so share a hash, and the third holds a
    // character outside ASCII. All three must come back unchanged.
    const std::u16string paths[] = {u"/photos/Beach.jpg", u"/photos/beach.jpg", u"/photos/ü/Nacht.PNG"};
    for (const auto& p : paths) {
        auto r = MakeRecord(p, p == paths[0] ? u"sea sun" : u"");
        ASSERT_EQ(1, db.Append(r.data(), r.size()));
    }
    ASSERT_EQ(1, db.Save());
    const auto file = ReadAll(db.FilePath());
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(3, file[0]);
    // The used size counts record bytes alone; the version byte accounts for the one extra byte in
    // the file.
    EXPECT_EQ(db.Used() + 1, file.size());

    PhotoDatabase back;
    back.SetFolder(dir.Path() + "/settings");
    ASSERT_EQ(1, back.Load());
    EXPECT_EQ(3u, back.RecordCount());
    // A load leaves spare room behind the records it read, so that appends can follow without the
    // buffer having to grow at once.
    EXPECT_GE(back.Capacity(), back.Used() + kPhotoDatabaseSpare);
    // Held to the end of the test, because the pointers returned below are used well after the
    // look-ups that gave them.
    CriticalLock hold(back.lock);
    for (const auto& p : paths) {
        uint8_t* found = back.Find(p);
        ASSERT_NE(nullptr, found) << ToUtf8(p);
        EXPECT_EQ(p, PhotoRecord(found).Path());  // case kept, not upper-cased
    }
    EXPECT_EQ(u"sea sun", PhotoRecord(back.Find(paths[0])).Tags());
    // Paths differing only in case are different photos; a prefix is not a match.
    EXPECT_EQ(nullptr, back.Find(u"/PHOTOS/BEACH.JPG"));
    EXPECT_EQ(nullptr, back.Find(u"/photos/Beach.jp"));
    std::u16string path, tags;
    const uint8_t* first = back.Find(paths[0]);
    EXPECT_EQ(first, back.GetRecordTexts(first, &path, &tags));
    EXPECT_EQ(paths[0], path);
    // Four bytes in, the pointer is past the marker and no longer at the start of a record. The
    // call must refuse it and also clear the path left over from the successful call before.
    EXPECT_EQ(nullptr, back.GetRecordTexts(first + 4, &path, &tags));
    EXPECT_TRUE(path.empty());
}

// Reading ends at the first record that fails a check. What came before it is kept, what follows
// is given up even if it is sound, and the whole file is kept under a ".bad" name.
TEST(PhotoDatabase, DamagedFilesEndTheReadAndAreSetAside)
{
    const auto a = MakeRecord(u"/p/a.jpg");
    const auto b = MakeRecord(u"/p/b.jpg", u"tag");
    // Replaces the entire length field of a copy of b, which also clears its seen mark, and leaves
    // the texts as they were.
    auto withLength = [&](uint16_t length) {
        auto r = b;
        Put16(r, kRecLength, length);
        return r;
    };
    auto badMarker = b;
    badMarker[0] = 0;
    auto inconsistent = b;
    // The tag text really takes 6 bytes. Claiming 200 while the length field stays the same makes
    // the sizes contradict each other, though the record itself ends where it should.
    Put16(inconsistent, kRecTagBytes, 200);
    auto cut = FileOf({a, b});
    // Takes five bytes from the end of the second record, so its length field now points past the
    // end of the file.
    cut.resize(cut.size() - 5);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        size_t records;  // kept
        bool setAside;
    };
    // "zero length first" keeps nothing although a sound record follows, since without a usable
    // length there is no telling where the next one starts. An empty file holds nothing worth
    // saving and is not set aside.
    const Case cases[] = {
        {"whole", FileOf({a, b}), 2, false},
        {"zero length", FileOf({a, withLength(0)}), 1, true},
        {"zero length first", FileOf({withLength(0), a}), 0, true},
        {"length past the end", FileOf({a, withLength(0x7FFF)}), 1, true},
        {"length below the header", FileOf({a, withLength(100)}), 1, true},
        {"length and texts disagree", FileOf({a, inconsistent}), 1, true},
        {"wrong marker", FileOf({a, badMarker}), 1, true},
        {"cut short", cut, 1, true},
        {"header only", std::vector<uint8_t>{3, 0xFF, 0xFF}, 0, true},
        {"other version", FileOf({a, b}, 2), 0, true},
        {"empty file", {}, 0, false},
    };
    for (const Case& c : cases) {
        ScopedTempDir dir;
        PhotoDatabase db;
        db.SetFolder(dir.Path());
        ASSERT_TRUE(fsys::WriteFileBytes(db.FilePath(), c.file));
        // Damage does not make the load fail. It returns 1 in each of these cases, and the caller
        // learns of the damage in other ways.
        ASSERT_EQ(1, db.Load()) << c.name;
        EXPECT_EQ(c.records, db.RecordCount()) << c.name;
        EXPECT_EQ(c.setAside, fsys::Exists(db.FilePath() + ".bad")) << c.name;
        if (c.setAside) {
            // Compares with the bytes first written, so the copy must include the damaged part and
            // whatever lay behind it.
            EXPECT_EQ(c.file, ReadAll(db.FilePath() + ".bad")) << c.name;
        }
        // The kept records stay usable: lookups, compaction and saving.
        CriticalLock hold(db.lock);
        // Record a comes first wherever anything is kept, so finding it depends just on whether
        // the count is above zero.
        EXPECT_EQ(c.records > 0, db.Find(u"/p/a.jpg") != nullptr) << c.name;
        // The kept records were built with the seen mark, so compaction has nothing to drop and
        // the count must stay the same.
        EXPECT_EQ(1, db.Compact()) << c.name;
        EXPECT_EQ(c.records, db.RecordCount()) << c.name;
    }
}

// A file the reader does not take whole is never saved over: it is set
// aside beside the new database (as a damaged one is) with every byte, or,
// where it cannot move, left in place while saves write nothing.
TEST(PhotoDatabase, AFileTheReaderDidNotReadIsSetAsideOrLeftAloneNeverSavedOver)
{
    using Reason = PhotoDatabase::SetAsideReason;
    const auto a = MakeRecord(u"/p/a.jpg");
    const auto b = MakeRecord(u"/p/b.jpg", u"tag");
    const auto added = MakeRecord(u"/p/new.jpg");
    auto cut = FileOf({a, b});
    cut.resize(cut.size() - 5);
    // The first byte is the letter O and not 3, so the text is taken for a database of another
    // version and no record is looked for in it.
    const std::vector<uint8_t> oldText{'O', 'L', 'D', ' ', 'D', 'B', '\n'};
    struct Case {
        const char* name;
        // Puts the file (and what lies beside it) in place.
        std::function<void(const std::string& file)> make;
        Reason reason;       // kNone: not set aside
        bool leftInPlace;    // not read, not moved, not saved over
        size_t records;      // read from it
    };
    // The returned function holds its own copy of the bytes, because it runs long after this call
    // has ended. A failed assertion inside it leaves that function alone, not the test.
    const auto write = [](std::vector<uint8_t> bytes) {
        return [bytes](const std::string& file) { ASSERT_TRUE(fsys::WriteFileBytes(file, bytes)); };
    };
    const Case cases[] = {
        {"text of an old program", write(oldText), Reason::kOtherVersion, false, 0},
        {"records of version 2", write(FileOf({a, b}, 2)), Reason::kOtherVersion, false, 0},
        {"cut short", write(cut), Reason::kDamaged, false, 1},
        {"larger than the reader takes (sparse)",
         [](const std::string& file) {
             // Writes the version byte and then stretches the file to one byte above the limit,
             // the smallest size that must be refused. The stretched part is a hole, so the test
             // needs hardly any disk space.
             const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
             ASSERT_GE(fd, 0);
             const uint8_t version = kPhotoDatabaseVersion;
             ASSERT_EQ(::write(fd, &version, 1), 1);
             ASSERT_EQ(::ftruncate(fd, off_t(kPhotoDatabaseMaxBytes + 1)), 0);
             ::close(fd);
         },
         Reason::kTooLarge, false, 0},
        {"a folder in its place", [](const std::string& file) { ASSERT_TRUE(fsys::MakeDirectories(file)); },
         Reason::kNone, true, 0},
        {"another version with every set-aside name taken",
         [&](const std::string& file) {
             ASSERT_TRUE(fsys::WriteFileBytes(file, oldText));
             // Plain empty files: a thousand synced saves would only be slow.
             for (int n = 1; n <= 999; ++n) {
                 // The names run ".bad", ".bad.2", ".bad.3" and so on up to ".bad.999". With these
                 // taken, the loader has no name left to move the file to.
                 const std::string aside = file + ".bad" + (n == 1 ? "" : "." + std::to_string(n));
                 // O_EXCL makes the open fail if the name exists already, so a mistake in building
                 // the names shows up here.
                 const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                 ASSERT_GE(fd, 0) << aside;
                 ::close(fd);
             }
         },
         Reason::kNone, true, 0},
    };
    for (const Case& c : cases) {
        ScopedTempDir dir;
        PhotoDatabase db;
        db.SetFolder(dir.Path());
        const std::string file = db.FilePath();
        c.make(file);
        // Has no value when a folder stands in the file's place. The branches below use that to
        // choose between comparing bytes and checking that the folder is still there.
        const auto before = fsys::IsRegularFile(file) ? fsys::FileSize(file) : std::nullopt;
        // Files of 4096 bytes or more are left unread and compared by size alone, which spares
        // loading the sparse one into memory.
        const auto beforeBytes = before && *before < 4096 ? ReadAll(file) : std::vector<uint8_t>{};
        ASSERT_EQ(1, db.Load()) << c.name;
        EXPECT_EQ(c.records, db.RecordCount()) << c.name;
        EXPECT_EQ(c.reason != Reason::kNone, db.LastLoadSetAside()) << c.name;
        EXPECT_EQ(c.reason, db.LastSetAsideReason()) << c.name;
        EXPECT_EQ(c.leftInPlace, db.KeepsUnreadFile()) << c.name;
        // Adding in memory works even when the file could not be read or moved. It also gives the
        // save something to write, so a refusal below is not for want of records.
        ASSERT_EQ(1, db.Append(added.data(), added.size())) << c.name;
        if (c.leftInPlace) {
            // As long as the unread file is in place, a save reports failure and leaves the size
            // and the bytes on disk as they were.
            EXPECT_EQ(0, db.Save()) << c.name;
            EXPECT_EQ(before, fsys::IsRegularFile(file) ? fsys::FileSize(file) : std::nullopt) << c.name;
            if (before) {
                EXPECT_EQ(beforeBytes, ReadAll(file)) << c.name;
            } else {
                EXPECT_TRUE(fsys::IsDirectory(file)) << c.name;
            }
            // The checks below expect the file under its ".bad" name. With the names used up, that
            // name belongs to one of the empty placeholders.
            continue;
        }
        // Set aside whole under the name a damaged file gets.
        EXPECT_EQ(file + ".bad", db.LastSetAsidePath()) << c.name;
        EXPECT_EQ(before, fsys::FileSize(file + ".bad")) << c.name;
        if (!beforeBytes.empty()) {
            EXPECT_EQ(beforeBytes, ReadAll(file + ".bad")) << c.name;
        }
        // The new database holds what was read and what came since; the
        // file set aside is untouched by the save.
        ASSERT_EQ(1, db.Save()) << c.name;
        PhotoDatabase back;
        back.SetFolder(dir.Path());
        ASSERT_EQ(1, back.Load()) << c.name;
        // The new file is well formed, so reading it sets nothing aside; otherwise a later load
        // could add one more ".bad" file after another.
        EXPECT_FALSE(back.LastLoadSetAside()) << c.name;
        // For the cut file this is the one record read plus the one added, 2 in total. The other
        // files gave none, so they end with 1.
        EXPECT_EQ(c.records + 1, back.RecordCount()) << c.name;
        EXPECT_EQ(before, fsys::FileSize(file + ".bad")) << c.name;
    }
}

TEST(PhotoDatabase, CompactKeepsSeenRecordsOnly)
{
    ScopedTempDir dir;
    PhotoDatabase db;
    db.SetFolder(dir.Path());
    const auto keep1 = MakeRecord(u"/k/1.jpg", u"x", true);
    // The one record without the seen mark, placed between two that have it, so that compaction
    // must close a gap and not merely shorten the end.
    const auto gone = MakeRecord(u"/k/2.jpg", u"", false);
    const auto keep2 = MakeRecord(u"/k/3.jpg", u"", true);
    for (const auto* r : {&keep1, &gone, &keep2}) ASSERT_EQ(1, db.Append(r->data(), r->size()));
    ASSERT_EQ(1, db.Compact());
    // The used size must shrink to the exact sum of the two kept records, with no bytes of the
    // dropped one left between them.
    EXPECT_EQ(keep1.size() + keep2.size(), db.Used());
    CriticalLock hold(db.lock);
    EXPECT_NE(nullptr, db.Find(u"/k/1.jpg"));
    EXPECT_EQ(nullptr, db.Find(u"/k/2.jpg"));
    ASSERT_NE(nullptr, db.Find(u"/k/3.jpg"));
    EXPECT_TRUE(PhotoRecord(db.Find(u"/k/3.jpg")).Seen());

    // With the marks gone, the same compaction treats the remaining records as unseen and empties
    // the database.
    db.ClearSeenMarks();
    ASSERT_EQ(1, db.Compact());
    EXPECT_EQ(0u, db.Used());
    // No records: the file is left empty and the save says so.
    EXPECT_EQ(0, db.Save());
    // Zero bytes, so not even the version byte is written. Loading such a file later counts as an
    // empty database, not as a damaged one.
    EXPECT_EQ(std::optional<uint64_t>(0), fsys::FileSize(db.FilePath()));
}

// A place matches a record whose path is equal to it, or whose path continues behind it at a
// slash. A shared beginning alone does not count.
TEST(PhotoDatabase, ForgettingAPlaceDropsItsFileOrEverythingBelowTheFolder)
{
    struct Case {
        const char16_t* place;
        std::vector<std::u16string> left;
    };
    // Forgetting "/k/a" removes "/k/a/1.jpg" and "/k/a/b/2.jpg" but spares "/k/a.jpg" and
    // "/k/ab/3.jpg", which merely begin with the same letters. A closing slash makes no
    // difference, and an empty place removes nothing although it is a prefix of every path.
    const Case cases[] = {
        {u"/k/a.jpg", {u"/k/ab.jpg", u"/k/a/1.jpg", u"/k/a/b/2.jpg", u"/k/ab/3.jpg"}},
        {u"/k/a", {u"/k/a.jpg", u"/k/ab.jpg", u"/k/ab/3.jpg"}},
        {u"/k/a/", {u"/k/a.jpg", u"/k/ab.jpg", u"/k/ab/3.jpg"}},
        {u"/k/a/b", {u"/k/a.jpg", u"/k/ab.jpg", u"/k/a/1.jpg", u"/k/ab/3.jpg"}},
        {u"/x", {u"/k/a.jpg", u"/k/ab.jpg", u"/k/a/1.jpg", u"/k/a/b/2.jpg", u"/k/ab/3.jpg"}},
        {u"", {u"/k/a.jpg", u"/k/ab.jpg", u"/k/a/1.jpg", u"/k/a/b/2.jpg", u"/k/ab/3.jpg"}},
    };
    for (const Case& c : cases) {
        PhotoDatabase db;
        for (const char16_t* path : {u"/k/a.jpg", u"/k/ab.jpg", u"/k/a/1.jpg", u"/k/a/b/2.jpg", u"/k/ab/3.jpg"}) {
            const auto r = MakeRecord(path, u"t");
            ASSERT_EQ(1, db.Append(r.data(), r.size()));
        }
        // The return value is the number of records dropped: for "/k/a" three paths are left of
        // five, so it must be 2.
        EXPECT_EQ(5 - int(c.left.size()), db.Forget(c.place)) << ToUtf8(c.place);
        std::vector<std::u16string> left;
        db.ForEachRecord([&](PhotoRecord& r) {
            left.push_back(r.Path());
            return true;
        });
        // Compares the order as well, so the records that remain must still come in the order in
        // which they were appended.
        EXPECT_EQ(c.left, left) << ToUtf8(c.place);
    }
}

TEST(PhotoDatabase, AMovedPhotoKeepsItsUseCountAndAMissingOneLosesItsRecord)
{
    ScopedTempDir dir;
    const std::string from = dir.File("old.jpg"), to = dir.File("new.jpg");
    ASSERT_EQ(0, RunCommand("convert -size 30x20 xc:red " + ShellQuote(from)));
    PhotoDatabase db;
    ASSERT_EQ(1, db.RebuildRecord(FromUtf8(from)));
    {
        CriticalLock g(db.lock);
        // The use count lives in the record and cannot be read from the photo, so a move that
        // simply built a new record from the file would lose it.
        PhotoRecord(db.Find(FromUtf8(from))).SetUseCount(7);
    }
    ASSERT_EQ(0, std::rename(from.c_str(), to.c_str()));
    // Called after the rename, when the old path is gone and the new one exists. The lock was
    // released at the end of the block above.
    EXPECT_EQ(1, db.FollowMove(FromUtf8(from), FromUtf8(to)));
    CriticalLock g(db.lock);
    EXPECT_EQ(nullptr, db.Find(FromUtf8(from)));
    ASSERT_NE(nullptr, db.Find(FromUtf8(to)));
    EXPECT_EQ(7u, PhotoRecord(db.Find(FromUtf8(to))).UseCount());
    EXPECT_EQ(30, PhotoRecord(db.Find(FromUtf8(to))).Width());
    // Refreshing a file that went: its record goes, a path without one stays out.
    ASSERT_TRUE(fsys::RemoveFile(to));
    // The file is gone, so 0 comes back, but the call still has an effect: the record of that path
    // is removed.
    EXPECT_EQ(0, db.RefreshRecord(FromUtf8(to)));
    EXPECT_EQ(nullptr, db.Find(FromUtf8(to)));
    EXPECT_EQ(0u, db.RecordCount());
}

TEST(PhotoDatabase, AppendGrowsAndRefusesBrokenRecords)
{
    PhotoDatabase db;
    auto good = MakeRecord(u"/g.jpg");
    auto broken = good;
    // "/g.jpg" has 6 characters and so takes 12 bytes. Saying 4 makes the text sizes disagree with
    // the record's length.
    Put16(broken, kRecPathBytes, 4);
    EXPECT_EQ(0, db.Append(broken.data(), broken.size()));
    // The record is sound, but the size passed is one byte less than its own length field says, so
    // it must not be taken.
    EXPECT_EQ(0, db.Append(good.data(), good.size() - 1));
    EXPECT_EQ(0u, db.Used());
    // Enough records to double the first 1,024,000 bytes at least once.
    const std::u16string longName(900, u'n');
    const auto big = MakeRecord(u"/" + longName);
    size_t total = 0;
    // Stops at the first total above the spare size. The buffer has then outgrown its first
    // 1,024,000 bytes once, and doubling gives 2,048,000.
    while (total <= kPhotoDatabaseSpare) {
        ASSERT_EQ(1, db.Append(big.data(), big.size()));
        total += big.size();
    }
    EXPECT_EQ(total, db.Used());
    EXPECT_EQ(2 * kPhotoDatabaseSpare, db.Capacity());
    // The records are equal in size, so the division has no remainder and gives the number of
    // appends.
    EXPECT_EQ(total / big.size(), db.RecordCount());
}

TEST(PhotoDatabase, SaveReportsAnUnwritableFolder)
{
    ScopedTempDir dir;
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File("plain"), "x", 1));
    PhotoDatabase db;
    db.SetFolder(dir.File("plain"));  // a file where the folder should be
    // A save without records returns 0 as well, so without this record the check below would pass
    // even if the folder could be written.
    const auto r = MakeRecord(u"/s.jpg");
    ASSERT_EQ(1, db.Append(r.data(), r.size()));
    EXPECT_EQ(0, db.Save());
}

namespace {

// A small JPEG with the given EXIF items (exiv2 -M commands).
std::string MakePhoto(const ScopedTempDir& dir, const std::string& name,
                      const std::vector<std::string>& sets)
{
    const std::string path = dir.File(name);
    // An EXPECT is used because the ASSERT forms return without a value and cannot stand in a
    // function that returns a string.
    EXPECT_EQ(0, RunCommand("convert -size 24x16 xc:teal " + ShellQuote(path)));
    if (sets.empty()) return path;
    std::string cmd = "exiv2 -q";
    // Each item is quoted as an argument of its own, so values with spaces, such as a date and
    // time, reach the tool in one piece.
    for (const auto& s : sets) cmd += " -M" + ShellQuote("set " + s);
    EXPECT_EQ(0, RunCommand(cmd + " " + ShellQuote(path)));
    return path;
}

}  // namespace

TEST(ReadPhotoInfo, StoresCameraDataWithoutWrapping)
{
    BV_REQUIRE_TOOLS("convert", "exiv2");
    ScopedTempDir dir;
    struct Case {
        std::string name;
        std::vector<std::string> sets;
        // The wide fields hold the full values, the F-number times ten: 56/10 is stored as 56 and
        // 28/1 as 280.
        uint32_t iso, fnumber10, expNum, expDen;
        // The byte fields hold the ISO value divided by 50 and the F-number times ten, with 255 as
        // the ceiling. ISO 100 gives 2; ISO 12800 would give 256 and F28 would give 280, so both
        // are held at 255.
        uint8_t iso50Byte, fnumberByte;
        // Degrees with north positive and west positive. 139 degrees 45 minutes east is therefore
        // -139.75, and 70 degrees west is +70.
        double latitude, longitude;
        // The maker's name is cut to 15 characters: "Testcam Extra Long Make" becomes "Testcam
        // Extra L".
        const char* make;
        bool camera;
    };
    const Case cases[] = {
        {"Tokyo Night.jpg",
         {"Exif.Photo.ISOSpeedRatings Short 12800", "Exif.Photo.FNumber Rational 28/1",
          "Exif.Photo.ExposureTime Rational 1/250", "Exif.Image.Make Ascii Testcam Extra Long Make",
          "Exif.Image.Model Ascii TC 100", "Exif.Photo.DateTimeOriginal Ascii 2021:06:05 14:03:02",
          "Exif.GPSInfo.GPSLatitudeRef Ascii N", "Exif.GPSInfo.GPSLatitude Rational 35/1 30/1 0/1",
          "Exif.GPSInfo.GPSLongitudeRef Ascii E", "Exif.GPSInfo.GPSLongitude Rational 139/1 45/1 0/1",
          "Exif.Photo.MeteringMode Short 5", "Exif.Photo.Flash Short 1",
          "Exif.Photo.ColorSpace Short 1", "Exif.Image.0xcf61 Ascii city night"},
         12800, 280, 1, 250, 255, 255, 35.5, -139.75, "Testcam Extra L", true},
        {"day.jpg",
         {"Exif.Photo.ISOSpeedRatings Short 100", "Exif.Photo.FNumber Rational 56/10",
          "Exif.Photo.ExposureTime Rational 1/100000",
          "Exif.GPSInfo.GPSLatitudeRef Ascii S", "Exif.GPSInfo.GPSLatitude Rational 33/1 52/1 12/1",
          "Exif.GPSInfo.GPSLongitudeRef Ascii W", "Exif.GPSInfo.GPSLongitude Rational 70/1 0/1 0/1"},
         100, 56, 1, 100000, 2, 56, -(33 + 52 / 60.0 + 12 / 3600.0), 70.0, "", true},
        {"plain.jpg", {}, 0, 0, 0, 0, 0, 0, 0.0, 0.0, "", false},
        // Parts near 2^32: the 64-bit scale keeps the scan alive.
        {"tiny exposure.jpg", {"Exif.Photo.ExposureTime Rational 1/4294967295"}, 0, 0, 1, 4294967295u, 0, 0, 0.0,
         0.0, "", true},
        {"huge exposure.jpg", {"Exif.Photo.ExposureTime Rational 4294967295/3"}, 0, 0, 4294967295u, 3, 0, 0, 0.0,
         0.0, "", true},
    };
    for (const Case& c : cases) {
        const std::string file = MakePhoto(dir, c.name, c.sets);
        std::vector<uint8_t> out;
        ASSERT_EQ(1, ReadPhotoInfo(FromUtf8(file), out)) << c.name;
        // Checked before the record is wrapped, because the accessors below read at offsets that a
        // malformed record might not have.
        ASSERT_TRUE(IsValidPhotoRecord(out.data(), out.size()));
        PhotoRecord r(out.data());
        // The record carries the seen mark in the same field, so this also shows that the length
        // is returned without that bit.
        EXPECT_EQ(out.size(), r.Length());
        // A record fresh from the reader is already marked, so a compaction right after it is
        // added keeps it.
        EXPECT_TRUE(r.Seen());
        EXPECT_EQ(FromUtf8(file), r.Path()) << "original case";
        EXPECT_EQ(HashPhotoPath(FromUtf8(file)), r.Hash());
        EXPECT_EQ(1, r.FileType());
        EXPECT_EQ(24, r.Width());
        EXPECT_EQ(16, r.Height());
        EXPECT_EQ(fsys::FileSize(file).value(), r.FileSize());
        EXPECT_EQ(0u, r.WriteTime());
        EXPECT_EQ(c.iso, r.Iso()) << c.name;
        EXPECT_EQ(c.fnumber10, r.FNumberX10()) << c.name;
        EXPECT_EQ(c.expNum, r.ExposureNumerator()) << c.name;
        EXPECT_EQ(c.expDen, r.ExposureDenominator()) << c.name;
        // The narrow pair keeps the ratio's order and never holds a zero
        // for a non-zero part.
        const uint16_t num16 = LoadLE16(out.data() + kRecExposureNum16), den16 = LoadLE16(out.data() + kRecExposureDen16);
        EXPECT_EQ(c.expNum != 0, num16 != 0) << c.name;
        EXPECT_EQ(c.expDen != 0, den16 != 0) << c.name;
        // Less-or-equal, because narrowing may bring the two parts to the same value. When the
        // wide numerator is the larger, as in 4294967295/3, the narrow one must be strictly larger
        // too.
        if (c.expNum != 0 && c.expDen != 0) { EXPECT_EQ(c.expNum < c.expDen, num16 <= den16) << c.name; }
        // The narrow fields saturate rather than wrap.
        EXPECT_EQ(c.iso50Byte, out[kRecIso50]) << c.name;
        EXPECT_EQ(c.fnumberByte, out[kRecFNumber10]) << c.name;
        // The reader and the table each work out minutes and seconds in floating point, so the
        // results may differ in their last digits.
        EXPECT_NEAR(c.latitude, r.Latitude(), 1e-9) << c.name;
        EXPECT_NEAR(c.longitude, r.Longitude(), 1e-9) << c.name;
        EXPECT_EQ(c.make, r.Make()) << c.name;
        EXPECT_EQ(c.camera, r.HasCameraData()) << c.name;
    }
    std::vector<uint8_t> out;
    ASSERT_EQ(1, ReadPhotoInfo(FromUtf8(dir.File("Tokyo Night.jpg")), out));
    // The wrapper works on the vector's own bytes, so these checks have to come before the next
    // call fills the same vector again.
    PhotoRecord r(out.data());
    EXPECT_EQ("TC 100", r.Model());
    EXPECT_EQ(u"city night", r.Tags());
    EXPECT_EQ(2021, r.Year());
    EXPECT_EQ(6, r.Month());
    EXPECT_EQ(5, r.Day());
    EXPECT_EQ(1, r.ColorSpace());
    EXPECT_EQ(5, r.MeteringMode());
    EXPECT_EQ(1, r.Flash());
    // Exposure pairs too wide for the 16-bit fields keep their ratio there.
    ASSERT_EQ(1, ReadPhotoInfo(FromUtf8(dir.File("day.jpg")), out));
    // 100000 is above 65535, so the denominator is halved to 50000. Halving the numerator 1 would
    // leave zero, so it stays at 1.
    EXPECT_EQ(1, out[kRecExposureNum16] | out[kRecExposureNum16 + 1] << 8);
    EXPECT_EQ(50000, out[kRecExposureDen16] | out[kRecExposureDen16 + 1] << 8);
}

TEST(ReadPhotoInfo, RefusesWhatGivesNoRecordAndCutsHugeTagTexts)
{
    BV_REQUIRE_TOOLS("convert", "exiv2");
    ScopedTempDir dir;
    std::vector<uint8_t> out;
    EXPECT_EQ(0, ReadPhotoInfo(FromUtf8(dir.File("missing.jpg")), out));
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File("junk.jpg"), "not a photo", 11));
    EXPECT_EQ(0, ReadPhotoInfo(FromUtf8(dir.File("junk.jpg")), out));
    // This path has 20,005 characters, which would take 40,010 bytes of record text before any
    // tags are added.
    EXPECT_EQ(0, ReadPhotoInfo(u"/" + std::u16string(20000, u'p') + u".jpg", out));

    std::string tags;
    // Gives 25,889 characters once the last space is removed, or 51,778 bytes as UTF-16, which is
    // more than a record takes. The reader must shorten the text instead of refusing the photo.
    for (int i = 0; i < 3000; ++i) tags += "word" + std::to_string(i) + " ";
    tags.pop_back();
    const std::string file = MakePhoto(dir, "tagged.jpg", {"Exif.Image.0xcf61 Ascii " + tags});
    ASSERT_EQ(1, ReadPhotoInfo(FromUtf8(file), out));
    ASSERT_TRUE(IsValidPhotoRecord(out.data(), out.size()));
    PhotoRecord r(out.data());
    EXPECT_LE(out.size(), kPhotoRecordMaxLength);
    const std::u16string kept = r.Tags();
    // A lower bound, so that a reader which drops the tags or keeps just a few words of them does
    // not pass.
    EXPECT_GT(kept.size(), 10000u);
    EXPECT_EQ(FromUtf8(tags).substr(0, kept.size()), kept);
    // The first character left out is a space, so the last word kept is whole. Had nothing been
    // cut, this index would give the string's terminator and the check would fail.
    EXPECT_EQ(u' ', FromUtf8(tags)[kept.size()]) << "cut between words";
}

TEST(PhotoDatabase, ReplaceLeavesOneLiveRecordPerPath)
{
    PhotoDatabase db;
    const std::u16string a = u"/p/a.jpg", b = u"/p/b.jpg", upper = u"/p/A.jpg";
    const auto first = MakeRecord(a, u"old");
    ASSERT_EQ(1, db.Append(first.data(), first.size()));
    const auto other = MakeRecord(b, u"keep");
    ASSERT_EQ(1, db.Append(other.data(), other.size()));
    // With this, the path has two records of different tags, one of them unseen. A replacement
    // must take both away, not just the one a look-up finds.
    const auto stale = MakeRecord(a, u"older", false);  // a second, unseen record of the path
    ASSERT_EQ(1, db.Append(stale.data(), stale.size()));
    const auto differentCase = MakeRecord(upper, u"case");
    ASSERT_EQ(1, db.Append(differentCase.data(), differentCase.size()));
    {
        CriticalLock hold(db.lock);
        PhotoRecord(db.Find(a)).SetUseCount(7);
    }

    // Built without the seen mark and longer than both old records. The checks below show that the
    // replacement sets the mark itself and puts the record at the end.
    auto fresh = MakeRecord(a, u"sea harbour", false);
    ASSERT_EQ(1, db.Replace(a, fresh.data(), fresh.size()));
    std::vector<std::u16string> paths, tags;
    db.ForEachRecord([&](PhotoRecord& r) {
        paths.push_back(r.Path());
        tags.push_back(r.Tags());
        return true;
    });
    // The walk skips the replaced records even before a compaction, and the new one comes last,
    // behind the upper-case path that is left alone.
    EXPECT_EQ(paths, (std::vector<std::u16string>{b, upper, a})) << "paths compare exactly";
    EXPECT_EQ(tags, (std::vector<std::u16string>{u"keep", u"case", u"sea harbour"}));
    {
        CriticalLock hold(db.lock);
        PhotoRecord found(db.Find(a));
        EXPECT_EQ(u"sea harbour", found.Tags()) << "a look-up finds the new record";
        EXPECT_TRUE(found.Seen());
        EXPECT_EQ(7u, found.UseCount()) << "the photo keeps its use count";
    }
    ASSERT_EQ(1, db.Compact());
    EXPECT_EQ(3u, db.RecordCount());

    // A record that is not the path's, or is broken, changes nothing.
    const size_t used = db.Used();
    // A sound record, but its path is b while the call names a. Taking it would remove a's record
    // and leave b with two.
    auto foreign = MakeRecord(b, u"x");
    EXPECT_EQ(0, db.Replace(a, foreign.data(), foreign.size()));
    auto broken = MakeRecord(a, u"x");
    // Changes the length by two bytes, the size of one character, so that it no longer equals the
    // header plus the two texts.
    broken[kRecLength] ^= 2;
    EXPECT_EQ(0, db.Replace(a, broken.data(), broken.size()));
    EXPECT_EQ(used, db.Used());
}

}  // namespace photodatabasetest
