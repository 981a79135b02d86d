// The iterative deconvolution: its iteration counts, its bounds and its
// refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <utility>

#include "../TestImages.h"
#include "algorithms/enlarge/CIterAntiBlur.h"
#include "algorithms/base/KernelVectors.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/kernels/IntKernel.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PlaneBuffer16.h"

namespace {

const std::vector<int32_t> kBlur5 = {0, 1, 2, 1, 0, 1, 4, 6, 4, 1, 2, 6, 9, 6, 2, 1, 4, 6, 4, 1, 0, 1, 2, 1, 0};

void UseBlur5(CIterAntiBlur& a, int32_t iterations, int32_t mode, int32_t banding = 0)
{
    a.params.kernel = kBlur5;
    a.params.width = a.params.height = 5;
    a.params.anchorX = a.params.anchorY = 2;
    a.params.divisor = 65;
    a.params.iterations = iterations;
    a.params.mode = mode;
    a.params.banding = banding;
    a.MirrorKernel();
}

// A soft photograph-like plane: smooth shapes with a few sharp edges.
void SoftPlane(PlaneBuffer16& p, int32_t w, int32_t h)
{
    ASSERT_TRUE(p.Create(w, h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            double v = 30000 + 12000 * std::sin(x * 0.21) * std::cos(y * 0.17);
            if (x > w / 2) v += 15000;
            if ((x - 20) * (x - 20) + (y - 15) * (y - 15) < 64) v -= 20000;
            p.pixels[size_t(y) * size_t(w) + size_t(x)] = static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
        }
}

}  // namespace

TEST(IterAntiBlur, ThreeIterationsGiveLumaThreePlusEightAndChromaOnePlusFour)
{
    PixelBuffer16 img, out;
    FillRandom(img, 40, 30, 1);
    CIterAntiBlur a;
    UseBlur5(a, 3, 2);
    a.SetImages(&img, &out, nullptr);
    ASSERT_EQ(a.Run(), 1);
    const CIterAntiBlur::Iterations it = a.LastIterations();
    EXPECT_EQ(it.pre[0], 3);
    EXPECT_EQ(it.constrained[0], 8);
    for (int c = 1; c < 3; ++c) {
        EXPECT_EQ(it.pre[c], 1);
        EXPECT_EQ(it.constrained[c], 4);
    }
    // No pre-iterations at all: every channel gets eight bounded ones.
    CIterAntiBlur none;
    UseBlur5(none, 0, 2);
    none.SetImages(&img, &out, nullptr);
    ASSERT_EQ(none.Run(), 1);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(none.LastIterations().constrained[c], 8);
}

TEST(IterAntiBlur, AFlatPlaneStaysFlat)
{
    // Deep shadows included: the bounds cover each whole step of 256, so
    // a flat value is never rounded down to its high byte.
    for (uint16_t c : {uint16_t(1), uint16_t(200), uint16_t(300), uint16_t(1000), uint16_t(5000), uint16_t(40000),
                       uint16_t(65535)}) {
        for (int32_t mode : {0, 1, 2}) {
            PlaneBuffer16 g, f;
            ASSERT_TRUE(g.Create(20, 14));
            std::fill(g.pixels, g.pixels + g.count, c);
            CIterAntiBlur a;
            UseBlur5(a, 3, mode);
            ASSERT_TRUE(a.Deconvolve(g, f, 1));
            for (size_t i = 0; i < f.count; ++i) ASSERT_EQ(f.pixels[i], c) << c << " mode " << mode;
        }
    }
}

TEST(IterAntiBlur, TightBoundsHoldEveryValueInsideItsWindow)
{
    PlaneBuffer16 g, f, bounds;
    SoftPlane(g, 64, 40);
    CIterAntiBlur a;
    UseBlur5(a, 3, 2);
    ASSERT_TRUE(a.Deconvolve(g, f, 3));
    ASSERT_TRUE(a.BuildConstraintMap(g, bounds));
    bool changed = false;
    for (size_t i = 0; i < f.count; ++i) {
        const int hi = bounds.pixels[i] >> 8, lo = bounds.pixels[i] & 0xFF;
        ASSERT_GE(f.pixels[i], lo * 256) << i;
        ASSERT_LE(f.pixels[i], hi * 256 + 255) << i;
        changed |= f.pixels[i] != g.pixels[i];
    }
    EXPECT_TRUE(changed);
}

TEST(IterAntiBlur, AChannelWithoutPreIterationsIsNotShifted)
{
    // Mode 3 leaves the bounded iterations idle, so what remains is the
    // unconstrained phase: with no pre-iterations it must not move f.
    PlaneBuffer16 g, f;
    SoftPlane(g, 30, 20);
    CIterAntiBlur a;
    UseBlur5(a, 3, 3);
    ASSERT_TRUE(a.Deconvolve(g, f, 0));
    EXPECT_EQ(std::memcmp(f.pixels, g.pixels, g.count * 2), 0);
}

TEST(IterAntiBlur, UnusableKernelsFailBeforeAnythingChanges)
{
    PixelBuffer16 img, out, before;
    FillRandom(img, 20, 20, 2);
    FillRandom(out, 20, 20, 3);
    ASSERT_TRUE(before.CopyFrom(out));
    struct Case {
        int32_t w, h, ax, ay, divisor;
    };
    for (const Case& c : {Case{33, 1, 0, 0, 33}, Case{1, 33, 0, 0, 33}, Case{5, 5, 2, 2, 0}, Case{5, 5, 5, 2, 25}}) {
        CIterAntiBlur a;
        a.params.kernel.assign(size_t(c.w) * size_t(c.h), 1);
        a.params.width = c.w;
        a.params.height = c.h;
        a.params.anchorX = c.ax;
        a.params.anchorY = c.ay;
        a.params.divisor = c.divisor;
        a.params.iterations = 3;
        a.SetImages(&img, &out, nullptr);
        EXPECT_EQ(a.Run(), 0) << c.w << "x" << c.h;
        EXPECT_TRUE(Same(out, before));
    }
}

TEST(IterAntiBlur, TheMirroredKernelIsTheAdjoint)
{
    // <K x, y> = <x, K' y> away from the edges.
    CIterAntiBlur a;
    a.params.kernel = {1, 2, 0, 3, 5, 1};  // 3 x 2, anchor (0, 1)
    a.params.width = 3;
    a.params.height = 2;
    a.params.anchorX = 0;
    a.params.anchorY = 1;
    a.params.divisor = 1;
    a.MirrorKernel();
    EXPECT_EQ(a.Mirrored().anchorX, 2);
    EXPECT_EQ(a.Mirrored().anchorY, 0);
    PlaneBuffer16 x, y, kx, ky;
    ASSERT_TRUE(x.Create(16, 16));
    ASSERT_TRUE(y.Create(16, 16));
    std::fill(x.pixels, x.pixels + x.count, 0);
    std::fill(y.pixels, y.pixels + y.count, 0);
    std::mt19937 rng(4);
    for (int32_t r = 4; r < 12; ++r)
        for (int32_t c = 4; c < 12; ++c) {
            x.pixels[r * 16 + c] = static_cast<uint16_t>(rng() % 1000);
            y.pixels[r * 16 + c] = static_cast<uint16_t>(rng() % 1000);
        }
    ASSERT_TRUE(a.ApplyKernel(a.Forward(), x, kx));
    ASSERT_TRUE(a.ApplyKernel(a.Mirrored(), y, ky));
    int64_t left = 0, right = 0;
    for (size_t i = 0; i < x.count; ++i) {
        left += int64_t(kx.pixels[i]) * y.pixels[i];
        right += int64_t(x.pixels[i]) * ky.pixels[i];
    }
    EXPECT_EQ(left, right);
}

TEST(IterAntiBlur, RestoresABlurredImageCloserThanTheBlurLeftIt)
{
    PlaneBuffer16 sharp, blurred, f;
    SoftPlane(sharp, 96, 64);
    CIterAntiBlur a;
    UseBlur5(a, 3, 2);
    ASSERT_TRUE(a.ApplyKernel(a.Forward(), sharp, blurred));
    ASSERT_TRUE(a.Deconvolve(blurred, f, 3));
    double before = 0, after = 0;
    for (size_t i = 0; i < sharp.count; ++i) {
        before += std::pow(double(blurred.pixels[i]) - sharp.pixels[i], 2);
        after += std::pow(double(f.pixels[i]) - sharp.pixels[i], 2);
    }
    EXPECT_LT(after, before * 0.8);
}

TEST(IterAntiBlur, BandedAndWholeRunsAgreeAwayFromTheBandSeams)
{
    PixelBuffer16 img, whole, banded;
    FillFlat(img, 50, 300, 20000, 30000, 40000, 50000);
    for (int32_t y = 0; y < 300; ++y)
        for (int32_t x = 25; x < 50; ++x) img.At(x, y)[1] = 10000;
    CIterAntiBlur one, bands;
    UseBlur5(one, 3, 2, 0);
    UseBlur5(bands, 3, 2, 1);
    one.SetImages(&img, &whole, nullptr);
    bands.SetImages(&img, &banded, nullptr);
    ASSERT_EQ(one.Run(), 1);
    ASSERT_EQ(bands.Run(), 1);
    // A pattern that does not change down the image: bands see what the
    // whole image sees, except at the image's first and last rows, which
    // lie inside a band's loaded rows.
    ASSERT_EQ(banded.height, 300);
    for (int32_t y = 10; y < 290; ++y)
        ASSERT_EQ(std::memcmp(whole.Row(y), banded.Row(y), 50 * 8), 0) << y;
    for (size_t i = 0; i < img.count; ++i) ASSERT_EQ(banded.pixels[4 * i + 3], 50000);
}

namespace {

// The bounds of a 5 x 5 window with its anchor at (ax, 2) by the
// definition: edge strength, the threshold of the strongest 8 per cent (at
// least 8), then each pixel's window; the number of edge pixels.
int ExpectBoundsByDefinition(const PlaneBuffer16& g, const PlaneBuffer16& bounds, int ax)
{
    const int w = g.width, h = g.height;
    auto v = [&](int r, int c) { return int(g.pixels[r * w + c]); };
    std::vector<int> e(size_t(w * h), 0), hist(256, 0);
    for (int r = 1; r < h - 1; ++r)
        for (int c = 1; c < w - 1; ++c) {
            const int d = std::max({std::abs(v(r, c) - v(r, c - 1)), std::abs(v(r, c) - v(r, c + 1)),
                                    std::abs(v(r, c) - v(r - 1, c)), std::abs(v(r, c) - v(r + 1, c))}) / 256;
            e[size_t(r * w + c)] = d;
            ++hist[size_t(d)];
        }
    int threshold = 7, count = 0;
    for (int n = 255; n >= 8; --n)
        if ((count += hist[size_t(n)]) >= 8 * w * h / 100) {
            threshold = n;
            break;
        }
    int edges = 0;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const bool isEdge = e[size_t(r * w + c)] > threshold;
            edges += isEdge;
            int hi = v(r, c), lo = hi;
            for (int y = std::max(0, r - 2); y <= std::min(h - 1, r + 2); ++y)
                for (int x = std::max(0, c - ax); x <= std::min(w - 1, c - ax + 4); ++x) {
                    if (!isEdge && e[size_t(y * w + x)] > threshold) continue;
                    hi = std::max(hi, v(y, x));
                    lo = std::min(lo, v(y, x));
                }
            EXPECT_EQ(bounds.pixels[r * w + c], (hi >> 8) * 256 + (lo >> 8)) << r << "," << c;
            if (bounds.pixels[r * w + c] != (hi >> 8) * 256 + (lo >> 8)) return edges;
        }
    return edges;
}

}  // namespace

// The window centred on the pixel has its own one-pass path for the row and
// column extremes: it must give the definition's bounds at every size,
// down to planes narrower or lower than the window, whatever the number of
// help threads.
TEST(IterAntiBlur, TheCentredWindowsBoundsFollowTheDefinitionAtEverySize)
{
    struct Case {
        int32_t w, h;
    };
    for (const Case& c : {Case{41, 33}, Case{5, 5}, Case{6, 2}, Case{37, 1}, Case{1, 9}, Case{4, 6}, Case{7, 3}, Case{301, 83}}) {
        SCOPED_TRACE(c.w * 1000 + c.h);
        PlaneBuffer16 g;
        SoftPlane(g, c.w, c.h);
        for (size_t i = 0; i < g.count; i += 5) g.pixels[i] = static_cast<uint16_t>(g.pixels[i] / 3);
        for (int helpers : {1, 2, 8}) {
            SCOPED_TRACE(helpers);
            GetAlgorithmThread().Stop();
            ASSERT_EQ(GetAlgorithmThread().Start(helpers), 1);
            CIterAntiBlur a;
            UseBlur5(a, 3, 2);
            PlaneBuffer16 bounds;
            const int ok = a.BuildConstraintMap(g, bounds);
            GetAlgorithmThread().Stop();
            ASSERT_TRUE(ok);
            const int edges = ExpectBoundsByDefinition(g, bounds, 2);
            if (c.w * c.h > 1000) {
                EXPECT_GT(edges, 0);
            }
        }
    }
}

// Random planes with edges, byte for byte against the definition: the
// window centred and off the centre, planes from narrower and lower than
// the window to wider than several vector steps, with strong steps
// everywhere, in a few spots (long runs of weak steps between them) or
// nowhere (the threshold stays at its least), with 1 and 3 threads.
TEST(IterAntiBlur, TheConstraintMapOfRandomPlanesFollowsTheDefinition)
{
    struct Case {
        int32_t w, h;
        int spotEvery;  // one strong step every so many pixels; 0: none
        int noise;      // the spread of the random part
    };
    const Case cases[] = {{1, 1, 1, 1500},    {2, 7, 1, 1500},    {5, 6, 3, 1500},     {6, 5, 1, 1500},
                          {9, 4, 2, 1500},    {64, 9, 5, 1500},   {67, 8, 0, 1500},    {130, 11, 1, 1500},
                          {131, 12, 97, 1500}, {200, 7, 0, 1500}, {257, 21, 400, 1500}, {263, 30, 13, 1500},
                          {70, 9, 0, 5000},   {300, 17, 0, 5000}, {300, 17, 0, 9000},  {517, 6, 250, 5000}};
    std::mt19937 rng(23);
    for (const Case& c : cases) {
        PlaneBuffer16 g;
        ASSERT_TRUE(g.Create(c.w, c.h));
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x) {
                int32_t v = 20000 + 40 * x + 25 * y + int32_t(rng() % uint32_t(c.noise));
                if (c.spotEvery && rng() % uint32_t(c.spotEvery) == 0) v = int32_t(rng() % 65536);
                g.pixels[size_t(y) * size_t(c.w) + size_t(x)] = static_cast<uint16_t>(std::clamp(v, 0, 65535));
            }
        for (int ax : {2, 1}) {
            for (int helpers : {0, 2}) {
                SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " spots " << c.spotEvery << " noise "
                                                << c.noise << " anchor " << ax << " helpers " << helpers);
                GetAlgorithmThread().Stop();
                ASSERT_EQ(GetAlgorithmThread().Start(helpers), 1);
                CIterAntiBlur a;
                UseBlur5(a, 3, 2);
                a.params.anchorX = ax;
                a.MirrorKernel();
                PlaneBuffer16 bounds;
                const int ok = a.BuildConstraintMap(g, bounds);
                GetAlgorithmThread().Stop();
                ASSERT_TRUE(ok);
                ExpectBoundsByDefinition(g, bounds, ax);
            }
        }
    }
}

TEST(IterAntiBlur, TheConstraintMapTakesEdgePixelsOnlyIntoTheWindowsOfEdgePixels)
{
    PlaneBuffer16 g, bounds;
    SoftPlane(g, 41, 33);
    CIterAntiBlur a;
    UseBlur5(a, 3, 1);
    a.params.anchorX = 1;  // an anchor off the centre: the window is not symmetric
    a.MirrorKernel();
    ASSERT_TRUE(a.BuildConstraintMap(g, bounds));
    EXPECT_GT(ExpectBoundsByDefinition(g, bounds, 1), 0);
    // Mode 0: no bounds at all.
    a.params.mode = 0;
    ASSERT_TRUE(a.BuildConstraintMap(g, bounds));
    for (size_t i = 0; i < bounds.count; ++i) ASSERT_EQ(bounds.pixels[i], 0xFF00);
}

TEST(IterAntiBlur, KernelPassesMatchTheIntegerKernel)
{
    PlaneBuffer16 in, ours, theirs;
    ASSERT_TRUE(in.Create(37, 29));
    std::mt19937 rng(9);
    for (size_t i = 0; i < in.count; ++i) in.pixels[i] = static_cast<uint16_t>(rng());
    ASSERT_TRUE(theirs.Create(37, 29));
    // The finishing step's kernel (sums exact in float), one with negative
    // taps, and one too heavy for float sums.
    const std::vector<int32_t> sharp = {0, -1, 0, -1, 7, -1, 0, -1, 0};
    const std::vector<int32_t> heavy = {300, 500, 300, 500, 900, 500, 300, 500, 301};
    struct Case {
        const std::vector<int32_t>* k;
        int32_t size, ax, ay, divisor;
    };
    for (const Case& c : {Case{&kBlur5, 5, 2, 1, 65}, Case{&sharp, 3, 1, 1, 3}, Case{&heavy, 3, 0, 2, 4101}}) {
        CIterAntiBlur a;
        CIterAntiBlur::Kernel k;
        k.weights = *c.k;
        k.width = k.height = c.size;
        k.anchorX = c.ax;
        k.anchorY = c.ay;
        k.divisor = c.divisor;
        ASSERT_TRUE(a.ApplyKernel(k, in, ours));
        IntKernel ik;
        ik.weights = c.k->data();
        ik.width = ik.height = c.size;
        ik.centreX = c.ax;
        ik.centreY = c.ay;
        ik.divisor = c.divisor;
        ASSERT_TRUE(ik.ApplyPlane16(in, theirs));
        EXPECT_EQ(std::memcmp(ours.pixels, theirs.pixels, in.count * 2), 0) << c.divisor;
    }
}

// Kernel passes sum equal kernel rows first, run in tiles of columns and
// take several taps at a time: they must still give the integer kernel's
// values on a plane wider than a tile, for kernels with repeated rows, an
// off-centre anchor, the halo ring, long rows with negative taps, and sums
// too large for float.
TEST(IterAntiBlur, KernelPassesMatchTheIntegerKernelAcrossTilesAndRepeatedRows)
{
    PlaneBuffer16 in, ours, theirs;
    ASSERT_TRUE(in.Create(2100, 23));
    ASSERT_TRUE(theirs.Create(2100, 23));
    std::mt19937 rng(21);
    for (size_t i = 0; i < in.count; ++i) in.pixels[i] = static_cast<uint16_t>(rng());
    CIterAntiBlur blur;
    UseBlur5(blur, 3, 2);
    CIterAntiBlur::Kernel ring;
    ASSERT_TRUE(blur.BuildRingKernel(ring));
    CIterAntiBlur::Kernel offCentre = blur.Forward();
    offCentre.anchorX = 4;
    offCentre.anchorY = 1;
    CIterAntiBlur::Kernel longRows;
    longRows.weights = {1, -2, 3, 9, 3, -2, 1, 0, 0, 0, 5, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2};
    longRows.width = 7;
    longRows.height = 3;
    longRows.anchorX = 6;
    longRows.anchorY = 0;
    longRows.divisor = 17;
    CIterAntiBlur::Kernel heavy;
    heavy.weights = {900, -700, 900, 700, 1, 2, 3, 4};
    heavy.width = 4;
    heavy.height = 2;
    heavy.anchorX = 1;
    heavy.anchorY = 1;
    heavy.divisor = 3211;
    const std::vector<const CIterAntiBlur::Kernel*> kernels = {&blur.Forward(), &blur.Mirrored(), &offCentre, &ring, &longRows, &heavy};
    for (const CIterAntiBlur::Kernel* k : kernels) {
        SCOPED_TRACE(k->width * 100 + k->height);
        ASSERT_TRUE(blur.ApplyKernel(*k, in, ours));
        IntKernel ik;
        ik.weights = k->weights.data();
        ik.width = k->width;
        ik.height = k->height;
        ik.centreX = k->anchorX;
        ik.centreY = k->anchorY;
        ik.divisor = k->divisor;
        ASSERT_TRUE(ik.ApplyPlane16(in, theirs));
        for (size_t i = 0; i < in.count; ++i) ASSERT_EQ(ours.pixels[i], theirs.pixels[i]) << i % 2100 << ", " << i / 2100;
    }
}

// The deconvolution's kernel passes hand their rows straight to the
// residual and the correction, a round's two passes in one sweep over
// blocks of rows; the result is that of the steps taken one by one, for
// heights of one block, of a last block shorter than the kernel's reach and
// of several blocks, with the anchor in the middle and off it.
TEST(IterAntiBlur, DeconvolveGivesWhatItsStepsGiveOneByOne)
{
    struct Case {
        int32_t h, anchorX, anchorY;
    };
    for (const Case& c : {Case{45, 2, 2}, Case{7, 2, 2}, Case{25, 2, 2}, Case{49, 2, 2}, Case{73, 3, 1}, Case{26, 1, 4}}) {
        SCOPED_TRACE(c.h * 100 + c.anchorX * 10 + c.anchorY);
        PlaneBuffer16 g, f, bounds;
        SoftPlane(g, 70, c.h);
        for (size_t i = 0; i < g.count; i += 7) g.pixels[i] = static_cast<uint16_t>(g.pixels[i] / 2);
        for (int32_t pre : {0, 2}) {
            SCOPED_TRACE(pre);
            CIterAntiBlur a;
            UseBlur5(a, 2, 2);
            a.params.anchorX = c.anchorX;
            a.params.anchorY = c.anchorY;
            a.MirrorKernel();
            ASSERT_TRUE(a.Deconvolve(g, f, pre));
            ASSERT_TRUE(a.BuildConstraintMap(g, bounds));
            PlaneBuffer16 x, r, q, t, u;
            ASSERT_TRUE(x.CopyFrom(g) && q.Create(70, c.h) && u.Create(70, c.h));
            if (pre > 0) {
                ASSERT_TRUE(a.ApplyKernel(a.Forward(), x, r));
                MakeResidual(g, r, q);
                for (int32_t i = 0; i < pre; ++i) {
                    ASSERT_TRUE(a.ApplyKernel(a.Forward(), r, t));
                    MakeResidual(q, t, u);
                    ASSERT_TRUE(a.ApplyKernel(a.Mirrored(), u, t));
                    ApplyCorrection(nullptr, r, t, 100);
                }
                ApplyCorrection(nullptr, x, r, 100);
            }
            // Eight bounded rounds after the full pre-iterations, else four.
            for (int32_t i = 0; i < (pre >= 2 ? 8 : 4); ++i) {
                ASSERT_TRUE(a.ApplyKernel(a.Forward(), x, r));
                MakeResidual(g, r, q);
                ASSERT_TRUE(a.ApplyKernel(a.Mirrored(), q, r));
                ApplyCorrection(&bounds, x, r, 100);
            }
            ASSERT_EQ(std::memcmp(x.pixels, f.pixels, x.count * 2), 0);
        }
    }
}

// The whole-image run (as the 3x enlargement's finishing step runs it)
// spreads its passes over the help threads; the bytes never depend on how
// many there are.
TEST(IterAntiBlur, OneAndEightHelpThreadsGiveTheSameBytes)
{
    PixelBuffer16 img;
    ASSERT_TRUE(img.Create(1300, 140));
    std::mt19937 rng(5);
    for (int32_t y = 0; y < img.height; ++y)
        for (int32_t x = 0; x < img.width; ++x) {
            uint16_t* p = img.At(x, y);
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint16_t>(std::clamp<int32_t>(
                    ((x / 40 + y / 30) % 2) * 30000 + 12000 + c * 4000 + int32_t(rng() % 6000), 0, 65535));
            p[3] = static_cast<uint16_t>(60000 + x % 500);
        }
    PixelBuffer16 first;
    for (int helpers : {1, 8}) {
        SCOPED_TRACE(helpers);
        GetAlgorithmThread().Stop();
        ASSERT_EQ(GetAlgorithmThread().Start(helpers), 1);
        CIterAntiBlur a;
        UseBlur5(a, 3, 2);
        PixelBuffer16 out;
        a.SetImages(&img, &out, nullptr);
        const int ok = a.Run();
        GetAlgorithmThread().Stop();
        ASSERT_EQ(ok, 1);
        if (!first.HasPixels()) {
            ASSERT_TRUE(first.CopyFrom(out));
            EXPECT_NE(std::memcmp(first.pixels, img.pixels, img.size), 0);
        } else {
            EXPECT_EQ(std::memcmp(first.pixels, out.pixels, out.size), 0);
        }
    }
}

// The planes' entry (split, deconvolve, join) gives Run's pixels, with and
// without work planes kept from run to run, for each bound mode and with
// no pre-iterations.
TEST(IterAntiBlur, ThePlanesEntryGivesWhatRunGives)
{
    struct Case {
        int32_t w, h, iterations, mode;
    };
    const Case cases[] = {{1, 1, 3, 2}, {7, 5, 3, 2}, {300, 61, 3, 2}, {300, 61, 0, 2}, {97, 40, 2, 1}, {97, 40, 4, 0}};
    const std::shared_ptr<CIterAntiBlur::Work> kept = CIterAntiBlur::MakeWork();
    ASSERT_TRUE(kept);
    for (const Case& c : cases)
        for (bool keep : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", " << c.iterations << " iterations, mode "
                                            << c.mode << (keep ? ", kept work" : ""));
            PixelBuffer16 img, expected, out;
            ASSERT_TRUE(img.Create(c.w, c.h));
            std::mt19937 rng(uint32_t(c.w * 31 + c.h));
            for (int32_t y = 0; y < c.h; ++y)
                for (int32_t x = 0; x < c.w; ++x) {
                    uint16_t* p = img.At(x, y);
                    for (int ch = 0; ch < 3; ++ch)
                        p[ch] = static_cast<uint16_t>(((x / 9 + y / 7 + ch) % 3) * 25000 + int32_t(rng() % 9000));
                    p[3] = static_cast<uint16_t>(rng());
                }
            CIterAntiBlur run, planes;
            UseBlur5(run, c.iterations, c.mode);
            UseBlur5(planes, c.iterations, c.mode);
            if (keep) planes.keptWork = kept;
            run.SetImages(&img, &expected, nullptr);
            ASSERT_EQ(run.Run(), 1);
            PlaneBuffer16 p[3], alpha;
            for (int ch = 0; ch < 3; ++ch) ASSERT_TRUE(p[ch].FromChannel(img, ch));
            ASSERT_TRUE(alpha.FromChannel(img, 3));
            SplitYCbCrPlanes(p[0].pixels, p[1].pixels, p[2].pixels, p[0].count);
            ASSERT_EQ(planes.RunOnPlanes(p), 1);
            ASSERT_TRUE(out.Create(c.w, c.h));
            JoinYCbCrPlanes(p[0].pixels, p[1].pixels, p[2].pixels, alpha.pixels, out.pixels, out.count);
            EXPECT_EQ(std::memcmp(out.pixels, expected.pixels, out.size), 0);
            const CIterAntiBlur::Iterations a = run.LastIterations(), b = planes.LastIterations();
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(a.pre[i], b.pre[i]);
                EXPECT_EQ(a.constrained[i], b.constrained[i]);
            }
        }
}

// The halo suppression runs its steps fused into fewer passes; the result
// is that of the steps taken one by one.
TEST(IterAntiBlur, SuppressHalosGivesWhatItsStepsGiveOneByOne)
{
    PlaneBuffer16 f, expected, G, A, B;
    SoftPlane(f, 90, 60);
    for (int32_t y = 20; y < 40; ++y)
        for (int32_t x = 30; x < 34; ++x) f.pixels[size_t(y) * 90 + size_t(x)] = 65000;
    CIterAntiBlur a;
    UseBlur5(a, 3, 2);
    ASSERT_TRUE(expected.CopyFrom(f) && G.Create(90, 60) && B.Create(90, 60));
    ASSERT_TRUE(GradientPlane(expected, G));
    CIterAntiBlur::Kernel ring;
    ASSERT_TRUE(a.BuildRingKernel(ring));
    ASSERT_TRUE(a.ApplyKernel(ring, G, A));
    ASSERT_TRUE(AddPlanes(A, G, B));
    ASSERT_TRUE(HaloWeights(B, G));
    ASSERT_TRUE(BlendBlurByWeights(expected, B));
    ASSERT_NE(std::memcmp(expected.pixels, f.pixels, f.count * 2), 0);
    ASSERT_TRUE(a.SuppressHalos(f));
    EXPECT_EQ(std::memcmp(expected.pixels, f.pixels, f.count * 2), 0);
}

namespace {

// The plain integer kernel of the core, the reference of the tests below.
void PlainKernel(const CIterAntiBlur::Kernel& k, const PlaneBuffer16& in, PlaneBuffer16& out)
{
    IntKernel ik;
    ik.weights = k.weights.data();
    ik.width = k.width;
    ik.height = k.height;
    ik.centreX = k.anchorX;
    ik.centreY = k.anchorY;
    ik.divisor = k.divisor;
    ASSERT_TRUE(out.Create(in.width, in.height));
    ASSERT_TRUE(ik.ApplyPlane16(in, out));
}

}  // namespace

// The kernel mirrored across both middle lines runs as three column
// weightings added along the row: the integer kernel's values on planes
// narrower and lower than the kernel, one column past a tile, and wide.
TEST(IterAntiBlur, TheMirroredKernelsOwnPathGivesTheIntegerKernelAtEverySize)
{
    std::mt19937 rng(33);
    CIterAntiBlur a;
    UseBlur5(a, 3, 2);
    // The finishing step's kernel, and one of the same shape with other
    // weights (negative ones too).
    CIterAntiBlur::Kernel other = a.Forward();
    other.weights = {1, -2, 3, -2, 1, 0, 5, 7, 5, 0, 4, 8, 11, 8, 4, 0, 5, 7, 5, 0, 1, -2, 3, -2, 1};
    other.divisor = 37;
    const CIterAntiBlur::Kernel* const kernels[] = {&a.Forward(), &other};
    for (const CIterAntiBlur::Kernel* k : kernels)
        for (int32_t w : {1, 2, 3, 4, 5, 6, 1025, 2051})
            for (int32_t h : {1, 2, 3, 6}) {
                SCOPED_TRACE(w * 100 + h);
                PlaneBuffer16 in, ours, theirs;
                ASSERT_TRUE(in.Create(w, h));
                for (size_t i = 0; i < in.count; ++i) in.pixels[i] = static_cast<uint16_t>(rng());
                ASSERT_TRUE(a.ApplyKernel(*k, in, ours));
                PlainKernel(*k, in, theirs);
                ASSERT_EQ(std::memcmp(ours.pixels, theirs.pixels, in.count * 2), 0);
            }
}

// The whole deconvolution of one channel (its rounds as a wavefront over
// tiles of columns with their halos, the full-reach bounds taken straight
// from the bounds map, the centred window's one-pass extremes) against its
// steps one by one with the core's plain integer kernel: planes of several
// tiles with a short last one, of one tile narrower than its halo, one
// column wide; heights lower than the wavefront's lag and of many rows; the
// tight bounds and the 90 per cent ones; 0, 1 and 3 pre-iterations (4, 4
// and 8 bounded rounds), with 1, 2 and 8 help threads.
TEST(IterAntiBlur, DeconvolveGivesThePlainStepsWithAnyNumberOfHelpThreads)
{
    struct Case {
        int32_t w, h, mode;
    };
    for (const Case& c : {Case{1100, 5, 2}, Case{1100, 30, 2}, Case{1100, 97, 2}, Case{385, 41, 2}, Case{9, 13, 2},
                          Case{1, 6, 2}, Case{800, 23, 1}}) {
        SCOPED_TRACE(c.w * 1000 + c.h);
        const int32_t h = c.h;
        PlaneBuffer16 g, bounds;
        SoftPlane(g, c.w, h);
        for (size_t i = 0; i < g.count; i += 7) g.pixels[i] = static_cast<uint16_t>(g.pixels[i] / 2);
        for (int32_t pre : {0, 1, 3}) {
            SCOPED_TRACE(pre);
            CIterAntiBlur a;
            UseBlur5(a, 3, c.mode);
            const int32_t reach = c.mode == 2 ? 100 : 90;
            ASSERT_TRUE(a.BuildConstraintMap(g, bounds));
            // The steps one by one.
            PlaneBuffer16 x, r, q, t, u;
            ASSERT_TRUE(x.CopyFrom(g) && q.Create(g.width, h) && u.Create(g.width, h));
            if (pre > 0) {
                PlainKernel(a.Forward(), x, r);
                MakeResidual(g, r, q);
                for (int32_t i = 0; i < pre; ++i) {
                    PlainKernel(a.Forward(), r, t);
                    MakeResidual(q, t, u);
                    PlainKernel(a.Mirrored(), u, t);
                    ApplyCorrection(nullptr, r, t, 100);
                }
                ApplyCorrection(nullptr, x, r, 100);
            }
            for (int32_t i = 0; i < (pre >= 3 ? 8 : 4); ++i) {
                PlainKernel(a.Forward(), x, r);
                MakeResidual(g, r, q);
                PlainKernel(a.Mirrored(), q, r);
                ApplyCorrection(&bounds, x, r, reach);
            }
            for (int helpers : {1, 2, 8}) {
                SCOPED_TRACE(helpers);
                GetAlgorithmThread().Stop();
                ASSERT_EQ(GetAlgorithmThread().Start(helpers), 1);
                PlaneBuffer16 f;
                const int ok = a.Deconvolve(g, f, pre);
                GetAlgorithmThread().Stop();
                ASSERT_TRUE(ok);
                ASSERT_EQ(std::memcmp(x.pixels, f.pixels, x.count * 2), 0);
            }
        }
    }
}

// The blend toward the 1 2 1 / 2 2 2 / 1 2 1 blur, pixel by pixel as
// written out here: every weight byte from 0 to 255, bright and dark
// values, the edge pixels left alone, planes of one tile and of several.
TEST(IterAntiBlur, TheBlendFollowsItsFormulaAtEveryWeight)
{
    for (const auto& [w, h] : {std::pair{3, 3}, std::pair{37, 9}, std::pair{300, 20}}) {
        SCOPED_TRACE(w * 100 + h);
        PlaneBuffer16 f, weights, expected;
        ASSERT_TRUE(f.Create(w, h) && weights.Create(w, h));
        std::mt19937 rng(11);
        for (size_t i = 0; i < f.count; ++i) {
            f.pixels[i] = static_cast<uint16_t>(rng() % 3 == 0 ? 65535 - rng() % 9 : rng() % 65536);
            weights.pixels[i] = static_cast<uint16_t>((i % 256) << 8 | rng() % 256);
        }
        ASSERT_TRUE(expected.CopyFrom(f));
        auto at = [&](int32_t x, int32_t y) { return int32_t(f.pixels[size_t(y) * size_t(w) + size_t(x)]); };
        for (int32_t y = 1; y + 1 < h; ++y)
            for (int32_t x = 1; x + 1 < w; ++x) {
                const int32_t sum = at(x - 1, y - 1) + 2 * at(x, y - 1) + at(x + 1, y - 1) +
                                    2 * (at(x - 1, y) + at(x, y) + at(x + 1, y)) + at(x - 1, y + 1) +
                                    2 * at(x, y + 1) + at(x + 1, y + 1);
                const int32_t s = weights.pixels[size_t(y) * size_t(w) + size_t(x)] >> 8;
                expected.pixels[size_t(y) * size_t(w) + size_t(x)] =
                    static_cast<uint16_t>((sum / 14 * s + (255 - s) * at(x, y)) / 255);
            }
        ASSERT_TRUE(BlendBlurByWeights(f, weights));
        EXPECT_EQ(std::memcmp(expected.pixels, f.pixels, f.count * 2), 0);
    }
}

// The gradient plane as written out here: the border at 32896, inside the
// stronger of the column and row differences of the 3 x 3 window, each
// over 3, on noise that reaches both ends of the value range.
TEST(IterAntiBlur, TheGradientFollowsItsFormula)
{
    for (const auto& [w, h] : {std::pair{3, 3}, std::pair{2, 5}, std::pair{41, 7}, std::pair{300, 12}}) {
        SCOPED_TRACE(w * 100 + h);
        PlaneBuffer16 in, out;
        ASSERT_TRUE(in.Create(w, h) && out.Create(w, h));
        std::mt19937 rng(3);
        for (size_t i = 0; i < in.count; ++i)
            in.pixels[i] = static_cast<uint16_t>(rng() % 2 ? (rng() % 2 ? 65535 : 0) : rng() % 65536);
        ASSERT_TRUE(GradientPlane(in, out));
        auto at = [&](int32_t x, int32_t y) { return int32_t(in.pixels[size_t(y) * size_t(w) + size_t(x)]); };
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                int32_t expected = 32896;
                if (x > 0 && y > 0 && x + 1 < w && y + 1 < h) {
                    int32_t cols = 0, rows = 0;
                    for (int32_t d = -1; d <= 1; ++d) {
                        cols += at(x - 1, y + d) - at(x + 1, y + d);
                        rows += at(x + d, y - 1) - at(x + d, y + 1);
                    }
                    expected = std::max(std::abs(cols) / 3, std::abs(rows) / 3);
                }
                ASSERT_EQ(out.pixels[size_t(y) * size_t(w) + size_t(x)], expected) << x << "," << y;
            }
    }
}

// The kernel loops come in one build per vector width (sixteen floats where
// the processor has AVX-512, eight otherwise); both give the same bytes:
// every bound mode, rows of one column to several vector widths with a
// short last vector and several tiles, values at both ends of the range;
// kernels whose quotients are taken as products with the divisor's inverse
// (65; 61, whose quotients can pass 65535 before the limit) and as
// quotients (the weights tripled over 199, where a product could be one
// off).  The eight-float loops' bytes are also pinned by one digest, so a
// processor without AVX-512 still checks them against what both widths gave.
TEST(IterAntiBlur, EveryVectorWidthGivesTheSameBytes)
{
    const bool wide = Avx512KernelsAvailable();
    uint64_t narrowDigest = kHashStart;
    struct Case {
        int32_t w, h;
    };
    const Case cases[] = {{1, 9}, {2, 5}, {15, 7}, {16, 16}, {17, 40}, {33, 6}, {401, 37}, {1300, 140}};
    std::mt19937 rng(11);
    for (const Case& c : cases)
        for (int32_t mode : {0, 1, 2, 3})
            for (const auto& [scale, divisor] : {std::pair{1, 65}, std::pair{1, 61}, std::pair{3, 199}}) {
                SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " mode " << mode << " weights x" << scale
                                                << " over " << divisor);
                PixelBuffer16 img;
                ASSERT_TRUE(img.Create(c.w, c.h));
                for (int32_t y = 0; y < c.h; ++y)
                    for (int32_t x = 0; x < c.w; ++x) {
                        uint16_t* p = img.At(x, y);
                        const bool bright = ((x / 7 + y / 5) % 2) != 0;
                        for (int ch = 0; ch < 3; ++ch) {
                            const uint32_t r = rng();
                            p[ch] = r % 11 == 0 ? (bright ? 65535 : 0)
                                                : static_cast<uint16_t>((bright ? 50000 : 3000) + int32_t(r % 12000));
                        }
                        p[3] = 65535;
                    }
                // The portable loops, the eight-wide rows, the sixteen-wide rows.
                PixelBuffer16 outs[3];
                const KernelVectors widths[3] = {KernelVectors::Portable, KernelVectors::Avx2, KernelVectors::Avx512};
                for (int i = 0; i < (wide ? 3 : 2); ++i) {
                    LimitKernelVectors(widths[i]);
                    CIterAntiBlur a;
                    UseBlur5(a, 3, mode);
                    for (int32_t& weight : a.params.kernel) weight *= scale;
                    a.params.divisor = divisor;
                    a.MirrorKernel();
                    a.SetImages(&img, &outs[i], nullptr);
                    const int ok = a.Run();
                    LimitKernelVectors(KernelVectors::Avx512);
                    ASSERT_EQ(ok, 1);
                }
                EXPECT_NE(std::memcmp(outs[0].pixels, img.pixels, img.size), 0);
                narrowDigest = BytesHash(outs[0].pixels, outs[0].size, narrowDigest);
                for (int i = 1; i < (wide ? 3 : 2); ++i)
                    EXPECT_EQ(std::memcmp(outs[0].pixels, outs[i].pixels, outs[0].size), 0) << "width " << int(widths[i]);
            }
    EXPECT_EQ(narrowDigest, 0x492cccf924d928b8ull) << std::hex << "0x" << narrowDigest;
}
