/*
 * Snaps fractions below 1 to 1/n by rounding their reciprocal.
 */
#include "core/metadata/Rational.h"

#include <cmath>
#include <cstdlib>

void Rational::Simplify()
{
    // 64 bits, since the magnitude of INT32_MIN does not fit int32_t.
    const int64_t num = std::llabs(numerator), den = std::llabs(denominator);
    if (num == 0 || den == 0 || num >= den) return;
    const double q = double(den) / double(num);
    const double n = std::trunc(q + 0.5);
    // 3/1000 gives 333.33 and stays; n from 1/INT32_MIN would overflow int32_t.
    if (std::fabs(q - n) > 0.01 || n > 2147483647.0) return;
    numerator = numerator > 0 ? 1 : -1;
    denominator = denominator > 0 ? int32_t(n) : -int32_t(n);
}
