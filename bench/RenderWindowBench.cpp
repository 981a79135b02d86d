// Frames of the render window: a full repaint (compose and present) at two
// window sizes, and an idle frame with nothing changing.
#include <benchmark/benchmark.h>

#include "support/FakeWindowBackend.h"
#include "ui/window/window/CRenderWindow.h"

static void FullFrame(benchmark::State& state)
{
    FakeWindowBackend backend(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    CRenderWindow window(&backend);
    window.OnCreate();
    window.OnInitDialog(false);
    uint32_t tick = 1;
    for (auto _ : state) {
        window.InvalidateAll();
        window.RenderFrame(tick += 50);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(FullFrame)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

static void IdleFrame(benchmark::State& state)
{
    FakeWindowBackend backend(1920, 1080);
    CRenderWindow window(&backend);
    window.OnCreate();
    window.OnInitDialog(false);
    window.RenderFrame(1);
    uint32_t tick = 1;
    for (auto _ : state) window.RenderFrame(tick += 50);
}
BENCHMARK(IdleFrame)->Unit(benchmark::kMicrosecond);
