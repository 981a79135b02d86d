// Edge-directed enlargement and iterative deconvolution against libvips,
// OpenCV, ImageMagick and scikit-image.
//
// Quality (BM_EnlargeQuality/<method>/<image>/<factor>): the photographs
// scikit-image ships (astronaut, coffee, chelsea, as 16-bit working images)
// and a synthetic chart of slanted edges and fine lines are reduced by area
// averaging to a third or a half and enlarged back; the counters give PSNR
// (dB, over R, G, B of the 8-bit sRGB form) and SSIM (of its grey) against
// the original.  The centre crops of every method are written side by side
// to enlarge-crops/<image>-x<factor>.png in the working folder.
//
// Speed: 3x of a 2-megapixel image, 2x of a 6-megapixel one and the best
// quality method from 6 to 24 megapixels, against the peers' resize to the
// same size.  The peers run one separable kernel; ours finds edge
// directions first, so read each time beside the quality it reaches.
//
// Deconvolution: a photograph blurred with the 5 x 5 kernel of the 3x
// enlarger's finishing step, restored by ours (3 pre-iterations and 8
// bounded ones for luma, as the finishing step runs it) and by
// skimage.restoration.richardson_lucy with the same kernel and 11
// iterations on each channel (22 kernel passes a channel, as our luma);
// counters give the PSNR before and after, and the peer's time.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ProcessorNote.h"
#include "WorkingImage.h"
#include "algorithms/enlarge/C2XEnlarge.h"
#include "algorithms/geometry/CImageSize.h"
#include "algorithms/base/KernelVectors.h"
#include "algorithms/enlarge/CIterAntiBlur.h"
#include "algorithms/enlarge/CX3Enlarge.h"
#include "core/codec/ImageFile.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/pixels/PlaneBuffer16.h"
#include "platform/system/WideString.h"

#ifdef BV_HAVE_VIPS
#include <vips/vips.h>

#include "VipsThumbnailPeer.h"
#endif
#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr const char* kSkimageData = "/usr/lib/python3/dist-packages/skimage/data/";
constexpr const char* kPython = "/usr/bin/python3";

enum Method : int {
    kOurs3x = 0,
    kOursMethod5 = 1,
    kOursMethod4 = 2,
    kVipsLanczos3 = 3,
    kCvCubic = 4,
    kCvLanczos4 = 5,
    kMagickLanczos = 6,
    // Method 5 with the loops narrowed to eight floats (what a processor
    // without AVX-512 runs), beside the widest ones.
    kOursMethod5EightWide = 7,
    kMethods = 8,
};
const char* const kMethodNames[kMethods] = {"ours 3x",     "ours method 5", "ours method 4",  "vips lanczos3",
                                            "cv cubic",    "cv lanczos4",   "magick lanczos", "ours method 5 eight-wide"};
const char* const kImageNames[4] = {"astronaut", "coffee", "chelsea", "chart"};

// The synthetic chart: slanted edges at several angles, fine lines and a
// patch of one-pixel checks.
void MakeChart(PixelBuffer16& img)
{
    const int32_t n = 600;
    img.Create(n, n);
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
            uint16_t* p = img.At(x, y);
            uint16_t v = 6000;
            const int32_t qx = x / 300, qy = y / 300;
            const double angle[4] = {0.09, 0.52, 0.79, 1.05};
            const double a = angle[qy * 2 + qx];
            const double cx = x % 300 - 150.0, cy = y % 300 - 150.0;
            const double d = cx * std::cos(a) - cy * std::sin(a);
            if (std::fmod(std::abs(d), 40.0) < 20.0) v = 52000;
            if (qx == 1 && qy == 1 && (x + 3 * y) % 9 == 0) v = 20000;  // fine slanted lines
            if (x > 250 && x < 350 && y > 250 && y < 350 && ((x ^ y) & 1)) v = 40000;
            p[0] = v;
            p[1] = static_cast<uint16_t>(v * 3 / 4 + 4000);
            p[2] = static_cast<uint16_t>(65535 - v);
            p[3] = 65535;
        }
}

// The test image, cropped to a multiple of 6 on each side.
const PixelBuffer16& QualityImage(int which)
{
    static std::map<int, PixelBuffer16> cache;
    auto it = cache.find(which);
    if (it != cache.end()) return it->second;
    PixelBuffer16 full;
    if (which < 3) {
        LoadImageFile16(FromUtf8(std::string(kSkimageData) + kImageNames[which] + ".png"), &full);
    } else {
        MakeChart(full);
    }
    PixelBuffer16& out = cache[which];
    if (!full.HasPixels()) return out;
    const int32_t w = full.width / 6 * 6, h = full.height / 6 * 6;
    out.Create(w, h);
    for (int32_t y = 0; y < h; ++y) std::memcpy(out.Row(y), full.Row(y), size_t(w) * 8);
    return out;
}

// ------------------------------------------------------------ peers

bool WritePpm16(const std::string& path, const PixelBuffer16& img)
{
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << img.width << " " << img.height << "\n65535\n";
    std::vector<uint8_t> row(size_t(img.width) * 6);
    for (int32_t y = 0; y < img.height; ++y) {
        const uint16_t* p = img.Row(y);
        for (int32_t x = 0; x < img.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const uint16_t v = p[size_t(x) * 4 + size_t(2 - c)];
                row[size_t(x) * 6 + size_t(c) * 2] = uint8_t(v >> 8);
                row[size_t(x) * 6 + size_t(c) * 2 + 1] = uint8_t(v & 255);
            }
        f.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
    }
    return bool(f);
}

bool ReadPpm16(const std::string& path, PixelBuffer16& img)
{
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    f >> magic >> w >> h >> maxval;
    f.get();
    if (magic != "P6" || maxval != 65535 || w < 1 || h < 1 || !img.Create(w, h)) return false;
    std::vector<uint8_t> row(size_t(w) * 6);
    for (int32_t y = 0; y < h; ++y) {
        f.read(reinterpret_cast<char*>(row.data()), std::streamsize(row.size()));
        uint16_t* p = img.Row(y);
        for (int32_t x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c)
                p[size_t(x) * 4 + size_t(2 - c)] =
                    uint16_t(row[size_t(x) * 6 + size_t(c) * 2] << 8 | row[size_t(x) * 6 + size_t(c) * 2 + 1]);
            p[size_t(x) * 4 + 3] = 65535;
        }
    }
    return bool(f);
}

std::string ScratchFolder()
{
    static std::string folder = [] {
        char tmpl[] = "/tmp/bv-enlarge-bench-XXXXXX";
        const char* made = mkdtemp(tmpl);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

// Runs a program (no shell; looked up on the PATH) and waits for it; true
// when it exits with 0.
bool RunProgram(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool MagickResize(const PixelBuffer16& src, PixelBuffer16& dst, int32_t W, int32_t H)
{
    const std::string in = ScratchFolder() + "/in.ppm", out = ScratchFolder() + "/out.ppm";
    if (!WritePpm16(in, src)) return false;
    const std::string size = std::to_string(W) + "x" + std::to_string(H) + "!";
    if (!RunProgram({"convert", in, "-filter", "Lanczos", "-resize", size, "-depth", "16", out}))
        return false;
    return ReadPpm16(out, dst);
}

#ifdef BV_HAVE_VIPS
bool VipsStarted()
{
    static const bool started = VIPS_INIT("bv_bench") == 0;
    return started;
}

bool VipsResize(const PixelBuffer16& src, PixelBuffer16& dst, int32_t W, int32_t H)
{
    if (!VipsStarted()) return false;
    VipsImage* in = vips_image_new_from_memory(src.pixels, src.size, src.width, src.height, 4, VIPS_FORMAT_USHORT);
    VipsImage* out = nullptr;
    const double hs = double(W) / src.width, vs = double(H) / src.height;
    bool ok = in && vips_resize(in, &out, hs, "vscale", vs, "kernel", VIPS_KERNEL_LANCZOS3, nullptr) == 0;
    // vips writes its tiles straight into dst, on its own threads, as our
    // methods write theirs: a buffer of its own and a copy out of it would
    // charge vips for first touching a second 192 MB image (about 0.6 s on
    // a machine whose page faults are slow).
    ok = ok && out->Bands == 4 && out->BandFmt == VIPS_FORMAT_USHORT && dst.Create(out->Xsize, out->Ysize);
    if (ok) {
        VipsImage* into = vips_image_new_from_memory(dst.pixels, dst.size, dst.width, dst.height, 4, VIPS_FORMAT_USHORT);
        ok = into && vips_image_write(out, into) == 0;
        if (into) g_object_unref(into);
    }
    if (out) g_object_unref(out);
    if (in) g_object_unref(in);
    return ok;
}
#endif

#ifdef BV_HAVE_OPENCV
bool CvResize(const PixelBuffer16& src, PixelBuffer16& dst, int32_t W, int32_t H, int interpolation)
{
    if (!dst.Create(W, H)) return false;
    const cv::Mat in(src.height, src.width, CV_16UC4, src.pixels);
    cv::Mat out(H, W, CV_16UC4, dst.pixels);
    cv::resize(in, out, cv::Size(W, H), 0, 0, interpolation);
    return out.data == reinterpret_cast<uchar*>(dst.pixels);
}
#endif

bool Enlarge(int method, const PixelBuffer16& src, PixelBuffer16& dst, int32_t W, int32_t H)
{
    switch (method) {
    case kOurs3x: {
        if (W != 3 * src.width || H != 3 * src.height) return false;
        CX3Enlarge x3;
        x3.params.grain = 0;
        return x3.Enlarge(src, dst);
    }
    case kOursMethod5: {
        if (W != 2 * src.width || H != 2 * src.height) return false;
        CImageSize a;
        return a.EnlargeDouble(&src, &dst);
    }
    case kOursMethod5EightWide: {
        if (W != 2 * src.width || H != 2 * src.height) return false;
        LimitKernelVectors(KernelVectors::Avx2);
        CImageSize a;
        const bool ok = a.EnlargeDouble(&src, &dst);
        LimitKernelVectors(KernelVectors::Avx512);
        return ok;
    }
    case kOursMethod4: {
        CImageSize a;
        return a.EnlargeInStrips(&src, &dst, W, H);
    }
    case kMagickLanczos: return MagickResize(src, dst, W, H);
#ifdef BV_HAVE_VIPS
    case kVipsLanczos3: return VipsResize(src, dst, W, H);
#endif
#ifdef BV_HAVE_OPENCV
    case kCvCubic: return CvResize(src, dst, W, H, cv::INTER_CUBIC);
    case kCvLanczos4: return CvResize(src, dst, W, H, cv::INTER_LANCZOS4);
#endif
    default: return false;
    }
}

// ------------------------------------------------------------ measures

double Psnr8(const PixelBuffer8& a, const PixelBuffer8& b)
{
    double se = 0;
    size_t n = 0;
    for (size_t i = 0; i < size_t(a.width) * a.height; ++i)
        for (int c = 0; c < 3; ++c) {
            const double d = double(a.pixels[i * 4 + size_t(c)]) - b.pixels[i * 4 + size_t(c)];
            se += d * d;
            ++n;
        }
    return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(n) / se);
}

// SSIM of the grey images: Gaussian windows of sigma 1.5 (11 x 11).
double Ssim8(const PixelBuffer8& a, const PixelBuffer8& b)
{
    const int32_t w = a.width, h = a.height;
    std::vector<double> x(size_t(w) * h), y(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        const uint8_t* p = a.pixels + i * 4;
        const uint8_t* q = b.pixels + i * 4;
        x[i] = 0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0];
        y[i] = 0.299 * q[2] + 0.587 * q[1] + 0.114 * q[0];
    }
    double g[11], gs = 0;
    for (int i = 0; i < 11; ++i) gs += g[i] = std::exp(-(i - 5) * (i - 5) / (2 * 1.5 * 1.5));
    for (double& v : g) v /= gs;
    auto blur = [&](const std::vector<double>& in) {
        std::vector<double> t(in.size()), out(in.size());
        for (int32_t r = 0; r < h; ++r)
            for (int32_t c = 0; c < w; ++c) {
                double s = 0;
                for (int i = 0; i < 11; ++i) s += g[i] * in[size_t(r) * w + size_t(std::clamp(c + i - 5, 0, w - 1))];
                t[size_t(r) * w + size_t(c)] = s;
            }
        for (int32_t r = 0; r < h; ++r)
            for (int32_t c = 0; c < w; ++c) {
                double s = 0;
                for (int i = 0; i < 11; ++i) s += g[i] * t[size_t(std::clamp(r + i - 5, 0, h - 1)) * w + size_t(c)];
                out[size_t(r) * w + size_t(c)] = s;
            }
        return out;
    };
    std::vector<double> xx(x.size()), yy(x.size()), xy(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        xx[i] = x[i] * x[i];
        yy[i] = y[i] * y[i];
        xy[i] = x[i] * y[i];
    }
    const std::vector<double> mx = blur(x), my = blur(y), sxx = blur(xx), syy = blur(yy), sxy = blur(xy);
    const double c1 = std::pow(0.01 * 255, 2), c2 = std::pow(0.03 * 255, 2);
    double sum = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double vx = sxx[i] - mx[i] * mx[i], vy = syy[i] - my[i] * my[i], cxy = sxy[i] - mx[i] * my[i];
        sum += ((2 * mx[i] * my[i] + c1) * (2 * cxy + c2)) / ((mx[i] * mx[i] + my[i] * my[i] + c1) * (vx + vy + c2));
    }
    return sum / double(x.size());
}

// The crops of one image and factor, gathered method by method (the
// original first).
struct CropSheet {
    PixelBuffer8 sheet;
    int filled = 0;
};
std::map<std::string, CropSheet> g_sheets;
constexpr int32_t kCrop = 160;

void AddCrop(const std::string& key, int slot, const PixelBuffer8& img)
{
    CropSheet& s = g_sheets[key];
    if (!s.sheet.HasPixels()) {
        s.sheet.Create((kCrop + 4) * (kMethods + 1), kCrop);
        std::memset(s.sheet.pixels, 255, size_t(s.sheet.width) * kCrop * 4);
    }
    const int32_t x0 = std::max(0, img.width / 2 - kCrop / 2), y0 = std::max(0, img.height / 2 - kCrop / 2);
    for (int32_t y = 0; y < kCrop && y0 + y < img.height; ++y)
        for (int32_t x = 0; x < kCrop && x0 + x < img.width; ++x)
            std::memcpy(s.sheet.pixels + (size_t(y) * s.sheet.width + size_t(slot * (kCrop + 4) + x)) * 4,
                        img.pixels + (size_t(y0 + y) * img.width + size_t(x0 + x)) * 4, 4);
    // Written again with every crop added: the last run leaves them all.
    ++s.filled;
    mkdir("enlarge-crops", 0755);
    s.sheet.SaveFile(FromUtf8("enlarge-crops/" + key + ".png"), false);
}

void BM_EnlargeQuality(benchmark::State& state)
{
    EnsureHelpThreads();
    const int method = int(state.range(0)), which = int(state.range(1)), factor = int(state.range(2));
    const PixelBuffer16& original = QualityImage(which);
    if (!original.HasPixels()) {
        state.SkipWithError("test image missing");
        return;
    }
    PixelBuffer16 small, big;
    CImageSize reduce;
    reduce.ResizeAreaAverage(&original, &small, original.width / factor, original.height / factor);
    bool ok = true;
    for (auto _ : state) ok = Enlarge(method, small, big, original.width, original.height);
    if (!ok || big.width != original.width || big.height != original.height) {
        state.SkipWithError("method does not apply or failed");
        return;
    }
    PixelBuffer8 a, b;
    original.ConvertTo8(&a);
    big.ConvertTo8(&b);
    state.counters["psnr_dB"] = Psnr8(a, b);
    state.counters["ssim"] = Ssim8(a, b);
    const std::string key = std::string(kImageNames[which]) + "-x" + std::to_string(factor);
    if (g_sheets[key].filled == 0) AddCrop(key, 0, a);
    AddCrop(key, method + 1, b);
    state.SetLabel(std::string(kMethodNames[method]) + ", " + kImageNames[which] + " x" + std::to_string(factor));
}

void QualityArgs(benchmark::internal::Benchmark* b)
{
    for (int image = 0; image < 4; ++image)
        for (int factor : {3, 2})
            for (int method = 0; method < kMethods; ++method) {
                if (method == kOurs3x && factor != 3) continue;
                if (method == kOursMethod5 && factor != 2) continue;
                if (method == kOursMethod5EightWide) continue;  // the same pixels as method 5
                b->Args({method, image, factor});
            }
}
BENCHMARK(BM_EnlargeQuality)->Apply(QualityArgs)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ------------------------------------------------------------ speed

// The top-left w x h of the working image.
const PixelBuffer16& SpeedSource(int32_t w, int32_t h)
{
    static std::map<std::pair<int32_t, int32_t>, PixelBuffer16> cache;
    PixelBuffer16& img = cache[{w, h}];
    if (!img.HasPixels()) {
        const PixelBuffer16& full = BenchWorkingImage();
        img.Create(w, h);
        for (int32_t y = 0; y < h; ++y) std::memcpy(img.Row(y), full.Row(y), size_t(w) * 8);
    }
    return img;
}

// Arg 0: 3x of 1632 x 1224 (2 Mpx); 1: 2x of 3000 x 2000 (6 Mpx); 2: 3000 x
// 2000 to 6000 x 4000 (24 Mpx).
void BM_EnlargeSpeed(benchmark::State& state)
{
    EnsureHelpThreads();
    const int method = int(state.range(0)), which = int(state.range(1));
    const int32_t sw = which == 0 ? 1632 : 3000, sh = which == 0 ? 1224 : 2000;
    const int32_t k = which == 0 ? 3 : 2;
    const PixelBuffer16& src = SpeedSource(sw, sh);
    PixelBuffer16 dst;
    for (auto _ : state) {
        if (!Enlarge(method, src, dst, k * sw, k * sh)) {
            state.SkipWithError("method does not apply or failed");
            return;
        }
        benchmark::DoNotOptimize(dst.pixels);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(k * sw) * int64_t(k * sh));
    state.SetLabel(std::string(kMethodNames[method]) + (which == 0 ? ", 3x of 2 Mpx" : which == 1 ? ", 2x of 6 Mpx" : ", 6 to 24 Mpx"));
}
BENCHMARK(BM_EnlargeSpeed)
    ->Args({kOurs3x, 0})->Args({kOursMethod4, 0})->Args({kVipsLanczos3, 0})->Args({kCvCubic, 0})->Args({kCvLanczos4, 0})
    ->Args({kOursMethod5, 1})->Args({kVipsLanczos3, 1})->Args({kCvCubic, 1})->Args({kCvLanczos4, 1})
    ->Args({kOursMethod4, 2})->Args({kVipsLanczos3, 2})->Args({kCvCubic, 2})->Args({kCvLanczos4, 2})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Method 5 (2x of 3000 x 2000) beside libvips' lanczos3 and OpenCV's cubic
// and lanczos4 at one thread count (args: method, threads): ours on the
// calling thread and threads - 1 help threads, vips_concurrency_set and
// cv::setNumThreads to the same count.  Each run happens in a child
// process, so `peak MB` is that run's own getrusage high-water mark above
// the child's start (the 48 MB source and the 192 MB result included, the
// benchmark's other images not).
void BM_Method5Speed(benchmark::State& state)
{
    const int method = int(state.range(0)), threads = int(state.range(1));
    // No help thread runs across the fork: the child starts its own.
    ScopedHelpThreads helpers(0);
#ifdef BV_HAVE_VIPS
    VipsThreads vipsThreads(threads);
#endif
#ifdef BV_HAVE_OPENCV
    const int cvBefore = cv::getNumThreads();
    cv::setNumThreads(threads);
#endif
    const PixelBuffer16& src = SpeedSource(3000, 2000);
    double seconds = 0, peakMb = 0, cpuSeconds = 0, faults = 0, digest = 0;
    for (auto _ : state) {
        int pipe[2];
        if (::pipe(pipe) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t child = fork();
        if (child == 0) {
            ::close(pipe[0]);
            if (threads > 1) GetAlgorithmThread().Start(threads - 1);
#ifdef BV_HAVE_VIPS
            // vips's start (about 40 ms of loading its modules) is not part of the resize.
            if (method == kVipsLanczos3) VipsStarted();
#endif
            rusage before{}, after{};
            getrusage(RUSAGE_SELF, &before);
            const auto t0 = std::chrono::steady_clock::now();
            PixelBuffer16 dst;
            const bool ok = Enlarge(method, src, dst, 2 * src.width, 2 * src.height);
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            getrusage(RUSAGE_SELF, &after);
            auto cpu = [](const rusage& u) {
                return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
            };
            // The result's bytes as a 48-bit FNV-1a digest (exact in a double),
            // to set the runs of each vector width side by side.
            uint64_t bytes = 0xcbf29ce484222325ull;
            if (ok)
                for (size_t i = 0; i < dst.size; ++i) bytes = (bytes ^ reinterpret_cast<const uint8_t*>(dst.pixels)[i]) * 0x100000001b3ull;
            const double out[5] = {ok ? s : -1.0, double(after.ru_maxrss - before.ru_maxrss) / 1024.0 + 48.0,
                                   cpu(after) - cpu(before), double(after.ru_minflt - before.ru_minflt),
                                   double(bytes >> 16)};
            (void)!::write(pipe[1], out, sizeof out);
            _exit(0);
        }
        ::close(pipe[1]);
        double in[5] = {-1, 0, 0, 0, 0};
        const bool got = ::read(pipe[0], in, sizeof in) == ssize_t(sizeof in);
        ::close(pipe[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (!got || in[0] < 0) {
            state.SkipWithError("method does not apply or failed");
            return;
        }
        seconds = in[0];
        peakMb = in[1];
        cpuSeconds = in[2];
        faults = in[3];
        digest = in[4];
        state.SetIterationTime(seconds);
    }
#ifdef BV_HAVE_OPENCV
    cv::setNumThreads(cvBefore);
#endif
    state.counters["peak MB"] = peakMb;
    // CPU seconds of all the run's threads over its wall seconds: below the
    // thread count, the rest is time spent waiting (or descheduled).
    state.counters["cpu s"] = cpuSeconds;
    state.counters["cpu/wall"] = seconds > 0 ? cpuSeconds / seconds : 0;
    // Pages first touched (minor faults): each costs the kernel's time, far
    // more on some virtual machines than on others.
    state.counters["faults"] = faults;
    const bool ours = method == kOursMethod5 || method == kOursMethod5EightWide;
    char hex[20];
    std::snprintf(hex, sizeof hex, "%012llx", static_cast<unsigned long long>(digest));
    const int width = method == kOursMethod5 && KernelVectorsInUse() == KernelVectors::Avx512 ? 16 : 8;
    if (method == kOursMethod5EightWide) LimitKernelVectors(KernelVectors::Avx2);
    const std::string rows = CIterAntiBlur::MirroredRowsName();
    LimitKernelVectors(KernelVectors::Avx512);
    state.SetLabel(std::string(kMethodNames[method]) + ", 2x of 6 Mpx, " + std::to_string(threads) + " threads" +
                   (ours ? ", hand loops " + std::to_string(width) + "-wide, deconvolution " + rows : std::string()) +
                   ", bytes " + hex +
                   "; " + ProcessorNote());
}
BENCHMARK(BM_Method5Speed)
    ->ArgsProduct({{kOursMethod5, kVipsLanczos3, kCvCubic, kCvLanczos4, kOursMethod5EightWide}, {2, 8}})
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// Method 5 (and vips beside it) on a 600 x 256 crop, on the calling thread
// alone: small enough to count its instructions under callgrind
// (--toggle-collect='*EnlargeDouble*'), where wall time on a shared machine
// says little.
void BM_Method5Crop(benchmark::State& state)
{
    const int method = int(state.range(0));
    ScopedHelpThreads none(0);
#ifdef BV_HAVE_VIPS
    VipsThreads vipsThreads(1);
#endif
    const PixelBuffer16& src = SpeedSource(600, 256);
    PixelBuffer16 dst;
    for (auto _ : state) {
        if (!Enlarge(method, src, dst, 2 * src.width, 2 * src.height)) {
            state.SkipWithError("method does not apply or failed");
            return;
        }
        benchmark::DoNotOptimize(dst.pixels);
    }
    state.SetLabel(std::string(kMethodNames[method]) + ", 2x of 600 x 256, 1 thread");
}
BENCHMARK(BM_Method5Crop)->Arg(kOursMethod5)->Arg(kVipsLanczos3)->Unit(benchmark::kMillisecond)->UseRealTime();

// ------------------------------------------------------------ deconvolution

double Psnr16(const PixelBuffer16& a, const PixelBuffer16& b)
{
    PixelBuffer8 x, y;
    a.ConvertTo8(&x);
    b.ConvertTo8(&y);
    return Psnr8(x, y);
}

void BM_Deconvolution(benchmark::State& state)
{
    EnsureHelpThreads();
    const PixelBuffer16& sharp = QualityImage(1);  // coffee
    if (!sharp.HasPixels()) {
        state.SkipWithError("test image missing");
        return;
    }
    CIterAntiBlur a;
    a.params = BinomialDeblurParams(3);
    a.MirrorKernel();
    // The blurred photograph, channel by channel.
    PixelBuffer16 blurred;
    blurred.CopyFrom(sharp);
    PlaneBuffer16 plane, out;
    for (int c = 0; c < 3; ++c) {
        plane.FromChannel(sharp, c);
        a.ApplyKernel(a.Forward(), plane, out);
        for (size_t i = 0; i < out.count; ++i) blurred.pixels[i * 4 + size_t(c)] = out.pixels[i];
    }
    PixelBuffer16 restored;
    for (auto _ : state) {
        a.SetImages(&blurred, &restored, nullptr);
        if (!a.Run()) state.SkipWithError("deconvolution failed");
    }
    state.counters["psnr_blurred_dB"] = Psnr16(sharp, blurred);
    state.counters["psnr_ours_dB"] = Psnr16(sharp, restored);

    // The peer, in one process for the same image: time and PSNR of its
    // result (on the same 8-bit sRGB form).
    const std::string folder = ScratchFolder();
    WritePpm16(folder + "/blurred.ppm", blurred);
    const std::string script = folder + "/rl.py";
    {
        std::ofstream py(script);
        py << "import sys, time, numpy as np\n"
              "from skimage import restoration\n"
              "def read(p):\n"
              "    d = open(p,'rb').read(); parts = d.split(b'\\n', 3)\n"
              "    w, h = map(int, parts[1].split()); a = np.frombuffer(parts[3], '>u2').reshape(h, w, 3)\n"
              "    return a.astype(np.float64) / 65535.0\n"
              "img = read(sys.argv[1])\n"
              "k = np.array([[0,1,2,1,0],[1,4,6,4,1],[2,6,9,6,2],[1,4,6,4,1],[0,1,2,1,0]], float); k /= k.sum()\n"
              "t = time.perf_counter()\n"
              "out = np.stack([restoration.richardson_lucy(img[:,:,c], k, num_iter=11, clip=True) for c in range(3)], 2)\n"
              "t = time.perf_counter() - t\n"
              "o = np.clip(np.rint(out * 65535), 0, 65535).astype('>u2')\n"
              "h, w = o.shape[:2]\n"
              "open(sys.argv[2],'wb').write(b'P6\\n%d %d\\n65535\\n' % (w, h) + o.tobytes())\n"
              "open(sys.argv[3],'w').write('%f' % t)\n";
    }
    const std::string peerOut = folder + "/rl.ppm", peerTime = folder + "/rl.txt";
    if (RunProgram({kPython, script, folder + "/blurred.ppm", peerOut, peerTime})) {
        PixelBuffer16 peer;
        std::ifstream t(peerTime);
        double seconds = 0;
        t >> seconds;
        if (ReadPpm16(peerOut, peer)) state.counters["psnr_skimage_rl_dB"] = Psnr16(sharp, peer);
        state.counters["skimage_rl_ms"] = seconds * 1000;
    }
    state.SetLabel("coffee 600 x 396, ours vs skimage richardson_lucy");
}
BENCHMARK(BM_Deconvolution)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
