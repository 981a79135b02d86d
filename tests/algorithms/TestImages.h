#pragma once
// Small working images for the algorithm tests.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/pixels/PixelBuffer16.h"

// FNV-1a over the bytes of an image's pixels: pins the exact output of a
// step whose bytes must not change.
inline uint64_t PixelHash(const PixelBuffer16& img)
{
    uint64_t h = 1469598103934665603ull;
    const auto* p = reinterpret_cast<const uint8_t*>(img.pixels);
    for (size_t i = 0; i < img.count * PixelBuffer16::kBytesPerPixel; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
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
