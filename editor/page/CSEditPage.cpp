#include "editor/page/CSEditPage.h"

#include <algorithm>
#include <optional>
#include <sys/stat.h>

#include "core/edition/Edition.h"
#include "core/document/CBVLayer.h"
#include "core/document/ProjectFile.h"
#include "core/document/SavedMask.h"
#include "editor/commands/DirectCommands.h"
#include "editor/page/EditorCommands.h"
#include "editor/tools/base/CTool.h"
#include "platform/files/FileSystem.h"
#include "platform/window/VirtualKeys.h"
#include "platform/system/WideString.h"
#include "ui/controls/CSTabFrame.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/window/layers/WindowProgressRing.h"

namespace {

constexpr uint32_t kKeyF2 = VK_F1 + 1;
// The commands the shortcuts post to the page.
constexpr intptr_t kCmdSelectAll = 16001;
constexpr intptr_t kCmdSelectInvert = 16002;
constexpr intptr_t kCmdSelectNone = 16003;
constexpr intptr_t kCmdDeblur = 13021;
constexpr intptr_t kCmdCopy = 22004;
constexpr intptr_t kCmdPaste = 22005;

// Takes a page's hot keys off the window and gives them back at the end of
// the scope (a page that closes drops them with its sprite).
class HotKeyPause {
public:
    explicit HotKeyPause(CSEditPage& page) : page_(page)
    {
        if (page_.window) page_.window->HotKeys().Remove(&page_);
    }
    ~HotKeyPause() { page_.RegisterHotKeys(); }
    HotKeyPause(const HotKeyPause&) = delete;
    HotKeyPause& operator=(const HotKeyPause&) = delete;

private:
    CSEditPage& page_;
};

// A pane's caption: the text of its key (the key itself when the table has
// no text for it, so the pane still has a caption to show).
void SetPaneCaption(CSTabPage& pane, const char16_t* key)
{
    const std::u16string_view text = UIText(key);
    pane.SetCaption(std::u16string(text.empty() ? std::u16string_view(key) : text).c_str());
}

// Removes a swap file this page made; never anything but a regular file.
void RemoveSwapFile(const std::string& path)
{
    struct stat st;
    if (!path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fsys::RemoveFile(path);
}

}  // namespace

CSEditPage::CSEditPage(const char16_t* caption, EditPageServices pageServices)
    : CSTabPage(caption), services(std::move(pageServices))
{
    kind |= kEditorPageKind;
    // The history does the page's turns again from their ids.
    RegisterStepReplays();
}

CSEditPage::~CSEditPage()
{
    runner.Stop();
    NoLongerAwaitingSwapOut();
    // The history pane goes before the history: nothing refreshes it now.
    historyServices.Forward(services.history, nullptr);
    // The children are members: they leave their parents before they go.
    for (CSTabPage* pane :
         {static_cast<CSTabPage*>(&toolPage), static_cast<CSTabPage*>(&layerPage), static_cast<CSTabPage*>(&maskPage),
          static_cast<CSTabPage*>(&historyPage)})
        rightColumn.RemoveChild(pane);
    {
        CriticalLock g(rightColumn.lock);
        rightColumn.panes.clear();
    }
    RemoveChild(&view);
    RemoveChild(&adjustPage);
    RemoveChild(&rightColumn);
}

int CSEditPage::AddPane(CSTabPage& pane, const char16_t* captionKey, int priority, int height)
{
    SetPaneCaption(pane, captionKey);
    return rightColumn.AddPane(&pane, priority, height) >= 0;
}

Rect CSEditPage::FittedPhotoPlace(int pageW, int pageH, int imageW, int imageH, int density)
{
    const int viewW = std::max(0, pageW - kLeftPanelWidth - kRightColumnWidth);
    const Rect inView =
        CSEditView::FittedImageRect(viewW, pageH, imageW, imageH, density, CurrentEdition().EditViewFitMargin());
    if (inView.Width() <= 0 || inView.Height() <= 0) return {};
    return Rect(inView.left + kLeftPanelWidth, inView.top, inView.right + kLeftPanelWidth, inView.bottom);
}

int CSEditPage::OnCreate()
{
    const int w = Width(), h = Height();
    // 0. Long edits run on a thread of their own, with the window's ring.
    {
        EditRunner::Hooks hooks;
        CRenderWindow* w0 = window;
        hooks.showBusy = [w0](bool busy) {
            if (!w0) return;
            if (busy) w0->ShowProgress(Rect());
            else w0->HideProgress();
        };
        // The page outlives the runner's thread (it stops the runner before it
        // goes), and its serial is known before any run starts.
        if (window) hooks.wake = [this] { PostSpriteMessageToSerial(serial, SPM_EDIT_RUN_DONE, 0, 0); };
        hooks.log = [this](const std::string& line) { Log(line); };
        runner.SetHooks(std::move(hooks));
    }
    // 1. The view, fitted to the document.
    view.Attach(this, &document, pluginMode);
    if (!view.Create(this, window, kViewId, 2, Rect::FromSize(kLeftPanelWidth, 0, 1, std::max(1, h)))) return 0;
    AddChild(&view);
    view.PlaceFitted(kLeftPanelWidth, 0, std::max(0, w - kLeftPanelWidth - kRightColumnWidth), h);
    // 2. The adjust panel on the left.
    SetPaneCaption(adjustPage, u"touchup");
    adjustPage.Attach(this);
    if (!adjustPage.Create(this, window, kAdjustPageId, 0, 0, kLeftPanelWidth, std::max(1, h), 2)) return 0;
    AddChild(&adjustPage);
    adjustPage.SetPosition(0, 0, kLeftPanelWidth, h);
    // 3. The column of side panes on the right.
    if (!rightColumn.Create(this, window, kRightColumnId, 2,
                            Rect::FromSize(std::max(0, w - kRightColumnWidth), 0, kRightColumnWidth, std::max(1, h))))
        return 0;
    AddChild(&rightColumn);
    rightColumn.SetPosition(w - kRightColumnWidth, 0, kRightColumnWidth, h);
    // 4-6. Tools, layers (not for a host program's image), masks.
    toolPage.Attach(&view, pluginMode);
    toolPage.ask = [this](std::u16string_view key) {
        Log("question: " + ToUtf8(key));
        const int answer = services.ask ? services.ask(key) : 0;
        Log("answer: " + std::string(answer == kEditAnswerYes ? "yes" : answer == kEditAnswerNo ? "no" : "none"));
        return answer;
    };
    if (!AddPane(toolPage, u"tools", 3, 120)) return 0;
    layerPage.Attach(this);
    if (!pluginMode && !AddPane(layerPage, u"layers", 5, 200)) return 0;
    maskPage.Attach(this);
    if (!AddPane(maskPage, u"masks", 4, 120)) return 0;
    // 7-8. The history and its pane.
    historyServices.Forward(services.history, &historyPage, this);
    history.SetServices(&historyServices);
    historyPage.Attach(this);
    if (!history.Open(&document)) return 0;
    if (!AddPane(historyPage, u"history", 2, 180)) return 0;
    // The panes list what the document holds already, whatever made the
    // page (a photo file, a project, a merge, a page rebuilt after a crash).
    RefreshLayerPane();
    maskPage.RefreshList();
    maskPage.UpdateButtons();
    // A page made at the window's size is not laid out again: its places
    // are traced here once.
    LogLayout();
    // 9. The shortcuts follow in Create, once the page is registered.
    return 1;
}

int CSEditPage::Create(CSprite* parentSprite, CRenderWindow* win, int spriteId, int left, int top, int right,
                       int bottom, int zLevel)
{
    if (!CSTabPage::Create(parentSprite, win, spriteId, left, top, right, bottom, zLevel)) return 0;
    RegisterHotKeys();
    return 1;
}

void CSEditPage::RegisterHotKeys()
{
    if (!window) return;
    for (const uint32_t key : {uint32_t('A'), uint32_t('D'), uint32_t('I'), uint32_t('C'), uint32_t('V'),
                               uint32_t('Z'), uint32_t('Y')})
        window->HotKeys().Add(this, key, 0, 1);
    if (CurrentEdition().OffersCommand(kCmdDeblur) != CommandOffer::LeftOut) window->HotKeys().Add(this, kKeyF2, 1, 1);
}

int CSEditPage::OnKeyDown(uint32_t key, int, uint32_t)
{
    WindowBackend* backend = window ? window->Backend() : nullptr;
    if (!backend || !backend->IsKeyDown(VK_CONTROL)) return 0;
    // While a long edit runs, the keys that work on the document wait for it
    // (queued, run in order once it is applied); the others are commands,
    // which RunCommand offers under their own rules.
    const auto queued = [this](const char* what, std::function<void()> action) {
        runner.Offer(what, WhileBusy::Queue, std::move(action));
        return 1;
    };
    switch (key) {
    // The selection keys work on the selection as it is: the tool (a
    // selection tool with its outline half drawn, say) ends first.
    case 'A':
        return queued("Ctrl+A", [this] {
            DeselectTool();
            PostSpriteMessage(SPM_MENU_COMMAND, kCmdSelectAll, 0, this);
        });
    case 'D':
        return queued("Ctrl+D", [this] {
            DeselectTool();
            PostSpriteMessage(SPM_MENU_COMMAND, kCmdSelectNone, 0, this);
        });
    case 'I':
        return queued("Ctrl+I", [this] {
            DeselectTool();
            PostSpriteMessage(SPM_MENU_COMMAND, kCmdSelectInvert, 0, this);
        });
    case 'C': PostSpriteMessage(SPM_MENU_COMMAND, kCmdCopy, 0, this); return 1;
    case 'V':
        return queued("Ctrl+V", [this] {
            // The current tool (the text tool) may take the key as its paste.
            if (CTool* tool = view.CurrentTool(); tool && IsRegisteredTool(tool) && tool->OnKey('V', 1)) return;
            PostSpriteMessage(SPM_MENU_COMMAND, kCmdPaste, 0, this);
        });
    case 'Z': return queued("Ctrl+Z", [this] { StepHistoryByKey(-1); });
    case 'Y': return queued("Ctrl+Y", [this] { StepHistoryByKey(1); });
    case kKeyF2: PostSpriteMessage(SPM_MENU_COMMAND, kCmdDeblur, 0, this); return 1;
    default: return 0;
    }
}

int CSEditPage::OnLButtonDown(int x, int y, uint32_t flags)
{
    if (Busy()) {
        runner.Offer("click", WhileBusy::Refuse, nullptr);
        return 1;
    }
    return CSTabPage::OnLButtonDown(x, y, flags);
}

int CSEditPage::OnRButtonDown(int x, int y, uint32_t flags)
{
    if (Busy()) {
        runner.Offer("right click", WhileBusy::Refuse, nullptr);
        return 1;
    }
    return CSTabPage::OnRButtonDown(x, y, flags);
}

int CSEditPage::OnLButtonDblClk(int x, int y, uint32_t flags)
{
    if (Busy()) {
        runner.Offer("double click", WhileBusy::Refuse, nullptr);
        return 1;
    }
    return CSTabPage::OnLButtonDblClk(x, y, flags);
}

int CSEditPage::OnSetCursor(int x, int y)
{
    if (Busy() && window) {
        window->Cursor().Show(CursorKind::Wait);
        return 1;
    }
    return CSTabPage::OnSetCursor(x, y);
}

void CSEditPage::StepHistoryByKey(int delta)
{
    // Work the tool holds that is no step yet is what the user undoes first.
    if (delta < 0 && HasTool())
        if (CTool* tool = view.CurrentTool(); tool && IsRegisteredTool(tool) && tool->DropUnfinished()) {
            Log("undo key: the tool's unfinished work dropped");
            return;
        }
    // Then as the history pane's buttons: the tool ends (its work becomes
    // its step) and the history steps from where that leaves it.
    historyPage.StepBy(delta);
    Log("undo key: at step " + std::to_string(history.current + 1) + " of " + std::to_string(history.steps.size()));
}

void CSEditPage::SetPosition(int x, int y, int width, int height)
{
    CSTabPage::SetPosition(x, y, width, height);
    wholeDirty = 1;
    if (adjustPage.window) adjustPage.SetPosition(0, 0, kLeftPanelWidth, height);
    if (view.window)
        view.SetPosition(kLeftPanelWidth, 0, std::max(0, width - kLeftPanelWidth - kRightColumnWidth), height);
    if (rightColumn.window) rightColumn.SetPosition(width - kRightColumnWidth, 0, kRightColumnWidth, height);
    historyPage.LogPlace();
    LogLayout();
}

void CSEditPage::LogLayout()
{
    if (!adjustPage.window || !view.window || !rightColumn.window) return;
    // Each part as "left,top,width,height" in window units.
    const auto place = [](const CSprite& part) {
        const SPoint at = part.PointToWindow(SPoint{0, 0});
        return std::to_string(at.x) + "," + std::to_string(at.y) + "," + std::to_string(part.Width()) + "," +
               std::to_string(part.Height());
    };
    std::string line = "editor layout: adjust=" + place(adjustPage) + " view=" + place(view) +
                       " column=" + place(rightColumn) + " panes=";
    {
        CriticalLock g(rightColumn.lock);
        for (const VerticalPane& p : rightColumn.panes)
            if (p.expanded && p.page) line += place(*p.page) + ";";
    }
    Log(line);
}

int CSEditPage::Draw(uint32_t) { return DrawPanel(); }

void CSEditPage::Release(int flag)
{
    // A run still going is dropped: its edit never reached the document.
    runner.Stop();
    reading_ = false;
    writing_ = false;
    document.Clear();
    // A closed page's swap file goes with it, not only at the end of the run.
    RemoveSwapFile(ToUtf8(swapFilePath));
    swapFilePath.clear();
    swappedOut_ = false;
    CSTabPage::Release(flag);
}

int CSEditPage::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_EDIT_RUN_DONE) {
        runner.Collect();
        if (leaveAfterFailedRead_) {
            leaveAfterFailedRead_ = false;
            LeaveUnreadPage();
        }
        return 1;
    }
    if (msg.id == SPM_MENU_COMMAND) {
        const int command = static_cast<int>(msg.wParam);
        RunCommand(command);
        if (command == CMD_CLOSE_PAGE) return 0;  // the page may be gone
    }
    return CSTabPage::OnSpriteMessage(msg);
}

void CSEditPage::RefreshView() { view.Recompose(); }

void CSEditPage::RefreshLayerPane()
{
    if (pluginMode || !layerPage.window) return;
    layerPage.RefreshList();
    layerPage.UpdateButtons();
}

const PixelBuffer8* CSEditPage::ThumbnailImage() { return view.thumbnail.pixels ? &view.thumbnail : nullptr; }

int CSEditPage::RunSave()
{
    if (!SaveDocument()) return 0;
    MarkSaved();
    if (services.folderChanged) services.folderChanged();
    return 1;
}

namespace {

// Hidden pages that keep their document until their step is written (UI
// thread only): one at a time, so that photos opened one after another do
// not all stay in memory at once.
int g_pagesAwaitingSwapOut = 0;

}  // namespace

void CSEditPage::OnDeactivate()
{
    leaveAfterFailedRead_ = false;
    // Hidden again while its document is read: the read is dropped, and so
    // is the input waiting for it, each said in the log (it was meant for
    // a page no longer shown).  The page stays as it was hidden, its page
    // file kept.
    if (reading_) {
        runner.DropQueued("the page was hidden before its document was read");
        runner.Stop();
        reading_ = false;
        Log("page read: dropped, the page was hidden again");
        return;
    }
    // A long edit still running is waited for and applied: the swap file
    // keeps the document whole.  The tool may start one as it goes (a crop
    // frame applied): that one too.
    runner.Finish();
    DeselectTool();
    runner.Finish();
    if (swappedOut_ || swapOutDue_) return;
    // A step still being written (a photo just opened) would keep the tab
    // switch waiting: the document goes once the write has ended, unless
    // another hidden page already waits so; then this one waits here.
    if (!history.FinishPendingStepIfWritten() && g_pagesAwaitingSwapOut == 0) {
        swapOutDue_ = true;
        ++g_pagesAwaitingSwapOut;
        return;
    }
    SwapOut();
}

void CSEditPage::OnStepWritten()
{
    if (!swapOutDue_ || swappedOut_ || !history.FinishPendingStepIfWritten()) return;
    SwapOut();
}

void CSEditPage::EndAwaitedSwapOut()
{
    // A page file being written: its end frees the document.
    if (writing_) runner.Finish();
    if (!swapOutDue_ || swappedOut_) return;
    // A write that failed takes its step out: the document then goes to the
    // page file instead (or stays, when that cannot be written either).
    history.FinishPendingStep();
    SwapOut();
}

void CSEditPage::NoLongerAwaitingSwapOut()
{
    if (!swapOutDue_) return;
    swapOutDue_ = false;
    --g_pagesAwaitingSwapOut;
}

void CSEditPage::SwapOut()
{
    NoLongerAwaitingSwapOut();
    // A document that is, byte for byte, its history's current whole step (a
    // photo as opened, say) is not written again: it comes back from that
    // step.  The step keeps no selection or saved masks, so a document with
    // either goes to the page file.
    if (!document.selection.HasPixels() && document.savedMasks.empty() && history.CurrentStepHoldsDocument()) {
        changedWhenSwapped_ = document.changed;
        document.Clear();
        view.FreeComposition();
        FreeBackBuffers();
        swappedOut_ = true;
        swappedToHistory_ = true;
        Log("page swap: out, kept by the history step");
        return;
    }
    if (swapFilePath.empty() && services.makeSwapFile) swapFilePath = services.makeSwapFile();
    if (swapFilePath.empty()) return;  // no swap file: the document stays in memory
    // The crash-recovery file takes the saved masks and the selection as
    // they are now: it cannot see them while the page is swapped out.
    historyServices.WriteStatusFile();
    const std::string path = ToUtf8(swapFilePath);
    // A large document is written on the runner's thread: the window goes
    // on answering (the ring turns) and the document goes once written.
    uint64_t bytes = 0;
    {
        CriticalLock hold(document.lock);
        bytes = document.selection.size;
        for (const CBVLayer* l : document.layers) bytes += l->image.size;
        for (const SavedMask* m : document.savedMasks) bytes += m->mask.size;
    }
    if (bytes >= writeHereBelowBytes && runner.RunsOnThread() && !runner.Busy()) {
        writing_ = true;
        shownWhileWriting_ = false;
        EditRunner::Work work = [this, path](const std::atomic<bool>&) -> EditRunner::Apply {
            const bool written = WriteDocumentSwapFile(path, document);
            return [this, written] { TakeWrittenPageFile(written); };
        };
        Log("page swap: writing the page file, " + std::to_string(bytes) + " bytes");
        if (runner.Start("page write", std::move(work))) return;
        writing_ = false;
    }
    if (!WriteDocumentSwapFile(path, document)) {
        RemoveSwapFile(path);
        swapFilePath.clear();
        return;
    }
    FreeSwappedDocument();
}

void CSEditPage::TakeWrittenPageFile(bool written)
{
    writing_ = false;
    if (!written) {
        // The document stays in memory, whole.
        RemoveSwapFile(ToUtf8(swapFilePath));
        swapFilePath.clear();
        Log("page swap: the page file could not be written, the document stays");
        return;
    }
    if (shownWhileWriting_) {
        // Shown again meanwhile: the document stays; the next hide writes
        // the page file again.
        Log("page swap: written, the page was shown again and keeps its document");
        return;
    }
    FreeSwappedDocument();
}

void CSEditPage::FreeSwappedDocument()
{
    document.Clear();
    view.FreeComposition();
    FreeBackBuffers();  // the page's and the view's; drawing makes them again
    swappedOut_ = true;
    Log("page swap: out, kept in the page file");
}

int CSEditPage::OnActivate()
{
    historyPage.LogPlace();
    NoLongerAwaitingSwapOut();
    // Its page file still being written: the document is here, whole.
    if (writing_) shownWhileWriting_ = true;
    if (!swappedOut_ || reading_) return 1;
    return StartDocumentRead() ? 1 : 0;
}

bool CSEditPage::StartDocumentRead()
{
    // From the history's current whole-document step, or from the page file.
    const bool fromStep = swappedToHistory_;
    const int step = history.current;
    if (fromStep) history.FinishPendingStep();  // the read sees no step being written
    const std::string path = ToUtf8(swapFilePath);
    uint64_t stored = 0;
    if (fromStep && step >= 0 && step < static_cast<int>(history.steps.size()))
        stored = history.steps[static_cast<size_t>(step)].length;
    else if (!fromStep)
        stored = fsys::FileSize(path).value_or(0);
    // Read into a document of its own: the page's stays empty until the
    // whole document is there, so nothing half read is ever shown.
    auto read = std::make_shared<CBVDoc>();
    EditRunner::Work work = [this, read, fromStep, step, path](const std::atomic<bool>&) -> EditRunner::Apply {
        const bool ok = fromStep ? history.ReadWholeStep(step, read.get()) == 1
                                 : ReadDocumentSwapFile(path, read.get()) != 0;
        return [this, read, ok] { TakeReadDocument(*read, ok); };
    };
    reading_ = true;
    readOnThread_ = stored >= readHereBelowBytes && runner.RunsOnThread() && !runner.Busy();
    if (readOnThread_) {
        Log("page read: " + std::to_string(stored) + " bytes from the " + (fromStep ? "history step" : "page file"));
        if (runner.Start("page read", std::move(work))) return true;
        readOnThread_ = false;
    }
    const std::atomic<bool> goOn{false};
    if (const EditRunner::Apply apply = work(goOn)) apply();
    return !swappedOut_;
}

void CSEditPage::TakeReadDocument(CBVDoc& read, bool ok)
{
    reading_ = false;
    if (!ok) {
        // Nothing is lost: the page file (or the step) stays for the next try.
        Log("page read: the document could not be read");
        if (services.tell) services.tell(u"unexpect");
        if (readOnThread_) {
            runner.DropQueued("the page's document could not be read");
            leaveAfterFailedRead_ = true;
        }
        return;
    }
    document.TakeAllOf(read);
    if (swappedToHistory_) document.changed = changedWhenSwapped_;
    swappedToHistory_ = false;
    swappedOut_ = false;
    wholeDirty = 1;
    RefreshView();
    // The panes may have been refreshed while the page held no document.
    RefreshLayerPane();
    maskPage.RefreshList();  // the swap keeps no previews
    if (readOnThread_) Log("page read: done, layers=" + std::to_string(document.LayerCount()));
}

bool CSEditPage::DocumentAtHand()
{
    if (swappedOut_ && !reading_) StartDocumentRead();
    if (reading_) runner.Finish();
    leaveAfterFailedRead_ = false;  // whoever waited goes on as it sees fit
    return !swappedOut_;
}

void CSEditPage::LeaveUnreadPage()
{
    auto* frame = dynamic_cast<CSTabFrame*>(parent);
    if (!frame || frame->GetSelectedPage() != this) return;
    CSTabPage* back = nullptr;
    {
        CriticalLock g(frame->lock);
        const int before = frame->previouslySelected;
        if (before >= 0 && static_cast<size_t>(before) < frame->pages.size() && frame->pages[size_t(before)] != this)
            back = frame->pages[size_t(before)];
        for (size_t i = 0; !back && i < frame->pages.size(); ++i)
            if (frame->pages[i] != this) back = frame->pages[i];
    }
    if (back) frame->SelectPage(back, 1);
}

bool CSEditPage::HasUnsavedSteps() const
{
    // Work no file holds counts whatever the history could record of it.
    if (savedStepSerial == kNoSavedStep) return true;
    const uint64_t current = history.CurrentSerial();
    if (current == 0) return false;
    const uint64_t saved = savedStepSerial ? savedStepSerial : history.steps.front().serial;
    return current != saved;
}

void CSEditPage::MarkSaved() { savedStepSerial = history.CurrentSerial(); }

void CSEditPage::MarkUnsaved() { savedStepSerial = kNoSavedStep; }

int CSEditPage::QueryClose()
{
    // The question covers the edit still running: it is waited for and applied.
    runner.Finish();
    if (CSEditPage* shown = services.shownPage ? services.shownPage() : nullptr) {
        shown->DeselectTool();
        shown->runner.Finish();  // the tool's own last edit (a crop frame applied)
    }
    // The shortcuts rest while the page asks; they come back when it stays.
    const HotKeyPause pause(*this);
    if (!HasUnsavedSteps()) return 1;
    if (pluginMode) {
        const int answer = services.ask ? services.ask(u"pluginapplyask") : 0;
        if (answer == kEditAnswerNo) return 1;  // closed, nothing handed back
        if (answer != kEditAnswerYes) return 0;  // no answer: nothing is lost
        return ReturnPluginImage();
    }
    // The user sees what the question is about (where the edition brings the
    // page forward).
    if (!IsVisible() && CurrentEdition().QueryCloseShowsPage())
        if (auto* frame = dynamic_cast<CSTabFrame*>(parent)) frame->SelectPage(this, 1);
    // The question is about the document as it is: its read is waited for
    // (one that fails has said so; the save then refuses).
    DocumentAtHand();
    Log("question: onclosesave");
    const int answer = services.ask ? services.ask(u"onclosesave") : 0;
    if (answer == kEditAnswerNo) return 1;
    if (answer != kEditAnswerYes) return 0;  // no answer: nothing is lost
    if (!SaveDocument()) return 0;
    MarkSaved();
    return 1;
}

int CSEditPage::ReturnPluginImage()
{
    // Every layer counts, pasted ones included: the host gets what the page shows.
    PixelBuffer16 flat;
    if (!FlattenOverBlack(&flat)) {
        if (services.tell) services.tell(u"unexpect");
        return 0;
    }
    return services.writePluginImage && services.writePluginImage(flat) ? 1 : 0;
}

int CSEditPage::FlattenOverBlack(PixelBuffer16* flat)
{
    const uint16_t opaqueBlack[4] = {0, 0, 0, 65535};
    if (!DocumentAtHand()) return 0;
    std::optional<WindowProgressRing> ring;
    if (window) ring.emplace(*window);
    return document.LayerCount() != 0 && document.Flatten(flat, ring ? &*ring : nullptr, opaqueBlack) ? 1 : 0;
}
