#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "ui/ControlHarness.h"
#include "core/PhotoMetadata.h"
#include "platform/FileSystem.h"
#include "platform/SystemInfo.h"
#include "platform/WideString.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "ui/views/CHelpLoaderThread.h"
#include "ui/sprites/SpriteRegistry.h"

using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;

namespace {

// What a photo list item gives the loaders: a registered object with an
// icon and a metadata record.
struct FakeItem {
    FakeItem() { serial = RegisterSprite(this, false); }
    ~FakeItem() { Delete(); }
    // Deletion as the lists do it: under both loader locks.
    void Delete()
    {
        ThumbnailLoaderLocks l;
        if (serial) UnregisterSprite(serial);
        alive = false;
    }
    int serial = 0;
    bool alive = true;
    PixelBuffer8 icon;
    PhotoMetadata info;
};

ThumbnailRequest RequestFor(FakeItem& item, const std::string& path, int notify, uint8_t kind = kRequestFirstLoad)
{
    ThumbnailRequest r;
    r.serial = static_cast<uint32_t>(item.serial);
    r.kind = kind;
    r.target = &item.icon;
    r.notifySerial = notify;
    r.info = &item.info;
    r.reportedSerial = static_cast<uint32_t>(item.serial);
    r.path = FromUtf8(path);
    return r;
}


bool SamePixels(const PixelBuffer8& a, const PixelBuffer8& b)
{
    return a.width == b.width && a.height == b.height && a.pixels && b.pixels &&
           std::equal(a.Bytes(), a.Bytes() + a.size, b.Bytes());
}

struct ThumbnailLoaderTest : ::testing::Test {
    void SetUp() override
    {
        h.MakeParent();
        first.SetReloader(&second);
    }
    void TearDown() override
    {
        first.Stop();
        second.Stop();
        first.afterLoad = first.beforeWrite = nullptr;
        h.Pump();
    }
    // Pumps the window until the parent got `count` arrivals.
    ::testing::AssertionResult WaitForArrivals(size_t count)
    {
        return testsupport::WaitUntil(std::to_string(count) + " thumbnail arrivals", [&] {
            h.Pump();
            return h.parent.Count(SPM_THUMBNAIL_LOADED) >= count;
        });
    }
    ControlHarness h;
    CHelpLoaderThread first, second;
};

// A photo of over two million pixels (green) whose EXIF thumbnail is red.
std::string MakeExifPhoto(const ScopedTempDir& dir)
{
    const std::string path = dir.File("big.jpg");
    EXPECT_EQ(0, RunCommand("convert -size 2000x1001 xc:'rgb(0,200,0)' -quality 50 " + ShellQuote(path)));
    EXPECT_EQ(0, RunCommand("convert -size 160x96 xc:'rgb(220,30,30)' -quality 95 " +
                            ShellQuote(dir.File("big-thumb.jpg"))));
    EXPECT_EQ(0, RunCommand("exiv2 -q -it " + ShellQuote(path)));
    EXPECT_EQ(0, RunCommand("exiftool -q -overwrite_original -ExposureTime=1/250 -FNumber=4 " + ShellQuote(path)));
    return path;
}

TEST_F(ThumbnailLoaderTest, ExifPhotoArrivesQuickThenBetter)
{
    BV_REQUIRE_TOOLS("convert", "exiv2", "exiftool");
    ScopedTempDir dir;
    const std::string path = MakeExifPhoto(dir);
    FakeItem item;

    // The first loader serves the EXIF thumbnail and hands the item on.
    ASSERT_EQ(1, first.ServeRequest(RequestFor(item, path, h.parent.serial)));
    ASSERT_NE(item.icon.pixels, nullptr);
    EXPECT_GT(item.icon.At(100, 50)[2], 150);  // red: the camera's thumbnail
    EXPECT_EQ(item.info.exposureTime.denominator, 250u);
    EXPECT_EQ(item.info.fNumber.numerator / item.info.fNumber.denominator, 4u);
    ASSERT_EQ(second.QueueLength(), 1u);
    ASSERT_TRUE(WaitForArrivals(1));

    // The second loader replaces it with a picture of the photo itself.
    second.Start();
    ASSERT_TRUE(WaitForArrivals(2));
    EXPECT_GT(item.icon.At(100, 50)[1], 150);  // green
    EXPECT_LT(item.icon.At(100, 50)[2], 80);
    for (const SpriteMessage& m : h.parent.received) {
        if (m.id != SPM_THUMBNAIL_LOADED) continue;
        EXPECT_EQ(m.wParam, item.serial);
    }
    EXPECT_EQ(h.parent.received.back().lParam, reinterpret_cast<intptr_t>(&second));
}

TEST_F(ThumbnailLoaderTest, FailedLoads)
{
    ScopedTempDir dir;
    const std::string bad = dir.File("broken.jpg");
    ASSERT_TRUE(fsys::WriteFileBytes(bad, std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'}));
    {
        // The loader keeps its own copy: the caller's picture may go first.
        PixelBuffer8 placeholder = SolidPicture(7, 5, 255, 0, 0);
        ASSERT_EQ(1, first.SetFailurePicture(placeholder));
    }
    const PixelBuffer8 expected = SolidPicture(7, 5, 255, 0, 0);

    // A first load gets the failure picture and no arrival notice.
    FakeItem a;
    EXPECT_EQ(0, first.ServeRequest(RequestFor(a, bad, h.parent.serial)));
    EXPECT_TRUE(SamePixels(a.icon, expected));

    // A loader without a failure picture gives a defined grey picture.
    FakeItem b;
    EXPECT_EQ(0, second.ServeRequest(RequestFor(b, bad, h.parent.serial)));
    ASSERT_EQ(b.icon.width, kThumbnailSize);
    EXPECT_EQ(b.icon.At(10, 10)[0], b.icon.At(150, 190)[0]);
    EXPECT_EQ(b.icon.At(10, 10)[3], 255);

    // A failed reload keeps the picture already delivered.
    FakeItem c;
    c.icon = SolidPicture(20, 10, 1, 2, 3);
    EXPECT_EQ(0, second.ServeRequest(RequestFor(c, bad, h.parent.serial, kRequestReload)));
    EXPECT_TRUE(SamePixels(c.icon, SolidPicture(20, 10, 1, 2, 3)));

    // Kinds other than first load and reload are refused.
    FakeItem d;
    EXPECT_EQ(0, first.ServeRequest(RequestFor(d, bad, h.parent.serial, 3)));
    EXPECT_EQ(d.icon.pixels, nullptr);

    h.Pump();
    EXPECT_EQ(h.parent.Count(SPM_THUMBNAIL_LOADED), 0u);
}

TEST_F(ThumbnailLoaderTest, ItemDeletedBeforeItsTurnGetsNothing)
{
    BV_REQUIRE_TOOLS("convert");
    ScopedTempDir dir;
    const std::string photo = dir.File("small.png");
    ASSERT_EQ(0, RunCommand("convert -size 40x30 xc:'rgb(10,20,200)' " + ShellQuote(photo)));
    FakeItem gone, kept;
    first.AddRequest(RequestFor(gone, photo, h.parent.serial));
    first.AddRequest(RequestFor(kept, photo, h.parent.serial));
    gone.Delete();
    first.Start();
    ASSERT_TRUE(WaitForArrivals(1));
    first.Stop();
    h.Pump();
    EXPECT_EQ(gone.icon.pixels, nullptr);
    ASSERT_NE(kept.icon.pixels, nullptr);
    EXPECT_EQ(kept.icon.width, 40);
    ASSERT_EQ(h.parent.Count(SPM_THUMBNAIL_LOADED), 1u);
    EXPECT_EQ(h.parent.received.back().wParam, kept.serial);
}

TEST_F(ThumbnailLoaderTest, DeletionWhileTheLoaderReadsTheFile)
{
    BV_REQUIRE_TOOLS("convert");
    ScopedTempDir dir;
    const std::string photo = dir.File("small.png");
    ASSERT_EQ(0, RunCommand("convert -size 40x30 xc:'rgb(10,20,200)' " + ShellQuote(photo)));

    // The loader has made the picture; the item goes before it is handed over.
    FakeItem item;
    std::promise<void> loaded, deleted;
    std::shared_future<void> resume = deleted.get_future().share();
    first.afterLoad = [&](const ThumbnailRequest&) {
        loaded.set_value();
        resume.wait();
    };
    first.AddRequest(RequestFor(item, photo, h.parent.serial));
    first.Start();
    loaded.get_future().wait();
    item.Delete();  // the loader holds no lock while it reads
    deleted.set_value();
    EXPECT_TRUE(testsupport::WaitUntil("the loader's queue to empty", [&] { return first.QueueLength() == 0; }));
    first.Stop();
    h.Pump();
    EXPECT_EQ(item.icon.pixels, nullptr);
    EXPECT_EQ(h.parent.Count(SPM_THUMBNAIL_LOADED), 0u);
}

TEST_F(ThumbnailLoaderTest, DeletionWaitsForAWriteInProgress)
{
    BV_REQUIRE_TOOLS("convert");
    ScopedTempDir dir;
    const std::string photo = dir.File("small.png");
    ASSERT_EQ(0, RunCommand("convert -size 40x30 xc:'rgb(10,20,200)' " + ShellQuote(photo)));

    // The loader has tested the serial and is about to write: a deletion
    // started now must wait for the write to finish.
    FakeItem item;
    std::promise<void> checked, release;
    std::shared_future<void> resume = release.get_future().share();
    first.beforeWrite = [&](const ThumbnailRequest&) {
        checked.set_value();
        resume.wait();
    };
    first.AddRequest(RequestFor(item, photo, h.parent.serial));
    first.Start();
    checked.get_future().wait();
    std::atomic<bool> deletedFlag{false};
    std::thread deleter([&] {
        item.Delete();
        deletedFlag = true;
    });
    SleepMs(100);
    EXPECT_FALSE(deletedFlag.load()) << "the item was deleted between the loader's test and its write";
    release.set_value();
    deleter.join();
    first.Stop();
    EXPECT_TRUE(deletedFlag.load());
    EXPECT_EQ(item.icon.width, 40);  // written before the deletion went ahead
}

TEST_F(ThumbnailLoaderTest, LoaderEndsWithTheWindow)
{
    CHelpLoaderThread& a = FirstThumbnailLoader();
    CHelpLoaderThread& b = SecondThumbnailLoader();
    {
        ControlHarness other;
        StartThumbnailLoaders(other.window);
        EXPECT_TRUE(a.IsRunning());
        EXPECT_TRUE(b.IsRunning());
    }  // the window's destruction stops and joins both
    EXPECT_FALSE(a.IsRunning());
    EXPECT_FALSE(b.IsRunning());
}

TEST(FolderThumbnail, CollageCells)
{
    PixelBuffer8 dest = SolidPicture(200, 200, 0, 0, 0);
    struct Case {
        int w, h, result;
    } cases[] = {
        {64, 48, 1}, {48, 64, 1}, {63, 21, 1}, {21, 63, 1},  // up to 3:1 is drawn
        {64, 21, 0}, {16, 64, 0},  // longer is refused
        {65, 40, 0}, {40, 65, 0},               // larger than a cell
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(c.result, DrawFolderCollageCell(0, SolidPicture(c.w, c.h, 0, 0, 255), dest));
    }
    // A destination too small for the collage gets nothing, and the cell counts.
    PixelBuffer8 small = SolidPicture(197, 197, 0, 0, 0);
    EXPECT_EQ(1, DrawFolderCollageCell(0, SolidPicture(10, 10, 0, 0, 255), small));
    EXPECT_EQ(small.At(140, 70)[2], 0);

    // Cell 2 sits at (82, 89); a wide picture is centred down its height.
    PixelBuffer8 d2 = SolidPicture(200, 200, 0, 0, 0);
    ASSERT_EQ(1, DrawFolderCollageCell(2, SolidPicture(64, 32, 0, 0, 255), d2));
    EXPECT_EQ(d2.At(82, 89 + 15)[2], 0);
    EXPECT_EQ(d2.At(82, 89 + 16)[2], 255);
    EXPECT_EQ(d2.At(145, 89 + 47)[2], 255);
    EXPECT_EQ(d2.At(145, 89 + 48)[2], 0);
}

TEST_F(ThumbnailLoaderTest, FolderPictureShowsThreeOfItsPhotos)
{
    BV_REQUIRE_TOOLS("convert");
    ScopedTempDir dir;
    const std::string folder = dir.File("photos");
    ASSERT_TRUE(fsys::MakeDirectories(folder));
    PixelBuffer8 plain;
    ASSERT_EQ(1, first.MakeFolderThumbnail(FromUtf8(folder), &plain));  // no images: the plain picture
    ASSERT_EQ(plain.width, 200);

    // A panorama (4:1, refused), a RAW file (passed over), a sub-folder and
    // three photos: three cells, the fourth place stays plain.
    ASSERT_EQ(0, RunCommand("convert -size 400x100 xc:white " + ShellQuote(folder + "/0pano.jpg")));
    ASSERT_TRUE(fsys::WriteFileBytes(folder + "/1raw.nef", std::vector<uint8_t>(64, 0)));
    ASSERT_TRUE(fsys::MakeDirectories(folder + "/2sub.jpg"));
    const char* colours[] = {"rgb(255,0,0)", "rgb(0,255,0)", "rgb(0,0,255)"};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(0, RunCommand(std::string("convert -size 64x64 xc:'") + colours[i] + "' " +
                                ShellQuote(folder + "/" + std::to_string(3 + i) + ".png")));
    PixelBuffer8 collage;
    ASSERT_EQ(1, first.MakeFolderThumbnail(FromUtf8(folder), &collage));
    auto at = [&](int x, int y) { return collage.At(x, y); };
    EXPECT_GT(at(190, 60)[2], 200);   // cell 0: red
    EXPECT_GT(at(160, 130)[1], 200);  // cell 1, where cell 2 does not reach: green
    EXPECT_GT(at(100, 150)[0], 200);  // cell 2: blue
    // Where only cell 3 would be, the folder picture shows.
    EXPECT_TRUE(std::equal(at(60, 165), at(60, 165) + 4, plain.At(60, 165)));
}

TEST_F(ThumbnailLoaderTest, AFoldersPictureIsThe1xImageWhicheverSkinSetIsSelected)
{
    // Thumbnails are pictures of thumbnail pixels: the high-density skin set
    // must not double the folder picture and misplace its collage cells.
    ScopedTempDir dir;
    const std::string folder = dir.File("empty");
    ASSERT_TRUE(fsys::MakeDirectories(folder));
    CUIPainter& painter = UIResource().Painter();
    PixelBuffer8 shipped;
    ASSERT_EQ(shipped.LoadFile(painter.GetSkinPath(u"folderthumb.png", 1)), 1);
    struct Restore {
        ~Restore() { UIResource().Painter().SetSkinScale(1); }
    } restore;
    painter.SetSkinScale(2);
    PixelBuffer8 picture;
    ASSERT_EQ(1, first.MakeFolderThumbnail(FromUtf8(folder), &picture));
    ASSERT_EQ(picture.width, shipped.width);
    ASSERT_EQ(picture.height, shipped.height);
    EXPECT_EQ(std::memcmp(picture.pixels, shipped.pixels, shipped.size), 0);
}

}  // namespace
