/*
 * Checks a fraction's conversion to double and its in-place reduction, including zero denominators
 * and the int32_t limit.
 */
#include "core/metadata/Rational.h"

#include <gtest/gtest.h>

TEST(Rational, ToDouble)
{
    // 0/0 and 5/0 must both give 0.0, not NaN or infinity.
    EXPECT_EQ((Rational{0, 0}).ToDouble(), 0.0);
    EXPECT_EQ((Rational{5, 0}).ToDouble(), 0.0);
    EXPECT_DOUBLE_EQ((Rational{1, 4}).ToDouble(), 0.25);
    EXPECT_DOUBLE_EQ((Rational{-3, 2}).ToDouble(), -1.5);
}

TEST(Rational, Simplify)
{
    struct Case { Rational in, out; };
    // Not lowest terms: 4/10 stays, yet 1000/100005 becomes 1/100 although the quotient is
    // 100.005. INT32_MIN / -1 would overflow int32_t, so that pair stays unchanged.
    const Case cases[] = {
        {{1, 3}, {1, 3}},          {{20, 60}, {1, 3}},    {{-10, 600}, {-1, 60}},
        {{10, -600}, {1, -60}},    {{10, 600}, {1, 60}},  {{4, 10}, {4, 10}},
        {{3, 2}, {3, 2}},          {{0, 5}, {0, 5}},      {{5, 0}, {5, 0}},
        {{10, 1251}, {10, 1251}}, {{1000, 100005}, {1, 100}},    {{INT32_MIN, -1}, {INT32_MIN, -1}},
        {{1, INT32_MIN}, {1, INT32_MIN}},
    };
    for (const Case& c : cases) {
        Rational r = c.in;
        r.Simplify();
        EXPECT_EQ(r.numerator, c.out.numerator) << c.in.numerator << "/" << c.in.denominator;
        EXPECT_EQ(r.denominator, c.out.denominator) << c.in.numerator << "/" << c.in.denominator;
    }
}
