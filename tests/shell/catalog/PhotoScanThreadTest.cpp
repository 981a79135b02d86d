/*
 * Runs the photo scanner over temporary folder trees and checks which records end up in the
 * database, in memory and in its saved file. Most tests start the scanner's thread, which makes a
 * pass, posts a state notice to the test's receiver and then ends; one calls the pass directly on
 * the test's own thread. Notices arrive through the window's message queue, so a wait has to pump
 * messages until the receiver's count rises. The scanner and the test share one database, and
 * look-ups in it are made under its lock.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "shell/catalog/CPhotoScanThread.h"
#include "shell/catalog/PhotoDatabase.h"
#include "shell/ShellTestSupport.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

// A JPEG of the given size, written by the program's own encoder.
std::vector<uint8_t> JpegBytes(const ScopedTempDir& dir, int w, int h)
{
    PixelBuffer8 image;
    EXPECT_EQ(1, image.Create(w, h));
    // Fills the image with a repeating pattern, as the product wraps at 256.
    for (size_t i = 0; i < image.size; ++i) image.Bytes()[i] = uint8_t(i * 7);
    // The width is part of the name, so the 8 by 6 and the 12 by 10 source images do not overwrite
    // each other.
    const std::string path = dir.File("source-" + std::to_string(w) + ".jpg");
    EXPECT_EQ(1, image.SaveFile(FromUtf8(path), false));
    return fsys::ReadFileBytes(path).value_or(std::vector<uint8_t>{});
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    fsys::MakeDirectories(fsys::DirectoryOf(path));
    // A failed assertion leaves this helper but not the calling test, which goes on to its next
    // step.
    ASSERT_TRUE(fsys::WriteFileBytes(path, bytes)) << path;
}

class PhotoScanTest : public WorkerWindowTest {
protected:
    void SetUp() override
    {
        WorkerWindowTest::SetUp();
        small = JpegBytes(source, 8, 6);
        large = JpegBytes(source, 12, 10);
        // The database file lives in a folder apart from the scanned tree, so saving it does not
        // change what a pass finds.
        database.SetFolder(settings.Path());
    }
    // Runs one more pass on the started thread and waits for its notice.
    void RunPass(CPhotoScanThread& thread)
    {
        // Taken before the request. A quick pass could otherwise send its notice before the count
        // is read, and the wait would then look for one that does not come.
        const int before = receiver.Count(SPM_PHOTOSCAN_STATE);
        thread.RequestScan();
        ASSERT_TRUE(PumpUntil([&] { return receiver.Count(SPM_PHOTOSCAN_STATE) > before; }));
    }
    std::vector<std::u16string> SavedPaths()
    {
        // Loads the file into a separate object, so the result shows what a pass saved and not
        // what the shared database holds in memory.
        PhotoDatabase saved;
        saved.SetFolder(settings.Path());
        EXPECT_EQ(1, saved.Load());
        std::vector<std::u16string> paths;
        saved.ForEachRecord([&](PhotoRecord& r) {
            paths.push_back(r.Path());
            return true;
        });
        // Sorting makes the result independent of the order in which the scan met the files, which
        // follows the folder listing.
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    std::u16string U(const std::string& s) { return FromUtf8(s); }

    ScopedTempDir source, settings, tree;
    std::vector<uint8_t> small, large;
    // A test's scanner is a local object that works on this database, so it is destroyed before
    // the fixture's members are.
    PhotoDatabase database;
};

}  // namespace

TEST_F(PhotoScanTest, ScansTreesAndFollowsAddedChangedAndRemovedPhotos)
{
    const std::string root = tree.Path() + "/Pictures";
    WriteFile(root + "/a.jpg", small);
    WriteFile(root + "/Trip/B.JPG", small);
    WriteFile(root + "/Trip/deep/c.jpg", small);
    WriteFile(root + "/.cache/hidden.jpg", small);   // hidden folder: skipped
    WriteFile(root + "/notes.txt", {1, 2, 3});        // not an image type
    WriteFile(root + "/broken.jpg", {1, 2, 3});       // no record, no harm
    std::filesystem::create_directory_symlink(root, root + "/Trip/loop");  // not followed

    CPhotoScanThread thread(database);
    thread.SetNoticeTarget(receiver.serial);
    thread.SetScanFolders({root});
    ASSERT_EQ(1, thread.Start());
    ASSERT_TRUE(PumpUntil([&] { return receiver.Count(SPM_PHOTOSCAN_STATE) == 1; }));
    EXPECT_EQ(SPM_PHOTOSCAN_STATE, receiver.received.back().first);
    EXPECT_EQ(2, receiver.received.back().second);
    EXPECT_EQ(2, thread.scanState);
    // Counts a.jpg, B.JPG and c.jpg. The damaged JPEG is not included, nor are the hidden photo
    // and the text file.
    EXPECT_EQ(3, thread.filesRead);
    // Listed in sorted order, where capitals come before small letters, so "Trip" stands ahead of
    // "a.jpg".
    const std::vector<std::u16string> first = {U(root + "/Trip/B.JPG"), U(root + "/Trip/deep/c.jpg"),
                                               U(root + "/a.jpg")};
    EXPECT_EQ(first, SavedPaths());

    // Nothing changed: no file is read again, every record is kept.
    RunPass(thread);
    // The counter starts again with each pass, so zero means that the known photos were recognised
    // as unchanged without being read.
    EXPECT_EQ(0, thread.filesRead);
    EXPECT_EQ(first, SavedPaths());

    // Changed (same path, new contents), removed and added photos.
    WriteFile(root + "/a.jpg", large);
    ASSERT_TRUE(fsys::RemoveFile(root + "/Trip/B.JPG"));
    {
        PixelBuffer8 png;
        ASSERT_EQ(1, png.Create(5, 4));
        ASSERT_EQ(1, png.SaveFile(U(root + "/Trip/new.png"), false));
    }
    RunPass(thread);
    // The changed a.jpg and the new PNG. The removed photo needs no reading; its record goes
    // because the pass no longer meets the file.
    EXPECT_EQ(2, thread.filesRead);
    const std::vector<std::u16string> second = {U(root + "/Trip/deep/c.jpg"), U(root + "/Trip/new.png"),
                                                U(root + "/a.jpg")};
    EXPECT_EQ(second, SavedPaths());
    CriticalLock hold(database.lock);
    uint8_t* a = database.Find(U(root + "/a.jpg"));
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(12, PhotoRecord(a).Width());
    EXPECT_EQ(large.size(), PhotoRecord(a).FileSize());
    EXPECT_EQ(4, PhotoRecord(database.Find(U(root + "/Trip/new.png"))).FileType());
}

TEST_F(PhotoScanTest, ChangedRecordsReplaceTheOldOnesAndKeepTheirUseCount)
{
    BV_REQUIRE_TOOLS("exiv2");
    const std::string photo = tree.Path() + "/p.jpg";
    WriteFile(photo, small);
    // Adds a tag to the small photo to obtain a variant whose record is longer. The plain bytes
    // are then put back, so the first pass sees an untagged file.
    ASSERT_EQ(0, RunCommand("exiv2 -q -M'set Exif.Image.0xcf61 Ascii sea' " + ShellQuote(photo)));
    const std::vector<uint8_t> tagged = fsys::ReadFileBytes(photo).value();
    WriteFile(photo, small);
    CPhotoScanThread thread(database);
    thread.SetScanFolders({tree.Path()});
    // The pass is called directly here and no thread is started, so the test loads the database
    // itself first.
    ASSERT_EQ(1, database.Load());
    ASSERT_EQ(1, thread.ScanFolders());
    {
        CriticalLock hold(database.lock);
        PhotoRecord(database.Find(U(photo))).AddUse(2);
    }
    // Same size of record (in place), then a different one (appended, the
    // old one dropped at the compaction).
    const std::vector<uint8_t>* variants[] = {&large, &tagged};
    for (const std::vector<uint8_t>* bytes : variants) {
        WriteFile(photo, *bytes);
        // Leaves the access time alone and sets the write time to 1000 seconds plus the file's
        // size. The writes come so close together that the clock alone might not tell them apart.
        struct timespec times[2] = {{0, UTIME_OMIT}, {1000 + long(bytes->size()), 0}};
        ASSERT_EQ(0, utimensat(AT_FDCWD, photo.c_str(), times, 0));
        ASSERT_EQ(1, thread.ScanFolders());
        EXPECT_EQ(1, thread.filesRead);
        // One record after either variant: the changed photo must not leave its old record beside
        // the new one.
        EXPECT_EQ(1u, database.RecordCount());
        CriticalLock hold(database.lock);
        PhotoRecord r(database.Find(U(photo)));
        EXPECT_EQ(bytes->size(), r.FileSize());
        EXPECT_EQ(2u, r.UseCount());
    }
}

TEST_F(PhotoScanTest, ScopeChangesWhileScanningAndTheLastScopeWins)
{
    const std::string first = tree.Path() + "/first", second = tree.Path() + "/second";
    // Forty photos make the first pass long enough for the folder list to be replaced while it is
    // running.
    for (int i = 0; i < 40; ++i) WriteFile(first + "/f" + std::to_string(i) + ".jpg", small);
    WriteFile(second + "/s.jpg", small);
    CPhotoScanThread thread(database);
    thread.SetNoticeTarget(receiver.serial);
    thread.SetScanFolders({first});
    ASSERT_EQ(1, thread.Start());
    // The list is replaced while the first pass runs over its own copy.
    for (int i = 0; i < 50; ++i) thread.SetScanFolders(i % 2 ? std::vector<std::string>{second, first}
                                                              : std::vector<std::string>{first});
    thread.SetScanFolders({second});
    // One notice, however often the list was replaced: setting the folders does not by itself
    // bring a further notice.
    ASSERT_TRUE(PumpUntil([&] { return receiver.Count(SPM_PHOTOSCAN_STATE) == 1; }));
    // The first pass may have started with one list or another, so its result is not fixed. This
    // second one is certain to use the last list.
    RunPass(thread);
    // Photos from the first folder that an earlier pass may have recorded are gone too, since they
    // now lie outside the scanned folders.
    EXPECT_EQ(std::vector<std::u16string>{U(second + "/s.jpg")}, SavedPaths());
    EXPECT_EQ(std::vector<std::string>{second}, thread.GetScanFolders());
}

TEST_F(PhotoScanTest, ClosingTheWindowLeavesTheSavedDatabaseAsItWas)
{
    WriteFile(tree.Path() + "/x.jpg", small);
    // A database of the version byte alone. A completed pass would have saved x.jpg and made the
    // file longer, so unchanged bytes show that nothing was written.
    const std::vector<uint8_t> previous = {3};
    WriteFile(database.FilePath(), previous);
    CPhotoScanThread thread(database);
    thread.SetNoticeTarget(receiver.serial);
    thread.SetScanFolders({tree.Path()});
    g_mainWindow = nullptr;  // the window is being destroyed
    ASSERT_EQ(1, thread.Start());
    thread.Stop();             // joins: the thread ended on its own
    EXPECT_EQ(1, thread.scanState) << "cut short";
    EXPECT_EQ(previous, fsys::ReadFileBytes(database.FilePath()).value());
    // Put back before pumping, so that a notice wrongly posted would still be delivered and
    // counted.
    g_mainWindow = &window;
    window.PumpMessages();
    EXPECT_EQ(0, receiver.Count(SPM_PHOTOSCAN_STATE));
}

TEST_F(PhotoScanTest, AnEmptyScopeReportsReadyAndAGoneTargetIsNotAnError)
{
    CPhotoScanThread thread(database);
    thread.SetNoticeTarget(receiver.serial);
    ASSERT_EQ(1, thread.Start());
    // Refused while the first thread is at work, so two passes cannot run on the same database.
    EXPECT_EQ(0, thread.Start()) << "already running";
    ASSERT_TRUE(PumpUntil([&] { return receiver.Count(SPM_PHOTOSCAN_STATE) == 1; }));
    EXPECT_EQ(2, receiver.received.back().second);
    thread.SetNoticeTarget(12345678);  // no such sprite
    thread.RequestScan();
    // Nothing is compared after this. The test passes if the pass with an unknown target ends and
    // the stop returns.
    thread.Stop();
}

TEST_F(PhotoScanTest, APassThatCannotStopIsGivenUpAndChangesNothingAfterwards)
{
    WriteFile(tree.Path() + "/x.jpg", small);
    CPhotoScanThread thread(database);
    thread.SetNoticeTarget(receiver.serial);
    thread.SetScanFolders({tree.Path()});
    // Marked by hand, as no load has been made; the database is simply empty.
    thread.databaseLoaded = true;
    {
        // The pass waits for the database as long as the test holds it:
        // the stop's bound runs out with the pass still there.
        CriticalLock hold(database.lock);
        ASSERT_EQ(1, thread.Start());
        // False means that the time given ran out while the thread was still there. The stop comes
        // back without it and does not wait for the lock, which this test holds itself.
        EXPECT_FALSE(thread.Stop(50));
        EXPECT_TRUE(thread.IsRunning());
        EXPECT_EQ(0, thread.Start()) << "a pass given up still owns the database";
    }
    // Let go, the pass ends at its next step without a record more.
    ASSERT_TRUE(WaitUntil("the pass to end", [&] { return !thread.IsRunning(); }));
    // Stopping again after the thread has ended succeeds, even though the earlier stop had given
    // up on it.
    EXPECT_TRUE(thread.Stop());
    // The photo in the tree was not recorded, so the stop request still counted once the lock was
    // free.
    EXPECT_EQ(0u, database.RecordCount());
}

TEST_F(PhotoScanTest, NoThreadIsLeftBetweenPassesAndARequestStartsOne)
{
    WriteFile(tree.Path() + "/x.jpg", small);
    CPhotoScanThread thread(database);
    thread.SetNoticeTarget(receiver.serial);
    thread.SetScanFolders({tree.Path()});
    ASSERT_EQ(1, thread.Start());
    ASSERT_TRUE(PumpUntil([&] { return receiver.Count(SPM_PHOTOSCAN_STATE) == 1; }));
    // The notice is sent before the thread has quite ended. Waiting for its end makes sure that
    // the next request finds no thread to take it over.
    ASSERT_TRUE(WaitUntil("the first pass's thread to end", [&] { return !thread.IsRunning(); }));
    WriteFile(tree.Path() + "/y.jpg", large);
    // Requests a pass without calling Start again, so the request itself must bring up a new
    // thread.
    RunPass(thread);
    EXPECT_EQ(2u, database.RecordCount());
    ASSERT_TRUE(WaitUntil("the second pass's thread to end", [&] { return !thread.IsRunning(); }));
    // With no thread left there is nothing to wait for, so even a bound of zero is enough to
    // succeed.
    EXPECT_TRUE(thread.Stop(0));
}
