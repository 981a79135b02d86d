#pragma once
// One byte a pixel: selections, layer masks, saved masks, alpha planes.
// 0 = not covered, 255 = fully covered.  Free() keeps the old dimensions,
// so whether a mask is present is always tested on the pointers.
#include <cstddef>
#include <cstdint>

class MaskBuffer8 {
public:
    uint8_t* data = nullptr;
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    size_t size = 0;  // equals the pixel count

    MaskBuffer8() = default;
    ~MaskBuffer8() { Free(); }
    MaskBuffer8(const MaskBuffer8&) = delete;
    MaskBuffer8& operator=(const MaskBuffer8&) = delete;
    MaskBuffer8(MaskBuffer8&& o) noexcept { Swap(o); }
    MaskBuffer8& operator=(MaskBuffer8&& o) noexcept;

    bool HasPixels() const { return pixels != nullptr; }
    void Free();
    // Keeps the block when the shape is the same; contents undefined.
    int Create(int32_t w, int32_t h);
    // As Create, every byte 0 (nothing covered).
    int CreateZeroed(int32_t w, int32_t h);
    int CopyFrom(const MaskBuffer8& src);
    // Union: m + (255 - m) o / 255 where o != 0.  An empty or differently
    // sized mask becomes a copy of the other.
    void AddMask(const MaskBuffer8& other);
    // Difference: m - m o / 255 where o != 0.  Subtracting from an empty or
    // differently sized mask leaves it as it is (nothing is selected by it).
    void SubtractMask(const MaskBuffer8& other);

    uint8_t* Row(int32_t y) { return pixels + static_cast<size_t>(y) * static_cast<size_t>(width); }
    const uint8_t* Row(int32_t y) const
    {
        return pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
    }
    void Swap(MaskBuffer8& o) noexcept;

private:
    int Allocate(int32_t w, int32_t h, bool zeroed);
};
