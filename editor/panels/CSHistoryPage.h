#pragma once
// The history pane at the bottom of the edit page's right column: a row for
// every step of the page's history, the current one selected and the ones
// after it dimmed, and three buttons beside them: undo, redo and a batch
// for other photos made from the steps that can be replayed.
//
// Every jump (a row clicked, undo, redo) first ends the current tool, which
// commits or cancels its work, so that the tool never finishes on a
// document its step was undone from.  The tool stays selected only on a
// row click that jumps to one of its own steps (its tool id is the step's
// step id).  A tool that is busy and refuses to end keeps the step where
// it is.
//
// UI thread only; the render thread draws the rows under the list's lock.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/history/EditHistory.h"
#include "core/pixels/ImageList.h"
#include "core/pixels/PixelBuffer8.h"
#include "editor/panels/CSHistoryList.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/controls/CSTabPage.h"

class CBVDoc;
class CSEditPage;
class CSHistoryPage;

// The history services of one edit page: everything goes to the program's
// services, and a change of the steps refreshes the page's history pane and
// its layer pane with it (a step adds, removes or brings back layers as
// often as not, and the row shows with the step).
class PageHistoryServices : public HistoryServices {
public:
    // target null: the program's default services at the time of the call.
    // pane null: nothing is refreshed.
    void Forward(HistoryServices* target, CSHistoryPage* pane, CSEditPage* page = nullptr)
    {
        target_ = target;
        pane_ = pane;
        page_ = pane ? page : nullptr;
    }
    void LockRender() override { Target().LockRender(); }
    void UnlockRender() override { Target().UnlockRender(); }
    void ShowBusy() override { Target().ShowBusy(); }
    void HideBusy() override { Target().HideBusy(); }
    void WriteStatusFile() override { Target().WriteStatusFile(); }
    void OpeningStepWritten() override { Target().OpeningStepWritten(); }
    void StepWriteBegins() override { Target().StepWriteBegins(); }
    void RefreshPanel() override;
    void CanvasResizedByJump() override;
    std::optional<uint64_t> FreeSpace(const std::string& folder) override { return Target().FreeSpace(folder); }
    void StepNotRecorded(uint64_t bytes) override;
    std::u16string LookupText(std::u16string_view key) override { return Target().LookupText(key); }
    std::string CreateSwapFile(int* fd) override { return Target().CreateSwapFile(fd); }

private:
    HistoryServices& Target() { return target_ ? *target_ : DefaultHistoryServices(); }
    HistoryServices* target_ = nullptr;
    CSHistoryPage* pane_ = nullptr;
    CSEditPage* page_ = nullptr;
};

class CSHistoryPage : public CSTabPage {
public:
    static constexpr int kListId = 1;
    static constexpr int kPanelId = 2;
    static constexpr int kButtonWidth = 30;
    static constexpr int kIconFrame = 28;
    static constexpr int kStepIconSide = 16;
    // The button ids (the panel-click values of the undo, redo and
    // apply-to-others commands too).
    static constexpr int kUndoButton = 1;
    static constexpr int kRedoButton = 2;
    static constexpr int kBatchButton = 3;

    explicit CSHistoryPage(const char16_t* caption = nullptr) : CSTabPage(caption) {}

    // The page whose history the pane shows (its document and history).
    void Attach(CSEditPage* page);

    void SetPosition(int x, int y, int width, int height) override;
    int OnCreate() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;

    // Rebuilds the rows from the history in the current language and
    // selects the current step.
    void Refresh();
    // Turns the replayable steps into a batch for other photos: the resize
    // question for every resize step, the make-batch dialog, then the batch
    // dialog on the current photo.
    void MakeBatch();
    // The shown name of a step in the current language.
    std::u16string StepName(const HistoryStep& step);
    // Logs where the pane's header and buttons lie in the window, and
    // whether the pane is open (the end-to-end tests click there).
    void LogPlace();

    EditHistory* history = nullptr;
    CBVDoc* document = nullptr;
    CSHistoryList stepList;
    CPanelSprite buttonPanel;
    ImageList buttonIcons;
    PixelBuffer8 stepIcon;

    // A step could not be recorded (the temporary folder's disk is nearly
    // full): the page says so, and its work counts as unsaved.
    void StepNotRecorded();
    // Undo or redo by one step, as the pane's buttons (and the page's
    // Ctrl+Z and Ctrl+Y) do: the shown page's tool ends first.
    void StepBy(int delta);

private:
    // Ends the tool of the page the window shows (the deselect commits or
    // cancels its work); false when a busy tool refused to end.
    bool EndTool();
    // A row was clicked: jumps to it unless it is the current step.
    void OnRowChosen();
    CSEditPage* ShownPage() const;
    void Log(const std::string& line) const;

    CSEditPage* page_ = nullptr;
};
