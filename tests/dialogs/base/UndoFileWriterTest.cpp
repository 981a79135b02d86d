// The filter dialogs' undo file writer on its own: a layer larger than one
// slice goes out as the exact lossless block, with progress rising to 100,
// and a cancelled write leaves no file.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/algorithm/CAlgorithmThread.h"
#include "core/document/PackedPixelBlock.h"
#include "dialogs/base/UndoFileWriter.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TempFolder.h"
#include "platform/system/SystemInfo.h"
#include "support/Deadline.h"

namespace {

// Keeps the progress values and the completion the writer posts.
struct ProgressLog : CAlgorithmListener {
    void PostAlgorithmMessage(uint32_t id, intptr_t wParam, intptr_t lParam) override
    {
        if (id != SPM_PROGRESS) return;
        std::lock_guard<std::mutex> g(lock);
        if (wParam >= 1000) {
            result = static_cast<int>(lParam);
            done = true;
        } else {
            percents.push_back(static_cast<int>(wParam));
        }
    }
    std::mutex lock;
    std::vector<int> percents;
    int result = -1;
    std::atomic<bool> done{false};
};

struct ThreadWithLog {
    ThreadWithLog()
    {
        GetAlgorithmThread().Start(2);
        SetAlgorithmListener(&log);
    }
    ~ThreadWithLog()
    {
        GetAlgorithmThread().Stop();
        SetAlgorithmListener(nullptr);
    }
    // Runs the writer on the algorithm thread and waits for its completion.
    bool RunToEnd(UndoFileWriter& writer)
    {
        if (!StartAlgorithm(&writer, nullptr, nullptr, nullptr, 7)) return false;
        GetAlgorithmThread().WaitWhileBusy();
        return log.done;
    }
    ProgressLog log;
};

TEST(FilterDialogUndoWriter, ALayerOfSeveralSlicesIsWrittenAsTheExactLosslessBlock)
{
    ThreadWithLog thread;
    PixelBuffer16 image;
    ASSERT_EQ(image.Create(1500, 1000), 1);  // 12 MB: more than one slice
    uint16_t* p = image.pixels;
    for (size_t i = 0; i < image.count * 4; ++i) p[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
    ByteWriter expected;
    ASSERT_EQ(WriteLayerImageLossless(image, expected), 1);
    UndoFileWriter writer;
    writer.Prepare(&image, nullptr);
    ASSERT_TRUE(thread.RunToEnd(writer));
    EXPECT_EQ(thread.log.result, 1);
    const std::string path = writer.TakePath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(writer.TakePath().empty()) << "taken once";
    EXPECT_EQ(fsys::DirectoryOf(path), tempfolder::Path());
    const auto written = fsys::ReadFileBytes(path);
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(*written == expected.Data());
    PixelBuffer16 back;
    ByteReader in(*written);
    ASSERT_EQ(ReadLayerImageLossless(in, back), 1);
    EXPECT_EQ(std::vector<uint16_t>(back.pixels, back.pixels + back.count * 4),
              std::vector<uint16_t>(image.pixels, image.pixels + image.count * 4));
    fsys::RemoveFile(path);
    std::lock_guard<std::mutex> g(thread.log.lock);
    ASSERT_GE(thread.log.percents.size(), 2u) << "progress between the slices";
    EXPECT_EQ(thread.log.percents.back(), 100);
    for (size_t i = 1; i < thread.log.percents.size(); ++i)
        EXPECT_LE(thread.log.percents[i - 1], thread.log.percents[i]);
}

TEST(FilterDialogUndoWriter, ACancelledWriteLeavesNoFile)
{
    ThreadWithLog thread;
    PixelBuffer16 image;
    ASSERT_EQ(image.Create(1500, 1000), 1);
    std::string made;
    UndoFileWriter writer;
    // The cancel is raised once the file exists: the write stops at its
    // first slice and takes the file away.
    writer.Prepare(&image, [&made](int* fd) {
        made = tempfolder::CreateFileOpen("filter", ".bvtmp", fd);
        GetAlgorithmThread().Cancel();
        return made;
    });
    ASSERT_TRUE(thread.RunToEnd(writer));
    EXPECT_EQ(thread.log.result, 0);
    ASSERT_FALSE(made.empty());
    EXPECT_FALSE(fsys::Exists(made));
    EXPECT_TRUE(writer.TakePath().empty());
}

}  // namespace
