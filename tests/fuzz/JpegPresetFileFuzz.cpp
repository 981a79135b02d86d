// The JPEG presets file.
#include "FuzzSupport.h"
#include "output/jpeg/JpegPresetList.h"
#include "platform/files/ByteStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::WriteInput("jpgsave.set", data, size);
    JpegPresetList list;
    list.SetFoldersForTesting(fuzzsupport::Folder() + "/", fuzzsupport::Folder() + "/");
    if (!list.Load()) return 0;
    for (const JpegPreset& p : list.presets) {
        // What a loaded preset holds is what the program can act on.
        JpegSaveSettings s = p.settings;
        s.BringIntoRange();
        if (s.Bytes() != p.settings.Bytes() || p.name[JpegPreset::kNameUnits - 1] != 0) __builtin_trap();
        list.FindByName(p.Name());
        list.FindSame(p.settings);
    }
    return 0;
}
