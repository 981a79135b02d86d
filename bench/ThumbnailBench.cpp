// Thumbnails of a folder of 20 camera-size JPEG photos (4000 x 3000) fitted
// into 200 pixels, against libvips' vips_thumbnail on the same files, both
// on one thread, in two like-for-like pairs:
// - to files: decode, reduce and save a quality-85 JPEG (4:2:0, optimised
//   Huffman tables) of the same size;
// - to memory: decode and reduce into pixels in memory, nothing written.
// The photos are written at start-up into a private folder and removed at
// exit.  Run: make bench BENCH_ARGS=--benchmark_filter=Thumbnail
#include <benchmark/benchmark.h>

#include "BenchPhotoFolder.h"
#include "VipsThumbnailPeer.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/PixelBuffer8.h"
#include "core/Thumbnail.h"
#include "core/codec/Codecs.h"
#include "platform/WideString.h"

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

// Seconds per pass of our side, kept for the ratio the peer's case prints
// (ours run first, in the order registered).
double g_oursToFile = 0, g_oursToMemory = 0;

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

void PhotoRate(benchmark::State& state)
{
    state.counters["photos/s"] = benchmark::Counter(double(kPhotos), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ThumbnailToFileOurs(benchmark::State& state)
{
    BenchPhotoFolder& folder = Folder();
    codec::JpegEncodeOptions opt;
    opt.quality = kQuality;
    const double start = Now();
    for (auto _ : state) {
        for (size_t i = 0; i < folder.files.size(); ++i) {
            PixelBuffer8 thumb;
            std::vector<uint8_t> jpeg;
            if (!LoadThumbnail(FromUtf8(folder.files[i]), kSize, &thumb, false) || thumb.width != kThumbWidth ||
                thumb.height != kThumbHeight || !codec::JpegCodec::Encode(thumb, opt, &jpeg) ||
                !WritePlainFile(OutputFile(folder, i, "ours"), jpeg)) {
                state.SkipWithError("thumbnail failed");
                return;
            }
        }
    }
    g_oursToFile = (Now() - start) / double(state.iterations());
    FileBytes(state, folder, "ours");
    PhotoRate(state);
}
BENCHMARK(BM_ThumbnailToFileOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ThumbnailToMemoryOurs(benchmark::State& state)
{
    BenchPhotoFolder& folder = Folder();
    const double start = Now();
    for (auto _ : state) {
        for (const std::string& f : folder.files) {
            PixelBuffer8 thumb;
            if (!LoadThumbnail(FromUtf8(f), kSize, &thumb, false) || thumb.width != kThumbWidth ||
                thumb.height != kThumbHeight) {
                state.SkipWithError("thumbnail failed");
                return;
            }
            benchmark::DoNotOptimize(thumb.pixels);
        }
    }
    g_oursToMemory = (Now() - start) / double(state.iterations());
    PhotoRate(state);
}
BENCHMARK(BM_ThumbnailToMemoryOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

#ifdef BV_HAVE_VIPS
void BM_ThumbnailToFileVips(benchmark::State& state)
{
    BenchPhotoFolder& folder = Folder();
    if (!StartVipsForThumbnails()) {
        state.SkipWithError("libvips failed to start");
        return;
    }
    VipsThreads one(1);
    const double start = Now();
    for (auto _ : state) {
        for (size_t i = 0; i < folder.files.size(); ++i) {
            if (!VipsThumbnailToFile(folder.files[i], OutputFile(folder, i, "vips"), kSize, kQuality)) {
                state.SkipWithError("vips_thumbnail failed");
                return;
            }
        }
    }
    const double vips = (Now() - start) / double(state.iterations());
    if (g_oursToFile > 0) state.counters["ours/vips"] = g_oursToFile / vips;
    FileBytes(state, folder, "vips");
    PhotoRate(state);
}
BENCHMARK(BM_ThumbnailToFileVips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ThumbnailToMemoryVips(benchmark::State& state)
{
    BenchPhotoFolder& folder = Folder();
    if (!StartVipsForThumbnails()) {
        state.SkipWithError("libvips failed to start");
        return;
    }
    VipsThreads one(1);
    const double start = Now();
    for (auto _ : state) {
        for (const std::string& f : folder.files) {
            int w = 0, h = 0;
            if (!VipsThumbnailToMemory(f, kSize, &w, &h) || w != kThumbWidth || h != kThumbHeight) {
                state.SkipWithError("vips_thumbnail failed");
                return;
            }
        }
    }
    const double vips = (Now() - start) / double(state.iterations());
    if (g_oursToMemory > 0) state.counters["ours/vips"] = g_oursToMemory / vips;
    PhotoRate(state);
}
BENCHMARK(BM_ThumbnailToMemoryVips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

}  // namespace
