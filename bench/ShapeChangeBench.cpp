// One shape-change stroke segment on a 24-megapixel (6000 x 4000) layer:
// the grid displaced under the brush (the size a new activation takes,
// 1,333 px, cells of 333 px), the result pre-filled from the stroke base and
// the mesh warp of the moved cells, against OpenCV filling the same result
// and remapping the same cells (cv::remap, INTER_LINEAR, a float map
// interpolated from the same grid).  Both run on one thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "algorithms/geometry/CMeshTransform.h"
#include "core/pixels/PixelBuffer16.h"
#include "editor/tools/paint/CShapeChangeTool.h"

#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kW = 6000, kH = 4000;

// The stride counts 16-bit samples, not bytes, so one routine fills both PixelBuffer16 and cv::Mat
// storage with the same picture.
void FillPicture(uint16_t* p, size_t strideSamples)
{
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint16_t* q = p + size_t(y) * strideSamples + 4 * size_t(x);
            q[0] = uint16_t((x * 7) & 0xFFFF);
            q[1] = uint16_t((y * 11) & 0xFFFF);
            // Unlike the other two products, this one passes 65535 and wraps: x ^ y = 5042 gives
            // 65546, stored as 10.
            q[2] = uint16_t(((x ^ y) * 13) & 0xFFFF);
            q[3] = 65535;
        }
}

// The tool's grid after one 40-px segment across the middle.
struct Segment {
    CShapeChangeTool tool;
    Segment()
    {
        tool.brush.size = CShapeChangeTool::ActivationSize(kW, kH);
        tool.brush.softness = 50;
        tool.brush.opacity = 100;
        // BuildMask takes no arguments, so the brush settings go in before it.
        tool.brush.BuildMask();
        tool.cellSize = std::max(4, tool.brush.size / 4);
        // Rounded up: with 333 px cells this gives 19 columns and 13 rows, the last nodes lying at
        // x = 5994 and y = 3996, just inside the canvas.
        tool.columns = (kW + tool.cellSize - 1) / tool.cellSize;
        tool.rows = (kH + tool.cellSize - 1) / tool.cellSize;
    }
    void Displace()
    {
        // Starts each run from an unmoved grid, so displacement doesn't pile up over iterations.
        // The fill clears existing nodes; on a still empty grid it does nothing and the resize
        // adds the zeroed ones.
        std::fill(tool.grid.begin(), tool.grid.end(), CMeshTransform::Displacement{});
        tool.grid.resize(size_t(tool.columns) * size_t(tool.rows));
        for (int f = 0; f < 40; ++f) tool.DisplaceMesh(kW / 2 + f, kH / 2, 1.0, 0.0);
    }
    // The canvas box of the cells with a moved corner.
    void MovedBox(int& x0, int& y0, int& x1, int& y1) const
    {
        // Starts inverted, so a grid without moved nodes leaves x1 < x0 and the caller can tell
        // that the box is empty.
        x0 = kW, y0 = kH, x1 = 0, y1 = 0;
        for (int i = 0; i < tool.rows; ++i)
            for (int j = 0; j < tool.columns; ++j) {
                const auto& d = tool.grid[size_t(i) * size_t(tool.columns) + size_t(j)];
                if (d.dx == 0 && d.dy == 0) continue;
                // A node is a corner of the cells on both sides of it, so the box reaches one cell
                // each way: node j = 9 covers x from 2664 to 3330.
                x0 = std::min(x0, (j - 1) * tool.cellSize);
                y0 = std::min(y0, (i - 1) * tool.cellSize);
                x1 = std::max(x1, (j + 1) * tool.cellSize);
                y1 = std::max(y1, (i + 1) * tool.cellSize);
            }
        // Border nodes reach past the canvas (column 18 gives 6327), hence the clamp.
        x0 = std::max(0, x0), y0 = std::max(0, y0), x1 = std::min(kW, x1), y1 = std::min(kH, y1);
    }
};

void BM_ShapeChangeSegment(benchmark::State& state)
{
    PixelBuffer16 base, result;
    base.Create(kW, kH);
    FillPicture(base.pixels, size_t(kW) * 4);
    Segment s;
    CMeshTransform mesh;
    for (auto _ : state) {
        // Timed here and in the peer alike, so both carry the same displacement cost.
        s.Displace();
        mesh.SetGrid(s.tool.grid, s.tool.cellSize, s.tool.columns, s.tool.rows);
        // Must precede Run, which warps only the moved cells; the rest of the result comes from
        // this copy.
        result.CopyFrom(base);
        mesh.SetImages(&base, &result, nullptr);
        mesh.Run();
        benchmark::DoNotOptimize(result.pixels);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ShapeChangeSegment)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef BV_HAVE_OPENCV
void BM_OpenCvRemapSegment(benchmark::State& state)
{
    // This setting is global to OpenCV and stays in force for benchmarks run later in the process.
    cv::setNumThreads(1);
    cv::Mat base(kH, kW, CV_16UC4), result(kH, kW, CV_16UC4);
    // Mat::step is in bytes; halving it gives the stride in samples.
    FillPicture(reinterpret_cast<uint16_t*>(base.data), base.step / 2);
    Segment s;
    for (auto _ : state) {
        s.Displace();
        base.copyTo(result);
        int x0, y0, x1, y1;
        s.MovedBox(x0, y0, x1, y1);
        if (x1 > x0 && y1 > y0) {
            const int c = s.tool.cellSize, cols = s.tool.columns;
            cv::Mat map(y1 - y0, x1 - x0, CV_32FC2);
            for (int y = y0; y < y1; ++y) {
                // Capped so that row i + 1 exists. Below the last node the weight slightly exceeds
                // 1 and extrapolates: y = 3999 gives i = 11 and ty = 336 / 333.
                const int i = std::min(y / c, s.tool.rows - 2);
                const float ty = float(y - i * c) / float(c);
                cv::Vec2f* row = map.ptr<cv::Vec2f>(y - y0);
                for (int x = x0; x < x1; ++x) {
                    const int j = std::min(x / c, cols - 2);
                    const float tx = float(x - j * c) / float(c);
                    const auto& a = s.tool.grid[size_t(i) * cols + j];
                    const auto& b = s.tool.grid[size_t(i) * cols + j + 1];
                    const auto& d = s.tool.grid[size_t(i + 1) * cols + j];
                    const auto& e = s.tool.grid[size_t(i + 1) * cols + j + 1];
                    const double dx = (a.dx * (1 - tx) + b.dx * tx) * (1 - ty) + (d.dx * (1 - tx) + e.dx * tx) * ty;
                    const double dy = (a.dy * (1 - tx) + b.dy * tx) * (1 - ty) + (d.dy * (1 - tx) + e.dy * tx) * ty;
                    // remap wants absolute source coordinates for each destination pixel, so the
                    // interpolated displacement is added to the pixel's own canvas position.
                    row[x - x0] = cv::Vec2f(float(x + dx), float(y + dy));
                }
            }
            // The view shares result's pixels and already has the map's size and the source's
            // type, so remap writes in place instead of allocating. The source stays the whole
            // base because samples may fall outside the box.
            cv::Mat roi = result(cv::Rect(x0, y0, x1 - x0, y1 - y0));
            cv::remap(base, roi, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        }
        benchmark::DoNotOptimize(result.data);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OpenCvRemapSegment)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
