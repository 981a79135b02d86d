// The batch run against ImageMagick's mogrify on the same work: 20 JPEG
// photos of 12 megapixels through a three-step scheme (auto level, a curve,
// sharpen) written as JPEG at quality 90, against mogrify doing auto level,
// a gamma change and an unsharp mask at quality 90 on copies of the same
// files.  Both in one run; files per minute in the counters.
//
// And the plain resize: 100 JPEG photos of 12 megapixels to 1600 pixels on
// the longer side at quality 90, no scheme, ours on the calling thread
// alone (no help thread) against `vipsthumbnail --size 1600` with
// VIPS_CONCURRENCY=1, both on the same files in one run.  The same resize
// as a scheme's first step (best quality, longer side 1600) goes against
// the same peer; its counter psnr_vs_whole gives how close the first file
// comes to the one written from the picture decoded whole.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "algorithms/base/ParamBlock.h"
#include "algorithms/geometry/CImageSize.h"
#include "algorithms/steps/StepIds.h"
#include "algorithms/schemes/BatchScheme.h"
#include "core/codec/ImageFile.h"
#include "core/document/CBVDoc.h"
#include "core/metadata/BatchFileRecord.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/codec/JpegWriter.h"
#include "output/batch/BatchRun.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "PhotoLikePicture.h"
#include "WorkingImage.h"

namespace {

constexpr int kFiles = 20;

// `count` copies of one photo-like 12 MP JPEG in a fresh folder under /tmp,
// made once per bench and removed at exit.
struct BenchFiles {
    std::string dir;
    std::vector<std::string> sources;
    BenchFiles(const char* name, int count)
    {
        std::string tmpl = std::string("/tmp/") + name + "_XXXXXX";
        dir = mkdtemp(tmpl.data()) ? tmpl : "/tmp";
        std::filesystem::create_directories(dir + "/in");
        std::vector<uint8_t> bytes;
        JpegWriter().SaveToMemory(&bytes, MakePhotoLikePicture(4000, 3000), 92);
        for (int i = 0; i < count; ++i) {
            sources.push_back(dir + "/in/p" + std::to_string(i) + ".jpg");
            fsys::WriteFileBytes(sources.back(), bytes);
        }
    }
    ~BenchFiles()
    {
        std::error_code ec;
        if (dir != "/tmp") std::filesystem::remove_all(dir, ec);
    }
};

BenchFiles& Files()
{
    static BenchFiles files("bv_batch_bench", kFiles);
    return files;
}

// A fresh, empty output folder.
void EmptyFolder(const std::string& out)
{
    std::error_code ec;
    std::filesystem::remove_all(out, ec);
    std::filesystem::create_directories(out);
}

void CountFiles(benchmark::State& state, size_t files)
{
    state.counters["files_per_min"] =
        benchmark::Counter(double(files) * 60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Our batch over the files into <dir>/ours with the settings given (q90,
// metadata kept); only the run itself is timed.
void RunOurs(benchmark::State& state, const BenchFiles& f, BatchSettings s)
{
    const std::string out = f.dir + "/ours";
    s.folder = FromUtf8(out);
    s.jpeg.quality = 90;
    s.jpeg.exifPolicy = 2;
    for (auto _ : state) {
        state.PauseTiming();
        EmptyFolder(out);
        std::vector<BatchFileRecord> records;
        for (const std::string& p : f.sources) {
            BatchFileRecord r;
            r.path = FromUtf8(p);
            records.push_back(std::move(r));
        }
        state.ResumeTiming();
        BatchRun run(records, s);
        if (run.Run() != f.sources.size()) state.SkipWithError("a file was not written");
    }
    CountFiles(state, f.sources.size());
}

void BM_BatchRun_Ours(benchmark::State& state)
{
    BatchScheme scheme;
    for (uint16_t id : {uint16_t(STEP_AUTO_LEVEL), uint16_t(STEP_CURVE), uint16_t(STEP_SHARPEN)})
        scheme.steps.push_back(SchemeStep{id, {}});
    BatchSettings s;
    s.scheme = &scheme;
    RunOurs(state, Files(), s);
}
BENCHMARK(BM_BatchRun_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_BatchRun_Mogrify(benchmark::State& state)
{
    BenchFiles& f = Files();
    const std::string out = f.dir + "/theirs";
    for (auto _ : state) {
        state.PauseTiming();
        EmptyFolder(out);
        for (const std::string& p : f.sources)
            std::filesystem::copy_file(p, out + "/" + std::filesystem::path(p).filename().string());
        state.ResumeTiming();
        const std::string command = "mogrify -auto-level -gamma 1.1 -unsharp 0x1+1+0.05 -quality 90 '" + out + "'/*.jpg";
        if (std::system(command.c_str()) != 0) state.SkipWithError("mogrify failed");
    }
    CountFiles(state, f.sources.size());
}
BENCHMARK(BM_BatchRun_Mogrify)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

constexpr int kResizeFiles = 100;

BenchFiles& ResizeFiles()
{
    static BenchFiles files("bv_batch_resize_bench", kResizeFiles);
    return files;
}

// PSNR of two 8-bit pictures of one size over R, G and B, in dB; 0 when
// either cannot be read or the sizes differ.
double PsnrOf(const std::string& a, const std::string& b)
{
    PixelBuffer8 x, y;
    if (!LoadImageFile(FromUtf8(a), &x) || !LoadImageFile(FromUtf8(b), &y) || x.width != y.width ||
        x.height != y.height)
        return 0;
    double sum = 0;
    for (int32_t r = 0; r < x.height; ++r)
        for (int32_t i = 0; i < x.width * 4; ++i) {
            if (i % 4 == 3) continue;
            const double d = double(x.Row(r)[i]) - double(y.Row(r)[i]);
            sum += d * d;
        }
    const double mse = sum / (double(x.width) * x.height * 3);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The first file again, handed over decoded whole (untimed): the counter
// psnr_vs_whole compares it with the file the timed run wrote.
void CountWholePsnr(benchmark::State& state, const BenchFiles& f, BatchSettings s)
{
    BatchFileRecord whole;
    whole.path = FromUtf8(f.sources[0]);
    CBVDoc doc;
    whole.image = std::make_unique<PixelBuffer16>();
    if (!doc.OpenImage(whole.path) || !whole.image->CopyFrom(*doc.GetActiveLayerImage())) return;
    std::vector<BatchFileRecord> records;
    records.push_back(std::move(whole));
    s.folder = FromUtf8(f.dir + "/whole");
    s.jpeg.quality = 90;
    s.jpeg.exifPolicy = 2;
    EmptyFolder(f.dir + "/whole");
    if (BatchRun(records, s).Run() != 1) return;
    state.counters["psnr_vs_whole"] = PsnrOf(f.dir + "/ours/p0.jpg", f.dir + "/whole/p0.jpg");
}

void BM_BatchResize1600_Ours(benchmark::State& state)
{
    ScopedHelpThreads helpers(0);
    BatchSettings s;
    s.jpeg.sizeMode = 3;  // the longer side
    s.jpeg.imageSize = 1600;
    RunOurs(state, ResizeFiles(), s);
    CountWholePsnr(state, ResizeFiles(), s);
}
BENCHMARK(BM_BatchResize1600_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_BatchSchemeResize1600_Ours(benchmark::State& state)
{
    ScopedHelpThreads helpers(0);
    ImageSizeParams p;
    p.width = 1600;
    p.method = RESIZE_BEST;
    p.batchRule = SIZE_RULE_LONGER_SIDE;
    BatchScheme scheme;
    scheme.steps.push_back(SchemeStep{STEP_IMAGE_SIZE, WriteParamBlock(p)});
    BatchSettings s;
    s.scheme = &scheme;
    RunOurs(state, ResizeFiles(), s);
    CountWholePsnr(state, ResizeFiles(), s);
}
BENCHMARK(BM_BatchSchemeResize1600_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_BatchResize1600_Vipsthumbnail(benchmark::State& state)
{
    BenchFiles& f = ResizeFiles();
    const std::string out = f.dir + "/theirs";
    for (auto _ : state) {
        state.PauseTiming();
        EmptyFolder(out);
        state.ResumeTiming();
        const std::string command = "VIPS_CONCURRENCY=1 vipsthumbnail --size 1600 -o '" + out +
                                    "/%s.jpg[Q=90,optimize_coding]' '" + f.dir + "'/in/*.jpg";
        if (std::system(command.c_str()) != 0) state.SkipWithError("vipsthumbnail failed");
    }
    CountFiles(state, f.sources.size());
}
BENCHMARK(BM_BatchResize1600_Vipsthumbnail)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
