#pragma once
// A rational value as EXIF stores it (exposure times, apertures, ...).
#include <cstdint>

struct Rational {
    int32_t numerator = 0;
    int32_t denominator = 0;

    // numerator / denominator, or 0 when the denominator is 0.
    double ToDouble() const { return denominator == 0 ? 0.0 : double(numerator) / double(denominator); }
    // A fraction below 1 that lies within 0.01 of 1 / n becomes 1 / n (signs
    // kept): 10/600 -> 1/60, 4/10 stays.
    void Simplify();
};
