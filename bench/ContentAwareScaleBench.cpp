// Content-aware scale of a 12-megapixel photo-like picture (smooth sky and
// ground, a few busy textured objects, mild noise) to 80 % width.
//
// Ours: the first run (the seam search on the half-size grey copy, then the
// build at full size on the help threads) and a further build from the
// same seam orders (to 90 % and 85 % width in turn) timed apart.
// Peer: liblqr (the seam-carving library behind ImageMagick's
// -liquid-rescale), 16-bit RGBA, its defaults (one-pixel steps, no
// rigidity), single-threaded: a carver made and resized to 80 % width and
// its result read out, on the photo and on the photo halved (our seams are
// searched at half size, so the halved run is the like-for-like search);
// and further resizes of a carver already at 80 % (to 90 % and 85 % in
// turn).
// With BV_BENCH_OUT set to a folder, the two 80 % results of the photo are
// saved there side by side for looking at.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MagickCommand.h"
#include "WorkingImage.h"
#include "algorithms/geometry/CContentAwareScale.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/system/WideString.h"

#ifdef BV_HAVE_LQR
#include <lqr.h>
#endif

namespace {

constexpr int kPhotoW = 4240, kPhotoH = 2830;  // 12 megapixels

int TargetWidth(int width, int percent) { return width * percent / 100; }

// A photo-like picture: smooth gradients, textured discs, mild noise.
// Halved: the same scene at half size.
const PixelBuffer16& Photo(bool halved)
{
    static PixelBuffer16* photos[2] = {};
    PixelBuffer16*& p = photos[halved ? 1 : 0];
    if (p) return *p;
    p = new PixelBuffer16;
    const int w = halved ? kPhotoW / 2 : kPhotoW, h = halved ? kPhotoH / 2 : kPhotoH;
    const double s = static_cast<double>(kPhotoW) / w;  // scene units a pixel
    p->Create(w, h);
    struct Disc {
        double x, y, r;
    };
    const Disc discs[] = {{900, 1700, 380}, {2100, 1500, 260}, {3300, 1900, 450}, {2700, 800, 150}};
    uint32_t noise = 4848;
    for (int y = 0; y < h; ++y) {
        uint16_t* row = p->Row(y);
        const double sy = y * s;
        for (int x = 0; x < w; ++x) {
            const double sx = x * s;
            noise = noise * 1664525u + 1013904223u;
            const double n = static_cast<double>((noise >> 24) & 0xFF) - 128.0;
            double r, g, b;
            if (sy < 1300) {  // sky
                const double t = sy / 1300;
                r = 20000 + 15000 * t, g = 30000 + 12000 * t, b = 60000 - 8000 * t;
            } else {  // ground, gently shaded
                const double t = (sy - 1300) / 1530;
                r = 18000 + 6000 * std::sin(sx * 0.002), g = 30000 - 9000 * t, b = 12000 + 3000 * t;
            }
            for (const Disc& d : discs) {
                const double dx = sx - d.x, dy = sy - d.y;
                if (dx * dx + dy * dy < d.r * d.r) {
                    const double tex = std::sin(sx * 0.35) * std::cos(sy * 0.29) + 0.5 * std::sin((sx + sy) * 0.9);
                    r = 32000 + 14000 * tex, g = 22000 + 10000 * tex, b = 16000 - 6000 * tex;
                }
            }
            row[4 * x + 0] = static_cast<uint16_t>(std::clamp(b + 60 * n, 0.0, 65535.0));
            row[4 * x + 1] = static_cast<uint16_t>(std::clamp(g + 60 * n, 0.0, 65535.0));
            row[4 * x + 2] = static_cast<uint16_t>(std::clamp(r + 60 * n, 0.0, 65535.0));
            row[4 * x + 3] = 65535;
        }
    }
    return *p;
}

int OursRun(CContentAwareScale& c, const PixelBuffer16& src, PixelBuffer16& dst, int width)
{
    c.params.width = width;
    c.params.height = src.height;
    c.params.analyseOnly = 0;
    c.SetImages(const_cast<PixelBuffer16*>(&src), &dst, nullptr);
    return c.Run();
}

void BM_ContentScale_OursFirstRun(benchmark::State& state)
{
    EnsureHelpThreads();
    const PixelBuffer16& src = Photo(false);
    for (auto _ : state) {
        CContentAwareScale c;
        PixelBuffer16 dst;
        if (!OursRun(c, src, dst, TargetWidth(src.width, 80)) || dst.width != TargetWidth(src.width, 80)) {
            state.SkipWithError("scale failed");
            return;
        }
        benchmark::DoNotOptimize(dst.pixels);
    }
}

void BM_ContentScale_OursFurtherBuild(benchmark::State& state)
{
    EnsureHelpThreads();
    const PixelBuffer16& src = Photo(false);
    CContentAwareScale c;
    PixelBuffer16 dst;
    if (!OursRun(c, src, dst, TargetWidth(src.width, 80))) {
        state.SkipWithError("scale failed");
        return;
    }
    int turn = 0;
    for (auto _ : state) {
        PixelBuffer16 further;
        if (!OursRun(c, src, further, TargetWidth(src.width, turn++ % 2 ? 85 : 90))) {
            state.SkipWithError("build failed");
            return;
        }
        benchmark::DoNotOptimize(further.pixels);
    }
}

BENCHMARK(BM_ContentScale_OursFirstRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ContentScale_OursFurtherBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

#ifdef BV_HAVE_LQR
struct Carver {
    LqrCarver* c = nullptr;
    explicit Carver(const PixelBuffer16& src)
    {
        // Preserved: liblqr copies the pixels and leaves ours alone.
        c = lqr_carver_new_ext(src.pixels, src.width, src.height, 4, LQR_COLDEPTH_16I);
        if (!c) return;
        lqr_carver_set_preserve_input_image(c);
        if (lqr_carver_init(c, 1, 0) != LQR_OK) {
            lqr_carver_destroy(c);
            c = nullptr;
        }
    }
    ~Carver()
    {
        if (c) lqr_carver_destroy(c);
    }
    Carver(const Carver&) = delete;
    Carver& operator=(const Carver&) = delete;

    // Resizes and reads the result out into `out` (width x height x 4).
    bool ResizeInto(int width, int height, std::vector<uint16_t>& out)
    {
        if (lqr_carver_resize(c, width, height) != LQR_OK) return false;
        out.resize(static_cast<size_t>(width) * height * 4);
        lqr_carver_scan_reset(c);
        gint x = 0, y = 0;
        void* rgb = nullptr;
        while (lqr_carver_scan_ext(c, &x, &y, &rgb)) {
            if (x < 0 || y < 0 || x >= width || y >= height) return false;
            std::memcpy(&out[(static_cast<size_t>(y) * width + x) * 4], rgb, 4 * sizeof(uint16_t));
        }
        return true;
    }
};

// With BV_BENCH_OUT naming a folder, ours and liblqr's results at 80 %
// width are written there side by side (ours left), as one PNG.
void SaveSideBySide(const std::vector<uint16_t>& theirs, int width, int height, benchmark::State& state)
{
    const char* folder = std::getenv("BV_BENCH_OUT");
    if (!folder || !*folder) return;
    EnsureHelpThreads();
    CContentAwareScale c;
    PixelBuffer16 ours;
    PixelBuffer8 both;
    constexpr int kGap = 16;
    if (!OursRun(c, Photo(false), ours, width) || ours.width != width || ours.height != height ||
        !both.Create(2 * width + kGap, height))
        return;
    std::memset(both.pixels, 255, both.size);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = both.Row(y);
        const uint16_t* a = ours.Row(y);
        const uint16_t* b = theirs.data() + static_cast<size_t>(y) * width * 4;
        for (int i = 0; i < width * 4; ++i) {
            row[i] = static_cast<uint8_t>(a[i] >> 8);
            row[(width + kGap) * 4 + i] = static_cast<uint8_t>(b[i] >> 8);
        }
    }
    const std::string path = std::string(folder) + "/content-scale-80-ours-liblqr.png";
    if (both.SaveFile(FromUtf8(path), false)) state.SetLabel(path);
}

// Arg 0: the photo, 1: the photo halved.
void BM_ContentScale_Lqr(benchmark::State& state)
{
    const PixelBuffer16& src = Photo(state.range(0) != 0);
    std::vector<uint16_t> out;
    for (auto _ : state) {
        Carver carver(src);
        if (!carver.c || !carver.ResizeInto(TargetWidth(src.width, 80), src.height, out)) {
            state.SkipWithError("liblqr failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    if (state.range(0) == 0) SaveSideBySide(out, TargetWidth(src.width, 80), src.height, state);
}

void BM_ContentScale_LqrFurtherResize(benchmark::State& state)
{
    const PixelBuffer16& src = Photo(false);
    Carver carver(src);
    std::vector<uint16_t> out;
    if (!carver.c || !carver.ResizeInto(TargetWidth(src.width, 80), src.height, out)) {
        state.SkipWithError("liblqr failed");
        return;
    }
    int turn = 0;
    for (auto _ : state) {
        if (!carver.ResizeInto(TargetWidth(src.width, turn++ % 2 ? 85 : 90), src.height, out)) {
            state.SkipWithError("liblqr failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_ContentScale_Lqr)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ContentScale_LqrFurtherResize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
#endif

// ImageMagick's `convert -liquid-rescale 80x100%` (liblqr inside, as this
// machine's ImageMagick is built with it) run as a command on a 16-bit PPM
// of the photo; Arg 0 is the plain read and write, to be taken off.
void BM_ContentScale_MagickLiquidRescale(benchmark::State& state)
{
    if (!HaveConvert()) {
        state.SkipWithError("no ImageMagick convert");
        return;
    }
    static MagickFolder folder;
    static const std::string in = folder.File("in.ppm"), out = folder.File("out.ppm");
    static const bool written = folder.ok() && folder.WritePpm16(in, Photo(false));
    if (!written) {
        state.SkipWithError("could not write the picture");
        return;
    }
    const std::string op = state.range(0) ? " -liquid-rescale 80x100%" : "";
    for (auto _ : state)
        if (!RunQuietly("convert " + in + op + " " + out)) state.SkipWithError("convert failed");
}
BENCHMARK(BM_ContentScale_MagickLiquidRescale)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
