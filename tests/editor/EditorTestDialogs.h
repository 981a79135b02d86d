#pragma once
// Every dialog the editor opens through its registry, as the program
// registers them, each doing nothing (cancelled): a command whose dialog is
// not registered is greyed, so tests of the menus as the program shows them
// register them all first.
#include <array>
#include <cstdint>

#include "editor/page/EditorCommands.h"
#include "editor/page/EditorDialogs.h"

inline void RegisterEveryEditorOpener()
{
    EditorDialogRegistry& r = EditorDialogs();
    for (const EditorLauncherRow& row : EditorLauncherTable())
        r.launchers[row.command] = [](const DialogLaunch&) { return 2; };
    r.wizard = [](int*, const std::function<bool(int)>&) { return 2; };
    r.photoInformation = [](PhotoMetadata&, std::u16string_view) { return 2; };
    r.save = [](const SaveDialogRequest&) { return 0; };
    r.print = [](const PixelBuffer16&, const PixelBuffer8&) { return 2; };
    r.colorPicker = [](std::array<uint16_t, 4>& colour) { colour[3] = 0; };
    r.menuCatalogue = [](CSMenu**, CBVDoc*, CSMenu&, int) {};
    r.saveLayer = [](const PixelBuffer16&, std::u16string_view) { return 0; };
    r.colorRange = [](CBVDoc&, SelectionWork*) { return 2; };
    r.askImageSizeType = [](HistoryStep&) { return 2; };
    r.makeBatch = [](std::vector<HistoryStep>&) { return 2; };
    r.historyBatch = [](const HistoryBatchRequest&) { return 2; };
}
