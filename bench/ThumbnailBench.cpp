// Thumbnails of a folder of 20 camera-size JPEG photos (4000 x 3000) fitted
// into 200 pixels, against libvips' vips_thumbnail on the same files, both
// in two like-for-like pairs:
// - to files: decode, reduce and save a quality-85 JPEG (4:2:0, optimised
//   Huffman tables) of the same size;
// - to memory: decode and reduce into pixels in memory, nothing written.
// Each pair runs on 1 and on 8 threads, one photo a thread at a time (the
// peer with one libvips worker per call, as each of ours has one thread).
// The photos are written at start-up into a private folder and removed at
// exit.  Run: make bench BENCH_ARGS=--benchmark_filter=Thumbnail
#include <benchmark/benchmark.h>

#include "BenchPhotoFolder.h"
#include "VipsThumbnailPeer.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "core/codec/Thumbnail.h"
#include "core/codec/Codecs.h"
#include "platform/system/WideString.h"

namespace {

constexpr int kPhotos = 20;
constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;
constexpr int32_t kSize = 200;
constexpr int kQuality = 85;
constexpr int32_t kThumbWidth = 200;  // 4000 x 3000 fitted into 200
constexpr int32_t kThumbHeight = 150;

BenchPhotoFolder& Folder()
{
    static BenchPhotoFolder folder("thumbbench", kPhotos, kWidth, kHeight, 90);
    return folder;
}

std::string OutputFile(const BenchPhotoFolder& folder, size_t i, const char* side)
{
    return folder.dir + "/out/" + side + std::to_string(i) + ".jpg";
}

// Seconds per pass of our side by thread count, kept for the ratio the
// peer's case prints (ours run first, in the order registered).
std::map<int64_t, double> g_oursToFile, g_oursToMemory;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Writes the file in place with no sync, as libvips' jpegsave does (the
// program's own saves add a temporary file, a sync and a rename).
bool WritePlainFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

// The mean size of the thumbnail files one side wrote, to show both wrote
// files of about the same weight.
void FileBytes(benchmark::State& state, const BenchPhotoFolder& folder, const char* side)
{
    std::error_code ec;
    uintmax_t total = 0;
    for (size_t i = 0; i < folder.files.size(); ++i) total += std::filesystem::file_size(OutputFile(folder, i, side), ec);
    state.counters["bytes/file"] = double(total) / double(folder.files.size());
}

// Runs job(i) for every photo on `threads` threads; false when one failed.
bool ForEachPhoto(size_t count, int threads, const std::function<bool(size_t)>& job)
{
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    auto work = [&] {
        for (size_t i = next++; i < count && ok; i = next++)
            if (!job(i)) ok = false;
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (std::thread& h : helpers) h.join();
    return ok;
}

// Times the passes of one case over the folder: seconds per pass, or -1
// after reporting a failure.
double TimePasses(benchmark::State& state, const std::function<bool(size_t)>& job, const char* failure)
{
    const int threads = static_cast<int>(state.range(0));
    const double start = Now();
    for (auto _ : state) {
        if (!ForEachPhoto(Folder().files.size(), threads, job)) {
            state.SkipWithError(failure);
            return -1;
        }
    }
    state.counters["photos/s"] = benchmark::Counter(double(kPhotos), benchmark::Counter::kIsIterationInvariantRate);
    return (Now() - start) / double(state.iterations());
}

bool OurThumbnail(size_t i, PixelBuffer8* thumb)
{
    return LoadThumbnail(FromUtf8(Folder().files[i]), kSize, thumb, false) && thumb->width == kThumbWidth &&
           thumb->height == kThumbHeight;
}

void BM_ThumbnailToFileOurs(benchmark::State& state)
{
    codec::JpegEncodeOptions opt;
    opt.quality = kQuality;
    const double t = TimePasses(state, [&](size_t i) {
        PixelBuffer8 thumb;
        std::vector<uint8_t> jpeg;
        return OurThumbnail(i, &thumb) && codec::JpegCodec::Encode(thumb, opt, &jpeg) &&
               WritePlainFile(OutputFile(Folder(), i, "ours"), jpeg);
    }, "thumbnail failed");
    if (t < 0) return;
    g_oursToFile[state.range(0)] = t;
    FileBytes(state, Folder(), "ours");
}
BENCHMARK(BM_ThumbnailToFileOurs)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ThumbnailToMemoryOurs(benchmark::State& state)
{
    const double t = TimePasses(state, [](size_t i) {
        PixelBuffer8 thumb;
        return OurThumbnail(i, &thumb);
    }, "thumbnail failed");
    if (t >= 0) g_oursToMemory[state.range(0)] = t;
}
BENCHMARK(BM_ThumbnailToMemoryOurs)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

#ifdef BV_HAVE_VIPS
void Ratio(benchmark::State& state, const std::map<int64_t, double>& ours, double vips)
{
    const auto it = ours.find(state.range(0));
    if (it != ours.end() && vips > 0) state.counters["ours/vips"] = it->second / vips;
}

void BM_ThumbnailToFileVips(benchmark::State& state)
{
    if (!StartVipsForThumbnails()) {
        state.SkipWithError("libvips failed to start");
        return;
    }
    VipsThreads one(1);
    const double t = TimePasses(state, [](size_t i) {
        return VipsThumbnailToFile(Folder().files[i], OutputFile(Folder(), i, "vips"), kSize, kQuality);
    }, "vips_thumbnail failed");
    if (t < 0) return;
    Ratio(state, g_oursToFile, t);
    FileBytes(state, Folder(), "vips");
}
BENCHMARK(BM_ThumbnailToFileVips)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ThumbnailToMemoryVips(benchmark::State& state)
{
    if (!StartVipsForThumbnails()) {
        state.SkipWithError("libvips failed to start");
        return;
    }
    VipsThreads one(1);
    const double t = TimePasses(state, [](size_t i) {
        int w = 0, h = 0;
        return VipsThumbnailToMemory(Folder().files[i], kSize, &w, &h) && w == kThumbWidth && h == kThumbHeight;
    }, "vips_thumbnail failed");
    if (t >= 0) Ratio(state, g_oursToMemory, t);
}
BENCHMARK(BM_ThumbnailToMemoryVips)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

}  // namespace
