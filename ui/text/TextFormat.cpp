/*
 * Formats texts with typed arguments without passing the text itself to printf. Parse splits a
 * format into conversions and rejects what it does not know, Matches compares them with the
 * arguments, and Convert writes each value through a specification rebuilt from the parsed parts.
 * FormatText copies the literal stretches between conversions unchanged. SameFormatSignature uses
 * the same parser to compare two formats with each other.
 */
#include "ui/text/TextFormat.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "platform/system/WideString.h"
#include "ui/skin/CUIResource.h"

namespace {

// Limits width and precision alike; the buffer in Printf is sized from it.
constexpr int kMaxFieldWidth = 1024;

// One parsed conversion of a format.
struct Conversion {
    size_t begin = 0, end = 0;  // the conversion's characters in the format
    std::string flags;
    int width = -1;
    int precision = -1;
    char16_t type = 0;  // 0 for "%%"
};

std::optional<FormatArg::Kind> KindOf(char16_t type)
{
    switch (type) {
    case u'd': case u'i': case u'u': case u'x': case u'X': case u'c':
        return FormatArg::Kind::Integer;
    case u'f': case u'e': case u'E': case u'g': case u'G':
        return FormatArg::Kind::Real;
    case u's': case u'S':
        return FormatArg::Kind::Text;
    default:
        return std::nullopt;
    }
}

// Reads up to 4 digits as a field size; nullopt when it is too large.
std::optional<int> ReadNumber(std::u16string_view f, size_t& i)
{
    int value = 0;
    while (i < f.size() && f[i] >= u'0' && f[i] <= u'9') {
        value = value * 10 + (f[i++] - u'0');
        // Stopping here keeps value at 10249 or less, so a long row of digits cannot overflow the
        // int. No digits at all give 0, so "%.f" has precision 0.
        if (value > kMaxFieldWidth) return std::nullopt;
    }
    return value;
}

// Splits the format into conversions; nullopt when one is not allowed.
std::optional<std::vector<Conversion>> Parse(std::u16string_view f)
{
    std::vector<Conversion> out;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != u'%') continue;
        Conversion c;
        c.begin = i++;
        if (i < f.size() && f[i] == u'%') {
            // The type stays 0 and both signs are consumed, so "%%d" is a percent sign followed by
            // a plain d.
            c.end = i + 1;
            out.push_back(c);
            continue;
        }
        while (i < f.size() && std::u16string_view(u"-+ 0#").find(f[i]) != std::u16string_view::npos)
            c.flags.push_back(static_cast<char>(f[i++]));
        // Leading zeros were already taken as flags: "%08d" gives the flag 0 and the width 8.
        if (i < f.size() && f[i] >= u'1' && f[i] <= u'9') {
            auto w = ReadNumber(f, i);
            if (!w) return std::nullopt;
            c.width = *w;
        }
        if (i < f.size() && f[i] == u'.') {
            ++i;
            auto p = ReadNumber(f, i);
            if (!p) return std::nullopt;
            c.precision = *p;
        }
        // Length modifiers change nothing: every argument knows its own size.
        if (f.substr(i, 3) == u"I64") {
            i += 3;
        } else {
            while (i < f.size() && (f[i] == u'h' || f[i] == u'l')) ++i;
        }
        // Every stored type other than 0 has passed KindOf, which is why Matches and
        // SameFormatSignature may dereference its result unchecked.
        if (i >= f.size() || !KindOf(f[i])) return std::nullopt;
        c.type = f[i];
        c.end = i + 1;
        out.push_back(c);
        i = c.end - 1;
    }
    return out;
}

bool Matches(const std::vector<Conversion>& convs, std::initializer_list<FormatArg> args)
{
    auto arg = args.begin();
    for (const auto& c : convs) {
        if (c.type == 0) continue;
        if (arg == args.end() || arg->kind() != *KindOf(c.type)) return false;
        ++arg;
    }
    // Arguments left over are a mismatch too, not only missing ones.
    return arg == args.end();
}

std::string PrintfSpec(const Conversion& c, const char* length, char type)
{
    std::string conv = "%" + c.flags;
    if (c.width >= 0) conv += std::to_string(c.width);
    if (c.precision >= 0) conv += "." + std::to_string(c.precision);
    conv += length;
    conv.push_back(type);
    return conv;
}

template <typename T>
std::u16string Printf(const std::string& conv, T value)
{
    // The conversion was built here from checked parts; the value's type matches it.
    char buf[2 * kMaxFieldWidth + 400];
    // The longest real fits: -1.7e308 with precision 1024 takes a sign, 309 digits, a point and
    // 1024 decimals, 1335 characters of 2448.
    int n = std::snprintf(buf, sizeof buf, conv.c_str(), value);
    if (n < 0) return {};
    return FromLatin1(std::string_view(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1)));
}

std::u16string Pad(std::u16string text, const Conversion& c)
{
    // Width counts UTF-16 units and the fill is spaces, whatever the 0 flag says: "%-5s" with "ab"
    // gives "ab" and three spaces.
    if (c.width > 0 && text.size() < static_cast<size_t>(c.width)) {
        size_t fill = static_cast<size_t>(c.width) - text.size();
        if (c.flags.find('-') != std::string::npos) {
            text.append(fill, u' ');
        } else {
            text.insert(0, fill, u' ');
        }
    }
    return text;
}

std::u16string Convert(const Conversion& c, const FormatArg& a)
{
    switch (c.type) {
    case u's': case u'S': {
        std::u16string_view t = a.text();
        if (c.precision >= 0 && t.size() > static_cast<size_t>(c.precision)) t = t.substr(0, c.precision);
        return Pad(std::u16string(t), c);
    }
    case u'c':
        return Pad(std::u16string(1, static_cast<char16_t>(a.integer())), c);
    case u'd': case u'i':
        return Printf(PrintfSpec(c, "ll", 'd'), static_cast<long long>(a.integer()));
    case u'u': case u'x': case u'X': {
        uint64_t v = static_cast<uint64_t>(a.integer());
        // A negative int is stored sign-extended to 64 bits. The mask brings back its own size, so
        // -1 with %x prints ffffffff and not sixteen digits.
        if (a.bits() == 32) v &= 0xFFFFFFFFu;
        return Printf(PrintfSpec(c, "ll", static_cast<char>(c.type)), static_cast<unsigned long long>(v));
    }
    default:
        return Printf(PrintfSpec(c, "", static_cast<char>(c.type)), a.real());
    }
}

}  // namespace

bool FormatMatches(std::u16string_view format, std::initializer_list<FormatArg> args)
{
    auto convs = Parse(format);
    return convs && Matches(*convs, args);
}

std::u16string FormatText(std::u16string_view format, std::initializer_list<FormatArg> args)
{
    auto convs = Parse(format);
    // Both tests come before any output, so the walk below can step through arg without checking
    // for its end.
    if (!convs || !Matches(*convs, args)) return std::u16string(format);
    std::u16string out;
    size_t last = 0;
    auto arg = args.begin();
    for (const auto& c : *convs) {
        out.append(format.substr(last, c.begin - last));
        if (c.type == 0) {
            out.push_back(u'%');
        } else {
            out += Convert(c, *arg++);
        }
        last = c.end;
    }
    out.append(format.substr(last));
    return out;
}

bool SameFormatSignature(std::u16string_view original, std::u16string_view translation)
{
    const auto kinds = [](std::u16string_view f) -> std::optional<std::vector<FormatArg::Kind>> {
        auto convs = Parse(f);
        if (!convs) return std::nullopt;
        std::vector<FormatArg::Kind> out;
        // Percent signs take no argument, so a translation may add or drop them.
        for (const Conversion& c : *convs)
            if (c.type != 0) out.push_back(*KindOf(c.type));
        return out;
    };
    const auto want = kinds(original);
    // An original that does not parse also lands here, since FormatText would return it
    // unformatted anyway.
    if (!want || want->empty()) return true;  // not a format: any text will do
    const auto have = kinds(translation);
    // Kinds are compared, not letters: %x may stand for %d, but %s may not.
    return have && *have == *want;
}

std::u16string FormatUIText(std::u16string_view key, std::initializer_list<FormatArg> args)
{
    return FormatText(UIText(key), args);
}
