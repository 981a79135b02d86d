#pragma once
// File names as "file:" URIs, the form in which file lists travel between
// programs (the clipboard's lists, dragged files, the trash's info files).
#include <string>
#include <string_view>

// "file://" URI of an absolute path, every byte but unreserved ones and '/'
// percent-encoded.
std::string FileUri(const std::string& path);
// The local absolute path of a "file:" URI; "" when it is no local file
// (another host, a bad escape, an encoded zero byte, a relative path).
std::string PathFromFileUri(std::string_view uri);
