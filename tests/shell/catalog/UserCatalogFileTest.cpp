// "UserSearchTree.db": round trips, hand-made records of every size the
// reader meets, damaged and hostile files, and saves that fail.
#include <gtest/gtest.h>


#include <string>
#include <vector>

#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "shell/catalog/CSearchNode.h"
#include "shell/catalog/UserCatalogFile.h"
#include "support/TestSupport.h"

namespace {

// Hangs a filled catalogue below the given parent and returns it, so that a caller can nest
// another one under it.
CSearchNode* Catalog(CTreeNode& parent, std::u16string_view name, int32_t a)
{
    auto* node = new CSearchNode();
    node->criteriaFlag = node->containerFlag = 1;
    node->SetText(name);
    // The exclusive end a + 100 spans one month: 20150700 gives 20150700 up to 20150800, the whole
    // of July.
    node->criteria.slots[kSlotDate] = SearchCriterion{kCriterionDateRange, a, a + 100, {}};
    node->criteria.SetTagWords(u"sun sea");
    node->criteria.allWords = 1;
    parent.AddChild(node);
    return node;
}

// One record as a file holds it, with any size and child count.
std::vector<uint8_t> Record(size_t size, uint16_t children, std::u16string_view name = u"n",
                            const SearchCriteria& block = {})
{
    ByteWriter out;
    // The size counts itself, the 64-byte name and the block, but not the child count behind them:
    // 2 + 64 + 4016 = 4082, so a full record takes 4084 bytes.
    out.U16(uint16_t(size));
    out.FixedU16(name, 32);
    const std::vector<uint8_t> bytes = block.ToBytes();
    // The sum i + 66 is compared because size - 66 would wrap around for sizes such as 0 and 65;
    // those records simply get no block bytes. Past the end of the block the filler is 0xEE, which
    // cannot be mistaken for empty criteria.
    for (size_t i = 0; i + 66 < size; ++i) out.U8(i < bytes.size() ? bytes[i] : 0xEE);
    out.U16(children);
    return out.Take();
}

TEST(UserCatalogFile, TwoCataloguesOneWithAChildRoundTripByteExact)
{
    CSearchNode root;
    CSearchNode* first = Catalog(root, u"Holidays", 20150000);
    Catalog(*first, u"Beach", 20150700);
    Catalog(root, u"Winter", 20160100);
    const std::vector<uint8_t> bytes = WriteCatalogRecords(root);
    ASSERT_EQ(bytes.size(), 3u * 4084);
    EXPECT_EQ(LoadLE16(bytes.data()), 4082);
    EXPECT_EQ(LoadLE16(bytes.data() + 4082), 1);      // Holidays has one child
    // The count at 2 * 4084 - 2 = 8166 closes the second record. It is 0 because neither Beach nor
    // Winter has children.
    EXPECT_EQ(LoadLE16(bytes.data() + 2 * 4084 - 2), 0);

    CSearchNode back;
    // Starts as true, so the check below also proves that a good read clears the flag.
    bool damaged = true;
    // The result counts only the catalogues directly under the root: three records give 2, since
    // Beach lies inside Holidays.
    EXPECT_EQ(ReadCatalogRecords(bytes.data(), bytes.size(), back, &damaged), 2);
    EXPECT_FALSE(damaged);
    ASSERT_EQ(back.children.size(), 2u);
    EXPECT_EQ(back.Child(0)->text, u"Holidays");
    ASSERT_EQ(back.Child(0)->children.size(), 1u);
    EXPECT_EQ(back.Child(0)->Child(0)->text, u"Beach");
    EXPECT_EQ(back.Child(0)->Child(0)->criteria, first->Child(0)->criteria);
    EXPECT_TRUE(back.Child(1)->criteriaFlag && back.Child(1)->containerFlag);
    EXPECT_EQ(WriteCatalogRecords(back), bytes);
}

TEST(UserCatalogFile, LongNamesAreCutTo29UnitsAndTwoDots)
{
    EXPECT_EQ(StoredCatalogName(std::u16string(30, u'a')), std::u16string(30, u'a'));
    // 29 units and two dots make 31, which leaves one of the 32 units of the name field for the
    // terminating zero.
    EXPECT_EQ(StoredCatalogName(std::u16string(35, u'b')), std::u16string(29, u'b') + u"..");
    CSearchNode root;
    Catalog(root, std::u16string(35, u'c'), 0);
    const std::vector<uint8_t> bytes = WriteCatalogRecords(root);
    CSearchNode back;
    ReadCatalogRecords(bytes.data(), bytes.size(), back);
    EXPECT_EQ(back.Child(0)->text, std::u16string(29, u'c') + u"..");
}

TEST(UserCatalogFile, SizesTheReaderMeets)
{
    SearchCriteria block;
    block.slots[0] = SearchCriterion{kCriterionWords, 0, 0, {}};
    block.slots[0].SetText(u"sun");
    block.slots[1] = SearchCriterion{kCriterionEqual, 1, 0, {}};  // past a 206-byte record
    // No bytes at all, or a size of 0, is an ordinary end and not damage. A size of 66 is the
    // smallest catalogue, just size and name; 65 cuts the name short and a lone byte cannot even
    // hold a size. 4096 is 14 bytes more than a full record and still accepted, 5000 is refused.
    // Missing children are reported as damage, but the parent that announced them is kept.
    struct Case {
        std::vector<uint8_t> bytes;
        int catalogues;
        bool damaged;
    } cases[] = {
        {{}, 0, false},
        {Record(0, 0), 0, false},
        {Record(65, 0), 0, true},
        {Record(66, 0), 1, false},
        {Record(206, 0, u"short", block), 1, false},
        {Record(4096, 0, u"long", block), 1, false},
        {Record(5000, 0), 0, true},
        {Record(4082, 3), 1, true},  // three children announced, none there
        {{0x52}, 0, true},
    };
    for (const Case& c : cases) {
        CSearchNode root;
        bool damaged = false;
        EXPECT_EQ(ReadCatalogRecords(c.bytes.data(), c.bytes.size(), root, &damaged), c.catalogues)
            << c.bytes.size() << " bytes";
        EXPECT_EQ(damaged, c.damaged) << c.bytes.size() << " bytes";
    }
    // The 206-byte record: slot 0 from the record, everything else empty.
    const std::vector<uint8_t> shortRecord = Record(206, 0, u"short", block);
    CSearchNode root;
    ASSERT_EQ(ReadCatalogRecords(shortRecord.data(), shortRecord.size(), root), 1);
    // 206 - 66 = 140 bytes of block hold exactly one slot, so slot 1 of the source must not show
    // up here.
    SearchCriteria expected;
    expected.slots[0] = block.slots[0];
    EXPECT_EQ(root.Child(0)->criteria, expected);
    // A record longer than the block passes over its extra bytes.
    std::vector<uint8_t> longThenNext = Record(4096, 0, u"long", block);
    // This record starts at offset 4098, after 4096 bytes and the child count. A reader that moved
    // on by 4082 bytes would take two filler bytes for the count and lose its place.
    const std::vector<uint8_t> next = Record(66, 0, u"next");
    longThenNext.insert(longThenNext.end(), next.begin(), next.end());
    CSearchNode two;
    ASSERT_EQ(ReadCatalogRecords(longThenNext.data(), longThenNext.size(), two), 2);
    EXPECT_EQ(two.Child(0)->criteria, block);
    EXPECT_EQ(two.Child(1)->text, u"next");
}

TEST(UserCatalogFile, TenThousandNestedLevelsStopAtTheDepthLimit)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 10000; ++i) {
        // Each record announces one child, so the records in a row describe a single chain that is
        // 10000 levels deep.
        const std::vector<uint8_t> r = Record(66, 1);
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    CSearchNode root;
    bool damaged = false;
    ASSERT_EQ(ReadCatalogRecords(bytes.data(), bytes.size(), root, &damaged), 1);
    EXPECT_TRUE(damaged);
    int depth = 0;
    // Follows the first child down until a node has none. The levels above the limit stay in the
    // tree although the file is reported as damaged.
    for (const CSearchNode* n = root.Child(0); n; n = n->children.empty() ? nullptr : n->Child(0)) ++depth;
    EXPECT_EQ(depth, kCatalogDepthLimit);
}

TEST(UserCatalogFile, FileSavesThroughANewFileAndAFailedSaveKeepsTheOld)
{
    testsupport::ScopedTempDir dir;
    const std::string path = dir.File("UserSearchTree.db");
    CSearchNode none;
    // A missing file gives -1, which a caller can tell from 0, a file without catalogues.
    EXPECT_EQ(LoadCatalogFile(path, none), -1);
    CSearchNode root;
    Catalog(root, u"Kept", 20150000);
    ASSERT_EQ(SaveCatalogFile(path, root), 1);
    const auto before = fsys::ReadFileBytes(path);
    // Needed for the comparison at the end, where two failed reads could otherwise pass as equal.
    ASSERT_TRUE(before);
    CSearchNode back;
    EXPECT_EQ(LoadCatalogFile(path, back), 1);
    EXPECT_EQ(back.Child(0)->text, u"Kept");

    // A disk that fills up part of the way: the save fails, the old file
    // stays whole.
    Catalog(root, u"Lost", 20160000);
    // The two records alone need 2 * 4084 = 8168 bytes, so a limit of 6000 lets the first one
    // through and breaks off inside the second.
    EXPECT_FALSE(testsupport::WithFileSizeLimit(6000, [&] { return SaveCatalogFile(path, root) == 1; }));
    EXPECT_EQ(fsys::ReadFileBytes(path), before);
}

}  // namespace
