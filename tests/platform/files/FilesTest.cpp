/*
 * Runs atomic replacement, size-limited reads, unique file creation and the private temporary
 * folder against real files in a scratch directory made for each test. The temporary-folder tests
 * share process-wide state: each points TMPDIR at its scratch directory, resets the folder choice
 * before asking for a path, and restores both at its end. One check spans two processes: the sync
 * test starts this same binary again under strace, with a filter that picks the probe test, and
 * reads the order of system calls from the log.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/AtomicFile.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TempFolder.h"
#include "support/TestSupport.h"

using testsupport::ScopedTempDir;

TEST(AtomicFile, CommitReplacesAndAbandonKeepsOld)
{
    ScopedTempDir dir;
    const std::string target = dir.File("photo.bin");
    ASSERT_TRUE(fsys::WriteFileBytes(target, std::vector<uint8_t>{1, 2, 3}));
    {
        // The inner scope ends the object's life before the read below, so its destructor has
        // already dropped the uncommitted bytes.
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
    // The limit is inclusive: a file of 100 bytes is refused at 99 and read whole at 100, never
    // cut to fit.
    EXPECT_FALSE(fsys::ReadFileBytes(dir.File("a"), 99).has_value());
    EXPECT_TRUE(fsys::ReadFileBytes(dir.File("a"), 100).has_value());
}

TEST(TempFolder, PrivateFolderAndUniqueExclusiveNames)
{
    ScopedTempDir dir;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    // The reset follows setenv so that the next Path() picks its folder from the new TMPDIR
    // instead of keeping an earlier choice.
    tempfolder::ResetForTesting();
    const std::string folder = tempfolder::Path();
    ASSERT_FALSE(folder.empty());
    struct stat st;
    // lstat looks at the entry itself, so a link standing in for the folder would not pass on its
    // target's mode.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string a = tempfolder::CreateFile("his");
    const std::string b = tempfolder::CreateFile("his");
    EXPECT_NE(a, b);
    // rfind with position 0 can match only at the start, which makes it a prefix test; the suffix
    // compared below is six characters long.
    EXPECT_EQ(a.rfind(folder + "/his", 0), 0u);
    EXPECT_EQ(a.substr(a.size() - 6), ".bvtmp");
    testsupport::RestoreTestTmpdir();
    tempfolder::ResetForTesting();
}

TEST(TempFolder, OwnFolderOpenToOthersIsLeftAloneForAFreshOne)
{
    ScopedTempDir dir;
    // This is the name the temporary folder takes first: for user id 1000 it ends in
    // "/brisvane-1000". Making it beforehand forces the choice of another.
    const std::string open = dir.Path() + "/brisvane-" + std::to_string(getuid());
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    // The mode is set by chmod because mkdir's is cut by the umask: under 022, asking for 0777
    // would give 0755.
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    const std::string planted = open + "/planted";
    ASSERT_EQ(symlink("/etc/passwd", planted.c_str()), 0);
    setenv("TMPDIR", dir.Path().c_str(), 1);
    tempfolder::ResetForTesting();
    const std::string folder = tempfolder::Path();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder, open);
    // The replacement keeps the usual name and adds "-" and a varying ending, which is how later
    // runs can find it.
    EXPECT_EQ(folder.rfind(open + "-", 0), 0u) << folder;
    struct stat st;
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The open folder is neither repaired nor emptied.
    ASSERT_EQ(lstat(open.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0777u);
    EXPECT_EQ(lstat(planted.c_str(), &st), 0);
    // CreateFile must use the folder Path() chose, not try the open one again.
    const std::string file = tempfolder::CreateFile("x");
    EXPECT_EQ(file.rfind(folder + "/", 0), 0u);
    testsupport::RestoreTestTmpdir();
    tempfolder::ResetForTesting();
}

TEST(TempFolder, RefusesLinkPlantedByAnother)
{
    ScopedTempDir dir;
    const std::string victim = dir.File("elsewhere");
    // The link gets a real directory as its target, so the refusal below cannot come from a
    // dangling link.
    fsys::MakeDirectories(victim, 0777);
    const std::string planted = dir.Path() + "/brisvane-" + std::to_string(getuid());
    ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
    setenv("TMPDIR", dir.Path().c_str(), 1);
    tempfolder::ResetForTesting();
    // A link under the expected name gets no fresh folder in its place, unlike a folder open to
    // others: the path is empty, and CreateFile reports failure by an empty name too.
    EXPECT_TRUE(tempfolder::Path().empty());
    EXPECT_TRUE(tempfolder::CreateFile("x").empty());
    testsupport::RestoreTestTmpdir();
    tempfolder::ResetForTesting();
}

// Run by the test below under strace; on its own it only writes a file.
TEST(AtomicFileProbe, CommitOneFile)
{
    // The variable is set only in the command the sync test builds. In an ordinary run it is
    // normally absent, and the probe writes inside its own scratch directory.
    const char* target = std::getenv("BV_ATOMIC_PROBE_TARGET");
    ScopedTempDir dir;
    const std::string path = target ? target : dir.File("probe.txt");
    ASSERT_TRUE(fsys::WriteFileBytes(path, std::vector<uint8_t>{'n', 'e', 'w'}));
}

TEST(AtomicFile, CommitSyncsTheFolderAfterTheRename)
{
    BV_REQUIRE_TOOLS("strace");
    ScopedTempDir dir;
    const std::string target = dir.File("kept.txt"), log = dir.File("strace.log");
    ASSERT_TRUE(fsys::WriteFileBytes(target, std::vector<uint8_t>{'o', 'l', 'd'}));
    char self[4096] = {};
    // readlink adds no terminator. The zeroed buffer and the one byte held back leave the path
    // ending in a null. The path is that of the running test binary.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // -f follows child processes and threads as well, and -o keeps the trace apart from the
    // program's own output. The paths are quoted because the whole text goes through a shell.
    const std::string command = "BV_ATOMIC_PROBE_TARGET=" + testsupport::ShellQuote(target) +
                                " strace -f -qq -e trace=openat,fsync,rename -o " + testsupport::ShellQuote(log) + " " +
                                testsupport::ShellQuote(self) + " --gtest_filter=AtomicFileProbe.CommitOneFile >/dev/null";
    ASSERT_EQ(testsupport::RunCommand(command), 0);
    const auto text = fsys::ReadFileBytes(log);
    ASSERT_TRUE(text);
    const std::string trace(text->begin(), text->end());
    // Only the start of the first argument is searched for, since the temporary name's ending
    // differs from run to run.
    const size_t rename = trace.find("rename(\"" + dir.Path() + "/.kept.txt.new-");
    ASSERT_NE(rename, std::string::npos) << trace;
    // After the rename: the folder opened and its descriptor synced.
    const std::string opened = "openat(AT_FDCWD, \"" + dir.Path() + "\", O_RDONLY|O_CLOEXEC|O_DIRECTORY) = ";
    // Searching from the rename onwards keeps an earlier opening of the folder from counting.
    const size_t open = trace.find(opened, rename);
    ASSERT_NE(open, std::string::npos) << trace.substr(rename);
    const size_t fdStart = open + opened.size();
    // The descriptor is the text between "= " and the line's end: a line ending in "= 5" gives
    // "5", so the next search is for "fsync(5)". A failed open would give an error text that no
    // fsync line matches.
    const std::string fd = trace.substr(fdStart, trace.find('\n', fdStart) - fdStart);
    const size_t sync = trace.find("fsync(" + fd + ")", open);
    ASSERT_NE(sync, std::string::npos) << trace.substr(rename);
    const std::string line = trace.substr(sync, trace.find('\n', sync) - sync);
    // strace may pad the space before the result, so just the ending is compared. A failed call
    // ends in an error description instead of "= 0".
    EXPECT_TRUE(line.ends_with("= 0")) << line;
}

TEST(FileSystem, CreateUniqueFileInMakesANewFileEachTimeWithTheOrdinaryMode)
{
    ScopedTempDir dir;
    // The umask belongs to the whole process, so it is fixed for the two calls and put back
    // straight after. With 022, an ordinary 0666 request becomes the 0644 expected below.
    const mode_t old = ::umask(022);
    const std::string a = fsys::CreateUniqueFileIn(dir.Path(), ".p.new-", ".jpg");
    const std::string b = fsys::CreateUniqueFileIn(dir.Path(), ".p.new-", ".jpg");
    ::umask(old);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    for (const std::string& p : {a, b}) {
        EXPECT_EQ(fsys::DirectoryOf(p), dir.Path());
        EXPECT_TRUE(fsys::FileNameOf(p).starts_with(".p.new-")) << p;
        EXPECT_TRUE(p.ends_with(".jpg")) << p;
        EXPECT_EQ(fsys::FileSize(p), 0u);
        struct stat st;
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u) << p;
    }
    // A folder that does not exist is not created; the failure comes back as an empty name.
    EXPECT_EQ(fsys::CreateUniqueFileIn(dir.File("missing"), "x", ".png"), "");
}

// Fresh folders of earlier runs that hold nothing are removed when the next
// start looks for pages to rebuild; one holding a file stays and is listed.
// A run whose empty fresh folder went meanwhile makes itself a new one.
TEST(TempFolder, EmptyFreshFoldersOfEarlierRunsAreRemoved)
{
    ScopedTempDir dir;
    const std::string open = dir.Path() + "/brisvane-" + std::to_string(getuid());
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    // Both names have the shape of fresh folders made by earlier runs beside an open one.
    const std::string empty = open + "-aaaaaa", holding = open + "-bbbbbb";
    ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(holding.c_str(), 0700), 0);
    ASSERT_TRUE(fsys::WriteFileBytes(holding + "/page.bvswp", std::vector<uint8_t>{1}));
    setenv("TMPDIR", dir.Path().c_str(), 1);
    tempfolder::ResetForTesting();
    const std::string own = tempfolder::Path();
    ASSERT_FALSE(own.empty());
    // The call does two things: it removes the empty folder and returns those that hold something.
    // This run's own folder is also empty here, yet it is neither removed nor listed.
    EXPECT_EQ(tempfolder::EarlierFreshFolders(), std::vector<std::string>{holding});
    struct stat st;
    EXPECT_NE(lstat(empty.c_str(), &st), 0) << "the empty folder is gone";
    EXPECT_EQ(lstat(holding.c_str(), &st), 0);
    EXPECT_EQ(lstat(own.c_str(), &st), 0) << "this run's own folder stays";

    // Another start removed this run's folder while it was empty.
    ASSERT_EQ(rmdir(own.c_str()), 0);
    // The new folder may get any ending, so the check below compares only the part up to the "-".
    const std::string file = tempfolder::CreateFile("x");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.rfind(open + "-", 0), 0u) << file;
    ASSERT_EQ(lstat(fsys::DirectoryOf(file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    testsupport::RestoreTestTmpdir();
    tempfolder::ResetForTesting();
}
