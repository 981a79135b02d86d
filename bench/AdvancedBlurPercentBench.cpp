// The Gaussian blur dialog's run in percent mode at 30 % (sigma = 30 x the
// shorter side / 300) on the 24-megapixel working image, the block made by
// the dialog's own row, against libvips' gaussblur at the same sigma (its
// default reach, the image written to memory).  Both with the real time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "algorithms/base/CGaussBlur.h"
#include "core/pixels/PixelBuffer16.h"
#include "dialogs/enhance/SliderFilterTable.h"
#include "WorkingImage.h"

#ifdef BV_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace {

// The sigma the dialog's row writes for 30 % on the working image.
double PercentSigma()
{
    const PixelBuffer16& src = BenchWorkingImage();
    SliderFilterSettings s;
    s.sliders[0] = 30;
    s.percentUnit = 1;
    s.layerWidth = static_cast<size_t>(src.width);
    s.layerHeight = static_cast<size_t>(src.height);
    const std::vector<uint8_t> block = SliderFilterRowOf(SliderFilterKind::kBlur).fill(s);
    double sigma = 0;
    if (block.size() >= sizeof sigma) std::memcpy(&sigma, block.data(), sizeof sigma);
    return sigma;
}

void BM_AdvancedBlurPercent30_Ours(benchmark::State& state)
{
    ScopedHelpThreads helpers(8);
    const PixelBuffer16& src = BenchWorkingImage();
    const double sigma = PercentSigma();
    PixelBuffer16 dst;
    for (auto _ : state) {
        CGaussBlur g;
        g.Blur(sigma, &src, &dst);
        benchmark::DoNotOptimize(dst.pixels);
    }
    state.counters["sigma"] = sigma;
}
BENCHMARK(BM_AdvancedBlurPercent30_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

#ifdef BV_HAVE_VIPS
void BM_AdvancedBlurPercent30_Vips(benchmark::State& state)
{
    if (VIPS_INIT("bv_bench") != 0) {
        state.SkipWithError("vips did not start");
        return;
    }
    const PixelBuffer16& src = BenchWorkingImage();
    const double sigma = PercentSigma();
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(src.pixels, src.size, src.width, src.height, 4, VIPS_FORMAT_USHORT);
        VipsImage* out = nullptr;
        VipsImage* mem = vips_image_new_memory();
        if (vips_gaussblur(in, &out, sigma, nullptr) || vips_image_write(out, mem)) state.SkipWithError(vips_error_buffer());
        benchmark::DoNotOptimize(mem);
        g_object_unref(mem);
        if (out) g_object_unref(out);
        g_object_unref(in);
    }
    state.counters["sigma"] = sigma;
}
BENCHMARK(BM_AdvancedBlurPercent30_Vips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
#endif

}  // namespace
