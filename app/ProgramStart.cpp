#include "app/ProgramStart.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/CSEditPageFactory.h"
#include "app/HdrMergeHandOffAdapter.h"
#include "app/StereoMergeHandOffAdapter.h"
#include "app/Version.h"
#include "algorithms/schemes/SchemeFolders.h"
#include "core/Edition.h"
#include "editor/tools/CTool.h"
#include "output/batch/BatchLaunch.h"
#include "output/batch/CRenameDlg.h"
#include "output/print/CBatchPrintDlg.h"
#include "output/services/DialogServices.h"
#include "platform/StartupTimes.h"
#include "platform/WideString.h"
#include "platform/WindowBackend.h"
#include "shell/album/AlbumDialogsHooks.h"
#include "shell/album/MergeDialogsHooks.h"
#include "shell/catalog/CAddCatalogDlg.h"
#include "shell/catalog/CSearchScopeDlg.h"
#include "shell/catalog/SearchDialogsHooks.h"
#include "shell/window/CBrisvaneApp.h"
#include "shell/window/CBrisvaneDlg.h"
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
    // The fonts' configuration is read while the window system opens.
    StartFontconfigInit();
    InstallDialogServices();
    // The album's search side opens its two dialogs through these (an
    // edition without the search tab never asks).
    SearchDialogs().addCatalog = RunAddCatalogDialog;
    SearchDialogs().searchScope = RunSearchScopeDialog;
    // The album's 3D picture from a pair of photos.
    MergeDialogs().stereo = MakeStereoMergeDialog;
    // The album's batch command opens the batch from output/.
    AlbumDialogs().batch = RunBatchDialog;
    // Its rename command with photos selected opens the rename dialog.
    AlbumDialogs().rename = RunRenameDialog;
    // Its batch print of the selected photos.
    AlbumDialogs().batchPrint = RunBatchPrintDialog;
    // Its HDR merge of two or three exposures.
    MergeDialogs().hdr = MakeHdrMergeDialog;
    auto backend = CreateSdlWindowBackend();
    MarkStartup("window system opened");
    if (!backend) {
        std::fprintf(stderr, "%s needs a graphical display (X11, or XWayland).\n", name.c_str());
        return 1;
    }
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(FromUtf8(argv[i]));
    std::unique_ptr<CSEditPageFactory> editorPages;
    // The editing tools live for the whole run.
    ConstructToolObjects();
    CBrisvaneApp app;
    const int status = app.InitInstance(backend.get(), [&editorPages, addTestModes](CBrisvaneDlg& window) {
        window.programVersion = CurrentEdition().AboutVersion();
        // The shipped schemes lie in the program's data folder.
        SchemeFolders::SetProgramFolder(ToUtf8(UIResource().ProgramFolder()));
        editorPages = std::make_unique<CSEditPageFactory>(window);
        window.editorPages = editorPages.get();
        CSEditPageFactory::AddStartupSteps(window);
        if (addTestModes) addTestModes(window);
    }, std::move(arguments));
    DestroyToolObjects();
    return status;
}
