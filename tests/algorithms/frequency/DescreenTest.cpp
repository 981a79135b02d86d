// Descreen: the coefficient filter, the window walk over narrow and short
// images, the luminance path and cancel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../TestImages.h"
#include "algorithms/frequency/CDescreen.h"
#include "algorithms/frequency/FftMatrix.h"
#include "algorithms/frequency/FrequencyWindow.h"
#include "core/AlgorithmTestSupport.h"
#include "core/pixels/ColorTables.h"

namespace {

int RunDescreen(const DescreenParams& p, PixelBuffer16& src, PixelBuffer16& dst)
{
    const std::vector<uint8_t> block = WriteParamBlock(p);
    CDescreen d;
    d.SetParameterBlock(block.data(), block.size());
    d.SetImages(&src, &dst, d.Parameters());
    return d.Run();
}

// A smooth picture: slow ramps, alpha varying.
void Smooth(PixelBuffer16& img, int32_t w, int32_t h)
{
    ASSERT_TRUE(img.Create(w, h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint16_t* p = img.At(x, y);
            p[0] = static_cast<uint16_t>(9000 + 40 * x);
            p[1] = static_cast<uint16_t>(12000 + 30 * y + 10 * x);
            p[2] = static_cast<uint16_t>(20000 + 25 * y);
            p[3] = static_cast<uint16_t>(1000 * (x % 50) + y);
        }
}

// A 256 x 256 coefficient matrix of ones in band q = 150 and zeros
// elsewhere, with one chosen value at (150, 150).
void BandWithPeak(FftMatrix& m, double peak)
{
    ASSERT_EQ(m.Create(CDescreen::kWindowLog), 1);
    for (int32_t i = 0; i < 256; ++i)
        for (int32_t j = 0; j < 256; ++j) m.At(i, j) = (i + j) / 2 == 150 ? 1.0 : 0.0;
    m.At(150, 150) = peak;
}

}  // namespace

TEST(Descreen, StrengthSetsHowPeaksAreWeakened)
{
    int32_t inBand = 0;
    for (int32_t i = 0; i < 256; ++i)
        for (int32_t j = 0; j < 256; ++j) inBand += (i + j) / 2 == 150;
    struct Case {
        double peak;
        int32_t strength;
        double want;  // NaN: computed below
    };
    // Peak 5 over a typical level of 1: removed at strength 100 (f = 1) and
    // 50 (f = 2.25, limit 4.05); kept at 0 (f = 3.5: divided by 1).
    // Peak -3 lies below 4 times the band's mean, so it counts in the
    // typical level; at strength 50 it is divided, its sign kept.
    const double p3 = (inBand - 1 + 3.0) / inBand, r3 = 3.0 / p3;
    const Case cases[] = {
        {5.0, 100, 0.0},
        {5.0, 50, 0.0},
        {5.0, 0, 5.0},
        {-3.0, 50, -3.0 / ((r3 - 2.25) * 50 / 10.0 + 1.0)},
        {-3.0, 0, -3.0},
        {-3.0, 100, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "peak " << c.peak << " strength " << c.strength);
        FftMatrix m;
        BandWithPeak(m, c.peak);
        CDescreen::SuppressScreen(m, CDescreen::BandLimit(1), c.strength);
        EXPECT_NEAR(m.At(150, 150), c.want, 1e-12);
        EXPECT_EQ(m.At(149, 151), 1.0);  // at the typical level: unchanged
        EXPECT_EQ(m.At(0, 0), 0.0);
    }
    // A band at or below the screen's limit, or a screen value outside
    // 0..2, changes nothing.
    FftMatrix m;
    BandWithPeak(m, 50.0);
    CDescreen::SuppressScreen(m, CDescreen::BandLimit(7), 100);
    EXPECT_EQ(m.At(150, 150), 50.0);
    CDescreen::SuppressScreen(m, 150, 100);
    EXPECT_EQ(m.At(150, 150), 50.0);
    CDescreen::SuppressScreen(m, 149, 100);
    EXPECT_EQ(m.At(150, 150), 0.0);
    EXPECT_EQ(CDescreen::BandLimit(0), 85);
    EXPECT_EQ(CDescreen::BandLimit(2), 21);
    EXPECT_EQ(CDescreen::BandLimit(-1), -1);
}

TEST(Descreen, AGratingLosesItsPeakWhileTheSmoothPictureStays)
{
    // One window: smooth content plus a fine grating at (200, 180).
    auto fill = [](FftMatrix& m, bool grating) {
        ASSERT_EQ(m.Create(CDescreen::kWindowLog), 1);
        for (int32_t y = 0; y < 256; ++y)
            for (int32_t x = 0; x < 256; ++x)
                m.At(y, x) = 100 + 0.3 * x + 0.2 * y + 10 * std::sin(x / 40.0) +
                             (grating ? 30 * std::cos(M_PI * 200 * (2 * y + 1) / 512.0) * std::cos(M_PI * 180 * (2 * x + 1) / 512.0) : 0);
    };
    FftMatrix smooth, screened;
    fill(smooth, false);
    fill(screened, true);
    std::vector<double> before(smooth.data.get(), smooth.data.get() + 256 * 256);
    for (FftMatrix* m : {&smooth, &screened}) {
        ASSERT_EQ(m->Dct2D(true), 1);
        if (m == &screened) { EXPECT_GT(std::fabs(m->At(200, 180)), 1000.0); }
        CDescreen::SuppressScreen(*m, CDescreen::BandLimit(1), 50);
        if (m == &screened) { EXPECT_EQ(m->At(200, 180), 0.0); }
        ASSERT_EQ(m->Dct2D(false), 1);
    }
    double smoothErr = 0, screenErr = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        smoothErr = std::max(smoothErr, std::fabs(smooth.data.get()[i] - before[i]));
        screenErr = std::max(screenErr, std::fabs(screened.data.get()[i] - before[i]));
    }
    EXPECT_LT(smoothErr, 1.0);  // under one 8-bit level
    EXPECT_LT(screenErr, 1.5);  // the grating (amplitude 30) is gone
}

TEST(Descreen, MirroredColumnsStayInsideEveryWidth)
{
    for (int32_t w = 1; w <= 700; ++w)
        for (int32_t x0 : {-32, -16}) {
            const int32_t windows = (w + 191) / 192 + 2;
            for (int32_t k = 0; k < windows; ++k)
                for (int32_t x = 0; x < 256; ++x) {
                    const int32_t c = freqwindow::MirrorColumn(x0 + 192 * k + x, w);
                    ASSERT_TRUE(c >= 0 && c < w) << "width " << w << " column " << x0 + 192 * k + x;
                }
        }
    EXPECT_EQ(freqwindow::MirrorColumn(-3, 10), 3);
    EXPECT_EQ(freqwindow::MirrorColumn(12, 10), 6);
    EXPECT_EQ(freqwindow::MirrorColumn(-20, 10), 2);  // reflected twice
    EXPECT_EQ(freqwindow::MirrorColumn(-5, 1), 0);
}

// Narrow, short, and the widths whose mirrored columns once left the row:
// every run succeeds, a flat image comes back as its 8-bit self, and the
// colour path never changes alpha.
TEST(Descreen, FlatImagesOfAwkwardSizesComeBackThroughTheTables)
{
    const int32_t sizes[][2] = {{1, 1}, {1, 300}, {37, 5}, {112, 256}, {200, 40}, {193, 257}, {208, 600}, {400, 3}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s[0] << " x " << s[1]);
        PixelBuffer16 flat, out;
        ASSERT_TRUE(flat.Create(s[0], s[1]));
        for (size_t i = 0; i < flat.count; ++i) {
            uint16_t* p = flat.pixels + i * 4;
            p[0] = 21000;
            p[1] = 34000;
            p[2] = 12000;
            p[3] = static_cast<uint16_t>(i * 7);
        }
        DescreenParams colour;
        colour.luminance = 0;
        colour.strength = 100;
        ASSERT_EQ(RunDescreen(colour, flat, out), 1);
        ASSERT_EQ(out.count, flat.count);
        for (size_t i = 0; i < out.count; ++i)
            for (int c = 0; c < 4; ++c) {
                const uint16_t v = flat.pixels[i * 4 + c];
                const uint16_t want = c == 3 ? v : SrgbDecodeTable[SrgbEncodeTable[v]];
                ASSERT_EQ(out.pixels[i * 4 + c], want) << "pixel " << i << " channel " << c;
            }
        PixelBuffer16 lum;
        ASSERT_EQ(RunDescreen(DescreenParams{}, flat, lum), 1);
        for (size_t i = 1; i < lum.count; ++i)
            ASSERT_EQ(std::memcmp(lum.pixels + i * 4, lum.pixels, 6), 0) << "pixel " << i;
    }
}

TEST(Descreen, TheLuminancePathLeavesChromaAndAlphaAndTakesTheScreenOut)
{
    PixelBuffer16 smooth, src, out;
    Smooth(smooth, 300, 280);
    ASSERT_TRUE(src.CopyFrom(smooth));
    // A screen of period 5 in both directions on top, in luminance.
    for (int32_t y = 0; y < 280; ++y)
        for (int32_t x = 0; x < 300; ++x)
            for (int c = 0; c < 3; ++c)
                src.At(x, y)[c] += static_cast<uint16_t>(3000 + 3000 * std::cos(2 * M_PI * x / 5) * std::cos(2 * M_PI * y / 5));
    DescreenParams p;
    p.strength = 100;
    p.screen = 1;
    ASSERT_EQ(RunDescreen(p, src, out), 1);
    PixelBuffer16 a, b, s;
    ASSERT_TRUE(a.CopyFrom(src));
    ASSERT_TRUE(b.CopyFrom(out));
    ASSERT_TRUE(s.CopyFrom(smooth));
    a.ConvertToYCbCr();
    b.ConvertToYCbCr();
    s.ConvertToYCbCr();
    // Y against the smooth picture's Y lifted by the screen's mean.
    double before = 0, after = 0;
    for (size_t i = 0; i < a.count; ++i) {
        ASSERT_EQ(out.pixels[i * 4 + 3], src.pixels[i * 4 + 3]) << i;
        // Cb and Cr survive the conversions within their rounding.
        ASSERT_NEAR(a.pixels[i * 4 + 0], b.pixels[i * 4 + 0], 8) << i;
        ASSERT_NEAR(a.pixels[i * 4 + 1], b.pixels[i * 4 + 1], 8) << i;
        before += std::abs(a.pixels[i * 4 + 2] - s.pixels[i * 4 + 2] - 3000);
        after += std::abs(b.pixels[i * 4 + 2] - s.pixels[i * 4 + 2] - 3000);
    }
    EXPECT_LT(after, before / 3) << before / a.count << " " << after / a.count;
}

// A run of one band checks cancel per window, returns 0 and leaves the
// source.
class CancellingDescreen : public CDescreen {
public:
    int ProcessBand(BandTask* task) override
    {
        GetAlgorithmThread().Cancel();
        return CDescreen::ProcessBand(task);
    }
};

TEST(Descreen, ACancelInAOneBandRunGivesZero)
{
    ScopedAlgorithmThread thread(2);
    PixelBuffer16 src, dst;
    FillRandom(src, 600, 200, 5);
    CancellingDescreen d;
    RecordingListener listener;
    ScopedListener scoped(&listener);
    ASSERT_EQ(StartAlgorithm(&d, &src, &dst, nullptr, 9), 1);
    GetAlgorithmThread().WaitWhileBusy();
    intptr_t result = -1;
    for (const auto& m : listener.Messages())
        if (m.wParam == 1009) result = m.lParam;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(d.WasCancelled(), 1);
    EXPECT_TRUE(Same(dst, src));
}
