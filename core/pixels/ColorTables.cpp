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

#include "core/algorithm/CAlgorithm.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"

uint16_t SrgbDecodeTable[256];
uint16_t AdobeDecodeTable[256];
uint8_t SrgbEncodeTable[65536];

namespace {

// SrgbEncodeTable with room after its end, for 4-byte gathers.
alignas(64) uint8_t g_encodePadded[65536 + 4];
// SrgbEncodeTable in a form byte look-ups can read (no gathers).  From
// 4096 on, indexed by the high byte h of the value: the code at h * 256 and
// the low bytes, less one, after which the code has risen once and twice
// more (255: not in this run).  Below 4096, indexed by the value / 16: the
// code at its start and the low nibble, less one, after which it rises
// (255: it does not).  Filled and checked against the table by
// InitColorTables; g_encodeRunsValid is false if a run ever rose more.
alignas(64) uint8_t g_encodeCoarse[3][256];
alignas(64) uint8_t g_encodeFine[2][256];
bool g_encodeRunsValid = false;

// For every 16-bit value v of a channel (sRGB primaries): its 8-bit code in
// the low byte, and the error v - decode(code) spread to the neighbours as
// whole steps: one fifth in bits 8..19 and two fifths in bits 20..31 (both
// signed, truncated toward zero as integer division does).  Errors stay
// far inside 12 bits (the largest is under 600).
alignas(64) uint32_t g_ditherSteps[65536];

void MakeDitherSteps()
{
    for (int32_t v = 0; v < 65536; ++v) {
        const uint8_t code = SrgbEncodeTable[v];
        const int32_t err = v - static_cast<int32_t>(SrgbDecodeTable[code]);
        const int32_t two = err * 2 / 5, one = err / 5;
        g_ditherSteps[v] = code | (static_cast<uint32_t>(one) & 0xFFFu) << 8 | static_cast<uint32_t>(two) << 20;
    }
}

// Images from this many pixels on are converted over the help threads.
constexpr size_t kSpreadFrom = size_t(1) << 20;

}  // namespace

void InitColorTables()
{
    for (int i = 0; i < 256; ++i) {
        const double a = i / 256.0;
        const double v = a < 0.0404499 ? a / 12.92 : std::pow((a + 0.055) / 1.055, 2.4);
        SrgbDecodeTable[i] = static_cast<uint16_t>(v * 65536.0 + 0.5);
        AdobeDecodeTable[i] = static_cast<uint16_t>(std::pow(a, 563.0 / 256.0) * 65536.0 + 0.5);
    }
    for (int i = 0; i < 65536; ++i) {
        const double a = i / 65536.0;
        const double v = a < 0.0031308 ? a * 12.92 : 1.055 * std::pow(a, 1.0 / 2.4) - 0.055;
        const double e = std::trunc(v * 256.0 + 0.5);
        SrgbEncodeTable[i] = static_cast<uint8_t>(e > 255.0 ? 255.0 : e);
    }
    std::memcpy(g_encodePadded, SrgbEncodeTable, sizeof SrgbEncodeTable);
    bool valid = true;
    for (int h = 0; h < 256; ++h) {
        const uint8_t* run = SrgbEncodeTable + h * 256;
        g_encodeCoarse[0][h] = run[0];
        g_encodeCoarse[1][h] = g_encodeCoarse[2][h] = 255;
        int rises = 0;
        for (int l = 1; l < 256; ++l) {
            const int step = run[l] - run[l - 1];
            if (step == 0) continue;
            if (step > 1 || rises >= 2) valid = valid && h < 16;  // runs below 4096 are read finely
            else g_encodeCoarse[1 + rises++][h] = static_cast<uint8_t>(l - 1);
        }
    }
    for (int k = 0; k < 256; ++k) {
        const uint8_t* run = SrgbEncodeTable + k * 16;
        g_encodeFine[0][k] = run[0];
        g_encodeFine[1][k] = 255;
        int rises = 0;
        for (int l = 1; l < 16; ++l) {
            const int step = run[l] - run[l - 1];
            if (step == 0) continue;
            if (step > 1 || rises >= 1) valid = false;
            else g_encodeFine[1][k] = static_cast<uint8_t>(l - 1), ++rises;
        }
    }
    g_encodeRunsValid = valid;
    MakeDitherSteps();
}

namespace {

// The tables are ready before any code of the program runs, so a test, a
// tool or a thread started early never reads zeros.
const bool g_tablesReady = (InitColorTables(), true);

inline uint16_t Alpha8To16(uint8_t a) { return a == 255 ? 65535 : static_cast<uint16_t>(a << 8); }


}  // namespace

namespace {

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

}  // namespace

BV_HOT_KERNEL void ConvertPixels8To16FromSrgbPortable(const uint8_t* src, uint16_t* dest, size_t count)
{
    const uint16_t* d = SrgbDecodeTable;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* s = src + 4 * i;
        uint16_t* o = dest + 4 * i;
        const int32_t b = d[s[0]], g = d[s[1]], r = d[s[2]];
        o[0] = MixWithGreen(b, g, kBlueFromGreen, kBlueOwn);
        o[1] = static_cast<uint16_t>(g);
        o[2] = MixWithGreen(r, g, kRedFromGreen, kRedOwn);
        o[3] = Alpha8To16(s[3]);
    }
}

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

// A 32-byte store; with Stream, past the caches (the address must be
// 32-byte aligned): a whole image converted at once is not read again soon,
// and a plain store would first read every destination line it fills.
template <bool Stream>
__attribute__((target("avx2"))) inline void Store256(__m256i* p, __m256i v)
{
    if constexpr (Stream) _mm256_stream_si256(p, v);
    else _mm256_storeu_si256(p, v);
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

BV_HOT_KERNEL void ConvertPixels8To16FromAdobeRgb(const uint8_t* src, uint16_t* dest, size_t count)
{
    // Adobe RGB values keep their primaries; the transfer curve of the
    // working form is the sRGB one.
    const uint16_t* d = SrgbDecodeTable;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* s = src + 4 * i;
        uint16_t* o = dest + 4 * i;
        o[0] = d[s[0]];
        o[1] = d[s[1]];
        o[2] = d[s[2]];
        o[3] = Alpha8To16(s[3]);
    }
}

namespace {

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

}  // namespace

void ConvertPixel16To8(const uint16_t* src, uint8_t* dest)
{
    const int g = src[1];
    dest[0] = SrgbEncodeTable[BlueToSrgbPrimary(src[0], g)];
    dest[1] = SrgbEncodeTable[g];
    dest[2] = SrgbEncodeTable[RedToSrgbPrimary(src[2], g)];
    dest[3] = static_cast<uint8_t>(src[3] >> 8);
}


BV_HOT_KERNEL void ConvertPixels16To8Portable(const uint16_t* src, uint8_t* dest, size_t count)
{
    // Two passes over short runs: the arithmetic (vectorised) into index
    // arrays, then the table look-ups.
    constexpr size_t kRun = 256;
    int32_t rIdx[kRun], bIdx[kRun];
    for (size_t start = 0; start < count; start += kRun) {
        const size_t n = std::min(kRun, count - start);
        const uint16_t* s = src + 4 * start;
        for (size_t i = 0; i < n; ++i) {
            const int32_t g = s[4 * i + 1];
            rIdx[i] = RedToSrgbPrimary(s[4 * i + 2], g);
            bIdx[i] = BlueToSrgbPrimary(s[4 * i], g);
        }
        uint8_t* o = dest + 4 * start;
        for (size_t i = 0; i < n; ++i) {
            o[4 * i] = SrgbEncodeTable[bIdx[i]];
            o[4 * i + 1] = SrgbEncodeTable[s[4 * i + 1]];
            o[4 * i + 2] = SrgbEncodeTable[rIdx[i]];
            o[4 * i + 3] = static_cast<uint8_t>(s[4 * i + 3] >> 8);
        }
    }
}

#if BV_X86_AVX2_KERNELS

namespace {

// How far ahead of the pixels in hand the vector kernels ask for the source
// (bytes): without it a step waits on memory for most of its time (the
// curve kernel took three times as long on a whole image here).
constexpr int kPrefetchAhead = 4096;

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
// points), summed in Estrin's order (three rounds of multiply-adds where
// Horner's takes six) in m itself, the scale read by one permute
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
    const __m256 m2 = _mm256_mul_ps(m, m);
    const __m256 low = _mm256_fmadd_ps(_mm256_set1_ps(c.coef[1]), m, _mm256_set1_ps(c.coef[0]));
    const __m256 mid = _mm256_fmadd_ps(_mm256_set1_ps(c.coef[3]), m, _mm256_set1_ps(c.coef[2]));
    const __m256 high = _mm256_fmadd_ps(_mm256_set1_ps(c.coef[6]), m2,
                                        _mm256_fmadd_ps(_mm256_set1_ps(c.coef[5]), m, _mm256_set1_ps(c.coef[4])));
    const __m256 p = _mm256_fmadd_ps(high, _mm256_mul_ps(m2, m2), _mm256_fmadd_ps(mid, m2, low));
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
            {kVectorAvx2Curve, Pixels16To8Curve<false>}, {kVectorAvx2Mantissa, Pixels16To8Mantissa<false>}};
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
    if (kernel == kVectorAvx2Fastest && CpuHasAvx2()) return VectorRun16To8<Stream>(FasterAvx2Kernel(), src, dest, count);
#endif
    (void)kernel;
    (void)src;
    (void)dest;
    (void)count;
    return 0;
}

std::atomic<int> g_kernelChoice{0};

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

void ConvertPixels16To8(const uint16_t* src, uint8_t* dest, size_t count)
{
    const size_t done = ConvertPixels16To8Steps<false>(src, dest, count);
    if (done < count) ConvertPixels16To8Portable(src + 4 * done, dest + 4 * done, count - done);
}

namespace {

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

}  // namespace

namespace {

// Runs a per-pixel conversion over `count` pixels of whole rows `width`
// wide; large images go over the help threads by rows, never cut short,
// unless `spread` is false.
template <typename In, typename Out, typename Kernel>
void ConvertRows(const In* src, Out* dest, size_t count, int32_t width, Kernel kernel, Kernel small = nullptr,
                 bool spread = true)
{
    if (count < kSpreadFrom || width <= 0) {
        (small ? small : kernel)(src, dest, count);
        return;
    }
    if (!spread) {
        kernel(src, dest, count);
        return;
    }
    const size_t w = static_cast<size_t>(width);
    const size_t rows = (count + w - 1) / w;
    const RowFunction work = [&](int32_t first, int32_t end) {
        const size_t from = static_cast<size_t>(first) * w;
        const size_t to = std::min(count, static_cast<size_t>(end) * w);
        if (to > from) kernel(src + 4 * from, dest + 4 * from, to - from);
        return 1;
    };
    RunAllRows(static_cast<int32_t>(rows), work, 16);
}

}  // namespace

void ConvertImage8To16FromSrgb(const PixelBuffer8& src, PixelBuffer16& dest, bool onThisThread)
{
    if (!src.pixels || !dest.pixels) return;
    ConvertRows(src.pixels, dest.pixels, std::min(src.count, dest.count), src.width, ConvertPixels8To16FromSrgbStreamed,
                ConvertPixels8To16FromSrgb, !onThisThread);
}

void ConvertImage8To16FromAdobeRgb(const PixelBuffer8& src, PixelBuffer16& dest, bool onThisThread)
{
    if (!src.pixels || !dest.pixels) return;
    ConvertRows(src.pixels, dest.pixels, std::min(src.count, dest.count), src.width,
                ConvertPixels8To16FromAdobeRgb, ConvertPixels8To16FromAdobeRgb, !onThisThread);
}

int ChooseStores16To8(int stores) { return g_storesChoice.exchange(stores); }

void ConvertImage16To8(const PixelBuffer16& src, PixelBuffer8& dest)
{
    if (!src.pixels || !dest.pixels) return;
    ConvertRows(src.pixels, dest.pixels, std::min(src.count, dest.count), src.width,
                StoresPlainly() ? ConvertPixels16To8 : ConvertPixels16To8Streamed, ConvertPixels16To8);
}

void ConvertToSrgbPrimaries16(PixelBuffer16& image)
{
    if (!image.pixels) return;
    uint16_t* p = image.pixels;
    for (size_t i = 0; i < image.count; ++i, p += 4) {
        const int g = p[1];
        p[0] = static_cast<uint16_t>(BlueToSrgbPrimary(p[0], g));
        p[2] = static_cast<uint16_t>(RedToSrgbPrimary(p[2], g));
    }
}

void DiffuseError16(PixelBuffer16& image, int32_t x, int32_t y, int errR, int errG, int errB)
{
    if (!image.pixels || x < 0 || y < 0 || x >= image.width - 1 || y >= image.height - 1) return;
    const int err[3] = {errB, errG, errR};  // slot order B, G, R
    auto add = [&err](uint16_t* px, int num) {
        for (int c = 0; c < 3; ++c)
            px[c] = static_cast<uint16_t>(std::clamp(px[c] + err[c] * num / 5, 0, 65535));
    };
    add(image.At(x + 1, y), 2);
    add(image.At(x, y + 1), 2);
    add(image.At(x + 1, y + 1), 1);
}

namespace {

inline int32_t TwoFifths(uint32_t step) { return static_cast<int32_t>(step) >> 20; }
inline int32_t OneFifth(uint32_t step) { return static_cast<int32_t>(step << 12) >> 20; }
inline int32_t AddClamped(int32_t v, int32_t d) { return std::clamp(v + d, 0, 65535); }

// Columns [x0, x0 + n) of a row before the errors from the left: each
// pixel's own value (sRGB primaries) plus one fifth of the error above-left
// and then two fifths of the error above, into vb, vg, vr[j]; the alpha
// bytes straight into the result.  `above` holds the spread steps of the
// row above in three planes `plane` apart, each with a zero before column
// 0.  No pixel depends on another.
void DitherValuesFromAbove(const uint16_t* in, const uint32_t* above, size_t plane, int32_t x0, int32_t n,
                           int32_t* vb, int32_t* vg, int32_t* vr, uint8_t* out)
{
    const uint32_t* ub = above + x0;
    const uint32_t* ug = ub + plane;
    const uint32_t* ur = ug + plane;
    const uint16_t* p = in + size_t(x0) * 4;
    uint8_t* o = out + size_t(x0) * 4;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t g = p[4 * j + 1];
        const int32_t b = BlueToSrgbPrimary(p[4 * j], g), r = RedToSrgbPrimary(p[4 * j + 2], g);
        vb[j] = AddClamped(AddClamped(b, OneFifth(ub[j - 1])), TwoFifths(ub[j]));
        vg[j] = AddClamped(AddClamped(g, OneFifth(ug[j - 1])), TwoFifths(ug[j]));
        vr[j] = AddClamped(AddClamped(r, OneFifth(ur[j - 1])), TwoFifths(ur[j]));
        o[4 * j + 3] = static_cast<uint8_t>(p[4 * j + 3] >> 8);
    }
}

#if BV_X86_AVX2_KERNELS

// Eight rows of eight 32-bit values, rows kStride values apart, turned
// into eight columns in place.
template <size_t kStride>
__attribute__((target("avx2"), always_inline)) inline void Transpose8x8(int32_t* m)
{
    auto* v = reinterpret_cast<__m256i*>(m);
    constexpr size_t s = kStride / 8;
    __m256i t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        const __m256i a = _mm256_load_si256(v + s * size_t(i)), b = _mm256_load_si256(v + s * size_t(i + 1));
        t[i] = _mm256_unpacklo_epi32(a, b);
        t[i + 1] = _mm256_unpackhi_epi32(a, b);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        _mm256_store_si256(v + s * size_t(i), _mm256_permute2x128_si256(u[i], u[i + 4], 0x20));
        _mm256_store_si256(v + s * size_t(i + 4), _mm256_permute2x128_si256(u[i], u[i + 4], 0x31));
    }
}

// Lanes [1, 8) of `cur` moved up one lane, lane 0 taking lane 7 of `before`.
__attribute__((target("avx2"))) inline __m256i LanesUp(__m256i before, __m256i cur)
{
    return _mm256_alignr_epi8(cur, _mm256_permute2x128_si256(before, cur, 0x21), 12);
}

// table[v] for the eight lanes of v by plain loads, which on this
// generation of processors outpace a gather.
__attribute__((target("avx2"))) inline __m256i LookUp8(const uint32_t* table, __m256i v)
{
    const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
    const uint64_t a = static_cast<uint64_t>(_mm_cvtsi128_si64(lo)), b = static_cast<uint64_t>(_mm_extract_epi64(lo, 1));
    const uint64_t c = static_cast<uint64_t>(_mm_cvtsi128_si64(hi)), d = static_cast<uint64_t>(_mm_extract_epi64(hi, 1));
    auto at = [table](uint64_t i) { return static_cast<int>(table[i]); };
    __m128i r0 = _mm_cvtsi32_si128(at(a & 0xFFFFFFFFu));
    r0 = _mm_insert_epi32(r0, at(a >> 32), 1);
    r0 = _mm_insert_epi32(r0, at(b & 0xFFFFFFFFu), 2);
    r0 = _mm_insert_epi32(r0, at(b >> 32), 3);
    __m128i r1 = _mm_cvtsi32_si128(at(c & 0xFFFFFFFFu));
    r1 = _mm_insert_epi32(r1, at(c >> 32), 1);
    r1 = _mm_insert_epi32(r1, at(d & 0xFFFFFFFFu), 2);
    r1 = _mm_insert_epi32(r1, at(d >> 32), 3);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(r0), r1, 1);
}

__attribute__((target("avx2"))) inline __m256i AddClamped8(__m256i v, __m256i d)
{
    return _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(v, d), _mm256_setzero_si256()),
                            _mm256_set1_epi32(65535));
}

__attribute__((target("avx2"))) inline __m256i TwoFifths8(__m256i step) { return _mm256_srai_epi32(step, 20); }

__attribute__((target("avx2"))) inline __m256i OneFifth8(__m256i step)
{
    return _mm256_srai_epi32(_mm256_slli_epi32(step, 12), 20);
}

#endif

// The state of one error-diffusion pass shared by the threads that take its
// rows.  A pixel's value is its own (sRGB primaries), plus one fifth of the
// error of the pixel above-left, plus two fifths of the one above, plus two
// fifths of the one to its left, each sum clamped in that order.  A pixel
// in the last column or the last row spreads nothing.
//
// Rows go in groups of kGroup, which a thread works together; the first
// row of a group may work on a column once the last row of the group above
// has finished it, so the groups run as a wavefront over the threads and
// the bytes never depend on how many threads take part.  Only the spread
// steps of each group's last row are shared (kSlots groups' at once).
//
// Within a group, where the processor has AVX2, the rows run in the lanes
// of vector registers (row 8k + i in lane i of register k), each row one
// column behind the row above: at step t, row r works column t - r, so the
// row above has finished that column and the one before it one and two
// steps earlier, and the whole group's values move on together by one
// look-up of eight lanes in the step table a channel and register.  The
// rows' pixels are put in step order and the codes back in column order by
// 8 x 8 transposes.  Elsewhere the group goes as quads of rows, each row a
// chunk of columns behind the row above, the four chains from the left run
// side by side.
class DitherWavefront {
public:
    static constexpr int32_t kGroup = 16;
    static constexpr int32_t kQuad = 4;
    // Columns a step of a quad; steps a pass of the lanes.
    static constexpr int32_t kChunk = 64;
    static constexpr int32_t kLaneSteps = 64;
    static constexpr int32_t kSlots = 16;

    DitherWavefront(int32_t width, int32_t height, const DitherRowSource& source, const DitherOpaqueRows& opaqueRows,
                    PixelBuffer8& dest, bool lanes)
        : m_source(source), m_opaqueRows(opaqueRows), m_dest(dest), m_width(width), m_height(height),
          m_groups((height + kGroup - 1) / kGroup), m_lanes(lanes),
          m_plane(size_t(width) + 1 + kGroup + kLaneSteps), m_rowSteps(m_plane * 3),
          m_steps(size_t(std::min(kSlots, m_groups) + 1) * m_rowSteps, 0), m_done(size_t(m_groups))
    {
        for (auto& d : m_done) d.store(0, std::memory_order_relaxed);
    }

    int32_t Groups() const { return m_groups; }

    // Takes groups in order until those before `endGroup` are all taken.
    void Work(int32_t endGroup)
    {
        // Left uninitialised: a source that hands out rows of its own never
        // touches these pages, so they are never faulted in.
        const std::unique_ptr<uint16_t[]> scratch(new uint16_t[size_t(kGroup) * size_t(m_width) * 4]);
        std::unique_ptr<LaneWork> lanes;
        std::vector<uint32_t> quads;
        for (;;) {
            int32_t g = m_next.load(std::memory_order_relaxed);
            do {
                if (g >= endGroup) return;
            } while (!m_next.compare_exchange_weak(g, g + 1, std::memory_order_relaxed));
            // The slots this group writes were last written kSlots groups
            // ago and read by the group after that one.
            if (g >= kSlots) AwaitColumns(g - kSlots + 1, m_width);
            const int32_t y0 = g * kGroup;
            const int32_t n = std::min(kGroup, m_height - y0);
            GroupRows in;
            for (int32_t i = 0; i < n; ++i) {
                in.scratch[i] = scratch.get() + size_t(i) * size_t(m_width) * 4;
                const uint16_t* own = m_opaqueRows ? m_opaqueRows(y0 + i) : nullptr;
                in.row[i] = own ? own : m_source(y0 + i, in.scratch[i]);
                in.checked[i] = own ? 0 : m_width;
            }
#if BV_X86_AVX2_KERNELS
            if (m_lanes) {
                if (!lanes) lanes.reset(new LaneWork);  // every part is written before it is read
                DoGroupInLanes(g, n, in, *lanes);
                continue;
            }
#endif
            for (int32_t i = 0; i < n; ++i) Settle(y0 + i, i, m_width, in);
            if (quads.empty()) quads.assign(size_t(2 * kQuad) * m_rowSteps, 0);
            DoGroupInQuads(g, n, in.row, quads.data());
        }
    }

private:
    // A group's rows as handed out.  A row from m_opaqueRows stands for the
    // row only where its alpha is 65535; its columns before checked[i] are
    // known to be so.
    struct GroupRows {
        const uint16_t* row[kGroup];
        uint16_t* scratch[kGroup];
        int32_t checked[kGroup];
    };

    // Makes sure row i of the group (image row y) stands for the row in its
    // columns before `to`: where one of them is not opaque, the row is
    // asked of m_source, whose row equals the opaque pixels already read.
    void Settle(int32_t y, int32_t i, int32_t to, GroupRows& rows) const
    {
        int32_t& from = rows.checked[i];
        if (from >= to) return;
        const uint16_t* p = rows.row[i] + size_t(from) * 4;
        uint64_t all = ~uint64_t(0);
        for (int32_t x = 0; x < to - from; ++x) {
            uint64_t px;
            std::memcpy(&px, p + size_t(x) * 4, 8);
            all &= px;
        }
        if (all >> 48 == 0xFFFF) {
            from = to;
            return;
        }
        rows.row[i] = m_source(y, rows.scratch[i]);
        from = m_width;
    }

    // Spread steps of the last row of group `group` in three planes m_plane
    // apart, each with a zero step before column 0 and zeros after its end;
    // group -1's are zeros.
    uint32_t* Steps(int32_t group)
    {
        if (group < 0) return m_steps.data() + 1;
        return m_steps.data() + m_rowSteps * size_t(group % kSlots + 1) + 1;
    }

    void AwaitColumns(int32_t group, int32_t columns)
    {
        std::atomic<int32_t>& done = m_done[size_t(group)];
        for (int spin = 0; spin < 256; ++spin)
            if (done.load(std::memory_order_acquire) >= columns) return;
        for (int32_t seen = done.load(std::memory_order_acquire); seen < columns;
             seen = done.load(std::memory_order_acquire))
            done.wait(seen, std::memory_order_acquire);
    }

    void Publish(int32_t group, int32_t columns)
    {
        m_done[size_t(group)].store(columns, std::memory_order_release);
        m_done[size_t(group)].notify_all();
    }

    // One row of a quad as it is worked.
    struct Row {
        const uint16_t* in;     // the source row, B G R A a pixel
        uint8_t* out;           // the result row
        const uint32_t* above;  // spread steps of the row above
        uint32_t* own;          // this row's spread steps
        uint32_t spreadMask;    // 0xFF for the last row: it spreads nothing
        int32_t carry[3];       // two fifths of the left neighbour's error
        int32_t x0, n;          // the chunk being worked
        int32_t v[3][kChunk];   // its values before the errors from the left
    };

    // The chains from the left of the rows' chunks, side by side: for each
    // pixel the error from the left added, the code and the steps looked
    // up.  The state is held in locals, which no store to the result can
    // reach, so it stays in registers.
    template <int N>
    void ChainRows(Row* rows, int32_t most) const
    {
        int32_t carry[N][3];
        const int32_t* v[N];
        uint8_t* o[N];
        uint32_t* spread[N];
        uint32_t mask[N];
        int32_t n[N];
        for (int i = 0; i < N; ++i) {
            Row& r = rows[i];
            for (int c = 0; c < 3; ++c) carry[i][c] = r.carry[c];
            v[i] = r.v[0];
            o[i] = r.out + size_t(r.x0) * 4;
            spread[i] = r.own + r.x0;
            mask[i] = r.spreadMask;
            n[i] = r.n;
        }
        const size_t plane = m_plane;
        for (int32_t j = 0; j < most; ++j)
#pragma GCC unroll 4
            for (int i = 0; i < N; ++i) {
                if (j >= n[i]) continue;
#pragma GCC unroll 3
                for (int c = 0; c < 3; ++c) {
                    const uint32_t step = g_ditherSteps[AddClamped(v[i][c * kChunk + j], carry[i][c])];
                    o[i][4 * j + c] = static_cast<uint8_t>(step);
                    const uint32_t kept = step & mask[i];
                    spread[i][size_t(c) * plane + size_t(j)] = kept;
                    carry[i][c] = TwoFifths(kept);
                }
            }
        for (int i = 0; i < N; ++i)
            for (int c = 0; c < 3; ++c) rows[i].carry[c] = carry[i][c];
    }

    // A quad's rows, each a chunk behind the row above; the first waits for
    // the group above where `group` is given (the group's first quad), and
    // the columns of the last are published where `publish`.
    template <int N>
    void DoRows(int32_t awaitGroup, int32_t group, bool publish, Row* rows)
    {
        const int32_t w = m_width;
        const int32_t chunks = (w + kChunk - 1) / kChunk;
        // Lead chunk k: row i works chunk k - i.
        for (int32_t k = 0; k < chunks + N - 1; ++k) {
            if (awaitGroup >= 0 && k < chunks) AwaitColumns(awaitGroup, std::min(w, (k + 1) * kChunk));
            int32_t most = 0;
            for (int i = 0; i < N; ++i) {
                Row& r = rows[i];
                const int32_t chunk = k - i;
                r.n = 0;
                if (chunk < 0 || chunk >= chunks) continue;
                r.x0 = chunk * kChunk;
                r.n = std::min(kChunk, w - r.x0);
                most = std::max(most, r.n);
                DitherValuesFromAbove(r.in, r.above, m_plane, r.x0, r.n, r.v[0], r.v[1], r.v[2], r.out);
            }
            ChainRows<N>(rows, most);
            for (int i = 0; i < N; ++i) {
                Row& r = rows[i];
                if (r.n == 0 || r.x0 + r.n != w) continue;
                // The last column spreads nothing.
                for (int c = 0; c < 3; ++c) r.own[size_t(c) * m_plane + size_t(w - 1)] &= 0xFFu;
            }
            if (publish && k >= N - 1) Publish(group, std::min(w, (k - (N - 1) + 1) * kChunk));
        }
    }

    // The group's rows a quad after another; the steps of a quad's rows go
    // to one of two sets of rows in `quads` (the other holds the quad
    // above), those of the group's last row to its slot.
    void DoGroupInQuads(int32_t group, int32_t n, const uint16_t* const* in, uint32_t* quads)
    {
        const int32_t y0 = group * kGroup;
        const int32_t count = (n + kQuad - 1) / kQuad;
        for (int32_t q = 0; q < count; ++q) {
            Row rows[kQuad];
            const int32_t m = std::min(kQuad, n - q * kQuad);
            for (int32_t i = 0; i < m; ++i) {
                const int32_t r = q * kQuad + i;
                Row& row = rows[i];
                row.in = in[r];
                row.out = m_dest.Row(y0 + r);
                row.above = i > 0    ? rows[i - 1].own
                            : q == 0 ? Steps(group - 1)
                                     : quads + size_t(((q - 1) & 1) * kQuad + kQuad - 1) * m_rowSteps + 1;
                row.own = r == kGroup - 1 ? Steps(group) : quads + size_t((q & 1) * kQuad + i) * m_rowSteps + 1;
                row.spreadMask = y0 + r < m_height - 1 ? ~0u : 0xFFu;
                row.carry[0] = row.carry[1] = row.carry[2] = 0;
            }
            const int32_t awaitGroup = q == 0 ? group - 1 : -1;
            const bool publish = q == count - 1;
            switch (m) {
            case 1: DoRows<1>(awaitGroup, group, publish, rows); break;
            case 2: DoRows<2>(awaitGroup, group, publish, rows); break;
            case 3: DoRows<3>(awaitGroup, group, publish, rows); break;
            default: DoRows<kQuad>(awaitGroup, group, publish, rows); break;
            }
        }
    }

    static constexpr int32_t kRegs = kGroup / 8;

    // A thread's room for one pass of the lanes.  own (for each register
    // and channel) and codes (for each register, the three codes of a pixel
    // in one word) hold kLaneSteps vectors of eight lanes, in 8 x 8 blocks
    // that are in row order (a row's eight steps) or in step order (a
    // step's eight rows) at the times given; last holds the last register's
    // steps, for the group's last row.
    struct LaneWork {
        alignas(32) int32_t own[kRegs][3][kLaneSteps * 8];
        alignas(32) int32_t codes[kRegs][kLaneSteps * 8];
        alignas(32) uint32_t last[3][kLaneSteps * 8];
        alignas(32) int32_t alpha[kGroup][kLaneSteps];  // alpha byte << 24 in step order
        alignas(32) int32_t prev[kRegs][3][8];          // the steps of the step before
        alignas(32) int32_t up[kRegs][3][8];            // those of the rows above, one lane on
    };

#if BV_X86_AVX2_KERNELS
    // Row r's own values (sRGB primaries) and alpha for the pass's steps
    // [t0, t0 + kLaneSteps), that is columns from t0 - r, into the row
    // order blocks; zeros outside the row.
    __attribute__((target("avx2"))) void LoadLaneRow(const uint16_t* in, int32_t r, int32_t t0, LaneWork& work) const
    {
        const int32_t k = r / 8, i = r % 8;
        for (int32_t b = 0; b < kLaneSteps; b += 8) {
            const int32_t c0 = t0 + b - r;
            int32_t* ob = work.own[k][0] + size_t(b + i) * 8;
            int32_t* og = work.own[k][1] + size_t(b + i) * 8;
            int32_t* orr = work.own[k][2] + size_t(b + i) * 8;
            int32_t* oa = work.alpha[r] + b;
            if (in && c0 >= 0 && c0 + 8 <= m_width) {
                const Pixels8 px = LoadPixels8(in + size_t(c0) * 4);
                // LoadPixels8 gives the pixels in the order 0, 1, 4, 5, 2, 3, 6, 7.
                _mm256_store_si256(reinterpret_cast<__m256i*>(ob), _mm256_permute4x64_epi64(px.b, 0xD8));
                _mm256_store_si256(reinterpret_cast<__m256i*>(og), _mm256_permute4x64_epi64(px.g, 0xD8));
                _mm256_store_si256(reinterpret_cast<__m256i*>(orr), _mm256_permute4x64_epi64(px.r, 0xD8));
                _mm256_store_si256(reinterpret_cast<__m256i*>(oa),
                                   _mm256_permute4x64_epi64(_mm256_slli_epi32(px.a, 24), 0xD8));
                continue;
            }
            for (int32_t j = 0; j < 8; ++j) {
                const int32_t x = c0 + j;
                if (!in || x < 0 || x >= m_width) {
                    ob[j] = og[j] = orr[j] = oa[j] = 0;
                    continue;
                }
                const uint16_t* p = in + size_t(x) * 4;
                const int32_t g = p[1];
                ob[j] = BlueToSrgbPrimary(p[0], g);
                og[j] = g;
                orr[j] = RedToSrgbPrimary(p[2], g);
                oa[j] = static_cast<int32_t>(static_cast<uint32_t>(p[3] >> 8) << 24);
            }
        }
    }

    // The pass's steps: for every step and channel, each register's lanes
    // take the errors of the rows above (lanes moved up one, lane 0 from
    // the group above or the register before) and from the left, and look
    // up their codes and steps at once.
    __attribute__((target("avx2"))) void ChainLanes(int32_t group, int32_t t0, LaneWork& work)
    {
        const int32_t y0 = group * kGroup;
        const uint32_t* aboveRow = Steps(group - 1);
        const __m256i sign = _mm256_set1_epi32(INT32_MIN);
        const __m256i lastColumn = _mm256_xor_si256(_mm256_set1_epi32(m_width - 1), sign);
        const __m256i low = _mm256_set1_epi32(0xFF);
        const __m256i laneIndex = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        __m256i column[kRegs], spreads[kRegs], prev[kRegs][3], up[kRegs][3];
        for (int32_t k = 0; k < kRegs; ++k) {
            // Biased columns (compared as unsigned); lanes of the image's
            // last row and below spread nothing.
            column[k] = _mm256_xor_si256(_mm256_sub_epi32(_mm256_set1_epi32(t0 - 8 * k), laneIndex), sign);
            spreads[k] = _mm256_cmpgt_epi32(_mm256_set1_epi32(m_height - 1 - y0 - 8 * k), laneIndex);
            for (int c = 0; c < 3; ++c) {
                prev[k][c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(work.prev[k][c]));
                up[k][c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(work.up[k][c]));
            }
        }
        for (int32_t s = 0; s < kLaneSteps; ++s) {
            const int32_t t = t0 + s;
            __m256i mask[kRegs];
#pragma GCC unroll 4
            for (int32_t k = 0; k < kRegs; ++k) {
                mask[k] = _mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi32(lastColumn, column[k]), spreads[k]), low);
                column[k] = _mm256_add_epi32(column[k], _mm256_set1_epi32(1));
            }
            __m256i codes[kRegs];
#pragma GCC unroll 3
            for (int c = 0; c < 3; ++c) {
                __m256i above[kRegs];
                above[0] = LanesUp(_mm256_set1_epi32(static_cast<int32_t>(aboveRow[size_t(c) * m_plane + size_t(t)])),
                                   prev[0][c]);
#pragma GCC unroll 4
                for (int32_t k = 1; k < kRegs; ++k) above[k] = LanesUp(prev[k - 1][c], prev[k][c]);
#pragma GCC unroll 4
                for (int32_t k = 0; k < kRegs; ++k) {
                    const __m256i own = _mm256_load_si256(reinterpret_cast<const __m256i*>(work.own[k][c] + size_t(s) * 8));
                    __m256i v = AddClamped8(own, OneFifth8(up[k][c]));
                    v = AddClamped8(v, TwoFifths8(above[k]));
                    v = AddClamped8(v, TwoFifths8(prev[k][c]));
                    const __m256i step = _mm256_and_si256(LookUp8(g_ditherSteps, v), mask[k]);
                    const __m256i code = _mm256_and_si256(step, low);
                    codes[k] = c == 0 ? code : _mm256_or_si256(codes[k], _mm256_slli_epi32(code, 8 * c));
                    if (k == kRegs - 1)
                        _mm256_store_si256(reinterpret_cast<__m256i*>(work.last[c] + size_t(s) * 8), step);
                    up[k][c] = above[k];
                    prev[k][c] = step;
                }
            }
#pragma GCC unroll 4
            for (int32_t k = 0; k < kRegs; ++k)
                _mm256_store_si256(reinterpret_cast<__m256i*>(work.codes[k] + size_t(s) * 8), codes[k]);
        }
        for (int32_t k = 0; k < kRegs; ++k)
            for (int c = 0; c < 3; ++c) {
                _mm256_store_si256(reinterpret_cast<__m256i*>(work.prev[k][c]), prev[k][c]);
                _mm256_store_si256(reinterpret_cast<__m256i*>(work.up[k][c]), up[k][c]);
            }
    }

    // Row r's codes of the pass from the row order blocks to the result,
    // and the steps of the group's last row to its slot.
    __attribute__((target("avx2"))) void StoreLaneRow(int32_t group, int32_t r, int32_t t0, LaneWork& work)
    {
        const int32_t k = r / 8, i = r % 8;
        uint8_t* out = m_dest.Row(group * kGroup + r);
        for (int32_t b = 0; b < kLaneSteps; b += 8) {
            const int32_t c0 = t0 + b - r;
            if (c0 + 8 <= 0 || c0 >= m_width) continue;
            const __m256i codes =
                _mm256_or_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(work.codes[k] + size_t(b + i) * 8)),
                                _mm256_load_si256(reinterpret_cast<const __m256i*>(work.alpha[r] + b)));
            if (c0 >= 0 && c0 + 8 <= m_width) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t(c0) * 4), codes);
                continue;
            }
            alignas(32) uint32_t packed[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(packed), codes);
            for (int32_t j = 0; j < 8; ++j)
                if (c0 + j >= 0 && c0 + j < m_width) std::memcpy(out + size_t(c0 + j) * 4, packed + j, 4);
        }
        if (r != kGroup - 1) return;
        uint32_t* spread = Steps(group);
        const int32_t from = std::max(0, r - t0), to = std::min(kLaneSteps, m_width + r - t0);
        for (int c = 0; c < 3; ++c)
            for (int32_t s = from; s < to; ++s) spread[size_t(c) * m_plane + size_t(t0 + s - r)] = work.last[c][s * 8 + 7];
    }

    __attribute__((target("avx2"))) void DoGroupInLanes(int32_t group, int32_t n, GroupRows& in, LaneWork& work)
    {
        std::memset(work.prev, 0, sizeof work.prev);
        std::memset(work.up, 0, sizeof work.up);
        // The last row works column w - 1 at step w + kGroup - 2.
        const int32_t steps = m_width + kGroup - 1;
        for (int32_t t0 = 0; t0 < steps; t0 += kLaneSteps) {
            if (group > 0) AwaitColumns(group - 1, std::min(m_width, t0 + kLaneSteps));
            for (int32_t r = 0; r < kGroup; ++r) {
                if (r < n) Settle(group * kGroup + r, r, std::clamp(t0 + kLaneSteps - r, 0, m_width), in);
                LoadLaneRow(r < n ? in.row[r] : nullptr, r, t0, work);
            }
            for (int32_t k = 0; k < kRegs; ++k)
                for (int c = 0; c < 3; ++c)
                    for (int32_t b = 0; b < kLaneSteps; b += 8) Transpose8x8<8>(work.own[k][c] + size_t(b) * 8);
            // The next pass's pixels and result lines, asked for while
            // this pass's chains run.
            for (int32_t r = 0; r < n; ++r) {
                const int32_t from = std::clamp(t0 + kLaneSteps - r, 0, m_width);
                const int32_t to = std::clamp(t0 + 2 * kLaneSteps - r, 0, m_width);
                const uint8_t* src = reinterpret_cast<const uint8_t*>(in.row[r]);
                uint8_t* out = m_dest.Row(group * kGroup + r);
                for (int32_t x = from; x < to; x += 8) __builtin_prefetch(src + size_t(x) * 8, 0, 3);
                for (int32_t x = from; x < to; x += 16) __builtin_prefetch(out + size_t(x) * 4, 1, 3);
            }
            ChainLanes(group, t0, work);
            for (int32_t k = 0; k < kRegs; ++k)
                for (int32_t b = 0; b < kLaneSteps; b += 8) Transpose8x8<8>(work.codes[k] + size_t(b) * 8);
            for (int32_t r = 0; r < n; ++r) StoreLaneRow(group, r, t0, work);
            Publish(group, std::clamp(t0 + kLaneSteps - (kGroup - 1), 0, m_width));
        }
    }
#endif

    const DitherRowSource& m_source;
    const DitherOpaqueRows& m_opaqueRows;
    PixelBuffer8& m_dest;
    const int32_t m_width;
    const int32_t m_height;
    const int32_t m_groups;
    const bool m_lanes;
    const size_t m_plane;
    const size_t m_rowSteps;
    std::vector<uint32_t> m_steps;
    std::vector<std::atomic<int32_t>> m_done;
    std::atomic<int32_t> m_next{0};
};

bool DitherInLanes()
{
#if BV_X86_AVX2_KERNELS
    return CpuHasAvx2() && g_kernelChoice.load(std::memory_order_relaxed) != kPortableOnly;
#else
    return false;
#endif
}

}  // namespace

void DitherRows16To8(const DitherRowSource& source, PixelBuffer8& dest, const DitherBandDone& bandDone,
                     int32_t bandRows, const DitherOpaqueRows& opaqueRows)
{
    if (!source || !dest.pixels || dest.width <= 0 || dest.height <= 0) return;
    DitherWavefront pass(dest.width, dest.height, source, opaqueRows, dest, DitherInLanes());
    const int32_t groups = pass.Groups();
    const int32_t bandGroups =
        bandDone && bandRows > 0 ? std::max<int32_t>(1, bandRows / DitherWavefront::kGroup) : groups;
    const bool spread = dest.count >= kSpreadFrom;
    for (int32_t first = 0; first < groups; first += bandGroups) {
        const int32_t end = std::min(groups, first + bandGroups);
        if (!spread) {
            pass.Work(end);
        } else {
            // Each lane takes groups until none is left: lanes that find
            // none end at once, and a group being worked always has the
            // group above being worked too (or finished), so no lane waits
            // for one that never runs.
            RunAllRows(kRowChunks, [&pass, end](int32_t, int32_t) {
                pass.Work(end);
                return 1;
            });
        }
        if (bandDone) bandDone(std::min(dest.height, end * DitherWavefront::kGroup));
    }
}

void DitherImage16To8(const PixelBuffer16& src, PixelBuffer8& dest)
{
    if (!src.pixels || !dest.pixels || src.width != dest.width || src.height != dest.height) return;
    DitherRows16To8([&src](int32_t y, uint16_t*) { return static_cast<const uint16_t*>(src.Row(y)); }, dest);
}

void ConvertRgbToHsl16(uint16_t* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        uint16_t* p = pixels + 4 * i;
        const double r = p[2] / 65535.0, g = p[1] / 65535.0, b = p[0] / 65535.0;
        const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
        const double d = mx - mn;
        const double l = (mx + mn) / 2.0;
        double h = 0.0, s = 0.0;
        if (d != 0.0) {
            s = l < 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
            const double dr = ((mx - r) / 6.0 + d / 2.0) / d;
            const double dg = ((mx - g) / 6.0 + d / 2.0) / d;
            const double db = ((mx - b) / 6.0 + d / 2.0) / d;
            if (r == mx)
                h = db - dg;
            else if (g == mx)
                h = 1.0 / 3.0 + dr - db;
            else
                h = 2.0 / 3.0 + dg - dr;
            if (h < 0.0) h += 1.0;
            if (h > 1.0) h -= 1.0;
        }
        p[2] = static_cast<uint16_t>(h * 65535.0);
        p[1] = static_cast<uint16_t>(s * 65535.0);
        p[0] = static_cast<uint16_t>(l * 65535.0);
    }
}

namespace {

double HueToComponent(double p, double q, double t)
{
    if (t < 0.0) t += 1.0;
    if (t > 1.0) t -= 1.0;
    if (6.0 * t < 1.0) return p + (q - p) * 6.0 * t;
    if (2.0 * t < 1.0) return q;
    if (3.0 * t < 2.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    return p;
}

inline uint16_t UnitTo16(double v) { return static_cast<uint16_t>(std::clamp(v, 0.0, 1.0) * 65535.0); }

}  // namespace

void ConvertHslToRgb16(uint16_t* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        uint16_t* p = pixels + 4 * i;
        if (p[1] == 0) {
            p[1] = p[2] = p[0];
            continue;
        }
        const double l = p[0] / 65535.0, s = p[1] / 65535.0, h = p[2] / 65535.0;
        const double q = l < 0.5 ? l * (1.0 + s) : l + s - s * l;
        const double pp = 2.0 * l - q;
        p[2] = UnitTo16(HueToComponent(pp, q, h + 1.0 / 3.0));
        p[1] = UnitTo16(HueToComponent(pp, q, h));
        p[0] = UnitTo16(HueToComponent(pp, q, h - 1.0 / 3.0));
    }
}

// ---- YCbCr, integer only, shared by both pixel kinds -------------------

namespace {

template <typename T, int K, int Max>
void ToYCbCr(T* p, size_t count)
{
    for (size_t i = 0; i < count; ++i, p += 4) {
        const int b = p[0], g = p[1], r = p[2];
        const int y = (601 * g + 306 * r + 117 * b) >> 10;
        const int cb = (((b - y) * 579) >> 10) + K;
        const int cr = (((r - y) * 730) >> 10) + K;
        p[2] = static_cast<T>(y);
        p[1] = static_cast<T>(std::clamp(cb, 0, Max));
        p[0] = static_cast<T>(std::clamp(cr, 0, Max));
    }
}

template <typename T, int K, int Max>
void FromYCbCr(T* p, size_t count)
{
    for (size_t i = 0; i < count; ++i, p += 4) {
        const int cr = p[0], cb = p[1], y = p[2];
        const int r = y + ((cr * 1437 - K * 1437) >> 10);
        const int b = y + ((cb * 1812 - K * 1812) >> 10);
        const int g = y - ((cr * 731 + cb * 352 - K * 1083) >> 10);
        p[2] = static_cast<T>(std::clamp(r, 0, Max));
        p[1] = static_cast<T>(std::clamp(g, 0, Max));
        p[0] = static_cast<T>(std::clamp(b, 0, Max));
    }
}

}  // namespace

void PixelBuffer8::ConvertToYCbCr()
{
    if (pixels) ToYCbCr<uint8_t, 128, 255>(pixels, count);
}

void PixelBuffer8::ConvertFromYCbCr()
{
    if (pixels) FromYCbCr<uint8_t, 128, 255>(pixels, count);
}

void ConvertToYCbCr16(uint16_t* p, size_t n) { ToYCbCr<uint16_t, 32768, 65535>(p, n); }

void ConvertFromYCbCr16(uint16_t* p, size_t n) { FromYCbCr<uint16_t, 32768, 65535>(p, n); }

void PixelBuffer16::ConvertToYCbCr()
{
    if (pixels) ConvertToYCbCr16(pixels, count);
}

void PixelBuffer16::ConvertFromYCbCr()
{
    if (pixels) ConvertFromYCbCr16(pixels, count);
}

void PixelBuffer8::ConvertAdobeRgbToSrgb()
{
    if (!pixels) return;
    uint8_t* p = pixels;
    for (size_t i = 0; i < count; ++i, p += 4) {
        const double r = AdobeDecodeTable[p[2]], g = AdobeDecodeTable[p[1]], b = AdobeDecodeTable[p[0]];
        const double x = 0.57667 * r + 0.18556 * g + 0.18823 * b;
        const double y = 0.29734 * r + 0.62736 * g + 0.07529 * b;
        const double z = 0.02703 * r + 0.07069 * g + 0.99134 * b;
        const double r2 = 3.2406 * x - 1.5372 * y - 0.4986 * z;
        const double g2 = -0.9689 * x + 1.8758 * y + 0.0415 * z;
        const double b2 = 0.0557 * x - 0.204 * y + 1.057 * z;
        p[2] = SrgbEncodeTable[static_cast<int>(std::clamp(r2, 0.0, 65535.0))];
        p[1] = SrgbEncodeTable[static_cast<int>(std::clamp(g2, 0.0, 65535.0))];
        p[0] = SrgbEncodeTable[static_cast<int>(std::clamp(b2, 0.0, 65535.0))];
    }
}
