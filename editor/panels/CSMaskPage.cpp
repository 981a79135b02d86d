/*
 * Keeps a list of rows and a column of buttons in step with the document's saved masks. Clicks
 * arrive as sprite messages, are turned from row to mask index through rowMasks_, and end in a
 * store, load or delete on the document. Each of these then calls RefreshList and UpdateButtons,
 * in that order, since the buttons depend on the row still chosen. Masks are read and changed
 * under the document's lock, the chosen row under the list's lock, and this code takes the two one
 * after the other.
 */
#include "editor/panels/CSMaskPage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/document/CBVDoc.h"
#include "editor/page/CSEditPage.h"
#include "platform/system/WideString.h"
#include "ui/dialogs/TextPrompt.h"
#include "ui/skin/CUIResource.h"
#include "ui/views/CSVerticalFrames.h"

namespace {

std::u16string TextOfKey(std::u16string_view key)
{
    // A key without a text is shown itself, so a button or prompt is not left blank.
    const std::u16string_view text = UIText(key);
    return std::u16string(text.empty() ? key : text);
}

// The bound of 32 units keeps the read inside the name when it has no terminator. The view points
// into the mask, so it is used only while the document's lock is held.
std::u16string_view NameOf(const SavedMask& m) { return {m.name, BoundedLength(m.name, 32)}; }

}  // namespace

void CSMaskPage::Attach(CSEditPage* page)
{
    page_ = page;
    document = page ? &page->document : nullptr;
}

int CSMaskPage::OnCreate()
{
    const CUIPainter& painter = UIResource().Painter();
    const int scale = painter.SkinScale();
    buttonIcons.Clear();
    if (!buttonIcons.LoadStrip(painter.GetSkinPath(u"layertool.png"), kIconFrame * scale)) return 0;
    // The strip is cut at the skin's scale and then brought down to 28-pixel frames: at scale 2
    // the frames are loaded 56 wide.
    if (scale != 1 && !buttonIcons.ResizeRange(kIconFrame, 0, buttonIcons.Count())) return 0;
    // At least one unit is left beside the button column, so the list is not created with an empty
    // rectangle.
    const int w = std::max(kButtonWidth + 1, Width()), h = std::max(1, Height());
    if (!maskList.Create(this, window, kListId, 2, Rect(kButtonWidth, 0, w, h))) return 0;
    AddChild(&maskList);
    if (!buttonPanel.Create(this, window, kPanelId, 2, Rect(0, 0, kButtonWidth, h))) return 0;
    AddChild(&buttonPanel);
    struct Button {
        int id;
        const char16_t* tip;
        int cell;
        int top, bottom;
    };
    for (const Button& b : {Button{kLoadButton, u"mask2sel", 6, 0, 30}, Button{kStoreButton, u"sel2mask", 7, 30, 60},
                            Button{kDeleteButton, u"del sel", 1, 60, 90}, Button{kMoreButton, u"more...", 5, 128, 168}}) {
        const std::u16string tip = TextOfKey(b.tip);
        if (!buttonPanel.AddItem(b.id, 1, nullptr, tip.c_str(), buttonIcons.Get(b.cell), 0, b.top, kButtonWidth,
                                 b.bottom))
            return 0;
    }
    // Needed although the masks may have been read before: without a list window RefreshList only
    // stored the rows, and now it can add them.
    RefreshList();
    UpdateButtons();
    return 1;
}

void CSMaskPage::SetPosition(int x, int y, int width, int height)
{
    CSTabPage::SetPosition(x, y, width, height);
    // The children have a window only after OnCreate, and a narrow pane gives the list width 0
    // instead of a negative one.
    if (maskList.window) maskList.SetPosition(kButtonWidth, 0, std::max(0, width - kButtonWidth), height);
    if (buttonPanel.window) buttonPanel.SetPosition(0, 0, kButtonWidth, height);
    wholeDirty = 1;
    LogPlace();
}

void CSMaskPage::LogPlace()
{
    auto* frames = dynamic_cast<CSVerticalFrames*>(parent);
    SPoint header;
    int open = 0;
    if (!frames || !page_ || !frames->PaneHeader(this, header, open)) return;
    const SPoint buttons = PointToWindow(SPoint{0, 0});
    const SPoint rows = PointToWindow(SPoint{kButtonWidth, 0});
    std::string place = "masks pane: left=" + std::to_string(header.x) + " top=" + std::to_string(header.y) +
                        " open=" + std::to_string(open) + " buttons=" + std::to_string(buttons.x) + "," +
                        std::to_string(buttons.y) + " rows=" + std::to_string(rows.x) + "," + std::to_string(rows.y);
    // SetPosition and each UpdateButtons come through here, so only a changed place is logged.
    if (place == loggedPlace_) return;
    loggedPlace_ = place;
    page_->Log(place);
}

int CSMaskPage::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_TREE_SELCHANGE && msg.sender == &maskList) {
        UpdateButtons();
    } else if (msg.id == SPM_TREE_DBLCLK && msg.sender == &maskList) {
        // The double-clicked row comes with the message; the buttons below use the list's chosen
        // row instead.
        LoadMaskAsSelection(MaskOfRow(static_cast<int>(msg.wParam)));
    } else if (msg.id == SPM_PANEL_CLICK && msg.sender == &buttonPanel) {
        switch (msg.wParam) {
        case kDeleteButton: DeleteMask(SelectedMask()); break;
        case kLoadButton: LoadMaskAsSelection(SelectedMask()); break;
        case kStoreButton: AskAndStoreSelection(); break;
        default: break;
        }
    }
    return CSTabPage::OnSpriteMessage(msg);
}

int CSMaskPage::MaskOfRow(int row) const
{
    // A row outside the list, such as -1 for nothing chosen, gives -1, which LoadMaskAsSelection
    // and DeleteMask ignore.
    return row >= 0 && row < static_cast<int>(rowMasks_.size()) ? rowMasks_[size_t(row)] : -1;
}

int CSMaskPage::SelectedMask()
{
    int row;
    {
        CriticalLock g(maskList.lock);
        row = maskList.selectedRow;
    }
    return MaskOfRow(row);
}

int CSMaskPage::CropToSavedMask(SavedMask& saved, const MaskBuffer8* canvasMask)
{
    return saved.CropFrom(canvasMask);
}

int CSMaskPage::StoreSelectionAsMask(std::u16string_view name)
{
    if (!document) return 0;
    const int stored = ::StoreSelectionAsMask(*document, name);
    RefreshList();
    UpdateButtons();
    return stored;
}

std::u16string CSMaskPage::NextMaskName(const CBVDoc& doc)
{
    long largest = 0;
    {
        CriticalLock hold(doc.lock);
        // Only leading digits count: "03 sky", "7" and "Lastarea" give 3, 7 and 0, so the name
        // offered is "08".
        for (const SavedMask* m : doc.savedMasks) {
            long n = 0;
            for (const char16_t c : NameOf(*m)) {
                if (c < u'0' || c > u'9') break;
                // The cap keeps a long run of digits from overflowing a 32-bit long: the largest
                // step is 1000000009.
                n = std::min(n * 10 + (c - u'0'), 100000000L);
            }
            largest = std::max(largest, n);
        }
    }
    char text[24];
    std::snprintf(text, sizeof text, "%02ld", largest + 1);
    return FromUtf8(text);
}

void CSMaskPage::AskAndStoreSelection()
{
    if (!document) return;
    std::u16string name = NextMaskName(*document);
    if (!PromptForText(name, kNameUnits, u"", TextOfKey(u"InputChannelName"), -1, -1)) return;
    bool exists;
    {
        CriticalLock hold(document->lock);
        // Looked up under the lock, which is let go before the question is asked.
        exists = std::any_of(document->savedMasks.begin(), document->savedMasks.end(),
                             [&](const SavedMask* m) { return NameOf(*m) == name; });
    }
    if (exists) {
        const auto& ask = page_ ? page_->services.ask : nullptr;
        // Without an ask service a name in use counts as refused, and nothing is stored.
        if (!ask || ask(u"Areaexist") != kEditAnswerYes) return;
    }
    StoreSelectionAsMask(name);
}

void CSMaskPage::LoadMaskAsSelection(int index)
{
    if (!document) return;
    // The mask is copied out under the lock, because storing "Lastarea" below changes the
    // document's masks once the lock is released.
    SavedMask copy;
    bool sameCanvas;
    {
        CriticalLock hold(document->lock);
        if (index < 0 || index >= static_cast<int>(document->savedMasks.size())) return;
        const SavedMask& saved = *document->savedMasks[size_t(index)];
        // A failed copy ends the load only if the saved mask has pixels; an empty mask goes on.
        if (!copy.mask.CopyFrom(saved.mask) && saved.mask.HasPixels()) return;
        copy.x = saved.x;
        copy.y = saved.y;
        sameCanvas = saved.canvasWidth == document->width && saved.canvasHeight == document->height;
    }
    // A mask of another canvas is refused before anything changes: the mask
    // and the selection both stay.
    if (!sameCanvas) {
        if (page_ && page_->services.tell) page_->services.tell(u"failedmaskbycavaschanged");
        return;
    }
    // The old selection is stored before it is freed; the other way round there would be nothing
    // left to keep as "Lastarea".
    if (document->GetSelectionMask()) {
        ::StoreSelectionAsMask(*document, TextOfKey(u"Lastarea"));
        CriticalLock hold(document->lock);
        document->selection.Free();
    }
    {
        CriticalLock hold(document->lock);
        // The new selection has the size of the canvas, and the cropped mask is placed in it at
        // its saved x and y.
        if (document->selection.Create(document->width, document->height))
            SavedMask::CopyToCanvasMask(document->selection, copy);
    }
    document->changed = 1;
    RefreshList();
    UpdateButtons();
}

void CSMaskPage::DeleteMask(int index)
{
    if (!document) return;
    {
        CriticalLock hold(document->lock);
        auto& masks = document->savedMasks;
        if (index < 0 || index >= static_cast<int>(masks.size())) return;
        // The document holds plain pointers, so the mask is deleted by hand before its entry goes.
        // The rows draw from the pane's own preview copies and stay valid until RefreshList.
        delete masks[size_t(index)];
        masks.erase(masks.begin() + index);
    }
    RefreshList();
    UpdateButtons();
}

void CSMaskPage::RefreshList()
{
    if (!document) return;
    std::vector<std::unique_ptr<PixelBuffer8>> fresh;
    std::vector<std::u16string> names;
    std::vector<int> masks;
    {
        CriticalLock hold(document->lock);
        for (size_t i = 0; i < document->savedMasks.size(); ++i) {
            SavedMask& m = *document->savedMasks[i];
            // A mask without a preview gets no row, so rows and masks can differ in number: with
            // the second of three left out, rowMasks_ is {0, 2} and row 1 means mask 2.
            if (!BuildMaskPreview(m)) continue;
            auto picture = std::make_unique<PixelBuffer8>();
            if (!picture->CopyFrom(m.preview)) continue;
            fresh.push_back(std::move(picture));
            names.emplace_back(NameOf(m));
            masks.push_back(static_cast<int>(i));
        }
    }
    // Before the list exists the result is only kept; OnCreate refreshes again.
    if (!maskList.window) {
        previews_ = std::move(fresh);
        rowMasks_ = std::move(masks);
        names_ = std::move(names);
        return;
    }
    // Nothing changed (the usual case of a refresh after an edit): the rows,
    // their texts and the pointer's place in them stay.
    auto same = [](const PixelBuffer8& a, const PixelBuffer8& b) {
        return a.width == b.width && a.height == b.height && a.size == b.size &&
               (a.size == 0 || std::memcmp(a.pixels, b.pixels, a.size) == 0);
    };
    // The row count is compared too, because the names and previews may have been stored before
    // the list had a window to show them.
    bool unchanged = names == names_ && masks == rowMasks_ && fresh.size() == previews_.size() &&
                     maskList.RowCount() == static_cast<int>(names.size());
    for (size_t i = 0; unchanged && i < fresh.size(); ++i) unchanged = same(*fresh[i], *previews_[i]);
    if (unchanged) return;
    int chosen;
    {
        CriticalLock g(maskList.lock);
        chosen = maskList.selectedRow;
    }
    maskList.DeleteAllItems();  // no row points at the old previews now
    previews_ = std::move(fresh);
    rowMasks_ = std::move(masks);
    names_ = std::move(names);
    for (size_t i = 0; i < names_.size(); ++i) maskList.AddItem(names_[i], previews_[i].get());
    // The chosen row stays chosen while there is one.
    if (chosen >= 0 && chosen < static_cast<int>(names_.size())) {
        CriticalLock g(maskList.lock);
        maskList.selectedRow = chosen;
        maskList.barStartY = maskList.barY = chosen * maskList.rowHeight;
    }
    maskList.wholeDirty = 1;
    // The saved masks are no history step: the crash-recovery file keeps
    // them from the moment they change.
    if (page_) page_->historyServices.WriteStatusFile();
}

void CSMaskPage::UpdateButtons()
{
    if (!document || !buttonPanel.window) return;
    const bool chosen = SelectedMask() >= 0;
    bool selection;
    {
        CriticalLock hold(document->lock);
        selection = document->GetSelectionMask() != nullptr;
    }
    bool changed = false;
    for (const auto& [id, on] : {std::pair{kLoadButton, chosen}, std::pair{kDeleteButton, chosen},
                                 std::pair{kStoreButton, selection}}) {
        const PanelItem* item = buttonPanel.FindItem(id);
        // Only a button whose state differs is touched, so a refresh that changes nothing does not
        // repaint the panel.
        if (!item || (item->enabled != 0) == on) continue;
        buttonPanel.EnableItem(id, on);
        changed = true;
    }
    if (changed) buttonPanel.wholeDirty = 1;
    LogPlace();  // the column may have moved the pane since
}
