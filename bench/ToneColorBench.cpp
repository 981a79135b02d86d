// Tone and colour adjustments against libvips and OpenCV doing the same
// mapping, on one 24-megapixel 16-bit working image.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "algorithms/tone/CAFilmAdjust.h"
#include "algorithms/tone/CBrightnessContrast.h"
#include "algorithms/colour/CColorAdjust.h"
#include "algorithms/colour/CColorMixer.h"
#include "algorithms/colour/CWhiteBalance.h"
#include "algorithms/tone/ToneTable.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/pixels/PixelBuffer16.h"
#include "WorkingImage.h"

#ifdef BV_HAVE_VIPS
#include <vips/vips.h>
#endif
#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef BV_HAVE_OPENCV_XPHOTO
#include <opencv2/xphoto/white_balance.hpp>
#endif

namespace {

// The 24 million pixels (6000 x 4000) are a shared rule: the destinations and the libvips and
// OpenCV views laid over Photo().pixels use these two numbers rather than the image's own sides,
// so the working image must have this size.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

const PixelBuffer16& Photo() { return BenchWorkingImage(); }

// Serialises the parameters once, then times a whole use of the algorithm: construct it, hand over
// the images, parse the block, run. The destination is created before the loop, so its allocation
// stays out of the figures. P must be the parameter struct whose block Alg parses.
template <class Alg, class P> void RunOurs(benchmark::State& state, const P& p)
{
    EnsureHelpThreads();
    Photo();  // made before the timing
    const std::vector<uint8_t> block = WriteParamBlock(p);
    PixelBuffer16 dst;
    dst.Create(kWidth, kHeight);
    for (auto _ : state) {
        Alg a;
        // The source is the one working image that other cases read too, so an algorithm run here
        // must leave it unchanged; the const_cast is there to fit the setter.
        a.SetImages(const_cast<PixelBuffer16*>(&Photo()), &dst, nullptr);
        a.SetParameterBlock(block.data(), block.size());
        a.Run();
        benchmark::DoNotOptimize(dst.pixels);
    }
}

// samples and stride count 16-bit values, not pixels. A stride that is a multiple of 4 lands on
// the first channel of an RGBA pixel, and channels = 3 then leaves alpha out. samples must be
// above zero, or the mean becomes 0 / 0.
double Psnr16(const uint16_t* a, const uint16_t* b, size_t samples, size_t stride, size_t channels)
{
    double se = 0;
    size_t n = 0;
    for (size_t i = 0; i < samples; i += stride)
        for (size_t c = 0; c < channels; ++c, ++n) {
            const double d = static_cast<double>(a[i + c]) - b[i + c];
            se += d * d;
        }
    const double mse = se / static_cast<double>(n);
    // Identical images would divide by zero, so they report 999. Otherwise the peak is 65535: a
    // root mean square error of 65.535 is a thousandth of it and gives 60 dB.
    return mse == 0 ? 999.0 : 10.0 * std::log10(65535.0 * 65535.0 / mse);
}

// --- Brightness and contrast: one table on three channels ---

BrightnessContrastParams BcParams() { return {12, 30, 20}; }

void BM_BrightnessContrast_Ours(benchmark::State& state) { RunOurs<CBrightnessContrast>(state, BcParams()); }
BENCHMARK(BM_BrightnessContrast_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline for the case above: the same table from BuildTable, applied by a bare loop on the
// calling thread. Comparing the two shows what the algorithm's threads gain and what its
// surroundings cost.
void BM_BrightnessContrast_PlainLookup(benchmark::State& state)
{
    auto table = std::make_unique<ToneTable>();
    CBrightnessContrast::BuildTable(BcParams(), *table);
    PixelBuffer16 dst;
    dst.Create(kWidth, kHeight);
    for (auto _ : state) {
        const uint16_t* s = Photo().pixels;
        uint16_t* d = dst.pixels;
        for (size_t i = 0; i < Photo().count; ++i, s += 4, d += 4) {
            // The table has an entry for each 16-bit value, so a sample indexes it directly
            // without a range check. Alpha is copied, not mapped.
            d[0] = (*table)[s[0]];
            d[1] = (*table)[s[1]];
            d[2] = (*table)[s[2]];
            d[3] = s[3];
        }
        benchmark::DoNotOptimize(dst.pixels);
    }
}
BENCHMARK(BM_BrightnessContrast_PlainLookup)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef BV_HAVE_VIPS
VipsImage* VipsPhoto()
{
    // The static initialiser runs once, on the first call. The image refers to the working image's
    // pixels without copying them, so those must stay in place while it lives; callers borrow the
    // pointer and must not unref it.
    static VipsImage* img = [] {
        VIPS_INIT("bench");
        VipsImage* v = vips_image_new_from_memory(Photo().pixels, Photo().size, kWidth, kHeight, 4, VIPS_FORMAT_USHORT);
        return v;
    }();
    return img;
}

void BM_BrightnessContrast_VipsMaplut(benchmark::State& state)
{
    auto table = std::make_unique<ToneTable>();
    CBrightnessContrast::BuildTable(BcParams(), *table);
    // A lookup table for libvips is an image 65536 wide and 1 high. With a single band it is
    // applied to each band of the input, so one table serves B, G and R. It is built outside the
    // loop and so not timed.
    VipsImage* lut = vips_image_new_from_memory_copy(table->data(), table->size() * 2, 65536, 1, 1, VIPS_FORMAT_USHORT);
    PixelBuffer16 dst;
    dst.Create(kWidth, kHeight);
    for (auto _ : state) {
        // Only the three colour bands go through the table, as ours.
        VipsImage *rgb = nullptr, *alpha = nullptr, *mapped = nullptr, *joined = nullptr;
        vips_extract_band(VipsPhoto(), &rgb, 0, "n", 3, nullptr);
        vips_extract_band(VipsPhoto(), &alpha, 3, nullptr);
        vips_maplut(rgb, &mapped, lut, nullptr);
        vips_bandjoin2(mapped, alpha, &joined, nullptr);
        size_t len = 0;
        // libvips evaluates lazily: the calls above mostly build a pipeline, and this write pulls
        // the pixels through it. Without it the loop would time almost no pixel work. The buffer
        // is newly allocated on each pass and must be released with g_free.
        void* mem = vips_image_write_to_memory(joined, &len);
        benchmark::DoNotOptimize(mem);
        g_free(mem);
        g_object_unref(rgb);
        g_object_unref(alpha);
        g_object_unref(mapped);
        g_object_unref(joined);
    }
    g_object_unref(lut);
}
BENCHMARK(BM_BrightnessContrast_VipsMaplut)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// --- Colour mixer: a 3 x 3 matrix and offsets ---

ColorMixerParams MixParams()
{
    ColorMixerParams p;
    // A row holds the percentages of red, green and blue, then an offset in percent of full scale.
    // Each row's weights add up to 100, so a grey keeps its level apart from the offset: grey
    // 10000 gives red 10000 + 0.02 * 65535 = 11310.7.
    p.red = {80, 15, 5, 2};
    p.green = {10, 85, 5, 0};
    p.blue = {5, 20, 75, 1};
    return p;
}

void BM_ColorMixer_Ours(benchmark::State& state) { RunOurs<CColorMixer>(state, MixParams()); }
BENCHMARK(BM_ColorMixer_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef BV_HAVE_OPENCV
// cv::transform over the four channels of the same pixels with the same
// matrix (B, G, R order, alpha carried), and the PSNR against ours.
void BM_ColorMixer_OpenCvTransform(benchmark::State& state)
{
    const ColorMixerParams p = MixParams();
    const ColorMixerParams::Row* rows[3] = {&p.blue, &p.green, &p.red};  // output B, G, R
    // cv::transform takes a matrix one column wider than the channel count and adds the last
    // column as a constant, so four channels need 4 x 5 to carry the offsets.
    cv::Matx<float, 4, 5> m = cv::Matx<float, 4, 5>::zeros();
    for (int o = 0; o < 3; ++o) {
        const auto& r = *rows[o];
        m(o, 2) = r[0] / 100.0f;  // weight of red (input slot 2)
        m(o, 1) = r[1] / 100.0f;
        m(o, 0) = r[2] / 100.0f;
        // The offset moves from percent to 16-bit units: red's 2 becomes 1310.7.
        m(o, 4) = r[3] * 65535.0f / 100.0f;
    }
    // Alpha passes through with weight 1; left at zero, this row would clear it.
    m(3, 3) = 1.0f;
    cv::Mat src(kHeight, kWidth, CV_16UC4, const_cast<uint16_t*>(Photo().pixels));
    // Allocated by the first pass and reused afterwards, because size and type stay the same.
    cv::Mat dst;
    for (auto _ : state) {
        cv::transform(src, dst, m);
        benchmark::DoNotOptimize(dst.data);
    }
    // Our result is made after the timed loop, just for the comparison, from the same parameters.
    PixelBuffer16 ours;
    const std::vector<uint8_t> block = WriteParamBlock(p);
    CColorMixer a;
    a.SetImages(const_cast<PixelBuffer16*>(&Photo()), &ours, nullptr);
    a.SetParameterBlock(block.data(), block.size());
    a.Run();
    // A stride of 4 * 97 compares every 97th pixel. As 6000 is not a multiple of 97, the sampled
    // columns shift from row to row instead of forming fixed stripes.
    state.counters["psnr_vs_ours"] =
        Psnr16(ours.pixels, reinterpret_cast<const uint16_t*>(dst.data), Photo().count * 4, 4 * 97, 3);
}
BENCHMARK(BM_ColorMixer_OpenCvTransform)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#ifdef BV_HAVE_VIPS
// The same mix in two libvips steps, since vips_recomb has no constant term: the 3 x 3 matrix
// first, then vips_linear for the offsets. Alpha is dropped here, so the output has three bands,
// not four.
void BM_ColorMixer_VipsRecomb(benchmark::State& state)
{
    const ColorMixerParams p = MixParams();
    const ColorMixerParams::Row* rows[3] = {&p.blue, &p.green, &p.red};
    double m[12];
    double offsets[4] = {0, 0, 0, 0};
    for (int o = 0; o < 3; ++o) {
        // The matrix is stored row by row, with inputs in B, G, R order, so the red weight goes to
        // the last column: blue's 5 percent of red lands in m[2] as 0.05.
        m[o * 3 + 2] = (*rows[o])[0] / 100.0;
        m[o * 3 + 1] = (*rows[o])[1] / 100.0;
        m[o * 3 + 0] = (*rows[o])[2] / 100.0;
        offsets[o] = (*rows[o])[3] * 65535.0 / 100.0;
    }
    VipsImage* matrix = vips_image_new_matrix_from_array(3, 3, m, 9);
    for (auto _ : state) {
        VipsImage *rgb = nullptr, *mixed = nullptr, *shifted = nullptr, *cast = nullptr;
        vips_extract_band(VipsPhoto(), &rgb, 0, "n", 3, nullptr);
        vips_recomb(rgb, &mixed, matrix, nullptr);
        const double ones[3] = {1, 1, 1};
        // Multiplies by one and adds the offsets: 655.35 to blue, 0 to green, 1310.7 to red.
        vips_linear(mixed, &shifted, const_cast<double*>(ones), offsets, 3, nullptr);
        // The mix is in floating point by now; the cast clips it to 0..65535 instead of letting it
        // wrap.
        vips_cast(shifted, &cast, VIPS_FORMAT_USHORT, nullptr);
        size_t len = 0;
        void* mem = vips_image_write_to_memory(cast, &len);
        benchmark::DoNotOptimize(mem);
        g_free(mem);
        g_object_unref(rgb);
        g_object_unref(mixed);
        g_object_unref(shifted);
        g_object_unref(cast);
    }
    g_object_unref(matrix);
}
BENCHMARK(BM_ColorMixer_VipsRecomb)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// --- Film adjust with every setting on, and the same steps in libvips ---

FilmAdjustParams FilmParams()
{
    // The libvips case reads these values just through BuildTables. Its sharpening amount (15.0 /
    // 30.0) and noise sigma are written out there, so a change to sharpness or grain here must be
    // carried over by hand.
    FilmAdjustParams p;
    p.exposure = 4;
    p.dynamicRange = -20;
    p.colorTemperature = 400;
    p.colorBoost = 20;
    p.grain = 200;
    p.sharpness = 15;
    return p;
}

void BM_FilmAdjust_Ours(benchmark::State& state) { RunOurs<CAFilmAdjust>(state, FilmParams()); }
BENCHMARK(BM_FilmAdjust_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef BV_HAVE_VIPS
// Our tables through vips_maplut per channel, our 5 x 5 kernel through
// vips_conv for the unsharp step, and added gaussian noise.  The chroma
// tables are applied on vips' own luma/chroma form (YCbCr is not one of its
// colour spaces, so the chroma step runs as a matrix there and back).
void BM_FilmAdjust_VipsPipeline(benchmark::State& state)
{
    auto t = std::make_unique<ToneTable[]>(CAFilmAdjust::kTableCount);
    CAFilmAdjust::BuildTables(FilmParams(), t.get());
    VipsImage* luts[3];
    // The photo's bands are stored B, G, R, so this order pairs band 0 with the blue table and
    // band 2 with the red one.
    const int order[3] = {CAFilmAdjust::kBlue, CAFilmAdjust::kGreen, CAFilmAdjust::kRed};
    for (int c = 0; c < 3; ++c)
        luts[c] = vips_image_new_from_memory_copy(t[order[c]].data(), 65536 * 2, 65536, 1, 1, VIPS_FORMAT_USHORT);
    const double k[25] = {0, 0, 1, 0, 0, 0, 1, 2, 1, 0, 1, 2, 4, 2, 1, 0, 1, 2, 1, 0, 0, 0, 1, 0, 0};
    VipsImage* kernel = vips_image_new_matrix_from_array(5, 5, k, 25);
    // The 25 weights add up to 20 (1 + 4 + 10 + 4 + 1), so dividing by 20 keeps flat areas at
    // their level and their difference from the blur at zero.
    vips_image_set_double(kernel, "scale", 20);
    // Rows give Y, Cb and Cr from B, G, R. The Cb and Cr rows add up to zero, so a grey has no
    // chroma; fromYcc returns B, G, R in the same order.
    const double toYcc[9] = {0.114, 0.587, 0.299, 0.5, -0.331, -0.169, -0.081, -0.419, 0.5};
    const double fromYcc[9] = {1, 1.772, 0, 1, -0.344, -0.714, 1, 0, 1.402};
    VipsImage* mTo = vips_image_new_matrix_from_array(3, 3, toYcc, 9);
    VipsImage* mFrom = vips_image_new_matrix_from_array(3, 3, fromYcc, 9);
    for (auto _ : state) {
        VipsImage* bands[3];
        VipsImage* mapped[3];
        for (int c = 0; c < 3; ++c) {
            vips_extract_band(VipsPhoto(), &bands[c], c, nullptr);
            vips_maplut(bands[c], &mapped[c], luts[c], nullptr);
        }
        VipsImage *rgb = nullptr, *ycc = nullptr, *back = nullptr, *blur = nullptr, *diff = nullptr, *sharp = nullptr,
                  *noise = nullptr, *grain = nullptr, *cast = nullptr;
        vips_bandjoin(mapped, &rgb, 3, nullptr);
        vips_recomb(rgb, &ycc, mTo, nullptr);
        vips_recomb(ycc, &back, mFrom, nullptr);
        vips_conv(back, &blur, kernel, "precision", VIPS_PRECISION_INTEGER, nullptr);
        vips_subtract(back, blur, &diff, nullptr);
        // Half of the difference from the blur is added back: a value of 1000 over a blur of 800
        // becomes 1000 + 0.5 * 200 = 1100.
        const double a = 15.0 / 30.0;
        const double z = 0;
        VipsImage* scaled = nullptr;
        vips_linear(diff, &scaled, const_cast<double*>(&a), const_cast<double*>(&z), 1, nullptr);
        vips_add(back, scaled, &sharp, nullptr);
        // The noise image has one band, which vips_add spreads over all three, so a pixel's
        // channels shift by the same amount and the grain is colourless.
        vips_gaussnoise(&noise, kWidth, kHeight, "sigma", 300.0, "mean", 0.0, nullptr);
        vips_add(sharp, noise, &grain, nullptr);
        vips_cast(grain, &cast, VIPS_FORMAT_USHORT, nullptr);
        size_t len = 0;
        void* mem = vips_image_write_to_memory(cast, &len);
        benchmark::DoNotOptimize(mem);
        g_free(mem);
        for (int c = 0; c < 3; ++c) {
            g_object_unref(bands[c]);
            g_object_unref(mapped[c]);
        }
        // Dropping these references in any order is fine, as a libvips image keeps its own hold on
        // the inputs it needs.
        for (VipsImage* i : {rgb, ycc, back, blur, diff, scaled, sharp, noise, grain, cast}) g_object_unref(i);
    }
    for (VipsImage* l : luts) g_object_unref(l);
    g_object_unref(kernel);
    g_object_unref(mTo);
    g_object_unref(mFrom);
}
BENCHMARK(BM_FilmAdjust_VipsPipeline)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// --- Colour adjust in HSL mode: the per-pixel HSL round trip ---

void BM_ColorAdjustHsl_Ours(benchmark::State& state)
{
    // The OpenCV case below does not read these values: its shift of 18 degrees and its factors
    // 1.05 and 1.4 are constants, to be changed together with them.
    ColorAdjustParams p;
    p.hue = 10;
    p.saturation = 20;
    p.lightness = 5;
    RunOurs<CColorAdjust>(state, p);
}
BENCHMARK(BM_ColorAdjustHsl_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef BV_HAVE_OPENCV
// OpenCV's HLS round trip with the same three changes on 32-bit floats
// (it has no 16-bit HLS form); the conversions to and from float are timed.
void BM_ColorAdjustHsl_OpenCvHls(benchmark::State& state)
{
    cv::Mat src(kHeight, kWidth, CV_16UC4, const_cast<uint16_t*>(Photo().pixels));
    cv::Mat bgr, f, hls, out;
    for (auto _ : state) {
        cv::cvtColor(src, bgr, cv::COLOR_BGRA2BGR);
        // OpenCV's float HLS conversion expects channels in 0..1 and returns hue in degrees, with
        // lightness and saturation in 0..1.
        bgr.convertTo(f, CV_32F, 1.0 / 65535.0);
        cv::cvtColor(f, hls, cv::COLOR_BGR2HLS);
        // Workers get separate ranges of rows and edit them in place, so no locking is needed.
        cv::parallel_for_(cv::Range(0, hls.rows), [&](const cv::Range& r) {
            for (int y = r.start; y < r.end; ++y) {
                float* p = hls.ptr<float>(y);
                for (int x = 0; x < hls.cols; ++x, p += 3) {
                    // Channel order is hue, lightness, saturation. Hue wraps round the circle (350
                    // + 18 gives 8), while the other two stop at 1: lightness 0.98 * 1.05 would be
                    // 1.029.
                    p[0] = std::fmod(p[0] + 18.0f, 360.0f);
                    p[1] = std::min(1.0f, p[1] * 1.05f);
                    p[2] = std::min(1.0f, p[2] * 1.4f);
                }
            }
        });
        cv::cvtColor(hls, f, cv::COLOR_HLS2BGR);
        f.convertTo(out, CV_16U, 65535.0);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_ColorAdjustHsl_OpenCvHls)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// --- Automatic white balance, scored by the cast left on a grey card ---

// A photo with a grey card whose true colour is neutral, given a known cast.
const PixelBuffer16& CastPhoto()
{
    static PixelBuffer16* img = [] {
        auto* p = new PixelBuffer16;
        p->Create(kWidth, kHeight);
        for (size_t i = 0; i < p->count; ++i) {
            const uint16_t* s = Photo().pixels + 4 * i;
            uint16_t* d = p->pixels + 4 * i;
            // Average the scene toward grey, then cast it warm.
            const int v = (s[0] + s[1] + s[2]) / 3;
            // Halves each channel's distance from the mean, then lowers blue and raises red by 22
            // percent. For (20000, 30000, 40000) the mean is 30000, the halved values are 25000,
            // 30000, 35000, and the stored ones 19500, 30000, 42700.
            const int b = (v + s[0]) / 2, g = (v + s[1]) / 2, r = (v + s[2]) / 2;
            d[0] = static_cast<uint16_t>(b * 78 / 100);
            d[1] = static_cast<uint16_t>(g);
            // Red values above 53718 would pass 65535 after the gain and wrap in the 16-bit cast,
            // so they are capped first.
            d[2] = static_cast<uint16_t>(std::min(65535, r * 122 / 100));
            d[3] = 65535;
        }
        return p;
    }();
    return *img;
}

// The card: the centre 200 x 200 pixels, neutral before the cast.
double CardCast(const uint16_t* pixels)
{
    // The sums are doubles because 40,000 samples of up to 65535 reach about 2.6 billion, beyond a
    // signed 32-bit integer. The buffer must be kWidth wide, with four samples a pixel and no row
    // padding.
    double sb = 0, sg = 0, sr = 0;
    for (int y = kHeight / 2 - 100; y < kHeight / 2 + 100; ++y)
        for (int x = kWidth / 2 - 100; x < kWidth / 2 + 100; ++x) {
            const uint16_t* p = pixels + (static_cast<size_t>(y) * kWidth + x) * 4;
            sb += p[0];
            sg += p[1];
            sr += p[2];
        }
    const double m = (sb + sg + sr) / 3;
    // The mean deviation of the three channels relative to their average: 0 for a neutral card,
    // and independent of brightness, so sums serve as well as means. A neutral card under the cast
    // (0.78, 1, 1.22) scores 0.44 / 3, about 0.147. The card must not be black, or this divides by
    // zero.
    return (std::fabs(sb - m) + std::fabs(sg - m) + std::fabs(sr - m)) / (3 * m);
}

void BM_WhiteBalance_Ours(benchmark::State& state)
{
    EnsureHelpThreads();
    PixelBuffer16 dst;
    for (auto _ : state) {
        CWhiteBalance wb;
        wb.SetImages(const_cast<PixelBuffer16*>(&CastPhoto()), &dst, nullptr);
        wb.Run();
        benchmark::DoNotOptimize(dst.pixels);
    }
    state.counters["card_cast_before"] = CardCast(CastPhoto().pixels);
    // Scores the output of the last pass, outside the timing. Lower than card_cast_before means
    // that some of the cast was removed.
    state.counters["card_cast_after"] = CardCast(dst.pixels);
}
BENCHMARK(BM_WhiteBalance_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef BV_HAVE_OPENCV_XPHOTO
void BM_WhiteBalance_OpenCvGrayworld(benchmark::State& state)
{
    cv::Mat src(kHeight, kWidth, CV_16UC4, const_cast<uint16_t*>(CastPhoto().pixels));
    cv::Mat bgr, out;
    auto wb = cv::xphoto::createGrayworldWB();
    for (auto _ : state) {
        // The balancer works on three channels, so dropping alpha is part of its timed cost.
        cv::cvtColor(src, bgr, cv::COLOR_BGRA2BGR);
        wb->balanceWhite(bgr, out);
        benchmark::DoNotOptimize(out.data);
    }
    cv::Mat bgra;
    // CardCast steps four samples a pixel, so the three-channel result gets an alpha channel
    // again, after the timing.
    cv::cvtColor(out, bgra, cv::COLOR_BGR2BGRA);
    state.counters["card_cast_after"] = CardCast(reinterpret_cast<const uint16_t*>(bgra.data));
}
BENCHMARK(BM_WhiteBalance_OpenCvGrayworld)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
