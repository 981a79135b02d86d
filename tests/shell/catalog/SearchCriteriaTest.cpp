/*
 * Checks search criteria in three ways: written to little-endian bytes and read back, merged two
 * into one, and tested against a value and an optional text. One small helper fills the criteria
 * used as inputs and as expected results. Merging and matching run from tables that keep the
 * values on either side of a limit in neighbouring rows, so a shifted limit fails one row and
 * prints its kind.
 */
#include <gtest/gtest.h>

#include "platform/files/ByteStream.h"
#include "shell/catalog/SearchCriteria.h"

namespace {

SearchCriterion Make(int32_t kind, int32_t a, int32_t b, std::u16string_view text = {})
{
    SearchCriterion c;
    c.kind = kind;
    c.a = a;
    c.b = b;
    c.SetText(text);
    return c;
}

TEST(SearchCriteria, CriterionIsWrittenFieldByFieldIn140Bytes)
{
    SearchCriterion c = Make(kCriterionRange, -2, 0x01020304, u"ab");
    ByteWriter out;
    c.Write(out);
    // Three 4-byte fields fill bytes 0 to 11 and the text takes the other 128 bytes, which is 64
    // UTF-16 units. The unit after "ab" must be zero, at offset 12 + 2 * 2 = 16.
    ASSERT_EQ(out.Size(), 140u);
    const auto& d = out.Data();
    EXPECT_EQ(LoadLE32(d.data()), 2u);
    EXPECT_EQ(LoadLE32(d.data() + 4), 0xFFFFFFFEu);
    EXPECT_EQ(LoadLE32(d.data() + 8), 0x01020304u);
    EXPECT_EQ(LoadLE16(d.data() + 12), u'a');
    EXPECT_EQ(LoadLE16(d.data() + 14), u'b');
    EXPECT_EQ(LoadLE16(d.data() + 16), 0);
}

TEST(SearchCriteria, BlockIs4016BytesAndRoundTripsWhole)
{
    SearchCriteria c;
    c.slots[0] = Make(kCriterionWords, 0, 0, u"sun");
    // Dates are yyyymmdd numbers and the upper end is exclusive, so 20150332 takes in 31 March
    // without being a real date.
    c.slots[8] = Make(kCriterionDateRange, 20150301, 20150332);
    c.slots[24] = Make(kCriterionNear, -1234567, 200);
    c.slots[24].text[63] = u'x';  // units past the terminator survive too
    c.SetTagWords(u"a b");
    c.allWords = 1;
    const std::vector<uint8_t> bytes = c.ToBytes();
    ASSERT_EQ(bytes.size(), SearchCriteria::kBytes);
    // Slot 8 starts at 8 * 140 = 1120. The 25 slots end at 3500, where the tag words begin, and
    // allWords fills the last 4 bytes from 4012.
    EXPECT_EQ(LoadLE32(bytes.data() + 140 * 8), 3u);
    EXPECT_EQ(LoadLE32(bytes.data() + 140 * 8 + 4), 20150301u);
    EXPECT_EQ(LoadLE16(bytes.data() + 3500), u'a');
    EXPECT_EQ(LoadLE16(bytes.data() + 3502), u' ');
    EXPECT_EQ(LoadLE32(bytes.data() + 4012), 1u);
    EXPECT_EQ(SearchCriteria::FromBytes(bytes.data(), bytes.size()), c);
}

TEST(SearchCriteria, ShortBlockLeavesTheRestEmpty)
{
    SearchCriteria c;
    c.slots[0] = Make(kCriterionWords, 0, 0, u"sea");
    c.slots[1] = Make(kCriterionEqual, 1, 0);
    const std::vector<uint8_t> bytes = c.ToBytes();
    // Only slot 0 fits into 140 bytes, so slot 1, though set in the source, must come back as a
    // default criterion.
    SearchCriteria read = SearchCriteria::FromBytes(bytes.data(), 140);
    EXPECT_EQ(read.slots[0], c.slots[0]);
    EXPECT_EQ(read.slots[1], SearchCriterion());
    EXPECT_EQ(SearchCriteria::FromBytes(nullptr, 0), SearchCriteria());
}

TEST(SearchCriteria, MergeFollowsTheKindOfTheSlot)
{
    // An empty target takes the incoming criterion whole. Joined words cost one space: 40 + 1 + 21
    // = 62 units is accepted, but 40 + 1 + 22 = 63 leaves the target untouched, with no partial
    // join. Flags 1 and 4 give 5, and an incoming range does not change an equality.
    struct Case {
        SearchCriterion target, incoming, expected;
    } cases[] = {
        {Make(0, 0, 0), Make(kCriterionRange, 1, 5, u"t"), Make(kCriterionRange, 1, 5, u"t")},
        {Make(kCriterionWords, 0, 0, u"sun"), Make(kCriterionWords, 0, 0, u"sea"), Make(kCriterionWords, 0, 0, u"sun sea")},
        {Make(kCriterionWords, 0, 0, std::u16string(40, u'x')), Make(kCriterionWords, 0, 0, std::u16string(22, u'y')),
         Make(kCriterionWords, 0, 0, std::u16string(40, u'x'))},
        {Make(kCriterionWords, 0, 0, std::u16string(40, u'x')), Make(kCriterionWords, 0, 0, std::u16string(21, u'y')),
         Make(kCriterionWords, 0, 0, std::u16string(40, u'x') + u" " + std::u16string(21, u'y'))},
        {Make(kCriterionFlags, 1, 0), Make(kCriterionFlags, 4, 0), Make(kCriterionFlags, 5, 0)},
        {Make(kCriterionDateRange, 20150301, 20150332), Make(kCriterionDateRange, 20150000, 20159999),
         Make(kCriterionDateRange, 20150301, 20150332)},
        {Make(kCriterionEqual, 1, 0), Make(kCriterionRange, 2, 8), Make(kCriterionEqual, 1, 0)},
    };
    for (const Case& c : cases) {
        SearchCriterion t = c.target;
        SearchCriterion::Merge(t, c.incoming);
        EXPECT_EQ(t, c.expected) << "kind " << c.target.kind;
    }
}

TEST(SearchCriteria, TestTableOfKinds)
{
    const std::u16string sunAtSea = u"sun at sea", sunset = u"sunset", upper = u"SUN";
    // A range holds its lower end but not its upper one: for 2 to 8, the values 2 and 7 pass and 8
    // fails. Near includes its limit: -337000 lies 1000 from -338000 and passes, -336999 lies 1001
    // away and fails. The word sun finds SUN, but Sun does not find sun. Without a text a real
    // word fails, while blank words pass, as does the unknown kind 99.
    struct Case {
        SearchCriterion c;
        int64_t value;
        const std::u16string* text;
        int expected;
    } cases[] = {
        {Make(kCriterionEqual, 1, 0), 1, nullptr, 1},
        {Make(kCriterionEqual, 1, 0), -1, nullptr, 0},
        {Make(kCriterionRange, 2, 8), 2, nullptr, 1},
        {Make(kCriterionRange, 2, 8), 7, nullptr, 1},
        {Make(kCriterionRange, 2, 8), 8, nullptr, 0},
        {Make(kCriterionDateRange, 20151231, 20151232), 20151231, nullptr, 1},
        {Make(kCriterionRange, 0, 100), 5000000000LL, nullptr, 0},
        {Make(kCriterionWords, 0, 0, u"sun sea"), 0, &sunAtSea, 1},
        {Make(kCriterionWords, 0, 0, u"sun sea"), 0, &sunset, 0},
        {Make(kCriterionWords, 0, 0, u"sun"), 0, &upper, 1},
        {Make(kCriterionWords, 0, 0, u"Sun"), 0, &sunAtSea, 0},
        {Make(kCriterionWords, 0, 0, u"sun"), 0, nullptr, 0},
        {Make(kCriterionWords, 0, 0, u"  "), 0, nullptr, 1},
        {Make(kCriterionFlags, 3, 0), 0, nullptr, 1},
        {Make(kCriterionNear, 0, 0), 123456, nullptr, 1},
        {Make(kCriterionNear, -338000, 1000), -337000, nullptr, 1},
        {Make(kCriterionNear, -338000, 1000), -336999, nullptr, 0},
        {Make(99, 0, 0), 0, nullptr, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.c.Test(c.value, c.text), c.expected) << "kind " << c.c.kind << " value " << c.value;
}

}  // namespace
