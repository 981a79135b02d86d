// The curves dialog's automatic curve reads a 65,536-bin histogram of the
// 24-megapixel photo: ours (one pass over the interleaved pixels, the red
// channel) against OpenCV's calcHist of the same channel with the same
// bins, and the curve table builds of both views against a frame's budget
// (16.7 ms) with the tone-table builder's levels shape as the peer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "WorkingImage.h"
#include "algorithms/tone/CurveTable.h"
#include "algorithms/tone/ToneTable.h"
#include "dialogs/exposure/CCurveDlg.h"

#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

void BM_CurveHistogram_Ours(benchmark::State& state)
{
    const PixelBuffer16& photo = BenchWorkingImage();
    std::vector<uint32_t> histogram;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CCurveDlg::ChannelHistogram(photo, CCurveDlg::kRed, histogram));
        benchmark::DoNotOptimize(histogram.data());
    }
}
BENCHMARK(BM_CurveHistogram_Ours)->Unit(benchmark::kMillisecond);

#ifdef BV_HAVE_OPENCV
void BM_CurveHistogram_OpenCvCalcHist(benchmark::State& state)
{
    const PixelBuffer16& photo = BenchWorkingImage();
    cv::Mat src(photo.height, photo.width, CV_16UC4, const_cast<uint16_t*>(photo.pixels));
    const int channels[] = {2};  // red
    const int bins[] = {65536};
    const float range[] = {0.0f, 65536.0f};
    const float* ranges[] = {range};
    cv::Mat hist;
    for (auto _ : state) {
        cv::calcHist(&src, 1, channels, cv::Mat(), hist, 1, bins, ranges);
        benchmark::DoNotOptimize(hist.data);
    }
    // The same counts as ours.
    std::vector<uint32_t> ours;
    CCurveDlg::ChannelHistogram(photo, CCurveDlg::kRed, ours);
    int64_t differ = 0;
    for (int i = 0; i < 65536; ++i) differ += int64_t(hist.at<float>(i)) != int64_t(ours[size_t(i)]);
    state.counters["bins_differing"] = double(differ);
}
BENCHMARK(BM_CurveHistogram_OpenCvCalcHist)->Unit(benchmark::kMillisecond);
#endif

std::vector<CurveTablePoint> FivePoints()
{
    return {{0, 0}, {9000, 14000}, {30000, 36000}, {50000, 52000}, {65535, 65535}};
}

void BM_CurveTable_Smooth16(benchmark::State& state)
{
    ToneTable table;
    const auto points = FivePoints();
    for (auto _ : state) {
        BuildCurveTable(points, true, table);
        benchmark::DoNotOptimize(table.data());
    }
}
BENCHMARK(BM_CurveTable_Smooth16)->Unit(benchmark::kMicrosecond);

void BM_CurveTable_Smooth8(benchmark::State& state)
{
    ToneTable table;
    const auto points = FivePoints();
    for (auto _ : state) {
        BuildCurveTable8(points, true, table);
        benchmark::DoNotOptimize(table.data());
    }
}
BENCHMARK(BM_CurveTable_Smooth8)->Unit(benchmark::kMicrosecond);

// The peer: the display levels shape, which also encodes and decodes every
// entry through sRGB.
void BM_CurveTable_PeerDisplayLevels(benchmark::State& state)
{
    ToneTable table;
    for (auto _ : state) {
        BuildToneTable(table, TONE_IDENTITY | TONE_LEVELS_DISPLAY, 0, 1000, 60000);
        benchmark::DoNotOptimize(table.data());
    }
}
BENCHMARK(BM_CurveTable_PeerDisplayLevels)->Unit(benchmark::kMicrosecond);

}  // namespace
