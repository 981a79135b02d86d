#pragma once
// The album's rename dialog.  One photo: a new base name (the extension
// stays as the path writes it), or, with another format chosen, a
// conversion under the new name.  Several photos: every photo not yet in
// the chosen format is written in it beside the source under its own name.
// A converted file appears complete or not at all and never replaces an
// existing file; the source goes to the trash only when the box says so.
#include <functional>
#include <string>
#include <vector>

#include "core/metadata/BatchFileRecord.h"
#include "ui/controls/COwnedMenu.h"
#include "ui/controls/CSMenu.h"
#include "ui/dialogs/CDialogSprite.h"

class CSprite;

class CRenameDlg : public CDialogSprite {
public:
    static constexpr int kTemplateId = 186;
    static constexpr int kNameEdit = 1003;
    static constexpr int kFormatButton = 1199;
    static constexpr int kRemoveCheck = 1202;
    static constexpr int kMenuId = 201;
    static constexpr int kMenuJpeg = 101;
    static constexpr int kMenuBmp = 102;
    static constexpr int kMenuPng = 103;
    static constexpr int kNameUnits = 200;

    CRenameDlg() = default;
    ~CRenameDlg() override;
    void Release(int flag) override;
    int OnInitDialog() override;
    void SetInitialFocus() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    // Checks the new name, works every entry with the progress ring shown
    // and says "errorrename" once when any failed; then ends with 1.
    void OnOK() override;

    // The format menu at the format button.
    void ShowFormatMenu();
    // The button's caption by the target type; the remove box shows only
    // when a conversion will happen.
    void UpdateFormatButton();
    // True when the remove box is shown.
    bool RemoveBoxShown();

    // Renames or converts one photo as the dialog stands (new name, target
    // type, count of entries, remove box).  A rename sets the entry's
    // renamedTo.  1 on success.
    int ProcessEntry(RenameEntry& entry);

    std::vector<RenameEntry> entries;  // filled by the caller
    std::u16string newName;
    int targetType = 1;         // a GetImageFileType code: 1 JPEG, 2 BMP, 4 PNG or the one entry's own
    int removeSource = 0;       // the remove box's state, read in OnOK
    int failedEntries = 0;      // after OnOK
    COwnedMenu menu;
    // Seams: the messages (ShowMessageBox without) and trace lines.
    std::function<void(const std::u16string& text)> say;
    std::function<void(const std::string& line)> log;

private:
    void Say(const std::u16string& text);
    void Log(const std::string& line);
    bool IsFrom(const SpriteMessage& msg, int controlId);
    int entryType_ = -1;  // the one entry's file type
};

// The album's rename command: the dialog for the entries.  1 when it was
// confirmed (whatever the entries' fates), 0 otherwise; the entries come
// back with renamedTo set for the photos renamed.
int RunRenameDialog(CSprite* parent, std::vector<RenameEntry>& entries);
