// The blur of a 512 x 512 mask (a soft brush's), as the UI thread runs it
// while the algorithm thread idles with 8 help threads.  Kept free of newer
// interfaces so that the same case times older builds of the blur too.
#include <benchmark/benchmark.h>

#include <cstring>

#include "algorithms/base/CGaussBlur.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/pixels/MaskBuffer8.h"

namespace {

void BM_MaskBlur512(benchmark::State& state)
{
    GetAlgorithmThread().Stop();
    GetAlgorithmThread().Start(8);
    const double sigma = static_cast<double>(state.range(0)) / 10.0;
    MaskBuffer8 mask, out;
    mask.Create(512, 512);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            mask.Row(y)[x] = static_cast<uint8_t>((x - 256) * (x - 256) + (y - 256) * (y - 256) < 200 * 200 ? 255 : 0);
    for (auto _ : state) {
        CGaussBlur g;
        g.BlurMask(sigma, &mask, &out);
        benchmark::DoNotOptimize(out.pixels);
    }
    GetAlgorithmThread().Stop();
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
// Arg: sigma x 10 (2.0 convolves directly, 8.0 reduces by 4 first).
BENCHMARK(BM_MaskBlur512)->Arg(20)->Arg(80)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
