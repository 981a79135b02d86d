#include "core/kernels/Dct8x8.h"

#include <algorithm>

const uint8_t kZigzagOfNatural[64] = {
    0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42,
    3,  8,  12, 17, 25, 30, 41, 43, 9,  11, 18, 24, 31, 40, 44, 53,
    10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60,
    21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};

namespace {

// cos/sin products scaled by 2^13.
constexpr int64_t k0_298631336 = 2446;
constexpr int64_t k0_390180644 = 3196;
constexpr int64_t k0_541196100 = 4433;
constexpr int64_t k0_765366865 = 6270;
constexpr int64_t k0_899976223 = 7373;
constexpr int64_t k1_175875602 = 9633;
constexpr int64_t k1_306562965 = 10703;
constexpr int64_t k1_306562965b = 10704;  // the second even term rounds up
constexpr int64_t k1_501321110 = 12299;
constexpr int64_t k1_961570560 = 16069;
constexpr int64_t k2_053119869 = 16819;
constexpr int64_t k2_562915447 = 20995;
constexpr int64_t k3_072711026 = 25172;

inline int64_t Descale(int64_t x, int bits) { return (x + (int64_t(1) << (bits - 1))) >> bits; }

// The odd part shared by both directions: inputs t4..t7, outputs o1, o3,
// o5, o7 still scaled by 2^13.
struct Odd {
    int64_t o1, o3, o5, o7;
};

Odd OddPart(int64_t t4, int64_t t5, int64_t t6, int64_t t7)
{
    int64_t z1 = t4 + t7, z2 = t5 + t6, z3 = t4 + t6, z4 = t5 + t7;
    const int64_t z5 = (z3 + z4) * k1_175875602;
    t4 *= k0_298631336;
    t5 *= k2_053119869;
    t6 *= k3_072711026;
    t7 *= k1_501321110;
    z1 *= -k0_899976223;
    z2 *= -k2_562915447;
    z3 = z3 * -k1_961570560 + z5;
    z4 = z4 * -k0_390180644 + z5;
    return {t7 + z1 + z4, t6 + z2 + z3, t5 + z2 + z4, t4 + z1 + z3};
}

// One forward 1-D pass over 8 values `stride` apart.  dcShift and acBits:
// how the outputs are descaled (see the callers).
template <typename In>
void Forward1D(const In* in, int64_t* out, int stride, int dcShift, int acBits)
{
    const int64_t d0 = in[0], d1 = in[stride], d2 = in[2 * stride], d3 = in[3 * stride];
    const int64_t d4 = in[4 * stride], d5 = in[5 * stride], d6 = in[6 * stride], d7 = in[7 * stride];
    const int64_t t0 = d0 + d7, t7 = d0 - d7, t1 = d1 + d6, t6 = d1 - d6;
    const int64_t t2 = d2 + d5, t5 = d2 - d5, t3 = d3 + d4, t4 = d3 - d4;
    const int64_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    out[0] = dcShift ? Descale(t10 + t11, dcShift) : t10 + t11;
    out[4 * stride] = dcShift ? Descale(t10 - t11, dcShift) : t10 - t11;
    out[2 * stride] = Descale(t12 * k0_541196100 + t13 * k1_306562965, acBits);
    out[6 * stride] = Descale(t13 * k0_541196100 - t12 * k1_306562965b, acBits);
    const Odd o = OddPart(t4, t5, t6, t7);
    out[1 * stride] = Descale(o.o1, acBits);
    out[3 * stride] = Descale(o.o3, acBits);
    out[5 * stride] = Descale(o.o5, acBits);
    out[7 * stride] = Descale(o.o7, acBits);
}

// One inverse 1-D pass; outputs descaled by `bits`.
void Inverse1D(const int64_t* in, int64_t* out, int stride, int bits)
{
    const int64_t c0 = in[0], c1 = in[stride], c2 = in[2 * stride], c3 = in[3 * stride];
    const int64_t c4 = in[4 * stride], c5 = in[5 * stride], c6 = in[6 * stride], c7 = in[7 * stride];
    // Even part.
    const int64_t z1 = (c2 + c6) * k0_541196100;
    const int64_t e2 = z1 - c6 * (k1_306562965b + k0_541196100);  // c2 x 0.541 - c6 x 1.307
    const int64_t e3 = z1 + c2 * k0_765366865;                     // c2 x 1.307 + c6 x 0.541
    const int64_t e0 = (c0 + c4) * 8192, e1 = (c0 - c4) * 8192;
    const int64_t t10 = e0 + e3, t13 = e0 - e3, t11 = e1 + e2, t12 = e1 - e2;
    // Odd part: the transpose of the forward one.
    const Odd o = OddPart(c7, c5, c3, c1);
    out[0] = Descale(t10 + o.o1, bits);
    out[7 * stride] = Descale(t10 - o.o1, bits);
    out[1 * stride] = Descale(t11 + o.o3, bits);
    out[6 * stride] = Descale(t11 - o.o3, bits);
    out[2 * stride] = Descale(t12 + o.o5, bits);
    out[5 * stride] = Descale(t12 - o.o5, bits);
    out[3 * stride] = Descale(t13 + o.o7, bits);
    out[4 * stride] = Descale(t13 - o.o7, bits);
}

}  // namespace

void ForwardDct8x8(const int32_t* samples, int16_t* coefficients)
{
    int64_t rows[64], cols[64];
    // Rows: plain sums for 0 and 4, the rest descaled by 2^13.
    for (int r = 0; r < 8; ++r) Forward1D(samples + 8 * r, rows + 8 * r, 1, 0, 13);
    // Columns: 0 and 4 divided by 8, the rest by 2^16 (2^13 and the 8).
    for (int c = 0; c < 8; ++c) Forward1D(rows + c, cols + c, 8, 3, 16);
    for (int i = 0; i < 64; ++i)
        coefficients[kZigzagOfNatural[i]] = static_cast<int16_t>(std::clamp<int64_t>(cols[i], -32768, 32767));
}

void InverseDct8x8(const int16_t* coefficients, int32_t* samples)
{
    int64_t in[64], cols[64], out[64];
    for (int i = 0; i < 64; ++i) in[i] = coefficients[kZigzagOfNatural[i]];
    for (int c = 0; c < 8; ++c) Inverse1D(in + c, cols + c, 8, 13);
    for (int r = 0; r < 8; ++r) Inverse1D(cols + 8 * r, out + 8 * r, 1, 16);
    for (int i = 0; i < 64; ++i) samples[i] = static_cast<int32_t>(out[i]);
}
