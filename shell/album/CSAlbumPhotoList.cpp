/*
 * Fills the album's photo list, draws its corner picture and info tips, and carries out what the
 * user does to the listed files. Photos enter through AddPhotoItem, either directly or gathered
 * between BeginFolderListing and EndFolderListing and then appended together. Keys, menu rows and
 * posted messages lead to the same command methods, which copy the selection's paths or serials
 * under the list's lock and work on the files after releasing it. Changed files are carried over
 * to the photo database, and the album page is told through PhotoRecordsChanged or Refresh. Where
 * both are needed, the list's lock is taken before the thumbnail loaders' locks.
 */
#include "shell/album/CSAlbumPhotoList.h"

#include "shell/album/CSFolderPage.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/edition/Edition.h"
#include "core/codec/ImageFile.h"
#include "core/codec/JpegWriter.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/metadata/Rational.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/files/FileOperations.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Registry.h"
#include "platform/system/SystemInfo.h"
#include "platform/system/SystemTime.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"
#include "platform/window/VirtualKeys.h"
#include "platform/system/WideString.h"
#include "platform/window/WindowBackend.h"
#include "shell/album/AlbumDialogsHooks.h"
#include "shell/album/CAddTagDlg.h"
#include "shell/album/CExifDlg.h"
#include "shell/album/CSAlbumPage.h"
#include "shell/catalog/PhotoDatabase.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/dialogs/FileRequest.h"
#include "ui/controls/ClipboardHelpers.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/dialogs/TextPrompt.h"
#include "ui/skin/UITextOr.h"
#include "ui/sprites/SpriteRegistry.h"
#include "ui/text/TextFormat.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/views/CHelpLoaderThread.h"
#include "ui/window/window/CRenderWindow.h"


int CSAlbumPhotoList::OnCreate()
{
    if (!CSPhotoList::OnCreate()) return 0;
    const CUIPainter& painter = UIResource().Painter();
    if (!cameraImage.LoadFile(painter.GetSkinPath(u"camera.png"))) return 0;
    // The dense picture is required only when the density is not 1, so at density 1 creation
    // succeeds with the plain picture alone.
    return density == 1 || painter.LoadSkinImage(denseCameraImage, u"camera.png", density) ? 1 : 0;
}

// Any nonzero flag also gives up the hot keys and the items of an unfinished listing. Those items
// are in listingItems only, so they have to be deleted here; the base class is called last for the
// items that joined the list.
void CSAlbumPhotoList::Release(int flag)
{
    // Release(0) only empties the list (DeleteAllItems): the keys stay.
    if (flag && window) window->HotKeys().Remove(this);
    if (flag) {
        // A listing cut short: its items never joined the list.
        for (CListItem* item : listingItems) {
            item->Clear();
            delete item;
        }
        listingItems.clear();
        listing = false;
    }
    CSPhotoList::Release(flag);
}

// The camera picture sits in the bottom right corner of the back buffer, and the last four
// arguments limit the blend to the rows being repainted. In an 800x600 buffer a 200x150 picture
// starts at 600,450; a repaint of rows 500 to 520 touches only that strip of it.
void CSAlbumPhotoList::DrawBackgroundRows(int top, int bottom)
{
    CListSprite::DrawBackgroundRows(top, bottom);
    const PixelBuffer8& camera = density > 1 ? denseCameraImage : cameraImage;
    if (camera.pixels && top < bottom)
        AlphaBlendImage(backBuffer, camera, backBuffer.width - camera.width, backBuffer.height - camera.height, 0, 256,
                        0, top, backBuffer.width, bottom);
}

int CSAlbumPhotoList::PinnedBackgroundRows() const
{
    // The camera stays in the corner while the photos move.
    const PixelBuffer8& camera = density > 1 ? denseCameraImage : cameraImage;
    // Must choose between the two pictures as DrawBackgroundRows does, or the row count would not
    // match what is drawn. Without pixels nothing is pinned and the answer is 0.
    return camera.pixels ? camera.height : 0;
}

// The base class does the drawing; the rest only gathers figures for the trace, and is skipped
// when nothing was drawn or tracing is off.
int CSAlbumPhotoList::Draw(uint32_t tick)
{
    const int drew = CSPhotoList::Draw(tick);
    if (!drew || !trace::On()) return drew;
    int waiting = 0, shown = 0, top = 0;
    {
        // The list's lock comes first, then the loaders' locks, as in AddPhotoItem and
        // ReloadThumbnail. Taking them the other way round in one place could deadlock two
        // threads.
        CriticalLock g(lock);
        ThumbnailLoaderLocks l;
        top = scrollY;
        for (CListItem* base : shownItems) {
            const auto* item = static_cast<const CPhotoItem*>(base);
            if (!item->drawn || item->type == kPhotoItemFolder) continue;
            ++shown;
            // A photo still without icon pixels counts as waiting for its thumbnail; folders were
            // passed over above.
            if (!item->icon.pixels) ++waiting;
        }
    }
    // Written after both locks are released, so the trace output does not hold up the loaders.
    trace::Write(traceline::AlbumListDrawn(top, shown, waiting, MonotonicMs()));
    return drew;
}

void CSAlbumPhotoList::AddHotKeys()
{
    // Esc, F2 and F5 reach the list while the album shows, with or without
    // the focus.
    if (!window) return;
    // These registrations last until Release with a nonzero flag removes whatever is registered
    // for this list.
    for (const uint32_t key : {static_cast<uint32_t>(VK_ESCAPE), kKeyF2, kKeyF5}) window->HotKeys().Add(this, key, 0, 0);
}

// Returns 1 for a key that was used up here and 0 for one left to others. Without a window backend
// Ctrl and Shift both read as up, so Delete then means the trash and the Ctrl shortcuts do
// nothing.
int CSAlbumPhotoList::OnKeyDown(uint32_t key, int repeat, uint32_t flags)
{
    const WindowBackend* backend = window ? window->Backend() : nullptr;
    const bool ctrl = backend && backend->IsKeyDown(VK_CONTROL);
    const bool shift = backend && backend->IsKeyDown(VK_SHIFT);
    switch (key) {
    case kKeyF5:
        if (album) album->Refresh();
        return 1;
    case kKeyF2: RenameSelection(); return 1;
    case VK_ESCAPE:
        // While the preview shows, Esc belongs to it, provided both hooks are set; otherwise Esc
        // just takes the info tip away.
        if (previewShown && previewShown() && previewKey) return previewKey(key);
        ShowInfoTip(0, tipSerial);
        return 1;
    case VK_DELETE: DeleteSelection(!shift); return 1;
    case 'A':
    case 'C':
    case 'V':
    case 'X':
        // A bare letter is reported as not taken, and the base class is not asked about it either.
        if (!ctrl) return 0;
        if (key == 'A') SelectAllPhotos();
        else if (key == 'C') CopySelection();
        else if (key == 'V') PasteFiles();
        else CutSelection();
        return 1;
    case VK_NEXT:
    case VK_PRIOR:
    case VK_HOME:
    case VK_END: {
        // The base class moves the list first, so that the log line shows the position after the
        // key and not before it.
        const int taken = CSPhotoList::OnKeyDown(key, repeat, flags);
        Log("list view top: " + std::to_string(scrollY) + " hot: " + std::to_string(hotIndex));
        return taken;
    }
    default: break;
    }
    return CSPhotoList::OnKeyDown(key, repeat, flags);
}

namespace {

// What the database knows of a photo: size, camera values, file size, the
// shot date (day only).
PhotoFacts FactsOfRecord(const PhotoRecord& r)
{
    // Whatever the record lacks keeps the default of PhotoFacts, so the code that shows the facts
    // can tell a missing value from a real one.
    PhotoFacts facts;
    facts.width = r.Width();
    facts.height = r.Height();
    if (r.HasCameraData()) {
        // A zero denominator means no exposure time is known; it is not copied, and the tip tests
        // the denominator before dividing.
        if (r.ExposureDenominator() != 0) facts.exposureTime = {r.ExposureNumerator(), r.ExposureDenominator()};
        facts.flash = static_cast<uint16_t>(r.Flash());
        // 0xFFFF stands for an unknown ISO value, so real ones are capped one below it. A record
        // with 0 becomes 0xFFFF, 400 stays 400, and 102400 becomes 65534 instead of wrapping round
        // in 16 bits.
        facts.iso = r.Iso() == 0 ? 0xFFFF : static_cast<uint16_t>(std::min<uint32_t>(r.Iso(), 0xFFFE));
        // The record holds the f-number times ten: 28 becomes 28/10, which the tip prints as F2.8.
        if (r.FNumberX10() != 0) facts.fNumber = {r.FNumberX10(), 10};
        facts.fileSize = r.FileSize();
        // Year 0 means that no shot date is recorded. The time of day stays at its default, since
        // only the day is filled in.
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

std::u16string FileNameOfPath(const std::u16string& path)
{
    // "/p/a.jpg" gives "a.jpg"; a path without a slash is returned whole, and one that ends in a
    // slash gives an empty name.
    const size_t slash = path.find_last_of(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// The folder has to end in a slash. With "/p/", the path "/p/a.jpg" matches, "/p/s/a.jpg" does not
// because another slash follows the prefix, and "/p/" itself does not because nothing follows.
bool DirectlyIn(std::u16string_view path, std::u16string_view folder)
{
    return path.size() > folder.size() && path.starts_with(folder) &&
           path.find(u'/', folder.size()) == std::u16string_view::npos;
}

}  // namespace

// Reads the database once for the whole folder and keeps the facts by path, so that adding each
// photo costs a map lookup and not a database search. EndFolderListing must follow, or the
// gathered items do not reach the list.
void CSAlbumPhotoList::BeginFolderListing(std::u16string_view folder)
{
    // Closes a listing that is still open, so its items join the list and do not mix with the new
    // folder's.
    EndFolderListing();
    listing = true;
    listingFolder.assign(folder);
    listingFacts.clear();
    // Without the closing slash DirectlyIn cannot match: for "/p" the slash in "/p/a.jpg" counts
    // as a deeper level. The map then stays empty and FactsForListing asks the database for each
    // photo.
    if (folder.empty() || folder.back() != u'/') return;
    GetPhotoDatabase().ForEachRecord([&](PhotoRecord& r) {
        // A cheap test before the path string is built: a UTF-16 unit takes two bytes, so a path
        // inside the folder needs more than twice the folder's length. DirectlyIn then makes the
        // real decision.
        if (r.PathBytes() > folder.size() * 2) {
            std::u16string path = r.Path();
            if (DirectlyIn(path, folder)) listingFacts.emplace(std::move(path), FactsOfRecord(r));
        }
        return true;
    });
}

void CSAlbumPhotoList::EndFolderListing()
{
    // The gathered items join the list in one call. BeginFolderListing also comes through here
    // with no listing open, when there is usually nothing to append.
    AppendItems(listingItems);
    listing = false;
    listingFolder.clear();
    listingFacts.clear();
}

CPhotoItem* CSAlbumPhotoList::NewPhoto(int type, std::u16string_view path)
{
    // During a listing the new item goes to listingItems only, so GetItem, the selection counts
    // and the drawing do not meet it until EndFolderListing. Outside a listing AddPhoto puts it in
    // at once.
    if (!listing) return AddPhoto(type, path);
    CPhotoItem* item = MakePhoto(type, path);
    if (item) listingItems.push_back(item);
    return item;
}

PhotoFacts CSAlbumPhotoList::FactsOf(const PhotoRecord& record) { return FactsOfRecord(record); }

CPhotoItem* CSAlbumPhotoList::AddPhotoItem(int type, std::u16string_view path)
{
    // Types of 0 and below are added bare, without a database lookup or a file time.
    if (type <= 0) return NewPhoto(type, path);
    return AddPhotoItem(type, path, FactsForListing(path), std::nullopt);
}

// For a caller that already knows the modification time in Unix seconds; passing it on spares
// reading it from the file again.
CPhotoItem* CSAlbumPhotoList::AddPhotoItem(int type, std::u16string_view path, int64_t modified)
{
    if (type <= 0) return NewPhoto(type, path);
    return AddPhotoItem(type, path, FactsForListing(path), modified);
}

PhotoFacts CSAlbumPhotoList::FactsForListing(std::u16string_view path)
{
    PhotoFacts facts;
    // For a path directly in the listed folder the map is the whole answer: if it is not there,
    // the database had no record when the listing began, and the default facts are returned
    // without a second search.
    if (!listingFolder.empty() && DirectlyIn(path, listingFolder)) {
        if (auto it = listingFacts.find(std::u16string(path)); it != listingFacts.end()) facts = it->second;
    } else {
        PhotoDatabase& db = GetPhotoDatabase();
        // The found bytes belong to the database, so its lock is held until the facts have been
        // copied out of them.
        CriticalLock g(db.lock);
        if (uint8_t* bytes = db.Find(path)) facts = FactsOfRecord(PhotoRecord(bytes));
    }
    return facts;
}

CPhotoItem* CSAlbumPhotoList::AddPhotoItem(int type, std::u16string_view path, const PhotoFacts& facts)
{
    return AddPhotoItem(type, path, facts, std::nullopt);
}

// The other AddPhotoItem overloads end here for types above 0. The item is made first and filled
// in afterwards; the result is null when no item could be made.
CPhotoItem* CSAlbumPhotoList::AddPhotoItem(int type, std::u16string_view path, const PhotoFacts& facts,
                                           std::optional<int64_t> seconds)
{
    CPhotoItem* item = NewPhoto(type, path);
    if (!item || type <= 0) return item;
    SystemTime modified;
    // The file is asked for its time before the locks are taken, so a slow disk does not block
    // drawing or loading. If the time cannot be read, modified stays unset and the tip leaves out
    // its line.
    if (!seconds) seconds = fsys::ModifiedTime(ToUtf8(path));
    if (seconds) modified = SystemTimeFromUnixUtc(*seconds);
    // An item the listing holds is no one else's yet: no lock is needed.
    std::optional<CriticalLock> g;
    std::optional<ThumbnailLoaderLocks> l;
    // Outside a listing the item is already in the shared list, where the loaders and the drawing
    // can reach it while it is filled in. Both locks then last until the return and are released
    // in reverse order.
    if (!listing) {
        g.emplace(lock);
        l.emplace();
    }
    PhotoMetadata& info = item->info;
    info.width = facts.width;
    info.height = facts.height;
    info.exposureTime = facts.exposureTime;
    info.flash = facts.flash;
    info.iso = facts.iso;
    info.fNumber = facts.fNumber;
    info.fileSize = facts.fileSize;
    // There is one shot date in the facts, so it fills both date fields.
    info.dateTaken = facts.shotDate;
    info.dateDigitized = facts.shotDate;
    info.fileTime = modified;
    item->listedTime = modified;
    return item;
}

// The lock covers only the lookup. Callers copy what they need from the item, such as its path,
// before they start anything that can change the list.
CPhotoItem* CSAlbumPhotoList::GetItem(int index)
{
    CriticalLock g(lock);
    if (index < 0 || static_cast<size_t>(index) >= items.size()) return nullptr;
    return static_cast<CPhotoItem*>(items[size_t(index)]);
}

void CSAlbumPhotoList::SetSortOrder(int order)
{
    // Values outside the range from kSortByName to kSortByFileTime are ignored, and choosing the
    // current order again does not sort a second time.
    if (order < kSortByName || order > kSortByFileTime || order == sortKey) return;
    sortKey = order;
    SortItems();
}

// The argument is a set of bits: kCountPhotos, kCountFolders or both together.
int CSAlbumPhotoList::CountSelected(int kinds)
{
    CriticalLock g(lock);
    int n = 0;
    for (const CListItem* base : items) {
        const auto* item = static_cast<const CPhotoItem*>(base);
        if (!item->selected) continue;
        const bool folder = item->type == kPhotoItemFolder;
        if ((folder && (kinds & kCountFolders)) || (!folder && (kinds & kCountPhotos))) ++n;
    }
    return n;
}

// Folders are passed over, unlike with GetFirstSelected: if the folder at 0 and the photo at 3 are
// selected, this gives the photo and index 3. The index pointer may be null; without a selected
// photo it receives -1.
CPhotoItem* CSAlbumPhotoList::FirstSelectedPhoto(int* index)
{
    CriticalLock g(lock);
    for (size_t i = 0; i < items.size(); ++i) {
        auto* item = static_cast<CPhotoItem*>(items[i]);
        if (item->selected && item->type != kPhotoItemFolder) {
            if (index) *index = static_cast<int>(i);
            return item;
        }
    }
    if (index) *index = -1;
    return nullptr;
}

// ------------------------------------------------ photo information and tags

void CSAlbumPhotoList::ShowProperties(int index)
{
    const CPhotoItem* item = GetItem(index);
    if (!item || item->type == kPhotoItemFolder) return;
    const std::u16string path = item->path;  // the list may change while the dialog runs
    CSAlbumPage* page = album;
    const auto log = [page](const std::string& line) {
        if (page && page->log) page->log(line);
    };
    log("photo information for " + ToUtf8(path));
    const int result = RunPhotoInformationDialogTraced(this, path, log);
    log("photo information closed: result=" + std::to_string(result));
}

// Works on JPEG photos only; an index without an item, a folder or another image type ends it at
// once.
void CSAlbumPhotoList::EditTags(int index)
{
    const CPhotoItem* item = GetItem(index);
    if (!item || item->type != kImageTypeJpeg) return;
    // Copied because the item may go away while the dialog runs.
    const std::u16string path = item->path;
    // The known words are the catalogue's tag words.
    const int written = RunTagDialog(this, path, album && album->searchPage.window ? album->searchPage.TagRoot() : nullptr,
                                     [this](const std::string& line) { Log(line); });
    Log("tag dialog closed: result=" + std::to_string(written));
    // The dialog rebuilt the photo's record; new words show under Tags now.
    if (written == 1 && album) album->PhotoRecordsChanged();
}

// ------------------------------------------------------- records for dialogs


void CSAlbumPhotoList::ForEachSelectedFile(const std::function<void(const CPhotoItem&)>& visit)
{
    // The visitor runs with the list's lock held, so it must stay short and open no dialog. The
    // item is only lent for the call: visitors copy what they want to keep. Items without a path
    // are left out.
    CriticalLock g(lock);
    for (const CListItem* base : items) {
        const auto* item = static_cast<const CPhotoItem*>(base);
        if (item->selected && item->type != kPhotoItemFolder && !item->path.empty()) visit(*item);
    }
}

std::vector<BatchFileRecord> CSAlbumPhotoList::BatchRecordsOfSelection()
{
    std::vector<BatchFileRecord> records;
    ForEachSelectedFile([&](const CPhotoItem& item) {
        BatchFileRecord r;
        // The label lacks the extension; the batch list shows it, as for
        // files added in the dialog.
        r.name = BatchFileRecord::DisplayNameOf(item.path);
        r.path = item.path;
        r.raw = item.type == kImageTypeRaw ? 1 : 0;
        records.push_back(std::move(r));
    });
    return records;
}

// Returns 0 when no batch dialog is installed or no photo is selected, otherwise what the dialog
// returns. The records are complete copies, so the dialog runs without the list's lock.
int CSAlbumPhotoList::BatchSelection()
{
    const auto& batch = AlbumDialogs().batch;
    if (!batch) return 0;
    std::vector<BatchFileRecord> records = BatchRecordsOfSelection();
    if (records.empty()) return 0;
    // The first photo's folder is passed along for the whole batch, even if the selection spans
    // several folders. The emptiness test above makes front() valid.
    const std::u16string folder = FolderOfPath(records.front().path);
    Log("batch: " + std::to_string(records.size()) + " photos");
    return batch(album ? static_cast<CSprite*>(album) : static_cast<CSprite*>(this), records, folder);
}

int CSAlbumPhotoList::BatchPrintSelection()
{
    const auto& batchPrint = AlbumDialogs().batchPrint;
    if (!batchPrint) return 0;
    std::vector<std::u16string> paths;
    int raw = 0;
    ForEachSelectedFile([&](const CPhotoItem& item) {
        // The file itself is checked too, so a raw photo is caught even if the list holds it under
        // another type.
        if (item.type == kImageTypeRaw || GetImageFileType(item.path) == kImageTypeRaw) ++raw;
        else paths.push_back(item.path);
    });
    if (paths.empty() && raw == 0) return 0;
    // One question covers all the raw photos. With three JPEG and two raw photos, Yes goes on with
    // the three and any other answer stops; with raw photos alone the question still comes, but
    // nothing is left to print.
    if (raw > 0 && Ask(std::u16string(UIText(u"RawCannotprint"))) != kMessageYes) return 0;
    if (paths.empty()) return 0;
    Log("batch print: " + std::to_string(paths.size()) + " photos");
    return batchPrint(album ? static_cast<CSprite*>(album) : static_cast<CSprite*>(this), paths);
}

std::vector<RenameEntry> CSAlbumPhotoList::RenameEntriesOfSelection()
{
    std::vector<RenameEntry> entries;
    ForEachSelectedFile([&](const CPhotoItem& item) {
        // The name is cut to the length an entry can hold. The renamedTo field starts empty, and
        // RenameSelection later takes a filled one as the sign that the photo got a new path.
        entries.push_back(RenameEntry{item.path, item.text.substr(0, RenameEntry::kNameUnits), {}});
    });
    return entries;
}

// ------------------------------------------------------------- messages

int CSAlbumPhotoList::Ask(const std::u16string& text)
{
    Log("question: " + ToUtf8(text));
    // The ask hook, when set, answers in place of the message box. Callers compare the result with
    // kMessageYes, so every other answer counts as a refusal.
    const int answer = ask ? ask(text) : ShowMessageBox(text.c_str(), kMessageIconQuestion, kMessageButtonsYesNo);
    Log("answer: " + std::to_string(answer));
    return answer;
}

void CSAlbumPhotoList::Say(const std::u16string& text)
{
    // The list's own hook comes first, then the album's, and a message box appears only when
    // neither is set.
    if (say) say(text);
    else if (album && album->say) album->say(text);
    else ShowMessageBox(text.c_str(), kMessageIconInfo, kMessageButtonsOK);
}

void CSAlbumPhotoList::Log(const std::string& line)
{
    // Without a hook here or in the album the line is dropped.
    if (log) log(line);
    else if (album && album->log) album->log(line);
}

// The returned function keeps a pointer to this list, so the list must outlive the file operation
// that uses it.
fileops::OverwriteQuestion CSAlbumPhotoList::ReplaceQuestion()
{
    return [this](const std::string& source, const std::string&) {
        const std::u16string text = FormatText(UITextOr(u"fdReplace", u"%s already exists.\nDo you want to replace it?"),
                                               {FromUtf8(fsys::FileNameOf(source))});
        // Only a clear Yes overwrites; anything else skips this file and keeps the existing one.
        return Ask(text) == kMessageYes ? fileops::Overwrite::Replace : fileops::Overwrite::Skip;
    };
}

// ------------------------------------------------------------ context menu

void CSAlbumPhotoList::BuildContextMenu(CSMenu& menu)
{
    // The counts decide which rows are enabled, and should agree with what the commands accept: a
    // row that is enabled here leads to the method of the same command in OnCommand.
    const int p = CountSelected(kCountPhotos), f = CountSelected(kCountFolders);
    const bool searchTab = album && album->IsSearchTabCurrent();
    const Edition& edition = CurrentEdition();
    bool renamableFolder = false;
    {
        // The first selected item is read under the lock. The test is the one RenameSelection
        // makes before it renames a folder, names starting with a dot being excluded, so the two
        // have to change together.
        CriticalLock g(lock);
        const int first = GetFirstSelected();
        if (first >= 0) {
            const auto* item = static_cast<const CPhotoItem*>(items[size_t(first)]);
            renamableFolder = item->type == kPhotoItemFolder && !item->text.starts_with(u'.');
        }
    }
    // A separator goes in before the next item that is added, so a menu
    // built twice gains nothing.
    bool separate = false;
    // Adds one row unless the edition leaves it out or the menu has it already. An edition can
    // only take away: a Disabled offer greys the row whatever the selection, while an Offered one
    // keeps the caller's choice.
    auto add = [&](const char16_t* key, int command, bool enabled, const char16_t* icon = nullptr,
                   const char16_t* shortcut = nullptr) {
        const CommandOffer offer = edition.OffersCommand(command);
        if (offer == CommandOffer::LeftOut || menu.FindItem(nullptr, command) >= 0) return;
        if (offer == CommandOffer::Disabled) enabled = false;
        const int n = menu.ItemCount();
        // The separator is put in only now that a row follows it, and not at the top or after
        // another separator. If every row of a group is left out, the groups on either side are
        // still parted by a single line.
        if (separate && n > 0 && !menu.Item(n - 1)->separator) menu.AddItem(nullptr, 0, nullptr, nullptr);
        separate = false;
        if (menu.AddItemEx(key, command, nullptr, icon, shortcut, nullptr)) menu.EnableItem(command, enabled ? 1 : 0);
    };
    auto separator = [&] { separate = true; };
    add(u"AlbumView", kCmdPhotoView, p == 1);
    add(u"AlbumEdit", kCmdPhotoEdit, p == 1);
    add(u"menuBatchPrint", kCmdBatchPrint, p >= 1 && AlbumDialogs().batchPrint != nullptr);
    separator();
    add(u"Batch", kCmdPhotoBatch, p >= 1 && AlbumDialogs().batch != nullptr);
    add(u"LLRL", kCmdRotateLeft, p >= 1);
    add(u"LLRR", kCmdRotateRight, p >= 1);
    // Enabled without a selection, because RotateByExif goes through the whole list.
    add(u"Rotate as Exif", kCmdRotateByExif, true);
    separator();
    // Selected photos take precedence and need the rename dialog; without any, the row depends on
    // the folder tested above, which needs only a text prompt.
    add(u"AlbumRename", kCmdPhotoRename, p >= 1 ? AlbumDialogs().rename != nullptr : renamableFolder);
    add(u"AlbumDelete", kCmdPhotoDelete, p + f >= 1);
    add(u"FileCopy", kCmdFileCopy, p + f >= 1, u"menucopy.png");
    // Folders count only where the album lets them be cut, as in CutSelection. With two folders
    // and no photo selected, Copy is enabled and Cut depends on CutTakesFolders.
    add(u"FileCut", kCmdFileCut, (album && album->CutTakesFolders() ? p + f : p) >= 1, u"menucut.png");
    // On the search tab there is no folder to paste into, so the row offers to tag the files on
    // the clipboard instead, and needs a tag word to be selected.
    if (!searchTab) add(u"FilePaste", kCmdFilePaste, GetClipboardDataSize(CF_HDROP) > 0, u"menupaste.png");
    else add(u"FilePasteTag", kCmdPasteTags, SearchTagNode() && GetClipboardDataSize(CF_HDROP) > 0, u"menupaste.png");
    separator();
    // The merges that align grey for photos too small to align.
    const bool alignable = !album || album->SelectionAlignable();
    // Merging needs at least two photos; HDR below takes exactly two or three, and 3D exactly two.
    add(u"menuMultiNr", kCmdMultiNoise, p >= 2 && alignable);
    // HDR and 3D wait for their dialogs.
    add(u"menuMultiHDR", kCmdMultiHdr, album && album->CanMergeHdr() && (p == 2 || p == 3) && alignable);
    add(u"menuMulti3D", kCmdMulti3D, album && album->CanMerge3D() && p == 2);
    separator();
    add(u"AddTag", kCmdPhotoTags, p == 1);
    add(u"Property", kCmdPhotoProperties, p == 1);
    if (!searchTab) add(u"menuNewFolder", kCmdNewFolderInPanel, true);
    add(u"Refresh", kCmdRefresh, true, nullptr, u"F5");
}

// ---------------------------------------------------------------- commands

int CSAlbumPhotoList::OnCommand(int command)
{
    // This is -1 without a selection and may also point at a folder. GetItem turns -1 into null,
    // and the methods given this index check the item's type themselves. The return value tells
    // whether the command is known here, not whether it did anything.
    const int first = GetFirstSelected();
    switch (command) {
    case kCmdPhotoView: {
        CPhotoItem* item = GetItem(first);
        // Sent as a message with the item's serial, so the receiver can recognise the item even if
        // the list changes before the message is handled.
        if (item && item->type != kPhotoItemFolder && album)
            album->PostSpriteMessage(SPM_LIST_ACTIVATE, first, static_cast<intptr_t>(item->serial), this);
        return 1;
    }
    // With no photo selected EditSelected is still called; it finds no photo and does nothing.
    case kCmdPhotoEdit:
        // Several photos go to the batch.
        if (CountSelected(kCountPhotos) <= 1) EditSelected(0);
        else BatchSelection();
        return 1;
    case kCmdPhotoBatch: BatchSelection(); return 1;
    case kCmdBatchPrint: BatchPrintSelection(); return 1;
    case kCmdPasteTags: PasteTags(); return 1;
    case kCmdRotateLeft:
    case kCmdRotateRight: RotateLossless(command == kCmdRotateRight); return 1;
    case kCmdRotateByExif: RotateByExif(); return 1;
    case kCmdPhotoRename: RenameSelection(); return 1;
    case kCmdPhotoDelete: DeleteSelection(true); return 1;
    case kCmdFileCopy: CopySelection(); return 1;
    case kCmdFileCut: CutSelection(); return 1;
    case kCmdFilePaste: PasteFiles(); return 1;
    case kCmdPhotoProperties: ShowProperties(first); return 1;
    case kCmdPhotoTags: EditTags(first); return 1;
    case kCmdNewFolderInPanel:
        // New folders are made by the folder page, so the command is posted there and not carried
        // out by the list.
        if (album) album->folderPage.PostSpriteMessage(SPM_COMMAND, CSFolderPage::kNewFolderId, 0, this);
        return 1;
    case kCmdEditStartMode1:
    case kCmdEditStartMode2:
        // An edition without the start modes ignores them.
        if (CurrentEdition().OffersCommand(command) == CommandOffer::Offered) EditSelected(command == kCmdEditStartMode1 ? 1 : 2);
        return 1;
    case kCmdRefresh:
        if (album) album->Refresh();
        return 1;
    case kCmdMultiNoise:
    case kCmdMultiHdr:
    case kCmdMulti3D:
        if (album) album->PostSpriteMessage(SPM_MENU_COMMAND, command, 0, this);
        return 1;
    default: return 0;
    }
}

// Each case ends in break, so the base class also sees every message, including the ones acted on
// here.
int CSAlbumPhotoList::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_MENU_COMMAND: OnCommand(static_cast<int>(msg.wParam)); break;
    case SPM_THUMBNAIL_LOADED: {
        const auto serialLoaded = static_cast<uint32_t>(msg.wParam);
        const auto it = std::find(turnedSerials.begin(), turnedSerials.end(), serialLoaded);
        // Only photos that ReloadThumbnail put on this list are logged. The serial is removed at
        // the first arrival, so a later load of the same photo stays quiet.
        if (it == turnedSerials.end()) break;
        turnedSerials.erase(it);
        if (const auto* item = static_cast<const CPhotoItem*>(ItemOfSerial(msg.wParam))) {
            int w, h;
            {
                // The loaders may replace the icon at any time, so its size is copied under their
                // locks and the text is put together outside them.
                ThumbnailLoaderLocks l;
                w = item->icon.width;
                h = item->icon.height;
            }
            Log("thumbnail reloaded: " + ToUtf8(FileNameOfPath(item->path)) + " " + std::to_string(w) + "x" +
                std::to_string(h));
        }
        break;
    }
    case SPM_LIST_HOVER:
        // Tips belong to the two picture views. Here wParam tells whether to show the tip and
        // lParam is the item's serial; an open preview turns each hover into a request to hide.
        if (viewMode == kListViewThumbnails || viewMode == kListViewLarge) {
            if (previewShown && previewShown()) ShowInfoTip(0, tipSerial);
            else ShowInfoTip(static_cast<int>(msg.wParam), msg.lParam);
        }
        break;
    default: break;
    }
    return CSPhotoList::OnSpriteMessage(msg);
}

// ------------------------------------------------------------------- mouse

int CSAlbumPhotoList::OnLButtonDown(int x, int y, uint32_t flags)
{
    // A child sprite at this point, such as a scroll bar, has the first claim on the click, so the
    // badge is not tested there.
    if (!ChildFromPoint(x, y)) {
        int badgeIndex = -1;
        {
            // The lock is held only to find the badge. ShowProperties runs a dialog, and running
            // it under the lock would block drawing and loading until the dialog closes.
            CriticalLock g(lock);
            const int index = ItemFromPoint(x, y);
            if (index >= 0) {
                const auto* item = static_cast<const CPhotoItem*>(items[size_t(index)]);
                const Rect& b = item->badgeRect;
                // The right and bottom edges lie outside: a badge from 10 to 26 takes clicks at 10
                // up to 25.
                if (item->type != kPhotoItemFolder && x >= b.left && x < b.right && y >= b.top && y < b.bottom)
                    badgeIndex = index;
            }
        }
        if (badgeIndex >= 0) {
            ShowProperties(badgeIndex);
            return 1;
        }
    }
    return CSPhotoList::OnLButtonDown(x, y, flags);
}

int CSAlbumPhotoList::OnRButtonDown(int x, int y, uint32_t flags)
{
    // The base class handles the click first, so the rows logged below are those of the menu that
    // is now open.
    const int taken = CSPhotoList::OnRButtonDown(x, y, flags);
    if (contextMenu.IsVisible()) {
        // Where the menu and its turn row lie (the end-to-end tests look there).
        const Rect m = contextMenu.GetRect();
        const int row = contextMenu.FindItem(nullptr, kCmdRotateRight);
        const MenuItem* turn = row >= 0 ? contextMenu.Item(row) : nullptr;
        const int nrRow = contextMenu.FindItem(nullptr, kCmdMultiNoise);
        const MenuItem* noise = nrRow >= 0 ? contextMenu.Item(nrRow) : nullptr;
        const int tagRow = contextMenu.FindItem(nullptr, kCmdPhotoTags);
        const MenuItem* tags = tagRow >= 0 ? contextMenu.Item(tagRow) : nullptr;
        const int renameRow = contextMenu.FindItem(nullptr, kCmdPhotoRename);
        const MenuItem* rename = renameRow >= 0 ? contextMenu.Item(renameRow) : nullptr;
        const int printRow = contextMenu.FindItem(nullptr, kCmdBatchPrint);
        const MenuItem* batchPrint = printRow >= 0 ? contextMenu.Item(printRow) : nullptr;
        // A value of -1 means that the row is not in the menu, as when the edition leaves it out.
        Log("photo menu: left=" + std::to_string(m.left) + " top=" + std::to_string(m.top) +
            " right=" + std::to_string(m.right) + " bottom=" + std::to_string(m.bottom) +
            " llrr=" + std::to_string(turn ? turn->targetY : -1) +
            " nr=" + std::to_string(noise ? noise->targetY : -1) +
            " tags=" + std::to_string(tags ? tags->targetY : -1) +
            " rename=" + std::to_string(rename ? rename->targetY : -1) +
            " batch=" + std::to_string(contextMenu.FindItem(nullptr, kCmdPhotoBatch)) +
            " batchprint=" + std::to_string(contextMenu.FindItem(nullptr, kCmdBatchPrint)) +
            " batchprint-y=" + std::to_string(batchPrint ? batchPrint->targetY : -1) +
            " batchprint-enabled=" + std::to_string(batchPrint ? batchPrint->enabled : -1));
        const int hdrRow = contextMenu.FindItem(nullptr, kCmdMultiHdr);
        const int stereoRow = contextMenu.FindItem(nullptr, kCmdMulti3D);
        const MenuItem* hdr = hdrRow >= 0 ? contextMenu.Item(hdrRow) : nullptr;
        const MenuItem* stereo = stereoRow >= 0 ? contextMenu.Item(stereoRow) : nullptr;
        Log("photo menu merge rows: hdr=" + std::to_string(hdr ? hdr->targetY : -1) + " hdr-enabled=" +
            std::to_string(hdr ? hdr->enabled : -1) +
            " 3d=" + std::to_string(stereo ? stereo->targetY : -1));
        std::string clipboardRows;
        // The menu holds either the paste row or the paste-tags row; on the search tab paste is
        // therefore logged as -1.
        for (const auto& [name, command] : {std::pair{"copy", kCmdFileCopy}, std::pair{"cut", kCmdFileCut},
                                            std::pair{"paste", kCmdFilePaste}}) {
            const int at = contextMenu.FindItem(nullptr, command);
            const MenuItem* row = at >= 0 ? contextMenu.Item(at) : nullptr;
            clipboardRows += std::string(" ") + name + "=" + std::to_string(row ? row->targetY : -1) + " " + name +
                             "-enabled=" + std::to_string(row ? row->enabled : -1);
        }
        Log("photo menu clipboard rows:" + clipboardRows);
    }
    return taken;
}

int CSAlbumPhotoList::OnLButtonDblClk(int x, int y, uint32_t flags)
{
    // A setting of 0, or a double click over the scroll bar, leaves the click to the base class.
    // So does a folder further down, which is therefore not sent to the editor.
    if (ReadRegistryDword(u"Editor", u"DbClickForEdit", 0, 1) != 0 && !OverScrollBar(x, y)) {
        const int first = GetFirstSelected();
        if (first < 0) return 1;
        const CPhotoItem* item = GetItem(first);
        if (item && item->type != kPhotoItemFolder) {
            // Posted so that the edit starts after this click has been handled. It comes back
            // through OnCommand, where several selected photos go to the batch.
            PostSpriteMessage(SPM_MENU_COMMAND, kCmdPhotoEdit, 0, this);
            return 1;
        }
    }
    return CSPhotoList::OnLButtonDblClk(x, y, flags);
}

// --------------------------------------------------------------- the tip

namespace {

// Turns each byte into one UTF-16 unit, which is right for plain ASCII such as the formatted
// numbers below, but not for UTF-8 text.
std::u16string Widen(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

// The parts of a tip line are printed with a blank after each as separator, so the last one leaves
// a blank to remove.
void TrimTrailingBlanks(std::u16string& s)
{
    while (!s.empty() && s.back() == u' ') s.pop_back();
}

}  // namespace

std::u16string CSAlbumPhotoList::InfoTipText(const CPhotoItem& item)
{
    // Builds up to five lines: name, size, camera values, shot date and file time. A line without
    // values is left out, line break included, and ShowInfoTip counts the breaks to place the tip.
    if (item.type == kPhotoItemFolder) return {};
    // The values the tip shows, taken under the loaders' locks.
    struct {
        uint16_t width, height;
        uint32_t fileSize;
        URational fNumber, exposureTime;
        uint16_t iso, flash;
        SystemTime dateTaken, dateDigitized, fileTime;
    } info;
    {
        ThumbnailLoaderLocks l;
        const PhotoMetadata& m = item.info;
        info = {m.width, m.height, m.fileSize, m.fNumber, m.exposureTime, m.iso, m.flash,
                m.dateTaken, m.dateDigitized, m.fileTime};
    }
    char16_t name[50];
    // A long name is cut to fit the 50 unit buffer.
    CopyStringTruncated(name, 50, std::u16string_view(FileNameOfPath(item.path)));
    std::u16string text = name;
    char buf[64];
    // Without a width the whole line is dropped, the file size with it.
    if (info.width != 0) {
        std::snprintf(buf, sizeof buf, "%dx%d ", int(info.width), int(info.height));
        std::u16string line = Widen(buf);
        if (info.fileSize != 0) {
            // Counts in units of 1024 bytes: 1536000 bytes read as 1500.0K.
            std::snprintf(buf, sizeof buf, "%.1fK", double(info.fileSize) / 1024.0);
            line += Widen(buf);
        }
        TrimTrailingBlanks(line);
        text += u"\r\n" + line;
    }
    std::u16string camera;
    // The denominator is tested first, as a missing value has 0 there. 28/10 prints as F2.8.
    if (info.fNumber.denominator != 0) {
        std::snprintf(buf, sizeof buf, "F%.1f ", double(info.fNumber.numerator) / double(info.fNumber.denominator));
        camera += Widen(buf);
    }
    if (info.exposureTime.denominator != 0) {
        const double seconds = double(info.exposureTime.numerator) / double(info.exposureTime.denominator);
        // Longer than a second is shown as a decimal number, 5/2 as 2.5. Exactly one second and
        // anything shorter is shown as a fraction.
        if (seconds > 1.0) {
            std::snprintf(buf, sizeof buf, "%.1f ", seconds);
        } else {
            // The stored parts are unsigned and Rational is signed, so each is capped at the
            // largest positive value; a bigger one would turn negative.
            Rational r{static_cast<int32_t>(std::min<uint32_t>(info.exposureTime.numerator, 0x7FFFFFFF)),
                       static_cast<int32_t>(std::min<uint32_t>(info.exposureTime.denominator, 0x7FFFFFFF))};
            r.Simplify();
            std::snprintf(buf, sizeof buf, "%d/%d ", r.numerator, r.denominator);
        }
        camera += Widen(buf);
    }
    if (info.iso != 0xFFFF) {
        std::snprintf(buf, sizeof buf, "ISO %d ", int(info.iso));
        camera += Widen(buf);
    }
    // Bit 0 of the EXIF flash value says that the flash fired; the other bits carry details the
    // tip does not show. 0xFFFF has that bit set too, so the unknown value has to be ruled out
    // first.
    if (info.flash != 0xFFFF && (info.flash & 1)) camera += UITextOr(u"exifFlash", u"Flash");
    TrimTrailingBlanks(camera);
    if (!camera.empty()) text += u"\r\n" + camera;
    // The shot date is the camera's own clock: shown as stored.
    const SystemTime& shot = info.dateTaken.IsSet() ? info.dateTaken : info.dateDigitized;
    if (shot.IsSet())
        text += u"\r\n" + FormatText(UITextOr(u"ShotTime", u"%04d-%02d-%02d"),
                                     {int(shot.year), int(shot.month), int(shot.day)});
    if (info.fileTime.IsSet()) {
        std::tm utc{};
        // std::tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2. The
        // stored time is UTC, which is why timegm is used and not mktime; the result is then
        // turned into local time for display.
        utc.tm_year = info.fileTime.year - 1900;
        utc.tm_mon = info.fileTime.month - 1;
        utc.tm_mday = info.fileTime.day;
        utc.tm_hour = info.fileTime.hour;
        utc.tm_min = info.fileTime.minute;
        utc.tm_sec = info.fileTime.second;
        const SystemTime local = SystemTimeFromUnixLocal(static_cast<int64_t>(timegm(&utc)));
        text += u"\r\n" + FormatText(UITextOr(u"LastModify", u"%04d-%02d-%02d %02d:%02d"),
                                     {int(local.year), int(local.month), int(local.day), int(local.hour),
                                      int(local.minute)});
    }
    return text;
}

void CSAlbumPhotoList::EndHover()
{
    SetHotIndex(-1, -1, -1);
    // The serial passed is that of the tip on show, so the check in ShowInfoTip matches and the
    // tip goes away.
    ShowInfoTip(0, tipSerial);
}

// Takes a serial because the item may have left the list since the hover began. tipSerial is the
// item whose tip is up, or 0 for none, and changes together with the tip window.
void CSAlbumPhotoList::ShowInfoTip(int show, intptr_t itemSerial)
{
    if (!window) return;
    auto* item = static_cast<CPhotoItem*>(ItemOfSerial(itemSerial));
    if (!item || !IsVisible() || (parent && !parent->IsVisible())) {
        // The item is gone or the list is hidden, so a tip of any item is taken down, whichever
        // serial was asked for.
        if (tipSerial) window->Tips().Hide();
        tipSerial = 0;
        return;
    }
    if (!show || item->type == kPhotoItemFolder) {
        // Only the item whose tip shows takes it away: the next item's tip
        // may already be up.
        if (tipSerial == itemSerial) {
            window->Tips().Hide();
            tipSerial = 0;
        }
        return;
    }
    // No tip over a menu or message box: the hover it came from has ended.
    if (window->Modals().Count() > 0) return;
    const std::u16string text = InfoTipText(*item);
    // Counts line breaks, one less than the lines of text. The tip is raised by 14 for each and by
    // 10 more, so a name alone sits 10 above the badge's top and a text with three breaks sits 52
    // above it.
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), u'\n'));
    Rect badge;
    {
        CriticalLock g(lock);
        // Copied under the lock, since the badge's place can change when the list is laid out
        // again; the tip is then shown without holding the lock.
        badge = item->badgeRect;
    }
    const SPoint at = PointToWindow({badge.left, badge.top - 14 * lines - 10});
    window->Tips().ShowText(at.x, at.y, text, false, true);
    std::u16string flat = text;
    // Line ends become blanks so that the tip takes up a single log line.
    std::replace(flat.begin(), flat.end(), u'\r', u' ');
    std::replace(flat.begin(), flat.end(), u'\n', u' ');
    Log("info tip: " + ToUtf8(flat));
    tipSerial = itemSerial;
}

// ------------------------------------------------------------- drag and drop

int CSAlbumPhotoList::OnDragQuery(int x, int y)
{
    if (ChildFromPoint(x, y) || !album) return 0;
    // While the search panel shows, drops tag the files with the selected
    // tag word.
    if (album->IsSearchTabCurrent()) return SearchTagNode() ? 1 : 0;
    // An empty path means that no folder is open, so there is nowhere to drop to and the drag is
    // refused with 0.
    const std::u16string target = album->folderPage.CurrentPath();
    if (target.empty()) return 0;
    // The answer names what the drop will do (move or copy): the source
    // shows its cursor, and the drop does just that.
    return album->folderPage.DropActionFor(target, window ? window->DraggedFiles() : std::vector<std::u16string>{});
}

int CSAlbumPhotoList::OnDropFiles(int x, int y, const std::vector<std::u16string>& files)
{
    if (ChildFromPoint(x, y) || !album) return 0;
    if (album->IsSearchTabCurrent()) {
        // Files dropped on the search tab are tagged where they lie. The result is 0 there in
        // either case, as the files themselves are neither copied nor moved.
        if (const CSearchNode* node = SearchTagNode()) album->searchPage.tree.AddTagToFilesOfNode(node, files);
        return 0;
    }
    const std::u16string target = album->folderPage.CurrentPath();
    if (target.empty()) return 0;
    // Only existing image files from elsewhere; the folder watch then lists
    // the arrivals.
    return album->folderPage.DropFilesInto(target, files, window ? window->DropAction() : 0);
}

// ------------------------------------------------------------------ files

int CSAlbumPhotoList::DeleteSelection(bool toTrash)
{
    // The paths are copied before the question is asked, so a change of the list or the selection
    // while it is open does not change what gets deleted.
    const std::vector<std::u16string> paths = CollectSelectedPaths(true);
    if (paths.empty()) return 0;
    const int count = static_cast<int>(paths.size());
    const std::u16string question =
        toTrash ? FormatText(UITextOr(u"deletetotrash", u"Move the selected items (%d) to the trash?"), {count})
                : FormatText(UITextOr(u"deleteforgood", u"Delete the selected items (%d) for good? They cannot be restored."), {count});
    if (Ask(question) != kMessageYes) return 0;
    std::vector<std::u16string> gone;
    std::string firstError;
    for (const std::u16string& path : paths) {
        const std::string file = ToUtf8(path);
        std::string error;
        bool ok;
        if (toTrash) {
            ok = fileops::MoveToTrash(file, nullptr, &error);
        } else {
            std::error_code ec;
            // remove_all takes a folder together with its contents. It returns 0 without an error
            // for a path that does not exist, and a huge value on an error, so both the count and
            // the error code have to be checked.
            ok = std::filesystem::remove_all(file, ec) > 0 && !ec;
            if (!ok) error = ec ? ec.message() : "not found";
        }
        if (ok) {
            gone.push_back(path);
            // The record goes only after the file is really gone. A failure does not stop the
            // loop, and only the first one is kept for the message at the end.
            GetPhotoDatabase().Forget(path);
        } else if (firstError.empty()) firstError = fsys::FileNameOf(file) + ": " + error;
    }
    Log(std::string(toTrash ? "trashed " : "deleted ") + std::to_string(gone.size()) + " of " +
        std::to_string(count));
    // The deleted photos fade where they were; the items go when the folder
    // is listed again.  The rects are taken under the list's lock and faded
    // after it (the fade takes the window's lock, which the drawing holds
    // before this one).
    std::vector<Rect> faded;
    {
        CriticalLock g(lock);
        for (CListItem* base : items) {
            const auto* item = static_cast<const CPhotoItem*>(base);
            if (!item->selected || item->type == kPhotoItemFolder) continue;
            // An item that could not be deleted stays in the folder, so it does not fade.
            if (std::find(gone.begin(), gone.end(), item->path) == gone.end()) continue;
            const Rect cell = CellRect(*item);
            // Cells scrolled wholly out of view are left out. A cell that is partly visible still
            // fades.
            if (cell.right <= 0 || cell.bottom <= 0 || cell.left >= Width() || cell.top >= Height()) continue;
            faded.push_back(RectToWindow(cell));
        }
    }
    for (const Rect& r : faded) {
        Log("fade: " + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
            std::to_string(r.bottom));
        if (window) window->FadeOutRect(r);
    }
    if (!gone.empty() && album) album->PhotoRecordsChanged();
    if (!firstError.empty())
        Say(FormatText(UITextOr(u"deletefailed", u"Some items could not be deleted: %s"), {FromUtf8(firstError)}));
    // One deleted item is enough for 1, even when others failed.
    return gone.empty() ? 0 : 1;
}

namespace {

std::vector<std::string> Utf8Paths(const std::vector<std::u16string>& paths)
{
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const std::u16string& p : paths) out.push_back(ToUtf8(p));
    return out;
}

}  // namespace

int CSAlbumPhotoList::CopySelection()
{
    // Folders are copied along with the photos. The 1 passed below marks the clipboard list as a
    // copy, where CutSelection passes 0.
    const std::vector<std::u16string> paths = CollectSelectedPaths(true);
    if (paths.empty()) return 0;
    return SetClipboardFiles(Utf8Paths(paths), 1);
}

int CSAlbumPhotoList::CutSelection()
{
    // Folders are included only where the album allows cutting them, in step with the menu row.
    const std::vector<std::u16string> paths = CollectSelectedPaths(album && album->CutTakesFolders());
    if (paths.empty()) return 0;
    return SetClipboardFiles(Utf8Paths(paths), 0);
}

// Returns the selected search node only if it is a tag word, otherwise null. Drops, PasteTags and
// the menu all ask here whether files can be tagged now.
const CSearchNode* CSAlbumPhotoList::SearchTagNode() const
{
    if (!album || !album->searchPage.window) return nullptr;
    const CSearchNode* node = album->searchPage.SelectedNode();
    return node && node->tagFlag ? node : nullptr;
}

int CSAlbumPhotoList::PasteTags()
{
    const CSearchNode* node = SearchTagNode();
    if (!node) return 0;
    std::vector<std::string> files;
    bool cut = false;
    // The cut mark is read but not acted on: the files stay where they are and only receive the
    // tag.
    if (!Clipboard().HasFiles() || !Clipboard().GetFiles(files, cut)) return 0;
    std::vector<std::u16string> paths;
    for (const std::string& f : files) paths.push_back(FromUtf8(f));
    Log("paste tags: " + std::to_string(paths.size()) + " files");
    // The page lists its node again once files were tagged.
    return album->searchPage.tree.AddTagToFilesOfNode(node, paths) > 0 ? 1 : 0;
}

int CSAlbumPhotoList::PasteFiles()
{
    // Into the folder panel's folder, whichever panel shows.
    if (!album) return 0;
    const std::u16string folder = album->folderPage.CurrentPath();
    if (folder.empty()) return 0;
    // A cut list moves the files: their catalogue records follow them.
    std::vector<std::string> listed;
    bool cut = false;
    // The list is read before pasting because it is needed afterwards to find the moved records,
    // whatever the paste does to the clipboard. If it cannot be read it stays empty and no records
    // are moved.
    if (!Clipboard().HasFiles() || !Clipboard().GetFiles(listed, cut)) listed.clear();
    fileops::BatchResult result;
    const int pasted = PasteClipboardFiles(folder, ReplaceQuestion(), &result);
    Log("paste files: " + std::to_string(result.done) + " into " + ToUtf8(folder));
    if (cut && !listed.empty()) {
        std::vector<std::u16string> sources;
        for (const std::string& f : listed) sources.push_back(FromUtf8(f));
        std::u16string into = folder;
        // The target is handed on with a closing slash: "/b" becomes "/b/". The folder was checked
        // for being empty, so back() is valid.
        if (into.back() != u'/') into += u'/';
        if (FollowMovedRecords(sources, into)) album->PhotoRecordsChanged();
    }
    if (result.failed > 0)
        Say(FormatText(UITextOr(u"dropfailed", u"Some files could not be copied or moved: %s"),
                       {FromUtf8(result.firstError)}));
    // Runs after a failure too, since some of the files may have arrived before it.
    album->Refresh();
    return pasted;
}

int CSAlbumPhotoList::RenameSelection()
{
    // Photos go to the rename dialog; a folder alone gets its new name here.
    if (CountSelected(kCountPhotos) > 0) {
        // Any selected photo leads here, and folders selected with it are left alone.
        const auto& rename = AlbumDialogs().rename;
        if (!rename) return 0;
        std::vector<RenameEntry> entries = RenameEntriesOfSelection();
        if (entries.empty()) return 0;
        Log("rename: " + std::to_string(entries.size()) + " photos");
        // The folder watch shows what the dialog changed; the catalogue's
        // records (tags, use counts) follow the renamed photos.
        const int done = rename(album ? static_cast<CSprite*>(album) : static_cast<CSprite*>(this), entries);
        int followed = 0;
        for (const RenameEntry& e : entries) {
            // Only entries that got a new path are followed; photos the dialog skipped keep their
            // record as it is.
            if (!e.renamedTo.empty()) followed += GetPhotoDatabase().FollowMove(e.path, e.renamedTo);
        }
        if (followed > 0 && album) album->PhotoRecordsChanged();
        return done;
    }
    std::u16string path, name;
    {
        CriticalLock g(lock);
        // Path and name are copied in this block so that the lock is free again before the prompt
        // waits for the user.
        const int first = GetFirstSelected();
        if (first < 0) return 0;
        const auto* item = static_cast<const CPhotoItem*>(items[size_t(first)]);
        if (item->type != kPhotoItemFolder || item->text.starts_with(u'.')) return 0;
        path = item->path;
        name = item->text;
    }
    std::u16string answer = name;
    if (!PromptForText(answer, kFolderNameUnits, UITextOr(u"renamefolder", u"Rename folder"), u"", -1, -1)) return 0;
    // An empty or unchanged name ends here, before the file system is touched.
    if (answer.empty() || answer == name) return 0;
    return RenameFolder(path, answer);
}

int CSAlbumPhotoList::RenameFolder(const std::u16string& path, const std::u16string& name)
{
    // The new name is one path component: a "/" or ".." would move the
    // folder somewhere else.
    if (!IsValidNameComponent(name) || !fileops::IsPlainFileName(ToUtf8(name))) {
        Say(FormatText(UITextOr(u"badfoldername", u"\"%s\" cannot be the name of a folder."), {name}));
        return 0;
    }
    // "/p/old/" becomes "/p/old". Without this the search for the last slash below would find the
    // closing one and give "/p/old/new" as the new path. The size test keeps "/" itself whole.
    std::u16string from = path;
    while (from.size() > 1 && from.back() == u'/') from.pop_back();
    std::string error;
    if (!fileops::Rename(ToUtf8(from), ToUtf8(name), &error)) {
        Log("rename folder failed: " + error);
        Say(FormatText(UITextOr(u"renamefolderfailed", u"The folder could not be renamed: %s"), {FromUtf8(error)}));
        return 0;
    }
    Log("renamed folder " + ToUtf8(from) + " to " + ToUtf8(name));
    // Everything up to the last slash is kept: "/p/old" and "new" give "/p/new". Without a slash,
    // npos + 1 wraps to 0 and the result is just the new name.
    const std::u16string to = from.substr(0, from.find_last_of(u'/') + 1) + name;
    // The records have to follow the folder, or they would still point at the old path. The album
    // is told only if there was something to move.
    if (GetPhotoDatabase().FollowMove(from, to) && album) album->PhotoRecordsChanged();
    if (album) album->Refresh();
    return 1;
}

// --------------------------------------------------------------- rotation

void CSAlbumPhotoList::ReloadThumbnail(uint32_t itemSerial, const std::u16string& path)
{
    // The file is new: its size and time are read now, its picture and
    // metadata by the loader (which fills an emptied record again).
    const std::string file = ToUtf8(path);
    // Time and size are read before the list's lock is taken, so the disk does not hold up the
    // drawing.
    SystemTime modified;
    if (const auto seconds = fsys::ModifiedTime(file)) modified = SystemTimeFromUnixUtc(*seconds);
    // The field has 32 bits, so larger files are recorded as 0xFFFFFFFF instead of wrapping round;
    // an unreadable size becomes 0.
    const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(fsys::FileSize(file).value_or(0), 0xFFFFFFFFu));
    CriticalLock g(lock);
    for (CListItem* base : items) {
        auto* item = static_cast<CPhotoItem*>(base);
        // The item is looked for by serial, as the list may have been filled again since the file
        // was chosen. If it is gone, only the repaint remains.
        if (item->serial != itemSerial) continue;
        {
            ThumbnailLoaderLocks l;
            // Icon, scaled copy and metadata are emptied in one go under the loaders' locks, so
            // that no loader sees the old picture with the new fields.
            item->icon.Free();
            item->scaled.Free();
            item->info.ClearItems();
            item->info.ResetFields();
            // In EXIF, 1 means that the picture is stored upright and needs no turning for
            // display.
            item->info.orientation = 1;
            item->info.fileTime = modified;
            item->info.fileSize = size;
        }
        item->listedTime = modified;
        // Clears the mark of the earlier request, so the thumbnail can be asked for again.
        item->requested = 0;
        item->changed = 1;
        // Lets OnSpriteMessage recognise and log the new thumbnail when it arrives.
        turnedSerials.push_back(itemSerial);
        break;
    }
    InvalidateAll();
}

namespace {

// A copy of what turning needs from an item, so the files can be rewritten without the list's
// lock. The serial finds the item again afterwards.
struct TurnTarget {
    uint32_t serial;
    int type;
    std::u16string path;
};

}  // namespace

int CSAlbumPhotoList::RotateLossless(bool right)
{
    std::vector<TurnTarget> targets;
    {
        CriticalLock g(lock);
        for (const CListItem* base : items) {
            const auto* item = static_cast<const CPhotoItem*>(base);
            if (item->selected && item->type != kPhotoItemFolder) targets.push_back({item->serial, item->type, item->path});
        }
    }
    if (targets.empty()) return 0;
    // Each path from here on must reach HideProgress below, which is why the loop uses continue
    // and does not return.
    if (window) window->ShowProgress(Rect());
    int turned = 0, skipped = 0;
    for (const TurnTarget& t : targets) {
        // Photos listed under another type are counted for the one message at the end. A photo
        // listed as JPEG whose file turns out to be something else is passed over without being
        // counted.
        if (t.type != kImageTypeJpeg) {
            ++skipped;
            continue;
        }
        if (GetImageFileType(t.path) != kImageTypeJpeg) continue;
        // A quarter turn to the left is made as three to the right, hence 270 degrees.
        if (RotateJpegLossless(t.path, right ? kJpegTurn90 : kJpegTurn270)) {
            ++turned;
            // The order matters: the file is rewritten, then its record is read anew, and last the
            // item is emptied for the loader, so that neither is refreshed from the old file.
            GetPhotoDatabase().RefreshRecord(t.path);
            ReloadThumbnail(t.serial, t.path);
            Log("turned " + ToUtf8(t.path));
        } else {
            Log("turn refused: " + ToUtf8(t.path));
            Say(UITextOr(u"errorllr", u"The photo could not be turned.") + u"\n" + FileNameOfPath(t.path));
        }
    }
    if (window) window->HideProgress();
    if (turned && album) album->PhotoRecordsChanged();
    // Shown once, after the progress display is gone, however many photos were skipped. Refused
    // turns are reported one by one in the loop.
    if (skipped)
        Say(UITextOr(u"nonjpgcannotllr", u"Some photos were skipped: only JPEG files can be turned without loss."));
    return turned;
}

int CSAlbumPhotoList::RotateByExif()
{
    std::vector<TurnTarget> targets;
    {
        CriticalLock g(lock);
        for (const CListItem* base : items) {
            const auto* item = static_cast<const CPhotoItem*>(base);
            // Every JPEG in the list is considered, selected or not.
            if (item->type == kImageTypeJpeg) targets.push_back({item->serial, item->type, item->path});
        }
    }
    if (window) window->ShowProgress(Rect());
    int turned = 0;
    for (const TurnTarget& t : targets) {
        if (GetImageFileType(t.path) != kImageTypeJpeg) continue;
        PhotoMetadata metadata;
        // Size and orientation are read from the file now and not from the item, whose metadata
        // may not have been loaded yet.
        if (!metadata.ReadFile(t.path)) continue;
        // Only a landscape picture that the camera marked as turned a
        // quarter is turned upright.
        if (metadata.width <= metadata.height || (metadata.orientation != 6 && metadata.orientation != 8)) continue;
        // EXIF orientations 6 and 8 are the plain quarter turns. A 4000x3000 photo marked 6 gets
        // this far; one stored as 3000x4000 or as a square does not, whatever its mark.
        if (ApplyJpegOrientation(t.path)) {
            ++turned;
            GetPhotoDatabase().RefreshRecord(t.path);
            ReloadThumbnail(t.serial, t.path);
            Log("turned upright " + ToUtf8(t.path));
        }
    }
    if (window) window->HideProgress();
    if (turned && album) album->PhotoRecordsChanged();
    return turned;
}

// ------------------------------------------------------------- the editor

int CSAlbumPhotoList::EditSelected(int startMode)
{
    const int first = GetFirstSelected();
    const CPhotoItem* item = GetItem(first);
    // Also covers an empty selection, for which GetItem returned null.
    if (!item || item->type == kPhotoItemFolder) return 0;
    const std::u16string path = item->path;
    ShowInfoTip(0, tipSerial);
    // This hook takes every start mode. The album's openPhoto knows none, so it serves only mode
    // 0; a mode that nobody can handle gives 0.
    if (openInEditor) return openInEditor(path, startMode);
    if (startMode == 0 && album && album->openPhoto) return album->openPhoto(path);
    return 0;
}

void CSAlbumPhotoList::SelectAllPhotos()
{
    {
        CriticalLock g(lock);
        for (CListItem* base : items) {
            auto* item = static_cast<CPhotoItem*>(base);
            // A folder that was selected before loses its selection, so afterwards exactly the
            // photos are selected.
            item->selected = item->type != kPhotoItemFolder ? 1 : 0;
            item->changed = 1;
        }
    }
    // The repaint and the notice to the parent come after the lock is released, so the parent can
    // ask the list for its selection freely. The -1 names no single item.
    wholeDirty = 1;
    InvalidateAll();
    // The album's tool bar and menus follow the selection as after a click.
    NotifyParent(SPM_LIST_SELCHANGE, -1, 0);
}

// ------------------------------------------------------------ the preview

int CSAlbumPhotoList::LoadPreviewList(int index, CSAlbumPreview* preview)
{
    // Fills the preview with the photos in list order and opens the one at the given index.
    if (!preview) return 0;
    preview->ClearPaths();
    std::u16string chosen;
    for (size_t i = 0; i < ItemCount(); ++i) {
        const CPhotoItem* item = GetItem(static_cast<int>(i));
        if (!item || item->type == kPhotoItemFolder) continue;
        preview->AddPath(item->path);
        // The index counts folders but the preview's list does not, so the choice is passed on as
        // a path. In a list of one folder and two photos, index 2 is the preview's second photo.
        if (static_cast<int>(i) == index) chosen = item->path;
    }
    // The index was that of a folder or out of range: the preview has its list, but nothing is
    // shown.
    if (chosen.empty()) return 0;
    return preview->ShowPath(chosen);
}
