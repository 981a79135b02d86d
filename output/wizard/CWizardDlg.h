#pragma once
// The editing wizard (template 187): the usual corrections of a photo
// grouped by the problem the user sees.  A problem tile opens into the
// tiles of its remedies; a click on a remedy or on one of the direct tasks
// ends the dialog with 1 and the choice (the tile's id), which the edit view
// turns into its editor command.  The check box ("open after a photo is
// opened") is stored in "Editor"\"AutoWizard" the moment it is toggled.
//
// Opened by RunWizardDialog, which app/ registers as the editor's wizard.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/pixels/ImageList.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/dialogs/CDialogSprite.h"

struct WizardTile {
    int id;
    int left, top, right, bottom;  // in twelfths of the width, eighths of the height
    const char16_t* textKey;       // the title (problems, tasks) or the tooltip (remedies)
    const char16_t* picture;       // problems and tasks: the photo in the skin folder
    int iconFrame;                 // remedies: the frame of "wizard.png"
};

// One line of text on a problem's or task's picture, from (x, y) to the
// picture's right edge (units; hAlign 1 centres it across the picture).
struct WizardTextLine {
    const char16_t* key;
    int size;
    uint32_t colour;
    int hAlign;
    int x, y;
};

class CWizardDlg : public CDialogSprite {
public:
    static constexpr int kTemplateId = 187;
    static constexpr int kPanelFrame = 1123;
    static constexpr int kAutoOpenCheck = 1011;
    static constexpr int kPanelId = 9990;
    static constexpr int kIconWidth = 50;  // the frames of "wizard.png"
    static constexpr int kIconCount = 17;

    CWizardDlg();
    ~CWizardDlg() override;

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void Release(int flag) override;

    // Adds every tile; false when one cannot be added or a picture
    // ("mpanel.png", a problem's or task's photo) is missing.
    bool BuildTiles();
    // Shows the remedies of problem k (1 to 6) in place of its tile, or
    // only the problem tiles for 0.
    void OpenCategory(int k);
    // The rectangle of a tile in panel pixels for a panel of w x h.
    static Rect TileRect(int id, int w, int h);
    // Where a problem's or task's photo of pw x ph goes on its picture of
    // cw x ch (units), and the lines of text drawn beside it.
    static Rect PhotoPlace(int id, int cw, int ch, int pw, int ph);
    static std::vector<WizardTextLine> TextLines(const WizardTile& t, int cw, int ch, int pw, int ph);
    // Every tile of the wizard, problems, remedies and direct tasks.
    static const std::vector<WizardTile>& Tiles();

    int autoOpen = 1;  // bound to the check box
    CMetroPanel panel;
    ImageList icons;       // the remedies' icons, 50 units wide
    ImageList denseIcons;  // the same at the dialog's density above 1
    std::vector<int> toggledIds;  // problem tiles and their remedies
    int choice = -1;
    int openCategory = 0;
    std::function<bool(int choice)> offered;  // set before Create; empty: all
};

// Runs the wizard: 1 with *choice set when a remedy or task was clicked,
// 2 when closed otherwise, 0 when it could not open (a picture is missing:
// nothing is chosen).  A remedy or task that
// `offered` answers false for (its dialog is not in this program) is greyed
// and takes no click; an empty `offered` offers every tile.
int RunWizardDialog(int* choice, const std::function<bool(int choice)>& offered = {});
