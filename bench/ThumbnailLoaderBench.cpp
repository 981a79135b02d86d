// Time until the thumbnail loader threads have delivered the thumbnails of
// a folder of 500 JPEG photos (1600 x 1200) at 200 pixels, against
// vipsthumbnail making the same thumbnails of the same folder.  The photos
// are written at start-up into a private folder and removed at exit.
#include <benchmark/benchmark.h>

#include "BenchPhotoFolder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/PhotoMetadata.h"
#include "core/PixelBuffer8.h"
#include "core/codec/Codecs.h"
#include "platform/FileSystem.h"
#include "platform/SystemInfo.h"
#include "platform/TempFolder.h"
#include "platform/WideString.h"
#include "ui/views/CHelpLoaderThread.h"
#include "ui/window/CRenderWindow.h"
#include "ui/sprites/SpriteRegistry.h"

namespace {

constexpr int kPhotos = 500;
constexpr int32_t kWidth = 1600;
constexpr int32_t kHeight = 1200;

BenchPhotoFolder& Folder()
{
    static BenchPhotoFolder folder("loaderbench", kPhotos, kWidth, kHeight, 85);
    return folder;
}

// What a photo list item gives the loaders.
struct BenchItem {
    BenchItem() { serial = RegisterSprite(this, false); }
    ~BenchItem()
    {
        ThumbnailLoaderLocks l;
        UnregisterSprite(serial);
    }
    int serial = 0;
    PixelBuffer8 icon;
    PhotoMetadata info;
};

void BM_LoaderThreadsFolder(benchmark::State& state)
{
    BenchPhotoFolder& folder = Folder();
    CRenderWindow window;  // in memory: the loaders run while it exists
    if (!window.OnCreate()) {
        state.SkipWithError("window failed");
        return;
    }
    StartThumbnailLoaders(window);
    for (auto _ : state) {
        std::vector<std::unique_ptr<BenchItem>> items;
        for (const std::string& f : folder.files) {
            auto item = std::make_unique<BenchItem>();
            ThumbnailRequest r;
            r.serial = static_cast<uint32_t>(item->serial);
            r.target = &item->icon;
            r.info = &item->info;
            r.reportedSerial = r.serial;
            r.path = FromUtf8(f);
            FirstThumbnailLoader().AddRequest(std::move(r));
            items.push_back(std::move(item));
        }
        for (;;) {
            size_t done = 0;
            {
                ThumbnailLoaderLocks l;
                for (const auto& item : items) done += item->icon.pixels != nullptr;
            }
            if (done == items.size() && FirstThumbnailLoader().QueueLength() == 0 &&
                SecondThumbnailLoader().QueueLength() == 0)
                break;
            SleepMs(1);
        }
    }
    window.OnDestroy();
    state.counters["photos/s"] = benchmark::Counter(double(kPhotos), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoaderThreadsFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_VipsThumbnailLoaderFolder(benchmark::State& state)
{
    RunVipsThumbnails(state, Folder());
}
BENCHMARK(BM_VipsThumbnailLoaderFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
