// The album's photo list until its thumbnails are shown: a folder of 80
// camera-size JPEG photos (4000 x 3000) listed into the photo list on the
// in-memory window back end, timed from the filling of the list until every
// visible item has drawn its thumbnail.  The frames are drawn as the render
// thread would, and the wait is on the loader's arrival messages in the
// window's queue.  The peer is vips_thumbnail making the thumbnails of the
// same visible files into memory on one thread, as many as our one loader.
// Run: make bench BENCH_ARGS=--benchmark_filter=PhotoListShown
#include <benchmark/benchmark.h>

#include "BenchPhotoFolder.h"
#include "VipsThumbnailPeer.h"

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "core/codec/ImageFile.h"
#include "support/FakeWindowBackend.h"
#include "platform/system/WideString.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/CMessageSprite.h"
#include "ui/sprites/SpriteMessage.h"
#include "ui/views/CHelpLoaderThread.h"
#include "ui/views/CSPhotoList.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

constexpr int kPhotos = 80;
constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;

BenchPhotoFolder& Folder()
{
    static BenchPhotoFolder folder("photolistbench", kPhotos, kWidth, kHeight, 90);
    return folder;
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The files whose items were visible, and our time per pass, for the peer.
std::vector<std::string> g_visibleFiles;
double g_oursShown = 0;

// The list's parent layer in the window.
class ListLayer : public CMessageSprite {
public:
    ListLayer() { kind = SPK_INPUT | 1; }
};

// A window on the in-memory back end with the photo list in it, drawn by
// hand as the render thread draws it; the thumbnail loaders run meanwhile.
struct ShownBench {
    ShownBench() : backend(1000, 700, 96), window(&backend)
    {
        ok = window.OnCreate() == 1 && window.OnInitDialog(false) == 1;
        window.ready = true;
        if (ok && !UIResource().Painter().buttonImage.pixels) ok = UIResource().Painter().LoadSkinImages() == 1;
        ok = ok && parent.Create(nullptr, &window, 50, 10, Rect::FromSize(0, 0, 1000, 700)) == 1;
        if (!ok) return;
        window.AddLayer(&parent);
        ok = list.Create(&parent, &window, 5, 1, Rect::FromSize(0, 0, 1000, 700)) == 1;
        if (!ok) return;
        parent.AddChild(&list);
        list.SetPosition(0, 0, 1000, 700);
        StartThumbnailLoaders(window);
    }
    ~ShownBench()
    {
        FirstThumbnailLoader().Stop();
        SecondThumbnailLoader().Stop();
        list.Release(1);
        parent.children.clear();
        window.RemoveLayer(&parent);
        window.OnDestroy();
    }
    void Frame()
    {
        tick += 50;
        list.Render(tick);
    }
    // One filling of the list until every visible thumbnail is drawn; the
    // visible items' files come back.  false on a stall of a minute.
    bool FillAndShow(const std::vector<std::string>& files, std::vector<std::string>* visible)
    {
        list.DeleteAllItems();  // a fresh list: no thumbnails kept from the last pass
        for (const std::string& f : files) list.AddPhoto(kImageTypeJpeg, FromUtf8(f));
        list.LayoutItems(true);
        Frame();  // the visible items queue their requests
        std::set<uint32_t> waiting;
        visible->clear();
        {
            CriticalLock g(list.lock);
            for (size_t i = 0; i < list.ItemCount(); ++i) {
                CPhotoItem* item = list.PhotoItemAt(static_cast<int>(i));
                if (!item->requested) continue;
                waiting.insert(item->serial);
                visible->push_back(ToUtf8(item->path));
            }
        }
        while (!waiting.empty()) {
            WindowMessage m;
            if (!window.queue.Get(&m, 60000)) return false;
            do {
                if (m.message == WM_SPRITEMESSAGE) {
                    const auto* record = reinterpret_cast<const SpriteMessage*>(m.lParam);
                    if (record->id == SPM_THUMBNAIL_LOADED) waiting.erase(static_cast<uint32_t>(record->wParam));
                }
                window.DispatchWindowMessage(m);
            } while (window.queue.Peek(&m));
            Frame();  // the arrivals are scaled and drawn
        }
        return true;
    }

    FakeWindowBackend backend;
    CRenderWindow window;
    ListLayer parent;
    CSPhotoList list;
    uint32_t tick = 1000;
    bool ok = false;
};

void BM_PhotoListShownOurs(benchmark::State& state)
{
    BenchPhotoFolder& folder = Folder();
    ShownBench bench;
    if (!bench.ok) {
        state.SkipWithError("window failed");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        const double start = Now();
        if (!bench.FillAndShow(folder.files, &g_visibleFiles)) {
            state.SkipWithError("thumbnails never arrived");
            return;
        }
        total += Now() - start;
    }
    g_oursShown = total / double(state.iterations());
    state.counters["visible"] = double(g_visibleFiles.size());
}
BENCHMARK(BM_PhotoListShownOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

#ifdef BV_HAVE_VIPS
void BM_PhotoListShownVips(benchmark::State& state)
{
    if (g_visibleFiles.empty()) {
        state.SkipWithError("runs after BM_PhotoListShownOurs, for its visible files");
        return;
    }
    if (!StartVipsForThumbnails()) {
        state.SkipWithError("libvips failed to start");
        return;
    }
    VipsThreads one(1);
    double total = 0;
    for (auto _ : state) {
        const double start = Now();
        for (const std::string& f : g_visibleFiles) {
            int w = 0, h = 0;
            if (!VipsThumbnailToMemory(f, kThumbnailSize, &w, &h)) {
                state.SkipWithError("vips_thumbnail failed");
                return;
            }
        }
        total += Now() - start;
    }
    const double vips = total / double(state.iterations());
    if (g_oursShown > 0) state.counters["ours/vips"] = g_oursShown / vips;
    state.counters["visible"] = double(g_visibleFiles.size());
}
BENCHMARK(BM_PhotoListShownVips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

}  // namespace
