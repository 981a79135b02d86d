/*
 * Checks that ByteWriter lays fields out in a fixed little-endian form and that ByteReader takes
 * them back in the same order. The reader's limits are tested too: what a read past the end
 * returns, and where a fixed-width text field stops.
 */
#include <gtest/gtest.h>

#include "platform/files/ByteStream.h"

TEST(ByteStream, WritesLittleEndianFieldByField)
{
    ByteWriter w;
    w.U8(1);
    w.U16(0x0203);
    w.I32(-2);
    w.FixedU16(u"hi", 3);
    w.PointerSlot();
    // The text field is 3 units wide, so "hi" is followed by a zero unit; the last four zeros are
    // the pointer slot.
    const std::vector<uint8_t> want = {1, 3, 2, 0xFE, 0xFF, 0xFF, 0xFF, 'h', 0, 'i', 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(w.Data(), want);

    ByteReader r(w.Data());
    EXPECT_EQ(r.U8(), 1);
    EXPECT_EQ(r.U16(), 0x0203);
    EXPECT_EQ(r.I32(), -2);
    EXPECT_EQ(r.FixedU16(3), u"hi");
    r.PointerSlot();
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(ByteStream, ShortReadFailsStickilyAndZeroes)
{
    const uint8_t data[3] = {1, 2, 3};
    ByteReader r(data, sizeof data);
    // Three bytes can't fill four: the result is 0, not a value made from the part that was there.
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_TRUE(r.Failed());
    EXPECT_EQ(r.U8(), 0);  // stays failed even though a byte remains
    uint8_t out[4] = {9, 9, 9, 9};
    ByteReader r2(data, sizeof data);
    EXPECT_FALSE(r2.Bytes(out, 4));
    // The OR is zero only if all four 9s were cleared.
    EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0);
}

TEST(ByteStream, UnterminatedFixedFieldStaysInside)
{
    ByteWriter w;
    // Fills the field to its last unit, leaving no terminator to stop at; reading on would swallow
    // the y.
    for (int i = 0; i < 4; ++i) w.U16(u'x');
    w.U16(u'y');
    ByteReader r(w.Data());
    EXPECT_EQ(r.FixedU16(4), u"xxxx");
    EXPECT_EQ(r.U16(), u'y');
}
