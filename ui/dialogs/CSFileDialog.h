#pragma once
// The file chooser: a modal sprite dialog that opens one file, several
// files, saves a file or chooses a folder.  Places on the left, the folder's
// folders and matching files (with thumbnails from the loader threads) in
// the middle, a preview of the selected photo on the right, the path field
// below.  The program asks through ChooseFiles (ui/dialogs/FileRequest.h), never by
// making this dialog itself.
//
// The path field takes a name, a relative or absolute path, "~/...", or a
// pattern ("*.png") that filters the list.  Enter opens a typed or selected
// folder, else answers; Esc cancels; Backspace in the list or the places goes
// to the parent folder; letters typed in the list select the next item whose
// name starts with them.  Saving asks before replacing a file and refuses a
// missing or unwritable folder, staying open.
#include <string>
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "ui/dialogs/CDialogSprite.h"
#include "ui/controls/COwnedMenu.h"
#include "ui/controls/CSMenu.h"
#include "ui/views/CSPhotoList.h"
#include "ui/dialogs/FileRequest.h"

class CSEditSprite;
class CFlatSimpleList;
class CSPicView;
class CSStaticText;

// The chooser's list: a photo list with type-to-find, Backspace for the
// parent folder (SPM_TREE_BACK to the parent) and thumbnail arrivals passed
// on to the parent.
class CFileListSprite : public CSPhotoList {
public:
    static constexpr uint32_t kFindPauseMs = 1000;  // a longer pause starts a new search

    int OnChar(uint32_t character, int repeat, uint32_t flags) override;
    int OnKeyDown(uint32_t key, int repeat, uint32_t flags) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    // Selects the first item from the selected one on (the next one for a
    // one-letter search) whose label starts with prefix; its index or -1.
    int FindByPrefix(const std::u16string& prefix, bool fromNext);

    std::u16string typed;
    uint32_t lastTypedMs = 0;
};

class CSFileDialog : public CDialogSprite {
public:
    static constexpr int kTemplate = 240;
    enum ControlId : int {
        kUpButton = 1101,
        kSortNameButton = 1102,
        kSortDateButton = 1103,
        kHiddenCheck = 1104,
        kFilterButton = 1105,
        kFolderText = 1106,
        kPlacesArea = 1120,
        kListArea = 1121,
        kPreviewArea = 1122,
        kPathArea = 1123,
    };
    // Menu commands of the filter menu: this plus the filter's index.
    static constexpr int kFilterCommand = 100;

    // Builds the dialog for a request and finds where it starts.  1 or 0.
    int Create(const FileRequest& request);
    int OnInitDialog() override;
    void OnOK() override;
    void OnCommand(int id) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void SetInitialFocus() override;
    void Release(int flag) override;

    // Lists a folder (the path field keeps its text).  0 when it is not a
    // folder that can be read.
    int OpenFolder(const std::u16string& path);
    void GoToParent();
    void SetSortKey(int key);
    void SetShowHidden(bool shown);
    // Makes filter `index` the chosen one (a typed pattern is dropped).
    void ChooseFilter(int index);
    // Lists the current folder again.
    void RefreshList();
    // The path field's text, and a new one.
    std::u16string PathText();
    void SetPathText(const std::u16string& text);
    // Full paths of the selected list items (folders too).
    std::vector<std::u16string> SelectedPaths(bool* anyFolder = nullptr);
    // The patterns files are listed by: a typed pattern, else the chosen
    // filter's.
    std::vector<std::u16string> ActivePatterns() const;

    FileRequest request;
    FileAnswer answer;
    std::vector<FileFilter> filters;
    int filterIndex = 0;
    std::u16string typedPattern;
    std::u16string folder;      // the folder listed
    std::u16string startName;   // the name the path field starts with
    std::u16string preselect;   // folder mode: the folder selected at the start
    std::u16string home;
    std::vector<FilePlace> places;
    bool showHidden = false;

    COwnedMenu filterMenu;  // the filters, opened by the filter button
    // Made by OnInitDialog as children (deleted with them).
    CFileListSprite* list = nullptr;
    CSEditSprite* pathField = nullptr;
    CFlatSimpleList* placesList = nullptr;
    CSPicView* preview = nullptr;
    PixelBuffer8 previewPicture;
    uint32_t previewSerial = 0;  // the item the preview shows

private:
    // Enter or OK with a typed text, with names to open, with a path to save;
    // each ends the dialog through Finish or complains and leaves it open.
    void AcceptTyped(const std::u16string& text);
    void AcceptOpen(const std::vector<std::u16string>& names);
    void AcceptSave(std::u16string path);
    void Finish(std::vector<std::u16string> paths);
    void Complain(std::u16string_view key, const std::u16string& path);
    void OnSelectionChanged();
    void OnActivate(int index);
    void UpdatePreview(uint32_t serial);
    void UpdateFolderText();
    void UpdateFilterButton();
    void OpenFilterMenu();
    std::u16string FullPath(const std::u16string& name) const;
};
