#pragma once
// Checked formatting of texts that come from the text table or a language
// file.  Such a format is outside input: it is never handed to printf.  Each
// conversion must match the kind of the argument the caller passes in its
// place, and the numbers of conversions and arguments must agree; otherwise
// the format is returned as it stands, unformatted.
//
// Conversions: %d %i %u %x %X %c (integers), %f %e %E %g %G (reals),
// %s %S %ls (texts), and %% for a percent sign.  Flags "-+ 0#", a width and a
// precision of at most 1024 written as digits, and the length modifiers h, l,
// ll and I64 (which change nothing) are accepted.  '*' and every other
// conversion (%n, %p ...) make the format unusable.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

class FormatArg {
public:
    enum class Kind { Integer, Real, Text };

    FormatArg(int v) : kind_(Kind::Integer), int_(v), bits_(32) {}
    FormatArg(unsigned v) : kind_(Kind::Integer), int_(v), bits_(32) {}
    FormatArg(long v) : kind_(Kind::Integer), int_(v), bits_(64) {}
    FormatArg(unsigned long v) : kind_(Kind::Integer), int_(static_cast<int64_t>(v)), bits_(64) {}
    FormatArg(long long v) : kind_(Kind::Integer), int_(v), bits_(64) {}
    FormatArg(unsigned long long v) : kind_(Kind::Integer), int_(static_cast<int64_t>(v)), bits_(64) {}
    FormatArg(double v) : kind_(Kind::Real), real_(v) {}
    FormatArg(const char16_t* v) : kind_(Kind::Text), text_(v ? v : u"") {}
    FormatArg(std::u16string_view v) : kind_(Kind::Text), text_(v) {}
    FormatArg(const std::u16string& v) : kind_(Kind::Text), text_(v) {}

    Kind kind() const { return kind_; }
    int64_t integer() const { return int_; }
    int bits() const { return bits_; }
    double real() const { return real_; }
    std::u16string_view text() const { return text_; }

private:
    Kind kind_;
    int64_t int_ = 0;
    int bits_ = 64;
    double real_ = 0;
    std::u16string_view text_;
};

// The format with the arguments substituted, or the format unchanged when
// its conversions do not match the arguments.
std::u16string FormatText(std::u16string_view format, std::initializer_list<FormatArg> args);
// True when the format's conversions match the arguments' kinds one for one.
bool FormatMatches(std::u16string_view format, std::initializer_list<FormatArg> args);
// True when a translation can stand in for a text used as a format: the
// original has no conversions, or both have the same conversions in the same
// order (same argument kinds).  Language files that fail it keep the original.
bool SameFormatSignature(std::u16string_view original, std::u16string_view translation);
// FormatText of the table text of `key` ("" for a missing key).
std::u16string FormatUIText(std::u16string_view key, std::initializer_list<FormatArg> args);
