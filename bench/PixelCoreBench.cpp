// The pixel core's hot loops on a 6000 x 4000 photo.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "algorithms/geometry/CImageSize.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/ColorTables.h"
#include "core/kernels/GaussianBlur.h"
#include "core/kernels/ImageResample.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "ProcessorNote.h"
#include "WorkingImage.h"

#if BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int32_t kW = 6000, kH = 4000;

const PixelBuffer8& Photo8()
{
    static PixelBuffer8 img = [] {
        PixelBuffer8 p;
        p.Create(kW, kH);
        uint32_t s = 12345;
        for (size_t i = 0; i < p.size; ++i) {
            s = s * 1103515245u + 12345u;
            p.pixels[i] = static_cast<uint8_t>(s >> 24);
        }
        return p;
    }();
    return img;
}

const PixelBuffer16& Photo16()
{
    static PixelBuffer16 img = [] {
        PixelBuffer16 p;
        p.FromImage8(&Photo8(), 1);
        return p;
    }();
    return img;
}

// Builds the shared photos and the output storage before the timing starts.
template <typename Step>
void Run(benchmark::State& state, Step step)
{
    Photo16();
    step();
    for (auto _ : state) benchmark::DoNotOptimize(step());
    state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

// The conversions on the calling thread alone (0) and with 8 help threads,
// beside memcpy of the bytes the conversion writes (the memory-bandwidth
// floor, BM_MemcpyWorkingImageRows at the same thread count): the 16-bit
// working image for 8 -> 16, and the same for 16 -> 8, which reads that many
// bytes.  8 -> 16 through each kernel (second argument): 0 the one the
// program takes, 1 AVX2 gathers, 4 AVX2 plain table loads, 3 computed
// (AVX2 and FMA), 6 sums of small tables (plain loads), 7 the same sums in
// AVX2 registers, 5 the one of 1, 3, 4, 6 and 7 taken (the fastest on a
// short run), -1 the portable loop.
void BM_Srgb8ToWorking16(benchmark::State& state)
{
    ScopedHelpThreads helpers(int(state.range(0)));
    const int kernel = int(state.range(1));
    const int before = ChoosePixels8To16Kernel(kernel);
    uint8_t probe[64] = {};
    uint16_t probeOut[64];
    if (kernel > 0 && ConvertPixels8To16FromSrgbVector(kernel, probe, probeOut, 16) == 0) state.SetLabel("not on this processor");
    PixelBuffer16 out;
    Run(state, [&] { return out.FromImage8(&Photo8(), 1); });
    ChoosePixels8To16Kernel(before);
}
BENCHMARK(BM_Srgb8ToWorking16)
    ->ArgsProduct({{0, 8}, {0, kVectorAvx2, kVectorAvx2Lookup, kVectorAvx2Curve, kTableSums, kVectorAvx2Sums, kVectorAvx2Fastest,
                            kPortableOnly}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// 16 -> 8 through each kernel (second argument): 0 the one the program
// takes, 2 AVX-512 VBMI, 3 the computed curve (AVX2), 10 the curve as one
// polynomial over the mantissa (AVX2), 1 AVX2 gathers, 4 AVX2 indices with
// plain table loads, 11 the mantissa curve for blue and red beside plain
// loads for green, 12 the same with blue and red side by side in one
// register, 5 the one of 1, 3, 4, 10, 11 and 12 taken without VBMI (the
// fastest on a short run), -1 the portable loop.  A kernel the processor lacks
// runs the portable loop and says so in its label.
void BM_Working16ToSrgb8(benchmark::State& state)
{
    ScopedHelpThreads helpers(int(state.range(0)));
    const int kernel = int(state.range(1));
    const int before = ChoosePixels16To8Kernel(kernel);
    uint16_t probe[64] = {};
    uint8_t probeOut[64];
    if (kernel > 0 && ConvertPixels16To8Vector(kernel, probe, probeOut, 16) == 0) state.SetLabel("not on this processor");
    else if (kernel == 0) state.SetLabel("takes kernel " + std::to_string(Pixels16To8KernelTaken()) + "; " + ProcessorNote());
    PixelBuffer8 out;
    Run(state, [&] { return Photo16().ConvertTo8(&out); });
    ChoosePixels16To8Kernel(before);
}
BENCHMARK(BM_Working16ToSrgb8)
    ->ArgsProduct({{0, 8}, {0, kVectorAvx512, kVectorAvx2Curve, kVectorAvx2Mantissa, kVectorAvx2Split, kVectorAvx2Pairs, kVectorAvx2, kVectorAvx2Lookup,
                            kVectorAvx2Fastest, kPortableOnly}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// 16 -> 8 as chosen with the vector steps stored past the caches (1) or
// plainly (2) whatever the thread count (second argument); the program's
// own choice is BM_Working16ToSrgb8/threads/0.
void BM_Working16ToSrgb8Stores(benchmark::State& state)
{
    ScopedHelpThreads helpers(int(state.range(0)));
    const int before = ChooseStores16To8(int(state.range(1)));
    PixelBuffer8 out;
    Run(state, [&] { return Photo16().ConvertTo8(&out); });
    ChooseStores16To8(before);
}
BENCHMARK(BM_Working16ToSrgb8Stores)
    ->ArgsProduct({{0, 8}, {kStoresStreamed, kStoresPlain}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The same on the shared working image (gradients with noise of +-5,000
// levels) rather than random bytes: neighbouring pixels read nearby table
// entries, as in a photograph.
void BM_Working16ToSrgb8Gradient(benchmark::State& state)
{
    ScopedHelpThreads helpers(int(state.range(0)));
    const int before = ChoosePixels16To8Kernel(int(state.range(1)));
    PixelBuffer8 out;
    Run(state, [&] { return BenchWorkingImage().ConvertTo8(&out); });
    ChoosePixels16To8Kernel(before);
}
BENCHMARK(BM_Working16ToSrgb8Gradient)
    ->ArgsProduct({{0}, {kVectorAvx512, kVectorAvx2Curve, kVectorAvx2Mantissa, kVectorAvx2Split, kVectorAvx2Pairs, kVectorAvx2, kVectorAvx2Lookup,
                         kVectorAvx2Fastest}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// One conversion kernel alone on `kPixels` pixels of `photo` that stay in
// the cache (2,048 in the first level: the kernel's own cost a pixel,
// without memory).  Kernel 0 or less runs `portable`.
template <class In, class Out, size_t kPixels = 2048>
void RunInCache(benchmark::State& state, const In* photo, size_t (*vector)(int, const In*, Out*, size_t),
                void (*portable)(const In*, Out*, size_t))
{
    const int kernel = int(state.range(0));
    std::vector<In> src(photo, photo + 4 * kPixels);
    std::vector<Out> out(4 * kPixels);
    if (kernel > 0 && vector(kernel, src.data(), out.data(), kPixels) == 0) state.SetLabel("not on this processor");
    for (auto _ : state) {
        if (kernel > 0) vector(kernel, src.data(), out.data(), kPixels);
        else portable(src.data(), out.data(), kPixels);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPixels));
}

// Each 16 -> 8 kernel (16 KB in, 8 KB out), beside a copy of the same 16 KB.
void BM_Pixels16To8InCache(benchmark::State& state)
{
    RunInCache(state, Photo16().pixels, ConvertPixels16To8Vector, ConvertPixels16To8Portable);
}
BENCHMARK(BM_Pixels16To8InCache)->Arg(kVectorAvx512)->Arg(kVectorAvx2Curve)->Arg(kVectorAvx2Mantissa)->Arg(kVectorAvx2Split)->Arg(kVectorAvx2Pairs)->Arg(kVectorAvx2)->Arg(kVectorAvx2Lookup)->Arg(kVectorAvx2Fastest)->Arg(kPortableOnly);

// The same on 16,384 pixels (128 KB in, 64 KB out) that stay in the second
// level: between the kernel's own cost and a whole image's.
void BM_Pixels16To8InSecondLevel(benchmark::State& state)
{
    RunInCache<uint16_t, uint8_t, 16384>(state, Photo16().pixels, ConvertPixels16To8Vector, ConvertPixels16To8Portable);
}
BENCHMARK(BM_Pixels16To8InSecondLevel)->Arg(kVectorAvx512)->Arg(kVectorAvx2Curve)->Arg(kVectorAvx2)->Arg(kVectorAvx2Lookup)->Arg(kVectorAvx2Fastest)->Arg(kPortableOnly);

// Each 8 -> 16 kernel (8 KB in, 16 KB out).
void BM_Pixels8To16InCache(benchmark::State& state)
{
    RunInCache(state, Photo8().pixels, ConvertPixels8To16FromSrgbVector, ConvertPixels8To16FromSrgbPortable);
}
BENCHMARK(BM_Pixels8To16InCache)->Arg(kVectorAvx2)->Arg(kVectorAvx2Lookup)->Arg(kVectorAvx2Curve)->Arg(kTableSums)->Arg(kVectorAvx2Sums)->Arg(kVectorAvx2Fastest)->Arg(kPortableOnly);

void BM_MemcpyInCache(benchmark::State& state)
{
    constexpr size_t kPixels = 2048;
    std::vector<uint16_t> src(Photo16().pixels, Photo16().pixels + 4 * kPixels), out(4 * kPixels);
    for (auto _ : state) {
        std::memcpy(out.data(), src.data(), src.size() * sizeof(uint16_t));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPixels));
}
BENCHMARK(BM_MemcpyInCache);

void BM_MemcpyWorkingImageBytes(benchmark::State& state)
{
    PixelBuffer16 out;
    out.Create(kW, kH);
    Run(state, [&] { return std::memcpy(out.pixels, Photo16().pixels, out.size); });
}
BENCHMARK(BM_MemcpyWorkingImageBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same copy by rows over the help threads, chunked as the conversions
// chunk their rows: the peer of a conversion at the same thread count.
void BM_MemcpyWorkingImageRows(benchmark::State& state)
{
    ScopedHelpThreads helpers(int(state.range(0)));
    PixelBuffer16 out;
    out.Create(kW, kH);
    const PixelBuffer16& in = Photo16();
    const size_t rowBytes = size_t(kW) * PixelBuffer16::kBytesPerPixel;
    Run(state, [&] {
        RunAllRows(kH, [&](int32_t first, int32_t end) {
            std::memcpy(out.Row(first), in.Row(first), rowBytes * size_t(end - first));
            return 1;
        }, 16);
        return 1;
    });
}
BENCHMARK(BM_MemcpyWorkingImageRows)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reductions against OpenCV are in ResizeSpeedBench.cpp.

void BM_BilinearEnlarge(benchmark::State& state)
{
    PixelBuffer8 out;
    Run(state, [&] { return ResizeImage8Bilinear(Photo8(), out, 9000, 6000); });
}
BENCHMARK(BM_BilinearEnlarge)->Unit(benchmark::kMillisecond);

// The working image's BC-spline (B 0.33, C 0.73) halving the 16-bit photo.
void BM_BCSplineHalf(benchmark::State& state)
{
    EnsureHelpThreads();
    PixelBuffer16 out;
    CImageSize a;
    Run(state, [&] { return a.ResizeBCSpline(&Photo16(), &out, kW / 2, kH / 2, CImageSize::kSplineB, CImageSize::kSplineC); });
}
BENCHMARK(BM_BCSplineHalf)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BoxThumbnail(benchmark::State& state)
{
    PixelBuffer8 out;
    Run(state, [&] { return ResizeImage8(Photo8(), out, 300, 200, 4); });
}
BENCHMARK(BM_BoxThumbnail)->Unit(benchmark::kMillisecond);

void BM_GaussianBlur(benchmark::State& state)
{
    PixelBuffer8 out;
    Run(state, [&] { return GaussianBlurImage8(Photo8(), out, int(state.range(0))); });
}
BENCHMARK(BM_GaussianBlur)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
