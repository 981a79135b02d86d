/*
 * Checks how a list of named ratio presets is saved to and read from its binary settings file. The
 * fixture points a list at two folders in a temporary directory, and the tests either save through
 * the list or write the bytes by hand, then load and compare. The file is a 16-bit record size
 * followed by records of that size. A last test without the fixture goes through the real folder
 * lookup by changing an environment variable for the process.
 */
#include <gtest/gtest.h>

#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"
#include "ui/dialogs/RatioPresetList.h"

namespace ratiopresetlisttest {

using namespace testsupport;

namespace {

// Builds the record in a scratch writer and then cuts or extends it to the wanted size. The 32
// UTF-16 units take bytes 0 to 63, width starts at 64 and height at 68, so a size of 68 drops
// exactly the height.
void Record(ByteWriter& w, std::u16string_view name, int32_t width, int32_t height, size_t size = 72)
{
    ByteWriter r;
    r.FixedU16(name, 32);
    r.I32(width);
    r.I32(height);
    r.Data().resize(size);
    w.Bytes(r.Data().data(), size);
}

// Copies at most 31 units and writes no terminator, so the name field has to be zero beforehand.
void CopyName(RatioPreset& p, std::u16string_view name, int32_t width, int32_t height)
{
    for (size_t i = 0; i < name.size() && i < 31; ++i) p.name[i] = name[i];
    p.width = width;
    p.height = height;
}

struct RatioPresetListTest : ::testing::Test {
    void SetUp() override { list.SetFoldersForTesting(dir.File("user"), dir.File("program")); }
    void Write(const ByteWriter& w, const std::string& where = "user")
    {
        ASSERT_TRUE(fsys::MakeDirectories(dir.File(where)));
        ASSERT_TRUE(fsys::WriteFileBytes(dir.File(where + "/lockratio.set"), w.Data()));
    }
    ScopedTempDir dir;
    RatioPresetList list;
};

TEST_F(RatioPresetListTest, RoundTripAndSorting)
{
    list.presets.push_back({});
    CopyName(list.presets[0], u"Square", 1, 1);
    list.presets.push_back({});
    CopyName(list.presets[1], u"Postcard", 3, 2);
    ASSERT_TRUE(list.Save());
    auto bytes = fsys::ReadFileBytes(dir.File("user/lockratio.set"));
    ASSERT_TRUE(bytes);
    // Two bytes of record size and two records make 146 bytes.
    EXPECT_EQ(bytes->size(), 2 + 2 * 72u);

    // A second list makes sure the names come from the file and not from memory.
    RatioPresetList again;
    again.SetFoldersForTesting(dir.File("user"), dir.File("program"));
    ASSERT_TRUE(again.Load());
    ASSERT_EQ(again.presets.size(), 2u);
    again.SortByName();
    EXPECT_EQ(std::u16string(again.presets[0].name), u"Postcard");
    ASSERT_NE(again.FindByName(u"Square"), nullptr);
    EXPECT_EQ(again.FindByName(u"square"), nullptr) << "names compare exactly";
}

TEST_F(RatioPresetListTest, HostileFiles)
{
    struct Case {
        const char* what;
        uint16_t recordSize;
        int records;
        bool extraBadRecord;
        bool loads;
        size_t presets;
    };
    const Case cases[] = {
        {"three records of 72 bytes", 72, 3, false, true, 3},
        {"short records are zero-padded: no height, left out", 68, 2, false, true, 0},
        {"record size 73 rejects the file", 73, 1, false, false, 0},
        {"record size 0 gives an empty list", 0, 0, false, true, 0},
        {"non-positive ratios are left out", 72, 1, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteWriter w;
        w.U16(c.recordSize);
        for (int i = 0; i < c.records; ++i) Record(w, u"r", 4, 3, c.recordSize);
        if (c.extraBadRecord) {
            // These two use the default 72 bytes, so a case that asks for them needs a record size
            // of 72 as well.
            Record(w, u"zero", 0, 5);
            Record(w, u"negative", -4, 3);
        }
        // With a record size of 0 a reader would never advance through these 100 bytes; the load
        // has to end with an empty list instead.
        if (c.recordSize == 0) w.Zeros(100);
        Write(w);
        // The list is shared by the cases, and presets of the case before would spoil the count.
        list.presets.clear();
        EXPECT_EQ(list.Load(), c.loads);
        if (c.loads) {
            EXPECT_EQ(list.presets.size(), c.presets);
        }
    }
}

TEST_F(RatioPresetListTest, UnterminatedNamesStayInsideTheField)
{
    ByteWriter w;
    w.U16(72);
    // All 32 units are filled and no zero follows, so the loaded name must give up its last unit
    // for the terminator and end up 31 long.
    for (int i = 0; i < 32; ++i) w.U16(u'x');
    w.I32(16);
    w.I32(9);
    Write(w);
    ASSERT_TRUE(list.Load());
    ASSERT_EQ(list.presets.size(), 1u);
    EXPECT_EQ(std::u16string(list.presets[0].name).size(), 31u);
    EXPECT_EQ(list.presets[0].width, 16);
}

TEST_F(RatioPresetListTest, FallsBackToTheProgramsFileAndKeepsTheListWhenNoneExists)
{
    list.presets.push_back({});
    ASSERT_TRUE(list.Load());
    EXPECT_EQ(list.presets.size(), 1u) << "no file: the list is left unchanged";
    ByteWriter w;
    w.U16(72);
    Record(w, u"Wide", 16, 9);
    Write(w, "program");
    // The size is still 1 afterwards: loading replaces the blank preset and does not append to it.
    ASSERT_TRUE(list.Load());
    ASSERT_EQ(list.presets.size(), 1u);
    EXPECT_EQ(std::u16string(list.presets[0].name), u"Wide");
}

}  // namespace

TEST(RatioPresetListFolder, PresetsLiveInTheProgramsConfigFolderAndNowhereElse)
{
    ScopedTempDir home;
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string keep = saved ? saved : "";
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", home.File("config").c_str(), 1), 0);
    RatioPresetList list;
    RatioPreset p;
    CopyName(p, u"Square", 1, 1);
    list.presets.push_back(p);
    // The results are kept and asserted after the variable is restored, since a failing ASSERT
    // returns at once and would leave later tests with the temporary folder.
    const bool saved1 = list.Save();
    RatioPresetList again;
    const bool loaded = again.Load();
    if (saved) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(saved1);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(fsys::IsRegularFile(home.File("config/Brisvane/lockratio.set")));
    EXPECT_FALSE(fsys::Exists(home.File("config/Varnock Softwares")));
    ASSERT_EQ(again.presets.size(), 1u);
    EXPECT_EQ(again.presets[0].width, 1);
}

}  // namespace ratiopresetlisttest
