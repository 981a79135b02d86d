/*
 * Checks conversion between UTF-16 and UTF-8, and text in fields of fixed capacity.
 */
#include <gtest/gtest.h>

#include "platform/system/WideString.h"

TEST(WideString, Utf8RoundTripIncludingSurrogates)
{
    const std::u16string s = u"Fotó 東京 \U0001F4F7";
    EXPECT_EQ(FromUtf8(ToUtf8(s)), s);
    EXPECT_EQ(ToUtf8(u"abc"), "abc");
    // A lone surrogate has no UTF-8 form, so it becomes U+FFFD, as does the cut-off byte below.
    EXPECT_EQ(ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(FromUtf8("\xC3"), u"\uFFFD");
}

TEST(WideString, CopyStringTruncatedCases)
{
    struct Case { const char16_t* src; size_t cap; std::u16string want; };
    // With capacity 8, six letters stay whole, but seven already become five letters and two dots.
    const Case cases[] = {
        {u"abcdef", 8, u"abcdef"},
        {u"abcdefg", 8, u"abcde.."},
        {u"abcdefghij", 8, u"abcde.."},
        {nullptr, 8, u""},
        {u"", 8, u""},
    };
    for (const auto& c : cases) {
        char16_t buf[16];
        std::fill(std::begin(buf), std::end(buf), u'#');
        CopyStringTruncated(buf, c.cap, c.src);
        EXPECT_EQ(std::u16string(buf), c.want);
        if (c.want.size() == c.cap - 1) {
            EXPECT_EQ(buf[c.cap - 1], 0);
        }
        // The '#' fill reveals a write beyond the capacity.
        EXPECT_EQ(buf[c.cap], u'#') << "wrote past the field";
    }
}

TEST(WideString, BoundedLengthStopsAtCapacity)
{
    // Has no terminator, so only the capacity can end the count.
    const char16_t field[4] = {u'a', u'b', u'c', u'd'};
    EXPECT_EQ(BoundedLength(field, 4), 4u);
    EXPECT_EQ(BoundedLength(u"ab", 10), 2u);
}
