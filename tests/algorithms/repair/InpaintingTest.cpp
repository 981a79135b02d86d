// Inpainting: sizes from the patch size, refusals, the padded path at the
// border, the edge-only mode, the fill of a striped texture, the seams
// between tiles of a smart erase on textured photos, a bending gradient
// filled without blocks, a flat photo's exact colour, the grain kept where
// tiles overlap, spots in photos too small for a tile's window, the same
// fill on any number of help threads, cancellation in the tile loop and the
// patch-size estimate.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../TestImages.h"
#include "algorithms/repair/CImageInpainting.h"
#include "core/AlgorithmTestSupport.h"
#include "core/pixels/MaskBuffer8.h"
#include "support/WindowInWall.h"

namespace inpaintingtest {

namespace {

// Diagonal stripes with a period of 9 pixels and a slow shading, so that
// every window position looks a little different.
void Stripes(PixelBuffer16& img, int w, int h)
{
    ASSERT_TRUE(img.Create(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = img.At(x, y);
            const bool dark = ((x + 2 * y) % 9) < 4;
            p[0] = static_cast<uint16_t>(dark ? 8000 : 40000);
            p[1] = static_cast<uint16_t>(dark ? 12000 : 45000);
            p[2] = static_cast<uint16_t>((dark ? 10000 : 50000) + 20 * y);
            p[3] = 65535;
        }
}

void Disc(MaskBuffer8& m, int w, int h, int cx, int cy, int r, uint8_t value = 255)
{
    ASSERT_TRUE(m.Create(w, h));
    std::memset(m.pixels, 0, m.size);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) m.Row(y)[x] = value;
}

// PSNR of the masked pixels (colour channels) against a reference.
double PsnrInside(const PixelBuffer16& a, const PixelBuffer16& b, const MaskBuffer8& mask)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.count; ++i) {
        if (!mask.pixels[i]) continue;
        for (int c = 0; c < 3; ++c) {
            const double d = (static_cast<double>(a.pixels[4 * i + c]) - b.pixels[4 * i + c]) / 65535.0;
            sum += d * d;
        }
        n += 3;
    }
    if (sum == 0) return 99.0;
    return 10.0 * std::log10(static_cast<double>(n) / sum);
}

// Pixels outside the mask are the source's.
void ExpectOutsideUnchanged(const PixelBuffer16& out, const PixelBuffer16& src, const MaskBuffer8& mask)
{
    ASSERT_EQ(out.count, src.count);
    for (size_t i = 0; i < src.count; ++i)
        if (!mask.pixels[i]) {
            ASSERT_EQ(std::memcmp(out.pixels + 4 * i, src.pixels + 4 * i, 8), 0) << "pixel " << i;
        }
}

int Inpaint(PixelBuffer16& src, PixelBuffer16& dst, MaskBuffer8& mask, int32_t P, int32_t borderOnly = 0,
            int32_t feather = 0, CImageInpainting* alg = nullptr)
{
    CImageInpainting own;
    CImageInpainting& a = alg ? *alg : own;
    a.params.mask = &mask;
    a.params.patchSize = P;
    a.params.borderOnly = borderOnly;
    a.params.feather = feather;
    a.SetImages(&src, &dst, nullptr);
    return a.Run();
}

}  // namespace

TEST(Inpainting, SizesFollowThePatchSize)
{
    struct Case {
        int32_t P, border, m, d, c;
    };
    for (const Case c : {Case{10, 2, 2, 14, 1}, Case{12, 2, 2, 16, 2}, Case{25, 5, 5, 35, 3}, Case{50, 10, 8, 66, 3},
                         Case{4, 2, 2, 8, 1}, Case{24, 4, 4, 32, 2}}) {
        SCOPED_TRACE(c.P);
        const InpaintGeometry g = CImageInpainting::Geometry(c.P);
        EXPECT_EQ(g.borderMargin, c.border);
        EXPECT_EQ(g.margin, c.m);
        EXPECT_EQ(g.window, c.d);
        EXPECT_EQ(g.scale, c.c);
    }
}

TEST(Inpainting, AStripedTextureContinuesThroughTheHole)
{
    PixelBuffer16 clean, cut, out;
    Stripes(clean, 220, 180);
    MaskBuffer8 mask;
    Disc(mask, 220, 180, 110, 90, 16);
    ASSERT_TRUE(cut.CopyFrom(clean));
    for (size_t i = 0; i < cut.count; ++i)
        if (mask.pixels[i]) cut.pixels[4 * i] = cut.pixels[4 * i + 1] = cut.pixels[4 * i + 2] = 65535;
    for (int32_t P : {10, 14, 26}) {
        SCOPED_TRACE(P);
        CImageInpainting alg;
        ASSERT_EQ(Inpaint(cut, out, mask, P, 0, 0, &alg), 1);
        EXPECT_FALSE(alg.TookPaddedPath());
        ExpectOutsideUnchanged(out, cut, mask);
        // The cut-out white is gone and the stripes carry on: above 30 dB
        // inside the hole (the white cut scores about 4 dB).
        EXPECT_GT(PsnrInside(out, clean, mask), 30.0);
        EXPECT_LT(PsnrInside(cut, clean, mask), 10.0);
    }
}

namespace {

// Largest difference between horizontally or vertically neighbouring
// colour samples over a box.
int LargestStep(const PixelBuffer16& img, int x0, int y0, int x1, int y1)
{
    int worst = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int k = 0; k < 3; ++k) {
                const int v = img.At(x, y)[k];
                worst = std::max({worst, std::abs(v - img.At(x + 1, y)[k]), std::abs(v - img.At(x, y + 1)[k])});
            }
    return worst;
}

// Mean and standard deviation of one channel over the pixels where `in`
// says so.
template <class In>
std::pair<double, double> Statistics(const PixelBuffer16& img, int k, In in)
{
    double sum = 0, squares = 0;
    size_t n = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (in(x, y)) {
                const double v = img.At(x, y)[k];
                sum += v;
                squares += v * v;
                ++n;
            }
    const double mean = sum / static_cast<double>(n);
    return {mean, std::sqrt(std::max(0.0, squares / static_cast<double>(n) - mean * mean))};
}

}  // namespace

// A white window in a textured wall, clipped white in its middle and
// shaded towards light grey at its corners, with a dark spot under a soft
// round brush:
// the fill gives the window's own white back, every channel within a few
// levels, at the brush sizes of the repair tool.
TEST(Inpainting, ASpotInAShadedWhiteWindowComesOutWhite)
{
    const int w = 240, h = 200;
    PixelBuffer16 clean, spotted;
    ASSERT_TRUE(clean.Create(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = clean.At(x, y);
            if (x >= 50 && x < 190 && y >= 30 && y < 170) {
                const int r2 = (x - 120) * (x - 120) + (y - 100) * (y - 100);
                const int white = std::min(65535, 65535 + 1500 - r2);
                p[0] = p[1] = p[2] = static_cast<uint16_t>(white);
            } else {
                const int n = (x * 37 + y * 91) % 23 * 300;
                p[0] = static_cast<uint16_t>(20000 + n);
                p[1] = static_cast<uint16_t>(26000 + n);
                p[2] = static_cast<uint16_t>(33000 + n);
            }
            p[3] = 65535;
        }
    for (const auto& [cx, cy] : {std::pair{120, 100}, std::pair{120, 56}, std::pair{158, 138}}) {
        for (const int32_t P : {8, 14, 30}) {
            SCOPED_TRACE(testing::Message() << "spot at " << cx << "," << cy << ", P " << P);
            ASSERT_TRUE(spotted.CopyFrom(clean));
            for (int y = cy - 4; y < cy + 4; ++y)
                for (int x = cx - 4; x < cx + 4; ++x) spotted.At(x, y)[0] = spotted.At(x, y)[1] = spotted.At(x, y)[2] = 9000;
            // The brush: full inside radius 6, fading out to radius 10.
            MaskBuffer8 mask;
            ASSERT_TRUE(mask.Create(w, h));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const double r = std::hypot(x - (cx - 0.5), y - (cy - 0.5));
                    mask.Row(y)[x] = static_cast<uint8_t>(std::clamp((10.0 - r) / 4.0, 0.0, 1.0) * 255);
                }
            PixelBuffer16 out;
            ASSERT_EQ(Inpaint(spotted, out, mask, P), 1);
            ExpectOutsideUnchanged(out, spotted, mask);
            int worst = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (mask.Row(y)[x] >= 128)
                        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(out.At(x, y)[k] - clean.At(x, y)[k]));
            EXPECT_LE(worst, 3 * 257) << "levels off: " << worst / 257.0;
        }
    }
}

namespace {

// The footprint of a soft round brush of radius r at (cx, cy): a blurred
// disc whose faint tail is pressed toward 0, as the brush tools paint it.
void SoftSpot(MaskBuffer8& m, int w, int h, double cx, double cy, double r)
{
    ASSERT_TRUE(m.Create(w, h));
    const double sigma = r / 4.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            int v = static_cast<int>(255 * 0.5 * std::erfc((d - r) / (sigma * std::sqrt(2.0))));
            const int g = v < 128 ? 128 - v : 0;
            v = (128 - g * g / 128) * v / 128;
            m.Row(y)[x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
}

// The fill with the repair tool's choices: the tile side estimated from
// the spot, the search reaching 8 tiles.
int FillAsTheRepairToolDoes(PixelBuffer16& src, PixelBuffer16& dst, MaskBuffer8& mask,
                            CImageInpainting* given = nullptr)
{
    CImageInpainting own;
    CImageInpainting& alg = given ? *given : own;
    alg.params.mask = &mask;
    alg.params.patchSize = EstimatePatchSize(mask);
    alg.params.searchReach = 8;
    alg.SetImages(&src, &dst, nullptr);
    return alg.Run();
}

// A blemish of one grey level where the mask is full, filled as the smart
// erase (the estimated tile side, feathered) or the repair tool fills it.
int FillBlemish(const PixelBuffer16& photo, MaskBuffer8& mask, uint16_t grey, bool smartErase, PixelBuffer16& spotted,
                PixelBuffer16& out, CImageInpainting& alg)
{
    if (!spotted.CopyFrom(photo)) return -1;
    for (size_t i = 0; i < mask.size; ++i)
        if (mask.pixels[i] == 255)
            for (int k = 0; k < 3; ++k) spotted.pixels[4 * i + k] = grey;
    return smartErase ? Inpaint(spotted, out, mask, EstimatePatchSize(mask), 0, 1, &alg)
                      : FillAsTheRepairToolDoes(spotted, out, mask, &alg);
}

}  // namespace

// A dark blemish under a soft brush spot a few pixels inside a white
// window's dark frame, with the tile side estimated from the spot and the
// search reaching 8 tiles (the repair tool's choice): the spot comes out the
// window's own white.  No painted pixel takes the frame's dark or the wall's
// orange (tinted specks once brought to the white's level), and the mean
// error stays within a level.  With tiles the brush's size the spot became a
// square of wall and frame; with the search reaching 4 tiles, spots in a
// corner took windows across the frame.
TEST(Inpainting, ASpotBesideAWindowFrameIsFilledFromTheWindow)
{
    using namespace windowinwall;
    PixelBuffer16 clean, spotted, out;
    ASSERT_TRUE(Make(clean));
    struct Case {
        const char* name;
        double r, gap;  // the spot's radius and its distance from the frame
        int corner;     // 0: beside the right frame; 1: in the top left corner
    };
    const Case cases[] = {
        {"6 px inside the right frame", 20, 6, 0}, {"2 px inside the right frame", 15, 2, 0},
        {"corner, 2 px", 20, 2, 1},                {"corner, 6 px", 26, 6, 1},
        {"small spot in the corner", 10, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double cx = c.corner ? kLeft + c.gap + c.r : kRight - c.gap - c.r;
        const double cy = c.corner ? kTop + c.gap + c.r : (kTop + kBottom) / 2.0;
        MaskBuffer8 mask, painted;
        SoftSpot(mask, kWidth, kHeight, cx, cy, c.r);
        // The blemish lies under the brush's full strength.
        ASSERT_TRUE(spotted.CopyFrom(clean));
        for (size_t i = 0; i < mask.size; ++i)
            if (mask.pixels[i] == 255)
                for (int k = 0; k < 3; ++k) spotted.pixels[4 * i + k] = 9000;
        ASSERT_TRUE(painted.CopyFrom(mask));
        ASSERT_EQ(FillAsTheRepairToolDoes(spotted, out, mask), 1);
        ExpectOutsideUnchanged(out, spotted, painted);
        double error = 0;
        size_t n = 0, foreign = 0, tinted = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                if (!painted.Row(y)[x]) continue;
                const uint16_t* p = out.At(x, y);
                const uint16_t* q = clean.At(x, y);
                bool off = false;
                for (int k = 0; k < 3; ++k) {
                    error += std::abs(p[k] - q[k]);
                    off = off || std::abs(p[k] - q[k]) > 8000;
                }
                n += 3;
                foreign += off;
                // Red against green, as the photo had it: the wall brought to
                // white leaves green and pink specks.
                tinted += std::abs((p[2] - p[1]) - (q[2] - q[1])) > 2000;
            }
        EXPECT_EQ(foreign, 0u) << "painted pixels of frame or wall";
        EXPECT_EQ(tinted, 0u) << "tinted painted pixels";
        EXPECT_LT(error / static_cast<double>(n), 257.0) << "mean error in 16-bit levels";
    }
}

// A spot in the middle of a flat field (no edge within the search) gives
// the field's colour back exactly, at the repair tool's tile sizes.
TEST(Inpainting, ASpotInAFlatFieldGivesTheFlatColourExactly)
{
    PixelBuffer16 flat, spotted, out;
    FillFlat(flat, 240, 200, 30000, 42000, 51000);
    for (const double r : {5.0, 14.0, 24.0}) {
        SCOPED_TRACE(r);
        MaskBuffer8 mask;
        SoftSpot(mask, 240, 200, 120, 100, r);
        ASSERT_TRUE(spotted.CopyFrom(flat));
        for (size_t i = 0; i < mask.size; ++i)
            if (mask.pixels[i] == 255) spotted.pixels[4 * i + 1] = 2000;
        ASSERT_EQ(FillAsTheRepairToolDoes(spotted, out, mask), 1);
        EXPECT_TRUE(Same(out, flat));
    }
}

// A 200 x 200 selection feathered as the smart erase does, on a smooth
// gradient and on a regular texture: no step between neighbouring pixels
// is much larger than the photo's own, and the fill keeps the level and
// the spread of what was there.
TEST(Inpainting, ALargeFillShowsNoTileEdges)
{
    struct Case {
        const char* name;
        uint16_t (*sample)(int x, int y, int k);
    };
    const Case cases[] = {
        {"gradient",
         [](int x, int y, int k) {
             const int n = (x * 131 + y * 71) % 17 * 30;
             return static_cast<uint16_t>(k == 0 ? 10000 + 60 * x + n : k == 1 ? 8000 + 70 * y + n
                                                                                : 30000 + 25 * (x + y) + n);
         }},
        {"texture",
         [](int x, int y, int k) {
             const double g = 0.5 + 0.25 * std::sin(x * 0.21) * std::sin(y * 0.17);
             return static_cast<uint16_t>(g * (30000 + 10000 * k) + 40 * y);
         }},
    };
    const int w = 640, h = 480;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer16 clean, cut, out;
        ASSERT_TRUE(clean.Create(w, h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint16_t* p = clean.At(x, y);
                for (int k = 0; k < 3; ++k) p[k] = c.sample(x, y, k);
                p[3] = 65535;
            }
        ASSERT_TRUE(cut.CopyFrom(clean));
        // A red block that the fill must leave no trace of.
        for (int y = 150; y < 330; ++y)
            for (int x = 230; x < 410; ++x) {
                uint16_t* p = cut.At(x, y);
                p[0] = p[1] = 3000;
                p[2] = 60000;
            }
        MaskBuffer8 mask;
        ASSERT_TRUE(mask.Create(w, h));
        std::memset(mask.pixels, 0, mask.size);
        for (int y = 140; y < 340; ++y) std::memset(mask.Row(y) + 220, 255, 200);
        const int32_t P = EstimatePatchSize(mask);
        ASSERT_EQ(Inpaint(cut, out, mask, P, 0, 1), 1);
        const int own = LargestStep(clean, 200, 120, 440, 360);
        EXPECT_LE(LargestStep(out, 200, 120, 440, 360), own * 3) << "the photo's own largest step: " << own;
        const auto hole = [](int x, int y) { return x >= 220 && x < 420 && y >= 140 && y < 340; };
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            const auto [meanOut, spreadOut] = Statistics(out, k, hole);
            const auto [meanClean, spreadClean] = Statistics(clean, k, hole);
            EXPECT_NEAR(meanOut, meanClean, 0.2 * spreadClean + 300.0);
            EXPECT_NEAR(spreadOut, spreadClean, 0.15 * spreadClean + 300.0);
        }
    }
}

namespace {

// A fixed pseudo-random value in -1..1 for a pixel and a channel.
double Grain(int x, int y, int k)
{
    uint32_t v = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                 static_cast<uint32_t>(k + 1) * 83492791u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return static_cast<double>(v & 0xffff) / 32767.5 - 1.0;
}

struct Texture {
    const char* name;
    double (*sample)(int x, int y, int k);  // 0..65535
    bool even;  // its level over an area follows from around it
};

// Textured photos a smart erase meets: a shading with fine grain, a
// slanted periodic weave, and a photo-like mix of waves at several scales
// with grain.
const Texture kTextures[] = {
    {"shading with grain",
     [](int x, int y, int k) { return 12000.0 + 55.0 * x + 35.0 * y + 4000.0 * k + 2500.0 * Grain(x, y, k); }, true},
    {"weave",
     [](int x, int y, int k) {
         return 32000.0 + 12000.0 * std::sin(0.37 * x + 0.11 * y) * std::cos(0.09 * x - 0.29 * y) + 3000.0 * k +
                20.0 * y;
     },
     true},
    {"photo-like",
     [](int x, int y, int k) {
         const double broad = std::sin(x * 0.013 + k) * 9000.0 + std::cos(y * 0.017 - 0.5 * k) * 8000.0;
         const double middle = std::sin(x * 0.071 + y * 0.053) * 5000.0 + std::sin(x * 0.041 - y * 0.089) * 4000.0;
         const double fine = std::sin(x * 0.61 + y * 0.23) * 1500.0 + 1800.0 * Grain(x, y, k);
         return 30000.0 + broad + middle + fine;
     },
     false},
};

void Paint(PixelBuffer16& img, int w, int h, const Texture& t)
{
    ASSERT_TRUE(img.Create(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = img.At(x, y);
            for (int k = 0; k < 3; ++k) p[k] = static_cast<uint16_t>(std::clamp(t.sample(x, y, k), 0.0, 65535.0));
            p[3] = 65535;
        }
}

// A selection of w x h at (x0, y0) with a red object inside it, and the
// smart erase's run on it: the patch size from the estimate, feathered.
struct SmartErase {
    PixelBuffer16 cut, out;
    MaskBuffer8 mask;
    CImageInpainting alg;
    int x0, y0, x1, y1;

    int Run(const PixelBuffer16& photo, int left, int top, int side)
    {
        x0 = left, y0 = top, x1 = left + side, y1 = top + side;
        if (!cut.CopyFrom(photo) || !mask.Create(photo.width, photo.height)) return -1;
        std::memset(mask.pixels, 0, mask.size);
        for (int y = y0; y < y1; ++y) std::memset(mask.Row(y) + x0, 255, static_cast<size_t>(side));
        for (int y = y0 + 10; y < y1 - 10; ++y)
            for (int x = x0 + 10; x < x1 - 10; ++x) {
                uint16_t* p = cut.At(x, y);
                p[0] = p[1] = 3000;
                p[2] = 60000;
            }
        return Inpaint(cut, out, mask, EstimatePatchSize(mask), 0, 1, &alg);
    }
};

// The mean step at one scale over the lines crossing a box: between the
// means of the `scale` pixels on either side of a position, per colour
// channel, averaged along runs of `run` lines before taking its size, and
// summed over the channels; at the positions `which` picks (the position
// is the first pixel right of, or below, the step).  At scale 1 and run 1
// it is the step between neighbours; at a larger scale a level change
// softened over a few pixels counts in full, and along a run the texture's
// own ups and downs cancel while a tile's change of level stays.
template <class Which>
double MeanStep(const PixelBuffer16& img, int x0, int y0, int x1, int y1, int scale, int run, bool across, Which which)
{
    double sum = 0;
    size_t n = 0;
    const int from = (across ? x0 : y0) + 2 * scale, to = (across ? x1 : y1) - 2 * scale;
    const int first = across ? y0 : x0, last = across ? y1 : x1;
    for (int at = from; at <= to; ++at) {
        if (!which(at)) continue;
        for (int line = first; line + run <= last; line += run) {
            // Sums of four blocks of `scale` pixels, two before the
            // position and two after it.
            int64_t block[4][3] = {};
            for (int l = line; l < line + run; ++l)
                for (int i = -2 * scale; i < 2 * scale; ++i) {
                    const uint16_t* p = across ? img.At(at + i, l) : img.At(l, at + i);
                    for (int k = 0; k < 3; ++k) block[(i + 2 * scale) / scale][k] += p[k];
                }
            for (int k = 0; k < 3; ++k) {
                // The change between the middle blocks less the mean of the
                // changes beside it: a shading's steady slope gives 0.
                const int64_t middle = block[2][k] - block[1][k];
                const int64_t slope = (block[1][k] - block[0][k] + block[3][k] - block[2][k]) / 2;
                sum += static_cast<double>(std::abs(scale > 1 ? middle - slope : middle)) / (scale * run);
            }
            ++n;
        }
    }
    return n ? sum / static_cast<double>(n) : -1.0;
}

}  // namespace

// The seams between the tiles of a fill: the mean step between
// neighbouring pixels on either side of a tile border, inside the fill,
// against the mean step between neighbours elsewhere in the fill.  Square
// tiles pasted side by side show as a grid of edges at 100 %; a fill
// without seams has borders like any other place.
TEST(Inpainting, TileBordersInsideAFillAreNoHarderThanTheRestOfIt)
{
    const int w = 640, h = 480, side = 200;
    for (const Texture& t : kTextures) {
        SCOPED_TRACE(t.name);
        PixelBuffer16 photo;
        Paint(photo, w, h, t);
        SmartErase erase;
        ASSERT_EQ(erase.Run(photo, 220, 140, side), 1);
        const auto& tiles = erase.alg.Tiles();
        ASSERT_GT(tiles.size(), 4u);
        std::vector<int> bordersX, bordersY;
        for (const InpaintTile& tile : tiles) {
            if (tile.left > erase.x0) bordersX.push_back(tile.left);
            if (tile.top > erase.y0) bordersY.push_back(tile.top);
        }
        ASSERT_FALSE(bordersX.empty());
        ASSERT_FALSE(bordersY.empty());
        // Inside the selection, clear of its soft edge.
        const int x0 = erase.x0 + 6, y0 = erase.y0 + 6, x1 = erase.x1 - 6, y1 = erase.y1 - 6;
        struct Scale {
            int scale, run;
        };
        for (const Scale sc : {Scale{1, 1}, Scale{8, 24}}) {
            const int scale = sc.scale;
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", run " << sc.run);
            double seam = 0, inside = 0;
            for (const bool across : {true, false}) {
                const std::vector<int>& borders = across ? bordersX : bordersY;
                const auto onBorder = [&](int at) { return std::find(borders.begin(), borders.end(), at) != borders.end(); };
                const auto awayFromBorders = [&](int at) {
                    for (const int b : borders)
                        if (std::abs(at - b) < 2 * scale + 2) return false;
                    return true;
                };
                seam += MeanStep(erase.out, x0, y0, x1, y1, scale, sc.run, across, onBorder);
                inside += MeanStep(erase.out, x0, y0, x1, y1, scale, sc.run, across, awayFromBorders);
            }
            EXPECT_LT(seam, 1.25 * inside) << "mean step across tile borders " << seam << ", elsewhere " << inside;
        }
        // No tile brings in a tint of the object erased: on an even texture
        // the fill keeps the photo's level there.
        const auto fill = [&](int x, int y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
        for (int k = 0; k < 3 && t.even; ++k) {
            SCOPED_TRACE(testing::Message() << "channel " << k);
            const auto [meanOut, spreadOut] = Statistics(erase.out, k, fill);
            const auto [meanPhoto, spreadPhoto] = Statistics(photo, k, fill);
            EXPECT_NEAR(meanOut, meanPhoto, 0.2 * spreadPhoto + 300.0);
        }
        ExpectOutsideUnchanged(erase.out, erase.cut, erase.mask);
    }
}

namespace {

// Light photos for fills at the edge, every colour sample above 40,000:
// a flat field, a weave repeating every 6 by 4 pixels (exact matches all
// over), and waves at several scales with grain (no two windows alike).
const Texture kLightPhotos[] = {
    {"flat", [](int, int, int k) { return 56000.0 + 1500.0 * k; }, true},
    {"weave", [](int x, int y, int k) { return 50000.0 + 1200.0 * (x % 6) + 900.0 * (y % 4) + 1000.0 * k; }, true},
    {"waves with grain",
     [](int x, int y, int k) {
         return 53000.0 + 4000.0 * std::sin(0.23 * x + 0.9 * k) * std::cos(0.19 * y) + 2500.0 * std::sin(0.047 * (x + y)) +
                2000.0 * Grain(x, y, k) + 1000.0 * k;
     },
     false},
};

// The darkest colour sample of a photo.
int DarkestSample(const PixelBuffer16& img)
{
    int darkest = 65535;
    for (size_t i = 0; i < img.count; ++i)
        for (int k = 0; k < 3; ++k) darkest = std::min<int>(darkest, img.pixels[4 * i + k]);
    return darkest;
}

// A fixed near-Gaussian value of standard deviation 1 for a pixel and a
// channel (a sum of four hashed uniforms).
double GaussianGrain(int x, int y, int k)
{
    uint64_t z = (uint64_t(uint32_t(x)) << 32 | uint32_t(y)) * 0x9E3779B97F4A7C15ull + uint64_t(k + 1) * 0xBF58476D1CE4E5B9ull;
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
        z += 0x9E3779B97F4A7C15ull;
        uint64_t v = z;
        v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
        v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
        v ^= v >> 31;
        sum += static_cast<double>(v >> 11) / static_cast<double>(1ull << 53) - 0.5;
    }
    return sum * std::sqrt(3.0);
}

// The grain over the pixels `in` picks: the mean distance of each colour
// sample from the mean of its 3 x 3 neighbours.
template <class In>
double GrainStrength(const PixelBuffer16& img, int x0, int y0, int x1, int y1, In in)
{
    double sum = 0;
    size_t n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            if (!in(x, y)) continue;
            for (int k = 0; k < 3; ++k) {
                int64_t around = 0;
                for (int i = -1; i <= 1; ++i)
                    for (int j = -1; j <= 1; ++j) around += img.At(x + j, y + i)[k];
                sum += std::abs(img.At(x, y)[k] - static_cast<double>(around) / 9.0);
                ++n;
            }
        }
    return n ? sum / static_cast<double>(n) : -1.0;
}

}  // namespace

// A spot at the photo's edge or in a corner, 0 to 3 pixels from the edge,
// on light photos, filled as the repair tool and the smart erase fill it:
// nothing beyond the edge is a source, so no filled pixel is darker than
// the photo's darkest sample less a margin.  With the area beyond the edge
// black and counted as known, a window reaching over the edge matched the
// spot's surroundings with its photo part and pasted its black part into
// the spot.
TEST(Inpainting, ASpotAtTheEdgeTakesNothingFromBeyondIt)
{
    const int w = 200, h = 150;
    struct Place {
        const char* name;
        int across, down;  // -1: left or top edge, 0: middle, 1: right or bottom edge
    };
    const Place places[] = {
        {"left edge", -1, 0}, {"right edge", 1, 0}, {"top edge", 0, -1},   {"bottom edge", 0, 1},
        {"top left", -1, -1}, {"top right", 1, -1}, {"bottom left", -1, 1}, {"bottom right", 1, 1},
    };
    for (const Texture& light : kLightPhotos) {
        PixelBuffer16 photo;
        Paint(photo, w, h, light);
        const int darkest = DarkestSample(photo);
        ASSERT_GT(darkest, 40000);
        for (const Place& place : places)
            for (const int gap : {0, 3})
                for (const double r : {8.0, 24.0})
                    for (const bool smartErase : {false, true}) {
                        SCOPED_TRACE(testing::Message() << light.name << ", " << place.name << ", " << gap
                                                        << " px from the edge, radius " << r
                                                        << (smartErase ? ", smart erase" : ", repair tool"));
                        // The spot's full-strength part starts `gap` pixels
                        // from the edge.
                        const auto centre = [&](int side, int length) {
                            return side < 0 ? gap + r : side > 0 ? length - 1 - gap - r : length / 2.0;
                        };
                        MaskBuffer8 mask;
                        SoftSpot(mask, w, h, centre(place.across, w), centre(place.down, h), r);
                        PixelBuffer16 spotted, out;
                        CImageInpainting alg;
                        // A white blemish: only the fill can bring in anything dark.
                        ASSERT_EQ(FillBlemish(photo, mask, 65535, smartErase, spotted, out, alg), 1);
                        EXPECT_TRUE(alg.TookPaddedPath());
                        // The mask as the fill used it (softened by the smart erase).
                        ExpectOutsideUnchanged(out, spotted, mask);
                        int filledDarkest = 65535;
                        std::string where;
                        for (int y = 0; y < h; ++y)
                            for (int x = 0; x < w; ++x)
                                for (int k = 0; k < 3 && mask.Row(y)[x]; ++k)
                                    if (out.At(x, y)[k] < filledDarkest) {
                                        filledDarkest = out.At(x, y)[k];
                                        where = std::to_string(x) + "," + std::to_string(y);
                                    }
                        EXPECT_GE(filledDarkest, darkest - 3000)
                            << "the darkest filled sample at " << where << "; the photo's darkest " << darkest;
                        // The flat field comes back exactly.
                        if (&light == &kLightPhotos[0]) {
                            EXPECT_TRUE(Same(out, photo));
                        }
                    }
    }
}

// A noisy photo (soft colour clouds at several scales under strong grain,
// as a high-ISO shot): where neighbouring tiles' windows overlap, the fill
// keeps the grain as strong as inside the tiles and as in the photo.  A
// plain mean of two windows' grain is weaker, and the overlaps showed as
// a grid of smooth bands framing the tiles at 200 %.
TEST(Inpainting, OverlapsOfTilesKeepTheGrainOfANoisyPhoto)
{
    const int w = 640, h = 480;
    PixelBuffer16 photo;
    ASSERT_TRUE(photo.Create(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = photo.At(x, y);
            for (int k = 0; k < 3; ++k) {
                const double clouds = 9000.0 * std::sin(x * 0.013 + k) * std::cos(y * 0.017 - 0.5 * k) +
                                      5000.0 * std::sin(x * 0.071 + y * 0.053 + k) +
                                      3000.0 * std::sin(x * 0.041 - y * 0.089 - k);
                p[k] = static_cast<uint16_t>(std::clamp(30000.0 + clouds + 3000.0 * GaussianGrain(x, y, k), 0.0, 65535.0));
            }
            p[3] = 65535;
        }
    SmartErase erase;
    ASSERT_EQ(erase.Run(photo, 220, 140, 200), 1);
    const auto& tiles = erase.alg.Tiles();
    ASSERT_GT(tiles.size(), 4u);
    // Distance to the nearest inner tile border, across or down.
    const auto toBorder = [&](int x, int y) {
        int nearest = 1 << 20;
        for (const InpaintTile& t : tiles) {
            if (t.left > erase.x0) nearest = std::min(nearest, std::abs(x - t.left));
            if (t.top > erase.y0) nearest = std::min(nearest, std::abs(y - t.top));
        }
        return nearest;
    };
    const int margin = CImageInpainting::Geometry(erase.alg.params.patchSize).margin;
    ASSERT_GE(margin, 6);
    // Inside the selection, clear of its soft edge.
    const int x0 = erase.x0 + 8, y0 = erase.y0 + 8, x1 = erase.x1 - 8, y1 = erase.y1 - 8;
    const auto overlap = [&](int x, int y) { return toBorder(x, y) <= margin - 3; };
    const auto inside = [&](int x, int y) { return toBorder(x, y) >= margin + 4; };
    const double inOverlaps = GrainStrength(erase.out, x0, y0, x1, y1, overlap);
    const double inTiles = GrainStrength(erase.out, x0, y0, x1, y1, inside);
    const double inPhoto = GrainStrength(photo, x0, y0, x1, y1, [](int, int) { return true; });
    EXPECT_GT(inOverlaps, 0.9 * inTiles) << "grain in the overlaps " << inOverlaps << ", inside tiles " << inTiles;
    EXPECT_GT(inOverlaps, 0.9 * inPhoto) << "grain in the overlaps " << inOverlaps << ", in the photo " << inPhoto;
    EXPECT_LT(inOverlaps, 1.15 * inPhoto) << "grain in the overlaps " << inOverlaps << ", in the photo " << inPhoto;
    ExpectOutsideUnchanged(erase.out, erase.cut, erase.mask);
}

// A smooth colour gradient that bends at the scale of the tiles (a saddle
// in each channel, the sum of x^2 - y^2, xy and a slope, so that the
// smooth interpolation of the selection's border is the gradient itself)
// under strong grain, behind a 200 x 200 selection at two places.  Every
// tile's window brought a level of its own: the fill came out as a patch
// of colour blocks.  Measured on 8 x 8 means of the fill less the gradient
// (the grain mostly gone): the jumps of that level across the tile borders
// are no larger than elsewhere in the fill and small beside the photo's
// own 1-pixel steps, and the level keeps near the gradient, as near as the
// grain's own 8 x 8 means allow.
TEST(Inpainting, ASmoothGradientWithGrainFillsWithoutBlocks)
{
    const int w = 640, h = 480, side = 200;
    const auto gradient = [](int x, int y, int k) {
        const double u = (x - 320) / 200.0, v = (y - 240) / 200.0;
        const double bend[3] = {9000, -7000, 5000}, twist[3] = {-6000, 8000, 9000};
        return 32000.0 + bend[k] * (u * u - v * v) + twist[k] * u * v + 3000.0 * (k - 1) * u;
    };
    PixelBuffer16 photo;
    ASSERT_TRUE(photo.Create(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = photo.At(x, y);
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<uint16_t>(std::clamp(gradient(x, y, k) + 1200.0 * GaussianGrain(x, y, k), 0.0, 65535.0));
            p[3] = 65535;
        }
    double ownStep = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x + 1 < w; ++x)
            for (int k = 0; k < 3; ++k) ownStep += std::abs(photo.At(x + 1, y)[k] - photo.At(x, y)[k]);
    ownStep /= 3.0 * (w - 1) * h;
    for (const auto& [left, top] : {std::pair{220, 140}, std::pair{300, 200}}) {
        SCOPED_TRACE(testing::Message() << "selection at " << left << "," << top);
        SmartErase erase;
        ASSERT_EQ(erase.Run(photo, left, top, side), 1);
        // The mean of an area of the fill (or of the photo) less the gradient.
        const auto level = [&](const PixelBuffer16& img, int x0, int y0, int bw, int bh, int k) {
            double sum = 0;
            for (int y = y0; y < y0 + bh; ++y)
                for (int x = x0; x < x0 + bw; ++x) sum += img.At(x, y)[k] - gradient(x, y, k);
            return sum / (bw * bh);
        };
        std::vector<int> borders;
        for (const InpaintTile& t : erase.alg.Tiles())
            if (t.left > erase.x0 + 8 && std::find(borders.begin(), borders.end(), t.left) == borders.end())
                borders.push_back(t.left);
        ASSERT_GE(borders.size(), 2u);
        // Across each column position x: 8 x 16 means left and right of it.
        double onBorders = 0, elsewhere = 0;
        int nOn = 0, nElsewhere = 0;
        for (int x = erase.x0 + 16; x + 16 <= erase.x1; x += 4) {
            const bool border = std::find(borders.begin(), borders.end(), x) != borders.end();
            bool near = false;
            for (const int b : borders) near = near || std::abs(x - b) < 12;
            if (near && !border) continue;
            for (int y = erase.y0 + 8; y + 16 <= erase.y1 - 8; y += 16)
                for (int k = 0; k < 3; ++k) {
                    const double jump = std::abs(level(erase.out, x, y, 8, 16, k) - level(erase.out, x - 8, y, 8, 16, k));
                    (border ? onBorders : elsewhere) += jump;
                    ++(border ? nOn : nElsewhere);
                }
        }
        onBorders /= nOn;
        elsewhere /= nElsewhere;
        EXPECT_LT(onBorders, 1.3 * elsewhere) << "level jumps across tile borders " << onBorders << ", elsewhere " << elsewhere;
        EXPECT_LT(onBorders, 0.25 * ownStep) << "level jumps across tile borders " << onBorders << ", the photo's steps " << ownStep;
        // The level of 8 x 8 blocks inside the selection.
        double off = 0, grain = 0;
        int blocks = 0;
        for (int y = erase.y0 + 4; y + 8 <= erase.y1 - 4; y += 8)
            for (int x = erase.x0 + 4; x + 8 <= erase.x1 - 4; x += 8)
                for (int k = 0; k < 3; ++k) {
                    off += std::abs(level(erase.out, x, y, 8, 8, k));
                    grain += std::abs(level(photo, x, y, 8, 8, k));
                    ++blocks;
                }
        EXPECT_LT(off / blocks, 2.0 * grain / blocks)
            << "the fill's level off the gradient by " << off / blocks << ", the grain's own " << grain / blocks;
        ExpectOutsideUnchanged(erase.out, erase.cut, erase.mask);
    }
}

// Spots in photos too small or too thin for a tile's window (12 x 400,
// 400 x 12, 40 x 10, 10 x 40, 16 x 16), at each edge and in the middle,
// filled as the smart erase and the repair tool fill them.  No window of the
// photo fits around such a spot, and the fill failed with the smart erase's
// failure message; it is filled smoothly from around it instead: no pixel
// of the spot keeps the dark blemish or takes the black beyond the photo's
// edge, and nothing outside the area changes.
TEST(Inpainting, ASpotInATinyOrThinPhotoIsStillFilled)
{
    struct Size {
        int w, h;
    };
    struct Place {
        const char* name;
        int across, down;  // -1: left or top edge, 0: middle, 1: right or bottom edge
    };
    const Place places[] = {{"left edge", -1, 0}, {"right edge", 1, 0}, {"top edge", 0, -1}, {"bottom edge", 0, 1},
                            {"middle", 0, 0}};
    for (const Size size : {Size{12, 400}, Size{400, 12}, Size{40, 10}, Size{10, 40}, Size{16, 16}}) {
        const int w = size.w, h = size.h;
        PixelBuffer16 photo;
        ASSERT_TRUE(photo.Create(w, h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint16_t* p = photo.At(x, y);
                p[0] = static_cast<uint16_t>(50000 + 20 * x);
                p[1] = static_cast<uint16_t>(52000 + 25 * y);
                p[2] = static_cast<uint16_t>(56000);
                p[3] = 65535;
            }
        for (const Place& place : places)
            for (const bool smartErase : {true, false}) {
                SCOPED_TRACE(testing::Message() << w << " x " << h << ", " << place.name
                                                << (smartErase ? ", smart erase" : ", repair tool"));
                // A selection a third of each side (at least 3 pixels) or a
                // round spot of radius a sixth of the shorter side (2 at least).
                const int sw = std::max(3, w / 3), sh = std::max(3, h / 3);
                const int x0 = place.across < 0 ? 0 : place.across > 0 ? w - sw : (w - sw) / 2;
                const int y0 = place.down < 0 ? 0 : place.down > 0 ? h - sh : (h - sh) / 2;
                MaskBuffer8 mask;
                if (smartErase) {
                    ASSERT_TRUE(mask.Create(w, h));
                    std::memset(mask.pixels, 0, mask.size);
                    for (int y = y0; y < y0 + sh; ++y) std::memset(mask.Row(y) + x0, 255, static_cast<size_t>(sw));
                } else {
                    // A round brush: full within its radius, fading out over
                    // two pixels.
                    ASSERT_TRUE(mask.Create(w, h));
                    const double r = std::max(2.0, std::min(w, h) / 6.0);
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            const double d = std::hypot(x - (x0 + sw / 2), y - (y0 + sh / 2));
                            mask.Row(y)[x] = static_cast<uint8_t>(std::clamp((r + 2.0 - d) / 2.0, 0.0, 1.0) * 255);
                        }
                }
                PixelBuffer16 spotted, out;
                CImageInpainting alg;
                ASSERT_EQ(FillBlemish(photo, mask, 4000, smartErase, spotted, out, alg), 1);
                ExpectOutsideUnchanged(out, spotted, mask);
                // Where the mask (as the fill used it) is full, the photo's
                // own range.
                int darkest = 65535, filled = 0;
                size_t where = 0;
                for (size_t i = 0; i < mask.size; ++i)
                    if (mask.pixels[i] == 255) {
                        ++filled;
                        for (int k = 0; k < 3; ++k)
                            if (out.pixels[4 * i + k] < darkest) darkest = out.pixels[4 * i + k], where = i;
                    }
                ASSERT_GT(filled, 0);
                EXPECT_GE(darkest, 49000) << "at " << where % w << "," << where / w;
            }
    }
}

// A flat photo is filled with exactly its own colour, whatever was in the
// area: the smart erase's large feathered tiles and the repair tool's small
// ones under a soft brush.
TEST(Inpainting, AFlatPhotoIsFilledWithExactlyItsColour)
{
    const int w = 640, h = 480;
    PixelBuffer16 photo;
    FillFlat(photo, w, h, 21000, 33000, 47000);
    SmartErase erase;
    ASSERT_EQ(erase.Run(photo, 220, 140, 200), 1);
    EXPECT_TRUE(Same(erase.out, photo));

    for (const int32_t P : {8, 14, 30}) {
        SCOPED_TRACE(P);
        PixelBuffer16 spotted, out;
        ASSERT_TRUE(spotted.CopyFrom(photo));
        for (int y = 96; y < 104; ++y)
            for (int x = 316; x < 324; ++x) spotted.At(x, y)[0] = spotted.At(x, y)[1] = spotted.At(x, y)[2] = 9000;
        MaskBuffer8 mask;
        ASSERT_TRUE(mask.Create(w, h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double r = std::hypot(x - 319.5, y - 99.5);
                mask.Row(y)[x] = static_cast<uint8_t>(std::clamp((10.0 - r) / 4.0, 0.0, 1.0) * 255);
            }
        ASSERT_EQ(Inpaint(spotted, out, mask, P), 1);
        EXPECT_TRUE(Same(out, photo));
    }
}

// The fill does not depend on the number of help threads.
TEST(Inpainting, TheFillIsTheSameOnAnyNumberOfHelpThreads)
{
    PixelBuffer16 photo;
    Paint(photo, 640, 480, kTextures[2]);
    PixelBuffer16 first;
    for (const int helpers : {0, 1, 3, 8}) {
        SCOPED_TRACE(helpers);
        ScopedAlgorithmThread thread(helpers);
        SmartErase erase;
        ASSERT_EQ(erase.Run(photo, 220, 140, 200), 1);
        if (!first.HasPixels()) {
            ASSERT_TRUE(first.CopyFrom(erase.out));
        }
        else EXPECT_TRUE(Same(erase.out, first));
    }
}

TEST(Inpainting, AMaskTouchingTheBorderTakesThePaddedPath)
{
    PixelBuffer16 clean, out;
    Stripes(clean, 160, 120);
    for (int32_t P : {3, 8, 12}) {
        SCOPED_TRACE(P);
        MaskBuffer8 mask;
        Disc(mask, 160, 120, 0, 60, 9);
        CImageInpainting alg;
        ASSERT_EQ(Inpaint(clean, out, mask, P, 0, 0, &alg), 1);
        EXPECT_TRUE(alg.TookPaddedPath());
        EXPECT_EQ(out.width, 160);
        EXPECT_EQ(out.height, 120);
        ExpectOutsideUnchanged(out, clean, mask);
        EXPECT_FALSE(alg.Tiles().empty());
    }
}

TEST(Inpainting, RefusalsLeaveTheDestinationUntouched)
{
    PixelBuffer16 src;
    Stripes(src, 90, 90);
    MaskBuffer8 small, big, other;
    Disc(small, 90, 90, 45, 45, 6);
    Disc(big, 90, 90, 45, 45, 32);  // about 40 % of the image
    Disc(other, 80, 90, 40, 45, 6);
    struct Case {
        const char* name;
        MaskBuffer8* mask;
        int32_t P, borderOnly, want;
    };
    const Case cases[] = {
        {"patch size 0", &small, 0, 0, 0},
        {"negative patch size", &small, -7, 0, 0},
        {"patch size too large", &small, 100000, 0, 0},
        {"mask of another size", &other, 10, 0, 0},
        {"area above a third", &big, 10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer16 dst;
        FillFlat(dst, 5, 5, 1, 2, 3, 4);
        EXPECT_EQ(Inpaint(src, dst, *c.mask, c.P, c.borderOnly), c.want);
        EXPECT_EQ(dst.width, 5);
        EXPECT_EQ(dst.At(4, 4)[2], 3);
    }
    // Edge-only mode takes the large area.
    PixelBuffer16 dst;
    EXPECT_EQ(Inpaint(src, dst, big, 10, 1), 1);
    ExpectOutsideUnchanged(dst, src, big);
}

TEST(Inpainting, TheEdgeOnlyModeFillsOnlyTilesOnTheSoftEdge)
{
    PixelBuffer16 src, out;
    Stripes(src, 240, 240);
    // A hard disc of about 45 % of the image, fading out over 10 pixels.
    MaskBuffer8 mask;
    ASSERT_TRUE(mask.Create(240, 240));
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 240; ++x) {
            const double r = std::hypot(x - 120.0, y - 120.0);
            mask.Row(y)[x] = static_cast<uint8_t>(std::clamp((96.0 - r) * 25.5, 0.0, 255.0));
        }
    CImageInpainting alg;
    ASSERT_EQ(Inpaint(src, out, mask, 10, 1, 0, &alg), 1);
    ExpectOutsideUnchanged(out, src, mask);
    // The middle of the disc is far from the soft edge: its tiles are
    // skipped and keep the source.
    for (int y = 110; y < 130; ++y)
        for (int x = 110; x < 130; ++x) ASSERT_EQ(std::memcmp(out.At(x, y), src.At(x, y), 8), 0) << x << "," << y;
    size_t skipped = 0, filled = 0;
    for (const InpaintTile& t : alg.Tiles()) (t.skip ? skipped : filled) += 1;
    EXPECT_GT(skipped, 0u);
    EXPECT_GT(filled, 0u);
}

TEST(Inpainting, FeatheringSoftensTheCallersMask)
{
    PixelBuffer16 src, out;
    Stripes(src, 150, 150);
    MaskBuffer8 mask;
    Disc(mask, 150, 150, 75, 75, 12);
    ASSERT_EQ(Inpaint(src, out, mask, 20, 0, 1), 1);
    // m = 4: sigma 1 leaves grey values on the rim.
    size_t soft = 0;
    for (size_t i = 0; i < mask.size; ++i) soft += mask.pixels[i] > 0 && mask.pixels[i] < 255;
    EXPECT_GT(soft, 40u);
    ExpectOutsideUnchanged(out, src, mask);
}

TEST(Inpainting, AnEmptyOrOnePixelWideMaskFillsNothing)
{
    PixelBuffer16 src, out;
    Stripes(src, 100, 80);
    MaskBuffer8 mask;
    ASSERT_TRUE(mask.Create(100, 80));
    std::memset(mask.pixels, 0, mask.size);
    ASSERT_EQ(Inpaint(src, out, mask, 10), 1);
    EXPECT_TRUE(Same(out, src));
    for (int y = 30; y < 50; ++y) mask.Row(y)[50] = 255;
    CImageInpainting alg;
    ASSERT_EQ(Inpaint(src, out, mask, 10, 0, 0, &alg), 1);
    EXPECT_TRUE(alg.Tiles().empty());
    EXPECT_TRUE(Same(out, src));
}

namespace {

std::atomic<int> g_searchChunks{0};
CAlgorithm* g_inpainting = nullptr;

// Cancels at the 60th chunk of the inpainting's own window searches (the
// blurs of its masks are other algorithms).
void CancelInTheTileLoop(CAlgorithm* algorithm, int32_t, int32_t)
{
    if (algorithm == g_inpainting && g_searchChunks.fetch_add(1) == 60) GetAlgorithmThread().Cancel();
}

}  // namespace

TEST(Inpainting, ACancelInTheTileLoopKeepsTheTilesFilledAndNothingOutside)
{
    PixelBuffer16 src, dst;
    Stripes(src, 400, 300);
    MaskBuffer8 mask;
    Disc(mask, 400, 300, 200, 150, 40);
    for (size_t i = 0; i < src.count; ++i)
        if (mask.pixels[i]) src.pixels[4 * i + 2] = 65535;  // a red cut no fill gives back

    ScopedAlgorithmThread thread(2);
    RecordingListener listener;
    ScopedListener scoped(&listener);
    CImageInpainting alg;
    alg.params.mask = &mask;
    alg.params.patchSize = 10;
    g_inpainting = &alg;
    g_searchChunks = 0;
    SetChunkObserver(CancelInTheTileLoop);
    ASSERT_EQ(StartAlgorithm(&alg, &src, &dst, nullptr, 4), 1);
    GetAlgorithmThread().WaitWhileBusy();
    SetChunkObserver(nullptr);
    intptr_t result = -1;
    for (const auto& m : listener.Messages())
        if (m.wParam == 1004) result = m.lParam;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(alg.WasCancelled(), 1);
    ExpectOutsideUnchanged(dst, src, mask);
    size_t filled = 0, open = 0;
    for (size_t i = 0; i < src.count; ++i) {
        if (!mask.pixels[i]) continue;
        (dst.pixels[4 * i + 2] != 65535 ? filled : open) += 1;
    }
    EXPECT_GT(filled, 0u);
    EXPECT_GT(open, 0u);
}

TEST(Inpainting, ThePatchSizeEstimate)
{
    MaskBuffer8 stroke;
    ASSERT_TRUE(stroke.Create(300, 200));
    std::memset(stroke.pixels, 0, stroke.size);
    for (int y = 99; y < 102; ++y)
        for (int x = 40; x < 260; ++x) stroke.Row(y)[x] = 255;
    EXPECT_EQ(EstimatePatchSize(stroke), 8);

    MaskBuffer8 disc;
    Disc(disc, 600, 600, 300, 300, 200);
    EXPECT_EQ(EstimatePatchSize(disc), 63);

    // A band 40 pixels wide blurs away between sigma 8 and 64.
    MaskBuffer8 band;
    ASSERT_TRUE(band.Create(400, 400));
    std::memset(band.pixels, 0, band.size);
    for (int y = 180; y < 220; ++y) std::memset(band.Row(y) + 20, 255, 360);
    const int32_t s = EstimatePatchSize(band);
    EXPECT_GT(s, 8);
    EXPECT_LT(s, 63);
}

}  // namespace inpaintingtest
