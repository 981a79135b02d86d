#pragma once
// The program's one window: the main tab strip with the album page, the help
// button, the start-up that runs when the window is set up and on the first
// tick of the start-up timer, the keyboard path, the close question and the
// ordered shut-down.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/pixels/ImageList.h"
#include "platform/files/MountWatcher.h"
#include "shell/window/CSMainTabFrame.h"
#include "shell/window/EditorPageFactory.h"
#include "shell/window/SavedMasksFile.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/controls/CSButton.h"

constexpr int kStartupTimerId = 123;
constexpr int kHousekeepingTimerId = 99;
// The album's roots, every 5 s: only where the mount table cannot be
// watched (the mount watch tells of changes at once otherwise).
constexpr int kRootRescanTimerId = 124;
// Image blocks kept for reuse go back to the system: armed only while the
// block cache holds some.
constexpr int kBlockTrimTimerId = 126;
// Posted by the block cache's first kept block (any thread).
constexpr uint32_t WM_BLOCKS_KEPT = WM_USER + 0x20;
constexpr int kStartupPreviewTimerId = 125;  // the early photo's reduced picture goes
// How long the window's first show waits for that picture's decode.
constexpr int kStartupPreviewWaitMs = 120;
constexpr int kMainTabFrameId = 100;
constexpr int kHelpButtonId = 101;
constexpr int kMenuButtonId = 102;
constexpr int kStartupPreviewId = 103;
constexpr uint64_t kDefaultTempSpaceNeeded = 1073741824ull;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Commands of the album's menu that the main window carries out.
constexpr int CMD_SYSTEM_MENU = 1007;  // opens the system sub-menu
constexpr int CMD_EXIT = 21002;
constexpr int CMD_ABOUT = 21003;
constexpr int CMD_HELP = 21004;
constexpr int CMD_SETTINGS = 21006;

// OpenInEditor's copy modes.
constexpr int kOpenFile = 0;       // load the file at the path
constexpr int kOpenCopy = 1;       // copy the given document into a new page
constexpr int kOpenRecovered = 2;  // the same for crash recovery
constexpr int kOpenPasted = 3;     // a copy whose path names no file to read metadata from
constexpr int kOpenMerged = 4;     // a copy made from several photos (a merge's result)
// Start commands posted to a new editor page (start modes 1 and 2).
constexpr int32_t SPM_EDITOR_START_1 = 23001;
constexpr int32_t SPM_EDITOR_START_2 = 23002;

class CSAlbumPage;
class CSMenu;
class CrashStatusFile;
struct StatusPage;
class CServerThread;
class HistoryServices;
class PixelBuffer16;

class StartupPhoto;

class CBrisvaneDlg : public CRenderWindow, public MainTabOwner {
public:
    // Asks a yes/no question with the text of a key; IDYES, IDNO, or 0 when
    // no box could be shown (never taken as a yes).
    using QuestionBox = std::function<int(std::u16string_view key)>;
    // Shows a plain message (OK only).
    using MessageSink = std::function<void(std::u16string_view text)>;
    // One step of the deferred start-up: its name (for the log and the tests)
    // and the work; 0 ends the start-up.
    struct StartupStep {
        std::string name;
        std::function<int()> run;
    };

    explicit CBrisvaneDlg(WindowBackend* backend = nullptr);
    ~CBrisvaneDlg() override;

    int OnInitDialog(bool startThread = true) override;
    void OnLayout(int logicalWidth, int logicalHeight) override;
    void OnFocusMoved(int x, int y) override;
    void OnTimer(int timerId) override;
    void OnFirstFrameShown() override;
    void OnSize(int physicalWidth, int physicalHeight) override;
    void OnClose() override;
    // SIGTERM or the session's end: the program ends without questions.
    void OnEndSession() override;
    // The ordered exit, the same for every way out: settings saved, then the
    // threads stopped (photo scan, with the database compacted and saved;
    // folder watch; thumbnail loaders and the other workers; algorithm;
    // render).  The program deletes its temporary files after it.
    void OnDestroy() override;
    int DispatchWindowMessage(const WindowMessage& msg) override;
    // The hover tip, with a log line naming its text and place.
    void ShowControlTip(const char16_t* text, int x, int y) override;
    int OnWindowMessage(const WindowMessage& msg) override;

    int CreateOtherChilds();
    int DelayedInit();
    // Adds the program's own deferred start-up steps, in order: album
    // services (photo database and scan, folder watch), the algorithm
    // thread, the colour tables, the menu icons.  Later steps (tools,
    // recovery, the file to open) follow them.
    void AddStandardStartupSteps();
    // The keyboard path; 1 when the message is consumed, 0 to pass it on.
    int PreTranslateMessage(const WindowMessage& msg);
    // Exit command of the album's menu: the same questions as closing.
    void OnExitCommand();
    // Language menu commands; 1 when the command was one of them.
    int OnLanguageCommand(int command);
    // The system menu: help, the default language, one item per language
    // file (the current one ticked), settings, about.
    void FillSystemMenu(CSMenu& menu);
    // Exit, about, help, settings and the language commands of the album's
    // and the editor's menus; 1 when the command was one of them.
    int OnAppCommand(int command);
    // Opens the help: Version\Help of the machine's store, else the online
    // help page.  Only a web address or an existing absolute file is opened.
    int OnHelpInfo();
    // WM_SERVERMESSAGE from the update-server client: 0 asks the newer
    // version's question ("newversionfind"; Yes opens "productpage", No
    // stores the version in Program\LastCheckVersion), 1 lets the album show
    // the server's message.  Returns 0.
    int OnServerMessage(intptr_t wParam);
    void ShowAbout();
    void RunSettingsDialog();
    // Reloads the text table with the current language and redraws the
    // window's own texts (title, tab captions, buttons).
    void RefreshTexts();

    // MainTabOwner
    // Closes one page: an editor page is asked first (it may ask to save);
    // the album page stays.  1 when closed or nothing to close, else 0.
    int ClosePage(CSTabPage* page) override;
    // Reuses the page already showing the path (copy mode 0, exact path) or
    // makes a new editor page with the loaded or copied document, its
    // metadata and the first history step.  A file that cannot be opened
    // says "Cannotopenfile" and leaves the strip as it was; a document that
    // cannot be copied says "unexpect" and opens no page.  1 when a page
    // shows the photo.
    int OpenInEditor(const std::u16string& path, int copyMode, const CBVDoc* document, int startMode) override;
    // The page the last successful OpenInEditor showed (not owned; null
    // after a failure).
    CSTabPage* lastOpenedPage = nullptr;

    // The selected page's parts when it is an editor page, else null.
    CBVDoc* GetCurrentDocument();
    EditHistory* GetCurrentHistory();
    CSTabPage* GetCurrentEditPage();
    // The selected editor page selects no tool.
    void DeselectTool();

    // Reads the program's arguments (commandLine): "o PATH" and a bare path
    // open a photo or a project at start, "i0".."i4" PATH and a first
    // argument starting with a double quote set the plug-in mode.  1 when
    // something was taken, 0 for nothing or a refused option.
    int ParseCommandLine();
    // The last step of the deferred start-up: opens the files named on the
    // command line, photos and project files.
    void OpenFilesAtStart();
    // Opens a project file in a new editor page with its metadata.  1 or 0
    // (then nothing was opened and nothing was said).
    int OpenProjectFile(const std::u16string& path);
    // The file chooser's places provider of the album (0: none).
    int filePlacesHandle = 0;

    // Plug-in mode 1 at start: the exchange file becomes a one-layer
    // document in a plug-in page and is then deleted.  A file that cannot be
    // read says "unexpect" and stays where it is.  1 when a page shows it.
    int OpenPluginImage();
    // Reads the exchange file (argumentPath) into image; 1 or 0.
    int ReadPluginImage(PixelBuffer16* image);
    // Writes image into the exchange file and ends the program through its
    // ordered exit (pluginExit).  A file that cannot be written says
    // "unexpect"; the program runs on and 0 is returned.
    int WritePluginImage(const PixelBuffer16& image);
    // The end after the image was handed back; unset: the window closes
    // through the ordered exit, with exit code 0.
    std::function<void()> pluginExit;

    // Rewrites this run's crash-recovery file from the open editor pages, or
    // deletes it when none is open.  Nothing in plug-in mode.
    void WriteStatusFile() override;
    // The reduced picture of the photo named on the command line is shown,
    // or its document opens in the editor (SPM_STARTUP_PHOTO).
    void StartupPhotoReady(int what) override;
    // From any thread: WriteStatusFile on the UI thread soon.
    void StatusFileDue();
    // Offers the pages of runs that ended abruptly ("crashfound") and
    // rebuilds them on Yes.  Nothing in plug-in mode.  The number of pages
    // rebuilt.
    int RecoverFromStatusFile();
    // One page of a left-behind status file opened with its history; false
    // when it could not be (nothing was opened then).
    bool RecoverPage(const StatusPage& page);
    // This run's crash-recovery file (made on first use).
    CrashStatusFile& StatusFile();
    // Ending without questions: when a page has unsaved steps, the status
    // file and every page's swap file stay, so the next start offers the
    // pages back.  true when they were kept.
    bool KeepPagesForRecovery();

    // Bytes the temporary folder must have free: the registry value
    // Program/MinTempSpaceMB, else 1 GiB.  Tests set tempSpaceForTesting in
    // its place.
    static uint64_t TempSpaceNeeded();
    static std::optional<uint64_t> tempSpaceForTesting;

    CSMainTabFrame mainTabFrame;
    CSButton helpButton;
    class AppMenuButton;
    std::unique_ptr<AppMenuButton> menuButton;  // the program's menu, beside the help button
    CSButton* MenuButton() const;
    CSTabPage* albumPage = nullptr;
    // The album page (null in plug-in mode, or before it is made).
    CSAlbumPage* AlbumPage() const;
    // Asks the update server for its message (the album step's slot; the
    // window points it at the update-server client when it starts it).
    std::function<void()> requestServerMessage;
    // The update-server client: started by OnInitDialog with the version
    // check queued, stopped and joined with the other workers at exit.
    std::unique_ptr<CServerThread> serverThread;
    int pluginMode = 0;
    int startupTicks = 0;
    int composeState = 0;
    bool cancelled = false;  // the dialog ended (the program ends)

    QuestionBox askQuestion;        // set by the program once message boxes exist
    MessageSink showMessage;        // start-up failures, then the window's messages
    MessageSink showError;          // failures the user must see as errors (error icon); unset: showMessage
    // Asks a yes/no question with a ready text (IDYES, IDNO, or 0).
    std::function<int(std::u16string_view text)> askText;
    std::function<void()> onHelp;   // the help button; unset: OnHelpInfo
    // In place of the about box and the settings dialog when set (tests).
    std::function<void()> aboutBox;
    std::function<void()> settingsDialog;
    std::u16string programVersion;  // shown by the about box
    // Opens a help target or the product page (a web address or a file) once
    // it has passed the link rule; 1 when it was handed on.  Unset: the
    // process's launcher (xdg-open).
    std::function<int(const std::string& target)> openTarget;
    // AltGr: the character a key gives with Ctrl+Alt held; 0 when none.
    std::function<uint32_t(uint32_t key, intptr_t lParam)> translateKey;
    // The deferred start-up, in order; later subsystems hook their steps here.
    std::vector<StartupStep> startupSteps;
    std::vector<std::string> log;   // start-up lines, also written to stderr when BRISVANE_TRACE=1
    std::vector<std::string> exitLog;   // the exit's steps in order, traced like `log`
    std::function<void()> saveSettings;  // the first step of the exit
    ImageList menuIcons;                 // "menuicon.png", 16-pixel cells, for the menus
    std::u16string statusFilePath;
    // A log line (kept in `log`, and on standard error with BRISVANE_TRACE=1).
    void Log(const std::string& line);

    // The program's arguments after its own name.
    std::vector<std::u16string> commandLine;
    // The plug-in exchange file, or the file to open.
    std::u16string argumentPath;
    // The files to open at start (absolute).
    std::vector<std::u16string> openAtStart;
    // The photo named on the command line, decoding on threads of its own
    // since the program started (null: none).  The program's main owns it
    // and keeps it past the window.
    StartupPhoto* startupPhoto = nullptr;
    // Makes and reaches editor pages; null: nothing opens in the editor.
    EditorPageFactory* editorPages = nullptr;
    // What the window hands each page's history; null: the history's own.
    HistoryServices* historyServices = nullptr;

private:
    void LogExit(const std::string& line);
    void EndDialog();
    // The editor pages in tab order.
    std::vector<CSTabPage*> EditorPageList();
    int CloseEditorPages();
    void ReleaseEditorPages();
    // Waits, within a bound, for the pages' masks files to be written.
    void FinishMasksFiles();
    void AddLinkTexts();
    void SayCannotOpen(const std::u16string& path);
    // Tells, by name, that a photo opened from a damaged file: its data
    // ends early, and the page shows the picture it holds.
    void SayOpenedDamaged(const std::u16string& path);
    bool IsEditorPage(const CSTabPage* page) const;
    // The window title and the table's "title" entry, as the edition says.
    void ApplyProductTitle();
    int StartAlbumServices();
    // Starts the update-server client and queues the version check.
    void StartServerThread();
    // The album page with its hooks into this window, added as the first
    // tab; 0 when it cannot be made.
    int CreateAlbumPage();
    // Brings the album's roots up to date with the mounted volumes.
    void OnRootRescanTimer();
    // Returns the image blocks unused for a while; stops the timer once the
    // cache is empty (a block kept again arms it through WM_BLOCKS_KEPT).
    void OnBlockTrimTimer();
    void ArmBlockTrim();
    std::atomic<bool> blockTrimArmed_{false};
    bool blockNotifierSet_ = false;
    // Tells the album page of mounts and unmounts as they happen.
    MountWatcher mountWatch_;
    int LoadMenuIcons();
    void StopWorkerThreads();
    std::unique_ptr<CrashStatusFile> statusFile_;
    // The saved masks of each open editor page, for the crash recovery.
    std::map<const CSTabPage*, SavedMasksFile> masksFiles_;
    // The pages were kept for the next start (the session ends): the status
    // file stays as it is while the window takes them down.
    bool pagesKept_ = false;
    // After a recovery has rebuilt its pages: the temporary files the ended
    // run left behind that nothing names any more go.  The number removed.
    int RemoveFilesLeftBehind(const std::vector<std::string>& folders);
    bool destroyed_ = false;
    // While ClosePage asks a page: a plug-in image handed back then ends the
    // program after the page is closed (pending), not under it.
    bool pluginEndDeferred_ = false;
    bool pluginEndPending_ = false;
    bool scanStarted_ = false;
    bool watchStarted_ = false;
    bool mountWatchStarted_ = false;
    // The files named at start open in order; the early-decoded photo's turn
    // waits (the window answering input) until its document is in.
    void ContinueOpeningAtStart();
    size_t openAtStartNext_ = 0;
    bool waitingForStartupPhoto_ = false;
    bool startupPhotoTaken_ = false;
    // The early photo's reduced picture (a self-deleting layer, by serial).
    void ShowStartupPreview();
    void PlaceStartupPreview();
    void HideStartupPreview();
    // Once the editor page shows the photo: the reduced picture stays over
    // it (the same place and look) until a frame drawn after the page was
    // selected is on the screen, so the photo never blinks; then it goes.
    void HideStartupPreviewAfterFrame();
    void OnStartupPreviewTimer();
    uint64_t startupPreviewFrame_ = 0;
    int startupPreviewTicks_ = 0;
    int startupPreviewSerial_ = 0;
    // The early photo's path, or empty.
    std::u16string StartupPhotoPath() const;
    int32_t startupPhotoWidth_ = 0;
    int32_t startupPhotoHeight_ = 0;
};
