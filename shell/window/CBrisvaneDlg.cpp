#include "shell/window/CBrisvaneDlg.h"

#include "ui/controls/COwnedMenu.h"
#include "ui/text/TextFormat.h"
#include "ui/dialogs/FileRequest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/document/CBVDoc.h"
#include "core/history/EditHistory.h"
#include "core/edition/Edition.h"
#include "core/codec/ImageFile.h"
#include "core/metadata/PhotoMetadata.h"
#include "core/document/ProjectFile.h"
#include "core/pixels/RasterBlockCache.h"
#include "platform/files/ByteStream.h"
#include "platform/system/ExternalLink.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Registry.h"
#include "platform/system/StartupTimes.h"
#include "platform/files/TempFolder.h"
#include "platform/window/VirtualKeys.h"
#include "platform/system/WideString.h"
#include "shell/window/CStartupPreview.h"
#include "ui/sprites/SpriteRegistry.h"
#include "shell/window/StartArguments.h"
#include "shell/window/StartupPhoto.h"
#include "ui/window/render/FirstFrameHold.h"
#include "platform/window/WindowBackend.h"
#include "shell/album/ApplicationData.h"
#include "shell/window/CServerThread.h"
#include "shell/window/CrashStatusFile.h"
#include "shell/window/LanguageFiles.h"
#include "shell/catalog/PhotoDatabase.h"
#include "ui/dialogs/CAlgorithmDialog.h"
#include "ui/sprites/AnimationSwitch.h"
#include "ui/dialogs/CAboutSprite.h"
#include "ui/views/CHelpLoaderThread.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/controls/CSMenu.h"
#include "ui/dialogs/CSettingsDlg.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/UITextOr.h"
#include "ui/text/StringTable.h"
#include "ui/window/layers/CFrame.h"
#include "ui/window/tips/CSTip.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"

namespace {

std::u16string TextOr(std::u16string_view key, std::u16string_view fallback) { return UITextOr(key, fallback); }

}  // namespace

// The menu button beside the help button and its menu: the system sub-menu
// and Exit.  Only plug-in mode has it: there is no album, whose tool bar
// carries this menu otherwise.
class CBrisvaneDlg::AppMenuButton : public CSButton {
public:
    explicit AppMenuButton(CBrisvaneDlg* owner) : dlg(owner) {}
    // The menus leave the window as they go (COwnedMenu).
    ~AppMenuButton() override = default;

    void ShowMenu()
    {
        systemMenu.Release(0);  // empties the items of an earlier opening
        appMenu.Release(0);
        dlg->FillSystemMenu(systemMenu);
        appMenu.AddItemEx(u"albumsysmenu", CMD_SYSTEM_MENU, nullptr, nullptr, nullptr, &systemMenu);
        appMenu.AddItem(nullptr, 0, nullptr, nullptr);
        appMenu.AddItem(u"X", CMD_EXIT, TextOr(u"menuExit", u"Exit").c_str(), nullptr);
        const Rect r = GetRect();
        if (!dlg->PopupMenu(&appMenu, true, false, this, r.right, r.bottom)) return;
        // Where the menu and its Exit row lie (the end-to-end tests look there).
        const Rect m = appMenu.GetRect();
        const int exitRow = appMenu.FindItem(u"X", CMD_EXIT);
        const MenuItem* exit = exitRow >= 0 ? appMenu.Item(exitRow) : nullptr;
        dlg->Log("menu: left=" + std::to_string(m.left) + " right=" + std::to_string(m.right) +
                 " exit=" + std::to_string(exit ? exit->targetY : -1));
    }

    int OnSpriteMessage(const SpriteMessage& msg) override
    {
        if (msg.id == SPM_MENU_COMMAND) return dlg->OnAppCommand(static_cast<int>(msg.wParam));
        return CSButton::OnSpriteMessage(msg);
    }

    CBrisvaneDlg* dlg;
    COwnedMenu appMenu, systemMenu;
};

CSButton* CBrisvaneDlg::MenuButton() const { return menuButton.get(); }

namespace {

// The window whose selected page the algorithm dialogs work on.
CBrisvaneDlg* g_hookWindow = nullptr;

CBVDoc* HookDocument() { return g_hookWindow ? g_hookWindow->GetCurrentDocument() : nullptr; }
EditHistory* HookHistory() { return g_hookWindow ? g_hookWindow->GetCurrentHistory() : nullptr; }
Rect HookPageArea() { return g_hookWindow ? g_hookWindow->mainTabFrame.GetRect() : Rect(); }
CSTabPage* HookEditPage() { return g_hookWindow ? g_hookWindow->GetCurrentEditPage() : nullptr; }
void HookMarkModified()
{
    if (CBVDoc* doc = HookDocument()) {
        CriticalLock g(doc->lock);
        doc->changed = 1;
    }
}

}  // namespace

CBrisvaneDlg::CBrisvaneDlg(WindowBackend* backend) : CRenderWindow(backend)
{
    mainTabFrame.owner = this;
    g_hookWindow = this;
    g_algorithmDialogHooks.activeDocument = HookDocument;
    g_algorithmDialogHooks.activeHistory = HookHistory;
    g_algorithmDialogHooks.pageArea = HookPageArea;
    g_algorithmDialogHooks.currentEditPage = HookEditPage;
    g_algorithmDialogHooks.markDocumentModified = HookMarkModified;
}

CBrisvaneDlg::~CBrisvaneDlg()
{
    if (g_hookWindow == this) {
        g_hookWindow = nullptr;
        g_algorithmDialogHooks = {};
    }
    if (!destroyed_) OnDestroy();
    if (menuButton) {
        DetachLayer(menuButton.get());  // a member: it leaves the layer list before it goes
        menuButton.reset();
    }
}

// Start-up and exit lines go to standard error too when BRISVANE_TRACE=1.
void CBrisvaneDlg::Log(const std::string& line)
{
    log.push_back(line);
    trace::Write(line);
}

void CBrisvaneDlg::LogExit(const std::string& line)
{
    exitLog.push_back(line);
    trace::Write(traceline::Exit(line));
}

void CBrisvaneDlg::EndDialog()
{
    cancelled = true;
    CRenderWindow::OnClose();  // destroys the window's threads and ends the loop
}

std::optional<uint64_t> CBrisvaneDlg::tempSpaceForTesting;

uint64_t CBrisvaneDlg::TempSpaceNeeded()
{
    if (tempSpaceForTesting) return *tempSpaceForTesting;
    const uint32_t mb = ReadRegistryDword(u"Program", u"MinTempSpaceMB", 0, 1);
    return mb ? static_cast<uint64_t>(mb) * 1048576ull : kDefaultTempSpaceNeeded;
}

int CBrisvaneDlg::OnInitDialog(bool startThread)
{
    ApplySavedLanguage();
    if (!CRenderWindow::OnInitDialog(startThread)) return 0;

    const Edition& edition = CurrentEdition();
    // A window whose first frame follows its showing at once (nothing of
    // the window system's own is painted meanwhile) is mapped now, its
    // smallest size set: the window manager's handshake (7-11 ms here)
    // overlaps the making of the children instead of following it.  Nothing
    // is drawn before they stand: the render thread waits for `ready`.
    if (Backend() && !edition.ReadyAfterDeferredStartup()) Backend()->BeginShowingMainWindow();
    // Free space where the temporary files go.
    if (edition.ChecksTempSpace()) {
        const std::u16string probe = MakeTempFileName("test");
        const std::optional<uint64_t> free =
            probe.empty() ? std::optional<uint64_t>() : fsys::FreeSpace(fsys::DirectoryOf(ToUtf8(probe)));
        if (!free || *free < TempSpaceNeeded()) {
            Log("Not enough disk space to store temp files");
            if (showMessage) showMessage(u"Not enough disk space to store temp files");
            EndDialog();
            return 0;
        }
    }
    if (!CreateOtherChilds()) {
        Log("Error on CreateOtherChilds");
        if (showMessage) showMessage(TextOr(u"errinit", u"Initialisation failed."));
        EndDialog();
        return 0;
    }
    Log("Main Window inited, childs created.");
    // Which density the window draws for (the desktop's Xft.dpi, the
    // screen's dpi, or BRISVANE_SCALE).
    Log(Units().Factor() == 2.0 ? "Display scale 2" : Units().Factor() == 1.5 ? "Display scale 1.5" : "Display scale 1");
    StartThumbnailLoaders(*this);  // stopped and joined when the window is destroyed
    if (Backend()) {
        int w = 0, h = 0;
        Backend()->GetClientSize(&w, &h);
        OnLayout(Units().ToLogicalX(w), Units().ToLogicalY(h));
    } else {
        OnLayout(1280, 800);
    }
    OnFocusMoved(-10, -10);
    if (albumPage) mainTabFrame.SelectPage(albumPage, 1);
    // An edition that draws only after its deferred start-up sets the flag
    // at the end of DelayedInit.
    if (!edition.ReadyAfterDeferredStartup()) ready = true;
    // The deferred steps begin once the window's first frame is on the
    // screen, so the user sees the window before the album and the threads
    // start; two seconds at most when no frame comes.
    SetTimer(kStartupTimerId, FirstFrameShown() ? 100 : 2000);
    ArmBlockTrim();
    if (edition.RegistersLinkTexts()) AddLinkTexts();
    ApplyProductTitle();
    g_animationOn = ReadRegistryDword(u"Program", u"Animation", 1, 1) ? 1 : 0;
    // The version check waits in the client's queue, so none is lost to a
    // slow start.
    StartServerThread();
    return 1;
}

void CBrisvaneDlg::OnSize(int physicalWidth, int physicalHeight)
{
    // A reduced picture of the photo named on the command line that is
    // decoded already shows in the window's first frame; one still decoding
    // is shown by its notice (the first frame is held for it meanwhile,
    // without keeping this thread from its messages).
    if (startupPhoto && !startupPreviewSerial_ && !startupPhotoTaken_ && FramesPresented() == 0 &&
        physicalWidth > 0 && physicalHeight > 0 && pluginMode == 0 && editorPages)
        ShowStartupPreview();
    CRenderWindow::OnSize(physicalWidth, physicalHeight);
}

void CBrisvaneDlg::AddLinkTexts()
{
    StringTable& table = UIResource().Table();
    // The text file holds the other edition's addresses under some of these
    // keys: those are replaced, never given a second entry.
    bool added = false;
    auto set = [&](std::u16string_view key, const std::u16string& value) {
        if (table.Contains(key)) {
            table.ReplaceValue(key, value);
        } else {
            table.Add(std::u16string(key), value);
            added = true;
        }
    };
    std::u16string help = u"https://brisvane.org/help/";
    help += TextOr(u"OLHelpLangTag", u"en");
    set(u"homesite", u"https://brisvane.org/");
    set(u"productpage", u"https://brisvane.org/download");
    set(u"feedbackpage", u"https://brisvane.org/contact");
    set(u"helppage", help);
    set(u"twitter", u"https://brisvane.org/news");
    if (added) table.Sort();
}

void CBrisvaneDlg::ApplyProductTitle()
{
    const Edition& edition = CurrentEdition();
    StringTable& table = UIResource().Table();
    std::u16string title(edition.ProductTitle());
    if (edition.FixedProductTitle()) {
        // Every later lookup of "title" gives the edition's name; a table
        // without the key keeps none.
        if (table.Contains(u"title")) table.ReplaceValue(u"title", title);
    } else if (table.Contains(u"title")) {
        title = std::u16string(UIText(u"title"));
    } else {
        table.Add(u"title", title);
        table.Sort();
    }
    if (Backend()) Backend()->SetTitle(title);
}

int CBrisvaneDlg::CreateOtherChilds()
{
    if (!mainTabFrame.Create(nullptr, this, kMainTabFrameId, 3, 40, 1277, 795, 2)) return 0;
    AddLayer(&mainTabFrame);
    ParseCommandLine();
    // The photo decoding since the start says when its parts are ready.
    if (startupPhoto && pluginMode == 0) {
        // The reduced picture, due soon, is in the first frame; the
        // document's decode waits for that frame.
        if (editorPages) {
            HoldFirstFrame(kStartupPreviewWaitMs);
            startupPhoto->HoldDocumentForFirstFrame();
        }
        const int frame = mainTabFrame.serial;
        startupPhoto->SetNotice([frame](int what) {
            PostSpriteMessageToSerial(frame, SPM_STARTUP_PHOTO, what, 0);
        });
    }
    if (pluginMode == 0) {
        if (!CreateAlbumPage()) return 0;
    } else {
        mainTabFrame.HideGoAlbumButton();
    }
    if (CurrentEdition().HasHelpButton()) {
        const Rect r(1140, 6, 1205, 25);
        if (!helpButton.Create(nullptr, this, kHelpButtonId, 3, r) ||
            !helpButton.SetContent(TextOr(u"btnHelp", u"Help").c_str(), u"help.png", 0, r))
            return 0;
        helpButton.SetTipText(TextOr(u"tipHelp", u"Help").c_str());
        AddLayer(&helpButton);
    }
    if (pluginMode == 0) return 1;
    const Rect m(1070, 6, 1135, 25);
    menuButton = std::make_unique<AppMenuButton>(this);
    if (!menuButton->Create(nullptr, this, kMenuButtonId, 3, m) ||
        !menuButton->SetContent(TextOr(u"menu", u"Menu").c_str(), nullptr, 0, m))
        return 0;
    AddLayer(menuButton.get());
    return 1;
}

void CBrisvaneDlg::OnLayout(int width, int height)
{
    CRenderWindow::OnLayout(width, height);
    // A window not yet shown (or shown as an icon) has no size: the children
    // keep their places until it has one, so pages added meanwhile get room.
    if (width <= 6 || height <= 45) return;
    if (mainTabFrame.window) mainTabFrame.SetPosition(3, 40, width - 6, height - 45);
    PlaceStartupPreview();
    if (helpButton.window) helpButton.SetPosition(width - 140, 6, 65, 19);
    if (menuButton && menuButton->window) menuButton->SetPosition(width - 210, 6, 65, 19);
}

void CBrisvaneDlg::OnFocusMoved(int x, int y)
{
    // The keyboard reaches us straight from the window, so there is no hidden
    // edit field to move; the input method still wants the point.
    CRenderWindow::OnFocusMoved(x, y);
}

void CBrisvaneDlg::OnTimer(int timerId)
{
    if (timerId == kRootRescanTimerId) {
        OnRootRescanTimer();
        return;
    }
    if (timerId == kBlockTrimTimerId) {
        OnBlockTrimTimer();
        return;
    }
    if (timerId == kStartupPreviewTimerId) {
        OnStartupPreviewTimer();
        return;
    }
    if (timerId != kStartupTimerId) return;
    const int before = startupTicks++;
    // The first tick may have waited for the first frame; the rest come
    // every tenth of a second.
    if (before == 0) SetTimer(kStartupTimerId, 100);
    if (before == 0 && !DelayedInit()) {
        EndDialog();
        return;
    }
    if (startupTicks == 10) {
        KillTimer(kStartupTimerId);
        // An about box opened during the first second closes now.
        CPopupSprite* top = Modals().Count() > 0 ? Modals().Top() : nullptr;
        if (top && (top->kind & SPK_ABOUT)) {
            static_cast<CAboutSprite*>(top)->closing = 1;
            Log("About box closed");
        }
    }
}

void CBrisvaneDlg::OnFirstFrameShown()
{
    if (startupPhoto) startupPhoto->FirstFrameShown();
    if (startupTicks == 0) queue.Post(WM_TIMER, kStartupTimerId, 0);
}

int CBrisvaneDlg::DelayedInit()
{
    MarkStartup("deferred steps begun");
    for (const StartupStep& step : startupSteps) {
        if (!step.run || !step.run()) {
            Log("Start-up step failed: " + step.name);
            return 0;
        }
        Log(step.name + " OK");
    }
    if (CurrentEdition().ReadyAfterDeferredStartup()) ready = true;
    // The host's image in plug-in mode 1, the pages of a run that ended
    // abruptly, then the files named on the command line.
    if (pluginMode == 1) OpenPluginImage();
    MarkStartup("deferred steps done");
    RecoverFromStatusFile();
    OpenFilesAtStart();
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
        if (!CurrentEdition().HasComposeKeys()) {
            OnKeyDown(code, repeat, flags);
        } else if (composeState == 0) {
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
        if (composeState == 0) OnChar(code, repeat, flags);
        else composeState = 0;
        break;
    default:
        return 0;
    }
    const bool ctrl = Backend() && Backend()->IsKeyDown(VK_CONTROL);
    return ctrl || code < 32 ? 1 : 0;
}

int CBrisvaneDlg::OnWindowMessage(const WindowMessage& msg)
{
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_F1 && Modals().Count() == 0) {
        if (onHelp) onHelp();  // F1 is the help, as the help button is
        else OnHelpInfo();
        return 1;
    }
    if (msg.message == WM_SERVERMESSAGE) return OnServerMessage(msg.wParam);
    if (msg.message == WM_BLOCKS_KEPT) {
        if (!destroyed_) SetTimer(kBlockTrimTimerId, static_cast<uint32_t>(RasterBlockCache::kKeepForMs));
        return 1;
    }
    if (msg.message == WM_SPRITECOMMAND) {
        if (msg.wParam == kHelpButtonId) {
            if (onHelp) onHelp();
            else OnHelpInfo();
        } else if (msg.wParam == kMenuButtonId && menuButton) {
            menuButton->ShowMenu();
        }
        return 0;
    }
    return 0;
}

void CBrisvaneDlg::ShowControlTip(const char16_t* text, int x, int y)
{
    CRenderWindow::ShowControlTip(text, x, y);
    const CSprite* tip = TipLayer();
    if (!tip || !tip->visible || !text) return;
    // Where the tip lies (the end-to-end tests look at it there).
    const Rect r = tip->GetRect();
    Log("tip: " + ToUtf8(std::u16string_view(text)) + " left=" + std::to_string(r.left) +
        " top=" + std::to_string(r.top) + " right=" + std::to_string(r.right) + " bottom=" + std::to_string(r.bottom));
}

std::vector<CSTabPage*> CBrisvaneDlg::EditorPageList()
{
    std::vector<CSTabPage*> editors;
    CriticalLock g(mainTabFrame.lock);
    for (CSTabPage* p : mainTabFrame.pages)
        if (IsEditorPage(p)) editors.push_back(p);
    return editors;
}

int CBrisvaneDlg::CloseEditorPages()
{
    const std::vector<CSTabPage*> editors = EditorPageList();
    for (auto it = editors.rbegin(); it != editors.rend(); ++it) {
        mainTabFrame.SelectPage(*it, 1);
        if (!ClosePage(*it)) return 0;
    }
    return 1;
}

void CBrisvaneDlg::OnClose()
{
    if (Modals().Count() > 0) return;
    int answer = 0;
    if (askQuestion) {
        Log("question: closeProgram");
        answer = askQuestion(u"closeProgram");
        Log("answer: " + std::string(answer == IDYES ? "yes" : answer == IDNO ? "no" : "none"));
    } else {
        // Without a question box, closing goes ahead only when there is
        // nothing to lose.
        bool editors = false;
        CriticalLock g(mainTabFrame.lock);
        for (CSTabPage* p : mainTabFrame.pages) editors = editors || (p && (p->kind & kEditorPageKind));
        answer = editors ? 0 : IDYES;
    }
    if (answer != IDYES) return;
    // A host program learns that the user cancelled from the exchange file
    // it does not get back: the pages close unasked.  An edition that closes
    // the plug-in page as any page asks it ("pluginapplyask"); Yes hands the
    // image back and ends the program there.
    if (pluginMode && CurrentEdition().PluginCloseThroughPages()) {
        if (!CloseEditorPages()) return;
        if (!cancelled) EndDialog();
        return;
    }
    if (pluginMode) {
        EndDialog();
        return;
    }
    if (!CloseEditorPages()) return;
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
        if (index >= languages.size()) return 1;
        name = std::u16string(languages[index].name, BoundedLength(languages[index].name, 256));
    }
    std::u16string said;
    ChangeLanguage(name, [&said](std::u16string_view key) {
        said.assign(key);
        return 1;
    });
    // The window's own texts follow at once; what other pages have already
    // drawn follows at the next start.  The message itself is already in
    // the new language.
    RefreshTexts();
    Log("language: " + ToUtf8(said));
    if (showMessage && !said.empty()) showMessage(TextOr(said, said));
    return 1;
}

void CBrisvaneDlg::RefreshTexts()
{
    // A fresh table of the default texts with the current language over it;
    // keys the program added at run time (the web links) stay as they are.
    StringTable fresh;
    if (!fresh.ParseStringTabText(UIResource().ResourceText())) return;
    fresh.Sort();
    const ApplicationData& d = AppData();
    const std::u16string_view current(d.currentLanguage, BoundedLength(d.currentLanguage, 256));
    if (const LanguageFileEntry* entry = current.empty() ? nullptr : FindLanguageFile(current))
        ApplyLanguageFileTo(fresh, std::u16string_view(entry->path, BoundedLength(entry->path, 512)));
    StringTable& table = UIResource().Table();
    std::vector<std::u16string> keys;
    for (size_t i = 0; i < table.Size(); ++i) {
        const std::u16string& key = table.Entry(i).key;
        if (!key.empty() && fresh.Contains(key)) keys.push_back(key);
    }
    for (const std::u16string& key : keys) table.ReplaceValue(key, fresh.Text(key));
    ClearTextTable(fresh);

    ApplyProductTitle();
    if (albumPage) {
        albumPage->SetCaption(TextOr(u"Album", u"Album").c_str());
        albumPage->RenderCaption();
        mainTabFrame.stripDirty = 1;
    }
    if (helpButton.window) {
        helpButton.SetCaption(TextOr(u"btnHelp", u"Help").c_str());
        helpButton.SetTipText(TextOr(u"tipHelp", u"Help").c_str());
    }
    if (FrameLayer()) FrameLayer()->RefreshTips();
    if (menuButton && menuButton->window) menuButton->SetCaption(TextOr(u"menu", u"Menu").c_str());
    // The editor pages' history rows are named in the new language.
    if (editorPages)
        for (CSTabPage* page : EditorPageList()) editorPages->RefreshHistoryPanel(page);
    Log("texts: " + ToUtf8(current.empty() ? u"default" : current));
    InvalidateAll();
}

void CBrisvaneDlg::FillSystemMenu(CSMenu& menu)
{
    // Help, settings and about answer their key letters (H, S, A).
    menu.AddItem(u"H", CMD_HELP, TextOr(u"menuHelp", u"Help").c_str(), nullptr);
    menu.AddItem(nullptr, 0, nullptr, nullptr);
    const ApplicationData& d = AppData();
    const std::u16string_view current(d.currentLanguage, BoundedLength(d.currentLanguage, 256));
    menu.AddItem(nullptr, CMD_LANGUAGE_DEFAULT, TextOr(u"defaultLang", u"English (default)").c_str(), nullptr);
    menu.CheckItem(CMD_LANGUAGE_DEFAULT, current.empty() ? 1 : 0);
    const size_t count = std::min<size_t>(d.languages.size(), CMD_LANGUAGE_LAST - CMD_LANGUAGE_FIRST + 1);
    for (size_t i = 0; i < count; ++i) {
        const std::u16string name(d.languages[i].name, BoundedLength(d.languages[i].name, 256));
        const int command = CMD_LANGUAGE_FIRST + static_cast<int>(i);
        menu.AddItem(nullptr, command, name.c_str(), nullptr);
        menu.CheckItem(command, !current.empty() && EqualsIgnoreAsciiCase(name, current) ? 1 : 0);
    }
    menu.AddItem(nullptr, 0, nullptr, nullptr);
    menu.AddItem(u"S", CMD_SETTINGS, TextOr(u"menuSettings", u"Settings...").c_str(), nullptr);
    menu.AddItem(u"A", CMD_ABOUT, TextOr(u"menuAbout", u"About").c_str(), nullptr);
}

int CBrisvaneDlg::OnAppCommand(int command)
{
    switch (command) {
    case CMD_EXIT:
        // Unsaved pages are asked about, as when the window is closed.
        OnExitCommand();
        return 1;
    case CMD_ABOUT: ShowAbout(); return 1;
    case CMD_HELP: OnHelpInfo(); return 1;
    case CMD_SETTINGS: RunSettingsDialog(); return 1;
    default: return OnLanguageCommand(command);
    }
}

int CBrisvaneDlg::OnHelpInfo()
{
    const Edition& edition = CurrentEdition();
    char16_t target[512] = {};
    const std::u16string page = TextOr(u"helppage", u"https://brisvane.org/help/en");
    if (edition.HelpFromStoredTarget()) ReadRegistryString(u"Version", u"Help", page.c_str(), target, 512, 0);
    else CopyStringTruncated(target, 512, page);
    const std::string utf8 = ToUtf8(std::u16string_view(target, BoundedLength(target, 512)));
    Log("help: " + utf8);
    // A help that is a web link only opens nothing else, whatever a language
    // file gives.
    const desktop::LinkKind kind = edition.HelpOpensPdf() ? desktop::LinkKind::WebOrLocalFile : desktop::LinkKind::Web;
    if (desktop::OpenExternalLink(utf8, kind, openTarget)) return 1;
    // An edition whose help is a web link only says nothing when it fails.
    if (showMessage && edition.HelpOpensPdf())
        showMessage(TextOr(u"Helpnotopened", u"The help could not be opened."));
    return 1;
}

void CBrisvaneDlg::ShowAbout()
{
    if (aboutBox) aboutBox();
    else ShowAboutBox(this, programVersion);
}

void CBrisvaneDlg::RunSettingsDialog()
{
    if (settingsDialog) settingsDialog();
    else ::RunSettingsDialog();
}

bool CBrisvaneDlg::IsEditorPage(const CSTabPage* page) const
{
    return page && (page->kind & kEditorPageKind);
}

int CBrisvaneDlg::ClosePage(CSTabPage* page)
{
    if (!page) return 0;
    if (!IsEditorPage(page)) {
        InvalidateAll();
        return 1;
    }
    if (editorPages) {
        DeselectTool();
        // A plug-in page that hands its image back ends the program only
        // once it is closed here: ending frees the pages.
        pluginEndDeferred_ = true;
        const int agreed = editorPages->QueryClose(page);
        pluginEndDeferred_ = false;
        if (!agreed) return 0;
    }
    Log("close page: " + ToUtf8(page->caption));
    mainTabFrame.RemovePage(page);
    SetFocusSprite(nullptr, 0);
    page->Release(1);
    if (page->autoDelete) delete page;
    InvalidateAll();
    WriteStatusFile();  // however the page was closed
    if (pluginEndPending_) {
        pluginEndPending_ = false;
        EndDialog();
    }
    return 1;
}

CSTabPage* CBrisvaneDlg::GetCurrentEditPage()
{
    CSTabPage* page = mainTabFrame.GetSelectedPage();
    return IsEditorPage(page) ? page : nullptr;
}

CBVDoc* CBrisvaneDlg::GetCurrentDocument()
{
    CSTabPage* page = GetCurrentEditPage();
    return page && editorPages ? editorPages->Document(page) : nullptr;
}

EditHistory* CBrisvaneDlg::GetCurrentHistory()
{
    CSTabPage* page = GetCurrentEditPage();
    return page && editorPages ? editorPages->History(page) : nullptr;
}

void CBrisvaneDlg::DeselectTool()
{
    if (CSTabPage* page = GetCurrentEditPage(); page && editorPages) editorPages->DeselectTool(page);
}

namespace {

// The tab caption of a photo: its file name cut to 64 units, the extension
// after it within 80, the whole cut to the tab's 32 units.
std::u16string EditorCaption(const std::u16string& path)
{
    if (path.empty()) return TextOr(u"Unknown", u"Unknown");
    const size_t slash = path.find_last_of(u"/\\");
    const std::u16string file = slash == std::u16string::npos ? path : path.substr(slash + 1);
    const size_t dot = file.rfind(u'.');
    const std::u16string name = dot == std::u16string::npos ? file : file.substr(0, dot);
    const std::u16string ext = dot == std::u16string::npos ? std::u16string() : file.substr(dot);
    char16_t shortName[64];
    CopyStringTruncated(shortName, 64, name);
    char16_t withExt[80];
    CopyStringTruncated(withExt, 80, std::u16string(shortName) + ext);
    char16_t caption[CSTabPage::kCaptionUnits];
    CopyStringTruncated(caption, CSTabPage::kCaptionUnits, withExt);
    return caption;
}

}  // namespace

void CBrisvaneDlg::SayCannotOpen(const std::u16string& path)
{
    Log("Cannot open file: " + ToUtf8(path));
    // The file is named, and the box is an error's: the user must know which
    // photo failed and that it did.
    const size_t slash = path.find_last_of(u'/');
    const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    const std::u16string text = FormatText(
        TextOr(u"Cannotopennamed", u"“%s” cannot be opened: the file is damaged or of a kind this program does not read."),
        {name});
    if (showError) showError(text);
    else if (showMessage) showMessage(text);
    Log("Cannot open file answered");
}

void CBrisvaneDlg::SayOpenedDamaged(const std::u16string& path)
{
    Log("Opened a damaged file: " + ToUtf8(path));
    const size_t slash = path.find_last_of(u'/');
    const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    const std::u16string text = FormatText(
        TextOr(u"Openeddamaged",
               u"“%s” is damaged: the file ends early. The picture it holds is opened; saving writes a whole file."),
        {name});
    if (showMessage) showMessage(text);
    Log("Opened a damaged file answered");
}

int CBrisvaneDlg::OpenInEditor(const std::u16string& givenPath, int copyMode, const CBVDoc* document, int startMode)
{
    // A file is named by its absolute path, compared exactly: on this system
    // "IMG_1.jpg" and "img_1.JPG" are two photos.
    const std::u16string path =
        copyMode == kOpenFile && !givenPath.empty() ? FromUtf8(fsys::AbsolutePath(ToUtf8(givenPath))) : givenPath;
    Log("open in editor: " + ToUtf8(path));
    lastOpenedPage = nullptr;
    if (!editorPages) return 0;
    if (copyMode == kOpenFile) {
        std::vector<CSTabPage*> pages;
        {
            CriticalLock g(mainTabFrame.lock);
            pages = mainTabFrame.pages;
        }
        for (CSTabPage* p : pages) {
            const CBVDoc* doc = IsEditorPage(p) ? editorPages->Document(p) : nullptr;
            if (doc && doc->Path() == path) {
                mainTabFrame.SelectPage(p, 1);
                lastOpenedPage = p;
                return 1;
            }
        }
    }

    std::unique_ptr<CSTabPage> page(editorPages->MakePage(EditorCaption(path).c_str()));
    CBVDoc* pageDoc = page ? editorPages->Document(page.get()) : nullptr;
    if (!pageDoc) {
        if (showMessage) showMessage(TextOr(u"unexpect", u"An unexpected error occurred."));
        return 0;
    }
    if (pluginMode) editorPages->SetPluginPage(page.get());
    PhotoMetadata* metadata = editorPages->Metadata(page.get());
    // The decoded picture of a photo file: the history makes its first
    // step from it on a thread of its own.
    OpenedPicture opened;
    if (copyMode != kOpenFile) {
        // A partial copy (no memory for a layer) is no page: the caller
        // still holds the whole document.
        if (document && !pageDoc->CopyFrom(*document)) {
            Log("open in editor: the document could not be copied");
            if (showMessage) showMessage(TextOr(u"unexpect", u"An unexpected error occurred."));
            return 0;
        }
        // The photo's own metadata, when the file is still there (a pasted
        // picture or a merge is no file's picture: a file of its name is another).
        if (document && metadata && copyMode != kOpenPasted && copyMode != kOpenMerged &&
            fsys::IsRegularFile(ToUtf8(path)))
            metadata->ReadFile(path);
    } else {
        // Outside input: only an existing regular file of an image type.
        const std::string utf8 = ToUtf8(path);
        int loaded = 0;
        // The photo named on the command line, decoded since the start: its
        // document as OpenImage made it (once; a later open reads the file).
        if (startupPhoto && !startupPhotoTaken_ && path == startupPhoto->Path() && startupPhoto->DocumentDone()) {
            startupPhotoTaken_ = true;
            loaded = startupPhoto->TakeDocument(pageDoc, &opened, metadata);
            if (loaded) {
                MarkStartup("photo decoded");
                Log("startup photo: document taken");
            }
        }
        if (!loaded && fsys::IsRegularFile(utf8) && GetImageFileType(path) != kImageTypeUnknown) {
            // A hidden page still holding its document for its history step
            // lets it go first: the photo decodes into that memory.
            editorPages->FreeHiddenDocuments();
            ShowProgress(Rect());
            loaded = pageDoc->OpenImage(path, &opened, {}, metadata);
            HideProgress();
            MarkStartup("photo decoded");
        }
        if (!loaded) {
            if (path == StartupPhotoPath()) HideStartupPreview();
            SayCannotOpen(path);
            return 0;
        }
        // The metadata came with the decode: the file is parsed once.
        pageDoc->SetPath(path);
    }

    if (mainTabFrame.AddPage(page.get()) < 0) {
        if (showMessage) showMessage(TextOr(u"unexpect", u"An unexpected error occurred."));
        return 0;
    }
    CSTabPage* shown = page.release();
    shown->autoDelete = 1;
    lastOpenedPage = shown;
    // The opening step is listed and its thread writes it while the page
    // turns in (the turn keeps this thread waiting for its frames); the
    // page's first picture shows the step in the history pane.
    const bool endedEarly = opened.endedEarly;
    if (EditHistory* history = editorPages->History(shown))
        history->AddOpeningStep(u"hisopen", &opened);
    // A pasted picture or a merge is in no file: closing it asks, from its
    // opening step on, as for an edited photo.
    if (copyMode == kOpenPasted || copyMode == kOpenMerged) editorPages->MarkUnsaved(shown);
    editorPages->RefreshHistoryPanel(shown);
    MarkStartup("photo's first step recorded");
    if (!mainTabFrame.SelectPage(shown, 1)) Log("editor page not selected");
    MarkStartup("photo page selected");
    // The page shows the photo now: its reduced picture goes.  Another page
    // opened meanwhile (from the album) is not covered by it either.
    if (copyMode == kOpenFile && path == StartupPhotoPath()) HideStartupPreviewAfterFrame();
    else HideStartupPreview();
    // A photo opened counts as a use once it shows.
    if (!pluginMode && !path.empty()) {
        PhotoDatabase& db = GetPhotoDatabase();
        CriticalLock g(db.lock);
        if (uint8_t* record = db.Find(path)) PhotoRecord(record).AddUse(2);
    }
    InvalidateAll();
    // The picture shows first; then the user learns the file is damaged.
    if (endedEarly) SayOpenedDamaged(path);

    if (pluginMode || copyMode == kOpenRecovered) return 1;
    if (startMode == 1 || startMode == 2) {
        shown->PostSpriteMessage(startMode == 1 ? SPM_EDITOR_START_1 : SPM_EDITOR_START_2, 0, 0, nullptr);
    } else if (startMode == 0) {
        if (GetImageFileType(path) == kImageTypeRaw && ReadRegistryDword(u"Editor", u"FilmForRAW", 1, 1))
            editorPages->RunFilmDialog(shown);
        else if (ReadRegistryDword(u"Editor", u"AutoWizard", 1, 1))
            editorPages->RunWizard(shown);
    }
    // Whatever opens with the photo (the film dialog, the wizard) has come
    // and gone by now.
    Log("open in editor: done");
    WriteStatusFile();
    return 1;
}

int CBrisvaneDlg::ParseCommandLine()
{
    // Without arguments the window keeps the mode it was given.
    if (commandLine.empty() || commandLine[0].empty()) return 0;
    StartArguments parsed = StartArguments::Parse(commandLine);
    pluginMode = parsed.pluginMode;
    argumentPath = std::move(parsed.argumentPath);
    openAtStart = std::move(parsed.openAtStart);
    return parsed.taken;
}

void CBrisvaneDlg::OpenFilesAtStart()
{
    openAtStartNext_ = 0;
    ContinueOpeningAtStart();
}

void CBrisvaneDlg::ContinueOpeningAtStart()
{
    // The photos named on the command line show at once, without the turn
    // of the page from the album.
    mainTabFrame.turnPages = false;
    while (openAtStartNext_ < openAtStart.size()) {
        const std::u16string path = openAtStart[openAtStartNext_];
        // The photo decoding since the start: its document comes with a
        // notice (StartupPhotoReady); the window answers input meanwhile.
        if (startupPhoto && !startupPhotoTaken_ && path == startupPhoto->Path() && !startupPhoto->DocumentDone()) {
            waitingForStartupPhoto_ = true;
            Log("startup photo: waiting for its document");
            break;
        }
        ++openAtStartNext_;
        if (GetImageFileType(path) >= kImageTypeJpeg) {
            OpenInEditor(path, kOpenFile, nullptr, 0);
        } else if (!OpenProjectFile(path)) {
            SayCannotOpen(path);
        }
    }
    mainTabFrame.turnPages = true;
    // Its turn has come and gone (failed and said so, or opened: then the
    // picture goes after the page's first frame).
    if (!waitingForStartupPhoto_ && startupPreviewFrame_ == 0) HideStartupPreview();
}

void CBrisvaneDlg::StartupPhotoReady(int what)
{
    if (!startupPhoto) return;
    if (what == StartupPhoto::kPreviewReady) {
        ShowStartupPreview();
        ReleaseFirstFrame();
    } else if (what == StartupPhoto::kNoPreview) {
        ReleaseFirstFrame();
    } else if (what == StartupPhoto::kDocumentReady && waitingForStartupPhoto_) {
        waitingForStartupPhoto_ = false;
        ContinueOpeningAtStart();
    }
}

void CBrisvaneDlg::ShowStartupPreview()
{
    if (startupPreviewSerial_ || startupPhotoTaken_ || !startupPhoto || !editorPages || pluginMode) return;
    PixelBuffer8 picture;
    if (!startupPhoto->TakePreview(&picture, &startupPhotoWidth_, &startupPhotoHeight_)) return;
    auto* preview = new CStartupPreview;
    preview->autoDelete = 1;
    if (!preview->Create(nullptr, this, kStartupPreviewId, 3, Rect(0, 0, 1, 1))) {
        delete preview;
        return;
    }
    preview->SetPicture(std::move(picture));
    preview->Show(false);
    AddLayer(preview);
    startupPreviewSerial_ = preview->serial;
    {
        // The render thread may be laying the window out for the held first
        // frame meanwhile: the place is read from a layout that stands.
        CriticalLock g(windowLock);
        PlaceStartupPreview();
    }
    ReleaseFirstFrame();
}

void CBrisvaneDlg::PlaceStartupPreview()
{
    if (!startupPreviewSerial_ || !editorPages) return;
    CSprite* preview = LiveSpriteOfSerial(startupPreviewSerial_);
    if (!preview) return;
    // Where the editor page, made in the page area, will show the photo fitted.
    const Rect page = mainTabFrame.RectToWindow(mainTabFrame.pageArea);
    const Rect place = editorPages->PhotoPlace(page.Width(), page.Height(), startupPhotoWidth_, startupPhotoHeight_,
                                               Units().Density());
    if (place.Width() <= 0 || place.Height() <= 0) {
        preview->Show(false);
        return;
    }
    const Rect r(page.left + place.left, page.top + place.top, page.left + place.right, page.top + place.bottom);
    const Rect old = preview->GetRect();
    if (old.left != r.left || old.top != r.top || old.right != r.right || old.bottom != r.bottom) {
        InvalidateWindowRect(old);
        preview->SetPosition(r.left, r.top, r.Width(), r.Height());
    }
    if (!preview->IsVisible()) {
        preview->Show(true);
        MarkStartup("photo's reduced picture shown");
    }
    preview->InvalidateAll();
    Log("startup photo: reduced picture at left=" + std::to_string(r.left) + " top=" + std::to_string(r.top) +
        " width=" + std::to_string(r.Width()) + " height=" + std::to_string(r.Height()));
}

void CBrisvaneDlg::HideStartupPreviewAfterFrame()
{
    if (!startupPreviewSerial_) return;
    // Without frames on the screen (no render thread) there is nothing to wait for.
    if (!FirstFrameShown() || FramesPresented() == 0) {
        HideStartupPreview();
        return;
    }
    // The frame being drawn now may have been composed before the page was
    // selected: the one after it was not.
    startupPreviewFrame_ = FramesPresented() + 2;
    startupPreviewTicks_ = 0;
    SetTimer(kStartupPreviewTimerId, 16);
}

void CBrisvaneDlg::OnStartupPreviewTimer()
{
    // Two seconds at most.
    if (!startupPreviewSerial_ || FramesPresented() >= startupPreviewFrame_ || ++startupPreviewTicks_ > 125) {
        KillTimer(kStartupPreviewTimerId);
        HideStartupPreview();
        return;
    }
    // A frame comes even when nothing else changes.
    if (CSprite* preview = LiveSpriteOfSerial(startupPreviewSerial_)) preview->InvalidateAll();
}

std::u16string CBrisvaneDlg::StartupPhotoPath() const
{
    return startupPhoto ? startupPhoto->Path() : std::u16string();
}

void CBrisvaneDlg::HideStartupPreview()
{
    startupPreviewFrame_ = 0;
    ReleaseFirstFrame();
    if (!startupPreviewSerial_) return;
    // Marked without the window's lock (held while a frame is drawn: a new
    // page's first frame takes a while): it is our own layer, and only here
    // does it go; the render thread drops it after its next frame.
    if (CSprite* preview = LiveSpriteOfSerial(startupPreviewSerial_)) preview->removed = 1;
    startupPreviewSerial_ = 0;
    Log("startup photo: reduced picture gone");
}

int CBrisvaneDlg::OpenProjectFile(const std::u16string& path)
{
    const std::string utf8 = ToUtf8(path);
    if (!fsys::IsRegularFile(utf8)) return 0;
    CBVDoc doc;
    ProjectExtras extras;
    if (!ReadProjectFile(utf8, &doc, &extras)) return 0;
    if (!OpenInEditor(std::u16string(doc.Path()), kOpenCopy, &doc, 0)) return 0;
    CSTabPage* page = GetCurrentEditPage();
    PhotoMetadata* metadata = page && editorPages ? editorPages->Metadata(page) : nullptr;
    if (metadata && extras.metadataCount != 0) {
        ByteReader in(extras.metadataItems);
        metadata->Serialize(in);
    }
    return 1;
}

void CBrisvaneDlg::OnEndSession()
{
    // Nobody is there to answer a question: the program ends without asking,
    // and unsaved pages stay for the crash recovery of the next start.
    Log("Session ends");
    if (KeepPagesForRecovery()) Log("Open pages kept for the next start");
    else if (!statusFilePath.empty()) std::remove(ToUtf8(statusFilePath).c_str());
    EndDialog();
}

void CBrisvaneDlg::OnDestroy()
{
    if (destroyed_) return;
    destroyed_ = true;
    // The photo decoding since the start tells nobody any more.
    if (startupPhoto) startupPhoto->SetNotice(nullptr);
    ReleaseFirstFrame();
    if (filePlacesHandle) RemoveFilePlacesProvider(filePlacesHandle);
    filePlacesHandle = 0;
    if (saveSettings) {
        saveSettings();
        LogExit("settings saved");
    }
    // Every step says when it is done, so a step that does not end is
    // named by the last line.
    if (blockNotifierSet_) {
        RasterBlockCache::Instance().SetKeptNotifier(nullptr);
        blockNotifierSet_ = false;
        LogExit("block cache notices ended");
    }
    KillTimer(kBlockTrimTimerId);
    LogExit("block trim timer stopped");
    StopWorkerThreads();
    CRenderWindow::OnDestroy();
    LogExit("render thread stopped");
    FinishMasksFiles();
    ReleaseEditorPages();
    if (editorPages) editorPages->ReleaseTools();
}

void CBrisvaneDlg::ReleaseEditorPages()
{
    // Pages still open when the window ends (plug-in mode closes unasked):
    // their swap files go with them.
    const std::vector<CSTabPage*> editors = EditorPageList();
    for (CSTabPage* page : editors) {
        mainTabFrame.RemovePage(page);
        page->Release(1);
        if (page->autoDelete) delete page;
    }
    if (!editors.empty()) LogExit("editor pages released");
}
