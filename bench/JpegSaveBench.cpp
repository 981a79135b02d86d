// Saving a 24-megapixel photo as a JPEG at quality 90 the way the editor
// saves it (the document composed and dithered to 8 bits row by row, then
// the optimiser writing the file: chroma decided from the picture, no
// target size) against `cjpeg -quality 90 -sample 2x2 -optimize` writing the same
// dithered pixels (read from a PPM in memory, /dev/shm) in the same run;
// both write their files there too.  The chroma decided for this picture is
// full resolution, and `cjpeg -sample 1x1` then writes the same scan (only
// the JFIF density differs): that case is the like-for-like peer.
// Ours runs with 1 and with 8 threads (the calling thread and 0 or 7 help
// threads); cjpeg has one thread.  With help threads the save runs as the
// editor's does (RunWhileSourceFills): the dither on a thread of its own,
// the chroma decision and the bands following its rows on the help
// threads.  The steps alone are timed too.  The processor and the
// dither's kernel are printed above the figures.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

#include "PhotoLikePicture.h"
#include "WorkingImage.h"
#include "core/codec/Codecs.h"
#include "core/document/CBVDoc.h"
#include "core/pixels/HotKernel.h"
#include "core/pixels/PixelBuffer16.h"
#include "output/jpeg/CJpegOptimize.h"
#include "platform/system/WideString.h"

namespace {

constexpr int32_t kW = 6000, kH = 4000;
const uint16_t kOpaqueBlack[4] = {0, 0, 0, 65535};

// A one-layer document of the photo-like picture.
CBVDoc& Document()
{
    static CBVDoc* doc = [] {
        auto* d = new CBVDoc;
        const PixelBuffer8 photo = MakePhotoLikePicture(kW, kH);
        PixelBuffer16 layer;
        layer.FromImage8(&photo, 1);
        d->AddLayerFromImage(layer, u"Background");
        return d;
    }();
    return *doc;
}

const std::string& Folder()
{
    static const std::string path = [] {
        // Memory-backed where there is such a folder, so neither side waits
        // for the disk when it reads the pixels.
        const std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        const std::string p = base + "/bv-jpegsave-bench-" + std::to_string(getpid());
        std::system(("mkdir -p " + p).c_str());
        // The command is kept in plain memory: the handler runs after this
        // string is gone (it was registered while the string was made).
        static char removal[300];
        std::snprintf(removal, sizeof removal, "rm -rf %s", p.c_str());
        std::atexit([] { std::system(removal); });
        return p;
    }();
    return path;
}

// The dithered picture as the optimiser receives it, and as a PPM.
const PixelBuffer8& Dithered()
{
    static const PixelBuffer8 image = [] {
        PixelBuffer16 flat;
        Document().Flatten(&flat, kOpaqueBlack);
        PixelBuffer8 out;
        flat.ConvertTo8Dithered(&out);
        return out;
    }();
    return image;
}

const std::string& DitheredPpm()
{
    static const std::string path = [] {
        const std::string p = Folder() + "/photo.ppm";
        FILE* f = std::fopen(p.c_str(), "wb");
        if (!f) return std::string();
        const PixelBuffer8& src = Dithered();
        std::fprintf(f, "P6\n%d %d\n255\n", src.width, src.height);
        std::string row(size_t(src.width) * 3, '\0');
        for (int32_t y = 0; y < src.height; ++y) {
            const uint8_t* p = src.Row(y);
            for (int32_t x = 0; x < src.width; ++x) {
                row[size_t(x) * 3] = char(p[x * 4 + 2]);
                row[size_t(x) * 3 + 1] = char(p[x * 4 + 1]);
                row[size_t(x) * 3 + 2] = char(p[x * 4]);
            }
            std::fwrite(row.data(), 1, row.size(), f);
        }
        std::fclose(f);
        return p;
    }();
    return path;
}

int HelpersFor(int threads) { return threads > 1 ? threads - 1 : 0; }

// The processor and the dither's form, printed above the figures.
const bool g_contextAdded = [] {
    std::string model = "unknown", family;
    if (FILE* f = std::fopen("/proc/cpuinfo", "r")) {
        char line[512];
        const auto value = [&line] {
            const char* colon = std::strchr(line, ':');
            std::string v = colon && colon[1] ? std::string(colon + 2) : std::string();
            if (!v.empty() && v.back() == '\n') v.pop_back();
            return v;
        };
        while (std::fgets(line, sizeof line, f) && (model == "unknown" || family.empty())) {
            if (std::strncmp(line, "model name", 10) == 0) model = value();
            else if (std::strncmp(line, "cpu family", 10) == 0) family = value();
        }
        std::fclose(f);
    }
    if (!family.empty()) model += " (family " + family + ")";
#if BV_X86_AVX2_KERNELS
    const bool avx2 = CpuHasAvx2(), avx512 = __builtin_cpu_supports("avx512f");
#else
    const bool avx2 = false, avx512 = false;
#endif
    benchmark::AddCustomContext("processor", model + (avx512 ? ", with AVX-512" : ", without AVX-512"));
    benchmark::AddCustomContext("dither kernel", avx2 ? "AVX2 lanes (16 rows, plain-load look-ups)" : "portable quads");
    return true;
}();

int SaveAsTheEditorDoes(const std::string& path)
{
    PixelBuffer8 image;
    if (!image.Create(kW, kH)) return 0;
    JpegOptimizeJob job;
    job.settings.quality = 90;
    job.settings.highQualityChroma = 2;
    job.settings.operation = JPEG_OP_WRITE;
    job.settings.SetOutputPath(FromUtf8(path));
    PixelBuffer8 work;
    job.source = &image;
    job.work = &work;
    CJpegOptimize optimiser;
    return RunWhileSourceFills(optimiser, job, [&image](RowsReady* rows) {
        return Document().FlattenDithered(&image, nullptr, kOpaqueBlack, rows);
    });
}

void BM_JpegSave_Ours(benchmark::State& state)
{
    Document();
    ScopedHelpThreads helpers(HelpersFor(int(state.range(0))));
    const std::string path = Folder() + "/ours.jpg";
    for (auto _ : state)
        if (!SaveAsTheEditorDoes(path)) state.SkipWithError("the save failed");
}

void BM_JpegSave_Cjpeg(benchmark::State& state)
{
    if (DitheredPpm().empty()) {
        state.SkipWithError("cannot write the PPM");
        return;
    }
    // Arg: the sampling of the chroma (2: 2x2, 1: 1x1, as our save writes
    // this picture once its chroma is decided: then the same scan bytes).
    const std::string sample = state.range(0) == 1 ? "1x1" : "2x2";
    const std::string command =
        "cjpeg -quality 90 -sample " + sample + " -optimize " + DitheredPpm() + " > " + Folder() + "/cjpeg.jpg";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("cjpeg failed");
}

// The steps of ours alone.
void BM_JpegSaveStep_Flatten(benchmark::State& state)
{
    Document();
    ScopedHelpThreads helpers(HelpersFor(int(state.range(0))));
    for (auto _ : state) {
        PixelBuffer16 flat;
        Document().Flatten(&flat, kOpaqueBlack);
        benchmark::DoNotOptimize(flat.pixels);
    }
}

void BM_JpegSaveStep_Dither(benchmark::State& state)
{
    PixelBuffer16 flat;
    Document().Flatten(&flat, kOpaqueBlack);
    ScopedHelpThreads helpers(HelpersFor(int(state.range(0))));
    for (auto _ : state) {
        PixelBuffer8 out;
        flat.ConvertTo8Dithered(&out);
        benchmark::DoNotOptimize(out.pixels);
    }
}

// Both steps above in one pass, as the save runs them.
void BM_JpegSaveStep_FlattenDithered(benchmark::State& state)
{
    Document();
    ScopedHelpThreads helpers(HelpersFor(int(state.range(0))));
    for (auto _ : state) {
        PixelBuffer8 out;
        Document().FlattenDithered(&out, nullptr, kOpaqueBlack);
        benchmark::DoNotOptimize(out.pixels);
    }
}

void BM_JpegSaveStep_ChromaDecision(benchmark::State& state)
{
    Dithered();
    ScopedHelpThreads helpers(HelpersFor(int(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(CJpegOptimize::DecideHighQualityChroma(Dithered()));
}

// The encoding at 4:2:0 (Encode) and with full-resolution chroma as the
// save writes this picture (EncodeFullChroma).
void EncodeDithered(benchmark::State& state, bool fullChroma)
{
    Dithered();
    ScopedHelpThreads helpers(HelpersFor(int(state.range(0))));
    codec::JpegEncodeOptions opt;
    opt.quality = 90;
    opt.fullChroma = fullChroma;
    std::vector<uint8_t> bytes;
    for (auto _ : state)
        if (!codec::JpegCodec::Encode(Dithered(), opt, &bytes)) state.SkipWithError("the encoding failed");
    state.counters["KB"] = double(bytes.size()) / 1024.0;
}

void BM_JpegSaveStep_Encode(benchmark::State& state) { EncodeDithered(state, false); }
void BM_JpegSaveStep_EncodeFullChroma(benchmark::State& state) { EncodeDithered(state, true); }

// The same encoding by one library compressor (its own gathering pass for
// the optimised tables, then its own coding pass): what the bands replace.
void BM_JpegSaveStep_EncodeOneCompressor(benchmark::State& state)
{
    Dithered();
    codec::JpegEncodeOptions opt;
    opt.quality = 90;
    opt.bandsFromPixels = UINT64_MAX;
    std::vector<uint8_t> bytes;
    for (auto _ : state)
        if (!codec::JpegCodec::Encode(Dithered(), opt, &bytes)) state.SkipWithError("the encoding failed");
    state.counters["KB"] = double(bytes.size()) / 1024.0;
}

}  // namespace

// Ours and the peer alternate: 1 thread, cjpeg (2x2, 1x1), 8 threads, cjpeg.
BENCHMARK(BM_JpegSave_Ours)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_JpegSave_Cjpeg)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_JpegSave_Ours)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_JpegSave_Cjpeg)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_JpegSaveStep_Flatten)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_JpegSaveStep_Dither)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_JpegSaveStep_FlattenDithered)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_JpegSaveStep_ChromaDecision)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_JpegSaveStep_Encode)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_JpegSaveStep_EncodeFullChroma)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_JpegSaveStep_EncodeOneCompressor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
