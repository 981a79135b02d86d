// Thumbnails of a folder of 200 JPEG photos of 12 megapixels (4000 x 3000)
// at 200 pixels, against vipsthumbnail on the same folder.  The photos are
// written at start-up into a private folder and removed at exit.
#include <benchmark/benchmark.h>

#include "BenchPhotoFolder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/PixelBuffer8.h"
#include "core/Thumbnail.h"
#include "core/codec/Codecs.h"
#include "platform/FileSystem.h"
#include "platform/TempFolder.h"
#include "platform/WideString.h"

namespace {

constexpr int kPhotos = 200;
constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;

BenchPhotoFolder& Folder()
{
    static BenchPhotoFolder folder("thumbbench", kPhotos, kWidth, kHeight, 90);
    return folder;
}

void BM_LoadThumbnailFolder(benchmark::State& state)
{
    BenchPhotoFolder& folder = Folder();
    for (auto _ : state) {
        for (const std::string& f : folder.files) {
            PixelBuffer8 thumb;
            if (!LoadThumbnail(FromUtf8(f), 200, &thumb, false)) state.SkipWithError("thumbnail failed");
            benchmark::DoNotOptimize(thumb.pixels);
        }
    }
    state.counters["photos/s"] = benchmark::Counter(double(kPhotos), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadThumbnailFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_VipsThumbnailFolder(benchmark::State& state)
{
    RunVipsThumbnails(state, Folder());
}
BENCHMARK(BM_VipsThumbnailFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
