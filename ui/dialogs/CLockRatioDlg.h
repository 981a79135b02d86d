#pragma once
// The lock-ratio dialog of the crop tools: a check box that locks the crop to
// a width-to-height ratio, the two numbers, and a preset button whose menu
// picks a named ratio from "lockratio.set", adds the current one under a name
// or removes it.
//
// Owners write lockRatio, ratioWidth and ratioHeight, Create(kTemplateId),
// DoModal, and read them back after a result of 1.
#include "ui/dialogs/CDialogSprite.h"
#include "ui/controls/COwnedMenu.h"
#include "ui/controls/CSMenu.h"
#include "ui/dialogs/RatioPresetList.h"

class CLockRatioDlg : public CDialogSprite {
public:
    static constexpr int kTemplateId = 139;
    static constexpr int kWidthEdit = 1001;
    static constexpr int kHeightEdit = 1002;
    static constexpr int kLockCheck = 1050;
    static constexpr int kPresetButton = 1052;
    static constexpr int kMenuId = 200;
    static constexpr int kMenuAdd = 101;
    static constexpr int kMenuRemove = 102;
    static constexpr int kNameChars = 30;

    CLockRatioDlg();
    ~CLockRatioDlg() override;

    // Loads the presets (a file that cannot be read as presets refuses the
    // dialog), makes the menu and shows the values.
    int OnInitDialog() override;
    // Saving also refuses a width or a height that is not positive
    // ("Valuenotzero").
    int UpdateData(int save) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void Release(int flag) override;

    // The number edits are enabled exactly while the ratio is locked.
    void EnableRatioEdits();
    // Sorts the presets by name and opens the menu below the preset button:
    // one item per preset (ids 1 ...), then "add" and "remove".
    void ShowPresetMenu();
    // Asks for a name and stores the current ratio under it (a preset of
    // that name takes the new numbers); saves the file.
    void AddPreset();
    // Removes the first preset with the current numbers and saves the file;
    // nothing (no write) when no preset has them.
    void RemovePreset();
    // Writes the presets; a failed write is told with the file and reason.
    void SavePresets();
    // Takes preset `index` (0-based, in menu order): locked, its numbers.
    void ChoosePreset(size_t index);

    int lockRatio = 0;
    int ratioWidth = 1;
    int ratioHeight = 1;
    RatioPresetList presets;
    COwnedMenu presetMenu;

private:
    bool IsFrom(const SpriteMessage& msg, int controlId);
};
