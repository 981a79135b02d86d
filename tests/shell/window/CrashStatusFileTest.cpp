// The crash-recovery file: its records, what a reader refuses, which files
// are offered, and the swap files the stale-file sweep must keep.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TempFolder.h"
#include "platform/system/WideString.h"
#include "shell/album/ApplicationData.h"
#include "shell/window/CrashStatusFile.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

// Builds a step list in which the index can be read back from the data: step i has offset 1000 * i
// and the name "step i", so step 2 sits at offset 2000. Only step 0 gets firstKind, by default a
// document step, and the rest are rects, so the list starts with something a replay can begin
// from.
std::vector<HistoryStep> Steps(size_t count, uint8_t firstKind = kStepDocument)
{
    std::vector<HistoryStep> steps(count);
    for (size_t i = 0; i < count; ++i) {
        steps[i].kind = i == 0 ? firstKind : kStepRect;
        steps[i].offset = 1000 * i;
        steps[i].length = 1000;
        steps[i].layerId = uint32_t(i);
        CopyStringTruncated(steps[i].name, 32, u"step " + FromUtf8(std::to_string(i)));
    }
    return steps;
}

// Gives each test a private temp folder of its own below a scoped directory, so status and swap
// files of the real user are not seen or swept. Swap and LeftBehind write straight into that
// folder, without going through a CrashStatusFile object.
struct CrashStatusFileTest : ::testing::Test {
    void SetUp() override
    {
        // TMPDIR has to change before the reset: the reset drops the folder chosen earlier, and
        // the next Path() call chooses again from the environment.
        setenv("TMPDIR", dir.Path().c_str(), 1);
        tempfolder::ResetForTesting();
        folder = tempfolder::Path();
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override
    {
        // Same order as in SetUp: the variable goes back first, then the remembered folder is
        // dropped, so that later tests do not work in a folder that is deleted with dir.
        testsupport::RestoreTestTmpdir();
        tempfolder::ResetForTesting();
    }
    // A swap file of this user in the private folder.
    std::string Swap(const std::string& name)
    {
        const std::string p = folder + "/" + name;
        EXPECT_TRUE(fsys::WriteFileBytes(p, std::vector<uint8_t>(10, 1)));
        return p;
    }
    // A status file left by a run that is gone (no lock held).
    std::string LeftBehind(const std::string& unique, const std::vector<StatusPageRef>& pages)
    {
        // The BVStatus- prefix and .flg ending are what make ClaimLeftBehind pick the file up.
        // Since no CrashStatusFile object wrote it, nothing holds a lock on it and it counts as
        // left by a dead run.
        const std::string p = folder + "/BVStatus-" + unique + ".flg";
        EXPECT_TRUE(fsys::WriteFileBytes(p, CrashStatusFile::Encode(pages)));
        return p;
    }

    ScopedTempDir dir;
    std::string folder;
};

}  // namespace

TEST_F(CrashStatusFileTest, PagesComeBackAsWritten)
{
    const std::vector<HistoryStep> a = Steps(3), b = Steps(1);
    const std::vector<uint8_t> bytes =
        CrashStatusFile::Encode({{"/tmp/x/his1.bvtmp", &a, 1, "/tmp/x/masks1.bvtmp"}, {"/tmp/x/his2.bvtmp", &b}});
    // The page blocks, then each page's state: its current step and masks file.
    const size_t blocks = 2 + 2 * (1024 + 2) + 4 * kHistoryStepBytes;
    // The blocks hold a 2-byte page count, then for each page a 1024-byte path, a 2-byte step
    // count and its steps, here 3 + 1 = 4. The state part adds 4 bytes and, for each of the two
    // pages, a 4-byte current step and a 1024-byte path: 4 + 2 * 1028 = 2060 bytes.
    ASSERT_EQ(bytes.size(), blocks + 4 + 2 * (4 + 1024));
    EXPECT_EQ(LoadLE16(bytes.data()), 2);
    const std::vector<StatusPage> pages = CrashStatusFile::Decode(bytes);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].swapPath, "/tmp/x/his1.bvtmp");
    ASSERT_EQ(pages[0].steps.size(), 3u);
    EXPECT_EQ(pages[0].steps[2].offset, 2000u);
    EXPECT_EQ(std::u16string(pages[0].steps[2].name), u"step 2");
    EXPECT_EQ(pages[0].current, 1);
    EXPECT_EQ(pages[0].masksPath, "/tmp/x/masks1.bvtmp");
    EXPECT_EQ(pages[1].steps.size(), 1u);
    EXPECT_EQ(pages[1].current, 0) << "the last step, written as its index";
    EXPECT_EQ(pages[1].masksPath, "");

    // A file of the page blocks alone shows every page at its last step.
    std::vector<uint8_t> plain(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(blocks));
    // Cutting at the end of the blocks removes all page states. The reader must still return the
    // pages, with -1 standing for the last step.
    for (const StatusPage& p : CrashStatusFile::Decode(plain)) {
        EXPECT_EQ(p.current, -1);
        EXPECT_EQ(p.masksPath, "");
    }
    // A current step outside the page's steps counts as the last.
    std::vector<uint8_t> wrong = bytes;
    // Skipping the 4 bytes that open the state part lands on the first page's current step. That
    // page has steps 0 to 2, so 7 is out of range and must read as -1 without costing the page
    // itself.
    StoreLE32(wrong.data() + blocks + 4, 7);
    EXPECT_EQ(CrashStatusFile::Decode(wrong)[0].current, -1);
}

TEST_F(CrashStatusFileTest, ReaderChecksEveryCount)
{
    const std::vector<HistoryStep> steps = Steps(2);
    const std::vector<uint8_t> good = CrashStatusFile::Encode({{"/t/a", &steps}, {"/t/b", &steps}});
    // Works on a copy, so each case differs from the good file in exactly one 16-bit field.
    auto withU16 = [&](size_t at, uint16_t v) {
        std::vector<uint8_t> b = good;
        StoreLE16(b.data() + at, v);
        return b;
    };
    // Offset 1026 is the first page's step count, right after the page count and the path. The
    // second block starts after that count and two steps, and its own step count lies 1024 bytes
    // further on.
    const size_t firstSteps = 2 + 1024;
    const size_t secondBlock = firstSteps + 2 + 2 * kHistoryStepBytes;
    std::vector<uint8_t> cut = good;
    // Keeps the second page's path, its step count, one step and 100 bytes more. A page whose
    // steps are not all there is dropped whole, while the page before it stays.
    cut.resize(secondBlock + 1024 + 2 + kHistoryStepBytes + 100);
    std::vector<uint8_t> longPath = good;
    // Fills all 512 units of the first path field, which leaves no terminating zero. The step
    // count behind it is still good, so the reader can step over this page and go on to the
    // second.
    for (size_t i = 0; i < 512; ++i) StoreLE16(longPath.data() + 2 + 2 * i, u'a');
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<std::string> pages;
    };
    // A bad step count ends the list because the start of the next block is computed from it. A
    // bad path spoils just its own page, and a bad page count gives no pages at all.
    const Case cases[] = {
        {"as written", good, {"/t/a", "/t/b"}},
        {"page count 0", withU16(0, 0), {}},
        {"page count 300", withU16(0, 300), {}},
        {"step count 0 ends the list", withU16(secondBlock + 1024, 0), {"/t/a"}},
        {"step count 300 ends the list", withU16(firstSteps, 300), {}},
        {"cut inside the second page", cut, {"/t/a"}},
        {"a path with no terminator", longPath, {"/t/b"}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> read;
        for (const StatusPage& p : CrashStatusFile::Decode(c.bytes)) read.push_back(p.swapPath);
        EXPECT_EQ(read, c.pages) << c.what;
    }
}

TEST_F(CrashStatusFileTest, WriterRefusesLongPathsAndKeepsAReplayableWindowOfSteps)
{
    const std::vector<HistoryStep> few = Steps(2);
    // One slash and 511 letters make 512 characters, which fill the path field and leave no room
    // for the terminator. Without the slash it is 511 characters, the longest path that fits. An
    // empty result stands for the refusal, since a shortened path would name some other file.
    const std::string longPath = "/" + std::string(511, 'p');
    EXPECT_TRUE(CrashStatusFile::Encode({{longPath, &few}}).empty()) << "never cut";
    EXPECT_EQ(CrashStatusFile::Decode(CrashStatusFile::Encode({{longPath.substr(1), &few}})).size(), 1u);

    // 300 steps with snapshots at 0 and 100: the last 200 from step 100.
    std::vector<HistoryStep> many = Steps(300);
    // A page keeps at most 256 steps, and the kept window must begin with a document step. The
    // newest 256 of 300 would begin at step 44, a rect, so the start moves on to the next
    // snapshot, step 100, and 300 - 100 = 200 steps remain.
    many[100].kind = kStepDocument;
    std::vector<StatusPage> pages = CrashStatusFile::Decode(CrashStatusFile::Encode({{"/t/a", &many}}));
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].steps.size(), 200u);
    EXPECT_EQ(pages[0].steps.front().kind, kStepDocument);
    EXPECT_EQ(pages[0].steps.back().offset, 299000u);
    // No snapshot but the first: the 256 steps from it.
    many[100].kind = kStepRect;
    // With no snapshot in the newest 256 steps, the window falls back to the start and it is the
    // newest 44 steps that are lost. Keeping them would leave rects with no picture to apply them
    // to.
    pages = CrashStatusFile::Decode(CrashStatusFile::Encode({{"/t/a", &many}}));
    ASSERT_EQ(pages[0].steps.size(), 256u);
    EXPECT_EQ(pages[0].steps.front().offset, 0u);
}

TEST_F(CrashStatusFileTest, OnlyOwnRegularFilesOfThePrivateFolderAreSwapFiles)
{
    const std::string swap = Swap("his1.bvtmp");
    // The link points at a file that is itself accepted, so a refusal shows that the check looks
    // at the entry and not at its target.
    ASSERT_EQ(symlink(swap.c_str(), (folder + "/link.bvtmp").c_str()), 0);
    fsys::MakeDirectories(folder + "/sub", 0700);
    // Same kind of name, content and owner as the good file; only the folder differs.
    const std::string outside = dir.File("his2.bvtmp");
    ASSERT_TRUE(fsys::WriteFileBytes(outside, std::vector<uint8_t>(10, 1)));
    EXPECT_TRUE(CrashStatusFile::IsOwnSwapFile(swap, folder));
    EXPECT_FALSE(CrashStatusFile::IsOwnSwapFile(outside, folder));
    EXPECT_FALSE(CrashStatusFile::IsOwnSwapFile(folder + "/link.bvtmp", folder)) << "a link";
    EXPECT_FALSE(CrashStatusFile::IsOwnSwapFile(folder + "/sub", folder)) << "a folder";
    // This path leads to the very file accepted above, yet it is refused: the file must be named
    // directly in the folder, with no detour through other folders.
    EXPECT_FALSE(CrashStatusFile::IsOwnSwapFile(folder + "/sub/../his1.bvtmp", folder));
    EXPECT_FALSE(CrashStatusFile::IsOwnSwapFile("/etc/passwd", folder));
}

// Three CrashStatusFile objects in one process play three instances, so the locks have to keep
// objects apart and not just processes.
TEST_F(CrashStatusFileTest, RunningInstancesKeepTheirFilesAndGoneOnesAreOffered)
{
    const std::vector<HistoryStep> steps = Steps(1);
    const std::string swapA = Swap("hisA.bvtmp"), swapB = Swap("hisB.bvtmp");
    // A running instance: its own file, locked.
    CrashStatusFile running;
    ASSERT_TRUE(running.Write({{swapA, &steps}}));
    ASSERT_TRUE(fsys::IsRegularFile(running.Path()));
    // One that is gone.
    const std::string gone = LeftBehind("gone", {{swapB, &steps}});

    CrashStatusFile starting;
    // The claim lasts as long as the offer is open, which is why the third object below gets an
    // empty list for the same folder. The running instance's file is passed over because its lock
    // is held.
    std::vector<CrashStatusFile::LeftBehind> offered = starting.ClaimLeftBehind(folder);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].path, gone);
    ASSERT_EQ(offered[0].pages.size(), 1u);
    EXPECT_EQ(offered[0].pages[0].swapPath, swapB);
    // While one instance offers it, a third one starting does not.
    CrashStatusFile third;
    EXPECT_TRUE(third.ClaimLeftBehind(folder).empty());
    // Finish ends the offer and deletes the status file, so the pages are not offered again at a
    // later start.
    CrashStatusFile::Finish(offered);
    EXPECT_FALSE(fsys::Exists(gone));
    EXPECT_TRUE(fsys::Exists(running.Path())) << "the running instance's file is never touched";

    // The running one ends normally.
    const std::string path = running.Path();
    running.Remove();
    EXPECT_FALSE(fsys::Exists(path));
}

TEST_F(CrashStatusFileTest, DeclinedFilesStayUntilThisRunWritesItsOwn)
{
    const std::vector<HistoryStep> steps = Steps(1);
    const std::string swap = Swap("his1.bvtmp");
    const std::string gone = LeftBehind("old", {{swap, &steps}});
    {
        // The inner block plays a run that declines and ends without writing a status file. When
        // it ends, the declined file must be both still there and free to be claimed by the next
        // object.
        CrashStatusFile run;
        std::vector<CrashStatusFile::LeftBehind> offered = run.ClaimLeftBehind(folder);
        ASSERT_EQ(offered.size(), 1u);
        run.Decline(offered);
    }
    EXPECT_TRUE(fsys::Exists(gone)) << "asked again at the next start";
    CrashStatusFile next;
    std::vector<CrashStatusFile::LeftBehind> offered = next.ClaimLeftBehind(folder);
    ASSERT_EQ(offered.size(), 1u);
    next.Decline(offered);
    const std::string mine = Swap("his2.bvtmp");
    // The first Write is the point where declined files go: from then on this run has pages of its
    // own to recover. Declining alone deletes nothing.
    ASSERT_TRUE(next.Write({{mine, &steps}}));
    EXPECT_FALSE(fsys::Exists(gone)) << "this run's own file replaces it";
    EXPECT_NE(next.Path(), gone);
    next.Remove();
}

TEST_F(CrashStatusFileTest, StaleSweepKeepsTheSwapFilesOnOffer)
{
    ResetApplicationDataForTesting();
    const std::vector<HistoryStep> steps = Steps(1);
    // Three days is old enough for the sweep. Both files in the folder get this age, so the keep
    // set is the only reason one of them survives.
    const time_t old = time(nullptr) - 3 * 86400;
    // Returns nothing because ASSERT_EQ needs a void function; a failure leaves the lambda, not
    // the test.
    auto age = [&](const std::string& p) {
        struct utimbuf t {old, old};
        ASSERT_EQ(utime(p.c_str(), &t), 0);
    };
    const std::string named = Swap("his1.bvtmp"), unnamed = Swap("his2.bvtmp");
    const std::string outside = dir.File("his3.bvtmp");
    ASSERT_TRUE(fsys::WriteFileBytes(outside, std::vector<uint8_t>(3, 0)));
    age(named);
    age(unnamed);
    // The status file also names a swap file outside the private folder. That entry must not get
    // into the keep set, whatever the status file says.
    LeftBehind("crashed", {{named, &steps}, {outside, &steps}});
    // The set has to be collected before the sweep, which knows nothing of status files beyond the
    // paths passed to it.
    const std::set<std::string> keep = CrashStatusFile::SwapFilesOnOffer(folder);
    EXPECT_EQ(keep, std::set<std::string>{named}) << "only own files of the private folder";
    EXPECT_EQ(DeleteStaleTempFiles(keep), 1);
    EXPECT_TRUE(fsys::Exists(named));
    EXPECT_FALSE(fsys::Exists(unnamed));
}

TEST_F(CrashStatusFileTest, StartUpSweepReachesThisUsersEarlierFreshFolders)
{
    ResetApplicationDataForTesting();
    // The private folder was opened to others: this run works in a fresh one.
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    // The reset makes Path() judge the folder again. Now that it is open to others it is passed
    // over, and the result must be a different folder.
    tempfolder::ResetForTesting();
    const std::string fresh = tempfolder::Path();
    ASSERT_FALSE(fresh.empty());
    ASSERT_NE(fresh, folder);
    // Fresh folders lie beside the usual one, so the earlier runs' folders below are made in its
    // parent, with the user id in their names.
    const std::string root = fsys::DirectoryOf(folder), uid = std::to_string(getuid());
    const time_t old = time(nullptr) - 3 * 86400;
    // Uses EXPECT and not ASSERT, because the lambda returns the path and ASSERT needs a void
    // function.
    auto file = [&](const std::string& in, const std::string& name, bool aged) {
        const std::string p = in + "/" + name;
        EXPECT_TRUE(fsys::WriteFileBytes(p, std::vector<uint8_t>(10, 1)));
        if (aged) {
            struct utimbuf t {old, old};
            EXPECT_EQ(utime(p.c_str(), &t), 0);
        }
        return p;
    };
    const std::vector<HistoryStep> steps = Steps(1);
    // An earlier run's fresh folder: a crashed page's swap file still on
    // offer, an old file no one needs, and a recent one.
    const std::string earlier = root + "/brisvane-" + uid + "-Ab12Cd";
    ASSERT_EQ(mkdir(earlier.c_str(), 0700), 0);
    const std::string offered = file(earlier, "his1.bvtmp", true);
    const std::string unneeded = file(earlier, "his2.bvtmp", true);
    const std::string recent = file(earlier, "his3.bvtmp", false);
    // No lock is held in this folder, so its run counts as gone: its status file is on offer and
    // protects his1, while his2 has no such protection.
    ASSERT_TRUE(fsys::WriteFileBytes(earlier + "/BVStatus-crashed.flg", CrashStatusFile::Encode({{offered, &steps}})));
    // An earlier fresh folder whose run still goes on keeps everything.
    const std::string busy = root + "/brisvane-" + uid + "-Busy01";
    ASSERT_EQ(mkdir(busy.c_str(), 0700), 0);
    const std::string busyOld = file(busy, "his4.bvtmp", true);
    // A flock lock belongs to the opened file, so it also conflicts with a second open of the same
    // file within this process. The descriptor must stay open until the sweep is over, or the
    // folder would look abandoned.
    const int lockFd = open((busy + "/instance-99999999.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(lockFd, 0);
    ASSERT_EQ(flock(lockFd, LOCK_EX), 0);
    // Folders that are not ours to sweep: open to others, or of a name a
    // fresh folder never has.
    const std::string shared = root + "/brisvane-" + uid + "-Open99";
    const std::string odd = root + "/brisvane-" + uid + "-longer-name";
    // Both start as private folders, so the long name is the only thing that sets odd apart. The
    // accepted names above have six characters after the user id, as in Ab12Cd.
    for (const std::string& f : {shared, odd}) ASSERT_EQ(mkdir(f.c_str(), 0700), 0) << f;
    // Done with chmod because the mode given to mkdir is reduced by the umask, which could leave
    // the folder closed to others.
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    const std::string openOld = file(shared, "his5.bvtmp", true), oddOld = file(odd, "his6.bvtmp", true);
    // This run's own folder is swept too.
    const std::string freshOld = file(fresh, "his7.bvtmp", true);

    // The two are his2 in the earlier folder and his7 in this run's own. The other old files stay
    // for separate reasons: an offer, a held lock, open rights and a foreign name.
    EXPECT_EQ(CrashStatusFile::SweepStaleTempFiles(), 2);
    EXPECT_FALSE(fsys::Exists(unneeded));
    EXPECT_FALSE(fsys::Exists(freshOld));
    EXPECT_TRUE(fsys::Exists(offered)) << "the only copy of a crashed page's work";
    EXPECT_TRUE(fsys::Exists(recent));
    EXPECT_TRUE(fsys::Exists(busyOld)) << "its run may still use it";
    EXPECT_TRUE(fsys::Exists(openOld)) << "a folder open to others is never read";
    EXPECT_TRUE(fsys::Exists(oddOld));

    close(lockFd);
    // Made private again before the reset, so that the next Path() call can accept this folder.
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    tempfolder::ResetForTesting();
}
