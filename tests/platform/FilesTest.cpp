/*
 * Runs the file helpers on a real scratch directory: replacing a file in one step, reading with a
 * size cap, and the private temp folder. The temp-folder tests set TMPDIR first and then call
 * ResetForTesting, and undo both in the same order at the end, so that later tests in the process
 * do not inherit a folder inside a deleted directory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/TempFolder.h"
#include "support/TestSupport.h"

using testsupport::ScopedTempDir;

TEST(AtomicFile, CommitReplacesAndAbandonKeepsOld)
{
    ScopedTempDir dir;
    const std::string target = dir.File("photo.bin");
    ASSERT_TRUE(fsys::WriteFileBytes(target, std::vector<uint8_t>{1, 2, 3}));
    {
        // The inner block ends this writer's life before the read below, so the check sees what
        // its destructor leaves behind.
        AtomicFile f(target);
        ASSERT_TRUE(f.Write("abcd", 4));
        // not committed: the old content must survive
    }
    EXPECT_EQ(*fsys::ReadFileBytes(target), (std::vector<uint8_t>{1, 2, 3}));
    AtomicFile f(target);
    ASSERT_TRUE(f.Write("abcd", 4));
    ASSERT_TRUE(f.Commit());
    EXPECT_EQ(fsys::ReadFileBytes(target)->size(), 4u);
}

TEST(FileSystem, ReadRefusesOversizedFile)
{
    ScopedTempDir dir;
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File("a"), std::vector<uint8_t>(100, 7)));
    // The cap is inclusive: a file of 100 bytes is refused at 99 and read at 100.
    EXPECT_FALSE(fsys::ReadFileBytes(dir.File("a"), 99).has_value());
    EXPECT_TRUE(fsys::ReadFileBytes(dir.File("a"), 100).has_value());
}

TEST(TempFolder, PrivateFolderAndUniqueExclusiveNames)
{
    ScopedTempDir dir;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    tempfolder::ResetForTesting();
    const std::string folder = tempfolder::Path();
    ASSERT_FALSE(folder.empty());
    struct stat st;
    // lstat does not follow links, so a link in the folder's place could not pass by showing its
    // target's mode.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string a = tempfolder::CreateFile("his");
    const std::string b = tempfolder::CreateFile("his");
    EXPECT_NE(a, b);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(a.rfind(folder + "/his", 0), 0u);
    EXPECT_EQ(a.substr(a.size() - 6), ".bvtmp");
    unsetenv("TMPDIR");
    tempfolder::ResetForTesting();
}

TEST(TempFolder, RefusesLinkPlantedByAnother)
{
    ScopedTempDir dir;
    const std::string victim = dir.File("elsewhere");
    fsys::MakeDirectories(victim, 0777);
    // This has to be the very name the temp folder code builds from TMPDIR and the user id, or the
    // link would not stand in its way.
    const std::string planted = dir.Path() + "/brisvane-" + std::to_string(getuid());
    ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
    setenv("TMPDIR", dir.Path().c_str(), 1);
    tempfolder::ResetForTesting();
    EXPECT_TRUE(tempfolder::Path().empty());
    EXPECT_TRUE(tempfolder::CreateFile("x").empty());
    unsetenv("TMPDIR");
    tempfolder::ResetForTesting();
}
