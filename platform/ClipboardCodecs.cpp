/*
 * Converts clipboard contents to and from the byte formats desktop programs exchange: pictures as
 * PNG through libpng's simplified API, file lists as URI text. Both list formats rest on FileUri
 * and PathFromFileUri for a single path and on Lines for splitting, so an escaping rule changed
 * there changes both. No function keeps state between calls, and the parsers report failure by a
 * false or empty result.
 */
#include "platform/ClipboardCodecs.h"

#include <png.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <new>

// ---- PNG ---------------------------------------------------------------------

bool EncodePng(const ClipboardImage& image, std::vector<uint8_t>& out)
{
    out.clear();
    // The width bound keeps the row stride, four bytes a pixel, inside libpng's signed 32-bit
    // type.
    if (!image.Valid() || image.width > INT32_MAX / 4) return false;
    png_image info{};
    info.version = PNG_IMAGE_VERSION;
    info.width = image.width;
    info.height = image.height;
    info.format = PNG_FORMAT_BGRA;
    const png_int_32 stride = static_cast<png_int_32>(image.width) * 4;
    png_alloc_size_t size = 0;
    // This pass has no buffer and only learns the encoded size; the second call below does the
    // writing.
    if (!png_image_write_get_memory_size(info, size, 0, image.bgra.data(), stride, nullptr)) return false;
    try {
        out.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!png_image_write_to_memory(&info, out.data(), &size, 0, image.bgra.data(), stride, nullptr)) {
        out.clear();
        return false;
    }
    // The write call sets size to the bytes it really wrote, so the buffer is trimmed to match.
    out.resize(size);
    return true;
}

bool DecodePng(std::span<const uint8_t> png, ClipboardImage& out, uint64_t maxPixels)
{
    out = ClipboardImage{};
    png_image info{};
    info.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&info, png.data(), png.size())) return false;
    const uint64_t pixels = uint64_t(info.width) * info.height;
    // The header's size is only a claim, so it is tested before any pixels are allocated. The
    // product of two 32-bit numbers fits in 64 bits. From here until the read finishes, each early
    // return has to free libpng's read state.
    if (pixels == 0 || pixels > maxPixels || pixels > SIZE_MAX / 4 || info.width > INT32_MAX / 4) {
        png_image_free(&info);
        return false;
    }
    info.format = PNG_FORMAT_BGRA;
    try {
        out.bgra.resize(size_t(pixels) * 4);
    } catch (const std::bad_alloc&) {
        png_image_free(&info);
        out = ClipboardImage{};
        return false;
    }
    if (!png_image_finish_read(&info, nullptr, out.bgra.data(), static_cast<png_int_32>(info.width) * 4,
                               nullptr)) {
        png_image_free(&info);
        out = ClipboardImage{};
        return false;
    }
    // The size is filled in last, so a failed decode leaves an empty picture.
    out.width = info.width;
    out.height = info.height;
    return true;
}

// ---- file URIs -------------------------------------------------------------------

namespace {

// The slash counts as plain so that separators survive. Explicit ranges, unlike isalnum, do not
// depend on the locale.
bool Unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsLocalHost(std::string_view host)
{
    if (host.empty() || host == "localhost") return true;
    // The array is one byte longer than gethostname is told, so the name stays terminated even
    // when it is cut short.
    char name[HOST_NAME_MAX + 1] = {};
    return ::gethostname(name, sizeof name - 1) == 0 && host == name;
}

// Splits into lines (LF, with an optional CR before it).
std::vector<std::string_view> Lines(std::string_view text)
{
    // The views point into the caller's text, which must outlive them. "a\r\nb\n" gives "a" and
    // "b", with no empty line after the last LF.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

std::string FileUri(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (Unreserved(c)) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

std::string PathFromFileUri(std::string_view uri)
{
    constexpr std::string_view scheme = "file:";
    if (uri.size() < scheme.size()) return "";
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(uri[i])) != scheme[i]) return "";
    uri.remove_prefix(scheme.size());
    if (uri.starts_with("//")) {
        uri.remove_prefix(2);
        const size_t slash = uri.find('/');
        if (slash == std::string_view::npos || !IsLocalHost(uri.substr(0, slash))) return "";
        uri.remove_prefix(slash);
    }
    if (uri.empty() || uri[0] != '/') return "";
    std::string path;
    for (size_t i = 0; i < uri.size(); ++i) {
        char c = uri[i];
        if (c == '?' || c == '#') break;  // a query or fragment is no part of a file name
        if (c == '%') {
            // An escape needs two digits after it, so "%4" at the end is refused. For "%20" the
            // result is 2 * 16 + 0 = 32, a space, and the extra step of two passes the digits.
            if (i + 2 >= uri.size()) return "";
            const int hi = HexValue(uri[i + 1]), lo = HexValue(uri[i + 2]);
            if (hi < 0 || lo < 0) return "";
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // Tested after decoding, so "%00" is refused too; a zero byte would cut the name short in
        // C calls.
        if (c == '\0') return "";
        path += c;
    }
    return path;
}

std::string EncodeUriList(const std::vector<std::string>& paths)
{
    std::string list;
    for (const std::string& p : paths) list += FileUri(p) + "\r\n";
    return list;
}

std::vector<std::string> ParseUriList(std::string_view text)
{
    std::vector<std::string> paths;
    for (std::string_view line : Lines(text)) {
        // A line starting with '#' is a comment in this format. An entry that is no local file is
        // dropped without losing the others.
        if (line.empty() || line[0] == '#') continue;
        std::string path = PathFromFileUri(line);
        if (!path.empty()) paths.push_back(std::move(path));
    }
    return paths;
}

std::string EncodeCopiedFiles(const std::vector<std::string>& paths, bool cut)
{
    std::string text = cut ? "cut" : "copy";
    for (const std::string& p : paths) text += "\n" + FileUri(p);
    return text;
}

bool ParseCopiedFiles(std::string_view text, std::vector<std::string>& paths, bool& cut)
{
    paths.clear();
    cut = false;
    std::vector<std::string_view> lines = Lines(text);
    if (lines.empty() || (lines[0] != "copy" && lines[0] != "cut")) return false;
    cut = lines[0] == "cut";
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string path = PathFromFileUri(lines[i]);
        if (!path.empty()) paths.push_back(std::move(path));
    }
    // Cut is not left set without paths, so a caller may go on to try another format.
    if (paths.empty()) cut = false;
    return !paths.empty();
}
