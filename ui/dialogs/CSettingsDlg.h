#pragma once
// The settings dialog: four switches of the program, shown with their stored
// values.  RunSettingsDialog runs it and, on OK, stores all four (also those
// that did not change); Cancel stores nothing.  An edition that offers no
// "double click opens the editor" shows the other three (a template of its
// own) and never stores that switch.
#include "ui/dialogs/CDialogSprite.h"

class CSettingsDlg : public CDialogSprite {
public:
    static constexpr int kTemplateId = 208;
    static constexpr int kThreeSwitchTemplateId = 209;
    // The template the installed edition shows.
    static int TemplateId();
    static constexpr int kAnimationBox = 1219;
    static constexpr int kAutoWizardBox = 1220;
    static constexpr int kFilmForRawBox = 1221;
    static constexpr int kDbClickForEditBox = 1229;

    // Reads the current values and binds them to the check boxes.
    int OnInitDialog() override;

    int animation = 0;
    int autoWizard = 0;
    int filmForRaw = 0;
    int dbClickForEdit = 0;
};

// Runs the settings dialog; on OK writes Editor\AutoWizard, Program\Animation
// (the animation switch takes the new value at once), Editor\FilmForRAW and
// Editor\DbClickForEdit (when the edition offers it), in this order.  The dialog's result (1 OK, 2 Cancel,
// 0 when it could not be shown).
int RunSettingsDialog();
