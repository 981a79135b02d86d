/*
 * Checks the stored form of JPEG save settings and the list of named presets built on them. The
 * settings tests write fields out and look at single bytes, then push bad values through
 * BringIntoRange. The list tests put a file in a temporary user or program folder, load it, and
 * compare the presets or write them back with Save. A file is a 16-bit record size followed by
 * records; a full record is 64 bytes of name and 2368 of settings, 2432 together. The sizes and
 * offsets spelled out here must change along with that layout.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "output/jpeg/JpegPresetList.h"
#include "ui/dialogs/RecordSetFileFixture.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

struct JpegPresetListTest : RecordSetFileTest<JpegPresetList> {
    JpegPresetListTest() : RecordSetFileTest("jpgsave.set") {}
};

// Builds a preset whose fields are all within range, so Load gives them back unchanged. The values
// also equal the arguments of the 'Slots' record in SamenessComparesSettingsOnly, which expects
// the loaded settings to match these; change both together.
JpegPreset MakePreset(std::u16string_view name, int32_t quality)
{
    JpegPreset p;
    p.SetName(name);
    p.settings.quality = quality;
    p.settings.highQualityChroma = 2;
    p.settings.exifPolicy = 1;
    p.settings.adaptiveQuantisation = 1;
    p.settings.blur = 10;
    p.settings.sizeMode = 3;
    p.settings.imageSize = 2048;
    p.settings.sizePolicy = 2;
    p.settings.targetKB = 500;
    p.settings.operation = JPEG_OP_WRITE;
    return p;
}

}  // namespace

TEST(JpegSaveSettings, FieldsLieAtTheirOffsets)
{
    JpegSaveSettings s;
    // Four different bytes, so a wrong byte order or a shifted offset can't pass by chance.
    s.quality = 0x01020304;
    s.highQualityChroma = 1;
    s.exifPolicy = 2;
    s.adaptiveQuantisation = 1;
    s.optimiseMore = 1;
    s.blur = 55;
    s.sizeMode = 4;
    s.imageSize = 1000000;
    s.sizePolicy = 1;
    s.targetKB = 777;
    s.operation = 6;
    s.SetOutputPath(u"/p/x.jpg");
    s.reserved[0] = 9;
    const std::vector<uint8_t> b = s.Bytes();
    ASSERT_EQ(b.size(), 2368u);
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(LoadLE32(&b[4]), 0x01020304u);
    EXPECT_EQ(b[8], 1);
    EXPECT_EQ(b[9], 2);
    EXPECT_EQ(b[10], 1);
    EXPECT_EQ(b[11], 1);
    EXPECT_EQ(LoadLE32(&b[12]), 55u);
    EXPECT_EQ(b[16], 4);
    EXPECT_EQ(LoadLE32(&b[20]), 1000000u);
    EXPECT_EQ(b[24], 1);
    EXPECT_EQ(LoadLE32(&b[28]), 777u);
    EXPECT_EQ(b[32], 6);
    // The path starts at byte 34 with two bytes a unit. "/p/x.jpg" has 8 units, so its last letter
    // is at 34 + 14 = 48 and the terminator at 50.
    EXPECT_EQ(LoadLE16(&b[34]), u'/');
    EXPECT_EQ(LoadLE16(&b[34 + 2 * 7]), u'g');
    EXPECT_EQ(LoadLE16(&b[34 + 2 * 8]), 0);
    // The path's 1024 units end at 34 + 2048 = 2082; the 24 slot bytes start at 2088 and are
    // written as zero.
    for (size_t i = 2088; i < 2112; ++i) ASSERT_EQ(b[i], 0) << "image slot byte " << i;
    // The reserved block fills the rest: 2112 + 256 = 2368.
    EXPECT_EQ(b[2112], 9);

    JpegSaveSettings back;
    ByteReader r(b.data(), b.size());
    back.Read(r);
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(back.Bytes(), b);
}

TEST(JpegSaveSettings, OutOfRangeFieldsAreBroughtIn)
{
    struct Case {
        const char* what;
        void (*set)(JpegSaveSettings&);
        bool (*check)(const JpegSaveSettings&);
    };
    // Numbers go to the nearest bound, as blur 1000 to 100 and target 0 to 1, while unknown
    // choices such as size mode 5 fall back to 0. Quality has a rule of its own: 195 becomes 95
    // and sets highQualityChroma to 1, but 100000 is capped at 100 with highQualityChroma 0.
    const Case cases[] = {
        {"quality below 0", [](JpegSaveSettings& s) { s.quality = -5; },
         [](const JpegSaveSettings& s) { return s.quality == 0; }},
        {"quality 195 is 95 with full chroma", [](JpegSaveSettings& s) { s.quality = 195; },
         [](const JpegSaveSettings& s) { return s.quality == 95 && s.highQualityChroma == 1; }},
        {"quality far above", [](JpegSaveSettings& s) { s.quality = 100000; },
         [](const JpegSaveSettings& s) { return s.quality == 100 && s.highQualityChroma == 0; }},
        {"blur", [](JpegSaveSettings& s) { s.blur = 1000; }, [](const JpegSaveSettings& s) { return s.blur == 100; }},
        {"negative blur", [](JpegSaveSettings& s) { s.blur = -1; },
         [](const JpegSaveSettings& s) { return s.blur == 0; }},
        {"target 0", [](JpegSaveSettings& s) { s.targetKB = 0; },
         [](const JpegSaveSettings& s) { return s.targetKB == 1; }},
        {"target beyond 2 GiB / 1024", [](JpegSaveSettings& s) { s.targetKB = 0x7fffffff; },
         [](const JpegSaveSettings& s) { return s.targetKB == 10000; }},
        {"size mode 5", [](JpegSaveSettings& s) { s.sizeMode = 5; },
         [](const JpegSaveSettings& s) { return s.sizeMode == 0; }},
        {"size policy 3", [](JpegSaveSettings& s) { s.sizePolicy = 3; },
         [](const JpegSaveSettings& s) { return s.sizePolicy == 0; }},
        {"EXIF policy 255", [](JpegSaveSettings& s) { s.exifPolicy = 255; },
         [](const JpegSaveSettings& s) { return s.exifPolicy == 0; }},
        {"chroma 3", [](JpegSaveSettings& s) { s.highQualityChroma = 3; },
         [](const JpegSaveSettings& s) { return s.highQualityChroma == 0; }},
        {"negative image size", [](JpegSaveSettings& s) { s.imageSize = -7; },
         [](const JpegSaveSettings& s) { return s.imageSize == 0; }},
        {"unterminated path", [](JpegSaveSettings& s) { std::fill(std::begin(s.outputPath), std::end(s.outputPath), u'a'); },
         [](const JpegSaveSettings& s) { return s.OutputPath().size() == 1023; }},
        {"good values stay", [](JpegSaveSettings& s) { s.quality = 80; s.sizeMode = 4; s.sizePolicy = 2; s.targetKB = 10000; },
         [](const JpegSaveSettings& s) { return s.quality == 80 && s.sizeMode == 4 && s.sizePolicy == 2 && s.targetKB == 10000; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JpegSaveSettings s;
        // Set before c.set, or it would overwrite the value of the target cases.
        s.targetKB = 100;
        c.set(s);
        s.BringIntoRange();
        EXPECT_TRUE(c.check(s));
    }
}

TEST_F(JpegPresetListTest, RoundTripFindAddRemove)
{
    list.Add(MakePreset(u"Büro Web", 80));
    list.Add(MakePreset(u"Mail", 60));
    list.presets[1].settings.SetOutputPath(u"/home/u/out.jpg");
    ASSERT_TRUE(list.Save());
    auto bytes = fsys::ReadFileBytes(dir.File("user/jpgsave.set"));
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 2 + 2 * 2432u);
    EXPECT_EQ(LoadLE16(bytes->data()), 2432);

    JpegPresetList again;
    // Same folders, separate object: what it holds after Load has come from the saved file.
    again.SetFoldersForTesting(dir.File("user"), dir.File("program"));
    ASSERT_TRUE(again.Load());
    ASSERT_EQ(again.presets.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(again.presets[i].Name(), list.presets[i].Name());
        EXPECT_EQ(again.presets[i].settings.Bytes(), list.presets[i].settings.Bytes());
    }
    // The case of ü differs too, so folding ASCII letters alone wouldn't find it.
    ASSERT_NE(again.FindByName(u"bÜRO WEB"), nullptr) << "names compare ignoring case";
    EXPECT_EQ(again.FindByName(u"bÜRO WEB")->settings.quality, 80);
    EXPECT_EQ(again.FindByName(u"Büro"), nullptr);
    // Removing the first moves Mail to index 0, which leaves index 1 past the end and makes the
    // second call fail.
    EXPECT_TRUE(again.Remove(0));
    EXPECT_FALSE(again.Remove(1));
    ASSERT_EQ(again.presets.size(), 1u);
    EXPECT_EQ(again.presets[0].Name(), u"Mail");

    // An empty list writes the record size alone.
    again.presets.clear();
    ASSERT_TRUE(again.Save());
    bytes = fsys::ReadFileBytes(dir.File("user/jpgsave.set"));
    ASSERT_TRUE(bytes);
    // 2432 is 0x0980, stored low byte first.
    EXPECT_EQ(*bytes, (std::vector<uint8_t>{0x80, 0x09}));
}

TEST_F(JpegPresetListTest, SamenessComparesSettingsOnly)
{
    JpegPreset a = MakePreset(u"One", 80), b = MakePreset(u"Two", 80);
    b.settings.reserved[255] = 7;  // the last four reserved bytes take no part
    EXPECT_TRUE(a.settings.SameAs(b.settings));
    // Index 251 is the last of the 252 compared bytes, just before the four ignored ones, so the
    // two checks sit on both sides of the border.
    b.settings.reserved[251] = 1;
    EXPECT_FALSE(a.settings.SameAs(b.settings));
    list.Add(a);
    // The name x is in no preset; the match comes from the settings and points into the list's own
    // storage.
    EXPECT_EQ(list.FindSame(MakePreset(u"x", 80).settings), &list.presets[0]);
    EXPECT_EQ(list.FindSame(MakePreset(u"x", 81).settings), nullptr);

    // Loaded presets whose files held bytes in the image slots still match
    // the same settings made in memory: the slots are never read.
    Fixture("data = jpeg_file([jpeg_record('Slots', jpeg_settings(80, chroma=2, exif=1, adaptive=1, blur=10, "
            "mode=3, size=2048, policy=2, target_kb=500, slots=b'\\xab' * 24))])");
    ASSERT_TRUE(list.Load());
    ASSERT_EQ(list.presets.size(), 1u);
    EXPECT_TRUE(list.presets[0].settings.SameAs(a.settings));
    ByteWriter w;
    list.presets[0].Write(w);
    // The name takes 32 units of two bytes, so settings offsets shift by 64 within a record.
    for (size_t i = 64 + 2088; i < 64 + 2112; ++i) ASSERT_EQ(w.Data()[i], 0) << i;
}

TEST_F(JpegPresetListTest, HostileFiles)
{
    struct Case {
        const char* what;
        const char* body;
        bool loads;
        size_t presets;  // after loading over one preset already held
    };
    // A record may be shorter than 2432 bytes, but sizes 0 and 2433 are refused. Three records
    // less 100 bytes hold two whole ones; the partial third is dropped and the load still
    // succeeds.
    const Case cases[] = {
        {"two whole records", "data = jpeg_file([jpeg_record('A', jpeg_settings(50))] * 2)", true, 2},
        {"record size 2000: the tail reads as zero",
         "data = struct.pack('<H', 2000) + (jpeg_record('Old', jpeg_settings(70, reserved=b'\\x11' * 256)))[:2000]",
         true, 1},
        {"record size 0 is refused", "data = struct.pack('<H', 0) + b'x' * 100", false, 1},
        {"record size 2433 is refused", "data = jpeg_file([jpeg_record('A', jpeg_settings(50)) + b'z'], 2433)", false, 1},
        {"an empty file is refused", "data = b''", false, 1},
        {"a cut last record is left out",
         "data = jpeg_file([jpeg_record('A', jpeg_settings(50))] * 3)[:-100]", true, 2},
        {"record size alone", "data = struct.pack('<H', 2432)", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture(c.body);
        // The list starts with one preset each time. A refused file must leave it there, while an
        // accepted one replaces it, down to an empty list when the file holds the size alone.
        list.presets.assign(1, MakePreset(u"held", 10));
        EXPECT_EQ(list.Load(), c.loads);
        EXPECT_EQ(list.presets.size(), c.presets);
        if (!c.loads) {
            EXPECT_EQ(list.presets[0].Name(), u"held");
        }
    }

    // The older short record: bytes beyond 1936 of the settings are zero.
    Fixture("data = struct.pack('<H', 2000) + (jpeg_record('Old', jpeg_settings(70, reserved=b'\\x11' * 256)))[:2000]");
    ASSERT_TRUE(list.Load());
    ASSERT_EQ(list.presets.size(), 1u);
    EXPECT_EQ(list.presets[0].settings.quality, 70);
    const std::vector<uint8_t> b = list.presets[0].settings.Bytes();
    // A 2000-byte record has 2000 - 64 = 1936 bytes of settings. The 0x11 bytes would start at 64
    // + 2112 = 2176, so none of them is in the file and the reserved block must read as zero.
    for (size_t i = 1936; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << i;
}

TEST_F(JpegPresetListTest, FieldsFromTheFileAreBroughtIntoRange)
{
    // The name fills its 32 units with no terminator and the settings are out of range, so Load
    // has to mend both before the presets are used.
    Fixture("name = ('N' * 32).encode('utf-16-le')\n"
            "data = jpeg_file([jpeg_record('', jpeg_settings(-3, chroma=9, exif=3, adaptive=4, blur=500, mode=200, "
            "size=-1, policy=3, target_kb=-20, operation=9), raw_name=name)])");
    ASSERT_TRUE(list.Load());
    ASSERT_EQ(list.presets.size(), 1u);
    const JpegPreset& p = list.presets[0];
    EXPECT_EQ(p.Name(), std::u16string(31, u'N')) << "a name of 32 units is cut to 31 and terminated";
    EXPECT_EQ(p.name[31], 0);
    EXPECT_EQ(p.settings.quality, 0);
    EXPECT_EQ(p.settings.highQualityChroma, 0);
    EXPECT_EQ(p.settings.exifPolicy, 0);
    EXPECT_EQ(p.settings.adaptiveQuantisation, 0);
    EXPECT_EQ(p.settings.blur, 100);
    EXPECT_EQ(p.settings.sizeMode, 0);
    EXPECT_EQ(p.settings.imageSize, 0);
    EXPECT_EQ(p.settings.sizePolicy, 0);
    EXPECT_EQ(p.settings.targetKB, 1);
    EXPECT_EQ(p.settings.operation, 0);
}

TEST_F(JpegPresetListTest, MissingUserFileFallsBackToTheProgramFolder)
{
    Fixture("data = jpeg_file([jpeg_record('Shipped', jpeg_settings(88))])", "program");
    ASSERT_TRUE(list.Load());
    ASSERT_EQ(list.presets.size(), 1u);
    EXPECT_EQ(list.presets[0].settings.quality, 88);
    // Loading from the program folder makes no copy in the user folder; the file appears there
    // with the first Save.
    EXPECT_FALSE(fsys::Exists(dir.File("user/jpgsave.set")));
    list.Add(MakePreset(u"Mine", 70));
    ASSERT_TRUE(list.Save());
    EXPECT_TRUE(fsys::Exists(dir.File("user/jpgsave.set")));
    auto shipped = fsys::ReadFileBytes(dir.File("program/jpgsave.set"));
    ASSERT_TRUE(shipped);
    EXPECT_EQ(shipped->size(), 2 + 2432u) << "the program folder's file is never written";

    // Neither file there: nothing changes and that is no failure.
    JpegPresetList none;
    none.SetFoldersForTesting(dir.File("nouser"), dir.File("noprogram"));
    none.Add(MakePreset(u"kept", 1));
    EXPECT_TRUE(none.Load());
    EXPECT_EQ(none.presets.size(), 1u);
}

TEST(JpegPresetListShipped, TheShippedFileReadsBack)
{
    ScopedTempDir dir;
    JpegPresetList list;
    // The user folder is a fresh temporary one without a preset file, so Load falls back to the
    // folder of shipped data.
    list.SetFoldersForTesting(dir.File("user"), BV_APP_DATA_DIR);
    ASSERT_TRUE(list.Load());
    ASSERT_GE(list.presets.size(), 3u);
    const JpegPreset* full = list.FindByName(u"full size");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->settings.quality, 92);
    EXPECT_EQ(full->settings.sizeMode, 0);
    const JpegPreset* web = list.FindByName(u"Web 2048");
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->settings.sizeMode, 3);
    EXPECT_EQ(web->settings.imageSize, 2048);
    EXPECT_EQ(web->settings.quality, 85);
    const JpegPreset* mail = list.FindByName(u"Mail under 500 KB");
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->settings.sizePolicy, JPEG_SIZE_LOWER_QUALITY);
    EXPECT_EQ(mail->settings.targetKB, 500);
    // What we ship is already in range and every preset differs.
    for (const JpegPreset& p : list.presets) {
        // A copy, because BringIntoRange changes its object in place; equal bytes then mean that
        // no field had to be altered.
        JpegSaveSettings s = p.settings;
        s.BringIntoRange();
        EXPECT_EQ(s.Bytes(), p.settings.Bytes());
        // FindSame gives one address for one set of settings, so of two equal presets at least one
        // would fail here.
        EXPECT_EQ(list.FindSame(p.settings), &p);
    }
}
