#pragma once
// One photo open in the editor: a tab page that owns the photo's document,
// its metadata and its edit history.  While its tab is hidden the document
// lives in a private swap file and its pixels are freed; it comes back when
// the tab is shown again.  Before the page closes it asks to save unsaved
// steps.  The edit view sits between the 180-px adjust panel on the left and
// the 200-px column of side panes on the right.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/document/CBVDoc.h"
#include "core/history/EditHistory.h"
#include "core/metadata/PhotoMetadata.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "editor/commands/EditCommandContext.h"
#include "editor/commands/EditRunner.h"
#include "editor/page/EditorDialogs.h"
#include "editor/panels/CSAdjustPage.h"
#include "editor/page/CSEditView.h"
#include "editor/panels/CSHistoryPage.h"
#include "editor/panels/CSLayerPage.h"
#include "editor/panels/CSMaskPage.h"
#include "editor/panels/CSToolPage.h"
#include "ui/controls/CSTabPage.h"
#include "ui/views/CSVerticalFrames.h"

class CSEditPage;

// Answers of a yes/no question.
constexpr int kEditAnswerYes = 6;
constexpr int kEditAnswerNo = 7;

// What the page needs of the program around it; every member is optional.
struct EditPageServices {
    // Handed to the page's history (render lock, busy indicator, texts).
    HistoryServices* history = nullptr;
    // A new private, uniquely named temporary file for the page's swap,
    // deleted at the end of the run; "" when none can be had.
    std::function<std::u16string()> makeSwapFile;
    // Asks a yes/no question by its text key: kEditAnswerYes, kEditAnswerNo,
    // or 0 when no question could be asked.
    std::function<int(std::u16string_view key)> ask;
    // Shows a message by its text key.
    std::function<void(std::u16string_view key)> tell;
    // The save dialog; 1 when the document was saved (the page then marks
    // the current step as saved).
    std::function<int(CSEditPage& page)> save;
    // Hands the flattened image back to the host program (plug-in mode)
    // and ends the program; 0 when it could not be written (the program
    // runs on and has said why).
    std::function<int(const PixelBuffer16& image)> writePluginImage;
    // The page the main window shows now, when it is an editor page.
    std::function<CSEditPage*()> shownPage;
    // The main window's own commands: about, help, settings and the
    // language ids.
    std::function<int(int command)> appCommand;
    // The main window closes the page (it asks the page's close question
    // first); 1 when it closed.
    std::function<int(CSEditPage& page)> closePage;
    // A file was saved: the album's folder view refreshes.
    std::function<void()> folderChanged;
    // The window's log (commands that wait for their dialogs say so here).
    std::function<void(const std::string& line)> log;
    // The main window's system menu (help, languages, settings, about): the
    // editor's help menu is filled by it, so the two never differ.
    std::function<void(CSMenu& menu)> fillHelpMenu;
    // The editor's menu icon strip (16-px cells), loaded at start-up.
    const ImageList* menuIcons = nullptr;
};

class CSEditPage : public CSTabPage {
public:
    static constexpr int kViewId = 1;
    static constexpr int kAdjustPageId = 2;
    static constexpr int kRightColumnId = 3;
    static constexpr int kLeftPanelWidth = 180;
    static constexpr int kRightColumnWidth = 200;
    // Where a page of pageW x pageH units shows a freshly opened photo of
    // imageW x imageH pixels (its view's best fit), in page units.
    static Rect FittedPhotoPlace(int pageW, int pageH, int imageW, int imageH, int density);

    explicit CSEditPage(const char16_t* caption, EditPageServices services = {});
    ~CSEditPage() override;

    int Create(CSprite* parent, CRenderWindow* window, int id, int left, int top, int right, int bottom,
               int z) override;
    int OnCreate() override;
    void SetPosition(int x, int y, int width, int height) override;
    int Draw(uint32_t tick) override;
    void Release(int flag) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    // The editor's Ctrl shortcuts (registered as the window's hot keys).
    int OnKeyDown(uint32_t key, int repeat, uint32_t flags) override;
    // While a long edit runs, clicks anywhere on the page are refused (also
    // a press that comes through a capture) and the busy cursor shows over
    // it (see `runner`).
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnRButtonDown(int x, int y, uint32_t flags) override;
    int OnLButtonDblClk(int x, int y, uint32_t flags) override;
    int OnSetCursor(int x, int y) override;
    // True while a long edit of the page runs (or its queued input waits).
    bool Busy() const { return runner.Busy(); }
    // Hot keys reach only pages that could take the focus.
    int CanFocus() override { return 1; }
    int WantsFocusFrame() override { return 0; }
    // Swap out: the document goes to the swap file and its pixels are
    // freed.  When the file cannot be written the document stays in memory.
    void OnDeactivate() override;
    // Swap in.  A large document is read on the runner's thread: the tab
    // shows at once with the ring turning and an empty view, input is
    // refused or queued as for any long edit, and the document, its view
    // and panes come whole once read.  A read that fails says "unexpect",
    // drops the input queued behind it and goes back to the tab shown
    // before; the page stays swapped out, its page file kept, and is read
    // again when shown next.  A small document is read here and now, and
    // one that cannot be read refuses the switch (0).  Hidden again while
    // it is read, the page drops the read and the input queued behind it
    // (each said in the log) and stays as it was hidden.
    int OnActivate() override;
    // The document of a page shown again is still being read.
    bool ReadingDocument() const { return reading_; }
    // Documents stored in fewer bytes than this come back on the UI thread
    // (the wait is shorter than the ring would show for).
    static constexpr uint64_t kReadHereBelowBytes = uint64_t(8) << 20;
    uint64_t readHereBelowBytes = kReadHereBelowBytes;
    // Documents stored in this many bytes or more go to their page file on
    // the runner's thread: the tab switch does not wait for the write (the
    // ring turns meanwhile), and the document is freed once it is written.
    // Shown again before that, the page keeps its document (input waits for
    // the write as for any long edit).
    static constexpr uint64_t kWriteHereBelowBytes = uint64_t(8) << 20;
    uint64_t writeHereBelowBytes = kWriteHereBelowBytes;
    // The page file is being written on the runner's thread.
    bool WritingPageFile() const { return writing_; }
    // The document is out of memory, or on its way there: what it holds of
    // the selection and saved masks is not to be read now.
    bool DocumentAway() const { return swappedOut_ || writing_; }
    // A hidden page whose swap-out waited for its history step does it now.
    void OnStepWritten() override;
    // The same without waiting for the notice: the step's write is waited
    // for (or ended here) and the document goes (before another photo is
    // decoded, so that its memory is free for it).  Any other page is left
    // as it is.
    void EndAwaitedSwapOut();
    const PixelBuffer8* ThumbnailImage() override;

    // 1 when the page may close: nothing is unsaved, the user saved, or the
    // user answered No.  0 keeps the page.  A plug-in page asks
    // "pluginapplyask" instead, and Yes hands the image back.
    int QueryClose();
    // Plug-in mode: hands the whole document, flattened over opaque black,
    // back to the host program, which ends the program.  A flatten or a
    // write that fails says "unexpect" and returns 0; the page stays.
    int ReturnPluginImage();
    // The whole document flattened over opaque black, with the window's
    // progress ring turning meanwhile; 0 when it fails.
    int FlattenOverBlack(PixelBuffer16* flat);
    // True when the current step is not the one last saved, and always
    // while the page is marked unsaved.
    bool HasUnsavedSteps() const;
    // The save dialog stored the current state.
    void MarkSaved();
    // No step counts as saved until the next save: the page holds work that
    // no file holds (a page rebuilt after a crash, a pasted picture, a
    // merge's result, a step the history could not record).
    void MarkUnsaved();
    // Selects no tool on the page's palette.
    void DeselectTool() { toolPage.SelectTool(nullptr); }
    // The history list follows the history.
    void RefreshHistoryPanel() { historyPage.Refresh(); }
    // The layer pane's rows and buttons follow the document.
    void RefreshLayerPane();
    // The editing wizard of the view, and the film dialog (after a camera
    // RAW file opened).
    void RunWizard();
    void RunFilmDialog();
    // Composes the document again into the view and the tab tip.
    void RefreshView();
    // The save dialog; the current step counts as saved when it saved, and
    // the album's folder view refreshes.  1 when saved.
    int RunSave();
    // Ctrl+A, D, I, C, V, Z, Y and Ctrl+Shift+F2 with the render window.
    void RegisterHotKeys();
    // Ctrl+Z (-1) and Ctrl+Y (1): first drops a tool's unfinished work
    // (Ctrl+Z only), else ends the tool and steps the history.
    void StepHistoryByKey(int delta);
    // A tool is current in the view.
    bool HasTool() const { return view.hasTool != 0; }
    bool SwappedOut() const { return swappedOut_; }

    // ---- editor commands (editor/page/CSEditPageCommands.cpp) ----
    // Runs the command table's row for an id (SPM_MENU_COMMAND).
    void RunCommand(int command);
    // Runs the launcher of a command with its value (the variant or mode;
    // -1: the table's own).  Returns what the dialog returned, -1 when it was
    // not run (not registered, not created, or a check said no).
    int RunLauncher(int command, int value = -1);
    // Makes a change a dialog left behind on the runner's thread (named
    // `name` in the log) and puts it in on the UI thread; one that does not
    // go in says "unexpect".  Here and now when no run can start.
    void RunDialogWork(const std::string& name, DialogWork work);
    // What the edit commands (editor/commands/) work on: this page's
    // document, history and runner, its log and messages, its tool pane and
    // masks pane.
    EditCommandContext Edits();
    // The document saved through the save service or the save dialog; 1
    // when saved.
    int SaveDocument();
    // Whether a command has what it opens here (the save of the page's
    // host counts for save): greyed and doing nothing otherwise.
    bool HasItsDialog(int command) const;
    void Log(const std::string& line) const;
    // Traces where the panels lie ("editor layout: ...") for the end-to-end checks.
    void LogLayout();

    CBVDoc document;
    PhotoMetadata metadata;
    // The history's services: the program's, and the history pane refreshed.
    PageHistoryServices historyServices;
    EditHistory history;
    CSEditView view;
    CSVerticalFrames rightColumn;
    CSAdjustPage adjustPage;
    CSHistoryPage historyPage;
    CSLayerPage layerPage;
    CSMaskPage maskPage;
    CSToolPage toolPage;
    // 1 when the program serves a host program as an image filter.
    int pluginMode = 0;
    // The step last saved; 0 until a save: the opening step counts as saved;
    // kNoSavedStep: none does.
    static constexpr uint64_t kNoSavedStep = ~uint64_t(0);
    uint64_t savedStepSerial = 0;
    std::u16string swapFilePath;
    EditPageServices services;
    // The page's long edits and the input that comes meanwhile.  Declared
    // last: it goes first, its thread joined before anything it uses.
    EditRunner runner;

private:
    // Creates a side pane with the text of a key as its caption.
    int AddPane(CSTabPage& pane, const char16_t* captionKey, int priority, int height);
    // Frees the document of a hidden page (page file or history step).
    void SwapOut();
    // The page file's write on the runner ended (the runner's apply).
    void TakeWrittenPageFile(bool written);
    // The document is in its page file: its pixels go.
    void FreeSwappedDocument();
    void NoLongerAwaitingSwapOut();
    // Brings a swapped-out document back (see OnActivate); false when the
    // read was done here and failed.
    bool StartDocumentRead();
    // The read's result put in place (the runner's apply, UI thread).
    void TakeReadDocument(CBVDoc& read, bool ok);
    // Waits for the read going, or reads a swapped-out document now: true
    // when the document is here (saving and the close question need it).
    bool DocumentAtHand();
    // After a failed read: the tab shown before (or the first other one)
    // comes back.
    void LeaveUnreadPage();
    bool swappedOut_ = false;
    // The page file is written on the runner; the page was shown again
    // meanwhile (the document stays).
    bool writing_ = false;
    bool shownWhileWriting_ = false;
    // Read by the view's drawing (render thread).
    std::atomic<bool> reading_{false};
    bool readOnThread_ = false;
    bool leaveAfterFailedRead_ = false;
    // Hidden while its history step was still being written: the document
    // stays until the write ends (OnStepWritten), so hiding never waits.
    bool swapOutDue_ = false;
    // Swapped out without a page file: the document was its history's
    // current whole-document step and comes back from it, with the changed
    // mark it had.
    bool swappedToHistory_ = false;
    int32_t changedWhenSwapped_ = 0;
};
