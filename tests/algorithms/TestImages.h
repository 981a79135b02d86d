#pragma once
// Small working images for the algorithm tests.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/PixelBuffer16.h"

// A w x h image of random samples in all four channels.
inline void FillRandom(PixelBuffer16& img, int w, int h, uint32_t seed)
{
    ASSERT_TRUE(img.Create(w, h));
    std::mt19937 rng(seed);
    for (size_t i = 0; i < img.count * 4; ++i) img.pixels[i] = static_cast<uint16_t>(rng());
}

inline bool Same(const PixelBuffer16& a, const PixelBuffer16& b)
{
    return a.width == b.width && a.height == b.height && std::memcmp(a.pixels, b.pixels, a.size) == 0;
}
