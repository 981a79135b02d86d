// JPEG decoding and encoding of a 24-megapixel photo, beside libjpeg-turbo's
// own plain decode of the same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/document/CBVDoc.h"
#include "core/codec/JpegWriter.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/pixels/RasterBlockCache.h"
#include "platform/system/WideString.h"
#include "PhotoLikePicture.h"
#include "WorkingImage.h"

namespace {

constexpr int32_t kW = 6000, kH = 4000;

const PixelBuffer8& Picture()
{
    static PixelBuffer8 img = MakePhotoLikePicture(kW, kH);
    return img;
}

const std::vector<uint8_t>& JpegBytes()
{
    static std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b;
        JpegWriter().SaveToMemory(&b, Picture(), 90);
        return b;
    }();
    return bytes;
}

void BM_DecodeJpegToWorkingImage(benchmark::State& state)
{
    const std::vector<uint8_t>& jpeg = JpegBytes();
    for (auto _ : state) {
        PixelBuffer8 image;
        PixelBuffer16 working;
        DecodeJpegFromMemory(jpeg.data(), jpeg.size(), &image);
        working.FromImage8(&image, 1);
        benchmark::DoNotOptimize(working.pixels);
    }
    state.counters["MB"] = double(JpegBytes().size()) / 1e6;
}
BENCHMARK(BM_DecodeJpegToWorkingImage)->Unit(benchmark::kMillisecond);

void BM_DecodeJpeg8(benchmark::State& state)
{
    const std::vector<uint8_t>& jpeg = JpegBytes();
    for (auto _ : state) {
        PixelBuffer8 image;
        DecodeJpegFromMemory(jpeg.data(), jpeg.size(), &image);
        benchmark::DoNotOptimize(image.pixels);
    }
}
BENCHMARK(BM_DecodeJpeg8)->Unit(benchmark::kMillisecond);

// libjpeg-turbo alone: the same bytes to packed RGB rows, nothing else.
// With range(0) = 1 the rows go to a fresh block each time, as a decoded
// picture always does; with 0 to one block reused (no first-touch cost,
// which on some virtual machines is most of the time).
void BM_PlainLibjpegDecode(benchmark::State& state)
{
    const std::vector<uint8_t>& jpeg = JpegBytes();
    const size_t bytes = size_t(kW) * kH * 3;
    std::unique_ptr<uint8_t[]> reused(new uint8_t[bytes]());
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> fresh(state.range(0) ? new uint8_t[bytes] : nullptr);
        uint8_t* rgb = fresh ? fresh.get() : reused.get();
        jpeg_decompress_struct ci;
        jpeg_error_mgr err;
        ci.err = jpeg_std_error(&err);
        jpeg_create_decompress(&ci);
        jpeg_mem_src(&ci, jpeg.data(), jpeg.size());
        jpeg_read_header(&ci, TRUE);
        jpeg_start_decompress(&ci);
        while (ci.output_scanline < ci.output_height) {
            JSAMPROW row = rgb + size_t(ci.output_scanline) * ci.output_width * 3;
            jpeg_read_scanlines(&ci, &row, 1);
        }
        jpeg_finish_decompress(&ci);
        jpeg_destroy_decompress(&ci);
        benchmark::DoNotOptimize(rgb);
    }
}
BENCHMARK(BM_PlainLibjpegDecode)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Opening the photo as a document from its file, the way the editor does
// (decode, opaque alpha, chroma smoothing, the 16-bit working image), on the
// calling thread alone (0) and with 8 help threads; the peer is
// BM_PlainLibjpegDecode/1, libjpeg-turbo decoding the same bytes into a new
// block.  The second argument 0 has the raster allocator keep no freed
// block, so every open maps and touches fresh pages; 1 is the program's way.
void BM_OpenJpegAsDocument(benchmark::State& state)
{
    ScopedHelpThreads helpers(int(state.range(0)));
    RasterBlockCache& cache = RasterBlockCache::Instance();
    const size_t limit = cache.Limit();
    if (!state.range(1)) cache.SetLimit(0);
    static const std::string path = [] {
        const std::string p = "/tmp/bv-bench-open-" + std::to_string(getpid()) + ".jpg";
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (f) {
            std::fwrite(JpegBytes().data(), 1, JpegBytes().size(), f);
            std::fclose(f);
        }
        return p;
    }();
    for (auto _ : state) {
        CBVDoc doc;
        benchmark::DoNotOptimize(doc.OpenImage(FromUtf8(path)));
    }
    cache.SetLimit(limit);
}
BENCHMARK(BM_OpenJpegAsDocument)->ArgsProduct({{0, 8}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodeJpegQuality90(benchmark::State& state)
{
    const PixelBuffer8& picture = Picture();
    std::vector<uint8_t> out;
    for (auto _ : state) {
        JpegWriter().SaveToMemory(&out, picture, 90);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["MB"] = double(out.size()) / 1e6;
}
BENCHMARK(BM_EncodeJpegQuality90)->Unit(benchmark::kMillisecond);

}  // namespace
