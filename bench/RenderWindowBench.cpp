// Frames of the render window: a full repaint (compose and present) at two
// window sizes, an idle frame with nothing changing, and a full repaint of a
// window whose sprites nest as deep as a page's panes, lists and buttons do.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ui/sprites/CMessageSprite.h"

#include "support/FakeWindowBackend.h"
#include "ui/window/window/CRenderWindow.h"

// Drives a CRenderWindow by hand over a FakeWindowBackend: each benchmark creates the window, runs
// its start-up calls, then renders frames with a tick that rises by 50 per iteration. An
// InvalidateAll before the frame is what separates a full repaint from an idle one. The nested
// case fills the window with PaneSprite objects through AddPanes; the benchmark owns them, while
// the window and the parent sprites are handed raw pointers.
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
    // Items are pixels, 1920 x 1080 = 2,073,600 per frame at the smaller size, so the two sizes
    // compare by rate.
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(FullFrame)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

static void IdleFrame(benchmark::State& state)
{
    FakeWindowBackend backend(1920, 1080);
    CRenderWindow window(&backend);
    window.OnCreate();
    window.OnInitDialog(false);
    // The first frame is rendered before timing, so the loop does not include the initial drawing.
    window.RenderFrame(1);
    uint32_t tick = 1;
    for (auto _ : state) window.RenderFrame(tick += 50);
}
BENCHMARK(IdleFrame)->Unit(benchmark::kMicrosecond);

namespace {

// Fills its buffer with one colour (clear corners when `rounded`).
class PaneSprite : public CMessageSprite {
public:
    PaneSprite(uint32_t argb, bool rounded) : argb_(argb), rounded_(rounded) {}
    int Draw(uint32_t) override
    {
        if (!wholeDirty) return 0;
        for (int y = 0; y < backBuffer.height; ++y)
            for (int x = 0; x < backBuffer.width; ++x) {
                // A 3 x 3 square at each corner is left clear: on a 20 x 16 button, x below 3 or
                // from 17, with y below 3 or from 13.
                const bool corner = rounded_ && (x < 3 || x >= backBuffer.width - 3) && (y < 3 || y >= backBuffer.height - 3);
                const uint32_t v = corner ? 0u : argb_;
                std::memcpy(backBuffer.At(x, y), &v, 4);
            }
        InvalidateAll();
        return 1;
    }

private:
    uint32_t argb_;
    bool rounded_;
};

// Panes split in two, six levels deep, each leaf holding three buttons.
void AddPanes(CRenderWindow& window, CSprite* parent, const Rect& r, int depth,
              std::vector<std::unique_ptr<CSprite>>& keep)
{
    const int w = r.Width(), h = r.Height();
    for (int k = 0; k < 2; ++k) {
        // Only r's size counts, so parts start from 0 wherever r lies. At depth 6 an 800-high page
        // gives rows 2 to 398 and 402 to 798; odd depths split the width.
        const Rect part = depth % 2 ? Rect(k * w / 2 + 2, 2, (k + 1) * w / 2 - 2, h - 2)
                                    : Rect(2, k * h / 2 + 2, w - 2, (k + 1) * h / 2 - 2);
        auto pane = std::make_unique<PaneSprite>(0xFF303030u + uint32_t(depth * 0x101010), false);
        // Taken before the move into keep, which leaves pane empty.
        CSprite* p = pane.get();
        p->Create(parent, &window, 3, 0, part);
        parent->AddChild(p);
        keep.push_back(std::move(pane));
        if (depth > 1) {
            AddPanes(window, p, part, depth - 1, keep);
            continue;
        }
        for (int b = 0; b < 3; ++b) {
            auto button = std::make_unique<PaneSprite>(0xFFA0A0A0u, true);
            button->Create(p, &window, 4, 0, Rect::FromSize(4 + b * 24, 4, 20, 16));
            p->AddChild(button.get());
            keep.push_back(std::move(button));
        }
    }
}

}  // namespace

static void NestedPanesFrame(benchmark::State& state)
{
    FakeWindowBackend backend(1280, 800);
    CRenderWindow window(&backend);
    window.OnCreate();
    window.OnInitDialog(false);
    window.ready = true;
    std::vector<std::unique_ptr<CSprite>> keep;
    auto page = std::make_unique<PaneSprite>(0xFF202020u, false);
    page->Create(nullptr, &window, 2, 5, Rect(0, 0, 1280, 800));
    window.AddLayer(page.get());
    // Depth 6 makes 2 + 4 + ... + 64 = 126 panes and 64 x 3 = 192 buttons.
    AddPanes(window, page.get(), Rect(0, 0, 1280, 800), 6, keep);
    uint32_t tick = 1;
    window.RenderFrame(tick);
    for (auto _ : state) {
        window.InvalidateAll();
        window.RenderFrame(tick += 50);
    }
    // The page leaves the window while it and its children are still alive, since the locals are
    // destroyed on return.
    window.RemoveLayer(page.get());
    window.RenderFrame(tick += 50);
    window.OnDestroy();
}
BENCHMARK(NestedPanesFrame)->Unit(benchmark::kMillisecond);
