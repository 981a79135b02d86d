// Writing a 24-megapixel photo with alpha as a PNG file: ours (filtered and
// deflated in bands over the help threads) against libvips' pngsave of the
// same pixels held in memory, at the same level (6) with every filter tried
// per row, both writing to /tmp.  1 and 8 threads: ours the calling thread
// and 0 or 7 help threads, vips with its concurrency set to the same count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "PhotoLikePicture.h"
#include "WorkingImage.h"
#include "core/codec/Codecs.h"
#include "platform/files/FileSystem.h"

#ifdef BV_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace {

constexpr int32_t kW = 6000, kH = 4000;

const PixelBuffer8& Photo()
{
    static const PixelBuffer8 photo = [] {
        PixelBuffer8 p = MakePhotoLikePicture(kW, kH);
        // Some transparency, so the alpha channel carries information.
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW / 4; ++x) p.At(x, y)[3] = uint8_t(255 - x * 255 / (kW / 4));
        return p;
    }();
    return photo;
}

std::string OutPath(const char* name) { return "/tmp/bv-pngsave-bench-" + std::to_string(getpid()) + name; }

int HelpersFor(int threads) { return threads > 1 ? threads - 1 : 0; }

void BM_PngSave_Ours(benchmark::State& state)
{
    Photo();
    ScopedHelpThreads helpers(HelpersFor(int(state.range(0))));
    const std::string path = OutPath("-ours.png");
    std::vector<uint8_t> bytes;
    for (auto _ : state)
        if (!codec::PngCodec::Encode(Photo(), true, &bytes) || !fsys::WriteFileBytes(path, bytes))
            state.SkipWithError("the save failed");
    state.counters["MB"] = double(bytes.size()) / 1e6;
    std::remove(path.c_str());
}

#ifdef BV_HAVE_VIPS
bool StartVipsForPng()
{
    static const bool started = VIPS_INIT("bv_bench") == 0;
    return started;
}

// The photo in vips' band order (R, G, B, A).
const std::vector<uint8_t>& PhotoRgba()
{
    static const std::vector<uint8_t> rgba = [] {
        const PixelBuffer8& p = Photo();
        std::vector<uint8_t> out(p.size);
        for (size_t i = 0; i < p.count; ++i) {
            out[i * 4] = p.pixels[i * 4 + 2];
            out[i * 4 + 1] = p.pixels[i * 4 + 1];
            out[i * 4 + 2] = p.pixels[i * 4];
            out[i * 4 + 3] = p.pixels[i * 4 + 3];
        }
        return out;
    }();
    return rgba;
}

void BM_PngSave_Vips(benchmark::State& state)
{
    if (!StartVipsForPng()) {
        state.SkipWithError("vips did not start");
        return;
    }
    const std::vector<uint8_t>& rgba = PhotoRgba();
    vips_concurrency_set(int(state.range(0)));
    const std::string path = OutPath("-vips.png");
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(rgba.data(), rgba.size(), kW, kH, 4, VIPS_FORMAT_UCHAR);
        if (!in || vips_pngsave(in, path.c_str(), "compression", 6, "filter", VIPS_FOREIGN_PNG_FILTER_ALL, nullptr))
            state.SkipWithError(vips_error_buffer());
        if (in) g_object_unref(in);
    }
    state.counters["MB"] = double(fsys::FileSize(path).value_or(0)) / 1e6;
    std::remove(path.c_str());
}
#endif

}  // namespace

BENCHMARK(BM_PngSave_Ours)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#ifdef BV_HAVE_VIPS
BENCHMARK(BM_PngSave_Vips)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif
BENCHMARK(BM_PngSave_Ours)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#ifdef BV_HAVE_VIPS
BENCHMARK(BM_PngSave_Vips)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif
