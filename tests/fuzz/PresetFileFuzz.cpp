// The crop ratio presets file.
#include "FuzzSupport.h"
#include "ui/dialogs/RatioPresetList.h"

// Loads the input as lockratio.set and sorts whatever the list then holds, even when the load
// reports failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::WriteInput("lockratio.set", data, size);
    RatioPresetList list;
    list.SetFoldersForTesting(fuzzsupport::Folder() + "/", fuzzsupport::Folder() + "/");
    list.Load();
    list.SortByName();
    return 0;
}
