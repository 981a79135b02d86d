// The JPEG optimiser on a 24-megapixel photo against the outside tools
// doing the same work in the same run:
//   preview (encode and decode in memory at quality 90), without and with
//   the adaptive table, next to `cjpeg -quality 90 | djpeg` on the same
//   pixels (file input and output included there);
//   the quality search to 500 KB next to ImageMagick's
//   `convert -define jpeg:extent=500KB`.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "PhotoLikePicture.h"
#include "output/jpeg/CJpegOptimize.h"

namespace {

constexpr int32_t kW = 6000, kH = 4000;

const PixelBuffer8& Photo()
{
    static const PixelBuffer8 photo = MakePhotoLikePicture(kW, kH);
    return photo;
}

// The photo as a binary PPM for the outside tools (written once).
const std::string& PhotoPpm()
{
    static const std::string path = [] {
        const std::string p = "/tmp/bv-jpegopt-bench-" + std::to_string(getpid()) + ".ppm";
        FILE* f = std::fopen(p.c_str(), "wb");
        if (!f) return std::string();
        std::fprintf(f, "P6\n%d %d\n255\n", kW, kH);
        const PixelBuffer8& src = Photo();
        std::string row(size_t(kW) * 3, '\0');
        for (int32_t y = 0; y < kH; ++y) {
            const uint8_t* p = src.Row(y);
            for (int32_t x = 0; x < kW; ++x) {
                row[size_t(x) * 3] = char(p[x * 4 + 2]);
                row[size_t(x) * 3 + 1] = char(p[x * 4 + 1]);
                row[size_t(x) * 3 + 2] = char(p[x * 4]);
            }
            std::fwrite(row.data(), 1, row.size(), f);
        }
        std::fclose(f);
        // Kept in plain memory: the handler runs after the path's string is
        // gone (it was registered while the string was made).
        static char made[300];
        std::snprintf(made, sizeof made, "%s", p.c_str());
        std::atexit([] { std::remove(made); });
        return p;
    }();
    return path;
}

void RunOptimiser(benchmark::State& state, bool adaptive, uint8_t policy, uint8_t operation)
{
    PixelBuffer8 work;
    JpegOptimizeJob job;
    job.source = &Photo();
    job.work = &work;
    job.settings.quality = 90;
    job.settings.adaptiveQuantisation = adaptive;
    job.settings.sizePolicy = policy;
    job.settings.targetKB = 500;
    job.settings.operation = operation;
    CJpegOptimize opt;
    for (auto _ : state) {
        opt.SetParameters(&job);
        if (!opt.Run()) state.SkipWithError("the optimiser failed");
    }
    state.counters["KB"] = opt.CompressedSize() / 1024.0;
    state.counters["quality"] = opt.FoundQuality();
}

void RunTool(benchmark::State& state, const std::string& command)
{
    if (PhotoPpm().empty()) {
        state.SkipWithError("cannot write the PPM");
        return;
    }
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
}

void BM_JpegPreview_Ours(benchmark::State& state) { RunOptimiser(state, false, JPEG_SIZE_NO_CHANGE, JPEG_OP_PREVIEW); }
void BM_JpegPreview_OursAdaptive(benchmark::State& state)
{
    RunOptimiser(state, true, JPEG_SIZE_NO_CHANGE, JPEG_OP_PREVIEW);
}
void BM_JpegPreview_CjpegDjpeg(benchmark::State& state)
{
    const std::string jpg = PhotoPpm() + ".jpg";
    RunTool(state, "cjpeg -quality 90 -optimize " + PhotoPpm() + " > " + jpg + " && djpeg " + jpg +
                       " > /dev/null && rm -f " + jpg);
}
void BM_JpegSearch500KB_Ours(benchmark::State& state)
{
    RunOptimiser(state, false, JPEG_SIZE_LOWER_QUALITY, JPEG_OP_FIND_QUALITY);
}
void BM_JpegSearch500KB_ImageMagick(benchmark::State& state)
{
    const std::string jpg = PhotoPpm() + ".im.jpg";
    RunTool(state, "convert " + PhotoPpm() + " -define jpeg:extent=500KB " + jpg + " && rm -f " + jpg);
}

}  // namespace

BENCHMARK(BM_JpegPreview_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_JpegPreview_OursAdaptive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_JpegPreview_CjpegDjpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_JpegSearch500KB_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_JpegSearch500KB_ImageMagick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
