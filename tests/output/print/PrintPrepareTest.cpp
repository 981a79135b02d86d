// The batch print's preparation: crop, pad and smart crop to the copy's
// shape, the target following the photo's orientation, 300-ppi raw files
// read back by ImageMagick, and printing the pages of a layout to a PDF.
#include <gtest/gtest.h>

#include <string>

#include "core/print/CPrintManage.h"
#include "core/pixels/PixelBuffer8.h"
#include "output/print/BatchPageLayout.h"
#include "output/print/CPrintPrepare.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TempFolder.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"

namespace printpreparetest {

using testsupport::CommandOutput;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// Each pixel's blue channel holds its column, green its row (mod 65536).
PixelBuffer16 Numbered(int32_t w, int32_t h)
{
    PixelBuffer16 image;
    EXPECT_EQ(image.Create(w, h), 1);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint16_t* p = image.Row(y) + size_t(x) * 4;
            p[0] = uint16_t(x);
            p[1] = uint16_t(y);
            p[2] = 7;
            p[3] = 65535;
        }
    }
    return image;
}

// Vertical stripes (every third column white, the others black) over [from, to), grey elsewhere.
PixelBuffer16 Stripes(int32_t w, int32_t h, int32_t from, int32_t to)
{
    PixelBuffer16 image;
    EXPECT_EQ(image.Create(w, h), 1);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint16_t v = x >= from && x < to ? (x % 3 == 0 ? 65535 : 0) : 20000;
            uint16_t* p = image.Row(y) + size_t(x) * 4;
            p[0] = p[1] = p[2] = v;
            p[3] = 65535;
        }
    }
    return image;
}

PrintJobItem Job(const std::string& photo, int32_t w, int32_t h, int32_t mode, int32_t id)
{
    PrintJobItem j;
    j.photoPath = FromUtf8(photo);
    j.tempPath = FromUtf8(tempfolder::CreateFile("prt000"));
    j.width = w;
    j.height = h;
    j.fitMode = mode;
    j.imageId = id;
    return j;
}

}  // namespace

TEST(PrintPrepare, CropAndPadCopyOnlyTheirRectangle)
{
    const PixelBuffer16 src = Numbered(10, 6);
    PixelBuffer16 out;
    ASSERT_TRUE(CropImage16(src, out, 2, 1, 7, 5));
    ASSERT_EQ(out.width, 5);
    ASSERT_EQ(out.height, 4);
    EXPECT_EQ(out.Row(0)[0], 2);
    EXPECT_EQ(out.Row(3)[4 * 4 + 1], 4);
    for (const Rect& r : {Rect(-1, 0, 5, 5), Rect(0, 0, 11, 6), Rect(3, 3, 3, 5), Rect(0, 4, 10, 7)})
        EXPECT_FALSE(CropImage16(src, out, r.left, r.top, r.right, r.bottom)) << r.left << " " << r.right;

    // A frame reaching past the photo on every side: white there, the
    // photo's own pixels where it lies (ASan would see a read outside).
    ASSERT_TRUE(PadImage16(src, out, -3, -2, 12, 9));
    ASSERT_EQ(out.width, 15);
    ASSERT_EQ(out.height, 11);
    for (int32_t y = 0; y < out.height; ++y) {
        for (int32_t x = 0; x < out.width; ++x) {
            const uint16_t* p = out.Row(y) + size_t(x) * 4;
            const int32_t sx = x - 3, sy = y - 2;
            if (sx >= 0 && sx < 10 && sy >= 0 && sy < 6) {
                ASSERT_EQ(p[0], sx);
                ASSERT_EQ(p[1], sy);
            } else {
                ASSERT_EQ(p[0], 65535);
                ASSERT_EQ(p[3], 65535);
            }
        }
    }
}

TEST(PrintPrepare, EdgeProfilesAndSmartCropFindTheDetail)
{
    CPrintPrepare prepare;
    struct Case {
        int32_t from, to, window, start;
    };
    // Detail reaching the far right: only the last start (W - a) holds all of
    // it, the outermost column included; at the left the first;
    // none at all gives 0; otherwise the first best window of the profile.
    const Case cases[] = {{161, 200, 40, 160}, {0, 20, 40, 0}, {90, 110, 20, -1}, {0, 0, 50, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        const PixelBuffer16 img = Stripes(200, 30, c.from, c.to);
        ASSERT_TRUE(prepare.ComputeEdgeProfiles(img));
        ASSERT_EQ(prepare.columnProfile.size(), 200u);
        ASSERT_EQ(prepare.rowProfile.size(), 30u);
        if (c.from > 0) {
            EXPECT_EQ(prepare.columnProfile[0], 0u) << "a flat edge has no detail";
        }
        if (c.to > c.from) {
            EXPECT_GT(std::max(prepare.columnProfile[size_t(c.from + 3)], prepare.columnProfile[size_t(c.from + 4)]),
                      100u);
            EXPECT_GT(prepare.columnProfile[size_t(c.to - 1)], 100u) << "the outermost column counts";
        }
        EXPECT_EQ(prepare.columnProfile[size_t(c.from == 0 ? 150 : 50)], 0u);
        // The first start with the largest sum, every start tried.
        int32_t best = 0;
        uint64_t bestSum = 0;
        for (int32_t i = 0; i + c.window <= 200; ++i) {
            uint64_t sum = 0;
            for (int32_t x = i; x < i + c.window; ++x) sum += prepare.columnProfile[size_t(x)];
            if (sum > bestSum) {
                bestSum = sum;
                best = i;
            }
        }
        if (c.start >= 0) {
            EXPECT_EQ(best, c.start);
        }
        PixelBuffer16 out;
        ASSERT_TRUE(prepare.SmartCrop(img, out, c.window, 30));
        ASSERT_EQ(out.width, c.window);
        PixelBuffer16 expected;
        ASSERT_TRUE(CropImage16(img, expected, best, 0, best + c.window, 30));
        EXPECT_EQ(std::memcmp(out.pixels, expected.pixels, size_t(c.window) * 30 * 8), 0);
    }
    // Rows: the window slides down the row profile.
    PixelBuffer16 tall;
    ASSERT_EQ(tall.Create(20, 100), 1);
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            uint16_t* p = tall.Row(y) + size_t(x) * 4;
            p[0] = p[1] = p[2] = y >= 71 && y % 3 == 0 ? 65535 : 0;
            p[3] = 65535;
        }
    ASSERT_TRUE(prepare.ComputeEdgeProfiles(tall));
    PixelBuffer16 out;
    ASSERT_TRUE(prepare.SmartCrop(tall, out, 20, 30));
    EXPECT_EQ(out.height, 30);
    EXPECT_EQ(std::memcmp(out.pixels, tall.Row(70), 20 * 30 * 8), 0);
    // Profiles of another image are not used.
    EXPECT_FALSE(prepare.SmartCrop(Stripes(50, 30, 0, 0), out, 20, 30));
}

TEST(PrintPrepare, JobsFollowThePhotoAndAreReadableByImageMagick)
{
    BV_REQUIRE_TOOLS("convert", "identify");
    testsupport::ScopedTempDir dir;
    // A portrait photo: red above, blue below; and a landscape one, green.
    const std::string portrait = dir.File("portrait.png"), landscape = dir.File("landscape.png");
    ASSERT_EQ(RunCommand("convert -size 60x45 xc:red -size 60x45 xc:blue -append " + ShellQuote(portrait)), 0);
    ASSERT_EQ(RunCommand("convert -size 90x60 xc:'#00ff00' " + ShellQuote(landscape)), 0);
    std::vector<std::string> files;
    {
        CPrintPrepare prepare;
        prepare.jobs.push_back(Job(portrait, 1800, 1200, kFitCrop, 0));   // 6 x 4 in
        prepare.jobs.push_back(Job(portrait, 600, 600, kFitLeave, 0));    // 2 x 2 in, padded
        prepare.jobs.push_back(Job(landscape, 300, 600, kFitSmart, 1));   // 1 x 2 in
        ASSERT_EQ(prepare.Run(), 1);
        EXPECT_EQ(prepare.failedJob, -1);
        for (const PrintJobItem& j : prepare.jobs) files.push_back(ToUtf8(j.tempPath));
        struct Expect {
            const char* size;
            int x, y;
            const char* colour;
        };
        const Expect expect[] = {{"1200x1800", 600, 100, "255,0,0"},  {"1200x1800", 600, 1700, "0,0,255"},
                                 {"600x600", 10, 300, "255,255,255"}, {"600x600", 300, 100, "255,0,0"},
                                 {"600x300", 300, 150, "0,255,0"}};
        const int jobOf[] = {0, 0, 1, 1, 2};
        for (size_t i = 0; i < std::size(expect); ++i) {
            SCOPED_TRACE(i);
            const std::string& f = files[size_t(jobOf[i])];
            EXPECT_EQ(files[size_t(jobOf[i])].rfind(tempfolder::Path(), 0), 0u) << "in the private folder";
            // The raw file: 8 bytes of size, then B, G, R rows.
            const std::string raw = "-size " + std::string(expect[i].size) + "+8 -depth 8 bgr:" + ShellQuote(f);
            EXPECT_EQ(CommandOutput("convert " + raw + " -format '%wx%h' info:"), expect[i].size);
            EXPECT_EQ(CommandOutput("convert " + raw + " -format '%[fx:int(p{" + std::to_string(expect[i].x) + "," +
                          std::to_string(expect[i].y) + "}.r*255+.5)],%[fx:int(p{" + std::to_string(expect[i].x) +
                          "," + std::to_string(expect[i].y) + "}.g*255+.5)],%[fx:int(p{" +
                          std::to_string(expect[i].x) + "," + std::to_string(expect[i].y) + "}.b*255+.5)]' info:"),
                      expect[i].colour);
        }
        EXPECT_EQ(prepare.FindPreparedImage(FromUtf8(portrait), 1200, 1800), prepare.jobs[0].tempPath);
        EXPECT_EQ(prepare.FindPreparedImage(FromUtf8(landscape), 600, 300), prepare.jobs[2].tempPath);
        EXPECT_TRUE(prepare.FindPreparedImage(FromUtf8(landscape), 600, 301).empty());
    }
    for (const std::string& f : files) EXPECT_FALSE(fsys::Exists(f)) << "deleted with the preparation: " << f;
}

TEST(PrintPrepare, AnUnreadablePhotoFailsItsJob)
{
    testsupport::ScopedTempDir dir;
    CPrintPrepare prepare;
    prepare.jobs.push_back(Job(dir.File("missing.jpg"), 300, 300, kFitCrop, 0));
    EXPECT_EQ(prepare.Run(), 0);
    EXPECT_EQ(prepare.failedJob, 0);
}

TEST(PrintPrepare, TwoPagesOfCopiesPrintToAPdf)
{
    BV_REQUIRE_TOOLS("convert", "qpdf", "pdfinfo", "pdfimages", "pdftoppm");
    testsupport::ScopedTempDir dir;
    std::vector<std::u16string> photos;
    const char* colours[] = {"red", "blue", "#00ff00"};
    for (int i = 0; i < 3; ++i) {
        const std::string f = dir.File("p" + std::to_string(i) + ".png");
        ASSERT_EQ(RunCommand("convert -size 60x40 xc:" + ShellQuote(colours[i]) + " " + ShellQuote(f)), 0);
        photos.push_back(FromUtf8(f));
    }
    const std::string pdf = dir.File("batch.pdf");
    CPrintManage pm;
    printsys::PrintTarget t;
    t.file = pdf;
    ASSERT_TRUE(printsys::LookupPaper("na_letter_8.5x11in", &t.paper));
    ASSERT_EQ(pm.SelectTarget(t), 1);
    double pw = 0, ph = 0;
    pm.GetPaperSizeInches(&pw, &ph);
    // Three 4 x 6 copies: two on the first page, one on the second.
    std::vector<LayoutCopy> copies;
    for (int i = 0; i < 3; ++i) copies.push_back(LayoutCopy{i, 0, 4, 6, u"p" + std::u16string(1, char16_t(u'0' + i))});
    const PageLayout layout =
        ArrangeCopies(copies, pm.DeviceMode().paperWidth, pm.DeviceMode().paperLength, pw, ph);
    ASSERT_EQ(layout.pages, 2);
    CPrintPrepare prepare;
    for (int i = 0; i < 3; ++i) prepare.jobs.push_back(Job(ToUtf8(photos[size_t(i)]), 1200, 1800, kFitCrop, i));
    ASSERT_EQ(prepare.Run(), 1);
    std::vector<int> told;
    ASSERT_TRUE(PrintBatchPages(pm, layout.placed, layout.pages, prepare, photos, u"Batch to test",
                                [&](int p) { told.push_back(p); }));
    EXPECT_EQ(told, (std::vector<int>{0, 1}));
    EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(pdf) + " >/dev/null"), 0);
    const std::string info = CommandOutput("pdfinfo " + ShellQuote(pdf));
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           Batch to test"), std::string::npos) << info;
    const std::string list = "pdfimages -list " + ShellQuote(pdf) + " | tail -n +3";
    EXPECT_EQ(CommandOutput(list + " | wc -l"), "3");
    // Turned into the wide half pages: 1800 x 1200 at 300 ppi.
    EXPECT_EQ(CommandOutput(list + " | awk '{print $4, $5, $13, $14}' | sort -u"), "1800 1200 300 300") << CommandOutput(list);
    // Each copy in its cell: probes at 20 dpi at the centres of the halves.
    ASSERT_EQ(RunCommand("pdftoppm -r 20 -png " + ShellQuote(pdf) + " " + ShellQuote(dir.File("page"))), 0);
    const std::string page1 = dir.File("page-1.png"), page2 = dir.File("page-2.png");
    // The colour as "r,g,b" with each channel rounded to 0 or 255.
    auto at = [&](const std::string& png, double xIn, double yIn) {
        const std::string p = "p{" + std::to_string(int(xIn * 20)) + "," + std::to_string(int(yIn * 20)) + "}";
        return CommandOutput("convert " + ShellQuote(png) + " -format '%[fx:" + p + ".r>.5?255:0],%[fx:" + p +
                   ".g>.5?255:0],%[fx:" + p + ".b>.5?255:0]' info:");
    };
    // The printable area's origin is the sheet's corner (no margins).
    const double quarter = ph / 4;
    const std::string a = at(page1, pw / 2, quarter), b = at(page1, pw / 2, 3 * quarter), c = at(page2, pw / 2, quarter);
    const std::string blank = at(page2, pw / 2, 3 * quarter);
    // The first two placed are photos 0 and 1 (equal areas: by name).
    EXPECT_EQ(a, "255,0,0");
    EXPECT_EQ(b, "0,0,255");
    EXPECT_EQ(c, "0,255,0");
    EXPECT_EQ(blank, "255,255,255");
}

TEST(PrintPrepare, ContentAwareFittingGivesTheCopysShape)
{
    BV_REQUIRE_TOOLS("convert");
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("wide.png");
    ASSERT_EQ(RunCommand("convert -size 90x60 gradient:red-blue " + ShellQuote(photo)), 0);
    CPrintPrepare prepare;
    prepare.jobs.push_back(Job(photo, 600, 600, kFitContentAware, 0));  // 2 x 2 in: 90 x 60 narrowed to 60 x 60
    ASSERT_EQ(prepare.Run(), 1);
    PixelBuffer8 out;
    ASSERT_EQ(out.LoadRawFile(prepare.jobs[0].tempPath), 1);
    EXPECT_EQ(out.width, 600);
    EXPECT_EQ(out.height, 600);
}

}  // namespace printpreparetest
