/*
 * Fills the album grid with photo items and joins to each what the photo database and the file
 * system know of it. For a whole folder, BeginFolderListing reads the facts in one walk,
 * AddPhotoItem takes them from listingFacts, and EndFolderListing drops them; outside a listing
 * AddPhotoItem asks the database itself. Item access here takes the list's lock, and AddPhotoItem
 * adds the thumbnail loader's locks while it writes the facts.
 */
#include "shell/CSAlbumPhotoList.h"

#include <algorithm>

#include "platform/FileSystem.h"
#include "platform/SystemTime.h"
#include "platform/VirtualKeys.h"
#include "platform/WideString.h"
#include "shell/CSAlbumPage.h"
#include "shell/PhotoDatabase.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/views/CHelpLoaderThread.h"
#include "ui/window/CRenderWindow.h"


int CSAlbumPhotoList::OnCreate()
{
    if (!CSPhotoList::OnCreate()) return 0;
    // The list counts as not created when the corner image cannot be loaded.
    return cameraImage.LoadFile(UIResource().Painter().GetSkinPath(u"camera.png")) ? 1 : 0;
}

void CSAlbumPhotoList::Release(int flag)
{
    // Release(0) only empties the list (DeleteAllItems): the keys stay.
    if (flag && window) window->RemoveHotKeys(this);
    CSPhotoList::Release(flag);
}

void CSAlbumPhotoList::DrawBackground()
{
    CListSprite::DrawBackground();
    if (cameraImage.pixels)
        AlphaBlendImage(backBuffer, cameraImage, backBuffer.width - cameraImage.width,
                        backBuffer.height - cameraImage.height, 0, 256);
}

void CSAlbumPhotoList::AddHotKeys()
{
    // F5 reaches the list while the album shows, with or without the focus.
    if (window) window->AddHotKey(this, kKeyF5, 0, 0);
}

int CSAlbumPhotoList::OnKeyDown(uint32_t key, int repeat, uint32_t flags)
{
    if (key == kKeyF5) {
        if (album) album->Refresh();
        return 1;
    }
    return CSPhotoList::OnKeyDown(key, repeat, flags);
}

namespace {

// What the database knows of a photo: size, camera values, file size, the
// shot date (day only).
PhotoFacts FactsOfRecord(const PhotoRecord& r)
{
    PhotoFacts facts;
    facts.width = r.Width();
    facts.height = r.Height();
    // Without camera data the file size and the shot date keep their defaults too; only width and
    // height are filled.
    if (r.HasCameraData()) {
        if (r.ExposureDenominator() != 0) facts.exposureTime = {r.ExposureNumerator(), r.ExposureDenominator()};
        facts.flash = static_cast<uint16_t>(r.Flash());
        // 0xFFFF stands for an unknown value, so a real one is capped just below it: ISO 102400 is
        // kept as 65534, and a stored 0 becomes 0xFFFF.
        facts.iso = r.Iso() == 0 ? 0xFFFF : static_cast<uint16_t>(std::min<uint32_t>(r.Iso(), 0xFFFE));
        // The record holds ten times the f-number: 28 becomes 28/10, that is f/2.8.
        if (r.FNumberX10() != 0) facts.fNumber = {r.FNumberX10(), 10};
        facts.fileSize = r.FileSize();
        if (r.Year() != 0) {
            SystemTime shot;
            shot.year = static_cast<uint16_t>(r.Year());
            shot.month = static_cast<uint16_t>(r.Month());
            shot.day = static_cast<uint16_t>(r.Day());
            facts.shotDate = shot;
        }
    }
    return facts;
}

bool DirectlyIn(std::u16string_view path, std::u16string_view folder)
{
    // The folder must end in a slash. With "/a/", the path "/a/x.jpg" passes, while "/a/b/x.jpg"
    // has a further slash and "/a/" itself is no longer than the folder.
    return path.size() > folder.size() && path.starts_with(folder) &&
           path.find(u'/', folder.size()) == std::u16string_view::npos;
}

}  // namespace

void CSAlbumPhotoList::BeginFolderListing(std::u16string_view folder)
{
    listingFolder.assign(folder);
    listingFacts.clear();
    // Without the closing slash nothing is collected. A path such as "/a/x.jpg" then fails
    // DirectlyIn for "/a", and AddPhotoItem goes to the database instead.
    if (folder.empty() || folder.back() != u'/') return;
    GetPhotoDatabase().ForEachRecord([&](PhotoRecord& r) {
        // Paths are counted in bytes, two to a UTF-16 unit. This cheap test spares copying paths
        // too short to lie in the folder.
        if (r.PathBytes() > folder.size() * 2) {
            std::u16string path = r.Path();
            if (DirectlyIn(path, folder)) listingFacts.emplace(std::move(path), FactsOfRecord(r));
        }
        return true;
    });
}

void CSAlbumPhotoList::EndFolderListing()
{
    listingFolder.clear();
    listingFacts.clear();
}

CPhotoItem* CSAlbumPhotoList::AddPhotoItem(int type, std::u16string_view path)
{
    CPhotoItem* item = AddPhoto(type, path);
    if (!item || type <= 0) return item;
    PhotoFacts facts;
    if (!listingFolder.empty() && DirectlyIn(path, listingFolder)) {
        // A photo of the listed folder that is not in the map is unknown to the database; it keeps
        // the default facts without a second search.
        if (auto it = listingFacts.find(std::u16string(path)); it != listingFacts.end()) facts = it->second;
    } else {
        PhotoDatabase& db = GetPhotoDatabase();
        // Held until FactsOfRecord has copied the values, since the record is read through the
        // pointer that Find returned.
        CriticalLock g(db.lock);
        if (uint8_t* bytes = db.Find(path)) facts = FactsOfRecord(PhotoRecord(bytes));
    }
    SystemTime modified;
    // The file is asked before the locks below are taken, so they are not held during disk access.
    if (const auto seconds = fsys::ModifiedTime(ToUtf8(path))) modified = SystemTimeFromUnixUtc(*seconds);
    CriticalLock g(lock);
    ThumbnailLoaderLocks l;
    PhotoMetadata& info = item->info;
    info.width = facts.width;
    info.height = facts.height;
    info.exposureTime = facts.exposureTime;
    info.flash = facts.flash;
    info.iso = facts.iso;
    info.fNumber = facts.fNumber;
    info.fileSize = facts.fileSize;
    info.dateTaken = facts.shotDate;
    info.dateDigitized = facts.shotDate;
    info.fileTime = modified;
    item->listedTime = modified;
    return item;
}

CPhotoItem* CSAlbumPhotoList::GetItem(int index)
{
    CriticalLock g(lock);
    // The lock covers only this look-up. The caller must see to it that the item is not removed
    // while the pointer is in use.
    if (index < 0 || static_cast<size_t>(index) >= items.size()) return nullptr;
    return static_cast<CPhotoItem*>(items[size_t(index)]);
}

void CSAlbumPhotoList::SetSortOrder(int order)
{
    // An unknown order is ignored, and choosing the present one does not sort again.
    if (order < kSortByName || order > kSortByFileTime || order == sortKey) return;
    sortKey = order;
    SortItems();
}

int CSAlbumPhotoList::CountSelected(int kinds)
{
    CriticalLock g(lock);
    int n = 0;
    for (const CListItem* base : items) {
        const auto* item = static_cast<const CPhotoItem*>(base);
        if (!item->selected) continue;
        const bool folder = item->type == kPhotoItemFolder;
        // The kinds are bits: 3 counts photos and folders together.
        if ((folder && (kinds & kCountFolders)) || (!folder && (kinds & kCountPhotos))) ++n;
    }
    return n;
}

CPhotoItem* CSAlbumPhotoList::FirstSelectedPhoto(int* index)
{
    CriticalLock g(lock);
    for (size_t i = 0; i < items.size(); ++i) {
        auto* item = static_cast<CPhotoItem*>(items[i]);
        if (item->selected && item->type != kPhotoItemFolder) {
            // The index counts folders as well: a folder followed by a selected photo gives 1.
            if (index) *index = static_cast<int>(i);
            return item;
        }
    }
    if (index) *index = -1;
    return nullptr;
}

// ------------------------------------------------------------ the preview

int CSAlbumPhotoList::LoadPreviewList(int index, CSAlbumPreview* preview)
{
    if (!preview) return 0;
    preview->ClearPaths();
    std::u16string chosen;
    for (size_t i = 0; i < ItemCount(); ++i) {
        const CPhotoItem* item = GetItem(static_cast<int>(i));
        if (!item || item->type == kPhotoItemFolder) continue;
        preview->AddPath(item->path);
        // The index is a place in the list, not among the photos. With a folder, a and b in the
        // list, index 2 hands over a and b and chooses b; an index on the folder chooses nothing
        // and the result is 0.
        if (static_cast<int>(i) == index) chosen = item->path;
    }
    if (chosen.empty()) return 0;
    return preview->ShowPath(chosen);
}
