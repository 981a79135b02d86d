// Photo metadata read from a file (JPEG, PNG or TIFF by the first byte) and
// the EXIF thumbnail of the bytes.
#include "FuzzSupport.h"
#include "core/metadata/PhotoMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kNames[] = {"in.jpg", "in.png", "in.tif"};
    if (size < 1) return 0;
    const std::string path = fuzzsupport::WriteInput(kNames[data[0] % 3], data + 1, size - 1);
    PhotoMetadata meta;
    meta.ReadFile(fuzzsupport::U(path));
    ReadExifThumbnail(data + 1, size - 1);
    return 0;
}
