#pragma once
// Shared helpers of the fuzz targets: a private folder for inputs that a
// reader takes by path, and the conversions the readers want.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"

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

// Writes the input to Folder()/name and returns the path.  A plain write,
// never synced: a sync per input made the file-based targets slow and, on a
// busy disk, stalled single inputs past the time limit.
inline std::string WriteInput(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = Folder() + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) std::abort();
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
