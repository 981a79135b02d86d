// The settings store: reading values from a hostile registry.ini, then a
// write into it.
#include "FuzzSupport.h"
#include "platform/files/Registry.h"

// Feeds the same bytes to the user and machine stores. The store paths are redirected once, before
// the first access, so the real settings stay untouched.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = [] {
        registry::SetStorePathsForTesting(fuzzsupport::Folder() + "/registry.ini", fuzzsupport::Folder() + "/machine.ini");
        registry::SetProblemSink([](std::u16string_view) {});
        return true;
    }();
    (void)once;
    // Both files are rewritten for each input, because the writes below would otherwise carry over
    // into the next one.
    fuzzsupport::WriteInput("registry.ini", data, size);
    fuzzsupport::WriteInput("machine.ini", data, size);
    char16_t out[64];
    ReadRegistryString(u"Program", u"Language", u"English", out, 64, 1);
    ReadRegistryString(u"Version", u"Help", nullptr, out, 8, 0);
    ReadRegistryDword(u"Album", u"Sort", 1, 1);
    WriteRegistryDword(u"Album", u"Sort", 2);
    WriteRegistryString(u"Last Path", u"#SaveJPG", u"/a\\b\n[x]=y");
    registry::CheckUserStore();
    return 0;
}
