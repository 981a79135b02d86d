#pragma once
// The album's folder tree, the scan-scope dialog's check-box tree and the
// breadcrumb of the shown folder, all over CFolderNode trees.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/pixels/ImageList.h"
#include "ui/views/CSTree.h"
#include "ui/views/CSTreeTag.h"

class CFolderNode;

// The folder tree: photo-count badges over the folder icons, and files
// dropped on a row handed to `onDrop` with that row's folder.
class CSFolderTree : public CSTree {
public:
    // (the row's folder, the dropped paths) -> 1 when the drop was taken.
    using DropHandler = std::function<int(const std::u16string& folder, const std::vector<std::u16string>& files)>;

    int OnDragQuery(int x, int y) override;
    int OnDropFiles(int x, int y, const std::vector<std::u16string>& files) override;
    void DrawRowExtra(int row, int top) override;

    // RebuildRows, then the badges of the new rows (UI thread: it reads the
    // nodes, which the render thread never does).
    void RebuildRowsAndBadges();
    // The badge text of a count: "" for none, the number below 100, else "+".
    static std::u16string BadgeText(int count);
    // The row's folder path, or "" (no row there, or over the scroll bar).
    std::u16string FolderAtPoint(int x, int y);

    DropHandler onDrop;
    // What a drop of these files on a row's folder would do (a
    // WindowBackend::kFileDrag* action); unset, they are taken as a copy.
    DropHandler dropAction;
    std::vector<int> badges;  // photo counts of the rows' folders; under `lock`
};

// The scan-scope dialog's tree: a check box before every folder, checked
// rows brightened.
class CSCheckFolderTree : public CSTree {
public:
    int OnCreate() override;
    int DrawRow(int row) override;
    void DrawRowExtra(int row, int top) override;
    // RebuildRows, then the checked state of the new rows.
    void RebuildRowsAndChecks();

    ImageList checkIcons;       // "checkbox.png", 20-px cells: 0 off, 1 on
    std::vector<uint8_t> checks;  // the rows' states; under `lock`
};

// The breadcrumb: each segment is a folder's name, a root's whole path.
class CSFolderTag : public CSTreeTag {
public:
    std::u16string GetNodeText(const CTreeNode* node) override;
};
