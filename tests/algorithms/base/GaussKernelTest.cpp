#include "algorithms/base/GaussKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "core/AlgorithmTestSupport.h"

namespace gausskerneltest {

namespace {

// The convolution written the plain way, as the blur has always computed
// it: a one-dimensional pass with a 64-bit division per sample, along the
// rows into a rounded intermediate image, then down the columns.
template <class T>
void ReferencePass(const GaussKernel& k, const T* in, T* out, int L, size_t stride, int C)
{
    const int n = k.taps;
    for (int i = 0; i < L; ++i)
        for (int c = 0; c < C; ++c) {
            uint64_t s = 0, ws = 0;
            for (int j = std::max(0, i - n + 1); j <= std::min(L - 1, i + n - 1); ++j) {
                const int t = j < i ? i - j : j - i;
                s += static_cast<uint64_t>(k.weight[t]) * in[static_cast<size_t>(j) * stride + c];
                ws += static_cast<uint64_t>(k.weight[t]);
            }
            out[static_cast<size_t>(i) * stride + c] = static_cast<T>(s / ws);
        }
}

template <class T>
std::vector<T> ReferenceConvolve(const GaussKernel& k, const std::vector<T>& src, int w, int h, int C)
{
    const size_t rowLen = static_cast<size_t>(w) * C;
    std::vector<T> across(src.size()), out(src.size());
    for (int y = 0; y < h; ++y) ReferencePass(k, &src[y * rowLen], &across[y * rowLen], w, C, C);
    for (int x = 0; x < w; ++x) ReferencePass(k, &across[static_cast<size_t>(x) * C], &out[static_cast<size_t>(x) * C], h, rowLen, C);
    return out;
}

// Samples that reach every corner of the arithmetic: random ones, runs of
// the largest value (the largest sums), a comb of 0 and the largest (sums
// that fall just beside multiples of the divisor) and a ramp.
template <class T>
std::vector<T> Pattern(int w, int h, int C, uint32_t seed)
{
    const T top = static_cast<T>(~T{0});
    std::mt19937 rng(seed);
    std::vector<T> v(static_cast<size_t>(w) * h * C);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < C; ++c) {
                T& s = v[(static_cast<size_t>(y) * w + x) * C + c];
                switch ((y / 3 + c) % 4) {
                case 0: s = static_cast<T>(rng()); break;
                case 1: s = (x % 7 == 3) ? T{0} : top; break;
                case 2: s = ((x + y) & 1) ? top : T{0}; break;
                default: s = static_cast<T>(static_cast<uint32_t>(x * 977 + y * 131) * (top / 255 + 1)); break;
                }
            }
    return v;
}

std::vector<GaussKernelPath> Paths()
{
    std::vector<GaussKernelPath> paths{GaussKernelPath::Portable};
    for (GaussKernelPath p : {GaussKernelPath::Avx2, GaussKernelPath::Avx512})
        if (SumKernelAvailable(p)) paths.push_back(p);
    paths.push_back(GaussKernelPath::Best);
    return paths;
}

const char* Name(GaussKernelPath p)
{
    static const char* names[] = {"best", "portable", "avx2", "avx512"};
    return names[static_cast<int>(p)];
}

// Every path on a table of sizes, channel counts, sigmas and buffer
// offsets (rows starting off any vector boundary) against the plain
// convolution.
template <class T>
void CheckEveryPath(int (*convolve)(CAlgorithm*, const GaussKernel&, const T*, T*, int, int, int, GaussKernelPath))
{
    const double sigmas[] = {0.3, 0.8, 1.0, 1.7, 2.5, 4.0, 10.0, 100.0};
    const std::pair<int, int> sizes[] = {{1, 1},  {1, 9},  {2, 3},  {3, 40}, {7, 5},   {8, 8},  {15, 2},
                                         {16, 17}, {17, 1}, {31, 33}, {33, 31}, {61, 4}, {64, 3}, {101, 37}};
    int cases = 0;
    for (int C : {1, 3, 4})
        for (double s : sigmas)
            for (auto [w, h] : sizes) {
                const GaussKernel k = BuildGaussKernel(s);
                const std::vector<T> src = Pattern<T>(w, h, C, static_cast<uint32_t>(w * 1000 + h * 10 + C));
                const std::vector<T> want = ReferenceConvolve(k, src, w, h, C);
                const size_t n = src.size();
                for (GaussKernelPath path : Paths()) {
                    const size_t offset = static_cast<size_t>(cases++ % 7);
                    // Source and destination inside larger buffers, at an
                    // odd offset, with guards after the destination.
                    std::vector<T> in(n + offset), out(n + offset + 64, T{0x5A});
                    std::copy(src.begin(), src.end(), in.begin() + static_cast<ptrdiff_t>(offset));
                    ASSERT_EQ(convolve(nullptr, k, in.data() + offset, out.data() + offset, w, h, C, path), 1);
                    const std::vector<T> got(out.begin() + static_cast<ptrdiff_t>(offset),
                                             out.begin() + static_cast<ptrdiff_t>(offset + n));
                    ASSERT_EQ(got, want) << Name(path) << " sigma " << s << " " << w << "x" << h << "x" << C
                                         << " offset " << offset;
                    for (size_t i = offset + n; i < out.size(); ++i) ASSERT_EQ(out[i], T{0x5A}) << "wrote past the end";
                    for (size_t i = 0; i < offset; ++i) ASSERT_EQ(out[i], T{0x5A}) << "wrote before the start";
                }
            }
}

}  // namespace

TEST(GaussKernel, EveryPathGivesThePlainConvolutionsSixteenBitResults) { CheckEveryPath<uint16_t>(GaussConvolve16); }

TEST(GaussKernel, EveryPathGivesThePlainConvolutionsEightBitResults) { CheckEveryPath<uint8_t>(GaussConvolve8); }

TEST(GaussKernel, PathsOnALargeImageOverTheHelpThreads)
{
    // Wide rows (many whole vector steps and a short last one) in chunks
    // spread over the help threads.
    ScopedAlgorithmThread thread(4);
    const int w = 517, h = 203;
    for (double s : {1.3, 2.5}) {
        const GaussKernel k = BuildGaussKernel(s);
        const std::vector<uint16_t> src = Pattern<uint16_t>(w, h, 4, 7);
        const std::vector<uint16_t> want = ReferenceConvolve(k, src, w, h, 4);
        const std::vector<uint8_t> mask = Pattern<uint8_t>(w, h, 1, 8);
        const std::vector<uint8_t> wantMask = ReferenceConvolve(k, mask, w, h, 1);
        for (GaussKernelPath path : Paths()) {
            std::vector<uint16_t> out(src.size());
            ASSERT_EQ(GaussConvolve16(nullptr, k, src.data(), out.data(), w, h, 4, path), 1);
            EXPECT_EQ(out, want) << Name(path) << " sigma " << s;
            std::vector<uint8_t> maskOut(mask.size());
            ASSERT_EQ(GaussConvolve8(nullptr, k, mask.data(), maskOut.data(), w, h, 1, path), 1);
            EXPECT_EQ(maskOut, wantMask) << Name(path) << " sigma " << s;
        }
    }
}

TEST(GaussKernel, TheChosenPathIsTheWidestTheProcessorHas)
{
    EXPECT_TRUE(SumKernelAvailable(GaussKernelPath::Portable));
    const GaussKernelPath best = SumKernelInUse(GaussKernelPath::Best);
    if (SumKernelAvailable(GaussKernelPath::Avx512))
        EXPECT_EQ(best, GaussKernelPath::Avx512);
    else if (SumKernelAvailable(GaussKernelPath::Avx2))
        EXPECT_EQ(best, GaussKernelPath::Avx2);
    else
        EXPECT_EQ(best, GaussKernelPath::Portable);
    // A path the processor lacks runs the portable loops.
    for (GaussKernelPath p : {GaussKernelPath::Avx2, GaussKernelPath::Avx512})
        EXPECT_EQ(SumKernelInUse(p), SumKernelAvailable(p) ? p : GaussKernelPath::Portable);
}

}  // namespace gausskerneltest
