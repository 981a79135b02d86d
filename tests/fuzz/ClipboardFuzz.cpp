// What other programs put on the clipboard or drop: PNG and DIB pictures,
// URI lists, file managers' copied-file lists and drop-file blocks.
#include <span>
#include <string_view>
#include <vector>

#include "platform/clipboard/ClipboardCodecs.h"
#include "platform/clipboard/DibImage.h"
#include "ui/controls/ClipboardHelpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const std::span<const uint8_t> rest(data + 1, size - 1);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    ClipboardImage image;
    std::vector<std::string> paths;
    bool cut = false;
    switch (data[0] % 5) {
    case 0: DecodePng(rest, image); break;
    case 1: DecodeDib(rest, image); break;
    case 2: ParseUriList(text); break;
    case 3: ParseCopiedFiles(text, paths, cut); break;
    default: ParseDropFiles(rest, paths); break;
    }
    return 0;
}
