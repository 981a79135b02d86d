#pragma once
// Small working images for the algorithm tests.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/pixels/PixelBuffer16.h"

// FNV-1a over `size` bytes, going on from `h` (so several outputs can be
// pinned by one digest).
constexpr uint64_t kHashStart = 1469598103934665603ull;
inline uint64_t BytesHash(const void* data, size_t size, uint64_t h = kHashStart)
{
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// FNV-1a over the bytes of an image's pixels: pins the exact output of a
// step whose bytes must not change.
inline uint64_t PixelHash(const PixelBuffer16& img)
{
    return BytesHash(img.pixels, img.count * PixelBuffer16::kBytesPerPixel);
}

// A w x h image of random samples in all four channels.
inline void FillRandom(PixelBuffer16& img, int w, int h, uint32_t seed)
{
    ASSERT_TRUE(img.Create(w, h));
    std::mt19937 rng(seed);
    for (size_t i = 0; i < img.count * 4; ++i) img.pixels[i] = static_cast<uint16_t>(rng());
}

// A w x h image of one colour.
inline void FillFlat(PixelBuffer16& img, int w, int h, uint16_t b, uint16_t g, uint16_t r, uint16_t a = 65535)
{
    ASSERT_TRUE(img.Create(w, h));
    for (size_t i = 0; i < img.count; ++i) {
        uint16_t* p = img.pixels + 4 * i;
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = a;
    }
}

inline bool Same(const PixelBuffer16& a, const PixelBuffer16& b)
{
    return a.width == b.width && a.height == b.height && std::memcmp(a.pixels, b.pixels, a.size) == 0;
}
