#include "algorithms/base/CGaussBlur.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "algorithms/base/GaussKernel.h"
#include "algorithms/base/ParamBlock.h"
#include "core/AlgorithmTestSupport.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer16.h"
#include "../PythonOracle.h"
#include "../TestImages.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

namespace {

// The blur written the plain way: a one-dimensional pass with a division
// per sample, rows first, then each column through a column buffer.
void ReferencePass(const GaussKernel& k, const uint16_t* in, uint16_t* out, int L, size_t stride, int C)
{
    const int n = k.taps;
    for (int i = 0; i < L; ++i)
        for (int c = 0; c < C; ++c) {
            uint64_t s = 0, ws = 0;
            for (int j = std::max(0, i - n + 1); j <= std::min(L - 1, i + n - 1); ++j) {
                const int t = j - i < 0 ? i - j : j - i;
                s += static_cast<uint64_t>(k.weight[t]) * in[static_cast<size_t>(j) * stride + c];
                ws += static_cast<uint64_t>(k.weight[t]);
            }
            out[static_cast<size_t>(i) * C + c] = static_cast<uint16_t>(s / ws);
        }
}

void ReferenceBlur(double s, const PixelBuffer16& src, PixelBuffer16& dst)
{
    const GaussKernel k = BuildGaussKernel(s);
    ASSERT_TRUE(dst.CopyFrom(src));
    for (int y = 0; y < src.height; ++y) ReferencePass(k, src.Row(y), dst.Row(y), src.width, 4, 4);
    std::vector<uint16_t> column(static_cast<size_t>(src.height) * 4);
    for (int x = 0; x < src.width; ++x) {
        ReferencePass(k, dst.At(x, 0), column.data(), src.height, static_cast<size_t>(src.width) * 4, 4);
        for (int y = 0; y < src.height; ++y) std::memcpy(dst.At(x, y), &column[static_cast<size_t>(y) * 4], 8);
    }
}

}  // namespace

TEST(GaussKernel, WeightsAndTapCounts)
{
    // sigma 1: 1024 * 2.7188282^(-i^2/2) = 1024, 621, 138, 11, 0 -> S = 2564.
    const GaussKernel k1 = BuildGaussKernel(1.0);
    EXPECT_EQ(k1.taps, 4);
    EXPECT_EQ(k1.weight[0], 1024 * 2048 / 2564);
    EXPECT_EQ(k1.weight[1], 621 * 2048 / 2564);
    EXPECT_EQ(k1.weight[2], 138 * 2048 / 2564);
    EXPECT_EQ(k1.weight[3], 11 * 2048 / 2564);
    // Below about 0.27 only the centre tap is left.
    EXPECT_EQ(BuildGaussKernel(0.2).taps, 1);
    EXPECT_EQ(BuildGaussKernel(0.2).weight[0], 2048);
    // At the largest working sigma the zero comes by i = 10.
    EXPECT_LE(BuildGaussKernel(2.5).taps, 10);
    EXPECT_GE(BuildGaussKernel(2.5).taps, 8);
}

TEST(CGaussBlur, ReductionFactors)
{
    struct Case {
        double sigma;
        int k;
        double working;
    };
    const Case cases[] = {{0.8, 1, 0.8}, {2.5, 1, 2.5}, {2.5000001, 2, 1.25000005}, {2.6, 2, 1.3},
                          {5.0, 2, 2.5}, {7.6, 4, 1.9}, {10, 4, 2.5},  {50, 20, 2.5}};
    for (const Case& c : cases) {
        double w = 0;
        EXPECT_EQ(CGaussBlur::FactorFor(c.sigma, &w), c.k) << c.sigma;
        EXPECT_DOUBLE_EQ(w, c.working) << c.sigma;
    }
}

TEST(CGaussBlur, MatchesThePlainColumnBufferBlur)
{
    for (double s : {0.5, 1.0, 1.7, 2.5}) {
        for (auto [w, h] : {std::pair{37, 23}, std::pair{5, 40}, std::pair{1, 9}, std::pair{12, 1}}) {
            PixelBuffer16 src, ref, out;
            FillRandom(src, w, h, static_cast<uint32_t>(w * 100 + h));
            ReferenceBlur(s, src, ref);
            CGaussBlur g;
            ASSERT_EQ(g.Blur(s, &src, &out), 1);
            EXPECT_TRUE(Same(out, ref)) << "sigma " << s << " size " << w << "x" << h;
        }
    }
}

TEST(CGaussBlur, SmallSigmaCopiesExactly)
{
    PixelBuffer16 src;
    FillRandom(src, 16, 11, 5);
    for (double s : {0.0, -3.0, 0.05, 0.0999, 0.15, 0.26}) {
        PixelBuffer16 out;
        CGaussBlur g;
        ASSERT_EQ(g.Blur(s, &src, &out), 1) << s;
        EXPECT_TRUE(Same(out, src)) << s;
    }
}

TEST(CGaussBlur, FlatImageStaysFlatAtEverySigma)
{
    PixelBuffer16 src;
    ASSERT_TRUE(src.Create(45, 31));
    for (size_t i = 0; i < src.count; ++i) {
        uint16_t* p = src.pixels + i * 4;
        p[0] = 1234;
        p[1] = 65535;
        p[2] = 0;
        p[3] = 40000;
    }
    for (double s : {0.3, 1.0, 2.5, 2.6, 7.6, 12.0, 100.0}) {
        PixelBuffer16 out;
        CGaussBlur g;
        ASSERT_EQ(g.Blur(s, &src, &out), 1);
        EXPECT_TRUE(Same(out, src)) << "sigma " << s;
    }
}

TEST(CGaussBlur, AlphaIsBlurredLikeTheColours)
{
    PixelBuffer16 src;
    ASSERT_TRUE(src.Create(20, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 20; ++x) {
            uint16_t* p = src.At(x, y);
            p[0] = p[1] = p[2] = 30000;
            p[3] = x < 10 ? 0 : 65535;
        }
    PixelBuffer16 out;
    CGaussBlur g;
    ASSERT_EQ(g.Blur(1.5, &src, &out), 1);
    EXPECT_EQ(out.At(0, 2)[3], 0);
    EXPECT_GT(out.At(9, 2)[3], 0);
    EXPECT_LT(out.At(10, 2)[3], 65535);
    EXPECT_EQ(out.At(19, 2)[3], 65535);
    EXPECT_EQ(out.At(9, 2)[0], 30000);
}

namespace {

// The reduced grid written with doubles: sample j of n along a line of
// `full` pixels stands at (full - k n) / 2 + k j + (k - 1) / 2.
double GridCentre(int full, int n, int k, int j)
{
    return (full - k * n) / 2.0 + k * j + (k - 1) / 2.0;
}

// The tent-weighted mean about each grid centre, with doubles.
double ReferenceReduced(const PixelBuffer16& src, int k, int n, int m, int x, int y, int c)
{
    const double cx = GridCentre(src.width, n, k, x), cy = GridCentre(src.height, m, k, y);
    double sum = 0, weight = 0;
    for (int sy = 0; sy < src.height; ++sy)
        for (int sx = 0; sx < src.width; ++sx) {
            const double w = std::max(0.0, 1 - std::abs(sx - cx) / k) * std::max(0.0, 1 - std::abs(sy - cy) / k);
            sum += w * src.At(sx, sy)[c];
            weight += w;
        }
    return sum / weight;
}

}  // namespace

TEST(CGaussBlur, ReduceAndEnlargeByThree)
{
    PixelBuffer16 src;
    ASSERT_TRUE(src.Create(10, 10));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            for (int c = 0; c < 4; ++c) src.At(x, y)[c] = static_cast<uint16_t>(x * 300 + y * 3000 + c);
    CGaussBlur g;
    g.factor = 3;
    PixelBuffer16 small;
    ASSERT_EQ(g.Reduce16(&src, &small), 1);
    ASSERT_EQ(small.width, 3);
    ASSERT_EQ(small.height, 3);
    // The grid is centred: the middle sample stands at (4.5, 4.5), and a
    // ramp's tent mean is the ramp's value there.
    EXPECT_NEAR(small.At(1, 1)[0], 4.5 * 300 + 4.5 * 3000, 1);
    EXPECT_NEAR(small.At(1, 1)[2], 4.5 * 300 + 4.5 * 3000 + 2, 1);

    PixelBuffer16 big;
    ASSERT_EQ(g.Enlarge16(&small, &big, 10, 10), 1);
    // Centres at 1.5, 4.5 and 7.5: columns 0 and 1 hold the first value,
    // the steps between centres go in sixths, and from column 8 on every
    // pixel takes the last value.
    const int v00 = small.At(0, 0)[0], v10 = small.At(1, 0)[0], v20 = small.At(2, 0)[0];
    EXPECT_EQ(big.At(0, 0)[0], v00);
    EXPECT_EQ(big.At(1, 0)[0], v00);
    EXPECT_EQ(big.At(2, 0)[0], v00 + std::lround((v10 - v00) * 1 / 6.0));
    EXPECT_EQ(big.At(3, 0)[0], v00 + std::lround((v10 - v00) * 3 / 6.0));
    EXPECT_EQ(big.At(4, 0)[0], v00 + std::lround((v10 - v00) * 5 / 6.0));
    for (int x = 8; x < 10; ++x) EXPECT_EQ(big.At(x, 0)[0], v20) << x;
    const int v02 = small.At(0, 2)[0];
    for (int y = 8; y < 10; ++y) EXPECT_EQ(big.At(0, y)[0], v02) << y;
}

TEST(CGaussBlur, ReduceAndEnlargeFollowTheCentredGridAtEveryFactor)
{
    // The tent means and the bilinear steps, written with doubles and a
    // division each, on random samples (falling and rising steps alike)
    // and at full white.
    for (int k : {2, 3, 4, 7, 16, 255, 256, 300}) {
        const int w = k * 3 + 1 + k / 2, h = k * 2 + 2;
        PixelBuffer16 src;
        FillRandom(src, w, h, static_cast<uint32_t>(k));
        for (int x = 0; x < w; ++x) std::fill_n(src.At(x, 0), 4, uint16_t{65535});
        CGaussBlur g;
        g.factor = k;
        PixelBuffer16 small, big;
        ASSERT_EQ(g.Reduce16(&src, &small), 1);
        ASSERT_EQ(small.width, w / k);
        ASSERT_EQ(small.height, h / k);
        for (int y = 0; y < small.height; ++y)
            for (int x = 0; x < small.width; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_NEAR(small.At(x, y)[c], ReferenceReduced(src, k, small.width, small.height, x, y, c), 1.0)
                        << k << " at " << x << "," << y;
        PixelBuffer16 noisy;
        FillRandom(noisy, small.width, small.height, static_cast<uint32_t>(k + 99));
        ASSERT_EQ(g.Enlarge16(&noisy, &big, w, h), 1);
        // Output x lies between the grid centres around it, held before the
        // first and after the last; the fraction counts in 1/2k, and each
        // step is rounded to the nearest, halves away from zero.
        const auto place = [k](int x, int full, int n, int& lo, int& hi, int64_t& f) {
            const double u = (x - GridCentre(full, n, k, 0)) / k;
            lo = std::clamp(static_cast<int>(std::floor(u)), 0, n - 1);
            f = u <= 0 || lo == n - 1 ? 0 : std::llround((u - lo) * 2 * k);
            hi = std::min(n - 1, lo + 1);
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int x0, x1, y0, y1;
                int64_t fx, fy;
                place(x, w, noisy.width, x0, x1, fx);
                place(y, h, noisy.height, y0, y1, fy);
                for (int c = 0; c < 4; ++c) {
                    const int64_t p00 = noisy.At(x0, y0)[c], p10 = noisy.At(x1, y0)[c];
                    const int64_t p01 = noisy.At(x0, y1)[c], p11 = noisy.At(x1, y1)[c];
                    const auto step = [k](int64_t d, int64_t f) {
                        return static_cast<int64_t>(std::round(static_cast<double>(d * f) / (2.0 * k)));
                    };
                    const int64_t a = p00 + step(p10 - p00, fx);
                    const int64_t b = p01 + step(p11 - p01, fx);
                    ASSERT_EQ(big.At(x, y)[c], a + step(b - a, fy)) << k << " at " << x << "," << y;
                }
            }
    }
}

namespace {

// The brightness-weighted centre of the square of half-side r about
// (cx, cy).
template <class Get>
std::pair<double, double> Centroid(int cx, int cy, int r, Get get)
{
    double sum = 0, sx = 0, sy = 0;
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x) {
            const double v = get(x, y);
            sum += v;
            sx += v * x;
            sy += v * y;
        }
    return {sx / sum, sy / sum};
}

}  // namespace

TEST(CGaussBlur, AWideBlurStaysInPlace)
{
    // A bright spot off the reduced grid on black: the reduced path must
    // leave the centre of the blur where the spot was, for the colour blur
    // and the mask blur alike.  The spot is one pixel where the blur keeps
    // it well above the rounding, a small square where it would not.
    struct Case {
        double sigma;
        int size, px, py, half;
        bool mask;
    };
    const Case cases[] = {{10, 121, 61, 58, 0, false},  {50, 501, 247, 253, 4, false}, {10, 121, 61, 58, 8, true},
                          {20, 201, 97, 104, 10, true}, {7.6, 81, 40, 37, 0, false}};
    for (const Case& c : cases) {
        CGaussBlur g;
        std::pair<double, double> at;
        if (!c.mask) {
            PixelBuffer16 src, out;
            FillFlat(src, c.size, c.size, 0, 0, 0);
            for (int y = c.py - c.half; y <= c.py + c.half; ++y)
                for (int x = c.px - c.half; x <= c.px + c.half; ++x)
                    for (int ch = 0; ch < 3; ++ch) src.At(x, y)[ch] = 65535;
            ASSERT_EQ(g.Blur(c.sigma, &src, &out), 1);
            at = Centroid(c.px, c.py, static_cast<int>(4 * c.sigma), [&](int x, int y) { return out.At(x, y)[1]; });
        } else {
            MaskBuffer8 m, out;
            ASSERT_TRUE(m.Create(c.size, c.size));
            std::memset(m.pixels, 0, m.size);
            for (int y = c.py - c.half; y <= c.py + c.half; ++y)
                for (int x = c.px - c.half; x <= c.px + c.half; ++x) m.Row(y)[x] = 255;
            ASSERT_EQ(g.BlurMask(c.sigma, &m, &out), 1);
            at = Centroid(c.px, c.py, static_cast<int>(4 * c.sigma), [&](int x, int y) { return double(out.Row(y)[x]); });
        }
        ASSERT_GT(g.factor, 1);
        // The 8-bit steps of the mask blur round more coarsely.
        const double tolerance = c.mask ? 0.25 : 0.1;
        EXPECT_NEAR(at.first, c.px, tolerance) << "sigma " << c.sigma << (c.mask ? " mask" : "");
        EXPECT_NEAR(at.second, c.py, tolerance) << "sigma " << c.sigma << (c.mask ? " mask" : "");
    }
}

TEST(CGaussBlur, AWideBlurFollowsScipysGaussianFilter)
{
    // A picture with detail at every scale, blurred by us and by
    // scipy.ndimage.gaussian_filter; away from the borders (where the two
    // treat the missing pixels differently) the two agree closely.
    const std::string python = PythonWithScipy();
    if (python.empty()) GTEST_SKIP() << "needs python3-numpy and python3-scipy";
    const int w = 300, h = 260;
    PixelBuffer16 src, out;
    ASSERT_TRUE(src.Create(w, h));
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = src.At(x, y);
            const bool square = (x / 37 + y / 29) % 2 == 0;
            p[0] = p[1] = p[2] = static_cast<uint16_t>((square ? 45000 : 12000) + rng() % 8000);
            p[3] = 65535;
        }
    testsupport::ScopedTempDir dir;
    const std::string a = dir.File("src.raw"), b = dir.File("ours.raw");
    ASSERT_TRUE(WriteChannel16(a, src, 1));
    for (double s : {10.0, 25.0}) {
        CGaussBlur g;
        ASSERT_EQ(g.Blur(s, &src, &out), 1);
        ASSERT_TRUE(WriteChannel16(b, out, 1));
        const std::string script =
            "import sys, numpy as np\n"
            "from scipy import ndimage\n"
            "w, h, s = int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]); m = int(3 * s)\n"
            "src = np.fromfile(sys.argv[1], '<u2').reshape(h, w).astype(np.float64)\n"
            "ours = np.fromfile(sys.argv[2], '<u2').reshape(h, w).astype(np.float64)\n"
            "ref = ndimage.gaussian_filter(src, s, mode='reflect')\n"
            "d = (ours - ref)[m:-m, m:-m]\n"
            "print('%.2f' % (10 * np.log10(65535.0 ** 2 / np.mean(d * d))))\n";
        std::string text;
        ASSERT_EQ(testsupport::RunCommand(python + " -c " + testsupport::ShellQuote(script) + " " +
                                              testsupport::ShellQuote(a) + " " + testsupport::ShellQuote(b) + " " +
                                              std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(s),
                                          &text),
                  0)
            << text;
        EXPECT_GT(std::atof(text.c_str()), 45.0) << "sigma " << s << ": PSNR " << text;
        std::cout << "sigma " << s << " PSNR against scipy " << text;
    }
}

TEST(CGaussBlur, StrongBlurProgressAndFactor)
{
    PixelBuffer16 src, out;
    FillRandom(src, 40, 30, 9);
    RecordingListener listener;
    ScopedListener scoped(&listener);
    CGaussBlur g;
    ASSERT_EQ(g.Blur(7.6, &src, &out), 1);
    EXPECT_EQ(listener.Progress(), (std::vector<intptr_t>{30, 50, 70, 100}));
    EXPECT_EQ(g.factor, 4);
    EXPECT_DOUBLE_EQ(g.sigma, 1.9);
    EXPECT_EQ(out.width, 40);
    EXPECT_EQ(out.height, 30);

    RecordingListener direct;
    ScopedListener scoped2(&direct);
    CGaussBlur h;
    ASSERT_EQ(h.Blur(1.0, &src, &out), 1);
    EXPECT_EQ(direct.Progress(), std::vector<intptr_t>{50});
}

TEST(CGaussBlur, TallImagesAndImagesSmallerThanTheFactor)
{
    // Taller than a fixed 10,000-row column buffer could hold.
    PixelBuffer16 tall, out;
    FillRandom(tall, 2, 12001, 3);
    CGaussBlur g;
    ASSERT_EQ(g.Blur(1.0, &tall, &out), 1);
    PixelBuffer16 ref;
    ReferenceBlur(1.0, tall, ref);
    EXPECT_TRUE(Same(out, ref));

    // 3 x 50 at sigma 20 asks for k = 8; the image allows at most 3.
    PixelBuffer16 thin, thinOut;
    FillRandom(thin, 3, 50, 4);
    ASSERT_EQ(g.Blur(20.0, &thin, &thinOut), 1);
    EXPECT_EQ(thinOut.width, 3);
    EXPECT_EQ(thinOut.height, 50);
    EXPECT_EQ(g.factor, 3);
}

TEST(CGaussBlur, ResultDoesNotDependOnThreads)
{
    PixelBuffer16 src;
    FillRandom(src, 64, 203, 11);
    for (double s : {1.3, 9.0}) {
        PixelBuffer16 one, eight;
        {
            ScopedAlgorithmThread thread(1);
            CGaussBlur a;
            ASSERT_EQ(a.Blur(s, &src, &one), 1);
        }
        {
            ScopedAlgorithmThread thread(8);
            CGaussBlur b;
            ASSERT_EQ(b.Blur(s, &src, &eight), 1);
        }
        EXPECT_TRUE(Same(one, eight)) << s;
    }
}

TEST(CGaussBlur, RunTakesSigmaFromTheStoredBlock)
{
    PixelBuffer16 src, viaRun, direct, same;
    FillRandom(src, 20, 20, 21);
    const std::vector<uint8_t> block = WriteParamBlock(GaussBlurParams{1.4});
    CGaussBlur g;
    g.SetImages(&src, &viaRun, nullptr);
    g.SetParameterBlock(block.data(), block.size());
    ASSERT_EQ(g.Run(), 1);
    CGaussBlur h;
    ASSERT_EQ(h.Blur(1.4, &src, &direct), 1);
    EXPECT_TRUE(Same(viaRun, direct));
    // A block cut short keeps the default sigma 0.8.
    PixelBuffer16 shortRun, defaultBlur;
    CGaussBlur s;
    s.SetImages(&src, &shortRun, nullptr);
    s.SetParameterBlock(block.data(), 4);
    ASSERT_EQ(s.Run(), 1);
    ASSERT_EQ(h.Blur(0.8, &src, &defaultBlur), 1);
    EXPECT_TRUE(Same(shortRun, defaultBlur));
    // In place gives the same.
    ASSERT_TRUE(same.CopyFrom(src));
    ASSERT_EQ(h.Blur(1.4, &same, &same), 1);
    EXPECT_TRUE(Same(same, direct));
    // A missing source fails.
    EXPECT_EQ(h.Blur(1.0, nullptr, &direct), 0);
    PixelBuffer16 empty;
    EXPECT_EQ(h.Blur(1.0, &empty, &direct), 0);
}

TEST(CGaussBlur, MaskBlur)
{
    MaskBuffer8 m, out;
    ASSERT_TRUE(m.Create(30, 30));
    std::memset(m.pixels, 0, m.size);
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x) m.Row(y)[x] = 255;
    CGaussBlur g;
    // Sigma 0 (a small soft brush) is a copy, not a division by zero.
    ASSERT_EQ(g.BlurMask(0.0, &m, &out), 1);
    EXPECT_EQ(std::memcmp(out.pixels, m.pixels, m.size), 0);
    ASSERT_EQ(g.BlurMask(1.5, &m, &out), 1);
    EXPECT_EQ(out.Row(0)[0], 0);
    EXPECT_GE(out.Row(15)[15], 250);
    EXPECT_GT(out.Row(15)[9], 0);
    EXPECT_LT(out.Row(15)[10], 255);
    // Symmetric shape, symmetric result.
    for (int x = 0; x < 30; ++x) EXPECT_EQ(out.Row(15)[x], out.Row(15)[29 - x]) << x;
    ASSERT_EQ(g.BlurMask(6.0, &m, &out), 1);
    EXPECT_EQ(g.factor, 3);
    EXPECT_EQ(out.width, 30);
    EXPECT_GT(out.Row(15)[15], 50);
    // A flat mask stays flat through the reduced path too.
    MaskBuffer8 flat, flatOut;
    ASSERT_TRUE(flat.Create(25, 17));
    std::memset(flat.pixels, 77, flat.size);
    ASSERT_EQ(g.BlurMask(9.0, &flat, &flatOut), 1);
    for (size_t i = 0; i < flatOut.size; ++i) ASSERT_EQ(flatOut.pixels[i], 77) << i;
}

namespace {

std::mutex g_chunkThreadsLock;
std::condition_variable g_chunkThreadsGrew;
std::set<std::thread::id> g_chunkThreads;
bool g_firstBlurChunkWaited = false;
void RecordChunkThread(CAlgorithm* algorithm, int32_t, int32_t)
{
    std::unique_lock<std::mutex> lock(g_chunkThreadsLock);
    g_chunkThreads.insert(std::this_thread::get_id());
    g_chunkThreadsGrew.notify_all();
    // The first chunk of the blur waits until another thread has taken a
    // chunk (until the tests' common deadline at most): on a busy machine
    // the calling thread could otherwise finish every chunk before a help
    // thread wakes, which would say nothing about whether the pass was
    // offered to them.
    if (dynamic_cast<CGaussBlur*>(algorithm) && !g_firstBlurChunkWaited) {
        g_firstBlurChunkWaited = true;
        g_chunkThreadsGrew.wait_until(lock, testsupport::Deadline().When(), [] { return g_chunkThreads.size() > 1; });
    }
}

}  // namespace

TEST(CGaussBlurThreads, ABlurNestedInTheSingleBandSpreadsOverTheHelpThreads)
{
    // A large-overlap filter on a wide image: automatic banding leaves one
    // band, processed on the algorithm thread; the blur inside it spreads.
    class WideOverlap : public CAlgorithm {
    public:
        int Run() override { return PrepareBands(200, 0) && RunBands(this); }
        int ProcessBand(BandTask* t) override
        {
            CGaussBlur blur;
            blur.SetParent(this, 0, 0);
            return blur.Blur(2.0, t->sourceBand, t->destBand);
        }
    };
    ScopedAlgorithmThread thread(4);
    PixelBuffer16 src, dst, ref;
    FillRandom(src, 1500, 700, 5);
    {
        CGaussBlur direct;
        ASSERT_EQ(direct.Blur(2.0, &src, &ref), 1);
    }
    g_chunkThreads.clear();
    g_firstBlurChunkWaited = false;
    SetChunkObserver(RecordChunkThread);
    WideOverlap alg;
    ASSERT_EQ(StartAlgorithm(&alg, &src, &dst, nullptr, 0), 1);
    GetAlgorithmThread().WaitWhileBusy();
    SetChunkObserver(nullptr);
    EXPECT_TRUE(Same(dst, ref));
    std::lock_guard<std::mutex> lock(g_chunkThreadsLock);
    EXPECT_GT(g_chunkThreads.size(), 1u);
}

TEST(CGaussBlurThreads, AMaskBlurOnAnotherThreadCompletesWhileACancelledRunGoesOn)
{
    class CancelledAndHeld : public CAlgorithm {
    public:
        std::atomic<bool> cancelled{false};
        std::atomic<bool> release{false};
        int Run() override
        {
            GetAlgorithmThread().Cancel();
            cancelled = CheckCancel() != 0;
            (void)testsupport::WaitUntil("the release", [this] { return release.load(); });
            return 0;
        }
    };
    MaskBuffer8 mask, expected;
    ASSERT_TRUE(mask.Create(512, 512));
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) mask.Row(y)[x] = static_cast<uint8_t>((x - 256) * (x - 256) + (y - 256) * (y - 256) < 150 * 150 ? 255 : 0);
    {
        CGaussBlur g;
        ASSERT_EQ(g.BlurMask(6.0, &mask, &expected), 1);
    }
    ScopedAlgorithmThread thread(4);
    CancelledAndHeld run;
    ASSERT_EQ(StartAlgorithm(&run, nullptr, nullptr, nullptr, 0), 1);
    ASSERT_TRUE(testsupport::WaitUntil("the run to see its cancel", [&] { return run.cancelled.load(); }));
    // The brush's mask on this thread: neither cut short nor waiting.
    std::atomic<int> result{-1};
    MaskBuffer8 out;
    std::thread brush([&] {
        CGaussBlur g;
        result = g.BlurMask(6.0, &mask, &out);
    });
    brush.join();
    run.release = true;
    GetAlgorithmThread().WaitWhileBusy();
    EXPECT_EQ(result.load(), 1);
    ASSERT_EQ(out.size, expected.size);
    EXPECT_EQ(std::memcmp(out.pixels, expected.pixels, out.size), 0);
}

TEST(CGaussBlurThreads, ACancelledBlurLeavesTheSourceOrBlurredRows)
{
    PixelBuffer16 src, full;
    FillRandom(src, 300, 500, 8);
    for (double s : {1.5, 10.0}) {
        SCOPED_TRACE(s);
        {
            CGaussBlur g;
            ASSERT_EQ(g.Blur(s, &src, &full), 1);
        }
        ScopedAlgorithmThread thread(2);
        // In place: the image itself is the destination.
        PixelBuffer16 image;
        ASSERT_TRUE(image.CopyFrom(src));
        class CancelsMidway : public CGaussBlur {
        public:
            double s = 0;
            int Run() override
            {
                // Cancel arrives while the first chunks are worked on.
                GetAlgorithmThread().Cancel();
                return Blur(s, Source(), Destination());
            }
        };
        CancelsMidway alg;
        alg.s = s;
        ASSERT_EQ(StartAlgorithm(&alg, &image, &image, nullptr, 0), 1);
        GetAlgorithmThread().WaitWhileBusy();
        EXPECT_EQ(alg.WasCancelled(), 1);
        const size_t rowBytes = static_cast<size_t>(src.width) * 8;
        for (int32_t y = 0; y < src.height; ++y)
            ASSERT_TRUE(std::memcmp(image.Row(y), src.Row(y), rowBytes) == 0 ||
                        std::memcmp(image.Row(y), full.Row(y), rowBytes) == 0)
                << y;
    }
}

namespace {

std::atomic<int> g_enlargeChunks{0};
void CancelInTheEnlargement(CAlgorithm*, int32_t, int32_t)
{
    // 300 x 500 at sigma 10: 32 chunks reduce, 4 convolve, then enlarge.
    if (++g_enlargeChunks == 40) GetAlgorithmThread().Cancel();
}

}  // namespace

TEST(CGaussBlurThreads, AnEnlargementCutShortLeavesAFreshDestinationEmptyAndAFilledOneWhole)
{
    PixelBuffer16 src, full;
    FillRandom(src, 300, 500, 12);
    {
        CGaussBlur g;
        ASSERT_EQ(g.Blur(10.0, &src, &full), 1);
    }
    ScopedAlgorithmThread thread(1);
    const std::vector<uint8_t> block = WriteParamBlock(GaussBlurParams{10.0});
    for (bool fresh : {true, false}) {
        SCOPED_TRACE(fresh);
        PixelBuffer16 dst;
        if (!fresh) {
            ASSERT_TRUE(dst.Create(300, 500));
            for (size_t i = 0; i < dst.count * 4; ++i) dst.pixels[i] = 0xBEEF;
        }
        g_enlargeChunks = 0;
        SetChunkObserver(CancelInTheEnlargement);
        CGaussBlur g;
        g.SetParameterBlock(block.data(), block.size());
        ASSERT_EQ(StartAlgorithm(&g, &src, &dst, g.Parameters(), 0), 1);
        GetAlgorithmThread().WaitWhileBusy();
        SetChunkObserver(nullptr);
        EXPECT_EQ(g.WasCancelled(), 1);
        if (fresh) {
            EXPECT_FALSE(dst.HasPixels());
            continue;
        }
        const size_t rowBytes = static_cast<size_t>(src.width) * 8;
        int blurred = 0;
        for (int32_t y = 0; y < src.height; ++y) {
            const bool isFull = std::memcmp(dst.Row(y), full.Row(y), rowBytes) == 0;
            ASSERT_TRUE(isFull || std::memcmp(dst.Row(y), src.Row(y), rowBytes) == 0) << y;
            blurred += isFull;
        }
        EXPECT_GT(blurred, 0);
        EXPECT_LT(blurred, src.height);
    }
}
