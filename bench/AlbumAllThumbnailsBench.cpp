// Every thumbnail of a folder of 500 camera-size JPEG photos (4000 x 3000,
// 12 MP), as the album fills them: one request per photo in list order on
// the first thumbnail loader, timed until every item has its picture and
// its metadata (the arrival notices counted in the window's queue).
// - Ours on one loader thread and on the pool (one thread per processor).
// - The old loader's work: one thread, each file read for its thumbnail and
//   read again for its metadata.
// - The peer: the `vipsthumbnail` command over the same files (one run, its
//   own threads, 200-pixel JPEG thumbnails written to a private folder).
// The photos are written once into a private folder and removed at exit.
// Run: make bench BENCH_ARGS=--benchmark_filter=AlbumAllThumbnails
#include <benchmark/benchmark.h>

#include "BenchPhotoFolder.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/codec/ImageFile.h"
#include "core/metadata/PhotoMetadata.h"
#include "core/codec/Thumbnail.h"
#include "support/FakeWindowBackend.h"
#include "platform/system/WideString.h"
#include "ui/sprites/CMessageSprite.h"
#include "ui/sprites/SpriteMessage.h"
#include "ui/sprites/SpriteRegistry.h"
#include "ui/views/CHelpLoaderThread.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

constexpr int kPhotos = 500;

BenchPhotoFolder& Folder()
{
    static BenchPhotoFolder folder("allthumbsbench", kPhotos, 4000, 3000, 90);
    return folder;
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds per pass of each side, for the ratios the peer prints.
double g_oldWay = 0, g_oneThread = 0, g_pool = 0;

// What a photo list item gives the loaders.
struct Item {
    Item() { serial = RegisterSprite(this, false); }
    ~Item()
    {
        ThumbnailLoaderLocks l;
        UnregisterSprite(serial);
    }
    int serial = 0;
    PixelBuffer8 icon;
    PhotoMetadata info;
};

class Receiver : public CMessageSprite {
public:
    Receiver() { kind = SPK_INPUT | 1; }
};

struct LoaderBench {
    LoaderBench() : backend(800, 600, 96), window(&backend)
    {
        ok = window.OnCreate() == 1 && window.OnInitDialog(false) == 1;
        window.ready = true;
        ok = ok && receiver.Create(nullptr, &window, 50, 10, Rect::FromSize(0, 0, 10, 10)) == 1;
        if (ok) window.AddLayer(&receiver);
    }
    ~LoaderBench()
    {
        FirstThumbnailLoader().Stop();
        SecondThumbnailLoader().Stop();
        window.RemoveLayer(&receiver);
        window.OnDestroy();
    }
    // One filling of every item on `threads` loader threads.  false on a
    // stall of a minute.
    bool FillAll(const std::vector<std::string>& files, int threads)
    {
        CHelpLoaderThread& loader = FirstThumbnailLoader();
        loader.Stop();
        loader.SetThreadCount(threads);
        std::vector<std::unique_ptr<Item>> items;
        std::set<uint32_t> waiting;
        for (const std::string& f : files) {
            items.push_back(std::make_unique<Item>());
            ThumbnailRequest r;
            r.serial = static_cast<uint32_t>(items.back()->serial);
            r.target = &items.back()->icon;
            r.notifySerial = receiver.serial;
            r.info = &items.back()->info;
            r.reportedSerial = r.serial;
            r.path = FromUtf8(f);
            waiting.insert(r.serial);
            loader.AddRequest(std::move(r));
        }
        loader.Start();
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
        }
        loader.Stop();
        return true;
    }

    FakeWindowBackend backend;
    CRenderWindow window;
    Receiver receiver;
    bool ok = false;
};

void OursOn(benchmark::State& state, int threads, double* seconds)
{
    BenchPhotoFolder& folder = Folder();
    LoaderBench bench;
    if (!bench.ok) {
        state.SkipWithError("window failed");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        const double start = Now();
        if (!bench.FillAll(folder.files, threads)) {
            state.SkipWithError("thumbnails never arrived");
            return;
        }
        total += Now() - start;
    }
    *seconds = total / double(state.iterations());
    state.counters["threads"] = threads > 0 ? threads : FirstThumbnailLoader().ThreadCount();
    state.counters["photos"] = double(folder.files.size());
}

void BM_AlbumAllThumbnailsOldWay(benchmark::State& state)
{
    BenchPhotoFolder& folder = Folder();
    double total = 0;
    for (auto _ : state) {
        const double start = Now();
        for (const std::string& f : folder.files) {
            PixelBuffer8 picture;
            PhotoMetadata meta;
            if (!LoadThumbnail(FromUtf8(f), kThumbnailSize, &picture, false) || !meta.ReadFile(FromUtf8(f))) {
                state.SkipWithError("thumbnail failed");
                return;
            }
        }
        total += Now() - start;
    }
    g_oldWay = total / double(state.iterations());
}
BENCHMARK(BM_AlbumAllThumbnailsOldWay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_AlbumAllThumbnailsOneThread(benchmark::State& state) { OursOn(state, 1, &g_oneThread); }
BENCHMARK(BM_AlbumAllThumbnailsOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_AlbumAllThumbnailsPool(benchmark::State& state) { OursOn(state, 0, &g_pool); }
BENCHMARK(BM_AlbumAllThumbnailsPool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_AlbumAllThumbnailsVipsthumbnail(benchmark::State& state)
{
    BenchPhotoFolder& folder = Folder();
    if (std::system("command -v vipsthumbnail >/dev/null 2>&1") != 0) {
        state.SkipWithError("vipsthumbnail is not installed");
        return;
    }
    const std::string out = folder.dir + "/out";
    std::string command = "vipsthumbnail --size 200 -o '" + out + "/%s.jpg'";
    for (const std::string& f : folder.files) command += " '" + f + "'";
    double total = 0;
    for (auto _ : state) {
        const double start = Now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("vipsthumbnail failed");
            return;
        }
        total += Now() - start;
    }
    const double peer = total / double(state.iterations());
    if (g_oldWay > 0) state.counters["oldway/vips"] = g_oldWay / peer;
    if (g_oneThread > 0) state.counters["onethread/vips"] = g_oneThread / peer;
    if (g_pool > 0) state.counters["pool/vips"] = g_pool / peer;
    state.counters["photos"] = double(folder.files.size());
}
BENCHMARK(BM_AlbumAllThumbnailsVipsthumbnail)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
