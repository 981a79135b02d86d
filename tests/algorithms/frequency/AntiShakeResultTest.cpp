// Anti-shake deblurring judged by its result against the sharp original: a
// photo smeared by a known camera shake comes out nearer the original than
// the smeared one, and a sharp photo comes back within a small error
// (no stripes where windows or bands meet, no echoes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/frequency/CAntiShakeBlur.h"
#include "core/AlgorithmTestSupport.h"
#include "core/pixels/ColorTables.h"
#include "support/TestSupport.h"

namespace {

constexpr int32_t kW = 640, kH = 480;

// A sharp photo-like scene in linear light: a soft gradient, textured
// patches, hard-edged boxes, thin lines and point lights `light` pixels
// across.
std::vector<double> SharpScene(int32_t light = 1, double glow = 65535)
{
    std::vector<double> v(static_cast<size_t>(kW) * kH);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> grain(-1500, 1500);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            double s = 6000 + 20 * x + 10 * y + 2500 * std::sin(x / 9.0) * std::cos(y / 13.0) + grain(rng);
            if ((x / 80 + y / 60) % 3 == 0) s += 9000;                       // boxes
            if (x % 97 == 50 || y % 83 == 40) s = 3000;                      // thin dark lines
            s = std::clamp(s, 0.0, 65535.0);
            if (x % 43 >= 21 && x % 43 < 21 + light && y % 47 >= 23 && y % 47 < 23 + light) s = std::max(s, glow);  // lights
            v[static_cast<size_t>(y) * kW + x] = s;
        }
    return v;
}

// The scene smeared along a straight shake of `length` steps (dx, dy) each.
std::vector<double> Shaken(const std::vector<double>& sharp, int32_t length, int32_t dx, int32_t dy)
{
    std::vector<double> out(sharp.size());
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            double sum = 0;
            for (int32_t k = 0; k < length; ++k) {
                const int32_t sx = std::clamp(x + (k - length / 2) * dx, 0, kW - 1);
                const int32_t sy = std::clamp(y + (k - length / 2) * dy, 0, kH - 1);
                sum += sharp[static_cast<size_t>(sy) * kW + sx];
            }
            out[static_cast<size_t>(y) * kW + x] = sum / length;
        }
    return out;
}

void ToImage(const std::vector<double>& v, PixelBuffer16& img)
{
    ASSERT_TRUE(img.Create(kW, kH));
    for (size_t i = 0; i < img.count; ++i) {
        const auto g = static_cast<uint16_t>(std::lround(std::min(v[i], 65535.0)));
        uint16_t* p = img.pixels + 4 * i;
        p[0] = p[1] = p[2] = g;
        p[3] = 65535;
    }
}

// Root mean square difference in 8-bit display levels of the green channel,
// 40 pixels in from the edges (where the smear met the image border).
double DisplayError(const PixelBuffer16& a, const std::vector<double>& sharp)
{
    double sum = 0;
    size_t n = 0;
    for (int32_t y = 40; y < kH - 40; ++y)
        for (int32_t x = 40; x < kW - 40; ++x) {
            const double d = double(SrgbEncodeTable[a.At(x, y)[1]]) -
                             SrgbEncodeTable[static_cast<uint16_t>(std::lround(std::min(sharp[static_cast<size_t>(y) * kW + x], 65535.0)))];
            sum += d * d;
            ++n;
        }
    return std::sqrt(sum / n);
}

struct Shake {
    const char* name;
    int32_t length, dx, dy;
};

}  // namespace

TEST(AntiShakeResult, AShakenPhotoComesOutNearerTheSharpOne)
{
    // Lights of 3 x 3 pixels: a shaken light of one pixel is too faint to
    // be found at a sixth of the size.
    const std::vector<double> sharp = SharpScene(3);
    const Shake shakes[] = {{"across", 9, 1, 0}, {"diagonal", 7, 1, 1}};
    for (const Shake& s : shakes) {
        SCOPED_TRACE(s.name);
        PixelBuffer16 src, dst;
        ToImage(Shaken(sharp, s.length, s.dx, s.dy), src);
        CAntiShakeBlur a;
        a.SetImages(&src, &dst, nullptr);
        ASSERT_EQ(a.Run(), 1);
        EXPECT_GE(a.PathSpread(), CAntiShakeBlur::kSteadySpread);
        const double before = DisplayError(src, sharp), after = DisplayError(dst, sharp);
        EXPECT_LT(after, 0.88 * before) << "error " << before << " before, " << after << " after";
    }
}

TEST(AntiShakeResult, ASharpPhotoComesBackWithinASmallError)
{
    // No lights, lights of one pixel (the only spots, if any, are where the
    // thin lines cross: their traces run out of the box), two and three
    // pixels.  Never a failure.
    for (const int32_t light : {0, 1, 2, 3}) {
        SCOPED_TRACE(light);
        const std::vector<double> sharp = SharpScene(light);
        PixelBuffer16 src, dst;
        ToImage(sharp, src);
        CAntiShakeBlur a;
        a.SetImages(&src, &dst, nullptr);
        ASSERT_EQ(a.Run(), 1);
        EXPECT_LT(DisplayError(dst, sharp), 1.0);
        // Nor anywhere near a window's or a band's edge: every pixel within
        // a few levels.
        int worst = 0;
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x)
                worst = std::max(worst, std::abs(int(SrgbEncodeTable[dst.At(x, y)[1]]) - int(SrgbEncodeTable[src.At(x, y)[1]])));
        EXPECT_LE(worst, 2);
    }
}

TEST(AntiShakeResult, AKnownKernelLeavesNoSeamsBetweenWindowsAndBands)
{
    // A flat grey band pass with a real shake kernel: a flat picture has
    // no detail to restore, so any change is a seam.
    PixelBuffer16 src, dst;
    ASSERT_TRUE(src.Create(700, 300));
    for (size_t i = 0; i < src.count; ++i) {
        uint16_t* p = src.pixels + 4 * i;
        p[0] = p[1] = p[2] = 20000;
        p[3] = 65535;
    }
    std::vector<double> kernel(static_cast<size_t>(CAntiShakeBlur::kKernel) * CAntiShakeBlur::kKernel, 0.0);
    for (int i = 0; i < 9; ++i) kernel[static_cast<size_t>(24) * CAntiShakeBlur::kKernel + 18 + i] = 1.0 / 9;
    CAntiShakeBlur a;
    ASSERT_EQ(a.SetKernel(kernel), 1);
    ASSERT_EQ(a.DeblurBand(src, dst), 1);
    for (size_t i = 0; i < dst.count; ++i)
        ASSERT_EQ(SrgbEncodeTable[dst.pixels[4 * i + 1]], SrgbEncodeTable[20000]) << "pixel " << i;
}

namespace {

// The centroid of the brightest part (above half the peak over the local
// floor) of the green channel within `radius` of (cx, cy).
void DotCentroid(const PixelBuffer16& img, int32_t cx, int32_t cy, int32_t radius, double* x, double* y)
{
    int top = 0, floor = 65535;
    for (int32_t v = cy - radius; v <= cy + radius; ++v)
        for (int32_t u = cx - radius; u <= cx + radius; ++u) {
            top = std::max<int>(top, img.At(u, v)[1]);
            floor = std::min<int>(floor, img.At(u, v)[1]);
        }
    const double cut = (top + floor) / 2.0;
    double sum = 0, sx = 0, sy = 0;
    for (int32_t v = cy - radius; v <= cy + radius; ++v)
        for (int32_t u = cx - radius; u <= cx + radius; ++u) {
            const double w = std::max(0.0, img.At(u, v)[1] - cut);
            sum += w;
            sx += w * u;
            sy += w * v;
        }
    *x = sum > 0 ? sx / sum : -1;
    *y = sum > 0 ? sy / sum : -1;
}

}  // namespace

TEST(AntiShakeResult, AShakeUpAndDownComesBackInPlace)
{
    // Lights of 3 x 3 pixels smeared by a known vertical shake (a straight
    // path centred on each pixel), undone with that path as the kernel and
    // with the kernel the run measures.  The result is nearer the sharp
    // scene, and the lights stay where they were: no shift of the picture.
    const std::vector<double> sharp = SharpScene(3);
    PixelBuffer16 original;
    ToImage(sharp, original);
    for (const int32_t length : {9, 11}) {
        for (const bool measured : {false, true}) {
            SCOPED_TRACE(std::to_string(length) + (measured ? " measured" : " known"));
            PixelBuffer16 src, dst;
            ToImage(Shaken(sharp, length, 0, 1), src);
            CAntiShakeBlur a;
            if (measured) {
                a.SetImages(&src, &dst, nullptr);
                ASSERT_EQ(a.Run(), 1);
            } else {
                // The path down the kernel's middle column, off its centre
                // row by a few cells: the kernel's own centre is no matter.
                std::vector<double> kernel(size_t(CAntiShakeBlur::kKernel) * CAntiShakeBlur::kKernel, 0.0);
                for (int32_t t = 0; t < length; ++t)
                    kernel[size_t(30 + t - length / 2) * CAntiShakeBlur::kKernel + 24] = 1.0 / length;
                ASSERT_EQ(a.SetKernel(kernel), 1);
                ASSERT_TRUE(dst.CopyFrom(src));
                ASSERT_EQ(a.DeblurBand(src, dst), 1);
            }
            const double before = DisplayError(src, sharp), after = DisplayError(dst, sharp);
            EXPECT_LT(after, before) << "error " << before << " before, " << after << " after";
            // One light in each band of rows, 14 pixels or more from the
            // lines and the boxes' edges.
            for (const auto& [lx, ly] : {std::pair{43 * 4 + 22, 47 * 3 + 24}, std::pair{43 * 8 + 22, 47 * 5 + 24},
                                         std::pair{43 * 11 + 22, 47 * 8 + 24}}) {
                SCOPED_TRACE(std::to_string(lx) + "," + std::to_string(ly));
                double ox = 0, oy = 0, gx = 0, gy = 0;
                DotCentroid(original, lx, ly, 6, &ox, &oy);
                DotCentroid(dst, lx, ly, 6, &gx, &gy);
                EXPECT_NEAR(gx, ox, 1.0);
                EXPECT_NEAR(gy, oy, 1.0);
            }
        }
    }
}

namespace {

// The principal variances (larger first) and the angle of the larger axis
// (radians, 0 across, pi/2 down; folded into 0..pi) of a 48 x 48 kernel.
struct KernelShape {
    double cx = 0, cy = 0, major = 0, minor = 0, angle = 0;
};

KernelShape ShapeOf(const std::vector<double>& k)
{
    constexpr int32_t n = CAntiShakeBlur::kKernel;
    KernelShape s;
    if (k.size() != size_t(n) * n) return s;
    double sum = 0;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            const double v = k[size_t(i) * n + j];
            sum += v;
            s.cx += v * j;
            s.cy += v * i;
        }
    if (!(sum > 0)) return s;
    s.cx /= sum;
    s.cy /= sum;
    double sxx = 0, syy = 0, sxy = 0;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            const double v = k[size_t(i) * n + j] / sum;
            sxx += v * (j - s.cx) * (j - s.cx);
            syy += v * (i - s.cy) * (i - s.cy);
            sxy += v * (j - s.cx) * (i - s.cy);
        }
    const double mean = (sxx + syy) / 2, root = std::sqrt((sxx - syy) * (sxx - syy) / 4 + sxy * sxy);
    s.major = mean + root;
    s.minor = std::max(0.0, mean - root);
    s.angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
    if (s.angle < 0) s.angle += M_PI;
    return s;
}

// The whole-picture shift of `img` against the sharp scene: the integer
// offset with the least squared difference in display levels (rows and
// columns 40 in from the edges, offsets up to 8), refined by a parabola
// through its neighbours.
std::pair<double, double> ShiftTo(const PixelBuffer16& img, const std::vector<double>& sharp)
{
    constexpr int32_t r = 8;
    std::vector<double> want(sharp.size());
    for (size_t i = 0; i < sharp.size(); ++i) want[i] = SrgbEncodeTable[static_cast<uint16_t>(std::lround(std::min(sharp[i], 65535.0)))];
    const auto cost = [&](int32_t dx, int32_t dy) {
        double sum = 0;
        for (int32_t y = 40; y < kH - 40; y += 2)
            for (int32_t x = 40; x < kW - 40; ++x) {
                const double d = double(SrgbEncodeTable[img.At(x + dx, y + dy)[1]]) - want[size_t(y) * kW + x];
                sum += d * d;
            }
        return sum;
    };
    std::vector<double> c(size_t(2 * r + 1) * (2 * r + 1));
    int32_t bx = 0, by = 0;
    for (int32_t dy = -r; dy <= r; ++dy)
        for (int32_t dx = -r; dx <= r; ++dx) {
            c[size_t(dy + r) * (2 * r + 1) + dx + r] = cost(dx, dy);
            if (c[size_t(dy + r) * (2 * r + 1) + dx + r] < c[size_t(by + r) * (2 * r + 1) + bx + r]) bx = dx, by = dy;
        }
    const auto at = [&](int32_t dx, int32_t dy) { return c[size_t(dy + r) * (2 * r + 1) + dx + r]; };
    const auto vertex = [](double a, double b, double d) {
        const double den = a - 2 * b + d;
        return den > 0 ? 0.5 * (a - d) / den : 0.0;
    };
    double sx = bx, sy = by;
    if (std::abs(bx) < r) sx += vertex(at(bx - 1, by), at(bx, by), at(bx + 1, by));
    if (std::abs(by) < r) sy += vertex(at(bx, by - 1), at(bx, by), at(bx, by + 1));
    return {sx, sy};
}

// The straight shake of Shaken as a 48 x 48 kernel round its middle.
std::vector<double> StraightKernel(int32_t length, int32_t dx, int32_t dy)
{
    constexpr int32_t n = CAntiShakeBlur::kKernel;
    std::vector<double> k(size_t(n) * n, 0.0);
    for (int32_t t = 0; t < length; ++t)
        k[size_t(n / 2 + (t - length / 2) * dy) * n + n / 2 + (t - length / 2) * dx] += 1.0 / length;
    return k;
}

}  // namespace

TEST(AntiShakeResult, StraightShakesOfEveryLengthAreMeasuredAndUndoneInPlace)
{
    // Straight shakes of 5 to 21 pixels across, down and diagonally.  The
    // lights are bright enough that their traces stand out at every length
    // without clipping.  The measured kernel has the true one's direction,
    // length (principal variance) and centre; the picture does not move;
    // the result is as near the sharp scene as the true kernel makes it,
    // and clearly nearer than the shaken one for the shorter shakes.
    for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}})
        for (int32_t length = 5; length <= 21; length += 2) {
            SCOPED_TRACE("step (" + std::to_string(dx) + "," + std::to_string(dy) + "), length " + std::to_string(length));
            const std::vector<double> sharp = SharpScene(3, 0.45 * 65535.0 * length / 3);
            PixelBuffer16 src, dst, known;
            ToImage(Shaken(sharp, length, dx, dy), src);
            CAntiShakeBlur a;
            a.SetImages(&src, &dst, nullptr);
            ASSERT_EQ(a.Run(), 1);
            EXPECT_TRUE(a.LooksShaken()) << "path " << a.PathSpread() << ", strong part " << a.StrongSpread() << ", agreement "
                                         << a.Agreement();
            const KernelShape want = ShapeOf(StraightKernel(length, dx, dy)), got = ShapeOf(a.Kernel());
            EXPECT_NEAR(got.major, want.major, 0.2 * want.major + 0.5);
            EXPECT_LT(got.minor, 0.5);
            EXPECT_NEAR(std::remainder(got.angle - want.angle, M_PI), 0.0, 0.1);
            EXPECT_NEAR(got.cx, CAntiShakeBlur::kKernel / 2, 1.0);
            EXPECT_NEAR(got.cy, CAntiShakeBlur::kKernel / 2, 1.0);
            const auto [sx, sy] = ShiftTo(dst, sharp);
            EXPECT_LT(std::abs(sx), 1.0);
            EXPECT_LT(std::abs(sy), 1.0);
            CAntiShakeBlur b;
            ASSERT_EQ(b.SetKernel(StraightKernel(length, dx, dy)), 1);
            ASSERT_EQ(b.DeblurBand(src, known), 1);
            const double before = DisplayError(src, sharp), after = DisplayError(dst, sharp), best = DisplayError(known, sharp);
            EXPECT_LT(after, best + 1.5) << "error " << after << ", with the true kernel " << best;
            if (length <= 9) {
                EXPECT_LT(after, 0.9 * before) << "error " << before << " before, " << after << " after";
            }
        }
}

namespace {

// A sharp photo-like picture made by ImageMagick: `make` is the start of a
// convert command that yields the picture (before its output), and with
// `jpeg` it goes through a JPEG of quality 90 first.  Read as 16 sRGB bits
// a channel and decoded into the linear working image at full precision.
bool MagickPhoto(const std::string& make, bool jpeg, PixelBuffer16& img)
{
    using testsupport::RunCommand;
    using testsupport::ShellQuote;
    testsupport::ScopedTempDir dir;
    const std::string raw = dir.File("photo.rgba"), jpg = dir.File("photo.jpg");
    const std::string run = "MAGICK_THREAD_LIMIT=1 convert ";
    const std::string size = dir.File("size.txt");
    const bool made = jpeg ? RunCommand(run + make + " -quality 90 " + ShellQuote(jpg)) == 0 &&
                                 RunCommand(run + ShellQuote(jpg) + " -depth 16 -endian LSB rgba:" + ShellQuote(raw) +
                                            " && identify -format '%w %h' " + ShellQuote(jpg) + " > " + ShellQuote(size)) == 0
                           : RunCommand(run + make + " -write " + ShellQuote(dir.File("photo.png")) +
                                        " -depth 16 -endian LSB rgba:" + ShellQuote(raw) + " && identify -format '%w %h' " +
                                        ShellQuote(dir.File("photo.png")) + " > " + ShellQuote(size)) == 0;
    if (!made) return false;
    int32_t w = 0, h = 0;
    std::ifstream(size) >> w >> h;
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (w < 1 || h < 1 || bytes.size() != size_t(w) * h * 8 || !img.Create(w, h)) return false;
    for (size_t i = 0; i < img.count; ++i) {
        const auto at = [&](int c) {
            const size_t b = i * 8 + size_t(c) * 2;
            const double v = (uint8_t(bytes[b]) | uint8_t(bytes[b + 1]) << 8) / 65535.0;
            const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            return uint16_t(std::lround(linear * 65535.0));
        };
        uint16_t* p = img.pixels + 4 * i;
        p[0] = at(2);  // B, G, R, A from R, G, B, A
        p[1] = at(1);
        p[2] = at(0);
        p[3] = 65535;
    }
    return true;
}

struct SharpPhoto {
    const char* name;
    const char* make;
    bool jpeg;
};

}  // namespace

TEST(AntiShakeResult, SharpPhotoLikePicturesComeBackWithinASmallError)
{
    // Sharp pictures whose spots are corners, letters and grain rather than
    // point lights: the measured kernel is their compact core with a faint
    // skirt of texture, and dividing by it would sharpen and ring.  Each
    // comes back within a small error of itself.
    BV_REQUIRE_TOOLS("convert", "identify");
    const SharpPhoto photos[] = {
        {"drawing", "logo:", false},
        {"drawing, grain, twice the size", "-seed 1 logo: -resize 200% -attenuate 0.5 +noise Gaussian", false},
        {"drawing on a plasma", "-seed 3 -size 640x480 plasma:fractal ( logo: -negate ) -compose multiply -composite", false},
        {"drawing on a plasma, JPEG", "-seed 3 -size 640x480 plasma:fractal ( logo: -negate ) -compose multiply -composite", true},
        {"16-bit plasma with fine grain",
         "-seed 5 -size 800x600 plasma:fractal -depth 16 -attenuate 0.3 +noise Gaussian ( logo: -resize 125% -negate )"
         " -compose multiply -composite",
         false},
        {"drawing, grain, JPEG", "-seed 1 logo: -resize 200% -attenuate 0.5 +noise Gaussian", true},
    };
    for (const SharpPhoto& photo : photos) {
        SCOPED_TRACE(photo.name);
        std::string make = photo.make;
        for (size_t at = 0; (at = make.find_first_of("()", at)) != std::string::npos; at += 2) make.insert(at, "\\");
        PixelBuffer16 src, dst;
        ASSERT_TRUE(MagickPhoto(make, photo.jpeg, src));
        CAntiShakeBlur a;
        a.SetImages(&src, &dst, nullptr);
        ASSERT_EQ(a.Run(), 1);
        double sum = 0;
        int worst = 0;
        for (size_t i = 0; i < src.count; ++i)
            for (int c = 0; c < 3; ++c) {
                const int d = int(SrgbEncodeTable[dst.pixels[4 * i + c]]) - int(SrgbEncodeTable[src.pixels[4 * i + c]]);
                sum += double(d) * d;
                worst = std::max(worst, std::abs(d));
            }
        const double rms = std::sqrt(sum / (3.0 * src.count));
        EXPECT_LT(rms, 0.5) << "path " << a.PathSpread() << ", strong part " << a.StrongSpread() << ", agreement "
                            << a.Agreement() << ", " << a.Spots().size() << " spots";
        EXPECT_LE(worst, 3);
    }
}

namespace {

// Adds `w` at (x, y) of a 48 x 48 kernel, shared between the four nearest
// cells.
void Splat(std::vector<double>& k, double x, double y, double w)
{
    constexpr int32_t n = CAntiShakeBlur::kKernel;
    const int32_t x0 = int32_t(std::floor(x)), y0 = int32_t(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    k[size_t(y0) * n + x0] += (1 - fx) * (1 - fy) * w;
    k[size_t(y0) * n + x0 + 1] += fx * (1 - fy) * w;
    k[size_t(y0 + 1) * n + x0] += (1 - fx) * fy * w;
    k[size_t(y0 + 1) * n + x0 + 1] += fx * fy * w;
}

// A straight shake `length` pixels long at `degrees` (0 across, 90 down) as
// a 48 x 48 kernel round its middle: the path sampled finely and each
// sample shared between its four nearest cells.
std::vector<double> LineKernel(double length, double degrees)
{
    constexpr int32_t n = CAntiShakeBlur::kKernel;
    std::vector<double> k(size_t(n) * n, 0.0);
    const double ux = std::cos(degrees * M_PI / 180), uy = std::sin(degrees * M_PI / 180);
    constexpr int32_t samples = 400;
    for (int32_t s = 0; s < samples; ++s) {
        const double t = (s + 0.5) / samples * (length - 1) - (length - 1) / 2;
        const double x = n / 2 + t * ux, y = n / 2 + t * uy;
        Splat(k, x, y, 1.0 / samples);
    }
    return k;
}

// A curved shake: an arc `length` pixels long bending through `degrees`,
// as a 48 x 48 kernel round its middle.
std::vector<double> ArcKernel(double length, double degrees)
{
    constexpr int32_t n = CAntiShakeBlur::kKernel;
    std::vector<double> k(size_t(n) * n, 0.0);
    const double turn = degrees * M_PI / 180, radius = length / turn;
    constexpr int32_t samples = 400;
    for (int32_t s = 0; s < samples; ++s) {
        const double a = ((s + 0.5) / samples - 0.5) * turn;
        const double x = n / 2 + radius * std::sin(a), y = n / 2 + radius * (1 - std::cos(a)) - radius * (1 - std::cos(turn / 2)) / 2;
        Splat(k, x, y, 1.0 / samples);
    }
    return k;
}

// The scene smeared by a 48 x 48 kernel (cell (24, 24) the pixel itself),
// edges clamped.
std::vector<double> Smeared(const std::vector<double>& sharp, const std::vector<double>& kernel)
{
    constexpr int32_t n = CAntiShakeBlur::kKernel;
    struct Tap { int32_t dx, dy; double w; };
    std::vector<Tap> taps;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j)
            if (kernel[size_t(i) * n + j] > 0) taps.push_back({j - n / 2, i - n / 2, kernel[size_t(i) * n + j]});
    std::vector<double> out(sharp.size());
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            double sum = 0;
            for (const Tap& t : taps)
                sum += t.w * sharp[size_t(std::clamp(y - t.dy, 0, kH - 1)) * kW + std::clamp(x - t.dx, 0, kW - 1)];
            out[size_t(y) * kW + x] = sum;
        }
    return out;
}

struct LongShake {
    double length;
    double degrees;  // the direction (0 across, 90 down), or for an arc the angle it bends through
    bool arc;
};

}  // namespace

TEST(AntiShakeResult, LongShakesAreReduced)
{
    // Shakes of 13 to 25 pixels, straight in several directions and bent
    // through 60 degrees, over the photo-like scene whose 3 x 3 lights are
    // bright enough to stand out once shaken.  The run measures the kernel
    // and brings the photo clearly nearer the sharp scene: the error in
    // display levels falls by at least a tenth, by about a fifth on average.
    const LongShake shakes[] = {
        {13, 0, false},  {13, 135, false}, {17, 90, false}, {17, 30, false}, {21, 0, false},  {21, 90, false},
        {21, 135, false}, {25, 0, false},  {25, 30, false}, {25, 135, false}, {13, 60, true}, {17, 60, true},
        {21, 60, true},   {25, 60, true},
    };
    double ratios = 0;
    for (const LongShake& s : shakes) {
        SCOPED_TRACE((s.arc ? "arc bending " : "straight at ") + std::to_string(int(s.degrees)) + " degrees, length " +
                     std::to_string(int(s.length)));
        const std::vector<double> sharp = SharpScene(3, 0.45 * 65535.0 * s.length / 3);
        PixelBuffer16 src, dst;
        ToImage(Smeared(sharp, s.arc ? ArcKernel(s.length, s.degrees) : LineKernel(s.length, s.degrees)), src);
        CAntiShakeBlur a;
        a.SetImages(&src, &dst, nullptr);
        ASSERT_EQ(a.Run(), 1);
        EXPECT_TRUE(a.LooksShaken());
        const double before = DisplayError(src, sharp), after = DisplayError(dst, sharp);
        EXPECT_LT(after, 0.9 * before) << "error " << before << " before, " << after << " after";
        ratios += after / before;
    }
    EXPECT_LT(ratios / std::size(shakes), 0.82);
}

TEST(AntiShakeResult, AFlatPhotoComesBackExactly)
{
    // Nothing to measure a shake by: the photo comes back as it was, and
    // the run does not fail.
    PixelBuffer16 flat, dst;
    ToImage(std::vector<double>(size_t(kW) * kH, 23456.0), flat);
    CAntiShakeBlur a;
    a.SetImages(&flat, &dst, nullptr);
    ASSERT_EQ(a.Run(), 1);
    EXPECT_FALSE(a.FoundShake());
    ASSERT_EQ(dst.count, flat.count);
    for (size_t i = 0; i < flat.count * 4; ++i) ASSERT_EQ(dst.pixels[i], flat.pixels[i]) << "value " << i;
}

namespace plainshake {

// A plainly shaken photo: 1200 x 800, a dark textured scene with boxes and
// thin lines, five white lights of 3 x 3 pixels placed across the cells of
// the one-sixth reduction, smeared by a known path, with a little noise.
constexpr int32_t kW = 1200, kH = 800;
constexpr int32_t kN = CAntiShakeBlur::kKernel;

std::vector<double> Scene()
{
    std::vector<double> v(size_t(kW) * kH);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> grain(-600, 600);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            double s = 1500 + 3 * x + 2 * y + 1200 * std::sin(x / 7.0) * std::cos(y / 11.0) + grain(rng);
            if ((x / 150 + y / 110) % 3 == 0) s += 6000;
            if (x % 211 == 100 || y % 173 == 80) s = 600;
            v[size_t(y) * kW + x] = std::clamp(s, 0.0, 65535.0);
        }
    const int32_t lights[5][2] = {{231, 192}, {611, 262}, {951, 172}, {381, 602}, {821, 562}};
    for (const auto& l : lights)
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) v[size_t(l[1] + dy) * kW + l[0] + dx] = 65535;
    return v;
}

// A path through `points` (relative to the kernel's middle), sampled evenly
// along its length, each sample shared between its four nearest cells.
std::vector<double> PathKernel(const std::vector<std::pair<double, double>>& points)
{
    std::vector<double> k(size_t(kN) * kN, 0.0);
    std::vector<double> legs;
    double total = 0;
    for (size_t i = 1; i < points.size(); ++i)
        total += legs.emplace_back(std::hypot(points[i].first - points[i - 1].first, points[i].second - points[i - 1].second));
    constexpr int32_t samples = 600;
    for (int32_t s = 0; s < samples; ++s) {
        double t = (s + 0.5) / samples * total;
        size_t i = 0;
        while (i + 1 < legs.size() && t > legs[i]) t -= legs[i++];
        const double f = legs[i] > 0 ? std::min(1.0, t / legs[i]) : 0;
        Splat(k, kN / 2 + points[i].first + f * (points[i + 1].first - points[i].first),
              kN / 2 + points[i].second + f * (points[i + 1].second - points[i].second), 1.0 / samples);
    }
    return k;
}

// The scene smeared by the kernel (edges clamped) with Gaussian noise of
// 80 levels, as a grey working image.
void Shake(const std::vector<double>& sharp, const std::vector<double>& kernel, PixelBuffer16& img)
{
    struct Tap { int32_t dx, dy; double w; };
    std::vector<Tap> taps;
    for (int32_t i = 0; i < kN; ++i)
        for (int32_t j = 0; j < kN; ++j)
            if (kernel[size_t(i) * kN + j] > 0) taps.push_back({j - kN / 2, i - kN / 2, kernel[size_t(i) * kN + j]});
    ASSERT_TRUE(img.Create(kW, kH));
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 80);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            double sum = noise(rng);
            for (const Tap& t : taps) sum += t.w * sharp[size_t(std::clamp(y - t.dy, 0, kH - 1)) * kW + std::clamp(x - t.dx, 0, kW - 1)];
            uint16_t* p = img.At(x, y);
            p[0] = p[1] = p[2] = uint16_t(std::lround(std::clamp(sum, 0.0, 65535.0)));
            p[3] = 65535;
        }
}

// PSNR in display levels of the green channel against the sharp scene, 40
// pixels in from the edges.
double Psnr(const PixelBuffer16& a, const std::vector<double>& sharp)
{
    double sum = 0;
    size_t n = 0;
    for (int32_t y = 40; y < kH - 40; ++y)
        for (int32_t x = 40; x < kW - 40; ++x) {
            const double d = double(SrgbEncodeTable[a.At(x, y)[1]]) - SrgbEncodeTable[uint16_t(std::lround(sharp[size_t(y) * kW + x]))];
            sum += d * d;
            ++n;
        }
    return 10 * std::log10(255.0 * 255.0 / (sum / n));
}

}  // namespace plainshake

TEST(AntiShakeResult, APlainlyShakenPhotoIsSharpened)
{
    // A 6-pixel straight shake at 30 degrees and an L-shaped one (6 across,
    // then 6 down; both round their centre of mass).  The lights are found
    // wherever it falls on the cells of the reduction, the kernel has the
    // true one's length and direction, and the result is clearly nearer the
    // sharp scene (measured: +0.8 and +2.3 dB).
    const std::vector<double> sharp = plainshake::Scene();
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    struct Case {
        const char* name;
        std::vector<double> kernel;
        double gain;  // dB
    };
    const Case cases[] = {
        {"6 px at 30 degrees", plainshake::PathKernel({{-2.5 * c, -2.5 * s}, {2.5 * c, 2.5 * s}}), 0.5},
        {"L, 6 across then 6 down", plainshake::PathKernel({{-4.5, -1.5}, {1.5, -1.5}, {1.5, 4.5}}), 1.5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PixelBuffer16 src, dst;
        plainshake::Shake(sharp, k.kernel, src);
        CAntiShakeBlur a;
        a.SetImages(&src, &dst, nullptr);
        ASSERT_EQ(a.Run(), 1);
        EXPECT_GE(a.Spots().size(), 4u);
        EXPECT_TRUE(a.LooksShaken()) << "path " << a.PathSpread() << ", strong part " << a.StrongSpread() << ", agreement "
                                     << a.Agreement();
        EXPECT_TRUE(a.FoundShake());
        const KernelShape want = ShapeOf(k.kernel), got = ShapeOf(a.Kernel());
        EXPECT_NEAR(got.major, want.major, 0.25 * want.major + 0.5);
        EXPECT_NEAR(std::remainder(got.angle - want.angle, M_PI), 0.0, 0.15);
        const double before = plainshake::Psnr(src, sharp), after = plainshake::Psnr(dst, sharp);
        EXPECT_GT(after, before + k.gain) << "PSNR " << before << " dB before, " << after << " after";
    }
}
