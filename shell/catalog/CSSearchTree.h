#pragma once
// The catalogue search page's tree: files dragged over it are taken only by
// tag-word rows (every other row refuses them, so the no-drop cursor shows),
// and files dropped on a tag-word row get that word as a tag.
#include <functional>
#include <string>
#include <vector>

#include "ui/controls/COwnedMenu.h"
#include "ui/controls/CSMenu.h"
#include "ui/views/CSTree.h"

class CSearchNode;

class CSSearchTree : public CSTree {
public:
    void Release(int flag) override;
    // A right click on a row hands its node and the window point to
    // `contextMenu` (the page opens `menu` there).
    int OnRButtonDown(int x, int y, uint32_t flags) override;
    int OnDragQuery(int x, int y) override;
    int OnDropFiles(int x, int y, const std::vector<std::u16string>& files) override;

    // The tag-word node of a row, or null.
    CSearchNode* TagNodeOfRow(int row) const;
    // Adds the tag word of a row's node to the JPEG files among `files`
    // (written into each file, each database record replaced).  A node with
    // other than one word, or a file that cannot be written, is said with
    // "AddTagFailed"; files of other types are passed over and said with
    // "Cannotaddtag".  Returns the number of files tagged.
    int AddTagToFiles(int row, const std::vector<std::u16string>& files);
    // The same for a node (the selected one, for pasted files).
    int AddTagToFilesOfNode(const CSearchNode* node, const std::vector<std::u16string>& files);

    COwnedMenu menu;  // a top-level popup of the window while it is open
    std::function<int(CSearchNode* node, int x, int y)> contextMenu;
    int dropRow = -1;  // the tag row marked while files are dragged over it
    // Shows a message (OK); unset, the message box.
    std::function<void(const std::u16string&)> say;
    // Shows or hides the window's busy ring around the work.
    std::function<void(bool)> busy;
    // Told after files were tagged (the page lists its node again).
    std::function<void(int tagged)> tagged;
};
