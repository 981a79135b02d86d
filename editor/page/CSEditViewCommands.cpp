// The edit view's commands: delete, smart erase and drop the selection, add an image as a
// layer, and the dialogs behind its tool bar (photo information, save,
// single print, wizard) and the selection bar's "more" menu.
#include <algorithm>
#include <memory>
#include <array>
#include <optional>
#include <string>

#include "algorithms/repair/CImageInpainting.h"
#include "core/history/EditHistory.h"
#include "core/metadata/PhotoMetadata.h"
#include "editor/commands/DirectCommands.h"
#include "editor/commands/SelectionCommands.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/CSEditView.h"
#include "editor/page/EditorCommands.h"
#include "editor/page/EditorDialogs.h"
#include "editor/tools/base/CTool.h"
#include "platform/files/Registry.h"
#include "platform/system/WideString.h"
#include "ui/dialogs/CProgDlg.h"
#include "ui/dialogs/FileRequest.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/window/layers/WindowProgressRing.h"

namespace {

// Runs the view's commands on the document and its page. Commands give up quietly when the page,
// document or dialog hook they depend on is absent, and failures worth telling go through
// page_->services.tell. Smart erase and adding an image record their history step before raising
// document_->changed. Smart erase ends in DropSelection, so the area it filled is stored before
// the selection goes. The wizard edits nothing itself: it turns a choice into a command for the
// page.
constexpr char16_t kEditorSection[] = u"Editor";
// The selection menu of the catalogue.
constexpr int kSelectionMenuNumber = 6;

// The wizard's choices and the commands they post.
struct WizardChoice {
    int choice;
    // Either a command id that can be posted or the negative kWizardSharpenDialog marker, which
    // RunWizard handles itself.
    int command;
};
// Searched from the front by choice number, so the order is free but a repeated choice would be
// hidden by the first one.
constexpr std::array kWizardChoices = {
    WizardChoice{11, CMD_SPOT_METERING},     WizardChoice{12, CMD_EXPOSURE_VARIATIONS},
    WizardChoice{13, CMD_DYNAMIC_RANGE},     WizardChoice{21, CMD_WHITE_BALANCE},
    WizardChoice{22, CMD_COLOR_VARIATIONS},  WizardChoice{23, CMD_AUTO_WHITE_BALANCE},
    WizardChoice{31, CMD_SHARPEN},           WizardChoice{32, CSEditView::kWizardSharpenDialog},
    WizardChoice{33, CMD_DEFOG},             WizardChoice{41, CMD_NOISE_REDUCTION},
    WizardChoice{42, CMD_DESCREEN},          WizardChoice{51, CMD_ROTATE_FREE},
    WizardChoice{52, CMD_BARREL},            WizardChoice{53, CMD_FREE_CROP_TOOL},
    WizardChoice{54, CMD_PURPLE_FRINGE},     WizardChoice{61, CMD_SKIN_CLEAN},
    WizardChoice{62, CMD_REPAIR_TOOL},       WizardChoice{63, CMD_SHAPE_TOOL},
    WizardChoice{64, CMD_REDEYE_TOOL},       WizardChoice{70, CMD_COLOR_ENHANCE},
    WizardChoice{90, CMD_INSTANT_FILTER},
};
// Choice 80 erases the selection smartly, or picks the repair tool without one.
constexpr int kWizardEraseChoice = 80;

// Falls back to the key itself when the catalogue gives no text, so captions and mask names do not
// come out blank.
std::u16string TextOfKey(std::u16string_view key)
{
    const std::u16string_view text = UIText(key);
    return std::u16string(text.empty() ? key : text);
}

}  // namespace

int CSEditView::WizardChoiceCommand(int choice, bool hasSelection)
{
    // Choice 80 is the one answer that depends on the selection, so it is settled before the
    // table. Of the others, 32 gives the marker -1 and an unlisted 20 gives 0.
    if (choice == kWizardEraseChoice) return hasSelection ? CMD_SMART_ERASE : CMD_REPAIR_TOOL;
    for (const WizardChoice& c : kWizardChoices)
        if (c.choice == choice) return c.command;
    return 0;
}

int CSEditView::DeleteSelection()
{
    if (!document_ || !page_) return 0;
    CBVLayer* layer = document_->GetActiveLayer();
    const MaskBuffer8* mask = document_->GetSelectionMask();
    if (!layer || !mask) return 0;
    // The channels run blue, green, red, alpha. A movable layer passes this opaque black on
    // without asking the user.
    std::array<uint16_t, 4> colour = {0, 0, 0, 65535};
    if (!layer->movable) {
        const auto& picker = EditorDialogs().colorPicker;
        if (!picker) return 0;  // greyed: nothing to pick the fill with
        colour = {static_cast<uint16_t>(ReadRegistryDword(kEditorSection, u"FillB", 0, 1)),
                  static_cast<uint16_t>(ReadRegistryDword(kEditorSection, u"FillG", 0, 1)),
                  static_cast<uint16_t>(ReadRegistryDword(kEditorSection, u"FillR", 0, 1)), 65535};
        picker(colour);
        // The picker had the keyboard: Esc, Delete and the tools' keys come
        // to the page again, whichever way it closed.
        if (window) window->SetFocusSprite(this, 0);
        // Alpha doubles as the picker's cancel sign. Testing it before the writes keeps the
        // remembered fill colour unchanged after a cancel.
        if (colour[3] == 0) return 0;  // cancelled
        WriteRegistryDword(kEditorSection, u"FillB", colour[0]);
        WriteRegistryDword(kEditorSection, u"FillG", colour[1]);
        WriteRegistryDword(kEditorSection, u"FillR", colour[2]);
    }
    return commands::DeleteSelected(page_->Edits(), colour.data()) ? 1 : 0;
}

void CSEditView::DropSelection()
{
    // Without a selection nothing is stored and the changed flag stays as it was.
    if (!document_ || !document_->GetSelectionMask()) return;
    // The mask has to be stored before it is freed below. With a page the page's edits do it;
    // without one it goes straight into the document under the translated name.
    if (page_) commands::StoreLastArea(page_->Edits());
    else StoreSelectionAsMask(*document_, TextOfKey(u"Lastarea"));
    {
        // Recompose asks for the selection under this same lock, so the mask cannot vanish in the
        // middle of that.
        CriticalLock hold(document_->lock);
        document_->selection.Free();
    }
    document_->changed = 1;
    if (page_) page_->maskPage.UpdateButtons();
}

int CSEditView::SmartEraseSelection(const MaskBuffer8* selection)
{
    // An absent or empty selection counts as success: there is nothing to erase.
    if (!selection || !selection->HasPixels()) return 1;
    if (!document_ || !page_) return 0;
    CBVLayer* layer = document_->GetActiveLayer();
    if (!layer) return 0;
    int32_t patchSize;
    {
        // The ring exists only with a window, and this block ends it before the algorithm shows
        // its own progress.
        std::optional<WindowProgressRing> ring;
        if (window) {
            ring.emplace(*window);
            ring->BeginProgress();
        }
        // Estimated from the whole selection, before it is cropped to the layer.
        patchSize = EstimatePatchSize(*selection);
        if (ring) ring->EndProgress();
    }
    // The area to fill in the layer's own pixels (the background's is the
    // selection itself).
    MaskBuffer8 area;
    {
        // The layer's lock covers the crop alone and is released before the algorithm runs.
        CriticalLock g(layer->lock);
        if (!CTool::CropSelectionToLayer(*layer, area, selection)) return 0;
    }
    CImageInpainting inpaint;
    // The parameters only point at the local mask, so it must live until the run has returned.
    inpaint.params.mask = &area;
    inpaint.params.patchSize = patchSize;
    inpaint.params.borderOnly = 0;
    inpaint.params.reserved = 1;
    inpaint.params.feather = 1;
    const std::u16string caption = TextOfKey(u"selinpaint");
    ProgressRunOutcome outcome{};
    if (!RunAlgorithmWithProgress(&inpaint, &inpaint.params, caption.c_str(), nullptr, &outcome)) {
        // A cancel is the user's own choice, not a failure to tell.
        if (outcome != ProgressRunOutcome::kCancelled && page_->services.tell) page_->services.tell(u"smarterasefaild");
        return 0;
    }
    // Reached only after a successful run, so a failure or a cancel leaves neither a step nor a
    // dropped selection.
    page_->history.AddStep(kStepLayer, -1, u"hismarterase", 0, 0, nullptr, 0);
    DropSelection();
    // DropSelection returns early when the document has no selection of its own, and the mask came
    // in as a parameter, so the flag is raised here too.
    document_->changed = 1;
    return 1;
}

void CSEditView::AddImageAsLayer()
{
    if (!document_ || !page_) return;
    FileRequest request;
    request.mode = kFileOpenOne;
    request.title = u"addimg";
    request.filter = TextOfKey(u"AllSupportFile");
    request.rememberKey = u"AddImage";
    const FileAnswer answer = ChooseFiles(request);
    if (!answer.Chosen()) return;
    // The file opens into a temporary document. The source layer below points into it, so it must
    // outlive the call that adds the layer.
    CBVDoc added;
    if (!added.OpenImage(answer.paths.front()) || !added.GetActiveLayerImage()) {
        if (page_->services.tell) page_->services.tell(u"Cannotopenfile");
        return;
    }
    const CBVLayer* source = added.GetActiveLayer();
    // The name is a fixed field of 32 characters; the bounded length stops at its end even when no
    // terminator is found.
    const std::u16string name(source->name, BoundedLength(source->name, 32));
    if (!document_->AddLayerFromImage(source->image, name.c_str(), -1)) return;
    page_->history.AddStep(kStepDocument, -1, u"hisaddimage", 0, 0, nullptr, 0);
    document_->changed = 1;
}

void CSEditView::ShowExifInfo()
{
    if (!document_ || !page_) return;
    const std::u16string path(document_->Path());
    PhotoMetadata record;
    // The tags come from the file on disk, not from the open document, so a document without a
    // path gets the same message as an unreadable file.
    if (path.empty() || !record.ReadFile(path)) {
        if (page_->services.tell) page_->services.tell(u"cannotloadexif");
        return;
    }
    const auto& dialog = EditorDialogs().photoInformation;
    if (!dialog) return;  // greyed
    dialog(record, path);
    // The dialog may have written tags into the file.
    page_->metadata.ResetFields();
    // A failed second read is not reported; the fields were already reset above.
    page_->metadata.ReadFile(path);
}

void CSEditView::ShowSaveDialog()
{
    if (page_) page_->RunSave();
}

void CSEditView::ShowSinglePrintDialog()
{
    if (!document_ || !page_) return;
    const auto& print = EditorDialogs().print;
    if (!print) return;  // greyed
    const uint16_t opaqueBlack[4] = {0, 0, 0, 65535};
    PixelBuffer16 flat;
    PixelBuffer8 picture;
    {
        // The block takes the ring down before the print dialog opens.
        std::optional<WindowProgressRing> ring;
        if (window) ring.emplace(*window);
        if (!document_->Flatten(&flat, ring ? &*ring : nullptr, opaqueBlack)) return;
    }
    // The dialog gets both depths: the flattened 16-bit picture and a dithered 8-bit copy.
    if (!flat.ConvertTo8Dithered(&picture)) return;
    print(flat, picture);
}

void CSEditView::RunWizard()
{
    if (!page_) return;
    const auto& wizard = EditorDialogs().wizard;
    if (!wizard) return;  // greyed
    // Read once and used for both the offer and the answer, so choice 80 means the same command in
    // each.
    const bool hasSelection = document_ && document_->GetSelectionMask();
    // Tells the wizard which choices can be offered. The marker -1 is swapped for the real dialog
    // command, as it is no command id.
    const auto offered = [hasSelection](int choice) {
        const int command = WizardChoiceCommand(choice, hasSelection);
        return CommandHasItsDialog(command == kWizardSharpenDialog ? CMD_SHARPEN_DIALOG : command);
    };
    int choice = 0;
    if (wizard(&choice, offered) != 1) return;
    const int command = WizardChoiceCommand(choice, hasSelection);
    // Launched directly because the extra argument 1 asks for the wizard mode; the other commands
    // are posted to the page. A command of 0 does nothing.
    if (command == kWizardSharpenDialog) page_->RunLauncher(CMD_SHARPEN_DIALOG, 1);
    else if (command) page_->PostSpriteMessage(SPM_MENU_COMMAND, command, 0, this);
}

void CSEditView::ShowMoreMenu()
{
    if (!page_ || !window) return;
    const auto& catalogue = EditorDialogs().menuCatalogue;
    if (!catalogue) return;  // the button is greyed
    CSMenu* subMenus[] = {&moreMenu};
    catalogue(subMenus, document_, selectionMenu, kSelectionMenuNumber);
    Rect button;
    {
        CriticalLock g(selectionBar.lock);
        const PanelItem* item = selectionBar.FindItem(kItemMoreMenu);
        if (!item) return;
        // The rectangle is copied while the bar is locked, so the item pointer is not used after
        // the lock is released.
        button = item->rect;
    }
    // The item's rectangle is in the bar's own coordinates, while the menu opens at a window
    // position.
    const SPoint corner = selectionBar.PointToWindow(SPoint{button.right, button.top});
    window->PopupMenu(&selectionMenu, true, true, page_, corner.x, corner.y);
}
