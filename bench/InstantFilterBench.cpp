// The instant filter's scheme pictures for a 24-megapixel photo: the
// dialog's own path from the listing to the last picture in its list item
// (the 200-px copy, the folders listed and the schemes loaded, then one
// picture a tick, each converted to 8 bits and put in place under the
// list's locks), ticked as fast as the loop can.
// Peer: the same four schemes run by the scheme runner on the same 200-px
// copy in a plain loop (resizes skipped, each result made 8-bit): what the
// dialog's listing and one-a-tick scheduling cost over the bare runs.  In
// the program each tick also waits for its frames (two a picture).
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "WorkingImage.h"
#include "algorithms/geometry/CImageSize.h"
#include "algorithms/steps/StepIds.h"
#include "algorithms/schemes/BatchScheme.h"
#include "algorithms/schemes/CAutomationScheme.h"
#include "algorithms/schemes/SchemeFolders.h"
#include "core/pixels/ColorTables.h"
#include "core/pixels/PixelBuffer8.h"
#include "dialogs/enhance/CInstantFilterDlg.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TempFolder.h"

namespace {

std::vector<uint8_t> Record(uint16_t id, std::vector<uint8_t> params)
{
    std::vector<uint8_t> out(10);
    const uint32_t l = static_cast<uint32_t>(params.size() + 6), n = static_cast<uint32_t>(params.size());
    std::memcpy(&out[0], &l, 4);
    std::memcpy(&out[4], &id, 2);
    std::memcpy(&out[6], &n, 4);
    out.insert(out.end(), params.begin(), params.end());
    return out;
}

template <class T> std::vector<uint8_t> Bytes(std::initializer_list<T> values)
{
    std::vector<uint8_t> out;
    for (T v : values) {
        const size_t at = out.size();
        out.resize(at + sizeof(T));
        std::memcpy(&out[at], &v, sizeof(T));
    }
    return out;
}

// The shipped sample schemes, written as the build writes them.
const std::string& SchemeFolder()
{
    static const std::string folder = [] {
        const std::string f = tempfolder::Path() + "/bench-schemes";
        fsys::MakeDirectories(f, 0700);
        auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
            std::ofstream out(f + "/" + name + ".bvscm", std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        };
        std::vector<uint8_t> level = Record(STEP_AUTO_LEVEL, {1});
        const std::vector<uint8_t> contrast = Record(STEP_AUTO_CONTRAST, {1});
        level.insert(level.end(), contrast.begin(), contrast.end());
        write("Auto level and contrast", level);
        std::vector<uint8_t> bc = Bytes<uint16_t>({12, 0});
        const std::vector<uint8_t> values = Bytes<int32_t>({15, 10});
        bc.insert(bc.end(), values.begin(), values.end());
        write("Brighter", Record(STEP_BRIGHTNESS_CONTRAST, bc));
        std::vector<uint8_t> size = Bytes<uint16_t>({40, 0});
        const std::vector<uint8_t> rest = Bytes<int32_t>({2048, 2048, 4, 0, 1, 100, 0, 0, 3});
        size.insert(size.end(), rest.begin(), rest.end());
        write("Long side 2048", Record(STEP_IMAGE_SIZE, size));
        write("Soft focus", Record(STEP_BLUR, Bytes<double>({1.5})));
        return f;
    }();
    SchemeFolders::SetFoldersForTesting(folder, std::string());
    return folder;
}

void BM_InstantFilterPictures_Dialog(benchmark::State& state)
{
    EnsureHelpThreads();
    SchemeFolder();
    CInstantFilterDlg dialog;
    dialog.beforeImage.CopyFrom(&BenchWorkingImage());
    for (auto _ : state) {
        if (!dialog.MakePreviewSource() || !dialog.FillList(std::string())) {
            state.SkipWithError("no list");
            return;
        }
        int pictures = 0;
        while (dialog.RenderNextThumbnail()) ++pictures;
        if (pictures != 4 || dialog.PendingPictures() != 0) {
            state.SkipWithError("pictures missing");
            return;
        }
    }
}
BENCHMARK(BM_InstantFilterPictures_Dialog)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InstantFilterPictures_RunnerLoop(benchmark::State& state)
{
    EnsureHelpThreads();
    const std::string folder = SchemeFolder();
    std::vector<BatchScheme> schemes(4);
    const char* names[] = {"Auto level and contrast", "Brighter", "Long side 2048", "Soft focus"};
    for (int i = 0; i < 4; ++i) schemes[static_cast<size_t>(i)].Load(folder + "/" + names[i] + ".bvscm");
    const PixelBuffer16& photo = BenchWorkingImage();
    for (auto _ : state) {
        PixelBuffer16 small;
        CImageSize sizer;
        sizer.rangeLow = -1;
        const int32_t h = static_cast<int32_t>(int64_t{photo.height} * 200 / photo.width);
        if (!sizer.ResizeSmooth(&photo, &small, 200, h)) {
            state.SkipWithError("resize failed");
            return;
        }
        for (BatchScheme& scheme : schemes) {
            CAutomationScheme runner;
            runner.SetSkipResize(true);
            PixelBuffer16 result;
            runner.SetImages(&small, &result, &scheme);
            PixelBuffer8 picture;
            if (!runner.Run() || !picture.Create(result.width, result.height)) {
                state.SkipWithError("run failed");
                return;
            }
            ConvertImage16To8(result, picture);
            benchmark::DoNotOptimize(picture.pixels);
        }
    }
}
BENCHMARK(BM_InstantFilterPictures_RunnerLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
