#pragma once
// UTF-16 texts of the program and their conversion at the OS boundary.
// Program texts and fixed-length record fields are char16_t; file names and
// anything handed to the OS or a library are UTF-8 std::string.
#include <cstddef>
#include <string>
#include <string_view>

// UTF-16 -> UTF-8.  Unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view text);
// UTF-8 -> UTF-16.  Malformed sequences become U+FFFD.
std::u16string FromUtf8(std::string_view text);
// ASCII/Latin-1 byte string -> UTF-16 (each byte one unit).
std::u16string FromLatin1(std::string_view text);

// Length of a zero-terminated field of at most `capacity` units (never reads
// past the field, so an unterminated field from a file is safe).
size_t BoundedLength(const char16_t* field, size_t capacity);

// Copies into a fixed-length UTF-16 field of `capacity` units.  A source that
// does not fit (including one of exactly capacity - 1 units) becomes its first
// capacity - 3 units followed by ".."; a null source gives "".
void CopyStringTruncated(char16_t* dest, size_t capacity, const char16_t* source);
void CopyStringTruncated(char16_t* dest, size_t capacity, std::u16string_view source);

// Case-insensitive ASCII comparison, for extensions and keys.
bool EqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b);
std::u16string ToLowerAscii(std::u16string_view text);
