#pragma once
// The list sprite specialised for files and folders: every item knows its
// full path, file type and the photo's metadata, shows a placeholder until
// the thumbnail loaders deliver its picture, and carries a file-type badge
// (and, in tile view, the photo's date).  Sorted by name, photo date or file
// time, folders always first.  A folder listed again parks its items in a
// reuse pool, so thumbnails of unchanged files survive the refresh.
//
// Items are registered in the live-sprite registry; the loaders name them
// by serial.  Item metadata is read and written under the two loader locks.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/codec/ImageFile.h"
#include "core/pixels/ImageList.h"
#include "core/metadata/PhotoMetadata.h"
#include "ui/views/CListSprite.h"

// Type code of a folder item (files use the image file type codes).
constexpr int kPhotoItemFolder = -2;

// Sort keys.
enum : int {
    kSortByName = 0,
    kSortByPhotoDate = 1,
    kSortByFileTime = 2,
    kSortByShownDate = 3,  // the date an item shows in tile view, newest first (the file chooser's)
};

class CPhotoItem : public CListItem {
public:
    CPhotoItem();
    ~CPhotoItem() override;

    std::u16string path;  // in full
    int type = kImageTypeUnknown;  // file type code, or kPhotoItemFolder
    PhotoMetadata info;
    Rect badgeRect;
    SystemTime listedTime;  // the file time the list was last given
    int requested = 0;      // a thumbnail request is queued
};

class CSPhotoList : public CListSprite {
public:
    CSPhotoList();
    ~CSPhotoList() override;

    int OnCreate() override;
    void Release(int freeAll) override;
    int OnSetCursor(int x, int y) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    // Keeps the first n items in their order; the rest are freed.
    void KeepFirstItems(size_t n);
    void SortItems() override;
    int DrawItem(int index) override;
    CListItem* CreateItem() override;
    void DrawItemLabel(int index, const Rect& cell, const Rect& picture) override;
    // A photo scrolled past before its thumbnail was made gives its request
    // back to the loader: the photos in view are served first, and the
    // photo asks again when it comes back into view.
    void OnItemLeftView(CListItem& item) override;

    // A new item for a file or folder (type -2); null when it cannot be made.
    // The caller lays the list out or sorts it afterwards.
    CPhotoItem* AddPhoto(int type, std::u16string_view path);
    // The same item made apart from the list, for AppendItems: a folder of
    // thousands joins the list in one step rather than one lock a file.
    CPhotoItem* MakePhoto(int type, std::u16string_view path);
    // Takes made items at the end of the list, in their order (the vector
    // is emptied).  The caller lays the list out or sorts it afterwards.
    void AppendItems(std::vector<CListItem*>& made);
    // Parks every listed item in the pool (before a folder is listed again).
    void MoveItemsToPool();
    // Takes the pooled item of the same type and path back into the list
    // (its thumbnail and metadata are dropped when the file time changed),
    // else adds a new one.  1 or 0.
    int ReuseItem(int type, std::u16string_view path, const SystemTime& fileTime);
    // Frees the items left in the pool (files that went away).
    void FreePool();
    CPhotoItem* PhotoItemAt(int index) { return static_cast<CPhotoItem*>(ItemAt(index)); }
    // The full paths of the selected items in list order: the files, and
    // with `withFolders` also the folders (never one whose name begins with
    // ".", such as the parent entry "..").
    std::vector<std::u16string> CollectSelectedPaths(bool withFolders);
    // Drags the selected files (no folders) out to other programs, to be
    // copied or moved there.  0 when no file is selected or the window
    // system cannot drag.
    int StartItemDrag() override;

    // The sort key of a date: minutes since year 0 by the calendar; 0 for
    // no date.
    static int64_t TimeKey(const SystemTime& t);
    // The comparison of a sort key: <0 when a comes first.
    static int ComparePhotos(const CPhotoItem& a, const CPhotoItem& b, int key);

    PixelBuffer8 folderPlaceholder;
    PixelBuffer8 filePlaceholder;
    // The placeholders as the items show them, scaled once for all items.
    ScaledPlaceholder folderPlaceholderScaled;
    ScaledPlaceholder filePlaceholderScaled;
    ImageList typeBadges;
    PixelBuffer8 metadataBadge;
    // The same at the list's density when it draws dense (empty otherwise);
    // the images above keep the measures in units.
    PixelBuffer8 denseFolderPlaceholder;
    PixelBuffer8 denseFilePlaceholder;
    ImageList denseTypeBadges;
    PixelBuffer8 denseMetadataBadge;
    int sortKey = kSortByName;
    std::vector<CPhotoItem*> pool;  // a taken item leaves a null behind until FreePool
    // The pool's places by path, so a folder of thousands is listed again in
    // one pass, not one walk of the pool per file.
    std::unordered_multimap<std::u16string, size_t> poolPlaces;
};
