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
    listed = 0;
    photoCount = 0;
    pathPiece.clear();
    unreadable = 0;
}

std::u16string CFolderNode::GetPath() const
{
    if (IsRoot() || !parent) return pathPiece;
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
    return std::u16string(name.substr(0, kFolderTextCut - 3)) + u"..";
}

namespace {

PixelBuffer8* Cell(const ImageList& icons, int cell)
{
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
        node->parent = nullptr;  // the top of its paths
        ListSubFolders(node, 1, icons);
    }
}

void ListSubFolders(CFolderNode* node, int depth, const ImageList& icons)
{
    if (!node) return;
    const std::u16string path = node->GetPath();
    node->DeleteChildren();
    node->photoCount = 0;
    if (!node->IsRoot()) node->icon = Cell(icons, kCellFolder);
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
    if (node->photoCount > 0 && !node->IsRoot()) node->icon = Cell(icons, kCellPhotoFolder);
    std::sort(folders.begin(), folders.end(), [](const std::u16string& a, const std::u16string& b) {
        const int c = CompareLabels(a, b);
        return c != 0 ? c < 0 : a < b;
    });
    for (const std::u16string& name : folders) {
        auto* child = new CFolderNode;
        child->pathPiece = name + u"/";
        child->SetText(FolderNodeText(name));
        child->icon = Cell(icons, kCellFolder);
        child->checked = node->checked;
        node->AddChild(child);
        if (depth >= 2) ListSubFolders(child, depth - 1, icons);
    }
    node->listed = 1;
    // A folder listed as empty because it may not be read says so in the
    // tree, not only when it is shown in the list.
    const int refused = entries.empty() && !IsListableFolder(path) ? 1 : 0;
    if (refused != node->unreadable && !node->IsRoot()) {
        std::u16string name = node->pathPiece;
        if (!name.empty() && name.back() == u'/') name.pop_back();
        std::u16string text = FolderNodeText(name);
        if (refused) text += u" " + UITextOr(u"folderunreadablemark", u"(cannot be read)");
        node->SetText(text);
    }
    node->unreadable = refused;
}

bool IsListableFolder(std::u16string_view path)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(std::filesystem::path(ToUtf8(path)), ec);
    return !ec;
}

int IsExistingFolder(std::u16string_view path)
{
    return !path.empty() && fsys::IsDirectory(ToUtf8(path)) ? 1 : 0;
}

bool PathIsInFolder(std::u16string_view path, std::u16string_view folder)
{
    return !folder.empty() && folder.back() == u'/' && path.size() >= folder.size() && path.starts_with(folder);
}

CFolderNode* RootOfPath(const CFolderNode& root, std::u16string_view path)
{
    CFolderNode* best = nullptr;
    for (CTreeNode* child : root.children) {
        auto* r = static_cast<CFolderNode*>(child);
        if (PathIsInFolder(path, r->pathPiece) && (!best || r->pathPiece.size() > best->pathPiece.size())) best = r;
    }
    return best;
}

int AreBothOnFixedRoots(const CFolderNode& root, std::u16string_view a, std::u16string_view b)
{
    const CFolderNode* ra = RootOfPath(root, a);
    const CFolderNode* rb = RootOfPath(root, b);
    return ra && rb && ra->kind == mounts::kRootFixed && rb->kind == mounts::kRootFixed ? 1 : 0;
}

CFolderNode* ExpandToFolder(CFolderNode* node, std::u16string_view path, const ImageList& icons)
{
    for (;;) {
        if (!node) return nullptr;
        if (node->children.empty()) ListSubFolders(node, 1, icons);
        CFolderNode* next = nullptr;
        for (CTreeNode* child : node->children) {
            auto* c = static_cast<CFolderNode*>(child);
            if (PathIsInFolder(path, c->GetPath())) {
                next = c;
                break;
            }
        }
        if (!next) return nullptr;
        if (path.size() == next->GetPath().size()) {
            if (next->children.empty()) ListSubFolders(next, 1, icons);
            return next;
        }
        node = next;
    }
}

void OpenWayTo(CFolderNode* node, const ImageList& icons)
{
    for (CFolderNode* a = node; a; a = static_cast<CFolderNode*>(a->parent)) {
        a->expanded = 1;
        for (CTreeNode* child : a->children)
            if (child->children.empty()) ListSubFolders(static_cast<CFolderNode*>(child), 1, icons);
    }
}
