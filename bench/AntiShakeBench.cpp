// Anti-shake of a 2400 x 1600 photo blurred along a known shake path (an
// 11-pixel bent line), with point lights and mild noise: the PSNR gained
// (against the sharp photo, 16-bit linear colour channels) and the time.
// Ours estimates the kernel from the point lights; skimage's
// restoration.wiener is given the true kernel, so it stands for the upper
// bound of a kernel-free method (run through python3 on raw 16-bit files,
// its time includes starting python and the file traffic).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "WorkingImage.h"
#include "algorithms/frequency/CAntiShakeBlur.h"

namespace {

constexpr int kW = 2400, kH = 1600;

// The shake path: cells of a 15 x 15 kernel, each weight 1 / count.
std::vector<std::pair<int, int>> ShakePath()
{
    // The Wiener script below lists the same eleven cells by hand, so a change here must be made
    // there too or the peer gets a wrong kernel.
    return {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 1}, {6, 2}, {7, 3}, {8, 4}, {9, 5}, {10, 6}};
}

struct Shaken {
    PixelBuffer16 sharp, blurred;
    // The lights go in before the blur so that each is smeared into the shape of the path, which
    // is what our estimate reads. The fixed seed gives the same lights and noise on every run.
    Shaken()
    {
        sharp.Create(kW, kH);
        std::mt19937 rng(3);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // The terms swing by 6000 and 3000 around 9000, so v stays within 0 to 18000 and
                // the casts below cannot wrap.
                const double v = 9000 + 6000 * std::sin(x * 0.004) * std::cos(y * 0.006) + 3000 * std::sin((x - y) * 0.02);
                uint16_t* p = sharp.At(x, y);
                p[0] = static_cast<uint16_t>(v * 0.8);
                p[1] = static_cast<uint16_t>(v);
                p[2] = static_cast<uint16_t>(v * 0.9);
                p[3] = 65535;
            }
        // Point lights, 3 x 3, about every 90 pixels.
        for (int y = 60; y < kH - 60; y += 90)
            for (int x = 60; x < kW - 60; x += 90) {
                // The shift of 0 to 29 pixels breaks the regular grid. The last column starts at
                // 2310, so a light reaches at most 2310 + 29 + 1 = 2340, well inside the picture.
                const int jx = static_cast<int>(rng() % 30), jy = static_cast<int>(rng() % 30);
                for (int v = -1; v <= 1; ++v)
                    for (int u = -1; u <= 1; ++u) {
                        uint16_t* p = sharp.At(x + jx + u, y + jy + v);
                        p[0] = p[1] = p[2] = 65535;
                    }
            }
        blurred.Create(kW, kH);
        const auto path = ShakePath();
        std::normal_distribution<double> noise(0, 60);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                double sum[3] = {0, 0, 0};
                for (const auto& [dx, dy] : path) {
                    // The path spans 0 to 10 across and 0 to 6 down, so adding 5 and 3 centres it.
                    // Without that the blurred picture would sit shifted against the sharp one and
                    // the pixel-by-pixel PSNR would count the shift as error. At the borders the
                    // edge pixels repeat.
                    const uint16_t* p = sharp.At(std::clamp(x - dx + 5, 0, kW - 1), std::clamp(y - dy + 3, 0, kH - 1));
                    for (int c = 0; c < 3; ++c) sum[c] += p[c];
                }
                uint16_t* q = blurred.At(x, y);
                // The noise is drawn for each channel separately and can push a dark value below
                // zero, so the clamp must come before the cast.
                for (int c = 0; c < 3; ++c)
                    q[c] = static_cast<uint16_t>(std::clamp(sum[c] / path.size() + noise(rng), 0.0, 65535.0));
                q[3] = 65535;
            }
    }
};

const Shaken& Photo()
{
    // Built on the first call and kept until exit, so both benches measure the same picture. Call
    // it ahead of the timed loop, or building the picture is timed as well.
    static const Shaken* s = new Shaken;
    return *s;
}

// The channel count is the step between pixels of img: 4 for our buffers, 3 for the script's
// output. The reference always has 4.
double Psnr(const uint16_t* img, int channels)
{
    const PixelBuffer16& ref = Photo().sharp;
    return ColourPsnr(img, channels, ref.pixels, 4, ref.count, 65535.0);
}

void BM_AntiShake_Ours(benchmark::State& state)
{
    EnsureHelpThreads();
    const Shaken& s = Photo();
    PixelBuffer16 out;
    int ok = 0;
    for (auto _ : state) {
        CAntiShakeBlur a;
        // The cast is there because Photo() hands out a const picture. The PSNR below and the
        // other bench read the same buffer afterwards.
        a.SetImages(const_cast<PixelBuffer16*>(&s.blurred), &out, nullptr);
        ok = a.Run();
    }
    if (!ok) {
        state.SkipWithError("no kernel found");
        return;
    }
    const double before = Psnr(s.blurred.pixels, 4);
    state.counters["psnr_blurred_dB"] = before;
    state.counters["psnr_gained_dB"] = Psnr(out.pixels, 4) - before;
}
BENCHMARK(BM_AntiShake_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The offsets 4 and 2 put the path's middle cell, (5, 3), at row 7, column 7, the centre of the 15
// x 15 kernel, matching the centring in Shaken. Alpha is dropped on reading, so out.raw holds
// three values a pixel.
const char* kWienerScript = R"(
import sys, numpy as np
from skimage import restoration
w, h, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
img = np.fromfile(path + '/in.raw', dtype='<u2').reshape(h, w, 4)[:, :, :3] / 65535.0
psf = np.zeros((15, 15))
for dx, dy in [(0,0),(1,0),(2,0),(3,1),(4,1),(5,1),(6,2),(7,3),(8,4),(9,5),(10,6)]:
    psf[dy + 4, dx + 2] = 1.0
psf /= psf.sum()
out = np.stack([restoration.wiener(img[:, :, c], psf, 0.01, clip=True) for c in range(3)], axis=2)
np.clip(out * 65535.0 + 0.5, 0, 65535).astype('<u2').tofile(path + '/out.raw')
)";

void BM_AntiShake_SkimageWienerTrueKernel(benchmark::State& state)
{
    if (std::system("/usr/bin/python3 -c 'import numpy, skimage' >/dev/null 2>&1") != 0) {
        state.SkipWithError("no python3 with numpy and skimage");
        return;
    }
    const Shaken& s = Photo();
    // A writable array, because mkdtemp replaces the X characters in place.
    char name[] = "/tmp/bv-antishake-XXXXXX";
    if (!mkdtemp(name)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string dir = name;
    // The temporary stream closes at the end of the statement, so the file is complete before
    // python starts.
    std::ofstream(dir + "/in.raw", std::ios::binary).write(reinterpret_cast<const char*>(s.blurred.pixels), static_cast<std::streamsize>(s.blurred.size));
    std::ofstream(dir + "/wiener.py") << kWienerScript;
    const std::string cmd = "/usr/bin/python3 " + dir + "/wiener.py " + std::to_string(kW) + " " + std::to_string(kH) + " " + dir;
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("wiener failed");
    std::vector<uint16_t> out(static_cast<size_t>(kW) * kH * 3);
    std::ifstream(dir + "/out.raw", std::ios::binary).read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * 2));
    // The files go first, since rmdir removes only an empty folder.
    for (const char* f : {"/in.raw", "/out.raw", "/wiener.py"}) std::remove((dir + f).c_str());
    rmdir(name);
    const double before = Psnr(s.blurred.pixels, 4);
    state.counters["psnr_blurred_dB"] = before;
    state.counters["psnr_gained_dB"] = Psnr(out.data(), 3) - before;
}
// Wall-clock time is needed here: the work runs in a child process, whose processor time is not
// counted as this one's.
BENCHMARK(BM_AntiShake_SkimageWienerTrueKernel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
