/*
 * Drives the main window through start, keyboard, menus, language change, help and closing, with
 * no real screen or user. A fixture gives each test a temporary home and a fake window backend,
 * and turns question and message boxes into callbacks that record the text and return a preset
 * answer. Most tests call Start and then a handler, or send messages, and look at the window's
 * state, its log and the recorded lists. Application data, string table and registry paths are
 * shared within the process, so tests that depend on their contents set them first.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "shell/WindowTestHome.h"
#include "support/FakeWindowBackend.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Registry.h"
#include "platform/files/TempFolder.h"
#include "platform/window/VirtualKeys.h"
#include "platform/system/WideString.h"
#include "platform/window/WindowBackend.h"
#include "shell/album/ApplicationData.h"
#include "shell/window/CBrisvaneDlg.h"
#include "shell/window/LanguageFiles.h"
#include "support/TestSupport.h"
#include "ui/sprites/AnimationSwitch.h"
#include "ui/skin/BlendTables.h"
#include "ui/controls/CSMenu.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/layers/CSFocusIndicate.h"

namespace brisvanedlgtest {

using namespace testsupport;

namespace {

// Records the keys and characters that reach the window (no sprite has the
// focus, so they end at the window's own message hook).
class RecordingDlg : public CBrisvaneDlg {
public:
    using CBrisvaneDlg::CBrisvaneDlg;
    // Notes the input before passing it on, so the list shows what arrived whatever the base class
    // does with it, and the result stays that of the real window.
    int OnWindowMessage(const WindowMessage& msg) override
    {
        if (msg.message == WM_KEYDOWN) input.push_back("down " + std::to_string(msg.wParam));
        if (msg.message == WM_KEYUP) input.push_back("up " + std::to_string(msg.wParam));
        if (msg.message == WM_CHAR) input.push_back("char " + std::to_string(msg.wParam));
        return CBrisvaneDlg::OnWindowMessage(msg);
    }
    std::vector<std::string> input;
};

class EditorPage : public CSTabPage {
public:
    // Adds the editor bit to those the base class has set, so the window counts this bare page
    // among its editors with no real editor behind it.
    explicit EditorPage(const char16_t* caption) : CSTabPage(caption) { kind |= kEditorPageKind; }
};

struct BrisvaneDlgTest : ::testing::Test {
    void SetUp() override
    {
        windowtest::PrepareHome(dir);
        ASSERT_EQ(InitApplicationData(), 1);
    }
    void TearDown() override
    {
        // The window goes first, while its temporary home is still in place.
        dlg.reset();
        windowtest::RestoreHome();
    }
    // A window set up as the program sets it up, without its render thread
    // (in a plug-in mode when one is given).
    void Start(int pluginMode = 0)
    {
        dlg = std::make_unique<RecordingDlg>(&backend);
        dlg->pluginMode = pluginMode;
        // The callbacks are set before OnInitDialog because the start can already report through
        // them, as it does when temp space runs short.
        dlg->askQuestion = [this](std::u16string_view key) {
            questions.emplace_back(key);
            return answer;
        };
        dlg->showMessage = [this](std::u16string_view text) { messages.emplace_back(text); };
        ASSERT_EQ(dlg->OnCreate(), 1);
        ASSERT_EQ(dlg->OnInitDialog(false), 1);
    }
    EditorPage* AddEditor(const char16_t* caption)
    {
        auto* page = new EditorPage(caption);
        // EXPECT rather than ASSERT, because ASSERT leaves with a plain return and does not
        // compile in a function that returns a value.
        EXPECT_GE(dlg->mainTabFrame.AddPage(page), 0);
        page->autoDelete = 1;
        return page;
    }

    ScopedTempDir dir;
    FakeWindowBackend backend{1280, 800};
    std::unique_ptr<RecordingDlg> dlg;
    std::vector<std::u16string> questions, messages;
    int answer = IDYES;
};

TEST_F(BrisvaneDlgTest, StartsWithAlbumTabHelpButtonAndTitle)
{
    Start();
    ASSERT_NE(dlg->albumPage, nullptr);
    ASSERT_EQ(dlg->mainTabFrame.pages.size(), 1u);
    EXPECT_EQ(dlg->mainTabFrame.pages[0], dlg->albumPage);
    EXPECT_EQ(dlg->mainTabFrame.selected.load(), 0);
    // In the 1280 x 800 window this leaves 3 pixels on the left and right, 40 above and 5 below,
    // so these numbers depend on the backend's size.
    EXPECT_EQ(dlg->mainTabFrame.rect, Rect(3, 40, 1277, 795));
    EXPECT_EQ(dlg->helpButton.rect, Rect(1140, 6, 1205, 25));
    EXPECT_EQ(backend.Title(), u"Brisvane");
    EXPECT_TRUE(dlg->ready.load());
    EXPECT_FALSE(dlg->cancelled);
    EXPECT_EQ(dlg->log.front(), "Main Window inited, childs created.");
}

TEST_F(BrisvaneDlgTest, TabWalksTheButtonsWithAVisibleFrameAndEnterPressesThem)
{
    // Plug-in mode: no album, so the two buttons are all there is to walk.
    Start(1);
    int helps = 0;
    dlg->onHelp = [&] { ++helps; };
    auto key = [&](uint32_t vk) {
        backend.Advance(200);  // no key repeat
        // Posting only queues the message. It takes effect in PumpMessages, so the callers can
        // check the focus as soon as this returns.
        dlg->PostWindowMessage(WM_KEYDOWN, vk, 1);
        dlg->PumpMessages();
    };
    std::vector<CMessageSprite*> visited;
    for (int i = 0; i < 2; ++i) {
        key(VK_TAB);
        visited.push_back(dlg->GetFocusSprite());
        EXPECT_TRUE(dlg->FocusIndicateLayer()->visible);
        EXPECT_EQ(dlg->FocusIndicateLayer()->opacity.load(), 255);  // from the keyboard: full strength
        // The frame must lie exactly on the button that has just received the focus, so it has to
        // move with each Tab.
        EXPECT_EQ(dlg->FocusIndicateLayer()->GetRect(), visited.back()->GetRect());
    }
    // Which button comes first is left open; two presses of Tab must have reached both.
    EXPECT_NE(std::find(visited.begin(), visited.end(), &dlg->helpButton), visited.end());
    EXPECT_NE(std::find(visited.begin(), visited.end(), dlg->MenuButton()), visited.end());
    // Enter and Space press the focused button; F1 is the help anywhere.
    while (dlg->GetFocusSprite() != &dlg->helpButton) key(VK_TAB);
    key(VK_RETURN);
    EXPECT_EQ(helps, 1);
    key(VK_SPACE);
    EXPECT_EQ(helps, 2);
    key(VK_F1);
    EXPECT_EQ(helps, 3);
}

TEST_F(BrisvaneDlgTest, TooLittleTempSpaceEndsStartWithMessage)
{
    // No disk has this much room, so the check fails on every machine. The window is built by hand
    // because Start insists that OnInitDialog succeeds.
    CBrisvaneDlg::tempSpaceForTesting = UINT64_MAX;
    dlg = std::make_unique<RecordingDlg>(&backend);
    dlg->showMessage = [this](std::u16string_view text) { messages.emplace_back(text); };
    ASSERT_EQ(dlg->OnCreate(), 1);
    EXPECT_EQ(dlg->OnInitDialog(false), 0);
    // Both signs of a failed start are needed: the result 0 and the cancelled flag.
    EXPECT_TRUE(dlg->cancelled);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], u"Not enough disk space to store temp files");
}

TEST_F(BrisvaneDlgTest, TempSpaceSettingFromRegistry)
{
    CBrisvaneDlg::tempSpaceForTesting.reset();
    EXPECT_EQ(CBrisvaneDlg::TempSpaceNeeded(), kDefaultTempSpaceNeeded);
    // The registry value counts megabytes while TempSpaceNeeded returns bytes: 5 becomes 5 *
    // 1048576 = 5242880.
    ASSERT_EQ(WriteRegistryDword(u"Program", u"MinTempSpaceMB", 5), 1);
    EXPECT_EQ(CBrisvaneDlg::TempSpaceNeeded(), 5u * 1048576u);
    // The override is in bytes and wins over the registry: the result is 12, although 5 MB is
    // still stored.
    CBrisvaneDlg::tempSpaceForTesting = 12;
    EXPECT_EQ(CBrisvaneDlg::TempSpaceNeeded(), 12u);
}

TEST_F(BrisvaneDlgTest, DeferredStartRunsStepsInOrderOnceOnFirstTick)
{
    Start();
    std::vector<std::string> ran;
    for (const char* name : {"album", "algorithm thread", "colour tables", "menu icons", "tools"})
        dlg->startupSteps.push_back({name, [&ran, name] {
                                         // The name is captured by value, since the loop variable
                                         // is gone by the time the step runs; the list is captured
                                         // by reference so that the steps share it.
                                         ran.push_back(name);
                                         return 1;
                                     }});
    // Adding steps runs none of them; they wait for the timer.
    EXPECT_TRUE(ran.empty());
    // Twelve ticks for five steps: each name may still appear only once, while startupTicks goes
    // on counting.
    for (int i = 0; i < 12; ++i) dlg->OnTimer(kStartupTimerId);
    EXPECT_EQ(ran, (std::vector<std::string>{"album", "algorithm thread", "colour tables", "menu icons", "tools"}));
    EXPECT_EQ(dlg->startupTicks, 12);
    EXPECT_FALSE(dlg->cancelled);
}

TEST_F(BrisvaneDlgTest, FailingStartStepEndsProgramAndSkipsTheRest)
{
    Start();
    int later = 0;
    // A step reports failure by returning 0.
    dlg->startupSteps.push_back({"tools", [] { return 0; }});
    // This step would succeed with 1 if it ran, so a counter still at 0 proves that it was
    // skipped.
    dlg->startupSteps.push_back({"recovery", [&later] { return ++later; }});
    dlg->OnTimer(kStartupTimerId);
    EXPECT_TRUE(dlg->cancelled);
    EXPECT_EQ(later, 0);
    EXPECT_EQ(dlg->log.back(), "Start-up step failed: tools");
}

TEST_F(BrisvaneDlgTest, CloseQuestionAnswers)
{
    struct Case {
        int answer;
        bool ends;
    };
    for (const Case c : {Case{IDYES, true}, Case{IDNO, false}, Case{0, false} /* box not shown */}) {
        Start();
        // Cleared after Start, so that only what OnClose asks is counted.
        questions.clear();
        answer = c.answer;
        dlg->OnClose();
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0], u"closeProgram");
        // Only a clear Yes ends the program. An answer of 0 must count like No, or a box that
        // failed to appear would close the window unasked.
        EXPECT_EQ(dlg->cancelled, c.ends) << c.answer;
        // Without this, the next Start would construct its window while this one still exists,
        // because the old one is destroyed only on assignment.
        dlg.reset();
    }
}

TEST_F(BrisvaneDlgTest, WithoutQuestionBoxCloseOnlyWhenNothingToLose)
{
    Start();
    dlg->askQuestion = nullptr;
    // The open editor is what could be lost. The second half of the test has only the album and
    // closes without asking.
    AddEditor(u"a.jpg");
    dlg->OnClose();
    EXPECT_FALSE(dlg->cancelled);
    dlg.reset();
    Start();
    dlg->askQuestion = nullptr;
    dlg->OnClose();
    EXPECT_TRUE(dlg->cancelled);
}

// Closes the newest editor first and stops at the first page that refuses.
class RefusingDlg : public RecordingDlg {
public:
    using RecordingDlg::RecordingDlg;
    int ClosePage(CSTabPage* page) override
    {
        // Noted before the refusal, so the list also holds the page that said no.
        asked.push_back(page);
        if (page == refuse) return 0;
        return CBrisvaneDlg::ClosePage(page);
    }
    std::vector<CSTabPage*> asked;
    // The page that will not close; while this is null, every page the tests close goes on to the
    // real ClosePage.
    CSTabPage* refuse = nullptr;
};

TEST_F(BrisvaneDlgTest, ClosingAsksEditorPagesNewestFirstAndStopsOnCancel)
{
    // The fixture's pointer owns the window. The plain pointer is kept beside it because asked and
    // refuse are not members of RecordingDlg.
    auto* d = new RefusingDlg(&backend);
    dlg.reset(d);
    dlg->askQuestion = [](std::u16string_view) { return IDYES; };
    ASSERT_EQ(dlg->OnCreate(), 1);
    ASSERT_EQ(dlg->OnInitDialog(false), 1);
    EditorPage* older = AddEditor(u"old.jpg");
    EditorPage* newer = AddEditor(u"new.jpg");
    EditorPage* newest = AddEditor(u"newest.jpg");
    d->refuse = newer;
    dlg->OnClose();
    // The newest page closes, the next one refuses, and the oldest is therefore never asked. The
    // page closed before the refusal does not come back, which leaves three of the four.
    EXPECT_EQ(d->asked, (std::vector<CSTabPage*>{newest, newer}));
    EXPECT_FALSE(dlg->cancelled);
    ASSERT_EQ(dlg->mainTabFrame.pages.size(), 3u);  // album, older, newer
    EXPECT_EQ(dlg->mainTabFrame.pages[1], older);
    EXPECT_EQ(dlg->mainTabFrame.pages[2], newer);
    // The exit command asks the same way.
    d->refuse = nullptr;
    d->asked.clear();
    dlg->OnExitCommand();
    // With no refusal the remaining editors go, again newest first. The album is not asked and
    // remains as the only page.
    EXPECT_EQ(d->asked, (std::vector<CSTabPage*>{newer, older}));
    EXPECT_TRUE(dlg->cancelled);
    EXPECT_EQ(dlg->mainTabFrame.pages.size(), 1u);
}

TEST_F(BrisvaneDlgTest, ClosePageLeavesAlbumInPlace)
{
    Start();
    EXPECT_EQ(dlg->ClosePage(nullptr), 0);
    // The result 1 does not mean that the page is gone: the album gives 1 and stays, while a null
    // page gives 0.
    EXPECT_EQ(dlg->ClosePage(dlg->albumPage), 1);
    EXPECT_EQ(dlg->mainTabFrame.pages.size(), 1u);
}

TEST_F(BrisvaneDlgTest, KeyboardPathFollowsCtrlAndAlt)
{
    struct Case {
        const char* name;
        std::vector<WindowMessage> in;
        std::vector<std::string> out;
    };
    const uint32_t kA = 'A';
    // Ctrl and Alt going down are not reported themselves. With both held, Q is translated to @
    // and arrives as character 64; the WM_CHAR that follows for the same key is dropped, or @
    // would appear twice. Releasing Alt ends this state, so x arrives as 120. After Ctrl alone
    // only the next character is dropped: code 3 vanishes, and b arrives as 98.
    const std::vector<Case> cases = {
        {"plain key and char", {{WM_KEYDOWN, kA, 0}, {WM_CHAR, 'a', 0}}, {"down 65", "char 97"}},
        {"ctrl key", {{WM_KEYDOWN, VK_CONTROL, 0}, {WM_KEYDOWN, kA, 0}}, {"down 65"}},
        {"altgr gives the translated char once",
         {{WM_KEYDOWN, VK_CONTROL, 0}, {WM_KEYDOWN, VK_MENU, 0}, {WM_KEYDOWN, 'Q', 0}, {WM_CHAR, '@', 0},
          {WM_KEYUP, VK_MENU, 0}, {WM_CHAR, 'x', 0}},
         {"char 64", "up 18", "char 120"}},
        {"char after ctrl is dropped", {{WM_KEYDOWN, VK_CONTROL, 0}, {WM_CHAR, 3, 0}, {WM_CHAR, 'b', 0}},
         {"char 98"}},
    };
    for (const Case& c : cases) {
        Start();
        // The window's own path, taken while no control holds the keyboard
        // (the album's photo list takes it when the album is selected).
        dlg->SetFocusSprite(nullptr, 0);
        // Stands in for the keyboard layout, so the result does not depend on the machine: Q gives
        // @, and 0 means that a key has no character.
        dlg->translateKey = [](uint32_t key, intptr_t) -> uint32_t { return key == 'Q' ? '@' : 0; };
        for (const WindowMessage& m : c.in) dlg->DispatchWindowMessage(m);
        EXPECT_EQ(dlg->input, c.out) << c.name;
        dlg.reset();
    }
}

TEST_F(BrisvaneDlgTest, KeyboardResultConsumesControlCodes)
{
    Start();
    // A result of 1 means the message is used up. Return is, while a letter and a message that is
    // no key press give 0 and go on.
    EXPECT_EQ(dlg->PreTranslateMessage({WM_KEYDOWN, VK_RETURN, 0}), 1);
    EXPECT_EQ(dlg->PreTranslateMessage({WM_KEYDOWN, 'A', 0}), 0);
    EXPECT_EQ(dlg->PreTranslateMessage({WM_SIZE, 0, 0}), 0);
}

TEST_F(BrisvaneDlgTest, LanguageCommandsStoreChoiceAndAskForRestart)
{
    // The shipped English texts (other tests may have left a table of their own).
    ASSERT_EQ(UIResource().LoadResourceFile(), 1);
    UIResource().Table().Clear();
    ASSERT_EQ(UIResource().LoadStringTable(), 1);
    Start();
    LanguageFileEntry entry;
    CopyStringTruncated(entry.name, 256, u"Deutsch");
    // The file the build generates beside the programs.
    CopyStringTruncated(entry.path, 512, UIResource().ProgramFolder() + u"basic/Localize/Deutsch.txt");
    AppData().languages.push_back(entry);
    // The command id is CMD_LANGUAGE_FIRST plus the index in the language list, so this one picks
    // the entry at index 0.
    EXPECT_EQ(dlg->OnLanguageCommand(CMD_LANGUAGE_FIRST), 1);
    char16_t stored[256] = {};
    ASSERT_EQ(ReadRegistryString(u"Program", u"Language", nullptr, stored, 256, 1), 1);
    EXPECT_EQ(std::u16string(stored), u"Deutsch");
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(dlg->log.back(), "language: restartTosee");
    // Said in the language just chosen.
    EXPECT_TRUE(messages.back().starts_with(u"Die neue Sprache ist eingestellt.")) << ToUtf8(messages.back());

    EXPECT_EQ(dlg->OnLanguageCommand(CMD_LANGUAGE_DEFAULT), 1);
    ASSERT_EQ(ReadRegistryString(u"Program", u"Language", u"x", stored, 256, 1), 1);
    EXPECT_EQ(std::u16string(stored), u"");

    messages.clear();
    EXPECT_EQ(dlg->OnLanguageCommand(CMD_LANGUAGE_FIRST + 5), 1);  // no such entry: nothing happens
    EXPECT_TRUE(messages.empty());
    // An id outside the language range gives 0, which leaves it to other handlers. An id inside
    // the range without an entry counts as handled and gives 1.
    EXPECT_EQ(dlg->OnLanguageCommand(CMD_LANGUAGE_DEFAULT - 1), 0);
}

// The command ids of a menu's items, with a '*' after a ticked one.
std::vector<std::string> MenuRows(const CSMenu& menu)
{
    std::vector<std::string> rows;
    for (int i = 0; i < menu.ItemCount(); ++i) {
        const MenuItem* item = menu.Item(i);
        rows.push_back(item->separator ? "-" : std::to_string(item->commandId) + (item->checked ? "*" : ""));
    }
    return rows;
}

TEST_F(BrisvaneDlgTest, SystemMenuListsTheLanguagesAndTicksTheCurrentOne)
{
    Start();
    // Replaces whatever the start found, so that the ids below depend on these two names alone.
    AppData().languages.clear();
    for (const char16_t* name : {u"Deutsch", u"Nederlands"}) {
        LanguageFileEntry entry;
        CopyStringTruncated(entry.name, 256, name);
        AppData().languages.push_back(entry);
    }
    struct Case {
        const char16_t* current;
        std::vector<std::string> rows;
    };
    // 21501 and 21502 follow the order of the list, Deutsch and then Nederlands. A current
    // language that matches no entry, such as Klingon, ticks nothing, 21500 included.
    const std::vector<Case> cases = {
        {u"", {"21004", "-", "21500*", "21501", "21502", "-", "21006", "21003"}},
        {u"nederlands", {"21004", "-", "21500", "21501", "21502*", "-", "21006", "21003"}},  // case of A-Z ignored
        {u"Klingon", {"21004", "-", "21500", "21501", "21502", "-", "21006", "21003"}},
    };
    for (const Case& c : cases) {
        CopyStringTruncated(AppData().currentLanguage, 256, c.current);
        CSMenu menu;
        dlg->FillSystemMenu(menu);
        EXPECT_EQ(MenuRows(menu), c.rows) << ToUtf8(c.current);
    }
}

TEST_F(BrisvaneDlgTest, MenuCommandsReachTheirHandlers)
{
    Start();
    int about = 0, settings = 0;
    std::vector<std::string> opened;
    dlg->aboutBox = [&about] { ++about; };
    dlg->settingsDialog = [&settings] { ++settings; };
    dlg->openTarget = [&opened](const std::string& target) {
        opened.push_back(target);
        return 1;
    };
    EXPECT_EQ(dlg->OnAppCommand(CMD_ABOUT), 1);
    EXPECT_EQ(dlg->OnAppCommand(CMD_SETTINGS), 1);
    EXPECT_EQ(dlg->OnAppCommand(CMD_HELP), 1);
    EXPECT_EQ(dlg->OnAppCommand(CMD_SYSTEM_MENU), 0);  // only opens the sub-menu
    EXPECT_EQ(about, 1);
    EXPECT_EQ(settings, 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("https://", 0), 0u) << opened[0];  // the online help page
    // Exit asks the close question; No keeps the program.
    answer = IDNO;
    // The command counts as handled even when the answer is No; only cancelled tells whether the
    // program ends.
    EXPECT_EQ(dlg->OnAppCommand(CMD_EXIT), 1);
    EXPECT_EQ(questions, std::vector<std::u16string>{u"closeProgram"});
    EXPECT_FALSE(dlg->cancelled);
    answer = IDYES;
    dlg->OnAppCommand(CMD_EXIT);
    EXPECT_TRUE(dlg->cancelled);
}

TEST_F(BrisvaneDlgTest, HelpOpensOnlyWebAddressesAndExistingFiles)
{
    Start();
    const std::string page = dir.File("help.html");
    ASSERT_TRUE(fsys::WriteFileBytes(page, std::vector<uint8_t>{'x'}));
    struct Case {
        std::string stored;
        bool opened;
    };
    const std::vector<Case> cases = {
        {"https://example.org/help", true},
        {page, true},
        {"--help", false},
        {"help.html", false},                  // relative: depends on the current folder
        {dir.File("missing.html"), false},
        {"https://example.org/a b", false},     // no spaces or quotes in an address
        {"file:///etc/passwd", false},
        {"https://example.org/\n--x", false},
    };
    for (const Case& c : cases) {
        // The value lies in the machine's store, which the program only reads.
        registry::SetStorePathsForTesting(dir.File("machine.ini"), dir.File("machine.ini"));
        // Both paths name machine.ini for this one write, which would otherwise land in
        // registry.ini.
        ASSERT_EQ(WriteRegistryString(u"Version", u"Help", FromUtf8(c.stored)), 1);
        // Separate stores again, so the help address now has to be found in the machine's file.
        registry::SetStorePathsForTesting(dir.File("registry.ini"), dir.File("machine.ini"));
        std::vector<std::string> opened;
        dlg->openTarget = [&opened](const std::string& target) {
            opened.push_back(target);
            return 1;
        };
        messages.clear();
        // The result is 1 for a refused target too, so only the recorded calls and messages tell
        // the two outcomes apart.
        EXPECT_EQ(dlg->OnHelpInfo(), 1);
        ASSERT_EQ(opened.size(), c.opened ? 1u : 0u) << c.stored;
        EXPECT_EQ(messages.size(), c.opened ? 0u : 1u) << "a refused target is reported: " << c.stored;
        if (c.opened) {
            EXPECT_EQ(opened[0], c.stored);
        }
    }
}

TEST_F(BrisvaneDlgTest, ChosenLanguageRedrawsTheWindowTextsAtOnce)
{
    // The string table is shared and may be loaded already, so it is read only when the resource
    // text or a known entry is missing.
    if (UIResource().ResourceText().empty() || !UIResource().Table().Contains(u"Cancel")) {
        ASSERT_EQ(UIResource().LoadResourceFile(), 1);
        ASSERT_EQ(UIResource().LoadStringTable(), 1);
    }
    // The shipped language files beside the programs.
    CopyStringTruncated(AppData().programFolder, kPathUnits, UIResource().ProgramFolder());
    Start();
    const LanguageFileEntry* german = FindLanguageFile(u"deutsch");
    ASSERT_NE(german, nullptr);
    // The distance from the first entry is the index in the list: an entry at index 2 gives
    // CMD_LANGUAGE_FIRST + 2.
    const int command = CMD_LANGUAGE_FIRST + static_cast<int>(german - AppData().languages.data());
    EXPECT_EQ(dlg->OnLanguageCommand(command), 1);
    EXPECT_EQ(std::u16string(dlg->helpButton.Caption()), u"Hilfe");
    EXPECT_EQ(dlg->MenuButton(), nullptr) << "the album's tool bar carries the menu";
    EXPECT_EQ(std::u16string(UIText(u"Cancel")), u"Abbrechen");
    EXPECT_EQ(std::u16string(UIText(u"exifSoft")), u"Software") << "not in the language file: kept";
    EXPECT_FALSE(UIText(u"helppage").empty()) << "texts added at run time stay";

    // Going back has to bring the English texts in again; clearing the stored choice alone would
    // leave Hilfe on the button.
    EXPECT_EQ(dlg->OnLanguageCommand(CMD_LANGUAGE_DEFAULT), 1);
    EXPECT_EQ(std::u16string(dlg->helpButton.Caption()), u"Help");
    EXPECT_EQ(std::u16string(UIText(u"Cancel")), u"Cancel");
    EXPECT_EQ(backend.Title(), u"Brisvane");
}

}  // namespace

}  // namespace brisvanedlgtest
