#pragma once
// One node of the album's folder trees: a root (the file system, the home
// folder, a mounted volume) or a folder below one.  A node knows its piece
// of the path (a root its whole path, a folder its name), whether its
// sub-folders have been read, how many photos it held when it was read and,
// in the scan-scope tree, whether it is checked.  Paths are UTF-16, end in
// "/" and have no length limit; they compare exactly.
//
// The listing helpers below serve the folder page and the scan-scope tree.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/pixels/ImageList.h"
#include "platform/files/MountTable.h"
#include "ui/views/CTreeNode.h"

// The kind of a folder node; roots carry their mounts::RootKind.
constexpr int kFolderNodeFolder = 1;

// Cells of "foldertree.png" (16 px each).
enum FolderTreeCell : int {
    kCellFixedRoot = 0,
    kCellOpticalRoot = 1,
    kCellRemoteRoot = 2,
    kCellRemovableRoot = 3,
    kCellFolder = 4,
    kCellPhotoFolder = 5,
    kCellCollapsed = 6,
    kCellExpanded = 7,
};
constexpr int kFolderTreeCellWidth = 16;

// A folder name of this many units or more is shown cut.
constexpr size_t kFolderTextCut = 128;

class CFolderNode : public CTreeNode {
public:
    // The node's own part is reset too.
    void Clear() override;

    bool IsRoot() const { return kind != kFolderNodeFolder; }
    // The full path: the parents' pieces, then this node's (ends in "/").
    std::u16string GetPath() const;
    // True when this node or one of its ancestors is checked.
    bool IsCheckedOrAncestor() const;
    // Sets the checked flag of every listed descendant (children first) and
    // of the node itself.
    void SetCheckedRecursive(int value);

    int kind = kFolderNodeFolder;
    int listed = 0;
    int photoCount = 0;
    std::u16string pathPiece;  // a root's whole path; a folder's name and "/"
    int checked = 0;
    int unreadable = 0;  // 1 when its last listing was refused (no permission)
};

// The text a folder is shown with: its name, cut to 125 units and ".." when
// it has 128 or more.
std::u16string FolderNodeText(std::u16string_view name);

// Replaces the children of `root` by one node per root of `roots`, in their
// order, each listed one level deep.  The root nodes have no parent
// pointer: they are the top of every path.  With fixedOnly only fixed roots.
void AddRootNodes(CFolderNode& root, const ImageList& icons, const std::vector<mounts::Root>& roots,
                  bool fixedOnly);
// A new root node for one mounted root (not listed, not added).
CFolderNode* MakeRootNode(const ImageList& icons, const mounts::Root& root);

// Reads the sub-folders of `node` into new children (sorted by name, names
// beginning with "." left out), counts its photos (files of a known image
// type) and, with depth 2 or more, lists the new children with depth - 1.
// A folder that cannot be read keeps no children, is marked unreadable and
// shows so in its text ("folderunreadablemark" after its name).
void ListSubFolders(CFolderNode* node, int depth, const ImageList& icons);

// Reads the sub-folders of a listed `node` again, keeping the nodes of
// folders that are still there with everything below them: folders made
// since come in (listed one level deep), folders gone leave, unless they
// hold `keep` (the shown folder's node).  A node never listed is listed
// one level deep.  The number of folders that came or went.
int RelistSubFolders(CFolderNode* node, const ImageList& icons, const CTreeNode* keep);

// True when the folder's entries can be listed.
bool IsListableFolder(std::u16string_view path);

// Where a link to a folder leads: `target` the real path of the folder it
// points to ("" when `path` is no link, or leads nowhere), `loops` true when
// its links lead round in a circle.
struct FolderLink {
    std::u16string target;
    bool loops = false;
};
FolderLink FollowFolderLink(std::u16string_view path);
// The names in a folder (hidden ones left out) of links that lead round in
// a circle.
std::vector<std::u16string> LinkLoopsIn(std::u16string_view folder);

// 1 when the path names an existing folder.
int IsExistingFolder(std::u16string_view path);
// The root node whose path is the longest prefix of `path` on whole
// components; null when none is.
CFolderNode* RootOfPath(const CFolderNode& root, std::u16string_view path);
// True when `path` lies in the folder `folder` (which ends in "/") or is it.
bool PathIsInFolder(std::u16string_view path, std::u16string_view folder);
// 1 when both paths lie on fixed roots (the roots may differ).
int AreBothOnFixedRoots(const CFolderNode& root, std::u16string_view a, std::u16string_view b);

// Walks down from `node` to the folder `path` (ending in "/"), listing each
// childless folder on the way one level deep and reading a folder again
// (RelistSubFolders, keeping `keep`) that lacks the next one; the folder's
// node, listed one level deep too, or null when the way ends before it.
CFolderNode* ExpandToFolder(CFolderNode* node, std::u16string_view path, const ImageList& icons,
                            const CTreeNode* keep = nullptr);
// Marks `node` and its ancestors open and lists the childless children of
// each of them one level deep, so that their expand buttons show.
void OpenWayTo(CFolderNode* node, const ImageList& icons);
