// The batch print's copy sizes file.
#include "FuzzSupport.h"
#include "output/print/PaperSizeList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::WriteInput("papersize.set", data, size);
    PaperSizeList list;
    list.SetFoldersForTesting(fuzzsupport::Folder() + "/", fuzzsupport::Folder() + "/");
    if (!list.Load()) return 0;
    // Every record came whole from the file, its name terminated.
    if (size < 2 || list.sizes.size() > size) __builtin_trap();
    for (const PaperSize& p : list.sizes) {
        if (p.name[PaperSize::kNameUnits - 1] != 0) __builtin_trap();
        list.FindByName(p.Name());
        list.FindSize(p.width, p.height);
    }
    list.SortByArea();
    if (list.Bytes().size() != 2 + list.sizes.size() * PaperSize::kBytes) __builtin_trap();
    return 0;
}
