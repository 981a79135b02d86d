#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "ui/ControlHarness.h"
#include "core/metadata/PhotoMetadata.h"
#include "core/codec/Codecs.h"
#include "platform/files/FileSystem.h"
#include "platform/system/SystemInfo.h"
#include "platform/system/WideString.h"
#include "support/Deadline.h"
#include "support/ExifToolServer.h"
#include "support/TestSupport.h"
#include "support/ThreadWait.h"
#include "core/codec/Thumbnail.h"
#include "ui/views/CHelpLoaderThread.h"
#include "ui/sprites/SpriteRegistry.h"

namespace thumbnailloadertest {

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

// A file of no image type (a scheme, a text) is a file, not a folder: it
// gets the failure picture (the lists' file placeholder), while a folder
// gets the folder picture.
TEST_F(ThumbnailLoaderTest, AFileOfNoImageTypeShowsAsAFileAndAFolderAsAFolder)
{
    ScopedTempDir dir;
    const std::string scheme = dir.File("Soft.bvscm"), text = dir.File("notes.txt"), folder = dir.File("photos");
    ASSERT_TRUE(fsys::WriteFileBytes(scheme, std::vector<uint8_t>(40, 1)));
    ASSERT_TRUE(fsys::WriteFileBytes(text, std::vector<uint8_t>{'h', 'i'}));
    ASSERT_TRUE(fsys::MakeDirectories(folder));
    ASSERT_EQ(1, first.SetFailurePicture(SolidPicture(7, 5, 255, 0, 0)));
    const PixelBuffer8 filePicture = SolidPicture(7, 5, 255, 0, 0);
    PixelBuffer8 folderPicture;
    ASSERT_EQ(1, first.MakeFolderThumbnail(FromUtf8(folder), &folderPicture));
    for (const std::string& path : {scheme, text}) {
        FakeItem item;
        EXPECT_EQ(0, first.ServeRequest(RequestFor(item, path, h.parent.serial))) << path;
        EXPECT_TRUE(SamePixels(item.icon, filePicture)) << path;
    }
    FakeItem f;
    EXPECT_EQ(1, first.ServeRequest(RequestFor(f, folder, h.parent.serial)));
    EXPECT_TRUE(SamePixels(f.icon, folderPicture));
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
    std::atomic<pid_t> deleterId{0};
    std::thread deleter([&] {
        deleterId = ThreadWait::Self();
        item.Delete();
        deletedFlag = true;
    });
    // The deletion either goes through or blocks on the loader locks: wait
    // for whichever comes first, then it must be the block.
    EXPECT_TRUE(testsupport::WaitUntil("the deletion to block or go through", [&] {
        if (deletedFlag) return true;
        if (!deleterId) return false;
        const ThreadWait w = ThreadWait::Read(deleterId);
        return w.kind == ThreadWait::Kind::WithoutLimit && !w.Polls();
    }));
    EXPECT_FALSE(deletedFlag.load()) << "the item was deleted between the loader's test and its write";
    release.set_value();
    deleter.join();
    first.Stop();
    EXPECT_TRUE(deletedFlag.load());
    EXPECT_EQ(item.icon.width, 40);  // written before the deletion went ahead
}

// What one filling of a folder gave: the arrivals in the order they came
// (as indexes into the files), and each item's picture and exposure time.
struct FolderLoad {
    std::vector<size_t> order;
    std::vector<PixelBuffer8> icons;
    std::vector<uint32_t> exposures;
};

TEST_F(ThumbnailLoaderTest, APoolHandsOverInQueueOrderWhateverItsThreadCount)
{
    BV_REQUIRE_TOOLS("exiftool");
    ScopedTempDir dir;
    // Photos of different sizes and content (large ones take longer to
    // decode than the small ones after them); every other one carries an
    // exposure time.
    constexpr size_t kFiles = 12;
    std::vector<std::string> files;
    for (size_t i = 0; i < kFiles; ++i) {
        const int32_t w = i % 3 == 0 ? 2400 : int32_t(300 + 37 * i), h = i % 3 == 0 ? 1600 : int32_t(200 + 11 * i);
        PixelBuffer8 img;
        ASSERT_TRUE(img.Create(w, h));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* p = img.At(x, y);
                p[0] = uint8_t(x * 7 + i * 20), p[1] = uint8_t(y * 3 + i), p[2] = uint8_t((x ^ y) + i * 9), p[3] = 255;
            }
        std::vector<uint8_t> jpeg;
        ASSERT_TRUE(codec::JpegCodec::Encode(img, codec::JpegEncodeOptions{}, &jpeg));
        files.push_back(dir.File("p" + std::to_string(i) + ".jpg"));
        ASSERT_TRUE(fsys::WriteFileBytes(files.back(), jpeg));
        if (i % 2 == 0) {
            ASSERT_EQ(0, testsupport::ExifTool({"-q", "-overwrite_original", "-ExposureTime=1/" + std::to_string(100 + i),
                                                files.back()}));
        }
    }

    // With several threads the first photo's thread waits until the others
    // have made their pictures too, so they are ready before it.
    auto load = [&](int threads, FolderLoad* out) {
        h.parent.received.clear();
        std::vector<std::unique_ptr<FakeItem>> items;
        std::mutex m;
        std::condition_variable cv;
        int made = 0;
        const int others = std::min(threads, int(kFiles));
        first.afterLoad = [&](const ThumbnailRequest& r) {
            std::unique_lock<std::mutex> g(m);
            ++made;
            cv.notify_all();
            if (threads > 1 && r.path == FromUtf8(files[0]))
                cv.wait_until(g, testsupport::Deadline().When(), [&] { return made >= others; });
        };
        for (const std::string& f : files) {
            items.push_back(std::make_unique<FakeItem>());
            first.AddRequest(RequestFor(*items.back(), f, h.parent.serial));
        }
        first.SetThreadCount(threads);
        first.Start();
        ASSERT_TRUE(WaitForArrivals(kFiles));
        first.Stop();
        first.afterLoad = nullptr;
        EXPECT_GE(made, others);
        for (const SpriteMessage& msg : h.parent.received) {
            if (msg.id != SPM_THUMBNAIL_LOADED) continue;
            for (size_t i = 0; i < kFiles; ++i)
                if (msg.wParam == items[i]->serial) out->order.push_back(i);
        }
        for (auto& item : items) {
            out->icons.push_back(std::move(item->icon));
            out->exposures.push_back(item->info.exposureTime.denominator);
        }
    };
    FolderLoad one, several;
    load(1, &one);
    load(4, &several);
    ASSERT_EQ(one.order.size(), kFiles);
    for (size_t i = 0; i < kFiles; ++i) EXPECT_EQ(one.order[i], i);
    EXPECT_EQ(several.order, one.order);
    for (size_t i = 0; i < kFiles; ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_TRUE(SamePixels(one.icons[i], several.icons[i]));
        EXPECT_EQ(one.exposures[i], i % 2 == 0 ? 100 + i : 0u);
        EXPECT_EQ(several.exposures[i], one.exposures[i]);
    }
}

TEST(ThumbnailAndMetadata, OneReadingGivesWhatTwoReadingsGave)
{
    BV_REQUIRE_TOOLS("convert", "exiftool");
    ScopedTempDir dir;
    const std::string path = dir.File("shot.jpg");
    ASSERT_EQ(0, RunCommand("convert -size 640x480 gradient:red-blue -quality 90 " + ShellQuote(path)));
    ASSERT_EQ(0, RunCommand("exiftool -q -overwrite_original -Make=Cam -Model=X1 -ISO=400 -FNumber=2.8 "
                            "-ExposureTime=1/60 -DateTimeOriginal='2024:05:06 07:08:09' " + ShellQuote(path)));
    for (bool fast : {false, true}) {
        PixelBuffer8 apart, together;
        PhotoMetadata byPath, byBytes;
        const int madeApart = LoadThumbnail(FromUtf8(path), 200, &apart, fast);
        ASSERT_EQ(1, byPath.ReadFile(FromUtf8(path)));
        bool read = false;
        EXPECT_EQ(madeApart, LoadThumbnailAndMetadata(FromUtf8(path), 200, &together, fast, &byBytes, &read));
        EXPECT_TRUE(read);
        EXPECT_TRUE(SamePixels(apart, together));
        EXPECT_EQ(byBytes.make, byPath.make);
        EXPECT_EQ(byBytes.model, u"X1");
        EXPECT_EQ(byBytes.iso, byPath.iso);
        EXPECT_EQ(byBytes.width, byPath.width);
        EXPECT_EQ(byBytes.height, 480);
        EXPECT_EQ(byBytes.fNumber.numerator * byPath.fNumber.denominator,
                  byPath.fNumber.numerator * byBytes.fNumber.denominator);
        EXPECT_EQ(byBytes.exposureTime.denominator, 60u);
        EXPECT_EQ(byBytes.dateTaken.year, 2024);
        EXPECT_EQ(byBytes.fileSize, byPath.fileSize);
        EXPECT_EQ(byBytes.items.size(), byPath.items.size());
    }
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

}  // namespace thumbnailloadertest
