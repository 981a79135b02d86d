// The variations: CVisual over the whole 24-megapixel working image against
// libvips vips_maplut with the same three tables, and one new lattice tile
// of the largest size (a 3840 x 2160 screen at scale 2: 642 px square) as
// the render thread makes it in a frame, against the same maplut on that
// tile.  The frame budget a tile must fit in is 50 ms.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "WorkingImage.h"
#include "algorithms/colour/CVisual.h"
#include "core/pixels/ColorTables.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"

#ifdef BV_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace {

constexpr int kTileSide = 642;

VisualParams Steps()
{
    VisualParams p;
    p.contrast = 1;
    p.brightness = 1;
    p.red = 1;
    p.blue = -1;
    p.strength = 70;
    return p;
}

const PixelBuffer16& Tile()
{
    static PixelBuffer16* tile = [] {
        auto* t = new PixelBuffer16;
        t->Create(kTileSide, kTileSide);
        const PixelBuffer16& src = BenchWorkingImage();
        for (int y = 0; y < kTileSide; ++y)
            std::memcpy(t->Row(y), src.Row(y), size_t(kTileSide) * PixelBuffer16::kBytesPerPixel);
        return t;
    }();
    return *tile;
}

void BM_Visual_WholeLayer_Ours(benchmark::State& state)
{
    EnsureHelpThreads();
    const PixelBuffer16& photo = BenchWorkingImage();
    const std::vector<uint8_t> block = WriteParamBlock(Steps());
    PixelBuffer16 dst;
    dst.Create(photo.width, photo.height);
    for (auto _ : state) {
        CVisual a;
        a.SetImages(const_cast<PixelBuffer16*>(&photo), &dst, nullptr);
        a.SetParameterBlock(block.data(), block.size());
        a.Run();
        benchmark::DoNotOptimize(dst.pixels);
    }
}
BENCHMARK(BM_Visual_WholeLayer_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

// A new tile: the tables, one pass over the tile, 8 bits (as MakeTile).
void BM_Visual_NewTile_Ours(benchmark::State& state)
{
    const PixelBuffer16& tile = Tile();
    for (auto _ : state) {
        CVisual v(Steps());
        PixelBuffer16 made;
        v.ApplyTables(tile, made);
        PixelBuffer8 shown;
        shown.Create(made.width, made.height);
        ConvertImage16To8(made, shown);
        benchmark::DoNotOptimize(shown.pixels);
    }
}
BENCHMARK(BM_Visual_NewTile_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef BV_HAVE_VIPS
// The three tables as one three-band lookup image in the pixels' order
// (blue, green, red), alpha carried through.
VipsImage* Lut()
{
    static VipsImage* lut = [] {
        CVisual v(Steps());
        v.BuildTables();
        std::vector<uint16_t> bands(size_t(65536) * 3);
        for (size_t i = 0; i < 65536; ++i) {
            bands[3 * i] = (*v.Table(2))[i];
            bands[3 * i + 1] = (*v.Table(1))[i];
            bands[3 * i + 2] = (*v.Table(0))[i];
        }
        return vips_image_new_from_memory_copy(bands.data(), bands.size() * 2, 65536, 1, 3, VIPS_FORMAT_USHORT);
    }();
    return lut;
}

void VipsMap(benchmark::State& state, const PixelBuffer16& image)
{
    static const bool started = VIPS_INIT("bv_bench") == 0;
    if (!started) {
        state.SkipWithError("libvips did not start");
        return;
    }
    VipsImage* in = vips_image_new_from_memory(image.pixels, image.size, image.width, image.height, 4, VIPS_FORMAT_USHORT);
    for (auto _ : state) {
        VipsImage *rgb = nullptr, *alpha = nullptr, *mapped = nullptr, *joined = nullptr;
        vips_extract_band(in, &rgb, 0, "n", 3, nullptr);
        vips_extract_band(in, &alpha, 3, nullptr);
        vips_maplut(rgb, &mapped, Lut(), nullptr);
        vips_bandjoin2(mapped, alpha, &joined, nullptr);
        size_t len = 0;
        void* mem = vips_image_write_to_memory(joined, &len);
        benchmark::DoNotOptimize(mem);
        g_free(mem);
        g_object_unref(rgb);
        g_object_unref(alpha);
        g_object_unref(mapped);
        g_object_unref(joined);
    }
    g_object_unref(in);
}

void BM_Visual_WholeLayer_VipsMaplut(benchmark::State& state) { VipsMap(state, BenchWorkingImage()); }
BENCHMARK(BM_Visual_WholeLayer_VipsMaplut)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Visual_NewTile_VipsMaplut(benchmark::State& state) { VipsMap(state, Tile()); }
BENCHMARK(BM_Visual_NewTile_VipsMaplut)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
