// RAW previews: the camera file through the RAW library, and the preview
// bitmap block.
#include "FuzzSupport.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/codec/RawDevelop.h"
#include "core/codec/Thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzsupport::WriteInput("in.nef", data, size);
    int kind = 0;
    ExtractRawPreview(fuzzsupport::U(path), &kind);
    PixelBuffer8 image;
    RawPreviewBitmapToImage8(data, size, &image);
    return 0;
}
