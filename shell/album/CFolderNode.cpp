/*
 * Builds a folder tree from the disk and keeps it current, reading folders as they are needed. A
 * node stores only its own piece of the path, and GetPath joins the pieces up the parent chain.
 * ListSubFolders reads a node afresh, while RelistSubFolders merges a new reading into the
 * existing nodes; both go through ReadFolderOf. ExpandToFolder walks down to a path with their
 * help. Path pieces of sub-folders end in a slash, and the path tests rely on that.
 */
#include "shell/album/CFolderNode.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/codec/ImageFile.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "ui/dialogs/FileRequest.h"
#include "ui/skin/UITextOr.h"
#include "ui/views/CListSprite.h"

void CFolderNode::Clear()
{
    CTreeNode::Clear();
    kind = kFolderNodeFolder;
    // With listed at zero the next RelistSubFolders reads the folder in full instead of merging.
    listed = 0;
    photoCount = 0;
    pathPiece.clear();
    unreadable = 0;
}

std::u16string CFolderNode::GetPath() const
{
    if (IsRoot() || !parent) return pathPiece;
    // A top node "/mnt/" with a child "a/" gives "/mnt/a/". The recursion ends at a root or at a
    // node without a parent.
    return static_cast<const CFolderNode*>(parent)->GetPath() + pathPiece;
}

bool CFolderNode::IsCheckedOrAncestor() const
{
    for (const CFolderNode* n = this; n; n = static_cast<const CFolderNode*>(n->parent))
        if (n->checked) return true;
    return false;
}

void CFolderNode::SetCheckedRecursive(int value)
{
    // Iterative: a deep listing must not run the stack out.
    std::vector<CFolderNode*> pending{this};
    while (!pending.empty()) {
        CFolderNode* n = pending.back();
        pending.pop_back();
        n->checked = value;
        for (CTreeNode* child : n->children) pending.push_back(static_cast<CFolderNode*>(child));
    }
}

std::u16string FolderNodeText(std::u16string_view name)
{
    if (name.size() < kFolderTextCut) return std::u16string(name);
    // The result has one unit less than the cut: the cut minus three, plus two dots.
    return std::u16string(name.substr(0, kFolderTextCut - 3)) + u"..";
}

namespace {

PixelBuffer8* Cell(const ImageList& icons, int cell)
{
    // The list hands out constant cells, while the node's icon field takes a plain pointer.
    return const_cast<PixelBuffer8*>(icons.Get(cell));
}

int RootCell(int kind)
{
    switch (kind) {
    case mounts::kRootOptical: return kCellOpticalRoot;
    case mounts::kRootRemovable: return kCellRemovableRoot;
    case mounts::kRootRemote: return kCellRemoteRoot;
    default: return kCellFixedRoot;
    }
}

}  // namespace

CFolderNode* MakeRootNode(const ImageList& icons, const mounts::Root& r)
{
    auto* node = new CFolderNode;
    node->kind = r.kind;
    node->pathPiece = FromUtf8(r.path);
    // A root without a caption shows its path. The caller owns the node until it is added to a
    // tree.
    node->SetText(FolderNodeText(FromUtf8(r.caption.empty() ? r.path : r.caption)));
    node->icon = Cell(icons, RootCell(r.kind));
    return node;
}

void AddRootNodes(CFolderNode& root, const ImageList& icons, const std::vector<mounts::Root>& roots, bool fixedOnly)
{
    root.Reset();
    for (const mounts::Root& r : roots) {
        if (fixedOnly && r.kind != mounts::kRootFixed) continue;
        CFolderNode* node = MakeRootNode(icons, r);
        root.AddChild(node);
        // Cleared after AddChild: the node is still among the root's children, but walks up the
        // parents, as in GetPath, stop here.
        node->parent = nullptr;  // the top of its paths
        ListSubFolders(node, 1, icons);
    }
}

namespace {

// The order of folder names in the tree.
bool ShownBefore(const std::u16string& a, const std::u16string& b)
{
    const int c = CompareLabels(a, b);
    // Names that compare equal as labels are ordered by their code units, so two different names
    // never tie. The binary search in RelistSubFolders depends on this.
    return c != 0 ? c < 0 : a < b;
}

// The sub-folder names of a node's folder, sorted as the tree shows them,
// with the node's photo count, icon and readable mark brought up to date.
std::vector<std::u16string> ReadFolderOf(CFolderNode* node, const ImageList& icons)
{
    const std::u16string path = node->GetPath();
    node->photoCount = 0;
    // Kinds and names only: the tree needs no file times.
    std::vector<FolderEntry> entries = ListFolder(path, {}, false, true, false);
    std::vector<std::u16string> folders;
    for (const FolderEntry& e : entries) {
        if (e.folder) {
            folders.push_back(e.name);
        } else if (GetImageFileType(e.name) != kImageTypeUnknown) {
            ++node->photoCount;
        }
    }
    // A root keeps the icon of its kind, whatever it holds.
    if (!node->IsRoot()) node->icon = Cell(icons, node->photoCount > 0 ? kCellPhotoFolder : kCellFolder);
    std::sort(folders.begin(), folders.end(), ShownBefore);
    node->listed = 1;
    // A folder listed as empty because it may not be read says so in the
    // tree, not only when it is shown in the list.
    const int refused = entries.empty() && !IsListableFolder(path) ? 1 : 0;
    // The text is rewritten only when the state flips, in either direction, so the mark also goes
    // away once the folder can be read again.
    if (refused != node->unreadable && !node->IsRoot()) {
        std::u16string name = node->pathPiece;
        if (!name.empty() && name.back() == u'/') name.pop_back();
        std::u16string text = FolderNodeText(name);
        if (refused) text += u" " + UITextOr(u"folderunreadablemark", u"(cannot be read)");
        node->SetText(text);
    }
    node->unreadable = refused;
    return folders;
}

CFolderNode* MakeFolderChild(CFolderNode* node, const std::u16string& name, const ImageList& icons)
{
    auto* child = new CFolderNode;
    child->pathPiece = name + u"/";
    child->SetText(FolderNodeText(name));
    child->icon = Cell(icons, kCellFolder);
    // A new folder takes its parent's check mark, so one that turns up below a checked folder is
    // checked too.
    child->checked = node->checked;
    node->AddChild(child);
    return child;
}

std::u16string_view NameOf(const CTreeNode* child)
{
    // Taken from the path piece, because the shown text may be cut or carry a mark. The view
    // points into the node and ends with it.
    std::u16string_view piece = static_cast<const CFolderNode*>(child)->pathPiece;
    if (!piece.empty() && piece.back() == u'/') piece.remove_suffix(1);
    return piece;
}

bool Holds(const CTreeNode* node, const CTreeNode* inner)
{
    // A node holds itself, and a null inner is held by nothing, so a null keep in RelistSubFolders
    // protects no node.
    for (const CTreeNode* n = inner; n; n = n->parent)
        if (n == node) return true;
    return false;
}

}  // namespace

void ListSubFolders(CFolderNode* node, int depth, const ImageList& icons)
{
    if (!node) return;
    // All nodes below are deleted, so pointers to them must not be kept across this call.
    node->DeleteChildren();
    for (const std::u16string& name : ReadFolderOf(node, icons)) {
        CFolderNode* child = MakeFolderChild(node, name, icons);
        // Depth 1 reads this folder only; depth 2 also reads each of its sub-folders.
        if (depth >= 2) ListSubFolders(child, depth - 1, icons);
    }
}

int RelistSubFolders(CFolderNode* node, const ImageList& icons, const CTreeNode* keep)
{
    if (!node) return 0;
    if (!node->listed) {
        ListSubFolders(node, 1, icons);
        return 1;
    }
    const std::vector<std::u16string> names = ReadFolderOf(node, icons);
    int changed = 0;
    // Folders that went leave the tree, unless the page still shows one of
    // their nodes.
    std::vector<CTreeNode*> kept;
    for (CTreeNode* child : node->children) {
        // The names come sorted by ShownBefore, and the search must use the same order to be
        // valid.
        if (std::binary_search(names.begin(), names.end(), std::u16string(NameOf(child)), ShownBefore) ||
            Holds(child, keep)) {
            kept.push_back(child);
            continue;
        }
        child->Clear();
        // The dead pointer stays in the children until the kept list replaces them after the loop,
        // so nothing may walk them before that.
        delete child;
        ++changed;
    }
    node->children = std::move(kept);
    // New folders come in with their own sub-folders read, so that their
    // expand buttons show.
    for (const std::u16string& name : names) {
        const bool known = std::any_of(node->children.begin(), node->children.end(),
                                       [&](const CTreeNode* c) { return NameOf(c) == name; });
        if (known) continue;
        ListSubFolders(MakeFolderChild(node, name, icons), 1, icons);
        ++changed;
    }
    // New children were appended at the end, so the shown order is restored here. The result
    // counts folders removed and added together.
    if (changed)
        std::stable_sort(node->children.begin(), node->children.end(), [](const CTreeNode* a, const CTreeNode* b) {
            return ShownBefore(std::u16string(NameOf(a)), std::u16string(NameOf(b)));
        });
    return changed;
}

bool IsListableFolder(std::u16string_view path)
{
    std::error_code ec;
    // The error code form reports a refused or missing folder without throwing.
    std::filesystem::directory_iterator it(std::filesystem::path(ToUtf8(path)), ec);
    return !ec;
}

FolderLink FollowFolderLink(std::u16string_view path)
{
    namespace fs = std::filesystem;
    FolderLink link;
    const fs::path p(ToUtf8(path));
    std::error_code ec;
    // symlink_status looks at the link itself; anything else returns an empty result.
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return link;
    // canonical follows the whole chain at once. A link that is broken or leads to a file leaves
    // both fields unset.
    const fs::path target = fs::canonical(p, ec);
    if (ec == std::errc::too_many_symbolic_link_levels) {
        link.loops = true;
    } else if (!ec && fs::is_directory(target, ec)) {
        link.target = FromUtf8(target.string());
        // The slash makes the target usable with PathIsInFolder; a target of "/" already has one.
        if (link.target.back() != u'/') link.target += u'/';
    }
    return link;
}

std::vector<std::u16string> LinkLoopsIn(std::u16string_view folder)
{
    namespace fs = std::filesystem;
    std::vector<std::u16string> loops;
    std::error_code ec;
    // Stepping with an error code means a failure part way ends the loop and the names found so
    // far are returned.
    for (fs::directory_iterator it(fs::path(ToUtf8(folder)), ec), end; !ec && it != end; it.increment(ec)) {
        // The kind the listing gave: a stat only for links.
        std::error_code kind;
        if (!it->is_symlink(kind)) continue;
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code followed;
        (void)fs::status(it->path(), followed);
        if (followed == std::errc::too_many_symbolic_link_levels) loops.push_back(FromUtf8(name));
    }
    return loops;
}

int IsExistingFolder(std::u16string_view path)
{
    return !path.empty() && fsys::IsDirectory(ToUtf8(path)) ? 1 : 0;
}

bool PathIsInFolder(std::u16string_view path, std::u16string_view folder)
{
    // Requiring the slash keeps "/mnt/ab/" out of "/mnt/a/". A folder counts as lying in itself.
    return !folder.empty() && folder.back() == u'/' && path.size() >= folder.size() && path.starts_with(folder);
}

CFolderNode* RootOfPath(const CFolderNode& root, std::u16string_view path)
{
    CFolderNode* best = nullptr;
    for (CTreeNode* child : root.children) {
        auto* r = static_cast<CFolderNode*>(child);
        // The longest match wins: with roots "/" and "/mnt/usb/", the path "/mnt/usb/x/" belongs
        // to the second.
        if (PathIsInFolder(path, r->pathPiece) && (!best || r->pathPiece.size() > best->pathPiece.size())) best = r;
    }
    return best;
}

int AreBothOnFixedRoots(const CFolderNode& root, std::u16string_view a, std::u16string_view b)
{
    const CFolderNode* ra = RootOfPath(root, a);
    const CFolderNode* rb = RootOfPath(root, b);
    // A path under no listed root gives 0.
    return ra && rb && ra->kind == mounts::kRootFixed && rb->kind == mounts::kRootFixed ? 1 : 0;
}

CFolderNode* ExpandToFolder(CFolderNode* node, std::u16string_view path, const ImageList& icons, const CTreeNode* keep)
{
    const auto childOnTheWay = [&path](const CFolderNode* at) -> CFolderNode* {
        for (CTreeNode* child : at->children) {
            auto* c = static_cast<CFolderNode*>(child);
            if (PathIsInFolder(path, c->GetPath())) return c;
        }
        return nullptr;
    };
    // Each round goes one folder deeper: from "/" to "/a/b/" it passes "/a/" and returns the node
    // of "/a/b/". The path must end in a slash, or its last folder is never matched.
    for (;;) {
        if (!node) return nullptr;
        if (node->children.empty()) ListSubFolders(node, 1, icons);
        CFolderNode* next = childOnTheWay(node);
        // A folder made since the node was read: the node is read again.
        if (!next && RelistSubFolders(node, icons, keep)) next = childOnTheWay(node);
        if (!next) return nullptr;
        // The next node's path is known to be a prefix, so equal length means it is the folder
        // sought.
        if (path.size() == next->GetPath().size()) {
            if (next->children.empty()) ListSubFolders(next, 1, icons);
            return next;
        }
        node = next;
    }
}

void OpenWayTo(CFolderNode* node, const ImageList& icons)
{
    // The node itself is opened too, then each parent up to its top node.
    for (CFolderNode* a = node; a; a = static_cast<CFolderNode*>(a->parent)) {
        a->expanded = 1;
        // Children with nothing below them are read one level, so that their expand buttons show
        // when the level opens.
        for (CTreeNode* child : a->children)
            if (child->children.empty()) ListSubFolders(static_cast<CFolderNode*>(child), 1, icons);
    }
}
