#pragma once
// The program's start-up and shut-down: the settings, the main window run as
// the program's main loop, then the settings saved and this run's temporary
// files removed, whichever way the window ended.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CBrisvaneDlg;
class WindowBackend;

class CBrisvaneApp {
public:
    // Called with the window after it exists and before it starts, so the
    // program can add its hidden modes and later subsystems their steps.
    using WindowHook = std::function<void(CBrisvaneDlg&)>;

    // The start-up work that needs no window system: the settings read, the
    // instance lock taken, old temporary files swept, the texts and skins
    // loaded.  RunProgram runs it on a thread of its own while the window
    // system opens (the two took a third of the way to the first frame one
    // after the other); InitInstance runs it when nobody has.  Once.
    void PrepareInstance();
    // Undoes PrepareInstance when no window follows (the window system did
    // not open): the instance lock released and this run's temporary files
    // removed; the settings are not written.
    void AbandonInstance();
    // 0 when the program ran and ended normally, else the exit status.
    // The arguments after the program's name go to the window, which reads
    // them while it makes its children.
    int InitInstance(WindowBackend* backend, const WindowHook& hook = {},
                     std::vector<std::u16string> arguments = {});
    // The end of the ordered shut-down (the window has saved the settings
    // and stopped the threads): the temporary files deleted, the instance
    // lock released.  Safe to call more than once.
    void ExitInstance();
    // Writes "config.dat" once a run.
    void SaveSettings();

private:
    enum class Prepared { No, Yes, SettingsFailed, ResourcesFailed };
    Prepared prepared_ = Prepared::No;
    bool settingsReady_ = false;
    bool settingsSaved_ = false;
};
