/*
 * Checks against real folders what Wait reports: 1 for changes, 0 when the time runs out or a wake
 * comes first, and -1 once the watched folder has gone. Changes queue up between calls, so the
 * tests can make them first and wait afterwards on the same thread.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "platform/files/FileSystem.h"
#include "platform/files/FolderWatcher.h"
#include "platform/system/WakePipe.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

using namespace testsupport;

TEST(FolderWatcher, ABurstOfChangesGivesOneResult)
{
    ScopedTempDir dir;
    FolderWatcher w;
    EXPECT_FALSE(w.Open(dir.File("missing")));
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File("plain"), "x", 1));
    EXPECT_FALSE(w.Open(dir.File("plain"))) << "only folders are watched";
    ASSERT_TRUE(w.Open(dir.Path()));
    EXPECT_EQ(0, w.Wait(0));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(fsys::WriteFileBytes(dir.File(std::to_string(i)), "y", 1));
    EXPECT_EQ(1, w.Wait(1000));
    EXPECT_EQ(0, w.Wait(0)) << "all ten taken by one wait";
}

TEST(FolderWatcher, TheWatchEndsWithItsFolder)
{
    ScopedTempDir dir;
    const std::string folder = dir.File("gone");
    ASSERT_TRUE(fsys::MakeDirectories(folder));
    FolderWatcher w;
    ASSERT_TRUE(w.Open(folder));
    // The folder lives on under another name, but the watch was for this one. Its end is lasting:
    // the second Wait, with no time to wait, says -1 again.
    ASSERT_EQ(0, std::rename(folder.c_str(), dir.File("elsewhere").c_str()));
    EXPECT_EQ(-1, w.Wait(1000));
    EXPECT_EQ(-1, w.Wait(0));
}

TEST(FolderWatcher, AWakeEndsTheWaitAndChangesStillCount)
{
    // The album's watch sleeps until something changes or it is woken (a
    // new folder, the end): it never needs to look now and then.
    ScopedTempDir dir;
    FolderWatcher w;
    ASSERT_TRUE(w.Open(dir.Path()));
    WakePipe wake;
    ASSERT_TRUE(wake.Open());
    std::thread waker([&] { wake.Wake(); });
    EXPECT_EQ(0, w.Wait(static_cast<uint32_t>(kWaitLimit.count() * 1000), wake.ReadFd())) << "woken, nothing changed";
    waker.join();
    // The pipe stays readable until it is emptied, so without this the next Wait could end on the
    // old wake.
    wake.Drain();
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File("new.jpg"), "y", 1));
    EXPECT_EQ(1, w.Wait(static_cast<uint32_t>(kWaitLimit.count() * 1000), wake.ReadFd()));
    EXPECT_EQ(0, w.Wait(0, wake.ReadFd()));
}
