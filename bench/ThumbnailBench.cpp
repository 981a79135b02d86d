// Thumbnails of a folder of 200 JPEG photos of 12 megapixels (4000 x 3000)
// at 200 pixels, against vipsthumbnail on the same folder.  The photos are
// written at start-up into a private folder and removed at exit.
#include <benchmark/benchmark.h>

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

struct PhotoFolder {
    std::string dir;
    std::vector<std::string> files;

    PhotoFolder()
    {
        dir = tempfolder::Path() + "/thumbbench";
        std::filesystem::create_directories(dir + "/out");
        // One photo-like picture (smooth shading with fine detail), encoded
        // once at quality 90 and written 200 times.
        PixelBuffer8 img;
        img.Create(kWidth, kHeight);
        for (int32_t y = 0; y < kHeight; ++y) {
            uint8_t* row = img.Row(y);
            for (int32_t x = 0; x < kWidth; ++x) {
                const double d = std::sin(x * 0.013) * std::cos(y * 0.017);
                row[4 * x + 0] = static_cast<uint8_t>(128 + 100 * d);
                row[4 * x + 1] = static_cast<uint8_t>((x * 255) / kWidth ^ ((x * y) & 15));
                row[4 * x + 2] = static_cast<uint8_t>((y * 255) / kHeight);
                row[4 * x + 3] = 255;
            }
        }
        codec::JpegEncodeOptions opt;
        opt.quality = 90;
        std::vector<uint8_t> jpeg;
        codec::JpegCodec::Encode(img, opt, &jpeg);
        for (int i = 0; i < kPhotos; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/photo%03d.jpg", i);
            files.push_back(dir + name);
            fsys::WriteFileBytes(files.back(), jpeg);
        }
    }
    ~PhotoFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

PhotoFolder& Folder()
{
    static PhotoFolder folder;
    return folder;
}

void BM_LoadThumbnailFolder(benchmark::State& state)
{
    PhotoFolder& folder = Folder();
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
    PhotoFolder& folder = Folder();
    if (std::system("command -v vipsthumbnail >/dev/null 2>&1") != 0) {
        state.SkipWithError("vipsthumbnail missing");
        return;
    }
    const std::string cmd = "vipsthumbnail -s 200 -o '" + folder.dir + "/out/%s.jpg' '" + folder.dir +
                            "'/photo*.jpg";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("vipsthumbnail failed");
    state.counters["photos/s"] = benchmark::Counter(double(kPhotos), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VipsThumbnailFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
