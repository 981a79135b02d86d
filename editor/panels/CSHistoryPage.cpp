/*
 * Links an edit page's history to a list of steps and three buttons. Changes in the history come
 * in through PageHistoryServices, which forwards each call to the program's services and then has
 * the pane rebuild its rows. Clicks go the other way, from OnSpriteMessage to OnRowChosen, StepBy
 * or MakeBatch, and these end the shown page's tool before they touch the history, save for a row
 * click on the tool's own step. Refresh itself reports a selection change, which OnRowChosen
 * ignores because the row already equals the current step.
 */
#include "editor/panels/CSHistoryPage.h"

#include <algorithm>

#include "core/document/CBVDoc.h"
#include "core/pixels/PixelBuffer16.h"
#include "editor/page/CSEditPage.h"
#include "editor/tools/base/CTool.h"
#include "editor/page/EditorCommands.h"
#include "editor/page/EditorDialogs.h"
#include "platform/system/WideString.h"
#include "ui/skin/CUIResource.h"
#include "ui/views/CSVerticalFrames.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

constexpr uint16_t kResizeStepId = 12;

// The folder of a path with its separator; "" for a path without one.
std::u16string FolderOf(std::u16string_view path)
{
    // "/a/b.jpg" gives "/a/", and "b.jpg" gives an empty string.
    const size_t slash = path.find_last_of(u'/');
    return slash == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, slash + 1));
}

}  // namespace

void PageHistoryServices::RefreshPanel()
{
    Target().RefreshPanel();
    if (pane_) pane_->Refresh();
    if (page_) page_->RefreshLayerPane();
}

void PageHistoryServices::CanvasResizedByJump()
{
    // The program's services handle the new canvas size first; only then is the view fitted to it.
    Target().CanvasResizedByJump();
    if (page_) page_->view.BestFit();
}

void PageHistoryServices::StepNotRecorded(uint64_t bytes)
{
    Target().StepNotRecorded(bytes);
    if (pane_) pane_->StepNotRecorded();
}

void CSHistoryPage::StepNotRecorded()
{
    if (!page_) return;
    // The change stays in the document: the close question must still ask.
    page_->MarkUnsaved();
    Log("history: a step was not recorded (the temporary folder's disk is nearly full)");
    if (page_->services.tell) page_->services.tell(u"historydiskfull");
}

void CSHistoryPage::Attach(CSEditPage* page)
{
    // history and document point into the page, so they are valid only as long as it is; attaching
    // null clears all three pointers, and the methods test for that.
    page_ = page;
    history = page ? &page->history : nullptr;
    document = page ? &page->document : nullptr;
}

int CSHistoryPage::OnCreate()
{
    // The buttons' strip: undo, redo, batch, and the scheme mark in frame 3.
    const CUIPainter& painter = UIResource().Painter();
    const int scale = painter.SkinScale();
    buttonIcons.Clear();
    // The strip is cut at the skin's own scale and then brought down to 28-pixel frames: at scale
    // 2 the frames are read 56 pixels wide.
    if (!buttonIcons.LoadStrip(painter.GetSkinPath(u"history.png"), kIconFrame * scale)) return 0;
    if (scale != 1 && !buttonIcons.ResizeRange(kIconFrame, 0, buttonIcons.Count())) return 0;
    const PixelBuffer8* mark = buttonIcons.Get(3);
    // The copy below takes the top-left 16 by 16 pixels of the mark, so a smaller frame would be
    // read past its edge; creation fails instead.
    if (!mark || mark->width < kStepIconSide || mark->height < kStepIconSide ||
        !stepIcon.Create(kStepIconSide, kStepIconSide))
        return 0;
    for (int y = 0; y < kStepIconSide; ++y)
        std::copy_n(mark->Row(y), size_t(kStepIconSide) * 4, stepIcon.Row(y));

    // At least one pixel more than the buttons' column, so that the list's rectangle is never
    // empty at creation.
    const int w = std::max(kButtonWidth + 1, Width()), h = std::max(1, Height());
    if (!stepList.Create(this, window, kListId, 2, Rect(kButtonWidth, 0, w, h))) return 0;
    AddChild(&stepList);
    if (!buttonPanel.Create(this, window, kPanelId, 2, Rect(0, 0, kButtonWidth, h))) return 0;
    AddChild(&buttonPanel);
    struct Button {
        int id;
        const char16_t* tip;
    };
    for (const Button& b : {Button{kUndoButton, u"hisundo"}, Button{kRedoButton, u"hisredo"},
                            Button{kBatchButton, u"hisrobot"}}) {
        // The id gives both place and picture: redo, id 2, sits 30 pixels down and shows frame 1.
        // Renumbering the ids would therefore move the buttons and change their icons.
        const int top = (b.id - 1) * kButtonWidth;
        const char16_t* tip = UIResource().Table().Lookup(b.tip);
        if (!buttonPanel.AddItem(b.id, 1, nullptr, tip ? tip : b.tip, buttonIcons.Get(b.id - 1), 0, top, kButtonWidth,
                                 top + kButtonWidth))
            return 0;
    }
    // Stays off until Refresh finds a step that can be replayed.
    buttonPanel.EnableItem(kBatchButton, false);
    return 1;
}

void CSHistoryPage::SetPosition(int x, int y, int width, int height)
{
    CSTabPage::SetPosition(x, y, width, height);
    // The page can be placed before its children exist; a child is moved only once it has a
    // window.
    if (stepList.window) stepList.SetPosition(kButtonWidth, 0, std::max(0, width - kButtonWidth), height);
    if (buttonPanel.window) buttonPanel.SetPosition(0, 0, kButtonWidth, height);
    wholeDirty = 1;
    LogPlace();
}

void CSHistoryPage::LogPlace()
{
    auto* frames = dynamic_cast<CSVerticalFrames*>(parent);
    SPoint header;
    int open = 0;
    if (!frames || !page_ || !frames->PaneHeader(this, header, open)) return;
    const SPoint buttons = PointToWindow(SPoint{0, 0});
    Log("history pane: left=" + std::to_string(header.x) + " top=" + std::to_string(header.y) +
        " open=" + std::to_string(open) + " buttons=" + std::to_string(buttons.x) + "," + std::to_string(buttons.y));
}

std::u16string CSHistoryPage::StepName(const HistoryStep& step)
{
    if (!step.nameKey.empty()) {
        HistoryServices& services = page_ ? page_->historyServices : DefaultHistoryServices();
        return services.LookupText(step.nameKey);
    }
    // The name is a fixed array of 32 units that may lack a terminator, so the length is bounded.
    return std::u16string(step.name, BoundedLength(step.name, 32));
}

void CSHistoryPage::Refresh()
{
    if (!history || !stepList.window) return;
    stepList.DeleteAllItems();
    bool replayable = false;
    for (const HistoryStep& step : history->steps) {
        stepList.AddItem(StepName(step), step.ForOtherPhotos() ? &stepIcon : nullptr);
        replayable = replayable || step.ForOtherPhotos();
    }
    const int current = history->current;
    bool moved = false;
    int64_t serial = 0;
    {
        CriticalLock g(stepList.lock);
        // A current step without a row, as when adding rows fell short, leaves the selection
        // alone. Otherwise the current row is scrolled to the top, and the scroll bar's position
        // is set to match.
        if (stepList.selectedRow != current && current < static_cast<int>(stepList.rows.size())) {
            stepList.selectedRow = current;
            stepList.scrollY = std::max(0, current) * stepList.rowHeight;
            stepList.barStartY = stepList.barY = std::max(0, current) * stepList.rowHeight;
            if (current >= 0) serial = stepList.rows[size_t(current)].nodeSerial;
            moved = true;
        }
    }
    if (moved) {
        // Sent after the lock is released, because OnRowChosen takes the same lock and handlers
        // should not run while it is held.
        stepList.NotifyParent(SPM_TREE_SELCHANGE, current, static_cast<intptr_t>(serial));
        stepList.wholeDirty = 1;
        stepList.UpdateScrollBar();
        stepList.EnsureVisible(current);
    }
    // The batch needs a replayable step and its dialogs.
    const bool offered = replayable && CommandHasItsDialog(CMD_APPLY_TO_OTHERS);
    PanelItem* batch = buttonPanel.FindItem(kBatchButton);
    // The button is touched only when its state changes, which spares a repaint of the panel on
    // each refresh.
    if (batch && (batch->enabled != 0) != offered) {
        buttonPanel.EnableItem(kBatchButton, offered);
        buttonPanel.wholeDirty = 1;
    }
}

CSEditPage* CSHistoryPage::ShownPage() const
{
    CSEditPage* shown = page_ && page_->services.shownPage ? page_->services.shownPage() : nullptr;
    return shown ? shown : page_;
}

void CSHistoryPage::Log(const std::string& line) const
{
    if (page_) page_->Log(line);
}

bool CSHistoryPage::EndTool()
{
    CSEditPage* shown = ShownPage();
    // No tool counts as ended. After the deselect the tool is looked for again, since that is how
    // a refusal shows.
    if (!shown || !shown->HasTool()) return true;
    shown->DeselectTool();
    if (!shown->HasTool()) return true;
    Log("history: the tool is busy; the step stays");
    return false;
}

void CSHistoryPage::OnRowChosen()
{
    if (!history) return;
    int row;
    {
        CriticalLock g(stepList.lock);
        row = stepList.selectedRow;
    }
    // Equality also stops the message sent by Refresh from starting another jump.
    if (row == history->current || row < 0 || row >= static_cast<int>(history->steps.size())) return;
    // The tool stays only for a jump to one of its own steps; any other tool
    // ends first, on the document it worked on.  Its last work may add a
    // step and drop the steps after the current one: the chosen step is
    // found again by its serial, and when it is gone there is nothing to go to.
    const uint64_t chosen = history->steps[size_t(row)].serial;
    CSEditPage* shown = ShownPage();
    CTool* tool = shown ? shown->view.CurrentTool() : nullptr;
    // Both conditions are needed: a tool of a kind below kDefaultKind is ended even when its id
    // matches the step.
    const bool toolStays = tool && tool->GetKind() >= CTool::kDefaultKind &&
                           tool->toolId == history->steps[size_t(row)].stepId;
    if (toolStays || EndTool()) {
        const auto it = std::find_if(history->steps.begin(), history->steps.end(),
                                     [chosen](const HistoryStep& s) { return s.serial == chosen; });
        if (it != history->steps.end()) history->GoToStep(static_cast<int>(it - history->steps.begin()), 1);
    }
    // The rows follow whatever the history now holds.
    int shownRow;
    {
        CriticalLock g(stepList.lock);
        shownRow = stepList.selectedRow;
    }
    // When the jump did not happen, the list still has the clicked row selected; rebuilding puts
    // the selection back on the current step.
    if (shownRow != history->current) Refresh();
}

void CSHistoryPage::StepBy(int delta)
{
    if (!history || !EndTool()) return;
    // Worked out only after the tool has ended, as ending it may add a step. If that moves current
    // from 3 to 4, undo goes to 3 and takes back the tool's work. At either end of the history the
    // target is out of range and nothing happens.
    const int target = history->current + delta;
    if (target >= 0 && target < static_cast<int>(history->steps.size())) history->GoToStep(target, 1);
}

int CSHistoryPage::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_TREE_SELCHANGE && msg.sender == &stepList) {
        OnRowChosen();
    } else if (msg.id == SPM_PANEL_CLICK) {
        switch (msg.wParam) {
        case kUndoButton: StepBy(-1); break;
        case kRedoButton: StepBy(1); break;
        case kBatchButton:
            if (EndTool()) MakeBatch();
            break;
        default: break;
        }
    }
    return CSTabPage::OnSpriteMessage(msg);
}

void CSHistoryPage::MakeBatch()
{
    if (!history || !document) return;
    const EditorDialogRegistry& dialogs = EditorDialogs();
    if (!CommandHasItsDialog(CMD_APPLY_TO_OTHERS)) return;  // the button and the menu item are greyed
    // The replayable steps, each resize step with the way its size applies
    // to other photos; steps that cannot be replayed after the first one
    // that can make the batch differ from this photo.
    std::vector<HistoryStep> steps;
    bool warn = false;
    for (const HistoryStep& step : history->steps) {
        if (!step.ForOtherPhotos()) {
            // Only a gap after the first replayable step counts: the order no, yes raises no
            // warning, while yes, no does.
            warn = warn || !steps.empty();
            continue;
        }
        steps.push_back(step);
        // The question gets the copy in steps, so its answer never alters the history. Any answer
        // but 1 abandons the whole batch.
        if (step.stepId == kResizeStepId && dialogs.askImageSizeType(steps.back()) != 1) return;
    }
    auto tell = [this](std::u16string_view key) {
        if (page_ && page_->services.tell) page_->services.tell(key);
    };
    if (steps.empty()) {
        tell(u"NoAutomation");
        return;
    }
    // Without a way to ask, the warning cannot be confirmed and the batch is dropped.
    if (warn && (!page_ || !page_->services.ask || page_->services.ask(u"NoAutomationwarning") != kEditAnswerYes))
        return;
    const int chosen = dialogs.makeBatch(steps);
    // A negative result means the dialog failed and is logged; other values than 1 end quietly.
    if (chosen != 1) {
        if (chosen < 0) Log("editor: the make-batch dialog could not be created");
        return;
    }

    HistoryBatchRequest request;
    // The request points at the local steps and flat image, so it must not be used after this
    // function returns.
    request.steps = &steps;
    request.photoPath.assign(document->path, BoundedLength(document->path, kDocPathUnits));
    request.outputFolder = FolderOf(request.photoPath);
    const char16_t* name = UIResource().Table().Lookup(u"CurrentPhoto");
    request.photoName = name ? name : u"CurrentPhoto";
    PixelBuffer16 flat;
    if (!page_ || !page_->FlattenOverBlack(&flat)) {
        Log("editor: the photo could not be flattened for the batch");
        return;
    }
    request.image = &flat;
    request.metadata = page_ ? &page_->metadata : nullptr;
    if (dialogs.historyBatch(request) < 0) Log("editor: the batch dialog could not be created");
}
