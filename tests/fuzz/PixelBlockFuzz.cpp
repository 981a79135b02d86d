// Packed layer pixels (both forms) and mask blobs.
#include "core/document/MaskBlob.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/document/PackedPixelBlock.h"
#include "core/pixels/PixelBuffer16.h"
#include "platform/files/ByteStream.h"

// The first byte modulo 3 picks the reader and the remaining bytes are its block. The seed writer
// puts the same 0, 1 and 2 in front of its pixel_block seeds, so both must change together.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    ByteReader in(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        PixelBuffer16 image;
        ReadLayerImage(in, image);
        break;
    }
    case 1: {
        PixelBuffer16 image;
        ReadLayerImageLossless(in, image);
        break;
    }
    default: {
        MaskBuffer8 mask;
        ReadMaskData(in, mask);
        break;
    }
    }
    return 0;
}
