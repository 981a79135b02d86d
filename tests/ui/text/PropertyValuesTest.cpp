/*
 * Pins down how property values turn into text and back: dates, rationals, typed fractions,
 * bounded integers and option lists. Most tests walk a table of inputs with their expected
 * results, calling free functions that keep nothing between cases. The rational tests close a
 * loop, since text made by FormatRationalValue has to be readable by ParseRationalText. Parsers
 * report failure through their return value, so an output is checked just after a success.
 */
#include <gtest/gtest.h>

#include "ui/text/PropertyValues.h"

namespace {

TEST(PropertyValues, Dates)
{
    // A default SystemTime counts as no date, so the caller's fallback text comes back unchanged.
    SystemTime t;
    EXPECT_EQ(FormatPropDate(t, u"Unknown"), u"Unknown");
    t.year = 2013, t.month = 5, t.day = 4;
    EXPECT_EQ(FormatPropDate(t, u"Unknown"), u"2013-05-04");
    // The hour is still 0 here; a non-zero minute and second are enough to add the time, with the
    // hour padded to 00.
    t.minute = 30, t.second = 15;
    EXPECT_EQ(FormatPropDate(t, u"Unknown"), u"2013-05-04 00:30:15") << "the hour after midnight";
    t.hour = 13, t.minute = 5, t.second = 9;
    EXPECT_EQ(FormatPropDate(t, u"Unknown"), u"2013-05-04 13:05:09");
}

TEST(PropertyValues, RationalsShowWithoutLosingTheirValue)
{
    struct Case {
        int32_t n, d;
        const char16_t* shown;
    };
    // 28/10 ends as a decimal and shows as 2.8, while 10/3 does not and stays a fraction. 10/600
    // is brought to 1/60, yet 4/10 stays unreduced. Two minus signs cancel, and a zero denominator
    // shows as 0.
    const Case cases[] = {
        {28, 10, u"2.8"}, {10, 600, u"1/60"}, {0, 1, u"0"},     {1, 8000, u"1/8000"},
        {57, 20, u"2.85"}, {10, 3, u"10/3"}, {5, 0, u"0"},     {-28, -10, u"2.8"},
        {4, 10, u"4/10"},  {30, 1, u"30"},   {1, 1, u"1/1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatRationalValue(c.n, c.d), c.shown) << c.n << "/" << c.d;
        // What is shown reads back as the same value.
        Rational back;
        ASSERT_TRUE(ParseRationalText(c.shown, &back)) << c.n << "/" << c.d;
        // 5/0 has no quotient to compare; its text "0" still has to parse.
        if (c.d != 0) {
            EXPECT_DOUBLE_EQ(back.ToDouble(), double(c.n) / c.d) << c.n << "/" << c.d;
        }
    }
}

TEST(PropertyValues, TypedFractionsKeepTheirValue)
{
    struct Case {
        const char16_t* text;
        int32_t n, d;
    };
    // Results are in lowest terms with the sign on the numerator: 2.85 is 285/100, so 57/20, and
    // 0.5/2 becomes 1/4.
    const Case cases[] = {
        {u"1/60", 1, 60}, {u"1/8000", 1, 8000}, {u"2.85", 57, 20}, {u" 4 ", 4, 1},
        {u"0.5/2", 1, 4}, {u"-3/6", -1, 2},     {u"0", 0, 1},
    };
    for (const Case& c : cases) {
        Rational r;
        ASSERT_TRUE(ParseRationalText(c.text, &r)) << std::string(c.text, c.text + 1);
        EXPECT_EQ(r.numerator, c.n);
        EXPECT_EQ(r.denominator, c.d);
    }
}

TEST(PropertyValues, GarbageIsNoNumber)
{
    // The whole text must be a finite plain number. The C library's strtod would take inf, nan and
    // 0x10, and 1e999 is beyond a double.
    for (const char16_t* bad : {u"#5", u"(2)", u"-", u".", u"", u"1/0", u"inf", u"nan", u"0x10",
                                u"1e999", u"5 apples", u"1/2x"}) {
        double v = 0;
        EXPECT_FALSE(ParseFraction(bad, &v)) << std::u16string(bad).size();
        Rational r;
        EXPECT_FALSE(ParseRationalText(bad, &r));
    }
    double v = 0;
    ASSERT_TRUE(ParseFraction(u"1/60", &v));
    EXPECT_DOUBLE_EQ(v, 1.0 / 60);
    ASSERT_TRUE(ParseFraction(u"2.5e1", &v));
    EXPECT_DOUBLE_EQ(v, 25.0);
    Rational r;
    EXPECT_FALSE(ParseRationalText(u"99999999999", &r)) << "does not fit";
}

TEST(PropertyValues, BoundedIntegers)
{
    struct Case {
        const char16_t* text;
        int64_t lo, hi;
        IntParse result;
        int64_t value;
    };
    // Both limits are inclusive, as the last case shows. Empty text counts as 0, and a number too
    // long for 64 bits is out of range, not malformed.
    const Case cases[] = {
        {u"", 0, 10, IntParse::Ok, 0},
        {u"+7", 0, 10, IntParse::Ok, 7},
        {u" -3 ", -5, 10, IntParse::Ok, -3},
        {u"11", 0, 10, IntParse::OutOfRange, 0},
        {u"-1", 0, 10, IntParse::OutOfRange, 0},
        {u"99999999999999999999999", 0, 10, IntParse::OutOfRange, 0},
        {u"12abc", 0, 100, IntParse::NotANumber, 0},
        {u"-", 0, 100, IntParse::NotANumber, 0},
        {u"4294967295", 0, 0xFFFFFFFFll, IntParse::Ok, 4294967295ll},
    };
    for (const Case& c : cases) {
        int64_t v = 0;
        EXPECT_EQ(ParseBoundedInt(c.text, c.lo, c.hi, &v), c.result) << std::u16string(c.text).size();
        if (c.result == IntParse::Ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST(PropertyValues, OptionLists)
{
    const std::u16string longLabel(70, u'a');
    // The 70-letter label is cut to 63 characters: 61 letters and two dots.
    auto options = ParseOptionList(u"Auto^0|Manual^1|-^-1000|" + longLabel + u"^7|broken|Tail^9");
    ASSERT_EQ(options.size(), 5u);
    EXPECT_EQ(options[1].label, u"Manual");
    EXPECT_EQ(options[1].value, 1);
    EXPECT_EQ(options[2].value, -1000);
    EXPECT_EQ(options[3].label.size(), 63u);
    EXPECT_EQ(options[3].label.substr(61), u"..");
    EXPECT_EQ(options[4].label, u"broken|Tail") << "a label runs to the next caret";
    EXPECT_TRUE(ParseOptionList(u"no caret").empty());
}

}  // namespace
