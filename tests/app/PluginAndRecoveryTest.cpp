// The main window with the program's editor pages, in memory: plug-in mode
// (the host's image in, the flattened page back out, the exits) and crash
// recovery (the status file kept with the pages, the pages rebuilt).
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "shell/WindowTestHome.h"
#include "app/CSEditPageFactory.h"
#include "core/document/CBVDoc.h"
#include "core/document/CBVLayer.h"
#include "core/history/EditHistory.h"
#include "platform/files/ByteStream.h"
#include "support/FakeWindowBackend.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Registry.h"
#include "platform/files/TempFolder.h"
#include "platform/system/WideString.h"
#include "shell/album/ApplicationData.h"
#include "shell/window/CBrisvaneDlg.h"
#include "shell/window/CrashStatusFile.h"
#include "shell/window/SavedMasksFile.h"
#include "core/document/SavedMask.h"
#include "shell/catalog/PhotoDatabase.h"
#include "shell/window/PluginExchangeFile.h"
#include "support/TestSupport.h"
#include "tessivar/TessivarEdition.h"
#include "core/edition/Edition.h"
#include "ui/sprites/CMessageSprite.h"
#include "ui/skin/BlendTables.h"
#include "ui/sprites/AnimationSwitch.h"

namespace pluginandrecoverytest {

using namespace testsupport;

namespace {

// What the program's history services add: the status file after a step.
class StatusAfterSteps : public HistoryServices {
public:
    void WriteStatusFile() override
    {
        if (window) window->WriteStatusFile();
    }
    CBrisvaneDlg* window = nullptr;
};

struct PluginAndRecoveryTest : ::testing::Test {
    void SetUp() override
    {
        windowtest::PrepareHome(dir);
        fsys::MakeDirectories(dir.File("host dir"));
        folder = tempfolder::Path();
        ASSERT_EQ(InitApplicationData(), 1);
        ClearPhotoDatabase();
        ASSERT_EQ(WriteRegistryDword(u"Editor", u"AutoWizard", 0), 1);
        SetDefaultHistoryServices(&services);
    }
    void TearDown() override
    {
        Stop();
        SetDefaultHistoryServices(nullptr);
        ClearPhotoDatabase();
        windowtest::RestoreHome();
    }
    void Start(std::vector<std::u16string> args = {}, int answer = IDYES)
    {
        dlg = std::make_unique<CBrisvaneDlg>(&backend);
        pages = std::make_unique<CSEditPageFactory>(*dlg);
        services.window = dlg.get();
        dlg->editorPages = pages.get();
        dlg->commandLine = std::move(args);
        dlg->askQuestion = [this, answer](std::u16string_view key) {
            questions.emplace_back(key);
            return answer;
        };
        dlg->showMessage = [this](std::u16string_view text) { messages.emplace_back(text); };
        dlg->pluginExit = [this] { ++exits; };
        ASSERT_EQ(dlg->OnCreate(), 1);
        ASSERT_EQ(dlg->OnInitDialog(false), 1);
        dlg->OnTimer(kStartupTimerId);
    }
    void Stop()
    {
        services.window = nullptr;
        dlg.reset();
        pages.reset();
    }
    std::vector<CSEditPage*> EditPages()
    {
        std::vector<CSEditPage*> found;
        for (CSTabPage* p : dlg->mainTabFrame.pages)
            if (CSEditPage* e = CSEditPageFactory::Page(p)) found.push_back(e);
        return found;
    }
    // The files of the private temporary folder whose names begin so.
    std::vector<std::string> TempFiles(const std::string& prefix)
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(folder.c_str())) {
            while (dirent* e = readdir(d))
                if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }
    // A photo of one colour written by our encoder.
    std::string Photo(const std::string& name, uint8_t red)
    {
        PixelBuffer8 p;
        EXPECT_EQ(p.Create(24, 16), 1);
        for (size_t i = 0; i < p.count; ++i) {
            uint8_t* px = p.pixels + 4 * i;
            px[0] = 30, px[1] = 60, px[2] = red, px[3] = 255;
        }
        const std::string path = dir.File(name);
        EXPECT_EQ(p.SaveFile(FromUtf8(path), false), 1) << path;
        return path;
    }
    // An exchange file of a small picture with four samples a pixel.
    std::string Exchange(const std::string& name, int w = 6, int h = 4)
    {
        ByteWriter out;
        out.I32(w);
        out.I32(h);
        out.U8(4);
        for (int i = 0; i < w * h; ++i) {
            out.U16(uint16_t(1000 * i));
            out.U16(32768);
            out.U16(uint16_t(65535 - 900 * i));
            out.U16(65535);
        }
        const std::string path = dir.File("host dir/" + name);
        EXPECT_TRUE(fsys::WriteFileBytes(path, out.Data()));
        return path;
    }

    ScopedTempDir dir;
    std::string folder;
    FakeWindowBackend backend{1280, 800};
    StatusAfterSteps services;
    std::unique_ptr<CBrisvaneDlg> dlg;
    std::unique_ptr<CSEditPageFactory> pages;
    std::vector<std::u16string> questions, messages;
    int exits = 0;
};

// A run that ended abruptly: a page's history swap file and the status file
// that names it, as that run left them.
struct CrashedPage {
    std::string swapPath;
    std::vector<HistoryStep> steps;
    PixelBuffer16 last;  // the bottom layer after the last step
};

CrashedPage CrashPage(const std::string& photo, const std::string& folder, uint16_t mark)
{
    CrashedPage crashed;
    CBVDoc doc;
    EXPECT_EQ(doc.OpenImage(FromUtf8(photo)), 1);
    doc.SetPath(FromUtf8(photo));
    EditHistory history;
    EXPECT_EQ(history.Open(&doc), 1);
    EXPECT_EQ(history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1);
    PixelBuffer16 top;
    EXPECT_EQ(top.Create(5, 5), 1);
    for (size_t i = 0; i < top.count * 4; ++i) top.pixels[i] = mark;
    EXPECT_NE(doc.AddLayerFromImage(top, u"pasted"), nullptr);
    EXPECT_EQ(history.AddStep(kStepDocument, 0, u"hisPaste", 0, 0, nullptr, 0), 1);
    doc.GetLayer(0)->image.At(2, 3)[2] = mark;
    EXPECT_EQ(history.AddStep(kStepLayer, 0, u"edit", 0, 0, nullptr, 0), 1);
    // The swap file outlives its history, as after a crash.
    crashed.swapPath = folder + "/his-" + std::to_string(mark) + ".bvtmp";
    const auto bytes = fsys::ReadFileBytes(history.SwapPath());
    EXPECT_TRUE(bytes && fsys::WriteFileBytes(crashed.swapPath, *bytes));
    crashed.steps = history.steps;
    crashed.last.CopyFrom(&doc.GetLayer(0)->image);
    return crashed;
}

std::string WriteLeftBehind(const std::string& folder, const std::vector<StatusPageRef>& pages)
{
    const std::string path = folder + "/BVStatus-crashed.flg";
    EXPECT_TRUE(fsys::WriteFileBytes(path, CrashStatusFile::Encode(pages)));
    return path;
}

}  // namespace

TEST_F(PluginAndRecoveryTest, ModeOneShowsTheHostsImageInAPluginPageAndTakesTheFile)
{
    const std::string host = Exchange("x 1.img");
    // A status file left behind is neither offered nor replaced in plug-in mode.
    const std::string photo = Photo("a.png", 200);
    CrashedPage crashed = CrashPage(photo, folder, 4000);
    const std::string left = WriteLeftBehind(folder, {{crashed.swapPath, &crashed.steps}});

    Start({u"i0", FromUtf8(dir.File("host")), u"dir/x", u"1.img"});
    EXPECT_EQ(dlg->pluginMode, 1);
    EXPECT_EQ(dlg->albumPage, nullptr) << "no album in plug-in mode";
    const std::vector<CSEditPage*> shown = EditPages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(dlg->mainTabFrame.pages.size(), 1u);
    EXPECT_EQ(shown[0]->pluginMode, 1);
    EXPECT_FALSE(fsys::Exists(host)) << "the host learns of a cancel by the missing file";
    const CBVDoc& doc = shown[0]->document;
    ASSERT_EQ(doc.LayerCount(), 1);
    EXPECT_EQ(std::u16string(doc.GetLayer(0)->name), u"Image");
    EXPECT_EQ(doc.width, 6);
    const uint16_t sample[4] = {3000, 32768, uint16_t(65535 - 2700), 65535};
    uint16_t working[4];
    PluginExchangeFile::ToWorkingPixel(sample, working);
    EXPECT_EQ(std::vector<uint16_t>(doc.GetLayer(0)->image.At(3, 0), doc.GetLayer(0)->image.At(3, 0) + 4),
              std::vector<uint16_t>(working, working + 4));

    EXPECT_TRUE(questions.empty()) << "no crash question in plug-in mode";
    EXPECT_TRUE(fsys::Exists(left));
    EXPECT_EQ(TempFiles("BVStatus-").size(), 1u) << "and no status file of its own";
}

TEST_F(PluginAndRecoveryTest, ARefusedExchangeFileSaysUnexpectAndStays)
{
    ByteWriter out;
    out.I32(2);
    out.I32(2);
    out.U8(200);
    out.Zeros(1600);
    const std::string host = dir.File("host dir/bad.img");
    ASSERT_TRUE(fsys::WriteFileBytes(host, out.Data()));
    Start({u"i0", FromUtf8(host)});
    EXPECT_TRUE(EditPages().empty());
    EXPECT_EQ(messages, std::vector<std::u16string>{u"An unexpected error occurred."});
    EXPECT_EQ(fsys::ReadFileBytes(host), out.Data());
}

TEST_F(PluginAndRecoveryTest, ApplyingAChangedPageHandsBackEveryLayerAndEnds)
{
    const std::string host = Exchange("x.img");
    Start({u"i0", FromUtf8(host)});
    ASSERT_EQ(EditPages().size(), 1u);
    CSEditPage& page = *EditPages()[0];
    // A pasted layer over part of the image.
    PixelBuffer16 top;
    ASSERT_EQ(top.Create(2, 2), 1);
    for (size_t i = 0; i < top.count; ++i) {
        uint16_t* px = top.pixels + 4 * i;
        px[0] = 1000, px[1] = 20000, px[2] = 50000, px[3] = 65535;
    }
    ASSERT_NE(page.document.AddLayerFromImage(top, u"pasted"), nullptr);
    ASSERT_EQ(page.history.AddStep(kStepDocument, 0, u"hisPaste", 0, 0, nullptr, 0), 1);

    // The host's folder went away: the image cannot go back, the page stays.
    const std::string moved = dir.File("host moved");
    ASSERT_EQ(rename(dir.File("host dir").c_str(), moved.c_str()), 0);
    EXPECT_EQ(dlg->ClosePage(&page), 0);
    EXPECT_EQ(messages, std::vector<std::u16string>{u"An unexpected error occurred."});
    EXPECT_EQ(exits, 0);
    ASSERT_EQ(EditPages().size(), 1u);
    ASSERT_EQ(rename(moved.c_str(), dir.File("host dir").c_str()), 0);

    questions.clear();
    EXPECT_EQ(dlg->ClosePage(&page), 1);
    EXPECT_EQ(questions, std::vector<std::u16string>{u"pluginapplyask"});
    EXPECT_EQ(exits, 1);
    PixelBuffer16 back;
    ASSERT_EQ(PluginExchangeFile::Read(host, &back), PluginReadResult::Read);
    ASSERT_EQ(back.width, 6);
    ASSERT_EQ(back.height, 4);
    // The pasted layer lies centred: (2, 1) to (3, 2); what the host gets
    // there is the pasted colour through the file's curves.
    uint16_t expected[4], through[4];
    PluginExchangeFile::ConvertPluginPixel(top.pixels, expected);
    PluginExchangeFile::ToWorkingPixel(expected, through);
    EXPECT_EQ(std::vector<uint16_t>(back.At(2, 1), back.At(2, 1) + 4), std::vector<uint16_t>(through, through + 4));
    EXPECT_NE(back.At(0, 0)[2], through[2]);
}

TEST_F(PluginAndRecoveryTest, ClosingThePluginWindowAsksOnlyWhetherToCloseAndWritesNothing)
{
    const std::string host = Exchange("x.img");
    Start({u"i0", FromUtf8(host)});
    CSEditPage& page = *EditPages()[0];
    page.document.GetLayer(0)->image.At(0, 0)[0] = 9;
    ASSERT_EQ(page.history.AddStep(kStepLayer, 0, u"edit", 0, 0, nullptr, 0), 1);
    questions.clear();
    dlg->OnClose();
    EXPECT_EQ(questions, std::vector<std::u16string>{u"closeProgram"});
    EXPECT_TRUE(dlg->cancelled) << "the window ends";
    EXPECT_FALSE(fsys::Exists(host)) << "the host sees that the user cancelled";
    EXPECT_EQ(exits, 0);
}

// Closing the window in plug-in mode, in both editions: Brisvane ends at
// once and hands nothing back; Tessivar closes the page as any page, whose
// "pluginapplyask" Yes hands the picture back.  With a dialog open neither
// does anything.
TEST_F(PluginAndRecoveryTest, ClosingThePluginWindowInBothEditions)
{
    struct Case {
        bool tessivar;
        bool dialogOpen;
        std::vector<std::u16string> asked;
        bool written, ended;
    };
    const Case cases[] = {
        {false, false, {u"closeProgram"}, false, true},
        {true, false, {u"closeProgram", u"pluginapplyask"}, true, true},
        {false, true, {}, false, false},
        {true, true, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tessivar ? "Tessivar" : "Brisvane") + (c.dialogOpen ? ", a dialog open" : ""));
        if (c.tessivar) InstallEdition(std::make_unique<TessivarEdition>());
        const std::string host = Exchange("x.img");
        Start({u"i0", FromUtf8(host)});
        ASSERT_EQ(EditPages().size(), 1u);
        CSEditPage& page = *EditPages()[0];
        page.document.GetLayer(0)->image.At(0, 0)[0] = 9;
        ASSERT_EQ(page.history.AddStep(kStepLayer, 0, u"edit", 0, 0, nullptr, 0), 1);
        auto dialog = std::make_unique<CPopupSprite>();
        if (c.dialogOpen) {
            ASSERT_EQ(dialog->Create(nullptr, dlg.get(), 999, 3, Rect(10, 10, 200, 100)), 1);
            dlg->PushModal(dialog.get());
            ASSERT_EQ(dlg->Modals().Count(), 1u);
        }
        questions.clear();
        exits = 0;
        dlg->OnClose();
        if (c.dialogOpen) dlg->PopModal(dialog.get());
        dialog.reset();
        EXPECT_EQ(questions, c.asked);
        EXPECT_EQ(fsys::Exists(host), c.written);
        EXPECT_EQ(exits, c.written ? 1 : 0) << "handed back: the ordered exit";
        EXPECT_EQ(dlg->cancelled || exits > 0, c.ended);
        Stop();
        std::remove(host.c_str());
        InstallEdition(nullptr);
    }
}

// Without an ordered-exit hook the window itself ends once the page that
// handed its picture back is closed, not under it.
TEST_F(PluginAndRecoveryTest, TessivarEndsAfterThePluginPageIsClosed)
{
    InstallEdition(std::make_unique<TessivarEdition>());
    const std::string host = Exchange("x.img");
    Start({u"i0", FromUtf8(host)});
    dlg->pluginExit = nullptr;
    CSEditPage& page = *EditPages()[0];
    page.document.GetLayer(0)->image.At(0, 0)[0] = 9;
    ASSERT_EQ(page.history.AddStep(kStepLayer, 0, u"edit", 0, 0, nullptr, 0), 1);
    dlg->OnClose();
    EXPECT_TRUE(dlg->cancelled);
    EXPECT_TRUE(fsys::Exists(host));
    EXPECT_TRUE(EditPages().empty());
    Stop();
    InstallEdition(nullptr);
}

TEST_F(PluginAndRecoveryTest, LaterModesReadNothingAndApplyToTheArgumentPath)
{
    const std::string host = Exchange("x.img");
    const auto before = fsys::ReadFileBytes(host);
    Start({u"i3", FromUtf8(host)});
    EXPECT_EQ(dlg->pluginMode, 4);
    EXPECT_TRUE(EditPages().empty());
    EXPECT_EQ(fsys::ReadFileBytes(host), before) << "nothing read, nothing deleted";
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(Photo("a.png", 120)), kOpenFile, nullptr, 0), 1);
    CSEditPage& page = *EditPages()[0];
    EXPECT_EQ(page.pluginMode, 1);
    page.document.GetLayer(0)->image.At(0, 0)[0] = 9;
    ASSERT_EQ(page.history.AddStep(kStepLayer, 0, u"edit", 0, 0, nullptr, 0), 1);
    EXPECT_EQ(dlg->ClosePage(&page), 1);
    EXPECT_EQ(exits, 1);
    PixelBuffer16 back;
    ASSERT_EQ(PluginExchangeFile::Read(host, &back), PluginReadResult::Read);
    EXPECT_EQ(back.width, 24) << "the photo went to the argument path";
}

TEST_F(PluginAndRecoveryTest, StatusFileFollowsTheOpenPages)
{
    Start({}, IDNO);  // closing without saving
    EXPECT_TRUE(TempFiles("BVStatus-").empty());
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(Photo("a.png", 200)), kOpenFile, nullptr, 0), 1);
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(Photo("b.png", 100)), kOpenFile, nullptr, 0), 1);
    const std::string status = ToUtf8(dlg->statusFilePath);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(fsys::DirectoryOf(status), folder);
    auto pagesInFile = [&] {
        const auto bytes = fsys::ReadFileBytes(status);
        return bytes ? CrashStatusFile::Decode(*bytes) : std::vector<StatusPage>();
    };
    std::vector<StatusPage> listed = pagesInFile();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].steps.size(), 1u);
    CSEditPage& first = *EditPages()[0];
    EXPECT_EQ(listed[0].swapPath, first.history.SwapPath());

    ASSERT_EQ(dlg->mainTabFrame.SelectPage(&first, 1), 1);
    ASSERT_EQ(first.document.LayerCount(), 1);
    first.document.GetLayer(0)->image.At(0, 0)[0] = 9;
    ASSERT_EQ(first.history.AddStep(kStepLayer, 0, u"edit", 0, 0, nullptr, 0), 1);
    listed = pagesInFile();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].steps.size(), 2u) << "rewritten after the step";

    ASSERT_EQ(dlg->ClosePage(EditPages()[1]), 1);
    EXPECT_EQ(pagesInFile().size(), 1u) << "rewritten after a close";
    ASSERT_EQ(dlg->ClosePage(EditPages()[0]), 1);
    EXPECT_FALSE(fsys::Exists(status)) << "no page, no file";
}

TEST_F(PluginAndRecoveryTest, YesRebuildsEveryPageAtItsLastStep)
{
    const std::string a = Photo("a.png", 200), b = Photo("b.png", 90);
    CrashedPage pa = CrashPage(a, folder, 4000), pb = CrashPage(b, folder, 5000);
    // A third page names a file outside the private folder: refused.
    const std::string outside = dir.File("his-outside.bvtmp");
    ASSERT_TRUE(fsys::WriteFileBytes(outside, *fsys::ReadFileBytes(pb.swapPath)));
    const std::string left = WriteLeftBehind(
        folder, {{pa.swapPath, &pa.steps}, {outside, &pb.steps}, {pb.swapPath, &pb.steps}});

    Start();
    EXPECT_EQ(questions, std::vector<std::u16string>{u"crashfound"});
    const std::vector<CSEditPage*> rebuilt = EditPages();
    ASSERT_EQ(rebuilt.size(), 2u);
    EXPECT_EQ(ToUtf8(rebuilt[0]->caption), "a.png");
    EXPECT_EQ(ToUtf8(rebuilt[1]->caption), "b.png");
    const CrashedPage* expected[] = {&pa, &pb};
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(dlg->mainTabFrame.SelectPage(rebuilt[i], 1), 1);
        const CBVDoc& doc = rebuilt[i]->document;
        ASSERT_EQ(doc.LayerCount(), 2) << "the pasted layer came back";
        const PixelBuffer16& bottom = doc.GetLayer(0)->image;
        ASSERT_EQ(bottom.size, expected[i]->last.size);
        EXPECT_EQ(std::memcmp(bottom.pixels, expected[i]->last.pixels, bottom.size), 0) << "the last step's state";
        // The recorded steps came back with the page, the last one current.
        const EditHistory& history = rebuilt[i]->history;
        ASSERT_EQ(history.steps.size(), 3u);
        EXPECT_EQ(history.current, 2);
        EXPECT_EQ(history.SwapPath(), expected[i]->swapPath) << "the page took the old swap file over";
        EXPECT_TRUE(rebuilt[i]->HasUnsavedSteps()) << "the recovered work is in no file";
    }
    EXPECT_FALSE(fsys::Exists(left));
    EXPECT_TRUE(fsys::Exists(pa.swapPath));
    EXPECT_TRUE(fsys::Exists(outside));
    // Undoing the last step gives the pixel back that it changed.
    CSEditPage& first = *rebuilt[0];
    ASSERT_EQ(dlg->mainTabFrame.SelectPage(&first, 1), 1);
    ASSERT_EQ(first.document.GetLayer(0)->image.At(2, 3)[2], 4000);
    ASSERT_EQ(first.history.Undo(), 1);
    EXPECT_NE(first.document.GetLayer(0)->image.At(2, 3)[2], 4000);
    EXPECT_EQ(first.document.LayerCount(), 2);
    ASSERT_EQ(first.history.Undo(), 1);
    EXPECT_EQ(first.document.LayerCount(), 1) << "the paste undone";
    EXPECT_TRUE(first.HasUnsavedSteps()) << "even back at the first step";
    // The rebuilt pages are covered at once.
    const auto bytes = fsys::ReadFileBytes(ToUtf8(dlg->statusFilePath));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(CrashStatusFile::Decode(*bytes).size(), 2u);
    Stop();
    EXPECT_FALSE(fsys::Exists(pa.swapPath)) << "a page closed normally takes its swap file along";
}

TEST_F(PluginAndRecoveryTest, APageThatCannotBeRebuiltOpensNothingAndStaysForTheNextStart)
{
    const std::string a = Photo("a.png", 200), b = Photo("b.png", 90);
    CrashedPage pa = CrashPage(a, folder, 4000), pb = CrashPage(b, folder, 5000);
    // The second page's swap file is damaged: its last step cannot be read.
    ASSERT_EQ(truncate(pb.swapPath.c_str(), 40), 0);
    const std::string left = WriteLeftBehind(folder, {{pa.swapPath, &pa.steps}, {pb.swapPath, &pb.steps}});
    Start();
    ASSERT_EQ(EditPages().size(), 1u);
    EXPECT_EQ(ToUtf8(EditPages()[0]->caption), "a.png");
    EXPECT_TRUE(fsys::Exists(pb.swapPath)) << "the only copy of that work stays";
    ASSERT_TRUE(fsys::Exists(left)) << "and stays named for the next start";
    const auto bytes = fsys::ReadFileBytes(left);
    ASSERT_TRUE(bytes);
    const std::vector<StatusPage> kept = CrashStatusFile::Decode(*bytes);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].swapPath, pb.swapPath);
    EXPECT_EQ(kept[0].steps.size(), 3u);
}

TEST_F(PluginAndRecoveryTest, PagesLeftInAnEarlierRunsFreshFolderAreOfferedToo)
{
    // Our folder was opened to others: each run works in a fresh one.
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    tempfolder::ResetForTesting();
    const std::string fresh = tempfolder::Path();
    ASSERT_NE(fresh, folder);
    const std::string root = fsys::DirectoryOf(folder), uid = std::to_string(getuid());
    // An earlier run's fresh folder with a crashed page; beside it folders
    // that are not ours to read: open to others, or of a name mkdtemp does
    // not make.
    const std::string earlier = root + "/brisvane-" + uid + "-Ab12Cd";
    const std::string open = root + "/brisvane-" + uid + "-Open99";
    const std::string odd = root + "/brisvane-" + uid + "-longer-name";
    for (const std::string& f : {earlier, open, odd}) ASSERT_EQ(mkdir(f.c_str(), 0700), 0) << f;
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);

    const std::string a = Photo("a.png", 200);
    CrashedPage pa = CrashPage(a, earlier, 4000);
    const std::string left = WriteLeftBehind(earlier, {{pa.swapPath, &pa.steps}});
    CrashedPage pb = CrashPage(a, open, 5000);
    const std::string openLeft = WriteLeftBehind(open, {{pb.swapPath, &pb.steps}});
    // (Listed once they hold something: an empty fresh folder of an earlier
    // run is removed as it is found.)
    EXPECT_EQ(tempfolder::EarlierFreshFolders(), std::vector<std::string>{earlier});
    Start();
    EXPECT_EQ(questions, std::vector<std::u16string>{u"crashfound"});
    ASSERT_EQ(EditPages().size(), 1u) << "the earlier fresh folder's page only";
    EXPECT_EQ(EditPages()[0]->history.SwapPath(), pa.swapPath);
    EXPECT_EQ(EditPages()[0]->document.GetLayer(0)->image.At(2, 3)[2], 4000);
    EXPECT_FALSE(fsys::Exists(left));
    EXPECT_TRUE(fsys::Exists(openLeft)) << "a folder open to others is never read";
    Stop();
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    tempfolder::ResetForTesting();
}

TEST_F(PluginAndRecoveryTest, NoKeepsTheFileUntilThisRunWritesItsOwn)
{
    const std::string a = Photo("a.png", 200);
    CrashedPage pa = CrashPage(a, folder, 4000);
    const std::string left = WriteLeftBehind(folder, {{pa.swapPath, &pa.steps}});
    Start({}, IDNO);
    EXPECT_EQ(questions, std::vector<std::u16string>{u"crashfound"});
    EXPECT_TRUE(EditPages().empty());
    EXPECT_TRUE(fsys::Exists(left));
    Stop();

    questions.clear();
    Start({}, IDNO);
    EXPECT_EQ(questions, std::vector<std::u16string>{u"crashfound"}) << "asked again";
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(Photo("c.png", 10)), kOpenFile, nullptr, 0), 1);
    EXPECT_FALSE(fsys::Exists(left)) << "this run's file replaced it";
    EXPECT_EQ(TempFiles("BVStatus-").size(), 2u) << "its own file and lock";
}

TEST_F(PluginAndRecoveryTest, AStepCountOfZeroEndsTheRebuildingAndTheFileGoes)
{
    const std::string a = Photo("a.png", 200);
    CrashedPage pa = CrashPage(a, folder, 4000);
    std::vector<uint8_t> bytes = CrashStatusFile::Encode({{pa.swapPath, &pa.steps}});
    StoreLE16(bytes.data() + 2 + 1024, 0);
    const std::string left = folder + "/BVStatus-zero.flg";
    ASSERT_TRUE(fsys::WriteFileBytes(left, bytes));
    Start();
    EXPECT_EQ(questions, std::vector<std::u16string>{u"crashfound"});
    EXPECT_TRUE(EditPages().empty());
    EXPECT_FALSE(fsys::Exists(left));
}

TEST_F(PluginAndRecoveryTest, EndingWithoutQuestionsKeepsUnsavedPagesForTheNextStart)
{
    const std::string photo = Photo("a.png", 200);
    Start();
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(photo), kOpenFile, nullptr, 0), 1);
    // Nothing unsaved: the session's end leaves nothing behind.
    dlg->OnEndSession();
    Stop();
    EXPECT_TRUE(TempFiles("BVStatus-").empty());
    EXPECT_TRUE(TempFiles("his").empty());

    Start();
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(photo), kOpenFile, nullptr, 0), 1);
    CSEditPage& page = *EditPages()[0];
    page.document.GetLayer(0)->image.At(4, 5)[2] = 1234;
    ASSERT_EQ(page.history.AddStep(kStepLayer, 0, u"edit", 0, 0, nullptr, 0), 1);
    dlg->OnEndSession();
    EXPECT_TRUE(dlg->cancelled);
    Stop();
    EXPECT_EQ(TempFiles("his").size(), 1u) << "the swap file stays";

    questions.clear();
    Start();
    EXPECT_EQ(questions, std::vector<std::u16string>{u"crashfound"});
    ASSERT_EQ(EditPages().size(), 1u);
    EXPECT_EQ(EditPages()[0]->document.GetLayer(0)->image.At(4, 5)[2], 1234) << "the edit came back";
}

TEST_F(PluginAndRecoveryTest, EditorCommandsReachTheWindowAndItsCloseRewritesTheStatusFile)
{
    Start({}, IDNO);
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(Photo("a.png", 200)), kOpenFile, nullptr, 0), 1);
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(Photo("b.png", 100)), kOpenFile, nullptr, 0), 1);
    const std::string status = ToUtf8(dlg->statusFilePath);
    auto pagesInFile = [&] {
        const auto bytes = fsys::ReadFileBytes(status);
        return bytes ? CrashStatusFile::Decode(*bytes) : std::vector<StatusPage>();
    };
    ASSERT_EQ(pagesInFile().size(), 2u);
    CSEditPage* second = EditPages()[1];
    second->document.GetLayer(0)->image.At(0, 0)[0] = 9;
    ASSERT_EQ(second->history.AddStep(kStepLayer, 0, u"edit", 0, 0, nullptr, 0), 1);
    // Close, as the editor's menu sends it: the page's question, then the
    // window closes it (the page is deleted in its own handler's call).
    questions.clear();
    second->PostSpriteMessage(SPM_MENU_COMMAND, 21001, 0, nullptr);
    dlg->PumpMessages();
    EXPECT_EQ(questions, std::vector<std::u16string>{u"onclosesave"});
    ASSERT_EQ(EditPages().size(), 1u);
    EXPECT_EQ(pagesInFile().size(), 1u) << "rewritten after the close";

    int abouts = 0, settings = 0;
    dlg->aboutBox = [&] { ++abouts; };
    dlg->settingsDialog = [&] { ++settings; };
    CSEditPage* first = EditPages()[0];
    const size_t logged = dlg->log.size();
    for (const int command : {21003, 21006, 21599, 21002})
        first->PostSpriteMessage(SPM_MENU_COMMAND, command, 0, nullptr);
    dlg->PumpMessages();
    EXPECT_EQ(abouts, 1);
    EXPECT_EQ(settings, 1);
    for (size_t i = logged; i < dlg->log.size(); ++i)
        EXPECT_EQ(dlg->log[i].rfind("language:", 0), std::string::npos)
            << "a language beyond the list: " << dlg->log[i];
    EXPECT_EQ(EditPages().size(), 1u) << "the exit id is not the editor's";
}

// The page comes back as the user last saw it: at the step the history
// showed (the steps after it still to be redone), with its saved masks and
// its layer pane filled; what the ended run left besides goes once the page
// is rebuilt.
TEST_F(PluginAndRecoveryTest, YesRebuildsThePageAtTheStepItShowedWithItsMasks)
{
    const std::string a = Photo("a.png", 200);
    CrashedPage pa = CrashPage(a, folder, 4000);
    // The page showed its first step (the "Open" row chosen) and held a
    // saved mask.
    std::string masksPath;
    {
        CBVDoc withMask;
        ASSERT_EQ(withMask.OpenImage(FromUtf8(a)), 1);
        auto mask = std::make_unique<SavedMask>();
        ASSERT_EQ(mask->mask.CreateZeroed(4, 3), 1);
        mask->mask.pixels[5] = 200;
        mask->x = 2;
        mask->y = 1;
        mask->canvasWidth = 24;
        mask->canvasHeight = 16;
        std::memcpy(mask->name, u"01", 6);
        withMask.savedMasks.push_back(mask.release());
        SavedMasksFile file;
        ASSERT_TRUE(file.Update(withMask));
        masksPath = file.Path();
        file.Keep();
    }
    ASSERT_EQ(fsys::DirectoryOf(masksPath), folder);
    // The ended run's tab-switch file and an unfinished probe.
    const std::string pageFile = folder + "/pagemem1765000000-abcdef.bvtmp";
    const std::string probe = folder + "/test1765000000-ghijkl.bvtmp";
    ASSERT_TRUE(fsys::WriteFileBytes(pageFile, std::vector<uint8_t>(4096, 7)));
    ASSERT_TRUE(fsys::WriteFileBytes(probe, std::vector<uint8_t>{}));
    WriteLeftBehind(folder, {{pa.swapPath, &pa.steps, 0, masksPath}});

    Start();
    EXPECT_EQ(questions, std::vector<std::u16string>{u"crashfound"});
    const std::vector<CSEditPage*> rebuilt = EditPages();
    ASSERT_EQ(rebuilt.size(), 1u);
    CSEditPage& page = *rebuilt[0];
    ASSERT_EQ(dlg->mainTabFrame.SelectPage(&page, 1), 1);
    EXPECT_EQ(page.history.steps.size(), 3u);
    EXPECT_EQ(page.history.current, 0) << "at the step the page showed";
    EXPECT_EQ(page.document.LayerCount(), 1) << "the paste after it is not shown";
    EXPECT_NE(page.document.GetLayer(0)->image.At(2, 3)[2], 4000);
    EXPECT_EQ(page.layerPage.list.RowCount(), 1) << "the layer pane lists the layer";
    ASSERT_EQ(page.document.savedMasks.size(), 1u);
    EXPECT_EQ(std::u16string(page.document.savedMasks[0]->name), u"01");
    EXPECT_EQ(page.document.savedMasks[0]->mask.pixels[5], 200);
    EXPECT_TRUE(page.HasUnsavedSteps()) << "the recovered work is in no file";
    // What the ended run left besides is gone; the swap file the page took
    // over stays, and the masks file has given what it held.
    EXPECT_FALSE(fsys::Exists(pageFile));
    EXPECT_FALSE(fsys::Exists(probe));
    EXPECT_FALSE(fsys::Exists(masksPath));
    EXPECT_TRUE(fsys::Exists(pa.swapPath));
    // The steps after it are redone, up to the last one's picture.
    ASSERT_EQ(page.history.Redo(), 1);
    EXPECT_EQ(page.document.LayerCount(), 2);
    ASSERT_EQ(page.history.Redo(), 1);
    EXPECT_EQ(page.document.GetLayer(0)->image.At(2, 3)[2], 4000);
    // The status file names the page's step and its masks (in a file of
    // this run's), so a second crash keeps them too.
    ASSERT_EQ(page.history.Undo(), 1);
    const auto bytes = fsys::ReadFileBytes(ToUtf8(dlg->statusFilePath));
    ASSERT_TRUE(bytes);
    const std::vector<StatusPage> listed = CrashStatusFile::Decode(*bytes);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].current, 1);
    ASSERT_FALSE(listed[0].masksPath.empty());
    EXPECT_TRUE(fsys::Exists(listed[0].masksPath));
    Stop();
    EXPECT_FALSE(fsys::Exists(listed[0].masksPath)) << "a page closed normally takes its masks file along";
}

}  // namespace pluginandrecoverytest

namespace pluginandrecoverytest {

// A page whose picture is in no file (a pasted picture, a merge's result)
// asks before it closes from its opening step on; a photo or a project as
// opened closes without a question.  The question unanswered keeps the page.
TEST_F(PluginAndRecoveryTest, PagesWhosePictureIsInNoFileAskBeforeTheyClose)
{
    const std::string photo = Photo("a.png", 200);
    CBVDoc picture;
    ASSERT_EQ(picture.OpenImage(FromUtf8(photo)), 1);
    struct Case {
        int copyMode;
        const char* name;
        bool asks;
    };
    const Case cases[] = {
        {kOpenPasted, "Pasted layer.jpg", true},
        {kOpenMerged, "a(merged).png", true},
        {kOpenCopy, "a.png", false},
        {kOpenFile, "a.png", false},
    };
    Start({}, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string path = c.copyMode == kOpenFile ? FromUtf8(photo) : FromUtf8(dir.File(c.name));
        picture.SetPath(path);  // as the album names what it opens
        ASSERT_EQ(dlg->OpenInEditor(path, c.copyMode, c.copyMode == kOpenFile ? nullptr : &picture, 0), 1);
        CSEditPage* page = CSEditPageFactory::Page(dlg->lastOpenedPage);
        ASSERT_NE(page, nullptr);
        page->history.FinishPendingStep();
        EXPECT_EQ(page->history.steps.size(), 1u) << "only the opening step";
        EXPECT_EQ(page->HasUnsavedSteps(), c.asks);
        questions.clear();
        const size_t before = EditPages().size();
        const int closed = dlg->ClosePage(page);
        EXPECT_EQ(questions, c.asks ? std::vector<std::u16string>{u"onclosesave"} : std::vector<std::u16string>{});
        EXPECT_EQ(closed, c.asks ? 0 : 1) << "no answer keeps the page";
        EXPECT_EQ(EditPages().size(), c.asks ? before : before - 1);
    }
}

// Two pages, each with a pasted layer, saved masks and a selection; the
// first is hidden (its document in its page file) while the second goes on
// being edited; then the run ends without asking.  The next start gives
// both pages back with every mask and the selection.
TEST_F(PluginAndRecoveryTest, EveryPagesMasksAndSelectionComeBackAfterACrash)
{
    Start();
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(Photo("a.png", 200)), kOpenFile, nullptr, 0), 1);
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(Photo("b.png", 100)), kOpenFile, nullptr, 0), 1);
    std::vector<CSEditPage*> open = EditPages();
    ASSERT_EQ(open.size(), 2u);
    const auto selectionOf = [](int i, MaskBuffer8& m) {
        EXPECT_EQ(m.CreateZeroed(24, 16), 1);
        for (int y = 2 + i; y < 9; ++y)
            for (int x = 3; x < 11 + i; ++x) m.Row(y)[x] = uint8_t(100 + 50 * i);
    };
    for (int i = 0; i < 2; ++i) {
        CSEditPage& page = *open[size_t(i)];
        ASSERT_EQ(dlg->mainTabFrame.SelectPage(&page, 1), 1);
        ASSERT_FALSE(page.SwappedOut());
        PixelBuffer16 top;
        ASSERT_EQ(top.Create(5, 5), 1);
        for (size_t k = 0; k < top.count * 4; ++k) top.pixels[k] = uint16_t(3000 + i);
        ASSERT_NE(page.document.AddLayerFromImage(top, u"pasted"), nullptr);
        ASSERT_EQ(page.history.AddStep(kStepDocument, 0, u"hisPaste", 0, 0, nullptr, 0), 1);
        for (const char16_t* name : {u"01", u"Last selection"}) {
            auto mask = std::make_unique<SavedMask>();
            ASSERT_EQ(mask->mask.CreateZeroed(4, 3), 1);
            mask->mask.pixels[5] = uint8_t(name[0] == u'0' ? 200 + i : 90 + i);
            mask->canvasWidth = 24;
            mask->canvasHeight = 16;
            std::memcpy(mask->name, name, (std::char_traits<char16_t>::length(name) + 1) * 2);
            page.document.savedMasks.push_back(mask.release());
        }
        page.maskPage.RefreshList();
        selectionOf(i, page.document.selection);
        page.document.GetLayer(0)->image.At(1, 1)[2] = uint16_t(4000 + i);
        ASSERT_EQ(page.history.AddStep(kStepLayer, 0, u"edit", 0, 0, nullptr, 0), 1);
    }
    // The first page is hidden: its document went to its page file.
    EXPECT_TRUE(open[0]->SwappedOut());
    // The second page's selection changes in place, and a step follows.
    open[1]->document.selection.Row(12)[20] = 77;
    open[1]->document.GetLayer(0)->image.At(2, 2)[2] = 4321;
    ASSERT_EQ(open[1]->history.AddStep(kStepLayer, 0, u"edit", 0, 0, nullptr, 0), 1);
    dlg->OnEndSession();
    Stop();

    questions.clear();
    Start();
    EXPECT_EQ(questions, std::vector<std::u16string>{u"crashfound"});
    const std::vector<CSEditPage*> rebuilt = EditPages();
    ASSERT_EQ(rebuilt.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        CSEditPage& page = *rebuilt[size_t(i)];
        ASSERT_EQ(dlg->mainTabFrame.SelectPage(&page, 1), 1);
        EXPECT_EQ(page.document.LayerCount(), 2);
        ASSERT_EQ(page.document.savedMasks.size(), 2u);
        EXPECT_EQ(std::u16string(page.document.savedMasks[0]->name), u"01");
        EXPECT_EQ(page.document.savedMasks[0]->mask.pixels[5], 200 + i);
        EXPECT_EQ(std::u16string(page.document.savedMasks[1]->name), u"Last selection");
        EXPECT_EQ(page.document.savedMasks[1]->mask.pixels[5], 90 + i);
        MaskBuffer8 expected;
        selectionOf(i, expected);
        if (i == 1) expected.Row(12)[20] = 77;
        const MaskBuffer8& selection = page.document.selection;
        ASSERT_TRUE(selection.HasPixels()) << "the selection came back";
        ASSERT_EQ(selection.size, expected.size);
        EXPECT_EQ(std::memcmp(selection.pixels, expected.pixels, expected.size), 0) << "as it was last";
    }
}

}  // namespace pluginandrecoverytest
