/*
 * Edits a locked width-to-height ratio in a modal dialog and keeps a list of named ratio presets.
 * The bound variables lockRatio, ratioWidth and ratioHeight are the shared state: UpdateData moves
 * them to and from the controls, and the preset actions read or write them rather than the edits.
 * The preset button opens a menu whose choice comes back as a sprite message carrying the command
 * id. That id is a position in the preset list, so the list must keep its order between filling
 * the menu and handling the choice.
 */
#include "ui/dialogs/CLockRatioDlg.h"

#include <algorithm>

#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/SpriteRegistry.h"
#include "ui/dialogs/TextPrompt.h"
#include "ui/text/SaveFailureText.h"

CLockRatioDlg::CLockRatioDlg() = default;

CLockRatioDlg::~CLockRatioDlg()
{
    // The qualified call releases the menu and the base part while this class's members still
    // exist.
    CLockRatioDlg::Release(1);
}

void CLockRatioDlg::Release(int flag)
{
    presetMenu.Release(flag);
    CDialogSprite::Release(flag);
}

int CLockRatioDlg::OnInitDialog()
{
    // A 0 from here refuses the dialog, so without loaded presets or a menu nothing is shown.
    if (!presets.Load()) return 0;
    if (!window || !presetMenu.EnsureCreated(window, CSMenu::kDefaultZ)) return 0;
    presetMenu.id = kMenuId;
    BindValue(kLockCheck, &lockRatio, DataBinding::kInt, 0, 0);
    BindValue(kWidthEdit, &ratioWidth, DataBinding::kUnsigned, 0, 0);
    BindValue(kHeightEdit, &ratioHeight, DataBinding::kUnsigned, 0, 0);
    UpdateData(0);
    EnableRatioEdits();
    return 1;
}

int CLockRatioDlg::UpdateData(int save)
{
    // The base stores the values before the check below, so after a refusal for a zero the
    // variables already hold the refused numbers.
    if (!CDialogSprite::UpdateData(save)) return 0;
    // A number past the signed range reads back negative: no ratio either.
    if (save && (ratioWidth <= 0 || ratioHeight <= 0)) {
        ShowMessageBox(std::u16string(UIText(u"Valuenotzero")).c_str(), kMessageIconInfo, kMessageButtonsOK);
        return 0;
    }
    return 1;
}

void CLockRatioDlg::EnableRatioEdits()
{
    for (int controlId : {kWidthEdit, kHeightEdit}) {
        if (CDialogControl* edit = GetDlgItem(controlId)) {
            edit->enabled = lockRatio ? 1 : 0;
            edit->InvalidateAll();
            edit->wholeDirty = 1;
        }
    }
}

bool CLockRatioDlg::IsFrom(const SpriteMessage& msg, int controlId)
{
    // Senders are matched by serial; 0 means no sender and matches no control.
    const CDialogControl* c = GetDlgItem(controlId);
    return c && msg.senderSerial != 0 && msg.senderSerial == c->serial;
}

int CLockRatioDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_COMMAND:
        if (IsFrom(msg, kPresetButton)) ShowPresetMenu();
        break;
    case SPM_CHECK_TOGGLE:
        if (IsFrom(msg, kLockCheck)) {
            // The result is not needed: when only a zero ratio is refused, lockRatio is already
            // stored and the edits can follow it.
            UpdateData(1);
            EnableRatioEdits();
        }
        break;
    case SPM_MENU_COMMAND:
        // The two fixed commands are tested before the preset range. With three presets, ids 1 to
        // 3 select indexes 0 to 2.
        if (msg.wParam == kMenuAdd) AddPreset();
        else if (msg.wParam == kMenuRemove) RemovePreset();
        else if (msg.wParam >= 1 && static_cast<size_t>(msg.wParam) <= presets.presets.size())
            ChoosePreset(static_cast<size_t>(msg.wParam) - 1);
        break;
    default:
        break;
    }
    return CDialogSprite::OnSpriteMessage(msg);
}

void CLockRatioDlg::ShowPresetMenu()
{
    CDialogControl* button = GetDlgItem(kPresetButton);
    if (!window || !button || !presetMenu.serial) return;
    presetMenu.Release(0);  // empties it
    // Sorting must come before numbering, since each id is the preset's list position plus one.
    presets.SortByName();
    int commandId = 1;
    for (const RatioPreset& p : presets.presets) {
        // The length is capped at 32 because a name may fill its field with no terminator.
        const std::u16string name(p.name, BoundedLength(p.name, 32));
        presetMenu.AddItem(nullptr, commandId++, name.c_str(), nullptr);
    }
    if (!presets.presets.empty()) presetMenu.AddItem(nullptr, 0, nullptr, nullptr);
    // The keys are the accelerators; the texts come from the table.
    presetMenu.AddItem(u"A", kMenuAdd, std::u16string(UIText(u"dlgAdd to preset")).c_str(), nullptr);
    presetMenu.AddItem(u"D", kMenuRemove, std::u16string(UIText(u"Remove current")).c_str(), nullptr);
    const Rect r = button->RectToWindow(Rect(0, 0, button->Width(), button->Height()));
    window->PopupMenu(&presetMenu, true, true, this, r.right, r.top);
}

void CLockRatioDlg::ChoosePreset(size_t index)
{
    ratioWidth = presets.presets[index].width;
    ratioHeight = presets.presets[index].height;
    // Choosing a preset also turns the lock on, so its numbers become editable.
    lockRatio = 1;
    UpdateData(0);
    EnableRatioEdits();
}

void CLockRatioDlg::AddPreset()
{
    if (!UpdateData(1)) return;
    std::u16string name;
    // The prompt is modal and this dialog may be gone when it returns, so the serial is kept in a
    // local and checked before any member is touched.
    const int self = serial;
    if (!PromptForText(name, kNameChars, UIText(u"dlgPreset"), UIText(u"Give a name"), -1, 0)) return;
    if (!IsSerialAlive(self)) return;
    RatioPreset* preset = presets.FindByName(name);
    if (!preset) {
        preset = &presets.presets.emplace_back();
        CopyStringTruncated(preset->name, 32, std::u16string_view(name));
    }
    preset->width = ratioWidth;
    preset->height = ratioHeight;
    SavePresets();
}

void CLockRatioDlg::RemovePreset()
{
    if (!UpdateData(1)) return;
    auto& list = presets.presets;
    // Matches the exact numbers, not the name or the proportion: 16 by 9 does not remove a 32 by
    // 18 preset, and only the first match goes.
    const auto it = std::find_if(list.begin(), list.end(), [this](const RatioPreset& p) {
        return p.width == ratioWidth && p.height == ratioHeight;
    });
    if (it == list.end()) return;
    list.erase(it);
    SavePresets();
}

void CLockRatioDlg::SavePresets()
{
    // Cleared first so that an error reported below comes from this save.
    fsys::ClearLastWriteError();
    if (presets.Save()) return;
    // The list in memory keeps the change; the user learns it is not stored.
    ShowMessageBox(SettingsNotSavedText(FromUtf8(presets.path), u"lockratio.set", fsys::LastWriteError()).c_str(),
                   kMessageIconError, kMessageButtonsOK);
}
