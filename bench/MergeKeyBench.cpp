// Shot alignment, HDR merge, chroma key and matting against peers, on
// 12-megapixel scenes made here with a known answer:
// - alignment: a photo and a copy turned by 0.3 degrees about its centre,
//   moved 12 pixels right and 7 up, darkened by one stop, with noise; scored
//   by the mean position error of the recovered transform (pixels, over a
//   grid of points) against OpenCV findTransformECC (affine, run on a
//   quarter-size pyramid level, then refined at full size) and
//   phaseCorrelate (the shift alone);
// - HDR merge of three exposures (-1, 0, +1 stop) against OpenCV's Mertens
//   exposure fusion: timed only, the methods differ (ours merges linear
//   16-bit values steered by a guide; Mertens fuses 8-bit images by
//   contrast, saturation and well-exposedness);
// - chroma key of a subject with a known soft alpha (hair-like strands
//   included) over an uneven noisy green backdrop, against GEGL's
//   color-to-alpha (the gegl tool, so its time includes loading and saving
//   PNG files) and an OpenCV baseline (inRange on HSV, then a blur); scored
//   by the alpha error (sum of absolute differences in alpha units, and the
//   mean squared error);
// - matting from a trimap of the known alpha (unknown band widened by 3
//   pixels) against GEGL's matting-levin, on a 2000 x 1500 crop across the
//   subject's edge (the gegl tool on the whole shot takes minutes); scored
//   the same way.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "WorkingImage.h"
#include "algorithms/merge/CChromakey.h"
#include "algorithms/merge/CHDRMerge.h"
#include "algorithms/merge/CLaplasianMattingOptimize.h"
#include "algorithms/merge/CShakeMap.h"
#include "algorithms/base/ParamBlock.h"
#include "core/pixels/ColorTables.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer8.h"

#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef BV_HAVE_OPENCV_PHOTO_VIDEO
#include <opencv2/photo.hpp>
#include <opencv2/video/tracking.hpp>
#endif

namespace {

constexpr int kW = 4000;
constexpr int kH = 3000;

// Smooth structure in every direction: random values on two grids (24 and
// 7 pixels) joined bilinearly; 0..1 at any real point.
class ValueNoise {
public:
    explicit ValueNoise(uint32_t seed)
    {
        std::mt19937 rng(seed);
        coarse_.resize(kCells * kCells);
        fine_.resize(kCells * kCells);
        for (double& v : coarse_) v = (rng() % 1000) / 1000.0;
        for (double& v : fine_) v = (rng() % 1000) / 1000.0;
    }
    double At(double x, double y) const { return 0.75 * Grid(coarse_, x / 24.0, y / 24.0) + 0.25 * Grid(fine_, x / 7.0, y / 7.0); }

private:
    static constexpr int kCells = 1024;
    static double Grid(const std::vector<double>& g, double gx, double gy)
    {
        gx += 64.0;
        gy += 64.0;
        const int ix = static_cast<int>(gx), iy = static_cast<int>(gy);
        const double fx = gx - ix, fy = gy - iy;
        auto v = [&](int i, int j) { return g[static_cast<size_t>((j & (kCells - 1)) * kCells + (i & (kCells - 1)))]; };
        const double top = v(ix, iy) * (1 - fx) + v(ix + 1, iy) * fx;
        const double bottom = v(ix, iy + 1) * (1 - fx) + v(ix + 1, iy + 1) * fx;
        return top * (1 - fy) + bottom * fy;
    }
    std::vector<double> coarse_, fine_;
};

const ValueNoise& Scene()
{
    static const ValueNoise noise(31);
    return noise;
}

uint16_t Linear(double v) { return static_cast<uint16_t>(std::clamp(v, 0.0, 1.0) * 65535.0); }

// ------------------------------------------------------------- alignment

constexpr double kTurn = 0.3 * 3.14159265358979323846 / 180.0;
constexpr double kMoveX = 12.0;
constexpr double kMoveY = -7.0;

// Where reference pixel (x, y) lies in the copy.
void TrueTransform(double x, double y, double& X, double& Y)
{
    const double cx = kW / 2.0, cy = kH / 2.0, c = std::cos(kTurn), s = std::sin(kTurn);
    X = cx + c * (x - cx) - s * (y - cy) + kMoveX;
    Y = cy + s * (x - cx) + c * (y - cy) + kMoveY;
}

struct AlignPair {
    PixelBuffer8 reference, copy;
    AlignPair()
    {
        reference.Create(kW, kH);
        copy.Create(kW, kH);
        const double cx = kW / 2.0, cy = kH / 2.0, c = std::cos(kTurn), s = std::sin(kTurn);
        std::mt19937 rng(5);
        std::normal_distribution<double> noise(0.0, 2.0);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double l = Scene().At(x, y);
                uint8_t* r = reference.At(x, y);
                r[0] = SrgbEncodeTable[Linear(0.8 * l)];
                r[1] = SrgbEncodeTable[Linear(l)];
                r[2] = SrgbEncodeTable[Linear(0.9 * l + 0.05)];
                r[3] = 255;
                // The copy's pixel (X, Y) shows the scene point the inverse
                // transform gives, at half the light.
                const double u = x - kMoveX - cx, v = y - kMoveY - cy;
                const double sx = cx + c * u + s * v, sy = cy - s * u + c * v;
                const double m = 0.5 * Scene().At(sx, sy);
                uint8_t* o = copy.At(x, y);
                const double n = noise(rng);
                o[0] = static_cast<uint8_t>(std::clamp(SrgbEncodeTable[Linear(0.8 * m)] + n, 0.0, 255.0));
                o[1] = static_cast<uint8_t>(std::clamp(SrgbEncodeTable[Linear(m)] + n, 0.0, 255.0));
                o[2] = static_cast<uint8_t>(std::clamp(SrgbEncodeTable[Linear(0.9 * m + 0.025)] + n, 0.0, 255.0));
                o[3] = 255;
            }
    }
};

const AlignPair& Pair()
{
    static const AlignPair* p = new AlignPair;
    return *p;
}

// Mean distance between the estimated and the true place of a 20 x 15 grid
// of reference points.
double PositionError(const double t[6])
{
    double sum = 0;
    int n = 0;
    for (int j = 0; j < 15; ++j)
        for (int i = 0; i < 20; ++i) {
            const double x = (i + 0.5) * kW / 20.0, y = (j + 0.5) * kH / 15.0;
            double X, Y;
            TrueTransform(x, y, X, Y);
            sum += std::hypot(t[0] * x + t[1] * y + t[2] - X, t[3] * x + t[4] * y + t[5] - Y);
            ++n;
        }
    return sum / n;
}

void BM_Align_Ours(benchmark::State& state)
{
    EnsureHelpThreads();
    const AlignPair& pair = Pair();
    AffineTransform t;
    int ok = 0;
    for (auto _ : state) {
        CShakeMap map;
        map.SetShots(&pair.reference, &pair.copy);
        ok = map.Run();
        t = map.Transform();
    }
    if (!ok) state.SkipWithError("alignment failed");
    state.counters["mean_error_px"] = PositionError(t.t);
}
BENCHMARK(BM_Align_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

#ifdef BV_HAVE_OPENCV
cv::Mat Grey(const PixelBuffer8& img)
{
    cv::Mat bgra(img.height, img.width, CV_8UC4, const_cast<uint8_t*>(img.pixels)), grey;
    cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
    return grey;
}

// The shift of the copy against the reference, by phase correlation
// (with a Hann window, as usually run).
void BM_Align_OpenCvPhaseCorrelate(benchmark::State& state)
{
    cv::Mat a, b;
    Grey(Pair().reference).convertTo(a, CV_32F);
    Grey(Pair().copy).convertTo(b, CV_32F);
    cv::Mat window;
    cv::createHanningWindow(window, a.size(), CV_32F);
    cv::Point2d shift;
    for (auto _ : state) shift = cv::phaseCorrelate(a, b, window);
    const double t[6] = {1, 0, shift.x, 0, 1, shift.y};
    state.counters["mean_error_px"] = PositionError(t);
    state.counters["shift_x"] = shift.x;
    state.counters["shift_y"] = shift.y;
}
BENCHMARK(BM_Align_OpenCvPhaseCorrelate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
#endif

#ifdef BV_HAVE_OPENCV_PHOTO_VIDEO
// Affine ECC: 100 iterations at quarter size, then 10 at full size.
void BM_Align_OpenCvEccAffine(benchmark::State& state)
{
    const cv::Mat a = Grey(Pair().reference), b = Grey(Pair().copy);
    cv::Mat warp;
    bool ok = true;
    for (auto _ : state) {
        cv::Mat sa, sb;
        cv::resize(a, sa, cv::Size(), 0.25, 0.25, cv::INTER_AREA);
        cv::resize(b, sb, cv::Size(), 0.25, 0.25, cv::INTER_AREA);
        warp = cv::Mat::eye(2, 3, CV_32F);
        try {
            cv::findTransformECC(sa, sb, warp, cv::MOTION_AFFINE,
                                 cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 100, 1e-6), cv::noArray(), 5);
            warp.at<float>(0, 2) *= 4.0f;
            warp.at<float>(1, 2) *= 4.0f;
            cv::findTransformECC(a, b, warp, cv::MOTION_AFFINE,
                                 cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 10, 1e-6), cv::noArray(), 5);
        } catch (const cv::Exception&) {
            ok = false;
        }
    }
    if (!ok) state.SkipWithError("ECC did not converge");
    double t[6];
    for (int i = 0; i < 6; ++i) t[i] = warp.at<float>(i / 3, i % 3);
    state.counters["mean_error_px"] = PositionError(t);
}
BENCHMARK(BM_Align_OpenCvEccAffine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
#endif

// ------------------------------------------------------------- HDR merge

struct Exposures {
    PixelBuffer16 images[3];  // -1, 0, +1 stop
    Exposures()
    {
        const double gains[3] = {0.5, 1.0, 2.0};
        for (int k = 0; k < 3; ++k) images[k].Create(kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // A wide range: the scene squared and stretched, so the bright
                // exposure clips and the dark one loses the shadows.
                const double l = Scene().At(x, y);
                const double v = 1.6 * l * l;
                for (int k = 0; k < 3; ++k) {
                    uint16_t* p = images[k].At(x, y);
                    p[0] = Linear(gains[k] * 0.7 * v);
                    p[1] = Linear(gains[k] * v);
                    p[2] = Linear(gains[k] * 0.85 * v);
                    p[3] = 65535;
                }
            }
    }
};

const Exposures& Brackets()
{
    static const Exposures* e = new Exposures;
    return *e;
}

void BM_HDRMerge_Ours(benchmark::State& state)
{
    EnsureHelpThreads();
    const Exposures& e = Brackets();
    PixelBuffer16 out;
    for (auto _ : state) {
        CHDRMerge hdr;
        for (int j = 0; j < 3; ++j) hdr.SetSlotImage(j, &e.images[j]);
        hdr.SetGuide(&e.images[1]);
        hdr.params.contrast = 4000;
        hdr.params.offsetA = 85;
        hdr.params.offsetB = 85;
        hdr.params.guideSigma = 8;
        hdr.SetImages(const_cast<PixelBuffer16*>(&e.images[1]), &out, nullptr);
        if (!hdr.Run()) state.SkipWithError("merge failed");
        benchmark::DoNotOptimize(out.pixels);
    }
}
BENCHMARK(BM_HDRMerge_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

#ifdef BV_HAVE_OPENCV_PHOTO_VIDEO
void BM_HDRMerge_OpenCvMertens(benchmark::State& state)
{
    std::vector<cv::Mat> shots;
    for (const PixelBuffer16& img : Brackets().images) {
        PixelBuffer8 eight;
        img.ConvertTo8(&eight);
        cv::Mat bgra(eight.height, eight.width, CV_8UC4, eight.pixels), bgr;
        cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
        shots.push_back(bgr);
    }
    cv::Ptr<cv::MergeMertens> mertens = cv::createMergeMertens();
    cv::Mat fused;
    for (auto _ : state) {
        mertens->process(shots, fused);
        benchmark::DoNotOptimize(fused.data);
    }
}
BENCHMARK(BM_HDRMerge_OpenCvMertens)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
#endif

// ------------------------------------------------------------- green screen

// The backdrop's base colour at a place (before noise).
void Backdrop(int x, int y, double& b, double& g, double& r)
{
    g = 0.40 + 0.12 * x / kW - 0.08 * y / kH;
    r = 0.07 + 0.02 * y / kH;
    b = 0.09 - 0.02 * x / kW;
}

struct GreenScreen {
    PixelBuffer16 shot;
    std::vector<float> alpha;  // the known alpha, 0..1
    GreenScreen()
    {
        alpha.assign(static_cast<size_t>(kW) * kH, 0.0f);
        // The body: an ellipse with an edge softened over 8 pixels.
        const double cx = kW / 2.0, cy = kH / 2.0, ax = 1100, ay = 900;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double dx = (x - cx) / ax, dy = (y - cy) / ay;
                const double d = (std::sqrt(dx * dx + dy * dy) - 1.0) * 1000.0;  // about pixels
                alpha[static_cast<size_t>(y) * kW + x] = static_cast<float>(std::clamp(0.5 - d / 8.0, 0.0, 1.0));
            }
        // Hair: 400 strands, each a wandering line about 1.3 pixels wide,
        // partly transparent, from the body's edge outward.
        std::mt19937 rng(17);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int k = 0; k < 400; ++k) {
            const double angle = unit(rng) * 6.2831853;
            double px = cx + ax * 0.97 * std::cos(angle), py = cy + ay * 0.97 * std::sin(angle);
            double heading = angle + (unit(rng) - 0.5) * 0.8;
            const double strength = 0.35 + 0.45 * unit(rng);
            const int steps = 40 + static_cast<int>(unit(rng) * 80);
            for (int s = 0; s < steps; ++s) {
                const double nx = px + 2.0 * std::cos(heading), ny = py + 2.0 * std::sin(heading);
                for (int y = static_cast<int>(std::min(py, ny)) - 2; y <= static_cast<int>(std::max(py, ny)) + 2; ++y)
                    for (int x = static_cast<int>(std::min(px, nx)) - 2; x <= static_cast<int>(std::max(px, nx)) + 2; ++x) {
                        if (x < 0 || y < 0 || x >= kW || y >= kH) continue;
                        // Distance to the segment.
                        const double vx = nx - px, vy = ny - py, wx = x - px, wy = y - py;
                        const double t = std::clamp((wx * vx + wy * vy) / (vx * vx + vy * vy), 0.0, 1.0);
                        const double dist = std::hypot(wx - t * vx, wy - t * vy);
                        const double a = strength * std::clamp(1.15 - dist, 0.0, 1.0);
                        float& known = alpha[static_cast<size_t>(y) * kW + x];
                        known = std::max(known, static_cast<float>(a));
                    }
                px = nx;
                py = ny;
                heading += (unit(rng) - 0.5) * 0.3;
            }
        }
        // The shot: the subject over the backdrop, in linear light, with noise.
        shot.Create(kW, kH);
        std::normal_distribution<double> noise(0.0, 0.012);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double a = alpha[static_cast<size_t>(y) * kW + x];
                const double t = Scene().At(x, y);
                const double fb = 0.10 + 0.10 * t, fg = 0.16 + 0.16 * t, fr = 0.35 + 0.30 * t;
                double bb, bg, br;
                Backdrop(x, y, bb, bg, br);
                bg += noise(rng);
                br += noise(rng);
                bb += noise(rng);
                uint16_t* p = shot.At(x, y);
                p[0] = Linear(a * fb + (1 - a) * bb);
                p[1] = Linear(a * fg + (1 - a) * bg);
                p[2] = Linear(a * fr + (1 - a) * br);
                p[3] = 65535;
            }
    }
};

const GreenScreen& Screen()
{
    static const GreenScreen* g = new GreenScreen;
    return *g;
}

struct AlphaError {
    double sad = 0;  // alpha units
    double mse = 0;
    double edgeMean = 0;  // mean absolute error where the known alpha is partial
};

// est(i) gives the estimated alpha 0..1 of pixel i of a region whose pixel
// i is pixel (x0 + i % w, y0 + i / w) of the shot.
template <class F> AlphaError Score(F est, int x0, int y0, int w, int h)
{
    AlphaError e;
    size_t partial = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double known = Screen().alpha[static_cast<size_t>(y + y0) * kW + x + x0];
            const double d = est(static_cast<size_t>(y) * w + x) - known;
            e.sad += std::abs(d);
            e.mse += d * d;
            if (known > 0 && known < 1) {
                e.edgeMean += std::abs(d);
                ++partial;
            }
        }
    e.mse /= static_cast<double>(w) * h;
    if (partial) e.edgeMean /= static_cast<double>(partial);
    return e;
}

void Report(benchmark::State& state, const AlphaError& e)
{
    state.counters["alpha_sad"] = e.sad;
    state.counters["alpha_mse"] = e.mse;
    state.counters["edge_mean_error"] = e.edgeMean;
}

// A private folder for the files the gegl tool reads and writes.
std::string Scratch()
{
    static std::string dir = [] {
        char name[] = "/tmp/bv-mergekey-XXXXXX";
        const char* made = mkdtemp(name);
        return std::string(made ? made : "");
    }();
    return dir;
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

bool HaveGegl() { return std::system("command -v gegl >/dev/null 2>&1") == 0; }

// Arguments: the hue tolerance on both sides, the lightness weighting.
void BM_ChromaKey_Ours(benchmark::State& state)
{
    EnsureHelpThreads();
    const GreenScreen& g = Screen();
    ChromakeyParams p;
    const int corners[4][2] = {{10, 10}, {kW - 10, 10}, {10, kH - 10}, {kW - 10, kH - 10}};
    for (int k = 0; k < 4; ++k) {
        double b, gr, r;
        Backdrop(corners[k][0], corners[k][1], b, gr, r);
        p.samples[static_cast<size_t>(k)] = {Linear(b), Linear(gr), Linear(r), 0};
    }
    p.sampleCount = 4;
    p.toleranceBelow = static_cast<uint16_t>(state.range(0));
    p.toleranceAbove = static_cast<uint16_t>(state.range(0));
    p.lightnessWeight = static_cast<uint8_t>(state.range(1));
    p.neutralise = 30;
    const std::vector<uint8_t> block = WriteParamBlock(p);
    PixelBuffer16 out;
    for (auto _ : state) {
        CChromakey key;
        key.SetImages(const_cast<PixelBuffer16*>(&g.shot), &out, nullptr);
        key.SetParameterBlock(block.data(), block.size());
        if (!key.Run()) state.SkipWithError("key failed");
    }
    Report(state, Score([&](size_t i) { return out.pixels[4 * i + 3] / 65535.0; }, 0, 0, kW, kH));
}
BENCHMARK(BM_ChromaKey_Ours)->Args({3000, 0})->Args({6000, 100})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_ChromaKey_GeglColorToAlpha(benchmark::State& state)
{
    if (!HaveGegl() || Scratch().empty()) {
        state.SkipWithError("no gegl tool");
        return;
    }
    PixelBuffer8 eight;
    Screen().shot.ConvertTo8(&eight);
    const std::string in = Scratch() + "/shot.png", out = Scratch() + "/keyed.png";
    if (!eight.SaveFile(Wide(in), false)) {
        state.SkipWithError("cannot write the shot");
        return;
    }
    // The backdrop's mean colour, as the file holds it (sRGB).
    double b, g, r;
    Backdrop(kW / 2, kH / 2, b, g, r);
    const uint16_t mean[4] = {Linear(b), Linear(g), Linear(r), 65535};
    uint8_t srgb[4];
    ConvertPixel16To8(mean, srgb);
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", srgb[2], srgb[1], srgb[0]);
    const std::string cmd = "gegl " + in + " -o " + out + " -- gegl:color-to-alpha color=" + colour +
                            " transparency-threshold=0.12 opacity-threshold=0.5 >/dev/null 2>&1";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("gegl failed");
    PixelBuffer8 keyed;
    if (!keyed.LoadFile(Wide(out)) || keyed.width != kW || keyed.height != kH) {
        state.SkipWithError("no gegl result");
        return;
    }
    Report(state, Score([&](size_t i) { return keyed.pixels[4 * i + 3] / 255.0; }, 0, 0, kW, kH));
}
BENCHMARK(BM_ChromaKey_GeglColorToAlpha)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

#ifdef BV_HAVE_OPENCV
// Backdrop pixels by hue, saturation and value ranges, the rest opaque,
// then a 5 x 5 Gaussian blur for soft edges.
void BM_ChromaKey_OpenCvInRange(benchmark::State& state)
{
    PixelBuffer8 eight;
    Screen().shot.ConvertTo8(&eight);
    cv::Mat bgra(eight.height, eight.width, CV_8UC4, eight.pixels), bgr, hsv, mask, alpha;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    for (auto _ : state) {
        cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
        cv::inRange(hsv, cv::Scalar(40, 80, 40), cv::Scalar(85, 255, 255), mask);
        cv::bitwise_not(mask, alpha);
        cv::GaussianBlur(alpha, alpha, cv::Size(5, 5), 1.5);
    }
    Report(state, Score([&](size_t i) { return alpha.data[i] / 255.0; }, 0, 0, kW, kH));
}
BENCHMARK(BM_ChromaKey_OpenCvInRange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
#endif

// ------------------------------------------------------------- matting

constexpr int kCropX = 2000, kCropY = 750, kCropW = 2000, kCropH = 1500;

struct MattingCase {
    PixelBuffer16 image;
    MaskBuffer8 trimap;  // 0 background, 255 foreground, 128 unknown
    MattingCase()
    {
        image.Create(kCropW, kCropH);
        trimap.Create(kCropW, kCropH);
        const GreenScreen& g = Screen();
        MaskBuffer8 unknown;
        unknown.Create(kCropW, kCropH);
        for (int y = 0; y < kCropH; ++y)
            for (int x = 0; x < kCropW; ++x) {
                std::copy_n(g.shot.At(x + kCropX, y + kCropY), 4, image.At(x, y));
                const float a = g.alpha[static_cast<size_t>(y + kCropY) * kW + x + kCropX];
                trimap.Row(y)[x] = a >= 0.99f ? 255 : (a <= 0.01f ? 0 : 128);
                unknown.Row(y)[x] = trimap.Row(y)[x] == 128;
            }
        // The unknown band widened by 3 pixels.
        for (int y = 0; y < kCropH; ++y)
            for (int x = 0; x < kCropW; ++x) {
                if (!unknown.Row(y)[x]) continue;
                for (int v = std::max(0, y - 3); v <= std::min(kCropH - 1, y + 3); ++v)
                    for (int u = std::max(0, x - 3); u <= std::min(kCropW - 1, x + 3); ++u) trimap.Row(v)[u] = 128;
            }
    }
};

const MattingCase& Matte()
{
    static const MattingCase* m = new MattingCase;
    return *m;
}

void BM_Matting_Ours(benchmark::State& state)
{
    EnsureHelpThreads();
    const MattingCase& c = Matte();
    MaskBuffer8 alpha, fixed;
    fixed.Create(kCropW, kCropH);
    for (size_t i = 0; i < fixed.size; ++i) fixed.pixels[i] = c.trimap.pixels[i] == 128 ? 0 : 255;
    for (auto _ : state) {
        alpha.CopyFrom(c.trimap);
        CLaplasianMattingOptimize m;
        m.params.image = &c.image;
        m.params.alpha = &alpha;
        m.params.fixed = &fixed;
        m.params.sweeps = static_cast<int32_t>(state.range(0));
        if (!m.Run()) state.SkipWithError("matting failed");
    }
    Report(state, Score([&](size_t i) { return alpha.pixels[i] / 255.0; }, kCropX, kCropY, kCropW, kCropH));
}
BENCHMARK(BM_Matting_Ours)->Arg(5)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Matting_GeglLevin(benchmark::State& state)
{
    if (!HaveGegl() || Scratch().empty()) {
        state.SkipWithError("no gegl tool");
        return;
    }
    const MattingCase& c = Matte();
    PixelBuffer8 eight, tri;
    c.image.ConvertTo8(&eight);
    tri.Create(kCropW, kCropH);
    for (size_t i = 0; i < c.trimap.size; ++i) {
        uint8_t* p = tri.pixels + 4 * i;
        p[0] = p[1] = p[2] = c.trimap.pixels[i];
        p[3] = 255;
    }
    const std::string in = Scratch() + "/crop.png", trimap = Scratch() + "/trimap.png", out = Scratch() + "/matte.png";
    if (!eight.SaveFile(Wide(in), false) || !tri.SaveFile(Wide(trimap), false)) {
        state.SkipWithError("cannot write the crop");
        return;
    }
    const std::string cmd =
        "gegl " + in + " -o " + out + " -- gegl:matting-levin aux=[ gegl:load path=" + trimap + " ] >/dev/null 2>&1";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("gegl failed");
    PixelBuffer8 matte;
    if (!matte.LoadFile(Wide(out)) || matte.width != kCropW || matte.height != kCropH) {
        state.SkipWithError("no gegl result");
        return;
    }
    Report(state, Score([&](size_t i) { return matte.pixels[4 * i + 1] / 255.0; }, kCropX, kCropY, kCropW, kCropH));
}
BENCHMARK(BM_Matting_GeglLevin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
