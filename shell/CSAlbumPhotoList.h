#pragma once
// The album's thumbnail grid: the photo list that the folder panel fills,
// with the photo database's facts about each photo, the album's sort orders
// and view modes, and its own background (black, the camera corner).
#include <map>
#include <string>
#include <string_view>

#include "core/PixelBuffer8.h"
#include "ui/views/CSPhotoList.h"

class CSAlbumPage;
class CSAlbumPreview;

// What the photo database knows of a photo, as the album list shows it.
struct PhotoFacts {
    uint16_t width = 0, height = 0;
    URational exposureTime, fNumber;
    uint16_t flash = 0xFFFF, iso = 0xFFFF;
    uint32_t fileSize = 0;
    SystemTime shotDate;
};

constexpr uint32_t kKeyF5 = 0x74;

// CountSelected kinds.
constexpr int kCountPhotos = 1;
constexpr int kCountFolders = 2;

class CSAlbumPhotoList : public CSPhotoList {
public:
    int OnCreate() override;
    void Release(int flag) override;
    void DrawBackground() override;
    int OnKeyDown(uint32_t key, int repeat, uint32_t flags) override;
    // The list's hot keys (once it is created and registered).
    void AddHotKeys();

    // A new item; a photo's size, camera values and shot date come from the
    // photo database when it holds the file, its modification time from the
    // file.  Null when no item could be made.
    CPhotoItem* AddPhotoItem(int type, std::u16string_view path);
    // A folder listing's look-ups: the database's facts about the photos of
    // `folder` read in one walk, used by AddPhotoItem until the end of the
    // listing (a look-up of its own walks the whole database per photo).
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

    CSAlbumPage* album = nullptr;  // set by the page before creation
    std::u16string listingFolder;  // while a listing runs
    std::map<std::u16string, PhotoFacts> listingFacts;
    PixelBuffer8 cameraImage;      // "camera.png"
};
