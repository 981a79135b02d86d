// The text table's own format and language files applied over it.
#include "FuzzSupport.h"
#include "shell/window/LanguageFiles.h"
#include "ui/text/StringTable.h"

// An odd first byte parses the rest as the table's own text; an even one applies it as a language
// file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    StringTable table;
    if (data[0] & 1) {
        table.ParseStringTabText(fuzzsupport::Units(data + 1, size - 1));
    } else {
        // The language file needs existing entries to apply to, one of them with format arguments.
        table.ParseStringTabText(u"hello\t\"Hello\"\ncount\t\"%d items of %s\"\n");
        const std::string path = fuzzsupport::WriteInput("in.lng", data + 1, size - 1);
        ApplyLanguageFileTo(table, fuzzsupport::U(path));
    }
    return 0;
}
