// The 3x enlarger's smoothing along directions on its own: one band of the
// 2x enlargement (the 134 source rows of a 128-row band of a 6-megapixel
// photo, 3000 wide, so a 9000 x 402 plane), its direction map built once,
// the smoothing run on one colour channel into a plane kept from run to run
// (touched once before the timing), with 1 and 2 threads (0 and 1 help
// threads).  BM_SmoothAlongDirectionsEightWide: the same with the loops
// narrowed to eight lanes (what a processor without AVX-512 runs).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "PhotoLikePicture.h"
#include "WorkingImage.h"
#include "algorithms/enlarge/CX3Enlarge.h"
#include "algorithms/base/KernelVectors.h"
#include "core/pixels/ColorTables.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PlaneBuffer16.h"

namespace {

void SmoothBand(benchmark::State& state, KernelVectors widest)
{
    ScopedHelpThreads helpers(int(state.range(0)) - 1);
    static PixelBuffer16 source = [] {
        const PixelBuffer8 photo = MakePhotoLikePicture(3000, 134);
        PixelBuffer16 out;
        out.Create(photo.width, photo.height);
        ConvertImage8To16FromSrgb(photo, out);
        return out;
    }();
    // The plane the smoothing sees in the enlarger: a channel of the bare
    // 3x enlargement (which also leaves the direction map behind).
    CX3Enlarge x3;
    x3.params.grain = 0;
    x3.params.deconvolution = 0;
    x3.params.detail = 0;
    x3.params.contrast = 0;
    x3.params.smoothing = 0;
    PixelBuffer16 big;
    PlaneBuffer16 in, out;
    if (!x3.Enlarge(source, big) || !in.FromChannel(big, 1)) {
        state.SkipWithError("enlargement failed");
        return;
    }
    LimitKernelVectors(widest);
    x3.SmoothAlongDirections(in, out);
    for (auto _ : state) {
        if (!x3.SmoothAlongDirections(in, out)) {
            LimitKernelVectors(KernelVectors::Avx512);
            state.SkipWithError("smoothing failed");
            return;
        }
        benchmark::DoNotOptimize(out.pixels);
    }
    LimitKernelVectors(KernelVectors::Avx512);
    state.SetLabel("ours, one 3x band plane, 9000 x 402, " + std::to_string(state.range(0)) + " threads, " +
                   std::to_string(int(widest == KernelVectors::Avx512 && Avx512KernelsAvailable() ? 16 : 8)) +
                   "-wide loops");
}

void BM_SmoothAlongDirections(benchmark::State& state) { SmoothBand(state, KernelVectors::Avx512); }
void BM_SmoothAlongDirectionsEightWide(benchmark::State& state) { SmoothBand(state, KernelVectors::Avx2); }
BENCHMARK(BM_SmoothAlongDirectionsEightWide)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);
BENCHMARK(BM_SmoothAlongDirections)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

}  // namespace
