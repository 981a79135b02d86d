#pragma once
// The scan-scope dialog: the file system's roots and folders as a tree with
// check boxes.  Checking a folder includes everything below it; a folder
// inside a checked folder cannot be left out.  On OK the top checked
// folders become the photo scan's folders: they are written to
// "config.dat" and handed to the running scan thread, which starts a pass
// over them at once.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pixels/ImageList.h"
#include "platform/files/MountTable.h"
#include "shell/album/CFolderNode.h"
#include "shell/album/CSFolderTree.h"
#include "ui/dialogs/CDialogSprite.h"

class CSearchScopeDlg : public CDialogSprite {
public:
    static constexpr int kTemplateId = 133;
    static constexpr int kTreeId = 1001;
    static constexpr int kTextId = 1002;
    static constexpr int kBusySize = 90;
    static constexpr size_t kShownPathUnits = 512;

    CSearchScopeDlg();
    ~CSearchScopeDlg() override;

    // Builds the tree: the roots, each listed one level deep, then every
    // stored scan folder found, opened up to and checked.  0 (the dialog
    // does not open) when the icons, control 1002 or the tree cannot be
    // made.
    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    // Stores the checked folders; with none checked says "nopathset" and
    // stays open.
    void OnOK() override;
    void Release(int flag) override;

    // A click on a row: an unchecked folder is checked with everything
    // listed below it; a checked one is unchecked with its descendants,
    // unless a folder above it is checked (then it stays checked).
    void ToggleCheck(CFolderNode* node);
    // After the tree opened or closed a node: an opened node's childless
    // children are listed one level deep, so their expand buttons show.
    void ExpandNode(CFolderNode* node);
    // Finds a stored folder, opens the way to it and checks it; 1 found,
    // 0 not found (said with "pathnotfind").
    int CheckStoredPath(std::u16string_view path);
    // The descendant of `node` that is the folder `path`, listing folders on
    // the way; null when there is none.
    CFolderNode* FindChildByPath(CFolderNode* node, std::u16string_view path);
    // The checked folders below `node` (a checked folder's descendants are
    // not visited), in tree order, each once: a folder that lies in another
    // collected one (the home root inside "/") is left out.
    static std::vector<std::u16string> CollectCheckedFolders(const CFolderNode& node);

    CSCheckFolderTree tree;
    ImageList icons;  // "foldertree.png"
    ImageList denseIcons;  // the same at the tree's density, when it draws dense
    CFolderNode root;
    // The roots of the tree (tests give fixture folders).
    std::function<std::vector<mounts::Root>()> readRoots = mounts::ReadRoots;
    // The stored scan folders (the settings' unless a test sets it).
    std::function<std::vector<std::u16string>()> storedFolders;
    // How the dialog tells the user (text, icon); the message box unless set.
    std::function<void(const std::u16string& text, int icon)> say;
    // Where the dialog reports its layout and choices (the program's trace).
    std::function<void(const std::string&)> log;
    // The folders OK stored, for the caller.
    std::vector<std::u16string> chosen;

private:
    void Say(const std::u16string& text, int icon);
    void RefreshRows();
    void LogLayout();
};

// Makes the settings' scan folders `folders` (each ending in "/"): written
// to "config.dat" and handed to the photo scan with a request for a pass.
// 1 when "config.dat" was written.
int ApplyScanScope(const std::vector<std::u16string>& folders);

// Runs the scan-scope dialog over `parent` (redrawn afterwards; may be
// null).  1 when OK stored a new scope, else the dialog's result (2 Cancel,
// 0 when it could not be shown).  With BRISVANE_TRACE=1 its trace lines
// (where the rows and buttons lie, what was stored) go to standard error.
int RunSearchScopeDialog(CSprite* parent);
// The same with the dialog's trace lines sent to `log`.
int RunSearchScopeDialogTraced(CSprite* parent, const std::function<void(const std::string&)>& log);