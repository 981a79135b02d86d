/*
 * Runs copy, move, rename and trash operations on real files in temporary folders, then inspects
 * the disk as well as the returned status. Question stands in for the user: it is handed over as
 * the overwrite callback, answers the same way each time and records what it was asked, so a test
 * can also show that no question was put. The trash tests point XDG_DATA_HOME into their own
 * folder around the calls. The last test needs a second writable file system and is skipped
 * without one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/FileOperations.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

using testsupport::ScopedTempDir;
using namespace fileops;

namespace {

void Write(const std::string& path, const std::string& text)
{
    // A failed ASSERT in a helper leaves only the helper: the test records the failure but runs
    // on.
    ASSERT_TRUE(fsys::WriteFileBytes(path, text.data(), text.size())) << path;
}

std::string Read(const std::string& path)
{
    // A missing file reads as "", the same as an empty one, so tests that care about absence ask
    // fsys::Exists.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Records every question and gives one fixed answer.
struct Question {
    Overwrite answer = Overwrite::Skip;
    std::vector<std::pair<std::string, std::string>> asked;
    OverwriteQuestion Fn()
    {
        // Holds a pointer to this Question, which must outlive the callback. The answer is looked
        // up at each call, not when the callback is made.
        return [this](const std::string& s, const std::string& t) {
            asked.emplace_back(s, t);
            return answer;
        };
    }
};

}  // namespace

TEST(FileOperations, CopyKeepsContentModeAndTimeAndLeavesNoTemporaryFiles)
{
    ScopedTempDir dir;
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("in/sub")) && fsys::MakeDirectories(dir.File("out")));
    Write(dir.File("in/photo 1.jpg"), std::string(200000, 'x'));
    Write(dir.File("in/sub/deep.txt"), "deep");
    ASSERT_EQ(::chmod(dir.File("in/photo 1.jpg").c_str(), 0640), 0);
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    // Set after the content, since writing would move the time on. The value is a fixed second
    // long past, which a copy stamped with the current time can't match.
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.File("in/photo 1.jpg").c_str(), times, 0), 0);
    ASSERT_EQ(::symlink("photo 1.jpg", dir.File("in/link").c_str()), 0);

    const BatchResult r = TransferInto({dir.File("in")}, dir.File("out"), false, nullptr);
    EXPECT_TRUE(r.Ok()) << r.firstError;
    // Counts the sources handed in, not the files inside them: the whole folder is one.
    EXPECT_EQ(r.done, 1u);
    EXPECT_EQ(Read(dir.File("out/in/photo 1.jpg")), std::string(200000, 'x'));
    EXPECT_EQ(Read(dir.File("out/in/sub/deep.txt")), "deep");
    struct stat st;
    ASSERT_EQ(::stat(dir.File("out/in/photo 1.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtime, 1000000000);
    char link[64] = {};
    // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
    ASSERT_GT(::readlink(dir.File("out/in/link").c_str(), link, sizeof link - 1), 0);
    EXPECT_STREQ(link, "photo 1.jpg");  // the link itself, not what it points at
    EXPECT_TRUE(fsys::Exists(dir.File("in/photo 1.jpg")));
    std::string leftovers;
    // Searches the source side as well as the target for names left over from copying.
    testsupport::RunCommand("find " + testsupport::ShellQuote(dir.Path()) + " -name '.bvcopy*'", &leftovers);
    EXPECT_EQ(leftovers, "");
}

TEST(FileOperations, ExistingTargetIsReplacedOnlyWhenTheAnswerSaysSo)
{
    struct Case {
        bool move;
        bool withQuestion;
        Overwrite answer;
        Status status;
        const char* target;  // afterwards
        bool sourceLeft;
    };
    // In every case but Ok, both files stay as they were. A move gives up its source only when it
    // succeeds, and a missing callback counts as Skip whatever the answer column says.
    const Case cases[] = {
        {false, true, Overwrite::Replace, Status::Ok, "new", true},
        {false, true, Overwrite::Skip, Status::Skipped, "old", true},
        {false, true, Overwrite::Cancel, Status::Cancelled, "old", true},
        {false, false, Overwrite::Replace, Status::Skipped, "old", true},  // no question: never replaced
        {true, true, Overwrite::Replace, Status::Ok, "new", false},
        {true, true, Overwrite::Skip, Status::Skipped, "old", true},
        {true, false, Overwrite::Replace, Status::Skipped, "old", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "move " << c.move << " answer " << int(c.answer));
        // A new folder for each case, since a replaced target or a moved source would spoil the
        // next one.
        ScopedTempDir dir;
        Write(dir.File("a.jpg"), "new");
        Write(dir.File("b.jpg"), "old");
        Question q;
        q.answer = c.answer;
        const OverwriteQuestion ask = c.withQuestion ? q.Fn() : OverwriteQuestion{};
        std::string error;
        const Status s = c.move ? Move(dir.File("a.jpg"), dir.File("b.jpg"), ask, &error)
                                : Copy(dir.File("a.jpg"), dir.File("b.jpg"), ask, &error);
        EXPECT_EQ(s, c.status) << error;
        EXPECT_EQ(Read(dir.File("b.jpg")), c.target);
        EXPECT_EQ(fsys::Exists(dir.File("a.jpg")), c.sourceLeft);
        if (c.withQuestion) {
            // Asked exactly once, about the final target path and not some temporary name.
            ASSERT_EQ(q.asked.size(), 1u);
            EXPECT_EQ(q.asked[0].second, dir.File("b.jpg"));
        }
    }
}

TEST(FileOperations, CancelStopsTheBatchAndAFolderNeverReplacesAFile)
{
    ScopedTempDir dir;
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("dst")) && fsys::MakeDirectories(dir.File("src/x")));
    for (const char* n : {"1", "2", "3"}) Write(dir.File(std::string("src/") + n), "s");
    Write(dir.File("dst/2"), "d");
    Write(dir.File("dst/x"), "a file where the folder would go");
    Question q;
    q.answer = Overwrite::Cancel;
    // File 1 is copied, file 2 meets an existing name and the answer is Cancel, so file 3 is never
    // begun. The copy already made still counts as done.
    BatchResult r = TransferInto({dir.File("src/1"), dir.File("src/2"), dir.File("src/3")}, dir.File("dst"), false,
                                 q.Fn());
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.done, 1u);
    EXPECT_EQ(Read(dir.File("dst/2")), "d");
    EXPECT_FALSE(fsys::Exists(dir.File("dst/3")));

    // Even a yes to replacing doesn't let a folder take a file's place: the move fails with both
    // sides intact.
    q.answer = Overwrite::Replace;
    r = TransferInto({dir.File("src/x")}, dir.File("dst"), true, q.Fn());
    EXPECT_EQ(r.failed, 1u);
    EXPECT_EQ(Read(dir.File("dst/x")), "a file where the folder would go");
    EXPECT_TRUE(fsys::IsDirectory(dir.File("src/x")));
}

TEST(FileOperations, RefusesAFileOntoItselfAndAFolderIntoItself)
{
    ScopedTempDir dir;
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("album/inner")));
    Write(dir.File("album/p.jpg"), "photo");
    // The symlink and the hard link give the same file other paths, so comparing path texts isn't
    // enough to spot them.
    ASSERT_EQ(::symlink(dir.File("album").c_str(), dir.File("alias").c_str()), 0);
    ASSERT_EQ(::link(dir.File("album/p.jpg").c_str(), dir.File("hard.jpg").c_str()), 0);
    Question q;
    q.answer = Overwrite::Replace;
    struct Case {
        const char* source;
        const char* target;
    };
    // A folder copied into its own subtree would keep meeting its own copy, and a file opened for
    // writing onto itself would be emptied before it was read.
    const Case cases[] = {
        {"album/p.jpg", "album/p.jpg"},       // itself
        {"album/p.jpg", "alias/p.jpg"},       // itself through a linked folder
        {"album/p.jpg", "hard.jpg"},          // another name of the same file
        {"album", "album/inner/album"},       // a folder into its own subtree
        {"album", "alias/inner/album"},
        {"album", "album"},
    };
    for (bool move : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.source) + " -> " + c.target + (move ? " move" : " copy"));
            std::string error;
            const Status s = move ? Move(dir.File(c.source), dir.File(c.target), q.Fn(), &error)
                                  : Copy(dir.File(c.source), dir.File(c.target), q.Fn(), &error);
            EXPECT_EQ(s, Status::Failed);
            EXPECT_FALSE(error.empty());
            // Checked after each case, because all of them share this one photo.
            EXPECT_EQ(Read(dir.File("album/p.jpg")), "photo");
        }
    }
    // The refusal comes before any question, so a user isn't asked to replace a file with itself.
    EXPECT_TRUE(q.asked.empty());
    EXPECT_FALSE(fsys::Exists(dir.File("album/inner/album")));
    // Pasting into the folder the file is already in changes nothing.
    const BatchResult r = TransferInto({dir.File("album/p.jpg")}, dir.File("album"), true, q.Fn());
    // Reported as a failure, not as done, even though the file already is where it was asked to
    // go.
    EXPECT_EQ(r.failed, 1u);
    EXPECT_EQ(Read(dir.File("album/p.jpg")), "photo");
}

TEST(FileOperations, MoveIntoAnExistingFolderMergesAndRemovesTheEmptiedSource)
{
    ScopedTempDir dir;
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("a/f")) && fsys::MakeDirectories(dir.File("b/f")));
    Write(dir.File("a/f/one"), "1");
    Write(dir.File("a/f/same"), "new");
    Write(dir.File("b/f/same"), "old");
    Question q;
    q.answer = Overwrite::Replace;
    // "one" has no counterpart and just moves; "same" exists on both sides and is replaced because
    // the answer allows it. With both gone from a/f, the source folder can be removed.
    EXPECT_EQ(Move(dir.File("a/f"), dir.File("b/f"), q.Fn()), Status::Ok);
    EXPECT_EQ(Read(dir.File("b/f/one")), "1");
    EXPECT_EQ(Read(dir.File("b/f/same")), "new");
    EXPECT_FALSE(fsys::Exists(dir.File("a/f")));
}

TEST(FileOperations, RenameNeverReplacesAndTakesOnlyPlainNames)
{
    ScopedTempDir dir;
    Write(dir.File("a"), "A");
    Write(dir.File("b"), "B");
    std::string error;
    // Rename takes a bare new name and stays in the same folder; RenameNoReplace takes two full
    // paths.
    EXPECT_FALSE(Rename(dir.File("a"), "b", &error));
    EXPECT_EQ(Read(dir.File("b")), "B");
    EXPECT_FALSE(RenameNoReplace(dir.File("a"), dir.File("b")));
    // Callers can tell a taken name from other failures by errno, which has to be read before
    // another call changes it.
    EXPECT_EQ(errno, EEXIST);
    // Any slash could carry the file to another folder, and the empty name and the dot names don't
    // name a new file.
    for (const char* bad : {"", ".", "..", "../x", "a/b", "/abs"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(IsPlainFileName(bad));
        EXPECT_FALSE(Rename(dir.File("a"), bad));
    }
    // The explicit length keeps the NUL inside the view; as a C string it would end after "a" and
    // pass as a plain name.
    EXPECT_FALSE(IsPlainFileName(std::string_view("a\0b", 3)));
    // Leading dots are fine as long as the name isn't just "." or "..".
    EXPECT_TRUE(IsPlainFileName("..hidden ünï"));
    EXPECT_TRUE(Rename(dir.File("a"), "c d", &error)) << error;
    EXPECT_EQ(Read(dir.File("c d")), "A");
    EXPECT_FALSE(fsys::Exists(dir.File("a")));
}

TEST(FileOperations, TrashKeepsBothSameNamedFilesWithInfoFiles)
{
    ScopedTempDir dir;
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied, because the setenv below may invalidate the string getenv returned.
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("x y")) && fsys::MakeDirectories(dir.File("z")));
    Write(dir.File("x y/ph%oto é.jpg"), "first");
    Write(dir.File("z/ph%oto é.jpg"), "second");

    std::string first, second, error;
    ASSERT_TRUE(MoveToTrash(dir.File("x y/ph%oto é.jpg"), &first, &error)) << error;
    ASSERT_TRUE(MoveToTrash(dir.File("z/ph%oto é.jpg"), &second, &error)) << error;
    if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");

    const std::string trash = dir.File("data/Trash");
    EXPECT_EQ(first, trash + "/files/ph%oto é.jpg");
    // The number goes before the extension, so the second file keeps its type.
    EXPECT_EQ(second, trash + "/files/ph%oto é.2.jpg");
    EXPECT_EQ(Read(first), "first");
    EXPECT_EQ(Read(second), "second");
    EXPECT_FALSE(fsys::Exists(dir.File("x y/ph%oto é.jpg")));

    // The info file takes the name used in the trash, with .2, while the Path inside it keeps the
    // original name.
    const std::string info = Read(trash + "/info/ph%oto é.2.jpg.trashinfo");
    std::string encodedDir = dir.Path();  // the test folder holds no characters that need escapes
    // regex_match has to cover the whole text, so a missing line end or any extra line fails too.
    const std::regex form("\\[Trash Info\\]\nPath=(.*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(info, m, form)) << info;
    // The percent sign, the space and both bytes of é are escaped, while the slashes stay.
    EXPECT_EQ(m[1].str(), encodedDir + "/z/ph%25oto%20%C3%A9.jpg");
    struct stat st;
    ASSERT_EQ(::stat(trash.c_str(), &st), 0);
    // Only the owner may look into the trash.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(MoveToTrash(dir.File("z/missing"), nullptr, &error));
}

// Another file system: /dev/shm when it is a separate, writable tmpfs.
TEST(FileOperations, OtherFileSystemMovesByCopyAndUsesTheVolumeTrash)
{
    ScopedTempDir dir;
    struct stat here, shm;
    // Equal device numbers mean one file system, where a plain rename would do and the copying
    // path would go untested.
    if (::stat(dir.Path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    // An array rather than a literal, since mkdtemp writes the chosen name into it.
    char pattern[] = "/dev/shm/bv-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string other = pattern;
    const std::string volumeTrash = "/dev/shm/.Trash-" + std::to_string(::getuid());
    // Noted before anything is trashed, so the clean-up removes the folder only if it wasn't there
    // before.
    const bool trashExisted = fsys::Exists(volumeTrash);

    ASSERT_TRUE(fsys::MakeDirectories(dir.File("album/sub")));
    Write(dir.File("album/sub/p.jpg"), "photo");
    Write(dir.File("single.jpg"), "single");
    // A rename can't cross file systems, so the tree has to be copied and the source then deleted;
    // no callback is needed as nothing is in the way.
    EXPECT_EQ(Move(dir.File("album"), other + "/album", nullptr), Status::Ok);
    EXPECT_EQ(Move(dir.File("single.jpg"), other + "/single.jpg", nullptr), Status::Ok);
    EXPECT_EQ(Read(other + "/album/sub/p.jpg"), "photo");
    EXPECT_EQ(Read(other + "/single.jpg"), "single");
    EXPECT_FALSE(fsys::Exists(dir.File("album")) || fsys::Exists(dir.File("single.jpg")));

    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
    std::string trashedAs, error;
    const bool trashed = MoveToTrash(other + "/single.jpg", &trashedAs, &error);
    if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
    // On a volume's own trash the recorded path is relative to the top of that volume, so the
    // /dev/shm/ prefix is cut off here.
    const std::string name = other.substr(std::string("/dev/shm/").size());
    EXPECT_TRUE(trashed) << error;
    EXPECT_EQ(trashedAs, volumeTrash + "/files/single.jpg");
    const std::string info = Read(volumeTrash + "/info/single.jpg.trashinfo");
    // Path must start at offset 13, right after the header line; a find that fails gives npos and
    // doesn't match either.
    EXPECT_EQ(info.find("Path=" + name + "/single.jpg\n"), std::string("[Trash Info]\n").size()) << info;

    ::unlink((volumeTrash + "/files/single.jpg").c_str());
    ::unlink((volumeTrash + "/info/single.jpg.trashinfo").c_str());
    // rmdir takes only empty folders, so anything else put in there meanwhile survives.
    if (!trashExisted) {
        ::rmdir((volumeTrash + "/files").c_str());
        ::rmdir((volumeTrash + "/info").c_str());
        ::rmdir(volumeTrash.c_str());
    }
    testsupport::RunCommand("rm -rf " + testsupport::ShellQuote(other));
}
