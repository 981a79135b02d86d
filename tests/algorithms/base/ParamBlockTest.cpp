#include "algorithms/base/ParamBlock.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "algorithms/steps/SchemeNesting.h"

namespace {

// A length-prefixed block in the shape most algorithms use, with a pointer
// slot in the middle: 2 + 2 + 4 + 8 + 4 + 2*3 + 2 = 28 bytes.
struct TestParams {
    static constexpr bool kLengthPrefixed = true;
    uint16_t length = 0;
    int32_t mode = 7;
    double amount = 1.5;
    const void* table = nullptr;  // in memory only
    std::array<int16_t, 3> offsets = {-1, -2, -3};
    uint16_t last = 99;
    template <class V> void Fields(V& v)
    {
        v.Length(length);
        v.Spare(2);
        v.Field(mode);
        v.Field(amount);
        v.Pointer();
        v.Field(offsets);
        v.Field(last);
    }
};

struct FixedParams {
    static constexpr bool kLengthPrefixed = false;
    double sigma = 0.8;
    template <class V> void Fields(V& v) { v.Field(sigma); }
};

TestParams Filled()
{
    TestParams p;
    p.mode = -12345678;
    p.amount = -0.25;
    p.table = &p;
    p.offsets = {100, -200, 300};
    p.last = 65535;
    return p;
}

}  // namespace

TEST(ParamBlock, WritesLittleEndianFieldByField)
{
    const std::vector<uint8_t> b = WriteParamBlock(Filled());
    ASSERT_EQ(b.size(), 28u);
    EXPECT_EQ(ParamBlockSize<TestParams>(), 28u);
    EXPECT_EQ(b[0], 28);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[2], 0);
    EXPECT_EQ(b[3], 0);
    const uint32_t mode = b[4] | (b[5] << 8) | (b[6] << 16) | (uint32_t(b[7]) << 24);
    EXPECT_EQ(static_cast<int32_t>(mode), -12345678);
    // The pointer slot is written as zero whatever the pointer holds.
    for (int i = 16; i < 20; ++i) EXPECT_EQ(b[i], 0) << i;
    EXPECT_EQ(b[20], 100);
    EXPECT_EQ(b[26], 0xFF);
    EXPECT_EQ(b[27], 0xFF);
}

TEST(ParamBlock, RoundTripKeepsEveryStoredField)
{
    const TestParams in = Filled();
    const std::vector<uint8_t> b = WriteParamBlock(in);
    TestParams out;
    EXPECT_EQ(ReadParamBlock(out, b), 28u);
    EXPECT_EQ(out.length, 28);
    EXPECT_EQ(out.mode, in.mode);
    EXPECT_EQ(out.amount, in.amount);
    EXPECT_EQ(out.table, nullptr);  // never read from a block
    EXPECT_EQ(out.offsets, in.offsets);
    EXPECT_EQ(out.last, in.last);
}

TEST(ParamBlock, ShortAndLongBlocks)
{
    std::vector<uint8_t> b = WriteParamBlock(Filled());
    struct Case {
        uint16_t lengthField;  // what the stored length says
        size_t available;      // bytes really there
        size_t taken;
        bool modeRead, amountRead, offsetsRead, lastRead;
    };
    const Case cases[] = {
        {28, 28, 28, true, true, true, true},      // exact
        {8, 28, 8, true, false, false, false},     // an older, shorter block
        {12, 28, 12, true, false, false, false},   // a field cut in half stays default
        {21, 28, 21, true, true, false, false},    // half an array element
        {26, 28, 26, true, true, true, false},
        {0, 28, 0, false, false, false, false},    // zero length: defaults only
        {65535, 28, 28, true, true, true, true},   // length says more than the struct
        {65535, 16, 16, true, true, false, false}, // and more than is there
        {28, 10, 10, true, false, false, false},   // block shorter than its length field
        {28, 1, 0, false, false, false, false},    // not even a length field
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> block(b.begin(), b.begin() + static_cast<long>(c.available));
        if (c.available >= 2) {
            block[0] = static_cast<uint8_t>(c.lengthField);
            block[1] = static_cast<uint8_t>(c.lengthField >> 8);
        }
        // Poison the bytes just past the block: they must never be read.
        std::vector<uint8_t> backing = block;
        backing.resize(64, 0xAB);
        TestParams out;
        const TestParams def;
        EXPECT_EQ(ReadParamBlock(out, backing.data(), c.available), c.taken) << c.lengthField << "/" << c.available;
        EXPECT_EQ(out.length, 28);
        EXPECT_EQ(out.mode, c.modeRead ? -12345678 : def.mode);
        EXPECT_EQ(out.amount, c.amountRead ? -0.25 : def.amount);
        EXPECT_EQ(out.offsets[0], c.offsetsRead ? 100 : def.offsets[0]);
        EXPECT_EQ(out.last, c.lastRead ? 65535 : def.last);
    }
}

TEST(ParamBlock, FixedBlockWithoutLengthField)
{
    FixedParams p;
    const std::vector<uint8_t> b = WriteParamBlock(FixedParams{2.75});
    ASSERT_EQ(b.size(), 8u);
    EXPECT_EQ(ReadParamBlock(p, b), 8u);
    EXPECT_EQ(p.sigma, 2.75);
    FixedParams q;
    ReadParamBlock(q, b.data(), 7);  // too short for the double
    EXPECT_EQ(q.sigma, 0.8);
    FixedParams r;
    EXPECT_EQ(ReadParamBlock(r, nullptr, 100), 0u);
    EXPECT_EQ(r.sigma, 0.8);
}

TEST(SchemeNesting, PathNeedsATerminatorInsideTheBlock)
{
    const std::u16string path = u"/home/u/Schemes/\u00e9t\u00e9.bvs";
    std::vector<uint8_t> b = WriteSchemePath(path);
    ASSERT_EQ(b.size(), 2 * path.size() + 2);
    std::u16string out;
    ASSERT_TRUE(ParseSchemePath(b, &out));
    EXPECT_EQ(out, path);

    std::u16string untouched = u"x";
    const std::vector<uint8_t> unterminated(b.begin(), b.end() - 2);
    EXPECT_FALSE(ParseSchemePath(unterminated, &untouched));
    EXPECT_EQ(untouched, u"x");
    EXPECT_FALSE(ParseSchemePath(std::vector<uint8_t>{0, 0}, &untouched));       // empty path
    EXPECT_FALSE(ParseSchemePath(std::vector<uint8_t>{'a', 0, 0}, &untouched));  // odd length
    EXPECT_FALSE(ParseSchemePath({}, &untouched));
    const std::u16string tooLong(kMaxSchemePathUnits + 1, u'a');
    EXPECT_FALSE(ParseSchemePath(WriteSchemePath(tooLong), &untouched));
    // Bytes after the terminator are not part of the path.
    b.push_back('z');
    b.push_back(0);
    ASSERT_TRUE(ParseSchemePath(b, &out));
    EXPECT_EQ(out, path);
}

TEST(SchemeNesting, RefusesCyclesAndDeepChains)
{
    SchemeNesting n;
    EXPECT_TRUE(n.Enter(u"/s/a.bvs"));
    EXPECT_TRUE(n.Enter(u"/s/b.bvs"));
    EXPECT_FALSE(n.Enter(u"/s/a.bvs"));  // a runs b runs a
    EXPECT_FALSE(n.Enter(u"/s/b.bvs"));  // b runs itself
    EXPECT_TRUE(n.Enter(u"/s/A.bvs"));   // paths compare exactly
    EXPECT_EQ(n.Depth(), 3);
    n.Leave();
    n.Leave();
    EXPECT_TRUE(n.Enter(u"/s/b.bvs"));  // again allowed after it finished
    for (int i = n.Depth(); i < SchemeNesting::kMaxDepth; ++i)
        EXPECT_TRUE(n.Enter(u"/s/" + std::u16string(1, static_cast<char16_t>(u'c' + i))));
    EXPECT_EQ(n.Depth(), SchemeNesting::kMaxDepth);
    EXPECT_FALSE(n.Enter(u"/s/new.bvs"));
}
