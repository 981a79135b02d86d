/*
 * Shows the program's switches in a modal dialog and stores them in the registry when it is
 * accepted. The dialog's int members carry the values: OnInitDialog loads and binds them, and
 * RunSettingsDialog reads them back after DoModal returns.
 */
#include "ui/dialogs/CSettingsDlg.h"

#include "core/edition/Edition.h"
#include "platform/files/Registry.h"
#include "ui/sprites/AnimationSwitch.h"

int CSettingsDlg::TemplateId()
{
    return CurrentEdition().SettingsOfferDoubleClickEdit() ? kTemplateId : kThreeSwitchTemplateId;
}

int CSettingsDlg::OnInitDialog()
{
    // Taken from the live switch, not the registry, so the box shows what is in force now.
    animation = g_animationOn.load();
    autoWizard = static_cast<int>(ReadRegistryDword(u"Editor", u"AutoWizard", 1, 1));
    filmForRaw = static_cast<int>(ReadRegistryDword(u"Editor", u"FilmForRAW", 1, 1));
    dbClickForEdit = static_cast<int>(ReadRegistryDword(u"Editor", u"DbClickForEdit", 0, 1));
    BindValue(kAnimationBox, &animation, DataBinding::kUnsigned, 0, 0);
    BindValue(kAutoWizardBox, &autoWizard, DataBinding::kUnsigned, 0, 0);
    BindValue(kFilmForRawBox, &filmForRaw, DataBinding::kUnsigned, 0, 0);
    // Must test the same condition as TemplateId, which picks the template, and as the write in
    // RunSettingsDialog.
    if (CurrentEdition().SettingsOfferDoubleClickEdit())
        BindValue(kDbClickForEditBox, &dbClickForEdit, DataBinding::kUnsigned, 0, 0);
    // Comes after the binds, since it works through them.
    UpdateData(0);
    return 1;
}

int RunSettingsDialog()
{
    CSettingsDlg dialog;
    if (!dialog.Create(CSettingsDlg::TemplateId())) return 0;
    const int answer = dialog.DoModal();
    // Any answer but 1 leaves the registry and g_animationOn untouched.
    if (answer != 1) return answer;
    // A failed write is not reported: the setting then holds for this run only.
    WriteRegistryDword(u"Editor", u"AutoWizard", static_cast<uint32_t>(dialog.autoWizard));
    WriteRegistryDword(u"Program", u"Animation", static_cast<uint32_t>(dialog.animation));
    g_animationOn = dialog.animation != 0 ? 1 : 0;
    WriteRegistryDword(u"Editor", u"FilmForRAW", static_cast<uint32_t>(dialog.filmForRaw));
    if (CurrentEdition().SettingsOfferDoubleClickEdit())
        WriteRegistryDword(u"Editor", u"DbClickForEdit", static_cast<uint32_t>(dialog.dbClickForEdit));
    return answer;
}
