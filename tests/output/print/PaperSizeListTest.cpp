/*
 * Checks how a paper size list is read, written and searched. Python fragments build the binary
 * file: a two-byte little-endian record size, then records of up to 80 bytes holding width, height
 * and a UTF-16 name. Fixture writes such a file and Load turns it into list.sizes, from which the
 * tests read back sizes and names. Saving goes to the user folder, while the program folder
 * supplies the sizes until a user file exists.
 */
#include <gtest/gtest.h>

#include <limits>

#include "output/print/PaperSizeList.h"
#include "ui/dialogs/RecordSetFileFixture.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

// The base class supplies list, dir and Fixture; the name given here is the file they work on.
struct PaperSizeListTest : RecordSetFileTest<PaperSizeList> {
    PaperSizeListTest() : RecordSetFileTest("papersize.set") {}
};

}  // namespace

TEST_F(PaperSizeListTest, RecordSizesAreReadZeroPaddedOrRefused)
{
    struct Case {
        const char* body;
        bool loads;
        size_t count;
        double width, height;
        // Null where no record is expected; the loop must move on before comparing it.
        const char16_t* name;
    };
    // Two 80-byte records back to back, so r[80:] is the second. The closing newline lets each
    // case's body follow as a statement of its own.
    const std::string two = "r = paper_record('Postcard', 4.0, 6.0) + paper_record('Big', 8.0, 10.0)\n";
    // Sizes 0 and 81 are refused, while 1 to 80 load. Whole records are counted: 80 + 79 bytes at
    // size 80 give one, and a header with nothing after it loads as an empty list.
    const Case cases[] = {
        {"data = paper_file([r[:80], r[80:]])", true, 2, 4.0, 6.0, u"Postcard"},
        // 40 bytes: width, height and 12 name units; the name's tail is zero.
        {"data = struct.pack('<H', 40) + r[:40] + r[80:120]", true, 2, 4.0, 6.0, u"Postcard"},
        // One byte: the low byte of the width, nothing else.
        {"data = struct.pack('<H', 1) + b'\\x01\\x02\\x03'", true, 3, std::numeric_limits<double>::denorm_min(), 0, u""},
        {"data = struct.pack('<H', 0) + r", false, 0, 0, 0, nullptr},
        {"data = struct.pack('<H', 81) + r + b'x'", false, 0, 0, 0, nullptr},
        // A cut last record is dropped.
        {"data = paper_file([r[:80], r[80:159]])", true, 1, 4.0, 6.0, u"Postcard"},
        {"data = struct.pack('<H', 80)", true, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // One known entry goes in before each load: a refusal must leave it, and a success must
        // replace it, since appending would make the count one too high.
        list.sizes.clear();
        PaperSize kept;
        kept.SetName(u"kept");
        list.sizes.push_back(kept);
        Fixture(two + c.body);
        EXPECT_EQ(list.Load(), c.loads);
        if (!c.loads) {
            ASSERT_EQ(list.sizes.size(), 1u) << "a refused file leaves the list";
            EXPECT_EQ(list.sizes[0].Name(), u"kept");
            continue;
        }
        ASSERT_EQ(list.sizes.size(), c.count);
        if (c.count == 0) continue;
        EXPECT_EQ(list.sizes[0].width, c.width);
        EXPECT_EQ(list.sizes[0].height, c.height);
        EXPECT_EQ(list.sizes[0].Name(), c.name);
    }
    // 40 bytes: the name holds its first 12 units, the rest zero.
    Fixture("r = paper_record('ABCDEFGHIJKLMNOP', 4.0, 6.0)\ndata = struct.pack('<H', 40) + r[:40]");
    ASSERT_TRUE(list.Load());
    ASSERT_EQ(list.sizes.size(), 1u);
    EXPECT_EQ(list.sizes[0].Name(), u"ABCDEFGHIJKL");
    // One byte is the lowest byte of the width.
    Fixture("data = struct.pack('<H', 1) + b'\\x01'");
    ASSERT_TRUE(list.Load());
    ASSERT_EQ(list.sizes.size(), 1u);
    EXPECT_EQ(list.sizes[0].height, 0.0);
    EXPECT_EQ(list.sizes[0].Name(), u"");
}

TEST_F(PaperSizeListTest, ANameWithoutItsTerminatorIsCut)
{
    // 16 bytes of sizes and 32 two-byte units fill all 80 bytes, leaving no room for a terminating
    // zero; reading gives up the last unit for it.
    Fixture("data = paper_file([struct.pack('<dd', 4.0, 6.0) + ('N' * 32).encode('utf-16-le')])");
    ASSERT_TRUE(list.Load());
    ASSERT_EQ(list.sizes.size(), 1u);
    EXPECT_EQ(list.sizes[0].Name(), std::u16string(31, u'N'));
    EXPECT_EQ(list.sizes[0].name[PaperSize::kNameUnits - 1], 0);
}

TEST_F(PaperSizeListTest, SavesToTheUserFolderAndReadsBack)
{
    // Without a user file the program folder's sizes are shown.
    Fixture("data = paper_file([paper_record('Shipped', 5.0, 7.0)])", "program");
    ASSERT_TRUE(list.Load());
    ASSERT_EQ(list.sizes.size(), 1u);
    PaperSize wide;
    wide.width = 10;
    wide.height = 8;
    wide.SetName(u"Wide");
    list.sizes.push_back(wide);
    ASSERT_TRUE(list.Save());
    auto bytes = fsys::ReadFileBytes(dir.File("user/papersize.set"));
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 2u + 2 * 80);
    EXPECT_EQ((*bytes)[0], 0x50);
    EXPECT_EQ((*bytes)[1], 0x00);
    auto shipped = fsys::ReadFileBytes(dir.File("program/papersize.set"));
    ASSERT_TRUE(shipped);
    EXPECT_EQ(shipped->size(), 2u + 80) << "the program folder's file is never written";

    // A second list on the same folders shows that the sizes come from disk; two entries mean the
    // user file was preferred to the program folder's one.
    PaperSizeList again;
    again.SetFoldersForTesting(dir.File("user"), dir.File("program"));
    ASSERT_TRUE(again.Load());
    ASSERT_EQ(again.sizes.size(), 2u);
    // Stored as 10 x 8, so the sides match either way round.
    EXPECT_EQ(again.FindSize(8, 10), 1);
    EXPECT_EQ(again.FindByName(u"WIDE"), &again.sizes[1]);
    // Smallest first: 5 x 7 is 35 square inches, 10 x 8 is 80.
    again.SortByArea();
    EXPECT_EQ(again.sizes[0].Name(), u"Shipped");
    // Our writer's bytes are what the script writes for the same sizes.
    std::vector<uint8_t> written = again.Bytes();
    // Overwrites the program folder's file, so the check that saving left it alone has to come
    // earlier.
    Fixture("data = paper_file([paper_record('Shipped', 5.0, 7.0), paper_record('Wide', 10.0, 8.0)])", "program");
    EXPECT_EQ(written, *fsys::ReadFileBytes(dir.File("program/papersize.set")));
}

TEST(PaperSizeListShipped, TheShippedFileReadsBack)
{
    ScopedTempDir dir;
    PaperSizeList list;
    // The user folder is empty, so Load falls back to the shipped data.
    list.SetFoldersForTesting(dir.File("user"), BV_APP_DATA_DIR);
    ASSERT_TRUE(list.Load());
    ASSERT_EQ(list.sizes.size(), 6u);
    for (const char16_t* name : {u"4 x 6 in", u"5 x 7 in", u"8 x 10 in", u"A4", u"A5", u"Letter"})
        EXPECT_NE(list.FindByName(name), nullptr);
    EXPECT_EQ(list.FindSize(6, 4), 0);
    EXPECT_NEAR(list.FindByName(u"a4")->height, 297 / 25.4, 1e-9);
}
