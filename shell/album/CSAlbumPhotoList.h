#pragma once
// The album's thumbnail grid: the photo list that the folder panel fills,
// with the photo database's facts about each photo, the album's sort orders
// and view modes, and its own background (black, the camera corner).  It is
// also where the user works on the files: the context menu (which fills the
// album menu's photo sub-menu too), deleting to the trash, copy, cut and
// paste, drops into the shown folder, renaming a folder, lossless turns, the
// information tip over a thumbnail and the launchers of the editor and the
// photo dialogs.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/metadata/BatchFileRecord.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/files/FileOperations.h"
#include "ui/views/CSPhotoList.h"

class CSAlbumPage;
class PhotoRecord;
class CSearchNode;
class CSAlbumPreview;
class PixelBuffer16;

// Commands of the photo context menu (and the album's photo sub-menu).
enum PhotoListCommand : int {
    kCmdPhotoView = 101,
    kCmdPhotoEdit = 102,
    kCmdPhotoBatch = 103,
    kCmdRotateLeft = 104,
    kCmdRotateRight = 105,
    kCmdRotateByExif = 106,
    kCmdPhotoRename = 107,
    kCmdPhotoDelete = 108,
    kCmdFileCopy = 109,
    kCmdFileCut = 110,
    kCmdFilePaste = 111,
    kCmdPhotoProperties = 112,
    kCmdPhotoTags = 113,
    kCmdPasteTags = 121,
    kCmdNewFolderInPanel = 122,
    kCmdBatchPrint = 131,
    kCmdEditStartMode1 = 132,
    kCmdEditStartMode2 = 133,
};

// What the photo database knows of a photo, as the album list shows it.
struct PhotoFacts {
    uint16_t width = 0, height = 0;
    URational exposureTime, fNumber;
    uint16_t flash = 0xFFFF, iso = 0xFFFF;
    uint32_t fileSize = 0;
    SystemTime shotDate;
};

constexpr uint32_t kKeyF2 = 0x71;
constexpr uint32_t kKeyF5 = 0x74;
constexpr int kFolderNameUnits = 31;  // a folder's new name

// CountSelected kinds.
constexpr int kCountPhotos = 1;
constexpr int kCountFolders = 2;

class CSAlbumPhotoList : public CSPhotoList {
public:
    int OnCreate() override;
    void Release(int flag) override;
    void DrawBackgroundRows(int top, int bottom) override;
    int PinnedBackgroundRows() const override;
    // Draws as the list does; with BRISVANE_TRACE=1 a frame that changed the
    // list is logged with its scroll position, the photos in view and those
    // still waiting for their thumbnails ("album list drawn: top= photos=
    // waiting= at=").
    int Draw(uint32_t tick) override;
    int OnKeyDown(uint32_t key, int repeat, uint32_t flags) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnLButtonDblClk(int x, int y, uint32_t flags) override;
    int OnRButtonDown(int x, int y, uint32_t flags) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    int OnDragQuery(int x, int y) override;
    int OnDropFiles(int x, int y, const std::vector<std::u16string>& files) override;
    void BuildContextMenu(CSMenu& menu) override;
    // The list's hot keys (once it is created and registered): Esc, F2, F5.
    void AddHotKeys();

    // A new item; a photo's size, camera values and shot date come from the
    // photo database when it holds the file, its modification time from the
    // file.  Null when no item could be made.
    CPhotoItem* AddPhotoItem(int type, std::u16string_view path);
    // As above, with the file's modification time (seconds since 1970) the
    // folder's listing read already, so the file is not looked at again.
    CPhotoItem* AddPhotoItem(int type, std::u16string_view path, int64_t modified);
    // The same with the database's facts already at hand (the catalogue
    // search reads them in its own walk).
    CPhotoItem* AddPhotoItem(int type, std::u16string_view path, const PhotoFacts& facts);
    CPhotoItem* AddPhotoItem(int type, std::u16string_view path, const PhotoFacts& facts,
                             std::optional<int64_t> modified);
    // What the database knows of a record, as the list shows it.
    static PhotoFacts FactsOf(const PhotoRecord& record);
    // What the database knows of a photo: from the folder's listing walk while
    // one runs, else its own record.
    PhotoFacts FactsForListing(std::u16string_view path);
    // A folder listing's look-ups: the database's facts about the photos of
    // `folder` read in one walk, used by AddPhotoItem until the end of the
    // listing (a look-up of its own walks the whole database per photo).
    // The items AddPhotoItem makes meanwhile join the list at the end, in
    // the order they were made, in one step (AddPhotoItem still returns
    // each; ItemCount and GetItem see them only then).
    void BeginFolderListing(std::u16string_view folder);
    void EndFolderListing();
    // The item at an index, or null.
    CPhotoItem* GetItem(int index);
    // 0 name, 1 photo date, 2 modification time; re-sorts when it changes.
    void SetSortOrder(int order);
    int SortOrder() const { return sortKey; }
    // Selected items: photos with kCountPhotos, folders with kCountFolders.
    int CountSelected(int kinds);
    // The first selected photo item (folders skipped) and its index.
    CPhotoItem* FirstSelectedPhoto(int* index = nullptr);
    // Hands the preview every photo of the list in list order and shows the
    // one at `index`.  1 when that photo could be loaded.
    int LoadPreviewList(int index, CSAlbumPreview* preview);

    // The commands of the context menu; 1 when the command is the list's.
    int OnCommand(int command);
    // The information tip of an item (its serial) while the pointer rests
    // on it; show 0 or a gone item hides it.
    // The pointer's hover ends (the preview or a popup came over the list):
    // no item stays lit, no tip stays up.
    void EndHover();
    void ShowInfoTip(int show, intptr_t itemSerial);
    // The tip's lines ("\r\n" between them) for a file item: name, size,
    // camera values, shot date as stored, file time in local time.  Empty
    // for a folder.
    static std::u16string InfoTipText(const CPhotoItem& item);
    // The selected files and folders to the trash, or for good, after the
    // user's Yes to a question naming their count.  1 when done.
    int DeleteSelection(bool toTrash);
    int CopySelection();
    int CutSelection();
    // The clipboard's files into the folder panel's folder; 1 when pasted.
    int PasteFiles();
    // The clipboard's files get the selected tag word of the search panel.
    // 1 when any file was tagged.
    int PasteTags();
    // The search panel's selected node when it is a tag word, else null.
    const CSearchNode* SearchTagNode() const;
    // The selected photos to the rename dialog (through AlbumDialogs());
    // without photos, a selected folder's new name asked for and given.
    int RenameSelection();
    // Gives the folder `path` the name `name` (one plain name, never an
    // existing one).  1 when renamed; a refusal or failure is said.
    int RenameFolder(const std::u16string& path, const std::u16string& name);
    // Turns the selected JPEG files a quarter to the right or left.
    // Returns the number turned.
    int RotateLossless(bool right);
    // Turns every landscape JPEG of the list whose EXIF orientation is 6
    // or 8 upright.  Returns the number turned.
    int RotateByExif();
    // The first selected photo in the editor (start mode 0, 1 or 2).
    int EditSelected(int startMode = 0);
    void SelectAllPhotos();
    // The information dialog (command 112) and the tag dialog (command 113)
    // of the photo at an index; folders and bad indexes do nothing.
    void ShowProperties(int index);
    void EditTags(int index);
    // The records the batch, rename and batch print dialogs get.
    std::vector<BatchFileRecord> BatchRecordsOfSelection();
    // Hands the selected photos and the first one's folder to the batch
    // (through AlbumDialogs()); 1 when it ran.
    int BatchSelection();
    // Hands the selected photos (neither folders nor RAW files) to the batch
    // print (through AlbumDialogs()), after asking "RawCannotprint" when RAW
    // files were among them; 1 when it printed.
    int BatchPrintSelection();
    std::vector<RenameEntry> RenameEntriesOfSelection();

    CSAlbumPage* album = nullptr;  // set by the page before creation
    // Seams: the Yes/No question (a ShowMessageBox result), a message, the
    // editor (path, start mode; 1 when opened) and the album preview's state.
    std::function<int(const std::u16string& text)> ask;
    std::function<void(const std::u16string& text)> say;
    std::function<int(const std::u16string& path, int startMode)> openInEditor;
    std::function<bool()> previewShown;
    // Hands a hot key to the preview while it shows; 1 when it took it.
    std::function<int(uint32_t key)> previewKey;
    std::function<void(const std::string&)> log;
    std::u16string listingFolder;  // while a listing runs
    std::map<std::u16string, PhotoFacts> listingFacts;
    bool listing = false;                 // between BeginFolderListing and its end
    std::vector<CListItem*> listingItems;  // made by the listing, not yet in the list
    PixelBuffer8 cameraImage;      // "camera.png"
    PixelBuffer8 denseCameraImage; // the same at the list's density, when it draws dense
    intptr_t tipSerial = 0;        // the item whose tip is shown
    std::vector<uint32_t> turnedSerials;  // turned items whose new thumbnail is awaited

private:
    int Ask(const std::u16string& text);
    void Say(const std::u16string& text);
    void Log(const std::string& line);
    // A new item: at once in the list, or while a listing runs among the
    // listing's items.
    CPhotoItem* NewPhoto(int type, std::u16string_view path);
    // Drops an item's pictures so that it is loaded and drawn anew.
    void ReloadThumbnail(uint32_t itemSerial, const std::u16string& path);
    fileops::OverwriteQuestion ReplaceQuestion();
    // Calls `visit` for each selected file item (no folders), under the lock.
    void ForEachSelectedFile(const std::function<void(const CPhotoItem&)>& visit);
};
