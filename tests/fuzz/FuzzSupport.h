#pragma once
// Shared helpers of the fuzz targets: a private folder for inputs that a
// reader takes by path, and the conversions the readers want.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/FileSystem.h"
#include "platform/WideString.h"

namespace fuzzsupport {

// A fresh folder of this process, made once (0700).
inline const std::string& Folder()
{
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base == '/' ? base : "/tmp") + "/bv-fuzz-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        if (!::mkdtemp(buf.data())) std::abort();
        return std::string(buf.data());
    }();
    return folder;
}

// Writes the input to Folder()/name and returns the path.
inline std::string WriteInput(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = Folder() + "/" + name;
    if (!fsys::WriteFileBytes(path, data, size)) std::abort();
    return path;
}

inline std::u16string U(const std::string& s) { return FromUtf8(s); }

// The input as UTF-16 units (two bytes each, little-endian; an odd last byte is dropped).
inline std::u16string Units(const uint8_t* data, size_t size)
{
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
    return text;
}

}  // namespace fuzzsupport
