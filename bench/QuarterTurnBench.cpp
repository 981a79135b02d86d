// A quarter turn right of the 24-megapixel working image on the help
// threads, the two ways the program can make it, in one run:
// - way 0: into a second picture (TurnImageInto, then swapped in), what a
//   picture whose sides share no divisor of 32 pixels still takes;
// - way 1: where its pixels lie (TurnImageWhereItLies), what 6000 x 4000
//   takes;
// with the freed blocks kept (kept:1, the second picture comes from the
// block cache) and with the cache emptied before each turn (kept:0, the
// second picture's pages are touched for the first time, as the first turn
// of a photo after the cache gave its blocks back).
#include <benchmark/benchmark.h>

#include "WorkingImage.h"
#include "algorithms/geometry/DocumentGeometry.h"
#include "core/pixels/RasterBlockCache.h"

namespace {

void BM_QuarterTurn24Mp(benchmark::State& state)
{
    EnsureHelpThreads();
    const bool inPlace = state.range(0) == 1, kept = state.range(1) == 1;
    PixelBuffer16 img;
    if (!img.CopyFrom(BenchWorkingImage())) {
        state.SkipWithError("no memory");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (!kept) RasterBlockCache::Instance().Trim();
        state.ResumeTiming();
        bool done = false;
        if (inPlace) {
            done = TurnImageWhereItLies(img, DocumentTurn::Right);
        } else {
            PixelBuffer16 turned;
            done = TurnImageInto(img, DocumentTurn::Right, turned);
            img.Swap(turned);
        }
        if (!done) {
            state.SkipWithError("the turn failed");
            return;
        }
        benchmark::DoNotOptimize(img.pixels);
    }
}
BENCHMARK(BM_QuarterTurn24Mp)
    ->ArgNames({"way", "kept"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace
