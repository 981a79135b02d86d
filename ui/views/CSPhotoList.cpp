/*
 * Turns the base list into one of files and folders: builds items from paths, sorts them by name
 * or date, and draws badges and dates beside the labels. A relisting runs MoveItemsToPool, then
 * ReuseItem per file, then FreePool for what was not taken back; the caller then sorts or lays
 * out. DrawItem queues a thumbnail request for an item still without a picture, and the loader's
 * message reaches OnSpriteMessage, which drops the old scaling so that the next frame makes a new
 * one. The list lock guards items and pool, the loader locks icons and metadata; where both are
 * held, the list lock comes first.
 */
#include "ui/views/CSPhotoList.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "platform/system/WideString.h"
#include "platform/window/WindowBackend.h"
#include "ui/views/CHelpLoaderThread.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/SpriteRegistry.h"

namespace {

// Width in units of one cell of the badge strip; labels move right by 22 units, which leaves a gap
// of 2 after the badge.
constexpr int kBadgeWidth = 20;

// Days since 1 March of year 0 (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // The year is counted from March, so January and February belong to the year before and a leap
    // day falls at its very end.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years as well, which keeps yoe
    // within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // The fraction yields the days before each month counted from March: March 0, April (153 + 2)
    // / 5 = 31, May (306 + 2) / 5 = 61.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years hold 146097 days. 1 March 2000 has era 5 and doe 0, so the result is 730485.
    return era * 146097 + doe;
}

std::u16string_view FileNameOf(std::u16string_view path)
{
    // The result is a view into the caller's path and lives no longer than it; a path ending in a
    // slash gives an empty name.
    const size_t slash = path.find_last_of(u'/');
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// The date a file's item shows: digitized, else taken, else the file time.
const SystemTime& ShownDate(const PhotoMetadata& info)
{
    // Returns a reference into info, so the loader locks must be held until the date has been
    // copied or compared.
    return info.dateDigitized.IsSet() ? info.dateDigitized : info.dateTaken.IsSet() ? info.dateTaken : info.fileTime;
}

// The photo date of a file: digitized, else taken, else half the file time
// (so undated files come before every dated photo).
int64_t PhotoDateKey(const PhotoMetadata& info)
{
    if (info.dateDigitized.IsSet()) return CSPhotoList::TimeKey(info.dateDigitized);
    if (info.dateTaken.IsSet()) return CSPhotoList::TimeKey(info.dateTaken);
    // A file time of 1 March 2000 12:30 has the key 1051900590, halved to 525950295, which as a
    // date lies near the year 1000. Halving also keeps undated files in file-time order among
    // themselves.
    return CSPhotoList::TimeKey(info.fileTime) / 2;
}

}  // namespace

// ------------------------------------------------------------------ items

CPhotoItem::CPhotoItem() = default;

CPhotoItem::~CPhotoItem() = default;

// ---------------------------------------------------------------- the list

CSPhotoList::CSPhotoList() { labelInset = 20; }

// Parked items are no longer in the item vector, so they have to be freed through the pool.
CSPhotoList::~CSPhotoList() { FreePool(); }

// The casts from CListItem to CPhotoItem throughout this class rely on every item being made here
// or in MakePhoto. Null when memory runs out, which MakePhoto passes on.
CListItem* CSPhotoList::CreateItem() { return new (std::nothrow) CPhotoItem; }

int CSPhotoList::OnCreate()
{
    if (!CListSprite::OnCreate()) return 0;
    const CUIPainter& res = UIResource().Painter();
    // A cached scaling remembers its source by address, and that address stays the same when a new
    // picture is loaded into the placeholder, so the caches are emptied first.
    folderPlaceholderScaled = {};
    filePlaceholderScaled = {};
    if (!folderPlaceholder.LoadFile(res.GetSkinPath(u"folderthumb.png"))) return 0;
    if (!filePlaceholder.LoadFile(res.GetSkinPath(u"unknownthumb.png"))) return 0;
    if (!typeBadges.LoadStrip(res.GetSkinPath(u"imgtype.png"), kBadgeWidth)) return 0;
    if (!metadataBadge.LoadFile(res.GetSkinPath(u"exif.png"))) return 0;
    // MakePhoto and DrawItemLabel choose the dense pictures by the same density test, so a failed
    // load here fails the creation.
    if (density > 1) {
        denseTypeBadges.Free();
        if (!res.LoadSkinImage(denseFolderPlaceholder, u"folderthumb.png", density) ||
            !res.LoadSkinImage(denseFilePlaceholder, u"unknownthumb.png", density) ||
            !res.LoadSkinStrip(denseTypeBadges, u"imgtype.png", kBadgeWidth, density) ||
            !res.LoadSkinImage(denseMetadataBadge, u"exif.png", density))
            return 0;
    }
    // The loader keeps its own copy: this list may go before it does.
    return FirstThumbnailLoader().SetFailurePicture(filePlaceholder);
}

void CSPhotoList::Release(int freeAll)
{
    // Without freeAll the pool survives, and its items can still be taken back by ReuseItem.
    if (freeAll) FreePool();
    CListSprite::Release(freeAll);
}

CPhotoItem* CSPhotoList::MakePhoto(int type, std::u16string_view path)
{
    const std::u16string_view name = FileNameOf(path);
    std::u16string_view labelText = name;
    // Files lose only their last extension: "a.tar.gz" is labelled "a.tar". A leading dot is not
    // an extension, so ".profile" stays whole, and folders keep their full name.
    if (type != kPhotoItemFolder) {
        const size_t dot = name.find_last_of(u'.');
        if (dot != std::u16string_view::npos && dot > 0) labelText = name.substr(0, dot);
    }
    auto* item = static_cast<CPhotoItem*>(CreateItem());
    if (!item) return nullptr;
    item->text.assign(labelText);
    // Items point at members of this list and not at copies, so an item must not outlive the list
    // that made it.
    item->placeholder = type == kPhotoItemFolder ? &folderPlaceholder : &filePlaceholder;
    if (density > 1) item->densePlaceholder = type == kPhotoItemFolder ? &denseFolderPlaceholder : &denseFilePlaceholder;
    item->placeholderScaled = type == kPhotoItemFolder ? &folderPlaceholderScaled : &filePlaceholderScaled;
    item->type = type;
    item->path.assign(path);
    return item;
}

CPhotoItem* CSPhotoList::AddPhoto(int type, std::u16string_view path)
{
    CPhotoItem* item = MakePhoto(type, path);
    if (!item) return nullptr;
    CriticalLock g(lock);
    items.push_back(item);
    return item;
}

void CSPhotoList::AppendItems(std::vector<CListItem*>& made)
{
    {
        CriticalLock g(lock);
        // Ownership passes to the list here; the caller's vector is emptied afterwards so that no
        // item has two owners.
        items.insert(items.end(), made.begin(), made.end());
    }
    made.clear();
}

void CSPhotoList::MoveItemsToPool()
{
    CriticalLock g(lock);
    for (CListItem* item : items) {
        auto* photo = static_cast<CPhotoItem*>(item);
        // The place is pool.size() before the push, which is the index the item is about to get;
        // swapping these two lines would make every place point one too far.
        poolPlaces.emplace(photo->path, pool.size());
        pool.push_back(photo);
    }
    items.clear();
    // Notes of drawn and fading items and the hot index refer to the old list and would otherwise
    // reach items that FreePool may delete.
    ForgetShownItems();
    hotIndex = -1;
}

int CSPhotoList::ReuseItem(int type, std::u16string_view path, const SystemTime& fileTime)
{
    {
        CriticalLock g(lock);
        CPhotoItem* item = nullptr;
        // One path can be parked more than once, so each match is tried until one has the wanted
        // type and is still there.
        auto [from, to] = poolPlaces.equal_range(std::u16string(path));
        for (auto place = from; place != to; ++place) {
            CPhotoItem* candidate = pool[place->second];
            if (candidate && candidate->type == type) {
                item = candidate;
                // The slot is set to null and not erased, since erasing would shift the later
                // items away from the indexes stored in poolPlaces.
                pool[place->second] = nullptr;
                poolPlaces.erase(place);
                break;
            }
        }
        if (item) {
            {
                ThumbnailLoaderLocks l;
                if (!(item->listedTime == fileTime)) {
                    // The file was written since: its picture and metadata are stale.
                    item->icon.Free();
                    item->info.ClearItems();
                    item->info.ResetFields();
                    // With the icon empty and this flag cleared, DrawItem asks for the thumbnail
                    // again.
                    item->requested = 0;
                }
                // Written after the reset so that the new time is what remains in the metadata.
                item->info.fileTime = fileTime;
            }
            item->listedTime = fileTime;
            item->scaled.Free();
            item->changed = 1;
            item->hover = 0;  // its fade was forgotten with the old list
            items.push_back(item);
            return 1;
        }
    }
    // Nothing suitable was parked. AddPhoto puts the new item into the list first, so its times
    // are then filled in under both locks.
    CPhotoItem* item = AddPhoto(type, path);
    if (!item) return 0;
    CriticalLock g(lock);
    ThumbnailLoaderLocks l;
    item->listedTime = fileTime;
    item->info.fileTime = fileTime;
    return 1;
}

void CSPhotoList::FreePool()
{
    CriticalLock g(lock);
    // Thumbnail requests carry pointers to an item's icon and metadata, so the loader locks stay
    // held while the items are deleted.
    ThumbnailLoaderLocks l;
    for (CPhotoItem* item : pool) {
        if (!item) continue;  // taken back into the list
        item->Clear();
        delete item;  // leaves the registry on the way
    }
    pool.clear();
    poolPlaces.clear();
}

// ------------------------------------------------------ files out of the list

std::vector<std::u16string> CSPhotoList::CollectSelectedPaths(bool withFolders)
{
    std::vector<std::u16string> paths;
    CriticalLock g(lock);
    for (CListItem* base : items) {
        const auto* item = static_cast<const CPhotoItem*>(base);
        if (!item->selected || item->path.empty()) continue;
        // A folder's text is its full name, so this test leaves out ".." and also hidden folders.
        // Files whose names begin with a dot are still collected.
        if (item->type == kPhotoItemFolder && (!withFolders || item->text.starts_with(u'.'))) continue;
        paths.push_back(item->path);
    }
    return paths;
}

int CSPhotoList::StartItemDrag()
{
    WindowBackend* backend = window ? window->Backend() : nullptr;
    if (!backend) return 0;
    // The paths are copied under the list lock, which is released again before the drag, so
    // drawing is not held up while the drag runs.
    const std::vector<std::u16string> selected = CollectSelectedPaths(false);
    if (selected.empty()) return 0;
    std::vector<std::string> paths;
    paths.reserve(selected.size());
    for (const std::u16string& p : selected) paths.push_back(ToUtf8(p));
    // The drag runs until the button is released; where the files went is
    // seen by the folder watch, so the effect itself is not needed here.
    const int effect =
        backend->DragFiles(paths, WindowBackend::kFileDragCopy | WindowBackend::kFileDragMove);
    // Any effect other than unsupported counts as a drag that ran, which ends the press.
    return effect == WindowBackend::kFileDragUnsupported ? 0 : 1;
}

// ------------------------------------------------------------------ sorting

int64_t CSPhotoList::TimeKey(const SystemTime& t)
{
    if (!t.IsSet()) return 0;
    // A month or day of 0 counts as 1, and too large a value as the last allowed, so damaged dates
    // still get a key. 1 March 2000 12:30 gives 730486 * 1440 + 750 = 1051900590; seconds are
    // ignored.
    const int64_t days = DaysFromCivil(t.year, std::clamp<int>(t.month, 1, 12), std::clamp<int>(t.day, 1, 31));
    return (days + 1) * 1440 + t.hour * 60 + t.minute;  // +1: no date stays the smallest key
}

int CSPhotoList::ComparePhotos(const CPhotoItem& a, const CPhotoItem& b, int key)
{
    const bool folderA = a.type == kPhotoItemFolder, folderB = b.type == kPhotoItemFolder;
    if (folderA != folderB) return folderA ? -1 : 1;
    // Two folders skip the dates and compare by label under every key; files with equal date keys
    // fall through to the label too.
    if (!folderA) {
        if (key == kSortByPhotoDate) {
            const int64_t ka = PhotoDateKey(a.info), kb = PhotoDateKey(b.info);
            if (ka != kb) return ka < kb ? -1 : 1;
        } else if (key == kSortByFileTime) {
            const int64_t ka = TimeKey(a.info.fileTime), kb = TimeKey(b.info.fileTime);
            if (ka != kb) return ka > kb ? -1 : 1;  // the newest file first
        } else if (key == kSortByShownDate) {
            const int64_t ka = TimeKey(ShownDate(a.info)), kb = TimeKey(ShownDate(b.info));
            if (ka != kb) return ka > kb ? -1 : 1;  // the newest first
        }
    }
    return CompareLabels(a.text, b.text);
}

void CSPhotoList::SortItems()
{
    // An unknown key leaves the order alone and also skips the layout and the redraw.
    if (sortKey < kSortByName || sortKey > kSortByShownDate) return;
    {
        CriticalLock g(lock);
        ThumbnailLoaderLocks l;  // the loaders fill item metadata
        if (items.size() >= 2) {
            const int key = sortKey;
            // Metadata must not change during the sort, or the comparison would contradict itself.
            // Being stable, the sort keeps items that compare equal in their present order.
            std::stable_sort(items.begin(), items.end(), [key](const CListItem* a, const CListItem* b) {
                return ComparePhotos(*static_cast<const CPhotoItem*>(a), *static_cast<const CPhotoItem*>(b), key) < 0;
            });
        }
    }
    LayoutItems(true);
    wholeDirty = 1;
    InvalidateAll();
}

void CSPhotoList::KeepFirstItems(size_t n)
{
    {
        CriticalLock g(lock);
        if (items.size() <= n) return;
        // The surplus goes through the pool so that FreePool deletes it; anything parked earlier
        // is freed along with it.
        for (size_t i = n; i < items.size(); ++i) {
            auto* photo = static_cast<CPhotoItem*>(items[i]);
            poolPlaces.emplace(photo->path, pool.size());
            pool.push_back(photo);
        }
        items.resize(n);
        ForgetShownItems();
        if (hotIndex >= static_cast<int>(n)) hotIndex = -1;
    }
    FreePool();
    LayoutItems(true);
    wholeDirty = 1;
    InvalidateAll();
}

// ------------------------------------------------------------------ drawing

int CSPhotoList::DrawItem(int index)
{
    CriticalLock g(lock);
    if (!CListSprite::DrawItem(index)) return 0;
    auto* item = static_cast<CPhotoItem*>(items[index]);
    // No thumbnail is asked for twice, nor for items without a path or with a name beginning with
    // a dot, such as "..".
    if (item->requested || item->path.empty() || FileNameOf(item->path).starts_with(u".")) return 1;
    {
        ThumbnailLoaderLocks l;
        // The loaders write the icon, hence the locks. An item that has its picture needs no
        // request, and one without a scaled picture waits for a later frame.
        if (item->icon.pixels || !item->scaled.pixels) return 1;
    }
    ThumbnailRequest r;
    r.serial = item->serial;
    r.kind = kRequestFirstLoad;
    r.target = &item->icon;
    // This is the list's own serial, while the other two serials name the item.
    r.notifySerial = serial;
    r.info = &item->info;
    r.reportedSerial = item->serial;
    r.path = item->path;
    FirstThumbnailLoader().AddRequest(std::move(r));
    item->requested = 1;
    return 1;
}

void CSPhotoList::OnItemLeftView(CListItem& base)
{
    auto& item = static_cast<CPhotoItem&>(base);
    // The flag is cleared only if a request was really taken back. Otherwise it stays set, and
    // DrawItem does not queue a second one.
    if (item.requested && FirstThumbnailLoader().Withdraw(item.serial) > 0) item.requested = 0;
}

void CSPhotoList::DrawItemLabel(int index, const Rect& cell, const Rect& picture)
{
    CriticalLock g(lock);
    if (index < 0 || static_cast<size_t>(index) >= items.size()) return;
    auto* item = static_cast<CPhotoItem*>(items[index]);
    if (!item->label.pixels) return;
    // Positions in back-buffer pixels: units x d.
    const int d = Dens();
    const int grey = LabelGrey(*item);
    const int labelW = item->label.width, labelH = item->label.height;
    const ImageList& badges = d > 1 ? denseTypeBadges : typeBadges;
    // Type codes start at 1 and strip cells at 0; folders (-2) and other codes below 1 have no
    // badge.
    const PixelBuffer8* badge = item->type > 0 ? badges.Get(item->type - 1) : nullptr;
    const Rect clip(cell.left * d, cell.top * d, cell.right * d, cell.bottom * d);
    int x, y;
    if (viewMode == kListViewTiles) {
        x = (cell.left + 58) * d;
        y = (cell.top + 2) * d;
        if (badge) AlphaBlendImage(backBuffer, *badge, x, y + labelH, 0, item->selected ? 255 : 200, clip.left, clip.top,
                                   clip.right, clip.bottom);
    } else {
        // Badge and label are centred together. In a 110-unit cell at density 1 the room is 94; a
        // 50-wide label with a badge takes 72, so the badge starts at 8 + 11 = 19 and the text at
        // 41. Wider rows start at the left margin and PaintLabel cuts them.
        const int rowWidth = labelW + (badge ? 22 * d : 0);
        const int room = (cell.Width() - 16) * d;
        const int start = rowWidth < room ? (cell.left + 8) * d + (room - rowWidth) / 2 : (cell.left + 8) * d;
        y = cell.bottom * d - labelH - 4 * d;
        if (badge) AlphaBlendImage(backBuffer, *badge, start, y, 0, item->selected ? 255 : 200, clip.left, clip.top,
                                   clip.right, clip.bottom);
        x = start + (badge ? 22 * d : 0);
    }
    PaintLabel(item->label, x, y, clip.right, grey);

    SystemTime date;
    bool hasExposure;
    {
        // The date is copied out so that the text below is rendered without holding up the
        // loaders.
        ThumbnailLoaderLocks l;
        const PhotoMetadata& info = item->info;
        date = ShownDate(info);
        hasExposure = info.fNumber.denominator != 0 || info.exposureTime.denominator != 0;
    }
    if (viewMode == kListViewTiles && item->type != kPhotoItemFolder && date.IsSet()) {
        char text[64];
        std::snprintf(text, sizeof text, "%d/%d/%d %02d:%02d", date.year, date.month, date.day, date.hour,
                      date.minute);
        std::u16string wide(text, text + std::char_traits<char>::length(text));
        PixelBuffer8 rendered;
        // The multiplication repeats the grey in all three colour channels: 234 (0xEA) becomes
        // 0xEAEAEA.
        if (UIResource().Painter().RenderText(wide, rendered, {}, 0, 0, nullptr, d))
            BlendColorThroughMask(backBuffer, rendered, x, y + labelH + 16 * d, static_cast<uint32_t>(grey) * 0x010101u);
    }
    if ((viewMode == kListViewThumbnails || viewMode == kListViewLarge) && picture.Width() > 0) {
        // Kept in units, measured by the plain badge even when the dense one is drawn, because
        // OnSetCursor compares it with mouse positions in units.
        item->badgeRect = Rect::FromSize(picture.left, picture.top, metadataBadge.width, metadataBadge.height);
        const PixelBuffer8& shown = d > 1 ? denseMetadataBadge : metadataBadge;
        if (hasExposure) AlphaBlendImage(backBuffer, shown, picture.left * d, picture.top * d, 1, 100);
    } else {
        item->badgeRect = Rect();
    }
}

int CSPhotoList::OnSetCursor(int x, int y)
{
    if (CMessageSprite* child = ChildFromPoint(x, y)) {
        const Rect r = child->GetRect();
        return child->OnSetCursor(x - r.left, y - r.top);
    }
    bool overBadge = false;
    {
        CriticalLock g(lock);
        // The lock is held from the hit test to the read of the badge rectangle, so the index
        // still fits the vector.
        const int index = ItemFromPoint(x, y);
        if (index >= 0) {
            const Rect& b = static_cast<CPhotoItem*>(items[index])->badgeRect;
            overBadge = x >= b.left && x < b.right && y >= b.top && y < b.bottom;
        }
    }
    if (window) {
        if (overBadge) window->SetClickCursor();
        else window->Cursor().Arrow();
    }
    return 1;
}

int CSPhotoList::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_THUMBNAIL_LOADED && IsSerialAlive(static_cast<int>(msg.wParam))) {
        CriticalLock g(lock);
        // A parked item is not found here, but ReuseItem frees its scaled picture too, so a
        // thumbnail that arrived meanwhile still shows.
        if (CListItem* item = FindItemOfSerial(static_cast<uint32_t>(msg.wParam))) {
            item->scaled.Free();  // the next frame scales the new picture
            item->changed = 1;
        }
    }
    return CListSprite::OnSpriteMessage(msg);
}
