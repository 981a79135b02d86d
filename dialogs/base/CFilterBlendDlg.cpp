/*
 * Lets the user pick a blend mode and an opacity, and translates blend codes into text keys. The
 * slider is bound to the opacity, while the mode travels by menu: the mode button fills, ticks and
 * opens the popup, and the chosen command carries the code back as its distance from
 * kBlendCommandFirst. The same name table serves the button's caption and the ticks, and also the
 * menu's rows when the editor supplies none.
 */
#include "dialogs/base/CFilterBlendDlg.h"

#include <string>

#include "dialogs/base/CFilterDialog.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSSlider.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

struct BlendName {
    int mode;
    const char16_t* key;
};
// The codes have gaps: 3 and 4 have no row, so BlendModeKey falls back to "bmnormal" for them.
constexpr BlendName kBlendNames[] = {
    {0, u"bmnormal"},  {1, u"bmdarken"},    {2, u"bmlighten"},   {5, u"bmmul"}, {6, u"bmscreen"},
    {7, u"bmoverlay"}, {8, u"bmhardlight"}, {9, u"bmsoftlight"}, {10, u"bmdif"},
};

}  // namespace

CFilterBlendDlg::CFilterBlendDlg() = default;

CFilterBlendDlg::~CFilterBlendDlg()
{
    CFilterBlendDlg::Release(1);
}

void CFilterBlendDlg::Release(int flag)
{
    menu.Release(flag);
    CDialogSprite::Release(flag);
}

const char16_t* CFilterBlendDlg::BlendModeKey(int mode)
{
    for (const BlendName& n : kBlendNames)
        if (n.mode == mode) return n.key;
    return u"bmnormal";
}

void CFilterBlendDlg::FillBlendMenu(CSMenu& target)
{
    target.Release(0);  // empties it
    if (const auto& fill = GetFilterDialogHooks().fillEditorMenu) {
        fill(target, 25);
        if (target.ItemCount() > 0) return;
    }
    // Without the editor's catalogue: the same nine modes.
    for (const BlendName& n : kBlendNames)
        target.AddItem(nullptr, kBlendCommandFirst + n.mode, std::u16string(UIText(n.key)).c_str(), nullptr);
}

int CFilterBlendDlg::OnInitDialog()
{
    auto* slider = dynamic_cast<CSSlider*>(GetDlgItem(kOpacitySlider));
    // Both controls are checked before anything is bound, so a template lacking either one makes
    // the set-up fail early.
    if (!slider || !dynamic_cast<CSButton*>(GetDlgItem(kModeButton))) return 0;
    slider->SetRange(0, 100, opacity, 1, u"%");
    BindValue(kOpacitySlider, &opacity, DataBinding::kBounded, 100, 0);
    if (!window || !menu.EnsureCreated(window, CSMenu::kDefaultZ)) return 0;
    menu.id = kMenuId;
    UpdateData(0);
    UpdateModeCaption();
    return 1;
}

void CFilterBlendDlg::UpdateModeCaption()
{
    auto* button = dynamic_cast<CSButton*>(GetDlgItem(kModeButton));
    if (!button) return;
    button->dropDownMark = 1;
    button->SetCaption(std::u16string(UIText(BlendModeKey(blendMode))).c_str());
}

void CFilterBlendDlg::ShowModeMenu()
{
    CDialogControl* button = GetDlgItem(kModeButton);
    if (!window || !button) return;
    FillBlendMenu(menu);
    // The ticks come after the fill, which empties the menu and its items first.
    for (const BlendName& n : kBlendNames) menu.CheckItem(kBlendCommandFirst + n.mode, n.mode == blendMode);
    const Rect r = button->RectToWindow(Rect(0, 0, button->Width(), button->Height()));
    window->PopupMenu(&menu, true, false, this, r.right, r.top);
}

int CFilterBlendDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_COMMAND && msg.wParam == kModeButton) {
        ShowModeMenu();
        return 1;
    }
    if (msg.id == SPM_MENU_COMMAND && msg.wParam >= kBlendCommandFirst && msg.wParam <= kBlendCommandLast) {
        // Command 23005 gives code 5, whose caption is "bmmul". The range test above keeps the
        // difference between 0 and 99.
        blendMode = static_cast<uint16_t>(msg.wParam - kBlendCommandFirst);
        UpdateModeCaption();
        return 1;
    }
    return CDialogSprite::OnSpriteMessage(msg);
}
