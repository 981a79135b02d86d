#include "algorithms/GaussKernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/HotKernel.h"

#if BV_X86_AVX2_KERNELS
#include <immintrin.h>
#endif

GaussKernel BuildGaussKernel(double s)
{
    GaussKernel k;
    const double x = 2.0 * s * s;
    int n = 16;
    for (int i = 0; i < 16; ++i) {
        const int32_t w = static_cast<int32_t>(1024.0 * std::pow(2.7188282, -static_cast<double>(i * i) / x));
        if (w == 0) {
            n = i;
            break;
        }
        k.weight[i] = w;
    }
    if (n == 0) n = 1;  // cannot happen for s > 0: w(0) is 1024
    k.taps = n;
    int64_t sum = k.weight[0];
    for (int i = 1; i < n; ++i) sum += 2 * static_cast<int64_t>(k.weight[i]);
    for (int i = 0; i < n; ++i) k.weight[i] = static_cast<int32_t>(static_cast<int64_t>(k.weight[i]) * 2048 / sum);
    return k;
}

namespace {

// Exact truncating division of a weighted sum N of samples (N <= 65535 d)
// by its weight total d through one multiplication: with
// m = floor(2^s / d) + 1 and 65535 d^2 < 2^s, floor(N m / 2^s) equals
// floor(N / d) (the error N (m d - 2^s) / (d 2^s) stays below 1 / d).  s is
// at least 32, so m fits in 32 bits (d >= 2) and the vector kernels can take
// it as the 32-bit operand of a 32 x 32 -> 64-bit multiply.
struct Divider {
    uint64_t m = 0;
    int shift = 32;
    Divider() = default;
    explicit Divider(uint32_t d)
    {
        if (d < 2) {
            // Division by one (or by nothing): N m >> 32 with m = 2^32.
            m = uint64_t{1} << 32;
            return;
        }
        const uint64_t limit = uint64_t{65535} * d * d;
        while (shift < 63 && (uint64_t{1} << shift) <= limit) ++shift;
        m = (uint64_t{1} << shift) / d + 1;
    }
    uint32_t operator()(uint64_t n) const { return static_cast<uint32_t>((n * m) >> shift); }
    bool FitsVector() const { return m < (uint64_t{1} << 32); }
};

// Sum of the weights for a window from offset -left to +right.
uint32_t WindowWeight(const GaussKernel& k, int left, int right)
{
    uint32_t s = static_cast<uint32_t>(k.weight[0]);
    for (int t = 1; t <= left; ++t) s += static_cast<uint32_t>(k.weight[t]);
    for (int t = 1; t <= right; ++t) s += static_cast<uint32_t>(k.weight[t]);
    return s;
}

// The non-zero terms of one window: out[j] = sum(w[i] * p[i][j]) / total.
template <class T>
struct Terms {
    const T* p[31] = {};
    uint32_t w[31] = {};
    int count = 0;
    uint32_t total = 0;
    void Add(const T* row, int32_t weight)
    {
        if (weight == 0) return;
        p[count] = row;
        w[count] = static_cast<uint32_t>(weight);
        ++count;
        total += static_cast<uint32_t>(weight);
    }
};

#if BV_X86_AVX2_KERNELS

// The vector kernels: sixteen (AVX2) or thirty-two (AVX-512) samples of a
// run a step.  The terms go in pairs through the 16 x 16 -> 32-bit
// multiply-add (vpmaddwd): interleaved samples of two terms times their two
// weights.  16-bit samples are biased by -32768 so they fit the signed
// multiply; the bias comes back as 32768 times the weight total, so the
// sums, and the divisions, are exactly those of the portable loop.  A run
// that is not a whole number of steps ends with one step that overlaps the
// one before (the output never aliases an input).  Return the samples done:
// all of them, or none for a run shorter than one step.

__attribute__((target("avx2"))) inline __m256i Load16Avx2(const uint16_t* p)
{
    return _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), _mm256_set1_epi16(-32768));
}
__attribute__((target("avx2"))) inline __m256i Load16Avx2(const uint8_t* p)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
__attribute__((target("avx2"))) inline void Store16Avx2(uint16_t* p, __m256i lo, __m256i hi)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_packus_epi32(lo, hi));
}
__attribute__((target("avx2"))) inline void Store16Avx2(uint8_t* p, __m256i lo, __m256i hi)
{
    const __m256i w = _mm256_packus_epi32(lo, hi);
    const __m256i b = _mm256_permute4x64_epi64(_mm256_packus_epi16(w, w), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(b));
}
// floor(x m / 2^s) for eight non-negative 32-bit x (s >= 32).
__attribute__((target("avx2"))) inline __m256i DivideAvx2(__m256i x, __m256i m, __m128i s, __m128i sLess32)
{
    const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(x, m), s);
    const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(x, 32), m), sLess32);
    return _mm256_blend_epi32(even, odd, 0xAA);
}

template <class T>
__attribute__((target("avx2"))) size_t WeightedSumsAvx2(const Terms<T>& t, size_t len, T* out, const Divider& div)
{
    constexpr int kStep = 16;
    if (len < kStep || t.count == 0 || !div.FitsVector()) return 0;
    const int pairs = (t.count + 1) / 2;
    const T* pa[16];
    const T* pb[16];
    __m256i w[16];
    for (int i = 0; i < pairs; ++i) {
        const bool two = 2 * i + 1 < t.count;
        pa[i] = t.p[2 * i];
        pb[i] = two ? t.p[2 * i + 1] : t.p[2 * i];
        const uint32_t wb = two ? t.w[2 * i + 1] : 0;
        w[i] = _mm256_set1_epi32(static_cast<int>(t.w[2 * i] | wb << 16));
    }
    const uint32_t bias = sizeof(T) == 2 ? 32768u * t.total : 0u;
    const __m256i base = _mm256_set1_epi32(static_cast<int>(bias));
    const __m256i m = _mm256_set1_epi64x(static_cast<long long>(div.m));
    const __m128i s = _mm_cvtsi32_si128(div.shift);
    const __m128i sLess32 = _mm_cvtsi32_si128(div.shift - 32);
    for (size_t j = 0;; j += kStep) {
        if (j + kStep > len) j = len - kStep;
        __m256i lo = base, hi = base;
        for (int i = 0; i < pairs; ++i) {
            const __m256i a = Load16Avx2(pa[i] + j);
            const __m256i b = Load16Avx2(pb[i] + j);
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w[i]));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w[i]));
        }
        Store16Avx2(out + j, DivideAvx2(lo, m, s, sLess32), DivideAvx2(hi, m, s, sLess32));
        if (j + kStep >= len) break;
    }
    return len;
}

#define BV_AVX512 __attribute__((target("avx512f,avx512bw")))
// GCC 12's AVX-512 headers read an undefined register on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

BV_AVX512 inline __m512i Load32Avx512(const uint16_t* p)
{
    return _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_set1_epi16(-32768));
}
BV_AVX512 inline __m512i Load32Avx512(const uint8_t* p)
{
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}
BV_AVX512 inline void Store32Avx512(uint16_t* p, __m512i lo, __m512i hi)
{
    _mm512_storeu_si512(p, _mm512_packus_epi32(lo, hi));
}
BV_AVX512 inline void Store32Avx512(uint8_t* p, __m512i lo, __m512i hi)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_cvtepi16_epi8(_mm512_packus_epi32(lo, hi)));
}
BV_AVX512 inline __m512i DivideAvx512(__m512i x, __m512i m, __m128i s, __m128i sLess32)
{
    const __m512i even = _mm512_srl_epi64(_mm512_mul_epu32(x, m), s);
    const __m512i odd = _mm512_srl_epi64(_mm512_mul_epu32(_mm512_srli_epi64(x, 32), m), sLess32);
    return _mm512_mask_blend_epi32(0xAAAA, even, odd);
}

template <class T>
BV_AVX512 size_t WeightedSumsAvx512(const Terms<T>& t, size_t len, T* out, const Divider& div)
{
    constexpr int kStep = 32;
    if (len < kStep || t.count == 0 || !div.FitsVector()) return 0;
    const int pairs = (t.count + 1) / 2;
    const T* pa[16];
    const T* pb[16];
    __m512i w[16];
    for (int i = 0; i < pairs; ++i) {
        const bool two = 2 * i + 1 < t.count;
        pa[i] = t.p[2 * i];
        pb[i] = two ? t.p[2 * i + 1] : t.p[2 * i];
        const uint32_t wb = two ? t.w[2 * i + 1] : 0;
        w[i] = _mm512_set1_epi32(static_cast<int>(t.w[2 * i] | wb << 16));
    }
    const uint32_t bias = sizeof(T) == 2 ? 32768u * t.total : 0u;
    const __m512i base = _mm512_set1_epi32(static_cast<int>(bias));
    const __m512i m = _mm512_set1_epi64(static_cast<long long>(div.m));
    const __m128i s = _mm_cvtsi32_si128(div.shift);
    const __m128i sLess32 = _mm_cvtsi32_si128(div.shift - 32);
    for (size_t j = 0;; j += kStep) {
        if (j + kStep > len) j = len - kStep;
        __m512i lo = base, hi = base;
        for (int i = 0; i < pairs; ++i) {
            const __m512i a = Load32Avx512(pa[i] + j);
            const __m512i b = Load32Avx512(pb[i] + j);
            lo = _mm512_add_epi32(lo, _mm512_madd_epi16(_mm512_unpacklo_epi16(a, b), w[i]));
            hi = _mm512_add_epi32(hi, _mm512_madd_epi16(_mm512_unpackhi_epi16(a, b), w[i]));
        }
        Store32Avx512(out + j, DivideAvx512(lo, m, s, sLess32), DivideAvx512(hi, m, s, sLess32));
        if (j + kStep >= len) break;
    }
    return len;
}

#pragma GCC diagnostic pop

bool CpuHasAvx512Bw()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return has;
}

#endif

bool PathAvailable(GaussKernelPath path)
{
    switch (path) {
    case GaussKernelPath::Best:
    case GaussKernelPath::Portable:
        return true;
#if BV_X86_AVX2_KERNELS
    case GaussKernelPath::Avx2:
        return CpuHasAvx2();
    case GaussKernelPath::Avx512:
        return CpuHasAvx512Bw();
#else
    default:
        return false;
#endif
    }
    return false;
}

// The path a request runs: Best is the widest the processor has, chosen
// once; a path it lacks falls back to the portable loops.
GaussKernelPath Resolve(GaussKernelPath path)
{
    if (path == GaussKernelPath::Best) {
        static const GaussKernelPath best = PathAvailable(GaussKernelPath::Avx512) ? GaussKernelPath::Avx512
                                            : PathAvailable(GaussKernelPath::Avx2) ? GaussKernelPath::Avx2
                                                                                   : GaussKernelPath::Portable;
        return best;
    }
    return PathAvailable(path) ? path : GaussKernelPath::Portable;
}

// The weighted sums of a run through the chosen vector kernel; the samples
// done (0 on the portable path).
template <class T>
size_t VectorSums(GaussKernelPath path, const Terms<T>& t, size_t len, T* out, const Divider& div)
{
#if BV_X86_AVX2_KERNELS
    if (path == GaussKernelPath::Avx512) return WeightedSumsAvx512(t, len, out, div);
    if (path == GaussKernelPath::Avx2) return WeightedSumsAvx2(t, len, out, div);
#endif
    (void)path;
    (void)t;
    (void)len;
    (void)out;
    (void)div;
    return 0;
}

template <class T>
class Convolver {
public:
    Convolver(const GaussKernel& k, int width, int channels, GaussKernelPath path)
        : k_(k), n_(std::max(1, k.taps)), width_(width), ch_(channels), path_(path),
          rowLen_(static_cast<size_t>(width) * static_cast<size_t>(channels))
    {
        // The divider of every window, by the taps it has on each side.
        div_.resize(static_cast<size_t>(n_) * static_cast<size_t>(n_));
        for (int l = 0; l < n_; ++l)
            for (int r = 0; r < n_; ++r) div_[static_cast<size_t>(l * n_ + r)] = Divider(WindowWeight(k, l, r));
        acc_.resize(rowLen_);
    }

    // One horizontal pass over a row.
    void Row(const T* in, T* out)
    {
        const int n = n_;
        const int C = ch_;
        const int L = width_;
        // Interior positions where the whole window lies inside the row.
        const int lo = n - 1;
        const int hi = L - n;  // inclusive
        if (lo <= hi) {
            const size_t b = static_cast<size_t>(lo) * C;
            const size_t e = static_cast<size_t>(hi + 1) * C;
            const Divider& full = Div(n - 1, n - 1);
            Terms<T> t;
            for (int d = -(n - 1); d <= n - 1; ++d)
                t.Add(in + b + static_cast<ptrdiff_t>(d) * C, k_.weight[d < 0 ? -d : d]);
            if (VectorSums(path_, t, e - b, out + b, full) == 0) {
                uint32_t* acc = acc_.data();
                const uint32_t w0 = static_cast<uint32_t>(k_.weight[0]);
                for (size_t j = b; j < e; ++j) acc[j] = w0 * in[j];
                for (int d = 1; d < n; ++d) {
                    const uint32_t wt = static_cast<uint32_t>(k_.weight[d]);
                    const size_t off = static_cast<size_t>(d) * C;
                    if (wt == 0) continue;
                    for (size_t j = b; j < e; ++j) acc[j] += wt * (static_cast<uint32_t>(in[j - off]) + in[j + off]);
                }
                for (size_t j = b; j < e; ++j) out[j] = static_cast<T>(full(acc[j]));
            }
        }
        // Edge positions: partial windows, each with its own divider.
        for (int i = 0; i < L; ++i) {
            if (i >= lo && i <= hi) {
                i = hi;
                continue;
            }
            const int left = std::min(i, n - 1);
            const int right = std::min(L - 1 - i, n - 1);
            const Divider& div = Div(left, right);
            for (int c = 0; c < C; ++c) {
                uint32_t s = 0;
                for (int d = -left; d <= right; ++d)
                    s += static_cast<uint32_t>(k_.weight[d < 0 ? -d : d]) * in[static_cast<size_t>(i + d) * C + c];
                out[static_cast<size_t>(i) * C + c] = static_cast<T>(div(s));
            }
        }
    }

    // One output row of the vertical pass from the horizontal results of
    // rows y - left .. y + right (rows[t + left] is row y + t).
    void Column(const T* const* rows, int left, int right, T* out)
    {
        const Divider& div = Div(left, right);
        const size_t len = rowLen_;
        Terms<T> terms;
        for (int d = -left; d <= right; ++d) terms.Add(rows[d + left], k_.weight[d < 0 ? -d : d]);
        if (VectorSums(path_, terms, len, out, div) != 0) return;
        uint32_t* acc = acc_.data();
        const uint32_t w0 = static_cast<uint32_t>(k_.weight[0]);
        const T* mid = rows[left];
        for (size_t j = 0; j < len; ++j) acc[j] = w0 * mid[j];
        for (int t = 1; t <= std::max(left, right); ++t) {
            const uint32_t wt = static_cast<uint32_t>(k_.weight[t]);
            if (wt == 0) continue;
            const T* up = t <= left ? rows[left - t] : nullptr;
            const T* dn = t <= right ? rows[left + t] : nullptr;
            if (up && dn) {
                for (size_t j = 0; j < len; ++j) acc[j] += wt * (static_cast<uint32_t>(up[j]) + dn[j]);
            } else {
                const T* r = up ? up : dn;
                for (size_t j = 0; j < len; ++j) acc[j] += wt * r[j];
            }
        }
        for (size_t j = 0; j < len; ++j) out[j] = static_cast<T>(div(acc[j]));
    }

private:
    const Divider& Div(int left, int right) const { return div_[static_cast<size_t>(left * n_ + right)]; }

    const GaussKernel& k_;
    int n_;
    int width_;
    int ch_;
    GaussKernelPath path_;
    size_t rowLen_;
    std::vector<uint32_t> acc_;
    std::vector<Divider> div_;
};

// Rows y0 .. y1 - 1 of the convolution.
template <class T>
void ConvolveRows(const GaussKernel& k, const T* src, T* dst, int width, int height, int channels, int y0, int y1,
                  GaussKernelPath path)
{
    const size_t rowLen = static_cast<size_t>(width) * static_cast<size_t>(channels);
    const int n = std::max(1, k.taps);
    Convolver<T> cv(k, width, channels, path);
    // Ring of horizontal results: row r lives in slot r mod ring.
    const int ring = 2 * n - 1;
    std::vector<T> store(static_cast<size_t>(ring) * rowLen);
    auto slot = [&](int r) { return store.data() + static_cast<size_t>(r % ring) * rowLen; };
    int done = std::max(0, y0 - (n - 1));  // next row to filter horizontally
    std::vector<const T*> rows(static_cast<size_t>(ring));
    for (int y = y0; y < y1; ++y) {
        const int first = std::max(0, y - (n - 1));
        const int last = std::min(height - 1, y + n - 1);
        for (; done <= last; ++done) cv.Row(src + static_cast<size_t>(done) * rowLen, slot(done));
        for (int r = first; r <= last; ++r) rows[static_cast<size_t>(r - first)] = slot(r);
        cv.Column(rows.data(), y - first, last - y, dst + static_cast<size_t>(y) * rowLen);
    }
}

template <class T>
int Convolve(CAlgorithm* owner, const GaussKernel& k, const T* src, T* dst, int width, int height, int channels,
             GaussKernelPath path)
{
    if (width <= 0 || height <= 0 || channels <= 0) return 1;
    path = Resolve(path);
    const size_t rowLen = static_cast<size_t>(width) * static_cast<size_t>(channels);
    const auto chunk = [&](int32_t y0, int32_t y1) -> int {
        try {
            ConvolveRows(k, src, dst, width, height, channels, y0, y1, path);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        return 1;
    };
    const auto keepSource = [&](int32_t y0, int32_t y1) {
        std::memcpy(dst + static_cast<size_t>(y0) * rowLen, src + static_cast<size_t>(y0) * rowLen,
                    static_cast<size_t>(y1 - y0) * rowLen * sizeof(T));
        return 1;
    };
    return RunRows(owner, height, chunk, GaussChunkRows(k), keepSource);
}

}  // namespace

bool GaussKernelPathAvailable(GaussKernelPath path) { return PathAvailable(path); }

GaussKernelPath GaussKernelPathInUse(GaussKernelPath path) { return Resolve(path); }

int32_t GaussChunkRows(const GaussKernel& k) { return std::max(8, 4 * (k.taps - 1)); }

int GaussConvolve16(CAlgorithm* owner, const GaussKernel& k, const uint16_t* src, uint16_t* dst, int width,
                    int height, int channels, GaussKernelPath path)
{
    return Convolve<uint16_t>(owner, k, src, dst, width, height, channels, path);
}

int GaussConvolve8(CAlgorithm* owner, const GaussKernel& k, const uint8_t* src, uint8_t* dst, int width,
                   int height, int channels, GaussKernelPath path)
{
    return Convolve<uint8_t>(owner, k, src, dst, width, height, channels, path);
}
