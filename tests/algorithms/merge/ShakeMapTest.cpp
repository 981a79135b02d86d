// Same-scene check, mean luminance and the alignment of two shots.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>

#include "algorithms/merge/CShakeMap.h"
#include "core/AlgorithmTestSupport.h"
#include "core/codec/ImageFile.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include <cmath>

namespace shakemaptest {

namespace {

constexpr int32_t kSide = CShakeMap::kMinimumSide;

// A textured scene: random grey rectangles on a canvas wider than the shot,
// so a moved copy has real content at its borders.
struct Scene {
    static constexpr int32_t kMargin = 64;
    int32_t side = kSide + 2 * kMargin;
    std::vector<uint8_t> canvas;
    explicit Scene(uint32_t seed)
    {
        // Random values on a 12-pixel grid, joined bilinearly: smooth
        // structure in every direction, like a photo's.
        constexpr int32_t kCell = 12;
        const int32_t cells = side / kCell + 2;
        std::vector<int> grid(static_cast<size_t>(cells) * cells);
        std::mt19937 rng(seed);
        for (int& g : grid) g = 40 + static_cast<int>(rng() % 176);
        canvas.assign(static_cast<size_t>(side) * side, 0);
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) {
                const int32_t cx = x / kCell, cy = y / kCell, fx = x % kCell, fy = y % kCell;
                auto g = [&](int32_t i, int32_t j) { return grid[static_cast<size_t>(j) * cells + i]; };
                const int top = g(cx, cy) * (kCell - fx) + g(cx + 1, cy) * fx;
                const int bottom = g(cx, cy + 1) * (kCell - fx) + g(cx + 1, cy + 1) * fx;
                canvas[static_cast<size_t>(y) * side + x] =
                    static_cast<uint8_t>((top * (kCell - fy) + bottom * fy) / (kCell * kCell));
            }
    }
    // The shot whose pixel (x, y) shows canvas point (x - moveX, y - moveY).
    void Shoot(PixelBuffer8& shot, int32_t moveX, int32_t moveY) const
    {
        ASSERT_TRUE(shot.Create(kSide, kSide));
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x) {
                const uint8_t v = canvas[static_cast<size_t>(y - moveY + kMargin) * side + (x - moveX + kMargin)];
                uint8_t* p = shot.At(x, y);
                p[0] = p[1] = p[2] = v;
                p[3] = 255;
            }
    }
};

// One pair of fixtures for the whole file.
const Scene& TestScene()
{
    static const Scene scene(7);
    return scene;
}

void Fill(PixelBuffer8& img, int32_t w, int32_t h, uint8_t left, uint8_t right)
{
    ASSERT_TRUE(img.Create(w, h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = img.At(x, y);
            p[0] = p[1] = p[2] = x < w / 2 ? left : right;
            p[3] = 255;
        }
}

}  // namespace

TEST(SameScene, HalvesMustKeepTheirBrightnessRelations)
{
    PixelBuffer8 a, b, c, small;
    Fill(a, 64, 48, 140, 100);  // left 40 brighter
    Fill(b, 64, 48, 100, 140);  // left darker
    Fill(c, 64, 48, 180, 130);  // the same relation, brighter exposure
    EXPECT_EQ(IsSameScene(a, b, 0), 0);
    EXPECT_EQ(IsSameScene(a, a, 0), 1);
    EXPECT_EQ(IsSameScene(a, c, 0), 1);
    EXPECT_EQ(IsSameScene(a, b, 1), 1);  // size only
    Fill(small, 64, 47, 140, 100);
    EXPECT_EQ(IsSameScene(a, small, 1), 0);
    PixelBuffer8 one, one2;
    Fill(one, 1, 5, 10, 10);
    Fill(one2, 1, 5, 10, 10);
    EXPECT_EQ(IsSameScene(one, one2, 0), 0);
}

TEST(SameScene, MeanLuminanceAndMeanOfRect)
{
    PixelBuffer8 img;
    ASSERT_TRUE(img.Create(2, 1));
    const uint8_t px[8] = {10, 200, 50, 255, 0, 0, 0, 255};  // B, G, R, A
    std::copy(px, px + 8, img.pixels);
    // (6 * 200 + 3 * 50 + 10) / 10 = 136, and 0: mean 68.
    EXPECT_EQ(GetMeanLuminance(img), 68);
    EXPECT_EQ(GetMeanLuminance(PixelBuffer8()), 0);
    const uint8_t plane[6] = {1, 2, 3, 4, 5, 9};
    EXPECT_EQ(MeanOfRect(plane, 3, 1, 0, 3, 2), (2 + 3 + 5 + 9) / 4);
    EXPECT_EQ(MeanOfRect(plane, 3, 1, 1, 1, 2), 0);
}

TEST(SampleAffineBilinear, InterpolatesAndRefusesTheLastColumnAndRow)
{
    PixelBuffer16 img;
    ASSERT_TRUE(img.Create(4, 3));
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c) img.At(x, y)[c] = static_cast<uint16_t>(1000 * x + 100 * y + c);
    AffineTransform t;
    uint16_t out[4] = {9, 9, 9, 9};
    ASSERT_EQ(SampleAffineBilinear(1, 2, t, img, out), 1);
    EXPECT_EQ(out[0], 2100);
    EXPECT_EQ(out[2], 2102);
    EXPECT_EQ(out[3], 0);
    t.t[2] = 0.5;
    t.t[5] = 0.25;
    ASSERT_EQ(SampleAffineBilinear(0, 0, t, img, out), 1);
    EXPECT_EQ(out[1], 500 + 25 + 1);
    t = AffineTransform();
    EXPECT_EQ(SampleAffineBilinear(0, 3, t, img, out), 0);  // X = width - 1
    EXPECT_EQ(SampleAffineBilinear(2, 0, t, img, out), 0);  // Y = height - 1
    t.t[2] = -0.001;
    EXPECT_EQ(SampleAffineBilinear(0, 0, t, img, out), 0);
    t.t[2] = std::nan("");
    EXPECT_EQ(SampleAffineBilinear(1, 1, t, img, out), 0);
}

TEST(ShakeMap, IdenticalShotsGiveTheIdentity)
{
    PixelBuffer8 a, b;
    TestScene().Shoot(a, 0, 0);
    TestScene().Shoot(b, 0, 0);
    EXPECT_EQ(IsSameScene(a, b, 0), 1);
    CShakeMap map;
    map.SetShots(&a, &b);
    ASSERT_EQ(map.Run(), 1);
    ASSERT_GT(map.Blocks().size(), 8u);
    for (const CShakeMap::Block& blk : map.Blocks()) {
        EXPECT_EQ(blk.shiftX, 0);
        EXPECT_EQ(blk.shiftY, 0);
    }
    const AffineTransform identity;
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(map.Transform().t[i], identity.t[i]) << i;
}

TEST(ShakeMap, AShotMovedTwelvePixelsRightIsFoundExactly)
{
    PixelBuffer8 a, b;
    TestScene().Shoot(a, 0, 0);
    TestScene().Shoot(b, 12, 0);
    CShakeMap map;
    map.SetShots(&a, &b);
    ASSERT_EQ(map.Run(), 1);
    EXPECT_LE(std::abs(map.GlobalShiftX() - 12), 2);
    EXPECT_LE(std::abs(map.GlobalShiftY()), 2);
    for (const CShakeMap::Block& blk : map.Blocks()) {
        EXPECT_EQ(blk.shiftX, 12);
        EXPECT_EQ(blk.shiftY, 0);
    }
    const AffineTransform& t = map.Transform();
    EXPECT_NEAR(t.t[0], 1.0, 1e-12);
    EXPECT_NEAR(t.t[1], 0.0, 1e-12);
    EXPECT_NEAR(t.t[2], 12.0, 1e-9);
    EXPECT_NEAR(t.t[3], 0.0, 1e-12);
    EXPECT_NEAR(t.t[4], 1.0, 1e-12);
    EXPECT_NEAR(t.t[5], 0.0, 1e-9);
}

// Each failure says what it was: shots compared whole that do not match
// (the album tells the user the photos could not be aligned) apart from
// shots the aligner refuses to compare.
TEST(ShakeMap, RefusesFlatPairsSmallShotsAndMismatchedSizesAndSaysWhichFailureItWas)
{
    using Status = CShakeMap::Status;
    PixelBuffer8 flat, small, a, empty, wider;
    Fill(flat, kSide, kSide, 90, 90);
    Fill(small, kSide - 1, kSide, 10, 200);
    TestScene().Shoot(a, 0, 0);
    Fill(wider, kSide + 1, kSide, 10, 200);
    struct Case {
        const char* name;
        const PixelBuffer8* reference;
        const PixelBuffer8* other;
        Status status;
    };
    const Case cases[] = {
        {"a flat pair: no block has edges enough for the fit", &flat, &flat, Status::kNoMatch},
        {"a scene against a flat shot", &a, &flat, Status::kNoMatch},
        {"a reference below the least side", &small, &small, Status::kRefused},
        {"a shot without pixels", &a, &empty, Status::kRefused},
        {"shots of two sizes", &a, &wider, Status::kRefused},
        {"the scene against itself", &a, &a, Status::kAligned},
    };
    for (const Case& c : cases) {
        CShakeMap map;
        EXPECT_EQ(map.Outcome(), Status::kNotRun);
        map.SetShots(c.reference, c.other);
        EXPECT_EQ(map.Run(), c.status == Status::kAligned ? 1 : 0) << c.name;
        EXPECT_EQ(map.Outcome(), c.status) << c.name;
    }
}

namespace {

std::atomic<int> g_chunksSeen{0};
void CancelAtFirstChunk(CAlgorithm*, int32_t, int32_t)
{
    if (g_chunksSeen.fetch_add(1) == 0) GetAlgorithmThread().Cancel();
}

// Runs the alignment on the algorithm thread; the posted result.
intptr_t RunOnThread(CShakeMap& map)
{
    RecordingListener listener;
    ScopedListener scoped(&listener);
    EXPECT_EQ(StartAlgorithm(&map, nullptr, nullptr, nullptr, 9), 1);
    GetAlgorithmThread().WaitWhileBusy();
    for (const auto& m : listener.Messages())
        if (m.wParam == 1009) return m.lParam;
    return -1;
}

}  // namespace

TEST(ShakeMap, OneAndEightHelpThreadsAgreeAndACancelEndsTheRun)
{
    PixelBuffer8 a, b;
    TestScene().Shoot(a, 0, 0);
    TestScene().Shoot(b, 9, -5);
    std::vector<CShakeMap::Block> blocks[2];
    AffineTransform result[2];
    const int helpers[2] = {1, 8};
    for (int k = 0; k < 2; ++k) {
        ScopedAlgorithmThread thread(helpers[k]);
        CShakeMap map;
        map.SetShots(&a, &b);
        ASSERT_EQ(RunOnThread(map), 1);
        blocks[k] = map.Blocks();
        result[k] = map.Transform();
    }
    ASSERT_EQ(blocks[0].size(), blocks[1].size());
    for (size_t i = 0; i < blocks[0].size(); ++i) {
        EXPECT_EQ(blocks[0][i].shiftX, blocks[1][i].shiftX) << i;
        EXPECT_EQ(blocks[0][i].shiftY, blocks[1][i].shiftY) << i;
    }
    for (int i = 0; i < 6; ++i) EXPECT_EQ(result[0].t[i], result[1].t[i]) << i;
    EXPECT_NEAR(result[0].t[2], 9.0, 1e-9);
    EXPECT_NEAR(result[0].t[5], -5.0, 1e-9);

    ScopedAlgorithmThread thread(1);
    CShakeMap map;
    map.SetShots(&a, &b);
    g_chunksSeen = 0;
    SetChunkObserver(CancelAtFirstChunk);
    const intptr_t cancelled = RunOnThread(map);
    SetChunkObserver(nullptr);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(map.WasCancelled(), 1);
    EXPECT_EQ(map.Outcome(), CShakeMap::Status::kStopped) << "a cancel is no finding about the shots";
}

namespace {

// A photo-like scene drawn on a canvas larger than the shots, so a moved or
// turned shot has real content up to its borders.
struct Canvas {
    static constexpr int32_t kMargin = 96;
    int32_t side = kSide + 2 * kMargin;
    std::vector<float> v;
    Canvas() : v(static_cast<size_t>(side) * side, 128.0f) {}
    float At(int32_t x, int32_t y) const
    {
        x = std::clamp(x, 0, side - 1);
        y = std::clamp(y, 0, side - 1);
        return v[static_cast<size_t>(y) * side + x];
    }
    // Bilinear read at shot coordinates (the shot's origin sits at the margin).
    float Sample(double x, double y) const
    {
        x += kMargin;
        y += kMargin;
        const int32_t ix = static_cast<int32_t>(std::floor(x)), iy = static_cast<int32_t>(std::floor(y));
        const float fx = static_cast<float>(x - ix), fy = static_cast<float>(y - iy);
        const float top = At(ix, iy) * (1 - fx) + At(ix + 1, iy) * fx;
        const float bottom = At(ix, iy + 1) * (1 - fx) + At(ix + 1, iy + 1) * fx;
        return top * (1 - fy) + bottom * fy;
    }
};

// Broad strokes: overlapping random rectangles of many sizes and greys.
Canvas Rectangles(uint32_t seed)
{
    Canvas c;
    std::mt19937 rng(seed);
    for (int k = 0; k < 1400; ++k) {
        const int32_t w = 8 + static_cast<int32_t>(rng() % 90), h = 8 + static_cast<int32_t>(rng() % 90);
        const int32_t x0 = static_cast<int32_t>(rng() % static_cast<uint32_t>(c.side - w));
        const int32_t y0 = static_cast<int32_t>(rng() % static_cast<uint32_t>(c.side - h));
        const float g = static_cast<float>(20 + rng() % 216);
        for (int32_t y = y0; y < y0 + h; ++y)
            for (int32_t x = x0; x < x0 + w; ++x) c.v[static_cast<size_t>(y) * c.side + x] = g;
    }
    return c;
}

// Broad strokes: long thick bands at every angle, whose inner stretches
// look alike all along their length.
Canvas Strokes(uint32_t seed)
{
    Canvas c;
    std::mt19937 rng(seed);
    for (int k = 0; k < 60; ++k) {
        const double x0 = rng() % static_cast<uint32_t>(c.side), y0 = rng() % static_cast<uint32_t>(c.side);
        const double angle = (rng() % 3600) * 3.14159265358979323846 / 1800.0;
        const double length = 300 + rng() % 700, half = 6 + rng() % 25;
        const float g = static_cast<float>(20 + rng() % 216);
        const double ux = std::cos(angle), uy = std::sin(angle);
        for (int32_t y = 0; y < c.side; ++y)
            for (int32_t x = 0; x < c.side; ++x) {
                const double along = (x - x0) * ux + (y - y0) * uy, across = -(x - x0) * uy + (y - y0) * ux;
                if (along >= 0 && along <= length && std::abs(across) <= half)
                    c.v[static_cast<size_t>(y) * c.side + x] = g;
            }
    }
    return c;
}

// Soft round blobs, brighter and darker than the grey ground, with no hard edge anywhere.
Canvas Blobs(uint32_t seed)
{
    Canvas c;
    std::mt19937 rng(seed);
    for (int k = 0; k < 500; ++k) {
        const float cx = static_cast<float>(rng() % static_cast<uint32_t>(c.side));
        const float cy = static_cast<float>(rng() % static_cast<uint32_t>(c.side));
        const float radius = 10.0f + static_cast<float>(rng() % 30);
        const float amp = static_cast<float>(static_cast<int>(rng() % 121) - 60);
        const int32_t reach = static_cast<int32_t>(radius * 3);
        for (int32_t y = std::max(0, static_cast<int32_t>(cy) - reach);
             y < std::min(c.side, static_cast<int32_t>(cy) + reach); ++y)
            for (int32_t x = std::max(0, static_cast<int32_t>(cx) - reach);
                 x < std::min(c.side, static_cast<int32_t>(cx) + reach); ++x) {
                const float d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                c.v[static_cast<size_t>(y) * c.side + x] += amp * std::exp(-d2 / (2 * radius * radius));
            }
    }
    return c;
}

// A known motion: reference (x, y) appears in the other shot turned by
// `degrees` about the shot's centre and then moved by (moveX, moveY).
struct Motion {
    double moveX, moveY, degrees;
    void Forward(double x, double y, double& X, double& Y) const
    {
        const double a = degrees * 3.14159265358979323846 / 180.0, c = std::cos(a), s = std::sin(a);
        const double m = kSide / 2.0;
        X = m + c * (x - m) - s * (y - m) + moveX;
        Y = m + s * (x - m) + c * (y - m) + moveY;
    }
    void Backward(double X, double Y, double& x, double& y) const
    {
        const double a = degrees * 3.14159265358979323846 / 180.0, c = std::cos(a), s = std::sin(a);
        const double m = kSide / 2.0, u = X - moveX - m, v = Y - moveY - m;
        x = m + c * u + s * v;
        y = m - s * u + c * v;
    }
};

// Shoots the canvas through a motion, exposed `gain` times as bright, with
// Gaussian noise of `sigma` grey levels.
void ShootMoved(const Canvas& c, const Motion& motion, double sigma, uint32_t seed, PixelBuffer8& shot,
                double gain = 1.0)
{
    ASSERT_TRUE(shot.Create(kSide, kSide));
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, static_cast<float>(sigma));
    for (int32_t Y = 0; Y < kSide; ++Y)
        for (int32_t X = 0; X < kSide; ++X) {
            double x, y;
            motion.Backward(X, Y, x, y);
            const float g = c.Sample(x, y) * static_cast<float>(gain) + (sigma > 0 ? noise(rng) : 0.0f);
            uint8_t* p = shot.At(X, Y);
            p[0] = p[1] = p[2] = static_cast<uint8_t>(std::clamp(std::lround(g), 0L, 255L));
            p[3] = 255;
        }
}

struct AlignCase {
    const char* name;
    int scene;  // 0 rectangles, 1 blobs, 2 strokes
    double sigma;
    Motion motion;
    double tolerance = 0.5;  // pixels at the corners
    double gain = 1.0;       // exposure of the other shot against the reference
};

void PrintTo(const AlignCase& c, std::ostream* os) { *os << c.name; }

}  // namespace

class ShakeMapAccuracy : public ::testing::TestWithParam<AlignCase> {};

// The found transform lands within half a pixel of the true motion at the
// four corners of the shot.
TEST_P(ShakeMapAccuracy, FindsTheTrueMotionAtTheCorners)
{
    const AlignCase& tc = GetParam();
    static const Canvas rectangles = Rectangles(11);
    static const Canvas blobs = Blobs(23);
    static const Canvas strokes = Strokes(5);
    const Canvas& canvas = tc.scene == 1 ? blobs : tc.scene == 2 ? strokes : rectangles;
    PixelBuffer8 a, b;
    ShootMoved(canvas, Motion{0, 0, 0}, tc.sigma, 101, a);
    ShootMoved(canvas, tc.motion, tc.sigma, 202, b, tc.gain);
    CShakeMap map;
    map.SetShots(&a, &b);
    ASSERT_EQ(map.Run(), 1);
    const double* t = map.Transform().t;
    const double corners[4][2] = {{0, 0}, {kSide - 1, 0}, {0, kSide - 1}, {kSide - 1, kSide - 1}};
    for (const auto& corner : corners) {
        double X, Y;
        tc.motion.Forward(corner[0], corner[1], X, Y);
        EXPECT_NEAR(t[0] * corner[0] + t[1] * corner[1] + t[2], X, tc.tolerance) << corner[0] << "," << corner[1];
        EXPECT_NEAR(t[3] * corner[0] + t[4] * corner[1] + t[5], Y, tc.tolerance) << corner[0] << "," << corner[1];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, ShakeMapAccuracy,
    ::testing::Values(AlignCase{"Right12", 0, 0, {12, 0, 0}}, AlignCase{"Right8Up4", 0, 0, {8, -4, 0}},
                      AlignCase{"Left7Down5", 0, 0, {-7, 5, 0}},
                      AlignCase{"TurnedHalfDegree", 0, 0, {3, -2, 0.5}},
                      AlignCase{"NoisyLeft7Down5", 0, 12, {-7, 5, 0}},
                      AlignCase{"NoisyTurned", 0, 12, {-5, 6, -0.4}},
                      AlignCase{"StrokesRight12", 2, 0, {12, 0, 0}}, AlignCase{"StrokesRight8Up4", 2, 0, {8, -4, 0}},
                      AlignCase{"StrokesTurned", 2, 0, {-7, 5, 0.4}},
                      AlignCase{"NoisyStrokesTurned", 2, 8, {5, -6, -0.3}},
                      AlignCase{"BrighterTurned", 0, 4, {6, 7, 0.3}, 0.5, 1.4},
                      AlignCase{"DarkerLeft7Down5", 0, 4, {-7, 5, 0}, 0.5, 0.6},
                      // Soft detail under strong noise pins each block less
                      // exactly; a pixel at the corners still lines shots up.
                      AlignCase{"NoisyBlobs", 1, 10, {8, -4, 0}, 1.0},
                      AlignCase{"NoisyTurnedBlobs", 1, 10, {-6, 3, 0.3}, 1.0}),
    [](const ::testing::TestParamInfo<AlignCase>& info) { return std::string(info.param.name); });

namespace {

// The album merge's scene: a few long strokes, a circle and a frame on flat
// grey.  Most blocks that hold an edge hold one straight edge only, which
// matches all along its length; the shots are cut from it with their own
// noise (sigma 12 levels, fixed seeds).
const PixelBuffer8& StrokeScene()
{
    static PixelBuffer8 scene;
    static bool made = false;
    if (made) return scene;
    made = true;
    testsupport::ScopedTempDir dir;
    const std::string path = dir.File("scene.png");
    if (testsupport::RunCommand(
            "MAGICK_THREAD_LIMIT=1 convert -size 1760x1360 xc:gray50 -fill none -stroke gray15 -strokewidth 14"
            " -draw 'circle 300,900 300,1100' -draw 'line 700,100 1600,400' -draw 'line 100,1300 900,700'"
            " -stroke gray90 -draw 'circle 1300,300 1300,420' -draw 'line 600,600 800,1300'"
            " -draw 'rectangle 1500,700 1700,1250' -blur 0x3 -depth 8 " +
            testsupport::ShellQuote(path)) != 0 ||
        !LoadImageFile(FromUtf8(path), &scene))
        scene.Free();
    return scene;
}

// The 1600 x 1200 shot whose (0, 0) is the scene's (left, top), with noise.
void CutShot(const PixelBuffer8& scene, int32_t left, int32_t top, uint32_t seed, PixelBuffer8& shot)
{
    ASSERT_TRUE(shot.Create(1600, 1200));
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 12.0f);
    for (int32_t y = 0; y < shot.height; ++y)
        for (int32_t x = 0; x < shot.width; ++x) {
            const uint8_t* s = scene.At(x + left, y + top);
            uint8_t* p = shot.At(x, y);
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>(std::clamp(std::lround(s[c] + noise(rng)), 0L, 255L));
            p[3] = 255;
        }
}

}  // namespace

// Shots of a scene of few, straight edges: a block that sees one straight
// edge matches anywhere along it and is no measurement, so it must not pull
// the fit.  The move is found at every point of the shot whatever the noise,
// and the same transform comes out with 1, 2, 4 and 8 help threads.
TEST(ShakeMap, StraightEdgesDoNotPullTheFitAndTheHelpThreadsDoNotMatter)
{
    BV_REQUIRE_TOOLS("convert");
    const PixelBuffer8& scene = StrokeScene();
    ASSERT_TRUE(scene.HasPixels());
    // (reference seed, other seed, the other shot's move against the reference)
    const struct {
        uint32_t referenceSeed, otherSeed;
        int32_t moveX, moveY;
    } cases[] = {{2, 3, 12, -8}, {2, 1, 8, -4}, {20, 22, 12, -8}, {40, 41, 8, -4}, {60, 62, 12, -8}};
    for (const auto& c : cases) {
        PixelBuffer8 reference, other;
        CutShot(scene, 86, 77, c.referenceSeed, reference);
        // A point of the reference lies (moveX, moveY) away in the other.
        CutShot(scene, 86 - c.moveX, 77 - c.moveY, c.otherSeed, other);
        AffineTransform first;
        for (const int helpers : {1, 2, 4, 8}) {
            ScopedAlgorithmThread thread(helpers);
            CShakeMap map;
            map.SetShots(&reference, &other);
            ASSERT_EQ(RunOnThread(map), 1) << c.otherSeed << " with " << helpers;
            const AffineTransform& t = map.Transform();
            if (helpers == 1) {
                first = t;
                for (const double x : {0.0, 800.0, 1599.0})
                    for (const double y : {0.0, 600.0, 1199.0}) {
                        EXPECT_NEAR(t.t[0] * x + t.t[1] * y + t.t[2] - x, c.moveX, 1.0) << c.otherSeed << " " << x << "," << y;
                        EXPECT_NEAR(t.t[3] * x + t.t[4] * y + t.t[5] - y, c.moveY, 1.0) << c.otherSeed << " " << x << "," << y;
                    }
            }
            for (int i = 0; i < 6; ++i) EXPECT_EQ(t.t[i], first.t[i]) << c.otherSeed << " with " << helpers << ": t" << i;
        }
    }
}

}  // namespace shakemaptest
