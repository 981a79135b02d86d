#pragma once
// A text of the table with a fallback, for texts that must show something.
#include <string>
#include <string_view>

// The text of a key, or `fallback` when the table has none.
std::u16string UITextOr(std::u16string_view key, std::u16string_view fallback);
