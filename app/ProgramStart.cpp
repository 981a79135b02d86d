#include "app/ProgramStart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "app/CSEditPageFactory.h"
#include "app/DialogServices.h"
#include "app/DialogTable.h"
#include "app/Version.h"
#include "algorithms/schemes/SchemeFolders.h"
#include "core/edition/Edition.h"
#include "editor/tools/base/CTool.h"
#include "output/batch/BatchLaunch.h"
#include "platform/window/ComposeCache.h"
#include "platform/window/ScreenSize.h"
#include "platform/system/StartupTimes.h"
#include "platform/system/StartupWatch.h"
#include "platform/system/WideString.h"
#include "platform/window/WindowBackend.h"
#include "shell/window/CBrisvaneApp.h"
#include "shell/window/CBrisvaneDlg.h"
#include "shell/window/StartupPhoto.h"
#include "ui/skin/CUIResource.h"
#include "ui/text/FontRasterizer.h"

int RunProgram(int argc, char** argv, std::unique_ptr<Edition> edition, void (*addTestModes)(CBrisvaneDlg&))
{
    // The edition goes in before anything else runs: the shared code asks it
    // wherever the two programs differ.
    InstallEdition(std::move(edition));
    const std::string name = ToUtf8(CurrentEdition().ProgramName());
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", name.c_str(), BV_VERSION_STRING);
        return 0;
    }
    // The input method's compose table is read from a cache after the first
    // start; set before any thread reads the environment.
    UseComposeCache();
    // A start that stalls (a window system that does not answer, say) says
    // so on standard error, naming the steps done, once the limit has
    // passed without the window shown.
    StartupWatch watch(name, [](const std::string& sentence) {
        std::fprintf(stderr, "%s\n", sentence.c_str());
        std::fflush(stderr);
    });
    watch.Reached("main");
    StartupWatch::SetCurrent(&watch);
    watch.Start(StartupWatch::LimitFromEnvironment());
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(FromUtf8(argv[i]));
    // A JPEG photo named on the command line is decoded from now on, on
    // threads of its own, while the window system and the window start; it
    // is waited for (never left running) when the program ends.
    std::unique_ptr<StartupPhoto> startupPhoto;
    if (std::u16string photo = StartupPhoto::PhotoToDecode(arguments); !photo.empty()) {
        startupPhoto = std::make_unique<StartupPhoto>(std::move(photo));
        // Its reduced picture for the first paint covers the photo fitted to
        // the screen (once the window system is open when this cannot tell).
        int screenW = 0, screenH = 0;
        if (ScreenSizeBeforeWindow(&screenW, &screenH)) startupPhoto->StartPreview(screenW, screenH);
    }
    // The fonts' configuration is read while the window system opens.
    StartFontconfigInit();
    InstallDialogServices();
    // The album's dialogs that live above the shell: its batch, rename and
    // batch print, its merges and its search side's two dialogs
    // (app/DialogTable.cpp; an edition without the search tab never asks).
    InstallDialogHooks({DialogRegistry::Album, DialogRegistry::Search, DialogRegistry::Merge});
    CBrisvaneApp app;
    // The settings, texts and skins are read on a thread of their own while
    // the window system opens (some 20 ms of libraries, extensions and the
    // input method's tables); where there is no display to open, nothing is
    // read.
    std::thread preparing;
    if (const char* display = std::getenv("DISPLAY"); display && *display)
        preparing = std::thread([&app] { app.PrepareInstance(); });
    auto backend = CreateSdlWindowBackend();
    if (preparing.joinable()) preparing.join();
    MarkStartup("window system opened");
    if (!backend) {
        app.AbandonInstance();
        std::fprintf(stderr, "%s needs a graphical display (X11, or XWayland).\n", name.c_str());
        return 1;
    }
    if (startupPhoto) {
        int screenW = 0, screenH = 0;
        if (!backend->UsableScreenSize(&screenW, &screenH)) screenW = screenH = 0;
        startupPhoto->StartPreview(screenW, screenH);
    }
    std::unique_ptr<CSEditPageFactory> editorPages;
    // The editing tools live for the whole run.
    ConstructToolObjects();
    const int status = app.InitInstance(backend.get(), [&editorPages, &startupPhoto, addTestModes](CBrisvaneDlg& window) {
        window.programVersion = CurrentEdition().AboutVersion();
        window.startupPhoto = startupPhoto.get();
        // The shipped schemes lie in the program's data folder.
        SchemeFolders::SetProgramFolder(ToUtf8(UIResource().ProgramFolder()));
        editorPages = std::make_unique<CSEditPageFactory>(window);
        window.editorPages = editorPages.get();
        CSEditPageFactory::AddStartupSteps(window);
        if (addTestModes) addTestModes(window);
    }, std::move(arguments));
    // A photo still decoding when the window closed is waited for here.
    startupPhoto.reset();
    DestroyToolObjects();
    return status;
}
