// The shape transform and the mesh warp against OpenCV, on the
// 24-megapixel working image:
// - the shape transform into a trapezoid against cv::warpPerspective with
//   the homography of the same four corners: time only, the mappings differ
//   (ours measures each axis by angles from the vanishing points or by edge
//   distance ratios, bent so the diagonals cross at the source's centre; a
//   homography is projective);
// - the mesh warp with 100-pixel cells, the points of the top-left quarter
//   moved along a smooth swirl, against cv::remap with the same bilinear
//   displacement field, the map built inside the timing (ours computes it
//   per pixel and only in the moved cells); the remap case reports its PSNR
//   against ours.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "WorkingImage.h"
#include "algorithms/geometry/CMeshTransform.h"
#include "algorithms/geometry/CShapeTransform.h"
#include "algorithms/base/ParamBlock.h"

#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kW = kBenchImageWidth, kH = kBenchImageHeight;
// Top-left, top-right, bottom-left, bottom-right of the trapezoid.
constexpr int32_t kCorners[8] = {900, 300, 5100, 0, 0, 3999, 5999, 3800};

ShapeTransformParams Trapezoid()
{
    ShapeTransformParams p;
    for (int i = 0; i < 8; ++i) p.corners[static_cast<size_t>(i)] = kCorners[i];
    p.outputWidth = kW;
    p.outputHeight = kH;
    return p;
}

void BM_ShapeTransform_Ours(benchmark::State& state)
{
    EnsureHelpThreads();
    const std::vector<uint8_t> block = WriteParamBlock(Trapezoid());
    PixelBuffer16 out;
    for (auto _ : state) {
        CShapeTransform t;
        t.SetImages(const_cast<PixelBuffer16*>(&BenchWorkingImage()), &out, nullptr);
        t.SetParameterBlock(block.data(), block.size());
        if (!t.Run()) state.SkipWithError("transform failed");
        benchmark::DoNotOptimize(out.pixels);
    }
}
BENCHMARK(BM_ShapeTransform_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

constexpr int kCell = 100;
constexpr int kColumns = kW / kCell + 1, kRows = kH / kCell + 1;

std::vector<CMeshTransform::Displacement> Swirl()
{
    std::vector<CMeshTransform::Displacement> grid(static_cast<size_t>(kColumns) * kRows);
    for (int i = 1; i < kRows / 2; ++i)
        for (int j = 1; j < kColumns / 2; ++j) {
            CMeshTransform::Displacement& d = grid[static_cast<size_t>(i) * kColumns + j];
            d.dx = 14.0 * std::sin(i * 0.37) * std::cos(j * 0.21);
            d.dy = -11.0 * std::cos(i * 0.29) * std::sin(j * 0.33);
        }
    return grid;
}

void RunMesh(PixelBuffer16& out)
{
    CMeshTransform m;
    m.SetGrid(Swirl(), kCell, kColumns, kRows);
    m.SetImages(const_cast<PixelBuffer16*>(&BenchWorkingImage()), &out, nullptr);
    m.Run();
}

void BM_MeshWarp_Ours(benchmark::State& state)
{
    EnsureHelpThreads();
    BenchWorkingImage();
    PixelBuffer16 out;
    for (auto _ : state) {
        RunMesh(out);
        benchmark::DoNotOptimize(out.pixels);
    }
}
BENCHMARK(BM_MeshWarp_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

#ifdef BV_HAVE_OPENCV
cv::Mat Source()
{
    const PixelBuffer16& s = BenchWorkingImage();
    return cv::Mat(s.height, s.width, CV_16UC4, const_cast<uint16_t*>(s.pixels));
}

void BM_ShapeTransform_OpenCvWarpPerspective(benchmark::State& state)
{
    const cv::Mat src = Source();
    const cv::Point2f from[4] = {{0, 0}, {kW - 1.0f, 0}, {0, kH - 1.0f}, {kW - 1.0f, kH - 1.0f}};
    cv::Point2f to[4];
    for (int i = 0; i < 4; ++i) to[i] = cv::Point2f(static_cast<float>(kCorners[2 * i]), static_cast<float>(kCorners[2 * i + 1]));
    const cv::Mat h = cv::getPerspectiveTransform(from, to);
    cv::Mat out;
    for (auto _ : state) {
        cv::warpPerspective(src, out, h, cv::Size(kW, kH), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_ShapeTransform_OpenCvWarpPerspective)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_MeshWarp_OpenCvRemap(benchmark::State& state)
{
    const cv::Mat src = Source();
    const std::vector<CMeshTransform::Displacement> grid = Swirl();
    cv::Mat mapX(kH, kW, CV_32FC1), mapY(kH, kW, CV_32FC1), out;
    for (auto _ : state) {
        cv::parallel_for_(cv::Range(0, kH), [&](const cv::Range& rows) {
            for (int y = rows.start; y < rows.end; ++y) {
                float* mx = mapX.ptr<float>(y);
                float* my = mapY.ptr<float>(y);
                const int i = std::min(y / kCell, kRows - 2);
                const double r = y - i * kCell;
                for (int x = 0; x < kW; ++x) {
                    const int j = std::min(x / kCell, kColumns - 2);
                    const double k = x - j * kCell;
                    const auto& a = grid[static_cast<size_t>(i) * kColumns + j];
                    const auto& b = grid[static_cast<size_t>(i) * kColumns + j + 1];
                    const auto& c = grid[static_cast<size_t>(i + 1) * kColumns + j];
                    const auto& d = grid[static_cast<size_t>(i + 1) * kColumns + j + 1];
                    const double s = kCell;
                    const double ex = ((k * b.dx + (s - k) * a.dx) / s * (s - r) + (k * d.dx + (s - k) * c.dx) / s * r) / s;
                    const double ey = ((k * b.dy + (s - k) * a.dy) / s * (s - r) + (k * d.dy + (s - k) * c.dy) / s * r) / s;
                    mx[x] = static_cast<float>(x + ex);
                    my[x] = static_cast<float>(y + ey);
                }
            }
        });
        cv::remap(src, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(out.data);
    }
    PixelBuffer16 ours;
    RunMesh(ours);
    state.counters["psnr_vs_ours_dB"] = ColourPsnr(out.ptr<uint16_t>(), 4, ours.pixels, 4, ours.count, 65535.0);
}
BENCHMARK(BM_MeshWarp_OpenCvRemap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

}  // namespace
