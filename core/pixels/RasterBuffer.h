#pragma once
// The storage shared by the image records PixelBuffer8, PixelBuffer16 and
// PlaneBuffer16: an owned block, the first pixel on a 64-byte boundary, rows
// top first with no padding.  Records are plain and unlocked: whoever shares
// one between threads guards it.
#include <cstddef>
#include <cstdint>
#include <utility>

// Bytes of a width x height image of bpp bytes a pixel, or 0 when the
// dimensions are not positive or the product does not fit.
size_t RasterByteCount(int32_t width, int32_t height, size_t bytesPerPixel);

template <typename T, int Channels>
class RasterBuffer {
public:
    static constexpr size_t kChannels = Channels;
    static constexpr size_t kBytesPerPixel = sizeof(T) * Channels;
    using Sample = T;

    uint8_t* data = nullptr;  // the owned block as allocated
    T* pixels = nullptr;      // first pixel, 64-byte aligned; null when empty
    int32_t width = 0;
    int32_t height = 0;
    size_t size = 0;   // bytes of pixel data
    size_t count = 0;  // width x height
    // Rows kept before the first pixel (Row(-1) up to Row(-rowsAbove) are
    // readable and writable): a text line keeps the accents of capitals
    // there, above its nominal top.  Only CreateWithRowsAbove makes them;
    // copies and reshaping drop them.
    int32_t rowsAbove = 0;

    RasterBuffer() = default;
    ~RasterBuffer() { Free(); }
    RasterBuffer(const RasterBuffer&) = delete;
    RasterBuffer& operator=(const RasterBuffer&) = delete;
    RasterBuffer(RasterBuffer&& o) noexcept { Swap(o); }
    RasterBuffer& operator=(RasterBuffer&& o) noexcept
    {
        if (this != &o) {
            Free();
            Swap(o);
        }
        return *this;
    }

    bool HasPixels() const { return pixels != nullptr; }
    // Releases the storage; all fields become zero.
    void Free();
    // Keeps storage and contents when the buffer already holds exactly this
    // shape; otherwise allocates anew (contents undefined).  1 or 0.
    int Create(int32_t w, int32_t h);
    // As Create, with every byte zero (a reused block is cleared).
    int CreateZeroed(int32_t w, int32_t h);
    // As Create, for working storage made again and again at shapes that
    // differ (the bands of an image, the last one shorter): the block is
    // kept when it holds w x h and is at most four times that, so its pages
    // are not had afresh; a block made afresh on 4 KiB pages has them backed
    // in one call (PrefaultBytes) rather than one fault at a time as it is
    // first written.  1 or 0.
    int CreateWorking(int32_t w, int32_t h);
    // A new zeroed w x h buffer with `above` more zeroed rows before its
    // first pixel (see rowsAbove).  1 or 0.
    int CreateWithRowsAbove(int32_t w, int32_t h, int32_t above);
    // Copies another buffer of the same kind; the storage is reused when the
    // byte size matches.  0 when the source is null or empty.
    int CopyFrom(const RasterBuffer* src);
    int CopyFrom(const RasterBuffer& src) { return CopyFrom(&src); }

    // Signed, so the rows above (negative y) are reachable.
    T* Row(int32_t y) { return pixels + static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(width) * Channels; }
    const T* Row(int32_t y) const
    {
        return pixels + static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(width) * Channels;
    }
    T* At(int32_t x, int32_t y) { return Row(y) + static_cast<size_t>(x) * Channels; }
    const T* At(int32_t x, int32_t y) const { return Row(y) + static_cast<size_t>(x) * Channels; }
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(pixels); }
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(pixels); }

    void Swap(RasterBuffer& o) noexcept
    {
        std::swap(data, o.data);
        std::swap(pixels, o.pixels);
        std::swap(width, o.width);
        std::swap(height, o.height);
        std::swap(size, o.size);
        std::swap(count, o.count);
        std::swap(rowsAbove, o.rowsAbove);
    }

private:
    // *fresh (when given) says whether the block is a new mapping, its pages
    // never written.
    int Allocate(int32_t w, int32_t h, bool zeroed, int32_t above = 0, bool* fresh = nullptr);
};

// Allocation helpers shared with MaskBuffer8: the first pixel lies 64 bytes
// into the block, 64-byte aligned.  Large blocks are mapped on their own,
// 2 MiB aligned and advised for huge pages; freed, they are kept a while
// for the next allocation of a fitting size (core/pixels/RasterBlockCache.h), so
// a block's contents are undefined unless `zeroed` is asked for.  *freshOut
// (when given) is true for a new mapping, whose pages were never written.
uint8_t* AllocateRasterBlock(size_t bytes, uint8_t** alignedOut, bool zeroed = false, bool* freshOut = nullptr);
void FreeRasterBlock(uint8_t* block);

extern template class RasterBuffer<uint8_t, 4>;
extern template class RasterBuffer<uint16_t, 4>;
extern template class RasterBuffer<uint16_t, 1>;
