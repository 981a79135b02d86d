// The band machinery and the row pass: a trivial per-pixel algorithm (colour
// inversion) over a 24-megapixel working image, banded automatically or run
// as a row pass with 1, 2, 4 and 8 help threads, against the same loop run
// plainly on one thread.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/algorithm/CAlgorithm.h"
#include "core/algorithm/CAlgorithmThread.h"

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;

void InvertRows(const PixelBuffer16& src, PixelBuffer16& dst, int32_t srcFirst, int32_t dstFirst, int32_t rows)
{
    for (int32_t y = 0; y < rows; ++y) {
        const uint16_t* s = src.Row(srcFirst + y);
        uint16_t* d = dst.Row(dstFirst + y);
        for (int32_t x = 0; x < src.width * 4; x += 4) {
            d[x] = static_cast<uint16_t>(65535 - s[x]);
            d[x + 1] = static_cast<uint16_t>(65535 - s[x + 1]);
            d[x + 2] = static_cast<uint16_t>(65535 - s[x + 2]);
            d[x + 3] = s[x + 3];
        }
    }
}

class Invert : public CAlgorithm {
public:
    int Run() override { return PrepareBands(0, 0) && RunBands(this); }
    int ProcessBand(BandTask* t) override
    {
        InvertRows(*t->sourceBand, *t->destBand, t->innerFirst - t->outerFirst, t->innerFirst - t->outerFirst,
                   t->innerEnd - t->innerFirst);
        return 1;
    }
};

struct Images {
    PixelBuffer16 src, dst;
    Images()
    {
        src.Create(kWidth, kHeight);
        dst.Create(kWidth, kHeight);
        std::memset(src.pixels, 0x35, src.size);
        std::memset(dst.pixels, 0, dst.size);  // fault the pages in before timing
    }
};

Images& SharedImages()
{
    static Images images;
    return images;
}

void BM_PlainLoop(benchmark::State& state)
{
    Images& im = SharedImages();
    for (auto _ : state) {
        InvertRows(im.src, im.dst, 0, 0, kHeight);
        benchmark::DoNotOptimize(im.dst.pixels);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BandedPass(benchmark::State& state)
{
    Images& im = SharedImages();
    CAlgorithmThread& thread = GetAlgorithmThread();
    thread.Stop();
    thread.Start(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Invert alg;
        alg.SetImages(&im.src, &im.dst, nullptr);
        if (!alg.Run()) state.SkipWithError("pass failed");
        benchmark::DoNotOptimize(im.dst.pixels);
    }
    thread.Stop();
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_BandedPass)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same inversion as a row pass started on the algorithm thread: its
// chunks go to the help threads and the algorithm thread, nothing copied.
class InvertRowPass : public CAlgorithm {
public:
    int Run() override
    {
        const PixelBuffer16& s = *Source();
        PixelBuffer16& d = *Destination();
        return RunRows(this, s.height, [&](int32_t first, int32_t end) {
            InvertRows(s, d, first, first, end - first);
            return 1;
        });
    }
};

void BM_RowPass(benchmark::State& state)
{
    Images& im = SharedImages();
    CAlgorithmThread& thread = GetAlgorithmThread();
    thread.Stop();
    thread.Start(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        InvertRowPass alg;
        if (!StartAlgorithm(&alg, &im.src, &im.dst, nullptr, 0)) state.SkipWithError("not started");
        thread.WaitWhileBusy();
        benchmark::DoNotOptimize(im.dst.pixels);
    }
    thread.Stop();
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_RowPass)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
