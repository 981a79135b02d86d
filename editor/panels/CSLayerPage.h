#pragma once
// The layer pane of an edit page: a column of buttons (new layer, delete,
// merge down, rename, save, move up, move down) beside the list of layers.
// Every change is a history step: attributes as a step of all layers'
// attributes, structure (new, delete, merge, order) as a whole-document
// step.  Every button and menu command ends the current tool first.
#include <cstdint>
#include <string>

#include "core/pixels/ImageList.h"
#include "editor/panels/CSLayerList.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/controls/COwnedMenu.h"
#include "ui/controls/CSMenu.h"
#include "ui/controls/CSTabPage.h"

class CSEditPage;

// Which buttons a document allows (count layers, the active one at `active`).
struct LayerButtonStates {
    bool remove, merge, up, down;
};
LayerButtonStates LayerButtonsFor(int count, int active, bool activeMovable);
// The default name of a new blank layer: the "LayerCount" text with the
// count put in (the text is a translator's: a format it cannot take is shown
// as it is, never run).
std::u16string DefaultLayerName(int count);

class CSLayerPage : public CSTabPage {
public:
    static constexpr int kListId = 1;
    static constexpr int kPanelId = 2;
    static constexpr int kMenuId = 100;
    static constexpr int kButtonWidth = 30;
    static constexpr int kIconCell = 28;
    static constexpr int kNameLimit = 28;
    enum Button : int { kNew = 1, kDelete = 2, kMerge = 3, kRename = 4, kSave = 5, kUp = 11, kDown = 12 };

    explicit CSLayerPage(const char16_t* caption = nullptr) : CSTabPage(caption) {}

    void Attach(CSEditPage* page);
    int OnCreate() override;
    void SetPosition(int x, int y, int width, int height) override;
    void Release(int flag) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;

    bool RefreshList();
    void UpdateButtons();
    void ShowNewLayerMenu();
    int NewBlankLayer();
    int LoadLayerFromFile();
    int DeleteActiveLayer();
    int MergeDown();
    int RenameLayer();
    int SaveActiveLayer();
    int MoveActiveLayer(bool up);
    // Moves the layer at index `from` to index `to` (neither the background),
    // makes it active and records one whole-document step; 1 when it moved.
    int MoveLayerTo(int from, int to);
    // A row was chosen in the list: its layer becomes active.
    int OnRowChosen();
    // Logs where the pane's list lies in the window (end-to-end tests click there).
    void LogPlace();

    CSLayerList list;
    CPanelSprite buttons;
    COwnedMenu newLayerMenu;
    ImageList icons;
    PixelBuffer8 smallUp, smallDown;

private:
    void EndTool();
    void StructureStep(const char16_t* key);
    SPoint PromptPoint() const;
    CSEditPage* page_ = nullptr;
    // The edition's full pane (seven buttons, the new-layer menu).
    bool full_ = true;
    Rect loggedPlace_{-1, -1, -1, -1};
};
