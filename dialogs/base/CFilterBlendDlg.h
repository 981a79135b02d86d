#pragma once
// The filter dialogs' blend dialog: how the effect goes over the unaltered
// layer, a blend mode chosen from the editor's blend-mode menu and an
// opacity in percent.  The owner sets blendMode and opacity after Create,
// runs it and on 1 reads them back.
#include <cstdint>

#include "ui/controls/COwnedMenu.h"
#include "ui/controls/CSMenu.h"
#include "ui/dialogs/CDialogSprite.h"

class CFilterBlendDlg : public CDialogSprite {
public:
    static constexpr int kTemplateId = 192;
    static constexpr int kModeButton = 1207;
    static constexpr int kOpacitySlider = 1118;
    static constexpr int kMenuId = 2;
    static constexpr int kBlendCommandFirst = 23000;
    static constexpr int kBlendCommandLast = 23099;

    CFilterBlendDlg();
    ~CFilterBlendDlg() override;

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void Release(int flag) override;

    // The text key of a blend code ("bmnormal" for codes without a name).
    static const char16_t* BlendModeKey(int mode);
    // Fills the menu with the editor's blend-mode menu (the nine modes).
    static void FillBlendMenu(CSMenu& menu);
    void ShowModeMenu();
    void UpdateModeCaption();

    uint16_t blendMode = 0;
    int opacity = 100;
    COwnedMenu menu;
};
