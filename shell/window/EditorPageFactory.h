#pragma once
// How the main window reaches editor pages.  The editor is a sibling of the
// shell, so the window never names the editor's page class: the program's
// main fills this interface (tests fill it with a stub page), and the window
// makes pages, reaches their document, metadata and history, and asks them
// before closing only through it.
#include "ui/controls/CSTabPage.h"

class CBVDoc;
class EditHistory;
class PhotoMetadata;

class EditorPageFactory {
public:
    virtual ~EditorPageFactory() = default;

    // A new editor page (kind kEditorPageKind) with its tab caption, not yet
    // added to any strip; null when none can be made.  The caller owns it.
    virtual CSTabPage* MakePage(const char16_t* caption) = 0;

    // The parts of a page made here; null for any other page.
    virtual CBVDoc* Document(CSTabPage* page) = 0;
    virtual PhotoMetadata* Metadata(CSTabPage* page) = 0;
    virtual EditHistory* History(CSTabPage* page) = 0;

    // False while the page's document is out of memory (a hidden page's, in
    // its page file or history step): what the document shows of its saved
    // masks and selection then is not the page's.
    virtual bool DocumentHeld(CSTabPage*) { return true; }
    // Marks the page as the one a host program gets its image back from.
    virtual void SetPluginPage(CSTabPage* page) = 0;
    // 1 when the page may close; asks to save when something is unsaved.
    virtual int QueryClose(CSTabPage* page) = 0;
    // The page's tool page selects no tool.
    virtual void DeselectTool(CSTabPage* page) = 0;
    // The page's history list follows its history.
    virtual void RefreshHistoryPanel(CSTabPage* page) = 0;
    // The film dialog for a camera RAW photo, and the editing wizard.
    virtual void RunFilmDialog(CSTabPage* page) = 0;
    virtual void RunWizard(CSTabPage* page) = 0;
    // True when the page holds steps made since it was last saved (or
    // opened); a page that cannot tell counts as unsaved.
    virtual bool HasUnsavedSteps(CSTabPage*) { return true; }
    // Every step of the page counts as unsaved until it is saved (a page
    // rebuilt after a crash, a pasted picture, a merge's result).
    virtual void MarkUnsaved(CSTabPage*) {}
    // Where a new page of pageW x pageH units (drawn at `density` pixels a
    // unit) shows a photo of imageW x imageH pixels when it opens: the
    // photo's rect in page units.  Empty: no answer (nothing is shown early).
    virtual Rect PhotoPlace(int /*pageW*/, int /*pageH*/, int /*imageW*/, int /*imageH*/, int /*density*/)
    {
        return {};
    }
    // A photo is about to be decoded: hidden pages that keep their document
    // only until their history step is written let it go now (the step is
    // waited for), so that no more than the shown document is in memory
    // beside the photo being decoded.
    virtual void FreeHiddenDocuments() {}
    // The editing tools give up their options panels: the window is going,
    // or the host program got its image back.
    virtual void ReleaseTools() {}
};
