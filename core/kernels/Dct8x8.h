#pragma once
// The 8 x 8 integer DCT pair of the JPEG optimiser (13-bit fixed-point
// constants, the accurate integer form).  Coefficients are orthonormal
// DCT-II values (the DC is the sum of the samples / 8) stored in zigzag
// order.
#include <cstdint>

// Natural index (u x 8 + v, u the vertical frequency) -> zigzag position.
extern const uint8_t kZigzagOfNatural[64];

// 64 samples in natural order -> 64 coefficients in zigzag order.
void ForwardDct8x8(const int32_t* samples, int16_t* coefficients);
// 64 coefficients in zigzag order -> 64 samples in natural order, without
// level shift or clamping.
void InverseDct8x8(const int16_t* coefficients, int32_t* samples);
