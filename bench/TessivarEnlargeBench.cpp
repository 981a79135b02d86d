// Tessivar's enlargements against libvips and OpenCV, at the same thread
// count, from the same 16-bit RGBA input to the same output size.
//
// Speed (BM_TessivarEnlargeSpeed/<method>/<case>): case 0 doubles a
// 3000 x 2000 (6-megapixel) crop of the working image (Tessivar's method 5,
// Brisvane's method 5 for reference); case 1 enlarges a 1600 x 1200 crop
// 2.5 times (Tessivar's method 4).  The peers: vips_resize with lanczos3
// and cv::resize with INTER_LANCZOS4.  Ours runs on the calling thread and
// threads - 1 help threads; vips_concurrency_set and cv::setNumThreads get
// the same count.
//
// Quality (BM_TessivarEnlargeQuality/<method>/<image>): scikit-image's
// astronaut and coffee photographs reduced to half by area averaging and
// enlarged back; the counter is the PSNR (dB, R, G, B in 16-bit units)
// against the original.
//
// What the peers do that we do not: one separable kernel pass.  What we do
// that they do not: the detail transfer (method 5) and the edge shrink.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>

#include "WorkingImage.h"
#include "algorithms/geometry/CImageSize.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/codec/ImageFile.h"
#include "core/pixels/PixelBuffer16.h"
#include "platform/system/WideString.h"
#include "tessivar/TessivarEnlarger.h"

#ifdef BV_HAVE_VIPS
#include <vips/vips.h>

#include "VipsThumbnailPeer.h"
#endif
#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

enum Method : int {
    kTessivarMethod5 = 0,
    kTessivarMethod4 = 1,
    kBrisvaneMethod5 = 2,
    kVipsLanczos3 = 3,
    kCvLanczos4 = 4,
};
const char* const kNames[] = {"tessivar method 5", "tessivar method 4", "brisvane method 5", "vips lanczos3",
                              "cv lanczos4"};
constexpr int kThreads = 4;

#ifdef BV_HAVE_VIPS
bool VipsResize(const PixelBuffer16& src, PixelBuffer16& dst, int32_t W, int32_t H)
{
    if (!StartVipsForThumbnails()) return false;
    VipsImage* in = vips_image_new_from_memory(src.pixels, src.size, src.width, src.height, 4, VIPS_FORMAT_USHORT);
    VipsImage* out = nullptr;
    const double hs = double(W) / src.width, vs = double(H) / src.height;
    bool ok = in && vips_resize(in, &out, hs, "vscale", vs, "kernel", VIPS_KERNEL_LANCZOS3, nullptr) == 0;
    if (ok) {
        size_t bytes = 0;
        void* mem = vips_image_write_to_memory(out, &bytes);
        ok = mem && dst.Create(out->Xsize, out->Ysize) && bytes == dst.size;
        if (ok) std::memcpy(dst.pixels, mem, bytes);
        g_free(mem);
    }
    if (out) g_object_unref(out);
    if (in) g_object_unref(in);
    return ok;
}
#endif

bool Enlarge(int method, const PixelBuffer16& src, PixelBuffer16& dst, int32_t W, int32_t H)
{
    CImageSize owner;
    switch (method) {
    case kTessivarMethod5:
        return W == 2 * src.width && H == 2 * src.height && TessivarImageEnlarger().Double(owner, src, dst);
    case kTessivarMethod4:
        return TessivarImageEnlarger().Enlarge(owner, src, dst, W, H);
    case kBrisvaneMethod5:
        return W == 2 * src.width && H == 2 * src.height && owner.EnlargeDouble(&src, &dst);
#ifdef BV_HAVE_VIPS
    case kVipsLanczos3:
        return VipsResize(src, dst, W, H);
#endif
#ifdef BV_HAVE_OPENCV
    case kCvLanczos4: {
        if (!dst.Create(W, H)) return false;
        const cv::Mat in(src.height, src.width, CV_16UC4, src.pixels);
        cv::Mat out(H, W, CV_16UC4, dst.pixels);
        cv::resize(in, out, cv::Size(W, H), 0, 0, cv::INTER_LANCZOS4);
        return out.data == reinterpret_cast<uchar*>(dst.pixels);
    }
#endif
    default:
        return false;
    }
}

// The same thread count for every method within a case.
struct SameThreads {
    ScopedHelpThreads helpers{kThreads - 1};
#ifdef BV_HAVE_VIPS
    VipsThreads vips{kThreads};
#endif
#ifdef BV_HAVE_OPENCV
    int cvBefore = cv::getNumThreads();
    SameThreads() { cv::setNumThreads(kThreads); }
    ~SameThreads() { cv::setNumThreads(cvBefore); }
#endif
};

const PixelBuffer16& Crop(int32_t w, int32_t h)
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

void BM_TessivarEnlargeSpeed(benchmark::State& state)
{
    const int method = int(state.range(0)), which = int(state.range(1));
    const PixelBuffer16& src = which == 0 ? Crop(3000, 2000) : Crop(1600, 1200);
    const int32_t W = which == 0 ? 6000 : 4000, H = which == 0 ? 4000 : 3000;
    SameThreads threads;
    PixelBuffer16 dst;
    for (auto _ : state) {
        if (!Enlarge(method, src, dst, W, H)) {
            state.SkipWithError("method does not apply or failed");
            return;
        }
        benchmark::DoNotOptimize(dst.pixels);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(W) * H);
    state.SetLabel(std::string(kNames[method]) + (which == 0 ? ", 2x of 6 Mpx" : ", 2.5x of 1.9 Mpx"));
}
BENCHMARK(BM_TessivarEnlargeSpeed)
    ->Args({kTessivarMethod5, 0})->Args({kTessivarMethod4, 0})->Args({kBrisvaneMethod5, 0})->Args({kVipsLanczos3, 0})->Args({kCvLanczos4, 0})
    ->Args({kTessivarMethod4, 1})->Args({kVipsLanczos3, 1})->Args({kCvLanczos4, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

const char* const kImages[] = {"astronaut", "coffee"};

void BM_TessivarEnlargeQuality(benchmark::State& state)
{
    const int method = int(state.range(0)), which = int(state.range(1));
    PixelBuffer16 full;
    LoadImageFile16(FromUtf8(std::string("/usr/lib/python3/dist-packages/skimage/data/") + kImages[which] + ".png"),
                    &full);
    if (!full.HasPixels()) {
        state.SkipWithError("test image missing");
        return;
    }
    // Even sides, so that the half enlarges back to the original's size.
    PixelBuffer16 original;
    const int32_t w = full.width / 2 * 2, h = full.height / 2 * 2;
    original.Create(w, h);
    for (int32_t y = 0; y < h; ++y) std::memcpy(original.Row(y), full.Row(y), size_t(w) * 8);
    PixelBuffer16 small, big;
    CImageSize reduce;
    reduce.ResizeAreaAverage(&original, &small, w / 2, h / 2);
    SameThreads threads;
    bool ok = true;
    for (auto _ : state) ok = Enlarge(method, small, big, w, h);
    if (!ok || big.width != w || big.height != h) {
        state.SkipWithError("method does not apply or failed");
        return;
    }
    state.counters["psnr_dB"] = ColourPsnr(original.pixels, 4, big.pixels, 4, size_t(w) * h, 65535.0);
    state.SetLabel(std::string(kNames[method]) + ", " + kImages[which] + " x2");
}
BENCHMARK(BM_TessivarEnlargeQuality)
    ->ArgsProduct({{kTessivarMethod5, kTessivarMethod4, kBrisvaneMethod5, kVipsLanczos3, kCvLanczos4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
