/*
 * Builds a tree of search nodes from the photo database and the user's catalogue file, and lists
 * the photos matching the selected node in the album's photo list. RebuildNodes regroups the
 * records under the top nodes; a selection then leads to FillPhotoList, which walks the database
 * with that node's criteria. The selection is kept as a node serial in `selectedSerial`, 0 for
 * none, and the toolbar, the menu and the tree's messages all work on it. OnCreate has to make the
 * top nodes before anything can be rebuilt; the end of a photo scan or a refresh then brings the
 * nodes up to date.
 */
#include "shell/album/CSSearchPage.h"

#include <algorithm>
#include <set>

#include "core/edition/Edition.h"
#include "platform/files/FileSystem.h"
#include "platform/system/SystemTime.h"
#include "platform/system/WideString.h"
#include "shell/catalog/CPhotoScanThread.h"
#include "shell/album/CSAlbumPage.h"
#include "shell/album/CSAlbumPhotoList.h"
#include "shell/catalog/PhotoDatabase.h"
#include "shell/catalog/SearchDialogsHooks.h"
#include "shell/catalog/UserCatalogFile.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/UITextOr.h"
#include "ui/text/TextFormat.h"
#include "ui/window/layers/CSProgress.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

constexpr int kToolbarHeight = 28;
constexpr int kBusySize = 90;

// Serves the log lines: a slash inside a caption is not escaped, so the result cannot be split
// back into a path. {Dates, 2021} gives "Dates/2021".
std::string JoinCaptions(const std::vector<std::u16string>& path)
{
    std::string out;
    for (const std::u16string& c : path) {
        if (!out.empty()) out += '/';
        out += ToUtf8(c);
    }
    return out;
}

// The caption paths of the expanded nodes below `node`.
void CollectExpanded(const CSearchNode& node, std::vector<std::u16string>& prefix,
                     std::set<std::vector<std::u16string>>& out)
{
    // `prefix` holds the captions from the top down to the child being visited. Each push has its
    // pop, so the caller gets the vector back as it was and can pass it on to RestoreExpanded.
    // Collapsed children are walked too, since a node below them may still be marked expanded.
    for (size_t i = 0; i < node.children.size(); ++i) {
        const CSearchNode& child = *node.Child(i);
        prefix.push_back(child.text);
        if (child.expanded) out.insert(prefix);
        CollectExpanded(child, prefix, out);
        prefix.pop_back();
    }
}

// Opens nodes but closes none. The captions are the key, so siblings with the same caption share
// one path: if either was expanded, both come back expanded.
void RestoreExpanded(CSearchNode& node, std::vector<std::u16string>& prefix,
                     const std::set<std::vector<std::u16string>>& expanded)
{
    for (size_t i = 0; i < node.children.size(); ++i) {
        CSearchNode& child = *node.Child(i);
        prefix.push_back(child.text);
        if (expanded.count(prefix)) child.expanded = 1;
        RestoreExpanded(child, prefix, expanded);
        prefix.pop_back();
    }
}

}  // namespace

SearchDialogHooks& SearchDialogs()
{
    // Made at the first call and shared by all callers. As long as `addCatalog` is not installed,
    // CommandEnabled keeps the new and edit commands off.
    static SearchDialogHooks hooks;
    return hooks;
}

CSSearchPage::CSSearchPage() = default;

CSSearchPage::~CSSearchPage()
{
    // The tree shows these nodes: it forgets them before they go.
    tree.root = nullptr;
    root.Reset();
}

void CSSearchPage::Log(const std::string& line)
{
    // Nothing is logged while the page is made: the main window's first
    // lines come first.
    if (log && serial) log(line);
}

void CSSearchPage::Say(const std::u16string& text)
{
    if (say) say(text);
    else ShowMessageBox(text.c_str(), 3, 0);
}

// The node holds a pointer into `nodeIcons`, so the strip must be loaded before this call and stay
// loaded as long as the node lives. A negative icon gives a node without one.
CSearchNode* CSSearchPage::AddTopNode(const char16_t* key, const char16_t* fallback, int icon)
{
    auto* node = new CSearchNode();
    node->SetText(UITextOr(key, fallback));
    node->icon = icon >= 0 ? nodeIcons.Get(icon) : nullptr;
    root.AddChild(node);
    return node;
}

int CSSearchPage::OnCreate()
{
    const Rect r = GetRect();
    const int w = std::max(60, r.Width()), h = std::max(100, r.Height());
    if (!progress.Create(this, window, kProgressId, 2, Rect::FromSize(5, h - 45, 40, 40))) return 0;
    AddChild(&progress);
    if (!tree.Create(this, window, kTreeId, 2, Rect(0, 32, w, h - 48))) return 0;
    AddChild(&tree);
    tree.say = [this](const std::u16string& text) { Say(text); };
    tree.busy = [this](bool on) {
        if (!window) return;
        // The busy box is centred on the page: at a width of 300 its left edge is (300 - 90) / 2 =
        // 105.
        if (on) window->ShowProgress(RectToWindow(Rect::FromSize((Width() - kBusySize) / 2, (Height() - kBusySize) / 2,
                                                                 kBusySize, kBusySize)));
        else window->HideProgress();
    };
    tree.contextMenu = [this](CSearchNode* node, int x, int y) { return PopupNodeMenu(node, x, y); };
    tree.tagged = [this](int count) {
        Log("search tags added: " + std::to_string(count));
        if (album) album->Refresh();
    };
    const CUIPainter& painter = UIResource().Painter();
    if (!nodeIcons.LoadStrip(painter.GetSkinPath(u"searchnode.png"), kNodeIconWidth)) return 0;
    if (!toolIcons.LoadStrip(painter.GetSkinPath(u"searchpagetool.png"), kToolIconWidth)) return 0;

    timeRoot = AddTopNode(u"timenode", u"Dates", kIconTime);
    gpsRoot = AddTopNode(u"gpsnode", u"Places", kIconGps);
    tagRoot = AddTopNode(u"tagnode", u"Tags", kIconTags);
    catalogRoot = AddTopNode(u"searchnode", u"My catalogues", kIconCatalogs);
    // Lets catalogues be created under this node. criteriaFlag is not set here, and without it a
    // node can be neither edited, removed nor listed.
    catalogRoot->containerFlag = 1;
    tree.SetRoot(&root);

    if (!toolbar.Create(this, window, kToolbarId, 2, Rect(10, 0, w - 10, kToolbarHeight))) return 0;
    AddChild(&toolbar);
    struct Tool {
        int id;
        const char16_t* tip;
        const char16_t* fallback;
        int icon, left;
    };
    // The places are relative to the toolbar, which is w - 20 wide, so the refresh button ends
    // flush with its right edge: for w = 300 it covers 252 to 280 in a bar of 280.
    const Tool tools[] = {
        {kToolCreateCatalog, u"Createnewcatalog", u"New catalogue", 0, 0},
        {kToolSetupCatalog, u"Setupcatalog", u"Edit catalogue", 1, 28},
        {kToolRemoveCatalog, u"Removecatalog", u"Remove catalogue", 2, 56},
        {kToolRenameGps, u"RenameGPS", u"Name this place", 3, 90},
        {kToolRefresh, u"Refresh", u"Refresh", 4, w - 48},
    };
    for (const Tool& t : tools) {
        const std::u16string tip = UITextOr(t.tip, t.fallback);
        if (!toolbar.AddItem(t.id, 1, nullptr, tip.c_str(), toolIcons.Get(t.icon), t.left, 0, t.left + 28,
                             kToolbarHeight))
            return 0;
    }
    if (!status.Create(this, kStatusId, u"", 50, h - 45, w - 5, h - 5)) return 0;
    status.Show(false);
    AddChild(&status);

    // A pass that ended before builds the nodes at once.
    ShowScanRing(GetPhotoScanThread().scanState != 2);
    RebuildNodes();
    UpdateToolbar();
    return 1;
}

int CSSearchPage::Create(CSprite* parentSprite, CRenderWindow* in, int id, int left, int top, int right, int bottom,
                         int z)
{
    if (!CSTabPage::Create(parentSprite, in, id, left, top, right, bottom, z)) return 0;
    // The scan's notices come here from now on.
    if (CurrentEdition().HasPhotoDatabase()) GetPhotoScanThread().SetNoticeTarget(serial);
    return 1;
}

void CSSearchPage::SetPosition(int x, int y, int width, int height)
{
    CSprite::SetPosition(x, y, width, height);
    wholeDirty = 1;
    if (toolbar.window) {
        toolbar.SetPosition(0, 0, std::max(1, width - 10), kToolbarHeight);
        {
            CriticalLock g(toolbar.lock);
            // Only this button is tied to the right edge and has to be moved by hand; the others
            // keep their left places. A page 300 wide has a bar of 290 with the button at 262 to
            // 290.
            if (PanelItem* item = toolbar.FindItem(kToolRefresh)) item->rect = Rect(width - 38, 0, width - 10, kToolbarHeight);
        }
        toolbar.wholeDirty = 1;
    }
    if (progress.window) progress.SetPosition(5, height - 45, 40, 40);
    if (tree.window) tree.SetPosition(0, 32, width, std::max(1, height - 80));
    if (status.window) {
        status.SetPosition(50, height - 45, std::max(1, width - 55), 40);
        ShowStatus();
    }
}

// The order matters: the tree gives up its root and its rows, which point at nodes, before the
// nodes go, and the icons go after the nodes that point at them. With `timeRoot` null, a late
// RebuildNodes returns at once.
void CSSearchPage::Release(int flag)
{
    tree.root = nullptr;
    {
        CriticalLock g(tree.lock);
        tree.rows.clear();
    }
    root.Reset();
    timeRoot = tagRoot = typeRoot = gpsRoot = catalogRoot = nullptr;
    selectedSerial = 0;
    nodeIcons.Free();
    toolIcons.Free();
    CSTabPage::Release(flag);
}

void CSSearchPage::ShowScanRing(bool shown)
{
    if (!progress.window) return;
    progress.ShowRing(shown);
    progress.Show(shown);
}

std::string CSSearchPage::CatalogPath() const
{
    // A path set on the page wins; otherwise the catalogues lie in the same folder as the photo
    // database.
    if (!catalogPath.empty()) return catalogPath;
    return fsys::JoinPath(fsys::DirectoryOf(GetPhotoDatabase().FilePath()), "UserSearchTree.db");
}

// The node is looked up at each use instead of being kept as a pointer, because a rebuild may
// replace nodes. Callers have to be ready for null.
CSearchNode* CSSearchPage::SelectedNode() const
{
    return static_cast<CSearchNode*>(CTreeNode::FromSerial(selectedSerial));
}

// The root is left out, since the walk stops at the node without a parent. "March" under "2021"
// under "Dates" gives {Dates, 2021, March}; null or the root itself gives an empty path.
std::vector<std::u16string> CSSearchPage::CaptionPath(const CSearchNode* node)
{
    std::vector<std::u16string> path;
    for (const CSearchNode* n = node; n && n->parent; n = n->Parent()) path.push_back(n->text);
    std::reverse(path.begin(), path.end());
    return path;
}

// At each level the first child with the caption is taken, so of two siblings named alike the
// later one is not found. An empty path gives null, not `from`.
CSearchNode* CSSearchPage::FindByCaptionPath(CSearchNode& from, const std::vector<std::u16string>& path)
{
    CSearchNode* at = &from;
    for (const std::u16string& caption : path) {
        CSearchNode* next = nullptr;
        for (size_t i = 0; i < at->children.size() && !next; ++i)
            if (at->Child(i)->text == caption) next = at->Child(i);
        if (!next) return nullptr;
        at = next;
    }
    return at == &from ? nullptr : at;
}

void CSSearchPage::RebuildRows()
{
    tree.RebuildRows();
    tree.SelectNode(SelectedNode(), 0);
    LogNodePlaces();
}

// The selection and the expanded nodes are noted as caption paths before anything is built,
// because nodes made anew have other serials, and are matched by caption afterwards. A selected
// path that no longer exists leaves nothing selected.
void CSSearchPage::RebuildNodes()
{
    if (!timeRoot) return;
    const std::vector<std::u16string> selectedPath = CaptionPath(SelectedNode());
    std::set<std::vector<std::u16string>> expanded;
    std::vector<std::u16string> prefix;
    CollectExpanded(root, prefix, expanded);

    const CatalogGroups groups = GatherCatalogGroups(GetPhotoDatabase());
    BuildTimeNodes(*timeRoot, groups);
    for (CTreeNode* year : timeRoot->children) year->icon = nodeIcons.Get(kIconTime);
    BuildTagNodes(*tagRoot, groups, nodeIcons.Get(kIconTagWord));
    // Made at the first rebuild and reused by later ones; Release sets the pointer to null
    // together with the other top nodes.
    if (!typeRoot) typeRoot = AddTopNode(u"noexif", u"Without photo information", kIconFileTypes);
    BuildFileTypeNodes(*typeRoot, groups);
    LoadCatalogs();
    BuildGpsNodes(*gpsRoot, groups, gpsName);

    RestoreExpanded(root, prefix, expanded);
    CSearchNode* again = selectedPath.empty() ? nullptr : FindByCaptionPath(root, selectedPath);
    // Every ancestor is opened, since a node below a collapsed one has no row on which the
    // selection could show.
    if (again)
        for (CTreeNode* a = again->parent; a; a = a->parent) a->expanded = 1;
    selectedSerial = again ? again->Serial() : 0;
    RebuildRows();
    Log("search nodes rebuilt: years=" + std::to_string(groups.years.size()) +
        " tags=" + std::to_string(groups.tagWords.size()) + " areas=" + std::to_string(groups.areas.size()) +
        " selected=" + JoinCaptions(again ? selectedPath : std::vector<std::u16string>{}));
    // Outside the search tab the photo list belongs to another page, and a scan ending then must
    // not replace what it shows.
    if (again && album && album->IsSearchTabCurrent()) FillPhotoList(0);
    UpdateToolbar();
}

void CSSearchPage::LogNodePlaces()
{
    // Only while the page shows: the rows are where a click lands.
    if (!log || !serial || !tree.window || !album || !album->IsSearchTabCurrent()) return;
    const int rowCount = tree.RowCount();
    int scrollY;
    {
        CriticalLock g(tree.lock);
        scrollY = tree.scrollY;
    }
    for (int row = 0; row < rowCount; ++row) {
        const TreeRow r = tree.RowAt(row);
        const auto* node = static_cast<const CSearchNode*>(tree.NodeOfRow(row));
        if (!node) continue;
        // With rows 20 high and a scroll of 10, row 3 has its top at 50 and is clicked at y = 60.
        // The x of the text is 120, or less in a tree narrower than 140; at depth 2 a button 10
        // wide is hit at 2 * 12 + 5 = 29.
        const int top = row * tree.rowHeight - scrollY;
        const SPoint text = tree.PointToWindow(SPoint{std::min(tree.Width() - 20, 120), top + tree.rowHeight / 2});
        const int buttonWidth = tree.expandedIcon ? tree.expandedIcon->width : 0;
        const SPoint button = tree.PointToWindow(SPoint{r.depth * 12 + buttonWidth / 2, top + tree.rowHeight / 2});
        Log("search row: " + JoinCaptions(CaptionPath(node)) + " x=" + std::to_string(text.x) +
            " y=" + std::to_string(text.y) + " button=" + std::to_string(button.x));
    }
}

void CSSearchPage::SelectNode(CSearchNode* node)
{
    if (node)
        for (CTreeNode* a = node->parent; a; a = a->parent) a->expanded = 1;
    tree.RebuildRows();
    tree.SelectNode(node, 1);
    const int64_t serial = node ? node->Serial() : 0;
    // The tree's selection message makes the same comparison, so whichever comes first fills the
    // list and the other finds the serial unchanged. Selecting the same node again does not list
    // it again.
    if (serial != selectedSerial) {
        selectedSerial = serial;
        if (node && node->criteriaFlag) FillPhotoList(1);
    }
    UpdateToolbar();
}

// The flags tell the nodes apart: a container without criteria can only take new catalogues, while
// one with criteria is a user catalogue and can also be edited and removed. Naming a place needs a
// node with its latitude slot in use and `renameGps` installed, as AttachGpsNames does.
bool CSSearchPage::CommandEnabled(int id) const
{
    const CSearchNode* node = SelectedNode();
    const bool container = node && node->containerFlag;
    const bool criteria = node && node->criteriaFlag;
    switch (id) {
    case kToolCreateCatalog: return container && SearchDialogs().addCatalog != nullptr;
    case kToolSetupCatalog: return container && criteria && SearchDialogs().addCatalog != nullptr;
    case kToolRemoveCatalog: return container && criteria && node->parent;
    case kToolRenameGps: return node && node->criteria.slots[kSlotLatitude].kind != 0 && renameGps != nullptr;
    case kToolRefresh: return criteria;
    default: return false;
    }
}

void CSSearchPage::UpdateToolbar()
{
    if (!toolbar.window) return;
    for (int id : {kToolCreateCatalog, kToolSetupCatalog, kToolRemoveCatalog, kToolRenameGps, kToolRefresh}) {
        const bool on = CommandEnabled(id);
        PanelItem* item = toolbar.FindItem(id);
        // A button already in the right state is left alone, which spares the redraw; this runs
        // after every selection message.
        if (!item || (item->enabled != 0) == on) continue;
        toolbar.EnableItem(id, on);
        toolbar.InvalidateAll();
    }
}

void CSSearchPage::BuildNodeMenu(CSMenu& menu) const
{
    struct Row {
        int id;
        const char16_t* key;
        const char16_t* fallback;
    };
    // The toolbar's commands, for the node the menu was opened on.
    const Row rows[] = {
        {kToolCreateCatalog, u"Createnewcatalog", u"New catalogue"},
        {kToolSetupCatalog, u"Setupcatalog", u"Edit catalogue"},
        {kToolRemoveCatalog, u"Removecatalog", u"Remove catalogue"},
        {0, nullptr, nullptr},
        {kToolRenameGps, u"RenameGPS", u"Name this place"},
        {0, nullptr, nullptr},
        {kToolRefresh, u"Refresh", u"Refresh"},
    };
    for (const Row& r : rows) {
        // The rows without a key part the groups of commands. They have no text to look up and no
        // command to enable.
        if (!r.key) {
            menu.AddItem(nullptr, 0, nullptr, nullptr);
            continue;
        }
        const std::u16string text = UITextOr(r.key, r.fallback);
        if (menu.AddItem(r.key, r.id, text.c_str(), nullptr)) menu.EnableItem(r.id, CommandEnabled(r.id) ? 1 : 0);
    }
}

// The node is selected before the menu is built because CommandEnabled judges the selection, not a
// node passed to it. Gives 0 without a window or a node, or when the menu does not open.
int CSSearchPage::PopupNodeMenu(CSearchNode* node, int x, int y)
{
    if (!window || !node) return 0;
    // A right click selects the row it is on, as a left click would.
    SelectNode(node);
    CSMenu& menu = tree.menu;
    menu.Release(0);  // the items of an earlier opening
    BuildNodeMenu(menu);
    if (!window->PopupMenu(&menu, true, true, this, x, y)) return 0;
    const Rect m = menu.GetRect();
    const int row = menu.FindItem(nullptr, kToolRenameGps);
    const MenuItem* rename = row >= 0 ? menu.Item(row) : nullptr;
    Log("search menu: " + ToUtf8(node->text) + " left=" + std::to_string(m.left) + " top=" + std::to_string(m.top) +
        " right=" + std::to_string(m.right) + " bottom=" + std::to_string(m.bottom) +
        " rename=" + std::to_string(rename ? rename->targetY : -1) +
        " renameEnabled=" + std::to_string(rename ? rename->enabled : 0));
    return 1;
}

void CSSearchPage::ShowStatus()
{
    if (!status.window) return;
    // With 1200 photos matching and 1000 listed the line shows both numbers; when all are listed
    // it is hidden and its old text stays unseen.
    const bool cut = lastFill.matched > lastFill.listed;
    if (cut) {
        std::u16string text = FormatUIText(u"SearchListCut", {lastFill.matched, lastFill.listed});
        if (text.empty())
            text = FormatText(u"%u photos match; the first %u are listed.", {lastFill.matched, lastFill.listed});
        status.SetText(text.c_str());
    }
    status.Show(cut);
}

// With `clear` the list is emptied and filled from nothing, as for a newly selected node. Without
// it the present items go to a pool and are taken back by path and file time, so that a refresh
// need not make unchanged ones again. A node without criteria leaves the list as it is.
void CSSearchPage::FillPhotoList(int clear)
{
    CSearchNode* node = SelectedNode();
    if (!photoList || !node || !node->criteriaFlag) return;
    if (window)
        window->ShowProgress(RectToWindow(
            Rect::FromSize((Width() - kBusySize) / 2, (Height() - kBusySize) / 2, kBusySize, kBusySize)));
    struct Found {
        int type;
        std::u16string path;
        PhotoFacts facts;
    };
    std::vector<Found> found;
    // The leading `::` calls the database walk of the same name; without it the name would find
    // this method. The path is copied into `found` because the items are made only after the walk
    // has ended.
    lastFill = ::FillPhotoList(
        GetPhotoDatabase(), *node,
        [&](int type, const std::u16string& path, const PhotoRecord& record) {
            found.push_back({type, path, CSAlbumPhotoList::FactsOf(record)});
        },
        kCatalogListLimit, [this](int percent) {
            if (window) window->ProgressLayer()->SetPercent(percent);
        });
    node->matchCount = lastFill.listed;
    // The list's items are made outside the database's lock, with the facts
    // read in the walk.
    if (clear) {
        photoList->DeleteAllItems();
        for (const Found& f : found) photoList->AddPhotoItem(f.type, f.path, f.facts);
    } else {
        photoList->MoveItemsToPool();
        for (const auto& [type, path, facts] : found) {
            SystemTime modified;
            // When the file's time cannot be read, `modified` keeps its default value and the
            // photo is still listed.
            if (const auto seconds = fsys::ModifiedTime(ToUtf8(path))) modified = SystemTimeFromUnixUtc(*seconds);
            photoList->ReuseItem(type, path, modified);
        }
        // What is still in the pool now matched no photo of this fill.
        photoList->FreePool();
    }
    photoList->SortItems();
    if (window) window->HideProgress();
    ShowStatus();
    Log("search list: " + JoinCaptions(CaptionPath(node)) + " listed=" + std::to_string(lastFill.listed) +
        " matched=" + std::to_string(lastFill.matched));
    if (album) album->UpdateToolbarState();
}

// ------------------------------------------------------------- catalogues

void CSSearchPage::LoadCatalogs()
{
    // Each rebuild comes through here, but the file is read once: the flag is set before reading,
    // so a failed read is not tried again, and catalogues already in the tree are not loaded
    // twice.
    if (!catalogRoot || catalogsLoaded || !catalogRoot->children.empty()) return;
    catalogsLoaded = true;
    const int read = LoadCatalogFile(CatalogPath(), *catalogRoot);
    if (read >= 0) Log("user catalogues read: " + std::to_string(read));
}

// Writes the whole branch each time. A failure is logged and returned, but the change stays in the
// tree.
int CSSearchPage::SaveCatalogs()
{
    if (!catalogRoot) return 0;
    const int saved = SaveCatalogFile(CatalogPath(), *catalogRoot);
    if (!saved) Log("user catalogues not saved: " + CatalogPath());
    return saved;
}

int CSSearchPage::CreateCatalog()
{
    CSearchNode* node = SelectedNode();
    if (!node || !node->containerFlag || !SearchDialogs().addCatalog) return 0;
    // Nesting stops where the file's reader stops.
    int depth = 0;
    // The catalogue root counts 0 and a catalogue directly below it 1. Parents at the limit are
    // refused, so a new catalogue lies at most kCatalogDepthLimit levels below the root.
    for (const CSearchNode* n = node; n && n != catalogRoot; n = n->Parent()) ++depth;
    if (depth >= kCatalogDepthLimit) return 0;
    SearchCriteria block;
    std::u16string name;
    // Any answer but 1 leaves before a node is made, so a cancelled dialog changes neither the
    // tree nor the file.
    if (SearchDialogs().addCatalog(this, block, name) != 1) return 0;
    auto* made = new CSearchNode();
    made->criteriaFlag = made->containerFlag = 1;
    made->criteria = block;
    made->SetText(name);
    node->AddChild(made);
    node->expanded = 1;
    RebuildRows();
    SaveCatalogs();
    Log("catalogue created: " + ToUtf8(name));
    return 1;
}

int CSSearchPage::SetupCatalog()
{
    CSearchNode* node = SelectedNode();
    if (!node || !node->containerFlag || !node->criteriaFlag || !SearchDialogs().addCatalog) return 0;
    // The dialog works on copies, so the node keeps its criteria and name when the answer is not
    // 1. After a change the list is filled again, as other photos may match now.
    SearchCriteria block = node->criteria;
    std::u16string name = node->text;
    if (SearchDialogs().addCatalog(this, block, name) != 1) return 0;
    node->criteria = block;
    node->SetText(name);
    RebuildRows();
    FillPhotoList(0);
    SaveCatalogs();
    return 1;
}

int CSSearchPage::RemoveCatalog()
{
    CSearchNode* node = SelectedNode();
    if (!node || !node->containerFlag || !node->criteriaFlag || !node->parent) return 0;
    const std::u16string question = UITextOr(u"DeletecatalogWarning", u"Remove this catalogue?");
    const bool yes = askYesNo ? askYesNo(question) : ShowMessageBox(question.c_str(), 1, 1) == kMessageYes;
    if (!yes) return 0;
    CTreeNode* parentNode = node->parent;
    auto& siblings = parentNode->children;
    // The node leaves its parent's list before it is deleted; otherwise the next walk over the
    // children would reach freed memory.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
    node->parent = nullptr;
    delete node;
    selectedSerial = 0;
    tree.RebuildRows();
    tree.SelectNode(nullptr, 0);
    LogNodePlaces();
    SaveCatalogs();
    return 1;
}

// ------------------------------------------------------------- messages

int CSSearchPage::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_TREE_EXPAND:
        if (msg.senderSerial == tree.serial) {
            CSearchNode* node = static_cast<CSearchNode*>(CTreeNode::FromSerial(msg.lParam));
            // Walks up from the selection to see whether it lies below the collapsed node. With
            // "March" selected under "2021" under "Dates", collapsing "Dates" moves the selection
            // to "Dates". Only the serial changes here; the photo list is not filled again.
            if (node && !node->expanded) {
                // A collapsed node that holds the selection takes it.
                for (const CSearchNode* n = SelectedNode(); n; n = n->Parent())
                    if (n->parent == node) {
                        selectedSerial = node->Serial();
                        break;
                    }
            }
            RebuildRows();
            UpdateToolbar();
        }
        break;
    case SPM_TREE_SELCHANGE:
        if (msg.senderSerial == tree.serial) {
            // A negative wParam means that no row is selected, which is kept as serial 0 whatever
            // lParam holds.
            const int64_t serial = msg.wParam < 0 ? 0 : msg.lParam;
            if (serial != selectedSerial) {
                selectedSerial = serial;
                const CSearchNode* node = SelectedNode();
                if (node && node->criteriaFlag) FillPhotoList(1);
            }
            UpdateToolbar();
        }
        break;
    case SPM_PANEL_CLICK:
    case SPM_MENU_COMMAND:
        // A menu command is checked once more against the selection as it stands when the message
        // arrives. A message from another panel or menu is not acted on here, but still goes to
        // the base below.
        if (msg.id == SPM_PANEL_CLICK ? msg.senderSerial != toolbar.serial
                                      : msg.senderSerial != tree.menu.serial || !CommandEnabled(int(msg.wParam)))
            break;
        switch (msg.wParam) {
        case kToolCreateCatalog: CreateCatalog(); break;
        case kToolSetupCatalog: SetupCatalog(); break;
        case kToolRemoveCatalog:
            RemoveCatalog();
            UpdateToolbar();
            break;
        case kToolRefresh:
            // The records may have changed since the last scan (tags written,
            // photos turned): the nodes come from them anew.
            RebuildNodes();
            FillPhotoList(0);
            break;
        case kToolRenameGps:
            if (CSearchNode* node = SelectedNode(); node && renameGps) {
                Log("place name asked: " + ToUtf8(node->text));
                if (renameGps(node)) {
                    // The node is logged before the rebuild, which may replace it; `node` must not
                    // be used after that.
                    Log("place named: " + ToUtf8(node->text));
                    RebuildNodes();
                }
            }
            break;
        default: break;
        }
        break;
    case SPM_PHOTOSCAN_STATE:
        Log("photo scan state " + std::to_string(msg.wParam));
        // State 2 is the value OnCreate takes for a finished pass. Any other state leaves the
        // nodes as they are and just puts out the ring.
        if (msg.wParam == 2) RebuildNodes();
        // A database that could not be loaded brings no end of a scan.
        ShowScanRing(false);
        break;
    default: break;
    }
    return CSTabPage::OnSpriteMessage(msg);
}

// Installs both place-name hooks on one list, so that a name given through `renameGps` is found by
// `gpsName` in the rebuild that follows. A list passed in is held by pointer and must outlive the
// hooks; with null the program's own list is used.
void AttachGpsNames(CSSearchPage& page, GpsNameList* names, GpsNamePrompt ask)
{
    // The return type has to be spelled out: without it the lambda would return a copy, and a new
    // name would be lost with that copy.
    const auto list = [names]() -> GpsNameList& { return names ? *names : ProgramGpsNames(); };
    page.gpsName = [list](const SearchCriteria& c) {
        return list().NameFor(c.slots[kSlotLatitude], c.slots[kSlotLongitude]);
    };
    page.renameGps = [list, ask = std::move(ask)](CSearchNode* node) { return RenameGpsNode(node, list(), ask); };
}
