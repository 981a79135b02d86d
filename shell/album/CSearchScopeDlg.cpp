/*
 * Lets the user pick folders in a check-box tree and turns the picks into the photo scan's folder
 * list. The CFolderNode objects under root hold the check state, and tree draws them. OnInitDialog
 * fills the nodes and checks the stored folders; clicks then arrive through OnSpriteMessage, which
 * changes nodes in ToggleCheck or ExpandNode, and RefreshRows rebuilds the rows. OnOK gathers the
 * checked paths and passes them to ApplyScanScope, which updates the settings first and the scan
 * thread after them.
 */
#include "shell/album/CSearchScopeDlg.h"

#include <algorithm>

#include "core/edition/Edition.h"
#include "platform/system/WideString.h"
#include "shell/album/ApplicationData.h"
#include "shell/catalog/CPhotoScanThread.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/SpriteRegistry.h"
#include "ui/text/TextFormat.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

// An empty path stays empty: adding the slash would turn it into "/", the whole file system.
std::u16string WithSlash(std::u16string path)
{
    if (!path.empty() && path.back() != u'/') path += u'/';
    return path;
}

std::vector<std::u16string> SettingsScanFolders()
{
    std::vector<std::u16string> folders;
    for (const ScanFolder& f : AppData().CopyScanFolders())
        folders.emplace_back(f.path, BoundedLength(f.path, kPathUnits));
    return folders;
}

}  // namespace

CSearchScopeDlg::CSearchScopeDlg() = default;

CSearchScopeDlg::~CSearchScopeDlg() { CSearchScopeDlg::Release(1); }

void CSearchScopeDlg::Release(int flag)
{
    // The icon lists are freed last, since the tree was given icons from them.
    tree.root = nullptr;  // the tree forgets the nodes before they go
    CDialogSprite::Release(flag);
    root.Reset();
    icons.Free();
    denseIcons.Free();
}

void CSearchScopeDlg::Say(const std::u16string& text, int icon)
{
    if (say) say(text, icon);
    else ShowMessageBox(text.c_str(), icon, kMessageButtonsOK);
}

int CSearchScopeDlg::OnInitDialog()
{
    if (!icons.LoadStrip(UIResource().Painter().GetSkinPath(u"foldertree.png"), kFolderTreeCellWidth)) return 0;
    CDialogControl* text = GetDlgItem(kTextId);
    if (!text) return 0;
    const Rect t = text->GetRect();
    // The tree fills the space between the text and the OK button, ending 6 above the button or 35
    // above the dialog's bottom, whichever is higher. The max keeps it at least 1 high in a
    // cramped layout.
    int bottom = Height() - 35;
    if (CDialogControl* ok = GetDlgItem(1)) bottom = std::min(bottom, ok->GetRect().top - 6);
    const Rect place(t.left, t.bottom + 10, t.right, std::max(bottom, t.bottom + 11));
    if (!tree.Create(this, window, kTreeId, 2, place)) return 0;
    AddChild(&tree);
    tree.collapsedIcon = icons.Get(kCellCollapsed);
    tree.expandedIcon = icons.Get(kCellExpanded);
    // A tree drawing at device pixels takes the icons of its density.
    denseIcons.Free();
    // A dense strip that fails to load does not stop the dialog; the tree keeps the plain icons.
    if (tree.density > 1 &&
        UIResource().Painter().LoadSkinStrip(denseIcons, u"foldertree.png", kFolderTreeCellWidth, tree.density))
        tree.AddDenseIconStrip(&icons, &denseIcons);

    AddRootNodes(root, icons, readRoots ? readRoots() : std::vector<mounts::Root>{}, false);
    // Stored folders are opened and checked before the tree gets its root, so one RefreshRows
    // shows them all.
    for (const std::u16string& stored : storedFolders ? storedFolders() : SettingsScanFolders())
        CheckStoredPath(stored);
    tree.SetRoot(&root);
    RefreshRows();
    return 1;
}

void CSearchScopeDlg::RefreshRows()
{
    tree.RebuildRowsAndChecks();
    tree.UpdateScrollBar();
    tree.InvalidateAll();
    InvalidateAll();
    if (log) LogLayout();
}

void CSearchScopeDlg::LogLayout()
{
    const Rect d = GetRect();
    // Child rectangles are relative to the dialog, so its corner is added: with d.left 100, a
    // button from 10 to 50 has its centre at x 130.
    const auto centre = [&d](const Rect& r) {
        return std::to_string(d.left + (r.left + r.right) / 2) + "," + std::to_string(d.top + (r.top + r.bottom) / 2);
    };
    std::string line = "scope dialog: left=" + std::to_string(d.left) + " top=" + std::to_string(d.top);
    if (CDialogControl* ok = GetDlgItem(1)) line += " ok=" + centre(ok->GetRect());
    if (CDialogControl* cancel = GetDlgItem(2)) line += " cancel=" + centre(cancel->GetRect());
    log(line);
    // Where each visible row's text lies (a click there checks the folder),
    // where its expand button lies, and whether it shows checked.
    const Rect tr = tree.RectToWindow(Rect(0, 0, tree.Width(), tree.Height()));
    for (int row = 0; row < tree.RowCount(); ++row) {
        // The row's middle in window coordinates. With tr.top 100, rowHeight 20 and scrollY 30,
        // row 0 gives 80 and is skipped as scrolled out, while row 2 gives 120.
        const int y = tr.top + row * tree.rowHeight - tree.scrollY + tree.rowHeight / 2;
        if (y >= tr.bottom) break;
        if (y < tr.top) continue;
        const auto* node = static_cast<const CFolderNode*>(tree.NodeOfRow(row));
        if (!node) continue;
        const TreeRow r = tree.RowAt(row);
        const int indent = tr.left + r.depth * 12;  // the tree's indent per level
        log("scope row: x=" + std::to_string(indent + 50) + " y=" + std::to_string(y) + " button=" +
            std::to_string(indent + 8) + " checked=" + std::to_string(node->IsCheckedOrAncestor() ? 1 : 0) +
            " path=" + ToUtf8(node->GetPath()));
    }
}

int CSearchScopeDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.sender == &tree && msg.senderSerial == tree.serial) {
        if (msg.id == SPM_TREE_EXPAND) {
            // The message carries a node's serial, not a pointer; both handlers return at once on
            // a null node.
            ExpandNode(static_cast<CFolderNode*>(CTreeNode::FromSerial(msg.lParam)));
        } else if (msg.id == SPM_TREE_SELCHANGE && msg.lParam != 0) {
            ToggleCheck(static_cast<CFolderNode*>(CTreeNode::FromSerial(msg.lParam)));
        }
    }
    return CDialogSprite::OnSpriteMessage(msg);
}

void CSearchScopeDlg::ToggleCheck(CFolderNode* node)
{
    if (!node) return;
    if (!node->checked) {
        node->SetCheckedRecursive(1);
    } else {
        // The node's own flag must be cleared before the test, because IsCheckedOrAncestor counts
        // it too. With "/a/" checked, a click on "/a/b/" clears it, finds "/a/" and sets it again,
        // leaving its descendants untouched.
        node->checked = 0;
        // A folder inside a checked folder cannot be left out.
        if (node->IsCheckedOrAncestor()) node->checked = 1;
        else node->SetCheckedRecursive(0);
    }
    if (log) log("scope check: " + std::to_string(node->checked) + " " + ToUtf8(node->GetPath()));
    RefreshRows();
}

void CSearchScopeDlg::ExpandNode(CFolderNode* node)
{
    if (!node) return;
    const Rect d = GetRect();
    const int cx = (d.left + d.right) / 2, cy = (d.top + d.bottom) / 2;
    if (window) window->ShowProgress(Rect(cx - kBusySize / 2, cy - kBusySize / 2, cx + kBusySize / 2, cy + kBusySize / 2));
    // Closing a node also comes here and needs no listing. A child that has no subfolders is
    // listed again at each opening, as its empty list looks the same as one not yet read.
    if (node->expanded) {
        for (CTreeNode* child : node->children)
            if (child->children.empty()) ListSubFolders(static_cast<CFolderNode*>(child), 1, icons);
    }
    RefreshRows();
    if (window) window->HideProgress();
}

CFolderNode* CSearchScopeDlg::FindChildByPath(CFolderNode* node, std::u16string_view path)
{
    return ExpandToFolder(node, path, icons);
}

int CSearchScopeDlg::CheckStoredPath(std::u16string_view stored)
{
    const std::u16string path = WithSlash(std::u16string(stored));
    CFolderNode* found = nullptr;
    if (!path.empty() && path[0] == u'/' && IsExistingFolder(path)) {
        // The root whose path is the longest prefix: a folder in the home
        // folder is found below the home root, not below "/".
        if (CFolderNode* r = RootOfPath(root, path))
            found = path.size() > r->pathPiece.size() ? FindChildByPath(r, path) : r;
    }
    // A folder not found stays unchecked, so a later OK stores a scope without it.
    if (!found) {
        const std::u16string shown = path.substr(0, kShownPathUnits);
        Say(FormatUIText(u"pathnotfind", {FormatArg(shown)}), kMessageIconError);
        if (log) log("scope stored folder not found: " + ToUtf8(path));
        return 0;
    }
    // The way is opened from the parent, so the folder's own row shows without unfolding it.
    if (found->parent) OpenWayTo(static_cast<CFolderNode*>(found->parent), icons);
    found->SetCheckedRecursive(1);
    return 1;
}

std::vector<std::u16string> CSearchScopeDlg::CollectCheckedFolders(const CFolderNode& from)
{
    std::vector<std::u16string> found;
    // Depth first in tree order, without recursion.
    std::vector<const CFolderNode*> pending;
    // Pushed in reverse, so the first child is popped first and the result keeps tree order.
    for (auto it = from.children.rbegin(); it != from.children.rend(); ++it)
        pending.push_back(static_cast<const CFolderNode*>(*it));
    // A checked start node replaces its children and becomes the single result.
    if (from.checked) pending.assign(1, &from);
    while (!pending.empty()) {
        const CFolderNode* n = pending.back();
        pending.pop_back();
        if (n->checked) {
            found.push_back(n->GetPath());
            continue;
        }
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
            pending.push_back(static_cast<const CFolderNode*>(*it));
    }
    std::vector<std::u16string> top;
    for (const std::u16string& p : found) {
        // Each path is tested against all others, as a containing folder may come later. With
        // "/home/u/" and "/" both checked, only "/" remains. The strict size test keeps a path
        // from counting as inside itself; equal paths are caught by the find below.
        const bool inside = std::any_of(found.begin(), found.end(), [&p](const std::u16string& q) {
            return q.size() < p.size() && PathIsInFolder(p, q);
        });
        if (!inside && std::find(top.begin(), top.end(), p) == top.end()) top.push_back(p);
    }
    return top;
}

void CSearchScopeDlg::OnOK()
{
    const std::vector<std::u16string> folders = CollectCheckedFolders(root);
    if (folders.empty()) {
        Say(std::u16string(UIText(u"nopathset")), kMessageIconError);
        return;
    }
    // All lengths are tested before anything is stored, so one overlong folder leaves the old
    // scope whole.
    for (const std::u16string& f : folders) {
        if (f.size() > kPathUnits) {  // config.dat keeps a folder whole or not at all
            Say(FormatUIText(u"ScopeTooLong", {FormatArg(f.substr(0, kShownPathUnits))}), kMessageIconError);
            return;
        }
    }
    if (!UpdateData(1)) return;
    chosen = folders;
    ApplyScanScope(folders);
    if (log) {
        std::string line = "scope stored:";
        for (const std::u16string& f : folders) line += " " + ToUtf8(f);
        log(line);
    }
    Say(std::u16string(UIText(u"ScopeScanning")), kMessageIconInfo);
    // Set last: the early returns above leave result alone, and the dialog stays open.
    result = 1;
}

int ApplyScanScope(const std::vector<std::u16string>& folders)
{
    std::vector<ScanFolder> records;
    std::vector<std::string> utf8;
    for (const std::u16string& f : folders) {
        // Skips what a record cannot hold, in both lists alike, so the settings and the scan get
        // the same folders.
        if (f.empty() || f.size() > kPathUnits) continue;
        ScanFolder record;
        std::copy(f.begin(), f.end(), record.path);
        records.push_back(record);
        utf8.push_back(ToUtf8(f));
    }
    AppData().SetScanFolders(std::move(records));
    const int saved = SaveAppConfig();
    if (CurrentEdition().HasPhotoDatabase()) {
        CPhotoScanThread& scan = GetPhotoScanThread();
        // The folders go in before the request, so that the requested pass finds the new list.
        // This happens whether or not the save succeeded.
        scan.SetScanFolders(std::move(utf8));
        scan.RequestScan();
    }
    return saved;
}

int RunSearchScopeDialog(CSprite* parent)
{
    return RunSearchScopeDialogTraced(parent, [](const std::string& line) { trace::Write(line); });
}

int RunSearchScopeDialogTraced(CSprite* parent, const std::function<void(const std::string&)>& log)
{
    CSearchScopeDlg dialog;
    // Set before Create, so that lines written while the dialog is being built are logged too.
    dialog.log = log;
    if (!dialog.Create(CSearchScopeDlg::kTemplateId)) return 0;
    const int result = dialog.DoModal();
    if (log) log(traceline::ScopeDialogClosed(result));
    // The parent may have gone while the modal loop ran, so it is looked up before use.
    if (parent && IsSpriteAlive(parent)) parent->InvalidateAll();
    return result;
}
