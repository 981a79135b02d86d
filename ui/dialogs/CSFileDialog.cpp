/*
 * Runs a modal chooser for files or a folder and turns what the user types or picks into a
 * FileAnswer. ChooseFiles passes the request to a hook when one is set and otherwise runs the
 * dialog. Create settles the start folder, name and filter; OnInitDialog then builds the controls
 * and lists the folder. Selecting items writes their names into the path field, which OnOK reads
 * first, so clicked and typed names share the same checks. An accepted choice ends in Finish.
 * Loops over the list's items vector hold the list's lock.
 */
#include "ui/dialogs/CSFileDialog.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "core/codec/ImageFile.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Registry.h"
#include "platform/system/SystemInfo.h"
#include "platform/system/SystemTime.h"
#include "platform/files/UserFolders.h"
#include "platform/window/VirtualKeys.h"
#include "platform/system/WideString.h"
#include "ui/views/CHelpLoaderThread.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSCheckBox.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/controls/CSMenu.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/views/CSPicView.h"
#include "ui/controls/CSStaticText.h"
#include "ui/views/CSTree.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/SpriteRegistry.h"
#include "ui/text/TextFormat.h"

namespace {

// Any name the file system takes: not empty, not "." or "..", no slash or
// NUL, at most 255 bytes.  Quotes, colons and the like are fine on Linux.
bool IsStorableFileName(std::u16string_view name)
{
    if (name.empty() || name == u"." || name == u"..") return false;
    // The explicit length 2 keeps the NUL in the search set; a plain literal would end before it.
    if (name.find_first_of(std::u16string_view(u"/\0", 2)) != std::u16string_view::npos) return false;
    // The limit counts UTF-8 bytes, not UTF-16 units: 128 letters of two bytes each make 256 and
    // are refused.
    return ToUtf8(std::u16string(name)).size() <= 255;
}

// Guards g_hook, which may be set on one thread while another opens a chooser.
std::mutex g_hookLock;
FileChooserHook g_hook;

bool IsFolder(const std::u16string& path) { return fsys::IsDirectory(ToUtf8(path)); }
bool IsFile(const std::u16string& path) { return fsys::IsRegularFile(ToUtf8(path)); }

// A dialog-unit area of the template as a control of our own, made in code.
template <class T>
T* MakeChild(CSFileDialog& dialog, int areaId, int childId)
{
    // Stays null when the template has no such area; the null result then makes OnInitDialog
    // refuse the dialog. If two records share the id, the later one counts.
    const DialogControlRecord* area = nullptr;
    for (const DialogControlRecord& rec : dialog.records)
        if (rec.controlId == areaId) area = &rec;
    if (!area) return nullptr;
    if (area->control) area->control->Show(false);  // the template's stand-in
    auto* c = new T;
    c->autoDelete = 1;
    if (!c->Create(&dialog, nullptr, childId, 3, area->rect)) {
        // The control is not yet a child of the dialog here, so it has to be freed by hand.
        delete c;
        return nullptr;
    }
    dialog.AddChild(c);
    return c;
}

std::u16string TitleText(const FileRequest& request)
{
    // Indexed by the request's mode, so the order must match the mode values; a mode outside 0 to
    // 3 is clamped to the nearest title.
    static const char16_t* const kModeTitles[] = {u"dlgOpenFile", u"dlgOpenFiles", u"dlgSaveFile",
                                                  u"dlgChooseFolder"};
    std::u16string key = request.title;
    if (key.empty()) key = kModeTitles[std::clamp(request.mode, 0, 3)];
    StringTable& table = UIResource().Table();
    // A title the string table does not know is shown as it stands, so a caller may pass either a
    // key or finished text.
    return table.Contains(key) ? std::u16string(table.Text(key)) : key;
}

}  // namespace

// ---------------------------------------------------------------- entry point

void SetFileChooserHook(FileChooserHook hook)
{
    std::lock_guard<std::mutex> g(g_hookLock);
    g_hook = std::move(hook);
}

FileAnswer ChooseFiles(const FileRequest& request)
{
    // The hook is copied and then called without the lock, so a hook that itself sets or clears
    // the hook does not block on the mutex.
    FileChooserHook hook;
    {
        std::lock_guard<std::mutex> g(g_hookLock);
        hook = g_hook;
    }
    if (hook) return hook(request);

    FileAnswer answer;
    answer.filterIndex = request.filterIndex;
    CSFileDialog dialog;
    if (!dialog.Create(request)) {
        answer.result = kFileNotShown;
        return answer;
    }
    const int result = dialog.DoModal();
    if (result == 0) {
        answer.result = kFileNotShown;
        return answer;
    }
    // A cancelled run still reports the filter the user last picked, but no paths, and the
    // remembered folder stays unchanged.
    if (result != 1 || !dialog.answer.Chosen()) {
        answer.filterIndex = dialog.filterIndex;
        return answer;
    }
    answer = dialog.answer;
    // A chosen folder is stored itself, a chosen file by its folder: /data/a.jpg stores /data.
    // With several files the first decides.
    if (!request.rememberKey.empty() && request.storeChosenFolder) {
        const std::u16string& first = answer.paths.front();
        WriteRegistryString(kLastPathSection, request.rememberKey,
                            request.mode == kFileChooseFolder ? first : FolderOfPath(first));
    }
    return answer;
}

void StoreLastFolder(std::u16string_view key, std::u16string_view chosenPath)
{
    // Takes the parent of the path whatever it names, unlike the folder mode in ChooseFiles. An
    // empty key or path writes nothing.
    if (key.empty() || chosenPath.empty()) return;
    WriteRegistryString(kLastPathSection, key, FolderOfPath(chosenPath));
}

ScriptedFileChooser::ScriptedFileChooser(std::vector<FileAnswer> script) : answers(script.begin(), script.end())
{
    // The hook captures this object, so the object must stay at its address until its destructor
    // clears the hook. Each request is recorded; once the scripted answers run out, further
    // requests are answered as cancelled.
    SetFileChooserHook([this](const FileRequest& request) {
        requests.push_back(request);
        if (answers.empty()) return Cancel();
        FileAnswer a = answers.front();
        answers.pop_front();
        return a;
    });
}

// Leaves no hook at all: one that was set before this object is not put back.
ScriptedFileChooser::~ScriptedFileChooser() { SetFileChooserHook(nullptr); }

FileAnswer ScriptedFileChooser::Paths(std::vector<std::u16string> paths)
{
    FileAnswer a;
    a.result = kFileChosen;
    a.paths = std::move(paths);
    return a;
}

FileAnswer ScriptedFileChooser::Cancel() { return FileAnswer{}; }

// ---------------------------------------------------------------- the list

int CFileListSprite::OnChar(uint32_t character, int, uint32_t)
{
    // Control characters and DEL are left unhandled, as are characters above 0xFFFF, which do not
    // fit the single char16_t appended below.
    if (character < 0x20 || character == 0x7F || character > 0xFFFF) return 0;
    const uint32_t now = window && window->Backend() ? window->Backend()->NowMs() : GetTickCountMs();
    // Keys typed within kFindPauseMs of each other build up one prefix; a longer pause starts a
    // new one.
    if (now - lastTypedMs > kFindPauseMs) typed.clear();
    lastTypedMs = now;
    typed += static_cast<char16_t>(character);
    // One letter again and again steps through the names starting with it.
    const bool sameLetter = typed.size() > 1 && std::all_of(typed.begin(), typed.end(),
                                                            [&](char16_t c) { return c == typed[0]; });
    // Typing "aa" therefore goes to the second name with "a" and does not look for names beginning
    // with "aa".
    if (sameLetter) typed.resize(1);
    // A single letter searches from the item after the selected one. A longer prefix starts at the
    // selected item, so going from "p" to "ph" stays put while the name still matches.
    FindByPrefix(typed, typed.size() == 1);
    return 1;
}

// Returns the index of the item found and selects it, or returns -1 and leaves the selection
// alone. Without a selected item the search starts at the top.
int CFileListSprite::FindByPrefix(const std::u16string& prefix, bool fromNext)
{
    int found = -1;
    {
        CriticalLock g(lock);
        const int n = static_cast<int>(items.size());
        if (n == 0 || prefix.empty()) return -1;
        int start = 0;
        for (int i = 0; i < n; ++i)
            if (items[i]->selected) {
                start = fromNext ? i + 1 : i;
                break;
            }
        // Visits each item once and wraps around. With 5 items and item 3 selected, fromNext gives
        // the order 4, 0, 1, 2, 3, so the selected item is tried last. A start equal to n wraps to
        // 0.
        for (int k = 0; k < n && found < 0; ++k) {
            const int i = (start + k) % n;
            const std::u16string& label = items[i]->text;
            if (label.size() >= prefix.size() && CompareLabels(label.substr(0, prefix.size()), prefix) == 0) found = i;
        }
    }
    if (found >= 0) {
        SelectItem(found, kSelectAgain);
        hotIndex = found;
        EnsureVisible(found);
    }
    return found;
}

int CFileListSprite::OnKeyDown(uint32_t key, int repeat, uint32_t flags)
{
    // Backspace reaches the dialog as SPM_TREE_BACK, which it answers with GoToParent.
    if (key == VK_BACK) {
        NotifyParent(SPM_TREE_BACK, 0, 0);
        return 1;
    }
    return CSPhotoList::OnKeyDown(key, repeat, flags);
}

int CFileListSprite::OnSpriteMessage(const SpriteMessage& msg)
{
    // The list deals with the message first; the parent is told afterwards because it answers by
    // copying the item's icon into the preview.
    const int handled = CSPhotoList::OnSpriteMessage(msg);
    if (msg.id == SPM_THUMBNAIL_LOADED) NotifyParent(SPM_THUMBNAIL_LOADED, msg.wParam, 0);
    return handled;
}

// ---------------------------------------------------------------- creation

int CSFileDialog::Create(const FileRequest& req)
{
    // The request is copied, so the dialog does not depend on the caller's object afterwards.
    request = req;
    filters = ParseFileFilter(request.filter);
    // An index outside the filter list is clamped, so later uses of filterIndex need only check
    // that there are filters.
    filterIndex = filters.empty() ? 0 : std::clamp(request.filterIndex, 0, static_cast<int>(filters.size()) - 1);
    showHidden = request.showHidden;
    home = FromUtf8(userfolders::Home());

    // Where to start: the given folder (and name or pattern), or the folder
    // remembered for this kind of request with the given name.
    std::u16string start = home, name;
    // A path that is no folder is split: /data/a.jpg starts in /data with the name a.jpg. A
    // relative path counts from the home folder.
    if (!request.initialPath.empty()) {
        const std::u16string full = ResolveTypedPath(request.initialPath, home, home);
        if (IsFolder(full)) {
            start = full;
        } else {
            start = FolderOfPath(full);
            name = NameOfPath(full);
        }
        if (request.mode == kFileChooseFolder) {
            // A folder chooser opens the parent and preselects the folder itself, so it is seen
            // among its neighbours. The root has no parent and is opened directly.
            preselect = IsFolder(full) ? full : std::u16string();
            if (!preselect.empty() && preselect != u"/") start = FolderOfPath(preselect);
        }
    }
    // The remembered folder takes precedence over the folder of initialPath, while a given file
    // name is kept. Only a folder chooser that was given an existing folder ignores the remembered
    // one.
    if (!request.rememberKey.empty() && (request.mode != kFileChooseFolder || preselect.empty())) {
        char16_t stored[1024] = {};
        // A remembered folder that no longer exists is passed over, and the start found above
        // stays.
        if (ReadRegistryString(kLastPathSection, request.rememberKey, u"", stored, 1024, 1) && IsFolder(stored)) {
            start = stored;
            if (request.mode == kFileChooseFolder && start != u"/") {
                preselect = start;
                start = FolderOfPath(start);
            }
        }
    }
    // A name such as *.png becomes the list's pattern instead of text in the path field.
    if (HasWildcard(name)) {
        typedPattern = name;
        name.clear();
    }
    while (!start.empty() && start != u"/" && !IsFolder(start)) start = FolderOfPath(start);
    // By now start has climbed to the nearest existing folder: if /data/old is gone, /data/old/x
    // starts in /data. Home is the fallback when nothing is left.
    folder = start.empty() || !IsFolder(start) ? home : start;
    startName = request.mode == kFileChooseFolder ? std::u16string() : name;

    // Comes after the fields above are settled, because OnInitDialog reads them.
    if (!CDialogSprite::Create(kTemplate)) return 0;
    return SetTitle(TitleText(request), Width() - 40);
}

int CSFileDialog::OnInitDialog()
{
    list = MakeChild<CFileListSprite>(*this, kListArea, kListArea);
    placesList = MakeChild<CFlatSimpleList>(*this, kPlacesArea, kPlacesArea);
    preview = MakeChild<CSPicView>(*this, kPreviewArea, kPreviewArea);
    pathField = MakeChild<CSEditSprite>(*this, kPathArea, kPathArea);
    if (!list || !placesList || !preview || !pathField || !pathField->Init()) return 0;
    list->SetViewMode(kListViewTiles);

    // The places list is filled in the order of places, since a click on it comes back as an index
    // into that vector.
    places = GatherFilePlaces();
    for (const FilePlace& p : places) placesList->AddItem(p.name, nullptr);

    if (auto* hidden = GetDlgItem(kHiddenCheck)) hidden->SetValueText(showHidden ? u"1" : u"0");
    if (request.mode == kFileChooseFolder) {  // folders only: no filters, no photo to preview
        if (CDialogControl* c = GetDlgItem(kFilterButton)) c->Show(false);
        preview->Show(false);
    }
    UpdateFilterButton();
    if (window) window->HotKeys().Add(this, VK_RETURN, 0, 0);

    // A start folder that exists but cannot be read falls back to home; if home fails too, the
    // dialog is refused.
    if (!OpenFolder(folder) && !OpenFolder(home)) return 0;
    if (request.mode == kFileChooseFolder) {
        // Must follow OpenFolder, which in folder mode writes the opened folder into the field.
        // The preselected folder is named here even when the list does not show it, for example
        // because it is hidden.
        SetPathText(preselect.empty() ? folder : preselect);
        for (size_t i = 0; i < list->ItemCount(); ++i)
            if (list->PhotoItemAt(static_cast<int>(i))->path == preselect) {
                list->SelectItem(static_cast<int>(i), kSelectOnly);
                list->EnsureVisible(static_cast<int>(i));
            }
    } else {
        SetPathText(startName);
    }
    return 1;
}

void CSFileDialog::Release(int flag)
{
    filterMenu.Withdraw();  // a closed dialog may stay alive a while: its open menu goes now
    // The pointers are cleared before the base releases the controls. Methods such as RefreshList,
    // SelectedPaths and UpdatePreview test them, so a late call does nothing instead of using a
    // freed control.
    list = nullptr;
    pathField = nullptr;
    placesList = nullptr;
    preview = nullptr;
    CDialogSprite::Release(flag);
}

// ---------------------------------------------------------------- listing

std::vector<std::u16string> CSFileDialog::ActivePatterns() const
{
    // A pattern typed by the user comes before the chosen filter until ChooseFilter clears it.
    if (!typedPattern.empty()) return {typedPattern};
    if (filters.empty()) return {};
    return filters[static_cast<size_t>(filterIndex)].patterns;
}

std::u16string CSFileDialog::FullPath(const std::u16string& name) const
{
    // The root already ends in a slash; without this case its entries would get two.
    return folder == u"/" ? u"/" + name : folder + u"/" + name;
}

int CSFileDialog::OpenFolder(const std::u16string& path)
{
    // Listing needs read permission, and reaching the entries needs search permission. On failure
    // nothing has changed yet, so the caller can complain while the old folder stays on view.
    if (!list || !IsFolder(path) || ::access(ToUtf8(path).c_str(), R_OK | X_OK) != 0) return 0;
    if (path != folder) {
        // Items of another folder are never reused: free them before the
        // listing instead of searching them for every new name.
        list->MoveItemsToPool();
        list->FreePool();
    }
    folder = path;
    RefreshList();
    UpdateFolderText();
    if (request.mode == kFileChooseFolder) SetPathText(folder);
    return 1;
}

void CSFileDialog::RefreshList()
{
    if (!list) return;
    const std::vector<FolderEntry> entries =
        ListFolder(folder, ActivePatterns(), showHidden, request.mode != kFileChooseFolder);
    // The order matters: the current items go to the pool, entries that are still present can be
    // taken back from it, and FreePool then drops the leftovers. This way a refresh of the same
    // folder can keep its items.
    list->MoveItemsToPool();
    for (const FolderEntry& e : entries) {
        const std::u16string path = FullPath(e.name);
        list->ReuseItem(e.folder ? kPhotoItemFolder : GetImageFileType(path), path,
                        SystemTimeFromUnixLocal(e.modified));
    }
    list->FreePool();
    {
        // A chooser shows whole names: the extension tells the files apart.
        CriticalLock g(list->lock);
        for (CListItem* it : list->items) {
            auto* item = static_cast<CPhotoItem*>(it);
            const std::u16string name = NameOfPath(item->path);
            // An item already labelled with its whole name keeps its images; they are dropped only
            // when the label changes.
            if (item->text != name) {
                item->text = name;
                item->FreeImages();
            }
            item->selected = 0;
        }
        // The old index and scroll position belong to the previous listing and could point at
        // another item or past the end.
        list->hotIndex = -1;
        list->scrollY = 0;
    }
    list->SortItems();
    list->UpdateScrollBar();
    // Also sets previewSerial to 0, so a thumbnail that arrives late for an earlier selection is
    // ignored.
    UpdatePreview(0);
}

void CSFileDialog::GoToParent()
{
    if (folder == u"/") return;
    // Copied first because OpenFolder overwrites folder. The copy then finds the folder just left,
    // so the user stays oriented in the parent.
    const std::u16string from = folder;
    if (!OpenFolder(FolderOfPath(folder))) return;
    for (size_t i = 0; i < list->ItemCount(); ++i)
        if (list->PhotoItemAt(static_cast<int>(i))->path == from) {
            list->SelectItem(static_cast<int>(i), kSelectOnly);
            list->EnsureVisible(static_cast<int>(i));
        }
}

void CSFileDialog::SetSortKey(int key)
{
    if (!list) return;
    // The key is kept in the list, so the sort in RefreshList uses it for later folders as well.
    list->sortKey = key;
    list->SortItems();
}

void CSFileDialog::SetShowHidden(bool shown)
{
    showHidden = shown;
    // The list is rebuilt, so the current selection and preview are lost.
    RefreshList();
}

void CSFileDialog::ChooseFilter(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= filters.size()) return;
    filterIndex = index;
    // Without this, ActivePatterns would go on returning the typed pattern. It also has to precede
    // UpdateFilterButton, which shows that pattern as the caption.
    typedPattern.clear();
    UpdateFilterButton();
    RefreshList();
}

void CSFileDialog::UpdateFolderText()
{
    if (auto* text = dynamic_cast<CSStaticText*>(GetDlgItem(kFolderText))) text->SetText(folder.c_str());
}

void CSFileDialog::UpdateFilterButton()
{
    auto* button = dynamic_cast<CSButton*>(GetDlgItem(kFilterButton));
    if (!button) return;
    // The caption is the typed pattern, else the filter's name, else the general "all files" text.
    // The button is enabled by the filters alone, as a typed pattern adds nothing to its menu.
    std::u16string caption = typedPattern;
    if (caption.empty() && !filters.empty()) caption = filters[static_cast<size_t>(filterIndex)].name;
    if (caption.empty()) caption = UIText(u"fdAllFiles");
    button->SetCaption(caption.c_str());
    button->enabled = !filters.empty();
}

void CSFileDialog::OpenFilterMenu()
{
    if (!window || filters.empty()) return;
    CDialogControl* button = GetDlgItem(kFilterButton);
    if (!button) return;
    filterMenu.Release(0);  // empties the items of an earlier opening
    // Each command id is kFilterCommand plus the filter's index; OnSpriteMessage subtracts it
    // again.
    for (size_t i = 0; i < filters.size(); ++i)
        filterMenu.AddItem(nullptr, kFilterCommand + static_cast<int>(i), filters[i].name.c_str(), nullptr);
    const Rect r = button->GetRect();
    // The button's rectangle is relative to the dialog, whereas the menu is placed in window
    // coordinates.
    const SPoint corner = PointToWindow(SPoint{r.left, r.bottom});
    window->PopupMenu(&filterMenu, true, true, this, corner.x, corner.y);
}

// ---------------------------------------------------------------- the path field and the selection

std::u16string CSFileDialog::PathText()
{
    return pathField ? std::u16string(pathField->GetText()) : std::u16string();
}

void CSFileDialog::SetPathText(const std::u16string& text)
{
    if (pathField) pathField->SetText(text);
}

// Gives the paths in list order, folders included. anyFolder may be null; otherwise it tells
// whether at least one folder is among them.
std::vector<std::u16string> CSFileDialog::SelectedPaths(bool* anyFolder)
{
    std::vector<std::u16string> paths;
    if (anyFolder) *anyFolder = false;
    if (!list) return paths;
    CriticalLock g(list->lock);
    for (CListItem* it : list->items) {
        if (!it->selected) continue;
        auto* item = static_cast<CPhotoItem*>(it);
        paths.push_back(item->path);
        if (anyFolder && item->type == kPhotoItemFolder) *anyFolder = true;
    }
    return paths;
}

void CSFileDialog::OnSelectionChanged()
{
    if (!list) return;
    // What is needed is copied out under the list's lock, and the controls are updated after it is
    // released.
    std::vector<std::u16string> files;
    std::u16string selectedFolder;
    uint32_t single = 0;
    int count = 0, last = -1;
    {
        CriticalLock g(list->lock);
        for (size_t i = 0; i < list->items.size(); ++i) {
            auto* item = static_cast<CPhotoItem*>(list->items[i]);
            if (!item->selected) continue;
            ++count;
            last = static_cast<int>(i);
            if (item->type == kPhotoItemFolder) {
                selectedFolder = item->path;
            } else {
                files.push_back(NameOfPath(item->path));
                single = item->serial;
            }
        }
    }
    // Only open-several keeps more than one item selected.
    if (count > 1 && request.mode != kFileOpenSeveral) {
        // The item at hotIndex is kept if it is selected, otherwise the last selected one in list
        // order.
        const int keep = list->hotIndex >= 0 && list->ItemAt(list->hotIndex) && list->ItemAt(list->hotIndex)->selected
                             ? list->hotIndex
                             : last;
        list->SelectItem(keep, kSelectAgain);
        return;
    }
    if (request.mode == kFileChooseFolder) {
        // With nothing selected the field names the open folder, so OK answers with that folder.
        SetPathText(selectedFolder.empty() ? folder : selectedFolder);
        return;
    }
    // Folders in a mixed selection are left out of the field. When saving, selecting a folder
    // keeps the name already typed.
    if (files.size() == 1) {
        SetPathText(files.front());
    } else if (files.size() > 1) {
        std::u16string text;
        // Two files give "a.jpg" "b.jpg", each in quotes, so names with spaces can be told apart
        // when OK splits the text again.
        for (const std::u16string& f : files) text += (text.empty() ? u"\"" : u" \"") + f + u"\"";
        SetPathText(text);
    } else if (!selectedFolder.empty() && request.mode != kFileSave) {
        SetPathText(u"");  // Enter now opens the folder
    }
    UpdatePreview(files.size() == 1 ? single : 0);
}

void CSFileDialog::UpdatePreview(uint32_t serial)
{
    if (!preview) return;
    // Recorded even when the icon is not loaded yet: SPM_THUMBNAIL_LOADED with this serial calls
    // the method again and fills the preview.
    previewSerial = serial;
    preview->SetBitmap(nullptr, nullptr);  // the view lets go of the old picture
    previewPicture.Free();
    std::u16string name;
    if (serial && list) {
        CriticalLock g(list->lock);
        for (CListItem* it : list->items) {
            auto* item = static_cast<CPhotoItem*>(it);
            if (item->serial != serial) continue;
            // The loader's locks are taken inside the list's lock and held while the icon is
            // copied. Being a copy, the preview does not depend on the item staying alive.
            ThumbnailLoaderLocks l;
            if (item->icon.pixels) previewPicture.CopyFrom(item->icon);
            name = NameOfPath(item->path);
            break;
        }
    }
    if (previewPicture.pixels) preview->SetBitmap(&previewPicture, name.c_str());
    preview->InvalidateAll();
}

void CSFileDialog::OnActivate(int index)
{
    CPhotoItem* item = list ? list->PhotoItemAt(index) : nullptr;
    if (!item) return;
    // Copied because opening another folder frees the list's items, this one included, while the
    // path is still needed for the message.
    const std::u16string path = item->path;
    if (item->type == kPhotoItemFolder) {
        if (!OpenFolder(path)) Complain(u"fdNoAccess", path);
        else if (request.mode != kFileChooseFolder && request.mode != kFileSave) SetPathText(u"");
    } else if (request.mode == kFileSave) {
        // Activating an existing file in save mode takes the usual path, so the question about
        // replacing it is still asked.
        AcceptSave(path);
    } else {
        AcceptOpen({path});
    }
}

// ---------------------------------------------------------------- answers

void CSFileDialog::Complain(std::u16string_view key, const std::u16string& path)
{
    const std::u16string text = FormatUIText(key, {path});
    ShowMessageBox(text.c_str(), kMessageIconError, kMessageButtonsOK);
}

void CSFileDialog::Finish(std::vector<std::u16string> paths)
{
    // The answer is complete before result is set, since a result of 1 makes ChooseFiles take the
    // paths from it.
    answer.result = kFileChosen;
    answer.paths = std::move(paths);
    answer.filterIndex = filterIndex;
    result = 1;
}

void CSFileDialog::OnOK()
{
    const std::u16string text = PathText();
    // A field holding only spaces counts as empty, and the selection decides instead.
    if (text.find_first_not_of(u' ') != std::u16string::npos) {
        AcceptTyped(text);
        return;
    }
    if (request.mode == kFileChooseFolder) {
        Finish({folder});
        return;
    }
    bool anyFolder = false;
    const std::vector<std::u16string> selected = SelectedPaths(&anyFolder);
    // Selecting a folder while opening files empties the field, so Enter arrives here and goes
    // into the folder instead of closing the dialog.
    if (selected.size() == 1 && anyFolder) {
        OpenFolder(selected.front());
    } else if (selected.empty() && list && list->hotIndex >= 0 && window && window->GetFocusSprite() == list) {
        // With nothing selected, Enter acts on the list's hot item, but only while the list has
        // the focus.
        OnActivate(list->hotIndex);
    } else if (!selected.empty() && !anyFolder && request.mode != kFileSave) {
        // A selection of several items that includes a folder does nothing, and neither does a
        // selection in save mode while the name is empty.
        AcceptOpen(selected);
    }
}

void CSFileDialog::AcceptTyped(const std::u16string& text)
{
    const std::vector<std::u16string> names = SplitTypedNames(text);
    if (names.empty()) return;
    // Several names are accepted only when several files may be opened; in the other modes the
    // first name is used and the rest are ignored.
    if (names.size() > 1 && request.mode == kFileOpenSeveral) {
        AcceptOpen(names);
        return;
    }
    const std::u16string full = ResolveTypedPath(names.front(), folder, home);
    const std::u16string leaf = NameOfPath(full);
    if (HasWildcard(leaf) && request.mode != kFileChooseFolder) {
        const std::u16string where = FolderOfPath(full);
        if (!IsFolder(where)) {
            Complain(u"fdNoFolder", where);
            return;
        }
        // Set before the listing below, because RefreshList gets its patterns through
        // ActivePatterns.
        typedPattern = leaf;
        UpdateFilterButton();
        if (where == folder) RefreshList();
        else OpenFolder(where);
        SetPathText(u"");
        return;
    }
    // Checked before opening or saving, so a typed folder is entered, or chosen in folder mode,
    // and is not taken for a file name.
    if (IsFolder(full)) {
        if (request.mode == kFileChooseFolder) {
            Finish({full});
        } else if (OpenFolder(full)) {
            SetPathText(u"");
        } else {
            Complain(u"fdNoAccess", full);
        }
        return;
    }
    if (request.mode == kFileChooseFolder) Complain(u"fdNoFolder", full);
    else if (request.mode == kFileSave) AcceptSave(full);
    else AcceptOpen({full});
}

void CSFileDialog::AcceptOpen(const std::vector<std::u16string>& names)
{
    // The chosen filter and the request's default extension settle what may be added to a name
    // that has none.
    const std::u16string ext =
        ExtensionToAdd(filters.empty() ? nullptr : &filters[static_cast<size_t>(filterIndex)], request.defaultExtension);
    std::vector<std::u16string> paths;
    for (const std::u16string& name : names) {
        std::u16string full = ResolveTypedPath(name, folder, home);
        // With the extension jpg, "photo" becomes photo.jpg only if there is no file "photo" and
        // photo.jpg exists. A name that already has an extension is left alone.
        if (!IsFile(full) && !ext.empty() && ExtensionOf(NameOfPath(full)).empty() && IsFile(full + u"." + ext))
            full += u"." + ext;
        if (!IsFile(full)) {
            // One missing file refuses the whole choice, and the dialog stays open with the text
            // as typed.
            Complain(u"fdNoFile", full);
            return;
        }
        // Compared after resolving, so "a" and "a.jpg" that lead to the same file are returned
        // once, in the order given.
        if (std::find(paths.begin(), paths.end(), full) == paths.end()) paths.push_back(full);
        if (request.mode == kFileOpenOne) break;
    }
    if (!paths.empty()) Finish(std::move(paths));
}

void CSFileDialog::AcceptSave(std::u16string path)
{
    std::u16string name = NameOfPath(path);
    while (!name.empty() && name.back() == u'.') name.pop_back();  // "photo." is "photo"
    // A name made only of dots is empty after the trimming above and is refused here.
    if (!IsStorableFileName(name)) {
        Complain(u"fdBadName", path);
        return;
    }
    const std::u16string where = FolderOfPath(path);
    // With the extension jpg, "photo" is saved as photo.jpg, while "photo.png" keeps its own
    // extension whatever the filter says.
    if (ExtensionOf(name).empty()) {
        const std::u16string ext = ExtensionToAdd(
            filters.empty() ? nullptr : &filters[static_cast<size_t>(filterIndex)], request.defaultExtension);
        if (!ext.empty()) name += u"." + ext;
    }
    path = where == u"/" ? u"/" + name : where + u"/" + name;
    if (!IsFolder(where)) {
        Complain(u"fdNoFolder", where);
        return;
    }
    // Creating a file needs write and search permission on its folder; asking here reports the
    // problem while another folder can still be chosen.
    if (::access(ToUtf8(where).c_str(), W_OK | X_OK) != 0) {
        Complain(u"fdNotWritable", where);
        return;
    }
    // Looks at the final path, extension included: if a folder has that name, it is opened instead
    // of being offered for replacement.
    if (IsFolder(path)) {
        OpenFolder(path);
        SetPathText(u"");
        return;
    }
    // Asked last, so the question names the exact file, with any added extension, and appears only
    // when the other checks have passed.
    if (fsys::Exists(ToUtf8(path))) {
        const std::u16string question = FormatUIText(u"fdReplace", {path});
        // Only a Yes replaces: a box closed or not shown keeps the file.
        if (ShowMessageBox(question.c_str(), kMessageIconQuestion, kMessageButtonsYesNo) != kMessageYes) return;
    }
    Finish({path});
}

// ---------------------------------------------------------------- input

void CSFileDialog::OnCommand(int id)
{
    switch (id) {
    case kUpButton: GoToParent(); break;
    case kSortNameButton: SetSortKey(kSortByName); break;
    case kSortDateButton: SetSortKey(kSortByShownDate); break;
    case kFilterButton: OpenFilterMenu(); break;
    default: CDialogSprite::OnCommand(id); break;
    }
}

void CSFileDialog::SetInitialFocus()
{
    if (!window) return;
    // Saving starts in the field, ready for a name; the other modes start in the list, where
    // typing letters finds an entry.
    if (request.mode == kFileSave && pathField) window->SetFocusSprite(pathField, 0);
    else if (list) window->SetFocusSprite(list, 0);
}

int CSFileDialog::OnSpriteMessage(const SpriteMessage& msg)
{
    // Senders are told apart by serial, so selection messages from other controls do not change
    // the folder or the path field.
    const bool fromList = list && msg.senderSerial == list->serial;
    const bool fromPlaces = placesList && msg.senderSerial == placesList->serial;
    switch (msg.id) {
    case SPM_LIST_SELCHANGE:
        if (fromList) OnSelectionChanged();
        break;
    case SPM_LIST_ACTIVATE:
        if (fromList) OnActivate(static_cast<int>(msg.wParam));
        break;
    case SPM_TREE_SELCHANGE:
        // The index comes from the message, so it is checked against places before use.
        if (fromPlaces && msg.wParam >= 0 && static_cast<size_t>(msg.wParam) < places.size())
            OpenFolder(places[static_cast<size_t>(msg.wParam)].path);
        break;
    case SPM_TREE_BACK: GoToParent(); break;
    case SPM_THUMBNAIL_LOADED:
        // Only the previewed item's thumbnail matters here; a serial of 0 means that nothing is
        // previewed.
        if (fromList && previewSerial != 0 && static_cast<uint32_t>(msg.wParam) == previewSerial)
            UpdatePreview(previewSerial);
        break;
    case SPM_MENU_COMMAND:
        // A typed pattern gives way to the chosen filter.
        if (msg.wParam >= kFilterCommand) ChooseFilter(static_cast<int>(msg.wParam) - kFilterCommand);
        break;
    case SPM_CHECK_TOGGLE:
        if (msg.wParam == kHiddenCheck) SetShowHidden(msg.lParam != 0);
        break;
    default: break;
    }
    // The base gets every message too, after the dialog has acted on it.
    return CDialogSprite::OnSpriteMessage(msg);
}
