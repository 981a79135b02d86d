#pragma once
// The program's one window: the main tab strip with the album page, the help
// button, the start-up that runs when the window is set up and on the first
// tick of the start-up timer, the keyboard path, the close question and the
// ordered shut-down.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/CSMainTabFrame.h"
#include "ui/CRenderWindow.h"
#include "ui/CSButton.h"

constexpr int kStartupTimerId = 123;
constexpr int kHousekeepingTimerId = 99;
constexpr int kMainTabFrameId = 100;
constexpr int kHelpButtonId = 101;
constexpr uint64_t kDefaultTempSpaceNeeded = 1073741824ull;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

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
    void OnClose() override;
    void OnDestroy() override;
    int DispatchWindowMessage(const WindowMessage& msg) override;
    int OnWindowMessage(const WindowMessage& msg) override;

    int CreateOtherChilds();
    int DelayedInit();
    // The keyboard path; 1 when the message is consumed, 0 to pass it on.
    int PreTranslateMessage(const WindowMessage& msg);
    // Exit command of the album's menu: the same questions as closing.
    void OnExitCommand();
    // Language menu commands; 1 when the command was one of them.
    int OnLanguageCommand(int command);

    // MainTabOwner
    int ClosePage(CSTabPage* page) override;
    int OpenInEditor(const std::u16string& path) override;

    // Bytes the temporary folder must have free: $BRISVANE_MIN_TEMP_SPACE, or
    // the registry value Program/MinTempSpaceMB, else 1 GiB.
    static uint64_t TempSpaceNeeded();

    CSMainTabFrame mainTabFrame;
    CSButton helpButton;
    CSTabPage* albumPage = nullptr;
    int pluginMode = 0;
    int startupTicks = 0;
    int composeState = 0;
    bool cancelled = false;  // the dialog ended (the program ends)

    QuestionBox askQuestion;        // set by the program once message boxes exist
    MessageSink showMessage;        // failures at start-up
    std::function<void()> onHelp;   // the help button
    // AltGr: the character a key gives with Ctrl+Alt held; 0 when none.
    std::function<uint32_t(uint32_t key, intptr_t lParam)> translateKey;
    // The deferred start-up, in order; later subsystems hook their steps here.
    std::vector<StartupStep> startupSteps;
    std::vector<std::string> log;   // start-up lines, also written to stderr when BRISVANE_TRACE=1
    std::u16string statusFilePath;

private:
    void Log(const std::string& line);
    void EndDialog();
    int CloseEditorPages();
    bool destroyed_ = false;
};
