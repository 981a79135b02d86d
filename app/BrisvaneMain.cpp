#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/TestModes.h"
#include "app/Version.h"
#include "output/DialogServices.h"
#include "platform/WideString.h"
#include "platform/WindowBackend.h"
#include "shell/BrisvaneEdition.h"
#include "shell/CBrisvaneApp.h"
#include "shell/CBrisvaneDlg.h"

int main(int argc, char** argv)
{
    InstallEdition(std::make_unique<BrisvaneEdition>(FromUtf8(BV_VERSION_STRING)));
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Brisvane %s\n", BV_VERSION_STRING);
        return 0;
    }
    InstallDialogServices();
    auto backend = CreateSdlWindowBackend();
    if (!backend) {
        std::fprintf(stderr, "Brisvane needs a graphical display (X11, or XWayland).\n");
        return 1;
    }
    CBrisvaneApp app;
    return app.InitInstance(backend.get(), [](CBrisvaneDlg& window) {
        window.programVersion = CurrentEdition().AboutVersion();
        AddTestModes(window);
    });
}
