/*
 * Builds the layer pane and turns its button clicks, menu commands and row choices into edits of
 * the attached page's document. OnSpriteMessage picks the operation; an operation checks its
 * preconditions, ends the current tool, changes the document and then records a history step,
 * returning 1 on success and 0 when nothing was done. Nothing can be edited until Attach has
 * supplied a page. RefreshList and UpdateButtons bring the selected row and the button states back
 * in line with the document. Layer index 0 is the bottom layer while row 0 is the top one, so the
 * two orders run opposite ways.
 */
#include "editor/panels/CSLayerPage.h"

#include <algorithm>
#include <span>

#include "core/document/CBVDoc.h"
#include "core/edition/Edition.h"
#include "core/history/EditHistory.h"
#include "core/codec/ImageFile.h"
#include "editor/commands/ClipboardCommands.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/EditorCommands.h"
#include "editor/page/EditorDialogs.h"
#include "editor/page/EditorMenus.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/system/WideString.h"
#include "ui/dialogs/FileRequest.h"
#include "ui/dialogs/TextPrompt.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/UITextOr.h"
#include "ui/text/TextFormat.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

// Falls back to the key itself when the text lookup comes back empty, so a label or tip without a
// translation still shows something.
std::u16string TextOrKey(std::u16string_view key)
{
    const std::u16string_view text = UIText(key);
    return std::u16string(text.empty() ? key : text);
}

// The length is bounded by the capacity of the name field, so the copy does not depend on finding
// a terminator.
std::u16string NameOf(const CBVLayer& layer)
{
    return std::u16string(layer.name, BoundedLength(layer.name, kLayerNameUnits));
}

}  // namespace

// With 3 layers and a movable active layer 1, remove, merge and up are on and down is off; with
// layer 2 active, down is on and up is off. An active index of -1, meaning no active layer, or 0,
// the background, turns all four off.
LayerButtonStates LayerButtonsFor(int count, int active, bool activeMovable)
{
    LayerButtonStates s;
    s.remove = count >= 2 && active > 0 && activeMovable;
    s.merge = active > 0 && active < count;
    s.up = active > 0 && active < count - 1;
    // Layer 1 may not go down: it would change places with the background at index 0.
    s.down = active > 1 && active < count;
    return s;
}

std::u16string DefaultLayerName(int count)
{
    std::u16string name = FormatUIText(u"LayerCount", {count});
    // The fallback for a missing text; a document of 3 layers gives "Layer 3", since the count is
    // taken before the new layer is added.
    if (name.empty()) name = u"Layer " + FromUtf8(std::to_string(count));
    // Cut to one unit less than the name field holds, which leaves room for a terminator.
    return name.substr(0, kLayerNameUnits - 1);
}

// The list receives plain pointers into the page, so the page has to outlive them or be detached
// with Attach(nullptr). The callbacks stay installed after a detach; that is harmless because the
// functions they reach test page_ again.
void CSLayerPage::Attach(CSEditPage* page)
{
    page_ = page;
    list.document = page ? &page->document : nullptr;
    list.history = page ? &page->history : nullptr;
    list.endTool = [this] { EndTool(); };
    list.moveLayer = [this](int from, int to) { return MoveLayerTo(from, to); };
    list.stepped = [this](const char16_t* key) {
        if (page_) page_->Log("layer pane: " + ToUtf8(key));
    };
}

// Returns 0 at the first part that cannot be built. The icons come first because the button items
// point at them.
int CSLayerPage::OnCreate()
{
    const CUIPainter& painter = UIResource().Painter();
    const int scale = painter.SkinScale();
    icons.Clear();
    if (!icons.LoadStrip(painter.GetSkinPath(u"layertool.png"), kIconCell * scale)) return 0;
    // The strip is cut in cells of the skin's scale and brought back to 28 px: at scale 2 the
    // cells are 56 px wide and are halved here.
    if (scale != 1 && !icons.ResizeRange(kIconCell, 0, icons.Count())) return 0;
    // The minimum sizes keep the list's rectangle at least one pixel wide and high even when the
    // pane has no size yet.
    const int w = std::max(kButtonWidth + 1, Width()), h = std::max(1, Height());
    if (!list.Create(this, window, kListId, 2, Rect(kButtonWidth, 0, w, h))) return 0;
    AddChild(&list);
    if (!buttons.Create(this, window, kPanelId, 2, Rect(0, 0, kButtonWidth, h))) return 0;
    AddChild(&buttons);
    // The arrows are narrower than the other cells.
    for (auto [cell, out] : {std::pair{8, &smallUp}, std::pair{9, &smallDown}}) {
        // The cell is copied into a list of its own so that narrowing it to 12 leaves the strip's
        // cell as it was.
        ImageList one;
        const PixelBuffer8* src = icons.Get(cell);
        if (!src || !one.AppendCopy(*src) || !one.ResizeRange(12, 0, 1) || !out->CopyFrom(*one.Get(0))) return 0;
    }
    struct Item {
        int id;
        const char16_t* tip;
        const PixelBuffer8* icon;
        Rect rect;
    };
    const Item items[] = {
        {kNew, u"new layer", icons.Get(0), Rect(0, 0, 30, 28)},
        {kDelete, u"del layer", icons.Get(1), Rect(0, 28, 30, 56)},
        {kMerge, u"merge layer", icons.Get(2), Rect(0, 56, 30, 84)},
        {kRename, u"edit layer", icons.Get(3), Rect(0, 84, 30, 112)},
        {kSave, u"save layer", icons.Get(4), Rect(0, 112, 30, 140)},
        {kUp, u"moveup", &smallUp, Rect(0, 175, 15, 195)},
        {kDown, u"movedown", &smallDown, Rect(15, 175, 30, 195)},
    };
    // The reduced pane: the first five, 30 x 30 each, stacked.
    const Item reduced[] = {
        {kNew, u"new layer", icons.Get(0), Rect(0, 0, 30, 30)},
        {kDelete, u"del layer", icons.Get(1), Rect(0, 30, 30, 60)},
        {kMerge, u"merge layer", icons.Get(2), Rect(0, 60, 30, 90)},
        {kRename, u"edit layer", icons.Get(3), Rect(0, 90, 30, 120)},
        {kSave, u"save layer", icons.Get(4), Rect(0, 120, 30, 150)},
    };
    // The same flag later decides whether the new-layer button opens the menu or goes straight to
    // a blank layer.
    full_ = CurrentEdition().FullLayerPane();
    list.nameTips = full_;
    for (const Item& item : full_ ? std::span<const Item>(items) : std::span<const Item>(reduced)) {
        const std::u16string tip = TextOrKey(item.tip);
        if (!buttons.AddItem(item.id, 1, nullptr, tip.c_str(), item.icon, item.rect.left, item.rect.top,
                             item.rect.right, item.rect.bottom))
            return 0;
    }
    if (!newLayerMenu.Create(nullptr, window, kMenuId, CSMenu::kDefaultZ, Rect(0, 0, 1, 1))) return 0;
    newLayerMenu.Show(false);
    UpdateButtons();
    return 1;
}

void CSLayerPage::Release(int flag)
{
    newLayerMenu.Withdraw();  // a closed page may stay alive a while: its open menu goes now
    // The menu was created without a parent and never added as a child, so it is released here
    // explicitly.
    newLayerMenu.Release(0);
    CSTabPage::Release(flag);
}

// Can run before OnCreate has made the children, hence the window tests. A pane narrower than the
// button column gives the list a width of 0, not a negative one.
void CSLayerPage::SetPosition(int x, int y, int width, int height)
{
    CSTabPage::SetPosition(x, y, width, height);
    if (list.window) list.SetPosition(kButtonWidth, 0, std::max(0, width - kButtonWidth), height);
    if (buttons.window) buttons.SetPosition(0, 0, kButtonWidth, height);
    wholeDirty = 1;
    LogPlace();
}

void CSLayerPage::LogPlace()
{
    if (!page_ || !list.window) return;
    const SPoint at = list.PointToWindow(SPoint{0, 0});
    const SPoint b = buttons.PointToWindow(SPoint{0, 0});
    // Not a real rectangle: left and top hold the list's origin, right and bottom the buttons'
    // origin, packed together so that they can be compared with the last logged place.
    const Rect place(at.x, at.y, b.x, b.y);
    if (place.left == loggedPlace_.left && place.top == loggedPlace_.top && place.right == loggedPlace_.right &&
        place.bottom == loggedPlace_.bottom)
        return;
    loggedPlace_ = place;
    page_->Log("layer pane: list=" + std::to_string(at.x) + "," + std::to_string(at.y) + " width=" +
               std::to_string(list.Width()) + " buttons=" + std::to_string(b.x) + "," + std::to_string(b.y));
}

void CSLayerPage::EndTool()
{
    if (page_) page_->DeselectTool();
}

// Call this after the document has been changed, never before: the step is a whole-document one
// and the logged layer count is the new one.
void CSLayerPage::StructureStep(const char16_t* key)
{
    if (!page_) return;
    page_->document.changed = 1;
    page_->history.AddStep(kStepDocument, -1, key, 0, 0, nullptr, 0);
    page_->Log("layer pane: " + ToUtf8(key) + ", layers=" + std::to_string(page_->document.LayerCount()));
}

// A point 300 px left of the pane's left edge, in window coordinates, where the name prompts are
// placed.
SPoint CSLayerPage::PromptPoint() const { return PointToWindow(SPoint{-300, 0}); }

bool CSLayerPage::RefreshList()
{
    if (!page_) return false;
    if (!list.Refresh()) return false;
    LogPlace();
    const CBVDoc& doc = page_->document;
    const int count = doc.LayerCount();
    if (doc.GetActiveLayer()) {
        // With 4 layers, active layer 3 is row 0 and the background, layer 0, is row 3.
        const int row = count - 1 - doc.activeLayer;
        int selected;
        {
            CriticalLock g(list.lock);
            selected = list.selectedRow;
        }
        if (selected != row) {
            // The row follows the document's active layer: nobody chose it,
            // so the pane is not told of a choice (a refresh runs with every
            // step, and its caller expects no messages of its own).
            {
                CriticalLock g(list.lock);
                list.selectedRow = row;
                // Both bar positions are set to the row's top, so the highlight does not stay at
                // the old row; with 50-px rows, row 2 gives 100.
                list.barStartY = list.barY = row * list.rowHeight;
                list.wholeDirty = 1;
            }
            list.EnsureVisible(row);
        }
    }
    return true;
}

void CSLayerPage::UpdateButtons()
{
    if (!page_ || !buttons.window) return;
    const CBVDoc& doc = page_->document;
    const CBVLayer* active = doc.GetActiveLayer();
    // Without an active layer the index passed is -1, whatever the document's own index says.
    const LayerButtonStates s = LayerButtonsFor(doc.LayerCount(), active ? doc.activeLayer : -1,
                                                active && active->movable);
    // Saving a layer needs its dialog.
    const bool canSave = static_cast<bool>(EditorDialogs().saveLayer);
    for (auto [id, on] : {std::pair{int(kDelete), s.remove}, std::pair{int(kMerge), s.merge},
                          std::pair{int(kUp), s.up}, std::pair{int(kDown), s.down}, std::pair{int(kSave), canSave}}) {
        const PanelItem* item = buttons.FindItem(id);
        // The reduced pane has no up and down items, so the lookup may give null. Comparing first
        // avoids a repaint when the state is already right.
        if (item && (item->enabled != 0) != on) {
            buttons.EnableItem(id, on);
            buttons.wholeDirty = 1;
        }
    }
}

int CSLayerPage::OnRowChosen()
{
    if (!page_) return 0;
    CBVDoc& doc = page_->document;
    const CTreeNode* node = list.GetSelectedNode();
    // Gives null both for no selection and for a node of another type.
    const auto* row = dynamic_cast<const CLayerNode*>(node);
    if (!row) return 0;
    // The layer is found by its id, not by its row number, because the node is only a copy from
    // the last refresh and the order may have changed since.
    int index = -1;
    for (int i = 0; i < doc.LayerCount(); ++i)
        if (doc.GetLayer(i)->id == row->layerId) index = i;
    // A layer that is gone or already active ends here, before the tool is ended, so choosing the
    // same row again records no step.
    if (index < 0 || index == doc.activeLayer) return 0;
    EndTool();
    doc.SetActiveLayer(index);
    page_->history.AddStep(kStepAttributes, -1, u"hisLayerChange", 0, 0, nullptr, 0);
    UpdateButtons();
    return 1;
}

void CSLayerPage::ShowNewLayerMenu()
{
    if (!window) return;
    newLayerMenu.Show(false);
    // A closed menu has dropped its items: they are added afresh.
    newLayerMenu.AddItem(u"menublanklayer", CMD_NEW_BLANK_LAYER, TextOrKey(u"menublanklayer").c_str(), nullptr);
    newLayerMenu.AddItem(u"menuloadlayer", CMD_LOAD_LAYER, TextOrKey(u"menuloadlayer").c_str(), nullptr);
    newLayerMenu.AddItem(u"menuPaste", CMD_PASTE, TextOrKey(u"menuPaste").c_str(), nullptr);
    // Asked at each opening, since the clipboard may have changed since the last one.
    newLayerMenu.EnableItem(CMD_PASTE, ClipboardOffersPaste(Clipboard()) ? 1 : 0);
    const SPoint at = PointToWindow(SPoint{5, 5});
    if (page_) page_->Log("layer pane: new-layer menu at " + std::to_string(at.x) + "," + std::to_string(at.y));
    window->PopupMenu(&newLayerMenu, true, false, this, at.x, at.y);
}

int CSLayerPage::NewBlankLayer()
{
    if (!page_) return 0;
    CBVDoc& doc = page_->document;
    std::u16string name = DefaultLayerName(doc.LayerCount());
    const SPoint at = PromptPoint();
    page_->Log("layer pane: naming the new layer");
    // A cancelled prompt leaves before the document is touched, so no step is recorded.
    if (!PromptForText(name, kNameLimit, TextOrKey(u"newlayer"), TextOrKey(u"newLayername"), at.x, at.y)) return 0;
    // The new layer has the size of the canvas, with every sample zero.
    PixelBuffer16 blank;
    if (!blank.CreateZeroed(doc.width, doc.height)) return 0;
    // Message handling has already ended the tool; this covers callers that come here directly.
    EndTool();
    if (!doc.AddLayerFromImage(blank, name.c_str(), -1)) return 0;
    StructureStep(u"newlayer");
    return 1;
}

int CSLayerPage::LoadLayerFromFile()
{
    if (!page_) return 0;
    FileRequest request;
    request.mode = kFileOpenOne;
    request.filter = TextOrKey(u"AllSupportFile");
    request.rememberKey = u"LoadLayer";
    const FileAnswer answer = ChooseFiles(request);
    if (!answer.Chosen()) return 0;
    PixelBuffer16 image;
    // A file that loads but holds no pixels counts as a failure too. The user is told here,
    // whereas a cancelled file choice returns silently.
    if (!LoadImageFile16(answer.paths.front(), &image) || !image.HasPixels()) {
        if (page_->services.tell) page_->services.tell(u"Cannotopenfile");
        return 0;
    }
    EndTool();
    const std::u16string name = LayerNameOfFile(answer.paths.front());
    if (!page_->document.AddLayerFromImage(image, name.c_str(), -1)) return 0;
    StructureStep(u"newlayer");
    return 1;
}

int CSLayerPage::DeleteActiveLayer()
{
    if (!page_) return 0;
    CBVDoc& doc = page_->document;
    const CBVLayer* active = doc.GetActiveLayer();
    // At least one layer must remain, and a layer that is not movable cannot be deleted.
    if (doc.LayerCount() < 2 || !active || !active->movable) return 0;
    EndTool();
    doc.DeleteLayer(doc.activeLayer);
    StructureStep(u"delLayer");
    return 1;
}

int CSLayerPage::MergeDown()
{
    if (!page_) return 0;
    CBVDoc& doc = page_->document;
    const CBVLayer* active = doc.GetActiveLayer();
    // The background has nothing beneath it to merge into.
    if (!active || !active->movable || doc.activeLayer < 1) return 0;
    EndTool();
    if (!doc.MergeLayerDown(doc.activeLayer)) return 0;
    StructureStep(u"hismergedown");
    return 1;
}

int CSLayerPage::RenameLayer()
{
    if (!page_) return 0;
    CBVLayer* active = page_->document.GetActiveLayer();
    if (!active) return 0;
    std::u16string name = NameOf(*active);
    const SPoint at = PromptPoint();
    page_->Log("layer pane: naming layer " + std::to_string(page_->document.activeLayer));
    if (!PromptForText(name, kNameLimit, TextOrKey(u"changelayername"), u"", at.x, at.y)) return 0;
    active->SetName(name.c_str());
    page_->Log("layer pane: layer " + std::to_string(page_->document.activeLayer) + " renamed " +
               ToUtf8(NameOf(*active)));
    page_->document.changed = 1;
    // The rows show copies of the layers' data, so the new name appears only after a refresh.
    RefreshList();
    page_->history.AddStep(kStepAttributes, -1, u"hischangeLayerName", 0, 0, nullptr, 0);
    return 1;
}

// Leaves the document as it is, so it records no step. Only an answer of 1 from the dialog counts
// as saved.
int CSLayerPage::SaveActiveLayer()
{
    if (!page_) return 0;
    const CBVLayer* active = page_->document.GetActiveLayer();
    if (!active) return 0;
    const auto& save = EditorDialogs().saveLayer;
    if (!save) return 0;  // the button is greyed
    return save(active->image, NameOf(*active)) == 1 ? 1 : 0;
}

int CSLayerPage::MoveActiveLayer(bool up)
{
    if (!page_) return 0;
    CBVDoc& doc = page_->document;
    const int a = doc.activeLayer, n = doc.LayerCount();
    if (!doc.GetActiveLayer()) return 0;
    // With 4 layers, 1 and 2 can go up and 2 and 3 can go down. The background neither moves nor
    // is displaced.
    if (up ? !(a >= 1 && a < n - 1) : !(a >= 2)) return 0;
    EndTool();
    const int b = up ? a + 1 : a - 1;
    {
        // The lock covers only the swap, so that a thread holding it never meets a half-exchanged
        // pair.
        CriticalLock g(doc.lock);
        std::swap(doc.layers[size_t(a)], doc.layers[size_t(b)]);
    }
    // The active index follows the moved layer to its new place; otherwise its neighbour would
    // become the active one.
    doc.SetActiveLayer(b);
    // A step of its own: later steps of one layer find their layer by
    // index, and a replay from a snapshot keeps the order.
    StructureStep(up ? u"moveup" : u"movedown");
    return 1;
}

int CSLayerPage::MoveLayerTo(int from, int to)
{
    if (!page_) return 0;
    CBVDoc& doc = page_->document;
    const int n = doc.LayerCount();
    // The background stays the bottom layer.
    if (from < 1 || from >= n || to < 1 || to >= n || from == to) return 0;
    EndTool();
    {
        CriticalLock g(doc.lock);
        auto first = doc.layers.begin();
        // The layers between the two places each shift by one and keep their order. From 1 to 3,
        // the layers 0 A B C become 0 B C A; the other branch, from 3 to 1, makes them 0 C A B.
        if (from < to) std::rotate(first + from, first + from + 1, first + to + 1);
        else std::rotate(first + to, first + from, first + from + 1);
    }
    doc.SetActiveLayer(to);
    StructureStep(to > from ? u"moveup" : u"movedown");
    // The list calls this through its moveLayer callback at a drop, so the rows and buttons are
    // brought up to date here.
    RefreshList();
    UpdateButtons();
    return 1;
}

int CSLayerPage::OnSpriteMessage(const SpriteMessage& msg)
{
    // The tool is not ended at this point: OnRowChosen does so only once it knows that another
    // layer was chosen.
    if (msg.id == SPM_TREE_SELCHANGE && msg.sender == &list) {
        OnRowChosen();
    } else if (msg.id == SPM_MENU_COMMAND && full_) {
        // Ended before the command is looked at, so a prompt cancelled afterwards still leaves the
        // tool ended.
        EndTool();
        switch (static_cast<int>(msg.wParam)) {
        case CMD_PASTE:
            if (page_) commands::PasteAsLayer(page_->Edits());
            break;
        case CMD_NEW_BLANK_LAYER: NewBlankLayer(); break;
        case CMD_LOAD_LAYER: LoadLayerFromFile(); break;
        default: break;
        }
    } else if (msg.id == SPM_PANEL_CLICK) {
        EndTool();
        switch (static_cast<int>(msg.wParam)) {
        case kNew:
            if (full_) ShowNewLayerMenu();
            else NewBlankLayer();
            break;
        case kDelete: DeleteActiveLayer(); break;
        case kMerge: MergeDown(); break;
        case kRename: RenameLayer(); break;
        case kSave: SaveActiveLayer(); break;
        case kUp: MoveActiveLayer(true); break;
        case kDown: MoveActiveLayer(false); break;
        default: break;
        }
        // The operation may have opened a menu or a dialog while the panel held the pointer, so
        // the capture is given up here whichever button was clicked.
        if (window) window->Captures().Release(&buttons);
    }
    return CSTabPage::OnSpriteMessage(msg);
}
