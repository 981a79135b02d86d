#include "shell/window/CBrisvaneApp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/history/EditHistory.h"
#include "core/edition/Edition.h"
#include "core/pixels/ImageMemoryBudget.h"
#include "platform/files/NewFileJournal.h"
#include "platform/files/Registry.h"
#include "platform/system/StartupTimes.h"
#include "platform/files/TempFolder.h"
#include "platform/system/TerminationSignal.h"
#include "platform/system/WideString.h"
#include "shell/album/ApplicationData.h"
#include "shell/window/CBrisvaneDlg.h"
#include "shell/window/CrashStatusFile.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/window/WindowHistoryServices.h"
#include "ui/text/StringTable.h"
#include "ui/window/window/CRenderWindow.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"

namespace {

// Start-up failures before the window exists go to standard error, headed
// by the program's name.
void ReportToStderr(std::string_view text)
{
    std::fprintf(stderr, "%s: %.*s\n", ToUtf8(CurrentEdition().ProgramName()).c_str(), static_cast<int>(text.size()),
                 text.data());
}

// The window's history services, and after every recorded step the
// crash-recovery file.
class MainWindowHistoryServices : public WindowHistoryServices {
public:
    explicit MainWindowHistoryServices(CBrisvaneDlg& window) : WindowHistoryServices(window), window_(window) {}
    void WriteStatusFile() override { window_.WriteStatusFile(); }
    // From the writing thread: the UI thread rewrites the file.
    void OpeningStepWritten() override { window_.StatusFileDue(); }

private:
    CBrisvaneDlg& window_;
};

}  // namespace

void CBrisvaneApp::PrepareInstance()
{
    if (prepared_ != Prepared::No) return;
    SetSettingsMessageSink([](std::u16string_view message) {
        ReportToStderr(ToUtf8(message));
    });
    if (!InitApplicationData()) {
        prepared_ = Prepared::SettingsFailed;
        return;
    }
    settingsReady_ = true;
    // The pixels all pictures may hold at once: a share of the machine's
    // memory unless the user set a size in MiB.
    if (const uint32_t mib = ReadRegistryDword(u"Program", u"ImageMemoryMB", 0, 1))
        SetImageMemoryBudget(size_t(mib) << 20);
    MarkStartup("settings read");
    HoldInstanceLock();
    // Old temporary files go, except the swap files that pages of a run
    // that ended abruptly can still be rebuilt from.
    CrashStatusFile::SweepStaleTempFiles();
    // The new files that saves of a run which ended abruptly left beside
    // their targets go; this run lists its own from now on.
    int unfinished = NewFileJournal::RemoveLeftBehind(tempfolder::Path());
    for (const std::string& earlier : tempfolder::EarlierFreshFolders())
        unfinished += NewFileJournal::RemoveLeftBehind(earlier);
    trace::Write(traceline::StartupStep(std::to_string(unfinished) + " unfinished new files removed"));
    NewFileJournal::Enable();
    // The texts, skins and cursor every sprite draws with.
    if (UIResource().Table().Size() == 0 && !UIResource().Initialize()) {
        prepared_ = Prepared::ResourcesFailed;
        return;
    }
    // The folder that holds basic/ and skin/ (beside the program when
    // installed, app-data/ in the build tree): language files are found there.
    CopyStringTruncated(AppData().programFolder, kPathUnits, UIResource().ProgramFolder());
    MarkStartup("texts and skins loaded");
    prepared_ = Prepared::Yes;
}

void CBrisvaneApp::AbandonInstance()
{
    if (!settingsReady_) return;
    settingsReady_ = false;
    DeleteTempFiles();
    NewFileJournal::Close();
    ReleaseInstanceLock();
}

int CBrisvaneApp::InitInstance(WindowBackend* backend, const WindowHook& hook, std::vector<std::u16string> arguments)
{
    // SIGTERM and SIGINT end the program through its ordered exit.
    termination::InstallHandlers();
    PrepareInstance();  // unless it was done while the window system opened
    if (prepared_ == Prepared::SettingsFailed) {
        ReportToStderr("Init application data failed.");
        return 1;
    }
    if (prepared_ == Prepared::ResourcesFailed) {
        ReportStartupFailure(backend);  // "errinit" in the window system's box, and on standard error
        ExitInstance();
        return 1;
    }

    // Malformed lines of a language file read later reach the user.
    ShowParseErrorsInMessageBox();
    int status = 0;
    {
        CBrisvaneDlg dlg(backend);
        dlg.commandLine = std::move(arguments);
        // Start-up failures come before the window can show a box: they go
        // to standard error.  Once the window is up, messages and questions
        // go through the program's message box.
        dlg.showMessage = [&dlg](std::u16string_view text) {
            ReportToStderr(ToUtf8(text));
            if (dlg.ready) ShowMessageBox(std::u16string(text).c_str(), kMessageIconInfo, kMessageButtonsOK);
        };
        dlg.showError = [&dlg](std::u16string_view text) {
            ReportToStderr(ToUtf8(text));
            if (dlg.ready) ShowMessageBox(std::u16string(text).c_str(), kMessageIconError, kMessageButtonsOK);
        };
        dlg.askQuestion = [](std::u16string_view key) {
            const std::u16string text(UIText(key).empty() ? key : UIText(key));
            const int answer = ShowMessageBox(text.c_str(), kMessageIconWarning, kMessageButtonsYesNo);
            return answer == kMessageYes ? IDYES : answer == kMessageNo ? IDNO : 0;
        };
        dlg.askText = [](std::u16string_view text) {
            const int answer = ShowMessageBox(std::u16string(text).c_str(), kMessageIconInfo, kMessageButtonsYesNo);
            return answer == kMessageYes ? IDYES : answer == kMessageNo ? IDNO : 0;
        };
        // The exit begins with the settings, before any thread stops.
        dlg.saveSettings = [this] { SaveSettings(); };
        dlg.AddStandardStartupSteps();
        if (hook) hook(dlg);
        // Histories replay under the window's render lock, show its busy
        // indicator and name their steps in the current language.
        MainWindowHistoryServices historyServices(dlg);
        SetDefaultHistoryServices(&historyServices);
        if (!dlg.OnCreate()) {  // it has said "errinit"
            status = 1;
        } else if (!(MarkStartup("window created"), dlg.OnInitDialog())) {
            status = 1;
        } else {
            MarkStartup("window's children made");
            dlg.RunMessageLoop();
        }
        dlg.OnDestroy();  // saves the settings, joins every thread
        SetDefaultHistoryServices(nullptr);
    }
    SetParseErrorReporter({});
    ExitInstance();
    return status;
}

void CBrisvaneApp::SaveSettings()
{
    if (!settingsReady_ || settingsSaved_) return;
    settingsSaved_ = true;
    SaveAppConfig();
}

void CBrisvaneApp::ExitInstance()
{
    if (!settingsReady_) return;
    SaveSettings();  // when the window did not get to it
    settingsReady_ = false;
    DeleteTempFiles();
    NewFileJournal::Close();
    trace::Write(traceline::Exit("temporary files deleted"));
    ReleaseInstanceLock();
}
