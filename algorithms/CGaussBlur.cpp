#include "algorithms/CGaussBlur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "algorithms/GaussKernel.h"
#include "core/HotKernel.h"
#include "core/ImageResample.h"
#include "core/MaskBuffer8.h"
#include "core/PixelBuffer16.h"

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

// n / d truncated toward zero (C++ division) for |n| <= 65535 d, d < 65536,
// by one multiplication.
inline int64_t DivideTowardZero(int64_t n, const ExactDivider& d)
{
    return n < 0 ? -static_cast<int64_t>(d(static_cast<uint64_t>(-n))) : static_cast<int64_t>(d(static_cast<uint64_t>(n)));
}

#if BV_X86_AVX2_KERNELS
// out[j] = a[j] + (b[j] - a[j]) f / k (truncated toward zero) for whole
// steps of sixteen from the start, with one fraction f for the run (`fy`)
// or one a sample (`fs`); the samples done.  |b - a| f stays below 2^32 and
// the division is the multiplication of `byK`.
template <class Out>
__attribute__((target("avx2"))) size_t LerpAvx2(const int32_t* a, const int32_t* b, size_t n, int32_t fy,
                                                const int32_t* fs, const ExactDivider& byK, Out* out)
{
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
            const __m256i p = _mm256_mullo_epi32(_mm256_abs_epi32(diff), f);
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
    int64_t Divide(int64_t n) const { return exact ? DivideTowardZero(n, byK) : n / k; }
    template <class Out>
    void Run(const int32_t* a, const int32_t* b, size_t n, int32_t fy, const int32_t* fs, Out* out) const
    {
        size_t j = 0;
#if BV_X86_AVX2_KERNELS
        if (vector) j = LerpAvx2(a, b, n, fy, fs, byK, out);
#endif
        for (; j < n; ++j)
            out[j] = static_cast<Out>(a[j] + Divide(static_cast<int64_t>(b[j] - a[j]) * (fs ? fs[j] : fy)));
    }
};

template <class T, int C, class Buf>
int ReduceBlock(CAlgorithm* owner, const Buf& src, Buf& dst, int k)
{
    const int32_t w = src.width / k;
    const int32_t h = src.height / k;
    if (w <= 0 || h <= 0 || !dst.Create(w, h)) return 0;
    const uint64_t area = static_cast<uint64_t>(k) * static_cast<uint64_t>(k);
    // The mean by one multiplication where the block's area allows it.
    const bool exact = area < 65536;
    const ExactDivider byArea(exact ? static_cast<uint32_t>(area) : 1u);
    return RunRows(owner, h, [&](int32_t y0, int32_t y1) {
        std::vector<uint64_t> sum;
        try {
            sum.resize(static_cast<size_t>(w) * C);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        for (int32_t y = y0; y < y1; ++y) {
            std::fill(sum.begin(), sum.end(), 0);
            for (int r = 0; r < k; ++r) {
                const T* row = src.Row(y * k + r);
                for (int32_t x = 0; x < w; ++x)
                    for (int dx = 0; dx < k; ++dx)
                        for (int c = 0; c < C; ++c)
                            sum[static_cast<size_t>(x) * C + c] += row[(static_cast<size_t>(x) * k + dx) * C + c];
            }
            T* out = dst.Row(y);
            if (exact) {
                for (size_t j = 0; j < sum.size(); ++j) out[j] = static_cast<T>(byArea(sum[j]));
            } else {
                for (size_t j = 0; j < sum.size(); ++j) out[j] = static_cast<T>(sum[j] / area);
            }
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

int CGaussBlur::Enlarge16(const PixelBuffer16* reduced, PixelBuffer16* dst, int32_t W, int32_t H,
                          const PixelBuffer16* fallback)
{
    if (!reduced || !dst || !reduced->HasPixels() || reduced == dst || factor < 1) return 0;
    if (!dst->Create(W, H)) return 0;
    const int k = factor;
    const Lerper lerp(k);
    const int32_t rw = reduced->width;
    const int32_t rh = reduced->height;
    // Column neighbours (sample offsets) and fractions, the same for every
    // row.
    const size_t len = static_cast<size_t>(W) * 4;
    std::vector<int32_t> c0(static_cast<size_t>(W)), c1(static_cast<size_t>(W)), fx(len);
    for (int32_t x = 0; x < W; ++x) {
        const int32_t a = std::min(rw - 1, x / k);
        c0[static_cast<size_t>(x)] = a * 4;
        c1[static_cast<size_t>(x)] = (a < rw - 1 ? a + 1 : a) * 4;
        std::fill_n(fx.begin() + static_cast<ptrdiff_t>(x) * 4, 4, x % k);
    }
    if (fallback && (fallback->width != W || fallback->height != H || !fallback->HasPixels())) fallback = nullptr;
    const auto keepFallback = [&](int32_t y0, int32_t y1) {
        const size_t rowBytes = static_cast<size_t>(W) * PixelBuffer16::kBytesPerPixel;
        std::memcpy(dst->Row(y0), fallback->Row(y0), rowBytes * static_cast<size_t>(y1 - y0));
        return 1;
    };
    const auto enlarge = [&](int32_t y0, int32_t y1) {
        // The two reduced rows interpolated across, kept while output rows
        // share them (k rows in a row); the lower becomes the next upper.
        std::vector<int32_t> upper, lower, left, right;
        try {
            upper.resize(len);
            lower.resize(len);
            left.resize(len);
            right.resize(len);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        const auto across = [&](int32_t r, std::vector<int32_t>& out) {
            const uint16_t* p = reduced->Row(r);
            for (int32_t x = 0; x < W; ++x) {
                const uint16_t* l = p + c0[static_cast<size_t>(x)];
                const uint16_t* q = p + c1[static_cast<size_t>(x)];
                for (int c = 0; c < 4; ++c) {
                    left[static_cast<size_t>(x) * 4 + c] = l[c];
                    right[static_cast<size_t>(x) * 4 + c] = q[c];
                }
            }
            lerp.Run(left.data(), right.data(), len, 0, fx.data(), out.data());
        };
        int32_t heldUpper = -1, heldLower = -1;
        for (int32_t y = y0; y < y1; ++y) {
            const int32_t r0 = std::min(rh - 1, y / k);
            const int32_t r1 = r0 < rh - 1 ? r0 + 1 : r0;
            if (r0 != heldUpper) {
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
            lerp.Run(upper.data(), lower.data(), len, y % k, static_cast<const int32_t*>(nullptr), dst->Row(y));
        }
        return 1;
    };
    return fallback ? RunRows(this, H, enlarge, 1, keepFallback) : RunRows(this, H, enlarge);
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
    return ResizeMask8(b, *dst, src->width, src->height);
}
