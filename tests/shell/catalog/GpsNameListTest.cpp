// "gpsname.set": byte-exact round trip, every record size the header may
// claim, a name without its terminator, the program folder's copy, a save
// that fails half-way, and the distance at which a stored name still names
// a GPS node.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "shell/catalog/CSearchNode.h"
#include "shell/catalog/GpsNameList.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

struct GpsNameListTest : ::testing::Test {
    void SetUp() override { list.SetFoldersForTesting(dir.File("user"), dir.File("program")); }
    std::string UserFile() const { return dir.File("user/gpsname.set"); }
    std::string ProgramFile() const { return dir.File("program/gpsname.set"); }
    static void Criterion(ByteWriter& w, int32_t kind, int32_t a, int32_t b, std::u16string_view text = {})
    {
        w.I32(kind);
        w.I32(a);
        w.I32(b);
        w.FixedU16(text, 64);
    }
    // One record as its bytes: latitude, longitude, then the 32-unit name.
    static void Record(ByteWriter& w, int32_t lat, int32_t lon, int32_t tolerance, std::u16string_view name)
    {
        Criterion(w, kCriterionNear, lat, tolerance);
        Criterion(w, kCriterionNear, lon, tolerance);
        w.FixedU16(name, 32);
    }
    void WriteFile(const std::string& path, const ByteWriter& w)
    {
        ASSERT_TRUE(fsys::MakeDirectories(fsys::DirectoryOf(path)));
        ASSERT_TRUE(fsys::WriteFileBytes(path, w.Data()));
    }
    ScopedTempDir dir;
    GpsNameList list;
};

TEST_F(GpsNameListTest, SavedFileIsByteExactAndReadsBack)
{
    list.SetName(MakeGpsCriterion(48.1, kGpsAreaTolerance), MakeGpsCriterion(-11.5, kGpsAreaTolerance), u"Munich");
    list.SetName(MakeGpsCriterion(-33.86, kGpsSpotTolerance), MakeGpsCriterion(-151.21, kGpsSpotTolerance),
                 u"Harbour");
    ASSERT_EQ(list.Save(), 1);

    ByteWriter expected;
    expected.U16(344);
    Record(expected, 481000, -115000, 1000, u"Munich");
    Record(expected, -338600, -1512100, 200, u"Harbour");
    const auto bytes = fsys::ReadFileBytes(UserFile());
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, expected.Data());

    GpsNameList again;
    again.SetFoldersForTesting(dir.File("user"), dir.File("program"));
    ASSERT_EQ(again.Load(), 1);
    ASSERT_EQ(again.records.size(), 2u);
    EXPECT_EQ(again.records[1].Name(), u"Harbour");
    EXPECT_EQ(again.records[0].latitude, list.records[0].latitude);
    ASSERT_EQ(again.Save(), 1);
    EXPECT_EQ(*fsys::ReadFileBytes(UserFile()), expected.Data());
}

TEST_F(GpsNameListTest, RecordSizesTheHeaderMayClaim)
{
    struct Case {
        uint16_t size;
        int loaded;
        size_t records;
    };
    for (const Case c : {Case{344, 1, 3}, Case{200, 1, 5}, Case{0, 0, 1}, Case{345, 0, 1}, Case{1, 1, 1032}}) {
        SCOPED_TRACE(c.size);
        ByteWriter w;
        w.U16(c.size);
        for (int i = 0; i < 3; ++i) Record(w, 100000 * (i + 1), 200000, 1000, u"Place");
        w.Bytes(std::vector<uint8_t>(c.size == 344 ? 343 : 0, 9));  // a cut-off record is not read
        WriteFile(UserFile(), w);
        // What the list held stays when the file is refused.
        list.records.assign(1, GpsNameRecord{});
        list.records[0].SetName(u"kept");
        EXPECT_EQ(list.Load(), c.loaded);
        ASSERT_EQ(list.records.size(), c.records);
        if (!c.loaded) { EXPECT_EQ(list.records[0].Name(), u"kept"); }
    }
    // Size 200: each record lands in the first 200 bytes of a zeroed one, so
    // the latitude is whole, the longitude's kind, A and B are there, and the
    // name is empty.
    ByteWriter w;
    w.U16(200);
    for (int i = 0; i < 2; ++i) {
        ByteWriter r;
        Record(r, 480000 + i, 110000, 1000, u"Gone");
        w.Bytes(r.Data().data(), 200);
    }
    WriteFile(UserFile(), w);
    ASSERT_EQ(list.Load(), 1);
    ASSERT_EQ(list.records.size(), 2u);
    EXPECT_EQ(list.records[1].latitude.a, 480001);
    EXPECT_EQ(list.records[1].longitude.kind, kCriterionNear);
    EXPECT_EQ(list.records[1].longitude.a, 110000);
    EXPECT_EQ(list.records[1].longitude.b, 1000);
    EXPECT_EQ(list.records[1].Name(), u"");
}

TEST_F(GpsNameListTest, ANameWithoutTerminatorIsCutInsideItsField)
{
    ByteWriter w;
    w.U16(344);
    Criterion(w, kCriterionNear, 1, 1000);
    Criterion(w, kCriterionNear, 2, 1000);
    for (int i = 0; i < 32; ++i) w.U16(u'A' + i % 26);
    Record(w, 3, 4, 200, u"Next");
    WriteFile(UserFile(), w);
    ASSERT_EQ(list.Load(), 1);
    ASSERT_EQ(list.records.size(), 2u);
    EXPECT_EQ(list.records[0].Name().size(), 31u);
    EXPECT_EQ(list.records[0].Name().substr(0, 3), u"ABC");
    EXPECT_EQ(list.records[1].Name(), u"Next");
    list.records[0].SetName(std::u16string(40, u'x'));
    EXPECT_EQ(list.records[0].Name(), std::u16string(31, u'x'));
}

TEST_F(GpsNameListTest, TheProgramFoldersCopyIsReadAndTheUsersFileWritten)
{
    ByteWriter w;
    w.U16(344);
    Record(w, 481000, -115000, 1000, u"Shipped");
    WriteFile(ProgramFile(), w);
    ASSERT_EQ(list.Load(), 1);
    ASSERT_EQ(list.records.size(), 1u);
    EXPECT_EQ(list.NameFor(MakeGpsCriterion(48.1, 1000), MakeGpsCriterion(-11.5, 1000)), u"Shipped");
    list.SetName(MakeGpsCriterion(1.0, 1000), MakeGpsCriterion(2.0, 1000), u"Mine");
    ASSERT_EQ(list.Save(), 1);
    EXPECT_TRUE(fsys::Exists(UserFile()));
    EXPECT_EQ(*fsys::ReadFileBytes(ProgramFile()), w.Data());  // never written
    // Neither file: the list stays as it was.
    GpsNameList none;
    none.SetFoldersForTesting(dir.File("nouser"), dir.File("noprogram"));
    none.records.resize(1);
    EXPECT_EQ(none.Load(), 1);
    EXPECT_EQ(none.records.size(), 1u);
}

TEST_F(GpsNameListTest, ASaveThatFailsLeavesTheOldFile)
{
    list.SetName(MakeGpsCriterion(10.0, 1000), MakeGpsCriterion(20.0, 1000), u"Old");
    ASSERT_EQ(list.Save(), 1);
    const auto old = fsys::ReadFileBytes(UserFile());
    ASSERT_TRUE(old.has_value());
    for (int i = 0; i < 20; ++i) list.SetName(MakeGpsCriterion(i, 200), MakeGpsCriterion(i, 200), u"New");
    // The file size limit stops the write part-way, as a full disk would.
    const bool saved = WithFileSizeLimit(1000, [&] { return list.Save() == 1; });
    EXPECT_FALSE(saved);
    EXPECT_EQ(*fsys::ReadFileBytes(UserFile()), *old);
}

TEST_F(GpsNameListTest, AStoredNameNamesNodesLessThanItsToleranceAway)
{
    list.SetName(MakeGpsCriterion(48.1, kGpsAreaTolerance), MakeGpsCriterion(11.5, kGpsAreaTolerance), u"Area");
    struct Case {
        double lat, lon;
        int32_t tolerance;
        int found;
    };
    const Case cases[] = {
        {48.1, 11.5, kGpsAreaTolerance, 0},
        {48.19, 11.5, kGpsAreaTolerance, 0},   // 0.09 degree north
        {48.01, 11.59, kGpsAreaTolerance, 0},  // 0.09 degree south and east
        {48.2, 11.5, kGpsAreaTolerance, -1},   // 0.1 degree: not below the tolerance
        {48.1, 11.4, kGpsAreaTolerance, -1},
        {48.1, 11.5, kGpsSpotTolerance, -1},   // a spot inside the area keeps its position
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lat) + " " + std::to_string(c.lon) + " " + std::to_string(c.tolerance));
        EXPECT_EQ(list.Find(MakeGpsCriterion(c.lat, c.tolerance), MakeGpsCriterion(c.lon, c.tolerance)), c.found);
    }
    // Renaming the same area replaces the name; a southern area is its own.
    EXPECT_EQ(list.SetName(MakeGpsCriterion(48.15, 1000), MakeGpsCriterion(11.5, 1000), u"Renamed"), 0);
    EXPECT_EQ(list.SetName(MakeGpsCriterion(-48.1, 1000), MakeGpsCriterion(11.5, 1000), u"South"), 1);
    EXPECT_EQ(list.NameFor(MakeGpsCriterion(48.1, 1000), MakeGpsCriterion(11.5, 1000)), u"Renamed");
    EXPECT_EQ(list.NameFor(MakeGpsCriterion(-48.1, 1000), MakeGpsCriterion(11.5, 1000)), u"South");
    EXPECT_EQ(list.NameFor(MakeGpsCriterion(0, 1000), MakeGpsCriterion(0, 1000)), u"");
}

}  // namespace

namespace {

TEST(GpsNameListPlace, TheFileLiesInTheSettingsFolder)
{
    ScopedTempDir dir;
    const char* before = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = before ? before : "";
    setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    GpsNameList list;
    ASSERT_EQ(list.GetGpsNamesPath(), 1);
    EXPECT_EQ(list.path, dir.File("config/Brisvane/gpsname.set"));
    list.SetName(MakeGpsCriterion(1, 1000), MakeGpsCriterion(1, 1000), u"Here");
    EXPECT_EQ(list.Save(), 1);
    EXPECT_TRUE(fsys::IsRegularFile(dir.File("config/Brisvane/gpsname.set")));
    if (before) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace

namespace {

TEST_F(GpsNameListTest, RenamingANodeStoresTheNameAndNamesItsNeighbourOnTheNextBuild)
{
    CSearchNode area;
    area.SetText(u"48.1N,11.5W");
    area.criteria.slots[kSlotLatitude] = MakeGpsCriterion(48.1, kGpsAreaTolerance);
    area.criteria.slots[kSlotLongitude] = MakeGpsCriterion(11.5, kGpsAreaTolerance);
    std::u16string offered;
    const auto answer = [&offered](const std::u16string& typed) {
        return [&offered, typed](std::u16string& name) {
            offered = name;
            name = typed;
            return true;
        };
    };
    ASSERT_EQ(RenameGpsNode(&area, list, answer(u"Home town")), 1);
    EXPECT_EQ(offered, u"48.1N,11.5W");  // the caption is offered
    EXPECT_EQ(area.text, u"Home town");
    // Saved at once, so a new list reads it.
    GpsNameList again;
    again.SetFoldersForTesting(dir.File("user"), dir.File("program"));
    ASSERT_EQ(again.Load(), 1);
    EXPECT_EQ(again.NameFor(MakeGpsCriterion(48.19, 1000), MakeGpsCriterion(11.5, 1000)), u"Home town");
    EXPECT_EQ(again.NameFor(MakeGpsCriterion(48.2, 1000), MakeGpsCriterion(11.5, 1000)), u"");
    // Renaming again replaces the record; a long name keeps 31 units.
    ASSERT_EQ(RenameGpsNode(&area, list, answer(std::u16string(40, u'x'))), 1);
    ASSERT_EQ(list.records.size(), 1u);
    EXPECT_EQ(list.records[0].Name(), std::u16string(31, u'x'));
    // Cancel, and nodes without a position, name nothing.
    EXPECT_EQ(RenameGpsNode(&area, list, [](std::u16string&) { return false; }), 0);
    CSearchNode month;
    EXPECT_EQ(RenameGpsNode(&month, list, answer(u"x")), 0);
    EXPECT_EQ(RenameGpsNode(nullptr, list, answer(u"x")), 0);
    EXPECT_EQ(list.records.size(), 1u);
}

}  // namespace
