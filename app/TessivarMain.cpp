#include <cstdio>
#include <cstring>
#include <memory>

#include "app/Version.h"
#include "output/DialogServices.h"
#include "platform/WindowBackend.h"
#include "shell/CBrisvaneApp.h"
#include "shell/CBrisvaneDlg.h"
#include "tessivar/TessivarEdition.h"

int main(int argc, char** argv)
{
    // The reduced edition: the shared start-up asks it where it differs.
    InstallEdition(std::make_unique<TessivarEdition>());
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Tessivar %s\n", BV_VERSION_STRING);
        return 0;
    }
    InstallDialogServices();
    auto backend = CreateSdlWindowBackend();
    if (!backend) {
        std::fprintf(stderr, "Tessivar needs a graphical display (X11, or XWayland).\n");
        return 1;
    }
    CBrisvaneApp app;
    return app.InitInstance(backend.get(), [](CBrisvaneDlg& window) {
        window.programVersion = CurrentEdition().AboutVersion();
    });
}
