/*
 * Turns dates and fractions into display text, and typed text back into numbers, fractions and
 * option lists. The number parsers check the characters themselves before any value is accepted.
 * ParseFraction goes through floating point, while ParseRationalText and ParseBoundedInt stay in
 * integers and refuse what does not fit instead of rounding it. Nothing is kept between calls.
 */
#include "ui/text/PropertyValues.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstdint>
#include <numeric>

#include "platform/system/WideString.h"

namespace {

// Line breaks and no-break spaces are not blanks here, so they make a number invalid.
bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

std::u16string_view Trim(std::u16string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// One decimal number: [sign] digits [. digits] [e [sign] digits], at least
// one digit before the exponent.
bool IsDecimalNumber(std::u16string_view s)
{
    size_t i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
    // Counts digits on both sides of the point together, so "5." and ".5" pass while "." fails.
    size_t digits = 0;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') ++i, ++digits;
    if (i < s.size() && s[i] == u'.') {
        ++i;
        while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
        size_t exponent = 0;
        while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') ++i, ++exponent;
        // An exponent mark needs digits after it: "1e" and "1e+" fail.
        if (exponent == 0) return false;
    }
    // Anything left over, as in "12a" or "1 2", makes the text no number.
    return i == s.size();
}

bool ToDouble(std::u16string_view s, double* out)
{
    s = Trim(s);
    // Checked before strtod, which would also take "inf", "nan" and hexadecimal, or stop quietly
    // at the first stray character.
    if (!IsDecimalNumber(s)) return false;
    const std::string utf8 = ToUtf8(s);
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(utf8.c_str(), &end);
    // Refuses values beyond the range of a double, such as "1e999".
    if (errno == ERANGE || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// An exact decimal "[sign]digits[.digits]" as numerator / 10^k.
bool ToExactDecimal(std::u16string_view s, int64_t* num, int64_t* den)
{
    s = Trim(s);
    bool negative = false;
    size_t i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    // Digits gather in n, and d grows tenfold for each one after the point: "2.85" ends as 285
    // over 100. The pair is not reduced; ParseRationalText does that.
    int64_t n = 0, d = 1;
    bool point = false;
    size_t digits = 0;
    for (; i < s.size(); ++i) {
        if (s[i] == u'.' && !point) {
            point = true;
            continue;
        }
        if (s[i] < u'0' || s[i] > u'9') return false;
        // Tested before multiplying, so that n * 10 + 9 and d * 10 still fit 64 bits.
        if (n > (INT64_MAX - 9) / 10 || (point && d > INT64_MAX / 10)) return false;
        n = n * 10 + (s[i] - u'0');
        if (point) d *= 10;
        ++digits;
    }
    if (digits == 0) return false;
    *num = negative ? -n : n;
    *den = d;
    return true;
}

std::u16string Ascii(const char* text)
{
    return FromUtf8(text);
}

}  // namespace

std::u16string FormatPropDate(const SystemTime& t, std::u16string_view unknown)
{
    if (t.year == 0) return std::u16string(unknown);
    char buf[64];
    if (t.hour || t.minute || t.second)
        std::snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                      t.second);
    else
        std::snprintf(buf, sizeof buf, "%d-%02d-%02d", t.year, t.month, t.day);
    return Ascii(buf);
}

std::u16string FormatRationalValue(int32_t numerator, int32_t denominator)
{
    if (numerator == 0 || denominator == 0) return u"0";
    // Widened first, because negating the lowest 32-bit value would overflow in 32 bits.
    int64_t n = numerator, d = denominator;
    if (d < 0) n = -n, d = -d;
    const int64_t g = std::gcd(n < 0 ? -n : n, d);
    n /= g;
    d /= g;
    char buf[64];
    // Exactly 1, smaller values and negative ones skip this block and are shown as a fraction.
    if (static_cast<double>(n) / static_cast<double>(d) > 1.0) {
        // Exact with at most four decimals: d divides 10^4.
        if (10000 % d == 0) {
            // 28/10 is reduced to 14/5, scaled is 14 * 2000 = 28000, printed as "2.8000" and
            // trimmed to "2.8". For 10/3 the remainder is not 0, so it stays a fraction.
            const int64_t scaled = n * (10000 / d);
            std::snprintf(buf, sizeof buf, "%lld.%04lld", static_cast<long long>(scaled / 10000),
                          static_cast<long long>(scaled % 10000));
            std::string s = buf;
            while (s.back() == '0') s.pop_back();
            // A whole number has lost all its decimals by now: "2.0000" became "2." and ends as
            // "2".
            if (s.back() == '.') s.pop_back();
            return Ascii(s.c_str());
        }
        std::snprintf(buf, sizeof buf, "%lld/%lld", static_cast<long long>(n), static_cast<long long>(d));
        return Ascii(buf);
    }
    // Starts again from the caller's own parts, not from the reduced n and d.
    Rational r{numerator, denominator};
    r.Simplify();
    std::snprintf(buf, sizeof buf, "%d/%d", r.numerator, r.denominator);
    return Ascii(buf);
}

bool ParseFraction(std::u16string_view text, double* out)
{
    const size_t slash = text.find(u'/');
    double numerator = 0, denominator = 1;
    // Without a slash, substr takes the whole text and the denominator stays 1.
    if (!ToDouble(text.substr(0, slash), &numerator)) return false;
    if (slash != std::u16string_view::npos) {
        std::u16string_view rest = text.substr(slash + 1);
        // Only the part up to a second slash counts, so "1/2/3" reads as 1/2, whereas
        // ParseRationalText refuses it.
        rest = rest.substr(0, rest.find(u'/'));
        if (!ToDouble(rest, &denominator)) return false;
    }
    if (std::fabs(denominator) < 1e-8) return false;
    *out = numerator / denominator;
    // The quotient of two finite numbers can still overflow. `*out` is already written then, so
    // callers must go by the return value.
    return std::isfinite(*out);
}

bool ParseRationalText(std::u16string_view text, Rational* out)
{
    const size_t slash = text.find(u'/');
    int64_t n = 0, d = 1, n2 = 1, d2 = 1;
    if (!ToExactDecimal(text.substr(0, slash), &n, &d)) return false;
    if (slash != std::u16string_view::npos) {
        if (!ToExactDecimal(text.substr(slash + 1), &n2, &d2) || n2 == 0) return false;
        // (n / d) / (n2 / d2) = (n * d2) / (d * n2), in 128 bits.
        __int128 num = static_cast<__int128>(n) * d2, den = static_cast<__int128>(d) * n2;
        // Keeps the sign in the numerator, so the denominator is positive from here on.
        if (den < 0) num = -num, den = -den;
        __int128 a = num < 0 ? -num : num, b = den;
        // Euclid's algorithm leaves the greatest common divisor in a. For "2.85/0.5" num is 2850
        // and den 500, a becomes 50 and the result is 57/10. A zero numerator leaves a equal to
        // den, giving 0/1.
        while (b) {
            const __int128 t = a % b;
            a = b;
            b = t;
        }
        if (a > 1) num /= a, den /= a;
        // Tested only after reducing, so long inputs pass if their lowest terms fit. The lowest
        // 32-bit value is refused, which keeps the result negatable.
        if (num > INT32_MAX || num < -INT32_MAX || den > INT32_MAX) return false;
        out->numerator = static_cast<int32_t>(num);
        out->denominator = static_cast<int32_t>(den);
        return true;
    }
    const int64_t g = std::gcd(n < 0 ? -n : n, d);
    if (g > 1) n /= g, d /= g;
    if (n == 0) d = 1;
    if (n > INT32_MAX || n < -INT32_MAX || d > INT32_MAX) return false;
    out->numerator = static_cast<int32_t>(n);
    out->denominator = static_cast<int32_t>(d);
    return true;
}

IntParse ParseBoundedInt(std::u16string_view text, int64_t lowest, int64_t highest, int64_t* out)
{
    text = Trim(text);
    int64_t value = 0;
    // Empty text skips the scan and keeps 0, but is still checked against the bounds: with a
    // lowest of 1 it is OutOfRange.
    if (!text.empty()) {
        size_t i = 0;
        bool negative = false;
        if (text[0] == u'+' || text[0] == u'-') negative = text[i++] == u'-';
        if (i == text.size()) return IntParse::NotANumber;
        bool overflow = false;
        for (; i < text.size(); ++i) {
            if (text[i] < u'0' || text[i] > u'9') return IntParse::NotANumber;
            // The scan goes on after an overflow, so a long row of digits with a letter at its end
            // is still reported as NotANumber.
            if (value > (INT64_MAX - 9) / 10) overflow = true;
            else value = value * 10 + (text[i] - u'0');
        }
        if (overflow) return IntParse::OutOfRange;
        if (negative) value = -value;
    }
    if (value < lowest || value > highest) return IntParse::OutOfRange;
    *out = value;
    return IntParse::Ok;
}

std::vector<PropOption> ParseOptionList(std::u16string_view text)
{
    std::vector<PropOption> options;
    if (text.size() > 1024) text = text.substr(0, 1024);
    size_t pos = 0;
    // In "Off^0|On^1" the first pass finds the caret at 3 and the bar at 5 and goes on at 6; the
    // second finds no bar, takes the end of the text and finishes the loop.
    while (pos < text.size()) {
        const size_t caret = text.find(u'^', pos);
        if (caret == std::u16string_view::npos) break;
        // Searched only after the caret, so a bar inside a label stays part of that label.
        size_t bar = text.find(u'|', caret + 1);
        if (bar == std::u16string_view::npos) bar = text.size();
        PropOption o;
        o.label = std::u16string(text.substr(pos, caret - pos));
        if (o.label.size() > 62) o.label = o.label.substr(0, 61) + u"..";
        // The value: leading digits with a sign, as a C conversion reads it.
        const std::string digits = ToUtf8(text.substr(caret + 1, bar - caret - 1));
        // Stops at the first character that is no digit, so "5px" gives 5, and text without a
        // number gives 0.
        const long long v = std::strtoll(digits.c_str(), nullptr, 10);
        o.value = static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
        options.push_back(std::move(o));
        pos = bar + 1;
    }
    return options;
}
