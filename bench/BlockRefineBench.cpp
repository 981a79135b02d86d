// The 3x enlarger's block refinement on its own: one colour channel of a
// band of the 2x enlargement of a 6-megapixel photo (3000 x 132, the 128
// rows of a band and their overlap), its blocks filled and their centres
// sharpened once; each run refines copies of them on the calling thread
// (no help threads; the copies outside the timing).  BM_X3RefineBlocksEightWide: the same
// with the loops narrowed to eight floats (what a processor without AVX-512
// runs).
#include <benchmark/benchmark.h>

#include <chrono>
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

void RefineBand(benchmark::State& state, KernelVectors widest)
{
    ScopedHelpThreads none(0);
    PixelBuffer16 band;
    {
        const PixelBuffer8 photo = MakePhotoLikePicture(3000, 132);
        band.Create(photo.width, photo.height);
        ConvertImage8To16FromSrgb(photo, band);
    }
    CX3Enlarge x3;
    PlaneBuffer16 source, blocks, plane, big;
    if (!x3.BuildDirectionMap(band) || !source.Create(band.width, band.height)) {
        state.SkipWithError("no memory");
        return;
    }
    for (int32_t y = 0; y < band.height; ++y)
        for (int32_t x = 0; x < band.width; ++x)
            source.pixels[size_t(y) * size_t(band.width) + size_t(x)] = band.At(x, y)[1];
    if (!FillBlocksBilinear(&x3, source, blocks) || !x3.SharpenBlockCentres(source, blocks)) {
        state.SkipWithError("preparation failed");
        return;
    }
    LimitKernelVectors(widest);
    for (auto _ : state) {
        plane.CopyFrom(source);
        big.CopyFrom(blocks);
        const auto t0 = std::chrono::steady_clock::now();
        const int ok = x3.RefineBlocks(plane, big);
        const auto t1 = std::chrono::steady_clock::now();
        if (!ok) {
            LimitKernelVectors(KernelVectors::Avx512);
            state.SkipWithError("refinement failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        benchmark::DoNotOptimize(big.pixels);
    }
    LimitKernelVectors(KernelVectors::Avx512);
    state.SetLabel("one channel of a 3000 x 132 band, " +
                   std::to_string(int(widest == KernelVectors::Avx512 && Avx512KernelsAvailable() ? 16 : 8)) +
                   " floats a vector");
}

void BM_X3RefineBlocks(benchmark::State& state) { RefineBand(state, KernelVectors::Avx512); }
void BM_X3RefineBlocksEightWide(benchmark::State& state) { RefineBand(state, KernelVectors::Avx2); }
BENCHMARK(BM_X3RefineBlocks)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(1.0);
BENCHMARK(BM_X3RefineBlocksEightWide)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(1.0);

}  // namespace
