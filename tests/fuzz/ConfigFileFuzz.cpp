// config.dat as the program reads it at start-up.
#include "FuzzSupport.h"
#include "shell/album/ApplicationData.h"

// Points the program's settings path at each input's own file before loading it. The path is set
// after the reset, so that no state of an earlier input decides which file is read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = [] {
        SetSettingsMessageSink([](std::u16string_view) {});
        ::setenv("HOME", fuzzsupport::Folder().c_str(), 1);
        return true;
    }();
    (void)once;
    const std::string path = fuzzsupport::WriteInput("config.dat", data, size);
    ResetApplicationDataForTesting();
    CopyStringTruncated(AppData().settingsFilePath, kPathUnits, std::u16string_view(fuzzsupport::U(path)));
    LoadAppConfig();
    return 0;
}
