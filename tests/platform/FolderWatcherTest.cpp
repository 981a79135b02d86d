/*
 * Checks on real directories that a wait gives 1 for changes, 0 when there are none and -1 once
 * the watched folder has left its path.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/FileSystem.h"
#include "platform/FolderWatcher.h"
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
    // The file written before Open must not count as a change.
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
    // The folder still exists under its new name, yet the watch must end, and the second wait must
    // report that again.
    ASSERT_EQ(0, std::rename(folder.c_str(), dir.File("elsewhere").c_str()));
    EXPECT_EQ(-1, w.Wait(1000));
    EXPECT_EQ(-1, w.Wait(0));
}
