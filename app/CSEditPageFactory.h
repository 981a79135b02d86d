#pragma once
// The program's editor pages as the main window reaches them: makes
// CSEditPage objects with the window's services and answers for them.
#include "editor/page/CSEditPage.h"
#include "shell/window/EditorPageFactory.h"

class CBrisvaneDlg;

class CSEditPageFactory : public EditorPageFactory {
public:
    // Registers the dialogs of the other folders that the editor opens.
    explicit CSEditPageFactory(CBrisvaneDlg& window);
    // The menu catalogue it registered goes with it.
    ~CSEditPageFactory() override;

    CSTabPage* MakePage(const char16_t* caption) override;
    CBVDoc* Document(CSTabPage* page) override;
    PhotoMetadata* Metadata(CSTabPage* page) override;
    EditHistory* History(CSTabPage* page) override;
    void SetPluginPage(CSTabPage* page) override;
    bool DocumentHeld(CSTabPage* page) override;
    int QueryClose(CSTabPage* page) override;
    void DeselectTool(CSTabPage* page) override;
    void RefreshHistoryPanel(CSTabPage* page) override;
    void RunFilmDialog(CSTabPage* page) override;
    void RunWizard(CSTabPage* page) override;
    bool HasUnsavedSteps(CSTabPage* page) override;
    void MarkUnsaved(CSTabPage* page) override;
    void ReleaseTools() override;
    void FreeHiddenDocuments() override;
    Rect PhotoPlace(int pageW, int pageH, int imageW, int imageH, int density) override;

    // The editor's step of the window's deferred start-up: the tools and
    // their icons ("Tools Init").
    static void AddStartupSteps(CBrisvaneDlg& window);

    // The editor page behind a tab page, or null.
    static CSEditPage* Page(CSTabPage* page) { return dynamic_cast<CSEditPage*>(page); }

    // What the editor's menus read: the shown editor page's state, or with
    // none shown, the clipboard, the window's menu icons and system menu.
    EditorMenuState MenuState();

private:
    CBrisvaneDlg& window_;
};
