// The raw image file of prepared print copies.
#include "FuzzSupport.h"
#include "core/pixels/PixelBuffer8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzsupport::WriteInput("in.raw", data, size);
    PixelBuffer8 image;
    image.LoadRawFile(fuzzsupport::U(path));
    return 0;
}
