// Drawing a window's worth of skinned controls and text in software, and the
// blend tables against straight arithmetic.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Colours ramp from 0 along each axis and stop short of 255, as at x = 99 of 100, where 99 * 255 /
// 100 gives 252. An `alpha` of 0 asks for varying alpha, not for a transparent image.
PixelBuffer8 Gradient(int w, int h, uint8_t alpha)
{
    PixelBuffer8 img;
    img.Create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img.At(x, y);
            p[0] = static_cast<uint8_t>(x * 255 / w);
            p[1] = static_cast<uint8_t>(y * 255 / h);
            p[2] = static_cast<uint8_t>((x + y) & 0xFF);
            // The varying alpha wraps at 256, so a source holds clear, partly clear and opaque
            // pixels: (0, 0) gets 0 and (10, 5) gets 85.
            p[3] = static_cast<uint8_t>(alpha ? alpha : (x * 7 + y * 3) & 0xFF);
        }
    return img;
}

// A full window: background nine-patch, a grid of 48 buttons (nine-patch and
// blended on) with their captions painted through text coverage.
void BM_SkinnedWindow(benchmark::State& state)
{
    CUIPainter& painter = UIResource().Painter();
    PixelBuffer8 frameSrc = Gradient(100, 100, 255);
    PixelBuffer8 buttonSrc = Gradient(80, 30, 0);
    PixelBuffer8 window, button, caption;
    window.Create(kWidth, kHeight);
    button.Create(150, 32);
    for (auto _ : state) {
        // Repainting the background first keeps the button blends from piling up on the last
        // iteration's picture.
        FillNinePatch(window, frameSrc, 0, 0);
        for (int i = 0; i < 48; ++i) {
            // Eight columns by six rows; the last button starts at (1650, 860) and ends at (1800,
            // 892), so all 48 lie inside the window.
            int x = 40 + (i % 8) * 230, y = 60 + (i / 8) * 160;
            FillNinePatch(button, buttonSrc, 0, 0);
            AlphaBlendImage(window, button, x, y, 1, 256);
            // The letters run A to Z and start again, so button 47 is "Button V".
            painter.RenderText(u"Button " + std::u16string(1, char16_t(u'A' + i % 26)), caption, {}, 14, 140);
            BlendColorThroughMask(window, caption, x + 10, y + 9, 0xEBEBEB);
        }
        benchmark::DoNotOptimize(window.pixels);
    }
}
BENCHMARK(BM_SkinnedWindow)->Unit(benchmark::kMillisecond);

// A window's background from a nine-patch (1920 x 1080 from 100 x 100),
// against the plain loop that maps pixel by pixel through the same tables.
void BM_FillNinePatchWindow(benchmark::State& state)
{
    PixelBuffer8 frameSrc = Gradient(100, 100, 255);
    PixelBuffer8 window;
    window.Create(kWidth, kHeight);
    for (auto _ : state) {
        FillNinePatch(window, frameSrc, 0, 0);
        benchmark::DoNotOptimize(window.pixels);
    }
}
BENCHMARK(BM_FillNinePatchWindow)->Unit(benchmark::kMicrosecond);

// Gives the source index for each destination pixel along one axis: both ends are copied one to
// one and the middle repeats. For 100 source pixels the parts are 32, 35 and 33 long.
std::vector<int> NinePatchAxisMap(int destSize, int srcSize, bool columns)
{
    const int middle = std::max((srcSize - 30) / 2, 10), lead = (srcSize - middle) / 2;
    const int trail = srcSize - lead - middle;
    std::vector<int> map(static_cast<size_t>(destSize));
    for (int i = 0; i < destSize; ++i) {
        // Below `lead` the remainder can be negative; the next line replaces the result there.
        int s = lead + (i - lead) % middle;
        // The trailing part starts one pixel later for columns than for rows. At width 1920,
        // column 1887 still repeats source 32 and 1888 takes 68; at height 1080, row 1047 already
        // takes 67.
        if (i < lead) s = i;
        else if (columns ? i > destSize - trail : i >= destSize - trail) s = i - (destSize - srcSize);
        // With a source under 10 pixels the middle is longer than the source itself, so indices
        // can fall outside it without this clamp.
        map[static_cast<size_t>(i)] = std::clamp(s, 0, srcSize - 1);
    }
    return map;
}

void BM_NinePatchPixelByPixel(benchmark::State& state)
{
    PixelBuffer8 frameSrc = Gradient(100, 100, 255);
    PixelBuffer8 window;
    window.Create(kWidth, kHeight);
    for (auto _ : state) {
        // The maps are built inside the timed loop, so their cost counts in every iteration.
        const std::vector<int> cols = NinePatchAxisMap(kWidth, 100, true), rows = NinePatchAxisMap(kHeight, 100, false);
        for (int y = 0; y < kHeight; ++y) {
            uint32_t* d = reinterpret_cast<uint32_t*>(window.Row(y));
            const uint32_t* s = reinterpret_cast<const uint32_t*>(frameSrc.Row(rows[static_cast<size_t>(y)]));
            for (int x = 0; x < kWidth; ++x) d[x] = s[cols[static_cast<size_t>(x)]];
        }
        benchmark::DoNotOptimize(window.pixels);
    }
}
BENCHMARK(BM_NinePatchPixelByPixel)->Unit(benchmark::kMicrosecond);

// A window-sized solid fill, against the plain loop storing four bytes a pixel.
void BM_FillRectWindow(benchmark::State& state)
{
    PixelBuffer8 window;
    window.Create(kWidth, kHeight);
    for (auto _ : state) {
        FillRect(window, 0, 0, kWidth, kHeight, 0x336699, 255);
        benchmark::DoNotOptimize(window.pixels);
    }
}
BENCHMARK(BM_FillRectWindow)->Unit(benchmark::kMicrosecond);

void BM_FillRectPixelByPixel(benchmark::State& state)
{
    PixelBuffer8 window;
    window.Create(kWidth, kHeight);
    // The colour 0x336699 with its lowest byte first, then alpha 255, to match the `FillRect`
    // case.
    const uint8_t px[4] = {0x99, 0x66, 0x33, 255};
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* d = window.At(0, y);
            for (int x = 0; x < kWidth; ++x, d += 4) std::copy(px, px + 4, d);
        }
        benchmark::DoNotOptimize(window.pixels);
    }
}
BENCHMARK(BM_FillRectPixelByPixel)->Unit(benchmark::kMicrosecond);

void BM_RenderTextLabel(benchmark::State& state)
{
    CUIPainter& painter = UIResource().Painter();
    PixelBuffer8 out;
    for (auto _ : state) {
        painter.RenderText(u"Adjust white balance", out, {}, 14, 300);
        benchmark::DoNotOptimize(out.pixels);
    }
}
BENCHMARK(BM_RenderTextLabel)->Unit(benchmark::kMicrosecond);

// The same per-pixel blend through the tables and with multiplications.
void BM_BlendWithTables(benchmark::State& state)
{
    PixelBuffer8 dest = Gradient(kWidth, kHeight, 255);
    PixelBuffer8 src = Gradient(kWidth, kHeight, 0);
    // `dest` is not restored between iterations, so its colours drift towards `src`. The alpha
    // that weights each blend comes from `src` and stays the same.
    for (auto _ : state) {
        AlphaBlendImage(dest, src, 0, 0, 1, 256);
        benchmark::DoNotOptimize(dest.pixels);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_BlendWithTables)->Unit(benchmark::kMillisecond);

void BM_BlendWithArithmetic(benchmark::State& state)
{
    PixelBuffer8 dest = Gradient(kWidth, kHeight, 255);
    PixelBuffer8 src = Gradient(kWidth, kHeight, 0);
    for (auto _ : state) {
        uint8_t* d = dest.Bytes();
        const uint8_t* s = src.Bytes();
        // Walks the pixels as one run of four bytes each, which relies on rows following one
        // another without padding.
        for (size_t i = 0; i < dest.count; ++i, d += 4, s += 4) {
            int k = s[3];
            if (k == 0) continue;
            // Adding 127 rounds to nearest: k = 100, source 200 and destination 50 give 27877 /
            // 255 = 109, where plain division would give 108.
            for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((k * s[c] + (255 - k) * d[c] + 127) / 255);
            // An opaque destination stays opaque, since the first term comes to 255 - k and k is
            // added back.
            d[3] = static_cast<uint8_t>(((255 - k) * d[3] + 127) / 255 + k);
        }
        benchmark::DoNotOptimize(dest.pixels);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_BlendWithArithmetic)->Unit(benchmark::kMillisecond);

}  // namespace
