/*
 * Connects the main window to the editor's pages. The window holds plain CSTabPage pointers; the
 * calls that take one turn it into a CSEditPage with Page(), a dynamic_cast, and forward to it. A
 * null pointer or a tab of another kind gets a neutral answer instead of an error. Traffic the
 * other way runs through the callbacks that MakePage puts into a page's services: they hold this
 * factory by address and reach the window through it, so both must outlive any page that may still
 * call them.
 */
#include "app/CSEditPageFactory.h"

#include "app/DialogTable.h"
#include "editor/commands/DirectCommands.h"
#include "editor/page/EditorCommands.h"
#include "editor/page/EditorDialogs.h"
#include "editor/page/EditorMenus.h"
#include "editor/tools/base/CTool.h"
#include "platform/clipboard/Clipboard.h"
#include "shell/album/ApplicationData.h"
#include "shell/window/CBrisvaneDlg.h"
#include "ui/skin/CUIResource.h"

CSEditPageFactory::CSEditPageFactory(CBrisvaneDlg& window) : window_(window)
{
    // Before any page: a page rebuilt after a crash replays its turns too.
    RegisterStepReplays();
    // The editor's dialogs and the filter dialogs' menu hook
    // (app/DialogTable.cpp).
    InstallDialogHooks({DialogRegistry::Editor, DialogRegistry::FilterDialogs});
    // The menu catalogue for the menus the editor fills outside the adjust
    // page (the view's "more" menu, the blend-mode menus): the shown page's
    // history, the clipboard, the window's icons and system menu.
    EditorDialogs().menuCatalogue = [this](CSMenu** subMenus, CBVDoc* document, CSMenu& menu, int number) {
        // MenuState() runs at each fill, so the menu follows the page shown at that moment, not
        // the one shown at registration.
        FillEditorMenu(MenuState(), subMenus, document, menu, number);
    };
}

// The catalogue holds `this`, so it must not stay in the registry. The filter dialogs' hook tests
// it before calling, so an empty one just fills nothing.
CSEditPageFactory::~CSEditPageFactory() { EditorDialogs().menuCatalogue = nullptr; }

EditorMenuState CSEditPageFactory::MenuState()
{
    EditorMenuState state;
    // A shown editor page supplies its whole state; the fields below are set only when the current
    // tab is of another kind or there is none.
    if (CSEditPage* page = Page(window_.GetCurrentEditPage())) return page->adjustPage.MenuState();
    state.clipboard = &Clipboard();
    state.icons = &window_.menuIcons;
    state.fillHelpMenu = [this](CSMenu& menu) { window_.FillSystemMenu(menu); };
    return state;
}

CSTabPage* CSEditPageFactory::MakePage(const char16_t* caption)
{
    EditPageServices services;
    services.history = window_.historyServices;
    services.makeSwapFile = [] { return MakeTempFileName("pagemem"); };
    services.ask = [this](std::u16string_view key) {
        // 0 means neither Yes nor No: there is no one to ask, or the box was answered some other
        // way, such as with Cancel.
        if (!window_.askQuestion) return 0;
        const int answer = window_.askQuestion(key);
        return answer == IDYES ? kEditAnswerYes : answer == IDNO ? kEditAnswerNo : 0;
    };
    services.tell = [this](std::u16string_view key) {
        // A key that has no text is shown as it stands, so the message still says something.
        const std::u16string_view text = UIText(key);
        if (window_.showMessage) window_.showMessage(text.empty() ? key : text);
    };
    services.writePluginImage = [this](const PixelBuffer16& image) { return window_.WritePluginImage(image); };
    services.shownPage = [this] { return Page(window_.GetCurrentEditPage()); };
    services.appCommand = [this](int command) { return window_.OnAppCommand(command); };
    services.closePage = [this](CSEditPage& page) { return window_.ClosePage(&page); };
    services.folderChanged = [this] {
        if (window_.albumPage) window_.albumPage->PostSpriteMessage(SPM_DIRECTORY_CHANGED, 0, 0, nullptr);
    };
    services.log = [this](const std::string& line) { window_.Log(line); };
    services.fillHelpMenu = [this](CSMenu& menu) { window_.FillSystemMenu(menu); };
    services.menuIcons = &window_.menuIcons;
    // The caller receives a raw pointer; the factory neither keeps nor deletes the page.
    return new CSEditPage(caption, std::move(services));
}

CBVDoc* CSEditPageFactory::Document(CSTabPage* page)
{
    CSEditPage* p = Page(page);
    return p ? &p->document : nullptr;
}

PhotoMetadata* CSEditPageFactory::Metadata(CSTabPage* page)
{
    CSEditPage* p = Page(page);
    return p ? &p->metadata : nullptr;
}

EditHistory* CSEditPageFactory::History(CSTabPage* page)
{
    CSEditPage* p = Page(page);
    return p ? &p->history : nullptr;
}

void CSEditPageFactory::SetPluginPage(CSTabPage* page)
{
    if (CSEditPage* p = Page(page)) p->pluginMode = 1;
}

bool CSEditPageFactory::DocumentHeld(CSTabPage* page)
{
    CSEditPage* p = Page(page);
    // A tab without an editor page counts as held, since it has no document that could be away.
    return !p || !p->DocumentAway();
}

int CSEditPageFactory::QueryClose(CSTabPage* page)
{
    CSEditPage* p = Page(page);
    // A tab without an editor page answers 1 at once, with no question put.
    return p ? p->QueryClose() : 1;
}

void CSEditPageFactory::DeselectTool(CSTabPage* page)
{
    if (CSEditPage* p = Page(page)) p->DeselectTool();
}

void CSEditPageFactory::RefreshHistoryPanel(CSTabPage* page)
{
    if (CSEditPage* p = Page(page)) p->RefreshHistoryPanel();
}

void CSEditPageFactory::RunFilmDialog(CSTabPage* page)
{
    if (CSEditPage* p = Page(page)) p->RunFilmDialog();
}

void CSEditPageFactory::RunWizard(CSTabPage* page)
{
    if (CSEditPage* p = Page(page)) p->RunWizard();
}

bool CSEditPageFactory::HasUnsavedSteps(CSTabPage* page)
{
    CSEditPage* p = Page(page);
    return p && p->HasUnsavedSteps();
}

void CSEditPageFactory::MarkUnsaved(CSTabPage* page)
{
    if (CSEditPage* p = Page(page)) p->MarkUnsaved();
}

void CSEditPageFactory::ReleaseTools()
{
    // The shown page lets go of its tool first: no view keeps a panel that goes.
    if (CSEditPage* p = Page(window_.GetCurrentEditPage())) p->DeselectTool();
    ReleaseToolPanels();
}

void CSEditPageFactory::FreeHiddenDocuments()
{
    std::vector<CSTabPage*> pages;
    {
        // The lock covers only the copying of the list, so EndAwaitedSwapOut runs without it. The
        // copied pointers are used after the lock is released, so no page may be deleted during
        // the loop.
        CriticalLock g(window_.mainTabFrame.lock);
        pages = window_.mainTabFrame.pages;
    }
    for (CSTabPage* page : pages)
        if (CSEditPage* p = Page(page)) p->EndAwaitedSwapOut();
}

Rect CSEditPageFactory::PhotoPlace(int pageW, int pageH, int imageW, int imageH, int density)
{
    return CSEditPage::FittedPhotoPlace(pageW, pageH, imageW, imageH, density);
}

void CSEditPageFactory::AddStartupSteps(CBrisvaneDlg& window)
{
    // This only queues the step; the tools are made when the window runs it. The lambdas hold
    // `window` by reference, so it must still exist then.
    window.startupSteps.push_back({"Tools Init", [&window] {
                                       return CreateTools([&window](const std::string& line) { window.Log(line); });
                                   }});
}
