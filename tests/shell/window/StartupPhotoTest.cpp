// The photo named on the command line, decoded from the program's start on
// threads of its own: which arguments start it, the reduced picture's scale,
// and a document the same to the byte as CBVDoc::OpenImage's.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/document/CBVDoc.h"
#include "core/edition/Edition.h"
#include "core/codec/JpegWriter.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/system/WideString.h"
#include "shell/window/StartupPhoto.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

namespace {

// A photo with detail in every channel (so the decode's chroma pass has
// work), written as a 4:2:0 JPEG.
void WritePhoto(const std::string& path, int32_t w, int32_t h)
{
    PixelBuffer8 image;
    ASSERT_EQ(image.Create(w, h), 1);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* p = image.Row(y);
        for (int32_t x = 0; x < w; ++x, p += 4) {
            p[0] = static_cast<uint8_t>((x * 7 + y * 3) & 0xFF);
            p[1] = static_cast<uint8_t>((x / 5 + y / 2) & 0xFF);
            p[2] = static_cast<uint8_t>(((x ^ y) * 13) & 0xFF);
            p[3] = 255;
        }
    }
    JpegWriter writer;
    ASSERT_EQ(writer.SaveFile(FromUtf8(path), image, 90), 1);
}

bool SameBytes(const PixelBuffer16& a, const PixelBuffer16& b)
{
    return a.width == b.width && a.height == b.height && a.size == b.size &&
           std::memcmp(a.pixels, b.pixels, a.size) == 0;
}

class NoFilesEdition : public Edition {
public:
    bool OpensFilesFromCommandLine() const override { return false; }
};

}  // namespace

TEST(StartupPhoto, OnlyAJpegFileTheArgumentsOpenFirstIsDecodedEarly)
{
    testsupport::ScopedTempDir dir;
    const std::string jpg = dir.File("a.jpg"), png = dir.File("b.png"), project = dir.File("c.bvoc");
    WritePhoto(jpg, 64, 48);
    std::ofstream(png) << "x";
    std::ofstream(project) << "x";
    const std::u16string photo = FromUtf8(jpg);
    struct Case {
        std::vector<std::string> arguments;
        bool decoded;
    } cases[] = {
        {{jpg}, true},
        {{"o", jpg}, true},
        {{jpg, png}, true},
        {{png, jpg}, false},          // the first file opened is no JPEG
        {{project}, false},
        {{dir.File("missing.jpg")}, false},
        {{dir.Path()}, false},        // a folder named .jpg or not: no file
        {{"i0", jpg}, false},         // plug-in modes hand their image over otherwise
        {{"i2", jpg}, false},
        {{"\"" + jpg + "\""}, false},
        {{"ix", jpg}, false},         // a normal start that opens nothing
        {{}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> arguments;
        for (const std::string& a : c.arguments) arguments.push_back(FromUtf8(a));
        const std::u16string got = StartupPhoto::PhotoToDecode(arguments);
        EXPECT_EQ(got, c.decoded ? photo : std::u16string()) << (c.arguments.empty() ? "" : c.arguments[0]);
    }
    // An edition that opens no files from the command line decodes none.
    InstallEdition(std::make_unique<NoFilesEdition>());
    EXPECT_TRUE(StartupPhoto::PhotoToDecode({photo}).empty());
    InstallEdition(nullptr);
}

TEST(StartupPhoto, TheReducedPictureIsTheSmallestScaleCoveringTheFittedPhoto)
{
    testsupport::ScopedTempDir dir;
    const std::string path = dir.File("photo.jpg");
    WritePhoto(path, 1600, 1200);
    struct Case {
        int32_t boxW, boxH;
        bool made;
        int32_t w, h;
    } cases[] = {
        {200, 150, true, 200, 150},    // 1/8 covers the fitted 200 x 150
        {201, 150, true, 200, 150},    // fitted by the height: still 200 x 150
        {202, 152, true, 400, 300},    // fitted 202 x 152: 1/4
        {190, 300, true, 200, 150},    // fitted by the width: 190 x 143
        {400, 300, true, 400, 300},
        {800, 600, true, 800, 600},    // 1/2
        {801, 601, false, 0, 0},       // the whole photo: no reduced picture
        {1920, 1080, false, 0, 0},
        {0, 600, false, 0, 0},
    };
    for (const Case& c : cases) {
        PixelBuffer8 picture;
        int32_t fullW = 0, fullH = 0;
        const bool made = StartupPhoto::DecodePreview(FromUtf8(path), c.boxW, c.boxH, &picture, &fullW, &fullH);
        EXPECT_EQ(made, c.made) << c.boxW << "x" << c.boxH;
        if (!made) {
            EXPECT_FALSE(picture.HasPixels());
            continue;
        }
        EXPECT_EQ(picture.width, c.w) << c.boxW << "x" << c.boxH;
        EXPECT_EQ(picture.height, c.h) << c.boxW << "x" << c.boxH;
        EXPECT_EQ(fullW, 1600);
        EXPECT_EQ(fullH, 1200);
        bool opaque = true;
        for (size_t i = 0; i < picture.count && opaque; ++i) opaque = picture.pixels[i * 4 + 3] == 255;
        EXPECT_TRUE(opaque);
    }
}

TEST(StartupPhoto, TheDocumentIsOpenImagesToTheByte)
{
    testsupport::ScopedTempDir dir;
    const std::string path = dir.File("photo.jpg");
    WritePhoto(path, 1001, 667);  // odd sizes: the chroma's last column and row
    const std::u16string photo = FromUtf8(path);
    CBVDoc plain;
    OpenedPicture plainOpened;
    const int plainResult = plain.OpenImage(photo, &plainOpened);
    ASSERT_EQ(plainResult, 1);

    StartupPhoto early(photo);
    early.StartPreview(200, 150);
    early.WaitForDocument();
    ASSERT_TRUE(early.DocumentDone());
    CBVDoc taken;
    OpenedPicture takenOpened;
    EXPECT_EQ(early.TakeDocument(&taken, &takenOpened), plainResult);
    ASSERT_EQ(taken.LayerCount(), 1);
    EXPECT_EQ(taken.width, plain.width);
    EXPECT_EQ(taken.height, plain.height);
    EXPECT_EQ(taken.activeLayer, plain.activeLayer);
    EXPECT_EQ(taken.Path(), plain.Path());
    EXPECT_EQ(taken.changed.load(), plain.changed.load());
    EXPECT_EQ(std::u16string(taken.GetLayer(0)->name), std::u16string(plain.GetLayer(0)->name));
    EXPECT_EQ(taken.GetLayer(0)->movable, plain.GetLayer(0)->movable);
    EXPECT_TRUE(SameBytes(taken.GetLayer(0)->image, plain.GetLayer(0)->image));
    EXPECT_EQ(takenOpened.colorSpace, plainOpened.colorSpace);
    EXPECT_TRUE(plainOpened.opaque) << "a JPEG's every alpha is set";
    EXPECT_EQ(takenOpened.opaque, plainOpened.opaque);
    ASSERT_EQ(takenOpened.picture.size, plainOpened.picture.size);
    EXPECT_EQ(std::memcmp(takenOpened.picture.pixels, plainOpened.picture.pixels, plainOpened.picture.size), 0);
    // Taken once: a second take gets nothing and leaves its document alone.
    CBVDoc again;
    EXPECT_EQ(early.TakeDocument(&again, nullptr), 0);
    EXPECT_EQ(again.LayerCount(), 0);
}

TEST(StartupPhoto, AFileThatDoesNotDecodeLeavesTheOldWayToSayWhy)
{
    testsupport::ScopedTempDir dir;
    const std::string path = dir.File("broken.jpg");
    std::ofstream(path, std::ios::binary) << "\xFF\xD8\xFF\xE0 not a picture";
    StartupPhoto early(FromUtf8(path));
    early.StartPreview(200, 150);
    early.WaitForDocument();
    CBVDoc doc;
    doc.SetPath(u"/kept");
    EXPECT_EQ(early.TakeDocument(&doc, nullptr), 0);
    EXPECT_EQ(doc.LayerCount(), 0);
    EXPECT_EQ(doc.Path(), u"/kept");
    PixelBuffer8 picture;
    EXPECT_FALSE(early.TakePreview(&picture, nullptr, nullptr));
}

TEST(StartupPhoto, EndingWhileItDecodesWaitsForTheThreadsAndTellsNobody)
{
    testsupport::ScopedTempDir dir;
    const std::string path = dir.File("photo.jpg");
    WritePhoto(path, 1600, 1200);
    int notices = 0;
    {
        StartupPhoto early(FromUtf8(path));
        early.StartPreview(200, 150);
        early.SetNotice([&notices](int) { ++notices; });
        early.SetNotice(nullptr);
    }  // ends here, whatever its threads were doing
    EXPECT_LE(notices, 2);
    // What was ready when the notice was set is announced at once.  No
    // reduced picture asked for: the document does not wait for one.
    StartupPhoto early(FromUtf8(path));
    early.StartPreview(0, 0);
    early.WaitForDocument();
    std::vector<int> told;
    early.SetNotice([&told](int what) { told.push_back(what); });
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), StartupPhoto::kDocumentReady);
    early.SetNotice(nullptr);
}

// A window that shows the reduced picture in its first frame holds the
// document's decode until that frame is shown; a photo too small for a
// reduced picture says none comes, and its document follows all the same.
TEST(StartupPhoto, TheDocumentFollowsTheFirstFrameAndNoPictureIsAnnounced)
{
    testsupport::ScopedTempDir dir;
    struct Case {
        int32_t w, h;
        int first;  // the first notice
    } cases[] = {{1600, 1200, StartupPhoto::kPreviewReady}, {300, 200, StartupPhoto::kNoPreview}};
    for (const Case& c : cases) {
        const std::string path = dir.File("photo-" + std::to_string(c.w) + ".jpg");
        WritePhoto(path, c.w, c.h);
        StartupPhoto early(FromUtf8(path));
        early.HoldDocumentForFirstFrame();
        std::mutex m;
        std::condition_variable cv;
        std::vector<int> told;
        early.SetNotice([&](int what) {
            {
                std::lock_guard<std::mutex> g(m);
                told.push_back(what);
            }
            cv.notify_all();
        });
        early.StartPreview(200, 150);
        {
            std::unique_lock<std::mutex> g(m);
            ASSERT_TRUE(cv.wait_until(g, testsupport::Deadline().When(), [&] { return !told.empty(); }))
                << "a notice about the reduced picture";
            EXPECT_EQ(told.front(), c.first) << c.w;
        }
        // The frame with the picture is on the screen: the document comes.
        early.FirstFrameShown();
        early.WaitForDocument();
        {
            std::unique_lock<std::mutex> g(m);
            ASSERT_TRUE(cv.wait_until(g, testsupport::Deadline().When(), [&] { return told.size() >= 2; }));
            EXPECT_EQ(told, (std::vector<int>{c.first, StartupPhoto::kDocumentReady})) << c.w;
        }
        early.SetNotice(nullptr);
        CBVDoc doc;
        EXPECT_EQ(early.TakeDocument(&doc, nullptr), 1) << c.w;
    }
}
