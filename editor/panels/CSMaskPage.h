#pragma once
// The masks pane of the edit page's right column: the document's saved
// selections as rows (preview and name) and four buttons beside them: load
// the chosen mask as the selection, store the selection as a mask, delete
// the chosen mask, and "more..." (no action).  The edit page's selection
// commands and the edit view keep a selection they are about to replace as
// the mask "Lastarea" through StoreSelectionAsMask, which refreshes the rows.
//
// UI thread only; the render thread draws the rows under the list's lock
// from previews the pane owns, which are replaced only after the rows that
// point at them are gone.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/pixels/ImageList.h"
#include "core/document/SavedMask.h"
#include "editor/panels/CSMaskList.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/controls/CSTabPage.h"

class CBVDoc;
class CSEditPage;

class CSMaskPage : public CSTabPage {
public:
    static constexpr int kListId = 1;
    static constexpr int kPanelId = 2;
    static constexpr int kButtonWidth = 30;
    static constexpr int kIconFrame = 28;
    static constexpr int kNameUnits = 30;  // the longest name asked for
    // The buttons.
    static constexpr int kDeleteButton = 2;
    static constexpr int kMoreButton = 6;
    static constexpr int kLoadButton = 7;
    static constexpr int kStoreButton = 8;

    explicit CSMaskPage(const char16_t* caption = nullptr) : CSTabPage(caption) {}

    // The page whose document's masks the pane shows (its services answer
    // the questions and show the messages).
    void Attach(CSEditPage* page);

    void SetPosition(int x, int y, int width, int height) override;
    int OnCreate() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;

    // Keeps the document's selection under that name and refreshes the rows;
    // 1 when stored.
    int StoreSelectionAsMask(std::u16string_view name);
    // Asks a name (the next free number, "%02d") and stores the selection;
    // a name in use asks "Areaexist" first.
    void AskAndStoreSelection();
    // Makes the saved mask at that index the selection; the selection it
    // replaces becomes "Lastarea".  A mask of another canvas size is
    // refused with "failedmaskbycavaschanged" and kept.
    void LoadMaskAsSelection(int index);
    void DeleteMask(int index);
    // The saved mask takes the non-zero box of the canvas mask and its
    // preview; false for no mask or nothing selected.
    static int CropToSavedMask(SavedMask& saved, const MaskBuffer8* canvasMask);
    static int BuildMaskPreview(SavedMask& saved) { return saved.BuildPreview(); }
    // The name offered for a new mask: 1 + the largest number the names
    // start with, "%02d".
    static std::u16string NextMaskName(const CBVDoc& doc);
    // The rows again from the document's masks, previews rebuilt.
    void RefreshList();
    // Load and delete need a chosen row, store a selection.
    void UpdateButtons();
    // The mask index of the chosen row, or -1.
    int SelectedMask();
    // Logs where the pane's header and buttons lie in the window (the
    // end-to-end tests click there).
    void LogPlace();

    CBVDoc* document = nullptr;
    CSMaskList maskList;
    CPanelSprite buttonPanel;
    ImageList buttonIcons;

private:
    int MaskOfRow(int row) const;
    CSEditPage* page_ = nullptr;
    std::vector<std::unique_ptr<PixelBuffer8>> previews_;
    std::vector<int> rowMasks_;  // the mask index of each row
    std::vector<std::u16string> names_;  // the rows' names
    std::string loggedPlace_;
};
