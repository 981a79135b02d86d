#pragma once
// What the colour conversion files (ColorTables.cpp, ColorKernels8To16.cpp,
// ColorKernels16To8.cpp, DitherWavefront.cpp) share: the encode and dither
// tables derived from SrgbEncodeTable, the integer primaries and green mixes,
// the timed choice between kernels that give the same bytes, and the vector
// kernels' runs that store past the caches.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/pixels/ColorTables.h"
#include "core/pixels/HotKernel.h"

#if BV_X86_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace colortables {

// SrgbEncodeTable with room after its end, for 4-byte gathers.
alignas(64) extern uint8_t g_encodePadded[65536 + 4];
// SrgbEncodeTable in byte look-up form (ColorTables.cpp says how).
alignas(64) extern uint8_t g_encodeCoarse[3][256];
alignas(64) extern uint8_t g_encodeFine[2][256];
extern bool g_encodeRunsValid;
// Each 16-bit value's code and spread error steps (ColorTables.cpp).
alignas(64) extern uint32_t g_ditherSteps[65536];

// The 16 -> 8 kernel chosen by ChoosePixels16To8Kernel.
extern std::atomic<int> g_kernelChoice;
// How large images store, as ChooseStores16To8 set it.
extern std::atomic<int> g_storesChoice;

// Images from this many pixels on are converted over the help threads.
constexpr size_t kSpreadFrom = size_t(1) << 20;

inline uint16_t Alpha8To16(uint8_t a) { return a == 255 ? 65535 : static_cast<uint16_t>(a << 8); }

// The working blue and red from decoded values, without the double
// arithmetic: 0.958839 c + 0.041166 g is c + (41166 (g - c) + 5 c) / 10^6,
// and 0.715146 c + 0.284856 g is c + (284856 (g - c) + 2 c) / 10^6, whose
// floor equals the truncated double sum for every pair of decoded values
// (the every-pair test holds each kernel to the double arithmetic).
constexpr int32_t kBlueFromGreen = 41166, kBlueOwn = 5;
constexpr int32_t kRedFromGreen = 284856, kRedOwn = 2;
constexpr int64_t kMillion = 1000000;

inline uint16_t MixWithGreen(int32_t c, int32_t g, int32_t fromGreen, int32_t own)
{
    // Made non-negative before dividing: the numerator is above -2 10^10.
    constexpr int64_t kBias = 20000;
    const int64_t n = int64_t(fromGreen) * (g - c) + int64_t(own) * c + kBias * kMillion;
    return static_cast<uint16_t>(c + n / kMillion - kBias);
}

// Working red and blue to sRGB primaries, v + k (v - g) truncated and
// clamped, in integers: k = 4979 / 12500 for red exactly, and a 28-bit
// fixed point for blue that gives the same value as the exact product for
// every difference of two 16-bit values.
inline int32_t RedToSrgbPrimary(int32_t v, int32_t g)
{
    // Floor division by 12,500 of 4979 (v - g), made non-negative first.
    constexpr int32_t kBias = 26200;
    const uint32_t n = static_cast<uint32_t>(4979 * (v - g) + 12500 * kBias);
    return std::clamp(v + static_cast<int32_t>(n / 12500u) - kBias, 0, 65535);
}

inline int32_t BlueToSrgbPrimary(int32_t v, int32_t g)
{
    return std::clamp(v + static_cast<int32_t>((static_cast<int64_t>(v - g) * 11523639) >> 28), 0, 65535);
}

#if BV_X86_AVX2_KERNELS

// A 32-byte store; with Stream, past the caches (the address must be
// 32-byte aligned): a whole image converted at once is not read again soon,
// and a plain store would first read every destination line it fills.
template <bool Stream>
__attribute__((target("avx2"))) inline void Store256(__m256i* p, __m256i v)
{
    if constexpr (Stream) _mm256_stream_si256(p, v);
    else _mm256_storeu_si256(p, v);
}

// The N unknowns of N linear equations (each row: N coefficients, then the
// right-hand side), by elimination without pivoting: the polynomial fits'
// systems are well conditioned.
template <int N>
void SolveLinear(double (&a)[N][N + 1], double (&x)[N])
{
    for (int col = 0; col < N; ++col)
        for (int row = col + 1; row < N; ++row) {
            const double f = a[row][col] / a[col][col];
            for (int j = col; j <= N; ++j) a[row][j] -= f * a[col][j];
        }
    for (int row = N - 1; row >= 0; --row) {
        double v = a[row][N];
        for (int j = row + 1; j < N; ++j) v -= a[row][j] * x[j];
        x[row] = v / a[row][row];
    }
}

// The two 32-bit lanes of each 64-bit lane of `x`, each multiplied (as the
// mul instruction takes them, signed or not) by `m` and shifted right by
// `Shift`; the low 32 bits of each result.  One shift brings the wanted bits
// of the odd lanes' products into their high halves.
template <bool Signed, int Shift>
__attribute__((target("avx2"))) inline __m256i MulShift32(__m256i x, __m256i m)
{
    const __m256i odd = _mm256_srli_epi64(x, 32);
    __m256i pe, po;
    if constexpr (Signed) {
        pe = _mm256_mul_epi32(x, m);
        po = _mm256_mul_epi32(odd, m);
    } else {
        pe = _mm256_mul_epu32(x, m);
        po = _mm256_mul_epu32(odd, m);
    }
    pe = _mm256_srli_epi64(pe, Shift);
    if constexpr (Shift >= 32) po = _mm256_srli_epi64(po, Shift - 32);
    else po = _mm256_slli_epi64(po, 32 - Shift);
    return _mm256_blend_epi32(pe, po, 0xAA);
}

// The three colour values of eight pixels after the primaries step (the
// same integer arithmetic as RedToSrgbPrimary and BlueToSrgbPrimary, the
// division by 12,500 as a multiply by 2^44 / 12500 rounded up, exact below
// 2^30), each in a 32-bit lane, and the alpha's high byte.  The pixels are
// taken in the order 0, 1, 4, 5, 2, 3, 6, 7 (the kernels put them back).
struct Pixels8 {
    __m256i b, g, r, a;
};

__attribute__((target("avx2"))) inline Pixels8 LoadPixels8(const uint16_t* src)
{
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i zero = _mm256_setzero_si256();
    const auto* s = reinterpret_cast<const __m256i*>(src);
    const __m256 q0 = _mm256_castsi256_ps(_mm256_loadu_si256(s));
    const __m256 q1 = _mm256_castsi256_ps(_mm256_loadu_si256(s + 1));
    const __m256i bgw = _mm256_castps_si256(_mm256_shuffle_ps(q0, q1, 0x88));  // B | G << 16
    const __m256i raw = _mm256_castps_si256(_mm256_shuffle_ps(q0, q1, 0xDD));  // R | A << 16
    Pixels8 p;
    const __m256i b = _mm256_and_si256(bgw, low16);
    p.g = _mm256_srli_epi32(bgw, 16);
    const __m256i r = _mm256_and_si256(raw, low16);
    p.a = _mm256_srli_epi32(raw, 24);
    const __m256i n = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(r, p.g), _mm256_set1_epi32(4979)),
                                       _mm256_set1_epi32(12500 * 26200));
    const __m256i r2 = _mm256_sub_epi32(
        _mm256_add_epi32(r, MulShift32<false, 44>(n, _mm256_set1_epi32(static_cast<int>(1407374884u)))),
        _mm256_set1_epi32(26200));
    const __m256i b2 =
        _mm256_add_epi32(b, MulShift32<true, 28>(_mm256_sub_epi32(b, p.g), _mm256_set1_epi32(11523639)));
    p.r = _mm256_min_epi32(_mm256_max_epi32(r2, zero), low16);
    p.b = _mm256_min_epi32(_mm256_max_epi32(b2, zero), low16);
    return p;
}

// Which of `kernels` (by their ids) converts a run of pseudo-random pixels
// fastest: how the kernels that give the same bytes are chosen between,
// once, on the processor at hand.  The run (65,536 pixels, a few
// milliseconds for all the kernels) is long enough that the larger tables
// are read from beyond the first two cache levels as on a whole image,
// where a short run that keeps them near ranks the kernels otherwise.  The
// kernels take turns in five rounds, so that a change in the machine's
// load falls on all of them, and each keeps its shortest time.  A kernel
// that converts less than the whole run (its check failed) is never chosen.
template <class In, class Out, size_t N>
int FastestKernel(const std::pair<int, size_t (*)(const In*, Out*, size_t)> (&kernels)[N])
{
    constexpr size_t kPixels = 65536;
    std::vector<In> src(4 * kPixels);
    uint32_t seed = 1;
    for (In& v : src) v = static_cast<In>((seed = seed * 1664525u + 1013904223u) >> (32 - 8 * sizeof(In)));
    std::vector<Out> out(4 * kPixels);
    // A first round builds the tables and finds the kernels that convert.
    bool usable[N];
    for (size_t k = 0; k < N; ++k) usable[k] = kernels[k].second(src.data(), out.data(), kPixels) == kPixels;
    std::chrono::steady_clock::duration best[N];
    std::fill(best, best + N, std::chrono::steady_clock::duration::max());
    for (int round = 0; round < 5; ++round)
        for (size_t k = 0; k < N; ++k) {
            if (!usable[k]) continue;
            const auto start = std::chrono::steady_clock::now();
            kernels[k].second(src.data(), out.data(), kPixels);
            best[k] = std::min(best[k], std::chrono::steady_clock::now() - start);
        }
    const size_t fastest = size_t(std::min_element(best, best + N) - best);
    return usable[fastest] ? kernels[fastest].first : 0;
}

#endif

// Whole-image runs whose vector steps store past the caches.
void ConvertPixels8To16FromSrgbStreamed(const uint8_t* src, uint16_t* dest, size_t count);
void ConvertPixels16To8Streamed(const uint16_t* src, uint8_t* dest, size_t count);
// Whether a large image stores its vector steps plainly.
bool StoresPlainly();

}  // namespace colortables
