// The deconvolution of one band of the 2x enlargement on its own: a 3x band
// of a 6-megapixel photo (9000 x 402, the 128 rows of a band and their
// overlap, at three times their size) with the finishing step's 5 x 5
// kernel, 3 pre-iterations and the tight bounds, run as the enlarger runs
// it (one band, work planes kept from run to run, touched once before the
// timing), with 0, 1 and 7 help threads.  Compare rows of one run with each other (before and after a
// change to the deconvolution, built the same way); the whole enlargement
// against its peers is BM_Method5Speed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "PhotoLikePicture.h"
#include "WorkingImage.h"
#include "algorithms/CIterAntiBlur.h"
#include "core/ColorTables.h"
#include "core/PixelBuffer16.h"

namespace {

PixelBuffer16& BandPicture()
{
    static PixelBuffer16 band = [] {
        const PixelBuffer8 photo = MakePhotoLikePicture(9000, 402);
        PixelBuffer16 out;
        out.Create(photo.width, photo.height);
        ConvertImage8To16FromSrgb(photo, out);
        return out;
    }();
    return band;
}

void BM_DeconvolutionBand(benchmark::State& state)
{
    ScopedHelpThreads helpers(int(state.range(0)));
    PixelBuffer16& band = BandPicture();
    CIterAntiBlur a;
    a.params.kernel = {0, 1, 2, 1, 0, 1, 4, 6, 4, 1, 2, 6, 9, 6, 2, 1, 4, 6, 4, 1, 0, 1, 2, 1, 0};
    a.params.width = a.params.height = 5;
    a.params.anchorX = a.params.anchorY = 2;
    a.params.divisor = 65;
    a.params.iterations = 3;
    a.params.banding = 0;
    a.params.mode = 2;
    a.keptWork = CIterAntiBlur::MakeWork();
    PixelBuffer16 out;
    // A first run outside the timing: the enlarger keeps these planes from
    // band to band, so their first touch is not a band's cost.
    a.SetImages(&band, &out, nullptr);
    a.Run();
    for (auto _ : state) {
        a.SetImages(&band, &out, nullptr);
        if (!a.Run()) {
            state.SkipWithError("deconvolution failed");
            return;
        }
        benchmark::DoNotOptimize(out.pixels);
    }
    state.SetLabel("one 3x band, 9000 x 402, " + std::to_string(state.range(0)) + " help threads");
}
BENCHMARK(BM_DeconvolutionBand)->Arg(0)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace
