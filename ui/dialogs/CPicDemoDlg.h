#pragma once
// A picture with a title and an OK button, the dialog sized to the picture:
// the tools show how they are used with it.  ShowDemoPicture runs it.  On a
// dense screen the picture, a pixel a unit, is shown enlarged to the
// dialog's density.
#include <string>

#include "core/pixels/PixelBuffer8.h"
#include "ui/dialogs/CDialogSprite.h"
#include "ui/controls/CSStaticText.h"

class CPicDemoDlg : public CDialogSprite {
public:
    static constexpr int kTemplateId = 140;
    static constexpr int kNoteId = 9999;
    static constexpr size_t kPathUnits = 1024;
    static constexpr int kPictureX = 10;
    static constexpr int kPictureY = 40;

    CPicDemoDlg();
    ~CPicDemoDlg() override;

    // Loads the picture (no path, or one that cannot be read, refuses the
    // dialog), shows the title in place of the template's caption, adds the
    // note line when there is a note, and lays the dialog out.
    int OnInitDialog() override;
    // The dialog (w + 20) x (h + 80) for a w x h picture (20 more with a
    // note line), centred where it was; OK centred 30 px above the bottom.
    void Layout();
    int Draw(uint32_t tick) override;
    void Release(int flag) override;

    std::u16string picturePath;
    std::u16string titleText;
    std::u16string noteText;  // empty: no note line
    PixelBuffer8 picture;       // as loaded: a pixel a unit
    PixelBuffer8 densePicture;  // at the dialog's density above 1
    CSStaticText noteLine;
};

// Shows a picture in the demo dialog with a title (already looked up): the
// result of the run (1 OK, 2 closed), or 0 when it could not be shown.
int ShowDemoPicture(std::u16string_view picturePath, std::u16string_view title);
