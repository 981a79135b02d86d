/*
 * Builds the main window and carries it through start, keyboard input and close. OnInitDialog
 * checks the temporary space, creates the tab strip and help button and starts a timer, whose
 * first tick runs startupSteps through DelayedInit. Too little space, a child that cannot be
 * created or a failed step ends the window through EndDialog. OnClose asks first, closes the
 * editor pages one by one and then takes the same way out. composeState carries the Ctrl and Alt
 * history from one key message to the next.
 */
#include "shell/CBrisvaneDlg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "platform/TempFolder.h"
#include "platform/VirtualKeys.h"
#include "platform/WideString.h"
#include "platform/WindowBackend.h"
#include "shell/ApplicationData.h"
#include "shell/LanguageFiles.h"
#include "ui/AnimationSwitch.h"
#include "ui/CUIResource.h"
#include "ui/StringTable.h"

namespace {

// The album tab until the album itself exists: an empty page.
class AlbumPlaceholderPage : public CSTabPage {
public:
    explicit AlbumPlaceholderPage(const char16_t* caption) : CSTabPage(caption) { kind |= kAlbumPageKind; }
};

std::u16string TextOr(std::u16string_view key, std::u16string_view fallback)
{
    const std::u16string_view text = UIText(key);
    return std::u16string(text.empty() ? fallback : text);
}

}  // namespace

CBrisvaneDlg::CBrisvaneDlg(WindowBackend* backend) : CRenderWindow(backend)
{
    mainTabFrame.owner = this;
}

CBrisvaneDlg::~CBrisvaneDlg()
{
    // Tears down while mainTabFrame and helpButton still exist; the base destructor runs only
    // after these members are gone.
    if (!destroyed_) OnDestroy();
}

void CBrisvaneDlg::Log(const std::string& line)
{
    log.push_back(line);
    const char* trace = std::getenv("BRISVANE_TRACE");
    if (trace && std::strcmp(trace, "1") == 0) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }
}

void CBrisvaneDlg::EndDialog()
{
    // The base version of OnClose is named below because this class's own would ask the closing
    // question.
    cancelled = true;
    CRenderWindow::OnClose();  // destroys the window's threads and ends the loop
}

uint64_t CBrisvaneDlg::TempSpaceNeeded()
{
    if (const char* env = std::getenv("BRISVANE_MIN_TEMP_SPACE")) {
        char* end = nullptr;
        const unsigned long long v = std::strtoull(env, &end, 10);
        // Only a whole decimal number of bytes counts: "5000" is taken, while "5000k" or an empty
        // value falls through to the registry.
        if (end && end != env && *end == 0) return v;
    }
    const uint32_t mb = ReadRegistryDword(u"Program", u"MinTempSpaceMB", 0, 1);
    // Widened before multiplying: 4096 MB is 4294967296 bytes, which 32 bits cannot hold.
    return mb ? static_cast<uint64_t>(mb) * 1048576ull : kDefaultTempSpaceNeeded;
}

int CBrisvaneDlg::OnInitDialog(bool startThread)
{
    ApplySavedLanguage();
    if (!CRenderWindow::OnInitDialog(startThread)) return 0;

    // Free space where the temporary files go.
    const std::u16string probe = MakeTempFileName("test");
    // The probe tells which folder to measure. MakeTempFileName records it, so DeleteTempFiles
    // removes it later. No probe, or no answer from FreeSpace, counts as too little space.
    const std::optional<uint64_t> free =
        probe.empty() ? std::optional<uint64_t>() : fsys::FreeSpace(fsys::DirectoryOf(ToUtf8(probe)));
    if (!free || *free < TempSpaceNeeded()) {
        Log("Not enough disk space to store temp files");
        if (showMessage) showMessage(u"Not enough disk space to store temp files");
        EndDialog();
        return 0;
    }
    if (!CreateOtherChilds()) {
        Log("Error on CreateOtherChilds");
        if (showMessage) showMessage(TextOr(u"errinit", u"Initialisation failed."));
        EndDialog();
        return 0;
    }
    Log("Main Window inited, childs created.");
    if (Backend()) {
        int w = 0, h = 0;
        Backend()->GetClientSize(&w, &h);
        OnLayout(PhysicalToLogicalX(w), PhysicalToLogicalY(h));
    } else {
        OnLayout(1280, 800);
    }
    OnFocusMoved(-10, -10);
    if (albumPage) mainTabFrame.SelectPage(albumPage, 1);
    SetTimer(kStartupTimerId, 100);
    ready = true;

    StringTable& table = UIResource().Table();
    table.Add(u"homesite", u"https://brisvane.org/");
    table.Add(u"productpage", u"https://brisvane.org/download");
    table.Add(u"feedbackpage", u"https://brisvane.org/contact");
    std::u16string help = u"https://brisvane.org/help/";
    help += TextOr(u"OLHelpLangTag", u"en");
    table.Add(u"helppage", help);
    table.Add(u"twitter", u"https://brisvane.org/news");
    table.Sort();
    if (!table.Contains(u"title")) {
        table.Add(u"title", u"Brisvane");
        table.Sort();
    }
    if (Backend()) Backend()->SetTitle(std::u16string(UIText(u"title")));
    g_animationOn = ReadRegistryDword(u"Program", u"Animation", 1, 1) ? 1 : 0;
    // The version check is queued with the server thread when it starts (it
    // takes its requests from a queue, so none is lost to a slow start).
    return 1;
}

int CBrisvaneDlg::CreateOtherChilds()
{
    if (!mainTabFrame.Create(nullptr, this, kMainTabFrameId, 3, 40, 1277, 795, 2)) return 0;
    AddLayer(&mainTabFrame);
    if (pluginMode == 0) {
        auto* page = new AlbumPlaceholderPage(TextOr(u"Album", u"Album").c_str());
        // A page that AddPage refuses is deleted here; autoDelete is set only after it was taken.
        if (mainTabFrame.AddPage(page) < 0) {
            delete page;
            return 0;
        }
        page->autoDelete = 1;
        albumPage = page;
    } else {
        mainTabFrame.HideGoAlbumButton();
    }
    const Rect r(1140, 6, 1205, 25);
    if (!helpButton.Create(nullptr, this, kHelpButtonId, 3, r) ||
        !helpButton.SetContent(TextOr(u"btnHelp", u"Help").c_str(), u"help.png", 0, r))
        return 0;
    AddLayer(&helpButton);
    return 1;
}

void CBrisvaneDlg::OnLayout(int width, int height)
{
    CRenderWindow::OnLayout(width, height);
    // At 1280 by 800 the frame becomes 1274 by 755, which ends at 1277 and 795, and the button
    // starts at 1140: the same places CreateOtherChilds gives them. Change both together.
    if (mainTabFrame.window) mainTabFrame.SetPosition(3, 40, width - 6, height - 45);
    if (helpButton.window) helpButton.SetPosition(width - 140, 6, 65, 19);
}

void CBrisvaneDlg::OnFocusMoved(int x, int y)
{
    // The keyboard reaches us straight from the window, so there is no hidden
    // edit field to move; the input method still wants the point.
    CRenderWindow::OnFocusMoved(x, y);
}

void CBrisvaneDlg::OnTimer(int timerId)
{
    if (timerId != kStartupTimerId) return;
    // The first tick finds 0 and runs the steps; later ticks find more, so a failed start-up is
    // not tried again. The tenth tick stops the timer.
    const int before = startupTicks++;
    if (before == 0 && !DelayedInit()) {
        EndDialog();
        return;
    }
    if (startupTicks == 10) KillTimer(kStartupTimerId);
}

int CBrisvaneDlg::DelayedInit()
{
    for (const StartupStep& step : startupSteps) {
        // A step without a function counts as failed, and the steps after a failure do not run.
        if (!step.run || !step.run()) {
            Log("Start-up step failed: " + step.name);
            return 0;
        }
        Log(step.name + " OK");
    }
    return 1;
}

int CBrisvaneDlg::DispatchWindowMessage(const WindowMessage& msg)
{
    if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP || msg.message == WM_CHAR) {
        PreTranslateMessage(msg);
        return 0;
    }
    return CRenderWindow::DispatchWindowMessage(msg);
}

int CBrisvaneDlg::PreTranslateMessage(const WindowMessage& msg)
{
    const uint32_t code = static_cast<uint32_t>(msg.wParam);
    const uint32_t flags = static_cast<uint32_t>(msg.lParam);
    const int repeat = static_cast<int>(msg.lParam & 0xFFFF);
    switch (msg.message) {
    case WM_KEYDOWN:
        // State 0 is plain typing, 1 means Ctrl went down, 2 means Alt followed it (AltGr). Ctrl
        // then C goes 0, 1, 0 and C arrives as a key; Ctrl, Alt, then a key stays in 2 and the key
        // arrives as the character translateKey gives.
        if (composeState == 0) {
            if (code == VK_CONTROL) composeState = 1;
            else OnKeyDown(code, repeat, flags);
        } else if (composeState == 1) {
            if (code == VK_MENU) {
                composeState = 2;
            } else {
                composeState = 0;
                OnKeyDown(code, repeat, flags);
            }
        } else {
            OnChar(translateKey ? translateKey(code, msg.lParam) : 0, repeat, flags);
        }
        break;
    case WM_KEYUP:
        if (composeState != 0 && code == VK_MENU) composeState = 0;
        OnKeyUp(code, repeat, flags);
        break;
    case WM_CHAR:
        // In state 2 the key-down has already delivered the character, so this message is dropped
        // and only ends the sequence.
        if (composeState == 0) OnChar(code, repeat, flags);
        else composeState = 0;
        break;
    default:
        return 0;
    }
    const bool ctrl = Backend() && Backend()->IsKeyDown(VK_CONTROL);
    // Groups as (ctrl or code below 32) ? 1 : 0. Enter (13) is reported as consumed, the letter
    // code 65 without Ctrl is not.
    return ctrl || code < 32 ? 1 : 0;
}

int CBrisvaneDlg::OnWindowMessage(const WindowMessage& msg)
{
    if (msg.message == WM_SPRITECOMMAND) {
        if (msg.wParam == kHelpButtonId && onHelp) onHelp();
        return 0;
    }
    return 0;
}

int CBrisvaneDlg::CloseEditorPages()
{
    std::vector<CSTabPage*> editors;
    {
        // The pages are collected under the lock and closed after it is released, because
        // ClosePage removes entries from the very list walked here.
        CriticalLock g(mainTabFrame.lock);
        for (CSTabPage* p : mainTabFrame.pages)
            if (p && (p->kind & kEditorPageKind)) editors.push_back(p);
    }
    for (auto it = editors.rbegin(); it != editors.rend(); ++it) {
        mainTabFrame.SelectPage(*it, 1);
        // The last page goes first, and the first refusal leaves the remaining pages open and
        // stops the close.
        if (!ClosePage(*it)) return 0;
    }
    return 1;
}

void CBrisvaneDlg::OnClose()
{
    if (ModalCount() > 0) return;
    int answer = 0;
    if (askQuestion) {
        answer = askQuestion(u"closeProgram");
    } else {
        // Without a question box, closing goes ahead only when there is
        // nothing to lose.
        bool editors = false;
        CriticalLock g(mainTabFrame.lock);
        for (CSTabPage* p : mainTabFrame.pages) editors = editors || (p && (p->kind & kEditorPageKind));
        answer = editors ? 0 : IDYES;
    }
    if (answer != IDYES) return;
    if (!CloseEditorPages()) return;
    // Removed only once the close can no longer be refused, so a cancelled close keeps the status
    // file.
    if (!statusFilePath.empty()) std::remove(ToUtf8(statusFilePath).c_str());
    EndDialog();
}

void CBrisvaneDlg::OnExitCommand() { OnClose(); }

int CBrisvaneDlg::OnLanguageCommand(int command)
{
    if (command < CMD_LANGUAGE_DEFAULT || command > CMD_LANGUAGE_LAST) return 0;
    std::u16string name;
    if (command >= CMD_LANGUAGE_FIRST) {
        const size_t index = static_cast<size_t>(command - CMD_LANGUAGE_FIRST);
        const auto& languages = AppData().languages;
        // The command is a language command even when the list has no such entry, hence 1 without
        // a change.
        if (index >= languages.size()) return 1;
        name = std::u16string(languages[index].name, BoundedLength(languages[index].name, 256));
    }
    ChangeLanguage(name, [this](std::u16string_view key) {
        Log("language: " + ToUtf8(key));
        if (showMessage) showMessage(TextOr(key, key));
        return 1;
    });
    return 1;
}

int CBrisvaneDlg::ClosePage(CSTabPage* page)
{
    if (!page) return 0;
    // A page without the editor flag, such as the album, stays in the strip; the call only redraws
    // and still reports success.
    if (!(page->kind & kEditorPageKind)) {
        InvalidateAll();
        return 1;
    }
    // Editor pages ask their own save question once the editor exists.
    mainTabFrame.RemovePage(page);
    // The focus is dropped before the page is released and perhaps deleted, so that it cannot stay
    // on a page that is gone.
    SetFocusSprite(nullptr, 0);
    page->Release(1);
    if (page->autoDelete) delete page;
    InvalidateAll();
    return 1;
}

int CBrisvaneDlg::OpenInEditor(const std::u16string& path)
{
    Log("open in editor: " + ToUtf8(path));
    return 0;  // the editor hooks in here
}

void CBrisvaneDlg::OnDestroy()
{
    if (destroyed_) return;
    destroyed_ = true;
    CRenderWindow::OnDestroy();
}
