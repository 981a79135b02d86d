/*
 * Runs the folder side of an album page: a folder tree, a row of navigation buttons above it and a
 * breadcrumb line below. A move by path goes through GoToPath, which opens the tree down to the
 * folder, selects it and calls ShowFolder; a click in the tree reaches ShowFolder by message.
 * ShowFolder sets the current node, keeps the history of visited paths and has the photo list
 * filled. The page owns the nodes under root, while the tree and current merely point at them, so
 * both must let go before nodes are deleted. OnCreate has to come before InitRootFolder, which
 * reads the roots and opens the first folder.
 */
#include "shell/album/CSFolderPage.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/edition/Edition.h"
#include "core/codec/ImageFile.h"
#include "platform/files/FileOperations.h"
#include "platform/files/FileSystem.h"
#include "platform/system/SystemTime.h"
#include "platform/files/UserFolders.h"
#include "platform/window/WindowBackend.h"
#include "platform/system/WideString.h"
#include "shell/album/ApplicationData.h"
#include "shell/album/CFavManageDlg.h"
#include "shell/album/CSAlbumPage.h"
#include "shell/album/CSAlbumPhotoList.h"
#include "shell/catalog/PhotoDatabase.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/dialogs/FileRequest.h"
#include "ui/dialogs/TextPrompt.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/UITextOr.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/skin/CUIResource.h"
#include "ui/text/StringTable.h"
#include "ui/text/TextFormat.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

constexpr int kButtonSize = 20;
constexpr int kBusySize = 90;

// An empty path stays empty. Made into "/", it would open the root of the file system instead of
// being refused by GoToPath.
std::u16string WithSlash(std::u16string path)
{
    if (!path.empty() && path.back() != u'/') path += u'/';
    return path;
}

}  // namespace

CSFolderPage::CSFolderPage() = default;

CSFolderPage::~CSFolderPage()
{
    // The tree shows these nodes: it forgets them before they go.
    tree.root = nullptr;
    root.Reset();
    // The menu leaves the window as it goes (COwnedMenu).
}

void CSFolderPage::Log(const std::string& line)
{
    if (log) log(line);
}

// With a say hook set, the text goes to the hook and no message box opens.
void CSFolderPage::Say(const std::u16string& text)
{
    if (say) say(text);
    else ShowMessageBox(text.c_str(), 0, 0);
}

void CSFolderPage::SayListingFull()
{
    // Before the window is ready the notice is posted to this page itself and comes back through
    // OnSpriteMessage as kListingFullId. If there is no window to wait for, or the post fails, it
    // is shown at once.
    if (window && !window->ready && PostSpriteMessage(SPM_COMMAND, kListingFullId, 0, this)) {
        Log("folder listing notice waits for the window");
        return;
    }
    ShowListingFull();
}

void CSFolderPage::ShowListingFull()
{
    const std::u16string text = UITextOr(u"Maxpicnumer", u"Only the first 512 photos and folders of this folder are shown.");
    if (say) say(text);
    else ShowMessageBox(text.c_str(), 2, 0);
}

// Returns 0 at the first child that cannot be made. InitRootFolder works on the tree and the
// buttons made here, so it may run only after a 1.
int CSFolderPage::OnCreate()
{
    const Rect r = GetRect();
    const int w = r.Width(), h = r.Height();
    // The tree fills the space between the buttons and the breadcrumb. With h = 400 it runs from
    // 23 to 378, which is 355 high, the same as the height - 45 in SetPosition; the two must
    // change together. The lower bound of 24 keeps it one pixel high on a very low page.
    if (!tree.Create(this, window, kTreeId, 2, Rect(0, 23, w, std::max(24, h - 22)))) return 0;
    AddChild(&tree);
    // The window's drop action is handed on, so that DropFilesInto does what the cursor promised
    // during the drag.
    tree.onDrop = [this](const std::u16string& folder, const std::vector<std::u16string>& files) {
        return DropFilesInto(folder, files, window ? window->DropAction() : 0);
    };
    tree.dropAction = [this](const std::u16string& folder, const std::vector<std::u16string>& files) {
        return DropActionFor(folder, files);
    };
    struct ButtonPlace {
        CSButton* button;
        int id;
        Rect rect;
        const char16_t* icon;
        const char16_t* tipKey;
        const char16_t* tipFallback;
        bool detailTip;  // shown only where the edition shows detail tips
    };
    const ButtonPlace buttons[] = {
        {&backButton, kBackId, Rect::FromSize(0, 0, kButtonSize, kButtonSize), u"prev.png", u"Back", u"Back", false},
        {&forwardButton, kForwardId, Rect::FromSize(20, 0, kButtonSize, kButtonSize), u"next.png", u"Forward",
         u"Forward", false},
        {&upButton, kUpId, Rect::FromSize(45, 0, kButtonSize, kButtonSize), u"up.png", u"UpFolder", u"Up", false},
        {&favoritesButton, kFavoritesId, Rect::FromSize(w - 20, 0, kButtonSize, kButtonSize), u"fav.png", u"favtip",
         u"Favourite folders", true},
        {&newFolderButton, kNewFolderId, Rect::FromSize(w - 40, 0, kButtonSize, kButtonSize), u"newfolder.png",
         u"newfolder", u"New folder", false},
    };
    for (const ButtonPlace& b : buttons) {
        if (!b.button->Create(this, window, b.id, 2, b.rect) || !b.button->SetContent(nullptr, b.icon, 0, b.rect))
            return 0;
        // A button marked detailTip is still made in an edition without detail tips; it just gets
        // no tip text.
        if (!b.detailTip || CurrentEdition().ShowsDetailTips())
            b.button->SetTipText(UITextOr(b.tipKey, b.tipFallback).c_str());
        AddChild(b.button);
    }
    if (!tag.Create(this, window, kTagId, 2, Rect::FromSize(2, std::max(0, h - 20), std::max(4, w - 4), 20))) return 0;
    // The breadcrumb stays hidden until ShowFolder has a node to put in it.
    tag.Show(false);
    AddChild(&tag);
    UpdateNavButtons();
    return 1;
}

void CSFolderPage::SetPosition(int x, int y, int width, int height)
{
    CSprite::SetPosition(x, y, width, height);
    wholeDirty = 1;
    // A child without a window is left alone, so the page can be placed before OnCreate has made
    // its children. Back, forward and up are not moved here because they hang on the left edge,
    // which no resize shifts.
    if (tree.window) tree.SetPosition(0, 23, width, std::max(1, height - 45));
    if (favoritesButton.window) favoritesButton.SetPosition(width - 20, 0, kButtonSize, kButtonSize);
    if (newFolderButton.window) newFolderButton.SetPosition(width - 40, 0, kButtonSize, kButtonSize);
    if (tag.window) tag.SetPosition(2, height - 20, std::max(4, width - 4), 20);
    if (tree.window) LogTreePlace();
}

// To be called whenever the set of root nodes has changed. History and current are dropped first,
// as they may speak of nodes that are gone. With current null, the next ShowFolder does its full
// work even for the folder shown before, so callers follow up with GoToPath.
void CSFolderPage::ShowRootsAfresh()
{
    visited.clear();
    visitedIndex = -1;
    current = nullptr;
    UpdateNavButtons();
    tree.SetRoot(&root);
    tree.RebuildRowsAndBadges();
}

void CSFolderPage::LogTreePlace()
{
    // Where the tree's rows lie in the window (the end-to-end tests click there).
    const Rect rows = tree.RectToWindow(Rect(0, 0, tree.Width(), tree.Height()));
    const SPoint fav = favoritesButton.PointToWindow(SPoint{kButtonSize / 2, kButtonSize / 2});
    Log("folder tree: left=" + std::to_string(rows.left) + " top=" + std::to_string(rows.top) +
        " row=" + std::to_string(tree.rowHeight) + " fav=" + std::to_string(fav.x) + "," + std::to_string(fav.y));
}

int CSFolderPage::Draw(uint32_t)
{
    if (!wholeDirty || !backBuffer.pixels) return 0;
    // Clear, with a grey line under the buttons and one over the breadcrumb,
    // brightest in the middle.
    FillRect(backBuffer, 0, 0, backBuffer.width, backBuffer.height, 0, 0);
    // The middle is at least 1 because it is the divisor below; a page one pixel wide would
    // otherwise divide by zero.
    const int w = backBuffer.width, c = std::max(1, w / 2);
    for (const int y : {21, backBuffer.height - 21}) {
        // A buffer less than 21 pixels high has no row for one or both of the lines.
        if (y < 0 || y >= backBuffer.height) continue;
        for (int x = 0; x < w; ++x) {
            // The grey climbs from 32 at the edges to 96 in the middle. With w = 200 and c = 100,
            // x = 0 gives 32, x = 50 gives 64 and x = 100 gives 96. The multiplication then puts
            // the same value into all three colour bytes, 96 becoming 0x606060.
            const int v = ((c - std::abs(x - c)) * 64) / c + 32;
            FillRect(backBuffer, x, y, x + 1, y + 1, static_cast<uint32_t>(v) * 0x010101u, 255);
        }
    }
    InvalidateAll();
    return 1;
}

void CSFolderPage::Release(int flag)
{
    // The same order as in the destructor: the tree lets go of the nodes before they are deleted.
    // The icons are freed after the nodes that were made with them.
    tree.root = nullptr;
    root.Reset();
    current = nullptr;
    icons.Free();
    CSTabPage::Release(flag);
}

// Tree messages carry the serial of a node instead of a pointer, and the node is looked up on
// arrival. Apart from the menu command, which is finished here, messages also go on to CSTabPage.
int CSFolderPage::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_COMMAND:
        // The button ids must run without gaps in the same order as Navigate's actions, since the
        // distance from kBackId is taken as the action.
        if (msg.wParam >= kBackId && msg.wParam <= kNewFolderId) Navigate(static_cast<int>(msg.wParam) - kBackId);
        // The serial is compared so that this page answers its own posted notice and not one from
        // another page.
        if (msg.wParam == kListingFullId && msg.senderSerial == serial) ShowListingFull();
        break;
    case SPM_TREE_EXPAND:
        if (msg.senderSerial == tree.serial)
            OnNodeExpanded(static_cast<CFolderNode*>(CTreeNode::FromSerial(msg.lParam)));
        break;
    case SPM_TREE_SELCHANGE:
        if (msg.senderSerial == tree.serial) {
            // A serial that gives no node is dropped here, because ShowFolder takes null as the
            // order to show no folder at all.
            if (CTreeNode* node = CTreeNode::FromSerial(msg.lParam)) ShowFolder(static_cast<CFolderNode*>(node));
        }
        break;
    case SPM_MENU_COMMAND: OnFavoritesCommand(static_cast<int>(msg.wParam)); return 1;
    case SPM_TREE_BACK: Navigate(kBack); break;
    case SPM_TAG_CHOSEN:
        if (const auto* node = static_cast<const CFolderNode*>(CTreeNode::FromSerial(msg.lParam)))
            GoToPath(node->GetPath());
        break;
    default: break;
    }
    return CSTabPage::OnSpriteMessage(msg);
}

// ------------------------------------------------------------ roots and paths

int CSFolderPage::InitRootFolder()
{
    // Without the icon strip nothing is set up. RescanRoots looks at the icon count to tell
    // whether this method has been through.
    if (!icons.LoadStrip(UIResource().Painter().GetSkinPath(u"foldertree.png"), kFolderTreeCellWidth)) return 0;
    tree.collapsedIcon = icons.Get(kCellCollapsed);
    tree.expandedIcon = icons.Get(kCellExpanded);
    // A tree drawing at device pixels takes the icons of its density.
    denseIcons.Free();
    if (tree.density > 1 &&
        UIResource().Painter().LoadSkinStrip(denseIcons, u"foldertree.png", kFolderTreeCellWidth, tree.density))
        tree.AddDenseIconStrip(&icons, &denseIcons);
    Log("Init Root Folder");
    AddRootNodes(root, icons, readRoots ? readRoots() : std::vector<mounts::Root>{}, false);
    ShowRootsAfresh();
    LogTreePlace();
    Log("Goto Path");
    const ApplicationData& d = AppData();
    // The stored path is a fixed array, so its length is looked for within kPathUnits at most.
    const std::u16string last(d.lastFolder, BoundedLength(d.lastFolder, kPathUnits));
    // The folder of the last session comes first, then the pictures folder, then home. The last
    // attempt is not checked: 1 is returned even when none of them opened, and current may then be
    // null.
    if (!GoToPath(last) && !GoToPath(FromUtf8(userfolders::Pictures()))) GoToPath(FromUtf8(userfolders::Home()));
    Log("Folder Init over");
    return 1;
}

// Opens the tree down to an absolute path and shows that folder. A relative or missing path, or
// one under no known root, gives 0 and leaves the shown folder and the history as they were. No
// message is shown here; callers decide whether to speak.
int CSFolderPage::GoToPath(std::u16string path)
{
    path = WithSlash(std::move(path));
    if (path.empty() || path[0] != u'/' || !IsExistingFolder(path)) return 0;
    Log("Path check OK");
    CFolderNode* rootNode = RootOfPath(root, path);
    if (!rootNode) return 0;
    CFolderNode* found = rootNode;
    // A path no longer than the root's own piece is the root itself. With a root "/", the path "/"
    // stops here while "/home/" has to be looked for further down.
    if (path.size() > rootNode->pathPiece.size()) {
        found = ExpandToPath(rootNode, path);
        if (!found) return 0;
    }
    // The way down is opened, and the folder itself, so that its
    // sub-folders show; their own sub-folders are read for the expand
    // buttons.
    OpenWayTo(found, icons);
    // The rows are rebuilt before the node is selected, as a folder just read into the tree has no
    // row until then.
    tree.RebuildRowsAndBadges();
    tree.SelectNode(found, 1);
    ShowFolder(found);  // the selection's notice finds it shown already
    Log("Path Go to OK");
    return 1;
}

// Opens a folder that may be a link and tells the user why when it cannot, which GoToPath does not
// do.
int CSFolderPage::OpenFolder(const std::u16string& chosen)
{
    // Final slashes are taken off before the link is examined, because the system follows a link
    // whose name ends in a slash and would report the folder behind it. A lone "/" is kept.
    std::u16string path = chosen;
    while (path.size() > 1 && path.back() == u'/') path.pop_back();
    const FolderLink link = FollowFolderLink(path);
    if (link.loops) {
        Log("folder links loop: " + ToUtf8(path));
        Say(FormatText(UITextOr(u"folderlinkloop", u"The folder “%s” cannot be opened: its links lead round in a circle."),
                       {path}));
        return 0;
    }
    if (!link.target.empty()) {
        Log("folder link: " + ToUtf8(path) + " -> " + ToUtf8(link.target));
        // The link's target is tried first, so the tree opens at the real place. If that cannot be
        // reached, the path as chosen still gets its turn.
        if (GoToPath(link.target)) return 1;
    }
    if (GoToPath(path)) return 1;
    Log("folder not opened: " + ToUtf8(path));
    // GoToPath gives 0 both for a folder that is gone and for one it cannot reach, so the two are
    // told apart here for the message.
    if (!IsExistingFolder(path))
        Say(FormatText(UITextOr(u"pathnotfind", u"The folder %s cannot be found."), {path}));
    else
        Say(FormatText(UITextOr(u"fdNoAccess", u"This folder cannot be opened:\n%s"), {path}));
    return 0;
}

CFolderNode* CSFolderPage::ExpandToPath(CFolderNode* node, const std::u16string& path)
{
    return ExpandToFolder(node, path, icons, current);
}

void CSFolderPage::ShowBusy(bool shown)
{
    if (!window) return;
    if (!shown) {
        window->HideProgress();
        return;
    }
    const Rect r = GetRect();
    // Centred in the page, then turned into window coordinates. A page of 250 by 400 puts the
    // square of 90 at 80, 155.
    const Rect centred = Rect::FromSize((r.Width() - kBusySize) / 2, (r.Height() - kBusySize) / 2, kBusySize, kBusySize);
    window->ShowProgress(RectToWindow(centred));
}

void CSFolderPage::ShowFolder(CFolderNode* node)
{
    // GoToPath selects a node and then calls this method as well, so the same folder can arrive
    // twice. The second time ends here, without another listing or history step.
    if (node == current) return;
    // Set before the tree is touched below, so that a selection notice for this node already finds
    // it current.
    current = node;
    if (!node) {
        tag.Show(false);
        UpdateNavButtons();
        return;
    }
    const std::u16string path = node->GetPath();
    Log("folder shown: " + ToUtf8(path));
    // Its sub-folders are read again: one made while it was not shown comes
    // into the tree now.
    if (RelistSubFolders(node, icons, node)) {
        Log("folder tree read again: " + ToUtf8(path));
        // Nodes have come or gone, so the rows are rebuilt and the selection is put back on the
        // shown folder.
        tree.RebuildRowsAndBadges();
        tree.SelectNode(node, 0);
    }
    if (album) album->SetShownFolder(path);
    ShowBusy(true);
    // The history step is found by comparing paths, the neighbours first. With visited A, B, C and
    // the index at 2, going to B moves the index to 1 and keeps C for Forward. Going from B to a
    // new folder D cuts C off and leaves A, B, D with the index at 2. A path equal to the last
    // entry jumps to the end instead of being added twice.
    const int n = static_cast<int>(visited.size());
    int& i = visitedIndex;
    if (i > 0 && visited[size_t(i - 1)] == path) {
        --i;
    } else if (i < n - 1 && i >= -1 && i + 1 < n && visited[size_t(i + 1)] == path) {
        ++i;
    } else if (n > 0 && visited.back() == path) {
        i = n - 1;
    } else if (i >= 0 && i < n && visited[size_t(i)] == path) {
        // the same folder again
    } else {
        // An index of -1 means nothing has been visited yet, so there is nothing ahead to cut off.
        if (i != -1 && i + 1 < n) visited.erase(visited.begin() + i + 1, visited.end());
        visited.push_back(path);
        i = static_cast<int>(visited.size()) - 1;
    }
    tag.SetCurrentNode(node);
    tag.RebuildSegments();
    tag.Show(true);
    UpdateNavButtons();
    ListFolderPhotos(1);
    // A path the settings cannot hold whole is not kept: a cut path would
    // name another folder.
    if (path.size() < kPathUnits) CopyStringTruncated(AppData().lastFolder, kPathUnits, std::u16string_view(path));
    ShowBusy(false);
}

// A full reload throws the items away and builds new ones between BeginFolderListing and
// EndFolderListing. A refresh moves the old items to a pool, offers each entry to ReuseItem and
// frees the pool at the end. Notices to the user belong to the full reload, so that a refresh does
// not repeat them.
void CSFolderPage::ListFolderPhotos(int fullReload)
{
    if (!photoList || !current) return;
    // The path ends in a slash, so names are joined to it as they are: "/home/" and "a.jpg" give
    // "/home/a.jpg".
    const std::u16string folder = current->GetPath();
    if (fullReload) {
        photoList->DeleteAllItems();
        photoList->BeginFolderListing(folder);
    } else {
        photoList->MoveItemsToPool();
    }
    auto add = [&](int type, const std::u16string& path, int64_t modified) {
        if (fullReload && type == kPhotoItemFolder) photoList->AddPhotoItem(type, path);
        else if (fullReload) photoList->AddPhotoItem(type, path, modified);
        else photoList->ReuseItem(type, path, SystemTimeFromUnixUtc(modified));
    };
    // An edition with a limit keeps the first entries of the list as it is
    // shown (the parent entry and folders first, then the photos in the
    // list's order): the whole folder is listed and sorted, then cut, so the
    // kept photos follow each other without gaps.  Every entry counts; a
    // listing that reaches the limit says so once.
    size_t listed = 0;
    // A root gets no entry for its parent, just as the Up button is off there.
    if (!current->IsRoot() && current->parent) {
        add(kPhotoItemFolder, folder + u"..", 0);
        ++listed;
    }
    for (const FolderEntry& e : ListFolder(folder, {}, false, true)) {
        if (e.folder) {
            add(kPhotoItemFolder, folder + e.name, e.modified);
        } else {
            // The type is judged by the file's name alone. Other files are neither shown nor
            // counted towards the limit.
            const int type = GetImageFileType(e.name);
            if (type == kImageTypeUnknown) continue;
            add(type, folder + e.name, e.modified);
        }
        ++listed;
    }
    // Links that lead round in a circle are no folder the listing knows:
    // they are shown as folders, so that opening one says why it cannot be.
    for (const std::u16string& name : LinkLoopsIn(folder)) {
        add(kPhotoItemFolder, folder + name, 0);
        ++listed;
    }
    if (fullReload) photoList->EndFolderListing();
    else photoList->FreePool();
    // Sorting has to come before the cut below; the other way round, the entries kept would depend
    // on the order in which they were read.
    photoList->SortItems();
    const int limit = CurrentEdition().MaxFolderListing();
    // A limit of 0 means none. Reaching the limit is enough: with a limit of 512, a folder of 511
    // entries passes quietly and one of exactly 512 brings the notice.
    if (limit > 0 && listed >= static_cast<size_t>(limit)) {
        photoList->KeepFirstItems(static_cast<size_t>(limit));
        Log("folder listing stopped at " + std::to_string(limit) + " entries: " + ToUtf8(folder));
        if (fullReload) SayListingFull();
    }
    // The selection went with the old items: the tool bar follows.
    if (album) album->UpdateToolbarState();
    // A folder the user may not read lists as empty: say why, once each time
    // it is shown (not on every refresh).
    if (fullReload && !IsReadableFolder(folder)) {
        Log("folder unreadable: " + ToUtf8(folder));
        Say(FormatText(UITextOr(u"folderunreadable", u"The folder “%s” cannot be read: you have no permission to list it."),
                       {folder}));
    }
}

bool CSFolderPage::IsReadableFolder(const std::u16string& folder)
{
    return IsListableFolder(folder);
}

// Brings the tree alone up to date; the photos are the work of ListFolderPhotos. Two levels are
// read, the sub-folders and what lies in them, so that the expand buttons are right too.
void CSFolderPage::RefreshFolder()
{
    if (!current) return;
    // Read again in place: the sub-folders keep their open state.
    RelistSubFolders(current, icons, current);
    for (CTreeNode* child : current->children) RelistSubFolders(static_cast<CFolderNode*>(child), icons, current);
    tree.RebuildRowsAndBadges();
    tree.SelectNode(current, 0);
}

void CSFolderPage::ReloadCurrentFolder()
{
    // With an album the refresh is left to it; without one the page does both halves itself,
    // photos and tree.
    if (album) {
        album->Refresh();
    } else {
        ListFolderPhotos(0);
        RefreshFolder();
    }
}

// -------------------------------------------------------------- navigation

void CSFolderPage::UpdateNavButtons()
{
    // To be called after each change of current, visited or visitedIndex, since the buttons do not
    // follow by themselves. With three visited folders, index 1 lights both arrows, index 2 only
    // Back, and -1 neither.
    const int n = static_cast<int>(visited.size());
    auto set = [](CSButton& b, bool on) {
        b.enabled = on ? 1 : 0;
        b.opacity = on ? 255 : 100;
        b.InvalidateAll();
    };
    set(backButton, visitedIndex > 0);
    set(forwardButton, visitedIndex != -1 && visitedIndex < n - 1);
    set(upButton, current && !current->IsRoot() && current->parent);
    set(newFolderButton, true);
}

// The history index is not touched here. ShowFolder moves it once the folder is really shown, so a
// visited folder that has since been deleted leaves the history as it was.
void CSFolderPage::Navigate(int action)
{
    const int n = static_cast<int>(visited.size());
    switch (action) {
    case kBack:
        if (visitedIndex >= 1 && visitedIndex <= n) GoToPath(visited[size_t(visitedIndex - 1)]);
        break;
    case kForward:
        if (visitedIndex + 1 < n) GoToPath(visited[size_t(visitedIndex + 1)]);
        break;
    case kUp:
        if (current && !current->IsRoot() && current->parent)
            GoToPath(static_cast<CFolderNode*>(current->parent)->GetPath());
        break;
    case kNewFolder: NewFolder(); break;
    case kFavorites: ShowFavorites(); break;
    default: break;
    }
}

// Runs on opening as well as on closing a node; node->expanded already holds the new state.
void CSFolderPage::OnNodeExpanded(CFolderNode* node)
{
    if (!node) return;
    CTreeNode* select = tree.GetSelectedNode();
    ShowBusy(true);
    if (node->expanded) {
        // Read again: folders made since it was last open show too.
        const int64_t selected = select ? select->Serial() : 0;
        // Reading again may delete the selected node. That is why it is remembered by its serial
        // and looked up afterwards; the old pointer must not be used past this call.
        RelistSubFolders(node, icons, current);
        select = CTreeNode::FromSerial(selected);
        // Children with nothing listed yet are read one level deep, so that those with sub-folders
        // get an expand button.
        for (CTreeNode* child : node->children)
            if (child->children.empty()) ListSubFolders(static_cast<CFolderNode*>(child), 1, icons);
    } else {
        // A selection inside the closed branch would have no row left, so it moves up to the
        // closed folder. With /a/b/c/ selected and /a/ closing, the walk goes from c to b, whose
        // parent is /a/, and selects /a/. A selection elsewhere is kept.
        for (CTreeNode* n = select; n; n = n->parent)
            if (n->parent == node) select = node;
    }
    tree.RebuildRowsAndBadges();
    tree.SelectNode(select, 0);
    ShowBusy(false);
}

// --------------------------------------------------------------- new folder

void CSFolderPage::NewFolder()
{
    if (!current) return;
    std::u16string name;
    // The prompt opens at the right edge of the page, just under the row of buttons.
    const SPoint corner = PointToWindow(SPoint{Width(), 20});
    Log("new folder name asked");
    if (!PromptForText(name, static_cast<int>(kNewFolderNameUnits), UITextOr(u"New folder", u"New folder"),
                       UITextOr(u"New Folder Tip", u"Name of the new folder:"), corner.x, corner.y))
        return;
    if (MakeFolder(name)) ReloadCurrentFolder();
}

int CSFolderPage::MakeFolder(const std::u16string& name)
{
    if (!current) return 0;
    // Checked before the name is joined to the path, so that a refused name never reaches the
    // disk.
    if (!IsValidNameComponent(name)) {
        Say(FormatText(UITextOr(u"badfoldername", u"\"%s\" cannot be a folder name."), {name}));
        return 0;
    }
    const std::string target = ToUtf8(current->GetPath() + name);
    std::error_code ec;
    // This call also gives false, without an error code, when the folder already exists, so a name
    // already in use gets the same message as a failed attempt. With ec passed, an error from the
    // system does not throw.
    if (!std::filesystem::create_directory(target, ec)) {
        Say(FormatText(UITextOr(u"newfolderfailed", u"The folder \"%s\" could not be made."), {name}));
        return 0;
    }
    Log("new folder: " + target);
    return 1;
}

// --------------------------------------------------------------- favourites

void CSFolderPage::ShowFavorites()
{
    const std::vector<FavoriteFolder>& list = AppData().favorites;
    // With no favourites there is nothing to choose from, and without a window no menu can open;
    // both go straight to adding the current folder.
    if (list.empty() || !window) {
        AddFavorite();
        return;
    }
    // The menu is filled anew each time, so rows of the last opening must go first.
    favoritesMenu.Release(0);
    favoritesMenu.AddItem(u"AddFav", kCmdAddFavorite, UITextOr(u"AddFav", u"Add to favourites").c_str(), nullptr);
    favoritesMenu.AddItem(u"ManagementFav", kCmdManageFavorites,
                          UITextOr(u"ManagementFav", u"Manage favourites...").c_str(), nullptr);
    favoritesMenu.AddItem(nullptr, 0, nullptr, nullptr);
    // Each favourite has its own key: two of the same name are two rows.
    for (size_t n = 0; n < list.size(); ++n) {
        // The command id carries the place in the list: the third favourite gets kCmdFirstFavorite
        // + 2, and OnFavoritesCommand subtracts it again. Menu and list must therefore keep the
        // same order.
        const int id = kCmdFirstFavorite + static_cast<int>(n);
        const std::u16string key = u"fav" + FromUtf8(std::to_string(id));
        favoritesMenu.AddItem(key.c_str(), id, FavoriteName(list[n]).c_str(), nullptr);
    }
    const Rect button = favoritesButton.RectToWindow(Rect(0, 0, favoritesButton.Width(), favoritesButton.Height()));
    if (!window->PopupMenu(&favoritesMenu, true, true, this, button.right, button.top)) return;
    // Read after PopupMenu, once the menu has its place. A row that is not found is logged as -1.
    const Rect m = favoritesMenu.GetRect();
    const int first = favoritesMenu.FindItem(nullptr, kCmdFirstFavorite);
    const MenuItem* row = first >= 0 ? favoritesMenu.Item(first) : nullptr;
    const int manageRow = favoritesMenu.FindItem(nullptr, kCmdManageFavorites);
    const MenuItem* manage = manageRow >= 0 ? favoritesMenu.Item(manageRow) : nullptr;
    Log("favourites menu: left=" + std::to_string(m.left) + " top=" + std::to_string(m.top) +
        " first=" + std::to_string(row ? row->targetY : -1) + " manage=" + std::to_string(manage ? manage->targetY : -1) +
        " count=" + std::to_string(list.size()));
}

// An id past the end of the list does nothing, so a command can never read beyond the favourites
// kept at that moment.
void CSFolderPage::OnFavoritesCommand(int id)
{
    const std::vector<FavoriteFolder>& list = AppData().favorites;
    if (id == kCmdAddFavorite) {
        AddFavorite();
    } else if (id == kCmdManageFavorites) {
        ManageFavorites();
    } else if (id >= kCmdFirstFavorite && static_cast<size_t>(id - kCmdFirstFavorite) < list.size()) {
        const std::u16string path = FavoritePath(list[size_t(id - kCmdFirstFavorite)]);
        Log("favourite: " + ToUtf8(path));
        // An unreachable favourite is logged without a message, and the page stays where it is.
        if (!GoToPath(path)) Log("favourite not reached: " + ToUtf8(path));
    }
}

int CSFolderPage::AddFavorite()
{
    if (!current) return 0;
    // The final slash is taken off so that the last piece of the path can be suggested as the
    // name. For "/" no such piece remains, and the path itself is suggested.
    std::u16string folder = current->GetPath();
    while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
    std::u16string name = NameOfPath(folder);
    if (name.empty()) name = folder;
    // The suggestion is held to the same length the prompt allows.
    if (name.size() > kFavoriteNameUnits) name.resize(kFavoriteNameUnits);
    const SPoint corner = PointToWindow(SPoint{Width(), 20});
    Log("favourite name asked: " + ToUtf8(name));
    if (!PromptForText(name, static_cast<int>(kFavoriteNameUnits), UITextOr(u"AddFav2", u"Add favourite"),
                       UITextOr(u"AddFavTip", u"Name of the favourite:"), corner.x, corner.y))
        return 0;
    return AddFavoriteNamed(name);
}

int CSFolderPage::AddFavoriteNamed(const std::u16string& name)
{
    if (!current) return 0;
    const std::u16string path = current->GetPath();
    // AddFavoriteFolder reports through this why it refused. A reason without a case below ends in
    // a plain 0, with no message.
    FavoriteRefusal why = kFavoriteAccepted;
    if (AddFavoriteFolder(name, path, &why)) {
        Log("favourite added: " + ToUtf8(name) + " = " + ToUtf8(path));
        return 1;
    }
    switch (why) {
    case kFavoriteKnown:
        Say(UITextOr(u"FavKnown", u"This folder is already a favourite."));
        break;
    case kFavoriteListFull:
        Say(UITextOr(u"FavFull", u"No more favourites can be kept. Delete one to make room."));
        break;
    case kFavoritePathTooLong:
        Say(UITextOr(u"FavTooLong", u"The folder's path is too long to be kept as a favourite."));
        break;
    default: break;
    }
    return 0;
}

// Appends the roots and then the favourites to places; entries already there are kept.
void CSFolderPage::AddFilePlaces(std::vector<FilePlace>& places) const
{
    // The chooser names folders without the final slash ("/" stays).
    auto bare = [](std::u16string path) {
        while (path.size() > 1 && path.back() == u'/') path.pop_back();
        return path;
    };
    {
        // The lock covers the walk over the root nodes and is released before the favourites are
        // read.
        CriticalLock g(TreeNodeLock());
        for (const CTreeNode* node : root.children)
            places.push_back({node->text, bare(static_cast<const CFolderNode*>(node)->GetPath())});
    }
    for (const FavoriteFolder& f : AppData().favorites) places.push_back({FavoriteName(f), bare(FavoritePath(f))});
}

void CSFolderPage::ManageFavorites()
{
    // A set hook takes the place of the dialog altogether.
    if (manageFavorites) {
        manageFavorites();
        return;
    }
    CFavManageDlg dialog;
    dialog.log = log;
    if (!dialog.Create(CFavManageDlg::kTemplateId)) {
        Log("favourites dialog not made");
        return;
    }
    Log("favourites dialog");
    const int result = dialog.DoModal();
    // Anything but OK (also a quit while it ran) leaves the list as it was.
    if (result != 1 && result != 0) AppData().favorites = dialog.openedWith;
    Log("favourites dialog ended: " + std::to_string(result));
}

// -------------------------------------------------------------------- roots

int CSFolderPage::RescanRoots()
{
    // Nothing can be compared before InitRootFolder has loaded the icons, or without a way to read
    // the roots.
    if (icons.Count() == 0 || !readRoots) return 0;
    const std::vector<mounts::Root> now = readRoots();
    const std::u16string shown = CurrentPath();  // before its node may go
    bool changed = false;
    // Walked from the end, so that erasing entry i does not shift the entries still to be looked
    // at.
    for (size_t i = root.children.size(); i-- > 0;) {
        auto* node = static_cast<CFolderNode*>(root.children[i]);
        const bool present = std::any_of(now.begin(), now.end(),
                                         [&](const mounts::Root& r) { return FromUtf8(r.path) == node->pathPiece; });
        if (present) continue;
        // If the shown folder lies anywhere under the root being removed, current is cleared
        // before its node is deleted; otherwise it would point at freed memory.
        for (CTreeNode* n = current; n; n = n->parent)
            if (n == node) current = nullptr;
        node->Clear();
        root.children.erase(root.children.begin() + static_cast<std::ptrdiff_t>(i));
        delete node;
        changed = true;
    }
    for (const mounts::Root& r : now) {
        const std::u16string path = FromUtf8(r.path);
        const bool known = std::any_of(root.children.begin(), root.children.end(), [&](const CTreeNode* n) {
            return static_cast<const CFolderNode*>(n)->pathPiece == path;
        });
        // Fixed roots are not added at this stage; new nodes are made only for the other kinds.
        if (known || r.kind == mounts::kRootFixed) continue;
        CFolderNode* node = MakeRootNode(icons, r);
        root.AddChild(node);
        // A root node sits in root.children but has no parent. Walks up through parent end here,
        // and Up has nowhere further to go.
        node->parent = nullptr;
        ListSubFolders(node, 1, icons);
        changed = true;
    }
    // With the same roots as before, the tree, the history and the shown folder are left
    // untouched.
    if (!changed) return 0;
    ShowRootsAfresh();
    // The shown folder went with its volume: home instead.
    if (!GoToPath(shown)) GoToPath(FromUtf8(userfolders::Home()));
    Log("roots changed");
    return 1;
}

// -------------------------------------------------------------------- drops

std::vector<std::u16string> CSFolderPage::PlanDrop(const std::u16string& folder,
                                                   const std::vector<std::u16string>& files)
{
    // Picks the files worth dropping: an absolute path to an existing regular file of a known
    // picture type that is not already in the folder. The folder must end in a slash, or nothing
    // is taken.
    std::vector<std::u16string> taken;
    if (folder.empty() || folder.back() != u'/') return taken;
    for (const std::u16string& file : files) {
        if (file.empty() || file[0] != u'/' || !fsys::IsRegularFile(ToUtf8(file))) continue;
        if (GetImageFileType(file) == kImageTypeUnknown) continue;
        // A slash is certain to be found, because the path was checked to begin with one. For
        // "/a/b/x.jpg" the part up to and including it is "/a/b/", in the form the folder has too.
        const size_t slash = file.find_last_of(u'/');
        if (file.substr(0, slash + 1) == folder) continue;  // already there
        taken.push_back(file);
    }
    return taken;
}

int FollowMovedRecords(const std::vector<std::u16string>& sources, const std::u16string& folder)
{
    // To be called after the move, as the disk is asked what happened. Both tests are needed: a
    // file skipped because its name was taken exists in both places and must keep its record at
    // the source.
    int followed = 0;
    for (const std::u16string& source : sources) {
        const std::u16string to = folder + FromUtf8(fsys::FileNameOf(ToUtf8(source)));
        // Only a file that really left its place and arrived: a skipped or
        // failed one keeps its record.
        if (fsys::Exists(ToUtf8(source)) || !fsys::Exists(ToUtf8(to))) continue;
        followed += GetPhotoDatabase().FollowMove(source, to);
    }
    return followed;
}

int CSFolderPage::DropActionFor(const std::u16string& folder, const std::vector<std::u16string>& files) const
{
    // An empty list answers copy, while a list in which nothing can be taken answers none.
    if (files.empty()) return WindowBackend::kFileDragCopy;
    const std::vector<std::u16string> taken = PlanDrop(folder, files);
    if (taken.empty()) return WindowBackend::kFileDragNone;
    // The first usable file speaks for the whole batch. Between two fixed roots the drop moves; if
    // either side is on another kind of root it copies.
    return AreBothOnFixedRoots(root, taken.front(), folder) ? WindowBackend::kFileDragMove
                                                           : WindowBackend::kFileDragCopy;
}

int CSFolderPage::DropFilesInto(const std::u16string& folder, const std::vector<std::u16string>& files, int shown)
{
    // Planned again at the drop itself, since files may have changed since the drag was answered.
    // The result is 1 once a transfer was tried, even if some files failed.
    const std::vector<std::u16string> taken = PlanDrop(folder, files);
    if (taken.empty() || !IsExistingFolder(folder)) return 0;
    // The action the drop was answered with is the one done: the user saw
    // its cursor.
    const int action = shown == WindowBackend::kFileDragMove || shown == WindowBackend::kFileDragCopy
                           ? shown
                           : DropActionFor(folder, taken);
    const bool move = action == WindowBackend::kFileDragMove;
    std::vector<std::string> sources;
    for (const std::u16string& f : taken) sources.push_back(ToUtf8(f));
    Log(std::string(move ? "drop moves " : "drop copies ") + std::to_string(sources.size()) + " into " +
        ToUtf8(folder));
    const fileops::BatchResult result = fileops::TransferInto(
        sources, ToUtf8(folder), move, [this](const std::string& source, const std::string&) {
            const std::u16string name = FromUtf8(fsys::FileNameOf(source));
            // A positive answer replaces, 0 skips this file and a negative one cancels. The
            // message box gives only 1 or 0, so cancelling is possible only through the askReplace
            // hook.
            int answer = 0;
            if (askReplace) {
                answer = askReplace(name);
            } else {
                const std::u16string text =
                    FormatText(UITextOr(u"fdReplace", u"%s already exists.\nDo you want to replace it?"), {name});
                answer = ShowMessageBox(text.c_str(), 1, 1) == 6 ? 1 : 0;
            }
            return answer > 0 ? fileops::Overwrite::Replace
                              : answer < 0 ? fileops::Overwrite::Cancel : fileops::Overwrite::Skip;
        });
    // The order of the tests matters: the records are followed for a move even when there is no
    // album to tell about it.
    if (move && FollowMovedRecords(taken, folder) && album) album->PhotoRecordsChanged();
    // One message stands for the whole batch and names the first error.
    if (result.failed > 0)
        Say(FormatText(UITextOr(u"dropfailed", u"Some files could not be copied: %s"), {FromUtf8(result.firstError)}));
    if (current && current->GetPath() == folder) ReloadCurrentFolder();
    return 1;
}
