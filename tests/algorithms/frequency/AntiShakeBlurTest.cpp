// Anti-shake deblurring: spot finding and refinement, the kernel's
// direction, and windows divided by a flat spectrum.  Results against a
// sharp original are in AntiShakeResultTest.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "../TestImages.h"
#include "algorithms/frequency/CAntiShakeBlur.h"
#include "core/AlgorithmTestSupport.h"
#include "core/pixels/ColorTables.h"

namespace antishakeblurtest {

namespace {

// A grey picture (slow ramp) with 3 x 3 point lights every 37 pixels, blurred
// along a horizontal line of `length` pixels, mild noise, alpha varying.
void ShakenLights(PixelBuffer16& img, int32_t w, int32_t h, int32_t length)
{
    std::vector<double> sharp(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            double v = 2500 + 2 * x + y;
            if (std::abs(x % 37 - 18) <= 1 && std::abs(y % 37 - 18) <= 1) v = 65535;
            sharp[static_cast<size_t>(y) * w + x] = v;
        }
    ASSERT_TRUE(img.Create(w, h));
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 60);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            double sum = 0;
            for (int32_t k = 0; k < length; ++k) sum += sharp[static_cast<size_t>(y) * w + std::clamp(x + k - length / 2, 0, w - 1)];
            const double v = std::clamp(sum / length + noise(rng), 0.0, 65535.0);
            uint16_t* p = img.At(x, y);
            p[0] = static_cast<uint16_t>(v);
            p[1] = static_cast<uint16_t>(v * 0.9);
            p[2] = static_cast<uint16_t>(v * 0.95);
            p[3] = static_cast<uint16_t>(x * 97 + y);
        }
}

}  // namespace

TEST(AntiShakeBlur, ASmoothGradientComesBackUnchanged)
{
    // No spot to measure a shake by: the camera held still as far as
    // anything can tell, and the photo comes back as it is, not as a failure.
    PixelBuffer16 src, dst;
    ASSERT_TRUE(src.Create(300, 200));
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 300; ++x)
            for (int c = 0; c < 4; ++c) src.At(x, y)[c] = static_cast<uint16_t>(100 * x + 50 * y);
    ASSERT_TRUE(dst.Create(300, 200));
    for (size_t i = 0; i < dst.count * 4; ++i) dst.pixels[i] = 0xBEEF;
    CAntiShakeBlur a;
    a.SetImages(&src, &dst, nullptr);
    EXPECT_EQ(a.Run(), 1);
    EXPECT_TRUE(a.Spots().empty());
    ASSERT_EQ(dst.width, src.width);
    ASSERT_EQ(dst.height, src.height);
    EXPECT_EQ(std::memcmp(dst.pixels, src.pixels, dst.count * 8), 0);
    // Tiny images find nothing either.
    PixelBuffer16 tiny, out;
    ASSERT_TRUE(tiny.Create(5, 5));
    for (size_t i = 0; i < tiny.count * 4; ++i) tiny.pixels[i] = static_cast<uint16_t>(i * 977);
    CAntiShakeBlur b;
    b.SetImages(&tiny, &out, nullptr);
    EXPECT_EQ(b.Run(), 1);
    ASSERT_EQ(out.width, 5);
    EXPECT_EQ(std::memcmp(out.pixels, tiny.pixels, tiny.count * 8), 0);
}

TEST(AntiShakeBlur, RefinedSpotsNearTheBorderAreDropped)
{
    // A half-size grey image with two dark-ringed bright dots.
    MaskBuffer8 half;
    ASSERT_TRUE(half.Create(100, 80));
    for (size_t i = 0; i < half.size; ++i) half.pixels[i] = 60;
    const int32_t dots[][2] = {{10, 40}, {50, 40}};
    for (const auto& d : dots) half.pixels[static_cast<size_t>(d[1]) * 100 + d[0]] = 250;
    CAntiShakeBlur a;
    a.SetSpots({{21, 81, 1}, {101, 81, 1}});
    a.RefineSpots(half, 200, 160);
    ASSERT_EQ(a.Spots().size(), 1u);  // x = 21 lies within 26 of the border
    EXPECT_EQ(a.Spots()[0].x, 101);
    EXPECT_EQ(a.Spots()[0].y, 81);
    EXPECT_EQ(a.Spots()[0].bright, 1);
}

// The division runs on linear luminance at full precision: a single-point
// kernel gives the band back as it was (up to the luminance conversion's
// own round trip), not quantised to 8 bits.
TEST(AntiShakeBlur, ASinglePointKernelGivesEachWindowItself)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 250, 120, 11);  // one band: at most 128 rows
    std::vector<double> point(CAntiShakeBlur::kKernel * CAntiShakeBlur::kKernel, 0.0);
    point[24 * CAntiShakeBlur::kKernel + 24] = 1.0;
    CAntiShakeBlur a;
    ASSERT_EQ(a.SetKernel(point), 1);
    ASSERT_EQ(a.DeblurBand(src, dst), 1);
    PixelBuffer16 want;
    ASSERT_TRUE(want.CopyFrom(src));
    want.ConvertToYCbCr();
    want.ConvertFromYCbCr();
    EXPECT_TRUE(Same(dst, want));
}

TEST(AntiShakeBlur, AHorizontalShakeGivesAHorizontalKernelAndKeepsColourAndAlpha)
{
    PixelBuffer16 src, dst;
    ShakenLights(src, 400, 300, 9);
    CAntiShakeBlur a;
    a.SetImages(&src, &dst, nullptr);
    ASSERT_EQ(a.Run(), 1);
    EXPECT_FALSE(a.Spots().empty());
    const std::vector<double>& k = a.Kernel();
    double sum = 0, mx = 0, my = 0;
    for (int32_t i = 0; i < 48; ++i)
        for (int32_t j = 0; j < 48; ++j) {
            const double v = k[static_cast<size_t>(i) * 48 + j];
            sum += v;
            mx += v * j;
            my += v * i;
        }
    ASSERT_NEAR(sum, 1.0, 1e-9);
    double vx = 0, vy = 0;
    for (int32_t i = 0; i < 48; ++i)
        for (int32_t j = 0; j < 48; ++j) {
            const double v = k[static_cast<size_t>(i) * 48 + j];
            vx += v * (j - mx) * (j - mx);
            vy += v * (i - my) * (i - my);
        }
    EXPECT_GT(vx, 3 * vy) << "spread across " << vx << ", down " << vy;
    EXPECT_EQ(a.KernelPreview().width, 48);
    PixelBuffer16 s, d;
    ASSERT_TRUE(s.CopyFrom(src));
    ASSERT_TRUE(d.CopyFrom(dst));
    s.ConvertToYCbCr();
    d.ConvertToYCbCr();
    // Only Y is divided; Cb and Cr move only by the rounding of the
    // conversions and where a sharpened light clips a channel.
    double chroma = 0;
    for (size_t i = 0; i < s.count; ++i) {
        ASSERT_EQ(dst.pixels[i * 4 + 3], src.pixels[i * 4 + 3]) << i;
        chroma += std::abs(s.pixels[i * 4 + 0] - d.pixels[i * 4 + 0]) + std::abs(s.pixels[i * 4 + 1] - d.pixels[i * 4 + 1]);
    }
    EXPECT_LT(chroma / s.count, 8.0);
}

// The shared property table runs on random and flat pictures, which have no
// spots; these are its checks on a picture that has them.
namespace {

intptr_t RunOnThread(CAlgorithm& alg, PixelBuffer16& src, PixelBuffer16& dst)
{
    RecordingListener listener;
    ScopedListener scoped(&listener);
    EXPECT_EQ(StartAlgorithm(&alg, &src, &dst, nullptr, 9), 1);
    GetAlgorithmThread().WaitWhileBusy();
    for (const auto& m : listener.Messages())
        if (m.wParam == 1009) return m.lParam;
    return -1;
}

std::atomic<int> g_bands{0};
void CancelAtFirstBand(CAlgorithm*, int32_t, int32_t)
{
    if (g_bands.fetch_add(1) == 0) GetAlgorithmThread().Cancel();
}

}  // namespace

TEST(AntiShakeBlur, OneAndEightHelpThreadsAgreeAndACancelLeavesWholeRows)
{
    PixelBuffer16 src;
    ShakenLights(src, 700, 500, 7);
    PixelBuffer16 one, eight;
    {
        ScopedAlgorithmThread thread(1);
        CAntiShakeBlur a;
        ASSERT_EQ(RunOnThread(a, src, one), 1);
    }
    {
        ScopedAlgorithmThread thread(8);
        CAntiShakeBlur a;
        ASSERT_EQ(RunOnThread(a, src, eight), 1);
    }
    EXPECT_TRUE(Same(one, eight));
    ScopedAlgorithmThread thread(1);
    // A cancel during the estimation leaves the destination untouched (here
    // the source); during the bands, bands keep their source rows.
    PixelBuffer16 dst;
    ASSERT_TRUE(dst.CopyFrom(src));
    g_bands = 0;
    SetChunkObserver(CancelAtFirstBand);
    CAntiShakeBlur a;
    const intptr_t result = RunOnThread(a, src, dst);
    SetChunkObserver(nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(a.WasCancelled(), 1);
    const size_t rowBytes = static_cast<size_t>(src.width) * PixelBuffer16::kBytesPerPixel;
    for (int32_t y = 0; y < 500; ++y)
        ASSERT_TRUE(std::memcmp(dst.Row(y), src.Row(y), rowBytes) == 0 || std::memcmp(dst.Row(y), one.Row(y), rowBytes) == 0)
            << "row " << y;
}

}  // namespace antishakeblurtest
