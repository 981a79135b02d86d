#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/CSEditPageFactory.h"
#include "editor/tools/CTool.h"
#include "app/TestModes.h"
#include "app/Version.h"
#include "core/CAlgorithmThread.h"
#include "output/services/DialogServices.h"
#include "platform/StartupTimes.h"
#include "platform/WideString.h"
#include "platform/WindowBackend.h"
#include "shell/window/BrisvaneEdition.h"
#include "shell/window/CBrisvaneApp.h"
#include "shell/catalog/CAddCatalogDlg.h"
#include "shell/window/CBrisvaneDlg.h"
#include "shell/catalog/CSearchScopeDlg.h"
#include "shell/catalog/SearchDialogsHooks.h"
#include "ui/text/FontRasterizer.h"

int main(int argc, char** argv)
{
    MarkStartup("main");
    InstallEdition(std::make_unique<BrisvaneEdition>(FromUtf8(BV_VERSION_STRING)));
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Brisvane %s\n", BV_VERSION_STRING);
        return 0;
    }
    // The fonts' configuration is read while the window system opens.
    StartFontconfigInit();
    InstallDialogServices();
    // The album's search side opens its two dialogs through these.
    SearchDialogs().addCatalog = RunAddCatalogDialog;
    SearchDialogs().searchScope = RunSearchScopeDialog;
    auto backend = CreateSdlWindowBackend();
    MarkStartup("window system opened");
    if (!backend) {
        std::fprintf(stderr, "Brisvane needs a graphical display (X11, or XWayland).\n");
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
        AddTestModes(window);
    }, std::move(arguments));
    DestroyToolObjects();
    return status;
}
