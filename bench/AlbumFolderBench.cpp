// The album's folder listing: a folder of 5,000 photos that are all in the
// photo database listed into the album's photo list (the database look-ups,
// the file times and the sort), beside a bare readdir-and-stat loop over the
// same folder with a sort by name; and the photo-count badges of one tree
// level of 500 sub-folders, beside a bare readdir of each of them.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TempFolder.h"
#include "platform/system/WideString.h"
#include "shell/album/CFolderNode.h"
#include "shell/catalog/CPhotoScanThread.h"
#include "shell/album/CSAlbumPhotoList.h"
#include "shell/album/CSFolderPage.h"
#include "shell/catalog/PhotoDatabase.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

// Times the album's own folder page and folder tree against plain POSIX directory loops over the
// same temporary files. One fixture, built on first use and shared by the benchmarks, writes the
// photos, scans the flat folder into the database and hangs two root nodes on the page. The
// listing pair then works on the flat folder and the tree pair on the sub-folders. Each benchmark
// fetches the fixture before its loop, so building it is not timed.
constexpr int kPhotos = 5000;
constexpr int kSubFolders = 500;
constexpr int kPhotosPerSubFolder = 3;

struct AlbumBench {
    AlbumBench()
    {
        g_mainWindow = &window;
        // mkdtemp overwrites the six X's in place, so base holds the real path only after the
        // call; photos() and tree() are derived from it and must not be used earlier.
        base = tempfolder::Path() + "/album-bench-XXXXXX";
        if (!mkdtemp(base.data())) std::abort();
        PixelBuffer8 image;
        image.Create(16, 12);
        // The cast wraps at 256: byte 36 gets 252, byte 37 gets 259 - 256 = 3.
        for (size_t i = 0; i < image.size; ++i) image.data[i] = uint8_t(i * 7);
        const std::string first = base + "/first.jpg";
        image.SaveFile(FromUtf8(first), false);
        // The picture is encoded once and its bytes are written out 5000 + 500 x 3 = 6500 times.
        const auto bytes = fsys::ReadFileBytes(first).value();
        fsys::RemoveFile(first);
        fsys::MakeDirectories(photos());
        for (int i = 0; i < kPhotos; ++i) fsys::WriteFileBytes(photos() + "/p" + std::to_string(i) + ".jpg", bytes);
        for (int f = 0; f < kSubFolders; ++f) {
            const std::string folder = tree() + "/d" + std::to_string(f);
            fsys::MakeDirectories(folder);
            for (int i = 0; i < kPhotosPerSubFolder; ++i) fsys::WriteFileBytes(folder + "/q" + std::to_string(i) + ".jpg", bytes);
        }
        // Every photo in the database, as after a finished scan.
        PhotoDatabase& db = GetPhotoDatabase();
        db.SetFolder(base + "/settings");
        CPhotoScanThread scan(db);
        // Only the flat folder is handed to this scan, not the sub-folders of the tree.
        scan.SetScanFolders({photos()});
        scan.ScanFolders();

        list.Create(nullptr, &window, 1, 2, Rect(0, 0, 1000, 800));
        page.photoList = &list;
        // The strip is loaded before the root nodes are made, as they are given page.icons.
        page.icons.LoadStrip(UIResource().Painter().GetSkinPath(u"foldertree.png"), kFolderTreeCellWidth);
        photosNode = MakeRootNode(page.icons, {photos() + "/", "photos", mounts::kRootFixed});
        page.root.AddChild(photosNode);
        treeNode = MakeRootNode(page.icons, {tree() + "/", "tree", mounts::kRootFixed});
        page.root.AddChild(treeNode);
        page.current = photosNode;
    }
    ~AlbumBench()
    {
        // This body runs before any member is destroyed, so the items are deleted while the window
        // and the page still exist.
        page.current = nullptr;
        list.DeleteAllItems();
        g_mainWindow = nullptr;
        // With an error code remove_all reports failure instead of throwing, which would end the
        // program from inside a destructor.
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    }
    std::string photos() const { return base + "/photos"; }
    std::string tree() const { return base + "/tree"; }

    // Members are destroyed in reverse order: the page goes before the list it points to, and the
    // window goes last.
    CRenderWindow window;
    CSAlbumPhotoList list;
    CSFolderPage page;
    CFolderNode* photosNode = nullptr;
    CFolderNode* treeNode = nullptr;
    std::string base;
};

AlbumBench& Bench()
{
    // Built on the first call and destroyed at exit, so a run filtered to other benchmarks writes
    // none of these files.
    static AlbumBench bench;
    return bench;
}

void BM_AlbumListFolderPhotos(benchmark::State& state)
{
    AlbumBench& b = Bench();
    for (auto _ : state) {
        b.page.ListFolderPhotos(1);
        benchmark::DoNotOptimize(b.list.ItemCount());
    }
    state.counters["items"] = double(b.list.ItemCount());
}
BENCHMARK(BM_AlbumListFolderPhotos)->Unit(benchmark::kMillisecond);

// The peer: names and modification times of the same folder, sorted by name.
void BM_ReaddirStatAndSortPeer(benchmark::State& state)
{
    const std::string folder = Bench().photos();
    size_t count = 0;
    for (auto _ : state) {
        std::vector<std::pair<std::string, int64_t>> entries;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) break;
        // The descriptor belongs to the stream; closedir closes it too.
        const int fd = ::dirfd(dir);
        while (const dirent* e = ::readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            struct stat st;
            if (::fstatat(fd, e->d_name, &st, 0) == 0) entries.emplace_back(e->d_name, st.st_mtime);
        }
        ::closedir(dir);
        // Pairs compare by name first, and names are unique within a folder, so the time never
        // decides. The order is by bytes: p10.jpg comes before p2.jpg.
        std::sort(entries.begin(), entries.end());
        count = entries.size();
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["items"] = double(count);
}
BENCHMARK(BM_ReaddirStatAndSortPeer)->Unit(benchmark::kMillisecond);

void BM_AlbumBadgeTreeLevel(benchmark::State& state)
{
    AlbumBench& b = Bench();
    for (auto _ : state) {
        // The same node is listed on every pass, so later passes start from one already listed.
        ListSubFolders(b.treeNode, 2, b.page.icons);
        benchmark::DoNotOptimize(b.treeNode->children.size());
    }
}
BENCHMARK(BM_AlbumBadgeTreeLevel)->Unit(benchmark::kMillisecond);

// The peer: the sub-folders of the level and a readdir of each.
void BM_ReaddirTreeLevelPeer(benchmark::State& state)
{
    const std::string folder = Bench().tree();
    for (auto _ : state) {
        // Starts afresh on each pass; the fixture's tree gives 500 x 3 = 1500.
        size_t photos = 0;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) break;
        while (const dirent* e = ::readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            DIR* sub = ::opendir((folder + "/" + e->d_name).c_str());
            // An entry that cannot be opened as a folder adds nothing to the count.
            if (!sub) continue;
            while (const dirent* f = ::readdir(sub)) photos += f->d_name[0] != '.';
            ::closedir(sub);
        }
        ::closedir(dir);
        benchmark::DoNotOptimize(photos);
    }
}
BENCHMARK(BM_ReaddirTreeLevelPeer)->Unit(benchmark::kMillisecond);

}  // namespace
