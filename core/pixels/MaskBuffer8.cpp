/*
 * Owns the memory of a mask with one byte a pixel and combines masks by coverage. data is the
 * block to free and pixels the address where the rows start; the two are set and cleared together.
 * Creating and copying go through Allocate, which reuses a block of the same shape, and the
 * combining methods then work in place.
 */
#include "core/pixels/MaskBuffer8.h"

#include <cstring>
#include <utility>

#include "core/pixels/RasterBuffer.h"

MaskBuffer8& MaskBuffer8::operator=(MaskBuffer8&& o) noexcept
{
    if (this != &o) {
        // Freed first, so that the swap hands o null pointers rather than this mask's old block.
        Free();
        Swap(o);
    }
    return *this;
}

void MaskBuffer8::Swap(MaskBuffer8& o) noexcept
{
    std::swap(data, o.data);
    std::swap(pixels, o.pixels);
    std::swap(width, o.width);
    std::swap(height, o.height);
    std::swap(size, o.size);
}

void MaskBuffer8::Free()
{
    FreeRasterBlock(data);
    data = nullptr;
    pixels = nullptr;
}

int MaskBuffer8::Create(int32_t w, int32_t h) { return Allocate(w, h, false); }

int MaskBuffer8::CreateZeroed(int32_t w, int32_t h) { return Allocate(w, h, true); }

int MaskBuffer8::Allocate(int32_t w, int32_t h, bool zeroed)
{
    // Free leaves width and height standing, so without the pixels test a freed mask asked for its
    // old shape would report success with no memory.
    if (pixels && w == width && h == height) {
        if (zeroed) std::memset(pixels, 0, size);
        return 1;
    }
    Free();
    const size_t bytes = RasterByteCount(w, h, 1);
    if (bytes == 0) return 0;
    data = AllocateRasterBlock(bytes, &pixels, zeroed);
    if (!data) return 0;
    width = w;
    height = h;
    size = bytes;
    return 1;
}

int MaskBuffer8::CopyFrom(const MaskBuffer8& src)
{
    if (!src.pixels) return 0;
    if (&src == this) return 1;
    if (!Create(src.width, src.height)) return 0;
    std::memcpy(pixels, src.pixels, size);
    return 1;
}

void MaskBuffer8::AddMask(const MaskBuffer8& other)
{
    if (!other.pixels) return;
    if (!pixels || width != other.width || height != other.height) {
        CopyFrom(other);
        return;
    }
    for (size_t i = 0; i < size; ++i) {
        const unsigned o = other.pixels[i];
        const unsigned m = pixels[i];
        // Two half coverages give 128 + 127 * 128 / 255 = 191; o = 255 gives exactly 255, so the
        // sum stays within a byte.
        pixels[i] = static_cast<uint8_t>(m + ((255 - m) * o) / 255);
    }
}

void MaskBuffer8::SubtractMask(const MaskBuffer8& other)
{
    // Taking something away from no selection (or from a mask of another
    // shape) selects nothing new.
    if (!other.pixels || !pixels || width != other.width || height != other.height) return;
    for (size_t i = 0; i < size; ++i) {
        const unsigned o = other.pixels[i];
        const unsigned m = pixels[i];
        // m = 200 less o = 128 leaves 200 - 100 = 100, and o = 255 leaves 0.
        pixels[i] = static_cast<uint8_t>(m - (m * o) / 255);
    }
}
