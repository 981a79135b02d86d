// The photo scan over a tree of 2,000 small JPEG photos with EXIF: from
// scratch, and again with nothing changed (no file is opened then; the
// files_read counter shows it).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/metadata/PhotoMetadata.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TempFolder.h"
#include "platform/system/WideString.h"
#include "shell/catalog/CPhotoScanThread.h"
#include "shell/catalog/PhotoDatabase.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

constexpr int kPhotos = 2000;
constexpr int kPerFolder = 100;

// Removes the generated tree when the program ends.
struct TreeRemover {
    std::string root;
    ~TreeRemover()
    {
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
};

// The tree, made once: 20 folders of 100 copies of one 32 x 24 JPEG with
// camera data, a date, a position and tags.
const std::string& PhotoTree()
{
    static TreeRemover remover;
    static const std::string root = [] {
        std::string base = tempfolder::Path() + "/photoscan-bench-XXXXXX";
        if (!mkdtemp(base.data())) std::abort();
        PixelBuffer8 image;
        image.Create(32, 24);
        for (size_t i = 0; i < image.size; ++i) image.data[i] = uint8_t(i * 13);
        const std::string first = base + "/first.jpg";
        image.SaveFile(FromUtf8(first), false);
        PhotoMetadata meta;
        meta.make = u"Benchcam";
        meta.model = u"BC 1";
        meta.iso = 400;
        meta.fNumber = {56, 10};
        meta.exposureTime = {1, 125};
        meta.dateTaken = {2024, 5, 0, 17, 10, 30, 0, 0};
        meta.latitudeRef = 'N';
        meta.latitude[0] = {48, 1};
        meta.longitudeRef = 'E';
        meta.longitude[0] = {11, 1};
        meta.tags = u"bench photo";
        WriteMetadataFields(FromUtf8(first), meta);
        const auto bytes = fsys::ReadFileBytes(first).value();
        fsys::RemoveFile(first);
        for (int i = 0; i < kPhotos; ++i) {
            const std::string folder = base + "/f" + std::to_string(i / kPerFolder);
            fsys::MakeDirectories(folder);
            fsys::WriteFileBytes(folder + "/p" + std::to_string(i) + ".jpg", bytes);
        }
        remover.root = base;
        return base;
    }();
    return root;
}

struct ScanSetup {
    ScanSetup() : scan(database)
    {
        g_mainWindow = &window;  // the scan runs while the main window lives
        database.SetFolder(PhotoTree() + "/settings");
        scan.SetScanFolders({PhotoTree()});
    }
    ~ScanSetup() { g_mainWindow = nullptr; }
    CRenderWindow window;
    PhotoDatabase database;
    CPhotoScanThread scan;
};

void BM_PhotoScanFromScratch(benchmark::State& state)
{
    ScanSetup setup;
    for (auto _ : state) {
        setup.database.Clear();
        setup.scan.ScanFolders();
    }
    state.counters["files_read"] = double(setup.scan.filesRead.load());
    state.counters["records"] = double(setup.database.RecordCount());
}
BENCHMARK(BM_PhotoScanFromScratch)->Unit(benchmark::kMillisecond);

void BM_PhotoScanUnchanged(benchmark::State& state)
{
    ScanSetup setup;
    setup.scan.ScanFolders();
    for (auto _ : state) setup.scan.ScanFolders();
    state.counters["files_read"] = double(setup.scan.filesRead.load());
    state.counters["records"] = double(setup.database.RecordCount());
}
BENCHMARK(BM_PhotoScanUnchanged)->Unit(benchmark::kMillisecond);

}  // namespace
