/*
 * Tests the 8x8 forward and inverse DCT against a slow floating-point reference. The forward
 * transform takes samples in row order and writes integer coefficients in zigzag order, which the
 * inverse reads back. The reference stays in natural order, so kZigzagOfNatural links the two when
 * they are compared.
 */
#include "core/kernels/Dct8x8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// The orthonormal 2-D DCT-II, in natural order.
void ReferenceDct(const int32_t* s, double* out)
{
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
            double sum = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    sum += s[8 * y + x] * std::cos((2 * y + 1) * u * M_PI / 16) * std::cos((2 * x + 1) * v * M_PI / 16);
            // The zero frequency needs the smaller factor to keep the transform orthonormal. A
            // flat block of 16 gives 0.125 x 64 x 16 = 128.
            const double cu = u ? 0.5 : std::sqrt(0.125), cv = v ? 0.5 : std::sqrt(0.125);
            out[8 * u + v] = cu * cv * sum;
        }
}

}  // namespace

TEST(Dct8x8, ZigzagTableIsAPermutationStartingAsJpegs)
{
    bool seen[64] = {};
    // With 64 writes into 64 flags, all end up set only if no position repeats.
    for (int i = 0; i < 64; ++i) seen[kZigzagOfNatural[i]] = true;
    for (bool s : seen) EXPECT_TRUE(s);
    EXPECT_EQ(kZigzagOfNatural[8], 2);
    EXPECT_EQ(kZigzagOfNatural[16], 3);
    EXPECT_EQ(kZigzagOfNatural[63], 63);
}

TEST(Dct8x8, FlatBlock)
{
    int32_t s[64];
    std::fill(s, s + 64, 16);
    int16_t c[64];
    ForwardDct8x8(s, c);
    EXPECT_EQ(c[0], 128);
    for (int i = 1; i < 64; ++i) EXPECT_EQ(c[i], 0) << i;
    int32_t back[64];
    InverseDct8x8(c, back);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(back[i], 16);
    int16_t dc[64] = {};
    // A lone first coefficient spreads evenly over the block: 80 / 8 = 10.
    dc[0] = 80;
    InverseDct8x8(dc, back);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(back[i], 10);
}

TEST(Dct8x8, MatchesTheOrthonormalTransformAndInverts)
{
    // The fixed seed makes a failing block reproducible.
    std::mt19937 rng(3);
    for (int block = 0; block < 20; ++block) {
        int32_t s[64];
        for (int& v : s) v = int(rng() % 256) - 128;
        double ref[64];
        ReferenceDct(s, ref);
        int16_t c[64];
        ForwardDct8x8(s, c);
        for (int i = 0; i < 64; ++i) ASSERT_NEAR(c[kZigzagOfNatural[i]], ref[i], 1.0) << block << " " << i;
        int32_t back[64];
        InverseDct8x8(c, back);
        // Coefficients are stored as integers, so the round trip is allowed a small error.
        for (int i = 0; i < 64; ++i) ASSERT_NEAR(back[i], s[i], 2) << block << " " << i;
    }
    // A single horizontal frequency comes out at its zigzag place.
    int32_t s[64];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) s[8 * y + x] = int(std::lround(100 * std::cos((2 * x + 1) * M_PI / 16)));
    int16_t c[64];
    ForwardDct8x8(s, c);
    EXPECT_NEAR(c[1], 566, 1);  // (0, 1) is zigzag 1: 8 x 400 / (2 sqrt 8)
    EXPECT_NEAR(c[2], 0, 1);    // (1, 0) is zigzag 2
}
