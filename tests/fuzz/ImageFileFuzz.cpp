// Image loading by path (8 and 16 bits) and thumbnails, the file's name
// chosen by the first byte so every loader and thumbnail path is reached;
// then the editor's open of the same file (the chroma smoothing of a JPEG,
// the colour space from its metadata).
#include "FuzzSupport.h"
#include "core/codec/ImageFile.h"
#include "core/document/CBVDoc.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/codec/Thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kNames[] = {"in.jpg", "in.png", "in.bmp", "in.gif", "in.tif", "in.tga", "in.pcx", "in.ico", "in.wbmp"};
    if (size < 1) return 0;
    const std::string path = fuzzsupport::WriteInput(kNames[data[0] % 9], data + 1, size - 1);
    const std::u16string u = fuzzsupport::U(path);
    PixelBuffer8 image;
    LoadImageFile(u, &image);
    PixelBuffer16 deep;
    LoadImageFile16(u, &deep);
    PixelBuffer8 thumb;
    LoadThumbnail(u, 160, &thumb, false);
    LoadThumbnail(u, 200, &thumb, true);
    MakeThumbnailFromJpegMemory(data + 1, size - 1, 120, &thumb);
    CBVDoc doc;
    doc.OpenImage(u);
    return 0;
}
