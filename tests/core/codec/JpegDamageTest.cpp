// One rule for JPEG data that ends early, at every entry point (the loader,
// the thumbnails, the editor's document and the lossless turn): a file that
// lacks only its end marker is whole and loads as such; a file whose blocks
// are missing is refused by all of them, never shown with grey rows as if
// it were intact.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../CodecTestUtil.h"
#include "core/document/CBVDoc.h"
#include "core/codec/ImageFile.h"
#include "core/codec/JpegWriter.h"
#include "core/codec/Thumbnail.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"

using namespace codectest;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;

namespace {

// The offset of the last marker of this kind, or 0.
size_t LastMarker(const std::vector<uint8_t>& bytes, uint8_t kind)
{
    size_t at = 0;
    for (size_t i = 2; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == kind) at = i;
    return at;
}

struct Outcome {
    int load = 0, thumbnail = 0, fastThumbnail = 0, document = 0, turn = 0;
    PixelBuffer8 loaded;
};

Outcome TryEveryEntry(const std::string& path)
{
    Outcome o;
    o.load = LoadImageFile(FromUtf8(path), &o.loaded);
    PixelBuffer8 thumb;
    o.thumbnail = LoadThumbnail(FromUtf8(path), 64, &thumb, false);
    o.fastThumbnail = LoadThumbnail(FromUtf8(path), 64, &thumb, true);
    CBVDoc doc;
    o.document = doc.OpenImage(FromUtf8(path));
    // The turn last: it rewrites the file.
    o.turn = RotateJpegLossless(FromUtf8(path), kJpegTurn180);
    return o;
}

}  // namespace

TEST(JpegDamage, WithoutItsEndMarkerWholeAndCutShortRefusedEverywhere)
{
    BV_REQUIRE_TOOLS("convert");
    ScopedTempDir dir;
    const std::string plasma = dir.File("plasma.png");
    ASSERT_TRUE(Magick("-size 160x128 -seed 3 plasma: " + ShellQuote(plasma)));
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const std::string whole = dir.File("whole.jpg");
        ASSERT_TRUE(Magick(ShellQuote(plasma) + (progressive ? " -interlace JPEG" : " -interlace none") +
                           " -quality 90 " + ShellQuote(whole)));
        const std::vector<uint8_t> bytes = ReadAll(whole);
        ASSERT_EQ(bytes[bytes.size() - 2], 0xFF);
        ASSERT_EQ(bytes.back(), 0xD9);
        PixelBuffer8 reference;
        ASSERT_EQ(LoadImageFile(FromUtf8(whole), &reference), 1);

        // Without the end marker: every block is there.
        std::vector<uint8_t> noEnd(bytes.begin(), bytes.end() - 2);
        const std::string noEndPath = dir.File("no-end.jpg");
        WriteAll(noEndPath, noEnd);
        const Outcome kept = TryEveryEntry(noEndPath);
        EXPECT_EQ(kept.load, 1);
        EXPECT_EQ(kept.thumbnail, 1);
        EXPECT_EQ(kept.fastThumbnail, 1);
        EXPECT_EQ(kept.document, 1);
        EXPECT_EQ(kept.turn, 1);
        EXPECT_EQ(MaxDifference(kept.loaded, reference), 0);

        // Cut inside the last row of blocks; for a progressive file also
        // cut between two scans (a whole but coarser picture).
        std::vector<std::vector<uint8_t>> cuts = {
            std::vector<uint8_t>(bytes.begin(), bytes.end() - 2 - 24)};
        if (progressive) {
            const size_t lastScan = LastMarker(bytes, 0xDA);
            ASSERT_GT(lastScan, 0u);
            cuts.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(lastScan));
        }
        for (size_t i = 0; i < cuts.size(); ++i) {
            const std::string cutPath = dir.File("cut.jpg");
            WriteAll(cutPath, cuts[i]);
            const Outcome refused = TryEveryEntry(cutPath);
            EXPECT_EQ(refused.load, 0) << i;
            EXPECT_EQ(refused.thumbnail, 0) << i;
            EXPECT_EQ(refused.fastThumbnail, 0) << i;
            EXPECT_EQ(refused.document, 0) << i;
            EXPECT_EQ(refused.turn, 0) << i;
            EXPECT_EQ(ReadAll(cutPath), cuts[i]) << "a damaged photo is not rewritten";
        }
    }
}

// A valid progressive file (it ends with its end marker) whose scan script
// leaves some coefficient bits unsent holds a coarser picture, and that is
// what every entry loads: the same pixels ImageMagick decodes.  Cut short
// between two scans, the same file is still refused.
TEST(JpegDamage, ProgressiveFilesWithUnsentBitsLoadWhatTheyHold)
{
    BV_REQUIRE_TOOLS("convert", "jpegtran");
    ScopedTempDir dir;
    const std::string plasma = dir.File("plasma.jpg");
    ASSERT_TRUE(Magick("-size 160x128 -seed 5 plasma: -quality 92 " + ShellQuote(plasma)));
    const struct {
        const char* name;
        const char* script;
    } cases[] = {
        // Luma in full; chroma DC only (no chroma AC scans at all).
        {"no-chroma-ac", "0,1,2: 0-0, 0, 0 ;\n0: 1-63, 0, 0 ;\n"},
        // Every coefficient, but the last refinement of the bits never sent.
        {"no-last-refinement", "0,1,2: 0-0, 0, 1 ;\n0: 1-63, 0, 1 ;\n1: 1-63, 0, 0 ;\n2: 1-63, 0, 0 ;\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script = dir.File(std::string(c.name) + ".txt");
        WriteAll(script, std::vector<uint8_t>(c.script, c.script + std::char_traits<char>::length(c.script)));
        const std::string path = dir.File(std::string(c.name) + ".jpg");
        ASSERT_EQ(testsupport::RunCommand("jpegtran -scans " + ShellQuote(script) + " -outfile " + ShellQuote(path) +
                                          " " + ShellQuote(plasma)),
                  0);
        PixelBuffer8 magick;
        ASSERT_TRUE(DecodeWithMagick(path, &magick));
        const std::vector<uint8_t> bytes = ReadAll(path);
        const Outcome loaded = TryEveryEntry(path);
        EXPECT_EQ(loaded.load, 1);
        EXPECT_EQ(loaded.thumbnail, 1);
        EXPECT_EQ(loaded.fastThumbnail, 1);
        EXPECT_EQ(loaded.document, 1);
        EXPECT_EQ(loaded.turn, 1);
        ASSERT_TRUE(loaded.loaded.HasPixels());
        EXPECT_LE(MaxDifference(loaded.loaded, magick), 1);

        const size_t lastScan = LastMarker(bytes, 0xDA);
        ASSERT_GT(lastScan, 0u);
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(lastScan));
        const std::string cutPath = dir.File("cut.jpg");
        WriteAll(cutPath, cut);
        const Outcome refused = TryEveryEntry(cutPath);
        EXPECT_EQ(refused.load, 0);
        EXPECT_EQ(refused.thumbnail, 0);
        EXPECT_EQ(refused.fastThumbnail, 0);
        EXPECT_EQ(refused.document, 0);
        EXPECT_EQ(refused.turn, 0);
        EXPECT_EQ(ReadAll(cutPath), cut);
    }
}

// A large photo carrying the camera's thumbnail: whole, the album's
// thumbnail is the camera's; cut between two scans of a progressive file
// or in its last row, the thumbnail fails as every other reader does (the
// album shows the file as one it cannot read); lacking only its end marker,
// it is decoded and shown.
TEST(JpegDamage, TheCamerasThumbnailNeverStandsForACutPhoto)
{
    BV_REQUIRE_TOOLS("convert", "exiftool");
    ScopedTempDir dir;
    const std::string thumb = dir.File("thumb.jpg"), whole = dir.File("whole.jpg");
    ASSERT_TRUE(Magick("-size 160x120 xc:'rgb(30,160,40)' -quality 90 " + ShellQuote(thumb)));
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        ASSERT_TRUE(Magick("-size 1800x1200 -seed 9 plasma: " + std::string(progressive ? "-interlace JPEG" : "") +
                           " -quality 80 " + ShellQuote(whole)));
        ASSERT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original '-ThumbnailImage<=" + thumb + "' " +
                                          ShellQuote(whole)),
                  0);
        PixelBuffer8 shown;
        ASSERT_EQ(LoadThumbnail(FromUtf8(whole), 160, &shown, false), kThumbnailFromExif);
        const std::vector<uint8_t> bytes = ReadAll(whole);
        ASSERT_EQ(bytes.back(), 0xD9);
        struct Case {
            const char* what;
            std::vector<uint8_t> bytes;
            int expected;
        };
        std::vector<Case> cases = {
            {"without its end marker", std::vector<uint8_t>(bytes.begin(), bytes.end() - 2), kThumbnailDecoded},
            {"cut in its last row", std::vector<uint8_t>(bytes.begin(), bytes.end() - 2 - 40), kThumbnailFailed},
        };
        if (progressive) {
            const size_t lastScan = LastMarker(bytes, 0xDA);
            ASSERT_GT(lastScan, 0u);
            cases.push_back({"cut between two scans",
                             std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(lastScan)),
                             kThumbnailFailed});
        }
        for (const Case& c : cases) {
            const std::string path = dir.File("cut.jpg");
            WriteAll(path, c.bytes);
            PixelBuffer8 out;
            EXPECT_EQ(LoadThumbnail(FromUtf8(path), 160, &out, false), c.expected) << c.what;
            EXPECT_EQ(LoadImageFile(FromUtf8(path), &out), c.expected == kThumbnailFailed ? 0 : 1) << c.what;
        }
    }
}

// A file that lacks only its end marker loads its whole picture, and the
// loader and the editor's document say that it ended early, so the user can
// be told the file is damaged; the whole file says nothing of the kind.
// The files come from cjpeg, baseline and progressive; djpeg, an outside
// decoder, warns of the cut one and decodes the same pixels as we do.
TEST(JpegDamage, AFileLackingItsEndMarkerLoadsAndIsMarkedAsEndingEarly)
{
    BV_REQUIRE_TOOLS("convert", "cjpeg", "djpeg");
    ScopedTempDir dir;
    const std::string ppm = dir.File("plasma.ppm");
    ASSERT_TRUE(Magick("-size 160x128 -seed 7 plasma: " + ShellQuote(ppm)));
    for (const char* mode : {"-baseline", "-progressive"}) {
        SCOPED_TRACE(mode);
        const std::string whole = dir.File("whole.jpg");
        ASSERT_EQ(testsupport::RunCommand(std::string("cjpeg -quality 90 ") + mode + " -outfile " +
                                          ShellQuote(whole) + " " + ShellQuote(ppm)),
                  0);
        const std::vector<uint8_t> bytes = ReadAll(whole);
        ASSERT_GE(bytes.size(), 4u);
        ASSERT_EQ(bytes[bytes.size() - 2], 0xFF);
        ASSERT_EQ(bytes.back(), 0xD9);
        const std::string cut = dir.File("cut.jpg");
        WriteAll(cut, std::vector<uint8_t>(bytes.begin(), bytes.end() - 2));
        const std::string djpegSays =
            testsupport::CommandOutput("djpeg -outfile /dev/null " + ShellQuote(cut) + " 2>&1");
        EXPECT_NE(djpegSays.find("Premature end"), std::string::npos) << djpegSays;

        struct Case {
            const std::string& path;
            bool endsEarly;
        } cases[] = {{whole, false}, {cut, true}};
        PixelBuffer8 wholePicture;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.endsEarly ? "cut" : "whole");
            PixelBuffer8 loaded;
            bool endedEarly = !c.endsEarly;
            ASSERT_EQ(LoadImageFile(FromUtf8(c.path), &loaded, &endedEarly), 1);
            EXPECT_EQ(endedEarly, c.endsEarly);
            CBVDoc doc;
            OpenedPicture opened;
            opened.endedEarly = !c.endsEarly;
            ASSERT_EQ(doc.OpenImage(FromUtf8(c.path), &opened), 1);
            EXPECT_EQ(opened.endedEarly, c.endsEarly);
            if (!c.endsEarly) {
                wholePicture.Swap(loaded);
                continue;
            }
            EXPECT_EQ(MaxDifference(loaded, wholePicture), 0) << "every block of the cut file came";
            const std::string ppmOut = dir.File("cut.ppm"), pam = dir.File("cut.pam");
            testsupport::RunCommand("djpeg -outfile " + ShellQuote(ppmOut) + " " + ShellQuote(cut) + " 2>/dev/null");
            ASSERT_TRUE(Magick(ShellQuote(ppmOut) + " " + ShellQuote(pam)));
            PixelBuffer8 outside;
            ASSERT_TRUE(ReadPam(pam, &outside));
            EXPECT_EQ(MaxDifference(loaded, outside, false), 0);
        }
    }
}
