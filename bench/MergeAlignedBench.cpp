// The album's merge for less noise on eight 24-megapixel shots:
// - under small rotations (each shot turned by up to 0.4 degrees about the
//   middle and moved by a few pixels), our bilinear accumulation with a
//   per-pixel count and the mean decoded to the 16-bit working form,
//   against OpenCV's cv::warpAffine (bilinear, inverse map) of each shot
//   plus a warped coverage mask, both accumulated into 32-bit float sums and
//   divided into an 8-bit mean;
// - under the identity, the whole job from raw files on disk to a raw 8-bit
//   result file, against ImageMagick's `-evaluate-sequence mean` run as a
//   process on the same files (it reads, means and writes; ours reads,
//   accumulates with counts, decodes to 16 bits, encodes back to 8 and
//   writes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "WorkingImage.h"
#include "algorithms/merge/CResampleAffine.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/files/TempFolder.h"

#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kW = kBenchImageWidth, kH = kBenchImageHeight;
constexpr int kShots = 8;

// A photo-like 8-bit shot: smooth colour with grain from `seed`.
PixelBuffer8 MakeShot(uint32_t seed)
{
    PixelBuffer8 p;
    p.Create(kW, kH);
    uint32_t s = seed;
    for (int32_t y = 0; y < kH; ++y) {
        uint8_t* row = p.Row(y);
        for (int32_t x = 0; x < kW; ++x, row += 4) {
            s = s * 1664525u + 1013904223u;
            const int grain = static_cast<int>(s >> 27) - 16;
            row[0] = static_cast<uint8_t>(std::clamp(x * 255 / kW + grain, 0, 255));
            row[1] = static_cast<uint8_t>(std::clamp(y * 255 / kH + grain, 0, 255));
            row[2] = static_cast<uint8_t>(std::clamp(((x + y) % 700) * 255 / 700 + grain, 0, 255));
            row[3] = 255;
        }
    }
    return p;
}

// Two shots the eight alternate between (the work per shot does not depend
// on its content; two keep the memory down).
const std::vector<PixelBuffer8>& Shots()
{
    static std::vector<PixelBuffer8>* shots = [] {
        auto* v = new std::vector<PixelBuffer8>;
        v->push_back(MakeShot(1));
        v->push_back(MakeShot(2));
        return v;
    }();
    return *shots;
}

std::vector<AlignTransform> Rotations()
{
    std::vector<AlignTransform> t(kShots);
    for (int i = 0; i < kShots; ++i) {
        const double a = (i - 3.5) * 0.1 * 3.14159265358979 / 180, c = std::cos(a), s = std::sin(a);
        const double cx = kW / 2.0, cy = kH / 2.0, dx = (i % 3) - 1.0, dy = (i % 5) - 2.0;
        t[i].t[0] = c;
        t[i].t[1] = -s;
        t[i].t[2] = cx - c * cx + s * cy + dx;
        t[i].t[3] = s;
        t[i].t[4] = c;
        t[i].t[5] = cy - s * cx - c * cy + dy;
    }
    return t;
}

void BM_MergeRotated_Ours(benchmark::State& state)
{
    EnsureHelpThreads();
    const std::vector<PixelBuffer8>& shots = Shots();
    const std::vector<AlignTransform> transforms = Rotations();
    for (auto _ : state) {
        MergeAccumulator acc;
        if (!acc.Create(kW, kH)) state.SkipWithError("no memory");
        for (int i = 0; i < kShots; ++i) ResampleAffine(acc, shots[i % 2], transforms[i]);
        PixelBuffer16 merged;
        if (!FinishMerge(acc, merged)) state.SkipWithError("finish failed");
        benchmark::DoNotOptimize(merged.pixels);
    }
}
BENCHMARK(BM_MergeRotated_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

#ifdef BV_HAVE_OPENCV
void BM_MergeRotated_OpenCvWarpAffine(benchmark::State& state)
{
    const std::vector<PixelBuffer8>& shots = Shots();
    const std::vector<AlignTransform> transforms = Rotations();
    const cv::Mat ones(kH, kW, CV_8UC1, cv::Scalar(1));
    for (auto _ : state) {
        cv::Mat sum(kH, kW, CV_32FC4, cv::Scalar::all(0)), count(kH, kW, CV_32FC1, cv::Scalar(0));
        cv::Mat warped, coverage;
        for (int i = 0; i < kShots; ++i) {
            const cv::Mat src(kH, kW, CV_8UC4, const_cast<uint8_t*>(shots[i % 2].pixels));
            const double* t = transforms[i].t;
            const cv::Mat m = (cv::Mat_<double>(2, 3) << t[0], t[1], t[2], t[3], t[4], t[5]);
            cv::warpAffine(src, warped, m, src.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                           cv::BORDER_CONSTANT);
            cv::warpAffine(ones, coverage, m, src.size(), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP,
                           cv::BORDER_CONSTANT);
            cv::accumulate(warped, sum, coverage);
            cv::accumulate(coverage, count);
        }
        cv::Mat count4, mean;
        cv::Mat planes[4] = {count, count, count, count};
        cv::merge(planes, 4, count4);
        cv::max(count4, 1.0, count4);
        cv::divide(sum, count4, mean, 1.0, CV_8UC4);
        benchmark::DoNotOptimize(mean.data);
    }
}
BENCHMARK(BM_MergeRotated_OpenCvWarpAffine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

// ------------------------------------------------------ identity from files

std::string RawPath(int i) { return tempfolder::Path() + "/merge-bench-" + std::to_string(i) + ".bgra"; }

bool WriteRaw(const std::string& path, const uint8_t* bytes, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    return out.good();
}

bool RawFilesReady()
{
    static const bool ready = [] {
        const std::vector<PixelBuffer8>& shots = Shots();
        return WriteRaw(RawPath(0), shots[0].Bytes(), shots[0].size) &&
               WriteRaw(RawPath(1), shots[1].Bytes(), shots[1].size);
    }();
    return ready;
}

void BM_MergeIdentityFiles_Ours(benchmark::State& state)
{
    EnsureHelpThreads();
    if (!RawFilesReady()) {
        state.SkipWithError("no raw files");
        return;
    }
    const AlignTransform identity;
    for (auto _ : state) {
        MergeAccumulator acc;
        acc.Create(kW, kH);
        PixelBuffer8 shot;
        shot.Create(kW, kH);
        for (int i = 0; i < kShots; ++i) {
            std::ifstream in(RawPath(i % 2), std::ios::binary);
            in.read(reinterpret_cast<char*>(shot.Bytes()), static_cast<std::streamsize>(shot.size));
            if (!in) state.SkipWithError("read failed");
            ResampleAffine(acc, shot, identity);
        }
        PixelBuffer16 merged;
        FinishMerge(acc, merged);
        PixelBuffer8 out;
        merged.ConvertTo8(&out);
        if (!WriteRaw(tempfolder::Path() + "/merge-bench-ours.bgra", out.Bytes(), out.size))
            state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_MergeIdentityFiles_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_MergeIdentityFiles_ImageMagickMean(benchmark::State& state)
{
    if (std::system("command -v convert >/dev/null 2>&1") != 0 || !RawFilesReady()) {
        state.SkipWithError("no ImageMagick");
        return;
    }
    // The system policy caps ImageMagick's pixel cache below eight 24-megapixel
    // frames: a policy of our own lets it hold them in memory, as ours does.
    const std::string policyFolder = tempfolder::Path() + "/merge-bench-policy";
    const std::string policy = "<policymap><policy domain=\"resource\" name=\"memory\" value=\"4GiB\"/>"
                               "<policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>"
                               "<policy domain=\"resource\" name=\"disk\" value=\"8GiB\"/>"
                               "<policy domain=\"resource\" name=\"area\" value=\"1GP\"/></policymap>\n";
    if (std::system(("mkdir -p " + policyFolder).c_str()) != 0 ||
        !WriteRaw(policyFolder + "/policy.xml", reinterpret_cast<const uint8_t*>(policy.data()), policy.size())) {
        state.SkipWithError("no policy folder");
        return;
    }
    std::string cmd = "MAGICK_CONFIGURE_PATH=" + policyFolder + " convert -size " + std::to_string(kW) + "x" + std::to_string(kH) + " -depth 8";
    for (int i = 0; i < kShots; ++i) cmd += " bgra:" + RawPath(i % 2);
    cmd += " -evaluate-sequence mean bgra:" + tempfolder::Path() + "/merge-bench-im.bgra";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("convert failed");
    // The last case of the file: the files go.
    for (const std::string& f : {RawPath(0), RawPath(1), tempfolder::Path() + "/merge-bench-ours.bgra",
                                 tempfolder::Path() + "/merge-bench-im.bgra", policyFolder + "/policy.xml",
                                 policyFolder})
        std::remove(f.c_str());
}
BENCHMARK(BM_MergeIdentityFiles_ImageMagickMean)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
