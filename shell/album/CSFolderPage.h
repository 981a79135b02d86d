#pragma once
// The album's folder panel: back, forward, up, new-folder and favourites
// buttons, the folder tree of the roots (the file system, the home folder,
// mounted volumes) with photo-count badges, and the breadcrumb of the shown
// folder.  Choosing a folder lists it in the album's photo list, hands it to
// the folder watch, records it in the visited list and makes it the last
// folder of the settings, shown again at the next start.
#include <functional>
#include <string>
#include <vector>

#include "core/pixels/ImageList.h"
#include "platform/files/MountTable.h"
#include "shell/album/CFolderNode.h"
#include "shell/album/CSFolderTree.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/COwnedMenu.h"
#include "ui/controls/CSMenu.h"
#include "ui/controls/CSTabPage.h"
#include "ui/dialogs/FileRequest.h"

class CSAlbumPage;
class CSAlbumPhotoList;

class CSFolderPage : public CSTabPage {
public:
    enum ChildId : int {
        kTreeId = 2,
        kBackId = 13,
        kForwardId = 14,
        kUpId = 15,
        kFavoritesId = 16,
        kTagId = 17,
        kNewFolderId = 18,
        kListingFullId = 19,  // posted: the "only the first entries" notice
        kFavoritesMenuId = 100,
    };
    // The favourites menu's commands: add, manage, then one per favourite.
    enum FavoritesCommand : int { kCmdAddFavorite = 101, kCmdManageFavorites = 102, kCmdFirstFavorite = 103 };
    static constexpr size_t kFavoriteNameUnits = 31;
    enum Action : int { kBack = 0, kForward = 1, kUp = 2, kFavorites = 3, kNewFolder = 5 };
    static constexpr size_t kNewFolderNameUnits = 31;

    CSFolderPage();
    ~CSFolderPage() override;

    int OnCreate() override;
    void SetPosition(int x, int y, int width, int height) override;
    int Draw(uint32_t tick) override;
    void Release(int flag) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;

    // The roots and the first folder (the last one shown, else the
    // pictures folder, else home).  0 when the tree's icons are missing.
    int InitRootFolder();
    // Selects the folder of a path in the tree and shows it.  0 for an empty
    // path, one that is no folder or one under no root (nothing changes).
    int GoToPath(std::u16string path);
    // Opens a folder chosen in the photo list.  A link to a folder opens the
    // folder it points to; a loop of links, or a folder that cannot be
    // reached, is said with its path.  1 when it is shown.
    int OpenFolder(const std::u16string& path);
    // The node of a path below `node`, listing the levels on the way; null
    // when a level does not hold the next folder.
    CFolderNode* ExpandToPath(CFolderNode* node, const std::u16string& path);
    void ShowFolder(CFolderNode* node);
    // Lists the shown folder into the photo list: with fullReload afresh,
    // else keeping the items (and thumbnails) of unchanged files.
    void ListFolderPhotos(int fullReload);
    // Reads the shown folder's sub-folders again and reselects it.
    void RefreshFolder();
    // The album's refresh and the tree's (after a change notice or a new
    // folder).
    void ReloadCurrentFolder();
    void Navigate(int action);
    void UpdateNavButtons();
    void OnNodeExpanded(CFolderNode* node);
    // Asks for a name and makes that folder in the shown one.
    void NewFolder();
    // Makes a folder `name` in the shown one; 1 when made.  A name that is
    // not one plain name, or a failure, is said (`say`) and gives 0.
    int MakeFolder(const std::u16string& name);
    // The favourites button: with no favourites it asks for one at once,
    // otherwise it opens the favourites menu below its top-right corner.
    void ShowFavorites();
    void OnFavoritesCommand(int id);
    // Asks for a name and keeps the shown folder as a favourite under it.
    // 1 when added; a refusal is said.
    int AddFavorite();
    // Keeps the shown folder as a favourite named `name`; 1 when added,
    // otherwise it says why not.
    int AddFavoriteNamed(const std::u16string& name);
    // The places this page offers every file chooser: the tree's roots, then
    // the favourites.
    void AddFilePlaces(std::vector<FilePlace>& places) const;
    // The management dialog (rename, delete) over the favourites.
    void ManageFavorites();
    // Brings the roots up to date with the mount table: roots that went
    // away are removed, new volumes added; the shown folder stays when it
    // can.  1 when anything changed.
    int RescanRoots();
    // Files dropped on a folder of the tree or the list: the image files
    // among them are moved or copied there as DropActionFor says, or as
    // `shown` says when the drop was answered with an action (the one the
    // user saw: a WindowBackend::kFileDrag* value, 0 when unknown).
    int DropFilesInto(const std::u16string& folder, const std::vector<std::u16string>& files, int shown = 0);
    // What a drop of these files into `folder` does: kFileDragMove when the
    // first one and the folder both lie on fixed roots, kFileDragCopy
    // otherwise, or when the files are not known yet; kFileDragNone when
    // none of the known files would go there.
    int DropActionFor(const std::u16string& folder, const std::vector<std::u16string>& files) const;
    // The image files of a drop that may go into `folder`: existing
    // regular files of a known image type, not already in that folder.
    // Whether a folder's entries can be listed (read and search permission).
    static bool IsReadableFolder(const std::u16string& folder);
    static std::vector<std::u16string> PlanDrop(const std::u16string& folder, const std::vector<std::u16string>& files);

    CFolderNode* CurrentNode() const { return current; }
    std::u16string CurrentPath() const { return current ? current->GetPath() : std::u16string(); }

    CFolderNode root;
    CFolderNode* current = nullptr;
    std::vector<std::u16string> visited;
    int visitedIndex = -1;
    ImageList icons;  // "foldertree.png"
    ImageList denseIcons;  // the same at the tree's density, when it draws dense

    CSFolderTree tree;
    CSButton backButton, forwardButton, upButton, favoritesButton, newFolderButton;
    CSFolderTag tag;
    COwnedMenu favoritesMenu;

    CSAlbumPhotoList* photoList = nullptr;
    CSAlbumPage* album = nullptr;
    // Seams: the mount table, log lines, messages, the overwrite question.
    std::function<std::vector<mounts::Root>()> readRoots = mounts::ReadRoots;
    std::function<void(const std::string&)> log;
    std::function<void(const std::u16string&)> say;
    std::function<int(const std::u16string&)> askReplace;  // 1 replace, 0 skip, -1 stop
    // The management dialog; the program installs CFavManageDlg.
    std::function<void()> manageFavorites;

private:
    void Log(const std::string& line);
    void Say(const std::u16string& text);
    // The notice of a listing cut at the edition's limit.  While the window
    // does not draw yet (the start-up restores the last folder before the
    // first frame) a modal box would stand unseen: the notice waits in the
    // queue and shows once the window draws.
    void SayListingFull();
    void ShowListingFull();
    void ShowBusy(bool shown);
    void LogTreePlace();
    // The roots shown anew: no visited folders, none shown.
    void ShowRootsAfresh();
};

// After files were moved into `folder` (which ends in "/"): the photo
// database's records of those that left their place follow them.  The
// number of records moved.
int FollowMovedRecords(const std::vector<std::u16string>& sources, const std::u16string& folder);
