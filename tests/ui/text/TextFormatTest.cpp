#include <gtest/gtest.h>

#include "ui/text/TextFormat.h"

namespace {

TEST(FormatText, SubstitutesMatchingConversions)
{
    EXPECT_EQ(FormatText(u"The folder %s cannot be found.", {u"/home/x"}), u"The folder /home/x cannot be found.");
    EXPECT_EQ(FormatText(u"%d to %d (not %d)", {1, 10, 12}), u"1 to 10 (not 12)");
    EXPECT_EQ(FormatText(u"%04d-%02d-%02d", {2024, 3, 7}), u"2024-03-07");
    EXPECT_EQ(FormatText(u"v%.2f %s", {1.5, u"notes"}), u"v1.50 notes");
    EXPECT_EQ(FormatText(u"%g..%g", {0.5, 100.0}), u"0.5..100");
    EXPECT_EQ(FormatText(u"100%% %ls|%-4s|%4s|%.2s", {u"w", u"ab", u"cd", u"xyz"}), u"100% w|ab  |  cd|xy");
    EXPECT_EQ(FormatText(u"%x %X %u", {255, 255, -1}), u"ff FF 4294967295");
    EXPECT_EQ(FormatText(u"%c", {int(u'\u00E9')}), u"\u00E9");
    EXPECT_EQ(FormatText(u"%I64d %ld", {int64_t(1) << 40, 7L}), u"1099511627776 7");
    EXPECT_EQ(FormatText(u"no conversions", {}), u"no conversions");
}

// A format from a language file that does not fit what the caller passes is
// shown as it stands: never read past the arguments or as another type.
TEST(FormatText, MismatchedFormatIsReturnedUnformatted)
{
    const struct {
        const char16_t* format;
    } cases[] = {
        {u"%s %s"},        // more conversions than arguments
        {u"%d"},           // wrong kind
        {u"%n"},           // writes memory
        {u"%p"},           // reads a pointer
        {u"%*d"},          // width from the arguments
        {u"%99999d"},      // absurd width
        {u"%.99999s"},     // absurd precision
        {u"trailing %"},   // incomplete
        {u"%q"},           // unknown
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatText(c.format, {u"text"}), c.format);
    }
    EXPECT_EQ(FormatText(u"%s", {u"a", u"b"}), u"%s");  // fewer conversions than arguments
    EXPECT_EQ(FormatText(u"%f", {3}), u"%f");           // integer for a real
    EXPECT_FALSE(FormatMatches(u"%s %d", {u"a", u"b"}));
    EXPECT_TRUE(FormatMatches(u"%s %d", {u"a", 2}));
}

}  // namespace
