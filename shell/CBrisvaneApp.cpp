/*
 * Runs the program from start to exit: the settings are loaded, the window runs its message loop,
 * then the settings are saved and the temporary files deleted. A failed load returns 1 before the
 * window exists, while a failed window still goes through OnDestroy and ExitInstance.
 */
#include "shell/CBrisvaneApp.h"

#include <cstdio>

#include "platform/WideString.h"
#include "shell/ApplicationData.h"
#include "shell/CBrisvaneDlg.h"

int CBrisvaneApp::InitInstance(WindowBackend* backend, const WindowHook& hook)
{
    SetSettingsMessageSink([](std::u16string_view message) {
        std::fprintf(stderr, "Brisvane: %s\n", ToUtf8(message).c_str());
    });
    if (!InitApplicationData()) {
        std::fprintf(stderr, "Brisvane: Init application data failed.\n");
        return 1;
    }
    settingsReady_ = true;
    HoldInstanceLock();
    DeleteStaleTempFiles();

    int status = 0;
    {
        CBrisvaneDlg dlg(backend);
        dlg.showMessage = [](std::u16string_view text) {
            std::fprintf(stderr, "Brisvane: %s\n", ToUtf8(text).c_str());
        };
        if (hook) hook(dlg);
        if (!dlg.OnCreate()) {
            std::fprintf(stderr, "Brisvane could not create its window.\n");
            status = 1;
        } else if (!dlg.OnInitDialog()) {
            status = 1;
        } else {
            dlg.RunMessageLoop();
        }
        dlg.OnDestroy();  // joins the render thread and every worker
    }
    ExitInstance();
    return status;
}

void CBrisvaneApp::ExitInstance()
{
    // After a failed load nothing is saved, so settings that were never read cannot overwrite the
    // stored ones.
    if (!settingsReady_) return;
    settingsReady_ = false;
    SaveAppConfig();
    DeleteTempFiles();
}
