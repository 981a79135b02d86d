#include "algorithms/base/CGaussBlur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "algorithms/base/GaussKernel.h"
#include "core/pixels/HotKernel.h"
#include "core/kernels/ImageResample.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer16.h"

#if BV_X86_AVX2_KERNELS
#include <immintrin.h>
#endif

int CGaussBlur::FactorFor(double s, double* working)
{
    int k = 1;
    if (s > kMaxWorkingSigma) {
        // The smallest k with s / k <= 2.5; computed directly, then nudged
        // for rounding so that huge sigmas cost no loop.
        const double est = std::ceil(s / kMaxWorkingSigma);
        k = est > 1e9 ? 1000000000 : std::max(2, static_cast<int>(est));
        while (k > 2 && s / (k - 1) <= kMaxWorkingSigma) --k;
        while (s / k > kMaxWorkingSigma && k < 1000000000) ++k;
    }
    if (working) *working = s / k;
    return k;
}

double CGaussBlur::ChooseFactor(double s, int32_t width, int32_t height)
{
    double working = s;
    int k = FactorFor(s, &working);
    // An image smaller than the factor: reduce only as far as it allows.
    k = std::max(1, std::min({k, width, height}));
    if (k == 1) working = s;
    sigma = working;
    factor = k;
    return working;
}

int CGaussBlur::Run()
{
    GaussBlurParams p;
    m_block.Read(p, Parameters());
    return Blur(p.sigma, Source(), Destination());
}

int CGaussBlur::ProcessBand(BandTask* task)
{
    if (!task || !task->sourceBand || !task->destBand) return 0;
    if (!(sigma >= kCopyBelowSigma)) return task->destBand->CopyFrom(task->sourceBand);
    return BlurDirect16(sigma, task->sourceBand, task->destBand);
}

int CGaussBlur::Blur(double s, const PixelBuffer16* src, PixelBuffer16* dst)
{
    if (!src || !dst || !src->HasPixels()) return 0;
    if (!(s >= kCopyBelowSigma)) {
        if (src == dst) return 1;
        return dst->CopyFrom(src);
    }
    PixelBuffer16 copy;
    if (src == dst) {
        if (!copy.CopyFrom(src)) return 0;
        src = &copy;
    }
    const double working = ChooseFactor(s, src->width, src->height);
    if (factor == 1) return BlurDirect16(working, src, dst);

    PixelBuffer16 a, b;
    int ok = Reduce16(src, &a);
    if (ok) {
        SetProgress(30);
        ok = BlurDirect16(working, &a, &b);
    }
    if (!ok) {
        // Stopped before the destination was touched: a destination of the
        // source's size (a stale one, say) gets the source, never old rows.
        if (!copy.HasPixels() && dst->width == src->width && dst->height == src->height) dst->CopyFrom(src);
        return 0;
    }
    SetProgress(70);
    a.Free();
    // A destination that held nothing before goes back to nothing when the
    // enlargement is cut short (it is not handed on, and filling it with the
    // source would only delay the cancel); one that held pixels gets the
    // source's rows where the enlargement did not reach.
    const bool fresh = !dst->HasPixels();
    ok = Enlarge16(&b, dst, src->width, src->height, fresh ? nullptr : src);
    if (!ok && fresh) dst->Free();
    SetProgress(100);
    return ok;
}

int CGaussBlur::BlurDirect16(double s, const PixelBuffer16* src, PixelBuffer16* dst)
{
    if (!src || !dst || !src->HasPixels() || src == dst) return 0;
    if (!dst->Create(src->width, src->height)) return 0;
    const GaussKernel kern = BuildGaussKernel(s);
    // Both passes run interleaved by rows; the halfway report stands for
    // the end of the horizontal pass.
    if (!GaussConvolve16(this, kern, src->pixels, dst->pixels, src->width, src->height, 4)) return 0;
    SetProgress(50);
    return 1;
}

int CGaussBlur::BlurDirect8(double s, const MaskBuffer8* src, MaskBuffer8* dst)
{
    if (!src || !dst || !src->HasPixels() || src == dst) return 0;
    if (!dst->Create(src->width, src->height)) return 0;
    const GaussKernel kern = BuildGaussKernel(s);
    return GaussConvolve8(this, kern, src->pixels, dst->pixels, src->width, src->height, 1);
}

namespace {

// n / d rounded to the nearest, halves away from zero (so rising and
// falling steps round alike and a blur keeps its centre), for
// |n| <= 65535 (d - 1), d < 65536, by one multiplication.
inline int64_t DivideRounded(int64_t n, const ExactDivider& d, int64_t half)
{
    return n < 0 ? -static_cast<int64_t>(d(static_cast<uint64_t>(half - n)))
                 : static_cast<int64_t>(d(static_cast<uint64_t>(n + half)));
}

#if BV_X86_AVX2_KERNELS
// out[j] = a[j] + (b[j] - a[j]) f / k (rounded, halves away from zero) for whole
// steps of sixteen from the start, with one fraction f for the run (`fy`)
// or one a sample (`fs`); the samples done.  |b - a| f stays below 2^32 and
// the division is the multiplication of `byK`.
template <class Out>
__attribute__((target("avx2"))) size_t LerpAvx2(const int32_t* a, const int32_t* b, size_t n, int32_t fy,
                                                const int32_t* fs, const ExactDivider& byK, int32_t half, Out* out)
{
    const __m256i vhalf = _mm256_set1_epi32(half);
    const __m256i m = _mm256_set1_epi64x(static_cast<long long>(byK.m));
    const __m128i s = _mm_cvtsi32_si128(byK.shift);
    const __m128i sLess32 = _mm_cvtsi32_si128(byK.shift - 32);
    size_t j = 0;
    for (; j + 16 <= n; j += 16) {
        __m256i r[2];
        for (int h = 0; h < 2; ++h) {
            const size_t i = j + 8 * static_cast<size_t>(h);
            const __m256i f = fs ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fs + i)) : _mm256_set1_epi32(fy);
            const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
            const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
            const __m256i diff = _mm256_sub_epi32(vb, va);
            const __m256i p = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_abs_epi32(diff), f), vhalf);
            const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(p, m), s);
            const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(p, 32), m), sLess32);
            r[h] = _mm256_add_epi32(va, _mm256_sign_epi32(_mm256_blend_epi32(even, odd, 0xAA), diff));
        }
        if constexpr (sizeof(Out) == 2) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j),
                                _mm256_permute4x64_epi64(_mm256_packus_epi32(r[0], r[1]), 0xD8));
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), r[0]);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j + 8), r[1]);
        }
    }
    return j;
}
#endif

// The interpolation steps of the enlargement: the vector kernel where the
// processor and the factor allow it, the rest one sample at a time.
struct Lerper {
    int32_t k;
    bool exact;  // division by multiplication (k < 65536)
    ExactDivider byK;
    bool vector;
    explicit Lerper(int32_t factor)
        : k(factor), exact(factor < 65536), byK(exact ? static_cast<uint32_t>(factor) : 1u)
    {
#if BV_X86_AVX2_KERNELS
        vector = exact && CpuHasAvx2() && byK.m < (uint64_t{1} << 32);
#else
        vector = false;
#endif
    }
    int64_t Divide(int64_t n) const
    {
        const int64_t half = k / 2;
        if (exact) return DivideRounded(n, byK, half);
        return n < 0 ? -((half - n) / k) : (n + half) / k;
    }
    template <class Out>
    void Run(const int32_t* a, const int32_t* b, size_t n, int32_t fy, const int32_t* fs, Out* out) const
    {
        size_t j = 0;
#if BV_X86_AVX2_KERNELS
        if (vector) j = LerpAvx2(a, b, n, fy, fs, byK, k / 2, out);
#endif
        for (; j < n; ++j)
            out[j] = static_cast<Out>(a[j] + Divide(static_cast<int64_t>(b[j] - a[j]) * (fs ? fs[j] : fy)));
    }
};

// The reduced grid: n = full / k samples, sample j standing at
// (full - k n) / 2 + k j + (k - 1) / 2, so that the grid sits in the middle
// of the line.  Positions are kept in half pixels to stay whole numbers.
inline int64_t TwiceCentre(int32_t full, int32_t n, int32_t k, int32_t j)
{
    return (static_cast<int64_t>(full) - static_cast<int64_t>(k) * n) + 2 * static_cast<int64_t>(k) * j + (k - 1);
}

// The reduction weights along one axis: reduced sample j is the tent of
// half-width k about its centre, w(x) = 2k - |2x - 2c_j| where positive
// (summing to 2k^2 where the whole tent lies inside), the transpose of
// the enlargement so that a point keeps its centre of brightness.
struct Tents {
    std::vector<int32_t> first;
    std::vector<std::vector<uint32_t>> weight;
    std::vector<uint64_t> total;
};

Tents TentWeights(int32_t full, int32_t n, int32_t k)
{
    Tents t;
    t.first.resize(static_cast<size_t>(n));
    t.weight.resize(static_cast<size_t>(n));
    t.total.resize(static_cast<size_t>(n));
    const int64_t twoK = 2 * static_cast<int64_t>(k);
    for (int32_t j = 0; j < n; ++j) {
        const int64_t c2 = TwiceCentre(full, n, k, j);
        // Pixels x with |2x - c2| < 2k.
        const int64_t x0 = std::max<int64_t>(0, (c2 - twoK) / 2 + 1);
        const int64_t x1 = std::min<int64_t>(full - 1, (c2 + twoK - 1) / 2);
        const size_t i = static_cast<size_t>(j);
        t.first[i] = static_cast<int32_t>(x0);
        uint64_t sum = 0;
        for (int64_t x = x0; x <= x1; ++x) {
            const int64_t d = 2 * x - c2;
            const int64_t w = twoK - (d < 0 ? -d : d);
            t.weight[i].push_back(static_cast<uint32_t>(std::max<int64_t>(0, w)));
            sum += static_cast<uint64_t>(std::max<int64_t>(0, w));
        }
        t.total[i] = sum;
    }
    return t;
}

// Reduction by k: every reduced pixel is the tent-weighted mean of the
// source around its centre, rows first (kept to 16 fraction bits), then
// down the columns, rounded to the nearest; a flat area keeps its value
// exactly.
template <class T, int C, class Buf>
int ReduceBlock(CAlgorithm* owner, const Buf& src, Buf& dst, int k)
{
    const int32_t w = src.width / k;
    const int32_t h = src.height / k;
    if (w <= 0 || h <= 0 || !dst.Create(w, h)) return 0;
    const Tents across = TentWeights(src.width, w, k);
    const Tents down = TentWeights(src.height, h, k);
    const size_t len = static_cast<size_t>(w) * C;
    return RunRows(owner, h, [&](int32_t y0, int32_t y1) {
        std::vector<uint64_t> sum;
        try {
            sum.resize(len);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        for (int32_t y = y0; y < y1; ++y) {
            std::fill(sum.begin(), sum.end(), 0);
            const size_t iy = static_cast<size_t>(y);
            const std::vector<uint32_t>& wy = down.weight[iy];
            for (size_t r = 0; r < wy.size(); ++r) {
                if (wy[r] == 0) continue;
                const T* row = src.Row(down.first[iy] + static_cast<int32_t>(r));
                for (int32_t x = 0; x < w; ++x) {
                    const size_t ix = static_cast<size_t>(x);
                    const std::vector<uint32_t>& wx = across.weight[ix];
                    const T* p = row + static_cast<size_t>(across.first[ix]) * C;
                    uint64_t part[C] = {};
                    for (size_t i = 0; i < wx.size(); ++i)
                        for (int c = 0; c < C; ++c) part[c] += static_cast<uint64_t>(wx[i]) * p[i * C + c];
                    for (int c = 0; c < C; ++c)
                        sum[ix * C + c] += wy[r] * ((part[c] << 16) / across.total[ix]);
                }
            }
            T* out = dst.Row(y);
            const uint64_t denom = down.total[iy] << 16;
            for (size_t j = 0; j < len; ++j) out[j] = static_cast<T>((sum[j] + denom / 2) / denom);
        }
        return 1;
    });
}

}  // namespace

int CGaussBlur::Reduce16(const PixelBuffer16* src, PixelBuffer16* dst)
{
    if (!src || !dst || !src->HasPixels() || factor < 1) return 0;
    return ReduceBlock<uint16_t, 4>(this, *src, *dst, factor);
}

int CGaussBlur::Reduce8(const MaskBuffer8* src, MaskBuffer8* dst)
{
    if (!src || !dst || !src->HasPixels() || factor < 1) return 0;
    return ReduceBlock<uint8_t, 1>(this, *src, *dst, factor);
}

namespace {

// Where each output position of one axis falls between two reduced
// samples (standing at the centres of the reduced grid, TwiceCentre): the
// lower neighbour, the upper one and the fraction in 1/2k.
// Before the first centre and after the last the end sample is held.
struct AxisSteps {
    std::vector<int32_t> lo, hi, frac;
};

AxisSteps CentredSteps(int32_t n, int32_t reduced, int32_t k)
{
    AxisSteps s;
    s.lo.resize(static_cast<size_t>(n));
    s.hi.resize(static_cast<size_t>(n));
    s.frac.resize(static_cast<size_t>(n));
    const int64_t twoK = 2 * static_cast<int64_t>(k);
    const int64_t first = TwiceCentre(n, reduced, k, 0);
    for (int32_t x = 0; x < n; ++x) {
        const int64_t t = 2 * static_cast<int64_t>(x) - first;
        int64_t a = 0, f = 0;
        if (t > 0) {
            a = t / twoK;
            f = t % twoK;
        }
        if (a >= reduced - 1) {
            a = reduced - 1;
            f = 0;
        }
        const size_t i = static_cast<size_t>(x);
        s.lo[i] = static_cast<int32_t>(a);
        s.hi[i] = static_cast<int32_t>(a < reduced - 1 ? a + 1 : a);
        s.frac[i] = static_cast<int32_t>(f);
    }
    return s;
}

// Integer bilinear enlargement of a reduced image (C samples a pixel) back
// to W x H with the reduced samples at their block centres.  Rows a cancel
// skips are handed to `skipped` when one is given.
template <class T, int C, class Buf>
int EnlargeCentred(CAlgorithm* owner, const Buf& reduced, Buf& dst, int32_t W, int32_t H, int k,
                   const RowFunction& skipped)
{
    const Lerper lerp(2 * k);
    const int32_t rw = reduced.width;
    const int32_t rh = reduced.height;
    const AxisSteps cols = CentredSteps(W, rw, k);
    const AxisSteps rows = CentredSteps(H, rh, k);
    const size_t len = static_cast<size_t>(W) * C;
    std::vector<int32_t> fx(len);
    for (int32_t x = 0; x < W; ++x) std::fill_n(fx.begin() + static_cast<ptrdiff_t>(x) * C, C, cols.frac[static_cast<size_t>(x)]);
    const auto enlarge = [&](int32_t y0, int32_t y1) {
        // The two reduced rows interpolated across, kept while output rows
        // share them; the lower becomes the next upper.
        std::vector<int32_t> upper, lower, left, right, narrow;
        try {
            upper.resize(len);
            lower.resize(len);
            left.resize(len);
            right.resize(len);
            if constexpr (sizeof(T) == 1) narrow.resize(len);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        const auto across = [&](int32_t r, std::vector<int32_t>& out) {
            const T* p = reduced.Row(r);
            for (int32_t x = 0; x < W; ++x) {
                const T* l = p + static_cast<size_t>(cols.lo[static_cast<size_t>(x)]) * C;
                const T* q = p + static_cast<size_t>(cols.hi[static_cast<size_t>(x)]) * C;
                for (int c = 0; c < C; ++c) {
                    left[static_cast<size_t>(x) * C + c] = l[c];
                    right[static_cast<size_t>(x) * C + c] = q[c];
                }
            }
            lerp.Run(left.data(), right.data(), len, 0, fx.data(), out.data());
        };
        int32_t heldUpper = -1, heldLower = -1;
        for (int32_t y = y0; y < y1; ++y) {
            const int32_t r0 = rows.lo[static_cast<size_t>(y)];
            const int32_t r1 = rows.hi[static_cast<size_t>(y)];
            if (r0 != heldUpper || r1 != heldLower) {
                if (r0 == heldLower) {
                    upper.swap(lower);
                } else {
                    across(r0, upper);
                }
                heldUpper = r0;
                if (r1 == r0) {
                    lower = upper;
                } else {
                    across(r1, lower);
                }
                heldLower = r1;
            }
            const int32_t fy = rows.frac[static_cast<size_t>(y)];
            if constexpr (sizeof(T) == 1) {
                lerp.Run(upper.data(), lower.data(), len, fy, static_cast<const int32_t*>(nullptr), narrow.data());
                T* out = dst.Row(y);
                for (size_t j = 0; j < len; ++j) out[j] = static_cast<T>(narrow[j]);
            } else {
                lerp.Run(upper.data(), lower.data(), len, fy, static_cast<const int32_t*>(nullptr), dst.Row(y));
            }
        }
        return 1;
    };
    return skipped ? RunRows(owner, H, enlarge, 1, skipped) : RunRows(owner, H, enlarge);
}

}  // namespace

int CGaussBlur::Enlarge16(const PixelBuffer16* reduced, PixelBuffer16* dst, int32_t W, int32_t H,
                          const PixelBuffer16* fallback)
{
    if (!reduced || !dst || !reduced->HasPixels() || reduced == dst || factor < 1) return 0;
    if (!dst->Create(W, H)) return 0;
    if (fallback && (fallback->width != W || fallback->height != H || !fallback->HasPixels())) fallback = nullptr;
    RowFunction keepFallback;
    if (fallback)
        keepFallback = [&](int32_t y0, int32_t y1) {
            const size_t rowBytes = static_cast<size_t>(W) * PixelBuffer16::kBytesPerPixel;
            std::memcpy(dst->Row(y0), fallback->Row(y0), rowBytes * static_cast<size_t>(y1 - y0));
            return 1;
        };
    return EnlargeCentred<uint16_t, 4>(this, *reduced, *dst, W, H, factor, keepFallback);
}

int CGaussBlur::EnlargeMask8(const MaskBuffer8* reduced, MaskBuffer8* dst, int32_t W, int32_t H)
{
    if (!reduced || !dst || !reduced->HasPixels() || reduced == dst || factor < 1) return 0;
    if (!dst->Create(W, H)) return 0;
    return EnlargeCentred<uint8_t, 1>(this, *reduced, *dst, W, H, factor, nullptr);
}

int CGaussBlur::BlurMask(double s, const MaskBuffer8* src, MaskBuffer8* dst)
{
    if (!src || !dst || !src->HasPixels()) return 0;
    // A sigma of (about) zero, as a small soft brush can ask for, would
    // divide by zero in the kernel: it is a copy.
    if (!(s >= kCopyBelowSigma)) {
        if (src == dst) return 1;
        return dst->CopyFrom(*src);
    }
    MaskBuffer8 copy;
    if (src == dst) {
        if (!copy.CopyFrom(*src)) return 0;
        src = &copy;
    }
    const double working = ChooseFactor(s, src->width, src->height);
    if (factor == 1) return BlurDirect8(working, src, dst);
    MaskBuffer8 a, b;
    if (!Reduce8(src, &a) || !BlurDirect8(working, &a, &b)) {
        // A destination of the source's size gets the source, never old rows.
        if (!copy.HasPixels() && dst->width == src->width && dst->height == src->height) dst->CopyFrom(*src);
        return 0;
    }
    return EnlargeMask8(&b, dst, src->width, src->height);
}
