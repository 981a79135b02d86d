/*
 * Checks the reading of camera raw files: developing to 16 bits, extracting the preview, making a
 * thumbnail and reading the shooting data. Most tests write a small DNG with WriteDng and compare
 * the results with the fixture's known sizes, pixels and date, or with the output of dcraw_emu.
 * Calls to DevelopRawFile, ExtractRawPreview and ReadRawMetadata are made while holding
 * RawLibraryLock, whereas LoadThumbnail and PhotoMetadata::ReadFile are called without it.
 */
#include "core/codec/RawDevelop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <tiffio.h>

#include "core/metadata/PhotoMetadata.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/codec/Thumbnail.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/DngFixture.h"
#include "support/TestSupport.h"

using namespace testsupport;
using namespace dngfixture;

namespace {

// Reads a 16-bit RGB TIFF into R, G, B triples.
bool ReadTiff16(const std::string& path, int* w, int* h, std::vector<uint16_t>* rgb)
{
    // If the file does not open, the outputs stay untouched. In a file of another format the sizes
    // are still set and rgb is filled with zeros, but the result is false.
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return false;
    uint32_t tw = 0, th = 0;
    uint16_t bps = 0, spp = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &th);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    // Tested before the reads, since the buffer has room for exactly three 16-bit values a pixel.
    bool ok = bps == 16 && spp == 3;
    rgb->assign(size_t(tw) * th * 3, 0);
    // TIFFReadScanline returns 1 on success, and the first failed row ends the loop; the file is
    // closed in either case.
    for (uint32_t y = 0; ok && y < th; ++y) ok = TIFFReadScanline(tif, rgb->data() + size_t(y) * tw * 3, y, 0) == 1;
    TIFFClose(tif);
    *w = static_cast<int>(tw);
    *h = static_cast<int>(th);
    return ok;
}

// Sets TZ for the whole process and puts the old state back at the end of the scope.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz)
    {
        const char* old = std::getenv("TZ");
        // Remembers whether TZ was set at all, since an empty value is not the same as none.
        had_ = old != nullptr;
        // The text is copied before setenv, which may invalidate the pointer from getenv.
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        // Makes the C library take up the new TZ value; the destructor does the same after
        // restoring it.
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (had_) setenv("TZ", old_.c_str(), 1); else unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

}  // namespace

// Upper and lower case are both accepted, and a dot in a folder name does not count as the start
// of the extension. A name without an extension or with an overlong one is refused.
TEST(RawDevelop, ExtensionGuard)
{
    struct Case {
        const char* path;
        int accepted;
    } cases[] = {
        {"photo.NEF", 1}, {"photo.nef", 1}, {"a.b/photo.Dng", 1}, {"x.srw", 1}, {"x.CR2", 1},
        {"photo.nrw", 0}, {"photo.rw1", 0}, {"photo.ptx", 0}, {"photo.sr2", 0}, {"photo.bay", 0},
        {"photo", 0}, {"photo.jpg", 0}, {"photo.nefnefnefnef", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.accepted, IsRawExtension(c.path)) << c.path;
}

// Orientation 6 is a quarter turn, so width and height change places; 3 is a half turn and keeps
// them.
TEST(RawDevelop, DevelopsLikeTheLibrarysOwnToolAndTurnsUpright)
{
    BV_REQUIRE_TOOLS("dcraw_emu");
    ScopedTempDir dir;
    for (uint16_t orientation : {1, 6, 3}) {
        std::string dng = WriteDng(dir.File("o" + std::to_string(orientation) + ".dng"), orientation, nullptr);
        ASSERT_FALSE(dng.empty());
        PixelBuffer16 ours;
        {
            // The lock covers our own call alone; dcraw_emu runs as a separate process.
            CriticalLock lock(RawLibraryLock());
            ASSERT_EQ(1, DevelopRawFile(FromUtf8(dng), &ours)) << orientation;
        }
        // dcraw_emu: camera white balance, Adobe RGB, AHD, linear 16-bit, turned upright.
        ASSERT_EQ(0, RunCommand("dcraw_emu -w -o 2 -q 3 -H 0 -4 -T " + ShellQuote(dng) + " >/dev/null 2>&1"));
        int w = 0, h = 0;
        std::vector<uint16_t> ref;
        ASSERT_TRUE(ReadTiff16(dng + ".tiff", &w, &h, &ref));
        const bool turned = orientation == 6;
        EXPECT_EQ(turned ? kRawH : kRawW, ours.width) << orientation;
        EXPECT_EQ(turned ? kRawW : kRawH, ours.height) << orientation;
        // The sizes must match before the loop, which uses w and h to index both pictures.
        ASSERT_EQ(w, ours.width);
        ASSERT_EQ(h, ours.height);
        int worst = 0, brightest = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint16_t* p = ours.At(x, y);
                const uint16_t* r = &ref[(size_t(y) * w + x) * 3];
                // Our pixels are stored B, G, R, A and the reference R, G, B, so index 2 is set
                // against 0. The 16-bit values are promoted to int, so a negative difference does
                // not wrap.
                worst = std::max({worst, std::abs(p[2] - r[0]), std::abs(p[1] - r[1]), std::abs(p[0] - r[2])});
                ASSERT_EQ(65535, p[3]);
                brightest = std::max({brightest, int(p[0]), int(p[1]), int(p[2])});
            }
        EXPECT_LE(worst, 2) << "orientation " << orientation;
        // Two black pictures would also agree, so some real brightness is required.
        EXPECT_GT(brightest, 4000) << "orientation " << orientation;
    }
}

// The block is a four-byte header, width then height as little-endian 16-bit numbers, followed by
// three bytes a pixel.
TEST(RawDevelop, BitmapPreviewKeepsItsRowsTopFirst)
{
    ScopedTempDir dir;
    std::string dng = WriteDng(dir.File("p.dng"), 1, nullptr);
    int kind = -1;
    std::vector<uint8_t> block;
    {
        CriticalLock lock(RawLibraryLock());
        block = ExtractRawPreview(FromUtf8(dng), &kind);
    }
    ASSERT_EQ(kRawPreviewBitmap, kind);
    ASSERT_EQ(size_t(4 + kPrevW * kPrevH * 3), block.size());
    EXPECT_EQ(kPrevW, LoadLE16(block.data()));
    EXPECT_EQ(kPrevH, LoadLE16(block.data() + 2));

    PixelBuffer8 image;
    ASSERT_EQ(1, RawPreviewBitmapToImage8(block.data(), block.size(), &image));
    ASSERT_EQ(kPrevW, image.width);
    ASSERT_EQ(kPrevH, image.height);
    // The four corners are enough to expose flipped rows, mirrored columns or swapped red and
    // blue.
    for (int y : {0, kPrevH - 1})
        for (int x : {0, kPrevW - 1}) {
            uint8_t rgb[3];
            PreviewPixel(x, y, rgb);
            const uint8_t* p = image.At(x, y);
            EXPECT_EQ(rgb[2], p[0]) << x << "," << y;
            EXPECT_EQ(rgb[1], p[1]) << x << "," << y;
            EXPECT_EQ(rgb[0], p[2]) << x << "," << y;
            EXPECT_EQ(255, p[3]);
        }

    // A block one byte off is refused.
    EXPECT_EQ(0, RawPreviewBitmapToImage8(block.data(), block.size() - 1, &image));
    // A header that claims 65535 x 65535 with no pixels behind it.
    uint8_t tiny[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0, RawPreviewBitmapToImage8(tiny, sizeof tiny, &image));
}

TEST(RawDevelop, ThumbnailOfABitmapPreviewIsUpright)
{
    ScopedTempDir dir;
    std::string dng = WriteDng(dir.File("t.dng"), 1, nullptr);
    PixelBuffer8 t;
    ASSERT_EQ(1, LoadThumbnail(FromUtf8(dng), 40, &t, false));
    EXPECT_EQ(40, t.width);
    EXPECT_EQ(30, t.height);
    // Blue rises downwards in the preview.
    EXPECT_LT(t.At(20, 0)[0], 40);
    // Row 29 is the last of the 30, so a flipped picture would fail both checks.
    EXPECT_GT(t.At(20, 29)[0], 170);
}

TEST(RawDevelop, ShootingDataKeepsTheCamerasClock)
{
    ScopedTempDir dir;
    std::string dng = WriteDng(dir.File("d.dng"), 1, "2021:06:05 14:03:02");
    // New York is four hours behind UTC in June, so a stamp taken for UTC and turned into local
    // time would give hour 10, not 14.
    ScopedTimeZone zone("America/New_York");
    PhotoMetadata m;
    ASSERT_EQ(1, m.ReadFile(FromUtf8(dng)));
    EXPECT_EQ(u"Testmaker", m.make);
    EXPECT_EQ(u"Model One", m.model);
    EXPECT_EQ(kRawW, m.width);
    EXPECT_EQ(kRawH, m.height);
    EXPECT_EQ(2021, m.dateTaken.year);
    EXPECT_EQ(5, m.dateTaken.day);
    EXPECT_EQ(14, m.dateTaken.hour);
    EXPECT_EQ(3, m.dateTaken.minute);
    EXPECT_EQ(2, m.dateTaken.second);
    EXPECT_EQ(m.dateTaken, m.dateDigitized);
    EXPECT_EQ(0, m.flash);
    EXPECT_EQ((SRational{0, 10000}), m.exposureBias);
    EXPECT_EQ(0, m.latitudeRef);   // no GPS: left as it was

    // Without a stamp the dates stay empty (no 1 January 1970).
    PhotoMetadata n;
    ASSERT_EQ(1, n.ReadFile(FromUtf8(WriteDng(dir.File("n.dng"), 1, nullptr))));
    EXPECT_EQ(0, n.dateTaken.year);
}

// Three ways to fail: a raw extension over meaningless bytes, a real DNG under an extension that
// is not accepted, and no file. An empty block is how ExtractRawPreview reports failure.
TEST(RawDevelop, RefusedFiles)
{
    ScopedTempDir dir;
    std::string junk = dir.File("junk.nef");
    ASSERT_TRUE(fsys::WriteFileBytes(junk, std::vector<uint8_t>(1000, 0x41)));
    std::string renamed = dir.File("p.bay");
    WriteDng(renamed, 1, nullptr);
    CriticalLock lock(RawLibraryLock());
    for (const std::string& path : {junk, renamed, dir.File("missing.dng")}) {
        PixelBuffer16 img;
        PhotoMetadata m;
        int kind = -1;
        EXPECT_EQ(0, DevelopRawFile(FromUtf8(path), &img)) << path;
        EXPECT_TRUE(ExtractRawPreview(FromUtf8(path), &kind).empty()) << path;
        EXPECT_EQ(0, ReadRawMetadata(FromUtf8(path), &m)) << path;
    }
}
