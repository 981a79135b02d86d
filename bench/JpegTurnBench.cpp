// A quarter turn of a 24-megapixel 4:2:0 photo, file to file, beside the
// command-line tools that do it:
//   - 6000 x 4000 turns by moving blocks; peer: jpegtran -perfect -rotate 90
//     (copies every marker, does not touch the EXIF orientation or sizes);
//   - 6000 x 3998 has a partial block row, so the turn encodes again; peer:
//     ImageMagick's convert -rotate 90 at the photo's quality (new tables
//     from that quality, full decode to RGB and back).
// Ours reads the file, turns it and writes the new file through a flushed
// rename; the peers' times include starting their program.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/codec/JpegWriter.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/system/WideString.h"
#include "PhotoLikePicture.h"

namespace {

constexpr int32_t kW = 6000;

struct BenchFiles {
    std::string dir;
    std::string whole, whole_copy;  // 6000 x 4000
    std::string shorter, shorter_copy;  // 6000 x 3998
    std::vector<uint8_t> wholeBytes, shorterBytes;
    int quality = 90;
    BenchFiles()
    {
        char tmpl[] = "/tmp/bv_turn_bench_XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        whole = dir + "/whole.jpg";
        whole_copy = dir + "/whole_out.jpg";
        shorter = dir + "/shorter.jpg";
        shorter_copy = dir + "/shorter_out.jpg";
        wholeBytes = Make(4000);
        shorterBytes = Make(3998);
        Write(whole, wholeBytes);
        Write(shorter, shorterBytes);
    }
    ~BenchFiles()
    {
        std::error_code ec;
        if (dir != "/tmp") std::filesystem::remove_all(dir, ec);
    }
    // The photo at quality 90, 4:2:0.
    std::vector<uint8_t> Make(int32_t h) const
    {
        std::vector<uint8_t> bytes;
        JpegWriter().SaveToMemory(&bytes, MakePhotoLikePicture(kW, h), quality);
        return bytes;
    }
    static void Write(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     std::streamsize(bytes.size()));
    }
};

BenchFiles& Files()
{
    static BenchFiles files;
    return files;
}

void TurnOurs(benchmark::State& state, const std::string& path, const std::vector<uint8_t>& bytes,
              JpegTurnWay expected)
{
    const std::u16string u = FromUtf8(path);
    for (auto _ : state) {
        state.PauseTiming();
        BenchFiles::Write(path, bytes);  // the photo upright again
        state.ResumeTiming();
        JpegTurnWay way = JpegTurnWay::Perfect;
        if (RotateJpegLossless(u, kJpegTurn90, &way) != 1 || way != expected) {
            state.SkipWithError("the turn failed or took the other way");
            break;
        }
    }
}

void RunPeer(benchmark::State& state, const std::string& command)
{
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            break;
        }
    }
}

void BM_TurnPerfect_Ours(benchmark::State& state)
{
    TurnOurs(state, Files().whole_copy, Files().wholeBytes, JpegTurnWay::Perfect);
}
BENCHMARK(BM_TurnPerfect_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TurnPerfect_Jpegtran(benchmark::State& state)
{
    RunPeer(state, "jpegtran -perfect -copy all -rotate 90 -outfile " + Files().dir + "/jt.jpg " + Files().whole);
}
BENCHMARK(BM_TurnPerfect_Jpegtran)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TurnReencoded_Ours(benchmark::State& state)
{
    TurnOurs(state, Files().shorter_copy, Files().shorterBytes, JpegTurnWay::Reencoded);
}
BENCHMARK(BM_TurnReencoded_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TurnReencoded_ImageMagick(benchmark::State& state)
{
    RunPeer(state, "convert " + Files().shorter + " -rotate 90 -quality " + std::to_string(Files().quality) + " " +
                       Files().dir + "/im.jpg");
}
BENCHMARK(BM_TurnReencoded_ImageMagick)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
