/*
 * Owns the pixel storage of the raster types instantiated at the end. A buffer keeps two pointers
 * into one block: data, which is what gets freed, and pixels, the 16-byte aligned start that rows
 * are addressed from.
 */
#include "core/RasterBuffer.h"

#include <cstring>
#include <limits>
#include <new>

size_t RasterByteCount(int32_t width, int32_t height, size_t bytesPerPixel)
{
    if (width <= 0 || height <= 0 || bytesPerPixel == 0) return 0;
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    const size_t limit = std::numeric_limits<size_t>::max() / 2;
    // Dividing the limit instead of multiplying the sizes keeps the test itself from overflowing.
    if (w > limit / h || w * h > limit / bytesPerPixel) return 0;
    return w * h * bytesPerPixel;
}

uint8_t* AllocateRasterBlock(size_t bytes, uint8_t** alignedOut)
{
    *alignedOut = nullptr;
    if (bytes == 0) return nullptr;
    // The 16 spare bytes pay for the alignment shift of 1 to 16: an address ending in 8 moves on
    // by 8, one ending in 0 by 16, and the requested bytes still fit behind it.
    uint8_t* block = new (std::nothrow) uint8_t[bytes + 16];
    if (!block) return nullptr;
    const uintptr_t p = reinterpret_cast<uintptr_t>(block);
    *alignedOut = block + (16 - (p & 15));  // 16 bytes on when already aligned
    return block;
}

void FreeRasterBlock(uint8_t* block) { delete[] block; }

template <typename T, int C>
void RasterBuffer<T, C>::Free()
{
    FreeRasterBlock(data);
    data = nullptr;
    pixels = nullptr;
    width = height = 0;
    size = count = 0;
}

template <typename T, int C>
int RasterBuffer<T, C>::Create(int32_t w, int32_t h)
{
    if (pixels && w == width && h == height) {
        size = RasterByteCount(w, h, kBytesPerPixel);
        count = static_cast<size_t>(w) * static_cast<size_t>(h);
        return 1;
    }
    Free();
    const size_t bytes = RasterByteCount(w, h, kBytesPerPixel);
    if (bytes == 0) return 0;
    uint8_t* aligned = nullptr;
    data = AllocateRasterBlock(bytes, &aligned);
    if (!data) return 0;
    pixels = reinterpret_cast<T*>(aligned);
    width = w;
    height = h;
    size = bytes;
    count = static_cast<size_t>(w) * static_cast<size_t>(h);
    return 1;
}

template <typename T, int C>
int RasterBuffer<T, C>::CopyFrom(const RasterBuffer* src)
{
    if (!src || !src->pixels) return 0;
    if (src == this) return 1;
    // Equal byte size is enough to reuse the block, so a 200 x 100 buffer takes a 100 x 200 image
    // without allocating.
    if (pixels && size == src->size) {
        width = src->width;
        height = src->height;
        count = src->count;
    } else if (!Create(src->width, src->height)) {
        return 0;
    }
    std::memcpy(pixels, src->pixels, src->size);
    return 1;
}

template class RasterBuffer<uint8_t, 4>;
template class RasterBuffer<uint16_t, 4>;
template class RasterBuffer<uint16_t, 1>;
