/*
 * Renames a single photo, or converts one or more to JPEG, BMP or PNG, from a modal dialog.
 * RunRenameDialog copies the entries in and back out; in between, the controls settle the new
 * name, the target type and the remove box. OnOK reads these once and hands the entries one by one
 * to ProcessEntry, which compares each file's own type with the target type to decide between
 * renaming, skipping and converting. A failed entry is counted and the others still run, so a
 * confirmed dialog does not mean that every photo was changed.
 */
#include "output/batch/CRenameDlg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/document/CBVDoc.h"
#include "core/codec/ImageFile.h"
#include "core/codec/JpegWriter.h"
#include "core/metadata/PhotoMetadata.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/files/FileOperations.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSCheckBox.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/UITextOr.h"
#include "ui/text/TextFormat.h"
#include "ui/window/layers/CSProgress.h"
#include "ui/window/window/CRenderWindow.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"

namespace fs = std::filesystem;

namespace {

// The quality of a converted JPEG: 95 with full-resolution chroma.
constexpr int kConvertQuality = 195;

// Null marks a type that cannot be written; ProcessEntry gives up a conversion on it.
const char* ExtensionOf(int type)
{
    switch (type) {
    case kImageTypeJpeg: return ".jpg";
    case kImageTypeBmp: return ".bmp";
    case kImageTypePng: return ".png";
    default: return nullptr;
    }
}

const char16_t* FormatKeyOf(int type)
{
    switch (type) {
    case kImageTypeJpeg: return u"fmtJpg";
    case kImageTypeBmp: return u"fmtBmp";
    case kImageTypePng: return u"fmtPng";
    default: return nullptr;
    }
}

std::u16string FormatCaption(int type)
{
    static const char16_t* const kFallback[] = {u"", u"JPEG", u"BMP", u"", u"PNG"};
    const char16_t* key = FormatKeyOf(type);
    // The key is tested before the table is indexed: just the types FormatKeyOf knows reach
    // kFallback, so a code such as -1 cannot read outside it. The table is indexed by type code,
    // hence the empty slots at 0 and 3.
    return key ? UITextOr(key, kFallback[type]) : std::u16string();
}

void TraceLine(const std::string& line) { trace::Write(line); }

}  // namespace

CRenameDlg::~CRenameDlg()
{
    // Named with its class because a destructor does not dispatch to further derived classes; the
    // call says exactly which Release runs.
    CRenameDlg::Release(1);
}

void CRenameDlg::Release(int flag)
{
    menu.Release(flag);
    CDialogSprite::Release(flag);
}

void CRenameDlg::Say(const std::u16string& text)
{
    if (say) say(text);
    else ShowMessageBox(text.c_str(), kMessageIconInfo, kMessageButtonsOK);
}

void CRenameDlg::Log(const std::string& line)
{
    if (log) log(line);
    else TraceLine(line);
}

bool CRenameDlg::IsFrom(const SpriteMessage& msg, int controlId)
{
    const CDialogControl* c = GetDlgItem(controlId);
    // Serial 0 is ruled out first, else a message without a sender would match a control whose
    // serial is still 0.
    return c && msg.senderSerial != 0 && msg.senderSerial == c->serial;
}

int CRenameDlg::OnInitDialog()
{
    // The code below reads entries.front(), which needs at least one entry.
    if (entries.empty()) return 0;
    if (auto* edit = dynamic_cast<CSEditSprite*>(GetDlgItem(kNameEdit))) {
        edit->filterMode = kEditFilterName;
        edit->maxLength = kNameUnits;
    }
    if (auto* button = dynamic_cast<CSButton*>(GetDlgItem(kFormatButton))) button->dropDownMark = 1;
    // Ties the field to newName by address. newName therefore has to be filled in before
    // UpdateData(0) below shows it, and OnOK fetches the typed text with UpdateData(1).
    BindValue(kNameEdit, &newName);
    if (entries.size() == 1) {
        // For "holiday.JPG" the field gets "holiday" and the button shows ".JPG", the extension as
        // the path spells it.
        const fs::path path(ToUtf8(entries.front().path));
        newName = FromUtf8(path.stem().string());
        entryType_ = GetImageFileType(entries.front().path);
        // Starting with equal types makes a plain rename the default; it becomes a conversion only
        // when the menu picks another format.
        targetType = entryType_;
        if (auto* button = dynamic_cast<CSButton*>(GetDlgItem(kFormatButton)))
            button->SetCaption(FromUtf8(path.extension().string()).c_str());
        // Nothing is converted yet, so there is no source to remove. UpdateFormatButton brings the
        // box back when the format changes.
        if (CDialogControl* box = GetDlgItem(kRemoveCheck)) box->Show(false);
    } else {
        // With several photos the field is a disabled label: each converted file takes the stem of
        // its source, and targetType keeps its initial JPEG.
        newName = UITextOr(u"dlgConvertonly", u"Convert only");
        if (CDialogControl* edit = GetDlgItem(kNameEdit)) edit->enabled = 0;
        UpdateFormatButton();
    }
    if (!window || !menu.EnsureCreated(window, CSMenu::kDefaultZ)) return 0;
    menu.id = kMenuId;
    UpdateData(0);
    Log("rename: dialog for " + std::to_string(entries.size()) + " photos: " + ToUtf8(entries.front().path));
    return 1;
}

void CRenameDlg::SetInitialFocus()
{
    // The field is disabled when there are several photos, and the base class then picks the
    // control to focus.
    if (CDialogControl* edit = GetDlgItem(kNameEdit); edit && edit->enabled && window) window->SetFocusSprite(edit, 0);
    else CDialogSprite::SetInitialFocus();
}

void CRenameDlg::ShowFormatMenu()
{
    CDialogControl* button = GetDlgItem(kFormatButton);
    if (!window || !button || !menu.serial) return;
    // The items are added anew at each opening, so those of the previous one are released first.
    menu.Release(0);
    menu.AddItem(u"fmtJpg", kMenuJpeg, FormatCaption(kImageTypeJpeg).c_str(), nullptr);
    menu.AddItem(u"fmtBmp", kMenuBmp, FormatCaption(kImageTypeBmp).c_str(), nullptr);
    menu.AddItem(u"fmtPng", kMenuPng, FormatCaption(kImageTypePng).c_str(), nullptr);
    const Rect r = button->RectToWindow(Rect(0, 0, button->Width(), button->Height()));
    // The menu opens from the button's top right corner, and its choice comes back to this dialog
    // as SPM_MENU_COMMAND.
    window->PopupMenu(&menu, true, true, this, r.right, r.top);
    // Where the menu and its first row lie (the end-to-end check looks there).
    const Rect m = menu.GetRect();
    const MenuItem* first = menu.Item(0);
    Log("rename: format menu: left=" + std::to_string(m.left) + " top=" + std::to_string(m.top) + " right=" +
        std::to_string(m.right) + " bottom=" + std::to_string(m.bottom) + " jpg=" +
        std::to_string(first ? first->targetY : -1));
}

bool CRenameDlg::RemoveBoxShown()
{
    // For a single JPEG, picking PNG shows the box and picking JPEG again hides it. With several
    // photos it is shown even if all of them already have the target format.
    return entries.size() > 1 || (targetType != -1 && targetType != entryType_);
}

void CRenameDlg::UpdateFormatButton()
{
    if (auto* button = dynamic_cast<CSButton*>(GetDlgItem(kFormatButton))) {
        const std::u16string caption = FormatCaption(targetType);
        if (!caption.empty()) button->SetCaption(caption.c_str());
        button->InvalidateAll();
    }
    if (CDialogControl* box = GetDlgItem(kRemoveCheck)) {
        box->Show(RemoveBoxShown());
        box->InvalidateAll();
    }
    InvalidateAll();
}

int CRenameDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_COMMAND:
        if (IsFrom(msg, kFormatButton)) {
            ShowFormatMenu();
            return 1;
        }
        break;
    case SPM_EDIT_CHANGED:
        if (IsFrom(msg, kNameEdit)) {
            if (auto* edit = dynamic_cast<CSEditSprite*>(GetDlgItem(kNameEdit)))
                Log("rename: name " + ToUtf8(std::u16string(edit->GetText())));
        }
        break;
    case SPM_CHECK_TOGGLE:
        if (msg.wParam == kRemoveCheck) Log("rename: remove box " + std::to_string(msg.lParam));
        break;
    case SPM_MENU_COMMAND:
        // Menu ids are not type codes: 101, 102 and 103 become 1, 2 and 4. Any other id leaves the
        // switch and goes to the base class.
        if (msg.wParam == kMenuJpeg) targetType = kImageTypeJpeg;
        else if (msg.wParam == kMenuBmp) targetType = kImageTypeBmp;
        else if (msg.wParam == kMenuPng) targetType = kImageTypePng;
        else break;
        UpdateFormatButton();
        Log("rename: target type " + std::to_string(targetType) + (RemoveBoxShown() ? " (remove box shown)" : ""));
        return 1;
    default: break;
    }
    return CDialogSprite::OnSpriteMessage(msg);
}

void CRenameDlg::OnOK()
{
    if (!UpdateData(1)) return;
    // Returning without setting result leaves the dialog open for another try.
    if (newName.empty()) return;
    // Whatever reached the field (pasted text skips the typing filter), the
    // new name must stay one name in the photo's own folder.
    const bool plain = fileops::IsPlainFileName(ToUtf8(newName)) && newName.find(u'\0') == std::u16string::npos;
    // Only a single photo uses newName as a file name; with several it holds the label text and is
    // not checked.
    if (entries.size() == 1 && !plain) {
        Log("rename: refused the name " + ToUtf8(newName));
        Say(FormatText(UITextOr(u"badfilename", u"\"%s\" cannot be the name of a file."), {newName}));
        return;
    }
    const auto* box = dynamic_cast<const CSCheckBox*>(GetDlgItem(kRemoveCheck));
    // The box may still be ticked while hidden, after the user chose another format and went back.
    // Asking RemoveBoxShown as well keeps that stale tick from counting.
    removeSource = box && RemoveBoxShown() && box->checked ? 1 : 0;
    if (window) window->ShowProgress(Rect());
    failedEntries = 0;
    const size_t n = entries.size();
    for (size_t i = 0; i < n; ++i) {
        if (!ProcessEntry(entries[i])) ++failedEntries;
        // Percent after each finished entry: with four photos 25, 50, 75 and 100.
        if (window) window->ProgressLayer()->SetPercent(static_cast<int>((i * 100 + 100) / n));
    }
    if (window) window->HideProgress();
    Log("rename: " + std::to_string(n - static_cast<size_t>(failedEntries)) + " of " + std::to_string(n) + " done");
    if (failedEntries > 0) Say(UITextOr(u"errorrename", u"Some files could not be renamed or converted."));
    if (!UpdateData(1)) return;
    // Set even when entries failed; the message above is how the user learns of those.
    result = 1;
}

// Works in the source's own folder and returns 1 also when there was nothing to do. The order
// matters for a conversion: the target name is checked, the picture and metadata go into a
// temporary file, that file takes the target name, and only then may the source be removed.
int CRenameDlg::ProcessEntry(RenameEntry& entry)
{
    const std::u16string& entryPath = entry.path;
    const fs::path source(ToUtf8(entryPath));
    const fs::path folder = source.parent_path();
    const std::string stem = source.stem().string();
    // Asked for each file, since the photos of one run can have different types; entryType_
    // describes a single entry only.
    const int type = GetImageFileType(entryPath);
    const bool several = entries.size() > 1;
    std::error_code ec;
    if (type == targetType) {
        if (several) return 1;
        // The extension stays as the path writes it.
        const std::string name = ToUtf8(newName) + source.extension().string();
        // An unchanged name is a success, not an attempt to rename the file onto itself.
        if (name == source.filename().string()) return 1;
        std::string error;
        if (!fileops::Rename(source.string(), name, &error)) {
            Log("rename: " + source.string() + " failed: " + error);
            return 0;
        }
        Log("rename: " + source.string() + " to " + name);
        // Set for renames alone; a conversion leaves the field as it was, because the source keeps
        // its name or goes to the trash.
        entry.renamedTo = FromUtf8((folder / name).string());
        return 1;
    }

    // A conversion: the new file is written whole under a temporary name
    // beside its target and only then takes the name, never over a file
    // that has it.
    const char* extension = ExtensionOf(targetType);
    if (!extension) return 0;
    const std::string base = several ? stem : ToUtf8(newName);
    const fs::path target = folder / (base + extension);
    // symlink_status does not follow links, so a link that points nowhere also counts as a taken
    // name. This early test saves the work of converting; a file created later is caught by
    // RenameNoReplace.
    if (fs::exists(fs::symlink_status(target, ec))) {
        Log("rename: " + target.string() + " exists");
        return 0;
    }
    CBVDoc doc;
    if (!doc.OpenImage(entryPath)) {
        Log("rename: cannot open " + source.string());
        return 0;
    }
    const PixelBuffer16* image = doc.GetActiveLayerImage();
    PixelBuffer8 picture;
    if (!image || !image->ConvertTo8(&picture)) return 0;
    // Created in the target's folder, so the final rename stays within one directory. The target's
    // extension is kept because the BMP and PNG save below is given only a path, no format.
    const std::string temp = fsys::CreateUniqueFileIn(folder.string(), "." + base + ".new-", extension);
    if (temp.empty()) {
        Log("rename: no temporary file in " + folder.string());
        return 0;
    }
    const std::u16string temp16 = FromUtf8(temp);
    bool written = targetType == kImageTypeJpeg ? JpegWriter{}.SaveFile(temp16, picture, kConvertQuality) != 0
                                                : picture.SaveFile(temp16, false) != 0;
    // The source's metadata goes along, so that removing the source loses
    // nothing of it.
    if (written && (targetType == kImageTypeJpeg || targetType == kImageTypePng)) {
        PhotoMetadata meta;
        // A source whose metadata cannot be read is still converted. If it was read but cannot be
        // written, the conversion is abandoned and the temporary file dropped below.
        if (meta.ReadFile(entryPath) && !meta.WriteToFile(temp16)) {
            Log("rename: metadata not written into " + temp);
            written = false;
        }
    }
    // The rename is not tried for a file that was not fully written. If it was written and the
    // rename fails, the temporary file is deleted all the same.
    if (!written || !fileops::RenameNoReplace(temp, target.string())) {
        Log("rename: " + target.string() + (written ? " appeared meanwhile" : " not written"));
        // The overload with an error code does not throw, so a failed removal still ends in the
        // normal return of 0.
        fs::remove(temp, ec);
        return 0;
    }
    Log("rename: converted " + source.string() + " to " + target.string());
    // Reached only once the new file has its final name, so a failed conversion leaves the source
    // where it was.
    if (removeSource) {
        std::string trashedAs, error;
        if (!fileops::MoveToTrash(source.string(), &trashedAs, &error)) {
            Log("rename: " + source.string() + " not moved to the trash: " + error);
            // Counts as a failure although the converted file stays: both files are then in the
            // folder.
            return 0;
        }
        Log("rename: " + source.string() + " moved to the trash");
    }
    return 1;
}

int RunRenameDialog(CSprite* /*parent*/, std::vector<RenameEntry>& entries)
{
    if (entries.empty()) return 0;
    CRenameDlg dialog;
    // The dialog works on a copy, so the caller's entries stay untouched if it cannot be created.
    dialog.entries = entries;
    if (!dialog.Create(CRenameDlg::kTemplateId)) return 0;
    const int result = dialog.DoModal();
    TraceLine(traceline::RenameDialogEnded(result));
    // The caller learns which photos now have another name.
    entries = dialog.entries;
    // Any result other than 1 is reported as 0, so the caller sees just confirmed or not.
    return result == 1 ? 1 : 0;
}
