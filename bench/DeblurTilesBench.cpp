// The deblur dialog's tiled deconvolution of a 1920 x 1080 region in view
// (a photo-like picture blurred with the dialog's 2-px Gaussian kernel),
// with 1, 2, 4 and 8 help threads, beside its peer on the same region and
// kernel in the same run: scikit-image's restoration.richardson_lucy, 30
// iterations on each channel (ours: 30 on luma, 10 on each chroma channel,
// then its bounded iterations).  The peer's time is the counter
// skimage_rl_ms of the 1-thread row; its pixels are not compared (another
// method), only its time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "PhotoLikePicture.h"
#include "WorkingImage.h"
#include "core/pixels/ColorTables.h"
#include "core/kernels/IntKernel.h"
#include "dialogs/enhance/CDeblurDlg.h"
#include "dialogs/enhance/CDeblurForDlg.h"

namespace {

struct Scene {
    PixelBuffer16 blurred;
    IterAntiBlurParams block;
};

const Scene& BlurredScene()
{
    static Scene s = [] {
        Scene out;
        const PixelBuffer8 photo = MakePhotoLikePicture(1920, 1080);
        PixelBuffer16 sharp;
        sharp.Create(photo.width, photo.height);
        ConvertImage8To16FromSrgb(photo, sharp);
        CDeblurDlg::Kernel k{};
        const int32_t sum = CDeblurDlg::BuildGaussKernel(2.0, k);
        IntKernel blur;
        blur.weights = k.data();
        blur.divisor = sum;
        blur.width = blur.height = 9;
        blur.centreX = blur.centreY = 4;
        blur.Apply16(sharp, out.blurred);
        out.block.kernel.assign(k.begin(), k.end());
        out.block.width = out.block.height = 9;
        out.block.anchorX = out.block.anchorY = 4;
        out.block.divisor = sum;
        out.block.iterations = 30;
        out.block.banding = 1;
        out.block.mode = 2;
        return out;
    }();
    return s;
}

// The peer's seconds on the same picture and kernel; < 0 when it cannot run.
double PeerSeconds(const Scene& s)
{
    char folder[] = "/tmp/bvdeblurXXXXXX";
    if (!mkdtemp(folder)) return -1;
    const std::string dir = folder;
    {
        std::ofstream ppm(dir + "/in.ppm", std::ios::binary);
        ppm << "P6\n" << s.blurred.width << " " << s.blurred.height << "\n65535\n";
        for (size_t i = 0; i < s.blurred.count; ++i)
            for (int c : {2, 1, 0}) {
                const uint16_t v = s.blurred.pixels[i * 4 + size_t(c)];
                const char b[2] = {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
                ppm.write(b, 2);
            }
        std::ofstream kernel(dir + "/k.txt");
        for (int32_t v : s.block.kernel) kernel << v << " ";
        std::ofstream py(dir + "/rl.py");
        py << "import sys, time, numpy as np\n"
              "from skimage import restoration\n"
              "d = open(sys.argv[1], 'rb').read(); parts = d.split(b'\\n', 3)\n"
              "w, h = map(int, parts[1].split())\n"
              "img = np.frombuffer(parts[3], '>u2').reshape(h, w, 3).astype(np.float64) / 65535.0\n"
              "k = np.array(open(sys.argv[2]).read().split(), float).reshape(9, 9); k /= k.sum()\n"
              "t = time.perf_counter()\n"
              "out = [restoration.richardson_lucy(img[:, :, c], k, num_iter=30, clip=True) for c in range(3)]\n"
              "open(sys.argv[3], 'w').write('%f' % (time.perf_counter() - t))\n";
    }
    const std::string command = "/usr/bin/python3 " + dir + "/rl.py " + dir + "/in.ppm " + dir + "/k.txt " + dir +
                                "/t.txt >/dev/null 2>&1";
    double seconds = -1;
    if (std::system(command.c_str()) == 0) std::ifstream(dir + "/t.txt") >> seconds;
    std::system(("rm -rf " + dir).c_str());
    return seconds;
}

void BM_DeblurTiles(benchmark::State& state)
{
    const Scene& s = BlurredScene();
    const int helpers = static_cast<int>(state.range(0));
    ScopedHelpThreads threads(helpers);
    CDeblurForDlg a;
    a.region = Rect(0, 0, s.blurred.width, s.blurred.height);
    PixelBuffer16 out;
    IterAntiBlurParams block = s.block;
    for (auto _ : state) {
        a.SetImages(const_cast<PixelBuffer16*>(&s.blurred), &out, &block);
        if (!a.Run()) state.SkipWithError("deblur failed");
    }
    if (helpers == 1) {
        const double peer = PeerSeconds(s);
        if (peer >= 0) state.counters["skimage_rl_ms"] = peer * 1000;
    }
    state.SetLabel("1920 x 1080 in view, 2-px Gaussian, 15 tiles");
}
BENCHMARK(BM_DeblurTiles)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
