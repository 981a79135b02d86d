/*
 * Turns a path into a "file:" URI and back, byte by byte, so UTF-8 needs no special care.
 * PathFromFileUri peels off the scheme and then the host before it decodes the rest, and answers
 * "" as soon as one part does not fit.
 */
#include "platform/files/FileUri.h"

#include <unistd.h>

#include <cctype>
#include <climits>

namespace {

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
    // One byte more than gethostname may fill stays zero, so the name is terminated even when it
    // is cut.
    char name[HOST_NAME_MAX + 1] = {};
    return ::gethostname(name, sizeof name - 1) == 0 && host == name;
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
            // High half first: a blank, 0x20, becomes "%20".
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
            // An escape needs two digits after the '%', so "%4" at the end is refused. "%41" gives
            // 4 * 16 + 1 = 65, 'A'.
            if (i + 2 >= uri.size()) return "";
            const int hi = HexValue(uri[i + 1]), lo = HexValue(uri[i + 2]);
            if (hi < 0 || lo < 0) return "";
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // Tested after decoding, so it catches "%00" too; C calls would end the path there.
        if (c == '\0') return "";
        path += c;
    }
    return path;
}
