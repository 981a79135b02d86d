#pragma once
// Formatting and parsing of the typed values that property lists, sliders and
// dialogs show and let the user type: dates, exact fractions (EXIF exposure
// times and apertures), bounded integers and "label^value|..." option lists.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/metadata/Rational.h"
#include "platform/system/SystemTime.h"

// "2013-05-04 13:05:09"; a date whose time is 00:00:00 shows as "2013-05-04".
// Year 0 gives the `unknown` text.
std::u16string FormatPropDate(const SystemTime& t, std::u16string_view unknown);

// How a rational value is shown.  Zero is "0".  A value whose decimal form
// is exact with at most four decimals and that is above 1 shows as that
// decimal ("2.8", "2.85"); other values above 1 show as the reduced fraction
// ("10/3"), so that reading the text back gives the same value.  Values up to
// 1 show as a fraction, brought to 1/n when close to it ("1/60", "1/8000").
std::u16string FormatRationalValue(int32_t numerator, int32_t denominator);

// A number typed as "a", "a/b" or "a.b/c": sign, digits, point and exponent
// only, surrounded by blanks at most; the denominator must not be (nearly)
// zero.  Nothing else counts as a number ("#5", "(2)", "-", "." fail).
bool ParseFraction(std::u16string_view text, double* out);
// The same into an exact rational: "1/60" stays 1/60, "2.85" becomes 57/20.
// false for text that is no number or does not fit 32-bit parts.
bool ParseRationalText(std::u16string_view text, Rational* out);

enum class IntParse { Ok, NotANumber, OutOfRange };
// A decimal integer with an optional sign, blanks around it allowed; an
// empty text is 0.  Checked against [lowest, highest] without overflow.
IntParse ParseBoundedInt(std::u16string_view text, int64_t lowest, int64_t highest, int64_t* out);

struct PropOption {
    int32_t value = 0;
    std::u16string label;  // at most 63 units ("..." cut to 61 + "..")
};
// Parses "label^value|label^value..." (at most 1,024 characters); stops at a
// label without a caret.  A value of -1000 marks a separator.
std::vector<PropOption> ParseOptionList(std::u16string_view text);
