#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/CSEditPageFactory.h"
#include "editor/tools/CTool.h"
#include "app/Version.h"
#include "output/services/DialogServices.h"
#include "platform/WideString.h"
#include "platform/WindowBackend.h"
#include "shell/window/CBrisvaneApp.h"
#include "shell/window/CBrisvaneDlg.h"
#include "tessivar/TessivarEdition.h"
#include "ui/text/FontRasterizer.h"

int main(int argc, char** argv)
{
    // The reduced edition: the shared start-up asks it where it differs.
    InstallEdition(std::make_unique<TessivarEdition>());
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Tessivar %s\n", BV_VERSION_STRING);
        return 0;
    }
    // The fonts' configuration is read while the window system opens.
    StartFontconfigInit();
    InstallDialogServices();
    auto backend = CreateSdlWindowBackend();
    if (!backend) {
        std::fprintf(stderr, "Tessivar needs a graphical display (X11, or XWayland).\n");
        return 1;
    }
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(FromUtf8(argv[i]));
    std::unique_ptr<CSEditPageFactory> editorPages;
    // The editing tools live for the whole run.
    ConstructToolObjects();
    CBrisvaneApp app;
    const int status = app.InitInstance(backend.get(), [&editorPages](CBrisvaneDlg& window) {
        window.programVersion = CurrentEdition().AboutVersion();
        editorPages = std::make_unique<CSEditPageFactory>(window);
        window.editorPages = editorPages.get();
        CSEditPageFactory::AddStartupSteps(window);
    }, std::move(arguments));
    DestroyToolObjects();
    return status;
}
