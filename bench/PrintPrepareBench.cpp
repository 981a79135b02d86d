// The batch print's preparation against ImageMagick on the same work: eight
// copies (4 x 6 and 5 x 7 inches of four 24-megapixel JPEG photos, crop
// method 0) made at 300 pixels an inch.  Ours: CPrintPrepare loads each
// photo once, crops to the copy's shape, resamples in 16 bits with detail
// and sharpening (CImageSize::ResizeBest) and writes the raw file; theirs:
// `convert -resize WxH^ -gravity center -extent WxH` per copy (Lanczos, 8
// bits, each copy decoding its photo again), written as PPM.  One run each;
// copies per minute in the counters.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "WorkingImage.h"
#include "core/codec/JpegWriter.h"
#include "output/print/CPrintPrepare.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "PhotoLikePicture.h"

namespace {

constexpr int kPhotos = 4;
const int32_t kSizes[2][2] = {{1200, 1800}, {1500, 2100}};  // 4 x 6 and 5 x 7 in at 300 ppi

struct PrintBenchFiles {
    std::string dir;
    std::vector<std::string> photos;
    PrintBenchFiles()
    {
        char tmpl[] = "/tmp/bv_print_bench_XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        std::vector<uint8_t> bytes;
        JpegWriter().SaveToMemory(&bytes, MakePhotoLikePicture(6000, 4000), 92);
        for (int i = 0; i < kPhotos; ++i) {
            photos.push_back(dir + "/p" + std::to_string(i) + ".jpg");
            fsys::WriteFileBytes(photos.back(), bytes);
        }
    }
    ~PrintBenchFiles()
    {
        std::error_code ec;
        if (dir != "/tmp") std::filesystem::remove_all(dir, ec);
    }
};

PrintBenchFiles& Files()
{
    static PrintBenchFiles files;
    return files;
}

void BM_PrintPrepare_Ours(benchmark::State& state)
{
    EnsureHelpThreads();
    PrintBenchFiles& f = Files();
    for (auto _ : state) {
        CPrintPrepare prepare;
        int n = 0;
        for (int p = 0; p < kPhotos; ++p) {
            for (const auto& s : kSizes) {
                PrintJobItem job;
                job.photoPath = FromUtf8(f.photos[size_t(p)]);
                job.tempPath = FromUtf8(f.dir + "/ours" + std::to_string(n++) + ".raw");
                job.width = s[0];
                job.height = s[1];
                job.fitMode = kFitCrop;
                job.imageId = p;
                prepare.jobs.push_back(job);
            }
        }
        if (!prepare.Run()) state.SkipWithError("a copy was not prepared");
    }
    state.counters["copies_per_min"] =
        benchmark::Counter(double(kPhotos * 2) * 60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrintPrepare_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

void BM_PrintPrepare_ImageMagick(benchmark::State& state)
{
    PrintBenchFiles& f = Files();
    for (auto _ : state) {
        int n = 0;
        for (int p = 0; p < kPhotos; ++p) {
            for (const auto& s : kSizes) {
                // The photos are landscape: the copy follows them.
                const std::string size = std::to_string(s[1]) + "x" + std::to_string(s[0]);
                const std::string command = "convert '" + f.photos[size_t(p)] + "' -resize " + size +
                                            "^ -gravity center -extent " + size + " '" + f.dir + "/theirs" +
                                            std::to_string(n++) + ".ppm'";
                if (std::system(command.c_str()) != 0) state.SkipWithError("convert failed");
            }
        }
    }
    state.counters["copies_per_min"] =
        benchmark::Counter(double(kPhotos * 2) * 60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrintPrepare_ImageMagick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace
