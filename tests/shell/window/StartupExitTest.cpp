// The main window's own start-up steps and its ordered exit, on a window in
// memory with its real threads: every step once and in order, the photo
// database loaded, scanned and saved, and every way out stopping every
// thread the start-up started.
#include <chrono>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "shell/WindowTestHome.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "platform/files/AppFolders.h"
#include "support/FakeWindowBackend.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Registry.h"
#include "platform/system/SystemInfo.h"
#include "platform/files/TempFolder.h"
#include "platform/system/TerminationSignal.h"
#include "platform/system/WideString.h"
#include "platform/window/WindowBackend.h"
#include "shell/album/ApplicationData.h"
#include "shell/window/CBrisvaneDlg.h"
#include "shell/catalog/CFolderWatchThread.h"
#include "shell/catalog/CPhotoScanThread.h"
#include "shell/catalog/PhotoDatabase.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "ui/dialogs/CAboutSprite.h"
#include "ui/skin/BlendTables.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/AnimationSwitch.h"

using namespace testsupport;

namespace {

int ThreadCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// The threads of this process that run at idle priority.  Such a thread
// gets a turn only when no other thread wants the core, so on a busy machine
// a join of it may wait for minutes, and it can never be raised again.
int IdlePriorityThreads()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') n += sched_getscheduler(std::atoi(e->d_name)) == SCHED_IDLE;
        closedir(d);
    }
    return n;
}

const std::vector<std::string> kStartSteps = {"Album Init OK", "Algorithm Thread Init OK", "Image Core Init OK",
                                              "Menu Init OK", "later step OK"};
// Every step of the end says when it is done (a scan that ran to its end is
// compacted before it is saved).
const std::vector<std::string> kExitOrder = {
    "settings saved",       "block cache notices ended", "block trim timer stopped", "photo scan stopped",
    "photo database compacted", "photo database saved",  "mount watch stopped",      "folder watch stopped",
    "workers stopped",      "algorithm thread stopped",  "render thread stopped"};

struct StartupExitTest : ::testing::Test {
    void SetUp() override
    {
        windowtest::PrepareHome(dir, {}, true);
        fsys::MakeDirectories(dir.File("photos"));
        termination::ResetForTesting();
        UIResource().SetProgramFolder(FromUtf8(BV_APP_DATA_DIR));
        ASSERT_EQ(InitApplicationData(), 1);
        AppData().SetScanFolders({ScanFolderOf(dir.File("photos"))});
        GetPhotoDatabase().SetFolder("");  // the program's data folder
        // The scan thread is one for the process: a scan finished by an
        // earlier test of this program must not pass for this test's first.
        GetPhotoScanThread().scanState = 0;
        // An earlier test's scan pass ends on a thread of its own that runs
        // at idle priority until it is gone: counted only once it has gone.
        ASSERT_TRUE(WaitUntil("an earlier scan's thread to end", [] { return IdlePriorityThreads() == 0; }));
        threadsBefore = ThreadCount();
    }
    // The threads of a start are gone once the end has run (a scan pass's
    // thread leaves the process a moment after the end stopped waiting).
    ::testing::AssertionResult ThreadsBackToBefore() const
    {
        return WaitUntil("the threads of the start to end", [this] { return ThreadCount() == threadsBefore; });
    }
    void TearDown() override
    {
        dlg.reset();
        windowtest::RestoreHome(true);
        termination::ResetForTesting();
    }
    static ScanFolder ScanFolderOf(const std::string& path)
    {
        ScanFolder f;
        CopyStringTruncated(f.path, kPathUnits, std::u16string_view(FromUtf8(path)));
        return f;
    }
    std::string DatabasePath() const { return dir.File("data") + "/Brisvane/PhotoScan.db"; }

    // The window as the program starts it, render thread included, with the
    // standard steps and one later step; the first tick runs them.
    void Start(int pluginMode = 0)
    {
        dlg = std::make_unique<CBrisvaneDlg>(&backend);
        dlg->pluginMode = pluginMode;
        dlg->askQuestion = [this](std::u16string_view key) {
            questions.emplace_back(key);
            return IDYES;
        };
        dlg->showMessage = [](std::u16string_view) {};
        dlg->saveSettings = [this] {
            settingsSaves++;
            // The threads still run when the settings are written.
            threadsAtSettings = GetAlgorithmThread().IsRunning();
            SaveAppConfig();
        };
        dlg->AddStandardStartupSteps();
        dlg->startupSteps.push_back({"later step", [] { return 1; }});
        ASSERT_EQ(dlg->OnCreate(), 1);
        ASSERT_EQ(dlg->OnInitDialog(true), 1);
        for (int i = 0; i < 12; ++i) dlg->OnTimer(kStartupTimerId);
        ASSERT_FALSE(dlg->cancelled);
    }
    std::vector<std::string> StepLines() const
    {
        std::vector<std::string> steps;
        // The lines that report a start-up step (the album's own lines,
        // such as "Path check OK", are not steps).
        for (const std::string& line : dlg->log)
            for (const CBrisvaneDlg::StartupStep& step : dlg->startupSteps)
                if (line == step.name + " OK") steps.push_back(line);
        return steps;
    }

    ScopedTempDir dir;
    FakeWindowBackend backend{1280, 800};
    std::unique_ptr<CBrisvaneDlg> dlg;
    std::vector<std::u16string> questions;
    int settingsSaves = 0;
    bool threadsAtSettings = false;
    int threadsBefore = 0;
};

TEST_F(StartupExitTest, TheWindowIsShownAndDrawnBeforeTheDeferredSteps)
{
    dlg = std::make_unique<CBrisvaneDlg>(&backend);
    std::vector<std::u16string> said;
    dlg->showMessage = [&said](std::u16string_view text) { said.emplace_back(text); };
    dlg->askQuestion = [this](std::u16string_view key) {
        questions.emplace_back(key);
        return IDYES;
    };
    dlg->saveSettings = [] {};
    int presentsAtFirstStep = -1;
    dlg->startupSteps.push_back({"first step", [&] {
                                     presentsAtFirstStep = backend.PresentCount();
                                     return 1;
                                 }});
    ASSERT_EQ(dlg->OnCreate(), 1);
    ASSERT_EQ(dlg->OnInitDialog(true), 1);
    std::string lines;
    for (const std::string& line : dlg->log) lines += line + "\n";
    for (const std::u16string& text : said) lines += "said: " + ToUtf8(text) + "\n";
    for (const std::u16string& key : questions) lines += "asked: " + ToUtf8(key) + "\n";
    EXPECT_EQ(backend.ShowCalls(), 0) << "mapped only once its children stand\n" << lines;
    // The fake clock stands still, so no timer falls due: only the first
    // frame reaching the screen can start the deferred steps.
    const Deadline deadline;
    dlg->RunMessageLoop([&] { return presentsAtFirstStep < 0 && !deadline.Passed(); });
    EXPECT_EQ(backend.ShowCalls(), 1);
    EXPECT_TRUE(backend.ShownDrawingAtOnce()) << "no background of the window system's before the first frame";
    EXPECT_GT(presentsAtFirstStep, 0) << "the steps ran before any frame was shown";
    dlg->OnClose();
}

TEST_F(StartupExitTest, StepsRunOnceInOrderAndStartTheirThreads)
{
    Start();
    EXPECT_EQ(StepLines(), kStartSteps);
    EXPECT_TRUE(GetAlgorithmThread().IsRunning());
    EXPECT_GE(GetAlgorithmThread().HelpThreadCount(), 1);
    EXPECT_GT(dlg->menuIcons.Count(), 0);
    // Render, scan, watch, two loaders, algorithm and its help threads.
    EXPECT_GE(ThreadCount(), threadsBefore + 6);
    ASSERT_TRUE(WaitUntil("the first scan", [] { return GetPhotoScanThread().scanState.load() == 2; }));
    dlg->OnClose();
    EXPECT_EQ(dlg->exitLog, kExitOrder);
}

TEST_F(StartupExitTest, NoThreadTheEndWaitsForIsLeftAtIdlePriority)
{
    // The scan's pass runs at idle priority; once it is over, the end must
    // join no idle-priority thread (the scan, the folder watch and the
    // mount watch once stayed so while they waited, and a loaded machine
    // left the end waiting for their turn).
    Start();
    ASSERT_TRUE(WaitUntil("the first scan", [] { return GetPhotoScanThread().scanState.load() == 2; }));
    EXPECT_TRUE(WaitUntil("no thread at idle priority", [] { return IdlePriorityThreads() == 0; }));
    EXPECT_FALSE(GetPhotoScanThread().IsRunning());
    dlg->OnClose();
    EXPECT_EQ(dlg->exitLog, kExitOrder);
    EXPECT_TRUE(ThreadsBackToBefore());
}

TEST_F(StartupExitTest, EveryWayOutStopsEveryThreadInTheSameOrder)
{
    struct Way {
        const char* name;
        std::function<void(CBrisvaneDlg&)> leave;
        bool asks;
    };
    const Way ways[] = {
        // The close button and Alt+F4 both reach the window as WM_CLOSE.
        {"close button / Alt+F4", [](CBrisvaneDlg& w) {
             w.PostWindowMessage(WM_CLOSE, 0, 0);
             w.ProcessMessages(0);
         }, true},
        {"menu Exit", [](CBrisvaneDlg& w) { w.OnAppCommand(CMD_EXIT); }, true},
        {"SIGTERM", [](CBrisvaneDlg& w) {
             termination::InstallHandlers();
             std::raise(SIGTERM);
             w.ProcessMessages(0);
         }, false},
    };
    for (const Way& way : ways) {
        questions.clear();
        settingsSaves = 0;
        Start();
        ASSERT_TRUE(WaitUntil("the first scan", [] { return GetPhotoScanThread().scanState.load() == 2; }));
        way.leave(*dlg);
        EXPECT_TRUE(dlg->cancelled) << way.name;
        EXPECT_EQ(questions.size(), way.asks ? 1u : 0u) << way.name;
        EXPECT_EQ(settingsSaves, 1) << way.name;
        EXPECT_TRUE(threadsAtSettings) << way.name;
        EXPECT_EQ(dlg->exitLog, kExitOrder) << way.name;
        EXPECT_FALSE(GetAlgorithmThread().IsRunning()) << way.name;
        EXPECT_TRUE(ThreadsBackToBefore()) << way.name;
        EXPECT_TRUE(fsys::Exists(DatabasePath())) << way.name;
        dlg.reset();
    }
}

TEST_F(StartupExitTest, ScannedPhotosAreSavedInTheDataFolder)
{
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick needed";
    for (const char* name : {"a.jpg", "b.png"})
        ASSERT_EQ(RunCommand("convert -size 40x30 xc:orange " + dir.File("photos/") + name), 0);
    Start();
    ASSERT_TRUE(WaitUntil("the first scan", [] { return GetPhotoScanThread().scanState.load() == 2; }));
    dlg->OnAppCommand(CMD_EXIT);
    PhotoDatabase back;
    back.SetFolder(dir.File("data") + "/Brisvane");
    ASSERT_EQ(back.Load(), 1);
    EXPECT_EQ(back.RecordCount(), 2u);
    CriticalLock hold(back.lock);
    EXPECT_NE(back.Find(FromUtf8(dir.File("photos/a.jpg"))), nullptr);
    EXPECT_NE(back.Find(FromUtf8(dir.File("photos/b.png"))), nullptr);
}

TEST_F(StartupExitTest, DamagedDatabaseIsKeptAsideAndStartGoesOn)
{
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("data") + "/Brisvane", 0700));
    const std::vector<uint8_t> damaged = {3, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41};
    ASSERT_TRUE(fsys::WriteFileBytes(DatabasePath(), damaged));
    Start();
    EXPECT_EQ(StepLines(), kStartSteps);
    EXPECT_TRUE(fsys::Exists(DatabasePath() + ".bad"));
    EXPECT_EQ(fsys::ReadFileBytes(DatabasePath() + ".bad"), damaged);
    bool logged = false;
    for (const std::string& line : dlg->log) logged = logged || line.rfind("Photo database damaged", 0) == 0;
    EXPECT_TRUE(logged);
    dlg->OnClose();
    EXPECT_TRUE(fsys::Exists(DatabasePath()));  // a new one
}

TEST_F(StartupExitTest, PluginModeHasNoAlbumScanNorWatch)
{
    Start(1);
    EXPECT_EQ(StepLines(), kStartSteps);
    dlg->OnClose();
    const std::vector<std::string> order = {"settings saved", "block cache notices ended", "block trim timer stopped",
                                            "workers stopped", "algorithm thread stopped", "render thread stopped"};
    EXPECT_EQ(dlg->exitLog, order);
    EXPECT_FALSE(fsys::Exists(DatabasePath()));
    EXPECT_TRUE(ThreadsBackToBefore());
}

TEST_F(StartupExitTest, AboutBoxOpenAtTheTenthTickCloses)
{
    dlg = std::make_unique<CBrisvaneDlg>(&backend);
    ASSERT_EQ(dlg->OnCreate(), 1);
    ASSERT_EQ(dlg->OnInitDialog(false), 1);
    bool closedByTick = false;
    dlg->startupSteps.push_back({"about", [this, &closedByTick] {
                                     // The box runs its own loop; ticks 2 to 10 arrive inside it.
                                     CAboutSprite box(u"1.0");
                                     if (!box.Create(nullptr, dlg.get(), CAboutSprite::kId, CAboutSprite::kZ,
                                                     Rect(0, 0, 100, 100)))
                                         return 0;
                                     dlg->PushModal(&box);
                                     for (int i = 0; i < 8; ++i) dlg->OnTimer(kStartupTimerId);
                                     const bool openAtNinth = box.closing.load() == 0;
                                     dlg->OnTimer(kStartupTimerId);  // the tenth
                                     closedByTick = openAtNinth && box.closing.load() != 0;
                                     dlg->PopModal(&box);
                                     dlg->DetachLayer(&box);
                                     return 1;
                                 }});
    dlg->OnTimer(kStartupTimerId);
    EXPECT_TRUE(closedByTick);
}

}  // namespace
