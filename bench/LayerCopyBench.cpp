// The editor's copy of a 24-megapixel layer under Ctrl+A (what Ctrl+C
// keeps: MakeCopiedPicture with a selection that takes the whole layer),
// kept:1 with the block cache holding a block of its size (a copy after a
// paste was undone), kept:0 with the cache emptied and the process resting
// 2.5 s before each copy, so that the copy's pages are fresh, as the first
// copy of a photo meets them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "WorkingImage.h"
#include "core/pixels/ByteCopy.h"
#include "core/pixels/RasterBlockCache.h"
#include "editor/commands/ClipboardCommands.h"

namespace {

void BM_LayerCopy24Mp(benchmark::State& state)
{
    const bool kept = state.range(0) == 1;
    CBVLayer layer;
    MaskBuffer8 all;
    if (!layer.image.CopyFrom(BenchWorkingImage()) || !all.Create(layer.image.width, layer.image.height)) {
        state.SkipWithError("no memory");
        return;
    }
    std::memset(all.pixels, 255, size_t(all.width) * size_t(all.height));
    for (auto _ : state) {
        state.PauseTiming();
        if (!kept) {
            RasterBlockCache::Instance().Trim();
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        }
        state.ResumeTiming();
        const CopiedPicture made = MakeCopiedPicture(layer, &all);
        if (!made.layer) {
            state.SkipWithError("the copy failed");
            return;
        }
        benchmark::DoNotOptimize(made.layer.get());
    }
}
BENCHMARK(BM_LayerCopy24Mp)->ArgNames({"kept"})->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// A 24-megapixel layer copied into a fresh block (the cache emptied and the
// process resting 2.5 s before each copy), as a tool's backup of the layer
// or the history meets it: way:1 is CopyFrom (the fresh block's pages
// touched in parts first), way:0 the block made and copied into in parts
// without that, in the same run.
void BM_FreshCopy24Mp(benchmark::State& state)
{
    const bool copyFrom = state.range(0) == 1;
    const PixelBuffer16& src = BenchWorkingImage();
    for (auto _ : state) {
        state.PauseTiming();
        RasterBlockCache::Instance().Trim();
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        PixelBuffer16 copy;
        state.ResumeTiming();
        const bool made = copyFrom ? copy.CopyFrom(src) != 0 : copy.Create(src.width, src.height) != 0;
        if (made && !copyFrom) CopyBytesInParts(copy.pixels, src.pixels, src.size);
        if (!made) {
            state.SkipWithError("no memory");
            return;
        }
        benchmark::DoNotOptimize(copy.pixels);
        state.PauseTiming();
        copy.Free();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FreshCopy24Mp)->ArgNames({"way"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

}  // namespace
