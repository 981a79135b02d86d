/*
 * Drives BatchRun end to end on small pictures that the tests generate with command-line tools in
 * a temporary folder. A test builds its records and a BatchSettings, hooks callbacks such as
 * progress or askOverwrite onto the run, then calls Run() and compares the returned count, the
 * problems and the status left in the records. Files written are mostly read back with identify,
 * exiftool or compare, so the checks do not lean on the application's own decoder alone. Records,
 * and any scheme or metadata the run points at, are locals declared before the run because it
 * works on them in place. The later tests send one source through twice, once for the run to
 * decode and once with its picture already loaded, and compare the two results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "algorithms/base/ParamBlock.h"
#include "algorithms/geometry/CImageSize.h"
#include "algorithms/steps/StepIds.h"
#include "algorithms/schemes/BatchScheme.h"
#include "core/codec/ImageFile.h"
#include "core/document/CBVDoc.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/metadata/BatchFileRecord.h"
#include "core/metadata/PhotoMetadata.h"
#include "output/batch/BatchLaunch.h"
#include "output/batch/BatchRun.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/ExifToolServer.h"
#include "support/TestSupport.h"
#include "ui/skin/CUIResource.h"
#include "ui/text/TextFormat.h"

namespace batchruntest {

using testsupport::RunCommand;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;

namespace {

// The date and camera are the same in every file made here; only the GPS position depends on the
// flag. A failed ASSERT returns from this helper alone, so the calling test carries on without a
// usable picture and fails again further down.
void MakeJpeg(const std::string& path, const std::string& size, bool gps)
{
    ASSERT_EQ(RunCommand("convert -size " + size + " gradient:red-blue -quality 92 " + ShellQuote(path)), 0);
    // -overwrite_original keeps exiftool from leaving a backup copy next to the picture.
    std::vector<std::string> args = {"-q", "-overwrite_original", "-DateTimeOriginal=2024:05:06 07:08:09", "-Make=TestCam"};
    if (gps) args.insert(args.end(), {"-GPSLatitude=48.5", "-GPSLatitudeRef=N", "-GPSLongitude=9.25", "-GPSLongitudeRef=E"});
    args.push_back(path);
    ASSERT_EQ(testsupport::ExifTool(args), 0);
}

// Fills in path and name only, so the run has to open the pictures itself. Records keep the order
// of the paths, which the tests rely on when they check problem indexes.
std::vector<BatchFileRecord> Records(const std::vector<std::string>& paths)
{
    std::vector<BatchFileRecord> records;
    for (const std::string& p : paths) {
        BatchFileRecord r;
        r.path = FromUtf8(p);
        r.name = FromUtf8(std::filesystem::path(p).filename().string());
        records.push_back(std::move(r));
    }
    return records;
}

std::string Identify(const std::string& path)
{
    std::string out;
    // The exit code is ignored: a file that is absent or unreadable yields text that does not
    // match the expected "JPEG 40x30" form, so the comparison in the test fails.
    RunCommand("identify -format '%m %wx%h' " + ShellQuote(path), &out);
    return out;
}

// With -s3 exiftool prints the bare value, and nothing for a tag the file lacks. An empty result
// therefore stands for "no such tag", which the GPS checks depend on. Trailing line ends are
// stripped so the value can be compared with a literal.
std::string Exif(const std::string& tag, const std::string& path)
{
    std::string out;
    testsupport::ExifTool({"-s3", "-" + tag, path}, &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Opened in binary mode so that two reads can be compared byte for byte. A file that cannot be
// opened gives an empty string.
std::string Bytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The common starting point: JPEG, width 40, names ending in "_s". Tests change single fields
// afterwards; the size rule stays set when a test switches the format, which is how PNG and BMP
// are shown to ignore it.
BatchSettings ResizeToJpeg(const std::string& folder)
{
    BatchSettings s;
    s.format = kBatchJpeg;
    s.folder = FromUtf8(folder);
    s.jpeg.quality = 80;
    // Under this policy the outputs are expected to carry the source's camera, date and GPS tags,
    // as the first test checks.
    s.jpeg.exifPolicy = 2;
    s.jpeg.sizeMode = 1;  // width
    s.jpeg.imageSize = 40;
    s.suffix = u"_s";
    return s;
}

}  // namespace

TEST(BatchRun, ResizesThreeFilesToJpegKeepingEachFilesOwnExif)
{
    BV_REQUIRE_TOOLS("convert", "identify", "exiftool");
    ScopedTempDir dir;
    std::filesystem::create_directory(dir.File("out"));
    MakeJpeg(dir.File("a.jpg"), "120x90", true);
    MakeJpeg(dir.File("b.jpg"), "100x50", false);
    MakeJpeg(dir.File("c.jpg"), "80x80", false);
    // Taken before the run so the last line of the test can show that the source was not touched.
    const std::string before = Bytes(dir.File("a.jpg"));
    auto records = Records({dir.File("a.jpg"), dir.File("b.jpg"), dir.File("c.jpg")});
    BatchRun run(records, ResizeToJpeg(dir.File("out")));
    std::vector<int32_t> percents;
    run.progress = [&](size_t, int32_t p) { percents.push_back(p); };
    EXPECT_EQ(run.Run(), 3u);
    EXPECT_TRUE(run.Problems().empty());
    // One report follows each file, and the percentage is cut off rather than rounded: 2 of 3 is
    // 66.7 and comes out as 66.
    EXPECT_EQ(percents, (std::vector<int32_t>{33, 66, 100}));
    for (const BatchFileRecord& r : records) {
        EXPECT_EQ(r.status, BatchFileRecord::kDone);
        // No record may be left holding a decoded picture after the run, or memory would grow with
        // the length of the list.
        EXPECT_FALSE(r.image);
    }
    // Heights follow from width 40 and the source's proportions: 120x90 gives 30, 100x50 gives 20
    // and 80x80 gives 40.
    EXPECT_EQ(Identify(dir.File("out/a_s.jpg")), "JPEG 40x30");
    EXPECT_EQ(Identify(dir.File("out/b_s.jpg")), "JPEG 40x20");
    EXPECT_EQ(Identify(dir.File("out/c_s.jpg")), "JPEG 40x40");
    EXPECT_EQ(Exif("Make", dir.File("out/a_s.jpg")), "TestCam");
    EXPECT_NE(Exif("GPSLatitude", dir.File("out/a_s.jpg")), "");
    // The photo without GPS that follows one with GPS gets none.
    EXPECT_EQ(Exif("GPSLatitude", dir.File("out/b_s.jpg")), "");
    // The date is still there, so the empty GPS above means that this file had none, not that its
    // metadata was dropped.
    EXPECT_EQ(Exif("DateTimeOriginal", dir.File("out/b_s.jpg")), "2024:05:06 07:08:09");
    EXPECT_EQ(Bytes(dir.File("a.jpg")), before);
}

// Two kinds of bad input sit between good ones: a file with text in it and a path that was never
// created. Both must fail on their own record while the run goes on to the last one.
TEST(BatchRun, ABrokenFileIsReportedAndTheOthersAreWritten)
{
    BV_REQUIRE_TOOLS("convert", "identify", "exiftool");
    ScopedTempDir dir;
    MakeJpeg(dir.File("a.jpg"), "64x48", false);
    { std::ofstream(dir.File("broken.jpg")) << "not a picture at all"; }
    MakeJpeg(dir.File("c.jpg"), "64x48", false);
    auto records = Records({dir.File("a.jpg"), dir.File("broken.jpg"), dir.File("missing.png"), dir.File("c.jpg")});
    BatchSettings s = ResizeToJpeg(dir.Path() + "/out");
    // Only the format changes; the width rule of 40 stays in the settings and must have no effect
    // on a PNG.
    s.format = kBatchPng;
    std::filesystem::create_directory(dir.File("out"));
    BatchRun run(records, s);
    EXPECT_EQ(run.Run(), 2u);
    // An ASSERT, because the lines below index into the list.
    ASSERT_EQ(run.Problems().size(), 2u);
    EXPECT_EQ(run.Problems()[0].index, 1u);
    EXPECT_EQ(run.Problems()[0].kind, BatchProblemKind::kOpen);
    EXPECT_EQ(run.Problems()[1].index, 2u);
    EXPECT_EQ(records[1].status, BatchFileRecord::kFailed);
    EXPECT_EQ(records[2].status, BatchFileRecord::kFailed);
    EXPECT_EQ(records[3].status, BatchFileRecord::kDone);
    // A PNG keeps the photo's size: the width rule is the JPEG preset's.
    EXPECT_EQ(Identify(dir.File("out/a_s.png")), "PNG 64x48");
    EXPECT_EQ(Identify(dir.File("out/c_s.png")), "PNG 64x48");
    EXPECT_FALSE(std::filesystem::exists(dir.File("out/broken_s.png")));
}

// PNG and BMP outputs: written at the photo's own size whatever the JPEG
// preset's size rule says (its control is greyed for them); a PNG carries
// alpha and the source's metadata, a BMP neither; no temporary file stays.
TEST(BatchRun, PngAndBmpKeepTheirSizeAndAPngCarriesAlphaAndTheSourcesMetadata)
{
    BV_REQUIRE_TOOLS("convert", "identify", "exiftool", "pngcheck");
    ScopedTempDir dir;
    MakeJpeg(dir.File("a.jpg"), "120x90", true);
    struct Case {
        BatchOutputFormat format;
        const char* file;
        const char* identified;
    };
    // BMP3 is the name identify gives to a version 3 BMP.
    const Case cases[] = {{kBatchPng, "out/a_s.png", "PNG 120x90"}, {kBatchBmp, "out/a_s.bmp", "BMP3 120x90"}};
    std::filesystem::create_directory(dir.File("out"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Built anew for each format, so that the status left by the previous run does not carry
        // over.
        auto records = Records({dir.File("a.jpg")});
        BatchSettings s = ResizeToJpeg(dir.File("out"));  // width 40 for JPEG outputs
        s.format = c.format;
        BatchRun run(records, s);
        EXPECT_EQ(run.Run(), 1u);
        EXPECT_TRUE(run.Problems().empty());
        EXPECT_EQ(Identify(dir.File(c.file)), c.identified);
        if (c.format == kBatchPng) {
            std::string check;
            // pngcheck exits with 0 for a well-formed file and names the colour type in its -v
            // output, where the alpha channel shows up as "RGB+alpha".
            EXPECT_EQ(RunCommand("pngcheck -v " + ShellQuote(dir.File(c.file)), &check), 0) << check;
            EXPECT_NE(check.find("RGB+alpha"), std::string::npos) << check;
            EXPECT_EQ(Exif("Make", dir.File(c.file)), "TestCam");
            EXPECT_EQ(Exif("DateTimeOriginal", dir.File(c.file)), "2024:05:06 07:08:09");
            EXPECT_NE(Exif("GPSLatitude", dir.File(c.file)), "");
        }
    }
    // Counted after both formats have run: one PNG and one BMP make two. The source lies outside
    // this folder, so any third entry, or a name starting with a dot, is a leftover.
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.File("out"))) {
        ++entries;
        EXPECT_NE(e.path().filename().string().front(), '.') << "a temporary file stayed: " << e.path();
    }
    EXPECT_EQ(entries, 2u);
}

// Stops a run after its first file, then calls Run() again on the same object to show that it
// resumes with the waiting records.
TEST(BatchRun, ACancelTakesEffectBetweenFiles)
{
    BV_REQUIRE_TOOLS("convert", "exiftool");
    ScopedTempDir dir;
    std::filesystem::create_directory(dir.File("out"));
    std::vector<std::string> paths;
    for (const char* n : {"a", "b", "c"}) {
        paths.push_back(dir.File(std::string(n) + ".jpg"));
        MakeJpeg(paths.back(), "32x32", false);
    }
    auto records = Records(paths);
    BatchRun run(records, ResizeToJpeg(dir.File("out")));
    bool stop = false;
    // The report for index 0 comes once that file is written, so the flag is first seen when the
    // run asks before the second file. The first output therefore exists and the second does not.
    run.progress = [&](size_t index, int32_t) { stop = index == 0; };
    run.cancelRequested = [&] { return stop; };
    EXPECT_EQ(run.Run(), 1u);
    EXPECT_TRUE(run.WasCancelled());
    EXPECT_TRUE(std::filesystem::exists(dir.File("out/a_s.jpg")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("out/b_s.jpg")));
    // A file not reached stays waiting instead of failed, which is what lets the second Run() pick
    // it up.
    EXPECT_EQ(records[1].status, BatchFileRecord::kWaiting);
    // Going on later takes the rest and leaves the written one as it is.
    stop = false;
    run.progress = nullptr;
    int asked = 0;
    // Refuses and counts. Were the finished first record taken again, its output would already
    // exist and the question would be put, so a count of 0 shows it is skipped.
    run.askOverwrite = [&] { ++asked; return false; };
    // The count covers this call alone: two files now, not three in total.
    EXPECT_EQ(run.Run(), 2u);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(std::filesystem::exists(dir.File("out/c_s.jpg")));
}

// Two clashes in one list: one/p.jpg and two/p.jpg both lead to out/p_s.jpg, while q.jpg leads to
// a file that exists before the run. The first is refused whatever the answer; the second depends
// on askOverwrite.
TEST(BatchRun, NoFileIsReplacedWithoutTheQuestionAndTwoRecordsNeverShareADestination)
{
    BV_REQUIRE_TOOLS("convert", "exiftool");
    ScopedTempDir dir;
    std::filesystem::create_directories(dir.File("one"));
    std::filesystem::create_directories(dir.File("two"));
    std::filesystem::create_directories(dir.File("out"));
    MakeJpeg(dir.File("one/p.jpg"), "32x32", false);
    MakeJpeg(dir.File("two/p.jpg"), "32x32", false);
    MakeJpeg(dir.File("q.jpg"), "32x32", false);
    { std::ofstream(dir.File("out/q_s.jpg")) << "keep me"; }
    struct Case {
        bool answer;
        bool replaced;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.answer);
        // Removes the first case's output so that q_s.jpg is again the only destination that
        // exists beforehand; otherwise the p records could bring up the question as well.
        std::filesystem::remove(dir.File("out/p_s.jpg"));
        { std::ofstream(dir.File("out/q_s.jpg"), std::ios::trunc) << "keep me"; }
        auto records = Records({dir.File("one/p.jpg"), dir.File("two/p.jpg"), dir.File("q.jpg")});
        BatchRun run(records, ResizeToJpeg(dir.File("out")));
        int asked = 0;
        run.askOverwrite = [&] { ++asked; return c.answer; };
        // The return value is left unchecked because it differs between the cases: one file
        // written on "no", two on "yes".
        run.Run();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(records[0].status, BatchFileRecord::kDone);
        // The earlier record keeps the destination. The later one fails even when the answer is
        // yes, since agreeing to overwrite does not cover a file written by the same run.
        EXPECT_EQ(records[1].status, BatchFileRecord::kFailed);
        EXPECT_EQ(records[2].status, c.replaced ? BatchFileRecord::kDone : BatchFileRecord::kFailed);
        // Compares two truths: the old text must survive exactly when the answer was no.
        EXPECT_EQ(Bytes(dir.File("out/q_s.jpg")) == "keep me", !c.replaced);
        bool sameNoted = false;
        for (const BatchProblem& p : run.Problems())
            if (p.index == 1 && p.kind == BatchProblemKind::kSameDestination) sameNoted = true;
        EXPECT_TRUE(sameNoted);
    }
}

// In overwrite mode the result goes next to its source. A GIF is written as a JPEG, so x.gif leads
// to x.jpg, which is itself the second source in the list.
TEST(BatchRun, OverwriteModeNeverWritesOverAFileALaterRecordReadsAndFollowsTheFormat)
{
    BV_REQUIRE_TOOLS("convert", "identify", "exiftool");
    ScopedTempDir dir;
    ASSERT_EQ(RunCommand("convert -size 30x20 xc:green " + ShellQuote(dir.File("x.gif"))), 0);
    MakeJpeg(dir.File("x.jpg"), "30x20", false);
    const std::string jpegBefore = Bytes(dir.File("x.jpg"));
    auto records = Records({dir.File("x.gif"), dir.File("x.jpg")});
    BatchSettings s;
    s.overwriteSources = true;
    s.jpeg.quality = 70;
    BatchRun run(records, s);
    int asked = 0;
    // Answers yes, so the refusal of the GIF below cannot come from the user's reply.
    run.askOverwrite = [&] { ++asked; return true; };
    run.Run();
    // The GIF's JPEG would land on x.jpg, which the next record still reads.
    EXPECT_EQ(records[0].status, BatchFileRecord::kFailed);
    ASSERT_FALSE(run.Problems().empty());
    EXPECT_EQ(run.Problems()[0].kind, BatchProblemKind::kLaterSource);
    // The JPEG source itself is replaced after the one question.
    EXPECT_EQ(records[1].status, BatchFileRecord::kDone);
    EXPECT_EQ(asked, 1);
    // Saving again at quality 70 has to change the bytes while the size stays 30x20.
    EXPECT_NE(Bytes(dir.File("x.jpg")), jpegBefore);
    EXPECT_EQ(Identify(dir.File("x.jpg")), "JPEG 30x20");
    // The GIF could not be converted, so its own file must still be there.
    EXPECT_TRUE(std::filesystem::exists(dir.File("x.gif")));
}

// With nothing to do, default settings without a folder are no problem and no callback is needed.
TEST(BatchRun, AnEmptyListEndsAtOnce)
{
    std::vector<BatchFileRecord> records;
    BatchRun run(records, BatchSettings{});
    EXPECT_EQ(run.Run(), 0u);
    EXPECT_TRUE(run.Problems().empty());
}

// Both sources are 60x40, two 30x40 halves side by side. The scheme turns p.png into 40x60, while
// q.png opts out through noScheme and keeps its shape, yet is still written.
TEST(BatchRun, TheSchemeRunsOnEveryRecordThatDoesNotRefuseIt)
{
    BV_REQUIRE_TOOLS("convert", "identify");
    ScopedTempDir dir;
    std::filesystem::create_directory(dir.File("out"));
    // Red on the left, blue on the right.
    for (const char* n : {"p", "q"})
        ASSERT_EQ(RunCommand("convert -size 30x40 xc:red -size 30x40 xc:blue +append " +
                             ShellQuote(dir.File(std::string(n) + ".png"))),
                  0);
    BatchScheme scheme;
    // The empty braces are the step's parameter bytes; these two steps are run without any.
    scheme.steps.push_back(SchemeStep{STEP_ROTATE_RIGHT, {}});
    scheme.steps.push_back(SchemeStep{STEP_FLIP_VERTICAL, {}});
    auto records = Records({dir.File("p.png"), dir.File("q.png")});
    records[1].noScheme = 1;
    BatchSettings s;
    s.format = kBatchPng;
    s.folder = FromUtf8(dir.File("out"));
    // Only a pointer is stored, so the scheme must stay alive until Run() returns.
    s.scheme = &scheme;
    BatchRun run(records, s);
    EXPECT_EQ(run.Run(), 2u);
    EXPECT_EQ(Identify(dir.File("out/p.png")), "PNG 40x60");
    EXPECT_EQ(Identify(dir.File("out/q.png")), "PNG 60x40");
    // A quarter turn right puts the red half on top, the flip brings it to
    // the bottom (the colours read without the PNG's opaque alpha).
    std::string top, bottom;
    // Samples the middle column near both ends of the 40x60 result, well inside the halves that
    // meet at y = 30.
    RunCommand("convert " + ShellQuote(dir.File("out/p.png")) + " -alpha off -format '%[pixel:p{20,5}]' info:", &top);
    RunCommand("convert " + ShellQuote(dir.File("out/p.png")) + " -alpha off -format '%[pixel:p{20,55}]' info:",
               &bottom);
    // This also fixes the order of the steps. Flipping first would leave red on the left, and the
    // turn would then put it on top instead of at the bottom.
    EXPECT_EQ(top, "srgb(0,0,255)");
    EXPECT_EQ(bottom, "srgb(255,0,0)");
}

TEST(BatchRun, ARunOfMoreThanAThousandFilesWritesEveryOne)
{
    BV_REQUIRE_TOOLS("convert");
    ScopedTempDir dir;
    std::filesystem::create_directory(dir.File("in"));
    std::filesystem::create_directory(dir.File("out"));
    ASSERT_EQ(RunCommand("convert -size 3x2 xc:orange " + ShellQuote(dir.File("one.png"))), 0);
    std::vector<std::string> paths;
    for (int i = 0; i < 1001; ++i) {
        paths.push_back(dir.File("in/f" + std::to_string(i) + ".png"));
        // One picture is made and then copied, which avoids starting a process for each of the
        // 1001 inputs.
        std::filesystem::copy_file(dir.File("one.png"), paths.back());
    }
    auto records = Records(paths);
    BatchSettings s;
    s.format = kBatchPng;
    s.folder = FromUtf8(dir.File("out"));
    BatchRun run(records, s);
    // Starts below any valid percentage, so a run that never reports cannot pass the check for
    // 100.
    int32_t last = -1;
    run.progress = [&](size_t, int32_t p) { last = p; };
    EXPECT_EQ(run.Run(), 1001u);
    EXPECT_EQ(last, 100);
    for (const std::string& p : paths)
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("out/" + std::filesystem::path(p).filename().string())))
            << p;
}

TEST(BatchRun, TheClosingReportNamesEveryFailedFileThroughTheCheckedFormatter)
{
    // The report takes its wording from the interface strings, so the resources have to be loaded
    // before BatchReportText is called.
    UIResource().SetProgramFolder(FromUtf8(BV_APP_DATA_DIR));
    ASSERT_EQ(UIResource().LoadResourceFile(), 1);
    ASSERT_EQ(UIResource().LoadStringTable(), 1);
    ScopedTempDir dir;
    std::filesystem::create_directory(dir.File("out"));
    // Conversions in a file name are text, never a format.
    const std::string odd = dir.File("%s%n%d.png");
    { std::ofstream(odd) << "broken"; }
    auto records = Records({odd});
    BatchSettings s;
    s.format = kBatchPng;
    s.folder = FromUtf8(dir.File("out"));
    BatchRun run(records, s);
    EXPECT_EQ(run.Run(), 0u);
    const std::u16string report = BatchReportText(run);
    // The percent signs must come through untouched. If the name were used as a format, its
    // conversions would be replaced or would reach for arguments that do not exist.
    EXPECT_NE(report.find(FromUtf8(odd) + u" cannot be opened."), std::u16string::npos) << ToUtf8(report);
}

TEST(BatchRun, ARecordCarryingItsImageAndMetadataIsWrittenWithThoseNotTheFilesOwn)
{
    // The batch of the current photo: the edited image and the page's
    // metadata come with the record; the file on disk (another camera, with
    // GPS) gives neither.
    BV_REQUIRE_TOOLS("convert", "identify", "exiftool");
    ScopedTempDir dir;
    std::filesystem::create_directory(dir.File("out"));
    MakeJpeg(dir.File("photo.jpg"), "64x48", true);
    PhotoMetadata page;
    // Starts from blank metadata with only the camera set, so a GPS tag in the output could only
    // have come from the file on disk.
    page.ResetFields();
    page.ClearItems();
    page.make = u"PageCam";
    auto records = Records({dir.File("photo.jpg")});
    records[0].image = std::make_unique<PixelBuffer16>();
    // 30x20 differs from the 64x48 file, so the size of the output tells which picture was used.
    ASSERT_TRUE(records[0].image->Create(30, 20));
    for (int32_t y = 0; y < 20; ++y) {
        uint16_t* row = records[0].image->Row(y);
        // Four 16-bit values per pixel, all at their maximum: opaque white whatever the channel
        // order.
        for (int32_t i = 0; i < 30 * 4; ++i) row[i] = 65535;
    }
    // The record only points at the metadata; page is declared earlier and outlives the run.
    records[0].metadata = &page;
    records[0].noScheme = 1;
    BatchSettings settings = ResizeToJpeg(dir.File("out"));
    // Switches off the width rule of 40, so the output has to keep the handed-over picture's own
    // size.
    settings.jpeg.sizeMode = 0;
    BatchRun run(records, settings);
    EXPECT_EQ(run.Run(), 1u);
    const std::string out = dir.File("out/photo_s.jpg");
    EXPECT_EQ(Identify(out), "JPEG 30x20");
    EXPECT_EQ(Exif("Make", out), "PageCam");
    EXPECT_EQ(Exif("GPSLatitude", out), "");
}

TEST(BatchRun, TheClosingReportNamesEveryJpegAboveItsTargetWithItsSize)
{
    BV_REQUIRE_TOOLS("convert");
    UIResource().SetProgramFolder(FromUtf8(BV_APP_DATA_DIR));
    ASSERT_EQ(UIResource().LoadResourceFile(), 1);
    ASSERT_EQ(UIResource().LoadStringTable(), 1);
    ScopedTempDir dir;
    std::filesystem::create_directory(dir.File("out"));
    // Noise cannot be brought down to 1 KB at any quality.
    ASSERT_EQ(RunCommand("convert -size 300x200 xc: +noise Random PNG24:" + ShellQuote(dir.File("noise.png"))), 0);
    auto records = Records({dir.File("noise.png")});
    BatchSettings s;
    s.format = kBatchJpeg;
    s.folder = FromUtf8(dir.File("out"));
    s.jpeg.quality = 90;
    s.jpeg.sizePolicy = JPEG_SIZE_LOWER_QUALITY;
    s.jpeg.targetKB = 1;
    BatchRun run(records, s);
    // A JPEG above its target still counts as written; it is listed in TargetMissed() rather than
    // among the failures.
    EXPECT_EQ(run.Run(), 1u);
    const std::string written = dir.File("out/noise.jpg");
    ASSERT_EQ(run.TargetMissed().size(), 1u);
    // Rounds up to whole KB, so 2049 bytes count as 3. The report has to round the same way for
    // the text below to match.
    const uintmax_t kb = (std::filesystem::file_size(written) + 1023) / 1024;
    const std::u16string report = BatchReportText(run);
    EXPECT_NE(report.find(FromUtf8(written) + u": " + FormatUIText(u"jpgtargetmissed", {FormatArg(kb)})),
              std::u16string::npos)
        << ToUtf8(report);
    // The line above builds its expectation with the same formatter as the report. This one looks
    // for the plain number, so a fault shared by both sides would still show.
    EXPECT_NE(report.find(FromUtf8(std::to_string(kb) + " KB")), std::u16string::npos) << ToUtf8(report);
}

namespace {

// PSNR of two image files of one size, in dB (1000 for equal pictures).
double Psnr(const std::string& a, const std::string& b)
{
    std::string out;
    // compare prints the figure on the error stream, hence the redirection, and "null:" discards
    // the difference picture. Its exit code also signals mere differences, so it is not checked.
    RunCommand("compare -metric PSNR " + ShellQuote(a) + " " + ShellQuote(b) + " null: 2>&1", &out);
    // Equal pictures are reported as infinite. A large finite number passes every bound used here
    // and still allows the subtraction of a tolerance.
    if (out.rfind("inf", 0) == 0) return 1000;
    // Reads the leading number and ignores whatever follows. An error message gives 0, which fails
    // the bounds in the tests.
    return std::atof(out.c_str());
}

// A sharp scene at w x h: a smooth gradient, a group of fine slanted lines,
// a disc, a bar and fine print, as a JPEG at quality 92 (2x2 chroma).
void MakeSharpScene(const std::string& path, int w, int h)
{
    std::string draw = "stroke '#202020' stroke-width 1";
    // Positions scale with the picture but the 3-pixel spacing does not. At 1003x751 the lines
    // start at x = 100, 103 and so on to 157, fine enough that a poor reduction visibly smears or
    // aliases them.
    for (int i = 0; i < 20; ++i)
        draw += " line " + std::to_string(w / 10 + i * 3) + "," + std::to_string(h / 10) + " " +
                std::to_string(w / 10 + i * 3 + w / 12) + "," + std::to_string(h / 2);
    // A circle is given by its centre and a point on its rim. At 1003x751 these are (668,250) and
    // (668,343), a radius of 93. "stroke none" ends the line drawing, so the shapes from here on
    // are plain fills.
    draw += " stroke none fill '#c03020' circle " + std::to_string(w * 2 / 3) + "," + std::to_string(h / 3) + " " +
            std::to_string(w * 2 / 3) + "," + std::to_string(h / 3 + h / 8);
    draw += " fill '#10a040' rectangle " + std::to_string(w / 2) + "," + std::to_string(h * 2 / 3) + " " +
            std::to_string(w * 9 / 10) + "," + std::to_string(h * 5 / 6);
    draw += " fill white font-size " + std::to_string(h / 30) + " text " + std::to_string(w / 10) + "," +
            std::to_string(h * 4 / 5) + " 'fine print 0123456789'";
    ASSERT_EQ(RunCommand("convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                         " gradient:'#3a6ea5-#e8d8b0' -draw " + ShellQuote(draw) +
                         " -sampling-factor 2x2 -quality 92 " + ShellQuote(path)),
              0);
}

// Brightness centroid (above `floor`) of a decoded picture, in pixel
// centres.
void BrightCentroid(const std::string& path, int floor, double* cx, double* cy)
{
    PixelBuffer8 picture;
    ASSERT_TRUE(LoadImageFile(FromUtf8(path), &picture));
    double sum = 0, sx = 0, sy = 0;
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.Row(y) + size_t(x) * 4;
            // The mean of the three colour values less the floor, never below 0. A background
            // darker than the floor gets no weight and cannot pull the centre towards the middle
            // of the picture.
            const double v = std::max(0, (p[0] + p[1] + p[2]) / 3 - floor);
            sum += v;
            sx += v * x;
            sy += v * y;
        }
    // Guards the division below. On failure the helper returns and the caller's coordinates keep
    // their initial values.
    ASSERT_GT(sum, 0);
    *cx = sx / sum;
    *cy = sy / sum;
}

// Runs the batch on one record of `source`; the size of the picture it
// loaded, as "WxH".
std::string RunLoadingSize(const std::string& source, const BatchSettings& s)
{
    auto records = Records({source});
    std::string loaded;
    BatchRun run(records, s);
    // Captures the size at the moment the run has its source picture, before any resizing, which
    // reveals how far the decoder reduced it. If nothing is loaded the result stays empty.
    run.loaded = [&loaded](size_t, const PixelBuffer16& image) {
        loaded = std::to_string(image.width) + "x" + std::to_string(image.height);
    };
    EXPECT_EQ(run.Run(), 1u);
    return loaded;
}

// The same run into `folder` on the record handed over with its picture
// opened whole, as every record loaded before the reduced decode.
void RunOnWholePicture(const std::string& source, BatchSettings s, const std::string& folder)
{
    auto whole = Records({source});
    CBVDoc doc;
    ASSERT_TRUE(doc.OpenImage(whole[0].path));
    // A record that already has its picture bypasses the run's own decoding. The copy belongs to
    // the record and does not depend on the document.
    whole[0].image = std::make_unique<PixelBuffer16>();
    ASSERT_TRUE(whole[0].image->CopyFrom(*doc.GetActiveLayerImage()));
    s.folder = FromUtf8(folder);
    BatchRun reference(whole, s);
    ASSERT_EQ(reference.Run(), 1u);
}

}  // namespace

// Each case runs twice, once with the run choosing how to decode and once on the whole picture,
// and the two files are compared.
TEST(BatchRun, AJpegShrunkToHalfOrLessIsDecodedReducedAndWrittenAtTheSameSize)
{
    // A sharp 1003 x 751 scene (odd sizes: the reduced decode rounds up)
    // through each size rule.  The picture the run loads is the largest
    // 1/2, 1/4 or 1/8 reduction that leaves the area average room (1.25x
    // the output at 1/2, twice at 1/4 and 1/8), or the whole picture when
    // the output is more than half or the record cannot be reduced.  The
    // file written has the size the whole picture gives, looks like the
    // one written from the whole picture, and stays as close to a Lanczos
    // reduction in linear light as that one (within 2.5 dB).
    BV_REQUIRE_TOOLS("convert", "identify", "compare");
    ScopedTempDir dir;
    const std::string jpeg = dir.File("photo.jpg");
    MakeSharpScene(jpeg, 1003, 751);
    // A PNG under a JPEG's name decodes whole.
    const std::string png = dir.File("named.jpg");
    // The "png:" prefix decides the content, whatever the extension says.
    ASSERT_EQ(RunCommand("convert " + ShellQuote(jpeg) + " png:" + ShellQuote(png)), 0);
    BatchScheme scheme;
    scheme.steps.push_back(SchemeStep{STEP_AUTO_LEVEL, {}});
    // Width 200 shows the choice: the half, 502x376, exceeds 1.25 x 200 = 250, but the quarter,
    // 251 wide, falls short of 2 x 200 = 400, so the half is loaded. Width 500 would need 625, so
    // it gets the whole picture. Output sides are cut off: 200 x 751 / 1003 = 149.75 gives 149. A
    // bound of 100 marks cases where both runs load the whole picture and should agree, for which
    // Psnr gives 1000.
    struct Case {
        const char* what;
        const std::string* source;
        uint8_t mode;
        int32_t size;
        bool withScheme;
        const char* loaded;
        const char* written;
        double closeDb;  // PSNR against the file from the whole picture
    } cases[] = {
        {"width to half", &jpeg, 1, 500, false, "1003x751", "JPEG 500x374", 100},
        {"width to a fifth", &jpeg, 1, 200, false, "502x376", "JPEG 200x149", 38},
        {"height to an eighth", &jpeg, 2, 90, false, "251x188", "JPEG 120x90", 36},
        {"width to a sixteenth", &jpeg, 1, 60, false, "126x94", "JPEG 60x44", 34},
        {"longer side just over half", &jpeg, 3, 502, false, "1003x751", "JPEG 502x375", 100},
        {"pixel count", &jpeg, 4, 60000, false, "502x376", "JPEG 283x211", 37},
        {"a scheme runs", &jpeg, 1, 200, true, "1003x751", "JPEG 200x149", 100},
        {"PNG content", &png, 1, 200, false, "1003x751", "JPEG 200x149", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // c is a reference into the array, so the pointer difference is its index and each case
        // gets its own folder.
        const std::string out = dir.File(std::string("out_") + std::to_string(&c - cases));
        std::filesystem::create_directory(out);
        std::filesystem::create_directory(out + "/whole");
        BatchSettings s = ResizeToJpeg(out);
        s.jpeg.quality = 90;
        s.jpeg.sizeMode = c.mode;
        s.jpeg.imageSize = c.size;
        s.scheme = c.withScheme ? &scheme : nullptr;
        EXPECT_EQ(RunLoadingSize(*c.source, s), c.loaded);
        const std::string written = out + "/" + std::filesystem::path(*c.source).stem().string() + "_s.jpg";
        EXPECT_EQ(Identify(written), c.written);
        RunOnWholePicture(*c.source, s, out + "/whole");
        const std::string before = out + "/whole/" + std::filesystem::path(*c.source).stem().string() + "_s.jpg";
        EXPECT_EQ(Identify(before), c.written);
        EXPECT_GE(Psnr(written, before), c.closeDb);
        // Auto level changes the tones, so a plain reduction of the source is no yardstick for
        // that case.
        if (c.withScheme) continue;
        const std::string lanczos = out + "/lanczos.png";
        // Skips the five characters of "JPEG " and leaves the size, such as "200x149".
        const std::string size = c.written + 5;
        // The "!" forces exactly that size even where it is slightly off the source's proportions,
        // since the comparison needs equal dimensions. Resizing in linear RGB and converting back
        // gives the linear-light reference.
        ASSERT_EQ(RunCommand("convert " + ShellQuote(*c.source) + " -colorspace RGB -filter Lanczos -resize " + size +
                             "! -colorspace sRGB " + ShellQuote(lanczos)),
                  0);
        // A relative bound: the file from the reduced decode may be at most 2.5 dB further from
        // the reference than the one from the whole picture.
        EXPECT_GE(Psnr(written, lanczos), Psnr(before, lanczos) - 2.5);
    }
}

TEST(BatchRun, AJpegASchemeFirstShrinksToHalfOrLessIsDecodedReducedOnlyWhenNothingWorksOnItBefore)
{
    // A sharp 1000 x 752 scene through schemes.  A scheme whose first step
    // is a best-quality resize to half or less takes the largest reduction
    // that leaves the area average room and divides both sides; the steps
    // after it run as they do.  Work on pixels before the resize, another
    // resampler, a reduction to more than half or sides the decoder cannot
    // divide load the whole picture.  The file written has the size the
    // whole picture gives and stays close to it (PSNR bound).
    BV_REQUIRE_TOOLS("convert", "identify", "compare");
    ScopedTempDir dir;
    const std::string jpeg = dir.File("photo.jpg");
    MakeSharpScene(jpeg, 1000, 752);
    const std::string odd = dir.File("odd.jpg");
    MakeSharpScene(odd, 1003, 751);
    // Builds a resize step by packing its parameters into the byte block that a scheme step
    // carries. Only the width is passed; the rule decides how it is applied.
    auto size = [](int32_t method, int32_t rule, int32_t w) {
        ImageSizeParams p;
        p.width = w;
        p.method = method;
        p.batchRule = rule;
        return SchemeStep{STEP_IMAGE_SIZE, WriteParamBlock(p)};
    };
    const double sigma = 1.0;
    std::vector<uint8_t> sigmaBytes(sizeof sigma);
    // The blur takes its parameter as the raw bytes of a double, so it is copied bit for bit.
    std::memcpy(sigmaBytes.data(), &sigma, sizeof sigma);
    const SchemeStep blur{STEP_BLUR, sigmaBytes}, sharpen{STEP_SHARPEN, {}};
    // The load follows the scheme's resize, not the final size. In "then the size rule" the step
    // goes to 300 and needs 375, so 500x376 is loaded, although the final width of 100 alone would
    // have allowed the quarter. For a longer side of 125 the quarter, 250x188, is exactly twice
    // the 125x94 output and is just accepted. 1003x751 divides by none of the factors.
    struct Case {
        const char* what;
        const std::string* source;
        std::vector<SchemeStep> steps;
        BatchOutputFormat format;
        uint8_t sizeMode;  // the JPEG size rule after the scheme (width)
        int32_t imageSize;
        const char* loaded;
        const char* written;
        double closeDb;  // PSNR against the file from the whole picture
    } cases[] = {
        {"resize to a fifth, then blur", &jpeg, {size(RESIZE_BEST, SIZE_RULE_WIDTH, 200), blur}, kBatchJpeg, 0, 0,
         "500x376", "JPEG 200x150", 40},
        {"longer side to an eighth", &jpeg, {size(RESIZE_BEST, SIZE_RULE_LONGER_SIDE, 125)}, kBatchJpeg, 0, 0,
         "250x188", "JPEG 125x94", 38},
        {"then the size rule", &jpeg, {size(RESIZE_BEST, SIZE_RULE_WIDTH, 300), sharpen}, kBatchJpeg, 1, 100,
         "500x376", "JPEG 100x75", 40},
        {"written as PNG", &jpeg, {size(RESIZE_BEST, SIZE_RULE_WIDTH, 200)}, kBatchPng, 0, 0, "500x376",
         "PNG 200x150", 40},
        {"sharpen first", &jpeg, {sharpen, size(RESIZE_BEST, SIZE_RULE_WIDTH, 200)}, kBatchJpeg, 0, 0, "1000x752",
         "JPEG 200x150", 100},
        {"bilinear resize", &jpeg, {size(RESIZE_BILINEAR, SIZE_RULE_WIDTH, 200)}, kBatchJpeg, 0, 0, "1000x752",
         "JPEG 200x150", 100},
        {"more than half", &jpeg, {size(RESIZE_BEST, SIZE_RULE_WIDTH, 501)}, kBatchJpeg, 0, 0, "1000x752",
         "JPEG 501x376", 100},
        {"odd sides", &odd, {size(RESIZE_BEST, SIZE_RULE_WIDTH, 200)}, kBatchJpeg, 0, 0, "1003x751", "JPEG 200x149",
         100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir.File(std::string("out_") + std::to_string(&c - cases));
        std::filesystem::create_directories(out + "/whole");
        BatchScheme scheme;
        scheme.steps = c.steps;
        BatchSettings s = ResizeToJpeg(out);
        s.format = c.format;
        s.jpeg.quality = 95;
        s.jpeg.sizeMode = c.sizeMode;
        s.jpeg.imageSize = c.imageSize;
        s.scheme = &scheme;
        EXPECT_EQ(RunLoadingSize(*c.source, s), c.loaded);
        // The extension comes from the format, dot included, so the PNG case looks for
        // photo_s.png.
        const std::string name = std::filesystem::path(*c.source).stem().string() + "_s" +
                                 ToUtf8(BatchExtension(c.format));
        EXPECT_EQ(Identify(out + "/" + name), c.written);
        RunOnWholePicture(*c.source, s, out + "/whole");
        EXPECT_EQ(Identify(out + "/whole/" + name), c.written);
        EXPECT_GE(Psnr(out + "/" + name, out + "/whole/" + name), c.closeDb);
    }
}

// Pixel centres map as (x + 0.5) / 4 - 0.5: 603.5 gives 150.5 and 451.5 gives 112.5. Leaving out
// the half-pixel terms would shift the square by a fraction of a pixel, too little to notice by
// eye but well beyond the tolerance used here.
TEST(BatchRun, AStrongReductionKeepsThePictureInPlace)
{
    // An 8 x 8 white square on dark grey, a 1200 x 900 JPEG brought to a
    // quarter (300 x 225), decoded whole (the record carries its picture)
    // and reduced by the decoder: the square's centre (603.5, 451.5) lands
    // on (150.5, 112.5) of the output, not half an output pixel right of
    // and below it.
    BV_REQUIRE_TOOLS("convert", "exiftool");
    ScopedTempDir dir;
    const std::string jpeg = dir.File("dot.jpg");
    ASSERT_EQ(RunCommand("convert -size 1200x900 xc:'#101010' -fill white -draw 'rectangle 600,448 607,455' "
                         "-sampling-factor 1x1 -quality 98 " +
                         ShellQuote(jpeg)),
              0);
    // Orientation and a date, which both ways carry alike.
    ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -Orientation#=6 -DateTimeOriginal='2024:05:06 07:08:09' " +
                         ShellQuote(jpeg)),
              0);
    // Filled in loop order: entry 0 from the whole picture, entry 1 from the reduced decode.
    std::vector<std::string> tags;
    for (const bool carried : {true, false}) {
        SCOPED_TRACE(carried ? "decoded whole" : "decoded reduced");
        const std::string out = dir.File(carried ? "whole" : "reduced");
        std::filesystem::create_directory(out);
        BatchSettings s = ResizeToJpeg(out);
        s.jpeg.quality = 98;
        s.jpeg.sizeMode = 1;
        s.jpeg.imageSize = 300;
        auto records = Records({jpeg});
        if (carried) {
            CBVDoc doc;
            ASSERT_TRUE(doc.OpenImage(records[0].path));
            records[0].image = std::make_unique<PixelBuffer16>();
            ASSERT_TRUE(records[0].image->CopyFrom(*doc.GetActiveLayerImage()));
        }
        std::string loaded;
        BatchRun run(records, s);
        run.loaded = [&loaded](size_t, const PixelBuffer16& image) {
            loaded = std::to_string(image.width) + "x" + std::to_string(image.height);
        };
        ASSERT_EQ(run.Run(), 1u);
        // Width 300 needs at least 375 from the half, which has 600. The quarter is only 300 wide
        // where 600 would be needed, so the reduction stops at 600x450.
        EXPECT_EQ(loaded, carried ? "1200x900" : "600x450");
        const std::string written = out + "/dot_s.jpg";
        // Orientation 6 travels as a tag and the pixels stay as stored; a turned picture would be
        // taller than it is wide.
        ASSERT_EQ(Identify(written), "JPEG 300x225");
        double cx = 0, cy = 0;
        // The background is 16 in each channel, so a floor of 24 removes it with some room for
        // JPEG noise.
        BrightCentroid(written, 24, &cx, &cy);
        EXPECT_NEAR(cx, 150.5, 0.15);
        EXPECT_NEAR(cy, 112.5, 0.15);
        // The trailing # asks exiftool for the numeric value, giving 6 instead of a description.
        tags.push_back(Exif("Orientation#", written) + " " + Exif("DateTimeOriginal", written));
    }
    EXPECT_EQ(tags[0], tags[1]);
    EXPECT_EQ(tags[1], "6 2024:05:06 07:08:09");
}

}  // namespace batchruntest
