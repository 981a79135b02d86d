#pragma once
// The album: the first tab of the main strip.  A side frame with the folder
// panel, the thumbnail grid with its toolbar, the album menu (with the
// program's system menu and Exit) and the multi-photo menu.  It keeps the
// grid's view mode and sort order in Album\ViewMode and Album\Sort, hands the
// folder watch each shown folder and lists that folder again when the watch
// reports a change.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/pixels/ImageList.h"
#include "platform/files/FileSystem.h"
#include "shell/album/CSAlbumPhotoList.h"
#include "shell/album/CSAlbumPreview.h"
#include "shell/album/CSFolderPage.h"
#include "shell/album/CSSearchPage.h"
#include "shell/album/ServerMessageReply.h"
#include "shell/album/MultiPhotoActions.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/controls/COwnedMenu.h"
#include "ui/controls/CSMenu.h"
#include "ui/controls/CSTabFrame.h"
#include "ui/controls/CSTabPage.h"

class CBVDoc;
class CFolderWatchThread;

// Commands of the album's menus.
enum AlbumCommand : int {
    kCmdFolderTab = 1001,
    kCmdSearchTab = 1002,
    kCmdViewTiles = 1003,
    kCmdViewThumbnails = 1004,
    kCmdViewLarge = 1005,
    kCmdPhotoMenu = 1006,
    kCmdSystemMenu = 1007,
    kCmdSortName = 1008,
    kCmdSortDate = 1009,
    kCmdSortModified = 1010,
    kCmdRefresh = 1011,
    kCmdPasteEdit = 1101,
    kCmdOpenProject = 1102,
    kCmdSearchScope = 1201,
    kCmdMultiNoise = 2001,
    kCmdMultiHdr = 2002,
    kCmdMulti3D = 2003,
};

// Toolbar items.
enum AlbumToolbarItem : int {
    kToolMenu = 0,
    kToolView = 1,
    kToolEdit = 2,
    kToolBatch = 3,
    kToolBatchPrint = 4,
    kToolMultiShot = 5,
    kToolViewMode = 25,
    kToolSort = 26,
    kToolMessage = 27,
};

class CSAlbumPage : public CSTabPage {
public:
    static constexpr int kSidePanelWidth = 300;
    static constexpr int kToolbarHeight = 70;
    static constexpr int kToolIconWidth = 32;
    enum ChildId : int { kTabFrameId = 100, kPhotoListId = 102, kToolbarId = 103, kAlbumMenuId = 105,
                         kPhotoMenuId = 106, kSystemMenuId = 107, kMultiMenuId = 108, kPreviewId = 109 };

    explicit CSAlbumPage(const char16_t* caption);
    ~CSAlbumPage() override;

    int OnCreate() override;
    void SetPosition(int x, int y, int width, int height) override;
    int Draw(uint32_t tick) override;
    void Release(int flag) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    // Selected as the shown tab: the photo list takes the keyboard when no
    // control has it (Page Down and the arrows then move it at once).
    int OnActivate() override;

    // The toolbar's items: the edition's set of rows (the full bar, or the
    // reduced one its ReducedAlbumToolbar asks for).  1 or 0.
    virtual int CreateToolbar();
    // The set CreateToolbar built: its layout, states, clicks and the album
    // menu's place follow it.
    bool reducedToolbar = false;
    // Whether the photo menu's Cut takes folders as well as photos (by the
    // set CreateToolbar built).
    bool CutTakesFolders() const;
    void LayoutToolbar();
    void UpdateToolbarIcons();
    void UpdateToolbarState();
    void SaveViewSettings();
    // Lists the shown source again.
    void Refresh();
    // The album changed files the catalogue knows (tags, a turn, a rename,
    // a move, a delete): the search tree's generated nodes (tag words,
    // dates, types) are built anew from the updated records.
    void PhotoRecordsChanged();
    // Opens a list item: a folder is entered (".." the parent), a photo
    // shown in the preview with the list's other photos to step through.
    void OpenItem(int index, CPhotoItem* item);
    // Grows the preview out of the item's thumbnail over the whole page.
    void OpenPreview(CPhotoItem* item);
    int IsSearchTabCurrent();
    // Whether this edition's album has the catalogue search tab.
    static bool HasSearchTab();
    // The scan-scope dialog; on OK "config.dat" is saved.  1 on OK.
    int ShowSearchScopeDialog();
    void ShowAlbumMenu();
    void ShowMultiPhotoMenu();
    // Album menu commands; 1 when handled here or by the main window.
    int OnCommand(int command);
    // The folder the folder panel shows: handed to the folder watch.
    void SetShownFolder(const std::u16string& path);
    // "menuPasteEdit": the clipboard's picture as a new one-layer document,
    // or the image files of a file list on the clipboard, in the editor.
    // 1 when anything opened; otherwise it says why.
    int PasteIntoEditor();
    // "menuLoadProj": a project chosen in the file chooser opens in the
    // editor.  1 when one opened; a cancel opens nothing and says nothing.
    int OpenProject();
    // Whether the clipboard holds a picture or a file list (probed each time
    // the album menu opens).
    static int CanPaste();
    // The view mode the grid shows for a stored value (2 to 4, else 3).
    static int ViewModeOfSetting(uint32_t stored);

    CSVerticalTabFrame tabFrame;
    CSFolderPage folderPage;
    CSAlbumPhotoList photoList;
    CSSearchPage searchPage;  // a tab only where the edition has the catalogue search
    CPanelSprite toolbar;
    ImageList toolIcons;
    // The same icons at the tool bar's density when it draws at device pixels
    // (empty at one pixel a unit, or when the strips do not match).
    ImageList denseToolIcons;
    const PixelBuffer8* DenseToolIcon(int index) const { return denseToolIcons.Get(index); }
    COwnedMenu albumMenu, photoMenu, systemMenu, multiMenu;
    CSAlbumPreview preview;  // over the whole page while a photo is shown

    std::u16string shownFolder;
    // How the shown folder was when it was shown (before its list is read):
    // the watch's opening notice reads it again only when it differs.
    std::optional<fsys::ChangeStamp> shownFolderStamp;
    int folderChanged = 0;
    CFolderWatchThread* folderWatch = nullptr;  // set by the main window
    // The main window's part: the system menu, its commands (exit, about,
    // help, settings, languages) and opening a photo in the editor.
    std::function<void(CSMenu&)> fillSystemMenu;
    std::function<int(int)> appCommand;
    std::function<int(const std::u16string&)> openPhoto;
    std::function<void(const std::string&)> log;
    // A pasted document opens in a new editor page named `path`; nothing is
    // read from a file of that name.
    std::function<int(const std::u16string& path, const CBVDoc& doc)> openPasted;
    // Opens a project file in the editor; 0 when it cannot be read.
    std::function<int(const std::u16string& path)> openProject;
    // Shows a message (OK only).
    std::function<void(const std::u16string&)> say;
    // Shows an error (the error icon, OK only); unset: `say`.
    std::function<void(const std::u16string&)> sayError;

    // The update server's message: item 27 shows, with the short text as its
    // tip, and stays until the program ends.
    void ShowServerMessage(const ServerMessageReply& reply);
    // A click on item 27: the message alone when its link is 4 characters or
    // fewer or no web address; otherwise asked with Yes and No, and Yes opens
    // the link.
    void OnServerMessageItem();
    ServerMessageReply serverMessage;
    // Asks a yes/no question with a ready text; true for Yes.
    std::function<bool(const std::u16string&)> askYesNo;

    // The multi-photo actions on the list's selection (commands 2001 to
    // 2003; shell/album/CSAlbumPageMerge.cpp): less noise from a series of shots
    // of one scene, an HDR merge of two or three exposures, a 3D pair.
    void MergeForNoiseReduction();
    // False when a selected photo of known size is smaller than the aligner
    // takes: the merges that align are greyed then.
    bool SelectionAlignable();
    void MergeHdr();
    void Merge3D();
    // Merges the first `count` shots, each carried onto the reference by
    // its transform, and opens the result in the editor.  1 when it opened.
    int MergeAligned(const std::vector<MultiPhotoShot>& shots, const std::vector<AlignTransform>& transforms,
                     size_t count);
    // Whether the HDR and 3D dialogs are there to hand over to.
    bool CanMergeHdr() const { return static_cast<bool>(multiPhoto.makeHdrDialog); }
    bool CanMerge3D() const { return static_cast<bool>(multiPhoto.makeStereoDialog); }
    MultiPhotoServices multiPhoto;

private:
    void Log(const std::string& line);
    // The first selected item and the further selected photos with their
    // thumbnail checks and questions; false when the command ends.  HDR
    // compares sizes only and gets each shot's mean luminance.
    bool GatherShots(bool sizeOnly, std::vector<MultiPhotoShot>& shots, std::vector<int>* luminances);
    // Loads the reference at full size and aligns every other shot to it;
    // false when the command ends.
    bool AlignShots(const std::vector<MultiPhotoShot>& shots, size_t reference, std::vector<AlignTransform>& transforms);
    AlignOutcome AlignShot(const PixelBuffer8& reference, const PixelBuffer8& shot, const std::u16string& caption,
                           AlignTransform* transform);
    // Notes the progress box a merge runs in (for the trace); 1 when the
    // message was the merge's.
    int OnMultiPhotoMessage(const SpriteMessage& msg);
    ProgressRunOutcome RunInProgressBox(CAlgorithm* algorithm, const std::u16string& caption);
    void SayText(const char16_t* key, const char16_t* fallback, bool error = false);
    // The smallest side the aligner takes.
    int32_t AlignMinimumSide() const;
    void SayCannotOpen(const MultiPhotoShot& shot);
    void ShowBusy(bool on);
    void CycleViewMode();
    void CycleSortOrder();
};
