/*
 * Converts text between UTF-16 and UTF-8 or Latin-1, and handles fixed-length UTF-16 fields and
 * ASCII-only case folding. The converters never fail: bad input turns into U+FFFD and the scan
 * goes on. The functions share no state, and lengths are counted in UTF-16 units, not characters.
 */
#include "platform/system/WideString.h"

#include <algorithm>

std::string ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // A high surrogate counts only with a low one right after it: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. The extra increment skips the low half.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::u16string FromUtf8(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const unsigned char b0 = static_cast<unsigned char>(text[i]);
        uint32_t c = 0xFFFD;
        size_t len = 1;
        // The bounds test comes first, so a sequence cut off by the end of the text fails here and
        // is never read past.
        auto cont = [&](size_t k) {
            return i + k < n && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        };
        if (b0 < 0x80) {
            c = b0;
        } else if ((b0 & 0xE0) == 0xC0 && cont(1)) {
            c = ((b0 & 0x1Fu) << 6) | (text[i + 1] & 0x3F);
            len = 2;
            // Rejects overlong forms: C0 80 would decode to 0. As len is already 2, the whole
            // sequence yields one U+FFFD, whereas a stray byte or broken sequence advances by a
            // single byte.
            if (c < 0x80) c = 0xFFFD;
        } else if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
            c = ((b0 & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3F);
            len = 3;
            if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        } else if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
            c = ((b0 & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) |
                (text[i + 3] & 0x3F);
            len = 4;
            if (c < 0x10000 || c > 0x10FFFF) c = 0xFFFD;
        }
        i += len;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::u16string FromLatin1(std::string_view text)
{
    std::u16string out(text.size(), u'\0');
    // Without the unsigned cast, a signed char 0xE9 would widen to 0xFFE9 instead of 0x00E9.
    for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<unsigned char>(text[i]);
    return out;
}

size_t BoundedLength(const char16_t* field, size_t capacity)
{
    if (!field) return 0;
    size_t n = 0;
    while (n < capacity && field[n] != 0) ++n;
    return n;
}

void CopyStringTruncated(char16_t* dest, size_t capacity, std::u16string_view source)
{
    if (!dest || capacity == 0) return;
    // Strictly less: with capacity 10, 8 units are copied whole, but 9 become 7 units plus "..".
    if (source.size() + 1 < capacity) {
        std::copy(source.begin(), source.end(), dest);
        dest[source.size()] = 0;
        return;
    }
    if (capacity < 3) {  // no room for the ".." mark
        dest[0] = 0;
        return;
    }
    // The source has at least capacity - 1 units here, so reading keep units stays inside it.
    const size_t keep = capacity - 3;
    std::copy(source.begin(), source.begin() + keep, dest);
    dest[keep] = u'.';
    dest[keep + 1] = u'.';
    dest[capacity - 1] = 0;
}

// A non-null source must be zero-terminated, since building the view scans for the zero.
void CopyStringTruncated(char16_t* dest, size_t capacity, const char16_t* source)
{
    if (!source) {
        if (dest && capacity) dest[0] = 0;
        return;
    }
    CopyStringTruncated(dest, capacity, std::u16string_view(source));
}

// Only A to Z change, whatever the locale, so accented letters that differ in case stay different.
static char16_t LowerAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

bool EqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

std::u16string ToLowerAscii(std::u16string_view text)
{
    std::u16string out(text);
    for (auto& c : out) c = LowerAscii(c);
    return out;
}
