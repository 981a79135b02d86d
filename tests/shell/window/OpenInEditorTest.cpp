// Opening photos and projects in the editor through the main window, with a
// stub editor page behind the window's editor interface.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "shell/WindowTestHome.h"
#include "core/document/CBVDoc.h"
#include "core/history/EditHistory.h"
#include "core/pixels/ImageMemoryBudget.h"
#include "core/metadata/PhotoMetadata.h"
#include "core/document/ProjectFile.h"
#include "platform/files/ByteStream.h"
#include "support/FakeWindowBackend.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Registry.h"
#include "platform/files/TempFolder.h"
#include "platform/system/WideString.h"
#include "shell/album/ApplicationData.h"
#include "shell/window/CBrisvaneDlg.h"
#include "shell/album/CSAlbumPage.h"
#include "shell/window/LanguageFiles.h"
#include "platform/clipboard/Clipboard.h"
#include "ui/dialogs/FileRequest.h"
#include "ui/skin/UITextOr.h"
#include "shell/catalog/PhotoDatabase.h"
#include "support/DngFixture.h"
#include "support/TestSupport.h"
#include "ui/dialogs/CAlgorithmDialog.h"
#include "ui/skin/BlendTables.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/AnimationSwitch.h"

using namespace testsupport;

namespace {

class StubPage : public CSTabPage {
public:
    explicit StubPage(const char16_t* caption) : CSTabPage(caption) { kind |= kEditorPageKind; }
    // The history is bound to this page's own document here, before any photo is loaded, so the
    // opening step can be written as soon as the document is filled.
    int OnCreate() override { return history.Open(&document); }
    // The steps the history lists as the tab frame turns to the page.
    int OnActivate() override
    {
        // The count is taken before the base class activates the page, so it shows what was listed
        // at the moment of turning and not what activation may add. Each activation appends one
        // entry, so a page shown twice with one step gives {1, 1}.
        stepsWhenShown.push_back(history.steps.size());
        return CSTabPage::OnActivate();
    }
    std::vector<size_t> stepsWhenShown;
    int OnSpriteMessage(const SpriteMessage& msg) override
    {
        // The two start messages are noted and still passed on, as is every other message, so the
        // base page behaves as usual.
        if (msg.id == SPM_EDITOR_START_1 || msg.id == SPM_EDITOR_START_2) received.push_back(msg.id);
        return CSTabPage::OnSpriteMessage(msg);
    }
    // Members are destroyed in reverse order, so the history, which was opened on the document,
    // goes before it. Keep the document declared first.
    CBVDoc document;
    PhotoMetadata metadata;
    EditHistory history;
    std::vector<int32_t> received;
    // closeAnswer is what QueryClose returns: 1 lets the page close and 0 keeps it. The other
    // three record calls made through the factory: plugin is a mark, while asked and
    // toolsDeselected count.
    int plugin = 0, closeAnswer = 1, asked = 0, toolsDeselected = 0;
};

// The window reaches editor pages through this interface, so the tests can see each request it
// makes. The factory is a fixture member and outlives the windows started in a test, so its
// counters and lists carry over from one window to the next unless a test clears them.
class StubPages : public EditorPageFactory {
public:
    CSTabPage* MakePage(const char16_t* caption) override
    {
        ++made;
        lastMade = new StubPage(caption);
        return lastMade;
    }
    // The cast gives null for a null pointer and for a page of another class, such as the album
    // page. Document, Metadata and History pass that null on to the window.
    static StubPage* Of(CSTabPage* p) { return dynamic_cast<StubPage*>(p); }
    CBVDoc* Document(CSTabPage* p) override { return Of(p) ? &Of(p)->document : nullptr; }
    PhotoMetadata* Metadata(CSTabPage* p) override { return Of(p) ? &Of(p)->metadata : nullptr; }
    EditHistory* History(CSTabPage* p) override { return Of(p) ? &Of(p)->history : nullptr; }
    // Unlike the three lookups above, this call and the next ones that use Of need a page made by
    // MakePage, because they write through the result directly.
    void SetPluginPage(CSTabPage* p) override { Of(p)->plugin = 1; }
    int QueryClose(CSTabPage* p) override
    {
        ++Of(p)->asked;
        return Of(p)->closeAnswer;
    }
    void DeselectTool(CSTabPage* p) override { ++Of(p)->toolsDeselected; }
    void RefreshHistoryPanel(CSTabPage* p) override
    {
        ++refreshes;
        refreshed.push_back(p);
    }
    void RunFilmDialog(CSTabPage*) override { seams.push_back("film"); }
    void RunWizard(CSTabPage*) override { seams.push_back("wizard"); }
    // Whether the page being opened held its photo yet when hidden pages
    // were asked to let their documents go.
    void FreeHiddenDocuments() override
    {
        // The answer concerns the page made last, so the window has to make the new page before it
        // calls this. If the call came earlier while a second photo was being opened, lastMade
        // would still be the first page, whose layer is loaded, and the entry would read "after
        // the decode".
        freed.push_back(lastMade && lastMade->document.LayerCount() > 0 ? "after the decode" : "before the decode");
    }
    // A plain pointer that owns nothing; it follows the newest page so that FreeHiddenDocuments
    // can look into it.
    StubPage* lastMade = nullptr;
    std::vector<std::string> freed;
    int made = 0, refreshes = 0;
    // The pages in the order they were refreshed, so a test can check both which pages were
    // reached and in what order.
    std::vector<CSTabPage*> refreshed;
    std::vector<std::string> seams;
};

// Counts the status file writes instead of making them. The count belongs to the window, so it
// starts at zero with each Start.
class StatusDlg : public CBrisvaneDlg {
public:
    using CBrisvaneDlg::CBrisvaneDlg;
    void WriteStatusFile() override { ++statusWrites; }
    int statusWrites = 0;
};

struct OpenInEditorTest : ::testing::Test {
    void SetUp() override
    {
        // The temporary home is set up before the application data is initialised, and the
        // database is then cleared, so a use count seen in a test comes from a record that the
        // test added.
        windowtest::PrepareHome(dir);
        fsys::MakeDirectories(dir.File("photos"));
        ASSERT_EQ(InitApplicationData(), 1);
        ClearPhotoDatabase();
        // No wizard unless a case asks for it.
        ASSERT_EQ(WriteRegistryDword(u"Editor", u"AutoWizard", 0), 1);
    }
    void TearDown() override
    {
        // The window goes first, while the database and the temporary home it was started with are
        // still in place.
        dlg.reset();
        ClearPhotoDatabase();
        windowtest::RestoreHome();
    }
    // Starts a window on the fake backend with the given command line. Tests that start several
    // windows reset dlg in between, because the assignment below builds the new window before it
    // destroys the old one, and the dialog hooks are cleared as a window goes.
    void Start(std::vector<std::u16string> args = {})
    {
        dlg = std::make_unique<StatusDlg>(&backend);
        // The page factory, the arguments and both message handlers are set before OnCreate and
        // OnInitDialog, so startup already sees them. Questions are answered with yes and messages
        // are collected, so no test waits for a user.
        dlg->editorPages = &pages;
        dlg->commandLine = std::move(args);
        dlg->askQuestion = [](std::u16string_view) { return IDYES; };
        dlg->showMessage = [this](std::u16string_view text) { messages.emplace_back(text); };
        ASSERT_EQ(dlg->OnCreate(), 1);
        ASSERT_EQ(dlg->OnInitDialog(false), 1);
    }
    // A small photo written by our encoder (PNG or JPEG by the extension).
    std::string Photo(const std::string& name, uint8_t red = 200)
    {
        PixelBuffer8 p;
        // EXPECT is used here because ASSERT returns without a value, which does not compile in a
        // function that returns a string.
        EXPECT_EQ(p.Create(24, 16), 1);
        for (size_t i = 0; i < p.count; ++i) {
            // Pixels are four bytes in the order blue, green, red, alpha, and count is a number of
            // pixels, not bytes. The red argument therefore lands in px[2], and 255 makes the
            // picture opaque.
            uint8_t* px = p.pixels + 4 * i;
            px[0] = 30, px[1] = 60, px[2] = red, px[3] = 255;
        }
        const std::string path = dir.File("photos/" + name);
        EXPECT_EQ(p.SaveFile(FromUtf8(path), false), 1) << path;
        return path;
    }
    std::vector<CSTabPage*> Pages() { return dlg->mainTabFrame.pages; }
    StubPage* Selected() { return StubPages::Of(dlg->mainTabFrame.GetSelectedPage()); }
    // The text of "Cannotopennamed" for a file name, and of "Unknown".
    static std::u16string CannotOpen(std::u16string_view name)
    {
        // Takes the bare file name: the message leaves out the folder, so photos/missing.jpg is
        // reported as “missing.jpg”.
        return u"“" + std::u16string(name) + u"” cannot be opened: the file is damaged or of a kind this program does not read.";
    }

    ScopedTempDir dir;
    FakeWindowBackend backend{1280, 800};
    StubPages pages;
    // Declared after the backend and the page factory, to which the window holds pointers, so that
    // it would be destroyed before them even without TearDown.
    std::unique_ptr<StatusDlg> dlg;
    std::vector<std::u16string> messages;
};

// A record of the path in the photo database with the given use count.
void AddRecord(const std::string& path, uint32_t uses)
{
    // The record is built from the file itself, then the count is changed in place in the same
    // buffer, so this must happen before the buffer is appended to the database.
    std::vector<uint8_t> record;
    ASSERT_EQ(ReadPhotoInfo(FromUtf8(path), record), 1) << path;
    PhotoRecord(record.data()).SetUseCount(uses);
    ASSERT_EQ(AppendPhotoRecord(record.data(), record.size()), 1);
}

// Returns 0xFFFFFFFF when the path has no record, which keeps a missing record apart from a count
// of zero.
uint32_t UseCount(const std::string& path)
{
    PhotoDatabase& db = GetPhotoDatabase();
    // The lock is held until the count has been read, because Find returns a pointer to the record
    // and not a count. The const_cast is there since PhotoRecord takes a writable pointer; nothing
    // is written.
    CriticalLock g(db.lock);
    const uint8_t* r = db.Find(FromUtf8(path));
    return r ? PhotoRecord(const_cast<uint8_t*>(r)).UseCount() : 0xFFFFFFFFu;
}

}  // namespace

TEST_F(OpenInEditorTest, OpensAPhotoOnceAndReusesItsPageByExactPath)
{
    const std::string path = Photo("IMG_1.png");
    // The two names differ in case alone, so this test needs a file system that tells them apart;
    // otherwise the second photo would overwrite the first.
    const std::string other = Photo("img_1.PNG", 90);
    AddRecord(path, 5);
    Start();
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(path), kOpenFile, nullptr, 0), 1);
    // The album page is always first in the strip of an ordinary window, so one opened photo makes
    // two pages.
    ASSERT_EQ(Pages().size(), 2u);
    StubPage* first = Selected();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::u16string(first->caption), u"IMG_1.png");
    EXPECT_EQ(first->document.Path(), FromUtf8(path));
    EXPECT_EQ(first->document.width, 24);
    ASSERT_EQ(first->history.steps.size(), 1u);
    EXPECT_EQ(first->history.steps[0].kind, kStepPicture);  // the picture the photo was opened from
    EXPECT_EQ(std::u16string(first->history.steps[0].name), u"hisopen");
    // One opening takes the count from the 5 set above to 7, that is, it adds two. Coming back to
    // the open page further down leaves it at 7.
    EXPECT_EQ(UseCount(path), 7u);
    EXPECT_EQ(dlg->statusWrites, 1);

    // The album again, then the same path: the first page comes back, no
    // second page and no second use.
    dlg->mainTabFrame.SelectPage(dlg->albumPage, 1);
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(path), kOpenFile, nullptr, 0), 1);
    EXPECT_EQ(Pages().size(), 2u);
    EXPECT_EQ(Selected(), first);
    EXPECT_EQ(UseCount(path), 7u);
    EXPECT_EQ(pages.made, 1);

    // A path differing only in case names another photo.
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(other), kOpenFile, nullptr, 0), 1);
    EXPECT_EQ(Pages().size(), 3u);
    EXPECT_NE(Selected(), first);
    EXPECT_TRUE(messages.empty());
}

// A photo's opening step is listed (its thread writes it) before the page is
// turned to, so the write goes on while the page turns in; a photo opened
// again and a copy of a document are shown with their step listed too.
TEST_F(OpenInEditorTest, ThePageTurnsToAPhotoWhoseOpeningStepIsListed)
{
    const std::string a = Photo("a.png"), b = Photo("b.jpg", 90);
    Start();
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(a), kOpenFile, nullptr, 0), 1);
    StubPage* first = Selected();
    ASSERT_NE(first, nullptr);
    // Exactly one activation with exactly one step listed. An entry of 0 would mean that the page
    // was turned to before its opening step was in the history.
    EXPECT_EQ(first->stepsWhenShown, std::vector<size_t>{1});
    ASSERT_EQ(first->history.steps.size(), 1u);
    EXPECT_EQ(first->history.steps[0].kind, kStepPicture);
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(b), kOpenFile, nullptr, 0), 1);
    StubPage* second = Selected();
    ASSERT_NE(second, first);
    EXPECT_EQ(second->stepsWhenShown, std::vector<size_t>{1});
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(a), kOpenFile, nullptr, 0), 1);
    // The second open made no new page but activated the first one again, hence a second entry
    // with the same single step.
    EXPECT_EQ(first->stepsWhenShown, (std::vector<size_t>{1, 1}));
    CBVDoc source;
    ASSERT_EQ(source.OpenImage(FromUtf8(a)), 1);
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(a), kOpenCopy, &source, 0), 1);
    EXPECT_EQ(Selected()->stepsWhenShown, std::vector<size_t>{1});
    EXPECT_EQ(Selected()->history.steps.size(), 1u);
}

// Each photo decoded from its file is decoded after the hidden pages were
// asked to let go of the documents they keep only for their history step;
// a photo already open, a copy of a document or a file that cannot be
// opened decodes nothing and asks nothing.
TEST_F(OpenInEditorTest, HiddenDocumentsGoBeforeAPhotoIsDecoded)
{
    const std::string a = Photo("a.png"), b = Photo("b.jpg", 90);
    // The bytes do not matter here: this file is refused, and the test checks that the refusal
    // comes without asking hidden pages for anything.
    const std::string text = dir.File("photos/notes.txt");
    ASSERT_TRUE(fsys::WriteFileBytes(text, std::vector<uint8_t>{'n', 'o'}));
    Start();
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(a), kOpenFile, nullptr, 0), 1);
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(b), kOpenFile, nullptr, 0), 1);
    const std::vector<std::string> twice{"before the decode", "before the decode"};
    EXPECT_EQ(pages.freed, twice);
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(a), kOpenFile, nullptr, 0), 1);
    CBVDoc source;
    // The source is decoded directly by the document and not through the window, so it adds no
    // entry to the list.
    ASSERT_EQ(source.OpenImage(FromUtf8(a)), 1);
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(a), kOpenCopy, &source, 0), 1);
    EXPECT_EQ(dlg->OpenInEditor(FromUtf8(text), kOpenFile, nullptr, 0), 0);
    EXPECT_EQ(pages.freed, twice);
}

TEST_F(OpenInEditorTest, RelativePathsAreMadeAbsolute)
{
    const std::string path = Photo("rel.png");
    Start();
    ASSERT_EQ(0, chdir(dir.File("photos").c_str()));
    // The result is kept and the working directory restored before it is checked. A failed check
    // then does not leave later tests running in a temporary folder that is about to be removed.
    const int opened = dlg->OpenInEditor(u"rel.png", kOpenFile, nullptr, 0);
    ASSERT_EQ(0, chdir(BV_BUILD_DIR));
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(Selected()->document.Path(), FromUtf8(path));
}

TEST_F(OpenInEditorTest, CopyModesMakeNewPagesWithTheDocument)
{
    const std::string path = Photo("copy.png");
    CBVDoc source;
    ASSERT_EQ(source.OpenImage(FromUtf8(path)), 1);
    // An opening adds two to a lower count, but at this value, the top of a signed 32-bit range,
    // the count must stay put instead of running past it.
    AddRecord(path, 0x7FFFFFFF);
    Start();
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(path), kOpenFile, nullptr, 0), 1);
    EXPECT_EQ(UseCount(path), 0x7FFFFFFFu) << "the highest count stays";
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(path), kOpenCopy, &source, 0), 1);
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(path), kOpenRecovered, &source, 0), 1);
    ASSERT_EQ(Pages().size(), 4u);
    // Pages 0 and 1 are the album and the page opened from the file, so 2 and 3 are the two
    // copies. Their pixels come from the source document, while their metadata is read from the
    // file at the given path.
    for (size_t i = 2; i < 4; ++i) {
        auto* p = StubPages::Of(Pages()[i]);
        ASSERT_EQ(p->document.LayerCount(), 1);
        EXPECT_EQ(p->document.width, 24);
        EXPECT_EQ(p->metadata.width, 24) << "metadata read from the file";
        EXPECT_EQ(p->history.steps.size(), 1u);
    }
    // Copy mode 2 (crash recovery) writes no status file; 0 and 1 do.
    EXPECT_EQ(dlg->statusWrites, 2);
    // Without a document a copy page stays empty.
    ASSERT_EQ(dlg->OpenInEditor(u"", kOpenCopy, nullptr, 0), 1);
    EXPECT_EQ(std::u16string(Selected()->caption), u"Unknown");
    EXPECT_EQ(Selected()->document.LayerCount(), 0);
}

TEST_F(OpenInEditorTest, ADocumentThatCannotBeCopiedOpensNoPageAndSaysUnexpect)
{
    const std::string path = Photo("copy.png");
    CBVDoc source;
    ASSERT_EQ(source.OpenImage(FromUtf8(path)), 1);
    Start();
    const size_t pagesBefore = Pages().size();
    // Lifts the limit however the test ends, including a return from a failed ASSERT. The budget
    // is global, so a tight one would otherwise make later tests fail to load pictures.
    struct Restore {
        ~Restore() { SetImageMemoryBudget(0); }
    } restore;
    // No room for another copy of the layer's pixels.
    SetImageMemoryBudget(ImageMemoryInUse() + 256);
    // The budget leaves 256 bytes beyond what is in use, while a picture of 24 by 16 takes 1536
    // bytes at four bytes a pixel, so the copy fails in each mode that takes a document.
    for (int mode : {kOpenCopy, kOpenRecovered, kOpenPasted}) {
        messages.clear();
        EXPECT_EQ(dlg->OpenInEditor(FromUtf8(path), mode, &source, 0), 0) << mode;
        EXPECT_EQ(Pages().size(), pagesBefore) << "no empty or partial page";
        EXPECT_EQ(messages, std::vector<std::u16string>{UITextOr(u"unexpect", u"An unexpected error occurred.")});
        // A failed opening leaves no page behind in lastOpenedPage, so a caller cannot take an
        // older page for the new one. The successful copy below sets it to the page added last.
        EXPECT_EQ(dlg->lastOpenedPage, nullptr);
    }
    SetImageMemoryBudget(0);
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(path), kOpenCopy, &source, 0), 1);
    EXPECT_EQ(dlg->lastOpenedPage, Pages().back());
}

TEST_F(OpenInEditorTest, StartModesPostTheirCommandsAndRawFilesGetTheFilmDialog)
{
    const std::string jpeg = Photo("start.png");
    const std::string raw = dngfixture::WriteDng(dir.File("photos/shot.dng"), 1, nullptr);
    ASSERT_FALSE(raw.empty());
    // One opening and what must follow: film and wizard are the settings written to the registry,
    // seams the dialogs run, and posted the start messages the page receives.
    struct Case {
        std::string path;
        int copyMode, startMode;
        uint32_t film, wizard;
        std::vector<std::string> seams;
        std::vector<int32_t> posted;
    };
    // Start modes 1 and 2 post their message and run no dialog, even with both settings on. In
    // mode 0 a raw file gets the film dialog if that is enabled, otherwise the wizard if that is
    // enabled, never both. Other files ignore the film setting and get the wizard. The recovered
    // document and the copy with start mode 3 get neither a dialog nor a message.
    const Case cases[] = {
        {jpeg, kOpenFile, 1, 1, 1, {}, {SPM_EDITOR_START_1}},
        {jpeg, kOpenFile, 2, 1, 1, {}, {SPM_EDITOR_START_2}},
        {raw, kOpenFile, 0, 1, 1, {"film"}, {}},
        {raw, kOpenFile, 0, 0, 1, {"wizard"}, {}},
        {raw, kOpenFile, 0, 0, 0, {}, {}},
        {jpeg, kOpenFile, 0, 1, 1, {"wizard"}, {}},
        {jpeg, kOpenRecovered, 0, 1, 1, {}, {}},
        {jpeg, kOpenCopy, 3, 1, 1, {}, {}},
    };
    CBVDoc source;
    ASSERT_EQ(source.OpenImage(FromUtf8(jpeg)), 1);
    for (const Case& c : cases) {
        Start();
        // The factory outlives each window, so what the previous case recorded has to be dropped
        // here. The status count needs no such step, as every case has a new window.
        pages.seams.clear();
        ASSERT_EQ(WriteRegistryDword(u"Editor", u"FilmForRAW", c.film), 1);
        ASSERT_EQ(WriteRegistryDword(u"Editor", u"AutoWizard", c.wizard), 1);
        ASSERT_EQ(dlg->OpenInEditor(FromUtf8(c.path), c.copyMode, c.copyMode ? &source : nullptr, c.startMode), 1)
            << c.path;
        StubPage* page = Selected();
        ASSERT_NE(page, nullptr);
        // The start messages are posted and not sent, so the page has received them only once the
        // queue has been pumped.
        dlg->PumpMessages();
        EXPECT_EQ(pages.seams, c.seams) << c.path << " mode " << c.startMode;
        EXPECT_EQ(page->received, c.posted) << c.path << " mode " << c.startMode;
        EXPECT_EQ(dlg->statusWrites, c.copyMode == kOpenRecovered ? 0 : 1);
        dlg.reset();
    }
}

TEST_F(OpenInEditorTest, PluginPagesAreMarkedAndSkipTheRest)
{
    const std::string raw = dngfixture::WriteDng(dir.File("photos/plug.dng"), 1, nullptr);
    // These arguments start the window in plugin mode 2, which has no album page, so the photo
    // opened below is on the only page in the strip.
    Start({u"i1", u"/tmp/exchange.img"});
    EXPECT_EQ(dlg->pluginMode, 2);
    EXPECT_EQ(dlg->albumPage, nullptr);
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(raw), kOpenFile, nullptr, 0), 1);
    EXPECT_EQ(Selected()->plugin, 1);
    // A raw file makes this check count: in an ordinary window it is the kind of file that can
    // bring up the film dialog.
    EXPECT_TRUE(pages.seams.empty());
    EXPECT_EQ(dlg->statusWrites, 0);
}

TEST_F(OpenInEditorTest, FilesThatCannotBeOpenedSaySoAndLeaveTheStrip)
{
    // Four ways to fail: a file that does not exist, an image extension on bytes that are no
    // image, a folder with an image name, and a sound picture whose .txt extension is not
    // accepted.
    fsys::WriteFileBytes(dir.File("photos/broken.jpg"), std::vector<uint8_t>{'n', 'o', 't'});
    fsys::MakeDirectories(dir.File("photos/folder.jpg"));
    const std::string text = Photo("text.png");
    ASSERT_EQ(0, rename(text.c_str(), dir.File("photos/text.txt").c_str()));
    Start();
    for (const char* name : {"missing.jpg", "broken.jpg", "folder.jpg", "text.txt"}) {
        messages.clear();
        EXPECT_EQ(dlg->OpenInEditor(FromUtf8(dir.File(std::string("photos/") + name)), kOpenFile, nullptr, 0), 0) << name;
        EXPECT_EQ(Pages().size(), 1u) << name;
        EXPECT_EQ(messages, std::vector<std::u16string>{CannotOpen(FromUtf8(name))}) << name;
    }
    EXPECT_EQ(dlg->statusWrites, 0);
}

// A photo whose file lacks its end marker (a copy cut off) opens with the
// picture it holds, and the user is told, naming the file, that it is
// damaged; the whole file opens without a word.  The progressive file is
// cjpeg's.
TEST_F(OpenInEditorTest, APhotoWhoseFileEndsEarlyOpensAndIsReportedDamaged)
{
    BV_REQUIRE_TOOLS("cjpeg");
    // A binary PPM is a text header followed by three bytes a pixel, here 48 * 32 * 3 = 4608. The
    // product x * y reaches 1457 and is cut to its low byte, which gives the picture fine detail.
    // The data contains zero bytes, so it is written by size and not as a terminated string.
    std::string ppmText = "P6\n48 32\n255\n";
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) ppmText += {char(x * 5), char(y * 7), char(x * y)};
    const std::string ppm = dir.File("picture.ppm");
    ASSERT_TRUE(fsys::WriteFileBytes(ppm, ppmText.data(), ppmText.size()));
    const std::string whole = dir.File("photos/whole.jpg");
    ASSERT_EQ(testsupport::RunCommand("cjpeg -progressive -quality 90 -outfile " + testsupport::ShellQuote(whole) +
                                      " " + testsupport::ShellQuote(ppm)),
              0);
    std::vector<uint8_t> bytes = *fsys::ReadFileBytes(whole, 1 << 20);
    // A JPEG file ends with the two bytes FF D9. Dropping exactly those two removes the end marker
    // and leaves all the picture data, so the cut file differs in nothing else.
    ASSERT_EQ(bytes.back(), 0xD9);
    bytes.resize(bytes.size() - 2);
    const std::string cut = dir.File("photos/cut.jpg");
    ASSERT_TRUE(fsys::WriteFileBytes(cut, bytes));
    Start();
    const struct {
        const std::string& path;
        std::vector<std::u16string> said;
    } cases[] = {
        {whole, {}},
        {cut, {u"“cut.jpg” is damaged: the file ends early. The picture it holds is opened; saving writes a whole "
               u"file."}},
    };
    // In this test the local count hides the fixture's page factory of the same name. It is raised
    // once per case, because the damaged file must open a page just as the whole one does.
    size_t pages = Pages().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        messages.clear();
        EXPECT_EQ(dlg->OpenInEditor(FromUtf8(c.path), kOpenFile, nullptr, 0), 1);
        EXPECT_EQ(Pages().size(), ++pages);
        EXPECT_EQ(messages, c.said);
    }
}

TEST_F(OpenInEditorTest, CaptionsKeepTheExtensionAndCutLongNames)
{
    struct Case {
        std::string file;
        std::u16string caption;
    };
    const std::string forty(40, 'n');
    // A name of 30 characters, 26 plus ".png", is kept whole. The one of 44 is cut to its first 29
    // characters plus "..", 31 in all, and loses its extension.
    const Case cases[] = {
        {"short.png", u"short.png"},
        {forty + ".png", FromUtf8(std::string(29, 'n') + "..")},
        {std::string(26, 'k') + ".png", FromUtf8(std::string(26, 'k') + ".png")},
        {"noext", u"noext"},
    };
    for (const Case& c : cases) {
        const std::string path = Photo("cap.png");
        const std::string named = dir.File("photos/" + c.file);
        // A good picture is written under a fixed name and then renamed, so the cases differ in
        // the file name alone.
        ASSERT_EQ(0, rename(path.c_str(), named.c_str()));
        if (c.file == "noext") {
            // Not an image type: only a project could be opened from it.
            Start();
            EXPECT_EQ(dlg->OpenInEditor(FromUtf8(named), kOpenFile, nullptr, 0), 0);
            dlg.reset();
            CBVDoc d;
            ASSERT_EQ(d.OpenImage(FromUtf8(Photo("src.png"))), 1);
            Start();
            // The same path that was just refused as a file now names a copy of a document. The
            // document is already decoded, so the missing extension does not matter, and the
            // caption comes from the path.
            ASSERT_EQ(dlg->OpenInEditor(FromUtf8(named), kOpenCopy, &d, 0), 1);
        } else {
            Start();
            ASSERT_EQ(dlg->OpenInEditor(FromUtf8(named), kOpenFile, nullptr, 0), 1) << c.file;
        }
        EXPECT_EQ(std::u16string(Selected()->caption), c.caption) << c.file;
        dlg.reset();
    }
}

TEST_F(OpenInEditorTest, ClosePageAsksEditorPagesAndKeepsTheRefusingOne)
{
    Start();
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(Photo("a.png")), kOpenFile, nullptr, 0), 1);
    StubPage* a = Selected();
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(Photo("b.png")), kOpenFile, nullptr, 0), 1);
    StubPage* b = Selected();
    b->closeAnswer = 0;
    // A refusal returns 0 and leaves the strip as it was: the album and both photos.
    EXPECT_EQ(dlg->ClosePage(b), 0);
    EXPECT_EQ(b->asked, 1);
    EXPECT_EQ(b->toolsDeselected, 1) << "the tool goes before the question";
    ASSERT_EQ(Pages().size(), 3u);
    // Closing the program stops at the page that keeps its work.
    dlg->OnClose();
    EXPECT_FALSE(dlg->cancelled);
    EXPECT_EQ(Pages().size(), 3u);
    EXPECT_EQ(a->asked, 0) << "older pages are asked after newer ones";
    b->closeAnswer = 1;
    dlg->OnClose();
    EXPECT_TRUE(dlg->cancelled);
    // With b willing, both photo pages close and the album stays.
    EXPECT_EQ(Pages().size(), 1u);
    // Closing the album page reports success but does not remove it from the strip.
    EXPECT_EQ(dlg->ClosePage(dlg->albumPage), 1);
    EXPECT_EQ(Pages().size(), 1u);
}

TEST_F(OpenInEditorTest, AccessorsAndDialogHooksFollowTheSelectedPage)
{
    Start();
    EXPECT_EQ(dlg->GetCurrentEditPage(), nullptr) << "album page";
    EXPECT_EQ(dlg->GetCurrentDocument(), nullptr);
    EXPECT_EQ(dlg->GetCurrentHistory(), nullptr);
    // The hooks are installed by the time Start returns, and on the album page they answer null
    // instead of being absent.
    EXPECT_EQ(g_algorithmDialogHooks.activeDocument(), nullptr);
    dlg->DeselectTool();  // nothing to deselect on the album
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(Photo("h.png")), kOpenFile, nullptr, 0), 1);
    StubPage* page = Selected();
    EXPECT_EQ(dlg->GetCurrentEditPage(), page);
    EXPECT_EQ(dlg->GetCurrentDocument(), &page->document);
    EXPECT_EQ(dlg->GetCurrentHistory(), &page->history);
    EXPECT_EQ(g_algorithmDialogHooks.activeDocument(), &page->document);
    EXPECT_EQ(g_algorithmDialogHooks.activeHistory(), &page->history);
    EXPECT_EQ(g_algorithmDialogHooks.currentEditPage(), page);
    EXPECT_EQ(g_algorithmDialogHooks.pageArea(), dlg->mainTabFrame.GetRect()) << "the page area is the tab frame";
    EXPECT_FALSE(g_algorithmDialogHooks.pageArea().IsEmpty());
    // Cleared first, so that the 1 below can come only from the hook.
    page->document.changed = 0;
    g_algorithmDialogHooks.markDocumentModified();
    EXPECT_EQ(page->document.changed, 1);
    dlg->DeselectTool();
    EXPECT_EQ(page->toolsDeselected, 1);
    dlg->mainTabFrame.SelectPage(dlg->albumPage, 1);
    EXPECT_EQ(dlg->GetCurrentDocument(), nullptr);
    EXPECT_EQ(g_algorithmDialogHooks.activeHistory(), nullptr);
    EXPECT_EQ(g_algorithmDialogHooks.currentEditPage(), nullptr);
    // The page is still in the strip but no longer shown, so the hook must leave its document
    // alone.
    page->document.changed = 0;
    g_algorithmDialogHooks.markDocumentModified();
    EXPECT_EQ(page->document.changed, 0) << "only the shown editor page's document";
    // No page selected at all.
    dlg->mainTabFrame.selected = -1;
    EXPECT_EQ(dlg->GetCurrentEditPage(), nullptr);
    EXPECT_EQ(dlg->GetCurrentHistory(), nullptr);
    dlg.reset();
    // Here the hooks themselves are compared with null, not their results: calling one after the
    // window has gone would reach into a destroyed window.
    EXPECT_EQ(g_algorithmDialogHooks.activeDocument, nullptr) << "the hooks leave with the window";
    EXPECT_EQ(g_algorithmDialogHooks.pageArea, nullptr);
    EXPECT_EQ(g_algorithmDialogHooks.markDocumentModified, nullptr);
}

TEST_F(OpenInEditorTest, CommandLineNamesWhatOpensAtStart)
{
    const std::string spaced = Photo("with blanks.png");
    const std::string bare = Photo("bare.png");
    const std::string image = Photo("image.jpg");
    // A project with the photo's metadata records after the document.
    CBVDoc projectDoc;
    ASSERT_EQ(projectDoc.OpenImage(FromUtf8(bare)), 1);
    // The project stores this path, not that of the photo it was made from. The caption
    // "original.jpg" in the cases below therefore proves that the name came from inside the
    // project and not from work.bvoc.
    projectDoc.SetPath(u"/elsewhere/original.jpg");
    PhotoMetadata meta;
    auto item = std::make_unique<MetadataItem>();
    item->tag = 270;  // image description
    item->type = kExifAscii;
    item->valueClass = kValueText;
    const std::string description = "harbour at dusk";
    ASSERT_EQ(item->SetValue(reinterpret_cast<const uint8_t*>(description.data()), uint32_t(description.size())), 1);
    meta.items.push_back(std::move(item));
    ByteWriter records;
    ASSERT_EQ(meta.Serialize(records), 1);
    const std::string project = dir.File("photos/work.bvoc");
    ASSERT_EQ(WriteProjectFile(project, projectDoc, 1, records.Data()), 1);

    struct Case {
        std::vector<std::u16string> args;
        int plugin;
        std::vector<std::string> opened;  // page captions after the album
        bool cannotOpen;
    };
    const std::u16string photos = FromUtf8(dir.File("photos"));
    // After "o", the remaining arguments are joined with a blank, so "…/with" and "blanks.png"
    // open "with blanks.png", and quotes around the path are dropped. A path or project also opens
    // without the "o". "ix" and "i7" open nothing and stay in mode 0, while a quoted path on its
    // own gives plugin mode 10 and opens nothing.
    const Case cases[] = {
        {{}, 0, {}, false},
        {{u"o", FromUtf8(spaced)}, 0, {"with blanks.png"}, false},
        {{u"o", photos + u"/with", u"blanks.png"}, 0, {"with blanks.png"}, false},
        {{u"o", u"\"" + FromUtf8(spaced) + u"\""}, 0, {"with blanks.png"}, false},
        {{FromUtf8(bare)}, 0, {"bare.png"}, false},
        {{u"image.jpg"}, 0, {"image.jpg"}, false},
        {{photos + u"/missing.jpg"}, 0, {}, true},
        {{u"ix"}, 0, {}, false},
        {{u"i7", FromUtf8(bare)}, 0, {}, false},
        {{u"\"" + FromUtf8(bare) + u"\""}, 10, {}, false},
        {{u"o", FromUtf8(project)}, 0, {"original.jpg"}, false},
        {{FromUtf8(project)}, 0, {"original.jpg"}, false},
        {{photos + u"/nothing.bvoc"}, 0, {}, true},
    };
    // The case that gives a plain "image.jpg" is found through the working directory.
    ASSERT_EQ(0, chdir(dir.File("photos").c_str()));
    for (const Case& c : cases) {
        messages.clear();
        Start(c.args);
        EXPECT_EQ(dlg->pluginMode, c.plugin);
        // The startup timer is delivered by hand, and the pages are looked at only afterwards.
        dlg->OnTimer(kStartupTimerId);
        std::vector<std::string> captions;
        // The album is skipped in an ordinary window. A plugin window has no album page, so there
        // the list starts at 0 and an empty result means no pages at all.
        for (size_t i = c.plugin ? 0 : 1; i < Pages().size(); ++i) captions.push_back(ToUtf8(Pages()[i]->caption));
        const std::string what = c.args.empty() ? "(none)" : ToUtf8(c.args[0]);
        EXPECT_EQ(captions, c.opened) << what;
        const std::u16string last = c.args.empty() ? u"" : c.args.back();
        // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so a plain name such
        // as "image.jpg" is kept whole.
        const std::u16string name = last.substr(last.find_last_of(u'/') + 1);
        // Checked both ways: the message must be the first one when expected, and must not be when
        // the case opens something or asks for nothing.
        EXPECT_EQ(!messages.empty() && messages[0] == CannotOpen(name), c.cannotOpen) << what;
        if (c.opened == std::vector<std::string>{"original.jpg"}) {
            StubPage* page = Selected();
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->document.LayerCount(), 1);
            EXPECT_EQ(page->metadata.description, u"harbour at dusk") << "the project's metadata";
            EXPECT_EQ(page->document.pathFromProject, 1);
        }
        dlg.reset();
    }
    ASSERT_EQ(0, chdir(BV_BUILD_DIR));
}

namespace {

// A project of the photo at `source` whose metadata records give the
// description; the document names /elsewhere/original.jpg.
void WriteDescribedProject(const std::string& project, const std::string& source, const std::string& description)
{
    CBVDoc doc;
    ASSERT_EQ(doc.OpenImage(FromUtf8(source)), 1);
    // Set after loading, so that the project carries this path in place of the photo's own.
    doc.SetPath(u"/elsewhere/original.jpg");
    PhotoMetadata meta;
    auto item = std::make_unique<MetadataItem>();
    item->tag = 270;
    item->type = kExifAscii;
    item->valueClass = kValueText;
    ASSERT_EQ(item->SetValue(reinterpret_cast<const uint8_t*>(description.data()), uint32_t(description.size())), 1);
    meta.items.push_back(std::move(item));
    ByteWriter records;
    ASSERT_EQ(meta.Serialize(records), 1);
    ASSERT_EQ(WriteProjectFile(project, doc, 1, records.Data()), 1);
}

ClipboardImage SolidClipboardImage(uint32_t w, uint32_t h, uint8_t b, uint8_t g, uint8_t r)
{
    ClipboardImage image;
    image.width = w;
    image.height = h;
    // Pixels follow each other without row padding, opaque, blue first: 9 by 5 gives 45 pixels or
    // 180 bytes.
    for (uint32_t i = 0; i < w * h; ++i) image.bgra.insert(image.bgra.end(), {b, g, r, 255});
    return image;
}

}  // namespace

TEST_F(OpenInEditorTest, PastingAPictureOpensAOneLayerDocumentThatBorrowsNothingFromAFileOfItsName)
{
    // The global clipboard points at this local object until the end of the test, where the window
    // is destroyed first and the pointer is then taken back.
    MemoryClipboard clipboard;
    SetClipboardForTesting(&clipboard);
    Start();
    CSAlbumPage* album = dlg->AlbumPage();
    ASSERT_NE(album, nullptr);
    // The folder panel shows the photos folder (a root of its own here).
    CFolderNode shownNode;
    shownNode.kind = kFolderNodeFolder + 1;
    // The trailing slash matters: the expected name below is built by putting the file name
    // straight after the folder path.
    shownNode.pathPiece = FromUtf8(dir.File("photos/"));
    // The panel's own node is kept and put back before the window is destroyed, so the window
    // never closes while pointing at the local node.
    CFolderNode* before = album->folderPage.current;
    album->folderPage.current = &shownNode;
    const std::u16string folder = album->folderPage.CurrentPath();
    ASSERT_FALSE(folder.empty());
    const std::u16string name = folder + UITextOr(u"pastelayer", u"Pasted layer") + u".jpg";
    // A photo of that very name lies where the page is named: it lends
    // the pasted page no metadata.
    {
        PixelBuffer8 p;
        // The size differs from the pasted 9 by 5 on purpose: metadata taken from this file would
        // show a width of 40 where the test expects 0.
        ASSERT_EQ(p.Create(40, 30), 1);
        ASSERT_EQ(p.SaveFile(name, false), 1);
    }
    EXPECT_EQ(CSAlbumPage::CanPaste(), 0);
    ASSERT_TRUE(clipboard.SetImage(SolidClipboardImage(9, 5, 10, 20, 230)));
    EXPECT_EQ(CSAlbumPage::CanPaste(), 1);
    ASSERT_EQ(album->OnCommand(kCmdPasteEdit), 1);
    ASSERT_EQ(Pages().size(), 2u);
    StubPage* page = Selected();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->document.LayerCount(), 1);
    EXPECT_EQ(page->document.width, 9);
    EXPECT_EQ(page->document.height, 5);
    EXPECT_EQ(std::u16string(page->document.layers[0]->name), UITextOr(u"pastelayer", u"Pasted layer"));
    EXPECT_EQ(page->document.Path(), name);
    EXPECT_EQ(page->document.pathFromProject, 1) << "a save asks before writing over a file of that name";
    EXPECT_EQ(page->metadata.width, 0) << "nothing read from the file of that name";
    EXPECT_TRUE(page->metadata.items.empty());
    PixelBuffer8 shown;
    ASSERT_EQ(page->document.layers[0]->image.ConvertTo8(&shown), 1);
    // Byte 2 is red and byte 0 is blue, so swapped channels would fail here. The margin of 2
    // leaves room for rounding in the conversion to eight bits.
    EXPECT_NEAR(shown.pixels[2], 230, 2);
    EXPECT_NEAR(shown.pixels[0], 10, 2);
    EXPECT_TRUE(messages.empty());
    album->folderPage.current = before;
    dlg.reset();
    SetClipboardForTesting(nullptr);
}

TEST_F(OpenInEditorTest, PastingAFileListOpensItsPhotosAndAnEmptyClipboardSaysSo)
{
    MemoryClipboard clipboard;
    SetClipboardForTesting(&clipboard);
    const std::string a = Photo("one.png", 40);
    const std::string b = Photo("two.jpg", 120);
    const std::string text = dir.File("photos/notes.txt");
    ASSERT_TRUE(fsys::WriteFileBytes(text, "not a photo", 11));
    Start();
    CSAlbumPage* album = dlg->AlbumPage();
    ASSERT_NE(album, nullptr);

    // Nothing on the clipboard: said, nothing opened.
    ASSERT_EQ(album->PasteIntoEditor(), 0);
    EXPECT_EQ(Pages().size(), 1u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], UITextOr(u"Nopasteimage", u"The clipboard holds no picture or photo that can be opened."));

    // Only a text file: the same.
    messages.clear();
    ASSERT_TRUE(clipboard.SetFiles({text}, false));
    // CanPaste answers 1 for any file list, even one without a photo. Whether something in it can
    // be opened is found out by the paste itself, which then shows the message.
    EXPECT_EQ(CSAlbumPage::CanPaste(), 1);
    EXPECT_EQ(album->PasteIntoEditor(), 0);
    EXPECT_EQ(Pages().size(), 1u);
    EXPECT_EQ(messages.size(), 1u);

    // Two photos and the text file: the photos open, each on its own page.
    messages.clear();
    // The text file stands between the photos to show that it is passed over without ending the
    // paste. The pages follow the order of the list, and no message appears, since something was
    // opened.
    ASSERT_TRUE(clipboard.SetFiles({a, text, b}, false));
    ASSERT_EQ(album->OnCommand(kCmdPasteEdit), 1);
    ASSERT_EQ(Pages().size(), 3u);
    EXPECT_EQ(StubPages::Of(Pages()[1])->document.Path(), FromUtf8(a));
    EXPECT_EQ(StubPages::Of(Pages()[2])->document.Path(), FromUtf8(b));
    EXPECT_TRUE(messages.empty());
    dlg.reset();
    SetClipboardForTesting(nullptr);
}

TEST_F(OpenInEditorTest, ProjectsOpenThroughTheFileChooserWithTheirMetadata)
{
    const std::string project = dir.File("photos/work.bvoc");
    WriteDescribedProject(project, Photo("base.png"), "quay in fog");
    const auto bytes = fsys::ReadFileBytes(project);
    ASSERT_TRUE(bytes.has_value());
    const std::string truncated = dir.File("photos/cut.bvoc");
    // Half the bytes keep the start of the project but not its end, so the file looks like a
    // project until it is read through.
    ASSERT_TRUE(fsys::WriteFileBytes(truncated, bytes->data(), bytes->size() / 2));

    Start();
    CSAlbumPage* album = dlg->AlbumPage();
    ASSERT_NE(album, nullptr);
    // The three answers are used up in order, one for each request: cancel, the truncated project,
    // then the whole one.
    ScriptedFileChooser chooser({ScriptedFileChooser::Cancel(), ScriptedFileChooser::Paths({FromUtf8(truncated)}),
                                 ScriptedFileChooser::Paths({FromUtf8(project)})});
    // Cancel: nothing opens, nothing is said.
    EXPECT_EQ(album->OpenProject(), 0);
    EXPECT_EQ(Pages().size(), 1u);
    EXPECT_TRUE(messages.empty());
    // A truncated project is refused with the message.
    EXPECT_EQ(album->OpenProject(), 0);
    EXPECT_EQ(Pages().size(), 1u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], CannotOpen(u"cut.bvoc"));
    // The whole one opens under its own source path, with its metadata.
    messages.clear();
    ASSERT_EQ(album->OnCommand(kCmdOpenProject), 1);
    ASSERT_EQ(Pages().size(), 2u);
    StubPage* page = Selected();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(std::u16string(page->caption), u"original.jpg");
    EXPECT_EQ(page->document.LayerCount(), 1);
    EXPECT_EQ(page->metadata.description, u"quay in fog");
    EXPECT_EQ(page->document.pathFromProject, 1);
    EXPECT_TRUE(messages.empty());
    // Every request asked for one project file.
    ASSERT_EQ(chooser.requests.size(), 3u);
    for (const FileRequest& r : chooser.requests) {
        EXPECT_EQ(r.mode, kFileOpenOne);
        EXPECT_EQ(r.defaultExtension, u"bvoc");
        EXPECT_NE(r.filter.find(u"*.bvoc"), std::u16string::npos);
        EXPECT_FALSE(r.rememberKey.empty());
    }
}

TEST_F(OpenInEditorTest, PhotoOpenedBeforeTheWindowHasItsSizeStillShows)
{
    // A window not yet mapped reports no size: the strip keeps its place, so
    // a page added then has room and is selected.
    backend.SetClientSize(0, 0);
    Start();
    // A layout of zero size must not shrink the strip to nothing, or the page added next would
    // have no width.
    dlg->OnLayout(0, 0);
    EXPECT_GT(dlg->mainTabFrame.Width(), 0);
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(Photo("early.png")), kOpenFile, nullptr, 0), 1);
    ASSERT_NE(Selected(), nullptr);
    EXPECT_GT(Selected()->Width(), 0);
}

TEST_F(OpenInEditorTest, LanguageSwitchRenamesTheHistoryRowsOfEveryEditorPage)
{
    const std::string first = Photo("a.png"), second = Photo("b.png", 90);
    // The shipped texts, which the switch reads again.
    ASSERT_EQ(UIResource().LoadResourceFile(), 1);
    Start();
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(first), kOpenFile, nullptr, 0), 1);
    CSTabPage* a = Selected();
    ASSERT_EQ(dlg->OpenInEditor(FromUtf8(second), kOpenFile, nullptr, 0), 1);
    CSTabPage* b = Selected();
    // Opening the photos may have refreshed pages already, so the list is emptied and holds only
    // what the language switch causes.
    pages.refreshed.clear();
    ASSERT_EQ(dlg->OnLanguageCommand(CMD_LANGUAGE_DEFAULT), 1);
    // The hidden page a is refreshed as well as the shown page b, in the order of the strip.
    EXPECT_EQ(pages.refreshed, (std::vector<CSTabPage*>{a, b}));
}
