// The scheme runner against its peer: the same five steps (automatic
// levels, a curve, a blur, a quarter turn, resize to half) run directly one
// after the other through the step table with the same blocks, on the
// 24-megapixel working image, on the same threads in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "WorkingImage.h"
#include "algorithms/tone/CCurve.h"
#include "algorithms/geometry/CImageSize.h"
#include "algorithms/base/ParamBlock.h"
#include "algorithms/steps/StepIds.h"
#include "algorithms/steps/StepTable.h"
#include "algorithms/tone/ToneTable.h"
#include "algorithms/schemes/BatchScheme.h"
#include "algorithms/schemes/CAutomationScheme.h"

namespace {

const BatchScheme& FiveSteps()
{
    static const BatchScheme* scheme = [] {
        auto* s = new BatchScheme;
        ToneTableBlock curve(1);
        for (size_t v = 0; v < 65536; ++v)
            curve[0][v] = static_cast<uint16_t>(std::min<size_t>(65535, v * 5 / 4 + 300));
        std::vector<uint8_t> blur(8);
        const double sigma = 3.0;
        std::memcpy(blur.data(), &sigma, 8);
        ImageSizeParams half;
        half.width = kBenchImageHeight / 2;  // the width after the quarter turn
        half.height = 0;
        half.method = RESIZE_BILINEAR;
        half.batchRule = SIZE_RULE_WIDTH;
        s->steps = {SchemeStep{STEP_AUTO_LEVEL, {}}, SchemeStep{STEP_CURVE, CCurve::StoreStep(CCurve::MODE_ALL, curve.data())},
                    SchemeStep{STEP_BLUR, blur}, SchemeStep{STEP_ROTATE_RIGHT, {}},
                    SchemeStep{STEP_IMAGE_SIZE, WriteParamBlock(half)}};
        return s;
    }();
    return *scheme;
}

void BM_SchemeRunner(benchmark::State& state)
{
    EnsureHelpThreads();
    PixelBuffer16 src;
    src.CopyFrom(&BenchWorkingImage());
    const BatchScheme& scheme = FiveSteps();
    auto once = [&] {
        PixelBuffer16 dst;
        CAutomationScheme runner;
        runner.SetStrength(static_cast<int32_t>(state.range(0)));
        runner.SetImages(&src, &dst, const_cast<BatchScheme*>(&scheme));
        if (runner.Run() != 1 || dst.width != kBenchImageHeight / 2) state.SkipWithError("the scheme failed");
        benchmark::DoNotOptimize(dst.Row(0));
    };
    once();  // warm: first-touch pages and tables stay out of the timing
    for (auto _ : state) once();
}
BENCHMARK(BM_SchemeRunner)->Arg(100)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: each step straight through the step table into a fresh image.
void BM_SchemeDirectSteps(benchmark::State& state)
{
    EnsureHelpThreads();
    PixelBuffer16 src;
    src.CopyFrom(&BenchWorkingImage());
    const BatchScheme& scheme = FiveSteps();
    auto once = [&] {
        PixelBuffer16 work;
        work.CopyFrom(&src);
        bool ok = true;
        for (const SchemeStep& s : scheme.steps) {
            PixelBuffer16 next;
            StepInput in;
            in.block = s.params;
            in.source = &work;
            in.destination = &next;
            ok = ok && StepTable::Run(s.id, in) == 1;
            if (next.HasPixels()) work = std::move(next);
        }
        if (!ok || work.width != kBenchImageHeight / 2) state.SkipWithError("a step failed");
        benchmark::DoNotOptimize(work.Row(0));
    };
    once();
    for (auto _ : state) once();
}
BENCHMARK(BM_SchemeDirectSteps)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
