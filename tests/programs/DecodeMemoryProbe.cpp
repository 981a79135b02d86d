// Loads one image file the way the program does (the loader and the 16-bit
// editor load) and prints the result and the process's peak resident
// memory: the figure a crafted file costs.
#include <sys/resource.h>

#include <cstdio>

#include "core/document/CBVDoc.h"
#include "core/codec/ImageFile.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/system/WideString.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    PixelBuffer8 image;
    const int loaded = LoadImageFile(FromUtf8(argv[1]), &image);
    CBVDoc doc;
    const int opened = doc.OpenImage(FromUtf8(argv[1]));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("load=%d %dx%d editor=%d peak=%ld KiB\n", loaded, image.width, image.height, opened,
                usage.ru_maxrss);
    return 0;
}
