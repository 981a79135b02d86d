#pragma once
// The forms in which pictures and file lists travel between programs on the
// X clipboard: PNG pictures, "text/uri-list" and the cut-or-copy list of
// Linux file managers.  Readers take foreign data: they check every size and
// skip what they do not understand.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clipboard/Clipboard.h"
#include "platform/files/FileUri.h"

bool EncodePng(const ClipboardImage& image, std::vector<uint8_t>& out);
// The same from rows of 4 x width bytes held elsewhere.
bool EncodePng(uint32_t width, uint32_t height, const uint8_t* bgra, std::vector<uint8_t>& out);
// false when the data is no PNG or the picture has more than maxPixels pixels.
bool DecodePng(std::span<const uint8_t> png, ClipboardImage& out, uint64_t maxPixels = uint64_t(1) << 28);


// "text/uri-list": one URI a line, ended by CR LF.
std::string EncodeUriList(const std::vector<std::string>& paths);
// The local files of a URI list (comments and other schemes skipped).
std::vector<std::string> ParseUriList(std::string_view text);

// "x-special/gnome-copied-files": "copy" or "cut", then one URI a line.
std::string EncodeCopiedFiles(const std::vector<std::string>& paths, bool cut);
// false when the first line is neither "copy" nor "cut" or no local file
// follows.
bool ParseCopiedFiles(std::string_view text, std::vector<std::string>& paths, bool& cut);
