#pragma once
// The album's thumbnail grid: the photo list that the folder panel fills,
// with the photo database's facts about each photo, the album's sort orders
// and view modes, and its own background (black, the camera corner).
#include <string_view>

#include "core/PixelBuffer8.h"
#include "ui/views/CSPhotoList.h"

class CSAlbumPage;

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
    // The item at an index, or null.
    CPhotoItem* GetItem(int index);
    // 0 name, 1 photo date, 2 modification time; re-sorts when it changes.
    void SetSortOrder(int order);
    int SortOrder() const { return sortKey; }
    // Selected items: photos with kCountPhotos, folders with kCountFolders.
    int CountSelected(int kinds);
    // The first selected photo item (folders skipped) and its index.
    CPhotoItem* FirstSelectedPhoto(int* index = nullptr);

    CSAlbumPage* album = nullptr;  // set by the page before creation
    PixelBuffer8 cameraImage;      // "camera.png"
};
