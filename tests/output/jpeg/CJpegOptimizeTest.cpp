#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>
#include <sstream>
#include <thread>

#include "core/AlgorithmTestSupport.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/document/CBVDoc.h"
#include "core/document/CBVLayer.h"
#include "core/kernels/Dct8x8.h"
#include "core/pixels/RowsReady.h"
#include "core/algorithm/SeededRandom.h"
#include "output/jpeg/CJpegOptimize.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include "ui/skin/CUIResource.h"
#include "ui/text/TextFormat.h"

using namespace testsupport;

namespace {

// A photo-like picture: smooth colour ramps with grain of `grain` levels.
void FillPhoto(PixelBuffer8& img, int32_t w, int32_t h, int grain, uint64_t seed = 7)
{
    ASSERT_TRUE(img.Create(w, h));
    SeededRandom rnd(seed);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = img.At(x, y);
            const int n = grain ? int(rnd.Next32() % uint32_t(2 * grain + 1)) - grain : 0;
            p[0] = uint8_t(std::clamp(40 + 150 * x / std::max(1, w - 1) + n, 0, 255));
            p[1] = uint8_t(std::clamp(90 + 100 * y / std::max(1, h - 1) + n, 0, 255));
            p[2] = uint8_t(std::clamp(200 - 120 * (x + y) / std::max(1, w + h - 2) + n, 0, 255));
            p[3] = 255;
        }
}

// Soft waves (a period of 24 pixels) with a little grain.
void FillWaves(PixelBuffer8& img, int32_t w, int32_t h, int grain)
{
    FillPhoto(img, w, h, grain);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int wave = int(50 * std::sin(x * 0.26) * std::cos(y * 0.26));
            uint8_t* p = img.At(x, y);
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::clamp(p[c] + wave, 0, 255));
        }
}

void FillFlat(PixelBuffer8& img, int32_t w, int32_t h, uint8_t b, uint8_t g, uint8_t r)
{
    ASSERT_TRUE(img.Create(w, h));
    for (size_t i = 0; i < img.count; ++i) {
        img.pixels[i * 4] = b;
        img.pixels[i * 4 + 1] = g;
        img.pixels[i * 4 + 2] = r;
        img.pixels[i * 4 + 3] = 255;
    }
}

JpegOptimizeJob Job(const PixelBuffer8& src, PixelBuffer8& work, int quality)
{
    JpegOptimizeJob job;
    job.source = &src;
    job.work = &work;
    job.settings.quality = quality;
    job.settings.targetKB = 100;
    job.settings.operation = JPEG_OP_WRITE;
    return job;
}

int RunDirect(CJpegOptimize& opt, JpegOptimizeJob& job)
{
    opt.SetParameters(&job);
    return opt.Run();
}

// The editor's preset write of `picture` (made at w x h, its rows still
// to come) to `path` at quality 90, the chroma decided.
JpegOptimizeJob DecidingWrite(PixelBuffer8& picture, PixelBuffer8& work, int32_t w, int32_t h,
                              const std::string& path)
{
    EXPECT_TRUE(picture.Create(w, h));
    JpegOptimizeJob job = Job(picture, work, 90);
    job.settings.highQualityChroma = 2;
    job.settings.SetOutputPath(FromUtf8(path));
    return job;
}

std::string Tool(const std::string& command)
{
    std::string out;
    RunCommand(command + " 2>&1", &out);
    return out;
}

uint64_t FileSize(const std::string& path)
{
    auto b = fsys::ReadFileBytes(path);
    return b ? b->size() : 0;
}

// Quantisation table 0 as djpeg prints it (natural order).
std::vector<int> DjpegLuminanceTable(const std::string& path)
{
    std::istringstream in(Tool("djpeg -verbose -verbose -outfile /dev/null " + ShellQuote(path)));
    std::string line;
    std::vector<int> out;
    bool inTable = false;
    while (std::getline(in, line)) {
        if (line.find("Define Quantization Table 0") != std::string::npos) {
            inTable = true;
            continue;
        }
        if (!inTable) continue;
        std::istringstream nums(line);
        int v;
        size_t before = out.size();
        while (nums >> v) out.push_back(v);
        if (out.size() == before || out.size() >= 64) break;
    }
    return out;
}

}  // namespace

TEST(JpegOptimizeSteps, ResizeModesNeverEnlarge)
{
    struct Case {
        int mode;
        int64_t size;
        int32_t w, h;
        bool resized;
        int32_t nw, nh;
    };
    const Case cases[] = {
        {0, 100, 400, 300, false, 0, 0},
        {1, 200, 400, 300, true, 200, 150},
        {1, 400, 400, 300, false, 0, 0},   // at the width: kept
        {1, 900, 400, 300, false, 0, 0},   // above: never enlarged
        {2, 150, 400, 300, true, 200, 150},
        {2, 300, 400, 300, false, 0, 0},
        {3, 100, 400, 300, true, 100, 75},
        {3, 100, 300, 400, true, 75, 100},
        {3, 400, 300, 400, false, 0, 0},
        {4, 30000, 400, 300, true, 200, 150},
        {4, 1, 400, 300, true, 10, 10},    // the 10-pixel floor
        {4, 1, 400, 5, true, 10, 5},       // ... but never above the image
        {4, 120000, 400, 300, false, 0, 0},
        {3, 0, 400, 300, false, 0, 0},     // no size: kept
        {1, 1, 400, 3, true, 1, 1},        // a side never falls to 0
        {7, 10, 400, 300, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " size " << c.size << " " << c.w << "x" << c.h);
        int32_t nw = 0, nh = 0;
        ASSERT_EQ(CJpegOptimize::ModeSize(c.mode, c.size, c.w, c.h, &nw, &nh), c.resized);
        if (c.resized) {
            EXPECT_EQ(nw, c.nw);
            EXPECT_EQ(nh, c.nh);
        }
    }
    EXPECT_EQ(CJpegOptimize::SharpenFor(100, 400), 30);
    EXPECT_EQ(CJpegOptimize::SharpenFor(300, 400), 17);

    // Through the step: the work image gets the new size, or a copy.
    PixelBuffer8 src, work;
    FillPhoto(src, 400, 300, 10);
    JpegOptimizeJob job = Job(src, work, 80);
    job.settings.sizeMode = 3;
    job.settings.imageSize = 100;
    CJpegOptimize opt;
    ASSERT_TRUE(opt.BeginJob(job));
    ASSERT_EQ(opt.ResizeToMode(), 1);
    EXPECT_EQ(work.width, 100);
    EXPECT_EQ(work.height, 75);
    job.settings.imageSize = 1000;
    ASSERT_TRUE(opt.BeginJob(job));
    ASSERT_EQ(opt.ResizeToMode(), 1);
    ASSERT_EQ(work.width, 400);
    EXPECT_EQ(0, std::memcmp(work.pixels, src.pixels, src.size));
}

TEST(JpegOptimizeSteps, FullBlurAveragesInnerPixelsAndKeepsBorders)
{
    PixelBuffer8 src, work;
    FillPhoto(src, 9, 7, 60, 3);
    JpegOptimizeJob job = Job(src, work, 80);
    job.settings.blur = 100;
    CJpegOptimize opt;
    ASSERT_TRUE(opt.BeginJob(job));
    ASSERT_EQ(opt.ResizeToMode(), 1);
    ASSERT_EQ(opt.BlurWork(), 1);
    static const int k[5][5] = {{1, 2, 2, 2, 1}, {2, 4, 4, 4, 2}, {2, 4, 8, 4, 2}, {2, 4, 4, 4, 2}, {1, 2, 2, 2, 1}};
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 9; ++x)
            for (int c = 0; c < 4; ++c) {
                int expect = src.At(x, y)[c];
                if (c < 3 && x > 0 && y > 0 && x < 8 && y < 6) {
                    int sum = 0;
                    for (int j = -2; j <= 2; ++j)
                        for (int i = -2; i <= 2; ++i)
                            sum += k[j + 2][i + 2] *
                                   src.At(std::clamp(x + i, 0, 8), std::clamp(y + j, 0, 6))[c];
                    expect = (sum + 34) / 68;  // the kernel rounds or truncates: allow one level
                    ASSERT_NEAR(work.At(x, y)[c], expect, 1) << x << "," << y << " c" << c;
                } else {
                    ASSERT_EQ(work.At(x, y)[c], expect) << "border or alpha " << x << "," << y << " c" << c;
                }
            }
}

TEST(JpegOptimizeSteps, ChromaDecision)
{
    PixelBuffer8 flat, fine, tiny, grey;
    FillFlat(flat, 64, 64, 30, 120, 200);
    EXPECT_FALSE(CJpegOptimize::DecideHighQualityChroma(flat));
    // Red and blue pixels alternating: colour detail at the finest scale.
    FillFlat(fine, 64, 64, 0, 0, 0);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            uint8_t* p = fine.At(x, y);
            p[(x + y) % 2 ? 0 : 2] = 255;
        }
    EXPECT_TRUE(CJpegOptimize::DecideHighQualityChroma(fine));
    // Fine luma detail alone is no reason.
    FillFlat(grey, 64, 64, 0, 0, 0);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) std::fill_n(grey.At(x, y), 3, uint8_t((x + y) % 2 ? 250 : 5));
    EXPECT_FALSE(CJpegOptimize::DecideHighQualityChroma(grey));
    FillFlat(tiny, 3, 3, 10, 10, 10);
    EXPECT_TRUE(CJpegOptimize::DecideHighQualityChroma(tiny));
}

// The decision counts each tested pixel once, whether its Cr, its Cb or
// both stray, and needs more than w x h / 2000 + 10 of them: a 200 x 100
// picture needs 21.  Each red pixel planted at an odd column of an even row
// is the middle of exactly one tested pair.
TEST(JpegOptimizeSteps, ChromaDecisionCountsEachStrayingPixelOnce)
{
    for (const int planted : {20, 21}) {
        SCOPED_TRACE(planted);
        PixelBuffer8 picture;
        FillFlat(picture, 200, 100, 90, 100, 110);
        for (int k = 0; k < planted; ++k) {
            uint8_t* p = picture.At(3 + 8 * k, 2 * ((k * 7) % 48));
            p[0] = 0, p[1] = 0, p[2] = 255;
        }
        for (int helpers : {0, 3}) {
            std::optional<ScopedAlgorithmThread> thread;
            if (helpers) thread.emplace(helpers);
            EXPECT_EQ(CJpegOptimize::DecideHighQualityChroma(picture), planted > 20) << helpers << " help threads";
        }
    }
}

TEST(JpegOptimizeSteps, ShrinkDctCoefficientsByBlockMean)
{
    struct Case {
        int16_t dc;
        int index;
        int16_t before, after;
    };
    const Case cases[] = {
        {8 * 128, 1, 10, 10},     // mid-grey keeps its detail
        {8 * 128, 63, -3, -3},
        {8 * 255, 1, 10, 7},      // bright: g = 127/128, k = 0.976, d = 1 x 4 x k = 3
        {8 * 255, 1, -10, -7},    // the sign is kept
        {8 * 255, 1, 2, 0},       // not below 0
        {8 * 255, 1, -2, 0},
        {8 * 255, 63, 40, 13},    // d = 7 x 4 x k = 27
        {8 * 255, 5, 0, 0},       // 0 stays 0
        {0, 4, 9, 8},             // dark: g = 0.5, k = 0.125, d = 2 x 4 x k = 1
        {0, 3, 9, 9},             // d = 1 x 4 x k = 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "dc " << c.dc << " index " << c.index << " " << c.before);
        int16_t coefficients[64] = {};
        coefficients[0] = c.dc;
        coefficients[c.index] = c.before;
        ShrinkDctCoefficients(coefficients);
        EXPECT_EQ(coefficients[c.index], c.after);
        EXPECT_EQ(coefficients[0], c.dc);
    }
}

TEST(JpegOptimizeSteps, AdaptiveTableValuesSitAtTheirFrequencies)
{
    PixelBuffer8 src, work;
    FillFlat(src, 8, 8, 1, 1, 1);
    JpegOptimizeJob job = Job(src, work, 80);
    job.settings.adaptiveQuantisation = 1;
    CJpegOptimize opt;
    ASSERT_TRUE(opt.BeginJob(job));
    uint32_t mean[64];
    std::fill_n(mean, 64, 100u);
    mean[0] = 0;
    mean[3] = 50;   // zigzag 3 is row 2, column 0 (r = 2): 14 x 100 / (2 x 50) = 14
    mean[5] = 0;    // zigzag 5 is row 0, column 2: no energy, the coarsest step
    mean[63] = 1;   // the highest frequency, r = sqrt(98): 99 x 100 / 9.9 -> capped at 255
    opt.BuildAdaptiveTable(mean);
    const uint32_t* t = opt.AdaptiveTable();
    EXPECT_EQ(t[0], 16u);
    EXPECT_EQ(t[1], 11u);        // zigzag 1: row 0, column 1, r = 1
    EXPECT_EQ(t[8], 12u);        // zigzag 2: row 1, column 0, r = 1
    EXPECT_EQ(t[16], 14u);
    EXPECT_EQ(t[2], 255u);
    EXPECT_EQ(t[63], 255u);
    EXPECT_EQ(t[9], uint32_t(12 / std::sqrt(2.0) + 0.5));  // zigzag 4: row 1, column 1
    for (int p = 0; p < 64; ++p) {
        EXPECT_GE(t[p], 1u) << p;
        EXPECT_LE(t[p], 255u) << p;
    }
    // Without adaptive quantisation, and for a flat picture: the standard table.
    job.settings.adaptiveQuantisation = 0;
    ASSERT_TRUE(opt.BeginJob(job));
    opt.BuildAdaptiveTable(mean);
    for (int p = 0; p < 64; ++p) EXPECT_EQ(opt.AdaptiveTable()[p], kStandardLuminanceTable[p]);
}

TEST(JpegOptimizeSteps, SmallAndFlatImagesSkipTheAnalysis)
{
    for (int32_t side : {7, 64}) {
        SCOPED_TRACE(side);
        PixelBuffer8 src, work;
        FillFlat(src, side, side, 100, 100, 100);
        if (side == 7) FillPhoto(src, 7, 7, 50);
        JpegOptimizeJob job = Job(src, work, 80);
        job.settings.adaptiveQuantisation = 1;
        job.settings.optimiseMore = 1;
        job.settings.operation = JPEG_OP_PREVIEW;
        CJpegOptimize opt;
        ASSERT_EQ(RunDirect(opt, job), 1);
        for (int p = 0; p < 64; ++p) ASSERT_EQ(opt.AdaptiveTable()[p], kStandardLuminanceTable[p]) << p;
        EXPECT_EQ(work.width, side);
    }
}

TEST(JpegOptimizeFiles, OuterToolsReadOurFiles)
{
    BV_REQUIRE_TOOLS("djpeg", "identify", "jpeginfo");
    ScopedTempDir dir;
    PixelBuffer8 src, work;
    // Soft waves with little grain: fine frequencies carry little, so the
    // adaptive table (coarse steps there) wins.
    FillWaves(src, 160, 120, 1);
    struct Case {
        const char* name;
        uint8_t chroma;
        uint8_t adaptive;
        const char* sampling;
    };
    const Case cases[] = {
        {"sub.jpg", 0, 1, "2x2,1x1,1x1"},
        {"full.jpg", 1, 1, "1x1,1x1,1x1"},
        {"plain.jpg", 0, 0, "2x2,1x1,1x1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        JpegOptimizeJob job = Job(src, work, 50);  // at 50 the tables are written unscaled
        job.settings.highQualityChroma = c.chroma;
        job.settings.adaptiveQuantisation = c.adaptive;
        job.settings.SetOutputPath(FromUtf8(path));
        CJpegOptimize opt;
        ASSERT_EQ(RunDirect(opt, job), 1);
        EXPECT_EQ(FileSize(path), opt.CompressedSize());
        const std::vector<int> table = DjpegLuminanceTable(path);
        ASSERT_EQ(table.size(), 64u);
        const bool ours = c.adaptive && opt.StandardTableFlag() == 0;
        if (c.adaptive) {
            EXPECT_EQ(opt.StandardTableFlag(), 0u) << "the adaptive table wins on soft waves";
        }
        for (int p = 0; p < 64; ++p)
            ASSERT_EQ(uint32_t(table[size_t(p)]), ours ? opt.AdaptiveTable()[p] : kStandardLuminanceTable[p]) << p;
        const std::string info = Tool("identify -verbose " + ShellQuote(path));
        EXPECT_NE(info.find(std::string("sampling-factor: ") + c.sampling), std::string::npos) << info;
        EXPECT_NE(info.find("Resolution: 72x72"), std::string::npos);
        EXPECT_NE(Tool("jpeginfo -c " + ShellQuote(path)).find(" OK"), std::string::npos);
    }

    // Chroma decided by analysis: a 3 x 3 picture always keeps full chroma.
    PixelBuffer8 tiny;
    FillPhoto(tiny, 3, 3, 0);
    const std::string path = dir.File("tiny.jpg");
    JpegOptimizeJob job = Job(tiny, work, 90);
    job.settings.highQualityChroma = 2;
    job.settings.SetOutputPath(FromUtf8(path));
    CJpegOptimize opt;
    ASSERT_EQ(RunDirect(opt, job), 1);
    EXPECT_EQ(opt.Settings().highQualityChroma, 1);
    EXPECT_NE(Tool("identify -verbose " + ShellQuote(path)).find("sampling-factor: 1x1,1x1,1x1"), std::string::npos);
}

namespace {

// The file from its first quantisation table on: what follows the JFIF
// segment (whose density cjpeg writes differently); empty without one.
std::vector<uint8_t> FromFirstTable(const std::vector<uint8_t>& file)
{
    for (size_t i = 2; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xDB) return std::vector<uint8_t>(file.begin() + long(i), file.end());
    return {};
}

}  // namespace

TEST(JpegOptimizeFiles, ABandedSaveCodesItsScanAsCjpegDoes)
{
    // A picture large enough to be encoded in bands, saved at both
    // samplings; cjpeg with optimised coding writes the same tables and
    // scan for the same pixels.  A 4:2:0 picture is wider than its MCUs
    // and the last row of MCUs is partial, so padding blocks are coded.
    BV_REQUIRE_TOOLS("cjpeg");
    ScopedTempDir dir;
    PixelBuffer8 src, work;
    FillPhoto(src, 1291, 853, 12);
    const std::string ppm = dir.File("photo.ppm");
    {
        std::vector<uint8_t> bytes;
        const std::string header = "P6\n" + std::to_string(src.width) + " " + std::to_string(src.height) + "\n255\n";
        bytes.assign(header.begin(), header.end());
        for (int32_t y = 0; y < src.height; ++y)
            for (int32_t x = 0; x < src.width; ++x) {
                const uint8_t* p = src.At(x, y);
                bytes.insert(bytes.end(), {p[2], p[1], p[0]});
            }
        ASSERT_TRUE(fsys::WriteFileBytes(ppm, bytes));
    }
    struct Case {
        uint8_t chroma;
        const char* sample;
    };
    for (const Case& c : {Case{0, "2x2"}, Case{1, "1x1"}}) {
        SCOPED_TRACE(c.sample);
        const std::string ours = dir.File("ours.jpg"), theirs = dir.File("cjpeg.jpg");
        JpegOptimizeJob job = Job(src, work, 90);
        job.settings.highQualityChroma = c.chroma;
        job.settings.SetOutputPath(FromUtf8(ours));
        CJpegOptimize opt;
        ASSERT_EQ(RunDirect(opt, job), 1);
        ASSERT_EQ(RunCommand(std::string("cjpeg -quality 90 -sample ") + c.sample + " -optimize -outfile " +
                             ShellQuote(theirs) + " " + ShellQuote(ppm)),
                  0);
        const std::optional<std::vector<uint8_t>> a = fsys::ReadFileBytes(ours), b = fsys::ReadFileBytes(theirs);
        ASSERT_TRUE(a && b);
        const std::vector<uint8_t> scan = FromFirstTable(*a);
        ASSERT_GT(scan.size(), size_t(100000));
        EXPECT_TRUE(scan == FromFirstTable(*b)) << a->size() << " against cjpeg's " << b->size() << " bytes";
    }
}

TEST(JpegOptimizeFiles, TargetsAreMetOrReportedMissed)
{
    ScopedTempDir dir;
    PixelBuffer8 src, work;
    FillPhoto(src, 600, 400, 40);
    struct Case {
        const char* what;
        uint8_t policy;
        int32_t targetKB;
        bool missed;
    };
    const Case cases[] = {
        {"lower quality, reachable", JPEG_SIZE_LOWER_QUALITY, 60, false},
        {"lower quality, even quality 1 too big", JPEG_SIZE_LOWER_QUALITY, 1, true},
        {"shrink, reachable", JPEG_SIZE_SHRINK, 40, false},
        {"shrink to a 1 KB target ends", JPEG_SIZE_SHRINK, 1, false},
        {"no change keeps the big file", JPEG_SIZE_NO_CHANGE, 10, false},
        {"an unknown policy writes like no change", 9, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File("t.jpg");
        fsys::RemoveFile(path);
        JpegOptimizeJob job = Job(src, work, 95);
        job.settings.adaptiveQuantisation = 1;
        job.settings.sizePolicy = c.policy;
        job.settings.targetKB = c.targetKB;
        job.settings.SetOutputPath(FromUtf8(path));
        CJpegOptimize opt;
        ASSERT_EQ(RunDirect(opt, job), 1);
        const uint64_t size = FileSize(path);
        ASSERT_GT(size, 0u) << "the file is written";
        EXPECT_EQ(opt.TargetMissed(), c.missed);
        EXPECT_EQ(opt.TargetMissed(), c.policy >= 1 && c.policy <= 2 && size > uint64_t(c.targetKB) * 1024) << size;
        if (c.policy == JPEG_SIZE_LOWER_QUALITY) {
            EXPECT_GE(opt.FoundQuality(), 1);
            EXPECT_LT(opt.FoundQuality(), 95);
        }
        if (c.policy == JPEG_SIZE_SHRINK) {
            PixelBuffer8 back;
            ASSERT_EQ(back.LoadFile(FromUtf8(path)), 1);
            EXPECT_LT(back.width, 600);
            EXPECT_EQ(back.width, work.width) << "the work image shows the written picture";
        }
        if (c.policy == JPEG_SIZE_NO_CHANGE) {
            EXPECT_GT(size, 10u * 1024);
        }
    }
}

TEST(JpegOptimizeFiles, FindingAndPreviewTouchNoDisk)
{
    ScopedTempDir dir;
    PixelBuffer8 src, work;
    FillPhoto(src, 300, 200, 30);
    for (uint8_t op : {JPEG_OP_FIND_QUALITY, JPEG_OP_PREVIEW}) {
        SCOPED_TRACE(int(op));
        JpegOptimizeJob job = Job(src, work, 90);
        job.settings.operation = op;
        job.settings.sizePolicy = JPEG_SIZE_LOWER_QUALITY;
        job.settings.targetKB = 8;
        job.settings.SetOutputPath(FromUtf8(dir.File("never.jpg")));
        CJpegOptimize opt;
        ASSERT_EQ(RunDirect(opt, job), 1);
        EXPECT_GT(opt.FoundQuality(), 0);
        EXPECT_LE(opt.CompressedSize(), 8u * 1024);
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
        // The work image holds the decoded JPEG: close to the source, not equal.
        ASSERT_EQ(work.width, 300);
        EXPECT_NE(0, std::memcmp(work.pixels, src.pixels, src.size));
    }
    // A file that already fits leaves the found quality at 0.
    JpegOptimizeJob job = Job(src, work, 90);
    job.settings.operation = JPEG_OP_FIND_QUALITY;
    job.settings.sizePolicy = JPEG_SIZE_LOWER_QUALITY;
    job.settings.targetKB = 10000;
    CJpegOptimize opt;
    ASSERT_EQ(RunDirect(opt, job), 1);
    EXPECT_EQ(opt.FoundQuality(), 0);
}

namespace {

// Raises the algorithm thread's cancel at the first progress report.
class CancellingListener : public RecordingListener {
public:
    void PostAlgorithmMessage(uint32_t id, intptr_t wParam, intptr_t lParam) override
    {
        if (wParam < 1000) GetAlgorithmThread().Cancel();
        RecordingListener::PostAlgorithmMessage(id, wParam, lParam);
    }
};

}  // namespace

TEST(JpegOptimizeThread, ACancelledRunWritesNothing)
{
    ScopedAlgorithmThread thread(2);
    ScopedTempDir dir;
    PixelBuffer8 src, work;
    FillPhoto(src, 200, 150, 20);
    JpegOptimizeJob job = Job(src, work, 90);
    job.settings.adaptiveQuantisation = 1;
    job.settings.SetOutputPath(FromUtf8(dir.File("cancelled.jpg")));
    CJpegOptimize opt;
    CancellingListener listener;
    ScopedListener scoped(&listener);
    ASSERT_EQ(StartAlgorithm(&opt, nullptr, nullptr, &job, 0), 1);
    GetAlgorithmThread().WaitWhileBusy();
    intptr_t result = -1;
    for (const auto& m : listener.Messages())
        if (m.wParam == 1000) result = m.lParam;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(opt.WasCancelled(), 1);
    EXPECT_FALSE(fsys::Exists(dir.File("cancelled.jpg")));

    // The same run without cancel writes its file on the thread.
    RecordingListener plain;
    ScopedListener again(&plain);
    ASSERT_EQ(StartAlgorithm(&opt, nullptr, nullptr, &job, 0), 1);
    GetAlgorithmThread().WaitWhileBusy();
    EXPECT_EQ(opt.WasCancelled(), 0);
    EXPECT_TRUE(fsys::Exists(dir.File("cancelled.jpg")));
}

TEST(JpegOptimizeText, TargetMissedTextNamesTheSize)
{
    UIResource().SetProgramFolder(FromUtf8(BV_APP_DATA_DIR));
    ASSERT_EQ(UIResource().LoadResourceFile(), 1);
    ASSERT_EQ(UIResource().LoadStringTable(), 1);
    const std::u16string text = JpegTargetMissedText(1500 * 1024 + 1);
    EXPECT_NE(text.find(u"1501"), std::u16string::npos) << ToUtf8(text);
    EXPECT_EQ(text.find(u"%d"), std::u16string::npos);

    // The German table has it with the same conversions.
    auto german = fsys::ReadFileBytes(std::string(BV_APP_DATA_DIR) + "/basic/Localize/Deutsch.txt");
    ASSERT_TRUE(german);
    std::u16string table;
    for (size_t i = 0; i + 1 < german->size(); i += 2) table += char16_t((*german)[i] | ((*german)[i + 1] << 8));
    const size_t at = table.find(u"\"jpgtargetmissed\"=\"");
    ASSERT_NE(at, std::u16string::npos);
    const size_t start = at + 19, end = table.find(u'"', start);
    const std::u16string translated = table.substr(start, end - start);
    EXPECT_TRUE(SameFormatSignature(UIText(u"jpgtargetmissed"), translated)) << ToUtf8(translated);
}

namespace {

uint64_t Fnv1a(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (const uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

}  // namespace

TEST(JpegOptimizeFiles, WrittenFilesKeepTheirBytesOnAnyNumberOfThreads)
{
    // A picture large enough to be encoded in bands over the help threads.
    // The hashes are those of the files as the optimiser has always written
    // them: one trial encoded and decoded, then the file encoded again
    // (shrinking to a target reaches half size and below, where the area
    // average keeps the picture on its own grid).
    ScopedTempDir dir;
    PixelBuffer8 src;
    FillWaves(src, 1100, 1000, 6);
    struct Case {
        const char* what;
        int quality;
        uint8_t chroma;
        uint8_t adaptive;
        uint8_t more;
        int blur;
        uint8_t policy;
        int32_t targetKB;
        uint8_t sizeMode;
        int32_t imageSize;
        uint64_t hash;
    };
    const Case cases[] = {
        {"the editor's save: chroma decided", 90, 2, 0, 0, 0, JPEG_SIZE_NO_CHANGE, 100, 0, 0, 0x9fb74aaea51e0e9full},
        {"adaptive table", 90, 0, 1, 0, 0, JPEG_SIZE_NO_CHANGE, 100, 0, 0, 0xdcf7a9294933c27bull},
        {"smoothing, adaptive, blur", 85, 0, 1, 1, 20, JPEG_SIZE_NO_CHANGE, 100, 0, 0, 0x68e8a4b56b9e07f2ull},
        {"full chroma", 95, 1, 0, 0, 0, JPEG_SIZE_NO_CHANGE, 100, 0, 0, 0x992f87b323255ebbull},
        {"lower quality to a target", 90, 0, 1, 0, 0, JPEG_SIZE_LOWER_QUALITY, 60, 0, 0, 0x32fdec88c1c25e80ull},
        {"shrink to a target", 90, 0, 0, 0, 0, JPEG_SIZE_SHRINK, 40, 0, 0, 0x1adebe688462a951ull},
        {"longer side to 700", 90, 0, 0, 0, 0, JPEG_SIZE_NO_CHANGE, 100, 3, 700, 0x91f14192f37ae4b9ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int helpers : {0, 3}) {
            SCOPED_TRACE(helpers);
            std::unique_ptr<ScopedAlgorithmThread> thread;
            if (helpers) thread = std::make_unique<ScopedAlgorithmThread>(helpers);
            const std::string path = dir.File("pinned.jpg");
            fsys::RemoveFile(path);
            PixelBuffer8 work;
            JpegOptimizeJob job = Job(src, work, c.quality);
            job.settings.highQualityChroma = c.chroma;
            job.settings.adaptiveQuantisation = c.adaptive;
            job.settings.optimiseMore = c.more;
            job.settings.blur = c.blur;
            job.settings.sizePolicy = c.policy;
            job.settings.targetKB = c.targetKB;
            job.settings.sizeMode = c.sizeMode;
            job.settings.imageSize = c.imageSize;
            job.settings.SetOutputPath(FromUtf8(path));
            CJpegOptimize opt;
            ASSERT_EQ(RunDirect(opt, job), 1);
            const std::optional<std::vector<uint8_t>> read = fsys::ReadFileBytes(path);
            ASSERT_TRUE(read.has_value());
            const std::vector<uint8_t>& bytes = *read;
            EXPECT_EQ(Fnv1a(bytes), c.hash) << std::hex << "0x" << Fnv1a(bytes) << "ull";
            EXPECT_EQ(bytes.size(), opt.CompressedSize());
        }
    }
}

namespace {

// A 16-bit layer of fine ramps and grain (values between the 8-bit levels,
// so the dither decides most codes), opaque.
PixelBuffer16 FineRampLayer(int32_t w, int32_t h, uint32_t seed)
{
    PixelBuffer16 img;
    if (!img.Create(w, h)) return img;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = int(seed >> 24) - 128;
            uint16_t* p = img.At(x, y);
            p[0] = uint16_t(std::clamp(x * 65535 / std::max(1, w - 1) + noise * 7, 0, 65535));
            p[1] = uint16_t(std::clamp(y * 65535 / std::max(1, h - 1) + noise * 3, 0, 65535));
            p[2] = uint16_t((x * 3 + y * 5) * 11 % 65536);
            p[3] = 65535;
        }
    return img;
}

}  // namespace

TEST(JpegOptimizeFiles, TheEditorsSaveOfADocumentKeepsItsBytesOnAnyNumberOfThreads)
{
    // The save of the preset path: the document composed and dithered in
    // one pass, then the optimiser deciding the chroma; or the same while
    // the rows come (the dither on a thread of its own, the chroma decision
    // and the bands following its rows).  The picture is large enough for
    // the dither and the encoding to spread over the help threads; a second
    // layer with lowered opacity hangs over two edges.  The hash is that of
    // the file written by composing the whole picture at 16 bits first and
    // dithering it afterwards.
    ScopedTempDir dir;
    CBVDoc doc;
    ASSERT_NE(doc.AddLayerFromImage(FineRampLayer(1100, 1000, 7), u"bg"), nullptr);
    CBVLayer* top = doc.AddLayerFromImage(FineRampLayer(300, 200, 9), u"top");
    ASSERT_NE(top, nullptr);
    top->x = -40;
    top->y = 870;
    top->opacity = 150;
    const uint16_t opaqueBlack[4] = {0, 0, 0, 65535};
    enum Way { kComposedFirst, kFlattenDithered, kWhileTheRowsCome };
    for (const Way way : {kComposedFirst, kFlattenDithered, kWhileTheRowsCome})
        for (int helpers : {0, 1, 2, 3, 7}) {
            SCOPED_TRACE(testing::Message() << "way " << way << ", helpers " << helpers);
            std::unique_ptr<ScopedAlgorithmThread> thread;
            if (helpers) thread = std::make_unique<ScopedAlgorithmThread>(helpers);
            PixelBuffer8 picture;
            if (way == kComposedFirst) {
                PixelBuffer16 flat;
                ASSERT_TRUE(doc.Flatten(&flat, opaqueBlack));
                ASSERT_EQ(flat.ConvertTo8Dithered(&picture), 1);
            } else if (way == kFlattenDithered) {
                ASSERT_EQ(doc.FlattenDithered(&picture, nullptr, opaqueBlack), 1);
            } else {
                ASSERT_TRUE(picture.Create(doc.width, doc.height));
            }
            const std::string path = dir.File("document.jpg");
            fsys::RemoveFile(path);
            PixelBuffer8 work;
            JpegOptimizeJob job = Job(picture, work, 90);
            job.settings.highQualityChroma = 2;
            job.settings.SetOutputPath(FromUtf8(path));
            CJpegOptimize opt;
            if (way == kWhileTheRowsCome)
                ASSERT_EQ(RunWhileSourceFills(opt, job, [&](RowsReady* rows) {
                              return doc.FlattenDithered(&picture, nullptr, opaqueBlack, rows);
                          }),
                          1);
            else
                ASSERT_EQ(RunDirect(opt, job), 1);
            const std::optional<std::vector<uint8_t>> bytes = fsys::ReadFileBytes(path);
            ASSERT_TRUE(bytes.has_value());
            EXPECT_EQ(Fnv1a(*bytes), 0x2cbccd2592891570ull) << std::hex << "0x" << Fnv1a(*bytes) << "ull";
        }
}

TEST(JpegOptimizeFiles, ASaveWhileTheRowsComeWritesTheBytesOfTheSaveAfterThem)
{
    // A one-layer document (its opaque rows read in place) whose chroma is
    // decided either way: smooth colour (4:2:0) and colour detail at the
    // finest scale (full resolution).  The rows are made on a thread of
    // their own while the chroma decision and the bands wait for them;
    // the file is that of making every row first, on any number of help
    // threads.  A fill that fails writes no file and fails the save.
    ScopedTempDir dir;
    struct Case {
        const char* what;
        bool fineChroma;
        uint8_t decided;
    };
    const uint16_t opaqueBlack[4] = {0, 0, 0, 65535};
    for (const Case& c : {Case{"smooth", false, 0}, Case{"fine chroma", true, 1}}) {
        SCOPED_TRACE(c.what);
        PixelBuffer16 layer = FineRampLayer(1300, 900, 3);
        for (int32_t y = 0; y < layer.height; ++y)
            for (int32_t x = 0; x < layer.width; ++x) {
                uint16_t* p = layer.At(x, y);
                if (!c.fineChroma) p[2] = p[1];  // smooth: no chroma detail
                else if ((x + y) % 2) std::swap(p[0], p[2]);
            }
        CBVDoc doc;
        ASSERT_NE(doc.AddLayerFromImage(layer, u"bg"), nullptr);
        std::vector<uint8_t> expected;
        for (int helpers : {0, 1, 2, 3, 7}) {
            SCOPED_TRACE(testing::Message() << helpers << " help threads");
            std::unique_ptr<ScopedAlgorithmThread> thread;
            if (helpers) thread = std::make_unique<ScopedAlgorithmThread>(helpers);
            for (const bool whileTheRowsCome : {false, true}) {
                const std::string path = dir.File("save.jpg");
                fsys::RemoveFile(path);
                PixelBuffer8 picture, work;
                JpegOptimizeJob job = DecidingWrite(picture, work, doc.width, doc.height, path);
                CJpegOptimize opt;
                const auto fill = [&](RowsReady* rows) {
                    return doc.FlattenDithered(&picture, nullptr, opaqueBlack, rows);
                };
                if (whileTheRowsCome) {
                    ASSERT_EQ(RunWhileSourceFills(opt, job, fill), 1);
                } else {
                    ASSERT_EQ(fill(nullptr), 1);
                    ASSERT_EQ(RunDirect(opt, job), 1);
                }
                EXPECT_EQ(opt.Settings().highQualityChroma, c.decided);
                const std::optional<std::vector<uint8_t>> bytes = fsys::ReadFileBytes(path);
                ASSERT_TRUE(bytes.has_value());
                if (expected.empty()) expected = *bytes;
                EXPECT_TRUE(*bytes == expected) << "while the rows come " << whileTheRowsCome;
            }
        }
        // A fill that makes its rows slowly, the rows below the published
        // ones holding other colours until then: a part that read a row
        // before its time would code the wrong colours.
        PixelBuffer8 made;
        ASSERT_EQ(doc.FlattenDithered(&made, nullptr, opaqueBlack), 1);
        for (int helpers : {1, 3, 7}) {
            SCOPED_TRACE(testing::Message() << "slow fill, " << helpers << " help threads");
            ScopedAlgorithmThread thread(helpers);
            const std::string path = dir.File("slow.jpg");
            PixelBuffer8 picture, work;
            JpegOptimizeJob job = DecidingWrite(picture, work, doc.width, doc.height, path);
            CJpegOptimize opt;
            ASSERT_EQ(RunWhileSourceFills(opt, job, [&](RowsReady* rows) {
                          if (!rows) return 0;
                          for (size_t i = 0; i < picture.size; ++i) picture.pixels[i] = uint8_t(i * 37 % 251);
                          for (int32_t y = 0; y < picture.height; y += 16) {
                              const int32_t end = std::min(picture.height, y + 16);
                              std::memcpy(picture.Row(y), made.Row(y), size_t(end - y) * size_t(picture.width) * 4);
                              rows->Publish(end);
                              std::this_thread::sleep_for(std::chrono::microseconds(500));
                          }
                          return 1;
                      }),
                      1);
            const std::optional<std::vector<uint8_t>> bytes = fsys::ReadFileBytes(path);
            ASSERT_TRUE(bytes.has_value());
            EXPECT_TRUE(*bytes == expected);
        }
        // A fill that fails part way (some rows published) writes nothing.
        ScopedAlgorithmThread thread(3);
        const std::string path = dir.File("failed.jpg");
        PixelBuffer8 picture, work;
        JpegOptimizeJob job = DecidingWrite(picture, work, doc.width, doc.height, path);
        CJpegOptimize opt;
        EXPECT_EQ(RunWhileSourceFills(opt, job, [](RowsReady* rows) {
                      if (rows) rows->Publish(200);
                      return 0;
                  }),
                  0);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}
