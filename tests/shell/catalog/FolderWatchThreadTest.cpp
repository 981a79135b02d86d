#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/files/FileSystem.h"
#include "shell/catalog/CFolderWatchThread.h"
#include "shell/ShellTestSupport.h"
#include "support/TestSupport.h"
#include "support/ThreadWait.h"

using namespace testsupport;

namespace {

class FolderWatchTest : public WorkerWindowTest {
protected:
    // Notices of changes (the opening notice of each watch apart).
    int Changes() { return Notices(0); }
    int Openings() { return Notices(CFolderWatchThread::kWatchOpened); }
    int Notices(intptr_t kind)
    {
        int n = 0;
        for (const auto& [id, wParam] : receiver.received) n += id == SPM_DIRECTORY_CHANGED && wParam == kind;
        return n;
    }
    // Waits for the watch of the n-th folder to be in place and told.
    void WaitForWatch(CFolderWatchThread& thread, int n)
    {
        ASSERT_TRUE(PumpUntil([&] { return thread.watchesOpened >= n && Openings() >= n; },
                              "the watch of folder " + std::to_string(n)));
    }
    // Runs an action and waits for a notice.
    bool Notices(const std::function<void()>& action)
    {
        window.PumpMessages();
        const int before = Changes();
        action();
        return static_cast<bool>(PumpUntil([&] { return Changes() > before; }, "a change notice"));
    }
    // Starts the watch thread and notes which thread of the process it is.
    void Start(CFolderWatchThread& thread)
    {
        const std::vector<pid_t> before = ThreadWait::Threads();
        ASSERT_EQ(1, thread.Start(receiver.serial));
        watchThread = ThreadWait::NewThread(before, ThreadWait::Threads());
        ASSERT_NE(watchThread, 0) << "no watch thread found";
    }
    // Waits until the watch thread sleeps without a time limit (`inPoll`:
    // in its poll on the folder) and delivers what it posted.  A change the
    // kernel has queued wakes that sleep, so at rest every change the thread
    // was given has been told.  Seen twice, with the messages pumped in
    // between: a thread held for a moment on a lock the pump takes goes on.
    ::testing::AssertionResult Rests(bool inPoll = false)
    {
        ThreadWait w;
        int seen = 0;
        auto rests = PumpUntil(
            [&] {
                w = ThreadWait::Read(watchThread);
                const bool now = w.kind == ThreadWait::Kind::WithoutLimit && (!inPoll || w.Polls());
                seen = now ? seen + 1 : 0;
                return seen >= 2;
            },
            inPoll ? "the watch to sleep in poll without a limit" : "the watch thread to rest");
        if (!rests) return rests << ": it sleeps as " << w.syscall;
        window.PumpMessages();
        return rests;
    }
    // No notice follows the action: the thread is let come to rest (earlier
    // changes told) before it, and once more after it.
    ::testing::AssertionResult Quiet(const std::function<void()>& action)
    {
        if (auto r = Rests(); !r) return r;
        const int before = Changes();
        action();
        if (auto r = Rests(); !r) return r;
        if (Changes() == before) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << Changes() - before << " notices came";
    }
    ScopedTempDir dir;
    pid_t watchThread = 0;
};

void Touch(const std::string& path, const char* text = "x")
{
    FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(nullptr, f);
    std::fputs(text, f);
    std::fclose(f);
}

}  // namespace

TEST_F(FolderWatchTest, ReportsCreateRenameDeleteAndModify)
{
    const std::string folder = dir.File("shown");
    ASSERT_TRUE(fsys::MakeDirectories(folder));
    Touch(folder + "/kept.jpg");
    CFolderWatchThread thread;
    ASSERT_NO_FATAL_FAILURE(Start(thread));
    thread.SetFolder(folder);
    WaitForWatch(thread, 1);

    struct Step {
        const char* name;
        std::function<void()> action;
    };
    const Step steps[] = {
        {"create", [&] { Touch(folder + "/new.jpg"); }},
        {"rename", [&] { std::rename((folder + "/new.jpg").c_str(), (folder + "/moved.jpg").c_str()); }},
        {"modify", [&] { Touch(folder + "/kept.jpg", "more"); }},
        {"delete", [&] { fsys::RemoveFile(folder + "/moved.jpg"); }},
        {"folder created", [&] { fsys::MakeDirectories(folder + "/sub"); }},
    };
    for (const Step& s : steps) EXPECT_TRUE(Notices(s.action)) << s.name;
    EXPECT_EQ(Openings(), 1);
    // A sub-folder's own content is not watched.
    EXPECT_TRUE(Quiet([&] { Touch(folder + "/sub/inner.jpg"); }));
    EXPECT_EQ(1, thread.watchesOpened);
}

// A file the program keeps open and writes on in the shown folder (its own
// trace log, a download) once made the album read the folder again for every
// line, and each reading wrote another line: the page never came to rest.
TEST_F(FolderWatchTest, AFileHeldOpenAndWrittenOnIsToldOnceWhenItCloses)
{
    const std::string folder = dir.File("shown");
    ASSERT_TRUE(fsys::MakeDirectories(folder));
    CFolderWatchThread thread;
    ASSERT_NO_FATAL_FAILURE(Start(thread));
    thread.SetFolder(folder);
    WaitForWatch(thread, 1);

    FILE* log = nullptr;
    ASSERT_TRUE(Notices([&] { log = std::fopen((folder + "/trace.log").c_str(), "wb"); }));
    ASSERT_NE(nullptr, log);
    EXPECT_TRUE(Quiet([&] {
        for (int i = 0; i < 50; ++i) {
            std::fputs("folder changed\n", log);
            std::fflush(log);
        }
    })) << "writes to a file still open";
    EXPECT_TRUE(Notices([&] { std::fclose(log); })) << "the file closed after writing";
}

TEST_F(FolderWatchTest, FolderChangesRestartTheWatchOnlyWhenTheFolderDiffers)
{
    const std::string a = dir.File("a");
    // Far longer than any fixed-size field: must be watched as it is.
    std::string b = dir.Path();
    while (b.size() < 700) b += "/folder-with-a-rather-long-name";
    ASSERT_TRUE(fsys::MakeDirectories(a));
    ASSERT_TRUE(fsys::MakeDirectories(b));
    CFolderWatchThread thread;
    ASSERT_NO_FATAL_FAILURE(Start(thread));
    thread.SetFolder(a);
    WaitForWatch(thread, 1);
    thread.SetFolder(a);  // the same folder: the watch goes on
    EXPECT_TRUE(Notices([&] { Touch(a + "/1.jpg"); }));
    EXPECT_EQ(1, thread.watchesOpened);

    thread.SetFolder(b);
    WaitForWatch(thread, 2);
    EXPECT_EQ(b, thread.Folder());
    EXPECT_TRUE(Notices([&] { Touch(b + "/2.jpg"); }));
    EXPECT_TRUE(Quiet([&] { Touch(a + "/3.jpg"); })) << "the old folder is no longer watched";

    // A folder that cannot be watched is skipped until another one comes.
    EXPECT_TRUE(Quiet([&] { thread.SetFolder(dir.File("missing")); }));
    EXPECT_EQ(2, thread.watchesOpened);
    thread.SetFolder(a);
    WaitForWatch(thread, 3);
    EXPECT_TRUE(Notices([&] { Touch(a + "/4.jpg"); }));
    // Each watch opened is told once: the album compares the folder then.
    EXPECT_EQ(Openings(), 3);
}

TEST_F(FolderWatchTest, EndsWhenTheWindowGoesOrWhenStopped)
{
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("w")));
    {
        CFolderWatchThread idle;  // waiting for a first folder
        ASSERT_EQ(1, idle.Start(receiver.serial));
        EXPECT_EQ(0, idle.Start(receiver.serial));
        idle.Stop();
    }
    CFolderWatchThread watching;
    ASSERT_EQ(1, watching.Start(receiver.serial));
    watching.SetFolder(dir.File("w"));
    WaitForWatch(watching, 1);
    g_mainWindow = nullptr;
    Touch(dir.File("w") + "/late.jpg");  // nothing may be posted now
    watching.Stop();                     // returns once the thread has ended
    g_mainWindow = &window;
    window.PumpMessages();
    EXPECT_EQ(0, Changes());
}

// A watch at rest costs nothing: its thread sleeps in poll without a time
// limit, and a change in the folder still reaches the album at once.
TEST_F(FolderWatchTest, AWatchAtRestSleepsWithoutALimitAndSeesAChangeAtOnce)
{
    const std::string folder = dir.File("shown");
    ASSERT_TRUE(fsys::MakeDirectories(folder));
    CFolderWatchThread thread;
    ASSERT_NO_FATAL_FAILURE(Start(thread));
    thread.SetFolder(folder);
    WaitForWatch(thread, 1);
    EXPECT_TRUE(Rests(true));
    EXPECT_TRUE(Notices([&] { Touch(folder + "/new.jpg"); }));
    EXPECT_TRUE(Rests(true));
    thread.Stop();
}
