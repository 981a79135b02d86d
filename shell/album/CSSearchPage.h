#pragma once
// The album's catalogue search page: a tree whose nodes stand for sets of
// photos of the photo database (by year and month of shooting, by GPS
// position, by tag word, by file type, and the user catalogues that the user
// defines with conditions), a toolbar for the user catalogues, and a busy
// ring while the photo scan runs.  Selecting a node lists its photos in the
// album's photo list (at most 512; a line then says how many matched).  The
// generated nodes are built anew each time the photo scan reports its end;
// the user catalogues live in "UserSearchTree.db" beside "PhotoScan.db".
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/pixels/ImageList.h"
#include "shell/catalog/CSSearchTree.h"
#include "shell/catalog/CSearchNode.h"
#include "shell/catalog/CatalogSearch.h"
#include "shell/catalog/GpsNameList.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/controls/CSStaticText.h"
#include "ui/controls/CSTabPage.h"
#include "ui/window/layers/CSProgress.h"

class CSAlbumPage;
class CSAlbumPhotoList;

class CSSearchPage : public CSTabPage {
public:
    enum ChildId : int { kToolbarId = 100, kProgressId = 101, kTreeId = 102, kStatusId = 103 };
    enum ToolbarCommand : int {
        kToolCreateCatalog = 11,
        kToolSetupCatalog = 12,
        kToolRemoveCatalog = 13,
        kToolRefresh = 14,
        kToolRenameGps = 15,
    };
    // Frames of "searchnode.png" (16 px each).
    enum NodeIcon : int { kIconTime = 0, kIconCatalogs = 1, kIconTags = 2, kIconTagWord = 3, kIconFileTypes = 7,
                          kIconGps = 8 };
    static constexpr int kNodeIconWidth = 16;
    static constexpr int kToolIconWidth = 24;

    CSSearchPage();
    ~CSSearchPage() override;

    // Creates the page and takes over the photo scan's notices.
    int Create(CSprite* parent, CRenderWindow* window, int id, int left, int top, int right, int bottom,
               int z) override;
    int OnCreate() override;
    void SetPosition(int x, int y, int width, int height) override;
    void Release(int flag) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;

    // Builds every generated node anew from the photo database, reads the
    // user catalogues the first time, and finds the selected node again by
    // its captions (or clears the selection).
    void RebuildNodes();
    // Lists the selected node's photos: with clearing afresh, without
    // (refresh) keeping the items of photos still listed.
    void FillPhotoList(int clear);
    void UpdateToolbar();
    // Whether a toolbar command (kTool...) applies to the selected node.
    bool CommandEnabled(int id) const;
    // The tree's right-click menu: the toolbar's commands, each enabled as
    // its button is.  Chosen items come back as SPM_MENU_COMMAND.
    void BuildNodeMenu(CSMenu& menu) const;
    // Selects the node and opens the menu at a window point.
    int PopupNodeMenu(CSearchNode* node, int x, int y);
    // The toolbar's catalogue commands.  1 when something changed.
    int CreateCatalog();
    int SetupCatalog();
    int RemoveCatalog();
    int SaveCatalogs();
    // Reads "UserSearchTree.db" into the catalogue root when it has no
    // catalogues yet.
    void LoadCatalogs();
    // The selected node, or null.
    CSearchNode* SelectedNode() const;
    // Selects a node (null clears) and lists it as a selection by the user
    // would.
    void SelectNode(CSearchNode* node);
    // The tag-word nodes' parent: the tag dialog offers its children's words.
    const CSearchNode* TagRoot() const { return tagRoot; }
    // The file of the user catalogues.
    std::string CatalogPath() const;
    // The captions from the top-level node down to `node`.
    static std::vector<std::u16string> CaptionPath(const CSearchNode* node);
    // The node at the end of a caption path below `from`, or null.
    static CSearchNode* FindByCaptionPath(CSearchNode& from, const std::vector<std::u16string>& path);
    // Where a node's row lies in the window (the end-to-end tests click
    // there): a log line "search node: <captions> x=.. y=..".
    void LogNodePlaces();

    CSProgress progress;
    CSearchNode root;  // the page's invisible root
    CSearchNode* timeRoot = nullptr;
    CSearchNode* tagRoot = nullptr;
    CSearchNode* typeRoot = nullptr;
    CSearchNode* gpsRoot = nullptr;
    CSearchNode* catalogRoot = nullptr;
    int64_t selectedSerial = 0;
    ImageList nodeIcons;
    ImageList toolIcons;
    std::string catalogPath;  // empty: beside "PhotoScan.db"
    CPanelSprite toolbar;
    CSStaticText status;  // how many matched when the list was cut
    CSAlbumPhotoList* photoList = nullptr;  // set by the album page
    CSAlbumPage* album = nullptr;
    CSSearchTree tree;
    CatalogFillResult lastFill;
    bool catalogsLoaded = false;

    // Seams: messages (OK), the Yes/No question (true for Yes), log lines,
    // the stored name of a GPS node's conditions ("" for none) and its
    // renaming.
    std::function<void(const std::u16string&)> say;
    std::function<bool(const std::u16string&)> askYesNo;
    std::function<void(const std::string&)> log;
    std::function<std::u16string(const SearchCriteria&)> gpsName;
    std::function<int(CSearchNode* node)> renameGps;

private:
    void Log(const std::string& line);
    void Say(const std::u16string& text);
    // The tree's rows anew from the root, the selected node kept selected.
    void RebuildRows();
    void ShowScanRing(bool shown);
    void ShowStatus();
    CSearchNode* AddTopNode(const char16_t* key, const char16_t* fallback, int icon);
};

// Gives the search page its GPS names: the stored name of each area and spot
// node, and the renaming of its tool bar's "RenameGPS" button.  Without
// `names` the program's list is used, read when a name is first needed.
void AttachGpsNames(CSSearchPage& page, GpsNameList* names = nullptr, GpsNamePrompt ask = {});
