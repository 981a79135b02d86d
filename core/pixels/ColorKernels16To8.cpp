// The 16 -> 8 conversion's vector kernels (AVX2 gathers, plain loads, encode
// curve, mantissa curve, AVX-512), their timed choice and whole-image runs.
#include "core/pixels/ColorTables.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/pixels/HotKernel.h"

#if BV_X86_AVX2_KERNELS
#include <immintrin.h>
#endif

#include "core/algorithm/CAlgorithmThread.h"
#include "core/pixels/ColorTablesShared.h"

using namespace colortables;

#if BV_X86_AVX2_KERNELS

namespace {

// How far ahead of the pixels in hand the vector kernels ask for the source
// (bytes): without it a step waits on memory for most of its time (the
// curve kernel took three times as long on a whole image here).
constexpr int kPrefetchAhead = 4096;

// Four byte codes (one per 32-bit lane each) packed into eight output
// pixels in order.
__attribute__((target("avx2"))) inline __m256i Pixels8In(__m256i b, __m256i g, __m256i r, __m256i a)
{
    const __m256i out = _mm256_or_si256(_mm256_or_si256(b, _mm256_slli_epi32(g, 8)),
                                        _mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_slli_epi32(a, 24)));
    return _mm256_permute4x64_epi64(out, 0xD8);
}

// Eight pixels a step: LoadPixels8, then three gathers from the encode
// table.
template <bool Stream = false>
__attribute__((target("avx2"))) size_t Pixels16To8Avx2(const uint16_t* src, uint8_t* dest, size_t count)
{
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const auto* enc = reinterpret_cast<const int*>(g_encodePadded);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        _mm_prefetch(reinterpret_cast<const char*>(src + 4 * i) + kPrefetchAhead, _MM_HINT_T0);
        const Pixels8 p = LoadPixels8(src + 4 * i);
        const __m256i eb = _mm256_and_si256(_mm256_i32gather_epi32(enc, p.b, 1), byte);
        const __m256i eg = _mm256_and_si256(_mm256_i32gather_epi32(enc, p.g, 1), byte);
        const __m256i er = _mm256_and_si256(_mm256_i32gather_epi32(enc, p.r, 1), byte);
        Store256<Stream>(reinterpret_cast<__m256i*>(dest + 4 * i), Pixels8In(eb, eg, er, p.a));
    }
    return i;
}

// LoadPixels8's arithmetic without gathers, eight pixels a step: the blue,
// green and red table indices read out of the registers through small
// arrays, the three codes of each pixel fetched with plain byte loads and
// put together into its word, two pixels to a 64-bit word, the four words
// assembled into a register, the alpha bytes added in place and the lanes
// put back in order.  Gathers are many times slower than plain loads on
// some processors.
template <bool Stream = false>
__attribute__((target("avx2"))) size_t Pixels16To8Lookup(const uint16_t* src, uint8_t* dest, size_t count)
{
    const uint8_t* enc = SrgbEncodeTable;
    alignas(32) uint32_t bIdx[8], gIdx[8], rIdx[8];
    const auto code = [&](int k) {
        return uint64_t(enc[bIdx[k]]) | uint64_t(enc[gIdx[k]]) << 8 | uint64_t(enc[rIdx[k]]) << 16;
    };
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        _mm_prefetch(reinterpret_cast<const char*>(src + 4 * i) + kPrefetchAhead, _MM_HINT_T0);
        const Pixels8 p = LoadPixels8(src + 4 * i);
        _mm256_store_si256(reinterpret_cast<__m256i*>(bIdx), p.b);
        _mm256_store_si256(reinterpret_cast<__m256i*>(gIdx), p.g);
        _mm256_store_si256(reinterpret_cast<__m256i*>(rIdx), p.r);
        const __m256i words = _mm256_setr_epi64x(
            static_cast<long long>(code(0) | code(1) << 32), static_cast<long long>(code(2) | code(3) << 32),
            static_cast<long long>(code(4) | code(5) << 32), static_cast<long long>(code(6) | code(7) << 32));
        // The lanes hold pixels 0, 1, 4, 5, 2, 3, 6, 7.
        const __m256i out = _mm256_or_si256(words, _mm256_slli_epi32(p.a, 24));
        Store256<Stream>(reinterpret_cast<__m256i*>(dest + 4 * i), _mm256_permute4x64_epi64(out, 0xD8));
    }
    return i;
}

// The encode curve in a form vector arithmetic evaluates without table
// reads or blends.  From 256 on the code is trunc(270.08 (x / 65536)^(5/12)
// - 13.58): with x = 2^e (1 + k / 8 + u) for the float's exponent e, the
// top three bits k of its mantissa and the rest u in [0, 1/8), that is
// scale[e] P_k(u) - 13.58, P_k a cubic close to (1 + k / 8 + u)^(5/12).
// Below 256 it is trunc(min(line0(x), line1(x))): below 206 the straight
// piece x 12.92 / 256 + 1/2 of the curve, from there a second, flatter line
// fitted to the codes up to 255.  Both lines lie above the power form from
// 256 on, and the power form read with a small x's exponent (it shares a
// slot with 256 times x) lies above the lines below 256, so the code is
// trunc of the least of the three everywhere.  A negative value (from the
// primaries step) gives a negative line and so code 0 when the codes are
// packed with saturation, as a code of 256 (the top values) becomes 255.
// The sums are exact enough that every 16-bit value truncates to its table
// code: built on first use and checked against the table for every value,
// invalid (the kernel converts nothing) if a single code differs.
struct EncodeCurve {
    alignas(32) float coef[4][8];  // [power of u][k]
    alignas(32) float scale[8];    // by (exponent + 127) & 7, exponents 8..15
    float slope[2] = {}, offset[2] = {};  // the two lines below 256
    bool valid = false;
};

// The power form's scale for each exponent e of a value's float from 256
// on (8..15), by (e + 127) & 7: 270.08 (2^e / 65536)^(5/12).
inline void FillPowerScales(float (&scale)[8])
{
    for (int e = 8; e <= 15; ++e) scale[(e + 127) & 7] = static_cast<float>(270.08 * std::exp2(5.0 * (e - 16) / 12));
}

__attribute__((target("avx2,fma"))) inline __m256i EncodeCurve8(const EncodeCurve& c, __m256i x)
{
    const __m256 xf = _mm256_cvtepi32_ps(x);
    const __m256i bits = _mm256_castps_si256(xf);
    const __m256i k = _mm256_srli_epi32(bits, 20);  // permutes read the low three bits
    const __m256i e = _mm256_srli_epi32(bits, 23);
    // u: the mantissa's low 20 bits under the exponent of 1, less 1.
    const __m256 u = _mm256_sub_ps(
        _mm256_castsi256_ps(_mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0xFFFFF)),
                                            _mm256_set1_epi32(0x3F800000))),
        _mm256_set1_ps(1.0f));
    __m256 p = _mm256_permutevar8x32_ps(_mm256_load_ps(c.coef[3]), k);
    p = _mm256_fmadd_ps(p, u, _mm256_permutevar8x32_ps(_mm256_load_ps(c.coef[2]), k));
    p = _mm256_fmadd_ps(p, u, _mm256_permutevar8x32_ps(_mm256_load_ps(c.coef[1]), k));
    p = _mm256_fmadd_ps(p, u, _mm256_permutevar8x32_ps(_mm256_load_ps(c.coef[0]), k));
    const __m256 power =
        _mm256_fmadd_ps(p, _mm256_permutevar8x32_ps(_mm256_load_ps(c.scale), e), _mm256_set1_ps(-13.58f));
    const __m256 line0 = _mm256_fmadd_ps(xf, _mm256_set1_ps(c.slope[0]), _mm256_set1_ps(c.offset[0]));
    const __m256 line1 = _mm256_fmadd_ps(xf, _mm256_set1_ps(c.slope[1]), _mm256_set1_ps(c.offset[1]));
    return _mm256_cvttps_epi32(_mm256_min_ps(power, _mm256_min_ps(line0, line1)));
}

const EncodeCurve& Curve();

// Eight pixels a step: LoadPixels8, then the encode curve computed, the
// codes packed with saturation (256 to 255) into channel runs per half and
// shuffled into pixels.
template <bool Stream = false>
__attribute__((target("avx2,fma"))) size_t Pixels16To8Curve(const uint16_t* src, uint8_t* dest, size_t count)
{
    const EncodeCurve& c = Curve();
    if (!c.valid) return 0;
    // Each half: b0..b3 g0..g3 r0..r3 a0..a3 to b0 g0 r0 a0 b1 ...
    const __m256i interleave =
        _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3,
                         7, 11, 15);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        _mm_prefetch(reinterpret_cast<const char*>(src + 4 * i) + kPrefetchAhead, _MM_HINT_T0);
        const Pixels8 p = LoadPixels8(src + 4 * i);
        const __m256i bg = _mm256_packus_epi32(EncodeCurve8(c, p.b), EncodeCurve8(c, p.g));
        const __m256i ra = _mm256_packus_epi32(EncodeCurve8(c, p.r), p.a);
        const __m256i bytes = _mm256_shuffle_epi8(_mm256_packus_epi16(bg, ra), interleave);
        // The halves hold pixels 0, 1, 4, 5 and 2, 3, 6, 7.
        Store256<Stream>(reinterpret_cast<__m256i*>(dest + 4 * i), _mm256_permute4x64_epi64(bytes, 0xD8));
    }
    return i;
}

// Checks every 16-bit value against the table.
__attribute__((target("avx2,fma"))) bool CheckCurve(const EncodeCurve& c)
{
    alignas(32) int32_t codes[8];
    for (int32_t x = 0; x < 65536; x += 8) {
        const __m256i v = _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        _mm256_store_si256(reinterpret_cast<__m256i*>(codes), EncodeCurve8(c, v));
        for (int j = 0; j < 8; ++j)
            if (std::clamp(codes[j], 0, 255) != SrgbEncodeTable[x + j]) return false;
    }
    return true;
}

// Fits the cubics (interpolation at the Chebyshev points of each eighth),
// fills the scales, and checks the result.
EncodeCurve MakeCurve()
{
    EncodeCurve c;
    const double pi = std::acos(-1.0);
    for (int k = 0; k < 8; ++k) {
        // Solve for the monomial coefficients through four nodes.
        double a[4][5];
        for (int n = 0; n < 4; ++n) {
            const double u = (0.5 + 0.5 * std::cos((2 * n + 1) * pi / 8)) / 8;
            double pu = 1;
            for (int j = 0; j < 4; ++j, pu *= u) a[n][j] = pu;
            a[n][4] = std::pow(1 + k / 8.0 + u, 5.0 / 12);
        }
        double coef[4];
        SolveLinear(a, coef);
        for (int j = 0; j < 4; ++j) c.coef[j][k] = static_cast<float>(coef[j]);
    }
    FillPowerScales(c.scale);
    c.slope[0] = 12.92f / 256;
    c.offset[0] = 0.5f;
    if (!CpuHasAvx2() || !__builtin_cpu_supports("fma")) return c;
    // The second line: of the slopes through which a line passes within the
    // codes of 206..255, the ones with the widest room for the offset first
    // (middle of the room), until one passes the every-value check.
    struct Line {
        double room, slope, offset;
    };
    std::vector<Line> lines;
    for (int step = 0; step <= 2000; ++step) {
        const double slope = 0.03 + 0.025 * step / 2000;
        double low = -1e9, high = 1e9;
        for (int x = 206; x < 256; ++x) {
            low = std::max(low, SrgbEncodeTable[x] - slope * x);
            high = std::min(high, SrgbEncodeTable[x] + 1 - slope * x);
        }
        if (low < high) lines.push_back({high - low, slope, (low + high) / 2});
    }
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.room > b.room; });
    for (size_t i = 0; i < lines.size() && i < 16 && !c.valid; ++i) {
        c.slope[1] = static_cast<float>(lines[i].slope);
        c.offset[1] = static_cast<float>(lines[i].offset);
        c.valid = CheckCurve(c);
    }
    return c;
}

const EncodeCurve& Curve()
{
    static const EncodeCurve curve = MakeCurve();
    return curve;
}

// The encode curve computed with fewer permutes and fewer float operations
// than EncodeCurve.  From 256 on, with x = 2^e m (m in [1, 2), exponents
// 8..15), the code is trunc(scale[e] P(m) + bias): P of degree six close to
// m^(5/12) over the whole of [1, 2) (interpolation at its seven Chebyshev
// points), summed in Horner's order in m itself (six multiply-adds: the
// float units are what the kernel waits on, and Estrin's order takes eight
// operations for its shorter chains, which the two groups of a step overlap
// anyway), the scale read by one permute
// (EncodeCurve takes five).  Below 256 the codes come from two lines in
// 16-bit integers, sixteen lanes to an instruction: with
// hi(x, k) = floor(x k / 65536), floor((hi(x, 6615) + 1) / 2) below 206
// (the straight piece, x 12.92 / 256 + 1/2, exactly) and
// floor((hi(x, 5985) + 3) / 2) from 206 to 255.  Each line lies at or
// above the code everywhere else, and below 256 the power form, read with
// the scale of 256 times x's exponent (the same slot), lies above them, so
// the least of the three is the code; the alpha bytes never meet the lines.
// Built on first use and checked through the kernel itself for every value
// in each channel; the bias moves by steps of 2e-6 (two units in its last
// place) until the check passes, invalid (the kernel converts nothing) if
// none does.
struct MantissaCurve {
    float coef[7] = {};
    alignas(32) float scale[8] = {};  // by (exponent + 127) & 7
    float bias = -13.58f;
    bool valid = false;
};

// The power form's codes of eight values (32-bit lanes), not yet limited
// by the lines.
__attribute__((target("avx2,fma"))) inline __m256i PowerCodes8(const MantissaCurve& c, __m256i x)
{
    const __m256i bits = _mm256_castps_si256(_mm256_cvtepi32_ps(x));
    const __m256 scale = _mm256_permutevar8x32_ps(_mm256_load_ps(c.scale), _mm256_srli_epi32(bits, 23));
    const __m256 m = _mm256_castsi256_ps(
        _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x7FFFFF)), _mm256_set1_epi32(0x3F800000)));
    __m256 p = _mm256_fmadd_ps(_mm256_set1_ps(c.coef[6]), m, _mm256_set1_ps(c.coef[5]));
    for (int j = 4; j >= 0; --j) p = _mm256_fmadd_ps(p, m, _mm256_set1_ps(c.coef[j]));
    return _mm256_cvttps_epi32(_mm256_fmadd_ps(p, scale, _mm256_set1_ps(c.bias)));
}

// The codes of sixteen values in 16-bit lanes: the power form's (packed
// with saturation) limited by the two lines, (h + 1) / 2 and (h + 3) / 2
// rounded down as averages with 0 and 2.
__attribute__((target("avx2"))) inline __m256i LimitByLines16(__m256i codes, __m256i x)
{
    const __m256i line0 = _mm256_avg_epu16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(6615)), _mm256_setzero_si256());
    const __m256i line1 = _mm256_avg_epu16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(5985)), _mm256_set1_epi16(2));
    return _mm256_min_epu16(codes, _mm256_min_epu16(line0, line1));
}

// Eight pixels' bytes in order from their blue and green codes and their
// red codes and alpha bytes (16-bit lanes, each half b0..b3 g0..g3 and
// r0..r3 a0..a3 of pixels 0, 1, 4, 5 and 2, 3, 6, 7, as LoadPixels8 takes
// them).
__attribute__((target("avx2"))) inline __m256i PixelsInOrder(__m256i bg, __m256i ra)
{
    // Each half: b0..b3 g0..g3 r0..r3 a0..a3 to b0 g0 r0 a0 b1 ...
    const __m256i interleave =
        _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3,
                         7, 11, 15);
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(_mm256_packus_epi16(bg, ra), interleave), 0xD8);
}

// Sixteen pixels a step, two groups of eight side by side, so that the
// long chains of one overlap those of the other; the reds of both groups
// share one register of lines.  Unchecked: the kernel below and the check
// call it.
template <bool Stream>
__attribute__((target("avx2,fma"))) size_t MantissaSteps(const MantissaCurve& c, const uint16_t* src, uint8_t* dest,
                                                         size_t count)
{
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        _mm_prefetch(reinterpret_cast<const char*>(src + 4 * i) + kPrefetchAhead, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(src + 4 * i) + kPrefetchAhead + 64, _MM_HINT_T0);
        const Pixels8 p = LoadPixels8(src + 4 * i);
        const Pixels8 q = LoadPixels8(src + 4 * i + 32);
        const __m256i bgP = LimitByLines16(_mm256_packus_epi32(PowerCodes8(c, p.b), PowerCodes8(c, p.g)),
                                           _mm256_packus_epi32(p.b, p.g));
        const __m256i bgQ = LimitByLines16(_mm256_packus_epi32(PowerCodes8(c, q.b), PowerCodes8(c, q.g)),
                                           _mm256_packus_epi32(q.b, q.g));
        // Each half: the group p's four reds, then q's; the alpha bytes so.
        const __m256i red = LimitByLines16(_mm256_packus_epi32(PowerCodes8(c, p.r), PowerCodes8(c, q.r)),
                                           _mm256_packus_epi32(p.r, q.r));
        const __m256i alpha = _mm256_packus_epi32(p.a, q.a);
        Store256<Stream>(reinterpret_cast<__m256i*>(dest + 4 * i),
                         PixelsInOrder(bgP, _mm256_unpacklo_epi64(red, alpha)));
        Store256<Stream>(reinterpret_cast<__m256i*>(dest + 4 * i + 32),
                         PixelsInOrder(bgQ, _mm256_unpackhi_epi64(red, alpha)));
    }
    return i;
}

// Every 16-bit value through the kernel in each colour channel: a grey
// pixel keeps its value through the primaries step, so each of its three
// bytes must be the table's code.
bool CheckMantissaCurve(const MantissaCurve& c)
{
    constexpr size_t kRun = 256;
    uint16_t src[4 * kRun];
    uint8_t out[4 * kRun];
    for (size_t start = 0; start < 65536; start += kRun) {
        for (size_t i = 0; i < kRun; ++i) {
            const auto v = static_cast<uint16_t>(start + i);
            src[4 * i] = src[4 * i + 1] = src[4 * i + 2] = v;
            src[4 * i + 3] = static_cast<uint16_t>(v ^ 0xA5A5);
        }
        if (MantissaSteps<false>(c, src, out, kRun) != kRun) return false;
        for (size_t i = 0; i < kRun; ++i) {
            const uint8_t code = SrgbEncodeTable[start + i];
            if (out[4 * i] != code || out[4 * i + 1] != code || out[4 * i + 2] != code ||
                out[4 * i + 3] != static_cast<uint8_t>(src[4 * i + 3] >> 8))
                return false;
        }
    }
    return true;
}

MantissaCurve MakeMantissaCurve()
{
    MantissaCurve c;
    const double pi = std::acos(-1.0);
    double a[7][8], coef[7];
    for (int n = 0; n < 7; ++n) {
        const double u = 0.5 * std::cos((2 * n + 1) * pi / 14);
        double pu = 1;
        for (int j = 0; j < 7; ++j, pu *= 1.5 + u) a[n][j] = pu;
        a[n][7] = std::pow(1.5 + u, 5.0 / 12);
    }
    SolveLinear(a, coef);
    for (int j = 0; j < 7; ++j) c.coef[j] = static_cast<float>(coef[j]);
    FillPowerScales(c.scale);
    if (!CpuHasAvx2() || !__builtin_cpu_supports("fma")) return c;
    for (int step = 0; step < 32 && !c.valid; ++step) {
        c.bias = -13.58f + static_cast<float>((step % 2 ? -1 : 1) * ((step + 1) / 2)) * 2e-6f;
        c.valid = CheckMantissaCurve(c);
    }
    return c;
}

const MantissaCurve& Mantissa()
{
    static const MantissaCurve curve = MakeMantissaCurve();
    return curve;
}

template <bool Stream = false>
size_t Pixels16To8Mantissa(const uint16_t* src, uint8_t* dest, size_t count)
{
    const MantissaCurve& c = Mantissa();
    return c.valid ? MantissaSteps<Stream>(c, src, dest, count) : 0;
}

// The work split between the two kinds of execution unit, sixteen pixels a
// step: the vector units do the primaries step (LoadPixels8) and blue's and
// red's codes through the mantissa curve, as MantissaSteps, while the
// integer units read green's codes from the table with plain byte loads,
// its index straight from the source (green takes no primaries step).  The
// curve's float work is what holds the computed kernels back; this one has
// a third less of it and gives the load ports what they otherwise lack.
// The greens are gathered in the lane order of the 16-bit registers that
// hold both groups of eight (kLanePixel[k] the pixel of lane k).
constexpr int kLanePixel[16] = {0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15};

template <bool Stream>
__attribute__((target("avx2,fma"))) size_t SplitSteps(const MantissaCurve& c, const uint16_t* src, uint8_t* dest,
                                                      size_t count)
{
    const uint8_t* enc = SrgbEncodeTable;
    alignas(16) uint8_t greenCodes[16];
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const uint16_t* s = src + 4 * i;
        _mm_prefetch(reinterpret_cast<const char*>(s) + kPrefetchAhead, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(s) + kPrefetchAhead + 64, _MM_HINT_T0);
        for (int k = 0; k < 16; ++k) greenCodes[k] = enc[s[4 * kLanePixel[k] + 1]];
        const Pixels8 p = LoadPixels8(s);
        const Pixels8 q = LoadPixels8(s + 32);
        const __m256i blue = LimitByLines16(_mm256_packus_epi32(PowerCodes8(c, p.b), PowerCodes8(c, q.b)),
                                            _mm256_packus_epi32(p.b, q.b));
        const __m256i red = LimitByLines16(_mm256_packus_epi32(PowerCodes8(c, p.r), PowerCodes8(c, q.r)),
                                           _mm256_packus_epi32(p.r, q.r));
        const __m256i green =
            _mm256_cvtepu8_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(greenCodes)));
        const __m256i alpha = _mm256_packus_epi32(p.a, q.a);
        Store256<Stream>(reinterpret_cast<__m256i*>(dest + 4 * i),
                         PixelsInOrder(_mm256_unpacklo_epi64(blue, green), _mm256_unpacklo_epi64(red, alpha)));
        Store256<Stream>(reinterpret_cast<__m256i*>(dest + 4 * i + 32),
                         PixelsInOrder(_mm256_unpackhi_epi64(blue, green), _mm256_unpackhi_epi64(red, alpha)));
    }
    return i;
}

template <bool Stream = false>
size_t Pixels16To8Split(const uint16_t* src, uint8_t* dest, size_t count)
{
    const MantissaCurve& c = Mantissa();
    return c.valid ? SplitSteps<Stream>(c, src, dest, count) : 0;
}

// Blue's and red's primaries step by pairs of 16-bit words: each pixel's
// B G R A rearranged to B G G R and offset by 2^15 (the signed form
// vpmaddwd reads, the same offset on both words of a pair, so it cancels),
// one vpmaddwd gives 2813 (B - G) and 26104 (R - G) in the pixel's two
// 32-bit lanes, a second 25456 (B - G) and 19630 (R - G), and
//   q = (d a + ((d b + c) >> 16)) >> 16
// (arithmetic shifts) is floor(11523639 d / 2^28) for blue (a 2813, b 25456,
// c 0: the same product split at bit 12) and floor(4979 d / 12500) for red
// (a 26104, b 19630, c 41080), for every difference d of two 16-bit values.  With the own value (the pixel's
// B | G << 16, R | A << 16 words masked to B and R) added, a pixel's
// unclamped blue and red sit side by side in its 64-bit lane.
__attribute__((target("avx2"))) inline __m256i BlueRedOfFour(__m256i s)
{
    const __m256i bggr =
        _mm256_setr_epi8(0, 1, 2, 3, 2, 3, 4, 5, 8, 9, 10, 11, 10, 11, 12, 13, 0, 1, 2, 3, 2, 3, 4, 5, 8, 9, 10, 11, 10, 11, 12, 13);
    const __m256i whole = _mm256_setr_epi16(2813, -2813, -26104, 26104, 2813, -2813, -26104, 26104, 2813, -2813, -26104,
                                            26104, 2813, -2813, -26104, 26104);
    const __m256i part = _mm256_setr_epi16(25456, -25456, -19630, 19630, 25456, -25456, -19630, 19630, 25456, -25456,
                                           -19630, 19630, 25456, -25456, -19630, 19630);
    const __m256i partBias = _mm256_setr_epi32(0, 41080, 0, 41080, 0, 41080, 0, 41080);
    const __m256i pairs = _mm256_xor_si256(_mm256_shuffle_epi8(s, bggr), _mm256_set1_epi16(static_cast<short>(0x8000)));
    const __m256i low = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs, part), partBias), 16);
    const __m256i q = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs, whole), low), 16);
    return _mm256_add_epi32(q, _mm256_and_si256(s, _mm256_set1_epi32(0xFFFF)));
}

// Eight pixels a step with blue and red side by side in one register of
// eight lanes: their primaries step by word pairs (BlueRedOfFour), clamped
// by one pack to 16 bits, the mantissa curve and the lines as MantissaSteps
// on the sixteen values, while green's codes come from the table with
// plain byte loads (its index straight from the source) put together in a
// 64-bit word, and the alpha bytes stay in place.  No 32-bit multiplies, a
// third less float work than three curves, and no store to memory on the
// way.  Unchecked: the kernel below and its check call it.
template <bool Stream>
__attribute__((target("avx2,fma"))) size_t PairsSteps(const MantissaCurve& c, const uint16_t* src, uint8_t* dest,
                                                      size_t count)
{
    const uint8_t* enc = SrgbEncodeTable;
    // Each half's green codes (bytes 0..3 of the word in the low half, 4..7
    // in the high) to the second byte of each 32-bit lane.
    const __m256i greenAt = _mm256_setr_epi8(-1, 0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1, 4, -1, -1, -1,
                                             5, -1, -1, -1, 6, -1, -1, -1, 7, -1, -1);
    const __m256i alphaByte = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i topCode = _mm256_set1_epi16(255);
    const __m256i zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const uint16_t* s = src + 4 * i;
        _mm_prefetch(reinterpret_cast<const char*>(s) + kPrefetchAhead, _MM_HINT_T0);
        // The lanes hold pixels 0, 1, 4, 5 and 2, 3, 6, 7.
        const uint64_t greens = uint64_t(enc[s[1]]) | uint64_t(enc[s[5]]) << 8 | uint64_t(enc[s[17]]) << 16 |
                                uint64_t(enc[s[21]]) << 24 | uint64_t(enc[s[9]]) << 32 | uint64_t(enc[s[13]]) << 40 |
                                uint64_t(enc[s[25]]) << 48 | uint64_t(enc[s[29]]) << 56;
        const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 16));
        const __m256i values = _mm256_packus_epi32(BlueRedOfFour(s0), BlueRedOfFour(s1));
        const __m256i codes = LimitByLines16(_mm256_packus_epi32(PowerCodes8(c, _mm256_unpacklo_epi16(values, zero)),
                                                                 PowerCodes8(c, _mm256_unpackhi_epi16(values, zero))),
                                             values);
        const __m256i greenAlpha = _mm256_packus_epi32(_mm256_srli_epi32(s0, 16), _mm256_srli_epi32(s1, 16));
        const __m256i green = _mm256_shuffle_epi8(_mm256_set1_epi64x(static_cast<long long>(greens)), greenAt);
        // The top values' 256 to 255.
        const __m256i out = _mm256_or_si256(_mm256_or_si256(_mm256_min_epu16(codes, topCode), green),
                                            _mm256_and_si256(greenAlpha, alphaByte));
        Store256<Stream>(reinterpret_cast<__m256i*>(dest + 4 * i), _mm256_permute4x64_epi64(out, 0xD8));
    }
    return i;
}

// Every 16-bit value through the pairs kernel in each channel (grey pixels,
// as CheckMantissaCurve: the float curve as this processor sums it), and
// blue and red over every value against green 0 and 65535; true when each
// byte is the portable loop's.  The integer primaries step is the same on
// every processor; EveryKernelGivesThePortableBytesForEveryDifference holds
// it to the portable loop where a step off by one would change a code.
bool CheckPairs(const MantissaCurve& c)
{
    constexpr size_t kRun = 256;
    uint16_t src[4 * kRun];
    uint8_t out[4 * kRun], want[4 * kRun];
    for (int green : {-1, 0, 65535})
        for (size_t start = 0; start < 65536; start += kRun) {
            for (size_t i = 0; i < kRun; ++i) {
                const auto v = static_cast<uint16_t>(start + i);
                src[4 * i] = v;
                src[4 * i + 1] = green < 0 ? v : static_cast<uint16_t>(green);
                src[4 * i + 2] = static_cast<uint16_t>(65535 - v);
                src[4 * i + 3] = static_cast<uint16_t>(v ^ 0xA5A5);
                if (green < 0) src[4 * i + 2] = v;
            }
            if (PairsSteps<false>(c, src, out, kRun) != kRun) return false;
            ConvertPixels16To8Portable(src, want, kRun);
            if (std::memcmp(out, want, sizeof out) != 0) return false;
        }
    return true;
}

template <bool Stream = false>
size_t Pixels16To8Pairs(const uint16_t* src, uint8_t* dest, size_t count)
{
    static const bool valid = Mantissa().valid && CheckPairs(Mantissa());
    return valid ? PairsSteps<Stream>(Mantissa(), src, dest, count) : 0;
}

#define BV_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))
// GCC 12's AVX-512 headers read an undefined register on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// As MulShift32 on sixteen lanes.
template <bool Signed>
BV_AVX512_TARGET inline __m512i MulShift32x16(__m512i x, __m512i m, unsigned shift)
{
    const __m512i odd = _mm512_srli_epi64(x, 32);
    __m512i pe, po;
    if constexpr (Signed) {
        pe = _mm512_mul_epi32(x, m);
        po = _mm512_mul_epi32(odd, m);
    } else {
        pe = _mm512_mul_epu32(x, m);
        po = _mm512_mul_epu32(odd, m);
    }
    pe = _mm512_srli_epi64(pe, shift);
    po = _mm512_slli_epi64(_mm512_srli_epi64(po, shift), 32);
    return _mm512_mask_blend_epi32(0xAAAA, pe, po);
}

// A 256-entry byte table held in four registers, read at 64 byte indices.
struct ByteTable {
    __m512i part[4];
    BV_AVX512_TARGET explicit ByteTable(const uint8_t* table)
    {
        for (int i = 0; i < 4; ++i) part[i] = _mm512_loadu_si512(table + 64 * i);
    }
    // `high` holds the indices' top bits (movepi8_mask of the indices).
    BV_AVX512_TARGET __m512i Read(__m512i index, __mmask64 high) const
    {
        const __m512i low = _mm512_permutex2var_epi8(part[0], index, part[1]);
        const __m512i top = _mm512_permutex2var_epi8(part[2], index, part[3]);
        return _mm512_mask_blend_epi8(high, low, top);
    }
};

// Sixteen pixels a step: the arithmetic of Pixels16To8Avx2, then the encode
// table read through byte permutes of its run form (g_encodeCoarse,
// g_encodeFine) instead of gathers, with every channel of the sixteen
// pixels in one register, laid out as the output.
template <bool Stream = false>
BV_AVX512_TARGET size_t Pixels16To8Avx512(const uint16_t* src, uint8_t* dest, size_t count)
{
    if (!g_encodeRunsValid) return 0;
    const __m512i low16 = _mm512_set1_epi32(0xFFFF);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i redFactor = _mm512_set1_epi32(4979);
    const __m512i redBias = _mm512_set1_epi32(12500 * 26200);
    const __m512i redDivide = _mm512_set1_epi32(static_cast<int>(1407374884u));
    const __m512i redUnbias = _mm512_set1_epi32(26200);
    const __m512i blueFactor = _mm512_set1_epi32(11523639);
    const __m512i evenWords = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i oddWords = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    const __m512i highByte = _mm512_set1_epi32(0xFF00);
    const __m512i lowByte = _mm512_set1_epi32(0xFF);
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const __m512i highNibble = _mm512_set1_epi8(static_cast<char>(0xF0));
    const __m512i fineFrom = _mm512_set1_epi8(16);
    const __m512i one = _mm512_set1_epi8(1);
    const ByteTable coarseBase(g_encodeCoarse[0]), coarseFirst(g_encodeCoarse[1]), coarseSecond(g_encodeCoarse[2]);
    const ByteTable fineBase(g_encodeFine[0]), fineRise(g_encodeFine[1]);
    constexpr __mmask64 kAlpha = 0x8888888888888888ull;
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        _mm_prefetch(reinterpret_cast<const char*>(src + 4 * i) + kPrefetchAhead, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(src + 4 * i) + kPrefetchAhead + 64, _MM_HINT_T0);
        const __m512i q0 = _mm512_loadu_si512(src + 4 * i);
        const __m512i q1 = _mm512_loadu_si512(src + 4 * i + 32);
        const __m512i bgw = _mm512_permutex2var_epi32(q0, evenWords, q1);  // B | G << 16
        const __m512i raw = _mm512_permutex2var_epi32(q0, oddWords, q1);   // R | A << 16
        const __m512i b = _mm512_and_si512(bgw, low16);
        const __m512i g = _mm512_srli_epi32(bgw, 16);
        const __m512i r = _mm512_and_si512(raw, low16);
        const __m512i n = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(r, g), redFactor), redBias);
        __m512i r2 = _mm512_sub_epi32(_mm512_add_epi32(r, MulShift32x16<false>(n, redDivide, 44)), redUnbias);
        __m512i b2 = _mm512_add_epi32(b, MulShift32x16<true>(_mm512_sub_epi32(b, g), blueFactor, 28));
        r2 = _mm512_min_epi32(_mm512_max_epi32(r2, zero), low16);
        b2 = _mm512_min_epi32(_mm512_max_epi32(b2, zero), low16);
        // High and low bytes of the three values, each pixel's in the byte
        // order of its output.
        const __m512i hi = _mm512_or_si512(
            _mm512_or_si512(_mm512_srli_epi32(b2, 8), _mm512_and_si512(g, highByte)),
            _mm512_slli_epi32(_mm512_and_si512(r2, highByte), 8));
        const __m512i lo = _mm512_or_si512(
            _mm512_or_si512(_mm512_and_si512(b2, lowByte), _mm512_slli_epi32(_mm512_and_si512(g, lowByte), 8)),
            _mm512_slli_epi32(_mm512_and_si512(r2, lowByte), 16));
        const __mmask64 hiTop = _mm512_movepi8_mask(hi);
        __m512i coarse = coarseBase.Read(hi, hiTop);
        coarse = _mm512_mask_add_epi8(coarse, _mm512_cmpgt_epu8_mask(lo, coarseFirst.Read(hi, hiTop)), coarse, one);
        coarse = _mm512_mask_add_epi8(coarse, _mm512_cmpgt_epu8_mask(lo, coarseSecond.Read(hi, hiTop)), coarse, one);
        // Values below 4096 by sixteens: index (h << 4) | (l >> 4).
        const __m512i fineIndex = _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi16(hi, 4), highNibble),
                                                  _mm512_and_si512(_mm512_srli_epi16(lo, 4), nibble));
        const __mmask64 fineTop = _mm512_movepi8_mask(fineIndex);
        __m512i fine = fineBase.Read(fineIndex, fineTop);
        fine = _mm512_mask_add_epi8(
            fine, _mm512_cmpgt_epu8_mask(_mm512_and_si512(lo, nibble), fineRise.Read(fineIndex, fineTop)), fine, one);
        __m512i out = _mm512_mask_blend_epi8(_mm512_cmplt_epu8_mask(hi, fineFrom), coarse, fine);
        out = _mm512_mask_blend_epi8(kAlpha, out, raw);  // alpha: the high byte of A
        if constexpr (Stream) _mm512_stream_si512(reinterpret_cast<__m512i*>(dest + 4 * i), out);
        else _mm512_storeu_si512(dest + 4 * i, out);
    }
    return i;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool CpuHasAvx512Vbmi()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has;
}

// The kernel for where AVX-512 VBMI is missing: the plain loads, the
// gathers or either computed curve, whichever converted a run fastest when
// first asked.  Gathers are quick on some processors and many times slower
// on others; all give the same bytes, so the choice never shows in a result.
int FasterAvx2Kernel()
{
    static const int kernel = [] {
        const std::pair<int, size_t (*)(const uint16_t*, uint8_t*, size_t)> kernels[] = {
            {kVectorAvx2Lookup, Pixels16To8Lookup<false>}, {kVectorAvx2, Pixels16To8Avx2<false>},
            {kVectorAvx2Curve, Pixels16To8Curve<false>}, {kVectorAvx2Mantissa, Pixels16To8Mantissa<false>},
            {kVectorAvx2Split, Pixels16To8Split<false>}, {kVectorAvx2Pairs, Pixels16To8Pairs<false>}};
        const int fastest = FastestKernel(kernels);
        return fastest ? fastest : int(kVectorAvx2);
    }();
    return kernel;
}

}  // namespace

#endif

namespace {

template <bool Stream>
size_t VectorRun16To8(int kernel, const uint16_t* src, uint8_t* dest, size_t count)
{
#if BV_X86_AVX2_KERNELS
    if (kernel == kVectorAvx2 && CpuHasAvx2()) return Pixels16To8Avx2<Stream>(src, dest, count);
    if (kernel == kVectorAvx512 && CpuHasAvx512Vbmi()) return Pixels16To8Avx512<Stream>(src, dest, count);
    if (kernel == kVectorAvx2Curve && CpuHasAvx2()) return Pixels16To8Curve<Stream>(src, dest, count);
    if (kernel == kVectorAvx2Lookup && CpuHasAvx2()) return Pixels16To8Lookup<Stream>(src, dest, count);
    if (kernel == kVectorAvx2Mantissa && CpuHasAvx2()) return Pixels16To8Mantissa<Stream>(src, dest, count);
    if (kernel == kVectorAvx2Split && CpuHasAvx2()) return Pixels16To8Split<Stream>(src, dest, count);
    if (kernel == kVectorAvx2Pairs && CpuHasAvx2()) return Pixels16To8Pairs<Stream>(src, dest, count);
    if (kernel == kVectorAvx2Fastest && CpuHasAvx2()) return VectorRun16To8<Stream>(FasterAvx2Kernel(), src, dest, count);
#endif
    (void)kernel;
    (void)src;
    (void)dest;
    (void)count;
    return 0;
}

}  // namespace

namespace colortables {

std::atomic<int> g_kernelChoice{0};

}  // namespace colortables

namespace {

// The chosen kernel's whole steps from the start; the pixels done.
template <bool Stream>
size_t ConvertPixels16To8Steps(const uint16_t* src, uint8_t* dest, size_t count)
{
    size_t done = 0;
    const int chosen = g_kernelChoice.load(std::memory_order_relaxed);
    if (chosen > 0) {
        done = VectorRun16To8<Stream>(chosen, src, dest, count);
    } else if (chosen == 0) {
#if BV_X86_AVX2_KERNELS
        // AVX-512 sixteen pixels a step, then the rest (or all) eight a step.
        if (CpuHasAvx512Vbmi()) done = Pixels16To8Avx512<Stream>(src, dest, count);
        if (CpuHasAvx2())
            done += VectorRun16To8<Stream>(FasterAvx2Kernel(), src + 4 * done, dest + 4 * done, count - done);
#endif
    }
    return done;
}

}  // namespace

size_t ConvertPixels16To8Vector(int kernel, const uint16_t* src, uint8_t* dest, size_t count)
{
    return VectorRun16To8<false>(kernel, src, dest, count);
}

int ChoosePixels16To8Kernel(int kernel) { return g_kernelChoice.exchange(kernel); }

int Pixels16To8KernelTaken()
{
#if BV_X86_AVX2_KERNELS
    if (CpuHasAvx512Vbmi()) return kVectorAvx512;
    if (CpuHasAvx2()) return FasterAvx2Kernel();
#endif
    return kPortableOnly;
}

void ConvertPixels16To8(const uint16_t* src, uint8_t* dest, size_t count)
{
    const size_t done = ConvertPixels16To8Steps<false>(src, dest, count);
    if (done < count) ConvertPixels16To8Portable(src + 4 * done, dest + 4 * done, count - done);
}

namespace colortables {

void ConvertPixels16To8Streamed(const uint16_t* src, uint8_t* dest, size_t count)
{
#if BV_X86_AVX2_KERNELS
    const size_t head = std::min(count, ((64 - reinterpret_cast<uintptr_t>(dest) % 64) % 64) / 4);
    if (reinterpret_cast<uintptr_t>(dest) % 4 == 0 && count - head >= 64) {
        ConvertPixels16To8(src, dest, head);
        const size_t done = head + ConvertPixels16To8Steps<true>(src + 4 * head, dest + 4 * head, count - head);
        _mm_sfence();
        ConvertPixels16To8(src + 4 * done, dest + 4 * done, count - done);
        return;
    }
#endif
    ConvertPixels16To8(src, dest, count);
}

std::atomic<int> g_storesChoice{kStoresAsChosen};

// Whether a large image stores its vector steps plainly rather than past
// the caches.  As chosen, it does on the calling thread alone where an
// AVX2 kernel converts: those kernels take more than twice as
// long a pixel as the memory traffic of a whole image on one thread, so the
// run is bound by their instructions, plain stores retire into the caches
// and the lines go back to memory behind the next pixels, where stores past
// the caches held the same kernels back by a few per cent (the gathers' by
// up to a fifth).  The sixteen-pixel AVX-512 kernel is near the memory's
// pace and keeps the streamed stores, which save reading the destination's
// lines; so do runs over the help threads, which share the memory's
// bandwidth.
bool StoresPlainly()
{
    const int stores = g_storesChoice.load(std::memory_order_relaxed);
    if (stores != kStoresAsChosen) return stores == kStoresPlain;
    if (GetAlgorithmThread().HelpThreadCount() > 0) return false;
#if BV_X86_AVX2_KERNELS
    const int chosen = g_kernelChoice.load(std::memory_order_relaxed);
    return chosen == 0 ? !CpuHasAvx512Vbmi() : chosen != kVectorAvx512;
#else
    return true;
#endif
}

}  // namespace colortables
