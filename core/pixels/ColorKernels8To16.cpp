// The 8 -> 16 conversion's kernels: the table sums, the AVX2 gathers, plain
// loads, computed curve and vector sums, their timed choice and whole-image runs.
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

#include "core/pixels/ColorTablesShared.h"

using namespace colortables;

namespace {

// The 8 -> 16 conversion as sums of small tables (10 KB, all in the
// first-level cache), plain loads and no gathers.  MixWithGreen's quotient
// floor((f G - (f - o) C) / 10^6) is p(G) - q(C) - [pm(G) < qm(C)], where
// p, pm are the quotient and remainder of f G by 10^6 and q, qm those of
// (f - o) C; the comparison is a carry: both remainders are replaced by
// their ranks among all 512 of them (the order is all that matters), and
// rank(pm) + 512 - rank(qm) reaches 512 exactly when pm >= qm.  One 64-bit
// word holds that 10-bit sum below blue (16 bits) and green (16 bits), so
// blue's table entry, C - q(C) - 1 with the rank part, plus green's entry
// gives blue | green << 16 at bit 9; a second word does red and alpha.
// The tables are built on first use and checked against MixWithGreen for
// every pair; one difference and the kernel converts nothing.
struct SumTables {
    alignas(64) uint64_t green[256][2];  // blue's and red's green parts
    alignas(64) uint64_t blue[256];
    alignas(64) uint64_t red[256];
    alignas(64) uint64_t alpha[256];
    bool valid = false;
};

constexpr int kSumShift = 9;  // the compare field's width less its carry

// Fills one channel's own-part table and the green parts of one mix.
void FillSumTables(int64_t fromGreen, int64_t own, uint64_t* ownPart, uint64_t* greenPart)
{
    const int64_t fromOwn = fromGreen - own;
    int64_t pm[256], qm[256];
    for (int x = 0; x < 256; ++x) {
        pm[x] = fromGreen * SrgbDecodeTable[x] % kMillion;
        qm[x] = fromOwn * SrgbDecodeTable[x] % kMillion;
    }
    std::vector<int64_t> order(pm, pm + 256);
    order.insert(order.end(), qm, qm + 256);
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    const auto rank = [&](int64_t v) {
        return static_cast<uint64_t>(std::lower_bound(order.begin(), order.end(), v) - order.begin());
    };
    for (int x = 0; x < 256; ++x) {
        const int64_t d = SrgbDecodeTable[x];
        ownPart[x] = (512 - rank(qm[x])) + (static_cast<uint64_t>(d - fromOwn * d / kMillion - 1) << kSumShift);
        greenPart[x] = rank(pm[x]) + (static_cast<uint64_t>(fromGreen * d / kMillion) << kSumShift);
    }
}

// One pixel through the tables: B | G << 16 | R << 32 | A << 48.
inline uint64_t SumTablesPixel(const SumTables& t, const uint8_t* s)
{
    const uint64_t* g = t.green[s[1]];
    const uint64_t lo = t.blue[s[0]] + g[0];
    const uint64_t hi = t.red[s[2]] + g[1] + t.alpha[s[3]];
    return static_cast<uint32_t>(lo >> kSumShift) | static_cast<uint64_t>(static_cast<uint32_t>(hi >> kSumShift)) << 32;
}

SumTables MakeSumTables()
{
    SumTables t;
    uint64_t greenBlue[256], greenRed[256];
    FillSumTables(kBlueFromGreen, kBlueOwn, t.blue, greenBlue);
    FillSumTables(kRedFromGreen, kRedOwn, t.red, greenRed);
    for (int x = 0; x < 256; ++x) {
        t.green[x][0] = greenBlue[x] + (static_cast<uint64_t>(SrgbDecodeTable[x]) << (16 + kSumShift));
        t.green[x][1] = greenRed[x];
        t.alpha[x] = static_cast<uint64_t>(Alpha8To16(static_cast<uint8_t>(x))) << (16 + kSumShift);
    }
    // Every blue-green and red-green pair, and every alpha, against the
    // portable loop (which the every-pair test holds to the double sums).
    bool same = true;
    for (int c = 0; c < 256 && same; ++c)
        for (int g = 0; g < 256 && same; ++g) {
            const uint8_t px[4] = {uint8_t(c), uint8_t(g), uint8_t(c), uint8_t(g)};
            uint16_t want[4];
            ConvertPixels8To16FromSrgbPortable(px, want, 1);
            const uint64_t v = SumTablesPixel(t, px);
            for (int k = 0; k < 4; ++k) same = same && uint16_t(v >> (16 * k)) == want[k];
        }
    t.valid = same;
    return t;
}

const SumTables& Srgb8SumTables()
{
    static const SumTables tables = MakeSumTables();
    return tables;
}

// Every pixel; 0 where the tables failed their check or the words are not
// little-endian.
size_t Srgb8To16TableSums(const uint8_t* src, uint16_t* dest, size_t count)
{
    if constexpr (std::endian::native != std::endian::little) return 0;
    const SumTables& t = Srgb8SumTables();
    if (!t.valid) return 0;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t v = SumTablesPixel(t, src + 4 * i);
        std::memcpy(dest + 4 * i, &v, 8);
    }
    return count;
}

}  // namespace

#if BV_X86_AVX2_KERNELS

namespace {

// The working blue and red of an 8-bit sRGB pixel depend on that channel and
// green alone: tables of every pair for the kernels that read them (gathers
// or plain loads), made when one of them first runs.  Blue is kept beside
// the decoded green, both indexed by the low half of the pixel's
// little-endian word: [green * 256 + blue] holds blue | green << 16, the
// first two output samples at once.  Red is indexed [red * 256 + green] (the
// middle two bytes of that word); entries are whole words so that the vector
// kernel gathers them directly.
struct PairTables {
    alignas(64) uint32_t blueGreen[65536];
    alignas(64) uint32_t red[65536];
};

const PairTables& Srgb8PairTables()
{
    static const PairTables* tables = [] {
        static PairTables t;
        for (int c = 0; c < 256; ++c) {
            for (int g = 0; g < 256; ++g) {
                const int32_t dc = SrgbDecodeTable[c], dg = SrgbDecodeTable[g];
                t.blueGreen[g * 256 + c] = MixWithGreen(dc, dg, kBlueFromGreen, kBlueOwn) | static_cast<uint32_t>(dg) << 16;
                t.red[c * 256 + g] = MixWithGreen(dc, dg, kRedFromGreen, kRedOwn);
            }
        }
        return &t;
    }();
    return *tables;
}

// The 16-bit alpha of eight 8-bit pixels (one a 32-bit lane): a << 8, and
// 65535 for an opaque 255.
__attribute__((target("avx2"))) inline __m256i Alpha16x8(__m256i px)
{
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i a = _mm256_srli_epi32(px, 24);
    return _mm256_or_si256(_mm256_slli_epi32(a, 8), _mm256_and_si256(_mm256_cmpeq_epi32(a, byte), byte));
}

// Eight working pixels from their halves, B | G << 16 and R | A << 16 in a
// lane each: interleaved into four-sample pixels and stored.
template <bool Stream>
__attribute__((target("avx2"))) inline void StoreWorking8(uint16_t* dest, __m256i lo, __m256i hi)
{
    const __m256i p0 = _mm256_unpacklo_epi32(lo, hi);  // pixels 0, 1 | 4, 5
    const __m256i p1 = _mm256_unpackhi_epi32(lo, hi);  // pixels 2, 3 | 6, 7
    auto* o = reinterpret_cast<__m256i*>(dest);
    Store256<Stream>(o, _mm256_permute2x128_si256(p0, p1, 0x20));
    Store256<Stream>(o + 1, _mm256_permute2x128_si256(p0, p1, 0x31));
}

// Eight pixels a step: one load of the source words, two gathers from the
// tables, the alpha widened in registers, then the halves interleaved into
// four-sample pixels.
template <bool Stream>
__attribute__((target("avx2"))) size_t Srgb8To16Avx2(const uint8_t* src, uint16_t* dest, size_t count)
{
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const PairTables& tables = Srgb8PairTables();
    const auto* bg = reinterpret_cast<const int*>(tables.blueGreen);
    const auto* red = reinterpret_cast<const int*>(tables.red);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
        const __m256i lo = _mm256_i32gather_epi32(bg, _mm256_and_si256(px, low16), 4);
        const __m256i r = _mm256_i32gather_epi32(red, _mm256_and_si256(_mm256_srli_epi32(px, 8), low16), 4);
        StoreWorking8<Stream>(dest + 4 * i, lo, _mm256_or_si256(r, _mm256_slli_epi32(Alpha16x8(px), 16)));
    }
    return i;
}

// The words of `table` at the eight indices in `index`, by plain loads.
__attribute__((target("avx2"))) inline __m256i TableWords8(const uint32_t* table, const uint32_t* index)
{
    const auto word = [&](int k) { return _mm_cvtsi32_si128(static_cast<int>(table[index[k]])); };
    const __m128i lo = _mm_unpacklo_epi64(_mm_unpacklo_epi32(word(0), word(1)), _mm_unpacklo_epi32(word(2), word(3)));
    const __m128i hi = _mm_unpacklo_epi64(_mm_unpacklo_epi32(word(4), word(5)), _mm_unpacklo_epi32(word(6), word(7)));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// The same conversion without gathers (gathers are many times slower than
// loads on some processors), eight pixels a step: one load of the source
// words, the two table indices of each pixel computed in registers and read
// out through a small array, the two table words of each pixel fetched with
// plain loads and assembled into the two halves, the alpha widened in
// registers.  The last pixels go one at a time.  Returns the pixels done
// (all of them).
template <bool Stream>
__attribute__((target("avx2"))) size_t Srgb8To16Lookup(const uint8_t* src, uint16_t* dest, size_t count)
{
    const PairTables& tables = Srgb8PairTables();
    const uint32_t* bg = tables.blueGreen;
    const uint32_t* red = tables.red;
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    alignas(32) uint32_t bgIndex[8], redIndex[8];
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
        _mm256_store_si256(reinterpret_cast<__m256i*>(bgIndex), _mm256_and_si256(px, low16));
        _mm256_store_si256(reinterpret_cast<__m256i*>(redIndex), _mm256_and_si256(_mm256_srli_epi32(px, 8), low16));
        StoreWorking8<Stream>(dest + 4 * i, TableWords8(bg, bgIndex),
                              _mm256_or_si256(TableWords8(red, redIndex), _mm256_slli_epi32(Alpha16x8(px), 16)));
    }
    for (; i < count; ++i) {
        uint32_t px;
        std::memcpy(&px, src + 4 * i, 4);
        const uint32_t a = px >> 24;
        // a << 8, and 65535 for an opaque 255.
        const uint32_t a16 = (a << 8) | ((a + 1) >> 8) * 0xFF;
        const uint64_t out = bg[px & 0xFFFF] | static_cast<uint64_t>(red[(px >> 8) & 0xFFFF] | a16 << 16) << 32;
        std::memcpy(dest + 4 * i, &out, 8);
    }
    return count;
}

// The table sums' arithmetic in 32-bit lanes, eight pixels a step: each
// entry's fields (blue's and red's sums with their 10-bit compare field,
// green << 9) fit 25 bits, so a pixel's four samples, still 9 bits up, are
// one 16-byte green entry plus blue's word and red's 16-byte entry, read
// with plain loads straight into a register and added there.  Shifted down
// and packed to 16 bits, two such registers are two pixels in order, and
// four pixels fill a 256-bit store; the alpha is widened in registers.  The tables (9 KB, in the first-level
// cache) are made on first use and every blue-green and red-green pair is
// converted through the kernel and compared with the portable loop; one
// difference and the kernel converts nothing.
struct VectorSumTables {
    alignas(64) uint32_t green[256][4];  // blue's green part, green << 9, red's green part, 0
    alignas(64) uint32_t red[256][4];    // 0, 0, red's own part, 0
    alignas(64) uint32_t blue[256];      // blue's own part
    bool valid = false;
};

// The four samples of one pixel, 9 bits up, in the lanes of a register.
__attribute__((target("avx2"))) inline __m128i VectorSumsPixel(const VectorSumTables& t, const uint8_t* s)
{
    uint32_t px;
    std::memcpy(&px, s, 4);
    const __m128i bg = _mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(t.green[(px >> 8) & 0xFF])),
                                     _mm_cvtsi32_si128(static_cast<int>(t.blue[px & 0xFF])));
    return _mm_add_epi32(bg, _mm_load_si128(reinterpret_cast<const __m128i*>(t.red[(px >> 16) & 0xFF])));
}

// Four working pixels from the sums of pixels k, k + 1, k + 2, k + 3 of
// `s` and their alpha (one 32-bit lane each of `alpha16`, in order).
__attribute__((target("avx2"))) inline __m256i VectorSums4(const VectorSumTables& t, const uint8_t* s, __m128i alpha16)
{
    const __m256i even =
        _mm256_inserti128_si256(_mm256_castsi128_si256(VectorSumsPixel(t, s)), VectorSumsPixel(t, s + 8), 1);
    const __m256i odd =
        _mm256_inserti128_si256(_mm256_castsi128_si256(VectorSumsPixel(t, s + 4)), VectorSumsPixel(t, s + 12), 1);
    const __m256i words = _mm256_packus_epi32(_mm256_srli_epi32(even, kSumShift), _mm256_srli_epi32(odd, kSumShift));
    return _mm256_or_si256(words, _mm256_slli_epi64(_mm256_cvtepu32_epi64(alpha16), 48));
}

// Eight pixels a step through `t`; the pixels done.
template <bool Stream>
__attribute__((target("avx2"))) size_t VectorSumsRun(const VectorSumTables& t, const uint8_t* src, uint16_t* dest,
                                                     size_t count)
{
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const uint8_t* s = src + 4 * i;
        const __m256i alpha = Alpha16x8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
        auto* o = reinterpret_cast<__m256i*>(dest + 4 * i);
        Store256<Stream>(o, VectorSums4(t, s, _mm256_castsi256_si128(alpha)));
        Store256<Stream>(o + 1, VectorSums4(t, s + 16, _mm256_extracti128_si256(alpha, 1)));
    }
    return i;
}

VectorSumTables MakeVectorSumTables()
{
    VectorSumTables t;
    uint64_t blueOwn[256], blueGreen[256], redOwn[256], redGreen[256];
    FillSumTables(kBlueFromGreen, kBlueOwn, blueOwn, blueGreen);
    FillSumTables(kRedFromGreen, kRedOwn, redOwn, redGreen);
    // The parts' low 32 bits: every sum fits 25 bits, so the words' carries
    // past bit 31 never reach a result.
    for (int x = 0; x < 256; ++x) {
        t.green[x][0] = static_cast<uint32_t>(blueGreen[x]);
        t.green[x][1] = static_cast<uint32_t>(SrgbDecodeTable[x]) << kSumShift;
        t.green[x][2] = static_cast<uint32_t>(redGreen[x]);
        t.green[x][3] = 0;
        t.red[x][0] = t.red[x][1] = t.red[x][3] = 0;
        t.red[x][2] = static_cast<uint32_t>(redOwn[x]);
        t.blue[x] = static_cast<uint32_t>(blueOwn[x]);
    }
    if (!CpuHasAvx2()) return t;
    // Every blue-green and red-green pair, and every alpha, through the
    // kernel against the portable loop.
    std::vector<uint8_t> pairs(4 * 65536);
    for (size_t k = 0; k < 65536; ++k) {
        const auto c = static_cast<uint8_t>(k), g = static_cast<uint8_t>(k >> 8);
        pairs[4 * k] = c, pairs[4 * k + 1] = g, pairs[4 * k + 2] = c, pairs[4 * k + 3] = static_cast<uint8_t>(c + g);
    }
    std::vector<uint16_t> want(4 * 65536), got(4 * 65536);
    ConvertPixels8To16FromSrgbPortable(pairs.data(), want.data(), 65536);
    t.valid = VectorSumsRun<false>(t, pairs.data(), got.data(), 65536) == 65536 && got == want;
    return t;
}

const VectorSumTables& Srgb8VectorSumTables()
{
    static const VectorSumTables tables = MakeVectorSumTables();
    return tables;
}

// Every whole step; 0 where the tables failed their check.
template <bool Stream>
size_t Srgb8To16VectorSums(const uint8_t* src, uint16_t* dest, size_t count)
{
    if constexpr (std::endian::native != std::endian::little) return 0;
    const VectorSumTables& tables = Srgb8VectorSumTables();
    return tables.valid ? VectorSumsRun<Stream>(tables, src, dest, count) : 0;
}

// The sRGB decode of a byte computed: the bytes fall into eight runs of 32
// (by their top three bits), and in each a cubic in the byte's place in the
// run (float, fused multiply-adds, coefficients read by permutes) rounded to
// the nearest integer gives the table value or one off; two 32-bit masks a
// run say where one is added or taken away.  Bytes below 11 take the curve's
// straight piece, byte x 65536 / (256 x 12.92), rounded.  The cubics are
// fitted (least squares) when first asked and every byte is checked against
// SrgbDecodeTable; one left over (an error of two) and the kernel converts
// nothing.
struct DecodeCurve {
    alignas(32) float coef[4][8];  // [power of the place][run]
    alignas(32) int32_t up[8], down[8];
    bool valid = false;
};

constexpr int32_t kDecodeLinearBelow = 11;
constexpr float kDecodeLinearSlope = static_cast<float>(65536.0 / (256.0 * 12.92));

// Bit `place` of the mask of each lane's run.
__attribute__((target("avx2"))) inline __m256i MaskBit8(const int32_t* masks, __m256i run, __m256i place)
{
    const __m256i m = _mm256_permutevar8x32_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(masks)), run);
    return _mm256_and_si256(_mm256_srlv_epi32(m, place), _mm256_set1_epi32(1));
}

__attribute__((target("avx2,fma"))) inline __m256i DecodeBytes8(const DecodeCurve& c, __m256i byte)
{
    const __m256i run = _mm256_srli_epi32(byte, 5);
    const __m256i place = _mm256_and_si256(byte, _mm256_set1_epi32(31));
    const __m256 u = _mm256_cvtepi32_ps(place);
    __m256 p = _mm256_permutevar8x32_ps(_mm256_load_ps(c.coef[3]), run);
    p = _mm256_fmadd_ps(p, u, _mm256_permutevar8x32_ps(_mm256_load_ps(c.coef[2]), run));
    p = _mm256_fmadd_ps(p, u, _mm256_permutevar8x32_ps(_mm256_load_ps(c.coef[1]), run));
    p = _mm256_fmadd_ps(p, u, _mm256_permutevar8x32_ps(_mm256_load_ps(c.coef[0]), run));
    const __m256 line = _mm256_mul_ps(_mm256_cvtepi32_ps(byte), _mm256_set1_ps(kDecodeLinearSlope));
    const __m256i onLine = _mm256_cmpgt_epi32(_mm256_set1_epi32(kDecodeLinearBelow), byte);
    const __m256i v = _mm256_cvtps_epi32(_mm256_blendv_ps(p, line, _mm256_castsi256_ps(onLine)));
    return _mm256_sub_epi32(_mm256_add_epi32(v, MaskBit8(c.up, run, place)), MaskBit8(c.down, run, place));
}

// MixWithGreen on eight lanes: the quotient estimated in float (off by at
// most one), then set right by the remainder, which 32-bit wrapping
// arithmetic gives exactly (it lies within -10^6 .. 2 10^6).
__attribute__((target("avx2,fma"))) inline __m256i MixWithGreen8(__m256i c, __m256i g, int32_t fromGreen, int32_t own)
{
    const __m256i d = _mm256_sub_epi32(g, c);
    const __m256i n = _mm256_add_epi32(_mm256_mullo_epi32(d, _mm256_set1_epi32(fromGreen)),
                                       _mm256_mullo_epi32(c, _mm256_set1_epi32(own)));
    const __m256 estimate = _mm256_fmadd_ps(_mm256_cvtepi32_ps(d), _mm256_set1_ps(float(fromGreen) / 1e6f),
                                            _mm256_mul_ps(_mm256_cvtepi32_ps(c), _mm256_set1_ps(float(own) / 1e6f)));
    __m256i q = _mm256_cvtps_epi32(_mm256_floor_ps(estimate));
    const __m256i rem = _mm256_sub_epi32(n, _mm256_mullo_epi32(q, _mm256_set1_epi32(int32_t(kMillion))));
    q = _mm256_add_epi32(q, _mm256_cmpgt_epi32(_mm256_setzero_si256(), rem));                   // below: one less
    q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(rem, _mm256_set1_epi32(int32_t(kMillion) - 1)));  // a whole more
    return _mm256_add_epi32(c, q);
}

__attribute__((target("avx2,fma"))) bool CheckDecodeCurve(const DecodeCurve& c)
{
    alignas(32) int32_t v[8];
    for (int32_t x = 0; x < 256; x += 8) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(v),
                           DecodeBytes8(c, _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))));
        for (int j = 0; j < 8; ++j)
            if (v[j] != SrgbDecodeTable[x + j]) return false;
    }
    return true;
}

DecodeCurve MakeDecodeCurve()
{
    DecodeCurve c;
    for (int run = 0; run < 8; ++run) {
        // Normal equations of the least-squares cubic over the run's bytes
        // (the first run from the end of the straight piece).
        double a[4][5] = {};
        for (int place = run == 0 ? kDecodeLinearBelow : 0; place < 32; ++place) {
            const double pw[4] = {1.0, double(place), double(place) * place, double(place) * place * place};
            for (int row = 0; row < 4; ++row) {
                for (int col = 0; col < 4; ++col) a[row][col] += pw[row] * pw[col];
                a[row][4] += pw[row] * SrgbDecodeTable[32 * run + place];
            }
        }
        double coef[4];
        SolveLinear(a, coef);
        for (int j = 0; j < 4; ++j) c.coef[j][run] = static_cast<float>(coef[j]);
        // What the kernel's arithmetic gives before the masks, a byte at a time.
        for (int place = 0; place < 32; ++place) {
            const int byte = 32 * run + place;
            const float u = static_cast<float>(place);
            const float p = byte < kDecodeLinearBelow
                                ? static_cast<float>(byte) * kDecodeLinearSlope
                                : std::fma(std::fma(std::fma(c.coef[3][run], u, c.coef[2][run]), u, c.coef[1][run]), u,
                                           c.coef[0][run]);
            const long off = SrgbDecodeTable[byte] - std::lrint(p);
            if (off == 1) c.up[run] |= int32_t(1u << place);
            if (off == -1) c.down[run] |= int32_t(1u << place);
        }
    }
    c.valid = CpuHasAvx2() && __builtin_cpu_supports("fma") && CheckDecodeCurve(c);
    return c;
}

const DecodeCurve& Srgb8Decode()
{
    static const DecodeCurve curve = MakeDecodeCurve();
    return curve;
}

// Eight pixels a step without table reads: each channel decoded by the
// cubics, blue and red mixed with green in integers, the alpha widened.
template <bool Stream>
__attribute__((target("avx2,fma"))) size_t Srgb8To16Computed(const uint8_t* src, uint16_t* dest, size_t count)
{
    const DecodeCurve& c = Srgb8Decode();
    if (!c.valid) return 0;
    const __m256i byte = _mm256_set1_epi32(0xFF);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
        const __m256i db = DecodeBytes8(c, _mm256_and_si256(px, byte));
        const __m256i dg = DecodeBytes8(c, _mm256_and_si256(_mm256_srli_epi32(px, 8), byte));
        const __m256i dr = DecodeBytes8(c, _mm256_and_si256(_mm256_srli_epi32(px, 16), byte));
        const __m256i b = MixWithGreen8(db, dg, kBlueFromGreen, kBlueOwn);
        const __m256i r = MixWithGreen8(dr, dg, kRedFromGreen, kRedOwn);
        StoreWorking8<Stream>(dest + 4 * i, _mm256_or_si256(b, _mm256_slli_epi32(dg, 16)),
                              _mm256_or_si256(r, _mm256_slli_epi32(Alpha16x8(px), 16)));
    }
    return i;
}

// The gathers, the plain loads, the computed form or the table sums,
// whichever converted a run fastest when first asked (the same bytes every
// way).
int FastestSrgb8To16Kernel()
{
    static const int kernel = [] {
        const std::pair<int, size_t (*)(const uint8_t*, uint16_t*, size_t)> kernels[] = {
            {kVectorAvx2, Srgb8To16Avx2<false>}, {kVectorAvx2Lookup, Srgb8To16Lookup<false>},
            {kVectorAvx2Curve, Srgb8To16Computed<false>}, {kTableSums, Srgb8To16TableSums},
            {kVectorAvx2Sums, Srgb8To16VectorSums<false>}};
        const int fastest = FastestKernel(kernels);
        return fastest ? fastest : int(kVectorAvx2);
    }();
    return kernel;
}

template <bool Stream>
size_t Srgb8To16AvxKernel(int kernel, const uint8_t* src, uint16_t* dest, size_t count)
{
    if (!CpuHasAvx2()) return 0;
    switch (kernel) {
    case kVectorAvx2: return Srgb8To16Avx2<Stream>(src, dest, count);
    case kVectorAvx2Lookup: return Srgb8To16Lookup<Stream>(src, dest, count);
    case kVectorAvx2Curve: return Srgb8To16Computed<Stream>(src, dest, count);
    case kVectorAvx2Sums: return Srgb8To16VectorSums<Stream>(src, dest, count);
    case kVectorAvx2Fastest: return Srgb8To16AvxKernel<Stream>(FastestSrgb8To16Kernel(), src, dest, count);
    case kTableSums: return Srgb8To16TableSums(src, dest, count);
    default: return 0;
    }
}

}  // namespace

#endif

namespace {

std::atomic<int> g_kernel8To16Choice{0};

// One 8 -> 16 kernel by id: the table sums on any processor, the others
// where it has AVX2.
template <bool Stream>
size_t Srgb8To16Kernel(int kernel, const uint8_t* src, uint16_t* dest, size_t count)
{
    if (kernel == kTableSums) return Srgb8To16TableSums(src, dest, count);
#if BV_X86_AVX2_KERNELS
    return Srgb8To16AvxKernel<Stream>(kernel, src, dest, count);
#else
    return 0;
#endif
}

// The kernel the default choice runs: the fastest of the AVX2 ones and the
// table sums where the processor has AVX2, else the table sums.
int DefaultSrgb8To16Kernel()
{
#if BV_X86_AVX2_KERNELS
    if (CpuHasAvx2()) return kVectorAvx2Fastest;
#endif
    return kTableSums;
}

// The chosen 8 -> 16 kernel's whole steps from the start; the pixels done.
template <bool Stream>
size_t Srgb8To16Steps(const uint8_t* src, uint16_t* dest, size_t count)
{
    const int chosen = g_kernel8To16Choice.load(std::memory_order_relaxed);
    if (chosen < 0) return 0;
    return Srgb8To16Kernel<Stream>(chosen > 0 ? chosen : DefaultSrgb8To16Kernel(), src, dest, count);
}

}  // namespace

size_t ConvertPixels8To16FromSrgbVector(int kernel, const uint8_t* src, uint16_t* dest, size_t count)
{
    return Srgb8To16Kernel<false>(kernel, src, dest, count);
}

int ChoosePixels8To16Kernel(int kernel) { return g_kernel8To16Choice.exchange(kernel); }

void ConvertPixels8To16FromSrgb(const uint8_t* src, uint16_t* dest, size_t count)
{
    const size_t done = Srgb8To16Steps<false>(src, dest, count);
    if (done < count) ConvertPixels8To16FromSrgbPortable(src + 4 * done, dest + 4 * done, count - done);
}

namespace colortables {

// Runs of a whole image: the same bytes as the plain runs, but the vector
// steps store past the caches (from the first 64-byte aligned destination
// pixel on), so that the destination's lines are not read before they are
// filled.  The fence orders those stores before the run is reported done.
void ConvertPixels8To16FromSrgbStreamed(const uint8_t* src, uint16_t* dest, size_t count)
{
#if BV_X86_AVX2_KERNELS
    if (CpuHasAvx2()) {
        const size_t head = std::min(count, ((64 - reinterpret_cast<uintptr_t>(dest) % 64) % 64) / 8);
        if (reinterpret_cast<uintptr_t>(dest) % 8 == 0 && count - head >= 64) {
            ConvertPixels8To16FromSrgb(src, dest, head);
            const size_t done = head + Srgb8To16Steps<true>(src + 4 * head, dest + 4 * head, count - head);
            _mm_sfence();
            ConvertPixels8To16FromSrgb(src + 4 * done, dest + 4 * done, count - done);
            return;
        }
    }
#endif
    ConvertPixels8To16FromSrgb(src, dest, count);
}

}  // namespace colortables
