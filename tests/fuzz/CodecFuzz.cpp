// One image format's decoder on raw bytes (the format is fixed per target).
#include <cstddef>
#include <cstdint>

#include "core/codec/ImageFile.h"
#include "core/pixels/PixelBuffer8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PixelBuffer8 image;
    DecodeImageMemory(data, size, static_cast<CodecFormat>(BV_FUZZ_FORMAT), &image);
    return 0;
}
