// The new files of saves that a run left when it ended abruptly: the next
// start removes those its journal lists, and no other file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files/AtomicFile.h"
#include "platform/files/FileSystem.h"
#include "platform/files/NewFileJournal.h"
#include "platform/files/TempFolder.h"
#include "support/TestSupport.h"

using testsupport::ScopedTempDir;

namespace {

std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

// The hidden new files beside `target`.
std::vector<std::string> NewFilesBeside(const std::string& target)
{
    std::vector<std::string> found;
    const std::string prefix = "." + fsys::FileNameOf(target) + ".new-";
    for (const std::string& name : NamesIn(fsys::DirectoryOf(target)))
        if (name.rfind(prefix, 0) == 0) found.push_back(fsys::JoinPath(fsys::DirectoryOf(target), name));
    return found;
}

// A child that lists its new files, begins a save of `target` (the new file
// half written) and ends at once without ending it, as a killed run does.
void CrashDuringASave(const std::string& target)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!NewFileJournal::Enable()) ::_exit(2);
        AtomicFile* file = new AtomicFile;  // never destroyed: the run ends here
        if (!file->Open(target) || !file->Write("partial", 7)) ::_exit(3);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

TEST(NewFileJournal, TheNextStartRemovesOnlyTheNewFilesAnEndedRunListed)
{
    ScopedTempDir dir;
    setenv("TMPDIR", dir.File("tmp").c_str(), 1);
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("tmp")));
    tempfolder::ResetForTesting();
    const std::string photo = dir.File("photos/photo.jpg");
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("photos")));
    ASSERT_TRUE(fsys::WriteFileBytes(photo, std::vector<uint8_t>{'o', 'l', 'd'}));
    const std::string other = dir.File("photos/other.psd");

    // Two runs end during a save each; one new file of the second is then
    // replaced by another file of the same name (not the one it made).
    CrashDuringASave(photo);
    CrashDuringASave(other);
    const std::vector<std::string> left = NewFilesBeside(photo), leftOther = NewFilesBeside(other);
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(leftOther.size(), 1u);
    const std::string replacement = dir.File("photos/replacement");
    ASSERT_TRUE(fsys::WriteFileBytes(replacement, std::vector<uint8_t>{'u'}));
    ASSERT_EQ(::rename(replacement.c_str(), leftOther[0].c_str()), 0);
    // A file of the same shape that no run listed.
    const std::string users = dir.File("photos/.photo.jpg.new-abcdef");
    ASSERT_TRUE(fsys::WriteFileBytes(users, std::vector<uint8_t>{'u'}));

    // A running instance's journal is never read.
    ASSERT_TRUE(NewFileJournal::Enable());
    AtomicFile going;
    ASSERT_TRUE(going.Open(dir.File("photos/going.png")));
    EXPECT_EQ(NewFileJournal::RemoveLeftBehind(tempfolder::Path()), 1);
    EXPECT_TRUE(NewFilesBeside(photo) == std::vector<std::string>{users}) << "only the listed file went";
    EXPECT_TRUE(fsys::Exists(leftOther[0])) << "a file made after the run ended stays";
    EXPECT_TRUE(fsys::Exists(going.TempPath())) << "this run's own save goes on";
    EXPECT_EQ(fsys::ReadFileBytes(photo), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // The ended runs' journals went with their files; a second look removes nothing.
    EXPECT_EQ(NewFileJournal::RemoveLeftBehind(tempfolder::Path()), 0);
    const std::string journal = NewFileJournal::Path();
    EXPECT_TRUE(fsys::Exists(journal));
    going.Abandon();
    NewFileJournal::Close();
    EXPECT_FALSE(fsys::Exists(journal)) << "a normal end takes its journal along";
    std::vector<std::string> journals;
    for (const std::string& name : NamesIn(tempfolder::Path()))
        if (name.rfind("newfiles", 0) == 0) journals.push_back(name);
    EXPECT_TRUE(journals.empty());
    testsupport::RestoreTestTmpdir();
    tempfolder::ResetForTesting();
}
