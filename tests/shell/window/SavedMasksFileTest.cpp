// The page's masks file: the caller hands the bytes over and returns while
// the writer packs them; what reaches the file is the document form of the
// masks and the selection, byte for byte, and only the newest request.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/document/CBVDoc.h"
#include "core/document/DocArchive.h"
#include "core/document/SavedMask.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TempFolder.h"
#include "shell/window/SavedMasksFile.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

// Holds every write on the writer thread until the test opens the gate (at
// the latest at the deadline), counting the writes that came to it.
class HeldWrites {
public:
    HeldWrites()
    {
        SavedMasksFile::HoldWritesForTesting([this] {
            std::unique_lock<std::mutex> g(lock_);
            ++arrived_;
            gate_.notify_all();
            gate_.wait_until(g, Deadline().When(), [this] { return open_; });
        });
    }
    ~HeldWrites()
    {
        Open();
        SavedMasksFile::HoldWritesForTesting(nullptr);
    }
    HeldWrites(const HeldWrites&) = delete;
    HeldWrites& operator=(const HeldWrites&) = delete;
    void Open()
    {
        {
            std::lock_guard<std::mutex> g(lock_);
            open_ = true;
        }
        gate_.notify_all();
    }
    int Arrived()
    {
        std::lock_guard<std::mutex> g(lock_);
        return arrived_;
    }

private:
    std::mutex lock_;
    std::condition_variable gate_;
    bool open_ = false;
    int arrived_ = 0;
};

struct SavedMasksFileTest : ::testing::Test {
    void SetUp() override
    {
        setenv("TMPDIR", dir.Path().c_str(), 1);
        tempfolder::ResetForTesting();
        ASSERT_FALSE(tempfolder::Path().empty());
        doc.width = 64;
        doc.height = 48;
        AddMask(u"01", 3, 2, 7);
        AddMask(u"two", 10, 5, 90);
        ASSERT_EQ(doc.selection.CreateZeroed(doc.width, doc.height), 1);
        Select(1);
    }
    void TearDown() override
    {
        testsupport::RestoreTestTmpdir();
        tempfolder::ResetForTesting();
    }
    void AddMask(const std::u16string& name, int32_t x, int32_t y, uint8_t value)
    {
        auto m = std::make_unique<SavedMask>();
        ASSERT_EQ(m->mask.CreateZeroed(9, 6), 1);
        for (size_t i = 0; i < m->mask.size; i += 3) m->mask.pixels[i] = value;
        m->x = x;
        m->y = y;
        m->canvasWidth = doc.width;
        m->canvasHeight = doc.height;
        std::memcpy(m->name, name.c_str(), 2 * name.size());
        doc.savedMasks.push_back(m.release());
    }
    // A selection changed in place, as the tools change it.
    void Select(uint8_t seed)
    {
        for (size_t i = 0; i < doc.selection.size; ++i) doc.selection.pixels[i] = uint8_t(i * seed + seed);
    }
    // The document form of a document holding only the masks and selection.
    std::vector<uint8_t> Expected()
    {
        CBVDoc masks;
        masks.width = doc.width;
        masks.height = doc.height;
        EXPECT_EQ(masks.selection.CopyFrom(doc.selection), 1);
        for (const SavedMask* m : doc.savedMasks) {
            auto copy = std::make_unique<SavedMask>();
            EXPECT_EQ(copy->CopyFrom(*m), 1);
            masks.savedMasks.push_back(copy.release());
        }
        ByteWriter out;
        DocArchive archive(out, DocForm::Internal);
        EXPECT_EQ(masks.Serialize(archive, 1), 1);
        return out.Data();
    }
    std::vector<uint8_t> Read(const std::string& path)
    {
        const auto bytes = fsys::ReadFileBytes(path);
        return bytes ? *bytes : std::vector<uint8_t>{};
    }

    ScopedTempDir dir;
    CBVDoc doc;
};

TEST_F(SavedMasksFileTest, CallerReturnsBeforeThePackingAndTheFileHoldsTheDocumentForm)
{
    SavedMasksFile file;
    {
        HeldWrites held;
        ASSERT_TRUE(file.Update(doc));
        ASSERT_FALSE(file.Path().empty()) << "the path is known at once, for the crash-recovery file";
        ASSERT_TRUE(WaitUntil("the write to come to the writer", [&] { return held.Arrived() == 1; }));
        EXPECT_TRUE(file.Writing()) << "the write waits on the writer, not on the caller";
        EXPECT_TRUE(Read(file.Path()).empty()) << "nothing packed yet";
        // The caller goes on changing the selection: the write holds the
        // bytes it was given.
        const std::vector<uint8_t> given = Expected();
        Select(5);
        held.Open();
        ASSERT_TRUE(file.Finish());
        EXPECT_FALSE(file.Writing());
        EXPECT_EQ(Read(file.Path()), given);
    }
    // Unchanged: nothing is written again.
    ASSERT_TRUE(file.Update(doc));
    ASSERT_TRUE(file.Finish());
    EXPECT_EQ(Read(file.Path()), Expected());
    {
        HeldWrites held;
        ASSERT_TRUE(file.Update(doc));
        EXPECT_FALSE(file.Writing()) << "the same masks and selection are not written again";
        EXPECT_EQ(held.Arrived(), 0);
    }
    // Read back as any document file.
    CBVDoc back;
    back.width = doc.width;
    back.height = doc.height;
    bool selection = false;
    EXPECT_EQ(SavedMasksFile::Restore(file.Path(), back, &selection), 2);
    EXPECT_TRUE(selection);
    ASSERT_EQ(back.savedMasks.size(), 2u);
    EXPECT_EQ(std::u16string(back.savedMasks[1]->name), u"two");
    EXPECT_EQ(back.savedMasks[1]->mask.pixels[3], 90);
    EXPECT_EQ(std::memcmp(back.selection.pixels, doc.selection.pixels, doc.selection.size), 0);
}

TEST_F(SavedMasksFileTest, ANewerRequestReplacesOneStillWaiting)
{
    SavedMasksFile file;
    HeldWrites held;
    ASSERT_TRUE(file.Update(doc));
    ASSERT_TRUE(WaitUntil("the first write to come to the writer", [&] { return held.Arrived() == 1; }));
    Select(2);
    ASSERT_TRUE(file.Update(doc));
    Select(3);
    AddMask(u"three", 0, 0, 200);
    ASSERT_TRUE(file.Update(doc));
    const std::vector<uint8_t> newest = Expected();
    held.Open();
    ASSERT_TRUE(file.Finish());
    EXPECT_EQ(held.Arrived(), 2) << "the second request was replaced before it began";
    EXPECT_EQ(Read(file.Path()), newest);
}

TEST_F(SavedMasksFileTest, KeepFinishesTheWriteAndRemoveLeavesNoFile)
{
    std::string kept;
    {
        SavedMasksFile file;
        HeldWrites held;
        ASSERT_TRUE(file.Update(doc));
        kept = file.Path();
        held.Open();
        file.Keep();
        EXPECT_FALSE(file.Writing());
    }
    EXPECT_EQ(Read(kept), Expected()) << "the kept file outlives its owner, written";
    std::string removed;
    {
        SavedMasksFile file;
        ASSERT_TRUE(file.Update(doc));
        removed = file.Path();
        // A document without masks or selection takes the file away, and
        // with it the write still waiting.
        CBVDoc empty;
        ASSERT_TRUE(file.Update(empty));
        EXPECT_TRUE(file.Path().empty());
        ASSERT_TRUE(file.Finish());
        EXPECT_FALSE(fsys::Exists(removed));
    }
    EXPECT_FALSE(fsys::Exists(removed));
    EXPECT_TRUE(fsys::Exists(kept));
}

// "Lastarea" is refilled at each new selection, and its new buffer can come
// back at the old address: the file must still hold its new pixels.
TEST_F(SavedMasksFileTest, AMaskRefilledInTheSameBufferIsWrittenWithItsNewPixels)
{
    SavedMasksFile file;
    ASSERT_TRUE(file.Update(doc));
    ASSERT_TRUE(file.Finish());
    SavedMask& last = *doc.savedMasks[1];
    const uint8_t* const buffer = last.mask.pixels;
    for (size_t i = 0; i < last.mask.size; ++i) last.mask.pixels[i] = uint8_t(200 - i);
    Select(5);
    ASSERT_EQ(last.mask.pixels, buffer);
    ASSERT_TRUE(file.Update(doc));
    ASSERT_TRUE(file.Finish());
    EXPECT_EQ(Read(file.Path()), Expected());
}

// "Lastarea" kept again while the selection stays as it was: only the mask's
// bytes change, in the same block, at the same place and size.
TEST_F(SavedMasksFileTest, AMaskRefilledWhileTheSelectionStaysIsWrittenWithItsNewPixels)
{
    SavedMasksFile file;
    ASSERT_TRUE(file.Update(doc));
    ASSERT_TRUE(file.Finish());
    SavedMask& last = *doc.savedMasks[1];
    for (size_t i = 0; i < last.mask.size; ++i) last.mask.pixels[i] = uint8_t(17 + 3 * i);
    ASSERT_TRUE(file.Update(doc));
    ASSERT_TRUE(file.Finish());
    EXPECT_EQ(Read(file.Path()), Expected());
}

}  // namespace
